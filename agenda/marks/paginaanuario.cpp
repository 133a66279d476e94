/*
 * Builds the "Anuario" page and keeps its planner in step with the program's MarcasAgenda. The
 * planner's year is pushed to the marks with ponerano, and marcar is asked for again whenever that
 * year changes. Each marcadas signal redraws the planner from marcas(). A double-click hands on
 * only the first day of the chosen range, through diaelegido.
 */
#include "agenda/marks/paginaanuario.h"

#include "agenda/core/marcas.h"
#include "agenda/marks/marcasvista.h"
#include "agenda/marks/yearplanner.h"
#include "kit/anfitrion.h"

PaginaAnuario::PaginaAnuario(Anfitrion &programa, QWidget *parent)
    : QWidget(parent), programa_(programa), marcas_(programa.marcas())
{
    setObjectName(QStringLiteral("TabAnuario"));
    GroupBox2 = cajamostrar(this, marcas_, "GroupBox2", {&CheckBox11, &CheckBox13, &CheckBox14, &CheckBox15},
                           {"CheckBox11", "CheckBox13", "CheckBox14", "CheckBox15"});

    YearPlanner1 = new TYearPlanner(programa_.hoy().year(), this);
    YearPlanner1->setObjectName(QStringLiteral("YearPlanner1"));
    YearPlanner1->setAccessibleName(QStringLiteral("Anuario"));
    // The marks fall on the planner's year.
    marcas_.ponerano(YearPlanner1->year());
    connect(YearPlanner1, &TYearPlanner::yearChanged, this, [this] { YearPlanner1YearChanged(); });
    connect(YearPlanner1, &TYearPlanner::dblClick, this,
            [this](const QDate &a, const QDate &b) { YearPlanner1DblClick(a, b); });
    // Redrawing only runs on this signal, so the planner shows nothing new until the marks are
    // worked out again.
    connect(&marcas_, &MarcasAgenda::marcadas, this, [this] { pintarmarcas(*YearPlanner1, marcas_.marcas()); });
    colocarvista(this, GroupBox2, YearPlanner1);
}

void PaginaAnuario::inicio()
{
    // The blocker keeps setYear from emitting yearChanged, so no marking runs yet. For that reason
    // the year is given to the marks by hand two lines below.
    const QSignalBlocker quiet(YearPlanner1);
    YearPlanner1->setYear(programa_.hoy().year());
    YearPlanner1->setToday(programa_.hoy());
    marcas_.ponerano(YearPlanner1->year());
}

void PaginaAnuario::YearPlanner1YearChanged()
{
    marcas_.ponerano(YearPlanner1->year());
    marcas_.marcar();
}

void PaginaAnuario::YearPlanner1DblClick(const QDate &first, const QDate &)
{
    if (first.isValid())
        emit diaelegido(first);
}
