// The report's tag expander over any template, with handlers whose answers
// look like tags themselves (never expanded again), and the page-setup codes
// of the printed header and footer.
#include "fuzz/fuzz.h"
#include "report/core/informe.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    const QString codigos = QString::fromStdString(fdp.ConsumeRandomLengthString(200));
    const QString plantilla = QString::fromStdString(fdp.ConsumeRemainingBytesAsString());

    int llamadas = 0;
    const QString respuesta = QStringLiteral("<#TAGLINEAS>");
    const QString out = expandirplantilla(plantilla, [&](const QString &tag) {
        ++llamadas;
        FUZZ_CHECK(!tag.contains(QLatin1Char('>')), "a tag name with '>': %s", muestra(tag).constData());
        for (QChar c : tag)
            FUZZ_CHECK(!c.isSpace(), "a tag name with a blank: %s", muestra(tag).constData());
        return respuesta;
    });
    // Every tag in the template was answered once, and the answers stand as
    // they were given.
    FUZZ_CHECK(out.count(respuesta) >= llamadas, "%d answers, %lld in the page", llamadas,
               qlonglong(out.count(respuesta)));
    const QString vacia = expandirplantilla(plantilla, [](const QString &) { return QString(); });
    FUZZ_CHECK(vacia.size() + 3 * llamadas <= plantilla.size(), "the page grew with empty answers");

    DatosPagina d;
    d.titulo = QStringLiteral("&p&P");
    d.direccion = plantilla.left(40);
    d.momento = QDateTime(QDate(2026, 3, 15), QTime(9, 30));
    d.pagina = int(fdp.remaining_bytes() % 7);
    expandircodigos(codigos, d);
    expandircodigos(plantilla.left(500), d);
    return 0;
}
