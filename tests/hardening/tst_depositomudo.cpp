// A secret store that never answers (a locked keyring whose prompt nobody
// sees): a stand-in that owns the Secret Service's name on a session bus of
// the test's own and swallows every call. The window's thread must never
// wait for it: a mail check and a save go on with their event loop running,
// the passwords stay in the files readable by the user only, the user is
// told once, and leaving or stopping a sync does not wait for the store.
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/deposito.h"
#include "agenda/sync/gruposincronizar.h"
#include "mail/core/cartero.h"
#include "mail/core/cuentas.h"
#include "mail/paginacorreo.h"
#include "tests/desktop/busprivado.h"
#include "tests/mail/hostil.h"
#include "tests/support/anfitrionfalso.h"

#include <QDBusConnectionInterface>
#include <QDBusVirtualObject>
#include <QDeadlineTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

#include <thread>

namespace {

// Takes every call and answers none.
class Mudo : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &, const QDBusConnection &) override
    {
        ++llamadas;
        return true;
    }
    QString introspect(const QString &) const override { return {}; }
    std::atomic<int> llamadas{0};
};

// How many times the window's event loop ran (a 20 ms timer's ticks) until
// hasta, or for at most limitems: a thread held by the store runs none.
template <class F> int vueltas(F hasta, int limitems)
{
    int n = 0;
    QTimer tic;
    QObject::connect(&tic, &QTimer::timeout, [&n] { ++n; });
    tic.start(20);
    QDeadlineTimer fin(limitems);
    while (!hasta() && !fin.hasExpired())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    return n;
}

const auto kPlazo = std::chrono::milliseconds(1500);

} // namespace

class TstDepositoMudo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void sincronizacionParada();  // first: the store not yet known to be silent
    void comprobarCorreo();
    void guardarCuentas();
    void guardarAjustesSync();

private:
    QTemporaryDir casa_;
    BusPrivado bus_;
    Mudo mudo_;
};

void TstDepositoMudo::initTestCase()
{
    QVERIFY(casa_.isValid());
    QDir(casa_.path()).mkpath(QStringLiteral("run"));
    QFile::setPermissions(casa_.path() + QStringLiteral("/run"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("HOME", casa_.path().toUtf8());
    qputenv("XDG_RUNTIME_DIR", (casa_.path() + QStringLiteral("/run")).toUtf8());
    qputenv("XDG_DATA_HOME", (casa_.path() + QStringLiteral("/datos")).toUtf8());
    QVERIFY(bus_.arrancar());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.direccion.toUtf8());
    QDBusConnection c = bus_.conectar(QStringLiteral("mudo"));
    QVERIFY(c.isConnected());
    QVERIFY(c.registerVirtualObject(QStringLiteral("/"), &mudo_, QDBusConnection::SubPath));
    QVERIFY(c.registerService(QStringLiteral("org.freedesktop.secrets")));
    deposito::ponerplazo(kPlazo);
}

void TstDepositoMudo::comprobarCorreo()
{
    // An account whose password the store keeps: the check asks for it.
    Hostil pop([](Hostil::Conexion &c) {
        bool ok = c.send("+OK\r\n");
        for (QByteArray o; ok && (o = c.line(&ok)) != "QUIT";)
            c.send(o == "CAPA" ? "+OK\r\nUSER\r\n.\r\n" : o.startsWith("PASS") ? "-ERR\r\n" : "+OK\r\n");
        c.send("+OK\r\n");
    });
    AnfitrionFalso a;
    Cuenta casa{QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(pop.port()), QStringLiteral("ana"), {}};
    casa.solocifrado = false;
    casa.avisado = true;
    casa.endeposito = true;
    escribecuentas(a.dirprograma() + QStringLiteral("cuentas.cfg"), {casa});
    escribeseguridad(a.dirprograma() + kFicheroSeguridad, {casa});
    Cartero cartero(a.dirprograma());
    cartero.programa = programacorreo(a);
    QVERIFY(cartero.cargacuentas());
    QStringList explicaciones;
    connect(&cartero, &Cartero::explicacion, this, [&](const QString &t) { explicaciones << t; });
    const auto sindeposito = [&] {
        return std::any_of(explicaciones.cbegin(), explicaciones.cend(),
                           [](const QString &t) { return t.contains(deposito::sinrespuesta()); });
    };

    for (int vez = 0; vez < 2; ++vez) {
        explicaciones.clear();
        const int antes = mudo_.llamadas;
        cartero.compruebacorreo();
        // Not answered inside the call: the store is waited for elsewhere.
        QVERIFY2(!sindeposito(), qPrintable(explicaciones.join('|')));
        const int n = vueltas(sindeposito, 20000);
        QVERIFY2(sindeposito(), qPrintable(explicaciones.join('|')));
        if (vez == 0) {
            // The window ran while the store said nothing.
            QVERIFY2(n >= 5, qPrintable(QString::number(n)));
        } else {
            // Still silent: not asked again (no new wait for its bound).
            QCOMPARE(int(mudo_.llamadas), antes);
        }
    }
}

void TstDepositoMudo::guardarCuentas()
{
    // Passwords typed in: the save neither waits nor loses them; they stay
    // in the file (user only), said once however many saves.
    AnfitrionFalso a;
    Cartero cartero(a.dirprograma());
    cartero.programa = programacorreo(a);
    QStringList estados;
    connect(&cartero, &Cartero::estado, this, [&](const QString &t) { estados << t; });
    const QString cfg = a.dirprograma() + QStringLiteral("cuentas.cfg");
    auto poner = [&](const QString &clave) {
        Cuenta c{QStringLiteral("Casa"), QStringLiteral("127.0.0.1:1"), QStringLiteral("ana"), clave};
        cartero.cuentas().poner(1, c);
    };
    auto fichero = [&] {
        QFile f(cfg);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const auto dicho = [&] { return estados.filter(QStringLiteral("legible solo por ti")).size(); };
    for (const QString &clave : {QStringLiteral("primera clave"), QStringLiteral("segunda clave")}) {
        poner(clave);
        cartero.salvacuentas();
        // On disk before anything else can happen: the program may end now.
        QVERIFY2(fichero().contains(clave.toUtf8()), fichero().constData());
        QCOMPARE(QFile::permissions(cfg) & 0x0077, QFileDevice::Permissions());
        // The store's silence told, once however many saves.
        QTRY_VERIFY_WITH_TIMEOUT(dicho() > 0, 20000);
        vueltas([] { return false; }, 300);
        QCOMPARE(dicho(), 1);
        QVERIFY2(fichero().contains(clave.toUtf8()), fichero().constData());
    }

    // Leaving: written at once, the store not asked.
    poner(QStringLiteral("al salir"));
    const int antes = mudo_.llamadas;
    cartero.salvacuentasahora();
    QVERIFY2(fichero().contains("al salir"), fichero().constData());
    vueltas([] { return false; }, 300);
    QCOMPARE(int(mudo_.llamadas), antes);
}

void TstDepositoMudo::guardarAjustesSync()
{
    // "Sincronizar ahora" saves the settings: at once, the password in the
    // file (user only) until the store keeps it, which it never does here.
    QTemporaryDir dir;
    GrupoSincronizar g(dir.path());
    g.EditServidor->setText(QStringLiteral("http://127.0.0.1:1/"));
    g.EditUsuario->setText(QStringLiteral("ana"));
    g.EditClave->setText(QStringLiteral("clave del calendario"));
    bool pedida = false;
    g.sincronizar = [&](bool) {
        pedida = true;
        g.BtnSincronizar->setEnabled(false);  // as the program does while it syncs
    };
    g.BtnSincronizar->click();
    QVERIFY(pedida);
    const QString cfg = ficheroajustessync(dir.path());
    AjustesSync a;
    QString error;
    QVERIFY(leerajustessync(cfg, a, error));
    QCOMPARE(a.clave, QStringLiteral("clave del calendario"));
    QVERIFY(!a.endeposito);
    QCOMPARE(QFile::permissions(cfg) & 0x0077, QFileDevice::Permissions());
    // The store's silence is told with the sync's end, and the password stays.
    vueltas([] { return false; }, int(kPlazo.count()) + 1000);
    g.terminada(QStringLiteral("Sincronizado: sin cambios."), true, false);
    QVERIFY2(g.LabelEstado->text().contains(QStringLiteral("legible solo por ti")), qPrintable(g.LabelEstado->text()));
    QVERIFY(leerajustessync(cfg, a, error));
    QCOMPARE(a.clave, QStringLiteral("clave del calendario"));
    QCOMPARE(g.EditClave->text(), QStringLiteral("clave del calendario"));
}

void TstDepositoMudo::sincronizacionParada()
{
    // A sync reading its password from the silent store, stopped (the
    // program is ending): it ends at once, not at the store's bound.
    deposito::ponerplazo(std::chrono::seconds(30));
    const auto vuelta = qScopeGuard([] { deposito::ponerplazo(kPlazo); });
    QTemporaryDir dir;
    AjustesSync a;
    a.servidor = QStringLiteral("http://127.0.0.1:1/");
    a.endeposito = true;
    std::atomic<bool> parada{false}, acabada{false};
    QString clave, error;
    bool ok = true;
    std::thread sync([&] {
        ok = clavesync(ficheroajustessync(dir.path()), a, clave, error, &parada);
        acabada = true;
    });
    // The stand-in is the store the program talks to, and it says nothing.
    QTRY_VERIFY_WITH_TIMEOUT(mudo_.llamadas > 0, 5000);
    QVERIFY(!acabada);  // waiting for the store
    parada = true;
    // Far below the store's bound (30 s here).
    QTRY_VERIFY_WITH_TIMEOUT(acabada, 5000);
    sync.join();
    QVERIFY(!ok);
    QVERIFY2(error.contains(QStringLiteral("contraseña")), qPrintable(error));
}

QTEST_MAIN(TstDepositoMudo)
#include "tst_depositomudo.moc"
