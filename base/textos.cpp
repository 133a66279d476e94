#include "base/textos.h"
#include "base/motivos.h"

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

// guardarmarca: a byte order mark at the start is a character of the text
// (a line inside a file), not the mark of its encoding.
std::optional<QString> utf8(const QByteArray &bytes, bool guardarmarca = false)
{
    QStringDecoder d(QStringDecoder::Utf8, guardarmarca ? QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom
                                                        : QStringDecoder::Flag::Stateless);
    QString s = d.decode(bytes);
    if (d.hasError())
        return std::nullopt;
    return s;
}

bool letras(QByteArrayView b)
{
    return std::any_of(b.cbegin(), b.cend(), [](char c) { return uchar(c) >= 0x80; });
}

// The bytes as text, by the encoding they turn out to be in: UTF-8 when all
// of it is, otherwise line by line. A file of ours with one line that an
// editor or an older version wrote in Windows-1252 keeps its other lines as
// they are; read whole as Windows-1252, every accent of every line would be
// saved back as two wrong letters.
QString leido(const QByteArray &bytes)
{
    if (auto s = utf16(bytes))
        return *s;
    if (auto s = utf8(bytes))
        return *s;
    QStringDecoder cp1252("windows-1252", QStringDecoder::Flag::Stateless);
    QString texto;
    texto.reserve(bytes.size());
    bool visto = false;  // a line with letters written in UTF-8
    // A UTF-8 mark says how the file is written; it is not text of its first line.
    qsizetype inicio = 0;
    while (bytes.mid(inicio, 3) == "\xEF\xBB\xBF")
        inicio += 3;
    const qsizetype primera = inicio;
    while (inicio < bytes.size()) {
        qsizetype fin = inicio;
        while (fin < bytes.size() && bytes[fin] != '\r' && bytes[fin] != '\n')
            ++fin;
        const QByteArray linea = bytes.mid(inicio, fin - inicio);
        const bool dentro = inicio > primera;
        if (auto s = utf8(linea, dentro)) {
            visto = visto || letras(linea);
            texto += *s;
        } else if (const qsizetype corte = fin == bytes.size() ? cortado(linea) : -1;
                   corte >= 0 && (visto || letras(linea.left(corte))) && utf8(linea.left(corte), dentro)) {
            // UTF-8 but for its last, unfinished letter (a file cut short):
            // that letter is lost, not the rest of the line.
            texto += *utf8(linea.left(corte), dentro);
        } else {
            texto += cp1252.decode(linea);
        }
        // The line end as it was (ASCII: the same in both).
        if (fin < bytes.size())
            texto += QLatin1Char(bytes[fin]);
        inicio = fin + 1;
    }
    return texto;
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
        l.motivo = motivofichero(f);
        return l;
    }
    l.bytes = f.readAll();
    if (f.error() != QFileDevice::NoError) {
        l.motivo = motivofichero(f);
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
