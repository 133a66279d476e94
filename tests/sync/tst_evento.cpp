// One task as one event and back, events from elsewhere read as tasks, and a
// stored event changed only where its task changed.
#include "agenda/ical/evento.h"

#include <QtTest>

namespace {

const QDateTime kAhora(QDate(2026, 12, 13), QTime(10, 0));

Taviso tarea(const QString &texto, const QString &fecha, const QString &hora, const QString &avisar,
             const QString &terminada, const QString &periodicidad)
{
    return {texto, fecha, hora, avisar, terminada, periodicidad};
}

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
};

void TstEvento::idaYVuelta_data()
{
    QTest::addColumn<Taviso>("t");
    QTest::newRow("semanal con aviso") << tarea("Dentista", "05/03/27", "20:30", "X", " ", "S");
    QTest::newRow("todo el día, anual") << tarea("Cumpleaños de Eva & <Luis> ñ", "02/02/27", "  :  ", " ", " ", "A");
    QTest::newRow("terminada") << tarea("✔ empieza con marca", "01/12/26", "08:00", " ", "X", "E");
    QTest::newRow("diaria, mensual") << tarea("Pastilla", "01/01/27", "09:00", "X", " ", "D");
    QTest::newRow("mensual") << tarea("Alquiler", "01/01/27", "  :  ", " ", " ", "M");
    QTest::newRow("texto vacío") << tarea("", "01/01/27", "  :  ", " ", " ", "E");
}

void TstEvento::idaYVuelta()
{
    QFETCH(Taviso, t);
    const QByteArray ics = eventotarea(t, "uid-1@brunavelo", 2026, kAhora);
    Evento e;
    QVERIFY(leerevento(ics, e, 2026));
    QCOMPARE(e.uid, QByteArray("uid-1@brunavelo"));
    QVERIFY(e.exacto);
    QCOMPARE(e.tarea.tarea, t.tarea);
    QCOMPARE(e.tarea.fecha, t.fecha);
    QCOMPARE(e.tarea.hora, t.hora);
    QCOMPARE(e.tarea.avisar, t.avisar);
    QCOMPARE(e.tarea.terminada, t.terminada);
    QCOMPARE(e.tarea.periodicidad, t.periodicidad);
    // No date, no event.
    t.fecha = QStringLiteral("32/13/27");
    QVERIFY(eventotarea(t, "u", 2026, kAhora).isEmpty());
}

void TstEvento::deOtroPrograma_data()
{
    QTest::addColumn<QByteArray>("ics");
    QTest::addColumn<bool>("leido");
    QTest::addColumn<QString>("esperada");  // fields joined by "|"
    QTest::addColumn<bool>("exacto");
    QTest::newRow("sencillo") << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000\nEND:VEVENT\n")
                              << true << "Hola|05/01/27|09:30| | |E" << true;
    QTest::newRow("cada dos semanas")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART;VALUE=DATE:20270105\nRRULE:FREQ=WEEKLY;INTERVAL=2\nEND:VEVENT\n")
        << true << "Hola|05/01/27|  :  | | |S" << false;
    QTest::newRow("dos alarmas")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000\n"
                      "BEGIN:VALARM\nACTION:DISPLAY\nTRIGGER:-PT10M\nDESCRIPTION:x\nEND:VALARM\n"
                      "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-PT1H\nEND:VALARM\nEND:VEVENT\n")
        << true << "Hola|05/01/27|09:30|X| |E" << false;
    QTest::newRow("varios días")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Viaje\nDTSTART;VALUE=DATE:20270105\nDTEND;VALUE=DATE:20270110\nEND:VEVENT\n")
        << true << "Viaje|05/01/27|  :  | | |E" << false;
    QTest::newRow("en UTC") << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Hola\nDTSTART:20270105T093000Z\nEND:VEVENT\n")
                            << true << "Hola|05/01/27|09:30| | |E" << false;  // TZ=UTC
    QTest::newRow("saltos de línea en el texto")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:uno\\ndos\nDTSTART:20270105T093000\nEND:VEVENT\n")
        << true << "uno dos|05/01/27|09:30| | |E" << false;
    QTest::newRow("una repetición cambiada")
        << calendario("BEGIN:VEVENT\nUID:a\nRECURRENCE-ID:20270112T093000\nSUMMARY:Cambiada\nDTSTART:20270113T093000\nEND:VEVENT\n"
                      "BEGIN:VEVENT\nUID:a\nSUMMARY:Clase\nDTSTART:20270105T093000\nRRULE:FREQ=WEEKLY\nEND:VEVENT\n")
        << true << "Clase|05/01/27|09:30| | |S" << false;
    QTest::newRow("terminada con otras categorías")
        << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:✔ Hecho\nCATEGORIES:Casa,Terminada\nDTSTART:20270105T093000\nEND:VEVENT\n")
        << true << "Hecho|05/01/27|09:30| |X|E" << true;
    QTest::newRow("sin inicio") << calendario("BEGIN:VEVENT\nUID:a\nSUMMARY:Algún día\nEND:VEVENT\n")
                                << true << "Algún día||  :  | | |E" << false;
    QTest::newRow("solo una tarea VTODO") << calendario("BEGIN:VTODO\nUID:a\nSUMMARY:x\nEND:VTODO\n") << false << "" << false;
    QTest::newRow("sin UID") << calendario("BEGIN:VEVENT\nSUMMARY:x\nDTSTART:20270105T093000\nEND:VEVENT\n") << false << ""
                             << false;
    QTest::newRow("basura") << QByteArray("\x01\x02 no es un calendario") << false << "" << false;
}

void TstEvento::deOtroPrograma()
{
    QFETCH(QByteArray, ics);
    QFETCH(bool, leido);
    QFETCH(QString, esperada);
    QFETCH(bool, exacto);
    qputenv("TZ", "UTC");
    Evento e;
    QCOMPARE(leerevento(ics, e, 2026), leido);
    if (!leido)
        return;
    const Taviso &t = e.tarea;
    QCOMPARE(QStringList({t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad}).join(QLatin1Char('|')), esperada);
    QCOMPARE(e.exacto, exacto);
    QVERIFY(textotareamal(t.tarea).isEmpty());
}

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
    QByteArray nuevo = cambiarevento(ics, antes, t, 2026, kAhora);
    QVERIFY(nuevo.contains("DTSTART:20270107T093000"));
    QVERIFY(nuevo.contains("DTEND:20270107T110000"));
    QVERIFY(nuevo.contains("LOCATION:Casa"));
    QVERIFY(nuevo.contains("X-OTRO:sí"));
    QCOMPARE(nuevo.count("BEGIN:VALARM"), 2);
    QVERIFY(nuevo.contains("SEQUENCE:1"));
    QVERIFY(leerevento(nuevo, e, 2026));
    QCOMPARE(e.tarea, t);

    // Finished: marked, alarms gone, the other category kept; and back.
    Taviso hecha = t;
    hecha.terminada = QStringLiteral("X");
    nuevo = cambiarevento(nuevo, t, hecha, 2026, kAhora);
    QCOMPARE(nuevo.count("BEGIN:VALARM"), 0);
    QVERIFY(nuevo.contains("SUMMARY:✔ Hola"));
    QVERIFY(leerevento(nuevo, e, 2026));
    QCOMPARE(e.tarea.terminada, QStringLiteral("X"));
    QCOMPARE(e.tarea.tarea, QStringLiteral("Hola"));
    Taviso otravez = hecha;
    otravez.terminada = QStringLiteral(" ");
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
    nuevo = cambiarevento(nuevo, otravez, semanal, 2026, kAhora);
    QCOMPARE(nuevo.count("RRULE:"), 1);
    QVERIFY(nuevo.contains("RRULE:FREQ=WEEKLY"));
    nuevo = cambiarevento(nuevo, semanal, otravez, 2026, kAhora);
    QCOMPARE(nuevo.count("RRULE:"), 0);
}

QTEST_GUILESS_MAIN(TstEvento)
#include "tst_evento.moc"
