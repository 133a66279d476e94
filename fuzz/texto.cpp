// The text decoder of every file the program reads: UTF-8 when valid, else
// Windows-1252; lines end at CR LF, LF or CR.
#include "app/core/textos.h"
#include "fuzz/fuzz.h"

#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesde(data, size);
    const QString texto = textofichero(bytes);

    // Valid UTF-8 comes back byte for byte (leading byte order marks aside);
    // so does UTF-8 cut short, less its unfinished last letter; anything else
    // is Windows-1252, one character a byte.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString comoutf8 = utf8.decode(bytes);
    QByteArray sinmarca = bytes;
    while (sinmarca.startsWith("\xEF\xBB\xBF"))
        sinmarca.remove(0, 3);
    const QByteArray vuelta = texto.toUtf8();
    if (!utf16 && !utf8.hasError())
        FUZZ_CHECK(vuelta == sinmarca, "valid UTF-8 changed");
    else if (!utf16)
        FUZZ_CHECK(texto.size() == bytes.size()
                       || (sinmarca.startsWith(vuelta) && sinmarca.size() - vuelta.size() <= 3),
                   "%lld bytes gave %lld characters", qlonglong(bytes.size()), qlonglong(texto.size()));

    const QStringList lineas = partirlineas(texto);
    QString junto;
    for (const QString &l : lineas) {
        FUZZ_CHECK(!l.contains(QLatin1Char('\r')) && !l.contains(QLatin1Char('\n')), "a line holds a line end");
        junto += l;
        junto += QLatin1Char('\n');
    }
    // The same lines with every end written as LF; a last end opens no line.
    QString esperado = texto;
    esperado.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    if (!esperado.isEmpty() && !esperado.endsWith(QLatin1Char('\n')))
        esperado += QLatin1Char('\n');
    FUZZ_CHECK(junto == esperado, "%lld lines do not make up the text", qlonglong(lineas.size()));
    return 0;
}
