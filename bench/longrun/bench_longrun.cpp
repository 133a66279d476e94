// A week of the program in a few minutes: the real window and character
// service, the clock given the simulated time and its tick driven second by
// second; chimes every quarter, an alarm every five minutes (each postponed
// with "&Aplazar" as a user would, so it rings again), the periodic quiet mail
// check every ten minutes against a local dovecot with mail waiting, and the
// speech played to a PulseAudio null sink. Resident memory, open files and
// threads at the end are printed beside the same figures after the first
// simulated hour. Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "mail/core/cartero.h"
#include "character/service/service.h"
#include "scheduler/unitat18.h"
#include "tests/service/nullsink.h"
#include "tests/support/dovecot.h"

#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

struct Medida {
    double rssMb = 0;
    int ficheros = 0;
    int hilos = 0;
};

Medida medir()
{
    Medida m;
    QFile st(QStringLiteral("/proc/self/status"));
    if (st.open(QIODevice::ReadOnly))
        for (const QByteArray &l : st.readAll().split('\n')) {
            if (l.startsWith("VmRSS:"))
                m.rssMb = l.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
            else if (l.startsWith("Threads:"))
                m.hilos = l.mid(8).trimmed().toInt();
        }
    m.ficheros = int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    return m;
}

void escribir(const QString &path, const QString &texto)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(texto.toUtf8()) < 0)
        qFatal("cannot write %s", qPrintable(path));
}

QString ratio(double a, double b)
{
    return b > 0 ? QString::number(a / b, 'f', 3) : QStringLiteral("n/a");
}

// Real time for the event loop: the check's replies, the voice, the windows.
void dejarcorrer(int ms)
{
    QElapsedTimer t;
    t.start();
    do
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    while (t.elapsed() < ms);
}

} // namespace

int main(int argc, char **argv)
{
    NullSink sonido;  // before anything opens a sound device
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportarerror;  // as the program sets it
    if (!sonido.started()) {
        std::fprintf(stderr, "no sound server and no null sink could be started\n");
        return 1;
    }
    DovecotFixture dovecot;
    if (!dovecot.start()) {
        std::fprintf(stderr, "%s\n", qPrintable(dovecot.error()));
        return 1;
    }
    dovecot.addUser(QStringLiteral("ana"), QStringLiteral("secreto"));
    dovecot.addMessage(QStringLiteral("ana"), "Subject: =?ISO-8859-1?Q?Reuni=F3n?=\r\nFrom: jefe@example.org\r\n\r\nA las diez.\r\n");
    dovecot.addMessage(QStringLiteral("ana"), "Subject: Factura\r\nFrom: luz@example.org\r\n\r\nAdjunta.\r\n");

    QTemporaryDir datos;
    escribir(datos.filePath(QStringLiteral("brunavelo.ini")),
             QStringLiteral("[Correo]\r\nAutomatico=Si\r\nCada=10\r\n[Personal]\r\nSaludo=Hola\r\nBuenosdias=No\r\n"
                            "Cuco=3\r\n"));
    escribir(datos.filePath(QStringLiteral("cuentas.cfg")),
             QStringLiteral("Casa\r\n127.0.0.1:%1\r\nana\r\nsecreto\r\n").arg(dovecot.port()));
    // Three daily alarms; each postponed five minutes when it rings, so they
    // ring every five minutes all week. (Daily: a one-off task postponed
    // across midnight keeps the day it rang and never rings again.)
    QString tareas;
    const QDateTime inicio(QDate(2026, 3, 2), QTime(7, 59, 30));
    for (int i = 0; i < 3; ++i)
        tareas += QStringLiteral("Aviso número %1\r\n02/03/26\r\n08:%2\r\nX\r\n \r\nD\r\n------------------------\r\n")
                      .arg(i + 1)
                      .arg(i * 5 + 1, 2, 10, QLatin1Char('0'));
    escribir(datos.filePath(QStringLiteral("brunavelo.dat")), tareas);

    QDateTime ahora = inicio;
    CharacterService servicio;
    Form1Options o;
    o.dirprograma = datos.path();
    o.dirpersonajes = QCoreApplication::applicationDirPath() + QStringLiteral("/characters/");
    o.agent = &servicio;
    o.reloj = [&ahora] { return ahora; };
    TForm1::errorReporter = [](const QString &m) { std::fprintf(stderr, "message: %s\n", qPrintable(m)); };
    TForm1 w(o);
    w.controles().Timer1->stop();  // the tick is driven below, with the simulated time
    QTimer *timer2 = w.cartero->findChild<QTimer *>(QStringLiteral("Timer2"));
    timer2->stop();
    if (!w.voz->personajecargado() || !w.cartero->automatico()) {
        std::fprintf(stderr, "the start-up did not complete\n");
        return 1;
    }
    dejarcorrer(200);

    int avisos = 0, comprobaciones = 0, fallidas = 0;
    Medida primerahora;
    QElapsedTimer real;
    real.start();
    const qint64 semana = 7 * 24 * 3600;
    for (qint64 s = 1; s <= semana; ++s) {
        ahora = inicio.addSecs(s);
        w.Timer1Timer();
        if (s == 3600)
            primerahora = medir();
        if (ahora.time().second() != 0)
            continue;
        // A new minute: what it rang is answered as the user would.
        for (TForm2 *a : w.findChildren<TForm2 *>()) {
            if (!a->isVisible())
                continue;
            ++avisos;
            a->Button2->click();  // "&Aplazar", the minutes it offers (five)
        }
        if (ahora.time().minute() % 10 == 0) {
            // The periodic check: its timer fires, it stops itself and runs
            // again once the check is over.
            ++comprobaciones;
            w.cartero->Timer2Timer();
            QElapsedTimer t;
            t.start();
            while (!timer2->isActive() && t.elapsed() < 10000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!timer2->isActive())
                ++fallidas;
            timer2->stop();
        }
        dejarcorrer(8);
    }
    dejarcorrer(2000);  // what is being said comes to its end
    const Medida fin = medir();
    const double segundos = real.elapsed() / 1000.0;

    std::printf("long run, resident memory after a simulated week: %.1f MB | baseline after its first hour: %.1f MB | ratio %s\n",
                fin.rssMb, primerahora.rssMb, qPrintable(ratio(fin.rssMb, primerahora.rssMb)));
    std::printf("long run, open files after a simulated week: %d | baseline after its first hour: %d | ratio %s\n",
                fin.ficheros, primerahora.ficheros, qPrintable(ratio(fin.ficheros, primerahora.ficheros)));
    std::printf("long run, threads after a simulated week: %d | baseline after its first hour: %d | ratio %s\n",
                fin.hilos, primerahora.hilos, qPrintable(ratio(fin.hilos, primerahora.hilos)));
    std::printf("long run, real time for the simulated week: %.0f s | baseline the week itself: %lld s | ratio %.5f\n",
                segundos, semana, segundos / double(semana));
    std::fprintf(stderr, "alarms answered %d, mail checks %d (%d not finished)\n", avisos, comprobaciones, fallidas);
    return fallidas == 0 && avisos > 0 ? 0 : 1;
}
