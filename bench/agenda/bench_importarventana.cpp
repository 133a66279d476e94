// The window while a calendar import brings its tasks into the table: the
// longest the window's thread is held (the gap between two turns of its
// event loop), from the click on "Importar" to the message that tells what
// was imported. A file of 20,000 events beside one of 200.
// The message is told on standard error (it says when nothing came in).
// And the 32 MB file's peak of resident memory beyond what the program held
// before its click (/proc: the peak is set back first), beside that of the
// 20,000 events without description.
// Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "agenda/recordatorio.h"
#include "app/ubrunavelo18.h"
#include "bench/memoria.h"
#include "tests/support/recordingagent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

namespace {

// n events with a description of relleno bytes and an alarm each.
QByteArray fichero(int n, int relleno)
{
    QByteArray b = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Banco//ES\r\n";
    const QByteArray descripcion = "DESCRIPTION:" + QByteArray(relleno, 'x') + "\r\n";
    for (int i = 0; i < n; ++i)
        b += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "@banco\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Evento "
             + QByteArray::number(i) + "\r\nDTSTART:20270101T090000\r\nDURATION:PT1H\r\n" + descripcion
             + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Aviso\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    return b + "END:VCALENDAR\r\n";
}

// The peak of resident memory set back to what is resident now (Linux 4.0
// on); false when it cannot be.
bool reiniciarpico()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// The peak above resident memory at the click, in MB, of the last import;
// negative when it could not be measured.
double picoimportar = -1;

// The longest gap of the window's event loop, in ms, while a fresh window
// imports n events; and the whole import's time.
std::pair<double, double> importar(int n, int relleno)
{
    QTemporaryDir dir;
    const QString ics = dir.filePath(QStringLiteral("calendario.ics"));
    {
        QFile f(ics);
        if (!f.open(QIODevice::WriteOnly) || f.write(fichero(n, relleno)) < 0)
            return {0, 0};
    }
    RecordingAgent agent;
    Form1Options o;
    o.dirprograma = dir.path();
    o.dirpersonajes = dir.path() + '/';
    o.agent = &agent;
    o.runStartup = false;
    TForm1 w(o);
    TForm1::errorReporter = [](const QString &) {};
    w.tareas().cargar(dir.filePath(QStringLiteral("brunavelo.dat")));
    w.paginas().recordatorio->pedirficheroimportar = [ics] { return ics; };
    auto *boton = w.findChild<QPushButton *>(QStringLiteral("BtnImportar"));
    if (!boton)
        return {0, 0};
    QCoreApplication::processEvents();

    double peor = 0;
    QElapsedTimer total, turno;
    QTimer reloj;
    reloj.setInterval(1);
    QObject::connect(&reloj, &QTimer::timeout, [&] {
        peor = std::max(peor, turno.nsecsElapsed() / 1e6);
        turno.restart();
    });
    const bool pico = reiniciarpico();
    const double residente = rssMb();
    total.start();
    turno.start();
    reloj.start();
    boton->click();
    // Until the message is up and the list drawn after it.
    QElapsedTimer espera;
    espera.start();
    while (!w.findChild<QMessageBox *>(QStringLiteral("MensajeImportar")) && espera.elapsed() < 300000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    const double ms = total.nsecsElapsed() / 1e6;
    espera.restart();
    while (espera.elapsed() < 500)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    reloj.stop();
    picoimportar = pico ? memoriaMb(QStringLiteral("/proc/self/status"), "VmHWM") - residente : -1;
    peor = std::max(peor, turno.nsecsElapsed() / 1e6);
    if (auto *m = w.findChild<QMessageBox *>(QStringLiteral("MensajeImportar")))
        std::fprintf(stderr, "%s\n", qPrintable(m->text()));
    else
        std::fprintf(stderr, "the import did not end\n");
    return {peor, ms};
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // Figures with a decimal point whatever the user's locale.
    std::setlocale(LC_NUMERIC, "C");
    // Events without a description: the details of 20,000 with one would
    // not fit the details file, and nothing would come in.
    const auto [peorbase, msbase] = importar(200, 0);
    const auto [peor, ms] = importar(20000, 0);
    const double picosin = picoimportar;
    std::printf("longest hold of the window, import of 20,000 events (%.0f ms in all): %.2f ms | baseline the same "
                "of 200 events (%.0f ms in all): %.2f ms | ratio %.2f\n",
                ms, peor, msbase, peorbase, peorbase > 0 ? peor / peorbase : 0.0);
    // The 32 MB file, each event with a 1,400-byte description.
    const auto [peorgrande, msgrande] = importar(20000, 1400);
    std::printf("longest hold of the window, import of 20,000 events of 32 MB (%.0f ms in all): %.2f ms | baseline "
                "the same of 200 events without description: %.2f ms | ratio %.2f\n",
                msgrande, peorgrande, peorbase, peorbase > 0 ? peorgrande / peorbase : 0.0);
    // Refused while it is read: its details would not fit the details file.
    std::printf("peak memory beyond the resident, import of 20,000 events of 32 MB: %.1f MB | baseline the same of "
                "20,000 events without description: %.1f MB | ratio %.2f\n",
                picoimportar, picosin, picosin > 0 ? picoimportar / picosin : 0.0);
    return 0;
}
