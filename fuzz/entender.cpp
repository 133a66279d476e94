// A reminder from one sentence: whatever the text, it is understood or asked
// about, never both; what is understood is a task the agenda can keep, on a
// day not gone, whose first occurrence is one of its series.
#include "agenda/core/entender.h"
#include "agenda/core/tareas.h"
#include "fuzz/fuzz.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString frase = QString::fromUtf8(bytesde(data, size));
    static const QDateTime momentos[] = {
        QDateTime(QDate(2025, 10, 15), QTime(10, 0)),
        QDateTime(QDate(2024, 2, 29), QTime(23, 59)),   // a leap day, its last minute
        QDateTime(QDate(2025, 12, 31), QTime(23, 30)),  // the year's end
    };
    for (const QDateTime &ahora : momentos) {
        const Entendido e = entender(frase, ahora);
        if (!e.entendida()) {
            FUZZ_CHECK(!e.pregunta.isEmpty(), "asks nothing: %s", muestra(frase).constData());
            continue;
        }
        FUZZ_CHECK(frase.size() <= kMaxFrase, "understood past the bound");
        FUZZ_CHECK(!e.texto.trimmed().isEmpty() && !e.texto.contains(QLatin1Char('\n')), "text «%s»",
                   muestra(e.texto).constData());
        FUZZ_CHECK(e.fecha.isValid() && e.fecha >= ahora.date(), "a day gone or none: %s",
                   qPrintable(e.fecha.toString(Qt::ISODate)));
        if (e.fecha == ahora.date() && e.hora.isValid())
            FUZZ_CHECK(e.hora >= QTime(ahora.time().hour(), ahora.time().minute()), "a time gone today: %s",
                       qPrintable(e.hora.toString()));
        FUZZ_CHECK(e.antelacion >= -1 && e.antelacion <= kMaxAntelacion, "antelacion %d", e.antelacion);
        FUZZ_CHECK(e.intervalo >= 1 && e.intervalo <= kMaxIntervalo, "intervalo %d", e.intervalo);
        FUZZ_CHECK(e.veces >= 0 && e.veces <= kMaxVeces, "veces %d", e.veces);
        FUZZ_CHECK(!e.hasta.isValid() || e.hasta >= e.fecha, "ends before it starts");
        FUZZ_CHECK(e.antelacion < 0 || e.hora.isValid(), "an alarm ahead of no time");
        FUZZ_CHECK(lineaentendida(e).count(QLatin1Char('\t')) == 4, "not five fields");
        FUZZ_CHECK(!lecturaentendida(e, ahora.date()).isEmpty(), "no read-back");
        QString porque;
        if (const std::optional<Tarea> t = tareaentendida(e, &porque)) {
            const Taviso a = textosdetarea(*t);
            // Its first occurrence is the day understood (the file's two-digit
            // years place it, as the program reads them, within reach of now).
            if (leerfecha(a.fecha, ahora.date().year()) == e.fecha)
                FUZZ_CHECK(ocurre(a, e.fecha, ahora.date().year()), "the day understood is not an occurrence: %s %s",
                           qPrintable(a.fecha), qPrintable(a.periodicidad));
            FUZZ_CHECK(t->avisar == e.hora.isValid(), "alarm without time");
        } else {
            FUZZ_CHECK(!porque.isEmpty(), "no task and no reason");
        }
    }
    return 0;
}
