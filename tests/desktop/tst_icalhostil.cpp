// Calendar text built to hurt, read by the import and by the sync (one
// object of a server): how deep components nest, what a time zone costs to
// work out, numbers past what libical's int holds, dates the task file
// cannot hold, and what libical's reader marks as not read.
#include "agenda/ical/evento.h"
#include "agenda/ical/icalendario.h"
#include "agenda/ical/lineasical.h"
#include "tests/support/zonaanual.h"

#include <QtTest>

#include <libical/ical.h>

namespace {

const QDateTime kAhora(QDate(2026, 12, 13), QTime(10, 0));

// Warnings that name a time zone, while it lives.
class AvisosZona {
public:
    AvisosZona()
    {
        lista().clear();
        anterior_ = qInstallMessageHandler([](QtMsgType tipo, const QMessageLogContext &, const QString &m) {
            if (tipo == QtWarningMsg && m.startsWith(QStringLiteral("Zona horaria")))
                lista() << m;
        });
    }
    ~AvisosZona() { qInstallMessageHandler(anterior_); }
    static QStringList &lista()
    {
        static QStringList l;
        return l;
    }

private:
    QtMessageHandler anterior_ = nullptr;
};

QByteArray calendario(const QByteArray &dentro)
{
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Prueba//ES\r\n" + dentro + "END:VCALENDAR\r\n";
}

QByteArray evento(const QByteArray &uid, const QByteArray &inicio, const QByteArray &mas = {})
{
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Cita " + uid + "\r\nDTSTART"
           + inicio + "\r\n" + mas + "END:VEVENT\r\n";
}

// A zone of one part changing on fechas dates.
QByteArray zonafechas(const QByteArray &id, int fechas)
{
    QByteArray z = "BEGIN:VTIMEZONE\r\nTZID:" + id + "\r\nBEGIN:STANDARD\r\nDTSTART:19000101T000000\r\n"
                   "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\n";
    for (int i = 0; i < fechas; ++i)
        z += "RDATE:" + QDate(1900, 1, 2).addDays(i).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T000000\r\n";
    return z + "END:STANDARD\r\nEND:VTIMEZONE\r\n";
}

} // namespace

class TestIcalHostil : public QObject {
    Q_OBJECT
private slots:
    void anidamiento_data();
    void anidamiento();
    void anidadoNoSeLee_data();
    void anidadoNoSeLee();
    void zonasUnaVezPorFichero_data();
    void zonasUnaVezPorFichero();
    void duracionesDesmedidas_data();
    void duracionesDesmedidas();
    void excepcionesDeMas();
    void fechasQueLaAgendaNoGuarda_data();
    void fechasQueLaAgendaNoGuarda();
    void erroresDelLectorNoSeEnvian();
};

void TestIcalHostil::anidamiento_data()
{
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<int>("niveles");
    QTest::newRow("un calendario con un aviso") << calendario(evento("a", ":20270101T090000",
                                                                      "BEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"))
                                                << 3;
    QTest::newRow("dos calendarios seguidos") << calendario({}) + calendario(evento("a", ":20270101")) << 2;
    QTest::newRow("plegado, en minúsculas, LF solo") << QByteArray("begin:vcalendar\nBEG\n IN:VEVENT\nbe\n\tgin;x=1:valarm\n"
                                                                  "END:VALARM\nEND:VEVENT\nEND:VCALENDAR\n")
                                                   << 3;
    QTest::newRow("más END que BEGIN") << QByteArray("END:A\r\nEND:B\r\nBEGIN:A\r\nBEGIN:B\r\n") << 2;
    QByteArray hondo;
    for (int i = 0; i < 1000000; ++i)
        hondo += "BEGIN:X\r\n";
    QTest::newRow("un millón, contados hasta pasar el límite") << hondo << kMaxAnidado + 1;
}

// Nesting is counted as libical's reader will count it (folded lines, names
// in any case), and no further than past the limit.
void TestIcalHostil::anidamiento()
{
    QFETCH(QByteArray, texto);
    QTEST(anidamientoical(texto), "niveles");
    QFETCH(int, niveles);
    QCOMPARE(anidamientoaceptable(texto), niveles <= kMaxAnidado);
}

void TestIcalHostil::anidadoNoSeLee_data()
{
    QTest::addColumn<QByteArray>("texto");
    QByteArray millon = "BEGIN:VCALENDAR\r\n";
    millon.reserve(21 << 20);
    for (int i = 0; i < 1000000; ++i)
        millon += "BEGIN:X-A\r\n";
    for (int i = 0; i < 1000000; ++i)
        millon += "END:X-A\r\n";
    millon += "END:VCALENDAR\r\n";
    QTest::newRow("un millón de componentes uno dentro de otro (20 MB)") << millon;
    QByteArray eventos = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 100000; ++i)
        eventos += "BEGIN:VEVENT\r\n";
    eventos += "END:VCALENDAR\r\n";
    QTest::newRow("cien mil eventos uno dentro de otro") << eventos;
    QByteArray plegado = "BEGIN:VCALENDAR\r\n" + evento("a", ":20270101T090000").chopped(12);
    for (int i = 0; i < 5000; ++i)
        plegado += "beg\r\n in:valarm\r\n";
    plegado += "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QTest::newRow("avisos dentro de avisos, plegados y en minúsculas") << plegado;
}

// Deeper than any calendar: refused before libical sees it, by the import
// (with why), and by the sync reading a server's object (no event) or
// changing one (nothing to send).
void TestIcalHostil::anidadoNoSeLee()
{
    QFETCH(QByteArray, texto);
    Importacion im;
    QVERIFY(!importarics(texto, 2026, im));
    QVERIFY2(im.error.contains(QStringLiteral("niveles")), qPrintable(im.error));
    QVERIFY(im.tareas.isEmpty());
    Evento e;
    QVERIFY(!leerevento(texto, e, 2026));
    const Taviso t{QStringLiteral("Cita"), QStringLiteral("01/01/27"), QStringLiteral("09:00"), QStringLiteral(" "),
                   QStringLiteral(" "), QStringLiteral("E")};
    Taviso otra = t;
    otra.tarea = QStringLiteral("Otra");
    QVERIFY(cambiarevento(texto, t, otra, 2026, kAhora).isEmpty());
}

void TestIcalHostil::zonasUnaVezPorFichero_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<int>("eventos");
    QTest::addColumn<int>("avisos");  // zones not worked out, each said once
    {
        QByteArray b = zonaanual("Bomba", 298);
        for (int i = 0; i < 3; ++i)
            b += evento("b" + QByteArray::number(i), ";TZID=Bomba:20270101T090000");
        QTest::newRow("298 reglas anuales desde 1601") << calendario(b) << 3 << 1;
    }
    {
        QByteArray b = zonaanual("Europa", 2);
        for (int i = 0; i < 3; ++i)
            b += evento("e" + QByteArray::number(i), ";TZID=Europa:20270101T090000");
        QTest::newRow("dos reglas desde 1601, como escriben algunos programas") << calendario(b) << 3 << 0;
    }
    {
        QByteArray b;
        for (int z = 0; z < 5; ++z)
            b += zonafechas("Z" + QByteArray::number(z), 2001);
        for (int i = 0; i < 50; ++i)
            b += evento("f" + QByteArray::number(i), ";TZID=Z" + QByteArray::number(i % 5) + ":20270101T090000");
        QTest::newRow("5 zonas de 2001 cambios para 50 eventos") << calendario(b) << 50 << 5;
    }
}

// A zone libical would spend long on (its yearly rules counted once a year
// from their start, not once each) is not worked out: its offset as
// written counts, and it is said once for the file, as the file's zones are
// read once and not again for each event.
void TestIcalHostil::zonasUnaVezPorFichero()
{
    QFETCH(QByteArray, fichero);
    QFETCH(int, eventos);
    QFETCH(int, avisos);
    AvisosZona dichos;
    Importacion im;
    QVERIFY2(importarics(fichero, 2026, im), qPrintable(im.error));
    QCOMPARE(im.tareas.size(), eventos);
    QCOMPARE(AvisosZona::lista().size(), avisos);
    for (const Taviso &t : std::as_const(im.tareas)) {
        QVERIFY(t.detalles.aproximada);  // a zone
        QCOMPARE(t.fecha, QStringLiteral("01/01/27"));
        // Kept whole with the zone it names, unless that zone was not worked out.
        QCOMPARE(t.detalles.evento.contains("BEGIN:VTIMEZONE"), avisos == 0);
    }
}

void TestIcalHostil::duracionesDesmedidas_data()
{
    QTest::addColumn<QByteArray>("mas");
    QTest::addColumn<int>("antelacion");
    QTest::addColumn<int>("duracion");
    QTest::addColumn<bool>("exacto");
    auto alarma = [](const QByteArray &disparo) {
        return "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Cita\r\nTRIGGER" + disparo + "\r\nEND:VALARM\r\n";
    };
    QTest::newRow("15 minutos antes") << alarma(":-PT15M") << 15 << 0 << true;
    QTest::newRow("dos días antes") << alarma(":-P2D") << 2 * 24 * 60 << 0 << true;
    QTest::newRow("99999999 semanas antes: el más largo, aproximado")
        << alarma(":-P99999999W") << kMaxAntelacion << 0 << false;
    QTest::newRow("99999999 semanas después") << alarma(":P99999999W") << -kMaxAntelacion << 0 << false;
    QTest::newRow("al final de un evento de 99999999 semanas")
        << "DURATION:P99999999W\r\n" + alarma(";RELATED=END:PT0S") << -kMaxAntelacion << kMaxDuracion << false;
}

// A trigger or a length past what libical's int holds is not wrapped round
// into another number: it is held at the agenda's bound, and the event is
// shown approximately.
void TestIcalHostil::duracionesDesmedidas()
{
    QFETCH(QByteArray, mas);
    QFETCH(int, antelacion);
    QFETCH(int, duracion);
    QFETCH(bool, exacto);
    Evento e;
    QVERIFY(leerevento(calendario(evento("d", ":20270101T090000", mas)), e, 2026));
    QCOMPARE(e.tarea.avisar, QStringLiteral("X"));
    QCOMPARE(e.tarea.detalles.antelacion, antelacion);
    QCOMPARE(e.tarea.detalles.duracion, duracion);
    QCOMPARE(e.exacto, exacto);
    Importacion im;
    QVERIFY2(importarics(calendario(evento("d", ":20270101T090000", mas)), 2026, im), qPrintable(im.error));
    QCOMPARE(im.tareas.size(), 1);
    QCOMPARE(im.tareas[0].detalles.antelacion, antelacion);
    QCOMPARE(im.inexactas, exacto ? 0 : 1);
}

// More removed occurrences than a task keeps: those kept are kept, and the
// event is said to be shown approximately.
void TestIcalHostil::excepcionesDeMas()
{
    for (const bool enunalinea : {false, true}) {
        QByteArray mas = "RRULE:FREQ=DAILY\r\n";
        QByteArrayList fechas;
        for (int i = 1; i <= 100000; ++i)
            fechas << QDate(2027, 1, 1).addDays(i).toString(QStringLiteral("yyyyMMdd")).toLatin1() + "T090000";
        if (enunalinea)
            mas += "EXDATE:" + fechas.join(',') + "\r\n";
        else
            for (const QByteArray &f : std::as_const(fechas))
                mas += "EXDATE:" + f + "\r\n";
        const QByteArray texto = calendario(evento("x", ":20270101T090000", mas));
        Evento e;
        QVERIFY(leerevento(texto, e, 2026));
        QVERIFY(!e.tarea.detalles.excepciones.isEmpty());
        QVERIFY(e.tarea.detalles.excepciones.size() <= kMaxExcepciones);
        QVERIFY(!e.exacto);
        Importacion im;
        QVERIFY2(importarics(texto, 2026, im), qPrintable(im.error));
        QCOMPARE(im.tareas.size(), 1);
        QCOMPARE(im.inexactas, 1);
        QVERIFY(im.tareas[0].detalles.aproximada);
        QVERIFY(!im.tareas[0].detalles.excepciones.isEmpty());
    }
}

void TestIcalHostil::fechasQueLaAgendaNoGuarda_data()
{
    QTest::addColumn<QByteArray>("inicio");
    QTest::newRow("31/12/9999 23:59") << QByteArray(":99991231T235900");
    QTest::newRow("31/12/9999 23:59 UTC") << QByteArray(":99991231T235900Z");
    QTest::newRow("31/12/9999, el día entero") << QByteArray(";VALUE=DATE:99991231");
    QTest::newRow("01/01/0001 00:00 UTC") << QByteArray(":00010101T000000Z");
}

// An event whose date the task file cannot hold is no task: the import
// leaves it out, the sync reads no task from it (and so sends it nothing);
// one it reads it writes back, unchanged, at the same start.
void TestIcalHostil::fechasQueLaAgendaNoGuarda()
{
    QFETCH(QByteArray, inicio);
    const QByteArray texto = calendario(evento("n", inicio));
    Importacion im;
    QVERIFY2(importarics(texto, 2026, im), qPrintable(im.error));
    for (const Taviso &t : std::as_const(im.tareas))
        QVERIFY2(leerfecha(t.fecha, 2026).isValid(), qPrintable(t.fecha));
    Evento e;
    if (!leerevento(texto, e, 2026))
        return;
    QVERIFY2(leerfecha(e.tarea.fecha, 2026).isValid(), qPrintable(e.tarea.fecha));
    // Nothing edited: the event keeps its start.
    const QByteArray otra = cambiarevento(texto, e.tarea, e.tarea, 2026, kAhora);
    const int k = texto.indexOf("DTSTART");
    const QByteArray dtstart = texto.mid(k, texto.indexOf("\r\n", k) - k);
    QVERIFY2(otra.contains(dtstart), otra.constData());
}

// What libical's reader could not read (an empty line in a server's object,
// a property without its value) it marks with X-LIC-ERROR: nothing so marked
// is written back, the event read is shown approximately, and a task without
// a text makes an event libical reads without errors.
void TestIcalHostil::erroresDelLectorNoSeEnvian()
{
    const QByteArray texto = calendario(evento("r", ":20270101T090000", "\r\nDESCRIPTION:\r\nLOCATION;X=1\r\n"));
    Evento e;
    QVERIFY(leerevento(texto, e, 2026));
    QVERIFY(!e.exacto);
    Taviso cambiada = e.tarea;
    cambiada.tarea = QStringLiteral("Cita cambiada");
    const QByteArray enviado = cambiarevento(texto, e.tarea, cambiada, 2026, kAhora);
    QVERIFY(!enviado.isEmpty());
    QVERIFY2(!enviado.contains("X-LIC-ERROR"), enviado.constData());

    const Taviso vacia{QString(), QStringLiteral("01/01/27"), QStringLiteral("09:00"), QStringLiteral("X"),
                       QStringLiteral(" "), QStringLiteral("E")};
    const QByteArray nuevo = eventotarea(vacia, "vacia@brunavelo", 2026, kAhora);
    QVERIFY(!nuevo.isEmpty());
    icalcomponent *c = icalparser_parse_string(nuevo.constData());
    QVERIFY(c);
    const int errores = icalcomponent_count_errors(c);
    icalcomponent_free(c);
    QVERIFY2(errores == 0, nuevo.constData());
}

QTEST_GUILESS_MAIN(TestIcalHostil)
#include "tst_icalhostil.moc"
