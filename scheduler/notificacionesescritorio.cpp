#include "scheduler/notificacionesescritorio.h"

#include "base/notificaciones.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QVariantMap>

namespace {

using namespace notificaciones;

const QString kClaveAplazar = QStringLiteral("aplazar");
const QString kClaveTerminada = QStringLiteral("terminada");

} // namespace

NotificacionesEscritorio::NotificacionesEscritorio(const QDBusConnection &bus, QObject *parent)
    : QObject(parent), bus_(bus)
{
    if (!bus_.isConnected())
        return;
    conectado_ = escuchar(bus_, this);
}

NotificacionesEscritorio::~NotificacionesEscritorio()
{
    for (uint id : abiertas_.keys())
        cerrar(id);
}

NotificacionesEscritorio *NotificacionesEscritorio::de(QObject *dueno)
{
    auto *n = dueno->findChild<NotificacionesEscritorio *>(QString(), Qt::FindDirectChildrenOnly);
    if (!n)
        n = new NotificacionesEscritorio(QDBusConnection::sessionBus(), dueno);
    return n;
}

void NotificacionesEscritorio::acompanar(QObject *ventana, const QString &titulo, const QString &texto,
                                         std::function<void(Accion)> alaccion)
{
    if (!conectado_ || !ventana)
        return;
    Pendiente p{ventana, titulo, texto, std::move(alaccion)};
    if (capacidadesleidas_) {
        enviar(p);
        return;
    }
    enespera_.append(std::move(p));
    pedircapacidades();
}

void NotificacionesEscritorio::pedircapacidades()
{
    if (pidiendo_)
        return;
    pidiendo_ = true;
    auto *w = new QDBusPendingCallWatcher(bus_.asyncCall(llamada(QStringLiteral("GetCapabilities")), kEsperaMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        pidiendo_ = false;
        const QDBusPendingReply<QStringList> r = *w;
        const QVector<Pendiente> enespera = std::exchange(enespera_, {});
        if (r.isError())
            return;  // no service: the windows alone; asked again at the next alarm
        capacidades_ = r.value();
        capacidadesleidas_ = true;
        for (const Pendiente &p : enespera)
            enviar(p);
    });
}

void NotificacionesEscritorio::enviar(const Pendiente &p)
{
    if (!p.ventana)
        return;  // its window went while the service was asked
    QString cuerpo = p.texto.left(kMaxCuerpo);
    // A service that reads markup would take "<" or "&" in a task as markup.
    if (capacidades_.contains(QStringLiteral("body-markup")))
        cuerpo = cuerpo.toHtmlEscaped();
    QStringList acciones;
    if (capacidades_.contains(QStringLiteral("actions")))
        acciones = {kClaveAplazar, QStringLiteral("Aplazar 5 min"), kClaveTerminada, QStringLiteral("Terminada")};
    QVariantMap pistas;
    pistas.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(2)));  // stays until answered, as the window
    pistas.insert(QStringLiteral("desktop-entry"), QStringLiteral("org.brunavelo.Brunavelo"));
    pistas.insert(QStringLiteral("category"), QStringLiteral("x-brunavelo.aviso"));
    QDBusMessage m = llamada(QStringLiteral("Notify"));
    m << QStringLiteral("Brunavelo") << uint(0) << QStringLiteral("org.brunavelo.Brunavelo") << p.titulo.left(kMaxCuerpo) << cuerpo
      << acciones << pistas << int(0);
    auto *w = new QDBusPendingCallWatcher(bus_.asyncCall(m, kEsperaMs), this);
    connect(w, &QDBusPendingCallWatcher::finished, this, [this, p](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<uint> r = *w;
        if (r.isError()) {
            // The service went: asked again at the next alarm.
            capacidadesleidas_ = false;
            return;
        }
        const uint id = r.value();
        if (!p.ventana) {
            // The window was answered before the service said its id.
            notificaciones::cerrar(bus_, id);
            return;
        }
        if (abiertas_.contains(id))
            return;  // an id given twice: the first keeps it
        abiertas_.insert(id, Abierta{p.ventana, p.alaccion});
        connect(p.ventana, &QObject::destroyed, this, [this, id] { cerrar(id); });
    });
}

void NotificacionesEscritorio::cerrar(uint id)
{
    if (abiertas_.remove(id))
        notificaciones::cerrar(bus_, id);
}

void NotificacionesEscritorio::accioninvocada(uint id, const QString &clave)
{
    const auto a = abiertas_.constFind(id);
    if (a == abiertas_.cend() || !a->ventana)
        return;  // not ours, or its window is gone
    Accion accion;
    if (clave == kClaveAplazar)
        accion = Accion::Aplazar;
    else if (clave == kClaveTerminada)
        accion = Accion::Terminada;
    else
        return;  // the default action (a click on the body), or an action we never offered
    const std::function<void(Accion)> alaccion = a->alaccion;
    // The window's button closes the window, and with it the notification.
    if (alaccion)
        alaccion(accion);
}

void NotificacionesEscritorio::notificacioncerrada(uint id, uint)
{
    // Dismissed on the desktop: the window stays, as the alarm is not answered.
    abiertas_.remove(id);
}
