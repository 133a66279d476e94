// The program behind its tray icon: the window, the character service and
// the rest, with every library they need. The executable loads this once
// the icon is up (see main.cpp) and runs the event loop through it.
#include "app/arranque.h"
#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "web/pane/webpane.h"

#include <QDir>
#include <QFileInfo>
#include <QSessionManager>
#include <QSocketNotifier>

#include <functional>
#include <unistd.h>

namespace {
// Runs fin on the event loop when SIGTERM or SIGHUP arrives.
void alTerminar(const Arranque &a, std::function<void()> fin)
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

// The user's data folder: $XDG_DATA_HOME/brunavelo (~/.local/share/brunavelo by default).
QString dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/brunavelo"));
}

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
} // namespace

extern "C" Q_DECL_EXPORT int brunavelo_programa(const Arranque &arranque)
{
    TApplication *app = arranque.app;
    app->reportar = &TForm1::reportError;
    std::unique_ptr<Agent> agent = createCharacterService();

    Form1Options options;
    options.dirprograma = dataFolder();
    options.dirpersonajes = charactersFolder();
    options.agent = agent.get();
    options.bandeja = arranque.bandeja;
    auto *form = new TForm1(options);
    form->crearinforme();  // the report window, hidden until a report is asked for
    QObject::connect(app, &QGuiApplication::commitDataRequest, form,
                     [form](QSessionManager &) { form->sessionCommit(); });
    // The session manager ends a session by asking the application to quit;
    // the system by a termination signal. Either way: "Salir YA!!".
    Salida salida(form);
    app->installEventFilter(&salida);
    alTerminar(arranque, [form] { form->sessionEnding(); });
    // Not quit(): that asks every window first, and the report and alarm
    // windows only hide when asked to close.
    QObject::connect(form, &TForm1::terminado, app, [] { QCoreApplication::exit(0); },
                     Qt::QueuedConnection);
    // The program starts hidden, as an icon in the tray.
    form->oculta();
    const int rc = app->exec();
    delete form;
    app->reportar = nullptr;
    return rc;
}
