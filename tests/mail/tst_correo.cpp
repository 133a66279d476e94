// The "Correo" tab as a user meets it: accounts typed into the boxes, the
// buttons pressed, mail checked on a real dovecot, headers listed, a message
// read into the "Report" viewer, and what the character says meanwhile.
#include "base/inifile.h"
#include "mail/core/anunciados.h"
#include "mail/core/cartero.h"
#include "mail/core/cuentas.h"
#include "mail/paginacorreo.h"
#include "mail/core/pop3.h"
#include "mail/core/vigiaimap.h"
#include "mail/core/notificacionescorreo.h"
#include "tests/desktop/busprivado.h"
#include "tests/mail/hostil.h"
#include "tests/scheduler/servicionotificaciones.h"
#include "tests/support/dovecot.h"
#include "tests/support/formfixture.h"
#include "web/pane/webpane.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include <sys/stat.h>

namespace {

// Builds a minimal message: four header lines joined by CRLF, a blank line, then the body. The
// fixed Date is what the list later shows as "02/01/24", and the exact byte count of the result is
// what the "Byte(s)" column must report.
QByteArray correo(const QByteArray &de, const QByteArray &asunto, const QByteArray &cuerpo = "Hola.\r\n")
{
    return "From: " + de + "\r\nTo: alice@example.org\r\nSubject: " + asunto
           + "\r\nDate: Tue, 02 Jan 2024 12:00:00 +0000\r\n\r\n" + cuerpo;
}

// A window without start-up, with a loaded recording character.
struct Ventana {
    // Owns the window and the recording agent. Every call made to the character lands in
    // f.agent.calls, which hablado() and the Think/Play checks read.
    FormFixture f;
    TForm1 *w = nullptr;

    Ventana()
    {
        // false skips start-up, so no accounts file is loaded and TimerInicio is not running, as
        // primeraComprobacion asserts before it loads the settings itself.
        w = f.make(false);
        // The character is loaded and marked as loaded so the window's voice speaks through the
        // agent; without it nothing would reach f.agent.calls.
        f.agent.CharactersLoad(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"));
        w->voz->ponerpersonaje(f.agent.CharactersItem(QStringLiteral("Merlin")));
        w->voz->ponerpersonajecargado(true);
        // Both limits are set to 3000 ms. servidorMudo lowers them to 1000 and 300 to fail sooner,
        // and the restart tests set 3000 again on their own windows.
        w->cartero->ponertiempos(3000, 3000);
        // Drops the calls made while loading the character, so each test's hablado() starts with
        // only what the mail page says.
        f.agent.calls.clear();
    }

    QTreeWidget *lista() { return control<QTreeWidget>("lvHeaders"); }
    // Looks the timer up by object name among the postman object's children; findChild gives
    // nullptr when no timer has that name.
    QTimer *temporizador(const char *nombre) { return w->cartero->findChild<QTimer *>(QLatin1String(nombre)); }

    // Double-clicks item i of the header list, as its signal says.
    void leer(int i)
    {
        QTreeWidgetItem *it = lista()->topLevelItem(i);
        QVERIFY(it);
        // The selection is set to exactly this item before the signal, so the state matches what a
        // real double-click leaves behind.
        lista()->clearSelection();
        it->setSelected(true);
        emit lista()->itemDoubleClicked(it, 0);
    }

    template <class T> T *control(const char *name)
    {
        // A name found zero times or more than once gives nullptr, so a duplicated design name
        // makes the caller's QVERIFY fail instead of acting on an arbitrary match.
        const QList<T *> all = w->findChildren<T *>(QLatin1String(name));
        return all.size() == 1 ? all.first() : nullptr;  // design names are unique
    }

    void pulsar(const char *boton)
    {
        auto *b = control<QPushButton>(boton);
        QVERIFY2(b, boton);
        // A disabled button ignores a click without a trace, and a same-named button inside
        // another top-level window is not the one the user sees; both cases are turned into
        // failures here.
        QVERIFY2(b->isEnabled() && b->window() == w, boton);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    void escribir(const char *caja, const QString &texto)
    {
        auto *e = control<QLineEdit>(caja);
        QVERIFY2(e, caja);
        // Clearing by keys rather than setText makes the box emit the same editing signals a user
        // would cause; with an empty texto the box is left empty.
        e->selectAll();
        QTest::keyClick(e, Qt::Key_Delete);
        QTest::keyClicks(e, texto);
    }

    // Clicks row r of the account table (row 1 is the first account).
    void elegir(int fila)
    {
        auto *t = control<QTableWidget>("stringgrid3");
        // fila is 1-based: elegir(2) clicks model row 1 in column 1. Scrolling first keeps the
        // cell inside the viewport, otherwise visualRect lies outside it and the click lands on
        // nothing.
        t->scrollTo(t->model()->index(fila - 1, 1));
        const QRect r = t->visualRect(t->model()->index(fila - 1, 1));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    }

    // Types an account into row r: selects it (adding rows when needed),
    // fills the boxes, sets "Solo con cifrado" and presses "Guarda".
    void cuenta(int fila, const QString &titulo, const QString &pop, const QString &id, const QString &clave,
                bool cifrado = false, bool imap = false)
    {
        auto *t = control<QTableWidget>("stringgrid3");
        // The table starts with four rows, so asking for row 5 presses "Añade" once and asking for
        // row 3 presses it not at all.
        while (t->rowCount() < fila)
            pulsar("Button51");
        elegir(fila);
        escribir("Edit15", titulo);
        escribir("Edit3", pop);
        escribir("Edit13", id);
        escribir("Edit14", clave);
        auto *solo = control<QCheckBox>("SoloCifrado");
        QVERIFY(solo);
        // A click toggles the box, so it is clicked only when its state differs from the wanted
        // one.
        if (solo->isChecked() != cifrado)
            QTest::mouseClick(solo, Qt::LeftButton);
        auto *tipo = control<QComboBox>("ComboTipo");
        QVERIFY(tipo);
        // Index 1 is what the IMAP tests pass and what the saved record later marks as IMAP; index
        // 0 is used for the POP3 accounts.
        tipo->setCurrentIndex(imap ? 1 : 0);
        pulsar("Button50");
    }

    // What the character was asked to say, in order, without speech tags.
    QStringList hablado() const { return ::hablado(f.agent.calls); }

    // Waits until no mail work is running or waiting.
    bool esperar(int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        // qWait processes events while it waits, so the socket and timer work can go on; the
        // result is the final state, false when the limit ran out first.
        while (w->cartero->ocupado() && t.elapsed() < ms)
            QTest::qWait(10);
        return !w->cartero->ocupado();
    }

    QStringList columna(int c) const
    {
        QStringList out;
        // control() is not const, so this const method finds the list directly.
        const QTreeWidget *lv = w->findChild<QTreeWidget *>(QStringLiteral("lvHeaders"));
        for (int i = 0; i < lv->topLevelItemCount(); ++i)
            out << lv->topLevelItem(i)->text(c);
        return out;
    }
};

// A scripted server that logs anyone in and claims n messages, each with
// a header naming its number.
Hostil::Guion buzonfalso(qint64 n)
{
    // Runs once per connection and answers each command line until a read fails (5 s limit) or
    // QUIT arrives. CAPA offers USER and PIPELINING but no STLS, STAT claims n messages in 100
    // bytes, and everything else, the login included, gets +OK.
    return [n](Hostil::Conexion &c) {
        bool ok = true;
        c.send("+OK\r\n");
        while (ok) {
            const QByteArray o = c.line(&ok, 5000);
            if (!ok)
                return;
            // For "TOP 7 0" the second word is 7, so the listed subject reads "n7"; LIST echoes
            // its argument with a size of 100.
            if (o == "CAPA")
                c.send("+OK\r\nUSER\r\nPIPELINING\r\n.\r\n");
            else if (o == "STAT")
                c.send("+OK " + QByteArray::number(n) + " 100\r\n");
            else if (o.startsWith("TOP "))
                c.send("+OK\r\nSubject: n" + o.split(' ').value(1) + "\r\n\r\n.\r\n");
            else if (o.startsWith("LIST "))
                c.send("+OK " + o.mid(5) + " 100\r\n");
            else
                c.send("+OK\r\n");
            // Checked after the reply so the client gets its +OK to QUIT before the script
            // returns.
            if (o == "QUIT")
                return;
        }
    };
}

QByteArray contenido(const QString &path)
{
    QFile f(path);
    // An unreadable file gives an empty array, so comparisons with expected content simply fail.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

int derechos(const QString &path)
{
    struct stat st {};
    // Keeps only the permission bits: a file readable and writable by its owner alone gives 0600.
    // -1 means stat failed.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

} // namespace

// QtTest runs the private slots in declaration order; each name_data slot supplies the rows for
// the slot of the same name, and initTestCase runs once before all of them.
class TstCorreo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controles();
    void tablaDeCuentas();
    void comprobacionLeeLosDatos();
    void ficheroDeCuentas();
    void cuentaIncompleta();
    void anuncio_data();
    void anuncio();
    void cabeceras();
    void contrasenaMala();
    void servidorMudo();
    void tls();
    void comprobacionCallada();
    void primeraComprobacion_data();
    void primeraComprobacion();
    void periodico();
    void unaCuentaConDobleClic();
    void turnos();
    void leerMensaje();
    void dobleClicSinNada();
    void correoNoConfiable();
    void mensajeQueYaNoEsta();
    void mensajeHtmlGrande();
    void agendaDeContactos();
    void motivoDelFallo_data();
    void motivoDelFallo();
    void muchosMensajes();
    void soloCifrado();
    void cuentaAntiguaEnClaro();
    void certificadoPropio();
    void imap();
    void imapAlMomento();
    void imapAvisoEnEscritorio();
    void imapCertificadoPropio();

private:
    // One dovecot shared by all tests, started once in initTestCase; each test resets the
    // mailboxes it uses through buzon().
    DovecotFixture d_;
    // Plain POP3 on the loopback address, in the host:port form the account box accepts.
    QString pop() const { return QStringLiteral("127.0.0.1:%1").arg(d_.port()); }
    void buzon(const QString &user, const QList<QByteArray> &mensajes)
    {
        // Emptying first makes each test independent of what earlier ones delivered. Messages are
        // added in list order, which is the order the "Cont" column numbers them 1, 2, ...
        QVERIFY(d_.clearMailbox(user));
        for (const QByteArray &m : mensajes)
            QVERIFY(d_.addMessage(user, m));
    }
};

void TstCorreo::initTestCase()
{
    // If this fails, QtTest runs none of the test slots, and the fixture's error text becomes the
    // failure message.
    QVERIFY2(d_.start(false, true), qPrintable(d_.error()));
    QVERIFY(d_.addUser(QStringLiteral("alice"), QStringLiteral("secret")));
    // bob's password begins and ends with spaces; every login as bob shows that the password is
    // sent untrimmed.
    QVERIFY(d_.addUser(QStringLiteral("bob"), QStringLiteral(" con blancos ")));
}

void TstCorreo::controles()
{
    Ventana v;
    // control() also returns nullptr for duplicates, so each name here must exist exactly once.
    for (const char *n : {"stringgrid3", "Edit2", "Edit15", "Edit3", "Edit13", "Edit14", "Button50", "Button51",
                          "Button52", "Button33", "Button8", "CheckBox9", "Edit1", "UpDown1", "Label3", "Label4",
                          "lvHeaders"})
        QVERIFY2(v.control<QWidget>(n), n);
    QCOMPARE(v.control<QPushButton>("Button8")->text(), QStringLiteral("Mirar si hay correo de todas las cuentas"));
    QCOMPARE(v.control<QPushButton>("Button50")->text(), QStringLiteral("Guarda"));
    QCOMPARE(v.control<QPushButton>("Button51")->text(), QStringLiteral("Añade"));
    QCOMPARE(v.control<QPushButton>("Button52")->text(), QStringLiteral("&Borra"));
    QCOMPARE(v.control<QPushButton>("Button33")->text(), QStringLiteral("&Agenda de Contactos improvisada"));
    QCOMPARE(v.control<QLabel>("Label3")->text(), QStringLiteral("Nº de Mensajes:"));
    QVERIFY(v.control<QLineEdit>("Edit2")->isReadOnly());
    QVERIFY(v.control<QLineEdit>("Edit1")->isReadOnly());
    QCOMPARE(v.control<QLineEdit>("Edit14")->echoMode(), QLineEdit::Password);
    // Each box is named by its label.
    const QList<QPair<QString, const char *>> etiquetas{
        {"Titulo:", "Edit15"}, {"POP3:", "Edit3"}, {"Cuenta:", "Edit13"}, {"Password:", "Edit14"}, {"Minutos", "Edit1"}};
    // Scans every label of the tab for the exact text, keeping the last match, and requires its
    // buddy to be the named box, so the label's mnemonic focuses the right field.
    for (const auto &e : etiquetas) {
        QLabel *l = nullptr;
        for (QLabel *x : v.w->controles().TabCorreo->findChildren<QLabel *>())
            if (x->text() == e.first)
                l = x;
        QVERIFY2(l, qPrintable(e.first));
        QCOMPARE(l->buddy(), v.control<QWidget>(e.second));
    }
    QStringList columnas;
    for (int c = 0; c < v.lista()->columnCount(); ++c)
        columnas << v.lista()->headerItem()->text(c);
    // Later tests index columns by this order: 0 subject, 1 sender, 2 date, 3 size, 4 UID, 5
    // account row, 6 message number.
    QCOMPARE(columnas, QStringList({"Asunto", "Desde", "Fecha", "Byte(s)", "UIDL", "Cuenta", "Cont"}));
}

void TstCorreo::tablaDeCuentas()
{
    Ventana v;
    auto *t = v.control<QTableWidget>("stringgrid3");
    QCOMPARE(t->rowCount(), 4);  // before any load: four empty rows
    // "Guarda" before any selection writes into row 1.
    v.escribir("Edit15", QStringLiteral("Casa"));
    v.pulsar("Button50");
    // The title lands in column 1; column 0 holds the row number.
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("Casa"));

    v.pulsar("Button51");
    // Five rows now, the new one numbered "5" in column 0.
    QCOMPARE(t->rowCount(), 5);
    QCOMPARE(t->item(4, 0)->text(), QStringLiteral("5"));
    v.cuenta(2, QStringLiteral("Trabajo"), QStringLiteral("pop.trabajo"), QStringLiteral("yo"), QStringLiteral("x"));
    v.cuenta(3, QStringLiteral("Club"), QStringLiteral("pop.club"), QStringLiteral("socio"), QStringLiteral("y"));
    // Selecting a row shows it in the boxes.
    v.elegir(2);
    QCOMPARE(v.control<QLineEdit>("Edit2")->text(), QStringLiteral("2"));
    QCOMPARE(v.control<QLineEdit>("Edit3")->text(), QStringLiteral("pop.trabajo"));
    QCOMPARE(v.control<QLineEdit>("Edit14")->text(), QStringLiteral("x"));

    // "&Borra" removes the row; the numbers keep their gap.
    v.pulsar("Button52");
    // The last elegir chose row 2, so "Trabajo" goes; "Club" moves up to model row 1 but keeps its
    // number 3 until the next "Añade".
    QCOMPARE(t->rowCount(), 4);
    QCOMPARE(t->item(1, 1)->text(), QStringLiteral("Club"));
    QCOMPARE(t->item(1, 0)->text(), QStringLiteral("3"));
    // The first account cannot be deleted.
    v.elegir(1);
    v.pulsar("Button52");
    QCOMPARE(t->rowCount(), 4);
    // Row count and first title are unchanged, so pressing "&Borra" on row 1 removed nothing.
    QCOMPARE(t->item(0, 1)->text(), QStringLiteral("Casa"));
    // "Añade" numbers every row again.
    v.pulsar("Button51");
    // After renumbering, the row that held number 3 shows "2".
    QCOMPARE(t->item(1, 0)->text(), QStringLiteral("2"));
    // The table shows the page's account data, row for row.
    const CuentasCorreo &datos = v.w->cartero->cuentas();
    // The account data is 1-based, hence cuenta(r + 1). After one delete and two adds it holds
    // five entries: Casa, Club and three empty ones.
    QCOMPARE(datos.filas(), t->rowCount());
    QStringList vistas, guardadas;
    for (int r = 0; r < t->rowCount(); ++r) {
        vistas << (t->item(r, 1) ? t->item(r, 1)->text() : QString());
        guardadas << datos.cuenta(r + 1).descripcion;
    }
    QCOMPARE(guardadas, QStringList({"Casa", "Club", "", "", ""}));
    QCOMPARE(vistas, guardadas);
    // cuenta(2) is "Club" now, so the renumbering shifted the data as well as the cells.
    QCOMPARE(datos.cuenta(2).servidor, QStringLiteral("pop.club"));
    QCOMPARE(datos.cuenta(2).password, QStringLiteral("y"));
}

void TstCorreo::comprobacionLeeLosDatos()
{
    // A check takes the accounts from the data the boxes and buttons
    // edited, whatever the table's cells say.
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno")});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    auto *t = v.control<QTableWidget>("stringgrid3");
    // Columns 2 and 4 hold the hidden server and password. Both are overwritten with values that
    // could not log in, yet the check below still succeeds.
    t->item(0, 2)->setText(QStringLiteral("nadie.invalid"));
    t->item(0, 4)->setText(QStringLiteral("mala"));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes un mensaje"}));
}

void TstCorreo::ficheroDeCuentas()
{
    FormFixture f;
    {
        QFile c(f.dataPath(QStringLiteral("cuentas.cfg")));
        QVERIFY(c.open(QIODevice::WriteOnly));
        // Four CRLF-terminated lines per account: title, server, user, password. The password "
        // clave " must keep its spaces through loading and saving.
        c.write("Casa\r\npop.casa\r\nyo\r\n clave \r\nTrabajo\r\npop.trabajo\r\nella\r\notra\r\n");
    }
    TForm1 *w = f.make(true);  // start-up loads the accounts
    auto *t = w->findChild<QTableWidget *>(QStringLiteral("stringgrid3"));
    // Loading adds one empty row after the accounts, so two accounts give three rows.
    QCOMPARE(t->rowCount(), 3);  // two accounts and an empty row
    QVERIFY(w->findChild<QLineEdit *>(QStringLiteral("Edit2"))->text().isEmpty());  // loading selects nothing
    QCOMPARE(t->item(1, 0)->text(), QStringLiteral("2"));
    QCOMPARE(t->item(0, 4)->text(), QStringLiteral(" clave "));
    QVERIFY(t->isColumnHidden(2) && t->isColumnHidden(3) && t->isColumnHidden(4));
    // "Guarda Config." writes them back, readable by the user only.
    QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("Button44")), Qt::LeftButton);
    QVERIFY(f.errors.isEmpty());
    const QString p = f.dataPath(QStringLiteral("cuentas.cfg"));
    // Owner read and write only (0600), since the file holds the passwords as typed.
    QCOMPARE(derechos(p), 0600);
    QFile c(p);
    QVERIFY(c.open(QIODevice::ReadOnly));
    // The bytes written back equal the bytes read, so loading and saving round-trip the format
    // exactly.
    QCOMPARE(c.readAll(), QByteArray("Casa\r\npop.casa\r\nyo\r\n clave \r\nTrabajo\r\npop.trabajo\r\nella\r\notra\r\n"));
}

void TstCorreo::cuentaIncompleta()
{
    // An incomplete account never reaches the network.
    Hostil h([](Hostil::Conexion &c) { c.send("+OK\r\n"); });
    Ventana v;
    // A password of three spaces counts as missing. Nothing is said about checking the account,
    // only the missing password, and the server is never contacted.
    v.cuenta(1, QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
             QStringLiteral("   "));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Te falta la contraseña"}));
    // connections() counts accepted connections; zero shows the check stopped before connecting.
    QCOMPARE(h.connections(), 0);
    // The tab is enabled again even though no connection was ever opened.
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
}

void TstCorreo::anuncio_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("texto");
    // Zero and one have their own wording; from two on, the number is spoken.
    QTest::newRow("none") << 0 << "No tienes mensajes";
    QTest::newRow("one") << 1 << "Tienes un mensaje";
    QTest::newRow("two") << 2 << "Tienes 2 mensajes";
}

void TstCorreo::anuncio()
{
    QFETCH(int, n);
    QList<QByteArray> m;
    // Subjects run m0, m1, ... so the messages differ from one another.
    for (int i = 0; i < n; ++i)
        m << correo("ana@example.org", "m" + QByteArray::number(i));
    buzon(QStringLiteral("alice"), m);
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.pulsar("Button8");
    // The tab is already disabled when the click returns, before the check ends.
    QVERIFY(!v.w->controles().TabCorreo->isEnabled());  // while the connection is open
    QVERIFY(v.esperar());
    QFETCH(QString, texto);
    QCOMPARE(v.hablado(), QStringList({QStringLiteral("Mirando cuenta Casa"), texto}));
    // Every message is listed: one item per message for each count.
    QCOMPARE(v.lista()->topLevelItemCount(), n);
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
}

void TstCorreo::cabeceras()
{
    // Sender and subjects are RFC 2047 encoded words, ISO-8859-1 quoted-printable and UTF-8
    // base64; the list must show them decoded.
    buzon(QStringLiteral("alice"),
          {correo("=?ISO-8859-1?Q?Jos=E9?= <jose@example.org>", "=?ISO-8859-1?Q?Informaci=F3n_del_curso?="),
           correo("ana@example.org", "=?UTF-8?B?wr9NYcOxYW5hIGEgbGFzIDk/?=")});
    // A quoted display name holding a comma must come through as written.
    buzon(QStringLiteral("bob"), {correo("\"Pérez, Luis\" <luis@example.org>", "Tercero")});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.cuenta(2, QStringLiteral("Trabajo"), pop(), QStringLiteral("bob"), QStringLiteral(" con blancos "));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes 2 mensajes", "Mirando cuenta Trabajo",
                                       "Tienes un mensaje"}));
    QCOMPARE(v.columna(0), QStringList({"Información del curso", "¿Mañana a las 9?", "Tercero"}));
    QCOMPARE(v.columna(1), QStringList({"José <jose@example.org>", "ana@example.org",
                                        "\"Pérez, Luis\" <luis@example.org>"}));
    // The Date header is shown in the day/month/two-digit-year form.
    QCOMPARE(v.columna(2), QStringList({"02/01/24", "02/01/24", "02/01/24"}));
    // The size column reports the raw message length, computed here from the same bytes handed to
    // the server.
    QCOMPARE(v.columna(3)[2], QString::number(correo("\"Pérez, Luis\" <luis@example.org>", "Tercero").size()));
    // POP3 accounts show "n/a" in the UID column.
    QCOMPARE(v.columna(4), QStringList({"n/a", "n/a", "n/a"}));
    // Column 5 is the account's row and column 6 the message number within that account, so bob's
    // single message shows "2" and "1".
    QCOMPARE(v.columna(5), QStringList({"1", "1", "2"}));
    QCOMPARE(v.columna(6), QStringList({"1", "2", "1"}));
    // The counter label reflects the last account checked, bob's single message.
    QCOMPARE(v.control<QLabel>("Label3")->text(), QStringLiteral("Mensaje 1 de 1"));
    // The Think and Play calls are checked only for presence, since hablado() leaves them out.
    QVERIFY(v.f.agent.calls.contains(QStringLiteral("Think Buscando Servidor.")));
    QVERIFY(v.f.agent.calls.contains(QStringLiteral("Play Search")));
    QVERIFY(v.f.agent.calls.contains(QStringLiteral("Think Desconectando")));
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
    QVERIFY(!v.w->cartero->conexionabierta());
    // A new check of all accounts starts the list afresh.
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // Three again, not six: a new check of all accounts clears the list first.
    QCOMPARE(v.lista()->topLevelItemCount(), 3);
}

void TstCorreo::contrasenaMala()
{
    buzon(QStringLiteral("bob"), {correo("a@example.org", "uno")});
    Ventana v;
    // alice with a wrong password; only bob's mailbox is filled.
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("mala"));
    v.cuenta(2, QStringLiteral("Trabajo"), pop(), QStringLiteral("bob"), QStringLiteral(" con blancos "));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // The failure is spoken and the next account is still checked.
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Algo está mal en tu configuración",
                                       "Mirando cuenta Trabajo", "Tienes un mensaje"}));
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
    QVERIFY(!v.w->cartero->conexionabierta());
}

void TstCorreo::servidorMudo()
{
    Hostil h([](Hostil::Conexion &c) {
        c.send("+OK\r\n");
        // After the greeting it waits up to 10 s for the client to close and never answers a
        // command.
        c.closed(10000);
    });
    Ventana v;
    // Lower limits than the 3000 ms set by Ventana, so the check gives up well before the scripted
    // server stops waiting.
    v.w->cartero->ponertiempos(1000, 300);
    v.cuenta(1, QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
             QStringLiteral("x"));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Algo está mal en tu configuración"}));
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
    QVERIFY(!v.w->cartero->conexionabierta());
}

void TstCorreo::tls()
{
    DovecotFixture d;
    // A dovecot of its own started with true; its certificatePath and tlsPort are used below.
    QVERIFY2(d.start(true), qPrintable(d.error()));
    QVERIFY(d.addUser(QStringLiteral("carla"), QStringLiteral("c")));
    QVERIFY(d.addMessage(QStringLiteral("carla"), correo("a@example.org", "seguro")));
    // The same account is checked once with the server's certificate added as trusted and once
    // without. Each pass gets a fresh window, so nothing carries over from one to the other.
    for (const bool confiado : {true, false}) {
        Ventana v;
        if (confiado)
            v.w->cartero->ponercertificadosextra(QSslCertificate::fromPath(d.certificatePath()));
        v.cuenta(1, QStringLiteral("Segura"), QStringLiteral("pop3s://localhost:%1").arg(d.tlsPort()),
                 QStringLiteral("carla"), QStringLiteral("c"));
        v.pulsar("Button8");
        QVERIFY(v.esperar());
        if (confiado) {
            QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Segura", "Tienes un mensaje"}));
            QCOMPARE(v.columna(0), QStringList({"seguro"}));
        } else {
            QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Segura",
                                               "El certificado del servidor de correo no es de fiar"}));
        }
    }
}

void TstCorreo::comprobacionCallada()
{
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno")});
    // bob has nothing waiting, so his account says nothing in a quiet check.
    buzon(QStringLiteral("bob"), {});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.cuenta(2, QStringLiteral("Trabajo"), pop(), QStringLiteral("bob"), QStringLiteral(" con blancos "));
    // Club has no password, so it yields only the missing-password phrase.
    v.cuenta(3, QStringLiteral("Club"), pop(), QStringLiteral("nadie"), QString());
    // A stale item that the quiet check must remove.
    new QTreeWidgetItem(v.lista(), {QStringLiteral("viejo")});
    // Ticking CheckBox9 turns the periodic check on, which starts Timer2.
    QTest::mouseClick(v.control<QCheckBox>("CheckBox9"), Qt::LeftButton);
    // Called directly, as the timer would call it. Timer2 stops while the check runs and is
    // running again afterwards, both checked below.
    v.w->cartero->Timer2Timer();
    QVERIFY(!v.temporizador("Timer2")->isActive());  // no check overlaps its own
    QVERIFY(v.esperar());
    // Only mail and errors are spoken; the plural even for one message.
    QCOMPARE(v.hablado(), QStringList({"Lamento interrumpirte pero tienes 1 mensajes, \n\r de la cuenta Casa",
                                       "Te falta la contraseña"}));
    // The quiet check clears the list and adds no headers of its own.
    QCOMPARE(v.lista()->topLevelItemCount(), 0);
    QCOMPARE(v.w->trayImageIndex(), 1);  // the icon blinks
    QVERIFY(v.temporizador("Timer2")->isActive());
    // No search animation is played in a quiet check.
    QVERIFY(!v.f.agent.calls.contains(QStringLiteral("Play Search")));
}

void TstCorreo::primeraComprobacion_data()
{
    QTest::addColumn<QByteArray>("automatico");
    QTest::addColumn<QByteArray>("cada");
    QTest::addColumn<bool>("marcada");  // the user ticks the box before the check is due
    QTest::addColumn<bool>("comprueba");
    // "Si" and "No" as the settings file holds them; Cada is the number of minutes.
    QTest::newRow("on in the settings") << QByteArray("Si") << QByteArray("10") << false << true;
    QTest::newRow("off") << QByteArray("No") << QByteArray("10") << false << false;
    QTest::newRow("ticked since start") << QByteArray("No") << QByteArray("10") << true << true;
    // A bad number stops the reading after the box was ticked: the check
    // comes all the same.
    QTest::newRow("on, minutes no number") << QByteArray("Si") << QByteArray("diez") << false << true;
}

void TstCorreo::primeraComprobacion()
{
    // Once the settings are read at start, the mail page checks once by
    // itself, quietly, when the periodic check is on by then.
    QFETCH(QByteArray, automatico);
    QFETCH(QByteArray, cada);
    QFETCH(bool, marcada);
    QFETCH(bool, comprueba);
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno"), correo("a@example.org", "dos")});
    Ventana v;
    // The mail page itself, loaded directly below as start-up would load it.
    PaginaCorreo *p = v.w->paginas().correo;
    QTimer *inicio = v.temporizador("TimerInicio");
    QVERIFY(!inicio->isActive());  // no start-up, no first check
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    const QString ini = v.f.dataPath(QStringLiteral("correo.ini"));
    {
        QFile f(ini);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The ini that cargar reads: section [Correo] with Automatico and Cada.
        f.write("[Correo]\r\nAutomatico=" + automatico + "\r\nCada=" + cada + "\r\n");
    }
    // Among the rows only "10" reads as a number; with "diez" cargar throws, after the automatic
    // setting was already applied.
    const bool numero = cada == "10";  // else the reading stops with an error
    // Either outcome must leave TimerInicio running, as checked right after.
    try {
        p->cargar(IniFile(ini));
        QVERIFY(numero);
    } catch (const std::exception &) {
        QVERIFY(!numero);
    }
    QVERIFY(inicio->isActive());
    // Ticking before the timer fires makes the first check happen even with Automatico=No.
    if (marcada)
        QTest::mouseClick(v.control<QCheckBox>("CheckBox9"), Qt::LeftButton);
    QSignalSpy vencido(inicio, &QTimer::timeout);
    // Waits up to 5 s for the single start-up timeout.
    QVERIFY(vencido.wait(5000));
    // The clock ticks on meanwhile: only the mail page checks.
    v.w->Timer1Timer();
    v.w->Timer1Timer();
    QVERIFY(v.esperar());
    // Two messages give "2 mensajes"; with the box off nothing is said at all.
    QCOMPARE(v.hablado(), comprueba ? QStringList({"Lamento interrumpirte pero tienes 2 mensajes, \n\r de la cuenta Casa"})
                                    : QStringList());
    QCOMPARE(v.w->trayImageIndex(), -1);  // this check leaves the icon alone
    QVERIFY(!inicio->isActive());  // once
    // The periodic timer runs exactly when a check was made.
    QCOMPARE(v.temporizador("Timer2")->isActive(), comprueba);
}

void TstCorreo::periodico()
{
    Ventana v;
    auto *caja = v.control<QCheckBox>("CheckBox9");
    QTest::mouseClick(caja, Qt::LeftButton);
    QVERIFY(v.temporizador("Timer2")->isActive());
    QCOMPARE(v.temporizador("Timer2")->interval(), 60000);  // the minutes were never changed
    // One more minute with the arrow: 10 becomes 11.
    QToolButton *arriba = nullptr;
    // The spin control's up arrow is found among its tool buttons by arrow type.
    for (QToolButton *b : v.control<QWidget>("UpDown1")->findChildren<QToolButton *>())
        if (b->arrowType() == Qt::UpArrow)
            arriba = b;
    QVERIFY(arriba);
    QTest::mouseClick(arriba, Qt::LeftButton);
    QCOMPARE(v.control<QLineEdit>("Edit1")->text(), QStringLiteral("11"));
    // The interval follows the minutes: 11 × 60000 = 660000 ms.
    QCOMPARE(v.temporizador("Timer2")->interval(), 660000);
    QVERIFY(v.temporizador("Timer2")->isActive());
    QTest::mouseClick(caja, Qt::LeftButton);
    QVERIFY(!v.temporizador("Timer2")->isActive());
    // Unticked, the minutes change nothing.
    QTest::mouseClick(arriba, Qt::LeftButton);
    // The extra minute neither starts the timer nor changes its interval while the box is
    // unticked.
    QVERIFY(!v.temporizador("Timer2")->isActive());
    QCOMPARE(v.temporizador("Timer2")->interval(), 660000);
}

void TstCorreo::unaCuentaConDobleClic()
{
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno")});
    buzon(QStringLiteral("bob"), {correo("b@example.org", "dos")});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.cuenta(2, QStringLiteral("Trabajo"), pop(), QStringLiteral("bob"), QStringLiteral(" con blancos "));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // Only the double-click's speech is compared.
    v.f.agent.calls.clear();
    // Double-clicking an account checks it alone and adds its headers.
    auto *t = v.control<QTableWidget>("stringgrid3");
    // Model row 1 is the second account; a single click selects it before the double-click, as a
    // user's hand would.
    const QRect r = t->visualRect(t->model()->index(1, 1));
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Trabajo", "Tienes un mensaje"}));
    // The account's header is appended after the full listing, so "dos" appears twice.
    QCOMPARE(v.columna(0), QStringList({"uno", "dos", "dos"}));
}

void TstCorreo::turnos()
{
    // A check asked for while another runs waits its turn: one connection at a time.
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno")});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.pulsar("Button8");
    v.w->controles().smCorreo1->trigger();  // the tray's "&Correo" while the tab is disabled
    QVERIFY(v.esperar());
    // Both checks run one after the other, with the same speech for each.
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes un mensaje", "Mirando cuenta Casa",
                                       "Tienes un mensaje"}));
    // The second check of all accounts restarts the list, leaving one item.
    QCOMPARE(v.lista()->topLevelItemCount(), 1);
}

void TstCorreo::leerMensaje()
{
    // A multipart message with a plain part, an HTML part and a plain attachment; only the first
    // two are to be read.
    const QByteArray mixto =
        "From: Luis <luis@example.org>\r\nSubject: Informe\r\nMIME-Version: 1.0\r\n"
        "Date: Tue, 02 Jan 2024 12:00:00 +0000\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPrimera parte, en texto.\r\n"
        "--XX\r\nContent-Type: text/html; charset=utf-8\r\n\r\n<p>Segunda parte, en <b>HTML</b>.</p>\r\n"
        "--XX\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n"
        "No se lee.\r\n--XX--\r\n";
    buzon(QStringLiteral("alice"), {correo("a@example.org", "primero")});
    // bob gets two messages, so the multipart one is his second and the third item of the list.
    buzon(QStringLiteral("bob"), {correo("b@example.org", "otro"), mixto});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.cuenta(2, QStringLiteral("Trabajo"), pop(), QStringLiteral("bob"), QStringLiteral(" con blancos "));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.lista()->topLevelItemCount(), 3);
    v.f.agent.calls.clear();
    // The third item is message 2 of the second account, double-clicked on the page as the user sees it.
    v.w->muestra();
    v.w->controles().PageControl1->setCurrentWidget(v.w->controles().TabCorreo);
    QVERIFY(QTest::qWaitForWindowExposed(v.w));
    QTreeWidgetItem *it = v.lista()->topLevelItem(2);
    const QRect r = v.lista()->visualItemRect(it);
    QTest::mouseClick(v.lista()->viewport(), Qt::LeftButton, {}, r.center());
    QTest::mouseDClick(v.lista()->viewport(), Qt::LeftButton, {}, r.center());
    QVERIFY(v.esperar());
    // Speech may arrive after the mail work ends, so the test polls for at least the intro, the
    // header line and the body.
    QTRY_VERIFY_WITH_TIMEOUT(v.hablado().size() >= 3, 20000);
    const QStringList h = v.hablado();
    QCOMPARE(h[0], QStringLiteral("Intentaré leer el mensaje,"));
    // The header line joins sender and subject in this fixed wording.
    QCOMPARE(h[1], QStringLiteral("Mensaje de : Luis <luis@example.org>, Asunto:Informe."));
    // The HTML part is spoken as text with its tags gone, and the attachment not at all.
    QVERIFY2(h[2].contains(QStringLiteral("Primera parte, en texto.")) && h[2].contains(QStringLiteral("Segunda parte, en HTML."))
                 && !h[2].contains(QStringLiteral("No se lee")),
             qPrintable(h[2]));
    // Parts are read in message order.
    QVERIFY(h[2].indexOf(QStringLiteral("Primera")) < h[2].indexOf(QStringLiteral("Segunda")));
    QVERIFY(v.f.agent.calls.contains(QStringLiteral("Play Read")));
    // The memo holds the parts' raw text joined by a newline, HTML tags kept.
    QCOMPARE(v.w->paginas().utilidades->Memo1->toPlainText(),
             QStringLiteral("Primera parte, en texto.\n<p>Segunda parte, en <b>HTML</b>.</p>"));
    // Reading switches the page control to the Report tab.
    QCOMPARE(v.w->controles().PageControl1->currentWidget(), v.w->controles().TabReport);
    auto *eb1 = v.w->findChild<WebPane *>(QStringLiteral("eb1"));
    QVERIFY(eb1);
    // The "Report" tab is the mail page's own viewer, and holds the view alone.
    QCOMPARE(v.w->controles().TabReport, v.w->paginas().correo->paginavisor());
    // The pane's widget sits directly in the Report tab.
    QCOMPARE(eb1->widget()->parentWidget(), v.w->controles().TabReport);
    QVERIFY(eb1->widget()->isVisible());
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
    QVERIFY(!v.w->cartero->conexionabierta());
}

void TstCorreo::dobleClicSinNada()
{
    Ventana v;
    // The list is empty, so the point hits no item.
    QTest::mouseDClick(v.lista()->viewport(), Qt::LeftButton, {}, QPoint(20, 20));
    QTest::qWait(50);
    QVERIFY(v.hablado().isEmpty());
    QVERIFY(!v.w->cartero->ocupado());
    // No viewer is created when nothing is read.
    QVERIFY(!v.w->findChild<WebPane *>(QStringLiteral("eb1")));
}

void TstCorreo::correoNoConfiable()
{
    // A message runs no script and fetches nothing from the network.
    Hostil web([](Hostil::Conexion &c) {
        // Reads the request line and answers 404, so any fetch at all would show in connections().
        c.line();
        c.send("HTTP/1.0 404 No\r\nContent-Length: 0\r\n\r\n");
    });
    // The image and stylesheet point back at that server, and the script tries to replace the
    // visible text.
    const QByteArray html =
        "From: x@example.org\r\nSubject: trampa\r\nMIME-Version: 1.0\r\n"
        "Content-Type: text/html; charset=utf-8\r\n\r\n"
        "<p>Texto visible.</p><img src=\"http://127.0.0.1:" + QByteArray::number(web.port()) + "/pixel.png\">"
        "<link rel=\"stylesheet\" href=\"http://127.0.0.1:" + QByteArray::number(web.port()) + "/s.css\">"
        "<script>document.body.innerText = 'INYECTADO';</script>\r\n";
    buzon(QStringLiteral("alice"), {html});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    v.f.agent.calls.clear();
    v.leer(0);
    QVERIFY(v.esperar());
    QTRY_VERIFY_WITH_TIMEOUT(v.hablado().size() >= 3, 20000);
    // Only the paragraph is spoken, so the script did not replace the body's text.
    QCOMPARE(v.hablado()[2].trimmed(), QStringLiteral("Texto visible."));
    // Gives a late fetch time to arrive before the connections are counted.
    QTest::qWait(300);
    QCOMPARE(web.connections(), 0);
}

void TstCorreo::mensajeQueYaNoEsta()
{
    // The message went away between the listing and the double-click.
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno"), correo("a@example.org", "dos")});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // After listing, the mailbox is refilled with the first message alone, so message 2 is gone.
    buzon(QStringLiteral("alice"), {correo("a@example.org", "uno")});
    v.leer(1);
    QVERIFY(v.esperar());
    // Exactly one error is shown, and it starts with the fixed prefix.
    QTRY_COMPARE(v.f.errors.size(), 1);
    QVERIFY2(v.f.errors[0].startsWith(QStringLiteral("No he podido leer el mensaje: ")), qPrintable(v.f.errors[0]));
    QVERIFY(!v.w->cartero->conexionabierta());
    QVERIFY(v.w->controles().TabCorreo->isEnabled());
    QVERIFY(!v.w->findChild<WebPane *>(QStringLiteral("eb1")));  // nothing shown
}

void TstCorreo::mensajeHtmlGrande()
{
    // 1.2 million accented letters in HTML (past what a page given as HTML
    // carries): shown and read whole, and never the message read before it.
    QByteArray cuerpo;
    // Sixty é per line plus CRLF; each é takes two bytes in UTF-8, so 20000 lines give 1,200,000
    // letters and about 2.44 MB of body.
    const QByteArray linea = QString(60, QChar(u'é')).toUtf8() + "\r\n";
    for (int i = 0; i < 20000; ++i)
        cuerpo += linea;
    const QByteArray grande = "From: x@example.org\r\nSubject: grande\r\nMIME-Version: 1.0\r\n"
                              "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n\r\n"
                              "<html><body><p>EMPIEZA\r\n" + cuerpo + "ACABA</p></body></html>\r\n";
    // A short message precedes the large one, so reading the large one right after it shows
    // whether the earlier text leaks in.
    buzon(QStringLiteral("alice"), {correo("a@example.org", "antes", "Mensaje de antes.\r\n"), grande});
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), pop(), QStringLiteral("alice"), QStringLiteral("secret"));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // Reads both in turn, clearing the calls each time, so the final speech belongs to the large
    // message only.
    for (int i = 0; i < 2; ++i) {
        v.f.agent.calls.clear();
        v.leer(i);
        QVERIFY(v.esperar());
        QTRY_VERIFY_WITH_TIMEOUT(v.hablado().size() >= 3, 30000);
    }
    QTest::qWait(300);
    const QStringList h = v.hablado();
    QCOMPARE(h.size(), 3);
    QVERIFY2(!h[2].contains(QStringLiteral("antes")), qPrintable(h[2].left(200)));
    // The CRLF after EMPIEZA is spoken as a space, hence "EMPIEZA é...".
    QVERIFY2(h[2].trimmed().startsWith(QStringLiteral("EMPIEZA éééé")), qPrintable(h[2].left(200)));
    QVERIFY2(h[2].trimmed().endsWith(QStringLiteral("éééé ACABA")), qPrintable(h[2].right(200)));
    // Every letter survives: 20000 × 60 = 1,200,000.
    QCOMPARE(h[2].count(QChar(u'é')), 20000 * 60);
}

void TstCorreo::agendaDeContactos()
{
    // The desktop's address book is started when one is on the PATH.
    QTemporaryDir bin;
    const QString marca = bin.filePath(QStringLiteral("abierta"));
    const QString programa = bin.filePath(QStringLiteral("gnome-contacts"));
    {
        QFile f(programa);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // The script names touch by its absolute path because PATH will hold only this directory
        // when it runs.
        f.write("#!/bin/sh\n/usr/bin/touch '" + QFile::encodeName(marca) + "'\n");
    }
    QVERIFY(QFile::setPermissions(programa, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    const QByteArray antes = qgetenv("PATH");
    // PATH is this directory alone during the click and is restored right after it.
    qputenv("PATH", QFile::encodeName(bin.path()));
    Ventana v;
    v.pulsar("Button33");
    qputenv("PATH", antes);
    // Polls, since the script may finish after the click returns.
    QTRY_VERIFY(QFile::exists(marca));
    // With none on the PATH, nothing happens.
    QFile::remove(marca);
    // A PATH with no program on it at all.
    qputenv("PATH", QByteArray("/nonexistent"));
    v.pulsar("Button33");
    qputenv("PATH", antes);
    // Waits so that a late start would have shown before the check.
    QTest::qWait(200);
    QVERIFY(!QFile::exists(marca));
}

void TstCorreo::motivoDelFallo_data()
{
    // The server's reply to PASS (empty: no server listens); what Label4
    // says; what its tooltip must hold.
    QTest::addColumn<QByteArray>("respuesta");
    QTest::addColumn<QString>("etiqueta");
    QTest::addColumn<QString>("consejo");
    // A reply longer than the label shows in full; all of it must still reach the tooltip.
    const QByteArray largo = "[AUTH] Authentication failed: the user name or the password you gave does not match "
                             "what this server has on file for the account; please check both and try again later.";
    QTest::newRow("wrong password") << QByteArray("-ERR " + largo) << "El servidor no acepta el usuario o la contraseña"
                                    << QString::fromUtf8(largo);
    QTest::newRow("mailbox in use") << QByteArray("-ERR [IN-USE] Mailbox is locked")
                                    << "El buzón está en uso (¿lo está leyendo otro programa?): prueba más tarde"
                                    << "[IN-USE] Mailbox is locked";
    // The server's words are shown as the text they are, never as markup.
    QTest::newRow("markup in the reply")
        << QByteArray("-ERR [AUTH] <img src=\"file:///dev/zero\"><b>no</b>")
        << "El servidor no acepta el usuario o la contraseña" << "&lt;img src=\"file:///dev/zero\"&gt;&lt;b&gt;";
    // An empty reply selects the case with no server; its empty tooltip text is contained in any
    // tooltip.
    QTest::newRow("nobody listens") << QByteArray() << "rechazó la conexión" << "";
}

void TstCorreo::motivoDelFallo()
{
    QFETCH(QByteArray, respuesta);
    std::unique_ptr<Hostil> h;
    quint16 puerto = 0;
    if (respuesta.isEmpty()) {
        // The server only picks a free port. It is destroyed at the end of this block, so
        // connecting to that port is refused.
        QTcpServer s;
        s.listen(QHostAddress::LocalHost, 0);
        puerto = s.serverPort();
    } else {
        // The script greets, refuses the first command, accepts the second, sends the row's reply
        // to the third and waits for the client to close.
        h = std::make_unique<Hostil>([respuesta](Hostil::Conexion &c) {
            bool ok = false;
            c.send("+OK\r\n");
            c.line(&ok);
            c.send("-ERR\r\n");
            c.line(&ok);
            c.send("+OK\r\n");
            c.line(&ok);
            c.send(respuesta + "\r\n");
            c.closed();
        });
        puerto = h->port();
    }
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(puerto), QStringLiteral("yo"),
             QStringLiteral("x"));
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Algo está mal en tu configuración"}));
    auto *l4 = v.control<QLabel>("Label4");
    QFETCH(QString, etiqueta);
    QFETCH(QString, consejo);
    QVERIFY2(l4->text().contains(etiqueta), qPrintable(l4->text()));
    // The label speaks to the user: neither the command name nor the server's status word appears.
    QVERIFY2(!l4->text().contains(QStringLiteral("PASS")) && !l4->text().contains(QStringLiteral("ERR")),
             qPrintable(l4->text()));
    // Plain-text format means markup in the server's words is shown literally.
    QCOMPARE(l4->textFormat(), Qt::PlainText);
    QVERIFY2(l4->toolTip().contains(consejo), qPrintable(l4->toolTip()));
    if (!respuesta.isEmpty())
        QVERIFY2(!l4->toolTip().contains(QStringLiteral("<img")), qPrintable(l4->toolTip()));
    // The trust button is only for certificate failures.
    QVERIFY(v.control<QWidget>("ButtonConfiar")->isHidden());
    // A new check starts with no stale words.
    v.w->cartero->comprobarcuenta(1);
    QVERIFY(l4->toolTip().isEmpty());
    QVERIFY(v.esperar());
}

void TstCorreo::muchosMensajes()
{
    // A server claiming two thousand million messages: the newest
    // kMaxListado are listed, the count is told as the server gave it.
    Hostil h(buzonfalso(2000000000));
    Ventana v;
    v.cuenta(1, QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
             QStringLiteral("x"));
    v.pulsar("Button8");
    // A longer limit, since the fake server answers one TOP per listed message.
    QVERIFY(v.esperar(60000));
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes 2000000000 mensajes"}));
    // Only kMaxListado items are listed, the newest ones.
    QCOMPARE(v.lista()->topLevelItemCount(), Pop3::kMaxListado);
    const QStringList cont = v.columna(6);
    // The first listed number is 2000000000 − kMaxListado + 1, so the last one is the server's
    // count itself.
    QCOMPARE(cont.first(), QString::number(2000000000 - Pop3::kMaxListado + 1));
    QCOMPARE(cont.last(), QStringLiteral("2000000000"));
    QCOMPARE(v.columna(0).last(), QStringLiteral("n2000000000"));
    // The counter uses the server's count even though fewer messages are listed.
    QCOMPARE(v.control<QLabel>("Label3")->text(), QStringLiteral("Mensaje 2000000000 de 2000000000"));
    QVERIFY(!v.w->cartero->conexionabierta());
}

void TstCorreo::soloCifrado()
{
    // A new account is "Solo con cifrado": with a server that offers no
    // encryption, the password is never sent.
    Hostil h(buzonfalso(1));
    Ventana v;
    auto *solo = v.control<QCheckBox>("SoloCifrado");
    // A fresh window starts with the box ticked.
    QVERIFY(solo && solo->isChecked());
    QCOMPARE(solo->accessibleName(), QStringLiteral("Solo con cifrado"));
    v.cuenta(1, QStringLiteral("Nueva"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
             QStringLiteral("secreto"), true);
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Nueva", "Algo está mal en tu configuración"}));
    QVERIFY2(v.control<QLabel>("Label4")->text().contains(QStringLiteral("no ofrece cifrado")),
             qPrintable(v.control<QLabel>("Label4")->text()));
    // Lets the server record every line the client sent.
    QTest::qWait(100);
    // The client stopped after CAPA showed no STLS, so neither the user nor the password went out.
    QCOMPARE(h.lines(), QStringList({"CAPA"}));
    // Unticked and saved, the account logs in as before.
    v.elegir(1);
    // Selecting row 1 shows its saved setting, still ticked.
    QVERIFY(solo->isChecked());
    QTest::mouseClick(solo, Qt::LeftButton);
    // Saving stores the unticked state for row 1.
    v.pulsar("Button50");
    v.elegir(2);
    QVERIFY(solo->isChecked());  // an empty row is a new account
    v.elegir(1);
    // Row 1 kept its untick through the selection changes.
    QVERIFY(!solo->isChecked());
    v.f.agent.calls.clear();
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // Chosen by the user: no warning about it.
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Nueva", "Tienes un mensaje"}));
}

void TstCorreo::cuentaAntiguaEnClaro()
{
    // An account from an older version (no security file) keeps working in
    // clear, and is told so once, not at every check nor after a restart.
    buzon(QStringLiteral("alice"), {});
    // An accounts file as older versions write it, with no security file beside it.
    const QByteArray cfg = "Casa\r\n" + pop().toUtf8() + "\r\nalice\r\nsecret\r\n";
    QByteArray seguridad;
    // Two starts: the first without a security file, the second with the one the first wrote.
    for (int arranque = 0; arranque < 2; ++arranque) {
        FormFixture f;
        {
            QFile c(f.dataPath(QStringLiteral("cuentas.cfg")));
            QVERIFY(c.open(QIODevice::WriteOnly));
            c.write(cfg);
        }
        // Only the second start gets the saved security file.
        if (!seguridad.isEmpty()) {
            QFile c(f.dataPath(kFicheroSeguridad));
            QVERIFY(c.open(QIODevice::WriteOnly));
            c.write(seguridad);
        }
        f.conajustes();  // a later start: the first one asks the user's name aloud
        TForm1 *w = f.make(true);
        w->cartero->ponertiempos(3000, 3000);
        QVERIFY(f.errors.isEmpty());
        // Two checks per start; the clear-text warning is expected only at the first check of the
        // first start.
        for (int vez = 0; vez < 2; ++vez) {
            f.agent.calls.clear();
            w->cartero->comprobartodas();
            QTRY_VERIFY_WITH_TIMEOUT(!w->cartero->ocupado(), 15000);
            QStringList esperado{QStringLiteral("Mirando cuenta Casa")};
            if (arranque == 0 && vez == 0)
                esperado << QStringLiteral("Cuidado: la contraseña de la cuenta Casa viaja sin cifrar");
            esperado << QStringLiteral("No tienes mensajes");
            QCOMPARE(hablado(f.agent.calls), esperado);
        }
        // Told at once, kept at once: not only at the next configuration save.
        seguridad = contenido(f.dataPath(kFicheroSeguridad));
        // This fragment must be in the record written after the warning; the same bytes are handed
        // to the next start.
        QVERIFY(seguridad.contains("\tNo\tSi\t"));
        // The old account stays as it was: not "Solo con cifrado".
        w->findChild<QTableWidget *>(QStringLiteral("stringgrid3"))->setCurrentCell(0, 1);
        // Loading an old account must not turn on "Solo con cifrado".
        QVERIFY(!w->findChild<QCheckBox *>(QStringLiteral("SoloCifrado"))->isChecked());
        // Saving leaves the accounts file as older versions read it.
        QTest::mouseClick(w->findChild<QPushButton *>(QStringLiteral("Button44")), Qt::LeftButton);
        // cuentas.cfg is byte for byte unchanged after saving.
        QCOMPARE(contenido(f.dataPath(QStringLiteral("cuentas.cfg"))), cfg);
        QCOMPARE(derechos(f.dataPath(kFicheroSeguridad)), 0600);
    }
}

void TstCorreo::certificadoPropio()
{
    // A home server with its own certificate, reached with STLS on the
    // plain port: trusted once by the user, for that account only.
    DovecotFixture a, b;
    // Two servers, each with its own certificate, so their fingerprints ha and hb differ.
    QVERIFY2(a.start(true), qPrintable(a.error()));
    QVERIFY2(b.start(true), qPrintable(b.error()));
    for (DovecotFixture *d : {&a, &b}) {
        QVERIFY(d->addUser(QStringLiteral("carla"), QStringLiteral("c")));
        QVERIFY(d->addUser(QStringLiteral("dani"), QStringLiteral("d")));
        QVERIFY(d->addMessage(QStringLiteral("carla"), correo("a@example.org", "seguro")));
    }
    const QByteArray ha = a.certificateSha256(), hb = b.certificateSha256();
    const QString servidorA = QStringLiteral("127.0.0.1:%1").arg(a.port());
    QTemporaryDir guardado;
    {
        Ventana v;
        auto *etiqueta = v.control<QLabel>("LabelCertificado");
        auto *confiar = v.control<QPushButton>("ButtonConfiar");
        QVERIFY(etiqueta && confiar);
        QCOMPARE(confiar->text(), QStringLiteral("Confiar en este certificado para esta cuenta"));
        // Both stay hidden until a certificate is refused.
        QVERIFY(confiar->isHidden() && etiqueta->isHidden());
        // The plain port with "Solo con cifrado" ticked, so the connection is upgraded with STLS.
        v.cuenta(1, QStringLiteral("Casa"), servidorA, QStringLiteral("carla"), QStringLiteral("c"), true);
        v.pulsar("Button8");
        QVERIFY(v.esperar());
        QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "El certificado del servidor de correo no es de fiar"}));
        QVERIFY2(v.control<QLabel>("Label4")->text().contains(QStringLiteral("no es de fiar")),
                 qPrintable(v.control<QLabel>("Label4")->text()));
        // Fingerprint and issuer, for the user to compare with the server's.
        const QString huella = huellatexto(ha);
        QVERIFY(!etiqueta->isHidden() && !confiar->isHidden());
        // Newlines become colons so a fingerprint split across label lines still matches
        // huellatexto's form.
        QVERIFY2(etiqueta->text().replace(QLatin1Char('\n'), QLatin1Char(':')).contains(huella),
                 qPrintable(etiqueta->text()));
        QVERIFY2(etiqueta->text().contains(QStringLiteral("Emisor: localhost")), qPrintable(etiqueta->text()));

        v.f.agent.calls.clear();
        // Trusting re-runs the check of this account at once.
        v.pulsar("ButtonConfiar");
        QVERIFY(v.esperar());
        QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes un mensaje"}));
        QCOMPARE(v.columna(0), QStringList({"seguro"}));
        // The button hides again after a successful check.
        QVERIFY(confiar->isHidden());
        // Kept at once, readable by the user only.
        const QString seg = v.f.dataPath(kFicheroSeguridad);
        // The fingerprint is stored as hex in the security file at once, without any save.
        QVERIFY2(contenido(seg).contains(ha.toHex()), contenido(seg).constData());
        QCOMPARE(derechos(seg), 0600);

        // Another account on the same server has not trusted it.
        v.cuenta(2, QStringLiteral("Dani"), servidorA, QStringLiteral("dani"), QStringLiteral("d"), true);
        v.f.agent.calls.clear();
        v.pulsar("Button8");
        QVERIFY(v.esperar());
        // Casa is still trusted; Dani, on the same server, is not.
        QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes un mensaje", "Mirando cuenta Dani",
                                           "El certificado del servidor de correo no es de fiar"}));
        QVERIFY(!confiar->isHidden());
        // Saves before the window goes away, then copies both files for the restart.
        QTest::mouseClick(v.w->findChild<QPushButton *>(QStringLiteral("Button44")), Qt::LeftButton);
        QVERIFY(v.f.errors.isEmpty());
        for (const QString &n : {QStringLiteral("cuentas.cfg"), kFicheroSeguridad})
            QVERIFY(QFile::copy(v.f.dataPath(n), guardado.filePath(n)));
    }
    // After a restart the trust is still there.
    FormFixture f;
    // The next start reads the saved files.
    for (const QString &n : {QStringLiteral("cuentas.cfg"), kFicheroSeguridad})
        QVERIFY(QFile::copy(guardado.filePath(n), f.dataPath(n)));
    f.conajustes();
    TForm1 *w = f.make(true);
    w->cartero->ponertiempos(3000, 3000);
    f.agent.calls.clear();
    auto *tabla = w->findChild<QTableWidget *>(QStringLiteral("stringgrid3"));
    tabla->setCurrentCell(0, 1);
    // A double-click on a row checks that account alone.
    emit tabla->cellDoubleClicked(0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!w->cartero->ocupado(), 15000);
    QCOMPARE(hablado(f.agent.calls), QStringList({"Mirando cuenta Casa", "Tienes un mensaje"}));
    // The same account on a server with another certificate is refused, with the reason.
    w->findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("127.0.0.1:%1").arg(b.port()));
    // Saves the new server into account 1, whose trusted fingerprint still belongs to server a.
    w->findChild<QPushButton *>(QStringLiteral("Button50"))->click();
    f.agent.calls.clear();
    emit tabla->cellDoubleClicked(0, 1);
    QTRY_VERIFY_WITH_TIMEOUT(!w->cartero->ocupado(), 15000);
    QCOMPARE(hablado(f.agent.calls),
             QStringList({"Mirando cuenta Casa", "El certificado del servidor de correo no es de fiar"}));
    const QString l4 = w->findChild<QLabel *>(QStringLiteral("Label4"))->text();
    // The reason says the certificate has changed from the one trusted.
    QVERIFY2(l4.contains(QStringLiteral("ha cambiado")), qPrintable(l4));
    const QString hbtexto = huellatexto(hb);
    const QString certificado = w->findChild<QLabel *>(QStringLiteral("LabelCertificado"))->text();
    // The label shows the new server's fingerprint for comparison.
    QVERIFY2(QString(certificado).replace(QLatin1Char('\n'), QLatin1Char(':')).contains(hbtexto), qPrintable(certificado));
}

void TstCorreo::imap()
{
    // An IMAP account checked as a POP3 one is: the unread counted and
    // listed, one read aloud and still unread for any other client, until
    // "Marcar como leído".
    QVERIFY(d_.clearMailbox(QStringLiteral("alice")));
    // Three unread messages delivered in order; the second has an encoded sender and subject.
    QVERIFY(d_.deliver(QStringLiteral("alice"), correo("ana@example.org", "visto")));
    QVERIFY(d_.deliver(QStringLiteral("alice"), correo("=?ISO-8859-1?Q?Jos=E9?= <jose@example.org>", "=?ISO-8859-1?Q?Informaci=F3n?=")));
    QVERIFY(d_.deliver(QStringLiteral("alice"), correo("luis@example.org", "segundo", "Texto del segundo.\r\n")));
    Ventana v;
    auto *tipo = v.control<QComboBox>("ComboTipo");
    // The combo box is found by the user through its accessible name.
    QCOMPARE(tipo->accessibleName(), QStringLiteral("Tipo de cuenta"));
    v.cuenta(1, QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(d_.imapPort()), QStringLiteral("alice"),
             QStringLiteral("secret"), false, true);
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes 3 mensajes"}));
    // IMAP headers are decoded and listed as for POP3.
    QCOMPARE(v.columna(0), QStringList({"visto", "Información", "segundo"}));
    QCOMPARE(v.columna(1)[1], QStringLiteral("José <jose@example.org>"));
    QCOMPARE(v.columna(2)[1], QStringLiteral("02/01/24"));
    QCOMPARE(v.columna(5), QStringList({"1", "1", "1"}));
    QCOMPARE(v.columna(6), QStringList({"1", "2", "3"}));
    const QStringList uids = v.columna(4);
    // UIDs are positive, the third above the second.
    QVERIFY2(uids[2].toLongLong() > uids[1].toLongLong() && uids[1].toLongLong() > 0, qPrintable(uids.join(',')));
    QCOMPARE(v.control<QLabel>("Label3")->text(), QStringLiteral("Mensaje 3 de 3"));
    QVERIFY(!v.w->cartero->conexionabierta());

    // Read aloud, by its UID; the mailbox is left as it was.
    v.f.agent.calls.clear();
    // The third item, fetched by its UID.
    v.leer(2);
    QVERIFY(v.esperar());
    QTRY_VERIFY_WITH_TIMEOUT(v.hablado().size() >= 3, 20000);
    QCOMPARE(v.hablado()[1], QStringLiteral("Mensaje de : luis@example.org, Asunto:segundo."));
    QCOMPARE(v.hablado()[2].trimmed(), QStringLiteral("Texto del segundo."));
    // All three flags are still empty: reading sets no \Seen.
    QCOMPARE(d_.flags(QStringLiteral("alice")), QStringList({QString(), QString(), QString()}));

    // "Marcar como leído" on the message chosen: the one change made.
    auto *marcar = v.control<QPushButton>("ButtonMarcarLeido");
    QVERIFY(marcar);
    QCOMPARE(marcar->text(), QStringLiteral("Marcar como leído"));
    v.lista()->clearSelection();
    // Only the first item is chosen, which enables the button.
    v.lista()->topLevelItem(0)->setSelected(true);
    QVERIFY(marcar->isEnabled());
    v.pulsar("ButtonMarcarLeido");
    QVERIFY(v.esperar());
    // Only the first message got \Seen.
    QCOMPARE(d_.flags(QStringLiteral("alice")), QStringList({QStringLiteral("\\Seen"), QString(), QString()}));
    QCOMPARE(v.columna(0), QStringList({"Información", "segundo"}));  // no longer waiting
    v.f.agent.calls.clear();
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    // The marked message is no longer counted.
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes 2 mensajes"}));
    // A POP3 message has no UID: nothing to mark.
    new QTreeWidgetItem(v.lista(), {QStringLiteral("pop"), QString(), QString(), QString(), QStringLiteral("n/a"),
                                    QStringLiteral("1"), QStringLiteral("1")});
    v.lista()->clearSelection();
    v.lista()->topLevelItem(v.lista()->topLevelItemCount() - 1)->setSelected(true);
    // A POP3-style row with "n/a" in the UID column disables the button.
    QVERIFY(!marcar->isEnabled());
    // The kind is kept beside the other per-account fields; "cuentas.cfg" keeps its four lines.
    QTest::mouseClick(v.control<QPushButton>("Button44"), Qt::LeftButton);
    // The security record gains the kind as its last field, while cuentas.cfg for one account
    // stays four lines.
    QVERIFY(contenido(v.f.dataPath(kFicheroSeguridad)).contains("\talice\tNo\tSi\t\tNo\tIMAP\r\n"));
    QCOMPARE(contenido(v.f.dataPath(QStringLiteral("cuentas.cfg"))).count('\n'), 4);
}

void TstCorreo::imapAlMomento()
{
    // With "Comprobar correo cada" on, an IMAP account waits in IDLE: a
    // message delivered is announced as it comes, once; a new connection or
    // a new start of the program does not announce it again.
    QVERIFY(d_.clearMailbox(QStringLiteral("bob")));
    QTemporaryDir guardado;
    {
        Ventana v;
        v.cuenta(1, QStringLiteral("Trabajo"), QStringLiteral("127.0.0.1:%1").arg(d_.imapPort()), QStringLiteral("bob"),
                 QStringLiteral(" con blancos "), false, true);
        QTest::mouseClick(v.control<QCheckBox>("CheckBox9"), Qt::LeftButton);
        // vigias() holds one watcher for the IMAP account; esperando() true means it is waiting in
        // IDLE.
        QTRY_VERIFY_WITH_TIMEOUT(v.w->cartero->vigias().size() == 1 && v.w->cartero->vigias()[0]->esperando(), 15000);
        // Starting to watch says nothing.
        QVERIFY(v.hablado().isEmpty());
        // Counts the llegado signal, one per announced message.
        QSignalSpy llegados(v.w->cartero, &Cartero::llegado);
        QVERIFY(d_.deliver(QStringLiteral("bob"), correo("Ana <ana@example.org>", "Ya llegó")));
        QTRY_VERIFY_WITH_TIMEOUT(!v.hablado().isEmpty(), 20000);
        QCOMPARE(v.hablado(), QStringList{"Lamento interrumpirte pero tienes 1 mensajes, \n\r de la cuenta Trabajo"});
        QCOMPARE(v.w->trayImageIndex(), 1);
        QCOMPARE(llegados.size(), 1);
        // The signal carries the listed header; fila is the account's row.
        const auto l = llegados[0][0].value<CabeceraListada>();
        QCOMPARE(l.desde, QStringLiteral("Ana <ana@example.org>"));
        QCOMPARE(l.asunto, QStringLiteral("Ya llegó"));
        QCOMPARE(l.fila, 1);
        // Off and on again: a new connection, nothing said again.
        QTest::mouseClick(v.control<QCheckBox>("CheckBox9"), Qt::LeftButton);
        // Unticking removes the watchers at once.
        QVERIFY(v.w->cartero->vigias().isEmpty());
        QTest::mouseClick(v.control<QCheckBox>("CheckBox9"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(v.w->cartero->vigias().size() == 1 && v.w->cartero->vigias()[0]->esperando(), 15000);
        // The quiet check neither: it tells of news only.
        v.w->cartero->compruebacorreo();
        QVERIFY(v.esperar());
        QCOMPARE(v.hablado().size(), 1);
        // Saves, then copies the three files, including the record of announced messages, for the
        // restart.
        QTest::mouseClick(v.control<QPushButton>("Button44"), Qt::LeftButton);
        for (const QString &n : {QStringLiteral("cuentas.cfg"), kFicheroSeguridad, kFicheroAnunciados})
            QVERIFY2(QFile::copy(v.f.dataPath(n), guardado.filePath(n)), qPrintable(n));
    }
    // A new start: the message, still unread, is not announced again; the next one is.
    FormFixture f;
    for (const QString &n : {QStringLiteral("cuentas.cfg"), kFicheroSeguridad, kFicheroAnunciados})
        QVERIFY(QFile::copy(guardado.filePath(n), f.dataPath(n)));
    // Settings with the periodic check on, so start-up starts the watcher and its first quiet
    // check.
    f.conajustes("[Correo]\r\nAutomatico=Si\r\nCada=10\r\n");
    TForm1 *w = f.make(true);
    w->cartero->ponertiempos(3000, 3000);
    QTRY_VERIFY_WITH_TIMEOUT(w->cartero->vigias().size() == 1 && w->cartero->vigias()[0]->esperando(), 15000);
    QTest::qWait(1500);  // the first quiet check after start has run too
    QVERIFY(!w->cartero->ocupado());
    f.agent.calls.clear();
    QVERIFY(d_.deliver(QStringLiteral("bob"), correo("luis@example.org", "Otro")));
    QTRY_VERIFY_WITH_TIMEOUT(!hablado(f.agent.calls).isEmpty(), 20000);
    QTest::qWait(200);
    // Only the new message is announced; the old one was in the copied record.
    QCOMPARE(hablado(f.agent.calls), QStringList{"Lamento interrumpirte pero tienes 1 mensajes, \n\r de la cuenta Trabajo"});
    // Both messages are still unread on the server.
    QCOMPARE(d_.flags(QStringLiteral("bob")), QStringList({QString(), QString()}));
}

void TstCorreo::imapAvisoEnEscritorio()
{
    // A message announced as it comes is also shown by the desktop's
    // notification service, with its sender and subject: "Leer" reads it
    // aloud, "Marcar como leído" marks it on the server.
    BusPrivado bus;
    // A private bus, so the notification service reached is the test's own.
    QVERIFY(bus.arrancar());
    ServicioNotificaciones servicio;
    QDBusConnection conexion = bus.conectar(QStringLiteral("servicio"));
    QVERIFY(servicio.registrar(conexion));
    QVERIFY(d_.clearMailbox(QStringLiteral("bob")));
    Ventana v;
    // Given the program's own bus connection and the postman object; from here on, an announced
    // message reaches the service as a notification, as checked below.
    new NotificacionesCorreo(bus.conectar(QStringLiteral("programa")), v.w->cartero);
    v.cuenta(1, QStringLiteral("Trabajo"), QStringLiteral("127.0.0.1:%1").arg(d_.imapPort()), QStringLiteral("bob"),
             QStringLiteral(" con blancos "), false, true);
    QTest::mouseClick(v.control<QCheckBox>("CheckBox9"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(v.w->cartero->vigias().size() == 1 && v.w->cartero->vigias()[0]->esperando(), 15000);
    QVERIFY(d_.deliver(QStringLiteral("bob"), correo("Ana <ana@example.org>", "Cena <el> viernes & sábado", "Nos vemos.\r\n")));
    QTRY_COMPARE_WITH_TIMEOUT(servicio.enviadas.size(), 1, 20000);
    const ServicioNotificaciones::Notificacion n = servicio.enviadas.first();
    QCOMPARE(n.summary, QStringLiteral("Correo de Ana <ana@example.org>"));
    QCOMPARE(n.body, QStringLiteral("Cena &lt;el&gt; viernes &amp; sábado"));  // the service reads markup
    // Action ids and labels alternate, in the order the notification protocol sends them.
    QCOMPARE(n.actions, QStringList({"leer", "Leer", "marcarleido", "Marcar como leído"}));
    v.f.agent.calls.clear();
    // The service emits the action the desktop would emit when "Leer" is pressed.
    emit servicio.ActionInvoked(n.id, QStringLiteral("leer"));
    QTRY_VERIFY_WITH_TIMEOUT(v.hablado().size() >= 3, 20000);
    QCOMPARE(v.hablado()[1], QStringLiteral("Mensaje de : Ana <ana@example.org>, Asunto:Cena <el> viernes & sábado."));
    QCOMPARE(v.hablado()[2].trimmed(), QStringLiteral("Nos vemos."));
    QVERIFY(v.esperar());
    // Reading leaves the message unread on the server.
    QCOMPARE(d_.flags(QStringLiteral("bob")), QStringList{QString()});
    // Answered once: the notification is closed.
    QTRY_VERIFY(servicio.cerradas.contains(n.id));

    QVERIFY(d_.deliver(QStringLiteral("bob"), correo("luis@example.org", "Segundo")));
    QTRY_COMPARE_WITH_TIMEOUT(servicio.enviadas.size(), 2, 20000);
    // The second notification's "marcarleido" marks only that message.
    emit servicio.ActionInvoked(servicio.enviadas[1].id, QStringLiteral("marcarleido"));
    QTRY_COMPARE_WITH_TIMEOUT(d_.flags(QStringLiteral("bob")), QStringList({QString(), QStringLiteral("\\Seen")}), 15000);
    // An id never sent does nothing.
    emit servicio.ActionInvoked(999, QStringLiteral("marcarleido"));
    QTest::qWait(200);
    QCOMPARE(d_.flags(QStringLiteral("bob")), QStringList({QString(), QStringLiteral("\\Seen")}));
}

void TstCorreo::imapCertificadoPropio()
{
    // An IMAP account on a home server with its own certificate, reached
    // with STARTTLS: refused and shown as for POP3, trusted once by the user.
    DovecotFixture d;
    // A server of its own, so the certificate trusted here belongs to this test alone.
    QVERIFY2(d.start(true, true), qPrintable(d.error()));
    QVERIFY(d.addUser(QStringLiteral("carla"), QStringLiteral("c")));
    QVERIFY(d.deliver(QStringLiteral("carla"), correo("a@example.org", "seguro")));
    Ventana v;
    // "Solo con cifrado" and IMAP on the plain IMAP port, so the connection is upgraded with
    // STARTTLS.
    v.cuenta(1, QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(d.imapPort()), QStringLiteral("carla"),
             QStringLiteral("c"), true, true);
    v.pulsar("Button8");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "El certificado del servidor de correo no es de fiar"}));
    auto *etiqueta = v.control<QLabel>("LabelCertificado");
    QVERIFY(!etiqueta->isHidden());
    QVERIFY2(etiqueta->text().replace(QLatin1Char('\n'), QLatin1Char(':')).contains(huellatexto(d.certificateSha256())),
             qPrintable(etiqueta->text()));
    v.f.agent.calls.clear();
    v.pulsar("ButtonConfiar");
    QVERIFY(v.esperar());
    QCOMPARE(v.hablado(), QStringList({"Mirando cuenta Casa", "Tienes un mensaje"}));
    QCOMPARE(v.columna(0), QStringList({"seguro"}));
    // The record ends with the trusted fingerprint in hex, followed by the IMAP kind.
    QVERIFY(contenido(v.f.dataPath(kFicheroSeguridad)).contains(d.certificateSha256().toHex() + "\tNo\tIMAP\r\n"));
}

// QTEST_MAIN supplies main(); the .moc include is needed because the Q_OBJECT class is declared in
// this .cpp.
QTEST_MAIN(TstCorreo)
#include "tst_correo.moc"
