// One sentence in Spanish, written as a person tells a reminder ("mañana a las
// diez llamar a Ana, avísame 15 minutos antes"), understood as a task: its
// text, day, time, alarm ahead of time and repetition. Offline and without a
// window; the moment taken as now is always handed in (the program's clock).
// Where the sentence is ambiguous, names a day that has passed or one that
// does not exist, it asks instead of guessing. How each form is read is in
// docs/entender.md. Plain QtCore.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <QVector>

#include <optional>
#include <stdexcept>

// The longest sentence read (in characters): a reminder is one line, and
// what comes from outside is bounded.
constexpr int kMaxFrase = 500;

struct Entendido {
    enum class Estado { Entendida, Pregunta };
    Estado estado = Estado::Pregunta;
    // Pregunta: what to ask the user, short, in Spanish.
    QString pregunta;

    QString texto;         // what is left of the sentence, tidied, first letter capital
    QDate fecha;           // the day; with a repetition, its first occurrence
    QTime hora;            // invalid: no time
    int antelacion = -1;   // minutes before the time the alarm rings; -1: none said
    int duracion = 0;      // minutes it lasts ("de 10 a 12"); 0: not said

    // How it repeats (Eventual: once).
    Periodicidad periodicidad = Periodicidad::Eventual;
    int intervalo = 1;          // every N days, weeks, months or years
    // Semanal: the weekdays it falls on, bit d-1 for weekday d (1 Monday ..
    // 7 Sunday). Mensual with ordinal: the one weekday.
    quint8 diassemana = 0;
    int ordinal = 0;            // Mensual on the nth weekday: 1..5, -1 the last
    bool ultimodia = false;     // Mensual on the last day of the month
    QDate hasta;                // no occurrence after this day; invalid: none
    int veces = 0;              // this many occurrences; 0: no count
    QVector<QDate> excepciones; // occurrences taken out ("menos el 28 de octubre"), in order

    bool entendida() const { return estado == Estado::Entendida; }
    bool operator==(const Entendido &) const = default;
};

// Reads one sentence, taking ahora as now. A sentence longer than kMaxFrase
// characters is not read (it asks for a shorter one).
Entendido entender(const QString &frase, const QDateTime &ahora);

// ---- from what was understood to the agenda ----

// The task the agenda stores for it: its time armed as an alarm, the details
// (alarm ahead, interval, end, the series' chosen days: several weekdays,
// the nth weekday, the last day of the month) beside it. The one place where
// what the sentence says becomes a task; for a sentence not understood, no
// task, and porque is its question.
std::optional<Tarea> tareaentendida(const Entendido &e, QString *porque = nullptr);

// How it repeats, in the words of the task grid's "Repite" column ("Cada
// día", "Cada 2 semanas hasta el 18/12/26", "Cada semana: los martes y
// jueves"); empty when it does not.
QString repeticionentendida(const Entendido &e);

// One line, tab-separated: text, date dd/mm/aaaa, time hh:mm (or empty),
// minutes before (or empty), repetition words (or empty). What
// `brunavelo --entender` prints.
QString lineaentendida(const Entendido &e);

// What the character says back, and shows: "Vale: viernes 18 a las 17:30,
// dentista; te aviso 15 minutos antes". hoy places "hoy", "mañana" and the
// month and year said.
QString lecturaentendida(const Entendido &e, const QDate &hoy);

// A sentence that gives no task: the message is the question to ask, or why
// it cannot be stored, for the user.
class FraseNoGuardada : public std::invalid_argument {
public:
    explicit FraseNoGuardada(const QString &mensaje) : std::invalid_argument(mensaje.toStdString()) {}
};

struct TareaDicha {
    IdTarea id = 0;
    Tarea tarea;
    QString lectura;  // lecturaentendida
};

// Understands the sentence at ahora and adds its task to the table, the file
// first (TablaTareas::anadirconfichero). Throws FraseNoGuardada (nothing
// written) for a question, a text the task file cannot hold, or a day its
// two-digit years cannot keep; std::runtime_error when the table was never
// read, FileWriteError when the file cannot be written (the task is then not kept).
TareaDicha anadirdicha(TablaTareas &tabla, const QString &frase, const QDateTime &ahora);
