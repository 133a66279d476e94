/*
 * Decodes mail-header text for speech. decodeline scans left to right, copying characters,
 * expanding whole encoded words through palabracodificada and lone =XX escapes through
 * caracter1252. An encoded word's payload is first turned to bytes (Base64 or the Q form) and then
 * decoded with its named character set. An unknown set falls back to Windows-1252, which itself
 * falls back to Latin-1 when no such converter is available.
 */
#include "base/decodeline.h"

#include <QByteArray>
#include <QRegularExpression>
#include <QStringDecoder>

#include <array>

namespace {

// minusculas decides whether a-f count: inside an encoded word lower-case hex is accepted, but in
// plain header text only 0-9 and A-F are, so "=fa" stays as typed.
int valorhex(QChar c, bool minusculas)
{
    const char16_t u = c.unicode();
    if (u >= '0' && u <= '9')
        return u - '0';
    if (u >= 'A' && u <= 'F')
        return u - 'A' + 10;
    if (minusculas && u >= 'a' && u <= 'f')
        return u - 'a' + 10;
    return -1;
}

QString cp1252(const QByteArray &bytes)
{
    QStringDecoder d("windows-1252");
    if (!d.isValid())
        return QString::fromLatin1(bytes);
    return d.decode(bytes);
}

QChar caracter1252(int byte)
{
    // Built once, on first use, by decoding all 256 byte values in one call; any position the
    // decoder did not fill keeps the code point equal to its byte.
    static const std::array<QChar, 256> tabla = [] {
        std::array<QChar, 256> t{};
        QByteArray todos(256, '\0');
        for (int i = 0; i < 256; ++i)
            todos[i] = char(i);
        const QString s = cp1252(todos);
        for (int i = 0; i < 256; ++i)
            t[i] = i < s.size() ? s.at(i) : QChar(i);
        return t;
    }();
    return tabla[byte & 0xFF];
}

// The payload of an encoded word in its own character set; an unknown set is
// read as Windows-1252 like the rest of the header.
QString palabracodificada(const QString &charset, QChar codificacion, const QString &datos)
{
    QByteArray bytes;
    if (codificacion == QLatin1Char('B') || codificacion == QLatin1Char('b')) {
        bytes = QByteArray::fromBase64(datos.toLatin1());
    } else {
        for (qsizetype i = 0; i < datos.size(); ++i) {
            const QChar c = datos.at(i);
            if (c == QLatin1Char('_')) {
                bytes += ' ';
            } else if (c == QLatin1Char('=') && i + 2 < datos.size()
                       && valorhex(datos.at(i + 1), true) >= 0 && valorhex(datos.at(i + 2), true) >= 0) {
                // Two hex digits make one byte: "=E9" gives 14*16+9 = 233.
                bytes += char(valorhex(datos.at(i + 1), true) * 16 + valorhex(datos.at(i + 2), true));
                i += 2;
            } else {
                bytes += c.toLatin1();
            }
        }
    }
    // Drops a language suffix after '*', as in "utf-8*es", before looking up the decoder.
    const QString nombre = charset.section(QLatin1Char('*'), 0, 0);
    QStringDecoder d(nombre.toLatin1().constData());
    if (!d.isValid())
        return cp1252(bytes);
    return d.decode(bytes);
}

} // namespace

QString decodeline(const QString &s)
{
    // \G anchors the match at the offset given to match(), so only a word starting exactly at i
    // counts, never one further along.
    static const QRegularExpression palabra(
        QStringLiteral("\\G=\\?([^?\\s]+)\\?([QqBb])\\?([^?\\s]*)\\?="));
    static const QRegularExpression blancos(QStringLiteral("^[ \\t\\r\\n]+$"));
    QString r;
    r.reserve(s.size());
    const qsizetype n = s.size();
    qsizetype i = 0;
    qsizetype finpalabra = -1;  // where the last encoded word ended in r
    qsizetype finpalabraS = -1; // and in s
    while (i < n) {
        if (s.at(i) == QLatin1Char('=') && i + 1 < n && s.at(i + 1) == QLatin1Char('?')) {
            const auto m = palabra.match(s, i);
            if (m.hasMatch()) {
                // Blanks between two encoded words are not part of the text.
                if (finpalabra >= 0 && blancos.match(s.mid(finpalabraS, i - finpalabraS)).hasMatch())
                    r.truncate(finpalabra);
                r += palabracodificada(m.captured(1), m.captured(2).at(0), m.captured(3));
                i = m.capturedEnd();
                finpalabra = r.size();
                finpalabraS = i;
                continue;
            }
        }
        if (s.at(i) == QLatin1Char('=') && i + 2 < n) {
            const int a = valorhex(s.at(i + 1), false), b = valorhex(s.at(i + 2), false);
            if (a >= 0 && b >= 0) {
                r += caracter1252(a * 16 + b);
                i += 3;
                continue;
            }
        }
        // An '=' that starts neither an encoded word nor a valid escape, as in "a=b", is copied
        // unchanged.
        r += s.at(i);
        ++i;
    }
    return r;
}
