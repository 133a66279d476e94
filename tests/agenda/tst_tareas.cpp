// The task table without widgets: dates, the file, the occurrence rule, the
// list filters, the search rule and the sort.
#include "agenda/core/detalles.h"
#include "agenda/core/tareas.h"
#include "base/textos.h"
#include "base/inifile.h"

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The current year the two-digit years are placed around.
constexpr int kAno = 2026;

// Builds a task row with a date and, by default, no time, the eventual letter "E", not done and no
// alarm. The arguments after the time come in a different order from the row's fields: the fourth
// is the periodicity, the fifth the done flag and the last the alarm. So tarea("a", "10/12/26", "
// :  ", "E", X) gives a done task.
Taviso tarea(const QString &texto, const QString &fecha, const QString &hora = QStringLiteral("  :  "),
             const QString &periodicidad = QStringLiteral("E"), const QString &terminada = QStringLiteral(" "),
             const QString &avisar = QStringLiteral(" "))
{
    // The braces take the fields in the order resumen joins them, which is also the line order of
    // a task in the file.
    return {texto, fecha, hora, avisar, terminada, periodicidad};
}

QString resumen(const Taviso &t)
{
    // Joins the six fields with '|' in file order, so a failing comparison prints readable rows.
    // Empty fields show as adjacent bars, as in "Corta|07/03/04||||E".
    return QStringList{t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad}.join('|');
}

// One string per task, so a QCOMPARE of the lists shows which task differs and where it stands.
QStringList resumen(const QVector<Taviso> &ts)
{
    QStringList out;
    for (const Taviso &t : ts)
        out << resumen(t);
    return out;
}

// The sort as plain repeated passes of adjacent swaps: the reference order.
void burbuja(QVector<Taviso> &t)
{
    // The reference order is whatever these passes produce. ordenIgualAlDeBurbuja holds
    // ordenartareas to it row for row.
    const int n = int(t.size());
    // A day number for comparing dates. An unreadable date gets the largest qint64, so it sinks
    // below every real day. Unreadable dates tie with each other and keep their order.
    auto dia = [](const Taviso &x) {
        const QDate d = leerfecha(x.fecha, kAno);
        return d.isValid() ? d.toJulianDay() : std::numeric_limits<qint64>::max();
    };
    // n passes of adjacent swaps are enough to finish. Each swap needs a strict "less than", so
    // rows that tie never cross and the order stays stable.
    for (int pasada = 0; pasada < n; ++pasada)
        for (int p = 0; p + 1 < n; ++p) {
            // The time decides only when both rows have the same date text. "05/03/04" and
            // "5/3/04" give the same day but different text, so neither branch swaps them. That
            // row can then block a later row on the same day from moving up past it.
            if (dia(t[p + 1]) < dia(t[p]))
                std::swap(t[p], t[p + 1]);
            else if (t[p].fecha == t[p + 1].fecha && leerhora(t[p + 1].hora) < leerhora(t[p].hora))
                std::swap(t[p], t[p + 1]);
        }
}

// The flag text a field must hold exactly to count as set. Lower-case "x" does not count, as
// filtros_data shows.
const QString X = QStringLiteral("X");

} // namespace

class TstTareas : public QObject {
    Q_OBJECT
private slots:
    // QtTest runs each slot once per row that its _data slot of the same name adds.
    void fechas_data();
    void fechas();
    void horas_data();
    void horas();
    void ficheroLeido_data();
    void ficheroLeido();
    void idaYVuelta();
    void tablaVaciaFicheroVacio();
    void windows1252();
    void guardarSinCarpetaFalla();
    void noSeGuardaLoQueNoSeLee();
    void campoQueNoSeLee_data();
    void campoQueNoSeLee();
    void ocurre_data();
    void ocurre();
    void filtros_data();
    void filtros();
    void titulos();
    void semana_data();
    void semana();
    void busqueda_data();
    void busqueda();
    void ordenEstable();
    void ordenSinHoraYTextos();
    void ordenIgualAlDeBurbuja();
    void repeticionEnPalabras_data();
    void repeticionEnPalabras();
    void reglaEnPalabras_data();
    void reglaEnPalabras();
    void diasElegidos_data();
    void diasElegidos();
    void diasElegidosEnElFichero_data();
    void diasElegidosEnElFichero();
};

// Two-digit years go into a hundred-year window around the year passed in, here 2026. It reaches
// 50 years back and 49 ahead, so "76" gives 1976 and "75" gives 2075.
void TstTareas::fechas_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QDate>("esperada");
    QTest::newRow("dd/MM/yy") << "05/03/04" << QDate(2004, 3, 5);
    QTest::newRow("one-digit parts") << "5/3/4" << QDate(2004, 3, 5);
    QTest::newRow("four-digit year") << "05/03/1999" << QDate(1999, 3, 5);
    QTest::newRow("50 years back") << "01/01/76" << QDate(1976, 1, 1);
    QTest::newRow("49 years ahead") << "01/01/75" << QDate(2075, 1, 1);
    QTest::newRow("blanks around") << " 05/03/04 " << QDate(2004, 3, 5);
    // A day that does not exist gives an invalid QDate rather than rolling into the next month.
    QTest::newRow("no such day") << "31/02/04" << QDate();
    QTest::newRow("empty") << "" << QDate();
    // Only '/' separates the parts. A year must have two or four digits, and all three parts must
    // be there.
    QTest::newRow("other separator") << "05-03-04" << QDate();
    QTest::newRow("three-digit year") << "05/03/004" << QDate();
    QTest::newRow("letters") << "ab/03/04" << QDate();
    QTest::newRow("missing part") << "05/03" << QDate();
}

void TstTareas::fechas()
{
    QFETCH(QString, texto);
    QFETCH(QDate, esperada);
    // Passes 2026 directly, the same value as kAno.
    QCOMPARE(leerfecha(texto, 2026), esperada);
}

// The result is minutes since midnight. Anything unreadable counts as 0, so "no time" sorts like
// 00:00.
void TstTareas::horas_data()
{
    QTest::addColumn<QString>("hora");
    QTest::addColumn<int>("minutos");
    QTest::newRow("full") << "20:30" << 20 * 60 + 30;
    QTest::newRow("none") << "  :  " << 0;
    QTest::newRow("empty") << "" << 0;
    // Blank minutes count as zero: "08:  " gives 8 * 60 = 480.
    QTest::newRow("hours only") << "08:  " << 8 * 60;
    QTest::newRow("one digit") << " 8:05" << 8 * 60 + 5;
    // An hour past 23 is not read, so "25:00" gives 0 rather than 1500.
    QTest::newRow("out of range") << "25:00" << 0;
    QTest::newRow("not a time") << "ab:cd" << 0;
}

void TstTareas::horas()
{
    QFETCH(QString, hora);
    QFETCH(int, minutos);
    QCOMPARE(leerhora(hora), minutos);
}

// A task in the file is six lines (text, date, time, alarm, done, periodicity) followed by a
// seventh line that is skipped whatever it holds. These rows check how the reader handles files
// cut short, line ends and bad periodicities.
void TstTareas::ficheroLeido_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("tareas");
    const QByteArray sep = "------------------------\r\n";
    // Alarm set, not done, weekly. unaR is the same task as resumen prints it.
    const QByteArray una = "Dentista\r\n05/03/04\r\n20:30\r\nX\r\n \r\nS\r\n" + sep;
    const QString unaR = "Dentista|05/03/04|20:30|X| |S";
    QTest::newRow("empty file") << QByteArray() << QStringList();
    QTest::newRow("one task") << una << QStringList{unaR};
    QTest::newRow("two tasks") << una + una << QStringList{unaR, unaR};
    // End of file also ends the last task, so a missing separator loses nothing.
    QTest::newRow("last separator missing")
        << una + "Otra\r\n06/03/04\r\n  :  \r\n \r\nX\r\nM\r\n" << QStringList{unaR, "Otra|06/03/04|  :  | |X|M"};
    // Lines missing from a cut task read as empty. Only the periodicity falls back to "E".
    QTest::newRow("cut inside a task") << una + "Corta\r\n07/03/04\r\n"
                                       << QStringList{unaR, "Corta|07/03/04||||E"};
    // A blank line after the last separator starts one more task whose fields are all empty.
    QTest::newRow("blank line after the last separator") << una + "\r\n" << QStringList{unaR, "|||||E"};
    // "Semanal" has seven characters and is replaced by "E". The next two rows keep five and three
    // characters as written, so the cut-off lies somewhere between five and seven.
    QTest::newRow("periodicity too long")
        << QByteArray("a\r\n01/01/04\r\n  :  \r\n \r\n \r\nSemanal\r\n") + sep << QStringList{"a|01/01/04|  :  | | |E"};
    QTest::newRow("periodicity of five kept")
        << QByteArray("a\r\n01/01/04\r\n  :  \r\n \r\n \r\nAnual\r\n") + sep << QStringList{"a|01/01/04|  :  | | |Anual"};
    QTest::newRow("periodicity of three kept")
        << QByteArray("a\r\n01/01/04\r\n  :  \r\n \r\n \r\nSem\r\n") + sep << QStringList{"a|01/01/04|  :  | | |Sem"};
    QTest::newRow("empty periodicity") << QByteArray("a\r\n01/01/04\r\n  :  \r\n \r\n \r\n\r\n") + sep
                                       << QStringList{"a|01/01/04|  :  | | |E"};
    // The seventh line is skipped whether it is "***" or empty. Tasks still line up by counting
    // lines.
    QTest::newRow("any separator line") << QByteArray("a\r\n01/01/04\r\n1\r\n2\r\n3\r\nD\r\n***\r\n"
                                                      "b\r\n02/01/04\r\n1\r\n2\r\n3\r\nD\r\n\r\n")
                                        << QStringList{"a|01/01/04|1|2|3|D", "b|02/01/04|1|2|3|D"};
    // Bare LF and bare CR line ends read the same as CRLF.
    QTest::newRow("LF line ends") << QByteArray("a\n01/01/04\n  :  \nX\n \nA\n------------------------\n")
                                  << QStringList{"a|01/01/04|  :  |X| |A"};
    QTest::newRow("CR line ends") << QByteArray("a\r01/01/04\r  :  \rX\r \rA\r------------------------\r")
                                  << QStringList{"a|01/01/04|  :  |X| |A"};
    // CR CR is two line ends, so the second line is empty and the date moves into the time field:
    // "a||01/01/04|||E".
    QTest::newRow("CR CR is an empty line") << QByteArray("a\r\r01/01/04\r\n") << QStringList{"a||01/01/04|||E"};
    // A 0x1A byte ends the reading, so the bytes after it never become a task.
    QTest::newRow("Ctrl-Z ends the file") << una + "\x1a" + "basura\r\n" << QStringList{unaR};
}

void TstTareas::ficheroLeido()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, tareas);
    QTemporaryDir dir;
    const QString path = dir.filePath("brunavelo.dat");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    // The table starts with a task the file does not hold. The expected lists never include it,
    // which shows that loading replaces the table rather than appending to it.
    QVector<Taviso> leidas{tarea("previa", "01/01/04")};
    QVERIFY(cargarfichero(path, leidas));
    QCOMPARE(resumen(leidas), tareas);
}

void TstTareas::idaYVuelta()
{
    // The first task uses letters outside ASCII, the second leaves every field empty, and the
    // third keeps a five-letter periodicity and is marked done.
    const QVector<Taviso> tabla{
        tarea(QStringLiteral("Cumpleaños de Íñigo — café ☕"), "05/03/04", "20:30", "S", " ", X),
        tarea("", "", "", "", "", ""),
        tarea("Fin", "31/12/26", "  :  ", "Anual", X, " "),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath("brunavelo.dat");
    guardarfichero(path, tabla.constData(), tabla.constData() + tabla.size());
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    // The writer puts text out as UTF-8, in the same line order the reader takes.
    QVERIFY(bytes.startsWith(QStringLiteral("Cumpleaños de Íñigo — café ☕\r\n05/03/04\r\n20:30\r\nX\r\n \r\nS\r\n"
                                            "------------------------\r\n")
                                 .toUtf8()));
    // Three tasks of seven lines each give 21 CRLF pairs. The equal count of bare '\n' shows that
    // every line feed follows a carriage return.
    QCOMPARE(bytes.count("\r\n"), 21);
    QCOMPARE(bytes.count('\n'), 21);
    QVERIFY(bytes.endsWith("------------------------\r\n"));

    QVector<Taviso> leidas;
    QVERIFY(cargarfichero(path, leidas));
    // The empty periodicity of the second task reads back as "E".
    QVector<Taviso> esperadas = tabla;
    // Every other field reads back exactly, empty strings included.
    esperadas[1].periodicidad = "E";
    QCOMPARE(leidas, esperadas);
}

// Writing an empty range truncates the file to zero bytes but keeps it. Reading that empty file
// succeeds and leaves an empty table.
void TstTareas::tablaVaciaFicheroVacio()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brunavelo.dat");
    const QVector<Taviso> una{tarea("a", "01/01/04")};
    guardarfichero(path, una.constData(), una.constData() + 1);
    QVERIFY(QFileInfo(path).size() > 0);
    guardarfichero(path, una.constData(), una.constData());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(QFileInfo(path).size(), 0);
    QVector<Taviso> leidas{tarea("previa", "01/01/04")};
    QVERIFY(cargarfichero(path, leidas));
    QVERIFY(leidas.isEmpty());
    // No file at all leaves the table as it was.
    leidas = {tarea("previa", "01/01/04")};
    // A missing file makes cargarfichero return false and leaves the vector untouched.
    QVERIFY(!cargarfichero(dir.filePath("no-existe.dat"), leidas));
    QCOMPARE(leidas.size(), 1);
}

// These bytes are not valid UTF-8. The same reader that takes UTF-8 back in idaYVuelta reads them
// as Windows-1252 letters and punctuation.
void TstTareas::windows1252()
{
    QTemporaryDir dir;
    const QString path = dir.filePath("brunavelo.dat");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("Caf\xe9 con Pe\xf1" "a \x80 \x93" "ok\x94\r\n05/03/04\r\n  :  \r\n \r\n \r\nE\r\n------------------------\r\n");
    f.close();
    QVector<Taviso> leidas;
    QVERIFY(cargarfichero(path, leidas));
    QCOMPARE(leidas.size(), 1);
    QCOMPARE(leidas[0].tarea, QStringLiteral("Café con Peña € “ok”"));
    QCOMPARE(leidas[0].fecha, QStringLiteral("05/03/04"));
}

// A path whose folder does not exist makes guardarfichero throw FileWriteError rather than return
// quietly.
void TstTareas::guardarSinCarpetaFalla()
{
    QTemporaryDir dir;
    const QVector<Taviso> una{tarea("a", "01/01/04")};
    QVERIFY_THROWS_EXCEPTION(FileWriteError,
                             guardarfichero(dir.filePath("no/existe/brunavelo.dat"), una.constData(),
                                            una.constData() + 1));
}

void TstTareas::noSeGuardaLoQueNoSeLee()
{
    // Tasks of the longest text, in two-byte letters, until the file would
    // pass what the reader takes: the old file stays and says why.
    QTemporaryDir dir;
    const QString path = dir.filePath("brunavelo.dat");
    const QVector<Taviso> vieja{tarea("vieja", "01/01/04")};
    guardarfichero(path, vieja.constData(), vieja.constData() + 1);
    // kMaxTextoTarea copies of a letter that takes two bytes in UTF-8. 480 checks that this exact
    // length is still accepted.
    const QString larga(kMaxTextoTarea, QChar(u'ñ'));
    QVERIFY(textotareademasiado(larga).isEmpty());
    // Counting the text bytes alone, this many tasks pass kMaxFichero by about ten tasks' worth,
    // so the file would be too large for the reader.
    const int cuantas = int(kMaxFichero / (2 * kMaxTextoTarea)) + 10;
    const QVector<Taviso> muchas(cuantas, tarea(larga, "01/01/04"));
    // The writer must refuse before it replaces anything. 489 to 491 check that the old single
    // task still loads.
    try {
        guardarfichero(path, muchas.constData(), muchas.constData() + muchas.size());
        QFAIL("a file the reader refuses was written");
    } catch (const FileWriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("solo lee ficheros de hasta 16 MB"), e.what());
    }
    QVector<Taviso> leidas;
    QVERIFY(cargarfichero(path, leidas));
    QCOMPARE(leidas, vieja);

    // Just under the limit it is written and read back whole.
    const int caben = int(kMaxFichero / textotareas(muchas.constData(), muchas.constData() + 1).size());
    guardarfichero(path, muchas.constData(), muchas.constData() + caben);
    QVERIFY(cargarfichero(path, leidas));
    QCOMPARE(leidas.size(), caben);
    // One character past the limit makes textotareademasiado return a message instead of an empty
    // string.
    QVERIFY(!textotareademasiado(larga + QLatin1Char('x')).isEmpty());
}

// Each row puts a line break, carriage return, NUL or 0x1A in a field. Any of these would split
// the task or end the reading early when the file is loaded back.
void TstTareas::campoQueNoSeLee_data()
{
    // A task the reader would give back otherwise: the file stays as it was.
    QTest::addColumn<Taviso>("mala");
    QTest::newRow("salto en la tarea") << tarea("Pan\nleche", "01/01/04");
    QTest::newRow("retorno en la tarea") << tarea("Pan\r", "01/01/04");
    QTest::newRow("NUL en la tarea") << tarea(QString("Pan") + QChar(0) + "x", "01/01/04");
    QTest::newRow("Ctrl-Z en la tarea") << tarea(QString("Pan") + QChar(0x1A), "01/01/04");
    // The check covers the time field too, not only the text.
    QTest::newRow("salto en la hora") << tarea("Pan", "01/01/04", "10:\n00");
}

void TstTareas::campoQueNoSeLee()
{
    QFETCH(Taviso, mala);
    QTemporaryDir dir;
    const QString path = dir.filePath("brunavelo.dat");
    const QVector<Taviso> vieja{tarea("vieja", "01/01/04")};
    guardarfichero(path, vieja.constData(), vieja.constData() + 1);
    // The good task comes first, so the writer must check every task before it writes anything.
    // The message counts tasks from 1, which makes the bad one "tarea 2".
    const QVector<Taviso> nuevas{tarea("buena", "02/01/04"), mala};
    try {
        guardarfichero(path, nuevas.constData(), nuevas.constData() + nuevas.size());
        QFAIL("a task the reader would change was written");
    } catch (const FileWriteError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains("la tarea 2 tiene un salto de línea"), e.what());
    }
    QVector<Taviso> leidas;
    QVERIFY(cargarfichero(path, leidas));
    QCOMPARE(leidas, vieja);
}

// Only the periodicity's first letter counts, and only as an upper-case D, S, M or A. Any other
// letter, lower case or an empty string makes the task eventual, which falls only on its own date.
void TstTareas::ocurre_data()
{
    QTest::addColumn<QString>("periodicidad");
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QDate>("dia");
    QTest::addColumn<bool>("cae");
    // 02/03/04 is a Tuesday; so are 8 and 15 December 2026.
    QTest::newRow("weekly, later Tuesday") << "S" << "02/03/04" << QDate(2026, 12, 15) << true;
    // A series starts on its date.
    QTest::newRow("weekly, Tuesday before its date") << "S" << "02/03/04" << QDate(2001, 1, 2) << false;
    QTest::newRow("weekly, Monday") << "S" << "02/03/04" << QDate(2026, 12, 14) << false;
    QTest::newRow("weekly by its first letter") << "Sem" << "02/03/04" << QDate(2026, 12, 8) << true;
    // A monthly series on the 31st skips months that have no 31st. 547 to 549 show the same for 29
    // February in years that are not leap years.
    QTest::newRow("monthly on 31, 30 April") << "M" << "31/01/04" << QDate(2026, 4, 30) << false;
    QTest::newRow("monthly on 31, 31 May") << "M" << "31/01/04" << QDate(2026, 5, 31) << true;
    QTest::newRow("monthly, before its date") << "M" << "15/06/26" << QDate(2020, 1, 15) << false;
    QTest::newRow("monthly, its first") << "M" << "15/06/26" << QDate(2026, 6, 15) << true;
    QTest::newRow("yearly 29 Feb, leap year") << "A" << "29/02/04" << QDate(2028, 2, 29) << true;
    QTest::newRow("yearly 29 Feb, 28 Feb") << "A" << "29/02/04" << QDate(2027, 2, 28) << false;
    QTest::newRow("yearly 29 Feb, 1 Mar") << "A" << "29/02/04" << QDate(2027, 3, 1) << false;
    QTest::newRow("yearly, other month") << "A" << "05/03/04" << QDate(2026, 4, 5) << false;
    QTest::newRow("daily") << "D" << "05/03/04" << QDate(2026, 7, 7) << true;
    QTest::newRow("daily, the day before it starts") << "D" << "05/03/04" << QDate(2004, 3, 4) << false;
    QTest::newRow("eventual on its date") << "E" << "05/03/04" << QDate(2004, 3, 5) << true;
    QTest::newRow("eventual next day") << "E" << "05/03/04" << QDate(2004, 3, 6) << false;
    // An eventual task is matched against the day's dd/MM/yy text. Spellings with one-digit parts
    // or a four-digit year never match, even on the right day.
    QTest::newRow("eventual, same date written otherwise") << "E" << "5/3/04" << QDate(2004, 3, 5) << false;
    QTest::newRow("eventual, four-digit year text") << "E" << "05/03/2004" << QDate(2004, 3, 5) << false;
    QTest::newRow("empty letter is eventual") << "" << "05/03/04" << QDate(2004, 3, 5) << true;
    QTest::newRow("small s is eventual") << "s" << "02/03/04" << QDate(2026, 12, 15) << false;
    QTest::newRow("other letter is eventual") << "Q" << "05/03/04" << QDate(2004, 3, 5) << true;
    // With no readable date, no periodicity falls on any day.
    QTest::newRow("daily without a date") << "D" << "" << QDate(2026, 12, 15) << false;
    QTest::newRow("weekly, unreadable date") << "S" << "31/02/04" << QDate(2026, 12, 15) << false;
    QTest::newRow("eventual without a date") << "E" << "" << QDate(2026, 12, 15) << false;
}

void TstTareas::ocurre()
{
    QFETCH(QString, periodicidad);
    QFETCH(QString, fecha);
    QFETCH(QDate, dia);
    QFETCH(bool, cae);
    // The leading :: calls the free function. Inside the slot, a plain ocurre would name the slot
    // itself.
    QCOMPARE(::ocurre(tarea("t", fecha, "  :  ", periodicidad), dia, kAno), cae);
}

// Each character of listada stands for one list in the order of 603: '1' means the task is in that
// list. For example, "10101" for an eventual past task means all, pending and past.
void TstTareas::filtros_data()
{
    // List date: 15/12/26. Columns: all, day, pending, done, past.
    QTest::addColumn<Taviso>("t");
    QTest::addColumn<QString>("listada");
    QTest::newRow("eventual today") << tarea("a", "15/12/26") << "11100";
    QTest::newRow("eventual past") << tarea("a", "10/12/26") << "10101";
    QTest::newRow("eventual future") << tarea("a", "20/12/26") << "10000";
    // A done eventual task drops out of pending and past lists, but not out of the done list.
    QTest::newRow("eventual past, done") << tarea("a", "10/12/26", "  :  ", "E", X) << "10010";
    QTest::newRow("eventual today, done") << tarea("a", "15/12/26", "  :  ", "E", X) << "10010";
    QTest::newRow("empty letter past") << tarea("a", "10/12/26", "  :  ", "") << "10101";
    // Only the exact "E" or an empty periodicity counts as pending. "Ev" is still past.
    QTest::newRow("eventual word is not pending") << tarea("a", "10/12/26", "  :  ", "Ev") << "10001";
    // A series without an end is never past.
    QTest::newRow("daily past") << tarea("a", "10/12/26", "  :  ", "D") << "11000";
    QTest::newRow("weekly on Tuesday") << tarea("a", "08/12/26", "  :  ", "S") << "11000";
    QTest::newRow("yearly first in the past") << tarea("a", "10/03/26", "  :  ", "A") << "10000";
    QTest::newRow("daily, starts tomorrow") << tarea("a", "16/12/26", "  :  ", "D") << "10000";
    QTest::newRow("daily past, done") << tarea("a", "10/12/26", "  :  ", "D", X) << "10010";
    // A task with no readable date counts as pending, even when it is done, as the next row shows.
    QTest::newRow("no date") << tarea("a", "", "  :  ", "D") << "10100";
    QTest::newRow("no date, done") << tarea("a", "", "  :  ", "S", X) << "10110";
    QTest::newRow("unreadable date") << tarea("a", "31/02/26", "  :  ", "E") << "10100";
    QTest::newRow("flag not exactly X") << tarea("a", "10/12/26", "  :  ", "E", "x") << "10101";
}

void TstTareas::filtros()
{
    QFETCH(Taviso, t);
    QFETCH(QString, listada);
    const QDate d(2026, 12, 15);
    const Lista listas[] = {Lista::Todas, Lista::Dia, Lista::Pendientes, Lista::Terminadas, Lista::Pasadas};
    // The message is the index of the list that failed.
    for (int i = 0; i < 5; ++i)
        QVERIFY2(enlista(listas[i], t, d, kAno) == (listada[i] == '1'), qPrintable(QString::number(i)));
    QVERIFY(!enlista(Lista::Semana, t, d, kAno));  // the week list goes through the occurrence rule
}

// The day and pending titles carry the date as dd/MM/yy. The other titles ignore the date.
void TstTareas::titulos()
{
    const QDate d(2026, 3, 5);
    QCOMPARE(titulolista(Lista::Todas, d), QStringLiteral("Todas las Tareas"));
    QCOMPARE(titulolista(Lista::Dia, d), QStringLiteral("Tareas para el 05/03/26"));
    QCOMPARE(titulolista(Lista::Pendientes, d), QStringLiteral("Tareas pendientes hasta el 05/03/26"));
    QCOMPARE(titulolista(Lista::Terminadas, d), QStringLiteral("Tareas Termindadas"));
    QCOMPARE(titulolista(Lista::Pasadas, d), QStringLiteral("Tareas Pasadas"));
    QCOMPARE(titulolista(Lista::Semana, d), QStringLiteral("Esta semana"));
}

// Weeks start on Monday, so a Sunday belongs to the week that began six days earlier, even across
// the new year.
void TstTareas::semana_data()
{
    QTest::addColumn<QDate>("dia");
    QTest::addColumn<QDate>("lunes");
    QTest::newRow("Sunday ends its week") << QDate(2026, 12, 13) << QDate(2026, 12, 7);
    QTest::newRow("Monday starts it") << QDate(2026, 12, 14) << QDate(2026, 12, 14);
    QTest::newRow("Saturday") << QDate(2026, 12, 19) << QDate(2026, 12, 14);
    QTest::newRow("across a year") << QDate(2027, 1, 1) << QDate(2026, 12, 28);
}

void TstTareas::semana()
{
    QFETCH(QDate, dia);
    QFETCH(QDate, lunes);
    QCOMPARE(lunesdesemana(dia), lunes);
}

// A plain substring match that ignores case and accents, so ñ matches n and ü matches u. An empty
// query finds nothing.
void TstTareas::busqueda_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("buscado");
    QTest::addColumn<bool>("encontrada");
    QTest::newRow("small finds capitals") << "Llamar al MEDICO" << "medico" << true;
    QTest::newRow("capitals find small") << "llamar al medico" << "MEDICO" << true;
    QTest::newRow("inside a word") << "Reunión" << "uni" << true;
    QTest::newRow("no accent finds one") << "Reunión" << "reunion" << true;
    QTest::newRow("an accent finds none") << "Reunion" << "REUNIÓN" << true;
    QTest::newRow("accent matches") << "Médico" << "médico" << true;
    QTest::newRow("accented capitals") << "MÉDICO" << "médico" << true;
    QTest::newRow("ñ and n") << "AÑO" << "ano" << true;
    QTest::newRow("ü and u") << "Pingüino" << "PINGUINO" << true;
    QTest::newRow("a letter is not its neighbour") << "Médico" << "medica" << false;
    QTest::newRow("empty finds nothing") << "algo" << "" << false;
    QTest::newRow("absent") << "algo" << "nada" << false;
}

void TstTareas::busqueda()
{
    QFETCH(QString, texto);
    QFETCH(QString, buscado);
    QFETCH(bool, encontrada);
    QCOMPARE(contienetexto(texto, buscado), encontrada);
}

void TstTareas::ordenEstable()
{
    // Row 0 is an empty task, because the sort takes a range of rows, here 1 to 5 with both ends
    // included.
    QVector<Taviso> t{{}, tarea("c", "06/03/04", "10:00"), tarea("a1", "05/03/04", "09:00"),
                      tarea("b", "05/03/04", "08:00"), tarea("a2", "05/03/04", "09:00"),
                      tarea("a3", "05/03/04", "09:00")};
    ordenartareas(t, 1, 5, kAno);
    QStringList orden;
    for (int i = 1; i <= 5; ++i)
        orden << t[i].tarea;
    // b comes first by time. a1, a2 and a3 tie on day and time and keep their input order, so the
    // sort is stable.
    QCOMPARE(orden, (QStringList{"b", "a1", "a2", "a3", "c"}));
    QCOMPARE(t[0], Taviso());  // row 0 is not touched
}

void TstTareas::ordenSinHoraYTextos()
{
    // "  :  " and "" count as 00:00; one day written two ways is not ordered by time;
    // rows without a readable date go last, in their order.
    QVector<Taviso> t{{}, tarea("sin fecha", "", "01:00"), tarea("tarde", "05/03/04", "18:00"),
                      tarea("sin hora", "05/03/04", "  :  "), tarea("otra forma", "5/3/04", "07:00"),
                      tarea("mal", "31/02/04", "00:00"), tarea("vacia", "05/03/04", ""),
                      tarea("medianoche", "05/03/04", "00:00"), tarea("antes", "04/03/04", "23:00")};
    // Trace: "tarde" and "sin hora" share the date text and are swapped by time. "otra forma" has
    // different text for the same day, so "vacia" and "medianoche" cannot move past it. Unreadable
    // dates stay last in input order.
    ordenartareas(t, 1, 8, kAno);
    QStringList orden;
    for (int i = 1; i <= 8; ++i)
        orden << t[i].tarea;
    QCOMPARE(orden, (QStringList{"antes", "sin hora", "tarde", "otra forma", "vacia", "medianoche",
                                 "sin fecha", "mal"}));
}

void TstTareas::ordenIgualAlDeBurbuja()
{
    // Days written in several ways, unreadable dates, times with and without digits:
    // the fast sort must give the very order of the adjacent-swap passes.
    const QStringList fechas{"05/03/04", "5/3/04", "05/03/2004", "06/03/04", "6/03/04", "04/03/04",
                             "", "31/02/04", "xx", "01/01/99"};
    const QStringList horas{"  :  ", "", "08:00", " 8:00", "09:30", "00:00", "23:59", "ab:cd", "12:  "};
    // A fixed seed makes every run draw the same cases.
    QRandomGenerator rng(20261212);
    for (int ronda = 0; ronda < 3000; ++ronda) {
        // n may be 0, so an empty range is sorted too. Row 0 stays empty, as ordenartareas
        // expects.
        const int n = int(rng.bounded(0, 30));
        QVector<Taviso> t(n + 1);
        for (int i = 1; i <= n; ++i)
            t[i] = tarea(QString::number(i), fechas[rng.bounded(int(fechas.size()))],
                         horas[rng.bounded(int(horas.size()))]);
        // mid(1) drops row 0, so burbuja sorts only the tasks.
        QVector<Taviso> esperada = t.mid(1);
        burbuja(esperada);
        ordenartareas(t, 1, n, kAno);
        QCOMPARE(resumen(t.mid(1)), resumen(esperada));
    }
}

// The interval, end date and count turn into Spanish words. Eventual and unknown letters give an
// empty string, "Mensual" is read by its M, and a count of 1 takes the singular "vez".
void TstTareas::repeticionEnPalabras_data()
{
    QTest::addColumn<QString>("periodicidad");
    QTest::addColumn<int>("intervalo");
    QTest::addColumn<QDate>("hasta");
    QTest::addColumn<int>("veces");
    QTest::addColumn<QString>("palabras");
    QTest::newRow("one-off") << "E" << 1 << QDate() << 0 << "";
    QTest::newRow("unknown letter") << "X" << 2 << QDate() << 0 << "";
    QTest::newRow("daily") << "D" << 1 << QDate() << 0 << "Cada día";
    QTest::newRow("every 3 days until") << "D" << 3 << QDate(2026, 12, 18) << 0 << "Cada 3 días hasta el 18/12/26";
    QTest::newRow("weekly, 10 times") << "S" << 1 << QDate() << 10 << "Cada semana, 10 veces";
    QTest::newRow("monthly, once") << "M" << 1 << QDate() << 1 << "Cada mes, 1 vez";
    QTest::newRow("every 2 months") << "Mensual" << 2 << QDate() << 0 << "Cada 2 meses";
    QTest::newRow("yearly") << "A" << 1 << QDate() << 0 << "Cada año";
}

// In dias, each digit is a weekday from 1 for Monday to 7. posicion -1 means the last one. Without
// dias, the weekday comes from the task's own date.
void TstTareas::reglaEnPalabras_data()
{
    QTest::addColumn<QString>("periodicidad");
    QTest::addColumn<QString>("detalles");
    QTest::addColumn<QString>("palabras");
    QTest::newRow("chosen weekdays") << "S" << "dias=56" << "Cada semana: los viernes y sábados";
    QTest::newRow("three weekdays, every 2 weeks") << "S" << "intervalo=2 dias=135"
                                                    << "Cada 2 semanas: los lunes, miércoles y viernes";
    QTest::newRow("first Monday") << "M" << "dias=1 posicion=1" << "Cada mes, el primer lunes";
    QTest::newRow("last Friday, 6 times") << "M" << "veces=6 dias=5 posicion=-1" << "Cada mes, el último viernes, 6 veces";
    QTest::newRow("the date's weekday") << "M" << "posicion=3" << "Cada mes, el tercer lunes";
    QTest::newRow("last day") << "M" << "diames=-1" << "Cada mes, el último día";
    QTest::newRow("day 15") << "M" << "diames=15" << "Cada mes, el día 15";
    // The date's own day says nothing more.
    QTest::newRow("its own day") << "M" << "diames=14" << "Cada mes";
}

void TstTareas::reglaEnPalabras()
{
    QFETCH(QString, periodicidad);
    QFETCH(QString, detalles);
    QFETCH(QString, palabras);
    Taviso t{"Clase", "14/12/26", "18:00", "X", " ", periodicidad, {}};  // a Monday
    // The rule text must parse before its wording is checked.
    QVERIFY(leerdetalles(detalles, t.detalles));
    QCOMPARE(repeticionenpalabras(t, kAno), palabras);
}

void TstTareas::repeticionEnPalabras()
{
    QFETCH(QString, periodicidad);
    QFETCH(int, intervalo);
    QFETCH(QDate, hasta);
    QFETCH(int, veces);
    QFETCH(QString, palabras);
    // Here the details are set as fields directly, with no rule text to parse.
    Taviso t{"Clase", "14/12/26", "18:00", "X", " ", periodicidad, {}};
    t.detalles.intervalo = intervalo;
    t.detalles.hasta = hasta;
    t.detalles.veces = veces;
    QCOMPARE(repeticionenpalabras(t, kAno), palabras);
}

// todas is true when the series ends by count or end date, so the list is complete. It is false
// when only the first occurrences of an endless series are listed.
void TstTareas::diasElegidos_data()
{
    // The occurrences from the series' date on, as an independent rule
    // reader (python3-dateutil) lists them for the same rule.
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("periodicidad");
    QTest::addColumn<QString>("detalles");
    QTest::addColumn<QStringList>("ocurrencias");  // all of them, or the first ones of a series without end
    QTest::addColumn<bool>("todas");
    QTest::newRow("viernes y sábados")
        << "18/12/26" << "S" << "dias=56"
        << QStringList{"18/12/26", "19/12/26", "25/12/26", "26/12/26", "01/01/27", "02/01/27", "08/01/27", "09/01/27"}
        << false;
    QTest::newRow("lunes y miércoles cada 2 semanas, hasta")
        << "14/12/26" << "S" << "intervalo=2 hasta=2027-01-31 dias=13"
        << QStringList{"14/12/26", "16/12/26", "28/12/26", "30/12/26", "11/01/27", "13/01/27", "25/01/27", "27/01/27"}
        << true;
    QTest::newRow("el primer lunes")
        << "07/12/26" << "M" << "veces=6 dias=1 posicion=1"
        << QStringList{"07/12/26", "04/01/27", "01/02/27", "01/03/27", "05/04/27", "03/05/27"} << true;
    QTest::newRow("el último viernes")
        << "25/12/26" << "M" << "veces=6 dias=5 posicion=-1"
        << QStringList{"25/12/26", "29/01/27", "26/02/27", "26/03/27", "30/04/27", "28/05/27"} << true;
    // posicion=5 falls only in months with a fifth Monday, and months without one do not use up
    // the count.
    QTest::newRow("el quinto lunes, solo donde lo hay")
        << "30/11/26" << "M" << "veces=4 dias=1 posicion=5"
        << QStringList{"30/11/26", "29/03/27", "31/05/27", "30/08/27"} << true;
    QTest::newRow("el último día del mes")
        << "31/12/26" << "M" << "veces=5 diames=-1"
        << QStringList{"31/12/26", "31/01/27", "28/02/27", "31/03/27", "30/04/27"} << true;
    QTest::newRow("el día 31, solo donde lo hay")
        << "31/12/26" << "M" << "veces=5"
        << QStringList{"31/12/26", "31/01/27", "31/03/27", "31/05/27", "31/07/27"} << true;
    // A start that is none of the chosen days is still the first occurrence
    // (as a calendar's start is) and counts among the times.
    QTest::newRow("empieza en otro día")
        << "16/12/26" << "S" << "veces=5 dias=5"
        << QStringList{"16/12/26", "18/12/26", "25/12/26", "01/01/27", "08/01/27"} << true;
    // Excepted days still use up the count. The six Fridays and Saturdays from the start, minus
    // the two excepted days, leave four.
    QTest::newRow("viernes y sábados menos dos")
        << "18/12/26" << "S" << "veces=6 excepto=2026-12-19,2026-12-25 dias=56"
        << QStringList{"18/12/26", "26/12/26", "01/01/27", "02/01/27"} << true;
    // The weekday is the date's when the rule names none.
    QTest::newRow("el segundo, del día de su fecha")
        << "08/12/26" << "M" << "veces=3 posicion=2"
        << QStringList{"08/12/26", "12/01/27", "09/02/27"} << true;
}

void TstTareas::diasElegidos()
{
    QFETCH(QString, fecha);
    QFETCH(QString, periodicidad);
    QFETCH(QString, detalles);
    QFETCH(QStringList, ocurrencias);
    QFETCH(bool, todas);
    Taviso t = tarea("Serie", fecha, "10:00", periodicidad);
    QVERIFY(leerdetalles(detalles, t.detalles));
    const QDate desde = leerfecha(fecha, kAno), ultima = leerfecha(ocurrencias.last(), kAno);
    QVERIFY(desde.isValid() && ultima.isValid());
    // Forwards, one after another.
    QStringList adelante;
    // Starting 40 days early checks that nothing comes before the start. The 200-day bound stops
    // an endless series, and the break below ends one once the expected count is reached.
    for (QDate d = siguienteocurrencia(t, desde.addDays(-40), kAno); d.isValid() && d <= ultima.addDays(200);
         d = siguienteocurrencia(t, d.addDays(1), kAno)) {
        adelante << textofecha(d);
        if (!todas && adelante.size() == ocurrencias.size())
            break;
    }
    QCOMPARE(adelante, ocurrencias);
    // Day by day, and backwards, the same days.
    QStringList dias, atras;
    for (QDate d = desde.addDays(-40); d <= ultima; d = d.addDays(1))
        if (::ocurre(t, d, kAno))
            dias << textofecha(d);
    // Walking backwards and prepending gives the days in ascending order, for comparison with the
    // forward list.
    for (QDate d = anteriorocurrencia(t, ultima, kAno); d.isValid(); d = anteriorocurrencia(t, d.addDays(-1), kAno))
        atras.prepend(textofecha(d));
    QCOMPARE(dias, ocurrencias);
    QCOMPARE(atras, ocurrencias);
    // A finished series has no next occurrence after its last one. It counts as past from the
    // following day, not on the last day itself.
    if (todas) {
        QVERIFY(!siguienteocurrencia(t, ultima.addDays(1), kAno).isValid());
        QVERIFY(pasada(t, ultima.addDays(1), kAno));
        QVERIFY(!pasada(t, ultima, kAno));
    }
}

// Weekday digits must be 1 to 7, in ascending order, with none repeated and at least one given.
// posicion 0 and 6 are refused, and so are diames 32 and -32.
void TstTareas::diasElegidosEnElFichero_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("leido");
    QTest::newRow("weekdays") << "dias=1357" << true;
    QTest::newRow("every weekday") << "dias=1234567" << true;
    QTest::newRow("nth weekday") << "dias=1 posicion=-1" << true;
    QTest::newRow("last day") << "diames=-1" << true;
    QTest::newRow("day 31") << "diames=31" << true;
    QTest::newRow("weekday out of range") << "dias=18" << false;
    QTest::newRow("weekdays out of order") << "dias=51" << false;
    QTest::newRow("a weekday twice") << "dias=55" << false;
    QTest::newRow("no weekday") << "dias=" << false;
    QTest::newRow("position 0") << "posicion=0" << false;
    QTest::newRow("sixth") << "posicion=6" << false;
    QTest::newRow("day 32") << "diames=32" << false;
    QTest::newRow("day -32") << "diames=-32" << false;
}

void TstTareas::diasElegidosEnElFichero()
{
    // Read as written, and written back the same; anything else is no details.
    QFETCH(QString, texto);
    QFETCH(bool, leido);
    Detalles d;
    // Valid text must be written back identically, and acotar must leave valid details unchanged.
    QCOMPARE(leerdetalles(texto, d), leido);
    if (leido) {
        QCOMPARE(textodetalles(d), texto);
        QCOMPARE(acotar(d), d);
    }
}

// Uses no application object, since these tests create no widgets.
QTEST_APPLESS_MAIN(TstTareas)
#include "tst_tareas.moc"
