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
// The alarms that ring at ahora, in table order: each armed, unfinished
// task whose alarm time (its time less its details' antelacion) has come
// and is later than its last ring or its arming (EstadoAviso::sonada), only
// the latest of a series, and only up to kSegundosRecuperar late (a one-off
// task too: a minute missed while the program was not running rings late).
// A pending snooze rings once it is due (a one-off task's too, though the
// ring disarmed it).
QVector<Toque> toques(const TablaTareas &tareas, const QDateTime &ahora);
// An alarm missed by more than kSegundosRecuperar: not rung, but said once.
struct Perdido {
    Toque toque;
    QDateTime cuando;  // when it was due
    bool operator==(const Perdido &) const = default;
};
QVector<Perdido> perdidos(const TablaTareas &tareas, const QDateTime &ahora);
// Records that a missed alarm was said: it is neither said nor rung again.
void dicho(TablaTareas &tareas, const Perdido &p);
// Records that the alarm rang: a one-off task is disarmed (as always); a
// recurring one stays armed, its ring remembered. Its snooze is over.
void sonado(TablaTareas &tareas, const Toque &k);
// Postpones an alarm by n minutes at ahora: only that alarm rings again
// then (kept apart, EstadoAviso::aplazada); the task, its date, time and
// offset stay as they are, one-off or recurring.
void aplazartoque(TablaTareas &tareas, const Toque &k, const QDateTime &ahora, int minutos);
// "Terminar" on an alarm: a one-off task is marked done (as always); for a
// recurring one only that occurrence is done, and the series rings on.
void terminartoque(TablaTareas &tareas, const Toque &k);

// When the occurrence starts, for its alarm: "a las 16:04, dentro de 3
// min" ("hace 5 min" once past, "ahora" within the minute; "mañana" or "el
// 18/12/26" before it on another day); the day alone for a task without a
// time on another day, empty on its own day.
QString cuandoempieza(const Taviso &t, const QDate &ocurrencia, const QDateTime &ahora);
// What an alarm says and shows: the occurrence's text, then cuandoempieza,
// then where and the notes (dondeynotas).
QString textoaviso(const Taviso &t, const QDate &ocurrencia, const QDateTime &ahora);
// ", en <lugar>" and ".\n<notas>" as the task has them; empty for neither.
QString dondeynotas(const Taviso &t);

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
