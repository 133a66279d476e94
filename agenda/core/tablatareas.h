// The task table: every task of the program, in table order, each with an id
// that stays with it while the program runs. It is the only writer of the
// task file (the format of tareas.h, unchanged): it loads it, and saves it
// when asked (see GuardadoTareas, which asks after every change) or, for the
// changes that must be on disk before they count, writes the file first and
// then changes itself (cambiarconfichero). The program reads tasks typed
// (Tarea); each is also kept as the file wrote it, so an unchanged task is
// saved byte for byte and a date the program cannot read survives. Changes go
// by id; a signal follows each. Plain QtCore.
#pragma once

#include "agenda/core/tareas.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QObject>
#include <QPair>
#include <QString>
#include <QStringList>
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
// The time of a task's "hh:mm" text, blanks allowed for missing digits:
// invalid when it holds no digit or is not a time.
QTime leerhoratarea(const QString &hora);

// One change for cambiarconfichero, in the file's own terms.
struct CambioTabla {
    enum Tipo { Alta, Cambio, Baja } tipo = Alta;
    IdTarea id = 0;    // Cambio and Baja
    Taviso registro;   // Alta and Cambio: the task as the file is to hold it
};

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
    // was never read. Every loaded task gets a new id. Nothing is pending
    // after it, unless the file was in another form than the program writes.
    bool cargar(const QString &path);
    // Has the task file been read (or found missing)? Only then is it saved.
    bool cargada() const { return cargada_; }
    // The file cargar read.
    QString fichero() const { return fichero_; }
    // Does the table hold changes the file lacks?
    bool pendiente() const { return pendiente_; }
    // Writes the table to the file cargar read, atomically, whether or not
    // anything is pending. False, without writing, when the table was never
    // read; throws FileWriteError (see guardarfichero) when it cannot be
    // written, the old file left whole and the changes still pending.
    bool guardar();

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
    // The task, typed; nullptr when no task has that id. Valid until the
    // table next changes.
    const Tarea *tarea(IdTarea id) const;

    // Does the task fall on date d (the occurrence rule of tareas.h)?
    bool ocurre(IdTarea id, const QDate &d) const;
    // The tasks list l shows for date d, in table order (the week list: the
    // week of today, a task once for each of its days it falls on).
    QVector<IdTarea> lista(Lista l, const QDate &d) const;
    // The task's line in the day list of list l (see lineadia).
    QString linea(IdTarea id, Lista l) const;
    // The tasks whose date the program cannot read, in table order, each with
    // its date as the file writes it (empty when it has none).
    QVector<QPair<IdTarea, QString>> fechasilegibles() const;
    // The ids whose text holds buscado (see contienetexto), in table order.
    QVector<IdTarea> buscar(const QString &buscado) const;
    // The task's cells in the task grid and the report, as the file writes
    // its fields: number (table position from 1), text, date, time, alarm,
    // done, periodicity. Empty when no task has that id.
    QStringList celdas(IdTarea id) const;

    // ---- the file's records ----
    // For what writes tasks in a format of its own from the file's texts
    // (the calendar export, the sync and its state file).

    // The task as the file writes it; nullptr when no task has that id.
    // Valid until the table next changes.
    const Taviso *textos(IdTarea id) const;
    // Rows 1..size() as the file writes them (row 0 unused), for the rules of tareas.h.
    const QVector<Taviso> &filas() const { return textos_; }

    // ---- changing ----
    // Each change emits its own signal, then cambiada(); the file follows
    // when the table is saved.

    // Appends a task; its id. The texts form is stored as given (the caller
    // checks them: see textotareamal; guardar refuses what cannot be read back).
    IdTarea anadir(const Tarea &t);
    IdTarea anadir(const Taviso &t);
    // Changes a task; false when no task has that id. A field whose typed
    // value is unchanged keeps the text the file had for it.
    bool cambiar(IdTarea id, const Tarea &t);
    bool cambiar(IdTarea id, const Taviso &t);
    bool quitar(IdTarea id);
    // Sorts by date, then time, as ordenartareas does; ids stay with their tasks.
    void ordenar();
    // Gives every unfinished task without a date the date 01/01/2000, in one
    // change; how many.
    int fecharsinfecha();

    // ---- the file first ----
    // Writes the file as the table will be with the changes, whole, and only
    // then changes the table: all the changes or none. Every task keeps its
    // id; the new ones get theirs, answered in order. After it the file holds
    // the whole table (changes pending before included). Throws
    // std::runtime_error when the table was never read or a change names no
    // task, FileWriteError when the file cannot be written; the table is then
    // unchanged.
    // antesdeescribir, when given, sees the bytes the file is to hold just
    // before they are written; false stops it (std::runtime_error with its
    // error).
    using AntesDeEscribir = std::function<bool(const QByteArray &bytes, QString &error)>;
    QVector<IdTarea> cambiarconfichero(const QVector<CambioTabla> &cambios, const AntesDeEscribir &antesdeescribir = {});
    // Adds one task that way; its id.
    IdTarea anadirconfichero(const Tarea &t);
    // Removes that way every task for which quita is true; how many.
    int quitarconfichero(const std::function<bool(const Tarea &)> &quita);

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
    void cambiado();

    std::function<QDateTime()> reloj_;
    QString fichero_;
    bool cargada_ = false;
    bool pendiente_ = false;
    // Row 0 unused, as filaslista counts; the three run in parallel.
    QVector<Taviso> textos_ = QVector<Taviso>(1);
    QVector<Tarea> tipadas_ = QVector<Tarea>(1);
    QVector<IdTarea> ids_ = QVector<IdTarea>(1);
    QHash<IdTarea, int> posicion_;  // id -> row (1..size())
};
