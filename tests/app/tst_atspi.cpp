// Every control of the running program has a name where a screen reader
// meets it: the real program on the test's display and buses, its accessible
// tree read through AT-SPI (the desktop's accessibility bus), every page
// shown by pressing its tab there, as a screen reader's user would.
#include "tests/desktop/busprivado.h"

#include <QDBusArgument>
#include <QDBusConnectionInterface>
#include <QDBusMetaType>
#include <QDBusReply>
#include <QDBusVariant>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// An accessible object: its connection's name and its path.
struct Objeto {
    QString bus;
    QDBusObjectPath ruta;
};

QDBusArgument &operator<<(QDBusArgument &a, const Objeto &o)
{
    a.beginStructure();
    a << o.bus << o.ruta;
    a.endStructure();
    return a;
}

const QDBusArgument &operator>>(const QDBusArgument &a, Objeto &o)
{
    a.beginStructure();
    a >> o.bus >> o.ruta;
    a.endStructure();
    return a;
}

} // namespace

Q_DECLARE_METATYPE(Objeto)
Q_DECLARE_METATYPE(QList<Objeto>)

namespace {

const QString kAccesible = QStringLiteral("org.a11y.atspi.Accessible");
// What a screen reader's user works with: a nameless one of these is a control
// nobody can tell apart. A list, table or tree holds content, not controls.
const QStringList kControles = {
    QStringLiteral("push button"), QStringLiteral("toggle button"), QStringLiteral("check box"),
    QStringLiteral("radio button"), QStringLiteral("combo box"), QStringLiteral("text"),
    QStringLiteral("password text"), QStringLiteral("entry"), QStringLiteral("spin button"),
    QStringLiteral("slider"), QStringLiteral("list"), QStringLiteral("list box"), QStringLiteral("table"),
    QStringLiteral("tree"), QStringLiteral("tree table"), QStringLiteral("page tab"),
    QStringLiteral("date editor"), QStringLiteral("calendar"), QStringLiteral("menu item")};
const QStringList kContenido = {QStringLiteral("list"), QStringLiteral("list box"), QStringLiteral("table"),
                                QStringLiteral("tree"), QStringLiteral("tree table")};

class Lector {
public:
    explicit Lector(const QDBusConnection &c) : c_(c) {}

    QDBusMessage llamar(const Objeto &o, const QString &interfaz, const QString &metodo,
                        const QVariantList &args = {}) const
    {
        QDBusMessage m = QDBusMessage::createMethodCall(o.bus, o.ruta.path(), interfaz, metodo);
        m.setArguments(args);
        return c_.call(m, QDBus::Block, 5000);
    }
    QList<Objeto> hijos(const Objeto &o) const
    {
        const QDBusMessage r = llamar(o, kAccesible, QStringLiteral("GetChildren"));
        if (r.type() != QDBusMessage::ReplyMessage || r.arguments().isEmpty())
            return {};
        return qdbus_cast<QList<Objeto>>(r.arguments().first());
    }
    QString rol(const Objeto &o) const
    {
        const QDBusMessage r = llamar(o, kAccesible, QStringLiteral("GetRoleName"));
        return r.arguments().value(0).toString();
    }
    QString nombre(const Objeto &o) const
    {
        const QDBusMessage r = llamar(o, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                                      {kAccesible, QStringLiteral("Name")});
        return qvariant_cast<QDBusVariant>(r.arguments().value(0)).variant().toString();
    }
    // Walks the tree under o: the controls, by where they are, and those of
    // them without a name; the page tabs on the way.
    void recorrer(const Objeto &o, const QString &donde, QSet<QString> &vistos, QSet<QString> &faltan,
                  QList<Objeto> &pestanas, int nivel = 0) const
    {
        if (nivel > 64 || ++nodos_ > 20000)
            return;
        const QString r = rol(o);
        const QString n = nombre(o);
        const QString aqui = donde + QLatin1Char('/') + (n.isEmpty() ? QLatin1Char('[') + r + QLatin1Char(']') : n);
        // Shown or not: a combo box's list is hidden until it drops down.
        if (kControles.contains(r)) {
            vistos.insert(aqui);
            if (n.trimmed().isEmpty())
                faltan.insert(aqui);
        }
        if (r == QLatin1String("page tab"))
            pestanas << o;
        if (kContenido.contains(r))
            return;
        for (const Objeto &h : hijos(o))
            recorrer(h, aqui, vistos, faltan, pestanas, nivel + 1);
    }

private:
    QDBusConnection c_;
    mutable int nodos_ = 0;
};

} // namespace

class TestAtspi : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void todoConNombre();
};

void TestAtspi::initTestCase()
{
    qDBusRegisterMetaType<Objeto>();
    qDBusRegisterMetaType<QList<Objeto>>();
}

void TestAtspi::todoConNombre()
{
    BusPrivado sesion;
    QVERIFY(sesion.arrancar());
    QTemporaryDir datos;
    QVERIFY(datos.isValid());

    // The desktop's accessibility bus, as a session brings it up (package at-spi2-core).
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sesion.direccion);
    QProcess lanzador;
    lanzador.setProcessEnvironment(env);
    lanzador.start(QStringLiteral(BRUNAVELO_ATSPI_LAUNCHER), {QStringLiteral("--launch-immediately")});
    QVERIFY2(lanzador.waitForStarted(10000), qPrintable(lanzador.errorString()));
    QDBusConnection bus = sesion.conectar(QStringLiteral("sesion"));
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(QStringLiteral("org.a11y.Bus")), 10000);
    const QDBusMessage dir = bus.call(QDBusMessage::createMethodCall(
        QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"), QStringLiteral("org.a11y.Bus"),
        QStringLiteral("GetAddress")));
    const QString direccion = dir.arguments().value(0).toString();
    QVERIFY2(!direccion.isEmpty(), qPrintable(dir.errorMessage()));
    QDBusConnection a11y = QDBusConnection::connectToBus(direccion, QStringLiteral("a11y"));
    QVERIFY(a11y.isConnected());

    // The program as a user starts it (its first start: the name's question
    // is one more window to read), its window shown.
    env.insert(QStringLiteral("XDG_DATA_HOME"), datos.path());
    env.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    QProcess programa;
    programa.setProcessEnvironment(env);
    programa.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    programa.start(QStringLiteral(BRUNAVELO_BIN), {QStringLiteral("--mostrar")});
    QVERIFY2(programa.waitForStarted(10000), qPrintable(programa.errorString()));
    auto fin = qScopeGuard([&] {
        programa.terminate();
        if (!programa.waitForFinished(20000))
            programa.kill();
        lanzador.terminate();
        lanzador.waitForFinished(5000);
        QDBusConnection::disconnectFromBus(QStringLiteral("a11y"));
    });

    Lector lector(a11y);
    const Objeto registro{QStringLiteral("org.a11y.atspi.Registry"),
                          QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    // The program's windows, once its start-up is done and its window shows.
    Objeto app;
    QList<Objeto> pestanas;
    QElapsedTimer espera;
    espera.start();
    while (pestanas.size() < 10 && espera.elapsed() < 30000) {
        QTest::qWait(300);
        for (const Objeto &a : lector.hijos(registro))
            if (lector.nombre(a) == QLatin1String("brunavelo"))
                app = a;
        pestanas.clear();
        if (!app.bus.isEmpty()) {
            QSet<QString> v, f;
            lector.recorrer(app, QString(), v, f, pestanas);
        }
    }
    QVERIFY2(!app.bus.isEmpty(), "the program never appeared on the accessibility bus");
    QVERIFY2(pestanas.size() >= 10, qPrintable(QString::number(pestanas.size())));

    // Each page in turn, through its tab's own action.
    QSet<QString> vistos, faltan;
    for (int i = 0; i < pestanas.size(); ++i) {
        QList<Objeto> todas;
        lector.recorrer(app, QString(), vistos, faltan, todas);
        if (i >= todas.size())
            break;
        lector.llamar(todas[i], QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"), {0});
        QTest::qWait(400);
    }
    QList<Objeto> ultima;
    lector.recorrer(app, QString(), vistos, faltan, ultima);
    qInfo("%d controles vistos por AT-SPI", int(vistos.size()));
    QStringList lista(faltan.begin(), faltan.end());
    lista.sort();
    for (const QString &c : lista)
        qWarning("sin nombre: %s", qPrintable(c));
    // The walk reached the pages' controls, not only the tab bar.
    QVERIFY2(vistos.size() > 120, qPrintable(QString::number(vistos.size())));
    QVERIFY2(faltan.isEmpty(), qPrintable(QStringLiteral("%1 controles sin nombre").arg(lista.size())));
}

QTEST_GUILESS_MAIN(TestAtspi)
#include "tst_atspi.moc"
