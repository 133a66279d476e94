/*
 * Exposes the running program on D-Bus, turning each scriptable slot into a call to one named
 * action of escritorio_->acciones. Every call first passes disponible(), which refuses while the
 * program is leaving. Then ejecutar() turns the action's exceptions into D-Bus error replies, or
 * rethrows them when the caller is in-process. registrar() must succeed before any bus client can
 * reach the object. The constructor forwards the agenda's sincronizado signal, so that a sync
 * started by Sincronizar() reports its end through Sincronizado.
 */
#include "desktop/servicio.h"

#include "desktop/core/nombres.h"
#include "desktop/core/tareanueva.h"
#include "base/acciones.h"
#include "desktop/escritorio.h"
#include "agenda/core/agenda.h"
#include "agenda/core/entender.h"

#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QTimer>

ServicioEscritorio::ServicioEscritorio(Escritorio *escritorio, QObject *parent) : QObject(parent), escritorio_(escritorio)
{
    connect(&escritorio_->agenda(), &Agenda::sincronizado, this, &ServicioEscritorio::Sincronizado);
}

bool ServicioEscritorio::registrar(QDBusConnection bus, QString *error)
{
    auto falla = [&](const QString &m) {
        if (error)
            *error = m;
        return false;
    };
    if (!bus.isConnected())
        return falla(bus.lastError().message());
    if (!bus.registerObject(QLatin1String(kObjetoDBus), this,
                            QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportScriptableSignals))
        return falla(bus.lastError().message());
    if (!bus.registerService(QLatin1String(kServicioDBus))) {
        // Withdraws the exported object so that a refused service name leaves nothing
        // half-registered on the connection.
        bus.unregisterObject(QLatin1String(kObjetoDBus));
        return falla(bus.lastError().message());
    }
    return true;
}

bool ServicioEscritorio::disponible()
{
    if (!escritorio_->saliendo())
        return true;
    const QString m = QStringLiteral("Brunavelo está terminando");
    // Without a D-Bus message there is nobody to send an error reply to, so an in-process caller
    // gets the refusal as an exception.
    if (!calledFromDBus())
        throw std::runtime_error(m.toStdString());
    sendErrorReply(QDBusError::Failed, m);
    return false;
}

std::optional<QVariant> ServicioEscritorio::ejecutar(const QString &accion, const QVariantList &argumentos)
{
    if (!disponible())
        return std::nullopt;
    try {
        return escritorio_->acciones->ejecutar(accion, argumentos);
    } catch (const TareaNoValida &e) {
        if (!calledFromDBus())
            throw;
        sendErrorReply(QDBusError::InvalidArgs, QString::fromUtf8(e.what()));
    } catch (const FraseNoGuardada &e) {
        if (!calledFromDBus())
            throw;
        sendErrorReply(QDBusError::InvalidArgs, QString::fromUtf8(e.what()));
    } catch (const std::exception &e) {
        if (!calledFromDBus())
            throw;
        sendErrorReply(QDBusError::Failed, QString::fromUtf8(e.what()));
    }
    return std::nullopt;
}

void ServicioEscritorio::Mostrar()
{
    ejecutar(QStringLiteral("mostrar"));
}

void ServicioEscritorio::Hablar(const QString &texto)
{
    ejecutar(QStringLiteral("decir"), {texto});
}

QString ServicioEscritorio::NuevaTarea(const QString &tarea, const QString &fecha, const QString &hora, bool avisar,
                              const QString &periodicidad)
{
    // A refusal yields an empty optional and so an empty string here; the D-Bus caller gets the
    // reason from the error reply already sent.
    return ejecutar(QStringLiteral("nuevatarea"), {tarea, fecha, hora, avisar, periodicidad}).value_or(QVariant()).toString();
}

QString ServicioEscritorio::NuevaTareaDicha(const QString &frase)
{
    return ejecutar(QStringLiteral("nuevatareadicha"), {frase}).value_or(QVariant()).toString();
}

QStringList ServicioEscritorio::TareasDelDia(const QString &fecha)
{
    return ejecutar(QStringLiteral("tareasdeldia"), {fecha}).value_or(QVariant()).toStringList();
}

void ServicioEscritorio::ComprobarCorreo()
{
    // Checked before queuing, so a program that is leaving refuses at once instead of running the
    // mail check later.
    if (!disponible())
        return;
    // The check speaks and lists as it goes; the caller does not wait for it.
    QTimer::singleShot(0, escritorio_, [e = escritorio_] { e->acciones->ejecutar(QStringLiteral("correo")); });
}

QString ServicioEscritorio::Sincronizar()
{
    // Answered at once; Sincronizado tells the end.
    return ejecutar(QStringLiteral("sincronizar")) ? QStringLiteral("Sincronizando…") : QString();
}
