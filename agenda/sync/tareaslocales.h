// What the sync asks of the local tasks: read them all, then apply its
// changes by id in one go. The task file and the program's task table each
// stand behind it.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>
#include <optional>

// An id valid from one leer to the aplicar that follows it.
using IdLocal = qint64;

struct TareaLocal {
    IdLocal id = 0;
    Taviso tarea;
    bool operator==(const TareaLocal &) const = default;
};

struct CambioLocal {
    enum Tipo { Alta, Cambio, Baja } tipo = Alta;
    IdLocal id = 0;  // Cambio and Baja
    Taviso antes;    // Cambio and Baja: the task as leer gave it
    Taviso despues;  // Alta and Cambio
};

// What the task file's bytes are known by (SHA-256).
QByteArray huellatareas(const QByteArray &bytes);
// The huella of the file at path now (of no bytes when there is none).
QByteArray huellafichero(const QString &path);

class TareasLocales {
public:
    // Told, before the task file is written, its huella now and the one it
    // will have; false stops the write.
    using AntesDeEscribir = std::function<bool(const QByteArray &antes, const QByteArray &despues, QString &error)>;

    virtual ~TareasLocales() = default;
    // Every task. False with error when they cannot be read.
    virtual bool leer(QVector<TareaLocal> &tareas, QString &error) = 0;
    // All the changes or none: false with error, and nothing changed, when
    // they cannot be kept (the tasks changed since leer, a write failed).
    virtual bool aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes = {}) = 0;
    // The huella of the task file now.
    virtual QByteArray huella() const = 0;
};

// A task as the sync sees it: the task file's six fields and its details
// (the event's alarm offset, series end, interval, exceptions and length),
// and for a series the occurrences finished (aviso's hechas, which the table
// keeps apart from the task).
Taviso paralasync(const Taviso &t, const EstadoAviso &aviso = {});
// The task id of tabla as the sync sees it (null when there is none).
std::optional<Taviso> paralasync(const TablaTareas &tabla, IdTarea id);
// A change of the sync as the table takes it: the task without its finished
// occurrences, which go to its alarm's state when the change alters them.
CambioTabla paratabla(const CambioLocal &c);

// The table leidas (as leer gave it, ids 1..n) with the changes applied:
// changed rows in place, removed rows out, new ones at the end. False with
// error when a change names a row that is not there or not as it was read.
bool concambios(const QVector<Taviso> &leidas, const QVector<CambioLocal> &cambios, QVector<Taviso> &final,
                QString &error);

// The sync's changes as the task table takes them (cambiarconfichero). False
// with error when a change names a task the table does not hold as it was read.
bool cambiosdetabla(const TablaTareas &tabla, const QVector<CambioLocal> &cambios, QVector<CambioTabla> &paratabla,
                    QString &error);
// A task table's cambiarconfichero hook for antes: told the file's huella now
// and the one the bytes written will have.
TablaTareas::AntesDeEscribir antesdeescribir(const TareasLocales &locales, const TareasLocales::AntesDeEscribir &antes);

// The task file itself, when no program holds it: read into a task table of
// its own (ids are that table's); aplicar writes the file once, through the
// table, and refuses when the file changed on disk since leer.
class FicheroTareas : public TareasLocales {
public:
    // reloj: places two-digit years, as the program's clock does.
    FicheroTareas(const QString &path, std::function<QDateTime()> reloj) : path_(path), reloj_(std::move(reloj)) {}
    bool leer(QVector<TareaLocal> &tareas, QString &error) override;
    bool aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes = {}) override;
    QByteArray huella() const override { return huellafichero(path_); }

private:
    bool cargar(QVector<TareaLocal> &tareas, QString &error);
    QString path_;
    std::function<QDateTime()> reloj_;
    std::unique_ptr<TablaTareas> tabla_;  // as leer read the file
    // What leer gave without reading the table (the files' bytes as an
    // earlier read in this process found them): aplicar reads it then, and
    // it must give the same.
    std::optional<QVector<TareaLocal>> sinleer_;
    bool existia_ = false;
};
