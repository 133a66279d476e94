#include "agenda/ical/lineasical.h"

#include <QIODevice>

#include <cstring>

namespace {

// Enough of a line to hold "BEGIN:" and a component's name.
constexpr qsizetype kCabeza = 96;
// What is read of a file at a time.
constexpr qint64 kBloque = 256 << 10;

} // namespace

LectorIcal::LectorIcal(QIODevice &f, qint64 hasta) : f_(&f), base_(f.pos()), hasta_(hasta) {}

// The next block of the file; false at its end (or when it cannot be read).
bool LectorIcal::cargar()
{
    base_ += bloque_.size();
    k_ = 0;
    if (!f_ || fallo_) {
        bloque_.clear();
        return false;
    }
    const qint64 quedan = std::min(kBloque, hasta_ - base_);
    if (quedan <= 0) {
        bloque_.clear();
        return false;
    }
    bloque_.resize(quedan);
    const qint64 n = f_->read(bloque_.data(), quedan);
    if (n < 0)
        fallo_ = true;
    bloque_.resize(std::max<qint64>(n, 0));
    if (n > 0 && std::memchr(bloque_.constData(), '\0', size_t(n)))
        nulo_ = true;
    return n > 0;
}

// The byte at hand, -1 at the end.
int LectorIcal::mirar()
{
    if (k_ == bloque_.size() && !cargar())
        return -1;
    return static_cast<unsigned char>(bloque_.at(k_));
}

bool LectorIcal::siguiente(LineaIcal &l)
{
    if (mirar() < 0)
        return false;
    l.inicio = base_ + k_;
    l.cabeza.resize(0);  // keeps its room for the next line
    while (mirar() >= 0) {
        const char *d = bloque_.constData();
        const qsizetype n = bloque_.size();
        const auto *nl = static_cast<const char *>(std::memchr(d + k_, '\n', size_t(n - k_)));
        const qsizetype hasta = nl ? nl - d : n;
        for (qsizetype j = k_; j < hasta && l.cabeza.size() < kCabeza; ++j)
            if (d[j] != '\r')
                l.cabeza += d[j];
        k_ = hasta;
        if (!nl)
            continue;  // the line goes on in the next block
        ++k_;
        const int c = mirar();
        if (c != ' ' && c != '\t')
            break;
        ++k_;  // folded: the line goes on
    }
    l.fin = base_ + k_;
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

int anidamientoical(LectorIcal &lector, int limite)
{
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

int anidamientoical(const QByteArray &texto, int limite)
{
    LectorIcal lector(texto);
    return anidamientoical(lector, limite);
}

QString motivoanidado()
{
    return QStringLiteral("El calendario tiene componentes unos dentro de otros a más de %1 niveles: "
                          "no es un calendario que se pueda leer.")
        .arg(kMaxAnidado);
}

bool anidamientoaceptable(const QByteArray &texto, QString *motivo)
{
    if (anidamientoical(texto) <= kMaxAnidado)
        return true;
    if (motivo)
        *motivo = motivoanidado();
    return false;
}
