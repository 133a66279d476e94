// The task table: every task of the program, in table order, each with an id
// that stays with it from run to run. Through its storage (AlmacenTareas:
// the task file in the format of tareas.h, unchanged, and the details file
// beside it, detalles.h: the ids, each task's details and its alarm's state)
// it is the only writer of those files: it loads them, and saves them when asked (see GuardadoTareas, which asks after every
// change) or, for the changes that must be on disk before they count, writes
// the files first and then changes itself (cambiarconfichero). The program
// reads tasks typed (Tarea); each is also kept as the file wrote it, so an
// unchanged task is saved byte for byte and a date the program cannot read
// survives. Changes go by id; a signal follows each.
//
// The tasks the user deletes go to a bin beside the task file first (the
// last deletion, for kDiasPapelera days): deshacer puts them back with their
// ids. Plain QtCore.
#pragma once

#include "agenda/core/almacentareas.h"
#include "agenda/core/detalles.h"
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
    Detalles detalles;

    bool operator==(const Tarea &) const = default;
    bool repite() const { return periodicidad != Periodicidad::Eventual; }
};

// The typed task of a file record; anoactual places two-digit years.
Tarea tareadetextos(const Taviso &t, int anoactual);
// The file record of a typed task: dates "dd/MM/yy" (empty when invalid),
// times "hh:mm" ("  :  " when invalid), flags "X" or " ".
Taviso textosdetarea(const Tarea &t);
// The periodicity a file's letter says (an unknown letter: Eventual).
Periodicidad leerperiodicidad(const QString &texto);
// The time of a task's "hh:mm" text, blanks allowed for missing digits:
// invalid when it holds no digit or is not a time.
QTime leerhoratarea(const QString &hora);

// ---- the rules people make on phones, set on a task ----
// Each sets the task's periodicity and its details' rule (interval, end and
// exceptions stay), and moves its date to the first day of the rule on or
// after it, so that the series starts on one of its days. False, with the
// task unchanged, when the task has no date or the rule is out of range.
// Weekly on the weekdays of dias (diabit: 1 Monday .. 7 Sunday): "los
// viernes y sábados" is diabit(5) | diabit(6).
bool repetirsemanal(Tarea &t, int dias);
// Monthly on the nth weekday (1..5, or from the end -1..-5) of diasemana
// (1 Monday .. 7 Sunday): "el primer lunes" is (1, 1), "el último viernes" (-1, 5).
bool repetirmensualsemana(Tarea &t, int posicion, int diasemana);
// Monthly on day dia of the month (1..31, or from the end: -1 the last day).
bool repetirmensualdia(Tarea &t, int dia);

// One change for cambiarconfichero, in the file's own terms.
struct CambioTabla {
    enum Tipo { Alta, Cambio, Baja } tipo = Alta;
    IdTarea id = 0;    // Cambio and Baja; Alta: the id it is to have (0: a new one)
    Taviso registro;   // Alta and Cambio: the task as the file is to hold it
    EstadoAviso aviso; // Alta: its alarm's state
    // Alta and Cambio: the occurrences done, when the change says them (the
    // sync brings them from the server); absent: as they were.
    std::optional<QVector<QDate>> hechas;
};

class TablaTareas : public QObject {
    Q_OBJECT
    friend class CabidaTareas;

public:
    // reloj: the program's clock, required; its year places two-digit years.
    explicit TablaTareas(std::function<QDateTime()> reloj, QObject *parent = nullptr);

    // ---- the file ----

    // Reads the task file at path, and its details file, and remembers path.
    // False, with the table unchanged, when there is no task file (the table
    // then counts as read: the next save creates the file). Throws
    // std::runtime_error when the task file cannot be read: the table is
    // unchanged, and stays unsaveable when it was never read. Each task gets
    // its id and details from the details file; one it has no entry for gets
    // a new id. A details file that cannot be read is set aside (".dañado"),
    // and said in aviso(): the tasks load all the same. Nothing is pending
    // after it, unless the file was in another form than the program writes.
    bool cargar(const QString &path);
    // What the last load has to tell the user (a details file set aside,
    // details of tasks changed by hand left behind); empty when nothing.
    QString aviso() const { return aviso_; }
    // Has the task file been read (or found missing)? Only then is it saved.
    bool cargada() const { return cargada_; }
    // The file cargar read.
    QString fichero() const { return almacen_.fichero(); }
    // Does the table hold changes the file lacks?
    bool pendiente() const { return pendiente_; }
    // Writes the table to the file cargar read (and its details file),
    // atomically, whether or not anything is pending; a file whose bytes
    // would not change is not written again. False, without writing, when
    // the table was never read; throws FileWriteError (see guardarfichero)
    // when it cannot be written, the old files left whole and the changes
    // still pending.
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

    // Does an occurrence of the task start on date d (the occurrence rule of tareas.h)?
    bool ocurre(IdTarea id, const QDate &d) const;
    // The tasks list l shows for date d, in table order (the week list: the
    // week of today, a task once for each of its days it is under way).
    QVector<IdTarea> lista(Lista l, const QDate &d) const;
    // The same, each with the day it is listed on (invalid: no particular day).
    QVector<QPair<IdTarea, QDate>> listadias(Lista l, const QDate &d) const;
    // The task's line in the day list of list l (see lineadia), for its occurrence on dia when given.
    QString linea(IdTarea id, Lista l, const QDate &dia = {}) const;
    // The tasks whose date the program cannot read, in table order, each with
    // its date as the file writes it (empty when it has none).
    QVector<QPair<IdTarea, QString>> fechasilegibles() const;
    // The ids whose text holds buscado (see contienetexto), in table order.
    QVector<IdTarea> buscar(const QString &buscado) const;
    // The year of the table's clock: it places two-digit years.
    int anoactual() const;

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
    // An armed task's alarm counts from the start of this minute (see EstadoAviso).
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

    // ---- the alarm's state ----
    // Kept beside the task file; a change emits avisocambiado and is saved
    // as the table's changes are. An empty state for a task without one.
    const EstadoAviso &aviso(IdTarea id) const;
    // The last ring of a recurring task's alarm.
    void ponersonada(IdTarea id, const QDateTime &cuando);
    // An occurrence snoozed until cuando (invalid: the snooze is over).
    void aplazar(IdTarea id, const QDateTime &cuando, const QDate &ocurrencia);
    // One occurrence of a recurring task done: the series goes on; a pending
    // snooze of that occurrence is over. The lists show it: cambiada() too.
    void terminarocurrencia(IdTarea id, const QDate &ocurrencia);
    // Was that occurrence marked done?
    bool hecha(IdTarea id, const QDate &ocurrencia) const;
    // The last occurrence marked done; invalid when none.
    QDate ultimahecha(IdTarea id) const;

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
    using AntesDeEscribir = AntesDeEscribirTareas;
    QVector<IdTarea> cambiarconfichero(const QVector<CambioTabla> &cambios, const AntesDeEscribir &antesdeescribir = {});
    // Adds one task that way; its id.
    IdTarea anadirconfichero(const Tarea &t);
    // Removes that way every task for which quita is true; how many.
    int quitarconfichero(const std::function<bool(const Tarea &)> &quita);

    // ---- deleting with a way back ----
    // Removes the tasks that way, having put them in the bin first (in place
    // of what it held). Throws as cambiarconfichero, and std::runtime_error
    // when the bin cannot be written; the table is then unchanged.
    int borrar(const QVector<IdTarea> &ids);
    // What the bin holds now (empty once kDiasPapelera days have passed).
    Papelera papelera() const;
    // Puts the tasks of the bin back, with their ids, the file first, and
    // empties it; how many came back. A task whose id another task has now
    // comes back with a new id. Throws as cambiarconfichero.
    int deshacer();

signals:
    void anadida(IdTarea id);
    void modificada(IdTarea id);
    void quitada(IdTarea id);
    // The whole table changed: loaded, sorted or several tasks removed.
    void recargada();
    // After any change of the table, once per change.
    void cambiada();
    // A task's alarm state changed (nothing the lists show).
    void avisocambiado(IdTarea id);
    // The bin was filled or emptied.
    void papeleracambiada();

private:
    // A new id; dados: ids given in the change being made, not in the table yet.
    IdTarea nuevoid(const QVector<IdTarea> &dados = {});
    void reindexar();
    void cambiado();
    // Stamps an armed task's alarm as counting from the start of this
    // minute: a recurring one when it was not armed and recurring before, a
    // one-off one when it was not armed before or its moment moved.
    void armar(IdTarea id, const Tarea *antes, const Tarea &ahora);

    std::function<QDateTime()> reloj_;
    AlmacenTareas almacen_;
    bool cargada_ = false;
    bool pendiente_ = false;
    // Row 0 unused, as filaslista counts; the three run in parallel.
    QVector<Taviso> textos_ = QVector<Taviso>(1);
    QVector<Tarea> tipadas_ = QVector<Tarea>(1);
    QVector<IdTarea> ids_ = QVector<IdTarea>(1);
    QHash<IdTarea, int> posicion_;  // id -> row (1..size())
    QHash<IdTarea, EstadoAviso> avisos_;
    IdTarea siguiente_ = 1;
    QString aviso_;
};

// Whether the task file and its details file would still take more tasks,
// for what adds many at once (an import) and must know while it reads them,
// long before a save would refuse them (kMaxFichero, kMaxDetalles,
// kMaxEntradasDetalles). Made on the window's thread (it shares the table's
// data, copying nothing), used on any one. It counts a new task's id and
// alarm stamp at their largest: tasks within a few dozen bytes each of a
// limit are refused.
class CabidaTareas {
public:
    explicit CabidaTareas(const TablaTareas &tabla);
    // Counts one more task; false, with why for the user, when the files
    // would no longer take it. leido of total: how much of what brings the
    // tasks has been read, for how much all of it would take.
    bool anadir(const Taviso &t, qint64 leido, qint64 total, QString &error);

private:
    void contar();

    QVector<Taviso> textos_;
    QVector<IdTarea> ids_;
    QHash<IdTarea, EstadoAviso> avisos_;
    IdTarea siguiente_ = 1;
    bool contado_ = false;
    qint64 bytestareas_ = 0, bytesdetalles_ = 0;  // the table's, then with the new tasks
    qint64 nuevastareas_ = 0, nuevosdetalles_ = 0;  // the new tasks' alone
    qsizetype entradas_ = 0;
};
