// Draws the marks of MarcasAgenda on a view: the planner's cells turn green
// with the tasks as their hint; a calendar's days get an item per day with
// its tasks as hint.
#pragma once

#include "agenda/core/marcas.h"

#include <array>

class CalendarEvents;
class QCheckBox;
class QGroupBox;
class QWidget;
class TYearPlanner;

// Replaces the planner's marks by these.
void pintarmarcas(TYearPlanner &planner, const QVector<Marca> &marcas);
// Replaces the calendar items by these (on their calendar day) and repaints.
void pintarmarcas(CalendarEvents &eventos, const QVector<Marca> &marcas);

// ---- the pages of the marks ----
// The "Mostrar" row of a page: four boxes (Eventuales, Mensuales, Anuales,
// Semanales, named names) that show or hide a kind on every view and follow
// what the other page's boxes do.
QGroupBox *cajamostrar(QWidget *pagina, MarcasAgenda &marcas, const char *name,
                       const std::array<QCheckBox **, 4> &boxes, const std::array<const char *, 4> &names);
// The boxes above, the view below taking the rest: the page follows the
// width of the tab area when the pages are widened over the calendar column.
void colocarvista(QWidget *pagina, QGroupBox *caja, QWidget *vista);
