// What the last sync left: which event each synced task is (UID, href,
// ETag), the event as the server had it and the task as both sides had it
// then, and the collection's sync token. Kept in a file of its own beside
// the task file, so the task file keeps its format, and so a change made
// here can be told from one made on the server.
//
// A sync in progress adds to it, line by line, in a journal beside it
// (written before and after each write to the server): a sync killed at any
// point finds every event it had sent, and the task each one stands for.
#pragma once

#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QDate>
#include <QString>
#include <QVector>

#include <functional>

// A task here that the event's version en already holds (both sides' changes
// merged): the task here is to become en. Until the task file is written with
// it, this says that the task here is behind, not changed.
struct Atrasada {
    Taviso aqui;
    Taviso en;
    bool operator==(const Atrasada &) const = default;
};

struct EntradaSync {
    QString href;     // absolute URL of the event
    QByteArray uid;
    QByteArray etag;  // empty: a write not yet confirmed (the server may or may not have it)
    QByteArray ics;   // the calendar object as last sent or read
    Taviso tarea;     // the task as last synced
    // Other texts the task may have here: one being sent when the sync
    // stopped, or one changed here while the sync ran.
    QVector<Taviso> otras;
    // Texts the task may still have here that a version sent already holds.
    QVector<Atrasada> atrasadas;
    // The event is not yet a task here (the server's side of a conflict):
    // missing here is no deletion.
    bool faltaaqui = false;
    bool oculto = false;  // an object the agenda cannot show (no event): left alone
    // The server refused to store this task (rechazada) and said why: it is
    // not sent again until it changes.
    QString rechazo;
    Taviso rechazada;

    bool operator==(const EntradaSync &) const = default;
};

struct EstadoSync {
    QString coleccion;  // the calendar these entries belong to
    QByteArray token;   // sync-collection token; empty: list everything
    bool sincronizable = false;  // the calendar offers sync-collection
    bool conocido = false;       // sincronizable has been asked
    // The day the server's whole listing was last compared with the state
    // (a server may forget what its tokens name).
    QDate comprobado;
    // Written by a sync that reads the task's details from its event (an
    // older program's state keeps tasks without them).
    bool condetalles = false;
    QVector<EntradaSync> entradas;
    // The events this program's syncs deleted from the server lately (the
    // newest last, at most kMaxBorradas): a task brought back ("Deshacer")
    // goes back as the same event, under its UID.
    QVector<EntradaSync> borradas;

    // Set only while the task file is being written at the end of a sync:
    // the task file's huella before and after that write, and the state to
    // go back to if the file does not show it written, with its token (the
    // tasks changed by that write are among its entries' otras).
    QByteArray huellaantes, huelladespues;
    QVector<EntradaSync> previas;
    QByteArray tokenprevio;
    // The journal this file already holds (its lines are not read again),
    // and those of earlier syncs it holds too (a state written whole while
    // their lines were still in the journal). Once read, plegados names the
    // syncs whose lines the journal holds: written whole, the state holds them.
    QByteArray diario;
    QVector<QByteArray> plegados;
    // Pair new events by content once: the task file may hold them already
    // (a sync stopped while writing it).
    bool recuperar = false;
    // The task file's write was announced in the journal (huellaantes,
    // huelladespues, tokenprevio from there; previas: the entries read).
    bool pordiario = false;

    bool operator==(const EstadoSync &) const = default;
};

// The most deleted events remembered.
constexpr int kMaxBorradas = 200;

// The most syncs whose journal lines a state names as held.
constexpr int kMaxPlegados = 200;

// The largest state file read.
constexpr qint64 kMaxEstadoSync = 256 * 1024 * 1024;

// The journal's path beside the state file's.
QString diariode(const QString &ficheroestado);

// Reads the state at path, with its journal. A missing file is an empty
// state. False with error when the file cannot be read or is not one of ours.
bool cargarestado(const QString &path, EstadoSync &e, QString &error);
// Settles a state left by a sync stopped while writing the task file, given
// the task file's huella now: the state before that write when the file
// does not show it done. True when it changed e.
bool resolverestado(EstadoSync &e, const QByteArray &huella);
// What the program does once it has read the task file (whose huella is
// given), before the user can change a task: the state settled and its
// journal folded in. False with error when the state cannot be read or
// written.
bool abrirestado(const QString &path, const QByteArray &huella, QString &error);
// Writes it atomically (the old file stays whole until the new one is), read
// and write for the user only, and ends its journal (unless findiario is
// false: its lines up to e's are then skipped when read, and the caller ends
// it with cerrardiario).
bool guardarestado(const QString &path, const EstadoSync &e, QString &error, bool findiario = true);
// A sync's end, written as what changed: one line in the journal (its
// entries as they now are, those gone, the token...) that takes the state
// from antes (as it was read when the sync began, its journal included) to
// e; tocadas: the entries this sync's own lines named. False, with nothing
// written, when the journal has grown enough for the state to be written
// whole instead (guardarestado), or when the line could not be written
// (error then says why).
bool anotarfin(const QString &ficheroestado, const EstadoSync &antes, const EstadoSync &e,
               const QSet<QString> &tocadas, QString &error);
// Takes the journal's first bytes out (those a state written since holds),
// keeping the lines added after them.
bool cerrardiario(const QString &ficheroestado, qint64 bytes, QString &error);
// The journal's size now.
qint64 tamanodiario(const QString &ficheroestado);

// The UID of the synced event each task is (found as the state last saw
// it, or as its journal has it since); empty for a task never synced. For
// the calendar export: the same event there as on the server.
std::function<QByteArray(const Taviso &)> uidsdesync(const QString &ficheroestado);

// The tasks the server refused to store, by their text, with the server's
// words (shown on the task).
QHash<QString, QString> rechazosdesync(const QString &ficheroestado);

// What the program tells the sync of an edit here (the task file has no
// identifiers): a task changed from antes to despues is still the same
// event, also when its text changed. Nothing when nothing was ever synced.
bool anotarcambiolocal(const QString &ficheroestado, const Taviso &antes, const Taviso &despues, QString &error);

// Why a write failed (errno), in words for the user ("no queda espacio en el disco").
QString motivoescritura(int numero);

// Whether a sync may write in the folder: not on a read-only disk, one this
// process may not write, nor one with no room left (a sync writes its
// journal as it goes). False with the reason in words.
bool carpetaescribible(const QString &carpeta, QString &motivo);

// Lines added to a state file's journal while a sync runs. Each line reaches
// the system before the call returns, so a killed program leaves it whole.
class DiarioSync {
public:
    // The journal of the state file at path, for a state whose journal id
    // is id (one per sync).
    DiarioSync(const QString &ficheroestado, const QByteArray &id);
    // The entry as it now is (found again by its href).
    bool poner(const EntradaSync &e, QString &error);
    // The entry is gone.
    bool quitar(const QString &href, QString &error);
    // A task changed here from antes to despues: the entry of antes finds it
    // by despues too.
    bool cambiolocal(const Taviso &antes, const Taviso &despues, QString &error);
    // The task file is about to be written (its huella before and after),
    // with the changes of a sync whose token was token: until it shows them
    // written, the state stands as the journal left it.
    bool pendiente(const QByteArray &antes, const QByteArray &despues, const QByteArray &token, QString &error);

    // One line as it is; adisco: on the disk (not only the system) before
    // the call returns.
    bool escribir(const QByteArray &linea, QString &error, bool adisco = false);

private:
    QString path_;
    QByteArray id_;
};
