// A new message told by the desktop's notification service as well
// (org.freedesktop.Notifications on the session bus): its sender and subject,
// with "Leer" (read it aloud) and "Marcar como leído". Without the service
// nothing is shown and nothing is said about it. Signals are taken only from
// the service's owner and only for notifications this object sent.
#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QStringList>

#include <functional>

class NotificacionesCorreo : public QObject {
    Q_OBJECT
public:
    // The longest summary and body sent, in characters.
    static constexpr int kMaxTexto = 300;
    // Notifications kept answerable at once; older ones are closed.
    static constexpr int kMaxAbiertas = 20;

    explicit NotificacionesCorreo(const QDBusConnection &bus, QObject *parent = nullptr);
    ~NotificacionesCorreo() override;

    // Shows a notification; alaccion(true) for "Leer", (false) for "Marcar como leído".
    void mostrar(const QString &desde, const QString &asunto, std::function<void(bool leer)> alaccion);
    QList<uint> abiertas() const { return abiertas_.keys(); }

private Q_SLOTS:
    void accioninvocada(uint id, const QString &clave);
    void notificacioncerrada(uint id, uint motivo);

private:
    void cerrar(uint id);
    QDBusConnection bus_;
    bool conectado_ = false;
    QStringList capacidades_;
    QHash<uint, std::function<void(bool)>> abiertas_;
    QList<uint> orden_;
};
