// A reminder from one sentence: the table of sentences as people write them,
// what each becomes in the task table, the read-back, and adding it to a real
// task file (or not, when it asks).
#include "agenda/core/entender.h"
#include "agenda/core/tablatareas.h"
#include "tests/support/frasesentender.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// Qt Test fixture whose private slots are the test functions; each name ending in _data fills the
// row table for the slot of the same name, which QtTest then runs once per row.
class TestEntender : public QObject {
    Q_OBJECT
private slots:
    void frases_data();
    void frases();
    void tarea_data();
    void tarea();
    void lectura_data();
    void lectura();
    void anadir();
    void noAnadeSiPregunta_data();
    void noAnadeSiPregunta();
    void sinCargarNoEscribe();
    void frasesMalas_data();
    void frasesMalas();
};

namespace {

// Returns an empty array when the file can't be opened, so a missing file fails the following
// comparison instead of stopping the test.
QByteArray leer(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Fixed clock for every case but lectura: Wednesday 15 October 2025 at 10:00. Relative words
// resolve from it, e.g. "mañana" gives 16/10/25, "el viernes" gives 17/10/25, and a 9:00 series
// starts on the 16th because 9:00 today has already passed.
const QDateTime kMiercoles(QDate(2025, 10, 15), QTime(10, 0));
// One finished task record: text, date, time, avisar and terminada as single spaces, periodicity
// E, then the dashed separator, each line ending in CRLF. Tests compare the file against these
// exact bytes to prove it was left untouched.
const QByteArray kUnaTarea = "Ya estaba\r\n01/12/25\r\n09:00\r\n \r\n \r\nE\r\n------------------------\r\n";

// A task file of one task, loaded by a table on the fixed clock.
struct Fichero {
    QTemporaryDir dir;
    // Must stay declared after dir, because members are built in declaration order and this
    // initialiser reads dir.
    QString path = dir.filePath(QStringLiteral("brunavelo.dat"));
    // The table's clock is the same fixed Wednesday the sentences are read against, so dates it
    // computes match the expected rows.
    TablaTareas tabla{[] { return kMiercoles; }};
    bool cargado = false;
    Fichero()
    {
        QFile f(path);
        // A short write leaves cargado false, and the && below then skips cargar.
        cargado = f.open(QIODevice::WriteOnly) && f.write(kUnaTarea) == kUnaTarea.size();
        // Closed before cargar so the bytes are flushed and the table reads the whole record.
        f.close();
        cargado = cargado && tabla.cargar(path);
    }
};

} // namespace

// Rows come from the sentence file named by BRUNAVELO_FRASES; each row is named by its line number
// and sentence so a failure points at the line to edit.
void TestEntender::frases_data()
{
    QTest::addColumn<QDateTime>("ahora");
    QTest::addColumn<QString>("frase");
    QTest::addColumn<bool>("pregunta");
    QTest::addColumn<QString>("contiene");
    QTest::addColumn<QString>("esperada");
    const QVector<FraseEsperada> filas = leerfrases(QStringLiteral(BRUNAVELO_FRASES));
    // Without this floor a missing or truncated table would yield zero rows and the test would
    // pass having checked nothing.
    QVERIFY2(filas.size() >= 200, "the table of sentences is missing or short");
    for (const FraseEsperada &f : filas)
        QTest::addRow("%d %s", f.linea, qPrintable(f.frase))
            << f.ahora << f.frase << f.pregunta << f.contiene << f.esperada;
}

void TestEntender::frases()
{
    QFETCH(QDateTime, ahora);
    QFETCH(QString, frase);
    QFETCH(bool, pregunta);
    QFETCH(QString, contiene);
    QFETCH(QString, esperada);
    // Catches a row whose clock column failed to parse.
    QVERIFY(ahora.isValid());
    const Entendido e = entender(frase, ahora);
    // A row that expects a question passes only if nothing was understood and the question text
    // contains the row's fragment; the one-line reading is never compared for it.
    if (pregunta) {
        QVERIFY2(!e.entendida(), qPrintable(QStringLiteral("understood without asking: ") + lineaentendida(e)));
        QVERIFY(!e.pregunta.isEmpty());
        QVERIFY2(e.pregunta.contains(contiene), qPrintable(e.pregunta));
        return;
    }
    QVERIFY2(e.entendida(), qPrintable(QStringLiteral("asked: ") + e.pregunta));
    QCOMPARE(lineaentendida(e), esperada);
}

// Each row gives the record the sentence should become. Worked values: "el día antes" is
// antelacion=1440 (24 × 60 minutes); "de 10 a 12" is duracion=120; dias lists weekday digits with
// Monday as 1, so Tuesday and Thursday are "24"; posicion=-1 and diames=-1 count from the end of
// the month.
void TestEntender::tarea_data()
{
    QTest::addColumn<QString>("frase");
    QTest::addColumn<bool>("guardable");
    QTest::addColumn<QString>("registro");  // the task file's seven lines but the separator, "|"-joined
    QTest::addColumn<QString>("detalles");  // as the details file writes them

    QTest::newRow("con hora, avisa") << "mañana a las diez llamar a Ana" << true
                                     << "Llamar a Ana|16/10/25|10:00|X| |E" << "";
    QTest::newRow("sin hora, no avisa") << "pasado mañana dentista" << true << "Dentista|17/10/25|  :  | | |E" << "";
    QTest::newRow("antes") << "el viernes a las 17:30 dentista, avísame 15 minutos antes" << true
                           << "Dentista|17/10/25|17:30|X| |E" << "antelacion=15";
    QTest::newRow("el día antes") << "el jueves a las 20:00 cena, recuérdamelo el día antes" << true
                                  << "Cena|16/10/25|20:00|X| |E" << "antelacion=1440";
    // Ten days from the first day, 16 October, end on the 25th, which is why hasta is 2025-10-25.
    QTest::newRow("cada día durante") << "todos los días a las 9 durante 10 días tomar el jarabe" << true
                                      << "Tomar el jarabe|16/10/25|09:00|X| |D" << "hasta=2025-10-25";
    QTest::newRow("un día de la semana") << "todos los lunes a las 9 reunión" << true
                                         << "Reunión|20/10/25|09:00|X| |S" << "";
    QTest::newRow("cada dos semanas") << "reunión cada dos semanas los lunes a las 10" << true
                                      << "Reunión|20/10/25|10:00|X| |S" << "intervalo=2";
    QTest::newRow("día del mes") << "el 15 de cada mes a las 9 avísame 10 minutos antes pagar la tarjeta" << true
                                 << "Pagar la tarjeta|15/11/25|09:00|X| |M" << "antelacion=10";
    QTest::newRow("anual") << "todos los años el 3 de marzo cumpleaños de mamá" << true
                           << "Cumpleaños de mamá|03/03/26|  :  | | |A" << "";
    QTest::newRow("veces") << "cada martes 4 veces fisioterapia a las 18:00" << true
                           << "Fisioterapia|21/10/25|18:00|X| |S" << "veces=4";
    QTest::newRow("hasta") << "cada lunes hasta el 15 de diciembre clase de alemán" << true
                           << "Clase de alemán|20/10/25|  :  | | |S" << "hasta=2025-12-15";
    QTest::newRow("menos dos días") << "cada día excepto el 1 y el 8 de noviembre a las 9 pastilla" << true
                                    << "Pastilla|16/10/25|09:00|X| |D" << "excepto=2025-11-01,2025-11-08";
    // The excluded 21 October is the series' first Tuesday, so the expected record starts on the
    // 28th and keeps no excepto entry.
    QTest::newRow("menos el primero") << "todos los martes excepto el 21 de octubre yoga" << true
                                      << "Yoga|28/10/25|  :  | | |S" << "";
    QTest::newRow("de 10 a 12") << "el sábado de 10 a 12 limpiar el trastero" << true
                                << "Limpiar el trastero|18/10/25|10:00|X| |E" << "duracion=120";
    // The chosen days of a series.
    QTest::newRow("martes y jueves") << "los martes y jueves a las 7 de la tarde pádel" << true
                                     << "Pádel|16/10/25|19:00|X| |S" << "dias=24";
    QTest::newRow("de lunes a viernes") << "de lunes a viernes a las 7 despertar a Hugo" << true
                                        << "Despertar a Hugo|16/10/25|07:00|X| |S" << "dias=12345";
    QTest::newRow("cada dos semanas, dos días") << "cada dos semanas los lunes y jueves a las 18 piscina" << true
                                                << "Piscina|16/10/25|18:00|X| |S" << "intervalo=2 dias=14";
    QTest::newRow("primer lunes") << "el primer lunes de cada mes reunión de vecinos" << true
                                  << "Reunión de vecinos|03/11/25|  :  | | |M" << "dias=1 posicion=1";
    QTest::newRow("último viernes") << "el último viernes de cada mes cena de empresa" << true
                                    << "Cena de empresa|31/10/25|  :  | | |M" << "dias=5 posicion=-1";
    QTest::newRow("último día") << "el último día de cada mes hacer balance" << true
                                << "Hacer balance|31/10/25|  :  | | |M" << "diames=-1";
    // 18 October 2025 is a Saturday, so the sentence contradicts itself and must give no task.
    QTest::newRow("pregunta") << "el viernes 18 dentista" << false << "" << "";
}

void TestEntender::tarea()
{
    QFETCH(QString, frase);
    QFETCH(bool, guardable);
    QFETCH(QString, registro);
    QFETCH(QString, detalles);
    const Entendido e = entender(frase, kMiercoles);
    QString porque;
    // porque receives the reason when no task can be made; the checks below demand it be empty
    // exactly when a task exists.
    const std::optional<Tarea> t = tareaentendida(e, &porque);
    QCOMPARE(t.has_value(), guardable);
    if (!guardable) {
        QVERIFY(!porque.isEmpty());
        return;
    }
    QVERIFY(porque.isEmpty());
    const Taviso a = textosdetarea(*t);
    // The six fields are joined in file order, leaving out the separator, to match the registro
    // column.
    QCOMPARE(QStringList({a.tarea, a.fecha, a.hora, a.avisar, a.terminada, a.periodicidad}).join(u'|'), registro);
    QCOMPARE(textodetalles(a.detalles), detalles);
    // What the grid says of it is what --entender says.
    QCOMPARE(repeticionenpalabras(a, kMiercoles.date().year()), repeticionentendida(e));
    // The day understood is the task's first occurrence.
    QCOMPARE(siguienteocurrencia(a, kMiercoles.date(), kMiercoles.date().year()), t->fecha);
}

// Its own clock, Monday 14 September 2026, so weekdays read back as "viernes 18" and "jueves 17".
// Dates in the same month show weekday and day, another month adds the month, another year adds
// the year, and tomorrow or today read as "mañana" or "hoy".
void TestEntender::lectura_data()
{
    QTest::addColumn<QDateTime>("ahora");
    QTest::addColumn<QString>("frase");
    QTest::addColumn<QString>("lectura");
    const QDateTime lunes(QDate(2026, 9, 14), QTime(10, 0));
    QTest::newRow("viernes 18") << lunes << "el viernes a las 17:30 dentista, avísame 15 minutos antes"
                                << "Vale: viernes 18 a las 17:30, dentista; te aviso 15 minutos antes";
    QTest::newRow("mañana") << lunes << "mañana a las diez llamar a Ana" << "Vale: mañana a las 10:00, llamar a Ana";
    QTest::newRow("hoy a la una") << lunes << "hoy a la una comer con Rosa" << "Vale: hoy a las 13:00, comer con Rosa";
    QTest::newRow("de madrugada") << lunes << "mañana a la una de la madrugada ver la lluvia de estrellas"
                                  << "Vale: mañana a la 1:00, ver la lluvia de estrellas";
    QTest::newRow("otro mes") << lunes << "el 3 de octubre boda de Luis" << "Vale: sábado 3 de octubre, boda de Luis";
    QTest::newRow("otro año") << lunes << "el 5/1/27 reyes" << "Vale: martes 5 de enero de 2027, reyes";
    QTest::newRow("se repite") << lunes << "todos los lunes a las 9 reunión, avísame 1 hora antes"
                               << "Vale: lunes 21 a las 9:00, reunión; cada semana; te aviso una hora antes";
    QTest::newRow("menos un día") << lunes << "todos los martes menos el 29 de septiembre yoga"
                                  << "Vale: mañana, yoga; cada semana; menos el 29 de septiembre";
    QTest::newRow("el día antes") << lunes << "el jueves a las 20:00 cena, recuérdamelo el día antes"
                                  << "Vale: jueves 17 a las 20:00, cena; te aviso el día antes";
    QTest::newRow("mayúsculas") << lunes << "mañana ITV" << "Vale: mañana, ITV";
    // The 19th is a Saturday on this clock, so the reading is the question rather than a "Vale:"
    // line.
    QTest::newRow("pregunta") << lunes << "el viernes 19 dentista" << "El 19 es sábado, no viernes. ¿Qué día es?";
}

void TestEntender::lectura()
{
    QFETCH(QDateTime, ahora);
    QFETCH(QString, frase);
    QFETCH(QString, lectura);
    QCOMPARE(lecturaentendida(entender(frase, ahora), ahora.date()), lectura);
}

void TestEntender::anadir()
{
    // Into a real task file beside others: the file first, its details beside it.
    Fichero fichero;
    QVERIFY(fichero.cargado);
    TablaTareas &tabla = fichero.tabla;
    const QString &path = fichero.path;
    const TareaDicha d = anadirdicha(tabla, QStringLiteral("el viernes a las 17:30 dentista, avísame 15 minutos antes"),
                                     kMiercoles);
    // A positive id means the task was added.
    QVERIFY(d.id > 0);
    // On the Wednesday clock the coming Friday is the 17th.
    QCOMPARE(d.lectura, QStringLiteral("Vale: viernes 17 a las 17:30, dentista; te aviso 15 minutos antes"));
    // The existing task plus the new one.
    QCOMPARE(tabla.size(), 2);
    QVERIFY(!tabla.pendiente());
    // The new record follows the existing one in the same CRLF layout, with X because it has a
    // time to warn at.
    QVERIFY(leer(path).endsWith("Dentista\r\n17/10/25\r\n17:30\r\nX\r\n \r\nE\r\n------------------------\r\n"));
    // Read back by another table: the same task, its alarm 15 minutes ahead.
    TablaTareas otra([] { return kMiercoles; });
    // A fresh table reading the file proves the task and its 15-minute antelacion were stored, not
    // only kept in memory.
    QVERIFY(otra.cargar(path));
    // idde(1) is expected to reach the added task, the one after the existing one.
    const Tarea *t = otra.tarea(otra.idde(1));
    QVERIFY(t);
    QCOMPARE(t->texto, QStringLiteral("Dentista"));
    QCOMPARE(t->detalles.antelacion, 15);
    QVERIFY(t->avisar);

    // A line break from outside (a script, the bus) is a space: the task file is line by line.
    const TareaDicha d2 = anadirdicha(tabla, QStringLiteral("mañana comprar pan\nleche\r"), kMiercoles);
    // The \n and the trailing \r disappear as a space between words and no space at the end, and
    // the first letter is capitalised.
    QCOMPARE(tabla.tarea(d2.id)->texto, QStringLiteral("Comprar pan leche"));
}

void TestEntender::noAnadeSiPregunta_data()
{
    QTest::addColumn<QString>("frase");
    QTest::newRow("pasada") << "ayer llamar a Ana";
    // November has 30 days.
    QTest::newRow("no existe") << "el 31 de noviembre reunión";
    QTest::newRow("sin texto") << "mañana a las 10";
    // BEL control character inside the text.
    QTest::newRow("control") << QStringLiteral("mañana comprar%1pan").arg(QChar(0x7));
    // A year the task file's two digits would read back as another.
    QTest::newRow("año lejano") << "el 3 de marzo de 2090 revisar";
}

void TestEntender::noAnadeSiPregunta()
{
    QFETCH(QString, frase);
    Fichero fichero;
    QVERIFY(fichero.cargado);
    // A sentence that needs a question must throw FraseNoGuardada; the two checks after it show
    // the table and the file are unchanged.
    QVERIFY_THROWS_EXCEPTION(FraseNoGuardada, anadirdicha(fichero.tabla, frase, kMiercoles));
    QCOMPARE(fichero.tabla.size(), 1);
    QCOMPARE(leer(fichero.path), kUnaTarea);
}

void TestEntender::sinCargarNoEscribe()
{
    // A table never read is never written over.
    QTemporaryDir dir;
    TablaTareas tabla([] { return kMiercoles; });
    // A table that was never loaded has no file to add to and must throw before changing anything.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, anadirdicha(tabla, QStringLiteral("mañana comprar pan"), kMiercoles));
    QCOMPARE(tabla.size(), 0);
    // Nothing may appear in the temporary directory either.
    QVERIFY(QDir(dir.path()).isEmpty());
}

void TestEntender::frasesMalas_data()
{
    QTest::addColumn<QString>("frase");
    QTest::addColumn<bool>("pregunta");
    QTest::newRow("vacía") << "" << true;
    QTest::newRow("blancos") << "   \t " << true;
    QTest::newRow("signos") << ",;:.-" << true;
    // One past kMaxFrase must ask, while exactly kMaxFrase must be understood, which pins the
    // boundary on both sides.
    QTest::newRow("larga") << QString(kMaxFrase + 1, QLatin1Char('a')) << true;
    QTest::newRow("la más larga") << QString(kMaxFrase, QLatin1Char('a')) << false;
    QString repetida;
    // Each piece is 23 characters, and the test keeps room for 24 more, so the text stays below
    // kMaxFrase: the question must come from the repeated wording, not from the length rule.
    while (repetida.size() + 24 <= kMaxFrase)
        repetida += QStringLiteral("cada día a las 10 y de ");
    QTest::newRow("frases repetidas") << repetida << true;
    // Values far out of range, including an impossible time and date, must give a question rather
    // than a task.
    QTest::newRow("números enormes") << "dentro de 999999 años a las 99:99 el 99/99/9999" << true;
    // A zero interval must ask rather than make a series that never moves forward.
    QTest::newRow("cada cero días") << "cada 0 días regar" << true;
    // Cut short right after a time: nothing is read past the end.
    QTest::newRow("cortada tras la hora") << "a las 1 de" << true;
}

void TestEntender::frasesMalas()
{
    QFETCH(QString, frase);
    QFETCH(bool, pregunta);
    const Entendido e = entender(frase, kMiercoles);
    // Every row either asks, with a non-empty question, or is understood with non-empty text; none
    // may end with neither.
    QCOMPARE(!e.entendida(), pregunta);
    if (pregunta)
        QVERIFY(!e.pregunta.isEmpty());
    else
        QVERIFY(!e.texto.isEmpty());
}

// Builds the test's main without creating an application object; the .moc include is needed
// because the Q_OBJECT class is declared in this .cpp.
QTEST_APPLESS_MAIN(TestEntender)
#include "tst_entender.moc"
