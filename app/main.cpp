#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "web/pane/webpane.h"

#include <QSessionManager>

int main(int argc, char **argv)
{
    // Nothing here draws with OpenGL, web views included: without this an
    // X session loads the GL driver at start.
    prepareWebProcess();
    TApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brunavelo"));
    app.setApplicationDisplayName(QStringLiteral("BRUNAVELO 1.4"));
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
                     [form](QSessionManager &) { form->sessionEnding(); });
    QObject::connect(form, &TForm1::terminado, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    // The program starts hidden, as an icon in the tray.
    form->oculta();
    const int rc = app.exec();
    delete form;
    return rc;
}
