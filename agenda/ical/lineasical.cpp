#include "agenda/ical/lineasical.h"

namespace {

// Enough of a line to hold "BEGIN:" and a component's name.
constexpr qsizetype kCabeza = 96;

} // namespace

bool LectorIcal::siguiente(LineaIcal &l)
{
    const qsizetype n = texto_.size();
    if (i_ >= n)
        return false;
    l.inicio = i_;
    l.cabeza.resize(0);  // keeps its room for the next line
    const char *d = texto_.constData();
    while (i_ < n) {
        const char c = d[i_++];
        if (c == '\n') {
            if (i_ < n && (d[i_] == ' ' || d[i_] == '\t')) {
                ++i_;  // folded: the line goes on
                continue;
            }
            break;
        }
        if (c != '\r' && l.cabeza.size() < kCabeza)
            l.cabeza += c;
    }
    l.fin = i_;
    return true;
}

QByteArray LineaIcal::nombre() const
{
    qsizetype k = 0;
    while (k < cabeza.size() && cabeza[k] != ';' && cabeza[k] != ':')
        ++k;
    return cabeza.left(k).trimmed().toUpper();
}

QByteArray LineaIcal::valor() const
{
    const qsizetype k = cabeza.indexOf(':');
    return k < 0 ? QByteArray() : cabeza.mid(k + 1).trimmed().toUpper();
}

qsizetype valoresical(const QByteArray &texto, const QByteArray &nombre)
{
    LectorIcal lector(texto);
    LineaIcal l;
    qsizetype n = 0;
    while (lector.siguiente(l)) {
        if (l.cabeza.size() < nombre.size() || qstrnicmp(l.cabeza.constData(), nombre.constData(), nombre.size()) != 0
            || l.nombre() != nombre)
            continue;
        const qsizetype dos = texto.indexOf(':', l.inicio);
        if (dos < 0 || dos >= l.fin)
            continue;
        n += 1 + QByteArrayView(texto).sliced(dos, l.fin - dos).count(',');
    }
    return n;
}

int anidamientoical(const QByteArray &texto, int limite)
{
    LectorIcal lector(texto);
    LineaIcal l;
    int nivel = 0, maximo = 0;
    while (lector.siguiente(l)) {
        // Only lines that start with B or E can open or close anything.
        const char c = l.cabeza.isEmpty() ? 0 : l.cabeza[0];
        if (c != 'B' && c != 'b' && c != 'E' && c != 'e')
            continue;
        const QByteArray nombre = l.nombre();
        if (nombre == "BEGIN") {
            maximo = std::max(maximo, ++nivel);
            if (maximo > limite)
                return maximo;
        } else if (nombre == "END" && nivel > 0) {
            --nivel;
        }
    }
    return maximo;
}

bool anidamientoaceptable(const QByteArray &texto, QString *motivo)
{
    if (anidamientoical(texto) <= kMaxAnidado)
        return true;
    if (motivo)
        *motivo = QStringLiteral("El calendario tiene componentes unos dentro de otros a más de %1 niveles: "
                                 "no es un calendario que se pueda leer.")
                      .arg(kMaxAnidado);
    return false;
}
