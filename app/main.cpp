#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "web/pane/webpane.h"

#include <QSessionManager>
#include <QSocketNotifier>

#include <csignal>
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
} // namespace

int main(int argc, char **argv)
{
    // Nothing here draws with OpenGL, web views included: without this an
    // X session loads the GL driver at start.
    prepareWebProcess();
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brunavelo"));
    app.setApplicationVersion(QStringLiteral("1.4H"));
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
    // The program starts hidden, as an icon in the tray.
    form->oculta();
    const int rc = app.exec();
    delete form;
    return rc;
}
