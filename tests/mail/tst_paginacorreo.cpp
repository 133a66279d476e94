// The "Correo" page built alone, on a stand-in of the program: its accounts
// files, its settings, and what it asks of the program while it checks and
// reads mail.
#include "base/inifile.h"
#include "mail/core/cartero.h"
#include "mail/core/cuentas.h"
#include "mail/core/pop3.h"
#include "mail/paginacorreo.h"
#include "tests/mail/hostil.h"
#include "tests/support/anfitrionfalso.h"
#include "web/pane/webpane.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTimer>
#include <QtTest>

namespace {
// The page and its controller, as the program makes them.
struct Pagina {
    // The controller is built on the fake host's program folder before the page, because the page
    // takes it by reference. Members are built in declaration order, cartero before p, so that
    // order in the struct matters.
    explicit Pagina(AnfitrionFalso &a) : cartero(a.dirprograma()), p(a, cartero)
    {
        // The controller gets what programacorreo builds from the fake host; the tests then read
        // a.pedidos and a.dicho() for what it asked of the program.
        cartero.programa = programacorreo(a);
        // Limits of 3000 each keep a stuck exchange well inside the tests' QTRY waits.
        cartero.ponertiempos(3000, 3000);
    }
    // Looks up a child widget by objectName anywhere under the page, since findChild searches
    // recursively by default. It returns null if the name or the type does not match.
    template <class T = QWidget> T *control(const char *nombre)
    {
        return p.findChild<T *>(QLatin1String(nombre));
    }
    // The timers belong to the controller, not the page, so they are looked up under cartero.
    QTimer *temporizador(const char *nombre) { return cartero.findChild<QTimer *>(QLatin1String(nombre)); }
    Cartero cartero;
    PaginaCorreo p;
};

// QVERIFY can only return from a void function, which is why this helper returns nothing.
void escribir(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A missing or unreadable file reads as empty bytes.
QByteArray leer(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A server that logs anyone in in clear and holds one message.
Hostil::Guion unmensaje(const QByteArray &mensaje)
{
    // The script runs for a connection. CAPA advertises only USER, so the login is plain. RETR
    // gets the message and the terminating dot line, and every other command gets +OK.
    return [mensaje](Hostil::Conexion &c) {
        bool ok = true;
        c.send("+OK\r\n");
        while (ok) {
            // Five seconds without a line ends the script.
            const QByteArray o = c.line(&ok, 5000);
            if (!ok)
                return;
            if (o == "CAPA")
                c.send("+OK\r\nUSER\r\n.\r\n");
            else if (o.startsWith("RETR "))
                c.send("+OK\r\n" + mensaje + "\r\n.\r\n");
            else
                c.send("+OK\r\n");
            // QUIT is answered before the script returns.
            if (o == "QUIT")
                return;
        }
    };
}
} // namespace

// Each slot builds its own AnfitrionFalso and Pagina, so files and settings do not carry over
// between tests.
class TstPaginaCorreo : public QObject {
    Q_OBJECT
private slots:
    void cuentasDelFichero();
    void cuentasIlegiblesNoSeTocan();
    void ajustes_data();
    void ajustes();
    void sinRed();
    void leerMensaje();
};

// Round-trips one account through cuentas.cfg: it is loaded, shown in the grid and fields, edited,
// saved and read back.
void TstPaginaCorreo::cuentasDelFichero()
{
    AnfitrionFalso a;
    const QString cfg = a.dirprograma() + QStringLiteral("cuentas.cfg");
    Cuenta casa{QStringLiteral("Casa"), QStringLiteral("pop.casa"), QStringLiteral("ana"), QStringLiteral("x")};
    casa.solocifrado = true;
    // solocifrado is set before both files are written, so the check box below is expected to come
    // up checked.
    escribecuentas(cfg, {casa});
    escribeseguridad(a.dirprograma() + kFicheroSeguridad, {casa});

    Pagina g(a);
    // The page must carry the object name TabCorreo.
    QCOMPARE(g.p.objectName(), QStringLiteral("TabCorreo"));
    g.cartero.cargacuentas();
    // The grid keeps one blank row after the accounts, so one account gives two rows.
    QCOMPARE(g.control<QTableWidget>("stringgrid3")->rowCount(), 2);  // the account and an empty row
    // Selecting a cell in row 0 fills the edit fields; Edit2 shows the account's number counting
    // from 1.
    g.control<QTableWidget>("stringgrid3")->setCurrentCell(0, 1);
    QCOMPARE(g.control<QLineEdit>("Edit2")->text(), QStringLiteral("1"));
    QCOMPARE(g.control<QLineEdit>("Edit15")->text(), QStringLiteral("Casa"));
    QCOMPARE(g.control<QLineEdit>("Edit3")->text(), QStringLiteral("pop.casa"));
    QVERIFY(g.control<QCheckBox>("SoloCifrado")->isChecked());

    // Editing the description and pressing Button50 changes the controller's copy; only
    // salvacuentas writes the file.
    g.control<QLineEdit>("Edit15")->setText(QStringLiteral("Casa nueva"));
    g.control<QPushButton>("Button50")->click();
    g.cartero.salvacuentas();
    QList<Cuenta> leidas;
    QVERIFY(leecuentas(cfg, leidas));
    // Still one account: the edit replaced it rather than adding another.
    QCOMPARE(leidas.size(), 1);
    QCOMPARE(leidas[0].descripcion, QStringLiteral("Casa nueva"));
    // No secret store here (tst_deposito has one): the password stays in the
    // file, and that is said once, when the store has answered.
    QCOMPARE(leidas[0].password, QStringLiteral("x"));
    // The notice arrives after the save returns, so QTRY polls Label4 until it starts with the
    // text that names the file.
    auto *l4 = g.control<QLabel>("Label4");
    QTRY_VERIFY2(l4->text().startsWith(QStringLiteral("Las contraseñas de correo quedan en ") + cfg), qPrintable(l4->text()));
    // The label is cleared and the accounts are saved again; after the wait the label must still
    // be empty, so the notice is given once and not on every save.
    l4->clear();
    g.cartero.salvacuentas();
    QTest::qWait(500);  // the store's answer to this save
    QVERIFY(l4->text().isEmpty());
    QVERIFY(leecuentas(cfg, leidas));
    QCOMPARE(leidas[0].password, QStringLiteral("x"));
    // Nothing went to the host: the notice went only to the label.
    QVERIFY(a.pedidos.isEmpty());
}

// An accounts file that cannot be read is left byte for byte as it was, and the user is warned
// both when it is loaded and when it is saved.
void TstPaginaCorreo::cuentasIlegiblesNoSeTocan()
{
    AnfitrionFalso a;
    const QString cfg = a.dirprograma() + QStringLiteral("cuentas.cfg");
    // The length of 17 is passed so that the embedded NUL byte is kept; a C string would stop at
    // it.
    const QByteArray roto("Casa\r\npop.casa\0\r\n", 17);  // not text
    escribir(cfg, roto);
    Pagina g(a);
    g.cartero.cargacuentas();
    // Loading makes one request of the host, an avisar request naming the file.
    QCOMPARE(a.pedidos.size(), 1);
    QVERIFY(a.pedidos[0].startsWith(QStringLiteral("avisar No se pueden leer las cuentas de correo de ") + cfg));
    // The account list remembers that it was not read, and the save below depends on that.
    QVERIFY(g.cartero.cuentas().noleidas());
    g.cartero.salvacuentas();
    // Saving gives a second warning instead of writing the file.
    QCOMPARE(a.pedidos.size(), 2);
    QVERIFY(a.pedidos[1].startsWith(QStringLiteral("avisar Las cuentas de correo no se guardan")));
    // The file still holds the original bytes, NUL included.
    QCOMPARE(leer(cfg), roto);
}

// Each row holds the ini text (empty means no file at all), whether automatic checking is on, the
// minutes the timer runs on when it is on, and the exact bytes that guardar writes back.
void TstPaginaCorreo::ajustes_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("automatico");
    QTest::addColumn<QList<int>>("periodos");  // the minutes the timer runs on
    QTest::addColumn<QByteArray>("guardado");

    // With no file, checking is off and ten minutes are written back, even though the timer is not
    // running.
    QTest::newRow("none: off, ten minutes") << QByteArray() << false << QList<int>{}
                                            << QByteArray("[Correo]\r\nAutomatico=No\r\nCada=10\r\n");
    QTest::newRow("on every 5") << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5\r\n") << true << QList<int>{5}
                                << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5\r\n");
    // Turning checking off does not reset the period; 30 is written back.
    QTest::newRow("off keeps its minutes") << QByteArray("[Correo]\r\nAutomatico=No\r\nCada=30\r\n") << false
                                           << QList<int>{} << QByteArray("[Correo]\r\nAutomatico=No\r\nCada=30\r\n");
    // 5000 minutes is limited to 1000, both for the timer and in the saved file.
    QTest::newRow("beyond the arrows is limited")
        << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5000\r\n") << true << QList<int>{1000}
        << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=1000\r\n");
}

void TstPaginaCorreo::ajustes()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, automatico);
    QFETCH(QList<int>, periodos);
    QFETCH(QByteArray, guardado);
    AnfitrionFalso a;
    const QString path = a.dirprograma() + QStringLiteral("brunavelo.ini");
    // With an empty row no file is created, so the defaults are what get loaded.
    if (!ini.isEmpty())
        escribir(path, ini);
    Pagina g(a);
    // Timer2 lives under the controller and drives automatic checking.
    QTimer *timer2 = g.temporizador("Timer2");
    QVERIFY(timer2);
    {
        // The block ends the reader before the same path is removed and written below.
        const IniFile f(path);
        g.p.cargar(f);
    }
    QCOMPARE(g.cartero.automatico(), automatico);
    // Timer2 runs exactly when automatic checking is on. Its interval is Cada minutes when on,
    // e.g. Cada=5 gives 5 × 60000 = 300000 ms, and one minute (60000 ms) when off, whatever Cada
    // says.
    QCOMPARE(timer2->isActive(), automatico);
    // The controller's timer follows the minutes.
    QCOMPARE(timer2->interval(), (periodos.isEmpty() ? 1 : periodos.last()) * 60000);
    // TimerInicio is running after cargar, whether automatic checking is on or off.
    QVERIFY(g.temporizador("TimerInicio")->isActive());

    // Removing the file first means the saved file holds only what guardar writes.
    QFile::remove(path);
    IniFile guardada(path);
    g.p.guardar(guardada);
    guardada.save();
    // Compared byte for byte: Si/No values and CRLF line ends included.
    QCOMPARE(leer(path), guardado);

    // Switching the check off and on stops and starts it.
    g.control<QCheckBox>("CheckBox9")->click();
    QCOMPARE(g.cartero.automatico(), !automatico);
    QCOMPARE(timer2->isActive(), !automatico);
    // A second click restores the loaded state, so the toggle works from either starting state.
    g.control<QCheckBox>("CheckBox9")->click();
    QCOMPARE(g.cartero.automatico(), automatico);
    QCOMPARE(timer2->isActive(), automatico);
}

// With a.red false the host reports no network. Both a mail check and a message read are refused
// with a spoken phrase, and the controller never becomes busy.
void TstPaginaCorreo::sinRed()
{
    AnfitrionFalso a;
    a.red = false;
    Pagina g(a);
    // Button8 starts a mail check.
    g.control<QPushButton>("Button8")->click();
    // Exactly one phrase is said.
    QCOMPARE(a.dicho(), QStringList{QStringLiteral("No estás conectado")});
    QVERIFY(!g.cartero.ocupado());

    // Nor is a message read.
    auto *lv = g.control<QTreeWidget>("lvHeaders");
    // A header row built by hand with the same seven columns as in leerMensaje, so no mail check
    // is needed first.
    auto *it = new QTreeWidgetItem(lv, {QStringLiteral("Asunto"), QStringLiteral("Desde"), QString(), QString(),
                                        QString(), QStringLiteral("1"), QStringLiteral("1")});
    it->setSelected(true);
    // The signal is emitted directly, as a double click on the selected row would.
    emit lv->itemDoubleClicked(it, 0);
    // last(), because the earlier refusal is still in the list.
    QCOMPARE(a.dicho().last(), QStringLiteral("Para poder leer el mensaje, debes de estar conectado"));
    QVERIFY(!g.cartero.ocupado());
}

// Reads one message end to end through a scripted server: the text parts go out in textoaleer, the
// viewer opens, and the connection closes afterwards.
void TstPaginaCorreo::leerMensaje()
{
    // Two inline text parts and one text attachment; the attachment's text must not reach the
    // reading box.
    const QByteArray mixto =
        "From: Luis <luis@example.org>\r\nSubject: Informe\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPrimera parte.\r\n"
        "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSegunda parte.\r\n"
        "--XX\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n"
        "No se lee.\r\n--XX--";
    Hostil h(unmensaje(mixto));
    AnfitrionFalso a;
    // Host and port point at the scripted server. solocifrado is off because the script's CAPA
    // offers no STLS.
    Cuenta c{QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("ana"),
             QStringLiteral("x")};
    c.solocifrado = false;
    c.avisado = true;
    escribecuentas(a.dirprograma() + QStringLiteral("cuentas.cfg"), {c});
    escribeseguridad(a.dirprograma() + kFicheroSeguridad, {c});
    Pagina g(a);
    PaginaCorreo &p = g.p;
    QString textoleer;
    // Both page signals are recorded in a.pedidos next to the host's own requests, so their
    // relative order can be checked.
    connect(&p, &PaginaCorreo::textoaleer, &p, [&](const QString &t) {
        textoleer = t;
        a.pedidos << QStringLiteral("textoaleer");
    });
    connect(&p, &PaginaCorreo::mostrarvisor, &p, [&a] { a.pedidos << QStringLiteral("mostrarreport"); });
    // cargacuentas reads the two files written above.
    g.cartero.cargacuentas();
    auto *lv = g.control<QTreeWidget>("lvHeaders");
    auto *it = new QTreeWidgetItem(lv, {QStringLiteral("Informe"), QStringLiteral("Luis"), QString(), QString(),
                                        QString(), QStringLiteral("1"), QStringLiteral("1")});
    it->setSelected(true);
    emit lv->itemDoubleClicked(it, 0);
    // The whole exchange runs on the event loop; it has up to 10 s to reach the viewer signal.
    QTRY_VERIFY_WITH_TIMEOUT(a.pedidos.contains(QStringLiteral("mostrarreport")), 10000);
    // QTRY is used because the controller may still be busy when the viewer signal arrives.
    QTRY_VERIFY(!g.cartero.ocupado());
    // The text parts, a paragraph each, go to the reading box; the viewer
    // fills the page's own "Report" page, which alone stays hidden in it.
    QCOMPARE(textoleer, QStringLiteral("Primera parte.\nSegunda parte."));
    // The host was asked to play the Read animation.
    QVERIFY(a.pedidos.contains(QStringLiteral("anima Read")));
    // The text is handed over before the viewer is shown.
    QVERIFY(a.pedidos.indexOf(QStringLiteral("textoaleer")) < a.pedidos.indexOf(QStringLiteral("mostrarreport")));
    auto *eb1 = p.findChild<WebPane *>(QStringLiteral("eb1"));
    QVERIFY(eb1);
    QCOMPARE(eb1->widget()->parentWidget(), p.paginavisor());
    QCOMPARE(p.paginavisor()->objectName(), QStringLiteral("TabReport"));
    QCOMPARE(p.paginavisor()->parentWidget(), &p);
    // The viewer tab stays hidden, and the page itself is enabled again after the read.
    QVERIFY(p.paginavisor()->isHidden());
    QVERIFY(p.isEnabled());
    // The POP3 connection is closed once the message has been read.
    QVERIFY(!g.cartero.conexionabierta());
    // The first two spoken phrases: the attempt, then the sender and subject from the decoded
    // header.
    QCOMPARE(a.dicho().mid(0, 2), (QStringList{QStringLiteral("Intentaré leer el mensaje,"),
                                               QStringLiteral("Mensaje de : Luis, Asunto:Informe.")}));
    // The server received RETR for message 1.
    QVERIFY(h.lines().contains(QStringLiteral("RETR 1")));
}

QTEST_MAIN(TstPaginaCorreo)
#include "tst_paginacorreo.moc"
