// What a sync must never do, whatever the server says or whenever it stops:
// lose a task, double one, bring a deleted one back, rewrite a date the task
// file cannot hold, or work without end. Against a real Radicale, a
// go-between that makes it answer what it never would, and scripted servers.
#include "tests/mail/hostil.h"
#include "tests/support/radicale.h"
#include "tests/sync/intermediario.h"
#include "tests/sync/maquina.h"

#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QJsonArray>
#include <QtTest>

#include <csignal>

namespace {


// Tells a calendar-multiget REPORT from other REPORTs and requests by its method and a substring
// of the body. The hooks below use it so that they change only the answer that carries event data,
// and leave the listing and any PUT untouched.
bool esmultiget(const Intermediario::Peticion &p)
{
    return p.metodo == "REPORT" && p.cuerpo.contains("calendar-multiget");
}



} // namespace

// Every test row runs on a calendar of its own and a go-between of its own, both built in init().
// Hooks set by one test therefore never reach the next.
class TstSincronizacionSegura : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void multigetQueOmite_data();
    void multigetQueOmite();
    void muchasBajasPreguntan();
    void hrefsConOtraGrafia_data();
    void hrefsConOtraGrafia();
    void zonaQueCambiaCadaMinuto();
    void escrituraRechazadaYBorrado();
    void matadoAMitad_data();
    void matadoAMitad();
    void fechasQueElFicheroNoNombra();
    void masSinFin();
    void peticionesAcotadas();
    void borradoDeshechoNoSeBorra_data();
    void borradoDeshechoNoSeBorra();
    void detallesSeQuedanAqui();
    void deshechoTrasSincronizarVuelveConSuUid();

private:
    // Runs the phone-side helper on this fixture's server and calendar with the given arguments.
    // The tests read a null result as a failed command.
    QString phone(const QStringList &args) { return Telefono{r_, col_}(args); }
    // The phone's view of the calendar as JSON keyed by event UID. The tests read each value's
    // "texto", "inicio", "regla", "lugar" and "disparos" fields.
    QJsonObject telefono() { return Telefono{r_, col_}.listar(); }
    QStringList textosTelefono() { return Telefono{r_, col_}.textos(); }

    RadicaleFixture r_;
    std::unique_ptr<Intermediario> m_;  // every sync goes through it; hooks off unless set
    QString col_;   // the calendar, straight (the phone)
    QString via_;   // the same through the go-between (the program)
    // Counts the calendars made so far, so each row gets a fresh name such as "segura1", "segura2"
    // and so on, and never sees events left by an earlier test.
    int n_ = 0;
};

// TZ is set to UTC before the server starts, so times are read in UTC. For example, 09:00 at +0200
// in zonaQueCambiaCadaMinuto is expected back as 07:00.
void TstSincronizacionSegura::initTestCase()
{
    qputenv("TZ", "UTC");
    QVERIFY2(r_.start(), qPrintable(r_.error()));
    QVERIFY(r_.addUser(kUsuario, kClave));
}

// Runs before every test and every data row. It makes a new calendar, then a new go-between on
// Radicale's port. via_ is the calendar's URL as seen through that go-between.
void TstSincronizacionSegura::init()
{
    col_ = phone({QStringLiteral("crear"), QStringLiteral("segura%1").arg(++n_)});
    QVERIFY2(!col_.isEmpty(), qPrintable(r_.error()));
    m_ = std::make_unique<Intermediario>(r_.port());
    via_ = m_->por(col_);
}

// Two rows run the same test body: one with sync-collection tokens and one comparing etags.
void TstSincronizacionSegura::multigetQueOmite_data()
{
    QTest::addColumn<bool>("token");
    QTest::newRow("sync-collection") << true;
    QTest::newRow("etags") << false;
}

void TstSincronizacionSegura::multigetQueOmite()
{
    // The listing shows 13 changed events; the multiget gives none of them
    // (an empty 207). Nothing is deleted here: they are read next time.
    QFETCH(bool, token);
    Opciones o;
    o.token = token;
    Maquina a, b;
    QVector<Taviso> t;
    // The dates run 01/01/27 to 13/01/27: i + 1 is padded to two digits, so i = 0 gives "01".
    for (int i = 0; i < 13; ++i)
        t << tarea(QStringLiteral("Tarea %1").arg(i), QStringLiteral("%1/01/27").arg(i + 1, 2, 10, QLatin1Char('0')));
    a.escribir(t);
    QVERIFY(sincronizar(a, via_, o).ok);
    QVERIFY(sincronizar(b, via_, o).ok);
    // b moves every task to 08:00 and uploads them. After this the server holds 13 versions that a
    // has not seen yet.
    for (int i = 0; i < 13; ++i)
        QVERIFY(b.cambiar(QStringLiteral("Tarea %1").arg(i), [](Taviso &x) { x.hora = QStringLiteral("08:00"); }));
    QVERIFY(sincronizar(b, via_, o).ok);
    // And two made here meanwhile.
    t = a.tareas();
    t << tarea(QStringLiteral("Hecha aquí"), QStringLiteral("01/02/27")) << tarea(QStringLiteral("Otra de aquí"), QStringLiteral("02/02/27"));
    a.escribir(t);

    // Only the multiget answer is emptied. The listing still names the 13 changed events and the
    // PUTs still pass, which is why enviadas is 2 while norecibidas is 13.
    m_->respuesta = [](const Intermediario::Peticion &p, Intermediario::Respuesta &r) {
        if (esmultiget(p))
            r.cuerpo = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"/>";
    };
    ResultadoSync r = sincronizar(a, via_, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.borradaslocales, 0);
    QCOMPARE(r.norecibidas, 13);
    QCOMPARE(r.enviadas, 2);
    QVERIFY2(r.resumen().contains(QStringLiteral("13 no recibidas")), qPrintable(r.resumen()));
    // a keeps its old copies of the 13 tasks rather than dropping them, so its count stays at 13 +
    // 2.
    QCOMPARE(a.tareas().size(), 15);
    QCOMPARE(textosTelefono().size(), 15);

    // Given at last: received, none lost, none doubled.
    m_->respuesta = nullptr;
    r = sincronizar(a, via_, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.recibidas, 13);
    QCOMPARE(r.norecibidas, 0);
    QVERIFY(sincronizar(b, via_, o).ok);
    QCOMPARE(lineas(a.tareas()), lineas(b.tareas()));
    QCOMPARE(a.tareas().size(), 15);
    // Tarea 3 carries its date 04/01/27 and b's 08:00, which proves the newer version replaced the
    // old one instead of sitting beside it.
    QVERIFY(lineas(a.tareas()).contains(QStringLiteral("Tarea 3|04/01/27|08:00| | |E")));
}

void TstSincronizacionSegura::muchasBajasPreguntan()
{
    // A listing that suddenly holds nothing would delete every task here:
    // the sync stops and asks; said yes, it deletes them.
    Maquina a;
    QVector<Taviso> t;
    for (int i = 0; i < 30; ++i)
        t << tarea(QStringLiteral("Tarea %1").arg(i), QStringLiteral("01/03/27"));
    a.escribir(t);
    Opciones o;
    // In etags mode the listing comes from a Depth: 1 PROPFIND, and that is the request the hook
    // empties.
    o.token = false;
    QVERIFY(sincronizar(a, via_, o).ok);
    // A byte snapshot of the task file, used to prove that the refused sync wrote nothing locally.
    const QByteArray datos = bytes(a.datos());

    m_->respuesta = [](const Intermediario::Peticion &p, Intermediario::Respuesta &r) {
        if (p.metodo == "PROPFIND" && p.cabeceras.contains("Depth: 1"))
            r.cuerpo = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"/>";
    };
    ResultadoSync r = sincronizar(a, via_, o);
    QVERIFY(!r.ok);
    // aborrar reports how many deletions were held back, here all 30.
    QCOMPARE(r.aborrar, 30);
    QVERIFY2(r.error.contains(QStringLiteral("borraría aquí 30 de tus 30 tareas")), qPrintable(r.error));
    QCOMPARE(bytes(a.datos()), datos);
    QCOMPARE(textosTelefono().size(), 30);  // nothing written there either

    // The same empty listing, now with consent, goes ahead and deletes.
    o.permitirbajas = true;
    r = sincronizar(a, via_, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.borradaslocales, 30);
    QVERIFY(a.tareas().isEmpty());

    // A few are deleted unasked.
    QVERIFY(demasiadasbajas(21, 1000));
    QVERIFY(!demasiadasbajas(20, 1000));
    QVERIFY(demasiadasbajas(2, 4));
    QVERIFY(!demasiadasbajas(1, 1));
}

void TstSincronizacionSegura::hrefsConOtraGrafia_data()
{
    QTest::addColumn<bool>("token");
    QTest::newRow("sync-collection") << true;
    QTest::newRow("etags") << false;
}

void TstSincronizacionSegura::hrefsConOtraGrafia()
{
    // The listing writes "%40", the multiget "@": one URL, both legal.
    QFETCH(bool, token);
    // Each UID contains '@', so its href can be spelled with either '@' or "%40".
    for (int i = 0; i < 5; ++i)
        QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("cita-%1@telefono").arg(i),
                        QStringLiteral("Cita %1").arg(i), QStringLiteral("2027-01-1%1T09:00").arg(i)}).isNull());
    // Every href in every answer is rewritten. The multiget spells '@', while the listing and all
    // other answers spell "%40", so the two never match byte for byte.
    m_->respuesta = [](const Intermediario::Peticion &p, Intermediario::Respuesta &r) {
        // Group 2 is the href text, whatever namespace prefix the tag carries, or none.
        static const QRegularExpression href(QStringLiteral("<([A-Za-z0-9]+:)?href>([^<]*)</([A-Za-z0-9]+:)?href>"));
        QString cuerpo = QString::fromUtf8(r.cuerpo);
        QString salida;
        qsizetype desde = 0;
        for (auto it = href.globalMatch(cuerpo); it.hasNext();) {
            const auto c = it.next();
            QString h = c.captured(2);
            if (esmultiget(p))
                h.replace(QStringLiteral("%40"), QStringLiteral("@"));
            else
                h.replace(QStringLiteral("@"), QStringLiteral("%40"));
            // Copies the text between the previous href and this one, then the rewritten href.
            // desde moves past the match so the next copy starts there.
            salida += cuerpo.mid(desde, c.capturedStart(2) - desde) + h;
            desde = c.capturedEnd(2);
        }
        // Appends whatever follows the last href. A body with no href comes back unchanged.
        r.cuerpo = (salida + cuerpo.mid(desde)).toUtf8();
    };
    Maquina a;
    Opciones o;
    o.token = token;
    const ResultadoSync r = sincronizar(a, via_, o);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.recibidas, 5);
    QCOMPARE(r.norecibidas, 0);
    QCOMPARE(textos(a.tareas()), (QStringList{"Cita 0", "Cita 1", "Cita 2", "Cita 3", "Cita 4"}));
    // And then idle: the hrefs met.
    const ResultadoSync q = sincronizar(a, via_, o);
    QVERIFY2(q.ok, qPrintable(q.error));
    // A sum of zero means the second sync matched both spellings to the same five events, with
    // nothing sent, received or deleted.
    QCOMPARE(q.recibidas + q.enviadas + q.borradaslocales + q.borradasservidor, 0);
}

void TstSincronizacionSegura::zonaQueCambiaCadaMinuto()
{
    // An event whose time zone changes every minute since 1970: read with
    // the offset it writes, at once.
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("z"), QStringLiteral("Reunión"),
                    QStringLiteral("2027-02-01T09:00")}).isNull());
    // A zone whose rule repeats every minute from 1970, with both offsets at +0200. Expanding it
    // up to 2027 would take millions of steps.
    const QByteArray hostil = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hostil//ES\r\n"
                              "BEGIN:VTIMEZONE\r\nTZID:Minuto\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                              "RRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0200\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\n"
                              "END:VTIMEZONE\r\nBEGIN:VEVENT\r\nUID:z\r\nDTSTAMP:20261213T100000Z\r\n"
                              "DTSTART;TZID=Minuto:20270201T090000\r\nSUMMARY:Reunión\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
    // Captures hostil by reference. The hook lives only while this test runs.
    m_->respuesta = [&](const Intermediario::Peticion &p, Intermediario::Respuesta &r) {
        if (!esmultiget(p))
            return;
        // Replaces everything from the first BEGIN:VCALENDAR through the last END:VCALENDAR; 13 is
        // the length of "END:VCALENDAR". The calendar holds only the event "z", so exactly that
        // event is swapped.
        const qsizetype a = r.cuerpo.indexOf("BEGIN:VCALENDAR"), b = r.cuerpo.lastIndexOf("END:VCALENDAR");
        if (a >= 0 && b > a)
            r.cuerpo = r.cuerpo.left(a) + hostil + r.cuerpo.mid(b + 13);
    };
    Maquina a;
    QElapsedTimer reloj;
    reloj.start();
    const ResultadoSync r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Twenty seconds bounds the whole sync, zone handling included.
    QVERIFY2(reloj.elapsed() < 20000, "a zone worked out without bound");
    QCOMPARE(r.inexactas, 1);
    // 09:00 at +0200 becomes 07:00 because TZ is UTC.
    QCOMPARE(lineas(a.tareas()), QStringList{QStringLiteral("Reunión|01/02/27|07:00| | |E")});
}

void TstSincronizacionSegura::escrituraRechazadaYBorrado()
{
    // A first sync fails half-way (the server refuses one PUT); then X is
    // deleted here and Y added on the same day and hour. Nothing doubles,
    // nothing comes back: what reached the server is known.
    Maquina a;
    // X and the later Y share both the day and the hour, so the two could be taken for one
    // another.
    QVector<Taviso> t{tarea(QStringLiteral("X"), QStringLiteral("10/01/27"), QStringLiteral("10:00")),
                      tarea(QStringLiteral("P"), QStringLiteral("11/01/27"))};
    for (int i = 0; i < 4; ++i)
        t << tarea(QStringLiteral("Nueva %1").arg(i), QStringLiteral("12/01/27"));
    a.escribir(t);
    int puts = 0;
    // puts is counted across the whole sync. The fourth PUT is answered 500 by the go-between
    // itself. nullopt lets a request through to Radicale.
    m_->peticion = [&](const Intermediario::Peticion &p) -> std::optional<Intermediario::Respuesta> {
        if (p.metodo == "PUT" && ++puts == 4)
            return Intermediario::propia(500);
        return std::nullopt;
    };
    const ResultadoSync fallida = sincronizar(a, via_);
    QVERIFY(!fallida.ok);
    QVERIFY2(fallida.error.contains(QStringLiteral("500")), qPrintable(fallida.error));
    // Those already on their way when the refusal came went too.
    const qsizetype llegadas = textosTelefono().size();
    // Six PUTs with the fourth refused: three landed before it and up to two more may have been in
    // flight, so 3 to 5.
    QVERIFY2(llegadas >= 3 && llegadas <= 5, qPrintable(QString::number(llegadas)));

    m_->peticion = nullptr;
    QVERIFY(a.quitar(QStringLiteral("X")));
    t = a.tareas();
    t << tarea(QStringLiteral("Y"), QStringLiteral("10/01/27"), QStringLiteral("10:00"));
    a.escribir(t);
    // Two syncs let both sides settle before the comparison.
    for (int i = 0; i < 2; ++i) {
        const ResultadoSync r = sincronizar(a, via_);
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    // X is gone and Y is present once, with no revived X and no Y doubled through X's slot.
    const QStringList esperadas{"Nueva 0", "Nueva 1", "Nueva 2", "Nueva 3", "P", "Y"};
    QCOMPARE(textos(a.tareas()), esperadas);
    QCOMPARE(textosTelefono(), esperadas);
    // A single request means a third sync finds nothing to do.
    QCOMPARE(sincronizar(a, via_).peticiones, 1);
}

void TstSincronizacionSegura::matadoAMitad_data()
{
    // Five calendars of six rounds: 30 syncs killed at random points.
    QTest::addColumn<quint32>("semilla");
    // Fixed seeds make a failing row repeat the same deletions and kill times.
    for (quint32 s : {11u, 23u, 37u, 41u, 59u})
        QTest::newRow(qPrintable(QStringLiteral("semilla %1").arg(s))) << s;
}

void TstSincronizacionSegura::matadoAMitad()
{
    // Each round: 20 tasks added and one deleted here, 20 events added and
    // one deleted on the phone, then a sync killed with SIGKILL at a random
    // moment. At the end (two whole syncs): nothing doubled, nothing
    // revived, every deletion kept on both sides.
    QFETCH(quint32, semilla);
    QRandomGenerator azar(semilla);
    Maquina a;
    // The expected outcome. Every text added on either side enters vivas, and a deletion moves it
    // to borradas.
    QSet<QString> borradas, vivas;
    // Runs the sync program on the task folder and sends it SIGKILL if it is not done within ms.
    // It then waits for the process to be reaped. It returns false only when the program never
    // starts.
    auto sincronizarmatando = [&](int ms) {
        QProcess p;
        p.setProcessChannelMode(QProcess::ForwardedChannels);
        p.start(QStringLiteral(BRUNAVELO_SINCRONIZARCARPETA), {a.dir.path(), col_, kUsuario, kClave});
        if (!p.waitForStarted(10000))
            return false;
        if (!p.waitForFinished(ms))
            ::kill(pid_t(p.processId()), SIGKILL);
        p.waitForFinished(10000);
        return true;
    };
    for (int ronda = 0; ronda < 6; ++ronda) {
        // The program starts (the state settled), then the user's changes.
        QString error;
        QVERIFY2(abrirestado(a.estado(), huellafichero(a.datos()), error), qPrintable(error));
        QVector<Taviso> t = a.tareas();
        // In round 0 there is nothing yet to delete here.
        if (!t.isEmpty()) {
            const qsizetype i = azar.bounded(int(t.size()));
            borradas.insert(t.at(i).tarea);
            vivas.remove(t.at(i).tarea);
            t.remove(i);
        }
        for (int i = 0; i < 20; ++i) {
            const QString texto = QStringLiteral("L%1-%2").arg(ronda).arg(i);
            // Twenty tasks dated 01/02/27 to 20/02/27 at 09:30, each text unique per round, e.g.
            // "L2-7".
            t << tarea(texto, QStringLiteral("%1/02/27").arg(i + 1, 2, 10, QLatin1Char('0')), QStringLiteral("09:30"));
            vivas.insert(texto);
        }
        a.escribir(t);
        const QString prefijo = QStringLiteral("T%1").arg(ronda);
        // The phone adds prefix-0 to prefix-19 and is given a random number below 1000. Its JSON
        // may name in "borrado" an event it removed, which is empty when it removed none.
        const QJsonObject lote = QJsonDocument::fromJson(
            phone({QStringLiteral("lote"), col_, prefijo, QStringLiteral("20"), QString::number(azar.generate() % 1000)}).toUtf8())
                                     .object();
        QVERIFY(!lote.isEmpty());
        for (int i = 0; i < 20; ++i)
            vivas.insert(QStringLiteral("%1-%2").arg(prefijo).arg(i));
        const QString fuera = lote.value(QLatin1String("borrado")).toString();
        if (!fuera.isEmpty()) {
            borradas.insert(fuera);
            vivas.remove(fuera);
        }
        // bounded(20, 400) gives a kill time from 20 to 399 ms.
        QVERIFY(sincronizarmatando(int(azar.bounded(20, 400))));
    }
    QString error;
    QVERIFY2(abrirestado(a.estado(), huellafichero(a.datos()), error), qPrintable(error));
    for (int i = 0; i < 2; ++i) {
        // The final syncs go straight to the calendar, with no go-between.
        const ResultadoSync r = sincronizar(a, col_);
        QVERIFY2(r.ok, qPrintable(r.error));
    }
    const QStringList aqui = textos(a.tareas()), alla = textosTelefono();
    // Sorted so it can be compared with the two task lists.
    QStringList esperadas(vivas.cbegin(), vivas.cend());
    esperadas.sort();
    // Names any doubled or unexpected task before the comparison fails, and marks those that had
    // been deleted.
    for (const QString &x : aqui)
        if (aqui.count(x) > 1 || !vivas.contains(x))
            qWarning("aquí de más: %s%s", qPrintable(x), borradas.contains(x) ? " (borrada)" : "");
    QCOMPARE(aqui, esperadas);
    QCOMPARE(alla, esperadas);
    QCOMPARE(sincronizar(a, col_).peticiones, 1);
}

void TstSincronizacionSegura::fechasQueElFicheroNoNombra()
{
    // Years that two digits cannot name around 2026 are kept: shown with
    // four, never written back otherwise; a time added to a birthday from
    // 1950 keeps 1950.
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("abuela"), QStringLiteral("Cumpleaños de la abuela"),
                    QStringLiteral("1950-03-12"), QStringLiteral("FREQ=YEARLY")}).isNull());
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("viejo"), QStringLiteral("Viejo"),
                    QStringLiteral("1900-01-01T10:00")}).isNull());
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("futuro"), QStringLiteral("Futuro"),
                    QStringLiteral("2150-06-01")}).isNull());
    QVERIFY(!phone({QStringLiteral("anadir"), col_, QStringLiteral("uno"), QStringLiteral("Año uno"),
                    QStringLiteral("0001-01-01")}).isNull());
    Maquina a;
    // A two-digit year, which the task file can name itself.
    a.escribir({tarea(QStringLiteral("Mía"), QStringLiteral("05/05/05"))});
    ResultadoSync r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The four phone events whose years need four digits are counted as inexact.
    QCOMPARE(r.inexactas, 4);
    // "  :  " is the empty time. Dates the file cannot hold in two digits show with four.
    QCOMPARE(lineas(a.tareas()), (QStringList{QStringLiteral("Año uno|01/01/0001|  :  | | |E"),
                                             QStringLiteral("Cumpleaños de la abuela|12/03/1950|  :  | | |A"),
                                             QStringLiteral("Futuro|01/06/2150|  :  | | |E"),
                                             QStringLiteral("Mía|05/05/05|  :  | | |E"),
                                             QStringLiteral("Viejo|01/01/1900|10:00| | |E")}));
    // The file keeps Mía's own two-digit date.
    QVERIFY(bytes(a.datos()).contains("\r\n05/05/05\r\n"));
    // Reading four-digit dates causes no write-back.
    QCOMPARE(sincronizar(a, col_).enviadas, 0);

    QVERIFY(a.cambiar(QStringLiteral("Cumpleaños de la abuela"), [](Taviso &t) { t.hora = QStringLiteral("09:00"); }));
    QVERIFY(a.cambiar(QStringLiteral("Viejo"), [](Taviso &t) { t.tarea = QStringLiteral("Muy viejo"); }));
    r = sincronizar(a, col_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // Only the two tasks edited here are sent.
    QCOMPARE(r.enviadas, 2);
    const QJsonObject tel = telefono();
    // Adding a time keeps the 1950 start and the yearly rule instead of moving them to a two-digit
    // year.
    QCOMPARE(tel.value(QLatin1String("abuela")).toObject().value(QLatin1String("inicio")).toString(),
             QStringLiteral("1950-03-12T09:00:00"));
    QCOMPARE(tel.value(QLatin1String("abuela")).toObject().value(QLatin1String("regla")).toString(),
             QStringLiteral("FREQ=YEARLY"));
    QCOMPARE(tel.value(QLatin1String("viejo")).toObject().value(QLatin1String("inicio")).toString(),
             QStringLiteral("1900-01-01T10:00:00"));
    QCOMPARE(tel.value(QLatin1String("viejo")).toObject().value(QLatin1String("texto")).toString(), QStringLiteral("Muy viejo"));
    // The untouched events keep their date-only starts.
    QCOMPARE(tel.value(QLatin1String("futuro")).toObject().value(QLatin1String("inicio")).toString(), QStringLiteral("2150-06-01"));
    QCOMPARE(tel.value(QLatin1String("uno")).toObject().value(QLatin1String("inicio")).toString(), QStringLiteral("0001-01-01"));
    QCOMPARE(sincronizar(a, col_).peticiones, 1);
}

void TstSincronizacionSegura::masSinFin()
{
    // A calendar whose sync report says "more" (507) for ever: an error
    // after a bounded number of requests, never "Sincronizado".
    Hostil h([](Hostil::Conexion &c) {
        bool ok = true;
        // Reads the request line, then header lines up to the first empty line. The body is never
        // read, and a failed read ends the loop.
        const QByteArray primera = c.line(&ok);
        while (ok && !c.line(&ok).isEmpty()) {
        }
        // Static, so the count survives across connections and every 507 answer carries a new
        // token.
        static int n = 0;
        QByteArray cuerpo;
        // PROPFIND gets a calendar that offers sync-collection. Every other request gets 507 with
        // a fresh token, so the client is always told there is more.
        if (primera.startsWith("PROPFIND"))
            cuerpo = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                     "<D:response><D:href>/ana/agenda/</D:href><D:propstat><D:prop>"
                     "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
                     "<D:supported-report-set><D:supported-report><D:report><D:sync-collection/></D:report>"
                     "</D:supported-report></D:supported-report-set></D:prop>"
                     "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response></D:multistatus>";
        else
            cuerpo = "<?xml version=\"1.0\"?><D:multistatus xmlns:D=\"DAV:\"><D:response><D:href>/ana/agenda/</D:href>"
                     "<D:status>HTTP/1.1 507 Insufficient Storage</D:status></D:response>"
                     "<D:sync-token>http://hostil/" + QByteArray::number(++n) + "</D:sync-token></D:multistatus>";
        // Connection: close makes each request open its own connection, so connections() counts
        // requests.
        c.send("HTTP/1.1 207 Multi-Status\r\nContent-Type: application/xml\r\nConnection: close\r\nContent-Length: "
               + QByteArray::number(cuerpo.size()) + "\r\n\r\n" + cuerpo);
        c.closed(2000);
    });
    Maquina a;
    a.escribir({tarea(QStringLiteral("Mía"), QStringLiteral("01/01/27"))});
    const QByteArray antes = bytes(a.datos());
    const ResultadoSync r = sincronizar(a, QStringLiteral("http://127.0.0.1:%1/ana/agenda/").arg(h.port()));
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("sin fin")), qPrintable(r.error));
    QVERIFY2(!r.resumen().startsWith(QStringLiteral("Sincronizado")), qPrintable(r.resumen()));
    // The number of requests may exceed the default partes limit by at most two.
    QVERIFY2(h.connections() <= LimitesCalDav().partes + 2, qPrintable(QString::number(h.connections())));
    QCOMPARE(bytes(a.datos()), antes);
}

void TstSincronizacionSegura::peticionesAcotadas()
{
    // A sync that would need more requests than its bound stops with an
    // error, the tasks here as they were.
    Maquina a;
    QVector<Taviso> t;
    for (int i = 0; i < 10; ++i)
        t << tarea(QStringLiteral("Tarea %1").arg(i), QStringLiteral("01/03/27"));
    a.escribir(t);
    Opciones o;
    // A bound of six requests, fewer than the ten uploads need.
    o.limites.peticiones = 6;
    const ResultadoSync r = sincronizar(a, col_, o);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("demasiadas peticiones")), qPrintable(r.error));
    // The sync stops exactly at the bound.
    QCOMPARE(r.peticiones, 6);
    QCOMPARE(a.tareas().size(), 10);
    // What did reach the server is known: the next sync sends only the rest.
    const ResultadoSync s = sincronizar(a, col_);
    QVERIFY2(s.ok, qPrintable(s.error));
    QCOMPARE(textosTelefono().size(), 10);
    // The expected count takes four of the six requests as uploads that landed, so 10 − 4 = 6
    // remain to send.
    QCOMPARE(s.enviadas, 10 - (6 - 2));
}

void TstSincronizacionSegura::borradoDeshechoNoSeBorra_data()
{
    QTest::addColumn<bool>("deshacer");
    QTest::newRow("deleted: the phone loses it") << false;
    QTest::newRow("deleted and undone: the phone keeps it") << true;
}

void TstSincronizacionSegura::borradoDeshechoNoSeBorra()
{
    QFETCH(bool, deshacer);
    Maquina a;
    a.escribir({tarea(QStringLiteral("Cena de Navidad"), QStringLiteral("24/12/26"), QStringLiteral("21:00")),
                tarea(QStringLiteral("Aniversario de boda"), QStringLiteral("10/03/26"), QStringLiteral("  :  "),
                      QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("A"))});
    QVERIFY(sincronizar(a, via_).ok);
    QCOMPARE(textosTelefono(), (QStringList{"Aniversario de boda", "Cena de Navidad"}));
    {
        // The program deletes it (into the bin), and perhaps undoes that.
        TablaTareas t(reloj);
        t.cargar(a.datos());
        QVERIFY(t.aviso().isEmpty());
        // Deletes the first id in the table's order. Exactly one task is removed.
        QCOMPARE(t.borrar({t.ids().value(0)}), 1);
        if (deshacer)
            QCOMPARE(t.deshacer(), 1);
    }
    const ResultadoSync r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // An undone deletion removes nothing on the server, and the restored task is not sent again as
    // new.
    QCOMPARE(r.borradasservidor, deshacer ? 0 : 1);
    QCOMPARE(r.enviadas, 0);
    QCOMPARE(textosTelefono().size(), deshacer ? 2 : 1);
    QCOMPARE(a.tareas().size(), deshacer ? 2 : 1);
}

void TstSincronizacionSegura::detallesSeQuedanAqui()
{
    // A task with details (kept beside the task file) syncs once, the
    // details in its event, and keeps them when the phone changes its text.
    Maquina a;
    a.escribir({tarea(QStringLiteral("Clase de inglés"), QStringLiteral("14/12/26"), QStringLiteral("18:00"),
                      QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("D"))});
    // Details that run daily until 18 December, with a 30-minute warning.
    Detalles d;
    d.hasta = QDate(2026, 12, 18);
    d.antelacion = 30;
    {
        TablaTareas t(reloj);
        t.cargar(a.datos());
        // Edits a copy of the task, then stores it back and saves.
        Taviso x = *t.textos(t.idde(0));
        x.detalles = d;
        QVERIFY(t.cambiar(t.idde(0), x));
        QVERIFY(t.guardar());
    }
    ResultadoSync r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // A second sync sends nothing and receives nothing, so the details stored beside the file do
    // not make the task look changed.
    QCOMPARE(r.enviadas, 0);
    QCOMPARE(r.recibidas, 0);
    const QStringList uids = telefono().keys();
    QCOMPARE(uids.size(), 1);
    const QJsonObject ev = telefono().value(uids.first()).toObject();
    // hasta becomes UNTIL at the end of that day. antelacion 30 becomes an alarm 30 minutes
    // before, "-PT30M".
    QCOMPARE(ev.value(QLatin1String("regla")).toString(), QStringLiteral("FREQ=DAILY;UNTIL=20261218T235959"));
    QCOMPARE(ev.value(QLatin1String("disparos")).toArray(), QJsonArray{QStringLiteral("-PT30M")});
    QVERIFY(!phone({QStringLiteral("cambiar"), col_, uids.first(), QStringLiteral("texto"),
                    QStringLiteral("Clase de inglés (B2)")}).isNull());
    r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    // The phone's new text comes back as a received change.
    QCOMPARE(r.recibidas, 1);
    TablaTareas t(reloj);
    t.cargar(a.datos());
    QCOMPARE(t.aviso(), QString());
    QCOMPARE(t.size(), 1);
    QCOMPARE(t.textos(t.idde(0))->tarea, QStringLiteral("Clase de inglés (B2)"));
    // The details survive the phone's edit even though the event now carries new text.
    QCOMPARE(t.textos(t.idde(0))->detalles, d);
}

// A deletion a sync already spread, then undone here: the next sync puts
// the same event back (its UID, and what the phone had added to it), not a
// new one.
void TstSincronizacionSegura::deshechoTrasSincronizarVuelveConSuUid()
{
    Maquina a;
    a.escribir({tarea(QStringLiteral("Cena de Navidad"), QStringLiteral("24/12/26"), QStringLiteral("21:00")),
                tarea(QStringLiteral("Aniversario de boda"), QStringLiteral("10/03/26"), QStringLiteral("  :  "),
                      QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("A"))});
    QVERIFY(sincronizar(a, via_).ok);
    QString uid;
    const QJsonObject antes = telefono();
    // Finds the UID of the anniversary by its text.
    for (auto it = antes.constBegin(); it != antes.constEnd(); ++it)
        if (it.value().toObject().value(QLatin1String("texto")).toString() == QLatin1String("Aniversario de boda"))
            uid = it.key();
    QVERIFY(!uid.isEmpty());
    // The place "Casa" exists only on the server. The sync after this makes it known here.
    QVERIFY(!phone({QStringLiteral("cambiar"), col_, uid, QStringLiteral("lugar"), QStringLiteral("Casa")}).isNull());
    QVERIFY(sincronizar(a, via_).ok);

    TablaTareas t(reloj);
    t.cargar(a.datos());
    IdTarea id = 0;
    for (IdTarea x : t.ids())
        if (t.textos(x)->tarea == QLatin1String("Aniversario de boda"))
            id = x;
    // The deletion is made with the table still loaded from the file.
    QCOMPARE(t.borrar({id}), 1);
    ResultadoSync r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.borradasservidor, 1);
    QVERIFY(!telefono().contains(uid));

    // Reloads the file the sync rewrote before undoing.
    t.cargar(a.datos());
    QCOMPARE(t.deshacer(), 1);
    r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 1);
    const QJsonObject tel = telefono();
    QCOMPARE(tel.size(), 2);
    QVERIFY2(tel.contains(uid), qPrintable(QStringList(tel.keys()).join(' ')));
    QCOMPARE(tel.value(uid).toObject().value(QLatin1String("texto")).toString(), QStringLiteral("Aniversario de boda"));
    // The restored event carries the place that only the phone had set.
    QCOMPARE(tel.value(uid).toObject().value(QLatin1String("lugar")).toString(), QStringLiteral("Casa"));
    // And it stays one event.
    r = sincronizar(a, via_);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.enviadas, 0);
    QCOMPARE(telefono().size(), 2);
}

// A test main without a GUI application.
QTEST_GUILESS_MAIN(TstSincronizacionSegura)
#include "tst_sincronizacionsegura.moc"
