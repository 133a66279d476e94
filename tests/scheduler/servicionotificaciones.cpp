// The test notification service as a program, on the session bus of its
// environment, for the tests of the real program: each Notify is a line
// "notify ID SUMMARY|BODY|ACTIONS" on standard output, each CloseNotification
// "close ID". With an action key as argument it invokes that action on the
// first notification, a second after it was shown.
//   servicionotificaciones [ACTION]
#include "tests/scheduler/servicionotificaciones.h"

#include <QCoreApplication>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString accion = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    ServicioNotificaciones servicio;
    auto decir = [](const QString &linea) {
        std::printf("%s\n", linea.toUtf8().constData());
        std::fflush(stdout);
    };
    QObject::connect(&servicio, &ServicioNotificaciones::notificada, &app,
                     [&](const ServicioNotificaciones::Notificacion &n) {
                         decir(QStringLiteral("notify %1 %2|%3|%4").arg(n.id).arg(n.summary, n.body, n.actions.join(',')));
                         if (!accion.isEmpty() && servicio.enviadas.size() == 1)
                             QTimer::singleShot(1000, &servicio, [&servicio, id = n.id, accion] {
                                 emit servicio.ActionInvoked(id, accion);
                             });
                     });
    QObject::connect(&servicio, &ServicioNotificaciones::cerrada, &app,
                     [&](uint id) { decir(QStringLiteral("close %1").arg(id)); });
    if (!servicio.registrar(QDBusConnection::sessionBus())) {
        std::fprintf(stderr, "cannot register org.freedesktop.Notifications\n");
        return 1;
    }
    decir(QStringLiteral("ready"));
    return app.exec();
}
