// One task as one calendar object (a VCALENDAR holding its VEVENT), the way
// a CalDAV server stores it, and back. The mapping is the calendar export's.
#pragma once

#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QDateTime>

// The task as a calendar object whose event has the given UID; empty when the
// task's date cannot be read (no event can start on it).
QByteArray eventotarea(const Taviso &t, const QByteArray &uid, int anoactual, const QDateTime &ahora);

struct Evento {
    QByteArray uid;
    Taviso tarea;        // the event as well as the agenda can show it
    bool exacto = true;  // false: the event holds what the agenda cannot (a zone,
                         // several days, other alarms or rules): shown approximately
};

// Reads the event of a calendar object (the one without RECURRENCE-ID when
// there are several). False when it holds no event with a UID, or is no
// calendar. The text is made storable: line breaks and control characters
// become blanks, and it is cut at kMaxTextoTarea.
bool leerevento(const QByteArray &ics, Evento &e);

// The calendar object ics with the changes from antes to despues written into
// its event, and nothing else touched: what the agenda cannot show (a zone on
// an unchanged start, a duration, other properties, alarms of an unchanged
// alarm) stays as it was. Empty when ics holds no event.
QByteArray cambiarevento(const QByteArray &ics, const Taviso &antes, const Taviso &despues, int anoactual,
                         const QDateTime &ahora);
