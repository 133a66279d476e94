// The clock's rules without widgets: which minutes chime, when a task's alarm
// is due, what postponing and finishing do to the table, where an alarm
// window opens, and the text of a day's announcement.
#pragma once

#include <QDateTime>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QVector>

#include "agenda/core/tablatareas.h"

namespace avisos {

// A whole number read leniently: leading blanks skipped, digits up to the
// first other character, 0 when there is none. No sign.
int leerentero(const QString &s);

// Does minute m, first seen at second s, chime with the "Señales Horarias"
// item (-1 none, 0 never, 1 hourly, 2 half-hourly, 3 quarterly)? The hour
// chimes only when its first tick comes within its first five seconds.
bool tocacampana(int m, int s, int item);

// Hour and minute of a task's "hh:mm" (a blank "  :  " is 00:00).
int horaaviso(const QString &hora);
int minutoaviso(const QString &hora);

// Is an armed, unfinished task due at hour h, minute m (the date is
// checked apart, by the occurrence rule)? A task without a time rings at 00:00.
bool armadaa(const Tarea &t, int h, int m);

// An alarm that rings: the task, and the occurrence it is for (for a one-off
// task, its date).
struct Toque {
    IdTarea id = 0;
    QDate ocurrencia;
    bool operator==(const Toque &) const = default;
};
// How late an alarm missed while the program was not running still rings.
constexpr qint64 kSegundosRecuperar = 12 * 3600;
// The alarms that ring at ahora, in table order. A one-off armed task rings
// in the minute of its time on its date, less its details' antelacion (with
// none, as armadaa and the occurrence rule say). A recurring armed one rings for each occurrence whose alarm
// time has come and is later than its last ring (the table's
// EstadoAviso::sonada): only the latest, and only up to
// kSegundosRecuperar late. A snoozed occurrence rings once its snooze is due.
QVector<Toque> toques(const TablaTareas &tareas, const QDateTime &ahora);
// Records that the alarm rang: a one-off task is disarmed (as always); a
// recurring one stays armed, its ring remembered, its snooze over.
void sonado(TablaTareas &tareas, const Toque &k);
// Postpones an alarm by n minutes at ahora: a one-off task moves to today
// at that time and is armed again (see aplazar); for a recurring one only
// that occurrence rings again then: the series, its date and time stay.
void aplazartoque(TablaTareas &tareas, const Toque &k, const QDateTime &ahora, int minutos);
// "Terminar" on an alarm: a one-off task is marked done (as always); for a
// recurring one only that occurrence is done, and the series rings on.
void terminartoque(TablaTareas &tareas, const Toque &k);

// Positions of alarm windows: the same sequence in every run, from a 32-bit
// linear congruential state starting at 0. Advances the state and gives a
// whole number 0..rango-1.
int aleatorio(quint32 &estado, int rango);

// Moves the window's rectangle into the screen's when it sticks out;
// a window larger than the screen keeps its top left corner on it.
QPoint dentrodepantalla(const QRect &ventana, const QRect &pantalla);

// Postponing by n minutes at `ahora`: the new time is now plus n minutes (to
// the minute), the new date is today's (not moved by the minutes).
struct Aplazamiento {
    QDate fecha;
    QTime hora;
};
Aplazamiento aplazar(const QDateTime &ahora, int minutos);

// The spoken announcement of a day with n listed tasks whose day-list lines
// are `lineas`; `palabras` is the date in words, `hoy` whether it is today.
QString textoanuncio(const QString &palabras, bool hoy, int n, const QStringList &lineas);
// The announcement's line break: line feed first.
inline const QString kSaltoanuncio = QStringLiteral("\n\r");

} // namespace avisos
