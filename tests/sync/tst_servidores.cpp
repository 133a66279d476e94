// The sync against every calendar server the tests start (Radicale,
// Xandikos, Cyrus IMAP's CalDAV), with the phone's client writing on each:
// a full agenda both ways, one refused event that does not stop the rest,
// discovery from the host alone, a calendar made again under the same
// address, and a sync failing at each of its requests in turn (through a
// go-between) followed by one that works.
#include "agenda/sync/ajustessync.h"
#include "tests/support/cyrus.h"
#include "tests/support/radicale.h"
#include "tests/support/xandikos.h"
#include "tests/sync/intermediario.h"
#include "tests/sync/maquina.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

#include <map>
#include <memory>

namespace {


// The phone's events as "text|start" lines.
QStringList alla(const QJsonObject &tel)
{
    QStringList l;
    for (auto it = tel.begin(); it != tel.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        l << o.value(QLatin1String("texto")).toString() + QLatin1Char('|') + o.value(QLatin1String("inicio")).toString();
    }
    l.sort();
    return l;
}

QString uidde(const QJsonObject &tel, const QString &texto)
{
    for (auto it = tel.begin(); it != tel.end(); ++it)
        if (it.value().toObject().value(QLatin1String("texto")).toString() == texto)
            return it.key();
    return {};
}



} // namespace

class TstServidores : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void agendaCompleta_data();
    void agendaCompleta();
    void rechazadaSola();
    void soloElHost_data();
    void soloElHost();
    void calendarioRehecho_data();
    void calendarioRehecho();
    void puntosDeFallo_data();
    void puntosDeFallo();

private:
    // The server of the row, or null (the test is skipped when it could not start).
    ServidorCalDav *servidor(const QString &nombre);
    void filas();
    QString calendario(ServidorCalDav &s);

    std::map<QString, std::unique_ptr<ServidorCalDav>> servidores_;
    std::map<QString, QString> errores_;
    int n_ = 0;
};

void TstServidores::initTestCase()
{
    qputenv("TZ", "UTC");
    servidores_[QStringLiteral("radicale")] = std::make_unique<RadicaleFixture>();
    servidores_[QStringLiteral("xandikos")] = std::make_unique<XandikosFixture>();
    servidores_[QStringLiteral("cyrus")] = std::make_unique<CyrusFixture>();
    for (auto &[nombre, s] : servidores_) {
        if (!s->start() || !s->addUser(kUsuario, kClave))
            errores_[nombre] = s->error();
    }
    // Radicale is the one server every machine that builds the program has.
    const auto radicale = errores_.find(QStringLiteral("radicale"));
    // The message is built even when the check holds: never from end().
    QVERIFY2(radicale == errores_.end(), radicale == errores_.end() ? "" : qPrintable(radicale->second));
}

ServidorCalDav *TstServidores::servidor(const QString &nombre)
{
    const auto e = errores_.find(nombre);
    if (e != errores_.end()) {
        qWarning("%s: %s", qPrintable(nombre), qPrintable(e->second));
        return nullptr;
    }
    return servidores_.at(nombre).get();
}

void TstServidores::filas()
{
    QTest::addColumn<QString>("nombre");
    for (const char *n : {"radicale", "xandikos", "cyrus"})
        QTest::newRow(n) << QString::fromLatin1(n);
}

QString TstServidores::calendario(ServidorCalDav &s)
{
    return Telefono{s, {}}({QStringLiteral("crear"), QStringLiteral("agenda%1").arg(++n_)});
}

void TstServidores::agendaCompleta_data() { filas(); }

void TstServidores::agendaCompleta()
{
    // 50 tasks with details here (moments without a length among them, which
    // a server may refuse as written before), 10 events of the phone's with
    // rules, exceptions, alarms, zones and odd names there: each side gets
    // the other's, exactly, and then an idle sync is one request.
    QFETCH(QString, nombre);
    ServidorCalDav *s = servidor(nombre);
    if (!s)
        QFAIL("the server did not start (installed by scripts/packages.txt: see the warning above)");
    const QString col = calendario(*s);
    QVERIFY2(!col.isEmpty(), qPrintable(s->error()));
    Telefono tel{*s, col};
    Maquina a;
    QVector<Taviso> t;
    for (int i = 0; i < 50; ++i) {
        Taviso x = tarea(QStringLiteral("Tarea %1 con acentos: ñandú").arg(i, 2, 10, QLatin1Char('0')),
                         textofecha(QDate(2027, 1, 1).addDays(i)), i % 5 == 1 ? QStringLiteral("  :  ")
                                                                             : QStringLiteral("%1:30").arg(8 + i % 10, 2, 10, QLatin1Char('0')),
                         i % 2 ? QStringLiteral("X") : QStringLiteral(" "), i % 14 == 0 ? QStringLiteral("X") : QStringLiteral(" "),
                         QStringLiteral("EEESD").mid(i % 5, 1));
        if (i % 5 == 2)
            x.detalles.duracion = 90;
        if (i % 5 == 3) {
            x.detalles.hasta = QDate(2027, 6, 30);
            x.detalles.excepciones = {QDate(2027, 1, 1).addDays(i + 7)};
        }
        if (i % 5 == 4) {
            x.detalles.veces = 5;
            if (i % 2)
                x.detalles.antelacion = 15;  // with "Avisar": the alarm carries it
        }
        t << x;
    }
    a.escribir(t);
    {
        // The details, as the program keeps them beside the task file.
        TablaTareas tabla(reloj);
        tabla.cargar(a.datos());
        for (qsizetype i = 0; i < t.size(); ++i)
            QVERIFY(tabla.cambiar(tabla.idde(int(i)), t.at(i)));
        QVERIFY(tabla.guardar());
    }
    const QStringList unos{QStringLiteral("anadir"), col};
    QVERIFY(!tel(unos + QStringList{"t-simple", "Dentista", "2027-03-01T10:00"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t hasta", "Gimnasio", "2027-03-02T19:00", "FREQ=WEEKLY;UNTIL=20270601T000000Z"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-veces", "Pastilla", "2027-03-03T08:00", "FREQ=DAILY;COUNT=10"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-excepcion", "Clase", "2027-03-04T17:00", "FREQ=WEEKLY"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-alarma", "Llamar a mamá", "2027-03-05T12:00"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-zona", "Vuelo", "2027-03-06T09:00"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-dia", "Cumpleaños", "2027-03-07", "FREQ=YEARLY"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t.raro+nombre", "Nombre raro", "2027-03-08T08:15"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-ñ", "Eñe", "2027-03-09T08:15"}).isNull());
    QVERIFY(!tel(unos + QStringList{"t-terminada", "Hecha", "2027-03-10T08:15"}).isNull());
    QVERIFY(!tel({QStringLiteral("cambiar"), col, "t-excepcion", "excepcion", "2027-03-11T17:00", "t-alarma", "alarma", "30",
                  "t-zona", "zona", "2", "t-terminada", "terminar", "x"})
                 .isNull());

    ResultadoSync r = sincronizar(a, col);
    QVERIFY2(r.ok, qPrintable(r.error));
    QVERIFY2(r.noaceptadas.isEmpty(), qPrintable(r.resumen()));
    QCOMPARE(r.enviadas, 50);
    QCOMPARE(r.recibidas, 10);
    const QVector<Taviso> aqui = a.tareas();
    QCOMPARE(aqui.size(), 60);
    const QStringList lt = lineas(aqui);
    for (const char *l : {"Dentista|01/03/27|10:00| | |E", "Gimnasio|02/03/27|19:00| | |S", "Pastilla|03/03/27|08:00| | |D",
                          "Llamar a mamá|05/03/27|12:00|X| |E", "Vuelo|06/03/27|07:00| | |E", "Cumpleaños|07/03/27|  :  | | |A",
                          "Nombre raro|08/03/27|08:15| | |E", "Hecha|10/03/27|08:15| |X|E"})
        QVERIFY2(lt.contains(QString::fromUtf8(l)), l);
    for (const Taviso &x : aqui) {
        if (x.tarea == QLatin1String("Clase"))
            QCOMPARE(x.detalles.excepciones, QVector<QDate>{QDate(2027, 3, 11)});
        if (x.tarea == QLatin1String("Pastilla"))
            QCOMPARE(x.detalles.veces, 10);
        if (x.tarea == QLatin1String("Gimnasio"))
            QCOMPARE(x.detalles.hasta, QDate(2027, 5, 31));
        if (x.tarea == QLatin1String("Llamar a mamá"))
            QCOMPARE(x.detalles.antelacion, 30);
    }
    // There: every task with its details, and a moment still a moment.
    const QJsonObject ev = tel.listar();
    QCOMPARE(ev.size(), 60);
    for (auto it = ev.begin(); it != ev.end(); ++it) {
        const QJsonObject o = it.value().toObject();
        const QString texto = o.value(QLatin1String("texto")).toString();
        if (texto.startsWith(QLatin1String("Tarea 00")))
            QCOMPARE(o.value(QLatin1String("inicio")).toString(), QStringLiteral("2027-01-01T08:30:00"));
        if (texto.startsWith(QLatin1String("Tarea 03")))
            QCOMPARE(o.value(QLatin1String("regla")).toString(), QStringLiteral("FREQ=WEEKLY;UNTIL=20270630T235959"));
        if (texto.startsWith(QLatin1String("Tarea 09")))
            QCOMPARE(o.value(QLatin1String("disparos")).toArray(), QJsonArray{QStringLiteral("-PT15M")});
        if (texto.startsWith(QLatin1String("Tarea 05")))
            QCOMPARE(o.value(QLatin1String("fin")).toString(), QStringLiteral("20270106T133001"));
    }
    // And back, the same: nothing changes, one request.
    r = sincronizar(a, col);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas + r.recibidas + r.borradaslocales + r.borradasservidor, 0);
    QCOMPARE(r.peticiones, 1);
    Maquina b;
    r = sincronizar(b, col);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.recibidas, 60);
    QStringList conb;
    for (const Taviso &x : b.tareas())
        conb << lineadetalles(x);
    QStringList cona;
    for (const Taviso &x : a.tareas())
        cona << lineadetalles(x);
    conb.sort();
    cona.sort();
    QCOMPARE(conb, cona);
}

void TstServidores::rechazadaSola()
{
    // The server refuses one event, with its reason (as Cyrus words a
    // refusal): that task is marked with the server's words, every other
    // write goes and everything received is kept; it is not sent again
    // until it changes.
    ServidorCalDav *s = servidor(QStringLiteral("radicale"));
    const QString col = calendario(*s);
    QVERIFY2(!col.isEmpty(), qPrintable(s->error()));
    Telefono tel{*s, col};
    for (int i = 0; i < 3; ++i)
        QVERIFY(!tel({QStringLiteral("anadir"), col, QStringLiteral("tel-%1").arg(i), QStringLiteral("Del teléfono %1").arg(i),
                      QStringLiteral("2027-02-0%1T09:00").arg(i + 1)})
                     .isNull());
    Intermediario m(s->port());
    int puestas = 0;
    m.peticion = [&](const Intermediario::Peticion &p) -> std::optional<Intermediario::Respuesta> {
        if (p.metodo != "PUT")
            return std::nullopt;
        ++puestas;
        if (!p.cuerpo.contains("SUMMARY:Rechazada\r\n"))
            return std::nullopt;
        return Intermediario::propia(403, "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<D:error xmlns:D=\"DAV:\" "
                              "xmlns:C=\"urn:ietf:params:xml:ns:caldav\"><C:valid-calendar-data/><D:responsedescription>"
                              "DTEND must occur after DTSTART</D:responsedescription></D:error>");
    };
    const QString via = m.por(col);
    Maquina a;
    a.escribir({tarea(QStringLiteral("Uno"), QStringLiteral("01/03/27"), QStringLiteral("10:00")),
                tarea(QStringLiteral("Rechazada"), QStringLiteral("02/03/27"), QStringLiteral("10:00")),
                tarea(QStringLiteral("Tres"), QStringLiteral("03/03/27")), tarea(QStringLiteral("Cuatro"), QStringLiteral("04/03/27"))});
    ResultadoSync r = sincronizar(a, via);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 3);
    QCOMPARE(r.recibidas, 3);
    QCOMPARE(r.noaceptadas,
             QStringList{QStringLiteral("«Rechazada»: valid-calendar-data: DTEND must occur after DTSTART")});
    QVERIFY2(r.resumen().contains(QStringLiteral("1 no aceptadas por el servidor («Rechazada»: valid-calendar-data: DTEND "
                                                 "must occur after DTSTART)")),
             qPrintable(r.resumen()));
    QCOMPARE(a.tareas().size(), 7);
    QCOMPARE(tel.textos().size(), 6);
    QCOMPARE(rechazosdesync(a.estado()).value(QStringLiteral("Rechazada")),
             QStringLiteral("valid-calendar-data: DTEND must occur after DTSTART"));

    // Not sent again while it stays as it was.
    puestas = 0;
    r = sincronizar(a, via);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(puestas, 0);
    QCOMPARE(r.sinaceptar, 1);
    QVERIFY2(r.resumen().contains(QStringLiteral("1 siguen sin aceptar")), qPrintable(r.resumen()));

    // Changed, it goes, and the mark is gone.
    QVERIFY(a.cambiar(QStringLiteral("Rechazada"), [](Taviso &t) { t.tarea = QStringLiteral("Ya aceptada"); }));
    r = sincronizar(a, via);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    QCOMPARE(r.sinaceptar, 0);
    QVERIFY(r.noaceptadas.isEmpty());
    QCOMPARE(tel.textos().size(), 7);
    QVERIFY(rechazosdesync(a.estado()).isEmpty());
    QCOMPARE(sincronizar(a, via).peticiones, 1);
}

void TstServidores::soloElHost_data() { filas(); }

void TstServidores::soloElHost()
{
    // The user types the host and port alone: the calendars are found as
    // clients find them (the address, its well-known address, the
    // principal, its calendar home), a to-do list is never offered, and the
    // first sync goes to an event calendar.
    QFETCH(QString, nombre);
    ServidorCalDav *s = servidor(nombre);
    if (!s)
        QFAIL("the server did not start (installed by scripts/packages.txt: see the warning above)");
    const QString eventos = calendario(*s);
    QVERIFY2(!eventos.isEmpty(), qPrintable(s->error()));
    const QString tareas = Telefono{*s, {}}({QStringLiteral("crear-tareas"), QStringLiteral("pendientes%1").arg(++n_)});
    QVERIFY2(!tareas.isEmpty(), qPrintable(s->error()));
    AjustesSync a;
    a.servidor = QStringLiteral("127.0.0.1:%1").arg(s->port());
    a.usuario = kUsuario;
    a.clave = kClave;
    QList<CalendarioCalDav> cals;
    QString error;
    QVERIFY2(descubrircon(a, a.clave, {}, cals, error), qPrintable(error));
    QStringList urls;
    for (const CalendarioCalDav &c : cals)
        urls << clavehref(c.url.toString(QUrl::FullyEncoded));
    QVERIFY2(urls.contains(clavehref(eventos)), qPrintable(urls.join(' ')));
    // (Xandikos makes every calendar for every kind of object.)
    if (nombre != QLatin1String("xandikos"))
        QVERIFY2(!urls.contains(clavehref(tareas)), qPrintable(urls.join(' ')));

    Maquina m;
    m.escribir({tarea(QStringLiteral("Desde el host"), QStringLiteral("01/02/27"), QStringLiteral("10:00"))});
    const QString ajustes = m.dir.path() + QStringLiteral("/sincronizar.cfg");
    FicheroTareas fichero(m.datos(), reloj);
    const ResultadoSync r = sincronizarcon(a, ajustes, fichero, m.estado(), reloj);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    AjustesSync leidos;
    QVERIFY(leerajustessync(ajustes, leidos, error));
    QCOMPARE(clavehref(leidos.calendario), urls.first());
    QVERIFY(leidos.calendario.startsWith(QLatin1String("http://127.0.0.1:")));
}

void TstServidores::calendarioRehecho_data() { filas(); }

void TstServidores::calendarioRehecho()
{
    // The calendar is deleted and made again, empty, at the same address:
    // the server no longer knows our sync token. The sync notices; three
    // tasks of three missing there is a large deletion here, so it asks;
    // told no, it sends the three again, and says so; later syncs are idle.
    QFETCH(QString, nombre);
    ServidorCalDav *s = servidor(nombre);
    if (!s)
        QFAIL("the server did not start (installed by scripts/packages.txt: see the warning above)");
    const QString col = calendario(*s);
    QVERIFY2(!col.isEmpty(), qPrintable(s->error()));
    Telefono tel{*s, col};
    Maquina a;
    a.escribir({tarea(QStringLiteral("Uno"), QStringLiteral("01/02/27")), tarea(QStringLiteral("Dos"), QStringLiteral("02/02/27")),
                tarea(QStringLiteral("Tres"), QStringLiteral("03/02/27"), QStringLiteral("09:00"))});
    QVERIFY(sincronizar(a, col).ok);
    QCOMPARE(tel.textos().size(), 3);
    const QString otra = tel({QStringLiteral("rehacer"), col});
    QVERIFY2(clavehref(otra) == clavehref(col), qPrintable(otra + QStringLiteral(" ") + s->error()));
    QCOMPARE(tel.textos().size(), 0);

    Opciones o;
    ResultadoSync r = sincronizar(a, col);
    if (nombre != QLatin1String("cyrus")) {
        // Radicale and Xandikos answer our token for the empty new calendar
        // as for the old one with nothing changed (Radicale's token is the
        // hash of what the calendar holds, and ours was taken when it was
        // empty): the whole listing, compared the next day, finds it.
        QVERIFY2(r.ok, qPrintable(r.error));
        QCOMPARE(r.recuperadas + r.aborrar, 0);
        o.ahora = [] { return reloj().addDays(1); };
        r = sincronizar(a, col, o);
    }
    QVERIFY(!r.ok);
    QCOMPARE(r.aborrar, 3);
    QCOMPARE(r.perdidas, 3);
    QVERIFY2(r.error.contains(QStringLiteral("o se le enviarán otra vez")), qPrintable(r.error));
    QCOMPARE(tel.textos().size(), 0);
    QCOMPARE(a.tareas().size(), 3);
    o.reenviar = true;
    r = sincronizar(a, col, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.recuperadas, 3);
    QCOMPARE(r.borradaslocales, 0);
    QVERIFY2(r.resumen().contains(QStringLiteral("había perdido")), qPrintable(r.resumen()));
    QCOMPARE(tel.textos(), (QStringList{"Dos", "Tres", "Uno"}));
    QCOMPARE(textos(a.tareas()), (QStringList{"Dos", "Tres", "Uno"}));
    // The next day's whole listing: a deletion the phone made since is a
    // deletion here, not a loss.
    QVector<Taviso> mas = a.tareas();
    for (int i = 0; i < 5; ++i)
        mas << tarea(QStringLiteral("Más %1").arg(i), QStringLiteral("1%1/02/27").arg(i));
    a.escribir(mas);
    QVERIFY(sincronizar(a, col).ok);
    QVERIFY(!tel({QStringLiteral("borrar"), col, uidde(tel.listar(), QStringLiteral("Dos"))}).isNull());
    o.reenviar = false;
    o.ahora = [] { return reloj().addDays(2); };
    r = sincronizar(a, col, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.borradaslocales, 1);
    QCOMPARE(r.recuperadas, 0);
    QVERIFY(!textos(a.tareas()).contains(QStringLiteral("Dos")));
    QCOMPARE(tel.textos().size(), 7);
    r = sincronizar(a, col, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas + r.recibidas + r.borradaslocales + r.recuperadas, 0);
}

void TstServidores::puntosDeFallo_data()
{
    // A sync that merges (A), sends a change that conflicts (C), adds (B)
    // and deletes (D) fails at its request n (an error answer, or the
    // connection dropped); the next one works. Every request in turn on
    // Radicale, both ways; the writes around the merge on the others.
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<int>("n");
    QTest::addColumn<bool>("cortar");
    // n 0: every request goes, and the program is killed before it writes
    // the task file (the journal alone knows what the server has).
    for (int n = 0; n <= 7; ++n)
        for (bool cortar : {false, true})
            if (n || !cortar)
                QTest::newRow(qPrintable(n ? QStringLiteral("radicale, petición %1, %2").arg(n).arg(cortar ? "cortada" : "503")
                                           : QStringLiteral("radicale, matado tras escribir en el servidor")))
                    << QStringLiteral("radicale") << n << cortar;
    for (const char *s : {"xandikos", "cyrus"})
        for (int n : {3, 5, 7})
            QTest::newRow(qPrintable(QStringLiteral("%1, petición %2, cortada").arg(QLatin1String(s)).arg(n)))
                << QString::fromLatin1(s) << n << true;
}

void TstServidores::puntosDeFallo()
{
    QFETCH(QString, nombre);
    QFETCH(int, n);
    QFETCH(bool, cortar);
    ServidorCalDav *s = servidor(nombre);
    if (!s)
        QFAIL("the server did not start (installed by scripts/packages.txt: see the warning above)");
    const QString col = calendario(*s);
    QVERIFY2(!col.isEmpty(), qPrintable(s->error()));
    Telefono tel{*s, col};
    Intermediario m(s->port());
    const QString via = m.por(col);
    Maquina a;
    a.escribir({tarea(QStringLiteral("A"), QStringLiteral("10/01/27"), QStringLiteral("10:00")),
                tarea(QStringLiteral("C"), QStringLiteral("12/01/27"), QStringLiteral("12:00")),
                tarea(QStringLiteral("D"), QStringLiteral("13/01/27"), QStringLiteral("13:00"))});
    ResultadoSync r = sincronizar(a, via);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The phone changes A's text and moves C; here A and C move, B is
    // added and D deleted.
    const QJsonObject antes = tel.listar();
    QVERIFY(!tel({QStringLiteral("cambiar"), col, uidde(antes, "A"), "texto", "A del teléfono", uidde(antes, "C"), "inicio",
                  "2027-01-12T18:00"})
                 .isNull());
    QVERIFY(a.cambiar(QStringLiteral("A"), [](Taviso &t) { t.fecha = QStringLiteral("11/01/27"); }));
    QVERIFY(a.cambiar(QStringLiteral("C"), [](Taviso &t) { t.hora = QStringLiteral("15:00"); }));
    QVERIFY(a.quitar(QStringLiteral("D")));
    QVector<Taviso> t = a.tareas();
    t << tarea(QStringLiteral("B"), QStringLiteral("20/01/27"), QStringLiteral("20:00"));
    a.escribir(t);

    // 503: the server refuses request n. Cut: the server does it, and its
    // answer is lost with the connection (and with the one the network
    // library tries again at once).
    int vista = 0;
    m.peticion = [&](const Intermediario::Peticion &) -> std::optional<Intermediario::Respuesta> {
        if (++vista != n || cortar)
            return std::nullopt;
        return Intermediario::propia(503);
    };
    m.respuesta = [&](const Intermediario::Peticion &, Intermediario::Respuesta &r) {
        if (cortar && (vista == n || vista == n + 1))
            r.estado = -1;
    };
    Opciones o;
    o.limites.milisegundos = 10000;
    o.matar = n == 0;
    const ResultadoSync fallida = sincronizar(a, via, o);
    m.peticion = nullptr;
    m.respuesta = nullptr;
    // The failure happened (a lost answer may be mended by the sync itself:
    // the network library sends the request again, and the server's 412
    // tells that it has it).
    QVERIFY2(vista >= n, qPrintable(fallida.resumen()));
    QVERIFY2(!fallida.ok || cortar || n == 0, qPrintable(fallida.resumen()));
    if (n == 0) {
        // The program starts again: the state settled against the task file.
        QString error;
        QVERIFY2(abrirestado(a.estado(), huellafichero(a.datos()), error), qPrintable(error));
    }
    for (int i = 0; i < 2; ++i) {
        r = sincronizar(a, via);
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    // Both sides' edits, merged: A has the phone's text and this side's
    // day; C this side's time and a copy with the phone's; B is added and
    // D gone. Nothing doubled, nothing revived, and then idle.
    const QStringList esperadas{QStringLiteral("A del teléfono|11/01/27|10:00| | |E"), QStringLiteral("B|20/01/27|20:00| | |E"),
                                QStringLiteral("C (conflicto)|12/01/27|18:00| | |E"), QStringLiteral("C|12/01/27|15:00| | |E")};
    QCOMPARE(lineas(a.tareas()), esperadas);
    QCOMPARE(alla(tel.listar()), (QStringList{QStringLiteral("A del teléfono|2027-01-11T10:00:00"),
                                              QStringLiteral("B|2027-01-20T20:00:00"),
                                              QStringLiteral("C (conflicto)|2027-01-12T18:00:00"),
                                              QStringLiteral("C|2027-01-12T15:00:00")}));
    r = sincronizar(a, via);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.peticiones, 1);
}

QTEST_GUILESS_MAIN(TstServidores)
#include "tst_servidores.moc"
