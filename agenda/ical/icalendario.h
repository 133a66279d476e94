// The task table as an iCalendar file (RFC 5545), written with libical: one
// event per dated task, so that any calendar program shows the agenda.
#pragma once

#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QDateTime>

struct Calendario {
    QByteArray texto;  // the file, UTF-8, CR LF
    int eventos = 0;   // tasks written
    int sinfecha = 0;  // tasks left out: no date, or one that is not a date
};

// The tasks [first, last) as a calendar. Per task:
// - DTSTART its date, with its time when "hh:mm" holds one (a floating local
//   time, as the agenda has no zone), else the whole day;
// - RRULE from the periodicity letter: A yearly, M monthly, S weekly, D
//   daily; any other letter is a single event;
// - a VALARM at its start when it would ring here: "Avisar" set, not done,
//   and a time to ring at;
// - a done task: "✔ " before its text, CATEGORIES "Terminada" and TRANSP
//   TRANSPARENT (it no longer takes the time).
// Two-digit years are placed around anoactual; ahora stamps the events.
Calendario calendarioics(const Taviso *first, const Taviso *last, int anoactual, const QDateTime &ahora);
