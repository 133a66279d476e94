// A session bus of the test's own (dbus-daemon on a private socket), never
// the user's. Stopped when the fixture goes.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QProcess>
#include <QtTest>

struct BusPrivado {
    QProcess daemon;
    QString direccion;
    QStringList nombres;  // the connections made, closed at the end

    // Fails the test when dbus-daemon (package dbus) is missing or does not start.
    bool arrancar()
    {
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        if (!daemon.waitForStarted(10000)) {
            qWarning("dbus-daemon did not start: %s", qPrintable(daemon.errorString()));
            return false;
        }
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(10000)) {
                qWarning("dbus-daemon gave no address");
                return false;
            }
        direccion = QString::fromLatin1(daemon.readLine()).trimmed();
        return !direccion.isEmpty();
    }
    QDBusConnection conectar(const QString &nombre)
    {
        nombres << nombre;
        return QDBusConnection::connectToBus(direccion, nombre);
    }
    ~BusPrivado()
    {
        for (const QString &n : nombres)
            QDBusConnection::disconnectFromBus(n);
        daemon.kill();
        daemon.waitForFinished(5000);
    }
};

// A call to the program's object on bus, waited for while this thread's loop
// runs (the service may answer from this same thread).
inline QDBusMessage llamarbrunavelo(QDBusConnection &bus, const QString &metodo, const QVariantList &args = {},
                                    const QString &interfaz = QStringLiteral("org.brunavelo.Brunavelo"))
{
    QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.brunavelo.Brunavelo"),
                                                    QStringLiteral("/org/brunavelo/Brunavelo"), interfaz, metodo);
    m.setArguments(args);
    QDBusPendingCall p = bus.asyncCall(m, 10000);
    QDBusPendingCallWatcher w(p);
    if (!p.isFinished()) {
        QSignalSpy hecho(&w, &QDBusPendingCallWatcher::finished);
        hecho.wait(10000);
    }
    return p.reply();
}
