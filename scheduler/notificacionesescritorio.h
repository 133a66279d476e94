// An alarm also shown by the desktop's notification service
// (org.freedesktop.Notifications on the session bus), with the actions
// "Aplazar 5 min" and "Terminada", in step with its alarm window: an action
// acts as the window's button (which closes the window), and a window that
// goes closes its notification. Without the service the window is alone, and
// nothing is said about it. Signals are taken only from the service's owner
// and only for notifications this object sent.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVector>

#include <functional>

class QDBusPendingCallWatcher;

class NotificacionesEscritorio : public QObject {
    Q_OBJECT
public:
    enum class Accion { Aplazar, Terminada };
    // The action keys sent, and the minutes "Aplazar 5 min" puts off.
    static constexpr int kMinutosAplazar = 5;
    // The longest body sent, in characters (a task text may be far longer).
    static constexpr int kMaxCuerpo = 1000;

    explicit NotificacionesEscritorio(const QDBusConnection &bus, QObject *parent = nullptr);
    // Closes the notifications still shown: their actions would act on nothing.
    ~NotificacionesEscritorio() override;
    // The one the alarm windows of dueno use: its child, made on the session
    // bus the first time unless one was given to it.
    static NotificacionesEscritorio *de(QObject *dueno);

    // Shows a notification for the alarm window ventana: summary titulo,
    // body texto. An action calls alaccion while the window is there; the
    // notification is closed when the window is destroyed.
    void acompanar(QObject *ventana, const QString &titulo, const QString &texto,
                   std::function<void(Accion)> alaccion);
    // Notifications shown and not yet closed, by the service's id.
    QList<uint> abiertas() const { return abiertas_.keys(); }

private Q_SLOTS:
    void accioninvocada(uint id, const QString &clave);
    void notificacioncerrada(uint id, uint motivo);

private:
    struct Pendiente {
        QPointer<QObject> ventana;
        QString titulo, texto;
        std::function<void(Accion)> alaccion;
    };
    struct Abierta {
        QPointer<QObject> ventana;
        std::function<void(Accion)> alaccion;
    };
    void pedircapacidades();
    void enviar(const Pendiente &p);
    void cerrar(uint id);

    QDBusConnection bus_;
    bool conectado_ = false;
    // What the service can do; asked once per appearance of the service.
    bool capacidadesleidas_ = false;
    bool pidiendo_ = false;
    QStringList capacidades_;
    QVector<Pendiente> enespera_;
    QHash<uint, Abierta> abiertas_;
};
