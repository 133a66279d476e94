// The executable: the command line, the one-program-per-data-folder lock,
// the application object and the tray icon; then the program itself (the
// window, the character, speech, mail...) from its own library. The icon is
// up before that library and everything it links (sound, speech,
// recognition, mail, printing) is loaded.
#include "app/iconobandeja.h"
#include "app/lanzamiento.h"
#include "app/tapplication.h"
#include "desktop/core/cumplir.h"
#include "desktop/core/instancia.h"
#include "desktop/core/nombres.h"
#include "desktop/core/orden.h"
#include "web/pane/webpane.h"

#include <QDBusConnectionInterface>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QLibrary>
#include <QMessageBox>
#include <QPixmap>
#include <QPointer>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QThread>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <cstdio>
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

// Beside the executable in the build tree, under ../lib/brunavelo installed.
QString programaPath()
{
    const QString bin = QCoreApplication::applicationDirPath();
    const QString name = QStringLiteral(BRUNAVELO_PROGRAMA_FILE);
    for (const QString &f : {bin, bin + QStringLiteral("/../lib/brunavelo")}) {
        const QString p = QDir(f).filePath(name);
        if (QFileInfo::exists(p))
            return QDir::cleanPath(p);
    }
    return QDir(bin).filePath(name);
}

// The tray icon, from the pictures drawn at build time: reading its SVG here
// would load Qt's SVG plugin and library before the icon shows.
QIcon iconoprograma()
{
    QIcon icono;
    for (const auto &d : iconobandeja::dibujos)
        icono.addPixmap(QPixmap::fromImage(QImage(reinterpret_cast<const uchar *>(d.pixeles), d.lado, d.lado,
                                                  QImage::Format_ARGB32_Premultiplied)));
    return icono;
}

// Until the tray has drawn the icon and left it in place (no move, resize or
// new expose of its window for kQuietoIcono), kEsperaIcono at most. Loading
// the program and building its window keep the event loop away for a while,
// and a tray of the classic kind (the icon a window of ours that the tray
// takes in) would show an empty place until then. Other trays read the
// picture themselves; without a tray nothing is waited for.
//
// The wait runs events, and meanwhile the tray may drop and take in the icon
// again: Qt then destroys the icon's window and makes a new one. Nothing here
// is held by a plain pointer across it: the windows watched are guarded, the
// window is looked for anew at each step, and the watcher is a child of the
// window it watches, gone with it.
constexpr int kEsperaIcono = 100;
constexpr int kQuietoIcono = 15;

QWindow *ventanaicono()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->inherits("QSystemTrayIconSys"))
            return w->windowHandle();
    return nullptr;
}

void esperaricono()
{
    if (!ventanaicono())
        return;
    class Dibujado : public QObject {
    public:
        Dibujado(QWindow *ventana, QTimer &quieto) : QObject(ventana), quieto_(quieto) {}
        bool eventFilter(QObject *o, QEvent *e) override
        {
            const auto t = e->type();
            if ((t == QEvent::Expose || t == QEvent::Move || t == QEvent::Resize)
                && static_cast<QWindow *>(o)->isExposed())
                quieto_.start();
            return false;
        }
    private:
        QTimer &quieto_;
    };
    QEventLoop bucle;
    QTimer quieto;
    quieto.setSingleShot(true);
    quieto.setInterval(kQuietoIcono);
    QObject::connect(&quieto, &QTimer::timeout, &bucle, &QEventLoop::quit);
    // Each window the icon has had, with its watcher (a child of it).
    QList<QPointer<Dibujado>> vigilantes;
    QPointer<QWindow> vigilada;
    auto vigilar = [&] {
        QWindow *v = ventanaicono();
        if (!v || v == vigilada)
            return;
        vigilada = v;
        auto *d = new Dibujado(v, quieto);
        v->installEventFilter(d);
        vigilantes << d;
        // A new window is a new drawing to wait for.
        quieto.start();
    };
    vigilar();
    QTimer otra;
    otra.setInterval(kQuietoIcono / 3);
    QObject::connect(&otra, &QTimer::timeout, &bucle, vigilar);
    otra.start();
    QTimer::singleShot(kEsperaIcono, &bucle, &QEventLoop::quit);
    bucle.exec(QEventLoop::ExcludeUserInputEvents);
    otra.stop();
    // Only those still there: a window destroyed meanwhile took its watcher.
    for (const QPointer<Dibujado> &d : std::as_const(vigilantes))
        delete d.data();
}

void escribir(std::FILE *f, const QString &texto)
{
    std::fputs(texto.toLocal8Bit().constData(), f);
    std::fflush(f);
}

// Why the program ends, in a box: told from the event loop, which the box or
// a termination signal then ends.
void decirlo(TApplication &app, const QString &texto)
{
    QTimer::singleShot(0, &app, [&app, texto] {
        QMessageBox::critical(nullptr, QStringLiteral("BRUNAVELO 1.4"), texto);
        app.exit(1);
    });
    if (senal[1] >= 0) {
        auto *fin = new QSocketNotifier(senal[1], QSocketNotifier::Read, &app);
        QObject::connect(fin, &QSocketNotifier::activated, &app, [&app] { app.exit(1); });
    }
    app.exec();
}

// What the command line says, asked of the program on the bus; the exit code.
// A plain start asks it to show its window.
int pedir(QDBusConnection &bus, const Orden &orden)
{
    CumplidorBus otro(bus);
    return cumplirorden(orden, otro);
}

// The running program is asked for what the command line says, over the
// session bus.
int pedirlealotro(int &argc, char **argv, const Orden &orden, Instancia &instancia)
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
        if (instancia.tomar() == Instancia::Mio) {
            escribir(stderr, QStringLiteral("brunavelo: el programa en marcha ha terminado; vuelve a "
                                            "arrancarlo.\n"));
            return 1;
        }
        QThread::msleep(100);
    }

    return pedir(bus, orden);
}

// The lock cannot be made (a folder that cannot be written, a full disk).
// A program already running in this session (one that made its lock before)
// is handed the command line; with none, this one ends, saying why: two
// programs on one folder would lose each other's tasks.
int sincandado(int &argc, char **argv, const Orden &orden, const Instancia &instancia)
{
    {
        QCoreApplication app(argc, argv);
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected() && bus.interface()->isServiceRegistered(QLatin1String(kServicioDBus)))
            return pedir(bus, orden);
    }
    const QString texto = QStringLiteral("No puedo crear %1 (%2). Sin él no hay garantía de que otro Brunavelo no "
                                         "escriba a la vez en las mismas tareas, así que no arranco. Libera "
                                         "espacio en el disco o deja escribir en la carpeta %3.")
                              .arg(instancia.ruta(), instancia.motivo(), dataFolder());
    escribir(stderr, QStringLiteral("brunavelo: %1\n").arg(texto));
    // Started from the menu there is no terminal to read it in: a box, when
    // there is a display. A script asking for something gets the exit code.
    const bool pantalla = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const bool soloventana =
        !orden.tarea && !orden.nueva && orden.decir.isEmpty() && !orden.tareasdia && !orden.correo && !orden.sincronizar;
    if (pantalla && soloventana) {
        TApplication app(argc, argv);
        decirlo(app, texto);
    }
    return 1;
}

} // namespace

int main(int argc, char **argv)
{
    // Nothing here draws with OpenGL, web views included: without this an
    // X session loads the GL driver at start.
    prepareWebProcess();
    // Qt's regular expressions matched by the interpreter: the texts are
    // short, and compiling each pattern to machine code brings the compiler
    // (a third of a megabyte) into memory for the program's whole run.
    if (qEnvironmentVariableIsEmpty("QT_ENABLE_REGEXP_JIT"))
        qputenv("QT_ENABLE_REGEXP_JIT", "0");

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
    case Orden::Entender: {
        // Only reads the sentence: nothing is started, nothing is written.
        QString salida;
        const int rc = cumplirentender(orden, QDateTime::currentDateTime(), salida);
        escribir(rc == 0 ? stdout : stderr, (rc == 0 ? QString() : QStringLiteral("brunavelo: ")) + salida + u'\n');
        return rc;
    }
    case Orden::Error:
        escribir(stderr, QStringLiteral("brunavelo: %1\nbrunavelo --help dice cómo se usa.\n").arg(orden.error));
        return 2;
    case Orden::Arrancar:
        break;
    }

    // One program per data folder, decided before anything reads or writes
    // the files there: two writers would lose each other's tasks.
    Instancia instancia(dataFolder());
    const Instancia::Resultado lock = instancia.tomar();
    if (lock == Instancia::Otro)
        return pedirlealotro(argc, argv, orden, instancia);

    // The system may ask the program to end while it is still loading: the
    // request waits in the socket until the program can leave properly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, senal) == 0)
        manejarsenales();
    if (lock == Instancia::Imposible)
        return sincandado(argc, argv, orden, instancia);
    // The folder is this program's but takes no file (full, read-only): it
    // runs all the same, reads its tasks, rings and speaks; each change it
    // cannot save says so when it is made.
    if (!instancia.motivo().isEmpty())
        escribir(stderr, QStringLiteral("brunavelo: no puedo escribir en la carpeta %1 (%2): funciono, aviso y "
                                        "leo las tareas, pero no podré guardar ningún cambio.\n")
                             .arg(dataFolder(), instancia.motivo()));

    // In a Wayland session the program goes through XWayland when it can (see
    // plataformaelegida). Through the environment, so that the web engine's
    // helper processes take the same way.
    const QByteArray plataforma =
        plataformaelegida(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (!plataforma.isEmpty())
        qputenv("QT_QPA_PLATFORM", plataforma);

    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brunavelo"));
    app.setApplicationVersion(QLatin1String(kVersionPrograma));
    app.setDesktopFileName(QLatin1String(kIdEscritorio));
    app.setQuitOnLastWindowClosed(false);  // the program lives in the tray

    // The program starts hidden, as an icon in the tray: that comes first.
    auto *bandeja = new QSystemTrayIcon(iconoprograma());
    bandeja->show();
    // Drawn in the tray now, not once the program is loaded.
    esperaricono();

    // Kept for the program's life.
    QLibrary lib(programaPath());
    Programa programa = lib.load() ? reinterpret_cast<Programa>(lib.resolve("brunavelo_programa")) : nullptr;
    if (!programa) {
        const QString texto =
            QStringLiteral("No se ha podido cargar el programa (%1): %2").arg(lib.fileName(), lib.errorString());
        escribir(stderr, QStringLiteral("brunavelo: %1\n").arg(texto));
        decirlo(app, texto);
        delete bandeja;
        return 1;
    }
    Lanzamiento lanzamiento;
    lanzamiento.app = &app;
    lanzamiento.bandeja = bandeja;
    lanzamiento.orden = &orden;
    lanzamiento.dirprograma = dataFolder();
    lanzamiento.sinescribir = instancia.motivo();
    lanzamiento.senal = senal[1];
    lanzamiento.manejarsenales = senal[1] >= 0 ? &manejarsenales : nullptr;
    return programa(lanzamiento);
}

