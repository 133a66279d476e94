#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "desktop/core/instancia.h"
#include "desktop/core/nombres.h"
#include "desktop/core/orden.h"
#include "desktop/servicio.h"
#include "web/pane/webpane.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDeadlineTimer>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <functional>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int senal[2] = {-1, -1};

void manejarsenales()
{
    struct sigaction sa {};
    sa.sa_handler = [](int) {
        const char c = 1;
        [[maybe_unused]] const ssize_t n = ::write(senal[0], &c, 1);
    };
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGHUP, &sa, nullptr);
}

// Runs fin on the event loop when SIGTERM or SIGHUP arrives.
void alTerminar(std::function<void()> fin)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, senal) != 0)
        return;
    manejarsenales();
    // The web engine installs handlers of its own that swallow these.
    afterWebView(manejarsenales);
    auto *n = new QSocketNotifier(senal[1], QSocketNotifier::Read, qApp);
    QObject::connect(n, &QSocketNotifier::activated, qApp, [fin = std::move(fin)] {
        char c;
        [[maybe_unused]] const ssize_t r = ::read(senal[1], &c, 1);
        fin();
    });
}
// The application's quit request (the session manager's last word) runs
// the program's own way out.
class Salida : public QObject {
public:
    explicit Salida(TForm1 *form) : form_(form) {}
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (o == qApp && e->type() == QEvent::Quit)
            form_->sessionEnding();
        return false;
    }
private:
    TForm1 *form_;
};

void escribir(std::FILE *f, const QString &texto)
{
    std::fputs(texto.toLocal8Bit().constData(), f);
    std::fflush(f);
}

// The running program is asked for what the command line says, over the
// session bus. A plain start asks it to show its window.
int pedirlealotro(int &argc, char **argv, const Orden &orden, TInstancia &instancia)
{
    QCoreApplication app(argc, argv);
    const int sinpoder = orden.sinpeticiones() ? 0 : 1;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        escribir(stderr, QStringLiteral("brunavelo: ya está en marcha (proceso %1); sin bus de sesión no "
                                        "puedo pedirle nada.\n")
                             .arg(instancia.pid()));
        return sinpoder;
    }
    // The running program joins the bus once its start-up is done.
    const QString nombre = QLatin1String(kServicioDBus);
    QDeadlineTimer limite(20000);
    while (!bus.interface()->isServiceRegistered(nombre)) {
        if (limite.hasExpired()) {
            escribir(stderr, QStringLiteral("brunavelo: ya está en marcha (proceso %1), pero no "
                                            "responde en el bus de sesión.\n")
                                 .arg(instancia.pid()));
            return sinpoder;
        }
        if (instancia.tomar() == TInstancia::Mio) {
            escribir(stderr, QStringLiteral("brunavelo: el programa en marcha ha terminado; vuelve a "
                                            "arrancarlo.\n"));
            return 1;
        }
        QThread::msleep(100);
    }

    QDBusInterface otro(nombre, QLatin1String(kObjetoDBus), QLatin1String(kInterfazDBus), bus);
    int rc = 0;
    auto fallo = [&rc](const QDBusError &e) {
        escribir(stderr, QStringLiteral("brunavelo: %1\n").arg(e.message()));
        rc = 1;
    };
    if (orden.tarea) {
        const TareaPedida &t = *orden.tarea;
        const QDBusReply<QString> r = otro.call(QStringLiteral("NuevaTarea"), t.tarea, t.fecha, t.hora,
                                                t.avisar, t.periodicidad);
        if (r.isValid())
            escribir(stdout, QStringLiteral("Tarea guardada para el %1\n").arg(r.value()));
        else
            fallo(r.error());
    }
    if (!orden.decir.isEmpty()) {
        const QDBusReply<void> r = otro.call(QStringLiteral("Hablar"), orden.decir);
        if (!r.isValid())
            fallo(r.error());
    }
    if (orden.tareasdia) {
        const QDBusReply<QStringList> r = otro.call(QStringLiteral("TareasDelDia"), *orden.tareasdia);
        if (r.isValid())
            for (const QString &l : r.value())
                escribir(stdout, l + QLatin1Char('\n'));
        else
            fallo(r.error());
    }
    if (orden.correo) {
        const QDBusReply<void> r = otro.call(QStringLiteral("ComprobarCorreo"));
        if (!r.isValid())
            fallo(r.error());
    }
    if (orden.mostrar || orden.sinpeticiones()) {
        const QDBusReply<void> r = otro.call(QStringLiteral("Mostrar"));
        if (!r.isValid())
            fallo(r.error());
    }
    return rc;
}

// What the command line asks of the program that has just started.
void cumplir(TForm1 *form, const Orden &orden)
{
    if (orden.tarea) {
        try {
            const QString fecha = form->tareaexterna(*orden.tarea);
            escribir(stdout, QStringLiteral("Tarea guardada para el %1\n").arg(fecha));
        } catch (const std::exception &e) {
            const QString m = QString::fromUtf8(e.what());
            escribir(stderr, QStringLiteral("brunavelo: %1\n").arg(m));
            form->avisar(m);
        }
    }
    if (!orden.decir.isEmpty())
        form->Hablar(orden.decir);
    if (orden.tareasdia) {
        try {
            for (const QString &l : form->tareasdeldia(*orden.tareasdia))
                escribir(stdout, l + QLatin1Char('\n'));
        } catch (const std::exception &e) {
            escribir(stderr, QStringLiteral("brunavelo: %1\n").arg(QString::fromUtf8(e.what())));
        }
    }
    if (orden.correo)
        form->Button8Click();
    if (orden.mostrar)
        form->muestra();
}
} // namespace

int main(int argc, char **argv)
{
    // Nothing here draws with OpenGL, web views included: without this an
    // X session loads the GL driver at start.
    prepareWebProcess();

    // The command line first: --help and --version start nothing.
    QStringList argumentos;
    for (int i = 0; i < argc; ++i)
        argumentos << QString::fromLocal8Bit(argv[i]);
    const Orden orden = leerorden(argumentos);
    switch (orden.que) {
    case Orden::Ayuda:
        escribir(stdout, textoayuda());
        return 0;
    case Orden::Version:
        escribir(stdout, textoversion());
        return 0;
    case Orden::Error:
        escribir(stderr, QStringLiteral("brunavelo: %1\nbrunavelo --help dice cómo se usa.\n").arg(orden.error));
        return 2;
    case Orden::Arrancar:
        break;
    }

    // One program per data folder, decided before anything reads or writes
    // the files there: two writers would lose each other's tasks.
    TInstancia instancia(dataFolder());
    const TInstancia::Resultado lock = instancia.tomar();
    if (lock == TInstancia::Otro)
        return pedirlealotro(argc, argv, orden, instancia);
    if (lock == TInstancia::Imposible)
        escribir(stderr, QStringLiteral("brunavelo: no puedo crear %1; sigo sin la garantía de un solo "
                                        "programa en marcha.\n")
                             .arg(instancia.ruta()));

    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brunavelo"));
    app.setApplicationVersion(QLatin1String(kVersionPrograma));
    app.setDesktopFileName(QLatin1String(kIdEscritorio));
    app.setQuitOnLastWindowClosed(false);  // the program lives in the tray

    std::unique_ptr<Agent> agent = createCharacterService();

    Form1Options options;
    options.dirprograma = dataFolder();
    options.dirpersonajes = charactersFolder();
    options.agent = agent.get();
    auto *form = new TForm1(options);
    form->crearinforme();  // the report window, hidden until a report is asked for
    QObject::connect(&app, &QGuiApplication::commitDataRequest, form,
                     [form](QSessionManager &) { form->sessionCommit(); });
    // The session manager ends a session by asking the application to quit;
    // the system by a termination signal. Either way: "Salir YA!!".
    Salida salida(form);
    app.installEventFilter(&salida);
    alTerminar([form] { form->sessionEnding(); });
    // Not quit(): that asks every window first, and the report and alarm
    // windows only hide when asked to close.
    QObject::connect(form, &TForm1::terminado, &app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);

    // Scripts and a second start reach the program on the session bus, once
    // its start-up is done.
    TServicio servicio(form);
    QString porque;
    if (!servicio.registrar(QDBusConnection::sessionBus(), &porque))
        escribir(stderr, QStringLiteral("brunavelo: sin servicio en el bus de sesión: %1\n").arg(porque));

    // The program starts hidden, as an icon in the tray.
    form->oculta();
    QTimer::singleShot(0, form, [form, orden] { cumplir(form, orden); });
    const int rc = app.exec();
    QDBusConnection::sessionBus().unregisterObject(QLatin1String(kObjetoDBus));
    delete form;
    return rc;
}
