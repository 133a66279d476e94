// Calendar marks on the main window: the year planner of "Anuario", the small
// calendar and the calendar group of "Calendario".
#include "app/ubrunavelo18.h"

#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/yearplanner.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
// lime green, the shade every marked planner cell takes
const QColor kMarcado(0, 255, 0);  // lime green
// Joins task names in a hint. A planner cell ends each task with it, while calendar items put it
// between tasks.
const QString kSalto = QStringLiteral("\n\r");

// The "Mostrar" row across the top of a tab.
QGroupBox *mostrarBox(QWidget *tab, const char *name, QCheckBox **boxes[4], const char *names[4])
{
    auto *g = new QGroupBox(QStringLiteral("Mostrar"), tab);
    g->setObjectName(QLatin1String(name));
    auto *lay = new QHBoxLayout(g);
    lay->setContentsMargins(10, 2, 10, 4);
    const char *captions[4] = {"Eventuales", "Mensuales", "Anuales", "Semanales"};
    for (int i = 0; i < 4; ++i) {
        auto *c = new QCheckBox(QString::fromLatin1(captions[i]), g);
        c->setObjectName(QLatin1String(names[i]));
        c->setChecked(true);
        lay->addWidget(c);
        *boxes[i] = c;
    }
    return g;
}

// A task date as marking reads it; the 4-digit year covers the "01/01/2000"
// given to undated tasks.
QDate fechamarca(const QString &texto, int anoactual)
{
    QDate d = leerfecha(texto, anoactual);
    if (!d.isValid())
        d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    return d;
}
} // namespace

// Builds the marks' widgets only once. The early return on YearPlanner1 lets each entry point
// below call it first, in whatever order they run.
void TForm1::crearcalendarios()
{
    if (YearPlanner1)
        return;
    Pcalendar1->setLocale(calendarLocale());
    // One letter per day: the Spanish short names do not fit its width.
    Pcalendar1->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
    // The small calendar is the list's parent, so the list goes with it. The list draws only on
    // the calendars it was given.
    Pcalendar1Eventos = new CalendarEvents(Pcalendar1);
    Pcalendar1Eventos->addCalendar(Pcalendar1);

    // Addresses of the member fields, so mostrarBox fills CheckBox11 and the rest in place. The
    // order must be Eventuales, Mensuales, Anuales, Semanales, to match the captions.
    QCheckBox **anuario[4] = {&CheckBox11, &CheckBox13, &CheckBox14, &CheckBox15};
    const char *nanuario[4] = {"CheckBox11", "CheckBox13", "CheckBox14", "CheckBox15"};
    GroupBox2 = mostrarBox(TabAnuario, "GroupBox2", anuario, nanuario);
    QCheckBox **calendario[4] = {&CheckBox6, &CheckBox16, &CheckBox17, &CheckBox18};
    const char *ncalendario[4] = {"CheckBox6", "CheckBox16", "CheckBox17", "CheckBox18"};
    GroupBox3 = mostrarBox(TabCalendario, "GroupBox3", calendario, ncalendario);
    // All eight boxes go through mostrartipos, which copies each box's state to its twin on the
    // other page and then marks again.
    for (QCheckBox *c : {CheckBox11, CheckBox13, CheckBox14, CheckBox15, CheckBox6, CheckBox16,
                         CheckBox17, CheckBox18})
        connect(c, &QCheckBox::clicked, this, [this, c] { mostrartipos(c); });

    YearPlanner1 = new TYearPlanner(hoy().year(), TabAnuario);
    YearPlanner1->setObjectName(QStringLiteral("YearPlanner1"));
    connect(YearPlanner1, &TYearPlanner::yearChanged, this, [this] { YearPlanner1YearChanged(); });
    connect(YearPlanner1, &TYearPlanner::dblClick, this,
            [this](const QDate &a, const QDate &b) { YearPlanner1DblClick(a, b); });

    Pcalendarg1 = new TPlannerCalendarGroup(hoy().year(), TabCalendario);
    Pcalendarg1->setObjectName(QStringLiteral("Pcalendarg1"));

    // Both tabs are theirs alone: they follow the width of the tab area
    // when the pages are widened over the calendar column.
    for (auto [tab, caja, vista] : {std::tuple<QWidget *, QWidget *, QWidget *>{TabAnuario, GroupBox2, YearPlanner1},
                                    {TabCalendario, GroupBox3, Pcalendarg1}}) {
        auto *lay = new QVBoxLayout(tab);
        lay->setContentsMargins(4, 2, 4, 4);
        lay->setSpacing(4);
        caja->setFixedHeight(42);
        lay->addWidget(caja);
        lay->addWidget(vista, 1);
    }
}

void TForm1::anuarioinicio()
{
    crearcalendarios();
    // Quietly: the marks are drawn once the tasks are loaded.
    const QSignalBlocker quiet(YearPlanner1);
    YearPlanner1->setYear(hoy().year());
    YearPlanner1->setToday(hoy());
}

void TForm1::calendariosinicio()
{
    crearcalendarios();
    // The group starts at January of the current year.
    Pcalendarg1->setStart(hoy().year(), 1);
}

void TForm1::marcarfechas()
{
    // All three views are emptied, so each run rebuilds every mark from the task table. The
    // planner's year Y picks the marks, while marcadia places them on the small calendar's year.
    crearcalendarios();
    Pcalendar1Eventos->clear();
    Pcalendarg1->events()->clear();
    YearPlanner1->clearCells();
    const int Y = YearPlanner1->year();
    const int anoactual = hoy().year();

    for (IdTarea id : tareas().ids()) {
        const Taviso *texto = tareas().textos(id);
        // Finished tasks ("X") and ids with no text leave no mark.
        if (!texto || texto->terminada == QLatin1String("X"))
            continue;
        // An undated task is given 01/01/2000 and written back to the table, so marking changes
        // the stored task. That is why t is read again afterwards.
        if (texto->fecha.isEmpty()) {
            Taviso fechada = *texto;
            fechada.fecha = QStringLiteral("01/01/2000");
            tareas().cambiar(id, fechada);
        }
        const Taviso t = *tareas().textos(id);
        const QDate d = fechamarca(t.fecha, anoactual);
        // A date that cannot be read marks nothing; the lists report it.
        if (!d.isValid())
            continue;
        const int ty = d.year(), tm = d.month(), td = d.day();
        // The first letter of periodicidad picks the kind. An empty value counts as 'E', and any
        // letter other than A, M or S is marked as an eventual task.
        const QChar k = t.periodicidad.isEmpty() ? QLatin1Char('E') : t.periodicidad.at(0);

        // Yearly tasks mark their month and day in every year, whatever year they were set in.
        if (k == QLatin1Char('A')) {
            if (CheckBox14->isChecked())
                marcadia(t.tarea, tm, td);
        } else if (k == QLatin1Char('M')) {
            // Monthly tasks mark nothing before their own year. A task dated 15/10 of Y marks 15
            // October, November and December. One from an earlier year marks the 15th of all
            // twelve months.
            if (CheckBox13->isChecked() && ty <= Y)
                for (int m = ty < Y ? 1 : tm; m <= 12; ++m)
                    marcadia(t.tarea, m, td);
        } else if (k == QLatin1Char('S')) {
            // In its own year a weekly task starts from its date. For an earlier year it starts on
            // the first day of Y with the same weekday. Example: a Wednesday of 2023 with Y = 2024
            // starts on 3 January, since 1 January 2024 is a Monday, and then marks every 7 days
            // until the year ends.
            if (CheckBox15->isChecked() && ty <= Y) {
                QDate s = d;
                if (ty < Y) {
                    s = QDate(Y, 1, 1);
                    while (s.dayOfWeek() != d.dayOfWeek())
                        s = s.addDays(1);
                }
                for (; s.year() == Y; s = s.addDays(7))
                    marcadia(t.tarea, s.month(), s.day());
            }
        } else if (CheckBox11->isChecked() && ty == Y) {
            // All four tests read only the Anuario boxes; mostrartipos keeps the Calendario boxes
            // equal to them.
            marcadia(t.tarea, tm, td);
        }
    }
    // The calendar lists hold data only; repaint puts it on the calendars.
    Pcalendar1Eventos->repaint();
    Pcalendarg1->events()->repaint();
}

void TForm1::marcadia(const QString &tarea, int month, int day)
{
    TYearPlanner::Cell cell = YearPlanner1->cell(month, day);
    cell.hint += tarea + kSalto;
    cell.color = kMarcado;
    cell.ownColor = true;
    YearPlanner1->setCell(month, day, cell);

    // The calendars take the small calendar's year; a day that year lacks
    // (31 April, 29 February of a common year) has no place on them.
    const QDate c(Pcalendar1->yearShown(), month, day);
    if (!c.isValid())
        return;
    CalendarEvents *pequeno = Pcalendar1Eventos;
    CalendarEvents *grupo = Pcalendarg1->events();
    // The small list decides whether the date is new. Both lists are cleared and added to
    // together, so a new date goes into both, and a known date gets the task joined after kSalto
    // in each.
    const int p = pequeno->indexOf(c);
    if (p < 0) {
        pequeno->add(c, tarea);
        grupo->add(c, tarea);
    } else {
        pequeno->setHint(p, pequeno->hint(p) + kSalto + tarea);
        const int q = grupo->indexOf(c);
        if (q >= 0)
            grupo->setHint(q, grupo->hint(q) + kSalto + tarea);
    }
}

void TForm1::mostrartipos(QCheckBox *box)
{
    crearcalendarios();
    // Each pair is an Anuario box and the Calendario box of the same kind. setChecked does not
    // emit clicked, so copying the state does not call back here.
    const std::pair<QCheckBox *, QCheckBox *> pares[] = {
        {CheckBox11, CheckBox6}, {CheckBox13, CheckBox16}, {CheckBox14, CheckBox17},
        {CheckBox15, CheckBox18}};
    for (const auto &[a, b] : pares) {
        if (box == a)
            b->setChecked(a->isChecked());
        else if (box == b)
            a->setChecked(b->isChecked());
    }
    // Marks are then rebuilt from scratch with the new kinds.
    marcarfechas();
}

void TForm1::YearPlanner1YearChanged()
{
    marcarfechas();
}

// Only the first day of the selected range is announced.
void TForm1::YearPlanner1DblClick(const QDate &first, const QDate &)
{
    if (first.isValid())
        anunciatareas(first);
}

void TForm1::Pcalendar1DaySelect(const QDate &d)
{
    anunciatareas(d);
}
