// Real calendar files from other programs imported: every occurrence an
// independent reader (khal) lists is an occurrence of the imported tasks,
// on the same day at the same local time with the same text, and no other.
#include "agenda/core/tablatareas.h"
#include "agenda/core/tareas.h"
#include "agenda/ical/icalendario.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <ctime>

namespace {

// As khal lists: both days included.
const QDate kDesde(1990, 1, 1), kHasta(2020, 1, 1);

// Reads a test calendar from the import folder's "reales" subfolder; a missing file stops the
// whole run with qFatal instead of failing one row.
QByteArray fichero(const QString &nombre)
{
    QFile f(QStringLiteral(BRUNAVELO_IMPORTAR "/reales/") + nombre);
    if (!f.open(QIODevice::ReadOnly))
        qFatal("falta %s", qPrintable(nombre));
    return f.readAll();
}

} // namespace

// The files, each a calendar of its own in khal.
const QStringList kFicheros{QStringLiteral("google_viernes_sabados.ics"), QStringLiteral("google_lugar.ics"),
                            QStringLiteral("exchange.ics"), QStringLiteral("meetup.ics"),
                            QStringLiteral("recurrencia.ics")};

// Builds khal's listing once in initTestCase, then compares each file's imported occurrences
// against it in one data row per file.
class TstCalendariosReales : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void comoKhal_data();
    void comoKhal();

private:
    // What khal lists of every file at once (one program start is slow):
    // by file, one "yyyy-MM-dd hh:mm|texto" each, in order.
    QHash<QString, QStringList> khal_;
};

void TstCalendariosReales::initTestCase()
{
    // One zone for both readers, the user's: an event of another zone is
    // shown at its local time here.
    qputenv("TZ", "Europe/Madrid");
    // Makes this process's C time functions pick up the new TZ; khal gets the same zone through
    // env below, so both readers show local times in Madrid.
    tzset();
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    QVERIFY2(!khal.isEmpty(), "khal is not installed (scripts/packages.txt)");

    // The directory is deleted when initTestCase returns; only the parsed listing in khal_
    // outlives it.
    QTemporaryDir dir;
    QString config = QStringLiteral("[calendars]\n");
    // One khal calendar per file, named c0, c1…, so the {calendar} field of each listed line leads
    // back to its file's index.
    for (int i = 0; i < kFicheros.size(); ++i) {
        QDir().mkpath(dir.filePath(QStringLiteral("c%1").arg(i)));
        config += QStringLiteral("[[c%1]]\npath = %2\n").arg(i).arg(dir.filePath(QStringLiteral("c%1").arg(i)));
    }
    // ISO dates and 24-hour times, so khal's lines take the same form that comoKhal builds from
    // the imported tasks.
    config += QStringLiteral("[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\n"
                             "datetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n[sqlite]\npath = %1\n")
                  .arg(dir.filePath(QStringLiteral("khal.db")));
    const QString cfg = dir.filePath(QStringLiteral("config"));
    QFile c(cfg);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(config.toUtf8());
    c.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), QStringLiteral("Europe/Madrid"));
    // HOME and the XDG folders point into the temporary directory, keeping khal away from the
    // user's own configuration and data.
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    // Returns khal's output only on a normal exit with code 0, otherwise logs stderr and returns
    // an empty string.
    auto correr = [&](const QStringList &args) {
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(khal, QStringList{QStringLiteral("-c"), cfg} + args);
        const bool bien = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
        if (!bien)
            qWarning() << "khal" << args << p.readAllStandardError();
        return bien ? QString::fromUtf8(p.readAllStandardOutput()) : QString();
    };
    // The import results are not checked here; a file khal could not import shows up later as a
    // wrong occurrence count.
    for (int i = 0; i < kFicheros.size(); ++i)
        correr({QStringLiteral("import"), QStringLiteral("--batch"), QStringLiteral("-a"), QStringLiteral("c%1").arg(i),
                QStringLiteral(BRUNAVELO_IMPORTAR "/reales/") + kFicheros[i]});
    const QString salida = correr({QStringLiteral("list"), QStringLiteral("--format"),
                                   QStringLiteral("{calendar}|{start-date} {start-time}|{title}"),
                                   QStringLiteral("--day-format"), QString(), kDesde.toString(Qt::ISODate),
                                   kHasta.toString(Qt::ISODate)});
    for (const QString &linea : salida.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // "c3" loses its leading letter and becomes index 3.
        const int i = linea.section(QLatin1Char('|'), 0, 0).mid(1).toInt();
        QString resto = linea.section(QLatin1Char('|'), 1).trimmed();
        // An all-day occurrence has no start time, so khal leaves "1995-03-04 |Cumple"; this makes
        // it "1995-03-04|Cumple", the form used for untimed tasks.
        resto.replace(QStringLiteral(" |"), QStringLiteral("|"));
        khal_[kFicheros.value(i)] << resto;
    }
    // Sorted, so the comparison ignores the order in which either reader lists occurrences.
    for (QStringList &l : khal_)
        l.sort();
}

void TstCalendariosReales::comoKhal_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<int>("ocurrencias");  // as khal lists them, to see the file says what it should
    QTest::newRow("Google: viernes y sábados") << "google_viernes_sabados.ics" << 11;
    QTest::newRow("Google: cada día laborable") << "google_lugar.ics" << 829;
    QTest::newRow("Exchange") << "exchange.ics" << 1;
    QTest::newRow("Meetup") << "meetup.ics" << 3;
    QTest::newRow("series con excepciones en UTC") << "recurrencia.ics" << 110;
}

void TstCalendariosReales::comoKhal()
{
    QFETCH(QString, nombre);
    QFETCH(int, ocurrencias);
    const QStringList esperadas = khal_.value(nombre);
    // Checks that khal read the file as expected before it is used as the reference.
    QCOMPARE(esperadas.size(), ocurrencias);

    Importacion im;
    QVERIFY2(importarics(fichero(nombre), 2026, im), qPrintable(im.error));
    QCOMPARE(im.omitidos, 0);
    QStringList nuestras;
    // Walks each task's occurrences from kDesde, restarting the search the day after each one
    // found, until none is left or kHasta is passed, including both ends as khal does.
    for (const Taviso &t : std::as_const(im.tareas))
        for (QDate d = siguienteocurrencia(t, kDesde, 2026); d.isValid() && d <= kHasta;
             d = siguienteocurrencia(t, d.addDays(1), 2026)) {
            const QString hora = horaocurrencia(t, d);
            // The time is added only when it parses as a valid time, matching khal's lines for
            // all-day events.
            nuestras << d.toString(Qt::ISODate) + (leerhoratarea(hora).isValid() ? QLatin1Char(' ') + hora : QString())
                            + QLatin1Char('|') + textoocurrencia(t, d);
        }
    nuestras.sort();
    // The differences, named.
    const QSet<QString> a(nuestras.cbegin(), nuestras.cend()), b(esperadas.cbegin(), esperadas.cend());
    QStringList sobran = QSet<QString>(a).subtract(b).values(), faltan = QSet<QString>(b).subtract(a).values();
    sobran.sort();
    faltan.sort();
    QVERIFY2(sobran.isEmpty() && faltan.isEmpty(),
             qPrintable(QStringLiteral("de más: %1; de menos: %2")
                            .arg(sobran.mid(0, 5).join(QStringLiteral(", ")), faltan.mid(0, 5).join(QStringLiteral(", ")))));
    QCOMPARE(nuestras, esperadas);
}

QTEST_GUILESS_MAIN(TstCalendariosReales)
#include "tst_calendariosreales.moc"
