// A task handed in from outside the window (D-Bus, the command line), checked
// the way the editor's controls check it and written as the editor writes it.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QDate>
#include <QString>
#include <stdexcept>

struct TareaPedida {
    QString tarea;
    QString fecha;         // "dd/mm/yy"; empty: today, as "&Nueva Tarea" starts
    QString hora;          // "hh:mm"; empty: no time
    bool avisar = false;
    QString periodicidad;  // E, D, S, M, A or the editor's item name; empty: E
};

// A task that cannot be stored: the message says what is wrong, in Spanish.
class TareaNoValida : public std::invalid_argument {
public:
    explicit TareaNoValida(const QString &message) : std::invalid_argument(message.toStdString()) {}
};

// The task the editor's "&OK" would store for these values, not done.
// Throws TareaNoValida for a text longer than kMaxTextoTarea, with line breaks or control characters (the
// task file is line by line) or with nothing but blanks, a date that is not
// one (two-digit years placed around hoy's year) or that the two-digit file
// text cannot hold, a time that is not hh:mm, or an unknown periodicity.
Tarea tareavalida(const TareaPedida &pedida, const QDate &hoy);

// The date of a D-Bus or command-line request, read the same way for both:
// empty is today; "hoy", "mañana", "pasado mañana" and "ayer" (any case, with
// or without the tilde) count from hoy; otherwise as the task file reads
// dates. Throws TareaNoValida when it is not a date.
QDate fechapedida(const QString &texto, const QDate &hoy);
