/*
 * Shows desktop notifications for new mail through the notification service on D-Bus and sends
 * their two actions back to callers. The constructor starts listening through escuchar, whose
 * result gates mostrar, and asks for the service's capabilities. mostrar sends Notify; once the
 * service answers with an id, the caller's callback is kept under it in abiertas_, and the id's
 * arrival order in orden_. accioninvocada runs that callback once, with true for reading and false
 * for marking as read, and closes the notification; notificacioncerrada only forgets it.
 */
#include "mail/core/notificacionescorreo.h"

#include "base/notificaciones.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

using namespace notificaciones;

const QString kClaveLeer = QStringLiteral("leer");
const QString kClaveMarcar = QStringLiteral("marcarleido");

} // namespace

NotificacionesCorreo::NotificacionesCorreo(const QDBusConnection &bus, QObject *parent) : QObject(parent), bus_(bus)
{
    // Without a connected bus, neither the listening nor the capability query happens.
    if (!bus_.isConnected())
        return;
    conectado_ = escuchar(bus_, this);
    auto *w = new QDBusPendingCallWatcher(bus_.asyncCall(llamada(QStringLiteral("GetCapabilities")), kEsperaMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QStringList> r = *w;
        // On error the list stays empty, which mostrar takes as markup possible and so escapes.
        if (!r.isError())
            capacidades_ = r.value();
    });
}

NotificacionesCorreo::~NotificacionesCorreo()
{
    // keys() is a copy, so cerrar can remove entries from abiertas_ while this loops.
    for (uint id : abiertas_.keys())
        cerrar(id);
}

void NotificacionesCorreo::mostrar(const QString &desde, const QString &asunto, std::function<void(bool)> alaccion)
{
    if (!conectado_)
        return;
    // A service that reads markup would take "<" or "&" in a subject as markup.
    QString cuerpo = asunto.left(kMaxTexto);
    if (capacidades_.isEmpty() || capacidades_.contains(QStringLiteral("body-markup")))
        cuerpo = cuerpo.toHtmlEscaped();
    const QStringList acciones{kClaveLeer, QStringLiteral("Leer"), kClaveMarcar, QStringLiteral("Marcar como leído")};
    QVariantMap pistas;
    pistas.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.brunavelo.Brunavelo"));
    pistas.insert(QStringLiteral("category"), QStringLiteral("email.arrived"));
    QDBusMessage m = llamada(QStringLiteral("Notify"));
    m << QStringLiteral("Brunavelo") << uint(0) << QStringLiteral("mail-unread")
      << (QStringLiteral("Correo de ") + desde).left(kMaxTexto) << cuerpo << acciones << pistas << int(-1);
    auto *w = new QDBusPendingCallWatcher(bus_.asyncCall(m, kEsperaMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, alaccion](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> r = *w;
        // An id already held is ignored, leaving its first callback in place.
        if (r.isError() || abiertas_.contains(r.value()))
            return;
        abiertas_.insert(r.value(), alaccion);
        orden_.append(r.value());
        // Once more than kMaxAbiertas are open, the oldest are closed first.
        while (orden_.size() > kMaxAbiertas)
            cerrar(orden_.first());
    });
}

void NotificacionesCorreo::cerrar(uint id)
{
    orden_.removeAll(id);
    if (abiertas_.remove(id))
        notificaciones::cerrar(bus_, id);
}

void NotificacionesCorreo::accioninvocada(uint id, const QString &clave)
{
    const auto a = abiertas_.constFind(id);
    if (a == abiertas_.cend() || (clave != kClaveLeer && clave != kClaveMarcar))
        return;  // not ours, or the default action (a click on the body)
    // Copied before cerrar removes the entry the iterator points into.
    const std::function<void(bool)> alaccion = *a;
    cerrar(id);
    if (alaccion)
        alaccion(clave == kClaveLeer);
}

void NotificacionesCorreo::notificacioncerrada(uint id, uint)
{
    // Forgets the notification without asking the service to close it, since it already has.
    orden_.removeAll(id);
    abiertas_.remove(id);
}
