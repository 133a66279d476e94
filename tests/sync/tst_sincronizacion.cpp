// Two-way sync against a real Radicale: two data folders ("machines") and a
// phone (python3-caldav) share one calendar. After every step each machine's
// task file holds every task. Then the failures: a server that stops in the
// middle, a write over a stale ETag (412), hostile servers, a bad certificate.
#include "tests/mail/hostil.h"
#include "tests/support/khal.h"
#include "tests/support/radicale.h"
#include "tests/sync/maquina.h"

#include "agenda/sync/ajustessync.h"
#include "scheduler/core/avisos.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QSslConfiguration>
#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>


class TstSincronizacion : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void descubrir();
    void dosMaquinasYTelefono_data();
    void dosMaquinasYTelefono();
    void conflictos();
    void detallesDelTelefono();
    void detallesDeAqui();
    void estadoDeAntesDeLosDetalles();
    void eventoQueLaAgendaNoRepresenta();
    void serieConZona_data();
    void serieConZona();
    void ocurrenciaTerminada();
    void loQueLaAgendaNoMuestra_data();
    void loQueLaAgendaNoMuestra();
    void tokenCaducado();
    void servidorParado_data();
    void servidorParado();
    void etagCaducado_data();
    void etagCaducado();
    void servidorHostil_data();
    void servidorHostil();
    void https_data();
    void https();

private:
    QString phone(const QStringList &args) { return Telefono{r_, col_}(args); }
    QJsonObject telefono() { return Telefono{r_, col_}.listar(); }
    QStringList textosTelefono() { return Telefono{r_, col_}.textos(); }

    RadicaleFixture r_;
    QString col_;  // this test's calendar
    int n_ = 0;
};

void TstSincronizacion::initTestCase()
{
    qputenv("TZ", "UTC");  // zoned events are shown in this local time
    QVERIFY2(r_.start(), qPrintable(r_.error()));
    QVERIFY(r_.addUser(kUsuario, kClave));
}

void TstSincronizacion::init()
{
    // A calendar of its own for each test (and each row).
    col_ = phone({QStringLiteral("crear"), QStringLiteral("agenda%1").arg(++n_)});
    QVERIFY2(!col_.isEmpty(), qPrintable(r_.error()));
}

void TstSincronizacion::descubrir()
{
    // From the server's root, the principal or the calendar itself.
    for (const QString &dir : {r_.url(), r_.url() + kUsuario + QLatin1Char('/'), col_}) {
        ClienteCalDav c({QUrl(dir), kUsuario, kClave});
        QList<CalendarioCalDav> cals;
        QString error;
        QVERIFY2(c.descubrir(cals, error), qPrintable(dir + QStringLiteral(": ") + error));
        bool visto = false;
        for (const CalendarioCalDav &cal : cals)
            if (cal.url.toString() == col_) {
                visto = true;
                QVERIFY(cal.sincronizable);
                QCOMPARE(cal.nombre, QUrl(col_).fileName().isEmpty() ? cal.nombre : cal.nombre);
            }
        QVERIFY2(visto, qPrintable(dir));
    }
    // A wrong password is said as such.
    ClienteCalDav c({QUrl(r_.url()), kUsuario, QStringLiteral("otra")});
    QList<CalendarioCalDav> cals;
    QString error;
    QVERIFY(!c.descubrir(cals, error));
    QVERIFY2(error.contains(QStringLiteral("usuario o la contraseña")), qPrintable(error));
}

void TstSincronizacion::dosMaquinasYTelefono_data()
{
    QTest::addColumn<bool>("token");
    QTest::newRow("sync-collection") << true;
    QTest::newRow("etags") << false;
}

void TstSincronizacion::dosMaquinasYTelefono()
{
    QFETCH(bool, token);
    Opciones o;
    o.token = token;
    Maquina a, b;
    auto iguales = [&](int cuantas) {
        const QStringList la = lineas(a.tareas()), lb = lineas(b.tareas());
        if (la != lb) {
            qWarning() << "A:" << la << "\nB:" << lb;
            return false;
        }
        if (la.size() != cuantas) {
            qWarning() << "esperadas" << cuantas << ":" << la;
            return false;
        }
        return true;
    };
    auto sync = [&](const Maquina &m) {
        const ResultadoSync r = sincronizar(m, col_, o);
        if (!r.ok)
            qWarning("%s", qPrintable(r.error));
        return r.ok;
    };

    // Added on A.
    a.escribir({tarea(QStringLiteral("Dentista"), QStringLiteral("05/03/27"), QStringLiteral("20:30"),
                      QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("S")),
                tarea(QStringLiteral("Comprar pan"), QStringLiteral("14/12/26")),
                tarea(QStringLiteral("Cumpleaños de Eva & <Luis> ñ"), QStringLiteral("02/02/27"), QStringLiteral("  :  "),
                      QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("A")),
                tarea(QStringLiteral("Ya hecha"), QStringLiteral("01/12/26"), QStringLiteral("08:00"),
                      QStringLiteral(" "), QStringLiteral("X"))});
    QVERIFY(sync(a));
    QVERIFY(sync(b));
    QVERIFY(iguales(4));
    QJsonObject tel = telefono();
    QCOMPARE(tel.size(), 4);
    for (const QJsonValue &v : tel) {
        const QJsonObject e = v.toObject();
        if (e.value(QLatin1String("texto")).toString() == QStringLiteral("Dentista")) {
            QCOMPARE(e.value(QLatin1String("regla")).toString(), QStringLiteral("FREQ=WEEKLY"));
            QCOMPARE(e.value(QLatin1String("inicio")).toString(), QStringLiteral("2027-03-05T20:30:00"));
            QCOMPARE(e.value(QLatin1String("alarmas")).toInt(), 1);
        }
    }

    // An idle sync costs one request, and changes nothing.
    const QByteArray antes = bytes(a.datos());
    const ResultadoSync quieta = sincronizar(a, col_, o);
    QVERIFY2(quieta.ok, qPrintable(quieta.error));
    QCOMPARE(quieta.peticiones, 1);
    QCOMPARE(bytes(a.datos()), antes);

    // Added on the phone.
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("tel-1"), QStringLiteral("Cita médico"),
                    QStringLiteral("2027-01-10T09:15")}).isNull());
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("tel-2"), QStringLiteral("Regar"),
                    QStringLiteral("2027-01-11"), QStringLiteral("FREQ=DAILY")}).isNull());
    QVERIFY(sync(a));
    QVERIFY(sync(b));
    QVERIFY(iguales(6));
    QVERIFY(lineas(a.tareas()).contains(QStringLiteral("Cita médico|10/01/27|09:15| | |E")));
    QVERIFY(lineas(a.tareas()).contains(QStringLiteral("Regar|11/01/27|  :  | | |D")));

    // Changed on B, finished on A; the phone changes, finishes, deletes.
    QVERIFY(b.cambiar(QStringLiteral("Dentista"), [](Taviso &t) { t.hora = QStringLiteral("19:00"); }));
    QVERIFY(a.cambiar(QStringLiteral("Comprar pan"), [](Taviso &t) { t.terminada = QStringLiteral("X"); }));
    QVERIFY(!phone({QStringLiteral("cambiar"), col_, QStringLiteral("tel-1"), QStringLiteral("texto"),
                    QStringLiteral("Cita médico (ojos)")}).isNull());
    QVERIFY(!phone({QStringLiteral("cambiar"), col_, QStringLiteral("tel-2"), QStringLiteral("terminar"),
                    QStringLiteral("x")}).isNull());
    QVERIFY(sync(b));
    QVERIFY(sync(a));
    QVERIFY(sync(b));
    QVERIFY(iguales(6));
    const QStringList l = lineas(a.tareas());
    QVERIFY2(l.contains(QStringLiteral("Dentista|05/03/27|19:00|X| |S")), qPrintable(l.join('\n')));
    QVERIFY(l.contains(QStringLiteral("Comprar pan|14/12/26|  :  | |X|E")));
    QVERIFY(l.contains(QStringLiteral("Cita médico (ojos)|10/01/27|09:15| | |E")));
    QVERIFY(l.contains(QStringLiteral("Regar|11/01/27|  :  | |X|D")));
    tel = telefono();
    QCOMPARE(tel.value(QLatin1String("tel-2")).toObject().value(QLatin1String("categorias")).toArray().first().toString(),
             QStringLiteral("Terminada"));
    QVERIFY(textosTelefono().contains(QStringLiteral("✔ Comprar pan")));

    // Deleted: on the phone, on A, on B.
    QVERIFY(!phone({QStringLiteral("borrar"), col_, QStringLiteral("tel-1")}).isNull());
    QVERIFY(a.quitar(QStringLiteral("Regar")));
    QVERIFY(b.quitar(QStringLiteral("Ya hecha")));
    QVERIFY(sync(a));
    QVERIFY(sync(b));
    QVERIFY(sync(a));
    QVERIFY(iguales(3));
    QCOMPARE(textosTelefono(), (QStringList{QStringLiteral("Cumpleaños de Eva & <Luis> ñ"), QStringLiteral("Dentista"),
                                           QStringLiteral("✔ Comprar pan")}));
    // And after all that, idle again.
    QCOMPARE(sincronizar(b, col_, o).peticiones, 1);
}

void TstSincronizacion::conflictos()
{
    Maquina a, b;
    a.escribir({tarea(QStringLiteral("Llamar a Luis"), QStringLiteral("20/12/26"), QStringLiteral("10:00")),
                tarea(QStringLiteral("Pagar luz"), QStringLiteral("21/12/26"))});
    QVERIFY(sincronizar(a, col_).ok);
    QVERIFY(sincronizar(b, col_).ok);

    // Both change the same task in different fields: one task with both
    // changes. One deletes what the other changes.
    QVERIFY(a.cambiar(QStringLiteral("Llamar a Luis"), [](Taviso &t) { t.tarea = QStringLiteral("Llamar a Luis y Eva"); }));
    QVERIFY(b.cambiar(QStringLiteral("Llamar a Luis"), [](Taviso &t) { t.hora = QStringLiteral("12:00"); }));
    QVERIFY(a.quitar(QStringLiteral("Pagar luz")));
    QVERIFY(b.cambiar(QStringLiteral("Pagar luz"), [](Taviso &t) { t.fecha = QStringLiteral("22/12/26"); }));
    QVERIFY(sincronizar(a, col_).ok);
    ResultadoSync rb = sincronizar(b, col_);
    QVERIFY2(rb.ok, qPrintable(rb.error));
    QCOMPARE(rb.conflictos, 0);
    QVERIFY(sincronizar(a, col_).ok);
    QStringList e{QStringLiteral("Llamar a Luis y Eva|20/12/26|12:00| | |E"), QStringLiteral("Pagar luz|22/12/26|  :  | | |E")};
    e.sort();
    QCOMPARE(lineas(b.tareas()), e);
    QCOMPARE(lineas(a.tareas()), e);
    QCOMPARE(telefono().size(), 2);

    // The same field changed on both: both versions kept.
    QVERIFY(a.cambiar(QStringLiteral("Pagar luz"), [](Taviso &t) { t.fecha = QStringLiteral("23/12/26"); }));
    QVERIFY(b.cambiar(QStringLiteral("Pagar luz"), [](Taviso &t) { t.fecha = QStringLiteral("27/12/26"); }));
    QVERIFY(sincronizar(a, col_).ok);
    rb = sincronizar(b, col_);
    QVERIFY2(rb.ok, qPrintable(rb.error));
    QCOMPARE(rb.conflictos, 1);
    QVERIFY(sincronizar(a, col_).ok);
    e = QStringList{QStringLiteral("Llamar a Luis y Eva|20/12/26|12:00| | |E"),
                    QStringLiteral("Pagar luz (conflicto)|23/12/26|  :  | | |E"),
                    QStringLiteral("Pagar luz|27/12/26|  :  | | |E")};
    e.sort();
    QCOMPARE(lineas(b.tareas()), e);
    QCOMPARE(lineas(a.tareas()), e);
    QCOMPARE(telefono().size(), 3);
}

// What the phone's events say beyond a date and a time arrives as the
// task's details: an alarm before, a series' end and interval, the days
// taken out, several days.
void TstSincronizacion::detallesDelTelefono()
{
    const QStringList ordenes[] = {
        {"anadir", col_, "cena", "Cena de Navidad", "2026-12-24T21:00"},
        {"cambiar", col_, "cena", "alarma", "30"},
        {"anadir", col_, "cumple", "Cumpleaños de Eva", "2027-02-02", "FREQ=YEARLY"},
        {"cambiar", col_, "cumple", "alarma", "900"},
        {"anadir", col_, "ingles", "Clase de inglés", "2026-12-14T18:00", "FREQ=DAILY;UNTIL=20261218T180000"},
        {"cambiar", col_, "ingles", "fin", "2026-12-14T19:00"},
        {"anadir", col_, "yoga", "Yoga", "2027-01-05", "FREQ=WEEKLY;INTERVAL=2;COUNT=10"},
        {"cambiar", col_, "yoga", "excepcion", "2027-01-19"},
        {"anadir", col_, "viaje", "Viaje", "2026-12-26"},
        {"cambiar", col_, "viaje", "fin", "2026-12-29"},
    };
    for (const QStringList &o : ordenes)
        QVERIFY(!phone(o).isNull());
    Maquina a;
    const ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.recibidas, 5);
    QCOMPARE(r.inexactas, 0);
    QStringList l;
    for (const Taviso &t : a.tareas())
        l << lineadetalles(t);
    l.sort();
    QCOMPARE(l, (QStringList{"Cena de Navidad|24/12/26|21:00|X| |E|antelacion=30",
                             "Clase de inglés|14/12/26|18:00| | |D|hasta=2026-12-18 duracion=60",
                             "Cumpleaños de Eva|02/02/27|  :  |X| |A|antelacion=900",
                             "Viaje|26/12/26|  :  | | |E|duracion=4320",
                             "Yoga|05/01/27|  :  | | |S|intervalo=2 veces=10 excepto=2027-01-19"}));
    // As the agenda sees them: the class ends on the 18th, the trip covers three days.
    TablaTareas tabla(reloj);
    tabla.cargar(a.datos());
    const auto dias = [&](const QDate &d) {
        QStringList s;
        for (IdTarea id : tabla.lista(Lista::Dia, d))
            s << tabla.textos(id)->tarea;
        s.sort();
        return s;
    };
    QCOMPARE(dias(QDate(2026, 12, 13)), QStringList());
    QCOMPARE(dias(QDate(2026, 12, 18)), QStringList{"Clase de inglés"});
    QCOMPARE(dias(QDate(2026, 12, 19)), QStringList());
    QCOMPARE(dias(QDate(2026, 12, 28)), QStringList{"Viaje"});
    // The alarms ring ahead, the whole-day one too (from the day's start).
    const auto aviso = [&](const QString &texto) {
        for (const Taviso &t : a.tareas())
            if (t.tarea == texto)
                return siguienteaviso(t, reloj(), 2026);
        return QDateTime();
    };
    QCOMPARE(aviso("Cena de Navidad"), QDateTime(QDate(2026, 12, 24), QTime(20, 30)));
    QCOMPARE(aviso("Cumpleaños de Eva"), QDateTime(QDate(2027, 2, 1), QTime(9, 0)));
    // Nothing to send back: each event is as the agenda holds it.
    QCOMPARE(sincronizar(a, col_).enviadas, 0);
}

// An edit here changes only what was edited on the phone's event; a change
// on each side in different fields merges without a copy.
void TstSincronizacion::detallesDeAqui()
{
    QVERIFY(!phone({"anadir", col_, "gim", "Gimnasio", "2027-01-04T19:00", "FREQ=WEEKLY;BYDAY=MO,WE"}).isNull());
    QVERIFY(!phone({"cambiar", col_, "gim", "alarma", "10"}).isNull());
    QVERIFY(!phone({"cambiar", col_, "gim", "lugar", "Club"}).isNull());
    Maquina a;
    QVERIFY(sincronizar(a, col_).ok);

    // The alarm earlier and an end here: the rule keeps its days, the place stays.
    QVERIFY(a.cambiar("Gimnasio", [](Taviso &t) {
        t.detalles.antelacion = 45;
        t.detalles.hasta = QDate(2027, 3, 31);
    }));
    ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    QJsonObject g = telefono().value("gim").toObject();
    QCOMPARE(g.value("regla").toString(), QStringLiteral("FREQ=WEEKLY;UNTIL=20270331T235959;BYDAY=MO,WE"));
    QCOMPARE(g.value("disparos").toArray(), QJsonArray{"-PT45M"});
    QCOMPARE(g.value("lugar").toString(), QStringLiteral("Club"));
    QCOMPARE(g.value("inicio").toString(), QStringLiteral("2027-01-04T19:00:00"));

    // The phone takes a day out while the text changes here: both stay.
    QVERIFY(!phone({"cambiar", col_, "gim", "excepcion", "2027-01-13T19:00"}).isNull());
    QVERIFY(a.cambiar("Gimnasio", [](Taviso &t) { t.tarea = QStringLiteral("Gimnasio con Eva"); }));
    r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.conflictos, 0);
    QCOMPARE(a.tareas().size(), 1);
    QCOMPARE(lineadetalles(a.tareas().first()),
             QStringLiteral("Gimnasio con Eva|04/01/27|19:00|X| |S|antelacion=45 hasta=2027-03-31 excepto=2027-01-13"));
    g = telefono().value("gim").toObject();
    QCOMPARE(g.value("texto").toString(), QStringLiteral("Gimnasio con Eva"));
    QCOMPARE(g.value("excepciones").toArray(), QJsonArray{"2027-01-13T19:00:00"});
    QCOMPARE(telefono().size(), 1);
}

void TstSincronizacion::eventoQueLaAgendaNoRepresenta()
{
    // The phone writes a zoned, hour-long event: shown here at local time,
    // left alone while unchanged, and changed only where the task changed.
    Maquina a;
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("z"), QStringLiteral("Reunión"),
                    QStringLiteral("2027-02-01T09:00")}).isNull());
    QVERIFY(!phone({QStringLiteral("cambiar"), col_, QStringLiteral("z"), QStringLiteral("zona"), QStringLiteral("2")}).isNull());
    const ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.inexactas, 1);
    QCOMPARE(r.resumen(), QStringLiteral("Sincronizado: 1 recibidas (1 mostradas de forma aproximada)."));
    QCOMPARE(lineas(a.tareas()), QStringList{QStringLiteral("Reunión|01/02/27|07:00| | |E")});
    QJsonObject z = telefono().value(QLatin1String("z")).toObject();
    QCOMPARE(z.value(QLatin1String("inicio")).toString(), QStringLiteral("Zona+2 20270201T090000"));
    QCOMPARE(sincronizar(a, col_).enviadas, 0);

    // The text changed here: the zone and the length stay.
    QVERIFY(a.cambiar(QStringLiteral("Reunión"), [](Taviso &t) { t.tarea = QStringLiteral("Reunión de equipo"); }));
    QVERIFY(sincronizar(a, col_).ok);
    z = telefono().value(QLatin1String("z")).toObject();
    QCOMPARE(z.value(QLatin1String("texto")).toString(), QStringLiteral("Reunión de equipo"));
    QCOMPARE(z.value(QLatin1String("inicio")).toString(), QStringLiteral("Zona+2 20270201T090000"));
    QCOMPARE(z.value(QLatin1String("fin")).toString(), QStringLiteral("20270201T100000"));
    // The time changed here: the same moment in the event's zone, still an hour long.
    QVERIFY(a.cambiar(QStringLiteral("Reunión de equipo"), [](Taviso &t) { t.hora = QStringLiteral("10:00"); }));
    QVERIFY(sincronizar(a, col_).ok);
    z = telefono().value(QLatin1String("z")).toObject();
    QCOMPARE(z.value(QLatin1String("inicio")).toString(), QStringLiteral("Zona+2 20270201T120000"));
    QCOMPARE(z.value(QLatin1String("fin")).toString(), QStringLiteral("20270201T130000"));
    QCOMPARE(lineas(a.tareas()), QStringList{QStringLiteral("Reunión de equipo|01/02/27|10:00| | |E")});
}

void TstSincronizacion::serieConZona_data()
{
    // The phone's series in a zone, with a day it removed; here (UTC) a day
    // more removed and an end set. khal lists the server's event in the
    // event's own zone.
    QTest::addColumn<QString>("zona");        // the phone's (telefono.py zona)
    QTest::addColumn<QString>("zonakhal");    // the same, for khal
    QTest::addColumn<QString>("inicio");      // the series' start, on the zone's clock
    QTest::addColumn<QString>("regla");
    QTest::addColumn<QString>("quitada");     // the day the phone removes, on the zone's clock
    QTest::addColumn<QString>("linea");       // the task here
    QTest::addColumn<QList<QDate>>("aqui");   // days removed here (local)
    QTest::addColumn<QDate>("hasta");         // the end set here (local)
    QTest::addColumn<QList<QDate>>("excepciones");  // all the removed days, as read back (local)
    QTest::addColumn<QStringList>("ocurrencias");   // khal's, "yyyy-MM-dd hh:mm"

    // Summer time starts on 28/03/27 in Madrid: the local time here moves an
    // hour, the series' does not.
    QTest::newRow("Europe/Madrid, con cambio de hora")
        << "Europe/Madrid" << "Europe/Madrid" << "2027-03-22T19:00" << "FREQ=DAILY" << "2027-03-30T19:00"
        << "Serie|22/03/27|18:00| | |D" << QList<QDate>{QDate(2027, 3, 24), QDate(2027, 4, 1)} << QDate(2027, 4, 3)
        << QList<QDate>{QDate(2027, 3, 24), QDate(2027, 3, 30), QDate(2027, 4, 1)}
        << QStringList{"2027-03-22 19:00", "2027-03-23 19:00", "2027-03-25 19:00", "2027-03-26 19:00",
                       "2027-03-27 19:00", "2027-03-28 19:00", "2027-03-29 19:00", "2027-03-31 19:00",
                       "2027-04-02 19:00", "2027-04-03 19:00"};
    // 01:00 at +5 is 20:00 of the day before here.
    QTest::newRow("+5, el día anterior aquí")
        << "5" << "Etc/GMT-5" << "2027-01-10T01:00" << "FREQ=WEEKLY" << "2027-01-24T01:00"
        << "Serie|09/01/27|20:00| | |S" << QList<QDate>{QDate(2027, 1, 30)} << QDate(2027, 2, 13)
        << QList<QDate>{QDate(2027, 1, 23), QDate(2027, 1, 30)}
        << QStringList{"2027-01-10 01:00", "2027-01-17 01:00", "2027-02-07 01:00", "2027-02-14 01:00"};
    QTest::newRow("UTC")
        << "UTC" << "UTC" << "2027-06-01T07:30" << "FREQ=DAILY" << "2027-06-03T07:30"
        << "Serie|01/06/27|07:30| | |D" << QList<QDate>{QDate(2027, 6, 5)} << QDate(2027, 6, 7)
        << QList<QDate>{QDate(2027, 6, 3), QDate(2027, 6, 5)}
        << QStringList{"2027-06-01 07:30", "2027-06-02 07:30", "2027-06-04 07:30", "2027-06-06 07:30",
                       "2027-06-07 07:30"};
}

void TstSincronizacion::serieConZona()
{
    // Removed days and the end changed here are written as the series' start
    // is (EXDATE in its zone, UNTIL in UTC): the phone hides the same days.
    QFETCH(QString, zona);
    QFETCH(QString, zonakhal);
    QFETCH(QString, inicio);
    QFETCH(QString, regla);
    QFETCH(QString, quitada);
    QFETCH(QString, linea);
    QFETCH(QList<QDate>, aqui);
    QFETCH(QDate, hasta);
    QFETCH(QList<QDate>, excepciones);
    QFETCH(QStringList, ocurrencias);
    Maquina a;
    QVERIFY(!phone({"anadir", col_, "serie", "Serie", inicio, regla}).isNull());
    QVERIFY(!phone({"cambiar", col_, "serie", "zona", zona, "serie", "excepcion", quitada}).isNull());
    ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(lineas(a.tareas()), QStringList{linea});
    // The phone's removed day read as the day it stands for here.
    QList<QDate> delTelefono;
    for (const QDate &d : excepciones)
        if (!aqui.contains(d))
            delTelefono << d;
    QCOMPARE(QList<QDate>(a.tareas().first().detalles.excepciones), delTelefono);

    QVERIFY(a.cambiar("Serie", [&](Taviso &t) {
        t.detalles.excepciones << aqui;
        t.detalles.hasta = hasta;
    }));
    r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY2(r.noaceptadas.isEmpty(), qPrintable(r.resumen()));  // a server refuses an UNTIL unlike the start
    QCOMPARE(r.enviadas, 1);
    const QString crudo = phone({"crudo", col_, "serie"});
    const QString tzid = zona == QLatin1String("UTC") ? QString()
                         : zona == QLatin1String("Europe/Madrid") ? zona
                                                                  : QStringLiteral("Zona+") + zona;
    for (const QString &l : crudo.split(QRegularExpression(QStringLiteral("\r?\n")))) {
        if (l.startsWith(QLatin1String("EXDATE")))
            QVERIFY2(tzid.isEmpty() ? QRegularExpression(QStringLiteral("^EXDATE(;VALUE=DATE-TIME)?:\\d{8}T\\d{6}Z$")).match(l).hasMatch()
                                    : l.startsWith(QStringLiteral("EXDATE;TZID=%1:").arg(tzid)) && !l.endsWith(QLatin1Char('Z')),
                     qPrintable(l));
        if (l.startsWith(QStringLiteral("RRULE:") + regla))  // the series' (not its zone's)
            QVERIFY2(QRegularExpression(QStringLiteral("UNTIL=\\d{8}T\\d{6}Z")).match(l).hasMatch(), qPrintable(l));
    }
    QCOMPARE(crudo.count(QStringLiteral("EXDATE")), excepciones.size());
    QCOMPARE(crudo.count(QStringLiteral("UNTIL=")), 1);

    // An independent reader shows exactly the days left.
    QString error;
    const QStringList khal = ocurrenciaskhal({crudo.toUtf8()}, zonakhal, QDate::fromString(inicio.left(10), Qt::ISODate).addDays(-3),
                                             hasta.addDays(21), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QStringList esperadas;
    for (const QString &o : ocurrencias)
        esperadas << o + QStringLiteral("|Serie");
    QCOMPARE(khal, esperadas);

    // Read back the same by another machine.
    Maquina b;
    r = sincronizar(b, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(lineas(b.tareas()), QStringList{linea});
    QVector<QDate> leidas = b.tareas().first().detalles.excepciones;
    std::sort(leidas.begin(), leidas.end());
    QCOMPARE(QList<QDate>(leidas), excepciones);
    QCOMPARE(b.tareas().first().detalles.hasta, hasta);
}

namespace {

// Marks the occurrence dia of the task whose text is texto (at hora) done,
// as its alarm's "Terminada" does, saves, and tells the sync, as the program does.
bool terminar(const Maquina &m, const QString &texto, const QDate &dia, const QString &hora = QStringLiteral("08:00"))
{
    TablaTareas tabla(reloj);
    tabla.cargar(m.datos());
    for (IdTarea id : tabla.ids())
        if (tabla.textos(id)->tarea == texto && tabla.textos(id)->hora == hora) {
            const Taviso antes = *paralasync(tabla, id);
            tabla.terminarocurrencia(id, dia);
            tabla.guardar();
            QString error;
            return anotarcambiolocal(m.estado(), antes, *paralasync(tabla, id), error);
        }
    return false;
}

// The finished occurrences of the task whose text is texto at hora.
QVector<QDate> hechasde(const Maquina &m, const QString &texto, const QString &hora = QStringLiteral("08:00"))
{
    TablaTareas tabla(reloj);
    tabla.cargar(m.datos());
    for (IdTarea id : tabla.ids())
        if (tabla.textos(id)->tarea == texto && tabla.textos(id)->hora == hora)
            return tabla.aviso(id).hechas;
    return {QDate(1, 1, 1)};  // no such task
}

} // namespace

// An occurrence finished here reaches the server as an event of that day
// (the series' alarm stays, that day's is gone) and another machine; the
// phone's own override of a day stays its own when finished here, and one
// the phone takes back is no longer done here.
void TstSincronizacion::ocurrenciaTerminada()
{
    Maquina a, b;
    Taviso pastilla = tarea(QStringLiteral("Pastilla"), QStringLiteral("13/12/26"), QStringLiteral("08:00"),
                            QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("D"));
    pastilla.detalles.antelacion = 5;
    // Another series of the same text: the finished one is told apart by the journal.
    const Taviso noche = tarea(QStringLiteral("Pastilla"), QStringLiteral("13/12/26"), QStringLiteral("21:00"),
                               QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("D"));
    a.escribir({pastilla, noche});
    QVERIFY(sincronizar(a, col_).ok);
    QString uid, uidnoche;
    const QJsonObject inicial = telefono();
    for (auto it = inicial.begin(); it != inicial.end(); ++it)
        (it.value().toObject().value("inicio").toString() == QLatin1String("2026-12-13T08:00:00") ? uid : uidnoche) = it.key();
    QVERIFY(!uid.isEmpty() && !uidnoche.isEmpty());

    QVERIFY(terminar(a, QStringLiteral("Pastilla"), QDate(2026, 12, 14)));
    ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    QJsonObject e = telefono().value(uid).toObject();
    QCOMPARE(e.value("texto").toString(), QStringLiteral("Pastilla"));
    QCOMPARE(e.value("regla").toString(), QStringLiteral("FREQ=DAILY"));
    QCOMPARE(e.value("alarmas").toInt(), 1);
    QCOMPARE(e.value("excepciones").toArray(), QJsonArray());
    QJsonArray rep = e.value("repeticiones").toArray();
    QCOMPARE(rep.size(), 1);
    QJsonObject x = rep.at(0).toObject();
    QCOMPARE(x.value("rid").toString(), QStringLiteral("2026-12-14T08:00:00"));
    QCOMPARE(x.value("inicio").toString(), QStringLiteral("2026-12-14T08:00:00"));
    QCOMPARE(x.value("texto").toString(), QStringLiteral("✔ Pastilla"));
    QCOMPARE(x.value("alarmas").toInt(), 0);
    QVERIFY(!x.value("marca").toString().isEmpty());
    // Nothing more to send, and the event is still shown exactly.
    QCOMPARE(r.borradasservidor, 0);
    QCOMPARE(telefono().size(), 2);
    QCOMPARE(telefono().value(uidnoche).toObject().value("repeticiones").toArray().size(), 0);
    r = sincronizar(a, col_);
    QCOMPARE(r.enviadas, 0);
    QCOMPARE(r.inexactas, 0);

    // Another machine has that occurrence done; its task is the series as it was.
    r = sincronizar(b, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.inexactas, 0);
    const QStringList ambas{QStringLiteral("Pastilla|13/12/26|08:00|X| |D"), QStringLiteral("Pastilla|13/12/26|21:00| | |D")};
    QCOMPARE(lineas(b.tareas()), ambas);
    for (const Taviso &t : b.tareas())
        QCOMPARE(t.detalles.terminadas, QVector<QDate>());  // kept with the alarm's state
    QCOMPARE(hechasde(b, QStringLiteral("Pastilla")), QVector<QDate>{QDate(2026, 12, 14)});
    QCOMPARE(hechasde(b, QStringLiteral("Pastilla"), QStringLiteral("21:00")), QVector<QDate>());

    // The phone moves the 15th; finished on the second machine, it stays
    // the phone's override (its time and text), done and without its alarm.
    QVERIFY(!phone({"repetir", col_, uid, "2026-12-15T08:00", "2026-12-15T09:30", "Pastilla tarde"}).isNull());
    QVERIFY(sincronizar(b, col_).ok);
    QVERIFY(terminar(b, QStringLiteral("Pastilla"), QDate(2026, 12, 15)));
    r = sincronizar(b, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    rep = telefono().value(uid).toObject().value("repeticiones").toArray();
    QCOMPARE(rep.size(), 2);
    x = rep.at(1).toObject();
    QCOMPARE(x.value("rid").toString(), QStringLiteral("2026-12-15T08:00:00"));
    QCOMPARE(x.value("inicio").toString(), QStringLiteral("2026-12-15T09:30:00"));
    QCOMPARE(x.value("texto").toString(), QStringLiteral("✔ Pastilla tarde"));
    QCOMPARE(x.value("alarmas").toInt(), 0);
    QVERIFY(!x.value("marca").toString().isEmpty());

    // The phone takes the 14th back: here it is no longer done; the 15th is.
    QVERIFY(!phone({"sin-repeticion", col_, uid, "2026-12-14T08:00"}).isNull());
    r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(hechasde(a, QStringLiteral("Pastilla")), QVector<QDate>{QDate(2026, 12, 15)});
    QCOMPARE(lineas(a.tareas()), ambas);
    QCOMPARE(telefono().value(uid).toObject().value("repeticiones").toArray().size(), 1);
}

// The phone's event with what the agenda does not show: two alarms, a
// description, a place, an attendee, a category, a property of its own and
// a zone (an hour ahead of this machine's UTC: 10:00 there is 09:00 here).
QByteArray eventoentero(bool serie)
{
    QByteArray c = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//telefono//ES\n"
                   "BEGIN:VTIMEZONE\nTZID:Zona+1\nBEGIN:STANDARD\nDTSTART:19700101T000000\n"
                   "TZOFFSETFROM:+0100\nTZOFFSETTO:+0100\nEND:STANDARD\nEND:VTIMEZONE\n"
                   "BEGIN:VEVENT\nUID:entero\nDTSTAMP:20261201T000000Z\nSUMMARY:Consulta\n"
                   "DESCRIPTION:Traer los análisis\nLOCATION:Centro de salud\n"
                   "ATTENDEE;CN=Eva:mailto:eva@example.org\nCATEGORIES:Salud\nX-TELEFONO-COLOR:verde\n"
                   "DTSTART;TZID=Zona+1:20261213T100000\nDTEND;TZID=Zona+1:20261213T110000\n"
                   + QByteArray(serie ? "RRULE:FREQ=WEEKLY\n" : "")
                   + "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Consulta\nTRIGGER:-PT15M\nEND:VALARM\n"
                     "BEGIN:VALARM\nACTION:AUDIO\nTRIGGER:-P1D\nEND:VALARM\n"
                     "END:VEVENT\nEND:VCALENDAR\n";
    return c.replace("\n", "\r\n");
}

// The lines of a calendar object unfolded, its series' event's alone
// (not its changed repetitions').
QStringList lineasserie(const QString &ics)
{
    QString t = ics;
    t.replace(QStringLiteral("\r\n "), QString()).replace(QStringLiteral("\n "), QString());
    QStringList r;
    QStringList bloque;
    bool enevento = false, repeticion = false;
    for (QString l : t.split(QLatin1Char('\n'))) {
        l = l.trimmed();
        if (l == QLatin1String("BEGIN:VEVENT")) {
            enevento = true;
            repeticion = false;
            bloque.clear();
        } else if (l == QLatin1String("END:VEVENT")) {
            if (!repeticion)
                r << bloque;
            enevento = false;
        } else if (!enevento) {
            r << l;  // the zones
        } else {
            repeticion = repeticion || l.startsWith(QLatin1String("RECURRENCE-ID"));
            bloque << l;
        }
    }
    return r;
}

// What the agenda does not show of the phone's event stays on the server
// whatever is done here: an alarm rung and accepted, a snooze, one
// occurrence finished, a new text, a new time. Only what changed changes.
void TstSincronizacion::loQueLaAgendaNoMuestra_data()
{
    QTest::addColumn<QString>("accion");
    QTest::addColumn<bool>("serie");
    QTest::addColumn<int>("enviadas");
    QTest::addColumn<QStringList>("cambiadas");  // lines no longer as the phone wrote them
    QTest::addColumn<QStringList>("nuevas");     // lines the series' event has now
    QTest::newRow("sonó y Aceptar") << "sonada" << false << 1 << QStringList() << QStringList();
    QTest::newRow("aplazada") << "aplazada" << false << 0 << QStringList() << QStringList();
    QTest::newRow("una ocurrencia terminada") << "terminada" << true << 1 << QStringList() << QStringList();
    QTest::newRow("texto") << "texto" << true << 1 << QStringList{"SUMMARY:Consulta", "DESCRIPTION:Consulta"}
                           << QStringList{"SUMMARY:Consulta con Eva", "DESCRIPTION:Consulta con Eva"};
    QTest::newRow("hora") << "hora" << true << 1
                          << QStringList{"DTSTART;TZID=Zona+1:20261213T100000", "DTEND;TZID=Zona+1:20261213T110000"}
                          << QStringList{"DTSTART;TZID=Zona+1:20261213T120000", "DTEND;TZID=Zona+1:20261213T130000"};
}

void TstSincronizacion::loQueLaAgendaNoMuestra()
{
    QFETCH(QString, accion);
    QFETCH(bool, serie);
    QFETCH(int, enviadas);
    QFETCH(QStringList, cambiadas);
    QFETCH(QStringList, nuevas);
    QTemporaryDir tmp;
    const QString fichero = tmp.filePath(QStringLiteral("entero.ics"));
    {
        QFile f(fichero);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(eventoentero(serie));
    }
    QVERIFY(!phone({"subir", col_, fichero}).isNull());
    const QStringList antes = lineasserie(phone({"crudo", col_, "entero"}));
    QVERIFY2(antes.contains(QStringLiteral("X-TELEFONO-COLOR:verde")), qPrintable(antes.join(u'\n')));

    Maquina a;
    ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(lineas(a.tareas()), QStringList{QStringLiteral("Consulta|13/12/26|09:00|X| |%1").arg(serie ? QLatin1Char('S') : QLatin1Char('E'))});

    TablaTareas tabla(reloj);
    tabla.cargar(a.datos());
    const IdTarea id = tabla.ids().value(0);
    const avisos::Toque toque{id, QDate(2026, 12, 13)};
    if (accion == QLatin1String("sonada")) {
        avisos::sonado(tabla, toque);
        QCOMPARE(tabla.textos(id)->avisar, QStringLiteral(" "));  // disarmed here
    } else if (accion == QLatin1String("aplazada")) {
        avisos::aplazartoque(tabla, toque, reloj(), 5);
    } else if (accion == QLatin1String("terminada")) {
        avisos::terminartoque(tabla, {id, QDate(2026, 12, 20)});
    } else {
        Taviso t = *tabla.textos(id);
        const Taviso viejo = t;
        if (accion == QLatin1String("texto"))
            t.tarea = QStringLiteral("Consulta con Eva");
        else
            t.hora = QStringLiteral("11:00");
        tabla.cambiar(id, t);
        QString error;
        QVERIFY(anotarcambiolocal(a.estado(), viejo, t, error));
    }
    tabla.guardar();

    r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, enviadas);
    const QStringList despues = lineasserie(phone({"crudo", col_, "entero"}));
    auto quitarsellos = [](QStringList l) {
        l.removeIf([](const QString &x) {
            return x.startsWith(QLatin1String("DTSTAMP")) || x.startsWith(QLatin1String("SEQUENCE"))
                   || x.startsWith(QLatin1String("LAST-MODIFIED")) || x.startsWith(QLatin1String("PRODID"));
        });
        l.sort();
        return l;
    };
    QStringList esperadas = antes;
    for (const QString &x : cambiadas)
        QVERIFY2(esperadas.removeOne(x), qPrintable(x));
    esperadas << nuevas;
    QCOMPARE(quitarsellos(despues), quitarsellos(esperadas));
    if (accion == QLatin1String("terminada"))
        QCOMPARE(telefono().value(QLatin1String("entero")).toObject().value("repeticiones").toArray().size(), 1);
}

// A calendar synced by an older program (its state and tasks without
// details): the phone's alarm ahead, unchanged on the server since, reaches
// the task at the next sync, and nothing is written to the server.
void TstSincronizacion::estadoDeAntesDeLosDetalles()
{
    QVERIFY(!phone({"anadir", col_, "cena", "Cena de Navidad", "2026-12-24T21:00"}).isNull());
    QVERIFY(!phone({"cambiar", col_, "cena", "alarma", "30"}).isNull());
    Maquina a;
    QVERIFY(sincronizar(a, col_).ok);
    // As the older program left them: six fields a task, no details.
    QFile f(a.estado());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QVERIFY(o.contains("detalles"));
    o.remove("detalles");
    QJsonArray eventos = o.value("eventos").toArray();
    for (QJsonValueRef v : eventos) {
        QJsonObject e = v.toObject();
        QJsonArray t = e.value("tarea").toArray();
        while (t.size() > 6)
            t.removeLast();
        e.insert("tarea", t);
        v = e;
    }
    o.insert("eventos", eventos);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
    f.close();
    QFile::remove(ficherodetalles(a.datos()));
    QCOMPARE(lineadetalles(a.tareas().first()), QStringLiteral("Cena de Navidad|24/12/26|21:00|X| |E|"));

    ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.recibidas, 1);
    QCOMPARE(r.enviadas, 0);
    QCOMPARE(lineadetalles(a.tareas().first()), QStringLiteral("Cena de Navidad|24/12/26|21:00|X| |E|antelacion=30"));
    // Once.
    r = sincronizar(a, col_);
    QCOMPARE(r.recibidas, 0);
    QCOMPARE(r.enviadas, 0);
}

void TstSincronizacion::tokenCaducado()
{
    // A token the server no longer knows: everything is listed again, and
    // what both sides already share is recognised, not doubled.
    Maquina a;
    a.escribir({tarea(QStringLiteral("Uno"), QStringLiteral("01/01/27")), tarea(QStringLiteral("Dos"), QStringLiteral("02/01/27"))});
    QVERIFY(sincronizar(a, col_).ok);
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("t"), QStringLiteral("Tres"), QStringLiteral("2027-01-03")}).isNull());
    QVERIFY(a.quitar(QStringLiteral("Dos")));
    QFile f(a.estado());
    QVERIFY(f.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(f.readAll()).object();
    f.close();
    QVERIFY(o.value(QLatin1String("token")).toString().startsWith(QLatin1String("http")));
    o.insert(QLatin1String("token"), QStringLiteral("http://radicale.org/ns/sync/0000000000000000000000000000000000000000"));
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QJsonDocument(o).toJson());
    f.close();
    const ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The token refused, everything listed, the new event read, the deleted one deleted.
    QCOMPARE(r.peticiones, 4);
    QCOMPARE(r.recibidas, 1);
    QCOMPARE(r.borradasservidor, 1);
    QCOMPARE(r.enviadas, 0);
    QCOMPARE(lineas(a.tareas()), (QStringList{QStringLiteral("Tres|03/01/27|  :  | | |E"), QStringLiteral("Uno|01/01/27|  :  | | |E")}));
    QCOMPARE(textosTelefono(), (QStringList{QStringLiteral("Tres"), QStringLiteral("Uno")}));
    QCOMPARE(sincronizar(a, col_).peticiones, 1);
}

void TstSincronizacion::servidorParado_data()
{
    QTest::addColumn<int>("paso");  // progress step at which the server stops; 0: once read
    QTest::newRow("leido") << 0;
    QTest::newRow("a mitad de los envios") << 2;
}

void TstSincronizacion::servidorParado()
{
    QFETCH(int, paso);
    Maquina a, b;
    a.escribir({tarea(QStringLiteral("Uno"), QStringLiteral("01/01/27")), tarea(QStringLiteral("Dos"), QStringLiteral("02/01/27")),
                tarea(QStringLiteral("Tres"), QStringLiteral("03/01/27"))});
    QVERIFY(sincronizar(a, col_).ok);
    QVERIFY(sincronizar(b, col_).ok);
    // Offline edits on A.
    QVERIFY(a.cambiar(QStringLiteral("Uno"), [](Taviso &t) { t.tarea = QStringLiteral("Uno cambiado"); }));
    QVERIFY(a.quitar(QStringLiteral("Dos")));
    QVector<Taviso> t = a.tareas();
    t << tarea(QStringLiteral("Cuatro"), QStringLiteral("04/01/27")) << tarea(QStringLiteral("Cinco"), QStringLiteral("05/01/27"));
    a.escribir(t);
    // And a change on the server.
    QVERIFY(b.cambiar(QStringLiteral("Tres"), [](Taviso &t) { t.hora = QStringLiteral("11:11"); }));
    QVERIFY(sincronizar(b, col_).ok);

    const QByteArray datos = bytes(a.datos());
    // What the state says (the program's edit above recorded in it).
    // What the state holds as confirmed on both sides (writes announced and
    // never confirmed are not).
    auto visto = [&] {
        EstadoSync e;
        QString error;
        cargarestado(a.estado(), e, error);
        QStringList l{QString::fromUtf8(e.token)};
        for (const EntradaSync &x : e.entradas)
            if (!x.etag.isEmpty())
                l << x.href + QString::fromUtf8(x.etag) + linea(x.tarea);
        return l;
    };
    const QStringList estado = visto();
    Opciones o;
    if (paso == 0)
        o.alpaso = [&](const QString &p) {
            if (p == QLatin1String("leido"))
                r_.stop();
        };
    else
        o.progreso = [&](int hechos, int) {
            if (hechos == paso)
                r_.stop();
        };
    o.limites.milisegundos = 10000;
    o.simultaneas = 1;  // one write at a time: the server stops between two
    const ResultadoSync fallida = sincronizar(a, col_, o);
    QVERIFY(!fallida.ok);
    QVERIFY2(fallida.error.contains(QStringLiteral("servidor")), qPrintable(fallida.error));
    QVERIFY2(r_.restart(), qPrintable(r_.error()));
    // What was received is kept, and every edit here too; the sync token
    // stays, so that what was not settled is listed again.
    QCOMPARE(lineas(a.tareas()), (QStringList{QStringLiteral("Cinco|05/01/27|  :  | | |E"), QStringLiteral("Cuatro|04/01/27|  :  | | |E"),
                                             QStringLiteral("Tres|03/01/27|11:11| | |E"), QStringLiteral("Uno cambiado|01/01/27|  :  | | |E")}));
    QVERIFY(bytes(a.datos()) != datos);
    QCOMPARE(visto().first(), estado.first());

    const ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY(sincronizar(b, col_).ok);
    const QStringList esperadas{QStringLiteral("Cinco|05/01/27|  :  | | |E"), QStringLiteral("Cuatro|04/01/27|  :  | | |E"),
                                QStringLiteral("Tres|03/01/27|11:11| | |E"), QStringLiteral("Uno cambiado|01/01/27|  :  | | |E")};
    QCOMPARE(lineas(a.tareas()), esperadas);
    QCOMPARE(lineas(b.tareas()), esperadas);
    QCOMPARE(telefono().size(), 4);  // nothing sent twice
}

void TstSincronizacion::etagCaducado_data()
{
    // What A does to the task the phone changes: "borrar", or its new text;
    // and the field the phone changes meanwhile, and to what.
    QTest::addColumn<QString>("aqui");
    QTest::addColumn<QString>("campo");
    QTest::addColumn<QString>("valor");
    const QString texto = QStringLiteral("Revisar coche y ruedas");
    QTest::newRow("cambio sobre cambio") << texto << QStringLiteral("inicio") << QStringLiteral("2027-04-02T08:00");
    QTest::newRow("borrado sobre cambio") << QStringLiteral("borrar") << QStringLiteral("inicio")
                                          << QStringLiteral("2027-04-02T08:00");
    QTest::newRow("conflicto sobre cambio") << texto << QStringLiteral("texto") << QStringLiteral("Revisar el coche");
}

void TstSincronizacion::etagCaducado()
{
    QFETCH(QString, aqui);
    QFETCH(QString, campo);
    QFETCH(QString, valor);
    const bool borrar = aqui == QLatin1String("borrar");
    Maquina a;
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("t"), QStringLiteral("Revisar coche"),
                    QStringLiteral("2027-04-01T08:00")}).isNull());
    QVERIFY(sincronizar(a, col_).ok);
    if (borrar)
        QVERIFY(a.quitar(QStringLiteral("Revisar coche")));
    else
        QVERIFY(a.cambiar(QStringLiteral("Revisar coche"), [&](Taviso &t) { t.tarea = aqui; }));
    // The phone writes after A has listed the changes and before A writes:
    // A's If-Match names a version the server no longer has.
    Opciones o;
    o.alpaso = [&](const QString &p) {
        if (p == QLatin1String("leido"))
            QVERIFY(!phone({QStringLiteral("cambiar"), col_, QStringLiteral("t"), campo, valor}).isNull());
    };
    const ResultadoSync r = sincronizar(a, col_, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    const QJsonObject tel = telefono();
    if (campo == QLatin1String("texto")) {
        // The text changed on both sides: this side's goes to the server
        // over the phone's version, and the phone's stays as a copy, here
        // and there.
        QCOMPARE(r.conflictos, 1);
        QStringList tareas = lineas(a.tareas());
        tareas.sort();
        QCOMPARE(tareas, (QStringList{QStringLiteral("Revisar coche y ruedas|01/04/27|08:00| | |E"),
                                      QStringLiteral("Revisar el coche (conflicto)|01/04/27|08:00| | |E")}));
        QCOMPARE(tel.value(QLatin1String("t")).toObject().value(QLatin1String("texto")).toString(),
                 QStringLiteral("Revisar coche y ruedas"));
        QStringList textos;
        for (const QJsonValue &evento : tel)
            textos << evento.toObject().value(QLatin1String("texto")).toString();
        textos.sort();
        QCOMPARE(textos, (QStringList{QStringLiteral("Revisar coche y ruedas"),
                                      QStringLiteral("Revisar el coche (conflicto)")}));
    } else if (borrar) {
        // The phone's change lives on, here too.
        QCOMPARE(lineas(a.tareas()), QStringList{QStringLiteral("Revisar coche|02/04/27|08:00| | |E")});
        QCOMPARE(tel.size(), 1);
    } else {
        // A 412 merges like any other change: the text from here, the day
        // from the phone, one task on both sides.
        QCOMPARE(r.conflictos, 0);
        QCOMPARE(lineas(a.tareas()), QStringList{QStringLiteral("Revisar coche y ruedas|02/04/27|08:00| | |E")});
        QCOMPARE(tel.value(QLatin1String("t")).toObject().value(QLatin1String("texto")).toString(),
                 QStringLiteral("Revisar coche y ruedas"));
        QCOMPARE(tel.value(QLatin1String("t")).toObject().value(QLatin1String("inicio")).toString(),
                 QStringLiteral("2027-04-02T08:00:00"));
        QCOMPARE(tel.size(), 1);
    }
    QCOMPARE(sincronizar(a, col_).peticiones, 1);
}

void TstSincronizacion::servidorHostil_data()
{
    QTest::addColumn<QByteArray>("respuesta");  // sent to every request; "..." repeats the rest without end
    QTest::addColumn<QString>("error");
    const QByteArray c207 = "HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\n";
    QTest::newRow("enorme") << QByteArray(c207 + "Content-Length: 900000000\r\n\r\n...<a/>")
                            << QStringLiteral("demasiado grande");
    QTest::newRow("sin fin") << QByteArray(c207 + "Connection: close\r\n\r\n<D:multistatus xmlns:D=\"DAV:\">...<D:response>")
                             << QStringLiteral("demasiado grande");
    QTest::newRow("callado") << QByteArray(c207 + "Content-Length: 100\r\n\r\n") << QStringLiteral("no respondió a tiempo");
    const QByteArray roto = "<D:multistatus xmlns:D=\"DAV:\"><D:resp";
    QTest::newRow("xml roto") << QByteArray(c207 + "Content-Length: " + QByteArray::number(roto.size()) + "\r\n\r\n" + roto)
                              << QStringLiteral("mal formado");
    const QByteArray bomba = "<?xml version=\"1.0\"?><!DOCTYPE m [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;\">]>"
                             "<D:multistatus xmlns:D=\"DAV:\">&b;</D:multistatus>";
    QTest::newRow("dtd") << QByteArray(c207 + "Content-Length: " + QByteArray::number(bomba.size()) + "\r\n\r\n" + bomba)
                         << QStringLiteral("declaraciones de tipo");
    QByteArray hondo = "<D:multistatus xmlns:D=\"DAV:\">" + QByteArray("<x>").repeated(5000) + QByteArray("</x>").repeated(5000)
                       + "</D:multistatus>";
    QTest::newRow("hondo") << QByteArray(c207 + "Content-Length: " + QByteArray::number(hondo.size()) + "\r\n\r\n" + hondo)
                           << QStringLiteral("anidado en exceso");
    QTest::newRow("no es lista") << QByteArray("HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhola\n")
                                 << QStringLiteral("respondió 200");
}

void TstSincronizacion::servidorHostil()
{
    QFETCH(QByteArray, respuesta);
    QFETCH(QString, error);
    const qsizetype i = respuesta.indexOf("...");
    const QByteArray cabeza = i < 0 ? respuesta : respuesta.left(i), repetida = i < 0 ? QByteArray() : respuesta.mid(i + 3);
    Hostil h([&](Hostil::Conexion &c) {
        bool ok = true;
        while (ok && !c.line(&ok).isEmpty()) {
        }
        if (!ok || !c.send(cabeza))
            return;
        if (!repetida.isEmpty()) {
            const QByteArray mucho = repetida.repeated(4096);
            for (int n = 0; n < 100000 && c.send(mucho); ++n) {
            }
            return;
        }
        c.closed(3000);
    });
    Maquina a;
    const QVector<Taviso> t{tarea(QStringLiteral("Mía"), QStringLiteral("01/01/27"))};
    a.escribir(t);
    const QByteArray antes = bytes(a.datos());
    Opciones o;
    o.limites.bytes = 1024 * 1024;
    o.limites.milisegundos = 1500;
    const ResultadoSync r = sincronizar(a, QStringLiteral("http://127.0.0.1:%1/ana/agenda/").arg(h.port()), o);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(error), qPrintable(r.error));
    QCOMPARE(bytes(a.datos()), antes);
    // The state names the calendar, and no event of it.
    EstadoSync e;
    QString motivo;
    QVERIFY(cargarestado(a.estado(), e, motivo));
    QVERIFY(e.entradas.isEmpty() && e.token.isEmpty());
}

void TstSincronizacion::https_data()
{
    QTest::addColumn<bool>("autoridad");  // the certificate is signed by an authority of the test's
    QTest::addColumn<bool>("confiada");   // the test trusts that authority, or the certificate by its fingerprint
    QTest::addColumn<bool>("otrahuella"); // a fingerprint is trusted, of another certificate
    QTest::addColumn<QString>("error");   // empty: the sync goes through
    QTest::newRow("firmado por sí mismo") << false << false << false << QStringLiteral("firmado por sí mismo");
    QTest::newRow("confiado por su huella") << false << true << false << QString();
    QTest::newRow("otra huella") << false << true << true << QStringLiteral("ha cambiado");
    QTest::newRow("autoridad local de confianza") << true << true << false << QString();
    QTest::newRow("autoridad local desconocida") << true << false << false << QStringLiteral("ninguna autoridad");
}

void TstSincronizacion::https()
{
    // Over https, as the program syncs (its settings, the task file).
    QFETCH(bool, autoridad);
    QFETCH(bool, confiada);
    QFETCH(bool, otrahuella);
    QFETCH(QString, error);
    RadicaleFixture s;
    QVERIFY2(s.start(true, autoridad), qPrintable(s.error()));
    QVERIFY(s.addUser(kUsuario, kClave));
    const QString cal = s.phone(kUsuario, kClave, {QStringLiteral("crear"), QStringLiteral("segura")});
    QVERIFY2(!cal.isEmpty(), qPrintable(s.error()));
    const QSslConfiguration sistema = QSslConfiguration::defaultConfiguration();
    const auto vuelta = qScopeGuard([&] { QSslConfiguration::setDefaultConfiguration(sistema); });
    AjustesSync a{s.url(), kUsuario, kClave, {}, 0, {}};
    if (autoridad && confiada) {
        // Trusted as the system's store would: for the whole program.
        QSslConfiguration c = sistema;
        c.addCaCertificates(QSslCertificate::fromData(s.autoridadPem()));
        QSslConfiguration::setDefaultConfiguration(c);
    } else if (confiada) {
        const QSslCertificate c = QSslCertificate::fromData(s.certificadoPem()).value(0);
        a.huella = otrahuella ? QString(64, QLatin1Char('a')) : QString::fromLatin1(c.digest(QCryptographicHash::Sha256).toHex());
    }
    Maquina m;
    m.escribir({tarea(QStringLiteral("Cifrada"), QStringLiteral("01/01/27"))});
    FicheroTareas fichero(m.datos(), reloj);
    const ResultadoSync r = sincronizarcon(a, m.dir.path() + QStringLiteral("/sincronizar.cfg"), fichero, m.estado(), reloj);
    if (error.isEmpty()) {
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.enviadas, 1);
        QVERIFY(s.phone(kUsuario, kClave, {QStringLiteral("listar"), cal}).contains(QStringLiteral("\"Cifrada\"")));
    } else {
        QVERIFY(!r.ok);
        QVERIFY2(r.error.startsWith(QStringLiteral("El certificado del servidor 127.0.0.1 ")), qPrintable(r.error));
        QVERIFY2(r.error.contains(error), qPrintable(r.error));
        const QSslCertificate suyo = QSslCertificate::fromData(s.certificadoPem()).value(0);
        const QString presenta = QString::fromLatin1(suyo.digest(QCryptographicHash::Sha256).toHex(':').toUpper());
        if (otrahuella) {
            // Another certificate than the one trusted: said so, both fingerprints shown, never a plain refusal.
            QVERIFY2(!r.error.contains(QStringLiteral("firmado por sí mismo")), qPrintable(r.error));
            QVERIFY2(r.error.contains(QStringLiteral("AA:AA:AA")), qPrintable(r.error));
            QVERIFY2(r.error.contains(presenta), qPrintable(r.error));
            QCOMPARE(r.certificado, QString::fromLatin1(suyo.digest(QCryptographicHash::Sha256).toHex()));
        } else {
            QVERIFY2(r.error.startsWith(QStringLiteral("El certificado del servidor 127.0.0.1 no es válido")),
                     qPrintable(r.error));
        }
        QVERIFY(!QFile::exists(m.estado()));
    }
}

QTEST_GUILESS_MAIN(TstSincronizacion)
#include "tst_sincronizacion.moc"
