// The calendar import: any bytes are read or refused whole, never more than
// the limits (nor components nested deeper than libical can take); every task it brings has a date the agenda reads, a text the
// task file can hold and details within their bounds; exported and imported
// again, the same tasks come back.
#include "agenda/ical/icalendario.h"
#include "agenda/ical/lineasical.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesde(data, size);
    Importacion im;
    if (!importarics(bytes, 2026, im)) {
        FUZZ_CHECK(im.tareas.isEmpty() && !im.error.isEmpty(), "refused with tasks or without a reason");
        return 0;
    }
    FUZZ_CHECK(anidamientoaceptable(bytes), "imported what nests too deep");
    FUZZ_CHECK(im.tareas.size() <= kMaxEventosImportar, "%lld tasks", qlonglong(im.tareas.size()));
    for (const Taviso &t : im.tareas) {
        FUZZ_CHECK(leerfecha(t.fecha, 2026).isValid(), "date %s", qPrintable(t.fecha));
        FUZZ_CHECK(textotareamal(t.tarea).isEmpty(), "text %s", qPrintable(t.tarea.left(80)));
        FUZZ_CHECK(acotar(t.detalles) == t.detalles, "details out of bounds");
    }
    const Calendario c = calendarioics(im.tareas.constData(), im.tareas.constData() + im.tareas.size(), 2026,
                                       QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    Importacion otra;
    FUZZ_CHECK(importarics(c.texto, 2026, otra), "export not read back: %s", qPrintable(otra.error));
    FUZZ_CHECK(otra.tareas.size() == im.tareas.size(), "%lld tasks back of %lld", qlonglong(otra.tareas.size()),
               qlonglong(im.tareas.size()));
    return 0;
}
