// One task as one event and back, events from elsewhere read as tasks, and a
// stored event changed only where its task changed.
#include "agenda/core/detalles.h"
#include "agenda/ical/evento.h"
#include "agenda/ical/icalendario.h"

#include <QtTest>

namespace {

// Fixed "now" passed to every eventotarea and cambiarevento call, so the generated events do not
// depend on when the test runs.
const QDateTime kAhora(QDate(2026, 12, 13), QTime(10, 0));

// Builds a task from its six fields plus a details text in the details file's form (for example
// "antelacion=5 duracion=15"). A details text that leerdetalles rejects stops the whole run with
// qFatal, so a mistyped data row cannot pass as a task with empty details.
Taviso tarea(const QString &texto, const QString &fecha, const QString &hora, const QString &avisar,
             const QString &terminada, const QString &periodicidad, const QString &detalles = {})
{
    Taviso t{texto, fecha, hora, avisar, terminada, periodicidad};
    if (!leerdetalles(detalles, t.detalles))
        qFatal("detalles mal escritos: %s", qPrintable(detalles));
    return t;
}

// Wraps VEVENT text in a VCALENDAR with CRLF endings. Rows are written with bare "\n"; the first
// replace turns every "\n" into "\r\n", which also doubles the header's own "\r\n" into "\r\r\n",
// and the second replace folds that back, so each line ends in exactly one "\r\n".
QByteArray calendario(const QByteArray &cuerpo)
{
    QByteArray c = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//otro//ES\r\n" + cuerpo + "END:VCALENDAR\r\n";
    return c.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

} // namespace

class TstEvento : public QObject {
    Q_OBJECT
private slots:
    void idaYVuelta_data();
    void idaYVuelta();
    void deOtroPrograma_data();
    void deOtroPrograma();
    void cambiarSoloLoCambiado();
    void cambiarDetalles();
    void terminadasExportadas();
};

// One row per case that must survive export and re-import unchanged: each periodicity letter (S,
// A, E, D, M), a finished task, an empty text, and details covering alarm offset, end day,
// duration, interval, count, exceptions and finished occurrences. A time of "  :  " marks an
// all-day task throughout these tests.
void TstEvento::idaYVuelta_data()
{
    QTest::addColumn<Taviso>("t");
    QTest::newRow("semanal con aviso") << tarea("Dentista", "05/03/27", "20:30", "X", " ", "S");
    QTest::newRow("todo el día, anual") << tarea("Cumpleaños de Eva & <Luis> ñ", "02/02/27", "  :  ", " ", " ", "A");
    QTest::newRow("terminada") << tarea("✔ empieza con marca", "01/12/26", "08:00", " ", "X", "E");
    QTest::newRow("diaria, mensual") << tarea("Pastilla", "01/01/27", "09:00", "X", " ", "D");
    QTest::newRow("mensual") << tarea("Alquiler", "01/01/27", "  :  ", " ", " ", "M");
    QTest::newRow("texto vacío") << tarea("", "01/01/27", "  :  ", " ", " ", "E");
    QTest::newRow("aviso 30 min antes") << tarea("Cena de Navidad", "24/12/26", "21:00", "X", " ", "E", "antelacion=30");
    // On an all-day task the offset is in minutes before the day: 900 is 15 hours, the same value
    // the "alarma en un día entero" row reads from TRIGGER:-PT15H.
    QTest::newRow("aviso en todo el día") << tarea("Cumpleaños", "02/02/27", "  :  ", "X", " ", "A", "antelacion=900");
    QTest::newRow("diaria hasta un día") << tarea("Clase de inglés", "14/12/26", "18:00", " ", " ", "D", "hasta=2026-12-18 duracion=60");
    QTest::newRow("10 veces cada 2 semanas") << tarea("Yoga", "05/01/27", "  :  ", " ", " ", "S", "intervalo=2 veces=10");
    QTest::newRow("con excepciones") << tarea("Pastillas", "01/01/27", "09:00", "X", " ", "D",
                                             "antelacion=5 excepto=2027-01-03,2027-01-05");
    // 4320 minutes is 3 × 1440, three whole days.
    QTest::newRow("viaje de tres días") << tarea("Viaje", "26/12/26", "  :  ", " ", " ", "E", "duracion=4320");
    QTest::newRow("ocurrencias terminadas") << tarea("Pastilla", "01/01/27", "09:00", "X", " ", "D",
                                                    "antelacion=5 duracion=15 terminadas=2027-01-02,2027-01-04");
    QTest::newRow("terminada en todo el día") << tarea("Riego", "04/01/27", "  :  ", "X", " ", "S",
                                                      "excepto=2027-01-11 terminadas=2027-01-18");
}

void TstEvento::idaYVuelta()
{
    QFETCH(Taviso, t);
    // The same year, 2026, goes to both eventotarea and leerevento, so the round trip is read
    // under the conditions it was written with.
    const QByteArray ics = eventotarea(t, "uid-1@brunavelo", 2026, kAhora);
    Evento e;
    QVERIFY(leerevento(ics, e, 2026));
    QCOMPARE(e.uid, QByteArray("uid-1@brunavelo"));
    // Reading back this program's own output must always be exact, unlike several events from
    // other programs below.
    QVERIFY(e.exacto);
    QCOMPARE(e.tarea.tarea, t.tarea);
    QCOMPARE(e.tarea.fecha, t.fecha);
    QCOMPARE(e.tarea.hora, t.hora);
    QCOMPARE(e.tarea.avisar, t.avisar);
    QCOMPARE(e.tarea.terminada, t.terminada);
    QCOMPARE(e.tarea.periodicidad, t.periodicidad);
    // Details are compared through their text form, the one the details file uses.
    QCOMPARE(textodetalles(e.tarea.detalles), textodetalles(t.detalles));
    // A timed event ends (other programs take one without an end for a whole day).
    if (t.hora != QLatin1String("  :  "))
        QVERIFY(ics.contains("DTEND:"));
    // A finished occurrence is an event of its day: the series' text done,
    // no alarm; the series keeps its own and leaves no day out for it.
    for (const QDate &x : std::as_const(t.detalles.terminadas)) {
        // The override of a finished day is looked up by its date: with an all-day series
        // RECURRENCE-ID carries ";VALUE=DATE:" and the bare date, with a timed one ":" and the
        // date followed by the time, so matching the date prefix is enough. That day must not also
        // appear as an EXDATE.
        const QByteArray dia = x.toString(QStringLiteral("yyyyMMdd")).toLatin1();
        QVERIFY2(ics.contains("RECURRENCE-ID" + QByteArray(t.hora == QLatin1String("  :  ") ? ";VALUE=DATE:" : ":") + dia),
                 ics.constData());
        QVERIFY(!ics.contains("EXDATE:" + dia) && !ics.contains("EXDATE;VALUE=DATE:" + dia));
    }
    // Only the series carries an alarm, and only when avisar is marked: finished occurrences add
    // events (checked next) but never alarms.
    QCOMPARE(ics.count("BEGIN:VALARM"), marcado(t.avisar) ? 1 : 0);
    QCOMPARE(ics.count("BEGIN:VEVENT"), 1 + t.detalles.terminadas.size());
    // No date, no event.
    t.fecha = QStringLiteral("32/13/27");
    QVERIFY(eventotarea(t, "u", 2026, kAhora).isEmpty());
}

// Each row gives an event as another program would write it, whether it is read at all, the six
// fields joined by "|", whether the reading is exact, and the details text. Rows with exacto false
// include two alarms, a fixed-time alarm, chosen weekdays, UTC times, a line break in the summary,
// an overridden occurrence and events in a named zone.
void TstEvento::deOtroPrograma_data()
{
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<bool>("leido");
    QTest::addColumn<QString>("esperada");  // fields joined by "|"
    QTest::addColumn<bool>("exacto");
    QTest::addColumn<QString>("detalles");  // as the details file writes them
    QTest::newRow("sencillo") << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000\nEND:VEVENT\n")
                              << true << "Hola|05/01/27|09:30| | |E" << true << QString();
    QTest::newRow("cada dos semanas")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART;VALUE=DATE:20270105\nRRULE:FREQ=WEEKLY;INTERVAL=2\nEND:VEVENT\n")
        << true << "Hola|05/01/27|  :  | | |S" << true << "intervalo=2";
    // Only the first alarm's -PT10M becomes the offset; the second alarm cannot be held by the
    // task, hence exacto false.
    QTest::newRow("dos alarmas")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nDESCRIPTION:x\nEND:VALARM\n"
                      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT1H\nEND:VALARM\nEND:VEVENT\n")
        << true << "Hola|05/01/27|09:30|X| |E" << false << "antelacion=10";
    // DTEND is exclusive: 5 to 10 January is 5 days, 5 × 1440 = 7200 minutes.
    QTest::newRow("varios días")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Viaje\nDTSTART;VALUE=DATE:20270105\nDTEND;VALUE=DATE:20270110\nEND:VEVENT\n")
        << true << "Viaje|05/01/27|  :  | | |E" << true << "duracion=7200";
    // 21:00 to 23:30 gives duracion=150.
    QTest::newRow("alarma 30 min antes")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Cena de Navidad\nDTSTART:20261224T210000\nDTEND:20261224T233000\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT30M\nDESCRIPTION:x\nEND:VALARM\nEND:VEVENT\n")
        << true << "Cena de Navidad|24/12/26|21:00|X| |E" << true << "antelacion=30 duracion=150";
    QTest::newRow("alarma en un día entero")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Cumple\nDTSTART;VALUE=DATE:20270202\nDTEND;VALUE=DATE:20270203\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT15H\nDESCRIPTION:x\nEND:VALARM\nEND:VEVENT\n")
        << true << "Cumple|02/02/27|  :  |X| |E" << true << "antelacion=900";
    // The alarm rings 30 minutes before the end of a 2-hour event, at 11:00, which is 90 minutes
    // after the 09:30 start: an offset of -90.
    QTest::newRow("alarma relativa al final")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000\nDURATION:PT2H\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;RELATED=END:-PT30M\nDESCRIPTION:x\nEND:VALARM\nEND:VEVENT\n")
        << true << "Hola|05/01/27|09:30|X| |E" << true << "antelacion=-90 duracion=120";
    QTest::newRow("alarma a una hora fija")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER;VALUE=DATE-TIME:20270105T080000Z\nDESCRIPTION:x\nEND:VALARM\nEND:VEVENT\n")
        << true << "Hola|05/01/27|09:30|X| |E" << false << QString();
    QTest::newRow("diaria hasta el 18")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Clase de inglés\nDTSTART:20261214T180000\nDTEND:20261214T190000\n"
                      "RRULE:FREQ=DAILY;UNTIL=20261218T180000Z\nEND:VEVENT\n")
        << true << "Clase de inglés|14/12/26|18:00| | |D" << true << "hasta=2026-12-18 duracion=60";
    // With TZ=UTC the UNTIL instant is 00:30 on the 19th, before that day's 18:00 start, so the
    // last occurrence, and the end day read, is the 18th.
    QTest::newRow("diaria hasta el 18, fin en UTC pasada la medianoche")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Clase\nDTSTART:20261214T180000\n"
                      "RRULE:FREQ=DAILY;UNTIL=20261219T003000Z\nEND:VEVENT\n")
        << true << "Clase|14/12/26|18:00| | |D" << true << "hasta=2026-12-18";
    QTest::newRow("mensual cada 3, 4 veces")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Revisión\nDTSTART;VALUE=DATE:20270110\nRRULE:FREQ=MONTHLY;INTERVAL=3;COUNT=4\nEND:VEVENT\n")
        << true << "Revisión|10/01/27|  :  | | |M" << true << "intervalo=3 veces=4";
    // EXDATE values from both lines are merged and sorted: 02, 03, 05.
    QTest::newRow("días quitados")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Pastillas\nDTSTART:20270101T090000\nRRULE:FREQ=DAILY\n"
                      "EXDATE:20270103T090000,20270105T090000\nEXDATE:20270102T090000\nEND:VEVENT\n")
        << true << "Pastillas|01/01/27|09:00| | |D" << true << "excepto=2027-01-02,2027-01-03,2027-01-05";
    // UNTIL at midnight on 1 March comes before that day's 19:00 start, so the end day read is 28
    // February.
    QTest::newRow("días de la semana elegidos")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Gimnasio\nDTSTART:20270104T190000\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE;UNTIL=20270301T000000\nEND:VEVENT\n")
        << true << "Gimnasio|04/01/27|19:00| | |S" << false << "hasta=2027-02-28";
    // The test sets TZ=UTC, so 09:30Z reads as 09:30 local.
    QTest::newRow("en UTC") << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000Z\nEND:VEVENT\n")
                            << true << "Hola|05/01/27|09:30| | |E" << false << QString();  // TZ=UTC
    // An escaped "\n" in the summary is read as a single space.
    QTest::newRow("saltos de línea en el texto")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:uno\\ndos\nDTSTART:20270105T093000\nEND:VEVENT\n")
        << true << "uno dos|05/01/27|09:30| | |E" << false << QString();
    // The override comes first in the file, yet the task is read from the master event (the one
    // with the RRULE); the override is not held, so exacto is false.
    QTest::newRow("una repetición cambiada")
        << calendario("BEGIN:VEVENT\nUID:a\nRECURRENCE-ID:20270112T093000\nSUMMARY:Cambiada\nDTSTART:20270113T093000\nEND:VEVENT\n"
                      "BEGIN:VEVENT\nUID:a\nSUMMARY:Clase\nDTSTART:20270105T093000\nRRULE:FREQ=WEEKLY\nEND:VEVENT\n")
        << true << "Clase|05/01/27|09:30| | |S" << false << QString();
    // Madrid's 19:00 is 18:00 here (UTC) until summer time (28/03/27), 17:00 after it.
    const QByteArray madrid = "BEGIN:VTIMEZONE\nTZID:Europe/Madrid\nBEGIN:DAYLIGHT\nTZOFFSETFROM:+0100\nTZOFFSETTO:+0200\n"
                              "DTSTART:19700329T020000\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\nEND:DAYLIGHT\n"
                              "BEGIN:STANDARD\nTZOFFSETFROM:+0200\nTZOFFSETTO:+0100\nDTSTART:19701025T030000\n"
                              "RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\nEND:STANDARD\nEND:VTIMEZONE\n";
    // 19:00 in Madrid on 22 March, before its summer time change, is 18:00 UTC, the time the task
    // reads.
    const QByteArray yoga = "BEGIN:VEVENT\nUID:a\nSUMMARY:Yoga\nDTSTART;TZID=Europe/Madrid:20270322T190000\n";
    // UNTIL 17:00Z on 3 April is 19:00 Madrid summer time, exactly the last occurrence, so that
    // day is the end day.
    QTest::newRow("en una zona, hasta la última en UTC tras el cambio de hora")
        << calendario(madrid + yoga + "RRULE:FREQ=DAILY;UNTIL=20270403T170000Z\nEND:VEVENT\n")
        << true << "Yoga|22/03/27|18:00| | |D" << false << "hasta=2027-04-03";
    // 25/03 18:00Z is 19:00 Madrid in winter and 01/04 17:00Z is 19:00 in summer, so both match
    // occurrences; 02/04 18:00Z is 20:00 in Madrid, matches no occurrence and is dropped.
    QTest::newRow("en una zona, días quitados en ella y en UTC")
        << calendario(madrid + yoga + "RRULE:FREQ=DAILY\nEXDATE;TZID=Europe/Madrid:20270330T190000\n"
                      "EXDATE:20270325T180000Z\nEXDATE:20270401T170000Z\n"
                      "EXDATE:20270402T180000Z\nEND:VEVENT\n")  // the last: no occurrence starts then
        << true << "Yoga|22/03/27|18:00| | |D" << false << "excepto=2027-03-25,2027-03-30,2027-04-01";
    // A floating EXDATE at 18:00 is taken as local time under TZ=UTC, which is that day's 19:00
    // Madrid occurrence, so 24 March is an exception.
    QTest::newRow("en una zona, un día quitado en hora local, como lo escribía esta agenda")
        << calendario(madrid + yoga + "RRULE:FREQ=DAILY\nEXDATE:20270324T180000\nEND:VEVENT\n")
        << true << "Yoga|22/03/27|18:00| | |D" << false << "excepto=2027-03-24";
    // The "✔ " prefix is stripped from the text and the Terminada category marks the task
    // finished; the other category does not stop it.
    QTest::newRow("terminada con otras categorías")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:✔ Hecho\nCATEGORIES:Casa,Terminada\nDTSTART:20270105T093000\nEND:VEVENT\n")
        << true << "Hecho|05/01/27|09:30| |X|E" << true << QString();
    // An event without DTSTART is still read, with an empty date and no time.
    QTest::newRow("sin inicio") << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Algún día\nEND:VEVENT\n")
                                << true << "Algún día||  :  | | |E" << false << QString();
    // A calendar with no VEVENT, an event without UID, and bytes that are no calendar are not read
    // at all.
    QTest::newRow("solo una tarea VTODO") << calendario("BEGIN:VTODO\nUID:a\nSUMMARY:x\nEND:VTODO\n") << false << "" << false << QString();
    QTest::newRow("sin UID") << calendario("BEGIN:VEVENT\nSUMMARY:x\nDTSTART:20270105T093000\nEND:VEVENT\n") << false << ""
                             << false << QString();
    QTest::newRow("basura") << QByteArray("\x01\x02 no es un calendario") << false << "" << false << QString();
}

void TstEvento::deOtroPrograma()
{
    QFETCH(QByteArray, ics);
    QFETCH(bool, leido);
    QFETCH(QString, esperada);
    QFETCH(bool, exacto);
    QFETCH(QString, detalles);
    // Fixed here because the expected times of the UTC and zone rows depend on the local zone.
    qputenv("TZ", "UTC");
    Evento e;
    QCOMPARE(leerevento(ics, e, 2026), leido);
    if (!leido)
        return;
    const Taviso &t = e.tarea;
    QCOMPARE(QStringList({t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad}).join(QLatin1Char('|')), esperada);
    QCOMPARE(e.exacto, exacto);
    QCOMPARE(textodetalles(t.detalles), detalles);
    // Text read from another program must draw no complaint from textotareamal.
    QVERIFY(textotareamal(t.tarea).isEmpty());
}

// cambiarevento takes the stored event plus the task before and after a change, and must rewrite
// only what differs, keeping properties this program never sets.
void TstEvento::cambiarSoloLoCambiado()
{
    const QByteArray ics = calendario(
        "BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nLOCATION:Casa\nX-OTRO:sí\nCATEGORIES:Casa\nDTSTART:20270105T093000\n"
        "DTEND:20270105T110000\nBEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nDESCRIPTION:x\nEND:VALARM\n"
        "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT1H\nEND:VALARM\nEND:VEVENT\n");
    Evento e;
    QVERIFY(leerevento(ics, e, 2026));
    const Taviso antes = e.tarea;

    // A new date: the length, the place, the alarms and the rest stay.
    Taviso t = antes;
    t.fecha = QStringLiteral("07/01/27");
    // Two days later: DTEND keeps the 1h30 length (09:30 to 11:00), and SEQUENCE goes from absent
    // to 1.
    QByteArray nuevo = cambiarevento(ics, antes, t, 2026, kAhora);
    QVERIFY(nuevo.contains("DTSTART:20270107T093000"));
    QVERIFY(nuevo.contains("DTEND:20270107T110000"));
    QVERIFY(nuevo.contains("LOCATION:Casa"));
    QVERIFY(nuevo.contains("X-OTRO:sí"));
    QCOMPARE(nuevo.count("BEGIN:VALARM"), 2);
    QVERIFY(nuevo.contains("SEQUENCE:1"));
    QVERIFY(leerevento(nuevo, e, 2026));
    // Even with two alarms stored, reading the changed event gives exactly the new task.
    QCOMPARE(e.tarea, t);

    // Finished: marked, alarms gone, the other category kept; and back.
    Taviso hecha = t;
    hecha.terminada = QStringLiteral("X");
    // Finishing drops both alarms and adds the "✔ " prefix, which reading back strips from the
    // text again.
    nuevo = cambiarevento(nuevo, t, hecha, 2026, kAhora);
    QCOMPARE(nuevo.count("BEGIN:VALARM"), 0);
    QVERIFY(nuevo.contains("SUMMARY:✔ Hola"));
    QVERIFY(leerevento(nuevo, e, 2026));
    QCOMPARE(e.tarea.terminada, QStringLiteral("X"));
    QCOMPARE(e.tarea.tarea, QStringLiteral("Hola"));
    Taviso otravez = hecha;
    otravez.terminada = QStringLiteral(" ");
    // Unfinishing removes the Terminada category but keeps Casa.
    nuevo = cambiarevento(nuevo, hecha, otravez, 2026, kAhora);
    QVERIFY(nuevo.contains("CATEGORIES:Casa"));
    QVERIFY(!nuevo.contains("Terminada"));
    QVERIFY(!nuevo.contains("TRANSP"));
    QCOMPARE(nuevo.count("BEGIN:VALARM"), 1);  // it would ring again: our one alarm
    QVERIFY(leerevento(nuevo, e, 2026));
    QCOMPARE(e.tarea, otravez);

    // A weekly rule replaces none; clearing it removes it.
    Taviso semanal = otravez;
    semanal.periodicidad = QStringLiteral("S");
    // Setting weekly adds one RRULE; going back to "E" removes it again.
    nuevo = cambiarevento(nuevo, otravez, semanal, 2026, kAhora);
    QCOMPARE(nuevo.count("RRULE:"), 1);
    QVERIFY(nuevo.contains("RRULE:FREQ=WEEKLY"));
    nuevo = cambiarevento(nuevo, semanal, otravez, 2026, kAhora);
    QCOMPARE(nuevo.count("RRULE:"), 0);
}

// A phone's series with chosen days and two alarms: each detail changed here
// changes its own part of the event, and nothing else.
void TstEvento::cambiarDetalles()
{
    // The phone's event reads as antelacion from the first alarm, the EXDATE as an exception and
    // 19:00 to 20:00 as 60 minutes.
    const QByteArray ics = calendario(
        "BEGIN:VEVENT\nUID:a\nSUMMARY:Gimnasio\nLOCATION:Club\nDTSTART:20270104T190000\nDTEND:20270104T200000\n"
        "RRULE:FREQ=WEEKLY;BYDAY=MO,WE\nEXDATE:20270106T190000\n"
        "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nDESCRIPTION:x\nEND:VALARM\n"
        "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-P1D\nEND:VALARM\nEND:VEVENT\n");
    Evento e;
    QVERIFY(leerevento(ics, e, 2026));
    const Taviso antes = e.tarea;
    QCOMPARE(textodetalles(antes.detalles), QStringLiteral("antelacion=10 excepto=2027-01-06 duracion=60"));

    // Until a day: the rule keeps its days.
    Taviso t = antes;
    t.detalles.hasta = QDate(2027, 3, 31);
    // An end day becomes UNTIL at 23:59:59 of that day, so an occurrence on 31 March is still
    // included; BYDAY and LOCATION are left as they were.
    QByteArray nuevo = cambiarevento(ics, antes, t, 2026, kAhora);
    QVERIFY2(nuevo.contains("BYDAY=MO,WE"), nuevo.constData());
    QVERIFY(nuevo.contains("UNTIL=20270331T235959"));
    QVERIFY(nuevo.contains("LOCATION:Club"));
    QVERIFY(leerevento(nuevo, e, 2026));
    QCOMPARE(e.tarea.detalles.hasta, QDate(2027, 3, 31));

    // A new offset: the first alarm only.
    Taviso u = t;
    u.detalles.antelacion = 45;
    // Only the first alarm takes the new offset; the second, audio alarm keeps its -P1D.
    nuevo = cambiarevento(nuevo, t, u, 2026, kAhora);
    QCOMPARE(nuevo.count("BEGIN:VALARM"), 2);
    QVERIFY(nuevo.contains("TRIGGER:-PT45M"));
    QVERIFY(nuevo.contains("TRIGGER:-P1D"));
    QVERIFY(nuevo.contains("ACTION:AUDIO"));

    // Another exception, a longer session, an interval.
    Taviso v = u;
    v.detalles.excepciones << QDate(2027, 1, 11);
    v.detalles.duracion = 90;
    v.detalles.intervalo = 2;
    // The new exception is written at the series' 19:00 like the stored one, 90 minutes moves
    // DTEND to 20:30, and INTERVAL is added beside the kept BYDAY.
    nuevo = cambiarevento(nuevo, u, v, 2026, kAhora);
    QVERIFY(nuevo.contains("EXDATE:20270106T190000"));
    QVERIFY(nuevo.contains("EXDATE:20270111T190000"));
    QVERIFY(nuevo.contains("DTEND:20270104T203000"));
    QVERIFY(nuevo.contains("INTERVAL=2"));
    QVERIFY(nuevo.contains("BYDAY=MO,WE"));
    QVERIFY(leerevento(nuevo, e, 2026));
    QCOMPARE(textodetalles(e.tarea.detalles), textodetalles(v.detalles));

    // A count in place of the day.
    Taviso w = v;
    w.detalles.hasta = QDate();
    w.detalles.veces = 8;
    // Clearing the end day and setting a count swaps UNTIL for COUNT=8 in the rule.
    nuevo = cambiarevento(nuevo, v, w, 2026, kAhora);
    QVERIFY(nuevo.contains("COUNT=8"));
    QVERIFY(!nuevo.contains("UNTIL"));
}

// Finished occurrences exported come back as such on import, beside a
// moved one; the phone's override of a day, once finished here, stays its
// own and comes back both moved and finished.
void TstEvento::terminadasExportadas()
{
    // Finished on 2, 3 and 5 January; both Movida entries below, for 3 and 4 January, are moved to
    // 11:00 with their own text.
    Taviso t = tarea("Pastilla", "01/01/27", "09:00", "X", " ", "D",
                     "antelacion=5 terminadas=2027-01-02,2027-01-03,2027-01-05");
    Movida m;
    m.original = QDate(2027, 1, 3);
    m.fecha = QDate(2027, 1, 3);
    m.hora = QTime(11, 0);
    m.tarea = QStringLiteral("Pastilla tarde");
    t.detalles.movidas << m;
    m.original = m.fecha = QDate(2027, 1, 4);
    t.detalles.movidas << m;
    const Calendario c = calendarioics(&t, &t + 1, 2026, kAhora);
    // One event a day at most: the moved day finished is that same event.
    QCOMPARE(c.texto.count("BEGIN:VEVENT"), 1 + 4);
    QCOMPARE(c.texto.count("BEGIN:VALARM"), 2);  // the series' and the moved, unfinished day's
    Importacion im;
    // Importing the whole calendar gives back a single task, its finished days and both moved
    // days.
    QVERIFY2(importarics(c.texto, 2026, im), qPrintable(im.error));
    QCOMPARE(im.tareas.size(), 1);
    const Detalles &d = im.tareas.first().detalles;
    QCOMPARE(d.terminadas, t.detalles.terminadas);
    QCOMPARE(d.movidas.size(), 2);
    QCOMPARE(d.movidas.at(0).tarea, QStringLiteral("Pastilla tarde"));
    QCOMPARE(d.movidas.at(0).hora, QTime(11, 0));
    QCOMPARE(im.tareas.first().tarea, QStringLiteral("Pastilla"));

    // Two taken back in the sync's event: the overrides made only to say so go.
    Evento e;
    const QByteArray ics = eventotarea(t, "u", 2026, kAhora);
    QVERIFY(leerevento(ics, e, 2026));
    Taviso menos = e.tarea;
    menos.detalles.terminadas = {QDate(2027, 1, 5)};
    // Leaving only 5 January finished, the changed event keeps a single RECURRENCE-ID, the one for
    // that day at the series' 09:00.
    const QByteArray nuevo = cambiarevento(ics, e.tarea, menos, 2026, kAhora);
    QCOMPARE(nuevo.count("RECURRENCE-ID"), 1);
    QVERIFY(nuevo.contains("RECURRENCE-ID:20270105T090000"));
    QVERIFY(leerevento(nuevo, e, 2026));
    QVERIFY(e.exacto);
    QCOMPARE(e.tarea.detalles.terminadas, menos.detalles.terminadas);

    // No longer a series: no occurrence of it is left behind.
    Taviso una = e.tarea;
    una.periodicidad = QStringLiteral("E");
    una.detalles = Detalles();
    una.detalles.antelacion = 5;
    // Back to a one-off with only a 5-minute offset: one event, no rule, and reading it back is
    // exact.
    const QByteArray sola = cambiarevento(nuevo, e.tarea, una, 2026, kAhora);
    QCOMPARE(sola.count("BEGIN:VEVENT"), 1);
    QVERIFY(!sola.contains("RRULE"));
    QVERIFY(leerevento(sola, e, 2026));
    QVERIFY(e.exacto);
}

// The tests need only a core application, no GUI.
QTEST_GUILESS_MAIN(TstEvento)
#include "tst_evento.moc"
