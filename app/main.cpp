// The executable: the application object and the tray icon, then the
// program itself (the window, the character, speech, mail...) from its own
// library. The icon is up before that library and everything it links
// (sound, speech, recognition, mail, printing) is loaded.
#include "app/arranque.h"
#include "app/tapplication.h"
#include "web/pane/webpane.h"

#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QLibrary>
#include <QMessageBox>
#include <QSystemTrayIcon>

#include <csignal>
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

} // namespace

int main(int argc, char **argv)
{
    // The system may ask the program to end while it is still loading: the
    // request waits in the socket until the program can leave properly.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, senal) == 0)
        manejarsenales();
    // Nothing here draws with OpenGL, web views included: without this an
    // X session loads the GL driver at start.
    prepareWebProcess();
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brunavelo"));
    app.setApplicationVersion(QStringLiteral("1.4H"));
    app.setQuitOnLastWindowClosed(false);  // the program lives in the tray

    // The program starts hidden, as an icon in the tray: that comes first.
    auto *bandeja = new QSystemTrayIcon(QIcon(QStringLiteral(":/icons/brunavelo.svg")));
    bandeja->show();
    // Out to the display server now, not once the program is loaded.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // Kept for the program's life.
    QLibrary lib(programaPath());
    Programa programa = lib.load() ? reinterpret_cast<Programa>(lib.resolve("brunavelo_programa")) : nullptr;
    if (!programa) {
        QMessageBox::critical(nullptr, QStringLiteral("BRUNAVELO 1.4"),
                              QStringLiteral("No se ha podido cargar el programa (%1): %2")
                                  .arg(lib.fileName(), lib.errorString()));
        delete bandeja;
        return 1;
    }
    Arranque arranque;
    arranque.app = &app;
    arranque.bandeja = bandeja;
    arranque.senal = senal[1];
    arranque.manejarsenales = senal[1] >= 0 ? &manejarsenales : nullptr;
    return programa(arranque);
}
