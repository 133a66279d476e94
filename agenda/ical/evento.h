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
                         // other alarms or rules): shown approximately
};

// Reads the event of a calendar object (the one without RECURRENCE-ID when
// there are several; those marked X-BRUNAVELO-TERMINADA are its finished
// occurrences, Detalles::terminadas, as eventotarea writes them). Its details come from the event: the first alarm's
// relative TRIGGER (minutes before the start; on a whole-day event too), the
// rule's INTERVAL and UNTIL or COUNT, its EXDATEs, and its length (DTEND or
// DURATION: minutes for a timed event, whole days past one for a whole-day one). False when it holds no event with a UID, is no
// calendar, nests its components deeper than any calendar (see
// lineasical.h: libical never sees it), or starts on a date the task file
// cannot hold (a year past 9999 here). What libical's reader could not read
// makes the event inexact, and is never written back (see cambiarevento).
// A trigger or length past libical's int is held at the agenda's bound
// (inexact). The text is made storable: line breaks and control characters
// become blanks, and it is cut at kMaxTextoTarea. A start whose year two
// digits cannot name around anoactual (see leerfecha) is written with four
// ("01/01/1900"), and the event counts as inexact: it is kept whole on the
// server until the task changes here. A time zone with more changes than
// the agenda reads (or changes more often than yearly) is not worked out:
// its last offset as written counts, with a warning in the log.
bool leerevento(const QByteArray &ics, Evento &e, int anoactual);

// The calendar object ics with the changes from antes to despues (their
// details included) written into its event, and nothing else touched: a new
// interval or end changes only those parts of the rule, a new offset only
// the first alarm's trigger; what the agenda cannot show (a zone on
// an unchanged start, a duration, other properties, alarms of an unchanged
// alarm) stays as it was; a new time on an unchanged date keeps the event's
// own date, and a yearly event keeps its year. Empty when ics holds no event.
QByteArray cambiarevento(const QByteArray &ics, const Taviso &antes, const Taviso &despues, int anoactual,
                         const QDateTime &ahora);
