// The baseline for the first web view: a program that links the web engine
// (as programs usually do) shows the same report page in a web view made when
// asked for. Prints: MILLISECONDS MEGABYTES
#include "report/core/informe.h"

#include "firstview.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEngineSettings>
#include <QWebEngineView>

int main(int argc, char **argv)
{
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QTemporaryDir dir;
    const QString page = firstview::pagina(dir.path());
    QElapsedTimer t;
    double ms = -1;
    QWidget window;
    window.resize(533, 375);
    window.show();
    QTimer::singleShot(200, &window, [&] {
        t.start();
        auto *view = new QWebEngineView(&window);
        view->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        view->resize(533, 350);
        view->show();
        QObject::connect(view, &QWebEngineView::loadFinished, &app, [&](bool ok) {
            ms = ok ? t.nsecsElapsed() / 1e6 : -1;
            app.quit();
        });
        view->setHtml(page, QUrl::fromLocalFile(dir.path() + '/'));
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    printf("%.1f %.1f\n", ms, rssMb());
    return ms < 0;
}
