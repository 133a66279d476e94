// Load + sort + list + save of the task table, for a usual table (300 tasks)
// and a large one (10,000), beside the floor: only reading and writing the
// same file. Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "app/ubrunavelo18.h"
#include "agenda/recordatorio.h"
#include "scheduler/core/avisos.h"
#include "tests/support/recordingagent.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// An unsorted table: dates over three years, a third of them without a time,
// some recurring, some done, a few written with one-digit parts.
QVector<Taviso> tabla(int n)
{
    // Seeded by n, so each size gets the same table on every run and figures stay comparable
    // between runs.
    QRandomGenerator rng(n);
    const QDate base = QDate::currentDate().addYears(-1);
    // The letter is drawn from eight characters, four of them "E", so half the tasks take "E" and
    // each other letter an eighth.
    const char *letras = "EEEEDSMA";
    QVector<Taviso> t;
    t.reserve(n);
    for (int i = 0; i < n; ++i) {
        // Dates spread over 1,095 days, starting a year before today.
        const QDate d = base.addDays(rng.bounded(3 * 365));
        QString fecha = textofecha(d);
        // One date in 20 is rewritten without padding on day and month: 5 March 2026 becomes
        // "5/3/26".
        if (rng.bounded(20) == 0)
            fecha = QStringLiteral("%1/%2/%3").arg(d.day()).arg(d.month()).arg(d.year() % 100, 2, 10, QChar('0'));
        // One time in three is left blank as "  :  ".
        const QString hora = rng.bounded(3) == 0
                                 ? QStringLiteral("  :  ")
                                 : QStringLiteral("%1:%2").arg(rng.bounded(24), 2, 10, QChar('0')).arg(rng.bounded(60), 2, 10, QChar('0'));
        t.append({QStringLiteral("Tarea número %1 — reunión con el equipo de García").arg(i), fecha, hora,
                  rng.bounded(4) == 0 ? "X" : " ", rng.bounded(5) == 0 ? "X" : " ",
                  QString(QLatin1Char(letras[rng.bounded(8)]))});
    }
    return t;
}

// Sorts a copy and takes the element at size/2. With an even count this is the upper middle value:
// four values give v[2]. The counts used here, 21 and 5, are odd.
double mediana(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// preparar runs outside the timed span, so restoring the file is never counted. Each run is timed
// in nanoseconds and kept in milliseconds.
double medir(int veces, const std::function<void()> &preparar, const std::function<void()> &f)
{
    QVector<double> ms;
    for (int i = 0; i < veces; ++i) {
        preparar();
        QElapsedTimer t;
        t.start();
        f();
        ms.append(t.nsecsElapsed() / 1e6);
    }
    return mediana(ms);
}

void linea(const QString &figura, double v, const QString &base, double b)
{
    // With a zero baseline the ratio prints 0 rather than dividing by it.
    std::printf("%s: %.2f ms | baseline %s: %.2f ms | ratio %.2f\n", qPrintable(figura), v,
                qPrintable(base), b, b > 0 ? v / b : 0.0);
    // Flushed so that each line appears at once even when stdout is a pipe.
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QTemporaryDir dir;
    RecordingAgent agent;
    Form1Options o;
    // Everything the window reads or writes lives in the temporary directory, which is removed
    // when dir goes out of scope.
    o.dirprograma = dir.path();
    o.dirpersonajes = dir.path() + '/';
    o.agent = &agent;
    o.runStartup = false;
    TForm1 w(o);
    w.fichdatos = dir.filePath("brunavelo.dat");
    TForm1::errorReporter = [](const QString &) {};

    for (int n : {300, 10000}) {
        const QVector<Taviso> t = tabla(n);
        const QString original = dir.filePath(QStringLiteral("original-%1.dat").arg(n));
        // The original is written once. Every measured run starts from a copy of it (reponer), so
        // each run reads the same unsorted file rather than the previous run's sorted output.
        guardarfichero(original, t.constData(), t.constData() + t.size());
        // Five runs for 10,000 tasks, 21 for 300.
        const int veces = n > 1000 ? 5 : 21;
        auto reponer = [&] {
            // Removed first because QFile::copy does not overwrite an existing file.
            QFile::remove(w.fichdatos);
            QFile::copy(original, w.fichdatos);
        };

        // The floor: the same file read whole and written back atomically.
        const double suelo = medir(veces, reponer, [&] {
            QFile f(w.fichdatos);
            f.open(QIODevice::ReadOnly);
            const QByteArray b = f.readAll();
            f.close();
            // QSaveFile writes to a temporary file and renames it on commit: the atomic write the
            // other figures are set against.
            QSaveFile s(w.fichdatos);
            s.open(QIODevice::WriteOnly);
            s.write(b);
            s.commit();
        });

        // The table alone: parse, sort, write.
        const double nucleo = medir(veces, reponer, [&] {
            QVector<Taviso> leidas;
            cargarfichero(w.fichdatos, leidas);
            // An empty task at index 0 makes the table 1-based; the sort covers 1 to size-1 (1 to
            // 300 for 300 tasks), and the write starts at constData()+1 so the empty task is not
            // saved.
            leidas.prepend(Taviso());
            ordenartareas(leidas, 1, int(leidas.size()) - 1, w.hoy().year());
            guardarfichero(w.fichdatos, leidas.constData() + 1, leidas.constData() + leidas.size());
        });

        // What the window does: load, sort, draw the list of all tasks, save.
        const double ventana = medir(veces, reponer, [&] {
            w.tareas().cargar(w.fichdatos);
            w.recordatorio->filtro = Lista::Todas;
            w.ordenar();  // sorts, draws the list and saves
        });
        // Checks that the drawn list holds every task; a mismatch is reported on stderr and the
        // run goes on.
        if (w.Stringgrid2->rowCount() != n)
            std::fprintf(stderr, "the list shows %d lines, not %d\n", w.Stringgrid2->rowCount(), n);

        linea(QStringLiteral("agenda load+sort+list+save, %1 tasks").arg(n), ventana,
              QStringLiteral("read+write the same file"), suelo);
        linea(QStringLiteral("agenda load+sort+save without the grid, %1 tasks").arg(n), nucleo,
              QStringLiteral("read+write the same file"), suelo);
    }

    // A third of 10,000 tasks recurring with details (an alarm ahead, an end
    // by date or count, an interval, a day taken out), beside the same tasks
    // without them: load, the week's list, save; and one minute's alarm check.
    {
        const int n = 10000;
        QVector<Taviso> t = tabla(n);
        const QDate hoy = w.hoy();
        // Every third task (i = 0, 3, 6, …), 3,334 of 10,000, is made recurring, its letter
        // cycling over four by (i/3)%4.
        for (int i = 0; i < n; i += 3) {
            t[i].periodicidad = QString(QLatin1Char("DSMA"[(i / 3) % 4]));
            t[i].avisar = QStringLiteral("X");
            t[i].terminada = QStringLiteral(" ");
        }
        const QString sin = dir.filePath(QStringLiteral("sin.dat")), con = dir.filePath(QStringLiteral("con.dat"));
        guardarfichero(sin, t.constData(), t.constData() + t.size());
        QFile::remove(w.fichdatos);
        // The details file is removed too, so details left by an earlier step are not loaded.
        QFile::remove(ficherodetalles(w.fichdatos));
        QFile::copy(sin, w.fichdatos);
        w.tareas().cargar(w.fichdatos);
        const QVector<IdTarea> ids = w.tareas().ids();
        for (int i = 0; i < n; i += 3) {
            Taviso x = *w.tareas().textos(ids[i]);
            // Odd i get an end date, even i a count. For i = 3: 18 minutes ahead, until today+33,
            // day today+3 taken out. For i = 6: 21 minutes ahead, 11 times.
            x.detalles.antelacion = 15 + i % 60;
            if (i % 2)
                x.detalles.hasta = hoy.addDays(30 + i % 400);
            else
                x.detalles.veces = 5 + i % 50;
            x.detalles.intervalo = 1 + i % 3;
            x.detalles.excepciones = {hoy.addDays(i % 7)};
            w.tareas().cambiar(ids[i], x);
        }
        // Saving writes both the table and its details file; both are then copied to con.
        w.tareas().guardar();
        QFile::remove(con);
        QFile::remove(ficherodetalles(con));
        QFile::copy(w.fichdatos, con);
        QFile::copy(ficherodetalles(w.fichdatos), ficherodetalles(con));
        // Each run restores the data file and, only with detalles, its details file; without it,
        // the details file stays removed.
        auto medirsemana = [&](const QString &origen, bool detalles) {
            return medir(5, [&] {
                QFile::remove(w.fichdatos);
                QFile::remove(ficherodetalles(w.fichdatos));
                QFile::copy(origen, w.fichdatos);
                if (detalles)
                    QFile::copy(ficherodetalles(origen), ficherodetalles(w.fichdatos));
            }, [&] {
                w.tareas().cargar(w.fichdatos);
                w.recordatorio->filtro = Lista::Semana;
                w.recordatorio->dibujarlista(hoy);
                w.tareas().guardar();
            });
        };
        // The same with 20 occurrences of each series marked done at their alarm.
        const QString hechas = dir.filePath(QStringLiteral("hechas.dat"));
        {
            QFile::remove(w.fichdatos);
            QFile::remove(ficherodetalles(w.fichdatos));
            QFile::copy(con, w.fichdatos);
            QFile::copy(ficherodetalles(con), ficherodetalles(w.fichdatos));
            w.tareas().cargar(w.fichdatos);
            // Twenty past days are marked done for each recurring task: 3,334 × 20 = 66,680 marks.
            for (int i = 0; i < n; i += 3)
                for (int d = 1; d <= 20; ++d)
                    w.tareas().terminarocurrencia(ids[i], hoy.addDays(-d));
            w.tareas().guardar();
            QFile::remove(hechas);
            QFile::remove(ficherodetalles(hechas));
            QFile::copy(w.fichdatos, hechas);
            QFile::copy(ficherodetalles(w.fichdatos), ficherodetalles(hechas));
        }
        const double consin = medirsemana(sin, false);
        const double concon = medirsemana(con, true);
        const double conhechas = medirsemana(hechas, true);
        linea(QStringLiteral("agenda load+week list+save, %1 tasks, a third recurring with details").arg(n), concon,
              QStringLiteral("the same tasks without details"), consin);
        linea(QStringLiteral("agenda load+week list+save, %1 tasks, a third recurring with details and 20 done "
                             "occurrences each").arg(n),
              conhechas, QStringLiteral("the same tasks without details"), consin);
        // The list of all tasks: every line's done and recurrence cells.
        const double todas = medir(5, [] {}, [&] {
            w.recordatorio->filtro = Lista::Todas;
            w.recordatorio->dibujarlista(hoy);
        });
        linea(QStringLiteral("agenda list of all tasks, %1 tasks, a third recurring with details and done "
                             "occurrences").arg(n),
              todas, QStringLiteral("load+week list+save of the same"), conhechas);
        // The alarm check is made for 09:00 today, over the tasks still loaded.
        const QDateTime minuto(hoy, QTime(9, 0));
        const double toque = medir(21, [] {}, [&] { avisos::toques(w.tareas(), minuto); });
        linea(QStringLiteral("one minute's alarm check, %1 tasks, a third recurring with details").arg(n), toque,
              QStringLiteral("load+week list+save of the same"), concon);
    }
    return 0;
}
