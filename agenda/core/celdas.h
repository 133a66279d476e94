// The texts of a task's line in the task grid and the report, made from the
// task table.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QStringList>

// The task's cells, as the file writes its fields: number (table position
// from 1), text, date, time, alarm, done, periodicity; then, for people to
// read, its done state and how it recurs (see celdahecha,
// repeticionenpalabras). Empty when no task has that id. With dia valid, the
// date cell is that day (an occurrence listed on its own date), and a moved
// occurrence's time and text are its own.
QStringList celdas(const TablaTareas &tabla, IdTarea id, const QDate &dia = {});
// The done state in a word: "✓" for a done task and, for a recurring one,
// for its occurrence of day dia marked done; with no day, the last
// occurrence done ("✓ 14/12/26"). Empty when none.
QString celdahecha(const TablaTareas &tabla, IdTarea id, const QDate &dia = {});
