// The task record, the date and time texts of the task file, the occurrence
// rule, the file format, the list filters and the sort. Plain QtCore: used by
// the agenda, the scheduler, the calendar marks and the report.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>

// A task's id: positive, given when the task enters the task table and kept
// with it (beside the task file) from run to run. 0 is no task.
using IdTarea = qint64;

// One occurrence of a series moved or changed by itself (on a phone, or
// with "Solo esta vez"): the series leaves its own day out and falls on
// fecha instead.
struct Movida {
    QDate original;  // the occurrence it stands for (a day of the series' rule)
    QDate fecha;     // the day it falls on now
    QTime hora;      // its time; invalid: the series' time
    QString tarea;   // its text; empty: the series'

    bool operator==(const Movida &) const = default;
};

// What a task may hold beyond the file's seven lines, kept beside the file
// (see detalles.h) so that the file keeps its format: when its alarm rings,
// how its series repeats and ends, which occurrences are removed and how long
// each lasts. The default holds nothing: a task as the file alone says it.
struct Detalles {
    int antelacion = 0;          // minutes before the start the alarm rings (negative: after it)
    int intervalo = 1;           // every N days, weeks, months or years
    QDate hasta;                 // no occurrence starts after this day; invalid: no such end
    int veces = 0;               // the series has this many occurrences; 0: no count
    QVector<QDate> excepciones;  // occurrences removed, in order, without repeats
    int duracion = 0;            // minutes an occurrence lasts (0: a moment, or one whole day)
    // The days a series falls on, beyond its date's (see the rules below).
    int dias = 0;      // weekly: the weekdays (diabit); monthly with posicion: the weekday; 0: the date's
    int posicion = 0;  // monthly: the nth of that weekday in the month (1..5, -1 the last .. -5); 0: none
    int diames = 0;    // monthly: the day of the month (1..31, -1 the last .. -31); 0: the date's day
    QVector<Movida> movidas;  // occurrences moved or changed, in order of their original day, each once
    QString notas;     // several lines allowed
    QString lugar;
    // A task that came from a calendar event: its UID, and the event whole
    // as it came (what the agenda cannot show is kept, to send it on).
    QByteArray uid;
    QByteArray evento;
    bool aproximada = false;  // that event holds what the agenda shows only approximately
    // Occurrences finished, as the sync carries them to and from the server
    // (oldest first). The task table keeps them with the alarm's state
    // (EstadoAviso::hechas), never here: only the sync's copies fill it.
    QVector<QDate> terminadas;

    bool operator==(const Detalles &) const = default;
    bool vacios() const { return *this == Detalles(); }
    // Does the series repeat on its date's pattern alone (no interval, end,
    // exceptions or chosen days)?
    bool sencilla() const
    {
        return intervalo == 1 && !hasta.isValid() && veces == 0 && excepciones.isEmpty() && dias == 0
               && posicion == 0 && diames == 0 && movidas.isEmpty();
    }
};

// The bit of a weekday (1 Monday .. 7 Sunday) in Detalles::dias.
constexpr int diabit(int diasemana) { return 1 << (diasemana - 1); }
constexpr int kTodosLosDias = 0x7f;

// The bounds a task's details are kept within (a file or an event from
// outside may say anything).
constexpr int kMaxAntelacion = 366 * 24 * 60;
constexpr int kMaxIntervalo = 999;
constexpr int kMaxVeces = 9999;
constexpr int kMaxExcepciones = 1000;
constexpr int kMaxDuracion = 366 * 24 * 60;
constexpr int kMaxPosicion = 5;
constexpr int kMaxDiaMes = 31;
constexpr int kMaxMovidas = 1000;
constexpr int kMaxNotas = 20000;       // characters
constexpr int kMaxLugar = 2000;        // characters
constexpr int kMaxUid = 1000;          // bytes
constexpr int kMaxEvento = 64 << 10;   // bytes: a larger event is not kept (its UID is)
constexpr int kMaxTerminadas = 100;    // finished occurrences carried (the latest)
// The details within those bounds: numbers clamped, exceptions sorted,
// repeats and invalid dates dropped, the oldest past the limit left out.
Detalles acotar(Detalles d);

struct Taviso {
    QString tarea;
    QString fecha;         // "dd/MM/yy"
    QString hora;          // "hh:mm", "  :  " for none
    QString avisar;        // "X" set, anything else clear
    QString terminada;     // "X" set, anything else clear
    QString periodicidad;  // first letter: E, D, S, M, A (others act as E)
    // Not in the file's lines: beside it.
    Detalles detalles;

    bool operator==(const Taviso &) const = default;
};

// The six fields the file holds are the same (the details aside).
bool igualesenfichero(const Taviso &a, const Taviso &b);

// A date text of the task file ("dd/MM/yy", two-digit year within 50 years
// before and 49 after anoactual); an invalid QDate when it is not one.
// One-digit days and months and four-digit years are read too.
QDate leerfecha(const QString &texto, int anoactual);
// The date as the task file writes it: "dd/MM/yy".
QString textofecha(const QDate &d);
// Minutes after midnight of a "hh:mm" text. "  :  ", the empty text, a blank
// half and a text that is not a time all count as 00:00.
int leerhora(const QString &hora);

// Only exactly "X" is set.
inline bool marcado(const QString &flag) { return flag == QLatin1String("X"); }
// The recurrence letter that counts: the first character, "E" when empty.
QChar letraperiodicidad(const QString &periodicidad);

// ---- occurrences ----
// A one-off task occurs on its date (the day written exactly as the file
// writes dates). A recurring one starts on its date and repeats every
// intervalo days, weeks, months or years on the same weekday or day of the
// month (a month or year that lacks that day has no occurrence), up to
// hasta and for veces occurrences, less the exceptions. A task whose date
// cannot be read has no occurrence. anoactual places two-digit years, as
// leerfecha does.
// Chosen days: a weekly series with dias falls on each of those weekdays of
// every intervalo-th week (weeks from Monday, counted from its date's); a
// monthly one with posicion on the nth (or from the end) of its weekday in
// every intervalo-th month, or with diames on that day of the month (from
// the end when negative). Its date is where the series starts: when the
// date is none of the chosen days, the first occurrence is the first of them
// after it (as the calendar programs read such a start).

// Moved occurrences: a series' movidas leave their original day and fall
// on their own, at their own time, with their own text.

// Does an occurrence of the task start on date d?
bool ocurre(const Taviso &t, const QDate &d, int anoactual);
// The occurrence moved to day d; nullptr when none (or a one-off task).
const Movida *movidaen(const Taviso &t, const QDate &d);
// The time and text of the occurrence on day d (a moved one's own).
QString horaocurrencia(const Taviso &t, const QDate &d);
QString textoocurrencia(const Taviso &t, const QDate &d);
// Days an occurrence covers: 1, or more for one that lasts into later days.
int diasocurrencia(const Taviso &t);
// Is an occurrence under way on d (started that day, or earlier and lasting into it)?
bool cubre(const Taviso &t, const QDate &d, int anoactual);
// The first occurrence starting on or after desde; invalid when there is none.
QDate siguienteocurrencia(const Taviso &t, const QDate &desde, int anoactual);
// The last occurrence starting on or before hasta; invalid when there is none.
QDate anteriorocurrencia(const Taviso &t, const QDate &hasta, int anoactual);
// Is the task over by day d: it has a readable date and no occurrence covers
// d or a later day. A series without an end is never over.
bool pasada(const Taviso &t, const QDate &d, int anoactual);
// The first day on or after the task's date that its rule names (for a
// series of its date's pattern, its date); invalid when it has none.
QDate primerdiaregla(const Taviso &t, int anoactual);
// When the alarm of the occurrence starting on day ocurrencia rings: its
// time (00:00 without one) less the antelacion.
QDateTime momentoaviso(const Taviso &t, const QDate &ocurrencia);
// The first time the task's alarm rings after despues, and the occurrence
// it is for; invalid when none.
QDateTime siguienteaviso(const Taviso &t, const QDateTime &despues, int anoactual, QDate *ocurrencia = nullptr);
// The last time it rang (or rings) at or before hasta, and its occurrence;
// invalid when none.
QDateTime ultimoaviso(const Taviso &t, const QDateTime &hasta, int anoactual, QDate *ocurrencia = nullptr);

// How the task recurs, in words for the task grid ("Cada día", "Cada 2
// semanas hasta el 18/12/26", "Cada mes, 10 veces", "Cada semana: los
// viernes y sábados", "Cada mes, el primer lunes"); empty for a one-off
// task. anoactual places two-digit years.
QString repeticionenpalabras(const Taviso &t, int anoactual);
// Weekdays of a Detalles::dias in words: "lunes, miércoles y viernes".
QString nombresdias(int dias);
// "el primer lunes", "el último viernes"; empty when out of range.
QString posicionenpalabras(int posicion, int diasemana);

// ---- the task file ----
// Seven lines a task (six fields, then a separator), CR LF, UTF-8 on writing.

extern const QString kSeparador;  // 24 hyphens

// The longest task text the program stores (in characters): a task is one
// line spoken at its alarm, and the whole file must stay one the program
// reads back (kMaxFichero).
constexpr int kMaxTextoTarea = 10000;
// Why a task text is too long to store, for the user; empty when it fits.
QString textotareademasiado(const QString &texto);
// Why a task text cannot be stored, for the user: too long, or holding a line
// break or a control character (the file is line by line); empty when it can.
QString textotareamal(const QString &texto);

// File bytes as text: UTF-8 when valid, otherwise each line that is not as
// Windows-1252 (or UTF-16 with its byte order mark). A Ctrl-Z ends the text.
QString decodificar(QByteArray bytes);
// The tasks of a task file's text. A line ends at CR LF, LF or CR; lines past
// the end read as empty; a periodicity line that is empty or longer than 5
// characters reads as "E"; the separator line is skipped whatever it holds.
QVector<Taviso> leertareas(const QString &texto);
// The file text of the given tasks, encoded in UTF-8.
QByteArray textotareas(const Taviso *first, const Taviso *last);
// Reads the task file at path into tareas. False, with tareas untouched, when
// there is no file; throws std::runtime_error, naming the file and the
// reason, when it cannot be read (see leerfichero). comoguardado, when given,
// tells whether the file is byte for byte what guardarfichero writes for
// these tasks (not so for an older version's file: Windows-1252, LF).
bool cargarfichero(const QString &path, QVector<Taviso> &tareas, bool *comoguardado = nullptr);
// Writes the tasks to path atomically: the old file stays whole until the new
// one is complete. Throws FileWriteError on failure, and without writing when
// cargarfichero would not read the tasks back as they are: a file larger than
// it reads, or a field holding a line break, a NUL or a Ctrl-Z.
void guardarfichero(const QString &path, const Taviso *first, const Taviso *last);
// The two halves of it: the bytes of the file (throws FileWriteError, as
// above, for what could not be read back), then writing them.
QByteArray bytesfichero(const QString &path, const Taviso *first, const Taviso *last);
void escribirfichero(const QString &path, const QByteArray &bytes);

// ---- lists ----

// The lists the agenda draws.
enum class Lista {
    Todas,       // every task
    Dia,         // unfinished tasks falling on the date
    Pendientes,  // unfinished one-off tasks dated on or before the date, and the undated ones
    Terminadas,  // finished tasks
    Pasadas,     // unfinished tasks dated before the date
    Semana,      // unfinished tasks of this week, once for each day they fall on
};

// Does a row belong to list l drawn for date d? The day list holds the
// unfinished tasks under way that day; the past ones, the unfinished tasks
// over by that day (see pasada). The week list goes through cubre per day
// (see filaslista) and holds no row here.
bool enlista(Lista l, const Taviso &t, const QDate &d, int anoactual);
// A row of a list, and the day it is listed on (invalid for a list of no
// particular day).
struct FilaLista {
    int fila = 0;
    QDate dia;
    bool operator==(const FilaLista &) const = default;
};
// The rows of tareas[1..n] (row 0 unused) that list l shows for date d, in
// table order. The week list shows the week of hoy day by day, a row once
// for each of its days it is under way, done rows left out; the day list's
// rows are on d. Within a day (of either) they go by the time they start
// that day, then in table order. hoy also places two-digit years.
QVector<FilaLista> filaslista(Lista l, const QVector<Taviso> &tareas, int n, const QDate &d, const QDate &hoy);
// A task's line in the day list: its text, and for the day's list " a las "
// and its time when its alarm is set (those of its occurrence on dia, when given).
QString lineadia(const Taviso &t, Lista l, const QDate &dia = {});
// The title of list l drawn for date d.
QString titulolista(Lista l, const QDate &d);
// Monday of the week of d (a Sunday ends its week).
QDate lunesdesemana(const QDate &d);
// Does texto hold buscado? Letters match whatever their case and accents
// ("reunion" finds "Reunión", "ano" finds "AÑO"); an empty buscado matches
// nothing.
bool contienetexto(const QString &texto, const QString &buscado);
// A text as the search compares it: case folded, accents taken off.
QString textoplano(const QString &texto);

// ---- sort ----

// Sorts rows first..last of t (inclusive) by date, then time. The order is
// exactly that of repeated adjacent swaps (a stable bubble sort) where a row
// goes before its neighbour when its date is an earlier day, or when both
// date texts are identical and its time is earlier; a row whose date cannot
// be read goes after every dated row. Rows of the same day written with
// different texts are not compared by time, and they keep their relative
// order. Runs in O(n log n). anoactual places two-digit years.
void ordenartareas(QVector<Taviso> &t, int first, int last, int anoactual);
// The same order as row numbers: the rows first..last in their sorted order.
QVector<int> ordentareas(const QVector<Taviso> &t, int first, int last, int anoactual);
