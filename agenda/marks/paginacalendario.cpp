/*
 * Builds the "Calendario" page: the "Mostrar" boxes above twelve month calendars. Each marcadas
 * signal from MarcasAgenda replaces the group's items with marcas() and repaints them.
 */
#include "agenda/marks/paginacalendario.h"

#include "agenda/core/marcas.h"
#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/marcasvista.h"
#include "kit/anfitrion.h"

PaginaCalendario::PaginaCalendario(Anfitrion &programa, QWidget *parent)
    : QWidget(parent), programa_(programa), marcas_(programa.marcas())
{
    setObjectName(QStringLiteral("TabCalendario"));
    GroupBox3 = cajamostrar(this, marcas_, "GroupBox3", {&CheckBox6, &CheckBox16, &CheckBox17, &CheckBox18},
                           {"CheckBox6", "CheckBox16", "CheckBox17", "CheckBox18"});

    Pcalendarg1 = new TPlannerCalendarGroup(programa_.hoy().year(), this);
    Pcalendarg1->setObjectName(QStringLiteral("Pcalendarg1"));
    // pintarmarcas clears the group's list first, so each signal is a full replacement.
    connect(&marcas_, &MarcasAgenda::marcadas, this,
            [this] { pintarmarcas(*Pcalendarg1->events(), marcas_.marcas()); });
    colocarvista(this, GroupBox3, Pcalendarg1);
}

void PaginaCalendario::inicio()
{
    // The group shows January to December of the current year.
    Pcalendarg1->setStart(programa_.hoy().year(), 1);
}
