// The desktop's notification service (org.freedesktop.Notifications on the
// session bus) as the alarms and the mail use it: its address, a call to it
// and how long an answer is waited for, the two signals it sends (taken from
// its owner only), and closing a notification. Header only: the two users
// link QtDBus; the base library itself does not.
#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QObject>
#include <QString>

namespace notificaciones {

inline const QString kServicio = QStringLiteral("org.freedesktop.Notifications");
inline const QString kRuta = QStringLiteral("/org/freedesktop/Notifications");
inline const QString kInterfaz = QStringLiteral("org.freedesktop.Notifications");

// A reply is waited for no longer than this: a hung service must keep
// nothing waiting.
constexpr int kEsperaMs = 5000;

inline QDBusMessage llamada(const QString &metodo)
{
    return QDBusMessage::createMethodCall(kServicio, kRuta, kInterfaz, metodo);
}

// Has the service's ActionInvoked and NotificationClosed reach receptor's
// slots accioninvocada(uint, QString) and notificacioncerrada(uint, uint).
// Matched by the service's owner: another peer cannot speak for it. False
// when either could not be subscribed.
inline bool escuchar(QDBusConnection &bus, QObject *receptor)
{
    return bus.connect(kServicio, kRuta, kInterfaz, QStringLiteral("ActionInvoked"), receptor,
                       SLOT(accioninvocada(uint, QString)))
           && bus.connect(kServicio, kRuta, kInterfaz, QStringLiteral("NotificationClosed"), receptor,
                          SLOT(notificacioncerrada(uint, uint)));
}

// Closes a notification shown; nothing waits for the answer.
inline void cerrar(QDBusConnection &bus, uint id)
{
    bus.asyncCall(llamada(QStringLiteral("CloseNotification")) << id, kEsperaMs);
}

} // namespace notificaciones
