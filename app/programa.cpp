// The program behind its tray icon: the window, the character service and
// the rest, with every library they need. The executable loads this once
// the icon is up (see main.cpp) and runs the event loop through it.
#include "app/cumplidorventana.h"
#include "app/lanzamiento.h"
#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "desktop/core/nombres.h"
#include "desktop/core/orden.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "desktop/servicio.h"
#include "report/paginareport.h"
#include "web/pane/webpane.h"

#include <QDBusConnection>
#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>

#include <functional>
#include <unistd.h>

namespace {
// Runs fin on the event loop when SIGTERM or SIGHUP arrives.
void alTerminar(const Lanzamiento &a, std::function<void()> fin)
{
    if (a.senal < 0)
        return;
    // The web engine installs handlers of its own that swallow these.
    if (a.manejarsenales)
        afterWebView(a.manejarsenales);
    const int fd = a.senal;
    auto *n = new QSocketNotifier(fd, QSocketNotifier::Read, qApp);
    QObject::connect(n, &QSocketNotifier::activated, qApp, [fd, fin = std::move(fin)] {
        char c;
        [[maybe_unused]] const ssize_t r = ::read(fd, &c, 1);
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

// The installed characters.
QString charactersFolder()
{
    const QString bin = QCoreApplication::applicationDirPath();
    // In the build tree the characters sit beside the binary.
    const QString beside = bin + QStringLiteral("/characters");
    if (QFileInfo(beside).isDir())
        return beside + '/';
    return QDir::cleanPath(bin + QStringLiteral("/../share/brunavelo/characters")) + '/';
}
void escribir(std::FILE *f, const QString &texto)
{
    std::fputs(texto.toLocal8Bit().constData(), f);
    std::fflush(f);
}
} // namespace

extern "C" Q_DECL_EXPORT int brunavelo_programa(const Lanzamiento &lanzamiento)
{
    TApplication *app = lanzamiento.app;
    app->reportar = &TForm1::reportarerror;
    std::unique_ptr<Agent> agent = createCharacterService();

    Form1Options options;
    options.dirprograma = lanzamiento.dirprograma;
    options.dirpersonajes = charactersFolder();
    options.agent = agent.get();
    options.bandeja = lanzamiento.bandeja;
    auto *form = new TForm1(options);
    // The report window, hidden until a report is asked for; its button on the task list's page.
    form->paginas().report->crearinforme(form->controles().TabRecordatorio);
    QObject::connect(app, &QGuiApplication::commitDataRequest, form,
                     [form](QSessionManager &) { form->sessionCommit(); });
    // The session manager ends a session by asking the application to quit;
    // the system by a termination signal. Either way: "Salir YA!!".
    Salida salida(form);
    app->installEventFilter(&salida);
    alTerminar(lanzamiento, [form] { form->sessionEnding(); });
    // Not quit(): that asks every window first, and the report and alarm
    // windows only hide when asked to close.
    QObject::connect(form, &TForm1::terminado, app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);

    // Scripts and a second start reach the program on the session bus, once
    // its start-up is done.
    ServicioEscritorio servicio(form->escritorio);
    QString porque;
    if (servicio.registrar(QDBusConnection::sessionBus(), &porque))
        form->estado().servicioenbus = true;
    else
        escribir(stderr, QStringLiteral("brunavelo: sin servicio en el bus de sesión: %1\n").arg(porque));

    // The program starts hidden, as an icon in the tray; on a desktop with
    // no tray the user is told how to reach the window.
    form->oculta();
    form->vigilarbandeja();
    // A folder that takes no file: said once the window can show it; each
    // change then refused says why as well.
    if (!lanzamiento.sinescribir.isEmpty())
        QTimer::singleShot(0, form, [form, carpeta = lanzamiento.dirprograma, porque = lanzamiento.sinescribir] {
            form->avisar(QStringLiteral("No puedo escribir en la carpeta %1 (%2). Las tareas están cargadas y los "
                                        "avisos sonarán, pero no se podrá guardar ningún cambio hasta que se pueda "
                                        "escribir en ella: libera espacio en el disco o deja escribir en la carpeta.")
                             .arg(carpeta, porque));
        });
    const Orden orden = *lanzamiento.orden;
    // What the command line asks, once the start-up is done.
    QTimer::singleShot(0, form, [form, orden] {
        CumplidorVentana aqui(*form);
        cumplirorden(orden, aqui);
    });
    const int rc = app->exec();
    QDBusConnection::sessionBus().unregisterObject(QLatin1String(kObjetoDBus));
    delete form;
    app->reportar = nullptr;
    return rc;
}
