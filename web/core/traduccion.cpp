/*
 * Holds the translator's two language-pair tables and builds the request addresses, with every
 * value percent-encoded. It also reads the answers: extrae cuts out the text between the markers,
 * using a case fold that covers only a to z. sintraducir reads the untranslated-words line after
 * the end marker, and decodifica turns the fetched bytes into text. Each table is built on its
 * first call and returned by reference.
 */
#include "web/core/traduccion.h"

#include "base/textos.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace traduccion {

namespace {

// Converts the UTF-8 literals in order, so list order matches the order written.
QList<Par> tabla(std::initializer_list<std::pair<const char *, const char *>> filas)
{
    QList<Par> t;
    for (const auto &[codigo, titulo] : filas)
        t.append({QString::fromUtf8(codigo), QString::fromUtf8(titulo)});
    return t;
}

// Letters a to z fold; every other character compares as it is.
QChar pliega(QChar c)
{
    const char16_t u = c.unicode();
    // Only ASCII capitals shift, by 0x20: 'Q' (0x51) becomes 'q' (0x71). Accented letters stay as
    // they are, so 'É' never matches 'é'.
    return (u >= 'A' && u <= 'Z') ? QChar(char16_t(u + ('a' - 'A'))) : c;
}

// Returns the first position where every folded character matches: busca("Hola MUNDO", "mundo")
// gives 5. An empty needle is found at 0, and a needle longer than s gives -1.
qsizetype busca(const QString &s, const QString &aguja)
{
    if (aguja.isEmpty())
        return 0;
    const qsizetype n = aguja.size();
    for (qsizetype i = 0; i + n <= s.size(); ++i) {
        qsizetype j = 0;
        while (j < n && pliega(s[i + j]) == pliega(aguja[j]))
            ++j;
        if (j == n)
            return i;
    }
    return -1;
}

// A query value as it goes on the wire: everything but the unreserved
// characters percent-encoded.
QString valor(const QString &v)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(v));
}

QUrl conruta(const QUrl &servidor, const QString &ruta, const QString &consulta)
{
    QUrl u = servidor;
    QString base = u.path();
    // Trailing slashes are dropped so that a server path "/base/" plus "/translate_t" gives
    // "/base/translate_t" and not "/base//translate_t".
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    u.setPath(base + ruta);
    // The query arrives already encoded by valor, and any fragment of the server address is
    // cleared.
    u.setQuery(consulta, QUrl::StrictMode);
    u.setFragment(QString());
    return u;
}

} // namespace

const QList<Par> &metodo1()
{
    // A function-local static is built once, on first call, so the returned reference stays valid
    // for the rest of the program.
    static const QList<Par> t = tabla({
        {"en|es", "inglés a español"},
        {"es|en", "español a inglés"},
        {"en|de", "inglés a alemán"},
        {"en|fr", "inglés a francés"},
        {"en|it", "inglés a italiano"},
        {"en|pt", "inglés a portugués"},
        {"de|en", "alemán a inglés"},
        {"de|fr", "alemán a francés"},
        {"fr|en", "francés a inglés"},
        {"fr|de", "francés a alemán"},
        {"it|en", "italiano a inglés"},
        {"pt|en", "portugués a inglés"},
    });
    return t;
}

const QList<Par> &metodo2()
{
    static const QList<Par> t = tabla({
        {"en_es", "inglés a español"},
        {"es_en", "español a inglés"},
        {"es_fr", "Spanish a Francés"},
        {"zh_en", "Chinese-simp a Inglés"},
        {"zt_en", "Chinese-trad a Inglés"},
        {"en_zh", "Inglés a Chinese-simp"},
        {"en_zt", "Inglés a Chinese-trad"},
        {"en_nl", "Inglés a Dutch"},
        {"en_fr", "inglés a francés"},
        {"en_de", "inglés a alemán"},
        {"en_el", "Inglés a Griego"},
        {"en_it", "inglés a Italiano"},
        {"en_ja", "inglés a japonés"},
        {"en_ko", "inglés a coreano"},
        {"en_pt", "inglés a portugués"},
        {"en_ru", "Inglés a Russian"},
        {"nl_en", "Dutch a Inglés"},
        {"nl_fr", "Dutch a Francés"},
        {"fr_en", "francés a inglés"},
        {"fr_de", "francés a alemán"},
        {"fr_el", "Francés a Griego"},
        {"fr_it", "Francés a Italiano"},
        {"fr_pt", "Francés a Portugués"},
        {"fr_nl", " Francés a Dutch"},
        {"de_en", "alemán a inglés"},
        {"de_fr", "alemán a francés"},
        {"el_en", "Griego a Inglés"},
        {"el_fr", " Griego a Francés"},
        {"it_en", "Italiano a inglés"},
        {"it_fr", "Italiano a Francés"},
        {"ja_en", "japonés a inglés"},
        {"ko_en", "coreano a inglés"},
        {"pt_en", "portugués a inglés"},
        {"pt_fr", "Portugués a Francés"},
        {"ru_en", "ruso a inglés"},
    });
    return t;
}

QStringList codigos(const QList<Par> &tabla)
{
    QStringList l;
    for (const Par &p : tabla)
        l.append(p.codigo);
    return l;
}

QStringList titulos(const QList<Par> &tabla)
{
    QStringList l;
    for (const Par &p : tabla)
        l.append(p.titulo);
    return l;
}

QString envuelve(const QString &texto)
{
    // "hola" becomes "(((1))) hola (((2)))", and extrae later looks for these same markers in the
    // answer.
    return kInicio + texto + kFin;
}

int posicion(const QStringList &titulos, const QString &texto)
{
    for (int i = 0; i < titulos.size(); ++i)
        if (titulos[i].compare(texto, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QUrl peticion(int metodo, const QUrl &servidor, const QString &envuelto, const QString &codigo)
{
    // Only 0 picks this form; any other metodo takes the second address.
    if (metodo == 0)
        return conruta(servidor, QStringLiteral("/translate_t"),
                       QStringLiteral("text=") + valor(envuelto) + QStringLiteral("&langpair=")
                           + valor(codigo) + QStringLiteral("&hl=es&ie=UTF-8&oe=UTF-8"));
    return conruta(servidor, QStringLiteral("/babelfish/tr"),
                   QStringLiteral("doit=done&intl=1&tt=urltext&urltext=") + valor(envuelto)
                       + QStringLiteral("&lp=") + valor(codigo));
}

QUrl paginatraducida(const QUrl &servidor, const QString &direccion)
{
    // The language pair is fixed to Spanish to English; only the page address varies.
    return conruta(servidor, QStringLiteral("/translate_c"),
                   QStringLiteral("hl=es&ie=UTF-8&oe=UTF-8&langpair=es%7Cen&u=") + valor(direccion)
                       + QStringLiteral("&prev=/language_tools"));
}

Extraccion extrae(const QString &pagina, const QString &inicio, const QString &fin)
{
    // Each marker is searched from the start of the page on its own. If the end marker comes
    // first, the text is empty but encontrado is still true.
    const qsizetype i = busca(pagina, inicio);
    const qsizetype f = busca(pagina, fin);
    if (i < 0 || f < 0)
        return {};
    const qsizetype desde = i + inicio.size();
    // For "x(((1))) hola (((2)))", i is 1, desde is 9 and f is 13, so mid(9, 4) gives "hola".
    return {f > desde ? pagina.mid(desde, f - desde) : QString(), true};
}

QStringList sintraducir(const QString &pagina, const QString &fin)
{
    const qsizetype f = busca(pagina, fin);
    if (f < 0)
        return {};
    // The untranslated-words line is looked for only after the end marker, and with exact letter
    // case.
    const qsizetype i = pagina.indexOf(kSinTraducir, f + fin.size());
    if (i < 0)
        return {};
    const qsizetype desde = i + kSinTraducir.size();
    qsizetype hasta = desde;
    // The line ends at '\n', U+2028, U+2029 or the end of the text. A '\r' before '\n' stays in
    // the last word until it is trimmed below.
    while (hasta < pagina.size() && pagina[hasta] != QLatin1Char('\n') && pagina[hasta] != QChar(0x2029)
           && pagina[hasta] != QChar(0x2028))
        ++hasta;
    QStringList l;
    // "casa, , perro\r" splits into "casa", "" and "perro\r". The empty part is skipped and
    // trimming gives ["casa", "perro"].
    for (const QString &p : pagina.mid(desde, hasta - desde).split(QStringLiteral(", "), Qt::SkipEmptyParts))
        if (!p.trimmed().isEmpty())
            l.append(p.trimmed());
    return l;
}

QString decodifica(const QByteArray &cuerpo, const QByteArray &tipo)
{
    static const QRegularExpression charset(QStringLiteral(R"re(charset\s*=\s*"?([A-Za-z0-9._:-]+))re"),
                                            QRegularExpression::CaseInsensitiveOption);
    // The Content-Type charset comes first: "text/html; charset=\"ISO-8859-1\"" yields ISO-8859-1.
    QByteArray nombre = charset.match(QString::fromLatin1(tipo)).captured(1).toLatin1();
    if (nombre.isEmpty()) {
        // A byte order mark, else the markup's own word.
        const auto bom = QStringConverter::encodingForData(cuerpo);
        // A byte order mark settles the encoding at once, and a charset named in the markup is
        // then ignored.
        if (bom)
            return QStringDecoder(*bom).decode(cuerpo);
        static const QRegularExpression meta(
            QStringLiteral(R"re(<meta[^>]+charset\s*=\s*["']?([A-Za-z0-9._:-]+))re"),
            QRegularExpression::CaseInsensitiveOption);
        // Only the first 4096 bytes are searched for a meta charset.
        nombre = meta.match(QString::fromLatin1(cuerpo.left(4096))).captured(1).toLatin1();
    }
    if (!nombre.isEmpty()) {
        QStringDecoder d(nombre.constData());
        // An unknown charset name gives an invalid decoder. That, or a decoding error, falls
        // through to textofichero.
        if (d.isValid()) {
            const QString s = d.decode(cuerpo);
            if (!d.hasError())
                return s;
        }
    }
    return textofichero(cuerpo);
}

bool partecodigo(const QString &codigo, QString *de, QString *a)
{
    // '|' is tried before '_', and exactly two non-empty parts are needed. "EN_ES" gives "en" and
    // "es", while "en|es|fr" has three parts with '|' and one with '_', so it is refused.
    for (QChar sep : {QLatin1Char('|'), QLatin1Char('_')}) {
        const QStringList partes = codigo.split(sep);
        if (partes.size() == 2 && !partes[0].isEmpty() && !partes[1].isEmpty()) {
            *de = partes[0].trimmed().toLower();
            *a = partes[1].trimmed().toLower();
            return true;
        }
    }
    return false;
}

} // namespace traduccion
