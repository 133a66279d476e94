// The agenda on the main window: loading and saving, the lists and their
// titles, the announcement of pending tasks, the editor, the deletions and
// the search.
#include "tests/support/formfixture.h"
#include "agenda/core/agenda.h"
#include "agenda/core/guardadotareas.h"
#include "agenda/recordatorio.h"
#include "scheduler/unitat18.h"
#include "tests/support/pulsar.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QtTest>

namespace {

// The day these tests take as today; every date is counted from it, and the tests' own comments
// read it as a Tuesday, so week and exception cases depend on that weekday.
const QDate hoy = FormFixture::kHoy;
// The file text of the date desde days from hoy: dia(-1) is the day before, dia(0) is hoy itself.
// The text has the form dd/MM/yy, as in "03/02/27" for 3 February 2027 in okGuardaLoEditado.
QString dia(int desde) { return textofecha(hoy.addDays(desde)); }

// Builds one record of the task file: seven lines, each ended by CR LF. The arguments come in a
// different order from the fields: the file holds tarea, fecha, hora, avisar, terminada,
// periodicidad and then the dash line. So registro("hoy", dia(0), "10:00", "E", " ", "X") writes
// avisar "X", terminada " " and periodicidad "E".
QByteArray registro(const QString &tarea, const QString &fecha, const QString &hora = "  :  ",
                    const QString &periodicidad = "E", const QString &terminada = " ",
                    const QString &avisar = " ")
{
    // The trailing empty element makes join end the dash line with CR LF too, so records can
    // simply be concatenated. "  :  " is the file's empty time.
    return QStringList{tarea, fecha, hora, avisar, terminada, periodicidad, "------------------------", ""}
        .join("\r\n")
        .toUtf8();
}

QByteArray leerBytes(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as "<no file>". It therefore never equals an expected
    // content, not even an empty one.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// The file's lines (CR LF ends), so a difference shows where it is.
QStringList leer(const QString &path)
{
    // Splitting on CR LF leaves an empty last element after the final record. lineas does the same
    // to the expected bytes, so both sides compare element by element.
    return QString::fromUtf8(leerBytes(path)).split("\r\n");
}

QStringList lineas(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes).split("\r\n");
}

void escribir(const QString &path, const QByteArray &bytes)
{
    // WriteOnly truncates, so any earlier file at path is replaced by exactly these bytes.
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QStringList columna(const TForm1 *w, int col)
{
    QStringList out;
    // One entry per grid row, blank rows included, so a comparison checks the row count as well as
    // the texts.
    for (int r = 0; r < w->controles().Stringgrid2->rowCount(); ++r) {
        const QTableWidgetItem *it = w->controles().Stringgrid2->item(r, col);
        // A cell with no item counts as an empty text.
        out << (it ? it->text() : QString());
    }
    return out;
}

QStringList tareas(const TForm1 *w)
{
    QStringList out;
    // Follows the order of ids(), which is the table order. After a load this is the sorted order,
    // not the order of the file.
    for (IdTarea id : w->tareas().ids())
        out << w->tareas().textos(id)->tarea;
    return out;
}

// The table row (from 1) of the task in the editor; 0 when none.
int filaactual(const TForm1 *w)
{
    // fila gives the row from 0 and -1 for an id it lacks. Adding one gives 1 for the first row
    // and 0 when the editor holds no task.
    return w->tareas().fila(w->paginas().recordatorio->tareaactual) + 1;
}

QStringList lineasMemo(const TForm1 *w)
{
    const QString t = w->controles().Memo2->toPlainText();
    // Splitting an empty text would give one empty line, so an empty memo is turned into an empty
    // list instead.
    return t.isEmpty() ? QStringList() : t.split('\n');
}

// Six tasks around today; sorted on load as listed here.
QByteArray tablaMuestra()
{
    // Three of these tasks share yesterday's date. On load the table becomes ayer, hecha, diaria,
    // hoy, mañana, sin fecha (see listas_data): ordered by date, equal dates kept in file order,
    // and the undated "pronto" last.
    return registro("hoy", dia(0), "10:00", "E", " ", "X") + registro("mañana", dia(1))
           + registro("ayer", dia(-1)) + registro("hecha", dia(-1), "  :  ", "E", "X")
           + registro("diaria", dia(-1), "  :  ", "D") + registro("sin fecha", "pronto");
}

// One test's agenda: a fixture with its data folder, a task file written into it, and a window
// loaded from that file. Deletion questions are answered through the confirmar hook, so no dialog
// waits for a user.
struct AgendaDePrueba {
    FormFixture f;
    // Replaced by each arrancar, so a pointer taken from the previous window must be fetched again
    // after a restart, as editorDeDetalles does with p.
    TForm1 *w;
    // The questions before deleting, and the answer each gets.
    QStringList preguntas;
    // The value confirmar returns. False makes a deletion back off after asking.
    bool respuesta = true;
    // With conFichero false no task file is written, which tests the start without one.
    explicit AgendaDePrueba(const QByteArray &fichero, bool conFichero = true)
    {
        if (conFichero)
            escribir(f.dataPath("brunavelo.dat"), fichero);
        arrancar();
    }
    // The window made (again: a restart), on the same files.
    void arrancar()
    {
        // A new window on each call, so arrancar acts as a restart on the same files.
        w = f.make(false);
        // Set before cargardatos, so the load reads the file the constructor wrote.
        w->estado().fichdatos = f.dataPath("brunavelo.dat");
        // Each question is recorded and answered with the current respuesta. The lambda captures
        // this, so the AgendaDePrueba must outlive any deletion the window performs.
        w->paginas().recordatorio->confirmar = [this](const QString &q) {
            preguntas << q;
            return respuesta;
        };
        // The load also draws a first list, which leaves no task selected (see okYBorrarSinTarea).
        w->cargardatos();
    }
    // A character that records what it is asked.
    void conPersonaje()
    {
        // Loads a character into the fixture's agent and hands it to the window's voice, marked as
        // loaded.
        f.agent.CharactersLoad("Prueba", "prueba.acs");
        w->voz->ponerpersonaje(f.agent.CharactersItem("Prueba"));
        w->voz->ponerpersonajecargado(true);
        // Clearing the recorded calls leaves habla only what follows.
        f.agent.calls.clear();
    }
    // The Speak and Play calls in their order; other calls, such as MoveTo, are left out.
    QStringList habla() const
    {
        QStringList out;
        // Matched by prefix, so the spoken text stays part of the entry, as in "Speak No hay
        // tareas pendientes".
        for (const QString &c : f.agent.calls)
            if (c.startsWith("Speak ") || c.startsWith("Play "))
                out << c;
        return out;
    }
};

} // namespace

// Each slot builds its own fixture and window, so no test sees another's files. Each *_data slot
// feeds the rows of the slot with the same name.
class TstAgendaForm : public QObject {
    Q_OBJECT
private slots:
    void disposicion();
    void listas_data();
    void listas();
    void borrarPreguntaYSeDeshace_data();
    void borrarPreguntaYSeDeshace();
    void nuevaSeMuestra_data();
    void nuevaSeMuestra();
    void detallesDanadosSeDicen();
    void editorDeDetalles();
    void semana();
    void pendientesHabladas_data();
    void pendientesHabladas();
    void sinFicheroCreaUnoVacio();
    void sinFechaSeAvisaYSeGuarda();
    void tablaNoCargadaNoSeGuarda();
    void sinTopeDeTareas();
    void nuevaYOkSinEscribir();
    void okGuardaLoEditado();
    void textoQueNoSeGuarda_data();
    void textoQueNoSeGuarda();
    void cancelQuitaLaFilaNueva();
    void listaDuranteNuevaQuitaLaFila();
    void borrarPrimeraDeTres();
    void okYBorrarSinTarea();
    void seleccionarLinea_data();
    void seleccionarLinea();
    void eliminarTerminadas();
    void eliminarPasadas();
    void hoyMarcaElCalendario();
    void busqueda();
    void busquedaSinResultado();
    void alarmaCambiaLaRejilla();
    void rejillaDiceHechaYRepite();
};

// Checks the Recordatorio tab as built, before any task file is loaded.
void TstAgendaForm::disposicion()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // Captions are compared exactly, including the shortcut ampersand and the trailing space of
    // "&Borrar ".
    const struct { const char *name; const char *caption; } botones[] = {
        {"Button11", "&Nueva Tarea"}, {"Button12", "&Modificar Tarea"}, {"Button13", "&OK"},
        {"Button25", "&Cancel"}, {"Button17", "&Borrar "}, {"Button19", "&Eliminar las Terminadas"},
        {"Button20", "E&liminar tareas ya pasadas"}, {"Button45", "&Busca Tarea"}};
    for (const auto &b : botones) {
        auto *p = w->controles().TabRecordatorio->findChild<QPushButton *>(b.name);
        QVERIFY2(p, b.name);
        QCOMPARE(p->text(), QString::fromUtf8(b.caption));
    }
    QVERIFY(w->controles().TabRecordatorio->findChild<QLabel *>("Label11"));
    auto *combo = w->controles().TabRecordatorio->findChild<QComboBox *>("ComboBox4");
    QVERIFY(combo);
    // The box is editable: with no item chosen, its index is -1 while its text shows the first
    // choice. okGuardaLoEditado types into it.
    QCOMPARE(combo->count(), 5);
    QCOMPARE(combo->itemText(0), QStringLiteral("Eventual/Pendiente"));
    QCOMPARE(combo->currentText(), QStringLiteral("Eventual/Pendiente"));
    QCOMPARE(combo->currentIndex(), -1);
    QVERIFY(combo->isEnabled());  // until the first list
    // The editor fields stay disabled until "&Nueva Tarea" or "&Modificar Tarea" opens the editor.
    for (const char *n : {"Edit4", "DateTimePicker1", "MaskEdit1", "CheckBox1", "CheckBox2"}) {
        auto *c = w->controles().TabRecordatorio->findChild<QWidget *>(n);
        QVERIFY2(c && !c->isEnabled(), n);
    }
    // The mask shows underscores for empty places. horaeditor gives the same empty time as the
    // file holds it, "  :  ".
    QCOMPARE(w->paginas().recordatorio->MaskEdit1->displayText(), QStringLiteral("__:__"));
    QCOMPARE(w->paginas().recordatorio->horaeditor(), QStringLiteral("  :  "));
    QVERIFY(w->paginas().recordatorio->Button13->isHidden() && w->paginas().recordatorio->Button25->isHidden());
    // A date and a time are never cut in their columns.
    const QFontMetrics fm(w->controles().Stringgrid2->font());
    // "00/00/00" measures the widest dd/MM/yy text with the grid's own font.
    QVERIFY(w->controles().Stringgrid2->columnWidth(2) > fm.horizontalAdvance("00/00/00"));
    QVERIFY(w->controles().Stringgrid2->columnWidth(3) > fm.horizontalAdvance("00:00"));
    // Column 5 carries the finished mark, which rejillaDiceHechaYRepite reads even though it is
    // hidden.
    QVERIFY(w->controles().Stringgrid2->isColumnHidden(5) && w->controles().Stringgrid2->isColumnHidden(6));
    QCOMPARE(w->controles().Stringgrid2->selectionBehavior(), QAbstractItemView::SelectRows);
    // The movable vertical header lets rows be dragged into another order.
    QVERIFY(w->controles().Stringgrid2->verticalHeader()->sectionsMovable());
}

// For each filter: the title shown on both labels, the task texts listed, their numbers (table
// rows from 1), and the memo lines.
void TstAgendaForm::listas_data()
{
    QTest::addColumn<Lista>("filtro");
    QTest::addColumn<QString>("titulo");
    QTest::addColumn<QStringList>("listadas");
    QTest::addColumn<QStringList>("numeros");
    QTest::addColumn<QStringList>("memo");
    // Sorted table: 1 ayer, 2 hecha, 3 diaria, 4 hoy, 5 mañana, 6 sin fecha.
    QTest::newRow("all") << Lista::Todas << "Todas las Tareas"
                         << QStringList{"ayer", "hecha", "diaria", "hoy", "mañana", "sin fecha"}
                         << QStringList{"1", "2", "3", "4", "5", "6"}
                         << QStringList{"ayer", "hecha", "diaria", "hoy", "mañana", "sin fecha"};
    // The daily task begun yesterday falls on today; "mañana" does not. Numbers 3 and 4 are table
    // rows, not list positions. A task with a time gets it in its memo line.
    QTest::newRow("day") << Lista::Dia << "Tareas para el " + dia(0) << QStringList{"diaria", "hoy"}
                         << QStringList{"3", "4"} << QStringList{"diaria", "hoy a las 10:00"};
    // Unfinished tasks dated up to today, plus the undated one. "hecha" is finished, "diaria" is a
    // series, and "mañana" lies ahead.
    QTest::newRow("pending") << Lista::Pendientes << "Tareas pendientes hasta el " + dia(0)
                             << QStringList{"ayer", "hoy", "sin fecha"} << QStringList{"1", "4", "6"}
                             << QStringList{"ayer", "hoy", "sin fecha"};
    // Only the task marked finished, whatever its date.
    QTest::newRow("done") << Lista::Terminadas << "Tareas Termindadas" << QStringList{"hecha"} << QStringList{"2"}
                          << QStringList{"hecha"};
    // A daily series without an end is never past.
    QTest::newRow("past") << Lista::Pasadas << "Tareas Pasadas" << QStringList{"ayer"} << QStringList{"1"}
                          << QStringList{"ayer"};
}

void TstAgendaForm::listas()
{
    QFETCH(Lista, filtro);
    QFETCH(QString, titulo);
    QFETCH(QStringList, listadas);
    QFETCH(QStringList, numeros);
    QFETCH(QStringList, memo);
    AgendaDePrueba a(tablaMuestra());
    TForm1 *w = a.w;
    // The fixture collects the messages the window would show, so their number is checked rather
    // than a dialog.
    QCOMPARE(a.f.errors.size(), 1);  // the task without a date, once
    QTRY_VERIFY(!w->tareas().pendiente());  // the date the marks gave it, saved
    // Removing the file lets the end of the test show, by its absence, that drawing a list wrote
    // nothing.
    QFile::remove(w->estado().fichdatos);
    // Selects table row 0 ("ayer"): the second argument counts rows from 1. Button12 then opens
    // the editor on it, so the list must be seen closing the editor.
    w->paginas().recordatorio->Stringgrid2SelectCell(0, 1);
    QVERIFY(w->paginas().recordatorio->tareaactual != 0);
    QVERIFY(pulsar(w, "Button12"));

    w->paginas().recordatorio->filtro = filtro;
    // lista returns how many lines it drew for the given day.
    const int n = w->lista(hoy);
    QCOMPARE(n, listadas.size());
    QCOMPARE(w->controles().Label12->text(), titulo);
    QCOMPARE(w->paginas().recordatorio->Label11->text(), titulo);
    QCOMPARE(columna(w, 1), listadas);
    QCOMPARE(columna(w, 0), numeros);
    QCOMPARE(lineasMemo(w), memo);
    for (int r = 0; r < w->controles().Stringgrid2->rowCount(); ++r)
        QCOMPARE(w->controles().Stringgrid2->rowHeight(r), 20);
    // A drawn list selects nothing and ends editing; it writes no file.
    QCOMPARE(w->paginas().recordatorio->tareaactual, IdTarea(0));
    QVERIFY(!w->paginas().recordatorio->Edit4->isEnabled() && !w->paginas().recordatorio->ComboBox4->isEnabled() && w->paginas().recordatorio->Button13->isHidden());
    // Gives any deferred write time to happen before the file's absence is checked.
    QTest::qWait(20);
    QVERIFY(!QFile::exists(w->estado().fichdatos));
}

// For each button: the task to select first (empty when the button acts on the whole table) and
// the tasks expected to go.
void TstAgendaForm::borrarPreguntaYSeDeshace_data()
{
    QTest::addColumn<QByteArray>("boton");
    QTest::addColumn<QString>("elegida");  // the task selected in the grid first
    QTest::addColumn<QStringList>("borradas");
    // "Borrar" takes only the selected task.
    QTest::newRow("Borrar") << QByteArray("Button17") << "hoy" << QStringList{"hoy"};
    QTest::newRow("Eliminar las Terminadas") << QByteArray("Button19") << "" << QStringList{"hecha"};
    // Of the four tasks, the finished one and the one-off dated yesterday go. The daily series
    // begun three days ago and today's task stay.
    QTest::newRow("Eliminar tareas ya pasadas") << QByteArray("Button20") << "" << QStringList{"hecha", "ayer"};
}

void TstAgendaForm::borrarPreguntaYSeDeshace()
{
    QFETCH(QByteArray, boton);
    QFETCH(QString, elegida);
    QFETCH(QStringList, borradas);
    // Four tasks, loaded in date order: diaria, hecha, ayer, hoy.
    AgendaDePrueba a(registro("hoy", dia(0)) + registro("diaria", dia(-3), "  :  ", "D") + registro("hecha", dia(-2), "  :  ", "E", "X")
             + registro("ayer", dia(-1)));
    // Button16 draws the list of all tasks, so elegir can find the chosen text in column 1.
    QVERIFY(pulsar(a.w, "Button16"));
    // Waits until no change is pending a write, so antes holds the settled file.
    QTRY_VERIFY(!a.w->tareas().pendiente());
    const QVector<IdTarea> ids = a.w->tareas().ids();
    const QByteArray antes = leerBytes(a.w->estado().fichdatos);
    // Finds the chosen text in column 1 and selects it, adding one because Stringgrid2SelectCell
    // counts rows from 1. With an empty text nothing is selected.
    const auto elegir = [&] {
        const int fila = int(columna(a.w, 1).indexOf(elegida));
        if (!elegida.isEmpty())
            a.w->paginas().recordatorio->Stringgrid2SelectCell(0, fila + 1);
    };
    // Undo has nothing to bring back before any deletion.
    QVERIFY(!a.w->paginas().recordatorio->BtnDeshacer->isEnabled());

    // "No": nothing changes.
    a.respuesta = false;
    // The "No" answer: exactly one question asked, and the ids and the file unchanged.
    elegir();
    QVERIFY(pulsar(a.w, boton.constData()));
    QCOMPARE(a.preguntas.size(), 1);
    QCOMPARE(a.w->tareas().ids(), ids);
    QCOMPARE(leerBytes(a.w->estado().fichdatos), antes);
    // The question says how many and which.
    const QString q = a.preguntas.first();
    // One task gives a singular question; several give their count, e.g. "¿Borrar estas 2 tareas?"
    // for the last row.
    QVERIFY2(q.startsWith(borradas.size() == 1 ? QStringLiteral("¿Borrar esta tarea?")
                                              : QStringLiteral("¿Borrar estas %1 tareas?").arg(borradas.size())),
             qPrintable(q));
    // Each task appears as a bullet, its text, and an opening parenthesis. The number of bullets
    // must match, so no other task is named.
    for (const QString &b : borradas)
        QVERIFY2(q.contains("• " + b + " ("), qPrintable(q));
    QCOMPARE(q.count("• "), borradas.size());

    // The same selection and button again, now answered yes.
    a.respuesta = true;
    elegir();
    QVERIFY(pulsar(a.w, boton.constData()));
    QCOMPARE(a.preguntas.size(), 2);
    // The table lost exactly the tasks named in the question.
    QCOMPARE(a.w->tareas().size(), 4 - borradas.size());
    for (const QString &b : borradas)
        QVERIFY(!tareas(a.w).contains(b));
    // The write comes after the click, hence the retry until the file differs.
    QTRY_VERIFY(leerBytes(a.w->estado().fichdatos) != antes);
    QVERIFY(a.w->paginas().recordatorio->BtnDeshacer->isEnabled());

    // After a restart, "Deshacer" brings them back with their ids.
    a.arrancar();
    // The deletion survived the restart, and the undo is still offered in the new window.
    QCOMPARE(a.w->tareas().size(), 4 - borradas.size());
    QVERIFY(a.w->paginas().recordatorio->BtnDeshacer->isEnabled());
    // The restore reports no error.
    QVERIFY(pulsar(a.w, "BtnDeshacer"));
    QVERIFY(a.f.errors.isEmpty());
    QTRY_VERIFY(!a.w->tareas().pendiente());
    // The restored tasks may take other places in the table, so the ids are compared as sorted
    // sets: the same ids as before the deletion.
    QVector<IdTarea> ahora = a.w->tareas().ids();
    std::sort(ahora.begin(), ahora.end());
    QVector<IdTarea> eran = ids;
    std::sort(eran.begin(), eran.end());
    QCOMPARE(ahora, eran);
    for (const QString &b : borradas)
        QVERIFY(tareas(a.w).contains(b));
    // Used once, undo turns off.
    QVERIFY(!a.w->paginas().recordatorio->BtnDeshacer->isEnabled());
    // Once: a second press has nothing to bring back.
    a.arrancar();
    // After another restart all four tasks are there and undo stays off.
    QCOMPARE(a.w->tareas().size(), 4);
    QVERIFY(!a.w->paginas().recordatorio->BtnDeshacer->isEnabled());
}

void TstAgendaForm::nuevaSeMuestra_data()
{
    // The new task's date, as days from hoy.
    QTest::addColumn<int>("dias");  // the new task's date, from today
    QTest::addColumn<QString>("titulo");
    // A new task for today keeps the day's list, which now includes it.
    QTest::newRow("today: the day's list holds it") << 0 << "Tareas para el " + dia(0);
    // A date outside the shown list switches to all tasks, so the new task is visible.
    QTest::newRow("later: all the tasks") << 10 << "Todas las Tareas";
}

void TstAgendaForm::nuevaSeMuestra()
{
    QFETCH(int, dias);
    QFETCH(QString, titulo);
    AgendaDePrueba a(registro("otra", dia(0)) + registro("vieja", dia(-5)));
    // Button28 draws today's list and sets its filter (see hoyMarcaElCalendario).
    QVERIFY(pulsar(a.w, "Button28"));
    QCOMPARE(a.w->paginas().recordatorio->filtro, Lista::Dia);
    // "&Nueva Tarea"; the task only enters the table at "&OK" (Button13).
    QVERIFY(pulsar(a.w, "Button11"));
    a.w->paginas().recordatorio->Edit4->setText("Dentista");
    a.w->paginas().recordatorio->DateTimePicker1->setDate(hoy.addDays(dias));
    // Still only in the editor; nothing has been added yet.
    QVERIFY(a.w->paginas().recordatorio->nuevaeneditor);
    QVERIFY(pulsar(a.w, "Button13"));
    QCOMPARE(a.w->paginas().recordatorio->Label11->text(), titulo);
    const IdTarea id = a.w->paginas().recordatorio->tareaactual;
    QVERIFY(id != 0);
    QCOMPARE(a.w->tareas().textos(id)->tarea, QStringLiteral("Dentista"));
    // Its line is the one selected.
    const int fila = a.w->controles().Stringgrid2->currentRow();
    QVERIFY(fila >= 0);
    // idlinea maps a grid row from 0 to the task id drawn on it.
    QCOMPARE(a.w->paginas().recordatorio->idlinea(fila), id);
    QCOMPARE(columna(a.w, 1).at(fila), QStringLiteral("Dentista"));
}

void TstAgendaForm::detallesDanadosSeDicen()
{
    FormFixture f;
    // Two valid tasks; only the details file is unreadable.
    escribir(f.dataPath("brunavelo.dat"), registro("Pastillas", dia(-3), "09:00", "D", " ", "X") + registro("Pan", dia(1)));
    // A details file the loader does not accept, while the task file itself is fine.
    escribir(f.dataPath("brunavelo.detalles"), "brunavelo-detalles 1\nhuella 00\n");
    TForm1 *w = f.make(false);
    w->estado().fichdatos = f.dataPath("brunavelo.dat");
    w->cargardatos();
    QCOMPARE(w->tareas().size(), 2);
    // The load goes on with both tasks and reports one message. That message names the details
    // path with ".dañado" added.
    QCOMPARE(f.errors.size(), 1);
    QVERIFY2(f.errors.first().contains("No se han podido leer los detalles de las tareas")
                 && f.errors.first().contains(f.dataPath("brunavelo.detalles.dañado")),
             qPrintable(f.errors.first()));
}

void TstAgendaForm::editorDeDetalles()
{
    // "Clase de inglés" daily from today (Tuesday) until Friday, not on
    // Thursday, the alarm 30 minutes before.
    AgendaDePrueba a(registro("otra", dia(0)));
    // A new task is filled in field by field before "&OK".
    QVERIFY(pulsar(a.w, "Button11"));
    PaginaRecordatorio *p = a.w->paginas().recordatorio;
    p->Edit4->setText("Clase de inglés");
    p->MaskEdit1->setText("18:00");
    p->CheckBox1->setChecked(true);
    // Index 1 is the daily choice: the record saved below carries "D".
    p->ComboBox4->setCurrentIndex(1);
    // The alarm's advance in minutes, stored in the task's details, not in its record.
    p->SpinAntelacion->setValue(30);
    p->CheckHasta->setChecked(true);
    p->FechaHasta->setDate(hoy.addDays(3));
    // The exception is the Thursday, dia(2), written as a date text.
    p->EditExcepciones->setText(dia(2));
    QVERIFY(pulsar(a.w, "Button13"));
    QVERIFY(a.f.errors.isEmpty());
    const IdTarea id = p->tareaactual;
    QVERIFY(id != 0);
    // Every field not set here keeps its default, so the comparison also checks that nothing else
    // was filled in.
    Detalles d;
    d.antelacion = 30;
    d.hasta = hoy.addDays(3);
    d.excepciones = {hoy.addDays(2)};
    QCOMPARE(a.w->tareas().textos(id)->detalles, d);
    // The week: today, tomorrow and Friday.
    QVERIFY(pulsar(a.w, "Button48"));
    QStringList dias;
    for (int r = 0; r < a.w->controles().Stringgrid2->rowCount(); ++r)
        if (a.w->controles().Stringgrid2->item(r, 1) && a.w->controles().Stringgrid2->item(r, 1)->text() == "Clase de inglés")
            dias << a.w->controles().Stringgrid2->item(r, 2)->text();
    // From Tuesday to Friday without Thursday gives today, dia(1) and dia(3).
    QCOMPARE(dias, (QStringList{dia(0), dia(1), dia(3)}));
    // The task file keeps its seven lines; after a restart the editor shows the details again.
    QTRY_VERIFY(!a.w->tareas().pendiente());
    // The record still has exactly the seven lines registro builds; none of the details is written
    // into it.
    QVERIFY(leerBytes(a.w->estado().fichdatos).contains(registro("Clase de inglés", dia(0), "18:00", "D", " ", "X")));
    a.arrancar();
    const int fila = int(columna(a.w, 1).indexOf("Clase de inglés"));
    QVERIFY(fila >= 0);
    // Selecting the row in the new window loads the task into its editor.
    a.w->paginas().recordatorio->Stringgrid2SelectCell(0, fila + 1);
    // The restart built a new page, so p must be fetched again.
    p = a.w->paginas().recordatorio;
    QCOMPARE(p->SpinAntelacion->value(), 30);
    QVERIFY(p->CheckHasta->isChecked());
    QCOMPARE(p->FechaHasta->date(), hoy.addDays(3));
    QCOMPARE(p->EditExcepciones->text(), dia(2));
    // A day that is not one is refused, the editor left open.
    QVERIFY(pulsar(a.w, "Button12"));
    // Day 32 of month 13 is no date.
    p->EditExcepciones->setText("32/13/26");
    QVERIFY(pulsar(a.w, "Button13"));
    // One message. The editor stays open and the stored details are still d.
    QCOMPARE(a.f.errors.size(), 1);
    QVERIFY(p->editando());
    QCOMPARE(a.w->tareas().textos(a.w->tareas().ids().value(fila))->detalles, d);
}

void TstAgendaForm::semana()
{
    // Today is a Tuesday: the daily task began yesterday, the weekly one today.
    AgendaDePrueba a(registro("diaria", dia(-1), "  :  ", "D") + registro("semanal", dia(0), "  :  ", "S")
             + registro("hecha", dia(0), "  :  ", "D", "X") + registro("otra semana", dia(30), "  :  ", "E")
             + registro("de antes", dia(-9), "  :  ", "S"));
    // Button48 draws the week: Monday dia(-1) to Sunday dia(5), since today is a Tuesday.
    QVERIFY(pulsar(a.w, "Button48"));
    QCOMPARE(a.w->controles().Label12->text(), QStringLiteral("Esta semana"));
    // Day by day, each occurrence on its own date.
    QCOMPARE(columna(a.w, 1), (QStringList{"diaria", "diaria", "semanal", "diaria", "diaria", "diaria",
                                           "diaria", "de antes", "diaria"}));
    // Lines are ordered by date, and then by table row. "de antes", weekly from dia(-9), falls on
    // dia(-2) and dia(5); only dia(5) is in this week.
    QCOMPARE(columna(a.w, 2), (QStringList{dia(-1), dia(0), dia(0), dia(1), dia(2), dia(3), dia(4), dia(5), dia(5)}));
    // Table rows after the sort: de antes 1, diaria 2, semanal 3. "hecha" is finished and gets no
    // line; "otra semana" is a month away.
    QCOMPARE(columna(a.w, 0), (QStringList{"2", "2", "3", "2", "2", "2", "2", "1", "2"}));
    // Seven daily lines plus one weekly line each for "semanal" and "de antes": 9.
    QCOMPARE(lineasMemo(a.w).size(), 9);
}

void TstAgendaForm::pendientesHabladas_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<QStringList>("esperado");
    // Only a future task: nothing is pending, and the character declines.
    QTest::newRow("none") << registro("futura", dia(3))
                          << QStringList{"Play Decline", "Speak No hay tareas pendientes"};
    // One pending task is named right after the sentence, with no line break.
    QTest::newRow("one") << registro("Llamar a Ana", dia(-2)) + registro("futura", dia(3))
                         << QStringList{"Play GetAttention", "Speak Hay una tarea Pendiente.Llamar a Ana",
                                        "Play GetAttentionReturn"};
    // An empty date counts as pending. Several tasks come as CR LF lines numbered with ordinals.
    QTest::newRow("two") << registro("Pan", dia(-2)) + registro("Leche", "")
                         << QStringList{"Play GetAttention",
                                        "Speak Hay 2 tareas Pendientes.\r\n1ª, Pan.\r\n2ª, Leche.\r\n",
                                        "Play GetAttentionReturn"};
}

void TstAgendaForm::pendientesHabladas()
{
    QFETCH(QByteArray, fichero);
    QFETCH(QStringList, esperado);
    AgendaDePrueba a(fichero);
    a.conPersonaje();
    // Moving the calendar away shows that the announcement brings it back to today.
    a.w->controles().Pcalendar1->setSelectedDate(hoy.addDays(-40));
    // Button18 announces the pending tasks and draws their list.
    QVERIFY(pulsar(a.w, "Button18"));
    QCOMPARE(a.w->paginas().recordatorio->filtro, Lista::Pendientes);
    QCOMPARE(a.w->controles().Pcalendar1->selectedDate(), hoy);
    QCOMPARE(a.habla(), esperado);
}

void TstAgendaForm::sinFicheroCreaUnoVacio()
{
    AgendaDePrueba a(QByteArray(), false);
    QVERIFY(a.w->tareas().cargada());
    QCOMPARE(a.w->tareas().size(), 0);
    // Nothing to save yet: the first change makes the file.
    QTest::qWait(20);
    // Loading with no file writes none; the first change creates the file (see the end of this
    // test).
    QVERIFY(!QFileInfo::exists(a.w->estado().fichdatos));
    // Every list of an empty table: one empty line and the title.
    const ControlesVentana &c = a.w->controles();
    // Each of these buttons draws a list; on an empty table each leaves one empty row and a
    // non-empty title.
    for (QPushButton *boton : {c.Button16, c.Button42, c.Button46, c.Button48}) {
        boton->click();
        QCOMPARE(a.w->controles().Stringgrid2->rowCount(), 1);
        QCOMPARE(columna(a.w, 1), QStringList{QString()});
        QVERIFY(!a.w->controles().Label12->text().isEmpty());
    }
    QVERIFY(a.f.errors.isEmpty());
    // The Taviso fields follow the file's order: tarea, fecha, hora, avisar, terminada,
    // periodicidad. Adding one is enough to create the file.
    a.w->tareas().anadir(Taviso{"primera", dia(0), "  :  ", " ", " ", "E"});
    QTRY_COMPARE(leer(a.w->estado().fichdatos), lineas(registro("primera", dia(0))));
}

void TstAgendaForm::sinFechaSeAvisaYSeGuarda()
{
    // "31/02/26" reads as 31 February, which is no day. "rota" and "vacía" are finished; "sin
    // poner" is unfinished with a time but no date.
    const QByteArray fichero = registro("b", dia(1)) + registro("rota", "31/02/26", "08:00", "D", "X")
                               + registro("a", dia(0)) + registro("vacía", "", "  :  ", "S", "X")
                               + registro("sin poner", "", "09:00");
    AgendaDePrueba a(fichero);
    // One message, and a true one: the marks date an unfinished task without a
    // date 01/01/2000; the others fall on no day and are pending.
    QCOMPARE(a.f.errors.size(), 1);
    const QString aviso = a.f.errors[0];
    QVERIFY(aviso.contains("rota") && aviso.contains("31/02/26"));
    QVERIFY(aviso.contains("vacía"));
    const int fechada = int(aviso.indexOf("«sin poner»"));
    QVERIFY(fechada >= 0);
    QVERIFY(aviso.lastIndexOf("01/01/2000", fechada) >= 0);
    QVERIFY(aviso.indexOf("pendientes") > fechada);
    // filas() counts from 1, so [5] is the fifth task in table order, "sin poner", now carrying
    // the date it was given.
    QCOMPARE(a.w->tareas().filas()[5].fecha, QStringLiteral("01/01/2000"));
    // Dated tasks first; the rest keep their order and their text.
    QCOMPARE(tareas(a.w), (QStringList{"a", "b", "rota", "vacía", "sin poner"}));
    // The date the marks gave is saved at once.
    QTRY_COMPARE(leer(a.w->estado().fichdatos), lineas(registro("a", dia(0)) + registro("b", dia(1))
                                       + registro("rota", "31/02/26", "08:00", "D", "X")
                                       + registro("vacía", "", "  :  ", "S", "X")
                                       + registro("sin poner", "01/01/2000", "09:00")));
    // They fall on no day, and stay pending until they get a date.
    QVERIFY(!a.w->tareas().ocurre(a.w->tareas().idde(2), hoy));
    // The series "rota" (idde counts from 0, so idde(2) is the third task) has no day, so it
    // occurs neither today nor in this week.
    QVERIFY(pulsar(a.w, "Button48"));
    QCOMPARE(columna(a.w, 1).count("rota"), 0);
    // Listing by filter directly, without a button.
    a.w->paginas().recordatorio->filtro = Lista::Pendientes;
    a.w->lista(hoy);
    // "rota" and "vacía" are marked finished, yet they are listed as pending because they have no
    // usable date. "b", for tomorrow, is not pending.
    QCOMPARE(columna(a.w, 1), (QStringList{"a", "rota", "vacía", "sin poner"}));
    // Once per load.
    QVERIFY(pulsar(a.w, "Button16"));
    // Drawing a list does not repeat the load's message.
    QCOMPARE(a.f.errors.size(), 1);
    a.w->cargardatos();
    // A new load reports it again.
    QCOMPARE(a.f.errors.size(), 2);
}

void TstAgendaForm::tablaNoCargadaNoSeGuarda()
{
    FormFixture f;
    // The window is never given a load, so its table stays unloaded although a file exists.
    TForm1 *w = f.make(false);
    w->estado().fichdatos = f.dataPath("brunavelo.dat");
    const QByteArray fichero = registro("importante", dia(0));
    escribir(w->estado().fichdatos, fichero);
    // Writing the file alone loads nothing.
    QVERIFY(!w->tareas().cargada());
    // With nothing loaded, volcar refuses to write.
    QVERIFY(!w->agenda->guardado().volcar());
    // Drawing a list says nothing; opening the editor says the edits will not be saved.
    QVERIFY(pulsar(w, "Button16"));
    // Lists of an unloaded table give no message.
    QVERIFY(pulsar(w, "Button18"));
    QCOMPARE(f.errors.size(), 0);
    // Opening the editor warns, once, that changes will not be saved.
    QVERIFY(pulsar(w, "Button11"));
    QCOMPARE(f.errors.size(), 1);
    QVERIFY(f.errors[0].contains("no se guardará"));
    // The first change lost says it too, once.
    w->paginas().recordatorio->Edit4->setText("se pierde");
    QVERIFY(pulsar(w, "Button13"));
    // The loss is reported when the write is attempted, after the click, hence the retry.
    QTRY_COMPARE(f.errors.size(), 2);
    QVERIFY(f.errors[1].contains("no se guardará"));
    // A second lost change adds no message.
    w->tareas().anadir(Taviso{"otra", dia(0), "  :  ", " ", " ", "E"});
    QTest::qWait(20);
    QCOMPARE(f.errors.size(), 2);
    QCOMPARE(leer(w->estado().fichdatos), lineas(fichero));
    // Both whole-table deletions throw on an unloaded table instead of writing. The file keeps its
    // content.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w->paginas().recordatorio->Button19Click());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w->paginas().recordatorio->Button20Click());
    QCOMPARE(leer(w->estado().fichdatos), lineas(fichero));

    // A task file that cannot be read leaves the table unloaded.
    FormFixture g;
    TForm1 *v = g.make(false);
    v->estado().fichdatos = g.dataPath("brunavelo.dat");
    // A directory where the task file should be makes the read fail.
    QVERIFY(QDir().mkpath(v->estado().fichdatos));
    // The failed load throws and leaves the table unloaded.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, v->cargardatos());
    QVERIFY(!v->tareas().cargada());
    QVERIFY(pulsar(v, "Button16"));  // no attempt to write over it
    QTest::qWait(20);
    // The directory is still there: no write replaced it.
    QVERIFY(QFileInfo(v->estado().fichdatos).isDir());
    QCOMPARE(g.errors.size(), 0);  // a list changes nothing, so nothing is lost
}

void TstAgendaForm::sinTopeDeTareas()
{
    QByteArray fichero;
    // Texts t000 to t349, zero-padded to three digits, with dates spread over 40 days.
    for (int i = 0; i < 350; ++i)
        fichero += registro(QStringLiteral("t%1").arg(i, 3, 10, QChar('0')), dia(i % 40));
    AgendaDePrueba a(fichero);
    QCOMPARE(a.w->tareas().size(), 350);
    QVERIFY(pulsar(a.w, "Button11"));
    a.w->paginas().recordatorio->Edit4->setText("la 351");
    QVERIFY(pulsar(a.w, "Button13"));
    QCOMPARE(a.w->tareas().size(), 351);
    QTRY_VERIFY(!a.w->tareas().pendiente());
    QVector<Taviso> leidas;
    // Read back from disk with the loader, so the count is that of the saved file, not of the
    // table in memory.
    QVERIFY(cargarfichero(a.w->estado().fichdatos, leidas));
    QCOMPARE(leidas.size(), 351);
    QCOMPARE(leidas.last().tarea, QStringLiteral("la 351"));
}

void TstAgendaForm::nuevaYOkSinEscribir()
{
    AgendaDePrueba a(registro("vieja", dia(0)));
    a.conPersonaje();
    // The editor is open, with its fields enabled and "&OK" shown.
    QVERIFY(pulsar(a.w, "Button11"));
    QVERIFY(a.w->paginas().recordatorio->Edit4->isEnabled() && a.w->paginas().recordatorio->ComboBox4->isEnabled() && !a.w->paginas().recordatorio->Button13->isHidden());
    // The new task enters the table at "&OK", not before.
    QCOMPARE(a.w->tareas().size(), 1);
    // Only the editor holds the new task until "&OK".
    QVERIFY(a.w->paginas().recordatorio->nuevaeneditor);
    QVERIFY(pulsar(a.w, "Button13"));
    QCOMPARE(filaactual(a.w), 2);  // the new task is the one selected
    QCOMPARE(a.w->tareas().size(), 2);
    // What "&OK" stores when nothing was typed: empty text, today's date, empty time, no alarm,
    // unfinished, "E".
    const Taviso esperada{"", dia(0), "  :  ", " ", " ", "E"};
    QCOMPARE(a.w->tareas().filas()[2], esperada);
    QTRY_COMPARE(leer(a.w->estado().fichdatos), lineas(registro("vieja", dia(0)) + registro("", dia(0))));
    QVERIFY(!a.w->paginas().recordatorio->Edit4->isEnabled() && a.w->paginas().recordatorio->Button13->isHidden());
    // The character plays its writing animation and its return, and says nothing.
    QCOMPARE(a.habla(), (QStringList{"Play Write", "Play WriteReturn"}));
}

void TstAgendaForm::okGuardaLoEditado()
{
    AgendaDePrueba a(QByteArray(), false);
    QVERIFY(pulsar(a.w, "Button11"));
    a.w->paginas().recordatorio->Edit4->setText(QStringLiteral("Revisión del coche"));
    a.w->paginas().recordatorio->DateTimePicker1->setDate(QDate(2027, 2, 3));
    // Typing from the first place of the mask: "0930" becomes "09:30", as the saved record shows.
    a.w->paginas().recordatorio->MaskEdit1->setFocus();
    a.w->paginas().recordatorio->MaskEdit1->setCursorPosition(0);
    QTest::keyClicks(a.w->paginas().recordatorio->MaskEdit1, "0930");
    a.w->paginas().recordatorio->CheckBox1->setChecked(true);
    // Index 3 is the monthly choice, stored as "M". CheckBox1 is the alarm, saved in avisar.
    a.w->paginas().recordatorio->ComboBox4->setCurrentIndex(3);
    QVERIFY(pulsar(a.w, "Button13"));
    // The picked date 3 February 2027 is saved as "03/02/27".
    QCOMPARE(a.w->tareas().filas()[1], (Taviso{QStringLiteral("Revisión del coche"), "03/02/27", "09:30", "X", " ", "M"}));

    // Typing into the recurrence box drops the choice: the row keeps its letter.
    a.w->paginas().recordatorio->Stringgrid2SelectCell(1, 1);
    QVERIFY(pulsar(a.w, "Button12"));
    a.w->paginas().recordatorio->ComboBox4->setEditText("Cada tanto");
    a.w->paginas().recordatorio->CheckBox2->setChecked(true);
    // An emptied time box is saved as "  :  ". CheckBox2 sets terminada.
    a.w->paginas().recordatorio->MaskEdit1->setText(QString());
    QVERIFY(pulsar(a.w, "Button13"));
    // Same date, alarm and letter; only the time and the finished mark changed.
    QCOMPARE(a.w->tareas().filas()[1], (Taviso{QStringLiteral("Revisión del coche"), "03/02/27", "  :  ", "X", "X", "M"}));
}

void TstAgendaForm::textoQueNoSeGuarda_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("motivo");  // a piece of the reason
    // One character over kMaxTextoTarea. Each "á" takes two bytes in UTF-8.
    QTest::newRow("demasiado largo") << QString(kMaxTextoTarea + 1, QChar(u'á')) << "demasiado largo";
    // A NUL within the text.
    QTest::newRow("NUL") << QString("Pan") + QChar(0) + "leche" << "caracteres de control";
    // Character 0x1A at the end.
    QTest::newRow("fin de fichero") << QString("Pan") + QChar(0x1A) << "caracteres de control";
}

void TstAgendaForm::textoQueNoSeGuarda()
{
    // Refused with the reason, the editor left open to correct it, the file untouched.
    QFETCH(QString, texto);
    QFETCH(QString, motivo);
    AgendaDePrueba a(registro("vieja", dia(0)));
    // The file's bytes before the refused attempt, compared exactly afterwards.
    const QByteArray antes = leerBytes(a.w->estado().fichdatos);
    QVERIFY(pulsar(a.w, "Button11"));
    a.w->paginas().recordatorio->Edit4->setText(texto);
    QVERIFY(pulsar(a.w, "Button13"));
    // One message, containing the reason the data row names.
    QCOMPARE(a.f.errors.size(), 1);
    QVERIFY2(a.f.errors[0].contains(motivo), qPrintable(a.f.errors[0]));
    // The editor stays open so the text can be corrected.
    QVERIFY(a.w->paginas().recordatorio->Edit4->isEnabled() && !a.w->paginas().recordatorio->Button13->isHidden());
    QCOMPARE(leerBytes(a.w->estado().fichdatos), antes);

    // Corrected, it is stored; the longest text fits.
    a.w->paginas().recordatorio->Edit4->setText(QString(kMaxTextoTarea, QChar(u'á')));
    // The same editor, now with exactly kMaxTextoTarea characters, is accepted and no message is
    // added.
    QVERIFY(pulsar(a.w, "Button13"));
    QCOMPARE(a.f.errors.size(), 1);
    QCOMPARE(a.w->tareas().filas()[2].tarea, QString(kMaxTextoTarea, QChar(u'á')));
    // The file holds the whole long text as one line, ended by CR LF.
    QTRY_VERIFY(leerBytes(a.w->estado().fichdatos).contains(QString(kMaxTextoTarea, QChar(u'á')).toUtf8() + "\r\n"));
}

void TstAgendaForm::cancelQuitaLaFilaNueva()
{
    // "a" and "b" are in table rows 1 and 2.
    AgendaDePrueba a(registro("a", dia(0)) + registro("b", dia(1)));
    const QByteArray antes = leerBytes(a.w->estado().fichdatos);
    // The row after the last one in use still holds a deleted task.
    a.w->paginas().recordatorio->Stringgrid2SelectCell(0, 2);
    // Deleting "b" leaves one task.
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(a.w->tareas().size(), 1);
    // "&Nueva Tarea" adds nothing before "&OK".
    QVERIFY(pulsar(a.w, "Button11"));
    QCOMPARE(a.w->tareas().size(), 1);
    // "&Cancel" ends the editing with no task added, and hides "&OK".
    QVERIFY(pulsar(a.w, "Button25"));
    QVERIFY(!a.w->paginas().recordatorio->nuevaeneditor);
    QCOMPARE(a.w->tareas().size(), 1);
    QVERIFY(a.w->paginas().recordatorio->Button13->isHidden() && !a.w->paginas().recordatorio->Edit4->isEnabled());
    // Any list; the file then holds only "a", the deletion of "b" saved.
    QVERIFY(pulsar(a.w, "Button16"));
    QTRY_COMPARE(leer(a.w->estado().fichdatos), lineas(registro("a", dia(0))));
    // The saved file differs from the first one, which still held "b".
    QVERIFY(antes != leerBytes(a.w->estado().fichdatos));
    QCOMPARE(columna(a.w, 1), QStringList{"a"});
}

void TstAgendaForm::listaDuranteNuevaQuitaLaFila()
{
    AgendaDePrueba a(registro("a", dia(0)));
    QVERIFY(pulsar(a.w, "Button11"));
    a.w->paginas().recordatorio->Edit4->setText("a medias");
    // Listing with a new task open drops it: the table and the file are unchanged.
    QVERIFY(pulsar(a.w, "Button46"));  // any list ends the editing without keeping it
    QCOMPARE(a.w->tareas().size(), 1);
    QCOMPARE(leer(a.w->estado().fichdatos), lineas(registro("a", dia(0))));
    QVERIFY(pulsar(a.w, "Button11"));
    // Eliminating finished tasks with a new one open: no task is finished, so nothing changes, and
    // the new task is dropped too.
    QVERIFY(pulsar(a.w, "Button19"));
    QCOMPARE(a.w->tareas().size(), 1);
    QCOMPARE(leer(a.w->estado().fichdatos), lineas(registro("a", dia(0))));
}

void TstAgendaForm::borrarPrimeraDeTres()
{
    AgendaDePrueba a(registro("uno", dia(0)) + registro("dos", dia(1)) + registro("tres", dia(2)));
    // Selects row 1, "uno".
    a.w->paginas().recordatorio->Stringgrid2SelectCell(0, 1);
    QCOMPARE(filaactual(a.w), 1);
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(tareas(a.w), (QStringList{"dos", "tres"}));
    // After the deletion, row 1 stays selected and now holds "dos".
    QCOMPARE(filaactual(a.w), 1);
    QTRY_COMPARE(leer(a.w->estado().fichdatos), lineas(registro("dos", dia(1)) + registro("tres", dia(2))));
    // Pressing again deletes the task that moved into the same place.
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(tareas(a.w), QStringList{"tres"});
    // Deleting the last row only lowers the count.
    a.w->paginas().recordatorio->Stringgrid2SelectCell(0, 1);
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(a.w->tareas().size(), 0);
    // With an empty table, "&Borrar " changes nothing.
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(a.w->tareas().size(), 0);
    // An empty file, which must exist: a missing one would read "<no file>".
    QTRY_COMPARE(leer(a.w->estado().fichdatos), lineas(QByteArray()));
}

void TstAgendaForm::okYBorrarSinTarea()
{
    AgendaDePrueba a(registro("uno", dia(0)) + registro("dos", dia(1)));
    const QByteArray antes = leerBytes(a.w->estado().fichdatos);
    // The list drawn by the load left no task selected.
    QCOMPARE(a.w->paginas().recordatorio->tareaactual, IdTarea(0));  // after the list drawn by the load
    // "&Modificar Tarea" and "&OK" with no task selected change no task.
    QVERIFY(pulsar(a.w, "Button12"));
    a.w->paginas().recordatorio->Edit4->setText("no va a ninguna parte");
    QVERIFY(pulsar(a.w, "Button13"));
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(tareas(a.w), (QStringList{"uno", "dos"}));
    // An id that no task has: "&OK" and "&Borrar " leave the table as it is.
    a.w->paginas().recordatorio->tareaactual = a.w->tareas().idde(1) + 1000;  // no task has it
    QVERIFY(pulsar(a.w, "Button13"));
    QVERIFY(pulsar(a.w, "Button17"));
    // A negative id is handled the same way.
    a.w->paginas().recordatorio->tareaactual = -1;
    QVERIFY(pulsar(a.w, "Button17"));
    QCOMPARE(tareas(a.w), (QStringList{"uno", "dos"}));
    QTest::qWait(20);
    // After the deferred writes had time, the file is still byte for byte what it was.
    QCOMPARE(leer(a.w->estado().fichdatos), lineas(antes));
}

void TstAgendaForm::seleccionarLinea_data()
{
    QTest::addColumn<QString>("periodicidad");
    QTest::addColumn<QString>("combo");
    // Each letter in the file chooses a recurrence in the box.
    QTest::newRow("M") << "M" << "Mensual";
    QTest::newRow("A") << "A" << "Anual";
    QTest::newRow("D") << "D" << "Diaria";
    // A longer text starting with S shows the weekly choice.
    QTest::newRow("three letters from S") << "Sem" << "Semanal";
    // A letter with no choice shows the first one, "Eventual/Pendiente".
    QTest::newRow("other letter") << "Q" << "Eventual/Pendiente";
    QTest::newRow("E") << "E" << "Eventual/Pendiente";
}

void TstAgendaForm::seleccionarLinea()
{
    QFETCH(QString, periodicidad);
    QFETCH(QString, combo);
    // "buena" has a date, so it sorts before "rota", whose date cannot be read. Their alarm and
    // finished marks are opposite.
    AgendaDePrueba a(registro("rota", "99/99/99", "  :  ", periodicidad, " ", "X")
             + registro("buena", "03/02/27", "07:45", periodicidad, "X", " "));
    a.w->paginas().recordatorio->Stringgrid2SelectCell(2, 1);
    // Column 2 of row 1 selects the same task as column 0 would: the first, "buena".
    QCOMPARE(filaactual(a.w), 1);
    QCOMPARE(a.w->paginas().recordatorio->Edit4->text(), QStringLiteral("buena"));
    QCOMPARE(a.w->paginas().recordatorio->DateTimePicker1->date(), QDate(2027, 2, 3));
    QCOMPARE(a.w->paginas().recordatorio->MaskEdit1->text(), QStringLiteral("07:45"));
    QVERIFY(!a.w->paginas().recordatorio->CheckBox1->isChecked() && a.w->paginas().recordatorio->CheckBox2->isChecked());
    QCOMPARE(a.w->paginas().recordatorio->ComboBox4->currentText(), combo);
    // An unreadable date leaves the picker as it was; the rest loads.
    a.w->paginas().recordatorio->Stringgrid2SelectCell(0, 2);
    // Row 2 holds "rota".
    QCOMPARE(filaactual(a.w), 2);
    QCOMPARE(a.w->paginas().recordatorio->Edit4->text(), QStringLiteral("rota"));
    // The picker keeps the date of "buena", loaded before.
    QCOMPARE(a.w->paginas().recordatorio->DateTimePicker1->date(), QDate(2027, 2, 3));
    QCOMPARE(a.w->paginas().recordatorio->horaeditor(), QStringLiteral("  :  "));
    QVERIFY(a.w->paginas().recordatorio->CheckBox1->isChecked() && !a.w->paginas().recordatorio->CheckBox2->isChecked());
    // Selecting with the mouse goes the same way.
    a.w->controles().Stringgrid2->setCurrentCell(0, 1);
    // QTableWidget counts rows from 0, so its row 0 is the editor's row 1.
    QCOMPARE(filaactual(a.w), 1);
}

void TstAgendaForm::eliminarTerminadas()
{
    // Two finished tasks, one old and one from today. The undated one uses "pronto" as its date.
    AgendaDePrueba a(registro("hecha", dia(-3), "  :  ", "E", "X") + registro("hoy", dia(0))
             + registro("hecha hoy", dia(0), "  :  ", "D", "X") + registro("sin fecha", "pronto")
             + registro("futura", dia(5)));
    QVERIFY(pulsar(a.w, "Button19"));
    // Both finished tasks go, whatever their date; the undated one stays last.
    QCOMPARE(tareas(a.w), (QStringList{"hoy", "futura", "sin fecha"}));
    // Compared without retry: the file is already rewritten when the click returns.
    QCOMPARE(leer(a.w->estado().fichdatos), lineas(registro("hoy", dia(0)) + registro("futura", dia(5)) + registro("sin fecha", "pronto")));
    // Nothing finished: the same tasks again.
    QVERIFY(pulsar(a.w, "Button19"));
    // A second press with nothing finished leaves the same three tasks.
    QCOMPARE(tareas(a.w), (QStringList{"hoy", "futura", "sin fecha"}));
}

void TstAgendaForm::eliminarPasadas()
{
    // A series first dated in the past goes on: it stays.
    AgendaDePrueba a(registro("ayer", dia(-1)) + registro("diaria de ayer", dia(-1), "  :  ", "D")
             + registro("hoy", dia(0), "23:00") + registro("hecha hoy", dia(0), "  :  ", "E", "X")
             + registro("mal", "32/01/26") + registro("futura", dia(5))
             + registro("Aniversario de boda", "10/03/26", "  :  ", "A"));
    // Set before the deletion, so the list drawn after it shows only finished tasks.
    a.w->paginas().recordatorio->filtro = Lista::Terminadas;
    // Only "ayer" goes: a one-off, unfinished task whose date is behind. "hecha hoy" is today's,
    // "mal" has no readable date, and both series stay.
    QVERIFY(pulsar(a.w, "Button20"));
    // Sorted again by date: on the same day the task with no time, "hecha hoy", comes before "hoy"
    // at 23:00, and the unreadable date "mal" comes last.
    QCOMPARE(tareas(a.w), (QStringList{"Aniversario de boda", "diaria de ayer", "hecha hoy", "hoy", "futura", "mal"}));
    QTRY_COMPARE(leer(a.w->estado().fichdatos),
                 lineas(registro("Aniversario de boda", "10/03/26", "  :  ", "A")
                        + registro("diaria de ayer", dia(-1), "  :  ", "D")
                        + registro("hecha hoy", dia(0), "  :  ", "E", "X") + registro("hoy", dia(0), "23:00")
                        + registro("futura", dia(5)) + registro("mal", "32/01/26")));
    // The reload lists with the filter in force.
    QCOMPARE(columna(a.w, 1), QStringList{"hecha hoy"});
}

void TstAgendaForm::hoyMarcaElCalendario()
{
    // One task for today.
    AgendaDePrueba a(registro("hoy", dia(0)));
    a.w->controles().Pcalendar1->setSelectedDate(hoy.addDays(-10));
    a.w->paginas().recordatorio->filtro = Lista::Todas;
    // Button28 announces today's tasks.
    QVERIFY(pulsar(a.w, "Button28"));
    QCOMPARE(a.w->controles().Pcalendar1->selectedDate(), hoy);
    // The day's announcement draws the day's list.
    QCOMPARE(a.w->paginas().recordatorio->filtro, Lista::Dia);
    QCOMPARE(a.w->controles().Label12->text(), "Tareas para el " + dia(0));
    QCOMPARE(columna(a.w, 1), QStringList{"hoy"});
}

void TstAgendaForm::busqueda()
{
    AgendaDePrueba a(registro("Llamar al MEDICO", dia(0)) + registro("Médico de cabecera", dia(1))
             + registro("comprar pan", dia(2)) + registro("el medico otra vez", dia(3), "  :  ", "E", "X"));
    a.conPersonaje();
    // Button46 draws a list first, so the search is seen replacing it.
    QVERIFY(pulsar(a.w, "Button46"));
    // Removing the file lets its absence show that the search wrote nothing.
    QFile::remove(a.w->estado().fichdatos);
    QString pedido = "medico";
    // pedirbusqueda stands for the input box: it fills the text and returns true, as if the user
    // accepted.
    a.w->paginas().recordatorio->pedirbusqueda = [&pedido](QString &t) { t = pedido; return true; };
    QVERIFY(pulsar(a.w, "Button45"));
    // Whatever the case and the accents.
    QCOMPARE(columna(a.w, 1), (QStringList{"Llamar al MEDICO", "Médico de cabecera", "el medico otra vez"}));
    // Table rows: "comprar pan", in row 3, does not match. The finished "el medico otra vez" is
    // still found.
    QCOMPARE(columna(a.w, 0), (QStringList{"1", "2", "4"}));
    QCOMPARE(lineasMemo(a.w), (QStringList{"Llamar al MEDICO", "Médico de cabecera", "el medico otra vez"}));
    QCOMPARE(a.w->controles().Label12->text(), QStringLiteral("Tareas Buscadas"));
    QCOMPARE(a.w->paginas().recordatorio->Label11->text(), QStringLiteral("Tareas Buscadas"));
    // After a search, filtro reads Lista::Terminadas.
    QCOMPARE(a.w->paginas().recordatorio->filtro, Lista::Terminadas);
    QVERIFY(!QFileInfo::exists(a.w->estado().fichdatos));  // a search saves nothing
    // The character moves once, asks its question once, and speaks the count last.
    QVERIFY(a.f.agent.calls.filter("MoveTo").size() == 1);
    QVERIFY(a.habla().last().startsWith("Speak Encontradas 3 tareas"));
    // The question is spoken once per search.
    QVERIFY(a.f.agent.calls.filter("Speak ¿Que desea Buscar?").size() == 1);

    // Cancelling the input box changes nothing.
    a.w->paginas().recordatorio->pedirbusqueda = [](QString &) { return false; };
    // pedirbusqueda returning false leaves the found lines in the grid.
    QVERIFY(pulsar(a.w, "Button45"));
    QCOMPARE(columna(a.w, 1), (QStringList{"Llamar al MEDICO", "Médico de cabecera", "el medico otra vez"}));
}

void TstAgendaForm::busquedaSinResultado()
{
    // "medica" below differs from "Médico" in its last letter even once accents and case are set
    // aside.
    AgendaDePrueba a(registro("Médico", dia(0)) + registro("pan", dia(1)) + registro("leche", dia(2)));
    a.conPersonaje();
    QVERIFY(pulsar(a.w, "Button16"));
    // A text that no task contains.
    a.w->paginas().recordatorio->pedirbusqueda = [](QString &t) { t = "medica"; return true; };
    QVERIFY(pulsar(a.w, "Button45"));
    // Lines emptied, their number kept, the old title kept.
    QCOMPARE(columna(a.w, 1), (QStringList{"", "", ""}));
    // The row count of the previous list stays; each row is emptied, its number included.
    QCOMPARE(columna(a.w, 0), (QStringList{"", "", ""}));
    QVERIFY(a.w->controles().Memo2->toPlainText().isEmpty());
    QCOMPARE(a.w->controles().Label12->text(), QStringLiteral("Todas las Tareas"));
    // The last two voice calls: decline and the sentence.
    QCOMPARE(a.habla().mid(a.habla().size() - 2),
             (QStringList{"Play Decline", "Speak No he encontrado ninguna"}));
    // An empty text finds nothing either.
    a.w->paginas().recordatorio->pedirbusqueda = [](QString &t) { t.clear(); return true; };
    // An empty text is answered in the same way.
    QVERIFY(pulsar(a.w, "Button45"));
    QVERIFY(a.habla().last().startsWith("Speak No he encontrado ninguna"));
    // Selecting an emptied line selects no task.
    a.w->paginas().recordatorio->Stringgrid2SelectCell(0, 1);
    // An emptied line maps to no task, so the editor selects none.
    QCOMPARE(a.w->paginas().recordatorio->tareaactual, IdTarea(0));
}

void TstAgendaForm::alarmaCambiaLaRejilla()
{
    // Two tasks alike ring; one is put off, the other finished from its alarm
    // window. The grid and the day's list follow each change by themselves.
    AgendaDePrueba a(registro("Pan", dia(0), "10:15", "E", " ", "X") + registro("Pan", dia(0), "10:15", "E", " ", "X"));
    // Today's list shows both identical tasks at 10:15.
    QVERIFY(pulsar(a.w, "Button28"));
    QCOMPARE(columna(a.w, 3), (QStringList{"10:15", "10:15"}));
    const IdTarea primera = a.w->paginas().recordatorio->idlinea(0), segunda = a.w->paginas().recordatorio->idlinea(1);
    // postit opens an alarm window per task, each a direct child of the main window.
    a.w->alarmas->postit(primera);
    a.w->alarmas->postit(segunda);
    // Only direct children, so other TForm2 windows deeper in the tree are not counted.
    const QList<TForm2 *> avisos = a.w->findChildren<TForm2 *>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(avisos.size(), 2);
    // The windows' order is not that of the postit calls, so each is matched to its task by id.
    TForm2 *aviso1 = avisos[0]->id() == primera ? avisos[0] : avisos[1];
    TForm2 *aviso2 = aviso1 == avisos[0] ? avisos[1] : avisos[0];

    // Put off: only its alarm moves, the appointment stays where it was.
    aviso1->MaskEdit1->setText(QStringLiteral("10"));
    // Button2 is "&Aplazar", taking the minutes from the window's box.
    QTest::mouseClick(aviso1->Button2, Qt::LeftButton);
    // The task records a postponed alarm, and its date and time stay as they were.
    QVERIFY(a.w->tareas().aviso(primera).aplazada.isValid());
    QCOMPARE(columna(a.w, 3), (QStringList{"10:15", "10:15"}));
    QCOMPARE(a.w->paginas().recordatorio->idlinea(0), primera);

    // Button1 is "&Terminar", which finishes the second task.
    QTest::mouseClick(aviso2->Button1, Qt::LeftButton);
    // The list redraws after the click on its own, hence the retry. The finished task leaves
    // today's list.
    QTRY_COMPARE(columna(a.w, 3), QStringList{"10:15"});
    QCOMPARE(a.w->paginas().recordatorio->idlinea(0), primera);
    // The memo follows the grid, with the time shown as "a las".
    QCOMPARE(lineasMemo(a.w), QStringList{"Pan a las 10:15"});
}

void TstAgendaForm::rejillaDiceHechaYRepite()
{
    // Today's occurrence of a daily task is finished from its alarm window;
    // a fortnightly series has an end; a one-off task is done.
    AgendaDePrueba a(registro("diaria", dia(-1), "09:00", "D", " ", "X") + registro("hecha", dia(0), "  :  ", "E", "X")
             + registro("quincenal", dia(1), "  :  ", "S") + registro("una vez", dia(2)));
    // idde counts from 0 in table order: diaria, hecha, quincenal, una vez.
    TablaTareas &tabla = a.w->tareas();
    const IdTarea diaria = tabla.idde(0), quincenal = tabla.idde(2);
    // A copy of the task, changed and handed back with cambiar.
    Tarea q = *tabla.tarea(quincenal);
    q.detalles.intervalo = 2;
    q.detalles.hasta = hoy.addDays(60);
    // Every 2 weeks until 60 days ahead; the record's "S" stays the same.
    tabla.cambiar(quincenal, q);
    // The occurrence that rang is today's, passed explicitly.
    a.w->alarmas->postit(diaria, *tabla.tarea(diaria), hoy);
    TForm2 *aviso = a.w->findChild<TForm2 *>(QString(), Qt::FindDirectChildrenOnly);
    QVERIFY(aviso);
    // "&Terminar" on a recurring task marks only today's occurrence done.
    QVERIFY(pulsar(aviso, "Button1"));

    // The columns a user reads, found by their captions.
    QTableWidget *g = a.w->controles().Stringgrid2;
    // The first visible column with this header text, or -1 when there is none.
    auto columnade = [g](const QString &titulo) {
        for (int c = 0; c < g->columnCount(); ++c)
            if (g->horizontalHeaderItem(c) && g->horizontalHeaderItem(c)->text() == titulo && !g->isColumnHidden(c))
                return c;
        return -1;
    };
    // Columns 1 and 2 hold the text and the date, the same columns the other tests read.
    const int tarea = 1, fecha = 2, hecha = columnade("Hecha"), repite = columnade("Repite");
    // Both lie beyond the first seven columns; columns 5 and 6 are hidden.
    QVERIFY(hecha > 6 && repite > 6);
    // Wide enough for what they say.
    const QFontMetrics fm(g->font());
    // Wide enough for a check mark and a full date, and for the longest weekly text.
    QVERIFY(g->columnWidth(hecha) > fm.horizontalAdvance("✓ " + dia(0)));
    QVERIFY(g->columnWidth(repite) > fm.horizontalAdvance("Cada semana"));

    // All the tasks, in table order.
    QVERIFY(pulsar(a.w, "Button16"));
    QCOMPARE(columna(a.w, tarea), (QStringList{"diaria", "hecha", "quincenal", "una vez"}));
    // The series shows the date of the occurrence done. A finished one-off shows only the mark.
    // The others show nothing.
    QCOMPARE(columna(a.w, hecha), (QStringList{"✓ " + dia(0), "✓", "", ""}));
    // A series without an end states only its step; with an end, the date comes after "hasta el".
    QCOMPARE(columna(a.w, repite), (QStringList{"Cada día", "", "Cada 2 semanas hasta el " + dia(60), ""}));
    // The hidden finished flag of the daily series is still " ": only the occurrence was finished.
    QCOMPARE(columna(a.w, 5), (QStringList{" ", "X", " ", " "}));
    // The tooltip repeats the text in case the column cuts it.
    QCOMPARE(g->item(2, repite)->toolTip(), "Cada 2 semanas hasta el " + dia(60));

    // The week, day by day: only today's line of the daily task is done.
    QVERIFY(pulsar(a.w, "Button48"));
    // In the week each occurrence has its own line, and only the line dated today carries the bare
    // mark.
    QStringList hechas;
    const QStringList marcas = columna(a.w, hecha), textos = columna(a.w, tarea), fechas = columna(a.w, fecha);
    // The text and date of each marked line, to show which occurrence it is.
    for (int r = 0; r < marcas.size(); ++r)
        if (marcas[r] == QStringLiteral("✓"))
            hechas << textos[r] + ' ' + fechas[r];
    QCOMPARE(hechas, QStringList{"diaria " + dia(0)});
    // Seven daily lines, one per day of the week.
    QCOMPARE(columna(a.w, tarea).count("diaria"), 7);

    // Today's list, and tomorrow's.
    a.w->paginas().recordatorio->filtro = Lista::Dia;
    // Today's list: the finished one-off "hecha" is left out, so only today's occurrence of the
    // daily task is listed, marked.
    a.w->lista(hoy);
    // Tomorrow's occurrence of the same series carries no mark.
    QCOMPARE(columna(a.w, hecha), QStringList{"✓"});
    // Tomorrow, the fortnightly series starts. "una vez" is the day after.
    a.w->lista(hoy.addDays(1));
    // By time: the one of the whole day first.
    QCOMPARE(columna(a.w, tarea), (QStringList{"quincenal", "diaria"}));
    // The series has no time and sorts before "diaria" at 09:00. Neither line is marked.
    QCOMPARE(columna(a.w, hecha), (QStringList{"", ""}));
    // The task itself goes on, armed.
    QCOMPARE(tabla.textos(diaria)->terminada, QStringLiteral(" "));
    QCOMPARE(tabla.textos(diaria)->avisar, QStringLiteral("X"));
}

// Builds the application object and runs every slot of TstAgendaForm, each with its data rows.
QTEST_MAIN(TstAgendaForm)
#include "tst_agendaform.moc"
