#include "app/core/textos.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <optional>

namespace {

// UTF-16 with its mark, as text; nothing when the bytes are not that.
std::optional<QString> utf16(const QByteArray &bytes)
{
    if (!(bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) || bytes.size() % 2 != 0)
        return std::nullopt;
    QStringDecoder d(bytes.startsWith("\xFF\xFE") ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE,
                     QStringDecoder::Flag::Stateless);
    QString s = d.decode(bytes);
    if (d.hasError())
        return std::nullopt;
    // Half of a character with no other half (the decoder lets it through)
    // and a NUL could not be written back as they were read: neither is text.
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s.at(i).isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate())
            ++i;
        else if (s.at(i).isSurrogate() || s.at(i).isNull())
            s[i] = QChar::ReplacementCharacter;
    }
    return s;
}

// Where a UTF-8 character cut short by the end of the bytes begins (a file
// cut in the middle of a letter); -1 when the bytes do not end that way.
qsizetype cortado(const QByteArray &bytes)
{
    for (qsizetype i = bytes.size() - 1; i >= 0 && i >= bytes.size() - 4; --i) {
        const uchar c = uchar(bytes.at(i));
        if ((c & 0xC0) == 0x80)
            continue;  // a continuation byte
        const int largo = (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 0;
        return largo > bytes.size() - i ? i : -1;
    }
    return -1;
}

std::optional<QString> utf8(const QByteArray &bytes)
{
    QStringDecoder d(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = d.decode(bytes);
    if (d.hasError())
        return std::nullopt;
    return s;
}

// The bytes as text, by the encoding they turn out to be in.
QString leido(const QByteArray &bytes)
{
    if (auto s = utf16(bytes))
        return *s;
    if (auto s = utf8(bytes))
        return *s;
    // UTF-8 (it has letters written so) but for its last, unfinished one: that
    // letter is lost, not the rest of the text.
    if (const qsizetype corte = cortado(bytes); corte >= 0) {
        const QByteArray antes = bytes.left(corte);
        const bool letras = std::any_of(antes.cbegin(), antes.cend(), [](char c) { return uchar(c) >= 0x80; });
        if (letras)
            if (auto s = utf8(antes))
                return *s;
    }
    QStringDecoder cp1252("windows-1252");
    return cp1252.decode(bytes);
}

} // namespace

QString textofichero(const QByteArray &bytes)
{
    QString s = leido(bytes);
    // A byte order mark written twice: the decoder drops one, and a text
    // saved starting with the other would lose it on the next reading.
    qsizetype marcas = 0;
    while (marcas < s.size() && s.at(marcas) == QChar(0xFEFF))
        ++marcas;
    return s.mid(marcas);
}

QStringList partirlineas(const QString &texto)
{
    QStringList lineas;
    qsizetype inicio = 0;
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = texto.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lineas << texto.mid(inicio, i - inicio);
        if (c == QLatin1Char('\r') && i + 1 < n && texto.at(i + 1) == QLatin1Char('\n'))
            ++i;
        inicio = i + 1;
    }
    if (inicio < n)
        lineas << texto.mid(inicio);
    return lineas;
}

Lectura leerfichero(const QString &path, qint64 maximo)
{
    Lectura l;
    const QFileInfo fi(path);
    if (!fi.exists() && !fi.isSymLink())
        return l;
    l.estado = Lectura::Error;
    // Only a regular file: opening a pipe would wait for a writer forever.
    if (fi.isDir()) {
        l.motivo = QStringLiteral("en su lugar hay una carpeta");
        return l;
    }
    if (!fi.isFile()) {
        l.motivo = fi.exists() ? QStringLiteral("no es un fichero normal")
                               : QStringLiteral("es un enlace a algo que no existe");
        return l;
    }
    if (fi.size() > maximo) {
        l.motivo = QStringLiteral("es demasiado grande (%1 MB) para ser un fichero de este programa")
                       .arg(fi.size() >> 20);
        return l;
    }
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        l.motivo = f.errorString();
        return l;
    }
    l.bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        l.motivo = f.errorString();
        l.bytes.clear();
        return l;
    }
    if (l.bytes.size() > maximo) {  // it grew after its size was looked at
        l.motivo = QStringLiteral("es demasiado grande para ser un fichero de este programa");
        l.bytes.clear();
        return l;
    }
    if (l.bytes.contains('\0') && !utf16(l.bytes)) {
        l.motivo = QStringLiteral("no es un fichero de texto");
        l.bytes.clear();
        return l;
    }
    l.estado = Lectura::Leido;
    return l;
}
