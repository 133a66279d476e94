// The first web view of the program: from the "&Imprimir" click to the report
// page loaded in its window (the web module is loaded on the way), and the
// process's memory then. Prints: MILLISECONDS MEGABYTES
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "report/paginareport.h"
#include "report/ureport2.h"
#include "tests/support/recordingagent.h"
#include "web/pane/webpane.h"

#include "firstview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableWidget>
#include <QTemporaryDir>

int main(int argc, char **argv)
{
    prepareWebProcess();
    QApplication app(argc, argv);
    QTemporaryDir dir, chars;
    RecordingAgent agent;
    Form1Options o;
    o.dirprograma = dir.path();
    o.dirpersonajes = chars.path() + '/';
    o.agent = &agent;
    o.runStartup = false;
    TForm1 form(o);
    form.paginas().report->crearinforme(form.controles().TabRecordatorio);
    const QList<QStringList> filas = firstview::filas();
    form.controles().Stringgrid2->setRowCount(int(filas.size()));
    for (int r = 0; r < filas.size(); ++r)
        for (int c = 0; c < 5; ++c)
            form.controles().Stringgrid2->setItem(r, c, new QTableWidgetItem(filas[r][c]));
    QElapsedTimer t;
    double ms = -1;
    QObject::connect(form.paginas().report->Report, &TReport::paginaLista, &app, [&](bool ok) {
        ms = ok ? t.nsecsElapsed() / 1e6 : -1;
        app.quit();
    });
    // Once the window is up and idle, as when the user clicks.
    QTimer::singleShot(200, &form, [&] {
        t.start();
        form.paginas().report->Button43Click();
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    printf("%.1f %.1f\n", ms, rssMb());
    return ms < 0;
}
