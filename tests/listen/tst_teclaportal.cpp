// The listening key where there is no X11: the desktop's global-shortcuts
// portal, played on a private bus by a stand-in that answers as the real
// one does (a Response on the request object, then Activated/Deactivated).
#include "character/service/listen/key.h"
#include "tests/desktop/busprivado.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");

// One element of the shortcut list in BindShortcuts, marshalled on the bus as the struct (sa{sv}):
// the shortcut id and its properties such as preferred_trigger and description.
struct Shortcut {
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &out, const Shortcut &s)
{
    out.beginStructure();
    out << s.id << s.properties;
    out.endStructure();
    return out;
}

// Reads back the same struct layout that operator<< writes, in the same field order; BindShortcuts
// uses it to decode the shortcuts the listener asks for.
const QDBusArgument &operator>>(const QDBusArgument &in, Shortcut &s)
{
    in.beginStructure();
    in >> s.id >> s.properties;
    in.endStructure();
    return in;
}

}  // namespace

// Lets a Shortcut, and the lists registered in initTestCase, travel inside a QVariant, as the
// results map of the Response signal needs.
Q_DECLARE_METATYPE(Shortcut)

namespace {

// The portal: makes sessions, binds what it is asked (or not), and closes
// sessions, keeping what it was asked.
class Portal : public QDBusVirtualObject {
public:
    explicit Portal(QDBusConnection bus) : bus_(bus) {}
    uint answer = 0;          // to binding: 0 granted, 1 the user said no
    bool bindOurs = true;     // false: the desktop binds none of them
    // Set by each CreateSession. BindShortcuts grants shortcuts only for this exact path, so a
    // bind on any other session gets an empty list.
    QString session;
    // Replaced, not appended, on every BindShortcuts, so it holds what the last bind asked for.
    QList<Shortcut> asked;
    // The path of each Close, in the order they arrive; a test can compare it with the one session
    // it expects to be closed.
    QStringList closed;

    QString introspect(const QString &) const override { return {}; }
    // Any call that matches none of the three cases returns false and is left unhandled.
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &) override
    {
        const QList<QVariant> args = m.arguments();
        if (m.member() == u"CreateSession" && m.signature() == u"a{sv}") {
            const QVariantMap options = qdbus_cast<QVariantMap>(args.at(0));
            // The session path is built from the caller's unique name and its token. For example,
            // sender ":1.42" with token "t" gives .../session/1_42/t.
            session = kPath + QStringLiteral("/session/") + senderPart(m) + u'/'
                      + options.value(QStringLiteral("session_handle_token")).toString();
            return respond(m, 0, options, {{QStringLiteral("session_handle"), session}});
        }
        // The arguments are the session handle, the shortcuts, a parent window string and the
        // options; the options at index 3 carry the handle_token for the request path.
        if (m.member() == u"BindShortcuts" && m.signature() == u"oa(sa{sv})sa{sv}") {
            args.at(1).value<QDBusArgument>() >> asked;
            QList<Shortcut> bound;
            // The response code and the bound list are set apart, so a test can grant with nothing
            // bound (0, empty) or refuse with everything bound (1, all).
            if (bindOurs && args.at(0).value<QDBusObjectPath>().path() == session)
                bound = asked;
            return respond(m, answer, qdbus_cast<QVariantMap>(args.at(3)),
                           {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        }
        // Matched by interface alone, because the SubPath registration sends calls on every
        // session path below kPath here.
        if (m.member() == u"Close" && m.interface() == u"org.freedesktop.portal.Session") {
            closed << m.path();
            bus_.send(m.createReply());
            return true;
        }
        return false;
    }

private:
    // Drops the leading ':' of the unique bus name and turns each dot into an underscore, so
    // ":1.42" becomes "1_42".
    static QString senderPart(const QDBusMessage &m)
    {
        QString s = m.service().mid(1);
        s.replace(u'.', u'_');
        return s;
    }
    // Replies at once with the request path, then emits Response on that path 10 ms later. A
    // client that has not subscribed to the path built from its own handle_token before calling
    // never hears the answer.
    bool respond(const QDBusMessage &m, uint response, const QVariantMap &options, const QVariantMap &results)
    {
        const QString request = kPath + QStringLiteral("/request/") + senderPart(m) + u'/'
                                + options.value(QStringLiteral("handle_token")).toString();
        bus_.send(m.createReply(QVariant::fromValue(QDBusObjectPath(request))));
        QTimer::singleShot(10, [bus = bus_, request, response, results]() mutable {
            QDBusMessage r = QDBusMessage::createSignal(request, QStringLiteral("org.freedesktop.portal.Request"),
                                                        QStringLiteral("Response"));
            r << response << results;
            bus.send(r);
        });
        return true;
    }
    QDBusConnection bus_;
};

// The shape of Activated and Deactivated: session path, shortcut id, timestamp 1 and empty
// options. Which connection sends it decides the sender the listener sees.
QDBusMessage keySignal(const QString &name, const QString &session, const QString &id)
{
    QDBusMessage m = QDBusMessage::createSignal(kPath, kShortcuts, name);
    m << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(1) << QVariantMap();
    return m;
}

}  // namespace

// Set in main before the tests run; initTestCase and heldThroughPortal open extra connections
// through it.
BusPrivado *bus = nullptr;

class TstTeclaPortal : public QObject {
    Q_OBJECT
    std::unique_ptr<Portal> portal;
    QDBusConnection portalBus{QString()};

private slots:
    void initTestCase()
    {
        QCOMPARE(QGuiApplication::platformName(), QStringLiteral("offscreen"));
        qDBusRegisterMetaType<Shortcut>();
        qDBusRegisterMetaType<QList<Shortcut>>();
        portalBus = bus->conectar(QStringLiteral("portal"));
        QVERIFY(portalBus.isConnected());
    }
    // A fresh Portal for each test resets answer, bindOurs, asked and closed. The object is
    // registered before the service name, so the name only appears once calls can be answered.
    void init()
    {
        portal = std::make_unique<Portal>(portalBus);
        QVERIFY(portalBus.registerVirtualObject(kPath, portal.get(), QDBusConnection::SubPath));
        QVERIFY(portalBus.registerService(kPortal));
    }
    void cleanup()
    {
        portalBus.unregisterService(kPortal);
        portalBus.unregisterObject(kPath, QDBusConnection::UnregisterTree);
        portal.reset();
    }

    void heldThroughPortal()
    {
        listen::ListeningKey k;
        QSignalSpy answered(&k, &listen::ListeningKey::troubleChanged);
        QSignalSpy changes(&k, &listen::ListeningKey::heldChanged);
        QVERIFY(k.grab(QStringLiteral("F9")));
        QVERIFY2(k.trouble().contains(QStringLiteral("Esperando")), qPrintable(k.trouble()));
        // troubleChanged fires once, when the Response arrives and clears the "Esperando" message.
        QTRY_COMPARE(answered.size(), 1);
        QVERIFY2(k.trouble().isEmpty(), qPrintable(k.trouble()));
        QCOMPARE(portal->asked.size(), 1);
        QCOMPARE(portal->asked.first().properties.value(QStringLiteral("preferred_trigger")).toString(),
                 QStringLiteral("F9"));
        QVERIFY(!portal->asked.first().properties.value(QStringLiteral("description")).toString().isEmpty());
        const QString id = portal->asked.first().id;

        // Only the portal's own signals, for our session and shortcut, count.
        QDBusConnection intruder = bus->conectar(QStringLiteral("intruso"));
        QVERIFY(intruder.send(keySignal(QStringLiteral("Activated"), portal->session, id)));
        QVERIFY(portalBus.send(keySignal(QStringLiteral("Activated"), kPath + QStringLiteral("/session/x/y"), id)));
        QVERIFY(portalBus.send(keySignal(QStringLiteral("Activated"), portal->session, QStringLiteral("otro"))));
        // The ignored signals emit nothing to wait for, so the test only sleeps and then checks
        // that nothing changed.
        QTest::qWait(300);
        QVERIFY(!k.held());
        QVERIFY(portalBus.send(keySignal(QStringLiteral("Activated"), portal->session, id)));
        QTRY_VERIFY(k.held());
        QVERIFY(intruder.send(keySignal(QStringLiteral("Deactivated"), portal->session, id)));
        QTest::qWait(300);
        QVERIFY(k.held());
        QVERIFY(portalBus.send(keySignal(QStringLiteral("Deactivated"), portal->session, id)));
        QTRY_VERIFY(!k.held());
        // Two changes, held and then released; none of the ignored signals added one.
        QCOMPARE(changes.size(), 2);

        // Let go of: the session is closed and the portal no longer heard.
        const QString session = portal->session;
        k.release();
        QTRY_COMPARE(portal->closed, QStringList{session});
        QVERIFY(portalBus.send(keySignal(QStringLiteral("Activated"), session, id)));
        QTest::qWait(300);
        QVERIFY(!k.held());
    }

    void refused_data()
    {
        QTest::addColumn<uint>("answer");
        QTest::addColumn<bool>("bindOurs");
        QTest::newRow("the user says no") << 1u << true;
        QTest::newRow("the desktop binds nothing") << 0u << false;
    }
    void refused()
    {
        QFETCH(uint, answer);
        QFETCH(bool, bindOurs);
        portal->answer = answer;
        portal->bindOurs = bindOurs;
        listen::ListeningKey k;
        QSignalSpy answered(&k, &listen::ListeningKey::troubleChanged);
        QVERIFY(k.grab(QStringLiteral("Scroll_Lock")));
        QTRY_COMPARE(answered.size(), 1);
        QVERIFY2(k.trouble().contains(QStringLiteral("no ha dejado usar la tecla Bloq Despl")), qPrintable(k.trouble()));
        QVERIFY(!k.held());
    }

    // Drops the portal so grab fails at once, then restores it so the framework's cleanup has
    // something to unregister.
    void noPortal()
    {
        cleanup();
        listen::ListeningKey k;
        QVERIFY(!k.grab(QStringLiteral("Scroll_Lock")));
        QVERIFY(!k.trouble().isEmpty());
        init();
    }
};

// Both variables are set before QGuiApplication exists: the platform is chosen when it is built,
// and the session bus is opened only after that. The process exits with 1 if the private bus does
// not start.
int main(int argc, char **argv)
{
    // No X11 here, and a bus of the test's own as the session bus.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    BusPrivado privado;
    if (!privado.arrancar())
        return 1;
    qputenv("DBUS_SESSION_BUS_ADDRESS", privado.direccion.toUtf8());
    bus = &privado;
    QGuiApplication app(argc, argv);
    TstTeclaPortal t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_teclaportal.moc"
