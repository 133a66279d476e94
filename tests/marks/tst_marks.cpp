// Marks of the task table on the year planner, the small calendar and the
// calendar group; the "Mostrar" boxes and their partners.
#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/paginaanuario.h"
#include "agenda/marks/paginacalendario.h"
#include "agenda/marks/yearplanner.h"
#include "tests/support/anfitrionfalso.h"
#include "tests/support/formfixture.h"

#include <QAbstractItemModel>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QLabel>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTextCharFormat>

namespace {
using Cells = QList<QPair<int, int>>;  // (month, day)

// Builds a task from its text, a dd/MM/yy date, a repeat letter and a done flag, and fills the
// other two fields with fixed values; the tests pass "X" for a finished task and keep the default
// " " for an open one.
Taviso tarea(const QString &texto, const QString &fecha, const QString &per,
             const QString &terminada = QStringLiteral(" "))
{
    return Taviso{texto, fecha, QStringLiteral("  :  "), QStringLiteral(" "), terminada, per};
}

// Replaces the table's whole contents: every existing task is removed before the given ones are
// added in order, so the table's order, and with it the order of the calendars' event lists,
// follows the list passed in.
void cargar(TForm1 *w, const QList<Taviso> &ts)
{
    for (IdTarea id : w->tareas().ids())
        w->tareas().quitar(id);
    for (const Taviso &t : ts)
        w->tareas().anadir(t);
}

// Planner and calendars on one year, then the marks.
void marcarEn(TForm1 *w, int year)
{
    w->controles().Pcalendar1->setCurrentPage(year, 1);
    w->paginas().calendario->Pcalendarg1->setStart(year, 1);
    // The small calendar and the group are moved to January of the year before marking. The
    // planner marks only when its year changes, so when it already shows the requested year
    // marcarfechas is called directly.
    if (w->paginas().anuario->YearPlanner1->year() == year)
        w->marcarfechas();
    else
        w->paginas().anuario->YearPlanner1->setYear(year);  // the year change marks
}

// Lists marked planner cells in month-then-day order, scanning all 31 days of every month,
// including days the month lacks such as 31 April, because the planner can mark those. A cell
// counts when it has its own colour or a non-empty hint.
Cells plannerMarks(const TYearPlanner *p)
{
    Cells out;
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 31; ++d) {
            const auto &c = p->cell(m, d);
            if (c.ownColor || !c.hint.isEmpty()) {
                out.append({m, d});
            }
        }
    return out;
}

// Lists the event dates in the list's own order, unsorted, so a test must expect the table's task
// order here (see yearlyAndOneOff, and the sort in pagesAlone).
Cells calendarMarks(const CalendarEvents *e)
{
    Cells out;
    for (int i = 0; i < e->count(); ++i)
        out.append({e->at(i).date.month(), e->at(i).date.day()});
    return out;
}

// The tool tip the calendar's own view gives for a date's cell.
QString viewToolTip(QCalendarWidget *c, const QDate &date)
{
    // Turning to the date's page makes the view's model hold that month.
    c->setCurrentPage(date.year(), date.month());
    auto *view = c->findChild<QTableView *>();
    // These texts differ from the empty tool tip some tests expect, so a failed lookup cannot pass
    // as "no tool tip".
    if (!view)
        return QStringLiteral("<no view>");
    QAbstractItemModel *m = view->model();
    // Scans row by row and takes the first cell showing the day number; e.g. for 30 May, a row-1
    // cell holding 30 April is skipped because 30 > 14.
    for (int r = 0; r < m->rowCount(); ++r)
        for (int col = 0; col < m->columnCount(); ++col) {
            const QModelIndex i = m->index(r, col);
            // The first line may start with the previous month's last days
            // (22 and later); the next month's days come after the shown ones.
            if (m->data(i).toInt() == date.day() && !(r == 1 && date.day() > 14))
                return m->data(i, Qt::ToolTipRole).toString();
        }
    return QStringLiteral("<no cell>");
}
} // namespace

// QtTest runs each private slot as a test function; each slot ending in _data supplies the rows
// for the slot of the same name without it, which reads them with QFETCH.
class TestMarks : public QObject {
    Q_OBJECT
private slots:
    void monthly_data();
    void monthly();
    void weekly_data();
    void weekly();
    void yearlyAndOneOff();
    void seriesWithDetails();
    void missingDaysStayOnPlannerOnly();
    void twoTasksOneDay();
    void doneAndUndated();
    void partnerBoxes_data();
    void partnerBoxes();
    void plannerDoubleClick();
    void markersDrawn();
    void calendarsMadeWhenOpened();
    void smallCalendarClick();
    void followTheTable_data();
    void followTheTable();
    void pagesAlone();
};

// A monthly task dated 15 March 2004; firstMonth is the first month expected to be marked, and 13
// makes monthly's loop add nothing.
void TestMarks::monthly_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("firstMonth");  // 13: none
    QTest::newRow("2003, before the task") << 2003 << 13;
    QTest::newRow("2004, the task's year") << 2004 << 3;
    QTest::newRow("2005, after it") << 2005 << 1;
}

// The expected cells are the 15th of each month from firstMonth to December, and all three views
// must agree: 2004 gives the ten cells from 15 March to 15 December, 2003 gives none.
void TestMarks::monthly()
{
    QFETCH(int, year);
    QFETCH(int, firstMonth);
    FormFixture f;
    TForm1 *w = f.make(false);
    cargar(w, {tarea(QStringLiteral("Pagar alquiler"), QStringLiteral("15/03/04"), QStringLiteral("M"))});
    marcarEn(w, year);

    Cells expected;
    for (int m = firstMonth; m <= 12; ++m)
        expected.append({m, 15});
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), expected);
    QCOMPARE(calendarMarks(w->controles().Pcalendar1Eventos), expected);
    QCOMPARE(calendarMarks(w->paginas().calendario->Pcalendarg1->events()), expected);
    if (!expected.isEmpty()) {
        // December is in every non-empty expectation, so its cell is checked for the task's colour
        // and for the hint, which ends each task's text with "\n\r".
        const auto &c = w->paginas().anuario->YearPlanner1->cell(12, 15);
        QCOMPARE(c.color, QColor(0, 255, 0));
        QCOMPARE(c.hint, QStringLiteral("Pagar alquiler\n\r"));
        // The small calendar's first event is the earliest marked month of the shown year, e.g. 15
        // January 2005 for the row after the task's year.
        QCOMPARE(w->controles().Pcalendar1Eventos->at(0).date, QDate(year, firstMonth, 15));
    }
}

// from is the first day from which Wednesdays are collected; an invalid date means the year has no
// mark.
void TestMarks::weekly_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<QDate>("from");  // invalid: no marks
    QTest::newRow("2003") << 2003 << QDate();
    QTest::newRow("2004 from the task on") << 2004 << QDate(2004, 3, 10);
    QTest::newRow("2005 whole year") << 2005 << QDate(2005, 1, 1);
}

void TestMarks::weekly()
{
    QFETCH(int, year);
    QFETCH(QDate, from);
    FormFixture f;
    TForm1 *w = f.make(false);
    // 10 March 2004 is a Wednesday.
    cargar(w, {tarea(QStringLiteral("Clase"), QStringLiteral("10/03/04"), QStringLiteral("S"))});
    marcarEn(w, year);

    Cells expected;
    // Walks day by day from from until the year ends and collects each Wednesday, which matches
    // the planner's month-then-day order.
    if (from.isValid())
        for (QDate d = from; d.year() == year; d = d.addDays(1))
            if (d.dayOfWeek() == Qt::Wednesday)
                expected.append({d.month(), d.day()});
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), expected);
    QCOMPARE(calendarMarks(w->controles().Pcalendar1Eventos), expected);
    // In 2005 the series spans the year's first Wednesday, 5 January, to its last, 28 December,
    // which checks the loop itself.
    if (year == 2005) {
        QCOMPARE(expected.first(), qMakePair(1, 5));
        QCOMPARE(expected.last(), qMakePair(12, 28));
    }
}

void TestMarks::seriesWithDetails()
{
    // Every other Wednesday from 10 March 2004 until 7 April, not on 24 March;
    // monthly on the 5th, three times.
    FormFixture f;
    TForm1 *w = f.make(false);
    Taviso clase = tarea(QStringLiteral("Clase"), QStringLiteral("10/03/04"), QStringLiteral("S"));
    // leerdetalles parses the key=value text into the task's detalles and must report success. An
    // interval of 2 from 10 March gives 10 and 24 March and 7 April, with the end date included;
    // the exception then drops 24 March.
    QVERIFY(leerdetalles(QStringLiteral("intervalo=2 hasta=2004-04-07 excepto=2004-03-24"), clase.detalles));
    Taviso pago = tarea(QStringLiteral("Pago"), QStringLiteral("05/11/04"), QStringLiteral("M"));
    QVERIFY(leerdetalles(QStringLiteral("veces=3"), pago.detalles));
    cargar(w, {clase, pago});
    marcarEn(w, 2004);
    // Three monthly times from 5 November give November and December 2004 and January 2005, so
    // 2004 shows two of those dates and 2005 only the third.
    const Cells y2004{{3, 10}, {4, 7}, {11, 5}, {12, 5}};
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), y2004);
    QCOMPARE(calendarMarks(w->controles().Pcalendar1Eventos), y2004);
    marcarEn(w, 2005);
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), (Cells{{1, 5}}));
}

void TestMarks::yearlyAndOneOff()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    cargar(w, {tarea(QStringLiteral("Cumple"), QStringLiteral("20/07/10"), QStringLiteral("A")),
               tarea(QStringLiteral("Dentista"), QStringLiteral("02/02/04"), QStringLiteral("E")),
               tarea(QStringLiteral("Diaria"), QStringLiteral("03/02/04"), QStringLiteral("D")),
               tarea(QStringLiteral("Sin letra"), QStringLiteral("04/02/04"), QString())});
    // 2004 lies before the yearly task's own year: it is marked all the same.
    marcarEn(w, 2004);
    // Planner cells come out sorted. The yearly task is marked on 20 July 2004 although its own
    // date is in 2010, while the E, D and unlettered tasks are each marked only on their own day.
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), (Cells{{2, 2}, {2, 3}, {2, 4}, {7, 20}}));
    // The small calendar keeps the table's order, so the yearly task's event comes first.
    QCOMPARE(calendarMarks(w->controles().Pcalendar1Eventos), (Cells{{7, 20}, {2, 2}, {2, 3}, {2, 4}}));
    // Another year: only the yearly task.
    marcarEn(w, 2005);
    // None of the dated one-offs belongs to 2005; the yearly event's date moves into that year.
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), (Cells{{7, 20}}));
    QCOMPARE(w->controles().Pcalendar1Eventos->at(0).date, QDate(2005, 7, 20));
}

void TestMarks::missingDaysStayOnPlannerOnly()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // A monthly task on the 31st and a yearly one on 29 February, viewed in 2005.
    cargar(w, {tarea(QStringLiteral("Fin de mes"), QStringLiteral("31/01/05"), QStringLiteral("M")),
               tarea(QStringLiteral("Bisiesto"), QStringLiteral("29/02/04"), QStringLiteral("A"))});
    marcarEn(w, 2005);
    const Cells planner = plannerMarks(w->paginas().anuario->YearPlanner1);
    // The planner marks its cells for 31 April, 31 February and 29 February 2005 even though those
    // days do not exist.
    QVERIFY(planner.contains(qMakePair(4, 31)));
    QVERIFY(planner.contains(qMakePair(2, 31)));
    QVERIFY(planner.contains(qMakePair(2, 29)));
    QCOMPARE(w->paginas().anuario->YearPlanner1->cell(2, 29).hint, QStringLiteral("Bisiesto\n\r"));
    // Seven months of 2005 have a day 31; 29 February 2005 does not exist.
    QCOMPARE(calendarMarks(w->controles().Pcalendar1Eventos),
             (Cells{{1, 31}, {3, 31}, {5, 31}, {7, 31}, {8, 31}, {10, 31}, {12, 31}}));
    // The group holds the same real dates, in the same order, as the small calendar.
    QCOMPARE(calendarMarks(w->paginas().calendario->Pcalendarg1->events()), calendarMarks(w->controles().Pcalendar1Eventos));
}

void TestMarks::twoTasksOneDay()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    cargar(w, {tarea(QStringLiteral("Médico"), QStringLiteral("05/05/04"), QStringLiteral("E")),
               tarea(QStringLiteral("Otra cosa"), QStringLiteral("06/05/04"), QStringLiteral("E")),
               tarea(QStringLiteral("Llamar a Ana"), QStringLiteral("05/05/04"), QStringLiteral("A"))});
    marcarEn(w, 2004);
    // Tasks on one day are joined by "\n\r" in table order; the planner's hint also ends with it,
    // the calendars' event hint does not.
    const QString both = QStringLiteral("Médico\n\rLlamar a Ana");
    QCOMPARE(w->paginas().anuario->YearPlanner1->cell(5, 5).hint, both + QStringLiteral("\n\r"));
    // The day's item is the first of both lists.
    for (CalendarEvents *e : {w->controles().Pcalendar1Eventos, w->paginas().calendario->Pcalendarg1->events()}) {
        // Each day gets a single event however many tasks it has, so three tasks give two events.
        QCOMPARE(e->count(), 2);
        QCOMPARE(e->at(0).date, QDate(2004, 5, 5));
        QCOMPARE(e->hint(0), both);
        QCOMPARE(e->hint(1), QStringLiteral("Otra cosa"));
    }
    // What the calendars show as the day's tool tip: one task a line.
    const QString lineas = QStringLiteral("Médico\nLlamar a Ana");
    // The tool tip separates tasks with a plain "\n", both in the calendar's date text format and
    // as reported by its view's model.
    QCOMPARE(w->controles().Pcalendar1->dateTextFormat(QDate(2004, 5, 5)).toolTip(), lineas);
    QCOMPARE(viewToolTip(w->controles().Pcalendar1, QDate(2004, 5, 5)), lineas);
    // calendar() counts from 0: index 4 is May, as the monthShown check confirms.
    QCalendarWidget *mayo = w->paginas().calendario->Pcalendarg1->calendar(4);
    QCOMPARE(mayo->monthShown(), 5);
    QCOMPARE(viewToolTip(mayo, QDate(2004, 5, 5)), lineas);
    QCOMPARE(viewToolTip(mayo, QDate(2004, 5, 6)), QStringLiteral("Otra cosa"));

    // A recompute replaces the marks instead of adding to them.
    while (w->tareas().size() > 1)
        w->tareas().quitar(w->tareas().idde(1));
    // With only the first task left, marking again must drop 6 May and the second task's name,
    // which shows that marks are rebuilt rather than added to.
    w->marcarfechas();
    QCOMPARE(w->paginas().anuario->YearPlanner1->cell(5, 5).hint, QStringLiteral("Médico\n\r"));
    QCOMPARE(w->controles().Pcalendar1Eventos->count(), 1);
    QVERIFY(w->controles().Pcalendar1->dateTextFormat(QDate(2004, 5, 6)).toolTip().isEmpty());
    QCOMPARE(viewToolTip(mayo, QDate(2004, 5, 6)), QString());
}

void TestMarks::doneAndUndated()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // Two finished tasks, one of them yearly, and an open one-off with no date.
    cargar(w, {tarea(QStringLiteral("Hecha"), QStringLiteral("07/01/00"), QStringLiteral("D"),
                     QStringLiteral("X")),
               tarea(QStringLiteral("Anual hecha"), QStringLiteral("08/01/00"), QStringLiteral("A"),
                     QStringLiteral("X")),
               tarea(QStringLiteral("Sin fecha"), QString(), QStringLiteral("E"))});
    marcarEn(w, 2000);
    // filas() is read from 1 here: [1] is the first task added and [3] the third. Marking gives
    // the undated task 01/01/2000 with a four-digit year, while a dated task keeps its text as
    // entered.
    QCOMPARE(w->tareas().filas()[3].fecha, QStringLiteral("01/01/2000"));
    QCOMPARE(w->tareas().filas()[1].fecha, QStringLiteral("07/01/00"));
    // Only the newly dated task is marked; finished tasks are skipped, the yearly one included.
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), (Cells{{1, 1}}));
    QCOMPARE(calendarMarks(w->controles().Pcalendar1Eventos), (Cells{{1, 1}}));
    marcarEn(w, 2001);
    // The undated task's new date falls in 2000, so 2001 has no marks at all.
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), Cells());
}

void TestMarks::partnerBoxes_data()
{
    // Each row gives the box clicked, its partner on the other page and the letter of the kind
    // both boxes control.
    QTest::addColumn<QString>("clicked");
    QTest::addColumn<QString>("partner");
    QTest::addColumn<QString>("letter");
    QTest::newRow("Mensuales on Anuario") << "CheckBox13" << "CheckBox16" << "M";
    QTest::newRow("Mensuales on Calendario") << "CheckBox16" << "CheckBox13" << "M";
    QTest::newRow("Eventuales on Calendario") << "CheckBox6" << "CheckBox11" << "E";
    QTest::newRow("Anuales on Calendario") << "CheckBox17" << "CheckBox14" << "A";
    QTest::newRow("Semanales on Calendario") << "CheckBox18" << "CheckBox15" << "S";
    QTest::newRow("Semanales on Anuario") << "CheckBox15" << "CheckBox18" << "S";
}

void TestMarks::partnerBoxes()
{
    QFETCH(QString, clicked);
    QFETCH(QString, partner);
    QFETCH(QString, letter);
    FormFixture f;
    TForm1 *w = f.make(false);
    // One task of each kind, each on its own day of 2004.
    const QStringList letters{QStringLiteral("E"), QStringLiteral("M"), QStringLiteral("A"),
                              QStringLiteral("S")};
    QList<Taviso> ts;
    // Task i is dated (i+1)/12/04 with a two-digit day, e.g. "01/12/04" for E, so each letter owns
    // one December day.
    for (int i = 0; i < letters.size(); ++i)
        ts.append(tarea(letters[i], QStringLiteral("%1/12/04").arg(i + 1, 2, 10, QLatin1Char('0')),
                        letters[i]));
    cargar(w, ts);
    marcarEn(w, 2004);
    // Maps the letter back to its day: for "S", index 3 gives 4 December.
    const int day = int(letters.indexOf(letter)) + 1;
    QVERIFY(!w->paginas().anuario->YearPlanner1->cell(12, day).hint.isEmpty());

    auto *box = w->findChild<QCheckBox *>(clicked);
    auto *other = w->findChild<QCheckBox *>(partner);
    QVERIFY(box && other);
    // One click unchecks both boxes and removes only that day's mark: from the planner, from both
    // event lists and from the small calendar's tool tip.
    box->click();
    QVERIFY(!box->isChecked());
    QVERIFY(!other->isChecked());
    // Only that kind is gone, from all three views.
    for (int i = 1; i <= 4; ++i) {
        const bool marked = !w->paginas().anuario->YearPlanner1->cell(12, i).hint.isEmpty();
        QCOMPARE(marked, i != day);
        QCOMPARE(w->controles().Pcalendar1Eventos->indexOf(QDate(2004, 12, i)) >= 0, i != day);
        QCOMPARE(w->paginas().calendario->Pcalendarg1->events()->indexOf(QDate(2004, 12, i)) >= 0, i != day);
        QCOMPARE(w->controles().Pcalendar1->dateTextFormat(QDate(2004, 12, i)).toolTip().isEmpty(), i == day);
    }
    // Clicking the partner checks both boxes again and brings the mark back.
    other->click();
    QVERIFY(box->isChecked());
    QVERIFY(other->isChecked());
    QVERIFY(!w->paginas().anuario->YearPlanner1->cell(12, day).hint.isEmpty());
}

void TestMarks::plannerDoubleClick()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().anuario->YearPlanner1->setYear(2004);
    // A fixed size lets cellRect give a point inside each cell for the simulated clicks.
    w->paginas().anuario->YearPlanner1->resize(560, 428);
    QSignalSpy spy(w->paginas().anuario->YearPlanner1, &TYearPlanner::dblClick);
    const QPoint at = w->paginas().anuario->YearPlanner1->cellRect(3, 10).center();
    QTest::mouseDClick(w->paginas().anuario->YearPlanner1, Qt::LeftButton, {}, at);
    // A plain double-click emits dblClick once, with the clicked day as both its first and its
    // last date.
    QCOMPARE(spy.size(), 1);
    QCOMPARE(spy.at(0).at(0).toDate(), QDate(2004, 3, 10));
    QCOMPARE(spy.at(0).at(1).toDate(), QDate(2004, 3, 10));
    // A day the month lacks is no day.
    QTest::mouseDClick(w->paginas().anuario->YearPlanner1, Qt::LeftButton, {}, w->paginas().anuario->YearPlanner1->cellRect(2, 30).center());
    // 30 February 2004 does not exist, so no signal is emitted.
    QCOMPARE(spy.size(), 1);
    // A range selected with the shift key gives its first and last day.
    QTest::mouseClick(w->paginas().anuario->YearPlanner1, Qt::LeftButton, Qt::ShiftModifier,
                      w->paginas().anuario->YearPlanner1->cellRect(3, 5).center());
    // The shift-click extends the selection from 10 March back to 5 March. A double-click on 7
    // March, inside that range, reports the range, 5 to 10 March, rather than the clicked day.
    QTest::mouseDClick(w->paginas().anuario->YearPlanner1, Qt::LeftButton, {}, w->paginas().anuario->YearPlanner1->cellRect(3, 7).center());
    QCOMPARE(spy.size(), 2);
    QCOMPARE(spy.at(1).at(0).toDate(), QDate(2004, 3, 5));
    QCOMPARE(spy.at(1).at(1).toDate(), QDate(2004, 3, 10));
    // The first day of the selection is announced: the day's list is drawn.
    QCOMPARE(w->paginas().recordatorio->filtro, Lista::Dia);
    QCOMPARE(w->controles().Pcalendar1->selectedDate(), QDate(2004, 3, 5));
    QVERIFY(w->controles().Label12->text().contains(QStringLiteral("05/03/04")));
}

void TestMarks::smallCalendarClick()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // The calendar is sized and shown so that its view lays out its cells and visualRect gives a
    // real point.
    w->controles().Pcalendar1->resize(208, 176);
    w->controles().Pcalendar1->setCurrentPage(2004, 3);
    w->controles().Pcalendar1->show();
    auto *view = w->controles().Pcalendar1->findChild<QTableView *>();
    QAbstractItemModel *m = view->model();
    QModelIndex celda;
    // fechaCelda maps each model cell to its date, so 17 March is found without fixing its row or
    // column; the outer loop stops once the cell is found.
    for (int r = 0; r < m->rowCount() && !celda.isValid(); ++r)
        for (int c = 0; c < m->columnCount(); ++c)
            if (fechaCelda(w->controles().Pcalendar1, m->index(r, c)) == QDate(2004, 3, 17))
                celda = m->index(r, c);
    QVERIFY(celda.isValid());
    const QPoint at = view->visualRect(celda).center();
    // The press and the release go to the view's viewport, which takes the mouse events for the
    // cells.
    QTest::mousePress(view->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, at);
    QCOMPARE(w->paginas().recordatorio->filtro, Lista::Dia);
    QVERIFY(w->controles().Label12->text().contains(QStringLiteral("17/03/04")));
}

// Yellow pixels in the cell of a date, as the calendar draws itself.
int amarillos(QCalendarWidget *c, const QDate &date)
{
    // Turning the page before the grab puts the date's cell in the image.
    c->setCurrentPage(date.year(), date.month());
    auto *view = c->findChild<QTableView *>();
    const QImage shot = c->grab().toImage();
    QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int col = 0; col < m->columnCount(); ++col) {
            const QModelIndex i = m->index(r, col);
            if (fechaCelda(c, i) != date)
                continue;
            // visualRect is in viewport coordinates while the grab is in the calendar's, so the
            // cell's corner is mapped up to the calendar.
            const QRect cell(view->viewport()->mapTo(c, view->visualRect(i).topLeft()),
                             view->visualRect(i).size());
            int n = 0;
            for (int y = cell.top(); y <= cell.bottom(); ++y)
                for (int x = cell.left(); x <= cell.right(); ++x) {
                    const QRgb p = shot.pixel(x, y);
                    // A pixel counts as yellow when red and green are above 200 and blue is below
                    // 90.
                    n += qRed(p) > 200 && qGreen(p) > 200 && qBlue(p) < 90;
                }
            return n;
        }
    // -1 tells a date missing from the shown page apart from a cell with no yellow in it.
    return -1;
}

void TestMarks::markersDrawn()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->controles().Pcalendar1->resize(208, 176);
    cargar(w, {tarea(QStringLiteral("Médico"), QStringLiteral("05/05/04"), QStringLiteral("E"))});
    marcarEn(w, 2004);
    // At this size a marked day shows more than 40 yellow pixels and an unmarked day none; the
    // group's smaller month below uses a lower bound of 20.
    QVERIFY(amarillos(w->controles().Pcalendar1, QDate(2004, 5, 5)) > 40);
    QCOMPARE(amarillos(w->controles().Pcalendar1, QDate(2004, 5, 6)), 0);
    QCalendarWidget *mayo = w->paginas().calendario->Pcalendarg1->calendar(4);
    mayo->resize(137, 115);
    QVERIFY(amarillos(mayo, QDate(2004, 5, 5)) > 20);
    QCOMPARE(amarillos(mayo, QDate(2004, 5, 12)), 0);
    // Unmarked again after the task is done.
    Taviso hecha = w->tareas().filas()[1];
    hecha.terminada = QStringLiteral("X");
    w->tareas().cambiar(w->tareas().idde(0), hecha);
    w->marcarfechas();
    QCOMPARE(amarillos(w->controles().Pcalendar1, QDate(2004, 5, 5)), 0);
}

// The calendar page's twelve months are made when the page is first opened
// (not at start), with the marks made meanwhile drawn on them.
void TestMarks::calendarsMadeWhenOpened()
{
    FormFixture f;
    TForm1 *w = f.make();
    cargar(w, {tarea(QStringLiteral("Médico"), QStringLiteral("05/05/04"), QStringLiteral("E"))});
    marcarEn(w, 2004);
    // Marks are made before the page is opened, and no calendar named Pcalendarg1_1 exists yet.
    QVERIFY(!w->findChild<QCalendarWidget *>(QStringLiteral("Pcalendarg1_1")));
    w->resize(900, 640);
    w->show();
    w->controles().PageControl1->setCurrentWidget(w->controles().TabCalendario);
    // Waits until the window is on screen, so the months laid out on opening have real sizes.
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The month calendars are named Pcalendarg1_1 to Pcalendarg1_12, each showing the month of its
    // number.
    for (int i = 1; i <= 12; ++i) {
        auto *c = w->findChild<QCalendarWidget *>(QStringLiteral("Pcalendarg1_%1").arg(i));
        QVERIFY(c);
        QVERIFY(c->isVisible());
        QCOMPARE(c->monthShown(), i);
        // Laid out in four columns by three rows, none empty.
        QVERIFY(c->width() > 20 && c->height() > 20);
    }
    auto *mayo = w->findChild<QCalendarWidget *>(QStringLiteral("Pcalendarg1_5"));
    // The mark made before the page existed is on May, both as a tool tip and as drawn yellow.
    QCOMPARE(viewToolTip(mayo, QDate(2004, 5, 5)), QStringLiteral("Médico"));
    QVERIFY(amarillos(mayo, QDate(2004, 5, 5)) > 10);
    QCOMPARE(amarillos(mayo, QDate(2004, 5, 6)), 0);
}

// Each row names a change made straight on the table and the planner cells expected afterwards in
// 2004.
void TestMarks::followTheTable_data()
{
    QTest::addColumn<QString>("change");  // made straight in the table
    QTest::addColumn<Cells>("after");
    QTest::newRow("added") << "add" << Cells{{5, 5}, {5, 20}};
    QTest::newRow("moved") << "move" << Cells{{6, 7}};
    QTest::newRow("finished") << "finish" << Cells();
    QTest::newRow("removed") << "remove" << Cells();
    // Given 01/01/2000 by the marking itself: no mark on 2004, the date kept.
    QTest::newRow("added undated") << "undated" << Cells{{5, 5}};
}

void TestMarks::followTheTable()
{
    QFETCH(QString, change);
    QFETCH(Cells, after);
    FormFixture f;
    TForm1 *w = f.make(false);
    cargar(w, {tarea(QStringLiteral("Médico"), QStringLiteral("05/05/04"), QStringLiteral("E"))});
    marcarEn(w, 2004);
    QCOMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), (Cells{{5, 5}}));

    TablaTareas &t = w->tareas();
    const IdTarea medico = t.idde(0);
    Taviso cambiada = *t.textos(medico);
    // cambiada is a copy of the first task's texts, edited by move and finish before cambiar; add
    // and undated append a task, and the last branch removes the first task.
    if (change == QLatin1String("add")) {
        t.anadir(tarea(QStringLiteral("Cena"), QStringLiteral("20/05/04"), QStringLiteral("E")));
    } else if (change == QLatin1String("undated")) {
        t.anadir(tarea(QStringLiteral("Sin fecha"), QString(), QStringLiteral("E")));
    } else if (change == QLatin1String("move")) {
        cambiada.fecha = QStringLiteral("07/06/04");
        t.cambiar(medico, cambiada);
    } else if (change == QLatin1String("finish")) {
        cambiada.terminada = QStringLiteral("X");
        t.cambiar(medico, cambiada);
    } else {
        t.quitar(medico);
    }
    // The three views follow, nobody having asked for the marks.
    if (change == QLatin1String("undated"))
        QTRY_COMPARE(t.filas().last().fecha, QStringLiteral("01/01/2000"));
    // QTRY_COMPARE retries until the views have caught up or the timeout passes, since nothing
    // here calls marcarfechas.
    QTRY_COMPARE(plannerMarks(w->paginas().anuario->YearPlanner1), after);
    QTRY_COMPARE(calendarMarks(w->controles().Pcalendar1Eventos), after);
    QTRY_COMPARE(calendarMarks(w->paginas().calendario->Pcalendarg1->events()), after);
    // When the result is not empty, the first expected day must also carry a tool tip on the small
    // calendar.
    if (!after.isEmpty())
        QCOMPARE(w->controles().Pcalendar1->dateTextFormat(QDate(2004, after[0].first, after[0].second)).toolTip().isEmpty(),
                 false);
}

void TestMarks::pagesAlone()
{
    // Both pages on a stand-in of the program, with the real task table.
    AnfitrionFalso prog;
    // The fake host's clock is set to 1 March 2004, and both pages are built on its task table.
    prog.ahora = QDateTime(QDate(2004, 3, 1), QTime(9, 0));
    PaginaAnuario anuario(prog);
    PaginaCalendario calendario(prog);
    QCOMPARE(anuario.objectName(), QStringLiteral("TabAnuario"));
    QCOMPARE(calendario.objectName(), QStringLiteral("TabCalendario"));
    // inicio runs on both pages before any task is added; after that, adding tasks alone must mark
    // them.
    anuario.inicio();
    calendario.inicio();
    prog.tabla.anadir(tarea(QStringLiteral("Pagar alquiler"), QStringLiteral("15/03/04"), QStringLiteral("M")));
    prog.tabla.anadir(tarea(QStringLiteral("Cumple"), QStringLiteral("20/07/90"), QStringLiteral("A")));
    // The monthly task gives 15 March to 15 December, and the yearly task from 1990 adds 20 July,
    // all in 2004.
    const Cells todas{{3, 15}, {4, 15}, {5, 15}, {6, 15}, {7, 15}, {7, 20}, {8, 15}, {9, 15}, {10, 15},
                      {11, 15}, {12, 15}};
    QTRY_COMPARE(plannerMarks(anuario.YearPlanner1), todas);
    // The group's events follow table order, so they are sorted before being compared with the
    // planner's sorted list.
    Cells grupo = calendarMarks(calendario.Pcalendarg1->events());
    std::sort(grupo.begin(), grupo.end());
    QCOMPARE(grupo, todas);

    // A box of one page hides the kind on both, and its partner follows.
    calendario.CheckBox16->click();
    QVERIFY(!anuario.CheckBox13->isChecked());
    QCOMPARE(plannerMarks(anuario.YearPlanner1), (Cells{{7, 20}}));
    QCOMPARE(calendarMarks(calendario.Pcalendarg1->events()), (Cells{{7, 20}}));
    anuario.CheckBox13->click();
    QVERIFY(calendario.CheckBox16->isChecked());
    QCOMPARE(plannerMarks(anuario.YearPlanner1), todas);

    // Another year on the planner: the marks of that year, on every view.
    anuario.YearPlanner1->setYear(2003);
    // The monthly task starts in 2004, so 2003 has only the yearly date, and the group follows the
    // planner's year.
    QCOMPARE(plannerMarks(anuario.YearPlanner1), (Cells{{7, 20}}));
    QCOMPARE(calendarMarks(calendario.Pcalendarg1->events()), (Cells{{7, 20}}));

    // A day double-clicked is handed on.
    QSignalSpy elegido(&anuario, &PaginaAnuario::diaelegido);
    // The page re-emits the planner's double-click as diaelegido, with the day in the planner's
    // year: 20 July 2003.
    anuario.YearPlanner1->resize(560, 428);
    QTest::mouseDClick(anuario.YearPlanner1, Qt::LeftButton, {}, anuario.YearPlanner1->cellRect(7, 20).center());
    QCOMPARE(elegido.size(), 1);
    QCOMPARE(elegido[0][0].toDate(), QDate(2003, 7, 20));
}

QTEST_MAIN(TestMarks)
#include "tst_marks.moc"
