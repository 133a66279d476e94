// The calendar export read back with libical: every event against the task
// it came from, and each recurrence rule against the agenda's own rule.
#include "agenda/core/detalles.h"
#include "agenda/ical/icalendario.h"

#include <QtTest>

#include <libical/ical.h>

namespace {

// One VEVENT read back into plain strings so each field can be compared with the expected text; c
// is borrowed from the parsed calendar and is valid only until that calendar is freed with
// icalcomponent_free.
struct Evento {
    QString resumen, inicio, regla, categorias, uid;
    bool pordia = false, transparente = false;
    // alarmas counts every VALARM, while disparo and aviso below come from the first alarm only.
    int alarmas = 0;
    // disparo and aviso stay empty unless the first alarm has a trigger, an action and a
    // description and its action is DISPLAY, so a malformed alarm shows up as a mismatch in the
    // tests.
    QString disparo, aviso;
    icalcomponent *c = nullptr;
};

// Walks the calendar's VEVENTs in file order with libical's per-component iterator, so no other
// walk over cal's VEVENTs may run while this loop does; each Evento keeps a pointer into cal
// rather than a copy.
QList<Evento> eventos(icalcomponent *cal)
{
    QList<Evento> lista;
    for (icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        Evento e;
        e.c = ev;
        e.resumen = QString::fromUtf8(icalcomponent_get_summary(ev));
        e.uid = QString::fromUtf8(icalcomponent_get_uid(ev));
        const icaltimetype ini = icalcomponent_get_dtstart(ev);
        // The text form of a date-only start has no 'T' (e.g. 20261224), while a timed one does
        // (20261224T090000); cadaTarea relies on this difference.
        e.inicio = QString::fromLatin1(icaltime_as_ical_string(ini));
        e.pordia = ini.is_date;
        if (icalproperty *r = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
            icalrecurrencetype rr = icalproperty_get_rrule(r);
            // The _r form hands back a buffer the caller owns, so it is copied into the QString
            // first and then released with icalmemory_free_buffer.
            char *s = icalrecurrencetype_as_string_r(&rr);
            e.regla = QString::fromLatin1(s);
            icalmemory_free_buffer(s);
        }
        if (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_CATEGORIES_PROPERTY))
            e.categorias = QString::fromUtf8(icalproperty_get_categories(p));
        if (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_TRANSP_PROPERTY))
            e.transparente = icalproperty_get_transp(p) == ICAL_TRANSP_TRANSPARENT;
        // Counting all alarms lets a test tell a single alarm apart from none or from several.
        e.alarmas = icalcomponent_count_components(ev, ICAL_VALARM_COMPONENT);
        if (icalcomponent *a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
            icalproperty *t = icalcomponent_get_first_property(a, ICAL_TRIGGER_PROPERTY);
            icalproperty *ac = icalcomponent_get_first_property(a, ICAL_ACTION_PROPERTY);
            icalproperty *d = icalcomponent_get_first_property(a, ICAL_DESCRIPTION_PROPERTY);
            if (t && ac && d && icalproperty_get_action(ac) == ICAL_ACTION_DISPLAY) {
                // The trigger is kept as its duration text, so an alarm at the very start of the
                // event reads "PT0S".
                e.disparo = QString::fromLatin1(icaldurationtype_as_ical_string(icalproperty_get_trigger(t).duration));
                e.aviso = QString::fromUtf8(icalproperty_get_description(d));
            }
        }
        lista << e;
    }
    return lista;
}

// Builds a task from its six fields in the order text, date, time, alert mark, done mark,
// periodicity; every other member keeps its default value.
Taviso tarea(const QString &texto, const QString &fecha, const QString &hora, const QString &avisar,
             const QString &terminada, const QString &periodicidad)
{
    return {texto, fecha, hora, avisar, terminada, periodicidad};
}

} // namespace

// Each _data slot fills the table that the slot of the same name reads through QFETCH.
class TestIcal : public QObject {
    Q_OBJECT
private slots:
    void cadaTarea_data();
    void cadaTarea();
    void sinFechaYCalendario();
    void reglasComoLaAgenda_data();
    void reglasComoLaAgenda();
    void identificadoresEstables();
    void importar_data();
    void importar();
    void importarHostil_data();
    void importarHostil();
    void exportadoSeImporta();
    void importarRepeticionesSinFin();
    void reglasYMovidasIdaYVuelta();
};

// One row per task, with the single event the export is expected to produce for it.
void TestIcal::cadaTarea_data()
{
    QTest::addColumn<Taviso>("t");
    QTest::addColumn<QString>("resumen");
    // Before the date or time can be read, a timed task is compared on its DTSTART text, e.g.
    // 20260305T203000.
    QTest::addColumn<QString>("inicio");  // DTSTART as written: a date, or a floating time
    QTest::addColumn<QString>("regla");
    QTest::addColumn<QString>("disparo");  // the alarm's trigger, empty for none
    QTest::addColumn<bool>("terminada");

    // An "X" alert on a timed one-off task gives no rule and an alarm at the start, trigger
    // "PT0S".
    QTest::newRow("eventual con hora y aviso") << tarea("Dentista", "05/03/26", "20:30", "X", " ", "E")
                                                << "Dentista" << "20260305T203000" << "" << "PT0S" << false;
    QTest::newRow("anual") << tarea("Cumple de Ana", "24/12/26", "  :  ", " ", " ", "A")
                           << "Cumple de Ana" << "20261224" << "FREQ=YEARLY" << "" << false;
    QTest::newRow("mensual el 31") << tarea("Recibo", "31/01/27", "09:00", " ", " ", "M")
                                   << "Recibo" << "20270131T090000" << "FREQ=MONTHLY" << "" << false;
    QTest::newRow("semanal con aviso") << tarea("Basura", "15/12/26", "21:15", "X", " ", "S")
                                       << "Basura" << "20261215T211500" << "FREQ=WEEKLY" << "PT0S" << false;
    QTest::newRow("diaria") << tarea("Pastilla", "01/12/26", "08:00", " ", " ", "D")
                            << "Pastilla" << "20261201T080000" << "FREQ=DAILY" << "" << false;
    // Only the first letter counts, as in the agenda.
    QTest::newRow("letra larga") << tarea("Riego", "02/12/26", "  :  ", " ", " ", "Sxx")
                                 << "Riego" << "20261202" << "FREQ=WEEKLY" << "" << false;
    // An unknown letter, like an empty field, still exports the event but with no RRULE.
    QTest::newRow("letra desconocida") << tarea("Visita", "03/12/26", "  :  ", " ", " ", "Q")
                                       << "Visita" << "20261203" << "" << "" << false;
    QTest::newRow("periodicidad vacía") << tarea("Visita", "04/12/26", "  :  ", " ", " ", "")
                                        << "Visita" << "20261204" << "" << "" << false;
    // Done: marked, free time, and never rung.
    QTest::newRow("terminada con aviso") << tarea("Llamar", "10/12/26", "10:00", "X", "X", "E")
                                         << "✔ Llamar" << "20261210T100000" << "" << "" << true;
    QTest::newRow("terminada mensual") << tarea("Alquiler", "01/11/26", "  :  ", " ", "X", "M")
                                       << "✔ Alquiler" << "20261101" << "FREQ=MONTHLY" << "" << true;
    // The agenda rings at a time: without one there is nothing to ring.
    // A task without a time rings from the start of its day.
    QTest::newRow("aviso sin hora") << tarea("Sin hora", "11/12/26", "  :  ", "X", " ", "E")
                                    << "Sin hora" << "20261211" << "" << "PT0S" << false;
    // A half-filled time such as "1 :3 " counts as no time, so the start is date-only, yet the
    // alert still yields a "PT0S" alarm.
    QTest::newRow("aviso con hora a medias") << tarea("A medias", "12/12/26", "1 :3 ", "X", " ", "E")
                                             << "A medias" << "20261212" << "" << "PT0S" << false;
    // Only an upper-case "X" turns the alarm on.
    QTest::newRow("aviso en minúscula no cuenta") << tarea("Casi", "13/12/26", "10:00", "x", " ", "E")
                                                  << "Casi" << "20261213T100000" << "" << "" << false;
    // Two-digit years are placed around the clock's year (2026 here).
    QTest::newRow("año 80 es 1980") << tarea("Boda", "20/06/80", "  :  ", " ", " ", "A")
                                     << "Boda" << "19800620" << "FREQ=YEARLY" << "" << false;
    // A four-digit year is taken as written, with no window applied.
    QTest::newRow("año de cuatro cifras") << tarea("Viaje", "01/08/2027", "07:45", " ", " ", "E")
                                          << "Viaje" << "20270801T074500" << "" << "" << false;
    // Long text with non-ASCII letters, a backslash and a semicolon must survive escaping and line
    // folding and come back byte for byte.
    const QString largo = QStringLiteral("Llevar a la señora Muñoz el acuerdo firmado; revisar cláusulas, "
                                         "anexos y la «letra pequeña» \\ sin prisa, ¿vale? ñáéíóú€");
    QTest::newRow("texto largo con signos") << tarea(largo, "14/12/26", "12:00", "X", " ", "E")
                                            << largo << "20261214T120000" << "" << "PT0S" << false;
}

// Exports one task at a fixed moment, checks the raw line format, then parses the text with
// libical and compares every field with the row.
void TestIcal::cadaTarea()
{
    QFETCH(Taviso, t);
    QFETCH(QString, resumen);
    QFETCH(QString, inicio);
    QFETCH(QString, regla);
    QFETCH(QString, disparo);
    QFETCH(bool, terminada);

    // A fixed moment keeps DTSTAMP independent of the real clock; the clock year 2026 is passed on
    // its own as the third argument.
    const QDateTime ahora(QDate(2026, 12, 15), QTime(10, 0));
    // The export takes a half-open range of tasks, so &t to &t + 1 is exactly one.
    const Calendario c = calendarioics(&t, &t + 1, 2026, ahora);
    QCOMPARE(c.eventos, 1);
    QCOMPARE(c.sinfecha, 0);
    // Lines end in CR LF and none is longer than 75 octets.
    for (const QByteArray &l : c.texto.split('\n')) {
        if (l.isEmpty())
            continue;
        QVERIFY2(l.endsWith('\r'), l.constData());
        // The limit counts octets, not characters, so multi-byte UTF-8 text must be folded by
        // bytes; the trailing '\r' is not counted.
        QVERIFY2(l.size() - 1 <= 75, l.constData());
    }
    icalcomponent *cal = icalparser_parse_string(c.texto.constData());
    QVERIFY(cal);
    const QList<Evento> evs = eventos(cal);
    QCOMPARE(evs.size(), 1);
    const Evento &e = evs.first();
    QCOMPARE(e.resumen, resumen);
    QCOMPARE(e.inicio, inicio);
    // pordia must agree with the expected text: a start without 'T' is a whole day.
    QCOMPARE(e.pordia, !inicio.contains('T'));
    QCOMPARE(e.regla, regla);
    // There is one alarm exactly when a trigger is expected, and none otherwise.
    QCOMPARE(e.alarmas, disparo.isEmpty() ? 0 : 1);
    QCOMPARE(e.disparo, disparo);
    // The alarm text is the task's own text, not the summary, which for a done task carries the ✔
    // prefix.
    if (!disparo.isEmpty())
        QCOMPARE(e.aviso, t.tarea);
    // The category "Terminada" and a transparent (free) time both appear only on done tasks.
    QCOMPARE(e.categorias, terminada ? QStringLiteral("Terminada") : QString());
    QCOMPARE(e.transparente, terminada);
    // Floating times: no zone, as the agenda rings by the local clock.
    QVERIFY(!icalcomponent_get_dtstart(e.c).zone);
    QVERIFY(icalcomponent_get_first_property(e.c, ICAL_DTSTAMP_PROPERTY));
    // libical records what it could not parse as error properties inside the tree; zero means it
    // recorded none.
    QCOMPARE(icalcomponent_count_errors(cal), 0);
    // After this, e.c and every other pointer taken from cal dangle.
    icalcomponent_free(cal);
}

// Mixed input: tasks whose date cannot be read are left out and counted, the rest keep their
// order.
void TestIcal::sinFechaYCalendario()
{
    // Three dates cannot be read: an empty one, 31 February, and a word.
    const QVector<Taviso> t = {
        tarea("Uno", "01/12/26", "  :  ", " ", " ", "E"),
        tarea("Sin fecha", "", "  :  ", " ", " ", "E"),
        tarea("Dos", "02/12/26", "  :  ", " ", " ", "S"),
        tarea("Fecha rota", "31/02/26", "10:00", "X", " ", "E"),
        tarea("Palabras", "mañana", "  :  ", " ", " ", "D"),
        tarea("Tres", "03/12/26", "  :  ", " ", "X", "E"),
    };
    const Calendario c = calendarioics(t.constData(), t.constData() + t.size(), 2026,
                                       QDateTime(QDate(2026, 12, 15), QTime(10, 0, 7)));
    // Three events and three undated tasks add up to the six given.
    QCOMPARE(c.eventos, 3);
    QCOMPARE(c.sinfecha, 3);
    icalcomponent *cal = icalparser_parse_string(c.texto.constData());
    QVERIFY(cal);
    QCOMPARE(icalcomponent_isa(cal), ICAL_VCALENDAR_COMPONENT);
    QCOMPARE(QString::fromLatin1(icalproperty_get_version(icalcomponent_get_first_property(cal, ICAL_VERSION_PROPERTY))),
             QStringLiteral("2.0"));
    QVERIFY(icalcomponent_get_first_property(cal, ICAL_PRODID_PROPERTY));
    const QList<Evento> evs = eventos(cal);
    QStringList resumenes;
    for (const Evento &e : evs)
        resumenes << e.resumen;
    // Order follows the input, and only the done task gets the ✔ prefix.
    QCOMPARE(resumenes, (QStringList{"Uno", "Dos", "✔ Tres"}));
    // Stamped by the given moment, in UTC.
    const icaltimetype sello = icalproperty_get_dtstamp(icalcomponent_get_first_property(evs[0].c, ICAL_DTSTAMP_PROPERTY));
    QVERIFY(icaltime_is_utc(sello));
    // The expected value converts the same local moment to UTC, so the test holds in any time zone
    // the machine runs in.
    const QDateTime utc = QDateTime(QDate(2026, 12, 15), QTime(10, 0, 7)).toUTC();
    QCOMPARE(QDateTime(QDate(sello.year, sello.month, sello.day), QTime(sello.hour, sello.minute, sello.second), Qt::UTC), utc);
    icalcomponent_free(cal);

    // Another clock year places the same two digits elsewhere.
    const Taviso boda = tarea("Boda", "20/06/80", "  :  ", " ", " ", "E");
    // With clock year 2040 the same "80" becomes 2080, while with 2026 it became 1980, so the
    // two-digit window moves with the year argument.
    const Calendario c2 = calendarioics(&boda, &boda + 1, 2040, QDateTime(QDate(2040, 1, 1), QTime(0, 0)));
    QVERIFY(c2.texto.contains("DTSTART;VALUE=DATE:20800620"));

    // An empty range still gives a calendar libical can parse, holding zero events.
    const Calendario vacio = calendarioics(nullptr, nullptr, 2026, QDateTime(QDate(2026, 1, 1), QTime(0, 0)));
    QCOMPARE(vacio.eventos, 0);
    icalcomponent *cv = icalparser_parse_string(vacio.texto.constData());
    QVERIFY(cv);
    QCOMPARE(icalcomponent_count_components(cv, ICAL_VEVENT_COMPONENT), 0);
    icalcomponent_free(cv);
}

// Tasks whose exported rule is checked day by day against ocurre, including chosen weekdays,
// positions and month ends.
void TestIcal::reglasComoLaAgenda_data()
{
    QTest::addColumn<Taviso>("t");
    QTest::newRow("mensual el 31") << tarea("x", "31/01/27", "09:00", " ", " ", "M");
    QTest::newRow("mensual el 30") << tarea("x", "30/01/27", "  :  ", " ", " ", "M");
    // Details are parsed with leerdetalles; a data row cannot QVERIFY, so a bad details string
    // aborts the whole run instead.
    auto con = [](Taviso t, const char *detalles) {
        if (!leerdetalles(QString::fromLatin1(detalles), t.detalles))
            qFatal("detalles");
        return t;
    };
    // dias=56 is exported as BYDAY=FR,SA, as reglasYMovidasIdaYVuelta checks.
    QTest::newRow("viernes y sábados") << con(tarea("x", "18/12/26", "12:00", " ", " ", "S"), "dias=56");
    // The start date here is two days before the Friday of the row above, so both sides must agree
    // on whether a start outside the chosen days counts.
    QTest::newRow("empieza en otro día") << con(tarea("x", "16/12/26", "12:00", " ", " ", "S"), "dias=56");
    QTest::newRow("lunes y jueves cada 2 semanas, 9 veces")
        << con(tarea("x", "14/12/26", "  :  ", " ", " ", "S"), "intervalo=2 veces=9 dias=14");
    QTest::newRow("el primer lunes") << con(tarea("x", "07/12/26", "10:00", " ", " ", "M"), "dias=1 posicion=1");
    QTest::newRow("el último viernes, cada 2 meses")
        << con(tarea("x", "25/12/26", "10:00", " ", " ", "M"), "intervalo=2 dias=5 posicion=-1");
    // Some months have no fifth Sunday; both sides must skip those months.
    QTest::newRow("el quinto domingo") << con(tarea("x", "29/11/26", "  :  ", " ", " ", "M"), "dias=7 posicion=5");
    // diames=-1 from 31 December must land on each month's last day, February included.
    QTest::newRow("el último día del mes") << con(tarea("x", "31/12/26", "  :  ", " ", " ", "M"), "diames=-1");
    QTest::newRow("el día 30, hasta") << con(tarea("x", "30/12/26", "08:00", " ", " ", "M"), "hasta=2029-03-01 diames=30");
    // 29 February 2028 recurs only in leap years; the nine-year window takes in 2032 and 2036.
    QTest::newRow("anual el 29 de febrero") << tarea("x", "29/02/28", "  :  ", " ", " ", "A");
    QTest::newRow("anual") << tarea("x", "24/12/26", "  :  ", " ", " ", "A");
    QTest::newRow("semanal") << tarea("x", "15/12/26", "21:15", " ", " ", "S");
    QTest::newRow("diaria") << tarea("x", "01/12/26", "08:00", " ", " ", "D");
    QTest::newRow("eventual") << tarea("x", "05/03/27", "20:30", " ", " ", "E");
}

// Compares the set of days libical expands from the exported rule with the set of days ocurre
// accepts.
void TestIcal::reglasComoLaAgenda()
{
    // From the task's date on, the calendar's occurrences are exactly the days
    // the agenda's own rule says the task falls on (over nine years, so that
    // leap years come in).
    QFETCH(Taviso, t);
    const Calendario c = calendarioics(&t, &t + 1, 2026, QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    icalcomponent *cal = icalparser_parse_string(c.texto.constData());
    QVERIFY(cal);
    icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT);
    QVERIFY(ev);
    const icaltimetype ini = icalcomponent_get_dtstart(ev);
    // For 29/02/28, addYears(9) gives 2037-02-28, since Qt moves a 29 February to the 28th in a
    // common year.
    const QDate desde(ini.year, ini.month, ini.day), hasta = desde.addYears(9);
    QSet<QDate> calendario;
    if (icalproperty *r = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY)) {
        // The iterator starts at DTSTART and returns a null time once a COUNT or UNTIL runs out.
        icalrecur_iterator *it = icalrecur_iterator_new(icalproperty_get_rrule(r), ini);
        QVERIFY(it);
        for (icaltimetype n = icalrecur_iterator_next(it); !icaltime_is_null_time(n);
             n = icalrecur_iterator_next(it)) {
            const QDate d(n.year, n.month, n.day);
            // Occurrences come in ascending order, so the first date past the window ends the
            // loop; a rule with no end would otherwise never stop.
            if (d > hasta)
                break;
            calendario.insert(d);
        }
        icalrecur_iterator_free(it);
    } else {
        // Without a rule the event happens only on its start date.
        calendario.insert(desde);
    }
    QSet<QDate> agenda;
    // ocurre is asked about every single day with the same clock year 2026 the export used.
    for (QDate d = desde; d <= hasta; d = d.addDays(1))
        if (ocurre(t, d, 2026))
            agenda.insert(d);
    // Comparing the sizes first gives a readable message before the set equality.
    QCOMPARE(calendario.size(), agenda.size());
    QVERIFY(calendario == agenda);
    icalcomponent_free(cal);
}

// UIDs must not depend on the export moment, and two identical tasks must still get different
// ones.
void TestIcal::identificadoresEstables()
{
    const QVector<Taviso> t = {tarea("Pan", "01/12/26", "  :  ", " ", " ", "E"),
                               tarea("Pan", "01/12/26", "  :  ", " ", " ", "E"),
                               tarea("Leche", "01/12/26", "  :  ", " ", " ", "E")};
    // Exports the same three tasks at the given moment and returns their UIDs in event order.
    auto uids = [&](const QDateTime &ahora) {
        const Calendario c = calendarioics(t.constData(), t.constData() + t.size(), 2026, ahora);
        icalcomponent *cal = icalparser_parse_string(c.texto.constData());
        QStringList u;
        for (const Evento &e : eventos(cal))
            u << e.uid;
        icalcomponent_free(cal);
        return u;
    };
    const QStringList a = uids(QDateTime(QDate(2026, 12, 15), QTime(10, 0)));
    const QStringList b = uids(QDateTime(QDate(2026, 12, 20), QTime(18, 0)));
    QCOMPARE(a.size(), 3);
    // A set of three out of three shows that no UID repeats, not even for the two "Pan" twins.
    QCOMPARE(QSet<QString>(a.begin(), a.end()).size(), 3);  // one each, twins too
    // Exporting again five days later must give the same list, in the same order.
    QCOMPARE(a, b);  // exported again: the same events
}

namespace {

// Reads a fixture from the directory that BRUNAVELO_IMPORTAR names; a missing file aborts rather
// than passing as an empty import.
QByteArray fichero(const QString &nombre)
{
    QFile f(QStringLiteral(BRUNAVELO_IMPORTAR "/") + nombre);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("falta %s", qPrintable(nombre));
    return f.readAll();
}

// A task as one line: its six fields and its details (the event kept
// whole and its UID aside).
QString linea(const Taviso &t)
{
    // A copy is taken so clearing the kept event and UID does not touch the caller's task;
    // importar checks those two on their own.
    Detalles d = t.detalles;
    d.evento.clear();
    d.uid.clear();
    // The six fields and the details text are joined with '|', the form of the expected strings in
    // importar_data.
    return QStringList{t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad, textodetalles(d)}.join(
        QLatin1Char('|'));
}

} // namespace

// For each fixture: the tasks expected in order, as linea writes them, and how many events are
// skipped.
void TestIcal::importar_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QStringList>("tareas");
    QTest::addColumn<int>("omitidos");
    QTest::newRow("alarmas antes, también de día entero")
        << "alarmas.ics"
        << QStringList{"Cena de Navidad|24/12/26|21:00|X| |E|antelacion=30 duracion=150",
                       "Cumpleaños de Eva|02/02/27|  :  |X| |A|antelacion=900"}
        << 0;
    QTest::newRow("series con fin, intervalo y excepciones")
        << "series.ics"
        << QStringList{"Clase de inglés|14/12/26|18:00| | |D|hasta=2026-12-18 duracion=60",
                       "Yoga|05/01/27|  :  | | |S|intervalo=2 veces=10",
                       "Pastillas|01/01/27|09:00| | |D|excepto=2027-01-03,2027-01-05"}
        << 0;
    // Two entries are skipped, so only the trip comes in; its duracion=4320 minutes is three days.
    QTest::newRow("varios días; una tarea pendiente y un evento sin fecha fuera")
        << "varios_dias.ics" << QStringList{"Viaje a Lisboa|26/12/26|  :  | | |E|duracion=4320"} << 2;
    QTest::newRow("días elegidos, una repetición movida y otra anulada, notas y lugar")
        << "reglas.ics"
        << QStringList{"Mercado|18/12/26|10:00| | |S|duracion=60 dias=56 movida=2026-12-19,2026-12-19,1200, "
                       "lugar=Plaza%20Mayor",
                       "Reunión de vecinos|07/12/26|19:00| | |M|excepto=2027-02-01 dias=1 posicion=1 "
                       "movida=2027-01-04,2027-01-05,-,Reuni%C3%B3n%20aplazada notas=Traer%20las%20cuentas.%0A"
                       "Segunda%20l%C3%ADnea",
                       "Recibo de la luz|31/12/26|  :  | | |M|diames=-1",
                       "Clase|15/12/26|18:00| | |S|intervalo=2 dias=24"}
        << 1;
}

// Imports a fixture and compares each task line by line; any failure message from importarics is
// shown in the report.
void TestIcal::importar()
{
    QFETCH(QString, nombre);
    QFETCH(QStringList, tareas);
    QFETCH(int, omitidos);
    Importacion im;
    // importarics returns false and fills im.error when the file is refused.
    QVERIFY2(importarics(fichero(nombre), 2026, im), qPrintable(im.error));
    QStringList leidas;
    for (const Taviso &t : im.tareas)
        leidas << linea(t);
    QCOMPARE(leidas, tareas);
    QCOMPARE(im.omitidos, omitidos);
    // No task may be marked inexact: every rule in these fixtures fits the agenda's rules.
    QCOMPARE(im.inexactas, 0);
    // Each keeps its UID and its event whole, as it came.
    for (const Taviso &t : im.tareas) {
        QVERIFY(!t.detalles.uid.isEmpty());
        // The UID must appear in the file as it was read, not one made up by the import.
        QVERIFY(fichero(nombre).contains("UID:" + t.detalles.uid));
        // The kept event text must be the event the UID came from.
        QVERIFY(t.detalles.evento.contains("UID:" + t.detalles.uid));
        QVERIFY(!t.detalles.aproximada);
    }
}

void TestIcal::importarHostil_data()
{
    // Each row gives the bytes and a piece of text the error must contain.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("cortado a medias") << fichero("cortado.ics") << "dañado o cortado";
    QTest::newRow("binario") << fichero("binario.ics") << "dañado o cortado";
    QByteArray nulo = fichero("series.ics");
    // A NUL byte replaces the first byte of an event found after offset 100, so the file's header
    // stays intact.
    nulo[nulo.indexOf("BEGIN:VEVENT", 100)] = '\0';
    QTest::newRow("un nulo dentro") << nulo << "dañado o cortado";
    // Text that ends like a calendar but never begins one is refused as such.
    QTest::newRow("no es un calendario") << QByteArray("hola\r\nEND:VCALENDAR\r\n") << "no es un calendario";
    QByteArray enorme = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nX-RELLENO:";
    // kMaxImportar bytes of filler plus the header and footer go past the size limit.
    enorme += QByteArray(kMaxImportar, 'x') + "\r\nEND:VCALENDAR\r\n";
    QTest::newRow("enorme") << enorme << "demasiado grande";
    QByteArray muchos = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    // Looping to <= kMaxEventosImportar writes one event more than the limit allows.
    for (int i = 0; i <= kMaxEventosImportar; ++i)
        muchos += "BEGIN:VEVENT\r\nUID:" + QByteArray::number(i) + "\r\nDTSTART:20270101T090000\r\nEND:VEVENT\r\n";
    muchos += "END:VCALENDAR\r\n";
    QTest::newRow("demasiados eventos") << muchos << "más de";
    // iCalendar names are case-insensitive, so lower-case "begin:vevent" must be counted too.
    QTest::newRow("demasiados eventos, en minúsculas") << muchos.toLower() << "más de";
}

// A file of many copies of one series and as many changed repetitions of it
// is read in its turn (each repetition goes to the series once), and the
// series keeps no more changed occurrences than it holds.
void TestIcal::importarRepeticionesSinFin()
{
    // Writes 5000 copies of the same daily series, all with UID "serie", then 5000 changed
    // repetitions of it.
    QByteArray b = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 5000; ++i)
        b += "BEGIN:VEVENT\r\nUID:serie\r\nSUMMARY:Serie\r\nDTSTART:20260101T090000\r\nRRULE:FREQ=DAILY\r\nEND:VEVENT\r\n";
    for (int i = 0; i < 5000; ++i) {
        // Each repetition takes its own day from 2026-01-02 on, keeps the series' 09:00 in
        // RECURRENCE-ID and moves to 10:00.
        const QByteArray d = QDate(2026, 1, 2).addDays(i).toString(QStringLiteral("yyyyMMdd")).toLatin1();
        b += "BEGIN:VEVENT\r\nUID:serie\r\nRECURRENCE-ID:" + d + "T090000\r\nSUMMARY:Serie\r\nDTSTART:" + d
             + "T100000\r\nEND:VEVENT\r\n";
    }
    b += "END:VCALENDAR\r\n";
    Importacion im;
    QVERIFY2(importarics(b, 2026, im), qPrintable(im.error));
    // Every copy of the series becomes its own task, so 5000 come back.
    QCOMPARE(im.tareas.size(), 5000);
    // All changed repetitions attach to the first copy, which keeps at most kMaxMovidas of them.
    QVERIFY(im.tareas.first().detalles.movidas.size() <= kMaxMovidas);
    QVERIFY(im.tareas.first().detalles.aproximada);  // more than it keeps
    // Each repetition goes to the series once, so the last copy receives none.
    QVERIFY(im.tareas.last().detalles.movidas.isEmpty());
}

// All or nothing: a file that cannot be read whole brings no task, and says why.
void TestIcal::importarHostil()
{
    // The refused file must leave im.tareas empty, so no partial list ever comes back.
    QFETCH(QByteArray, bytes);
    QFETCH(QString, motivo);
    Importacion im;
    QVERIFY(!importarics(bytes, 2026, im));
    QVERIFY(im.tareas.isEmpty());
    QVERIFY2(im.error.contains(motivo), qPrintable(im.error));
}

// The export read back by the import is the same agenda, details included;
// a synced task carries its event's UID, and a timed one its end.
void TestIcal::exportadoSeImporta()
{
    // Three tasks covering an alarm with a duration, a daily series with an end, an interval and
    // an exception, and a whole-day trip.
    QVector<Taviso> tareas{tarea("Cena", "24/12/26", "21:00", "X", " ", "E"),
                           tarea("Clase", "14/12/26", "18:00", " ", " ", "D"),
                           tarea("Viaje", "26/12/26", "  :  ", " ", " ", "E")};
    QVERIFY(leerdetalles(QStringLiteral("antelacion=30 duracion=150"), tareas[0].detalles));
    QVERIFY(leerdetalles(QStringLiteral("hasta=2026-12-18 intervalo=2 excepto=2026-12-16"), tareas[1].detalles));
    QVERIFY(leerdetalles(QStringLiteral("duracion=4320"), tareas[2].detalles));
    // The callback gives "clase@servidor" as the UID of Clase only; for the other tasks it returns
    // an empty array.
    const Calendario c = calendarioics(tareas.constData(), tareas.constData() + tareas.size(), 2026, QDateTime(QDate(2026, 12, 13), QTime(10, 0)),
                                       [](const Taviso &t) {
                                           return t.tarea == QLatin1String("Clase") ? QByteArray("clase@servidor")
                                                                                    : QByteArray();
                                       });
    QVERIFY(c.texto.contains("UID:clase@servidor"));
    // The given UID appears exactly once, so no other event picks it up.
    QCOMPARE(c.texto.count("UID:clase@servidor"), 1);
    // 21:00 plus duracion=150 minutes is 23:30, hence DTEND 20261224T233000.
    QVERIFY(c.texto.contains("DTEND:20261224T233000"));
    // Clase has no duration, so its end is its start plus one second.
    QVERIFY(c.texto.contains("DTEND:20261214T180001"));  // a moment: one second, not a whole day
    // 4320 minutes is three days: 26 plus 3 gives an end-exclusive date of 29 December.
    QVERIFY(c.texto.contains("DTEND;VALUE=DATE:20261229"));
    Importacion im;
    QVERIFY2(importarics(c.texto, 2026, im), qPrintable(im.error));
    QCOMPARE(im.inexactas, 0);
    // The import fills uid and evento, which the originals lack, so they are checked for a UID and
    // then cleared before the comparison.
    for (Taviso &t : im.tareas) {
        QVERIFY(!t.detalles.uid.isEmpty());
        t.detalles.uid.clear();
        t.detalles.evento.clear();
    }
    // Taviso equality takes in the details too, so interval, end, exception and duration must all
    // come back.
    QCOMPARE(im.tareas, tareas);
}

// What the agenda holds beyond the letter goes out and comes back: chosen
// days, moved occurrences, notes and place; an imported task goes out with
// its own UID.
void TestIcal::reglasYMovidasIdaYVuelta()
{
    // Three tasks: chosen weekdays with a moved occurrence, a place and notes; a positioned
    // monthly rule with a count; and a month-end rule carrying a UID set in advance.
    QVector<Taviso> tareas{tarea("Mercado", "18/12/26", "10:00", "X", " ", "S"),
                           tarea("Reunión", "04/01/27", "19:00", " ", " ", "M"),
                           tarea("Recibo", "31/12/26", "  :  ", " ", " ", "M")};
    // The moved occurrence carries the original date, the new date, a time of 1130 and its own
    // text.
    QVERIFY(leerdetalles(QStringLiteral("antelacion=15 dias=56 movida=2026-12-19,2026-12-20,1130,Mercado%20del%20domingo "
                                        "lugar=Plaza%20Mayor notas=Bolsas%0Ay%20cesta"),
                         tareas[0].detalles));
    // The moved occurrence gives "-" as its time and empty text.
    QVERIFY(leerdetalles(QStringLiteral("veces=5 dias=1 posicion=1 movida=2027-02-01,2027-02-02,-,"), tareas[1].detalles));
    QVERIFY(leerdetalles(QStringLiteral("diames=-1"), tareas[2].detalles));
    // A task that already has a UID must go out with it instead of a made-up one.
    tareas[2].detalles.uid = "recibo-123@banco";
    const Calendario c = calendarioics(tareas.constData(), tareas.constData() + tareas.size(), 2026,
                                       QDateTime(QDate(2026, 12, 13), QTime(10, 0)));
    QVERIFY(c.texto.contains("RRULE:FREQ=WEEKLY;BYDAY=FR,SA"));
    QVERIFY(c.texto.contains("RRULE:FREQ=MONTHLY;COUNT=5;BYDAY=1MO"));
    QVERIFY(c.texto.contains("RRULE:FREQ=MONTHLY;BYMONTHDAY=-1"));
    // The moved occurrence is named by its original date at the series' time, 10:00.
    QVERIFY(c.texto.contains("RECURRENCE-ID:20261219T100000"));
    QVERIFY(c.texto.contains("UID:recibo-123@banco"));
    QVERIFY(c.texto.contains("LOCATION:Plaza Mayor"));
    // The line break in the notes is written as the escaped "\n" that iCalendar text uses.
    QVERIFY(c.texto.contains("DESCRIPTION:Bolsas\\ny cesta"));
    Importacion im;
    QVERIFY2(importarics(c.texto, 2026, im), qPrintable(im.error));
    QCOMPARE(im.inexactas, 0);
    QCOMPARE(im.tareas.size(), tareas.size());
    // The UID set before export comes back unchanged on the third task.
    QCOMPARE(im.tareas[2].detalles.uid, QByteArray("recibo-123@banco"));
    for (Taviso &t : im.tareas) {
        t.detalles.uid.clear();
        t.detalles.evento.clear();
    }
    // The original's UID is cleared to match the imported tasks, which were cleared above.
    tareas[2].detalles.uid.clear();
    // A moved occurrence's text the same as the series' is the series'.
    tareas[1].detalles.movidas[0].tarea.clear();
    QCOMPARE(im.tareas, tareas);
}

// Runs the tests with a QCoreApplication only, since nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestIcal)
#include "tst_ical.moc"
