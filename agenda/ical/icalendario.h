// The task table as an iCalendar file (RFC 5545), written with libical: one
// event per dated task, so that any calendar program shows the agenda.
#pragma once

#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

class QIODevice;

struct Calendario {
    QByteArray texto;  // the file, UTF-8, CR LF
    int eventos = 0;   // tasks written
    int sinfecha = 0;  // tasks left out: no date, or one that is not a date
};

// The tasks [first, last) as a calendar. Per task:
// - its UID: the one uidsync gives (the synced calendar's, so that importing
//   the file there updates its events), else one made of the task;
// - DTSTART its date, with its time when "hh:mm" holds one (a floating local
//   time, as the agenda has no zone), else the whole day; DTEND its duration
//   later (a timed task without one ends a second after it starts, as
//   servers take it; a whole-day task of several days ends the day after its
//   last);
// - RRULE from the periodicity letter: A yearly, M monthly, S weekly, D
//   daily (any other letter is a single event), with its interval and its
//   end (UNTIL or COUNT); EXDATE its exceptions;
// - a VALARM its antelacion before the start when "Avisar" is set and it is
//   not done;
// - a done task: "✔ " before its text, CATEGORIES "Terminada" and TRANSP
//   TRANSPARENT (it no longer takes the time);
// - the rule's chosen days (BYDAY, BYMONTHDAY), its notes as DESCRIPTION and
//   its place as LOCATION; each moved occurrence an event of the same UID
//   with RECURRENCE-ID (the sync's events, eventotarea, do not carry these
//   yet). A task imported from a calendar keeps that event's UID.
// - each finished occurrence of a series (Detalles::terminadas) an event of
//   the same UID with RECURRENCE-ID, done and without alarm, marked
//   X-BRUNAVELO-TERMINADA (a moved occurrence finished is that same event).
// Two-digit years are placed around anoactual; ahora stamps the events.
Calendario calendarioics(const Taviso *first, const Taviso *last, int anoactual, const QDateTime &ahora,
                         const std::function<QByteArray(const Taviso &)> &uidsync = {});

// What an .ics file brings, as tasks (the mapping of the sync's events, see
// leerevento, and besides: a rule's chosen days, the series' changed
// repetitions as moved occurrences, the description and location as notes
// and place, the UID, and the event whole as it came, with the zones it
// names; each task's Detalles::aproximada says it is shown approximately).
struct Importacion {
    QVector<Taviso> tareas;  // in the file's order
    int inexactas = 0;  // events the agenda shows approximately (a zone, a rule it cannot hold...)
    int omitidos = 0;   // objects left out: no event (to-dos...), no date the agenda can hold,
                        // or a changed repetition of no series in the file
    QString error;      // why nothing is imported
};

// The largest file imported, and the most events in it.
constexpr qint64 kMaxImportar = 32 << 20;
constexpr int kMaxEventosImportar = 20000;

// What becomes of each task an import makes, asked as it is made (see
// importarics): kept, left out (one the agenda has already), or the import
// stops with nothing (what it has read would not fit where it goes).
enum class Admision { Sigue, Omite, Para };
// t: the task; leido: how much of the file has been read, of total bytes;
// error: why it stops, for the user.
using Admitir = std::function<Admision(const Taviso &t, qint64 leido, qint64 total, QString &error)>;

// Reads a calendar file into tasks: all or nothing. False with r.error (in
// Spanish, for the user) when it is too large, holds too many events, nests
// its components too deep (see lineasical.h), is cut short or is no
// calendar, changes while it is read, when admitir stops it, or when parar
// is set or reading takes too long. The file is read from the device a
// block or a component at a time, never held whole; each event is read on
// its own, with the file's time zones worked out once: a zone whose
// working out would cost too much (its yearly rules counted once a year from
// their start) is not, its offset as written counts, and so does a zone
// larger than any real one. Meant to run off the window's thread.
bool importarics(QIODevice &f, int anoactual, Importacion &r, const std::atomic_bool *parar = nullptr,
                 const Admitir &admitir = {});
bool importarics(const QByteArray &bytes, int anoactual, Importacion &r, const std::atomic_bool *parar = nullptr,
                 const Admitir &admitir = {});
