// One calendar object as a server sends it, read by the sync and changed by
// it: any bytes, however deep their components nest, are read or refused
// without a crash; what is written back is an object read again, carries
// nothing libical's reader marked as not read, and keeps its UID.
#include "agenda/ical/evento.h"
#include "agenda/ical/lineasical.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesde(data, size);
    Evento e;
    if (!leerevento(bytes, e, 2026))
        return 0;
    FUZZ_CHECK(anidamientoaceptable(bytes), "read what nests too deep");
    FUZZ_CHECK(!e.uid.isEmpty(), "an event without UID");
    FUZZ_CHECK(e.tarea.fecha.isEmpty() || leerfecha(e.tarea.fecha, 2026).isValid(), "date %s",
               qPrintable(e.tarea.fecha));
    FUZZ_CHECK(acotar(e.tarea.detalles) == e.tarea.detalles, "details out of bounds");
    Taviso otra = e.tarea;
    otra.tarea += QStringLiteral(" (cambiada)");
    const QByteArray nuevo = cambiarevento(bytes, e.tarea, otra, 2026, QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    if (nuevo.isEmpty())
        return 0;
    FUZZ_CHECK(!nuevo.contains("X-LIC-ERROR"), "sends what the reader marked");
    Evento otro;
    FUZZ_CHECK(leerevento(nuevo, otro, 2026), "changed object not read back");
    // A CR inside a UID libical writes and reads back without it.
    auto sincontrol = [](QByteArray u) { return u.replace('\r', QByteArray()); };
    FUZZ_CHECK(sincontrol(otro.uid) == sincontrol(e.uid), "UID %s became %s", e.uid.toHex().constData(),
               otro.uid.toHex().constData());
    return 0;
}
