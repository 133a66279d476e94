// A small notification service (org.freedesktop.Notifications) for the
// tests: it records what it is asked and says what the test tells it to.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

class ServicioNotificaciones : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Notificacion {
        uint id;
        QString app, summary, body;
        QStringList actions;
        QVariantMap hints;
        int timeout;
    };
    QList<Notificacion> enviadas;
    QList<uint> cerradas;
    QStringList capacidades{QStringLiteral("actions"), QStringLiteral("body"), QStringLiteral("body-markup")};
    uint siguiente = 41;

    // On the bus at connection c: the interface's methods and its two signals.
    bool registrar(QDBusConnection c)
    {
        return c.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals)
               && c.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetCapabilities() { return capacidades; }
    Q_SCRIPTABLE uint Notify(const QString &app, uint, const QString &, const QString &summary, const QString &body,
                const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        enviadas.append({siguiente, app, summary, body, actions, hints, timeout});
        emit notificada(enviadas.last());
        return siguiente++;
    }
    Q_SCRIPTABLE void CloseNotification(uint id)
    {
        cerradas.append(id);
        emit cerrada(id);
        emit NotificationClosed(id, 3);
    }
    Q_SCRIPTABLE QString GetServerInformation(QString &vendor, QString &version, QString &protocolo)
    {
        vendor = QStringLiteral("prueba");
        version = QStringLiteral("1");
        protocolo = QStringLiteral("1.2");
        return QStringLiteral("prueba");
    }

Q_SIGNALS:
    // For the test, not on the bus (see registrar).
    void notificada(const ServicioNotificaciones::Notificacion &n);
    void cerrada(uint id);
    // On the bus.
    Q_SCRIPTABLE void ActionInvoked(uint id, const QString &action);
    Q_SCRIPTABLE void NotificationClosed(uint id, uint reason);
};
