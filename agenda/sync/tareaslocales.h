// What the sync asks of the local tasks: read them all, then apply its
// changes by id in one go. The task file and the program's task table each
// stand behind it.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QDateTime>
#include <QString>
#include <QVector>

#include <functional>
#include <memory>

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

class TareasLocales {
public:
    virtual ~TareasLocales() = default;
    // Every task. False with error when they cannot be read.
    virtual bool leer(QVector<TareaLocal> &tareas, QString &error) = 0;
    // All the changes or none: false with error, and nothing changed, when
    // they cannot be kept (the tasks changed since leer, a write failed).
    virtual bool aplicar(const QVector<CambioLocal> &cambios, QString &error) = 0;
};

// The sync's changes as the task table takes them (cambiarconfichero). False
// with error when a change names a task the table does not hold as it was read.
bool cambiosdetabla(const TablaTareas &tabla, const QVector<CambioLocal> &cambios, QVector<CambioTabla> &paratabla,
                    QString &error);

// The task file itself, when no program holds it: read into a task table of
// its own (ids are that table's); aplicar writes the file once, through the
// table, and refuses when the file changed on disk since leer.
class FicheroTareas : public TareasLocales {
public:
    // reloj: places two-digit years, as the program's clock does.
    FicheroTareas(const QString &path, std::function<QDateTime()> reloj) : path_(path), reloj_(std::move(reloj)) {}
    bool leer(QVector<TareaLocal> &tareas, QString &error) override;
    bool aplicar(const QVector<CambioLocal> &cambios, QString &error) override;

private:
    QString path_;
    std::function<QDateTime()> reloj_;
    std::unique_ptr<TablaTareas> tabla_;  // as leer read the file
    bool existia_ = false;
};
