// The text decoder of every file the program reads: UTF-8 when valid, else
// line by line, Windows-1252 for a line that is not; lines end at CR LF, LF or CR.
#include "base/textos.h"
#include "fuzz/fuzz.h"

#include <QRegularExpression>
#include <QStringDecoder>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesde(data, size);
    const QString texto = textofichero(bytes);

    // Valid UTF-8 comes back byte for byte (leading byte order marks aside);
    // otherwise each line on its own: UTF-8 byte for byte, or Windows-1252
    // one character a byte, or (the last) UTF-8 cut short, less its
    // unfinished letter.
    const bool utf16 = bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString comoutf8 = utf8.decode(bytes);
    QByteArray sinmarca = bytes;
    while (sinmarca.startsWith("\xEF\xBB\xBF"))
        sinmarca.remove(0, 3);
    if (!utf16 && !utf8.hasError())
        FUZZ_CHECK(texto.toUtf8() == sinmarca, "valid UTF-8 changed");
    else if (!utf16) {
        static const QRegularExpression fin(QStringLiteral("[\r\n]"));
        const QList<QByteArray> bl = sinmarca.split('\n');
        QList<QByteArray> lb;
        for (const QByteArray &b : bl)
            lb << b.split('\r');
        const QStringList lt = texto.split(fin);
        FUZZ_CHECK(lt.size() == lb.size(), "%lld lines of bytes gave %lld of text", qlonglong(lb.size()),
                   qlonglong(lt.size()));
        for (qsizetype i = 0; i < lb.size(); ++i) {
            const QByteArray vuelta = lt[i].toUtf8();
            const bool cortada = i == lb.size() - 1 && lb[i].startsWith(vuelta) && lb[i].size() - vuelta.size() <= 3;
            FUZZ_CHECK(vuelta == lb[i] || lt[i].size() == lb[i].size() || cortada,
                       "line %lld: %lld bytes gave %lld characters", qlonglong(i), qlonglong(lb[i].size()),
                       qlonglong(lt[i].size()));
        }
    }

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
