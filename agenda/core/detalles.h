// The file beside the task file that keeps what its seven lines a task do
// not: each task's id, its details (Detalles) and the state of its alarm
// (the last ring, a pending snooze), so that the task file keeps its format.
//
// It is written before the task file, naming the task file it goes with by
// its SHA-256; while the task file it replaces may still be on disk (a kill
// between the two writes), it also keeps the entries that went with that
// one. Each entry carries a short fingerprint of its task's seven lines, so
// a task file changed by hand still finds its tasks' entries when their
// lines are unchanged. Numbers and dates are written as plain ASCII digits
// (never through the locale). Plain QtCore.
#pragma once

#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <limits>

// What a task's alarm has done, kept between runs.
struct EstadoAviso {
    // The last ring of a recurring task, or a missed alarm said at start (or
    // the moment its alarm was armed): only a later one rings.
    QDateTime sonada;
    // A snoozed occurrence (a one-off task's too) rings again then; invalid:
    // none pending. The task itself keeps its date and time.
    QDateTime aplazada;
    QDate ocurrencia;  // the occurrence snoozed
    // Occurrences of a recurring task marked done at their alarm, oldest
    // first: the series goes on (the last kMaxHechas kept).
    QVector<QDate> hechas;

    bool operator==(const EstadoAviso &) const = default;
    bool vacio() const { return *this == EstadoAviso(); }
};

// How many done occurrences a task keeps.
constexpr int kMaxHechas = kMaxTerminadas;

struct EntradaDetalles {
    IdTarea id = 0;
    quint64 huella = 0;  // of the task's seven lines (huellaregistro)
    Detalles detalles;
    EstadoAviso aviso;

    bool operator==(const EntradaDetalles &) const = default;
};

struct FicheroDetalles {
    QByteArray huellatareas;  // SHA-256 of the task file these entries go with
    IdTarea siguiente = 1;    // no task has had this id or a later one
    QVector<EntradaDetalles> tareas;  // in the task file's order
    // The task file before, and its entries, while it may still be on disk.
    QByteArray huellaanterior;
    QVector<EntradaDetalles> anteriores;

    bool operator==(const FicheroDetalles &) const = default;
};

// The largest details file read (and written: a save that would make a larger
// one is refused, since the next start would set it aside): as large as the
// task file may be, and never read whole into lines.
constexpr qint64 kMaxDetalles = 16 << 20;
// The most entries read, both lists together: each costs a few hundred
// bytes once read, whatever its line's length.
constexpr int kMaxEntradasDetalles = 100000;
// The largest task id read; the next id may be one past it. A table never
// gives a larger one (see TablaTareas).
constexpr IdTarea kMaxIdTarea = std::numeric_limits<qint64>::max() / 2;

// The details file beside the task file at path ("brunavelo.dat" ->
// "brunavelo.detalles").
QString ficherodetalles(const QString &ficherotareas);
// The fingerprint of a task's seven lines (its details aside): the same in
// every run and on every machine.
quint64 huellaregistro(const Taviso &t);
// The SHA-256 of a task file's bytes.
QByteArray huellabytes(const QByteArray &bytes);

// The file's bytes.
QByteArray textodetalles(const FicheroDetalles &f);
// The bytes of e's line in them.
qsizetype bytesentrada(const EntradaDetalles &e);
// Reads them; false with error (for the user) when they are not a whole
// details file: the program then goes on without it, and never reads half.
bool leerdetalles(const QByteArray &bytes, FicheroDetalles &f, QString &error);

// Details as one line of "clave=valor" words ("intervalo=2 hasta=2026-12-18"),
// empty for none; and back (false when it is not such a line).
QString textodetalles(const Detalles &d);
bool leerdetalles(const QString &texto, Detalles &d);
