/*
 * Keeps a map from id to argument count and callable. registrar treats bad, empty or repeated
 * registrations as program faults, while ejecutar rejects unknown ids and wrong argument counts
 * with AccionRechazada before anything runs.
 */
#include "base/acciones.h"

namespace {
bool idvalido(const QString &id)
{
    // Only ASCII is accepted: an accented letter falls outside u'a'..u'z', so "acción" is refused,
    // as is any id of 33 or more characters.
    if (id.isEmpty() || id.size() > 32)
        return false;
    for (const QChar c : id)
        if (!((c >= u'a' && c <= u'z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}
} // namespace

void Acciones::registrar(const QString &id, int argumentos, Hacer hacer)
{
    if (!idvalido(id))
        throw std::logic_error("action id not made of 1-32 lowercase ASCII letters and digits: "
                               + id.toStdString());
    if (!hacer || argumentos < 0)
        throw std::logic_error("action without a body: " + id.toStdString());
    // emplace leaves an existing entry untouched and reports false in second, so a duplicate id
    // never replaces the first body.
    if (!acciones_.emplace(id, Accion{argumentos, std::move(hacer)}).second)
        throw std::logic_error("action registered twice: " + id.toStdString());
}

bool Acciones::existe(const QString &id) const
{
    return acciones_.count(id) > 0;
}

QStringList Acciones::ids() const
{
    QStringList r;
    // std::map keeps its keys ordered, so the ids come out sorted by QString comparison.
    for (const auto &[id, a] : acciones_)
        r << id;
    return r;
}

QVariant Acciones::ejecutar(const QString &id, const QVariantList &argumentos) const
{
    const auto it = acciones_.find(id);
    if (it == acciones_.end())
        throw AccionRechazada(QStringLiteral("No hay ninguna acción «%1».").arg(citar(id)));
    if (argumentos.size() != it->second.argumentos)
        throw AccionRechazada(QStringLiteral("La acción «%1» lleva %2 argumentos, no %3.")
                                  .arg(id)
                                  .arg(it->second.argumentos)
                                  .arg(argumentos.size()));
    // A copy: the action may end the program, and this registry with it.
    const Hacer hacer = it->second.hacer;
    return hacer(argumentos);
}

QString Acciones::citar(const QString &texto)
{
    constexpr int kMax = 40;
    QString r;
    int n = 0;
    for (const char32_t c : texto.toUcs4()) {
        // Counts code points, not UTF-16 units: the 41st is replaced by an ellipsis and the rest
        // dropped, so a 100-character id quotes as 40 characters plus "…".
        if (n++ == kMax) {
            r += u'…';
            break;
        }
        if (c != U'\\' && QChar::isPrint(c))
            r += QString::fromUcs4(&c, 1);
        else
            r += QStringLiteral("\\u{%1}").arg(quint32(c), 0, 16);
    }
    return r;
}
