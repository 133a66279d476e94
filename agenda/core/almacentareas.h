// The task table's files: the task file (the format of tareas.h), the
// details file beside it (detalles.h: each task's id, details and alarm
// state) and the bin of the last deletion. It reads them into rows and
// writes rows back, and remembers what is on disk, so a file whose bytes
// would not change is not written again. The rows, their ids and the
// signals are the table's (TablaTareas). Plain QtCore.
#pragma once

#include "agenda/core/detalles.h"
#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QString>
#include <QVector>

#include <functional>

// How long the last deletion can be undone.
constexpr int kDiasPapelera = 7;

// What the bin holds: the tasks of the last deletion.
struct Papelera {
    QDateTime cuando;  // invalid: empty
    // Each with the id it had; 0 when the bin's id cannot be one (it comes
    // back with a new id).
    QVector<QPair<IdTarea, Taviso>> tareas;
    QVector<EstadoAviso> avisos;  // each one's alarm state, in the same order
};

// What a load found: the task file's rows in its order, each with what the
// details file says of it.
struct TareasLeidas {
    QVector<Taviso> textos;  // each with its details
    QVector<IdTarea> ids;    // the details file's id of each; 0 when it names none
    QHash<IdTarea, EstadoAviso> avisos;
    // Past every id the details file (also one set aside) and the bin name:
    // a task put back from the bin finds its id free.
    IdTarea siguiente = 1;
    // The files are not as the program would write them: saved anew.
    bool pendiente = false;
    // The details file's entries are these very tasks' (they are then the
    // previous generation of the next save).
    bool suyas = false;
    // For the user: a details file set aside, details left behind.
    QString aviso;
};

// Sees the task file's bytes just before they are written; false stops the
// write with its error.
using AntesDeEscribirTareas = std::function<bool(const QByteArray &bytes, QString &error)>;

class AlmacenTareas {
public:
    // reloj: the program's clock (the bin's age, two-digit years).
    explicit AlmacenTareas(std::function<QDateTime()> reloj);

    // The task file last read.
    QString fichero() const { return fichero_; }

    // Reads the task file at path and its details file, and remembers path.
    // False when there is no task file (leidas untouched). Throws
    // std::runtime_error when the task file cannot be read (nothing is
    // remembered then). A details file that cannot be read is set aside
    // (".dañado") and said in leidas.aviso.
    bool leer(const QString &path, TareasLeidas &leidas);
    // The rows as the files now hold them, once a load gave each its id:
    // the entries the next save keeps as the previous generation.
    void leidas(const QVector<Taviso> &textos, const QVector<IdTarea> &ids, const QHash<IdTarea, EstadoAviso> &avisos);

    // Writes the details file, then the task file (each only when its bytes
    // change): rows 1..textos.size()-1 (row 0 unused), with their ids and
    // alarm states; siguiente is the next id. Throws FileWriteError when a
    // file cannot be written or would be one the next load refuses (the old
    // files are then left whole), std::runtime_error when antes says no.
    void escribir(const QVector<Taviso> &textos, const QVector<IdTarea> &ids, const QHash<IdTarea, EstadoAviso> &avisos,
                  IdTarea siguiente, const AntesDeEscribirTareas &antes = {});

    // ---- the bin ----
    QString ficheropapelera() const;
    // What the bin holds now (empty once kDiasPapelera days have passed),
    // each entry checked as any task that comes in.
    Papelera papelera() const;
    // Puts those tasks in the bin, in place of what it held, stamped now.
    // Throws std::runtime_error when it cannot be written.
    void guardarpapelera(const QVector<QPair<IdTarea, Taviso>> &tareas, const QVector<EstadoAviso> &avisos);
    // Throws FileWriteError when the bin cannot be removed.
    void vaciarpapelera();

private:
    // The details file's entries for rows textos (row 0 unused) with ids.
    static QVector<EntradaDetalles> entradas(const QVector<Taviso> &textos, const QVector<IdTarea> &ids,
                                             const QHash<IdTarea, EstadoAviso> &avisos);
    // Which entry of the details file belongs to each row read: its id,
    // details and alarm state go into leidas.
    void emparejar(const FicheroDetalles &fd, TareasLeidas &leidas);

    std::function<QDateTime()> reloj_;
    QString fichero_;
    // What is on disk: the task file's SHA-256, the details file's bytes
    // and entries (the entries are the previous generation of the next save).
    QByteArray huelladisco_;
    QByteArray detallesdisco_;
    QVector<EntradaDetalles> entradasdisco_;
};
