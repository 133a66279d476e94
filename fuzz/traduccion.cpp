// The translator's answer page: its bytes decoded by what its type or markup
// says, and the translation cut out between the two markers.
#include "fuzz/fuzz.h"
#include "web/core/traduccion.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

QString pliega(QString s)
{
    for (QChar &c : s)
        if (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
            c = QChar(c.unicode() + 32);
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    const QByteArray tipo = QByteArray::fromStdString(fdp.ConsumeRandomLengthString(80));
    const QByteArray cuerpo = QByteArray::fromStdString(fdp.ConsumeRemainingBytesAsString());
    const QString pagina = traduccion::decodifica(cuerpo, tipo);

    using traduccion::kFin;
    using traduccion::kInicio;
    const traduccion::Extraccion e = traduccion::extrae(pagina, kInicio, kFin);
    const QString p = pliega(pagina);
    const qsizetype i = p.indexOf(pliega(kInicio)), f = p.indexOf(pliega(kFin));
    FUZZ_CHECK(e.encontrado == (i >= 0 && f >= 0), "markers at %lld and %lld", qlonglong(i), qlonglong(f));
    if (e.encontrado) {
        const qsizetype desde = i + kInicio.size();
        const QString esperado = f > desde ? pagina.mid(desde, f - desde) : QString();
        FUZZ_CHECK(e.texto == esperado, "the translation is not what lies between the markers");
    }

    // Markers taken from the page itself.
    if (pagina.size() >= 4) {
        const qsizetype n = pagina.size() / 4;
        traduccion::extrae(pagina, pagina.mid(n, n), pagina.right(n));
    }
    return 0;
}
