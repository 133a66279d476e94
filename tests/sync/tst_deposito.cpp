// Passwords in a real secret store: gnome-keyring on a session bus of the
// test's own, unlocked for it. The sync's, saved from the "Sincronizar"
// group, leaves the settings file and a sync finds it there; the mail
// accounts' leave "cuentas.cfg" and a check logs in with them; a password an
// older file held moves on the first save.
#include "agenda/sync/deposito.h"
#include "agenda/sync/gruposincronizar.h"
#include "mail/core/cartero.h"
#include "mail/core/cuentas.h"
#include "mail/paginacorreo.h"
#include "tests/desktop/busprivado.h"
#include "tests/mail/hostil.h"
#include "tests/support/anfitrionfalso.h"
#include "tests/support/radicale.h"

#include <QDBusConnectionInterface>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

class TstDeposito : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void claveEnElDeposito();
    void claveDeUnFicheroAntiguo();
    void clavesDelCorreo();

private:
    QTemporaryDir casa_;
    BusPrivado bus_;
    QProcess llavero_;
};

void TstDeposito::initTestCase()
{
    // A home, a runtime folder and a session bus of our own: never the user's keyring.
    QVERIFY(casa_.isValid());
    QDir(casa_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(casa_.path() + QStringLiteral("/run"), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                     | QFileDevice::ExeOwner);
    qputenv("HOME", casa_.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (casa_.path() + QStringLiteral("/run")).toUtf8());
    qputenv("XDG_DATA_HOME", (casa_.path() + QStringLiteral("/datos")).toUtf8());
    QVERIFY(bus_.arrancar());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.direccion.toUtf8());
    llavero_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    llavero_.start(QStringLiteral("gnome-keyring-daemon"),
                   {QStringLiteral("--unlock"), QStringLiteral("--components=secrets"), QStringLiteral("--foreground")});
    QVERIFY2(llavero_.waitForStarted(10000), "gnome-keyring-daemon (package gnome-keyring) does not start");
    llavero_.write("contraseña del llavero");
    llavero_.closeWriteChannel();
    QDBusConnection c = bus_.conectar(QStringLiteral("mirar"));
    QTRY_VERIFY_WITH_TIMEOUT(c.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.secrets")), 10000);
}

void TstDeposito::cleanupTestCase()
{
    llavero_.terminate();
    if (!llavero_.waitForFinished(5000))
        llavero_.kill();
}

void TstDeposito::claveEnElDeposito()
{
    RadicaleFixture r;
    QVERIFY2(r.start(), qPrintable(r.error()));
    QVERIFY(r.addUser("ana", "clave secreta"));
    const QString cal = r.phone("ana", "clave secreta", {"crear", "agenda"});
    QVERIFY2(!cal.isEmpty(), qPrintable(r.error()));

    QTemporaryDir dir;
    const QString cfg = ficheroajustessync(dir.path());
    GrupoSincronizar g(dir.path());
    g.EditServidor->setText(cal);
    g.EditUsuario->setText("ana");
    g.EditClave->setText("clave secreta");
    // "Sincronizar ahora": the settings saved, then a sync as the program runs it.
    ResultadoSync hecho;
    g.sincronizar = [&](bool) {
        AjustesSync a;
        QString error;
        QVERIFY(leerajustessync(cfg, a, error));
        const auto reloj = [] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); };
        FicheroTareas tareas(dir.path() + QStringLiteral("/brunavelo.dat"), reloj);
        guardarfichero(dir.path() + QStringLiteral("/brunavelo.dat"), nullptr, nullptr);
        hecho = sincronizarcon(a, cfg, tareas, ficheroestadosync(dir.path()), reloj);
        g.terminada(hecho.resumen(), hecho.ok, false);
    };
    g.BtnSincronizar->click();
    QVERIFY2(hecho.ok, qPrintable(hecho.error));
    QCOMPARE(g.LabelEstado->text(), QStringLiteral("Sincronizado: sin cambios."));  // nothing said of the file

    // Not in the file once the store keeps it (the window never waits for
    // the store), which says where it is; the box shows it is kept.
    const auto fichero = [&cfg] {
        QFile f(cfg);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(fichero().contains("Deposito=Si"), 10000);
    const QByteArray texto = fichero();
    QVERIFY2(!texto.contains("clave secreta"), texto.constData());
    QVERIFY(texto.contains("Deposito=Si"));
    QCOMPARE(QFile::permissions(cfg) & 0x0077, QFileDevice::Permissions());
    QVERIFY(g.EditClave->text().isEmpty());
    QVERIFY(g.EditClave->placeholderText().contains(QStringLiteral("depósito")));
    QString clave, error;
    QVERIFY2(deposito::leer(QStringLiteral("sincronizar ") + cfg, clave, error), qPrintable(error));
    QCOMPARE(clave, QStringLiteral("clave secreta"));

    // Saved again with the box empty: it stays in the store, and syncs go on.
    GrupoSincronizar otra(dir.path());
    QVERIFY(otra.leer(error));
    QVERIFY(otra.EditClave->text().isEmpty());
    otra.sincronizar = g.sincronizar;
    otra.BtnSincronizar->click();
    QVERIFY2(hecho.ok, qPrintable(hecho.error));
    // A wrong password in the store is the server's refusal, said as such.
    QVERIFY(deposito::guardar(QStringLiteral("sincronizar ") + cfg, QStringLiteral("otra"), error));
    otra.BtnSincronizar->click();
    QVERIFY(!hecho.ok);
    QVERIFY2(hecho.error.contains(QStringLiteral("contraseña")), qPrintable(hecho.error));
}

void TstDeposito::claveDeUnFicheroAntiguo()
{
    // A settings file from before the store: its password moves there on the first save.
    QTemporaryDir dir;
    const QString cfg = ficheroajustessync(dir.path());
    QFile f(cfg);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Sincronizar]\r\nServidor=http://127.0.0.1:1/\r\nUsuario=ana\r\nClave=vieja clave\r\nCalendario=\r\n"
            "Intervalo=0\r\n");
    f.close();
    GrupoSincronizar g(dir.path());
    QString error;
    QVERIFY(g.leer(error));
    QCOMPARE(g.EditClave->text(), QStringLiteral("vieja clave"));
    QVERIFY2(g.guardar(error), qPrintable(error));
    const auto fichero = [&cfg] {
        QFile f(cfg);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(fichero().contains("Deposito=Si"), 10000);
    QVERIFY(!fichero().contains("vieja"));
    QString clave;
    QVERIFY2(deposito::leer(QStringLiteral("sincronizar ") + cfg, clave, error), qPrintable(error));
    QCOMPARE(clave, QStringLiteral("vieja clave"));
    AjustesSync a;
    QVERIFY(leerajustessync(cfg, a, error));
    QVERIFY(clavesync(cfg, a, clave, error));
    QCOMPARE(clave, QStringLiteral("vieja clave"));
}

void TstDeposito::clavesDelCorreo()
{
    // An account from before the store: its password moves there at the
    // configuration save, "cuentas.cfg" keeps its four lines (the fourth
    // empty), and a check logs in with the password from the store.
    // A POP3 server that takes anyone in clear and has no mail.
    Hostil pop([](Hostil::Conexion &c) {
        bool ok = c.send("+OK\r\n");
        for (QByteArray o; ok && (o = c.line(&ok)) != "QUIT";)
            c.send(o == "CAPA" ? "+OK\r\nUSER\r\n.\r\n" : o == "STAT" ? "+OK 0 0\r\n" : o == "LIST" ? "+OK\r\n.\r\n" : "+OK\r\n");
        c.send("+OK\r\n");
    });
    AnfitrionFalso a;
    const QString cfg = a.dirprograma() + QStringLiteral("cuentas.cfg");
    Cuenta casa{QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(pop.port()), QStringLiteral("ana"),
                QStringLiteral("clave del correo")};
    casa.solocifrado = false;
    casa.avisado = true;
    escribecuentas(cfg, {casa});
    escribeseguridad(a.dirprograma() + kFicheroSeguridad, {casa});
    {
        Cartero cartero(a.dirprograma());
        cartero.programa = programacorreo(a);
        cartero.cargacuentas();
        cartero.salvacuentas();
        // Written once the store has answered (the window never waits for it).
        QSignalSpy escrito(&cartero, &Cartero::estado);
        const auto conclave = [&cfg] {
            QFile f(cfg);
            return !f.open(QIODevice::ReadOnly) || f.readAll().contains("clave del correo");
        };
        QVERIFY(conclave());
        QTRY_VERIFY_WITH_TIMEOUT(!conclave(), 10000);
        QVERIFY2(escrito.isEmpty(), qPrintable(escrito.value(0).value(0).toString()));  // nothing said of the file
        QVERIFY2(a.pedidos.isEmpty(), qPrintable(a.pedidos.join('\n')));
    }
    QFile f(cfg);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("Casa\r\n127.0.0.1:") + QByteArray::number(pop.port()) + "\r\nana\r\n\r\n");
    QString clave, error;
    QVERIFY2(deposito::leer(cuentadeposito(cfg, casa), clave, error), qPrintable(error));
    QCOMPARE(clave, QStringLiteral("clave del correo"));

    // The next run: the box says where it is, the check finds it.
    Cartero cartero(a.dirprograma());
    cartero.programa = programacorreo(a);
    PaginaCorreo p(a, cartero);
    cartero.cargacuentas();
    p.findChild<QTableWidget *>(QStringLiteral("stringgrid3"))->setCurrentCell(0, 1);
    auto *clave14 = p.findChild<QLineEdit *>(QStringLiteral("Edit14"));
    QVERIFY(clave14->text().isEmpty());
    QVERIFY(clave14->placeholderText().contains(QStringLiteral("depósito")));
    cartero.compruebacorreo();
    QTRY_VERIFY_WITH_TIMEOUT(pop.lines().contains(QStringLiteral("QUIT")), 10000);
    QVERIFY2(pop.lines().contains(QStringLiteral("PASS clave del correo")), qPrintable(pop.lines().join('|')));
}

QTEST_MAIN(TstDeposito)
#include "tst_deposito.moc"
