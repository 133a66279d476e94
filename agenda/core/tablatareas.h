// The task table: every task of the program, in table order, each with an id
// that stays with it while the program runs. It loads and saves the task file
// (the format of tareas.h, unchanged), holds each task as the file wrote it
// (so an unchanged task is saved byte for byte, and a date the program cannot
// read survives) and offers it typed. Changes go by id; a signal follows each.
// Plain QtCore.
#pragma once

#include "agenda/core/tareas.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTime>
#include <QVector>

#include <functional>
#include <optional>

// A task's id: positive, given when the task enters the table (loaded or
// added), never given again while the program runs. 0 is no task.
using IdTarea = qint64;

// How a task recurs. The task's date is the pattern, not the start: a weekly
// task falls on its weekday also before its date.
enum class Periodicidad : char {
    Eventual = 'E',  // once, on its date (also any letter the program does not know)
    Diaria = 'D',
    Semanal = 'S',
    Mensual = 'M',
    Anual = 'A',
};

// The lists the agenda draws.
enum class Lista {
    Todas,       // every task
    Dia,         // unfinished tasks falling on the date
    Pendientes,  // unfinished one-off tasks dated on or before the date, and the undated ones
    Terminadas,  // finished tasks
    Pasadas,     // unfinished tasks dated before the date
    Semana,      // unfinished tasks of this week, once for each day they fall on
};

// The filter number the task file's lists use (0 all, 1 day, 2 pending, 3 done, 4 past, 6 week).
int numerolista(Lista l);
// The list of a filter number; Todas for a number that is none.
Lista listanumero(int tipo);

// A task, typed.
struct Tarea {
    QString texto;
    QDate fecha;  // invalid: the task has no date the program can read
    QTime hora;   // invalid: no time (the file's "  :  "), or one that is not a time
    bool avisar = false;     // an alarm at hora on the days it falls on
    bool terminada = false;
    Periodicidad periodicidad = Periodicidad::Eventual;

    bool operator==(const Tarea &) const = default;
};

// The typed task of a file record; anoactual places two-digit years.
Tarea tareadetextos(const Taviso &t, int anoactual);
// The file record of a typed task: dates "dd/MM/yy" (empty when invalid),
// times "hh:mm" ("  :  " when invalid), flags "X" or " ".
Taviso textosdetarea(const Tarea &t);

class TablaTareas : public QObject {
    Q_OBJECT
public:
    // reloj: the program's clock, required; its year places two-digit years.
    explicit TablaTareas(std::function<QDateTime()> reloj, QObject *parent = nullptr);

    // ---- the file ----

    // Reads the task file at path and remembers path. False, with the table
    // unchanged, when there is no file (the table then counts as read: the
    // next save creates the file). Throws std::runtime_error when the file
    // cannot be read: the table is unchanged, and stays unsaveable when it
    // was never read. Every loaded task gets a new id.
    bool cargar(const QString &path);
    // Has the task file been read (or found missing)? Only then is it saved.
    bool cargada() const { return cargada_; }
    // The file cargar read.
    QString fichero() const { return fichero_; }
    // Writes the table to the file cargar read, atomically. False, without
    // writing, when the table was never read; throws FileWriteError (see
    // guardarfichero) when it cannot be written, the old file left whole.
    bool guardar() const;
    // The same to another path.
    bool guardar(const QString &path) const;

    // ---- reading ----

    int size() const { return int(textos_.size()) - 1; }
    bool isEmpty() const { return size() == 0; }
    // The ids in table order.
    QVector<IdTarea> ids() const;
    // The id of the task at table position fila (0..size()-1); 0 when none.
    IdTarea idde(int fila) const;
    // The table position of a task, -1 when no task has that id.
    int fila(IdTarea id) const;
    bool contiene(IdTarea id) const { return posicion_.contains(id); }
    // The task, typed; nullopt when no task has that id.
    std::optional<Tarea> tarea(IdTarea id) const;
    // The task as the file writes it; nullptr when no task has that id.
    // Valid until the table next changes.
    const Taviso *textos(IdTarea id) const;
    // Rows 1..size() as the file writes them (row 0 unused), for the rules of tareas.h.
    const QVector<Taviso> &filas() const { return textos_; }

    // Does the task fall on date d (the occurrence rule of tareas.h)?
    bool ocurre(IdTarea id, const QDate &d) const;
    // The tasks list l shows for date d, in table order (the week list: the
    // week of today, a task once for each of its days it falls on).
    QVector<IdTarea> lista(Lista l, const QDate &d) const;
    // The ids whose text holds buscado (see contienetexto), in table order.
    QVector<IdTarea> buscar(const QString &buscado) const;

    // ---- changing ----
    // Each change emits its own signal, then cambiada().

    // Appends a task; its id. The texts form is stored as given (the caller
    // checks them: see textotareamal; guardar refuses what cannot be read back).
    IdTarea anadir(const Tarea &t);
    IdTarea anadir(const Taviso &t);
    // Changes a task; false when no task has that id. A field whose typed
    // value is unchanged keeps the text the file had for it.
    bool cambiar(IdTarea id, const Tarea &t);
    bool cambiar(IdTarea id, const Taviso &t);
    bool quitar(IdTarea id);
    // Removes every task for which quita is true, in one change; how many.
    int quitarsi(const std::function<bool(IdTarea, const Taviso &)> &quita);
    // Sorts by date, then time, as ordenartareas does; ids stay with their tasks.
    void ordenar();

signals:
    void anadida(IdTarea id);
    void modificada(IdTarea id);
    void quitada(IdTarea id);
    // The whole table changed: loaded, sorted or several tasks removed.
    void recargada();
    // After any change of the table, once per change.
    void cambiada();

private:
    int anoactual() const;
    IdTarea nuevoid();
    void reindexar();

    std::function<QDateTime()> reloj_;
    QString fichero_;
    bool cargada_ = false;
    QVector<Taviso> textos_ = QVector<Taviso>(1);  // row 0 unused, as filaslista counts
    QVector<IdTarea> ids_ = QVector<IdTarea>(1);
    QHash<IdTarea, int> posicion_;  // id -> row (1..size())
};
