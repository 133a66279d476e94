/*
 * Builds the agenda's parts in the order each needs the last and hands every sync request to the
 * LadoSync side. The table comes first, and the saving and the marks hold references to it.
 * LadoSync gets the whole agenda, so it is made last.
 */
#include "agenda/core/agenda.h"

#include "agenda/core/guardadotareas.h"
#include "agenda/core/marcas.h"
#include "agenda/core/tablatareas.h"
#include "agenda/sync/ladosync.h"

Agenda::Agenda(std::function<Reloj()> reloj, QObject *parent)
    : QObject(parent), reloj_(std::move(reloj))
{
    // reloj_() gives the current clock function, and the trailing () reads it. Each question the
    // table asks sees the clock as it is now, including after a test swaps it.
    tareas_ = new TablaTareas([this] { return reloj_()(); }, this);
    guardado_ = new GuardadoTareas(*tareas_, this);
    marcas_ = new MarcasAgenda(*tareas_, [this] { return reloj_()().date(); }, this);
    lado_ = new LadoSync(*this);
}

// The sync's side goes first: it waits for its state to be on disk, and
// follows the table until then.
Agenda::~Agenda() { delete lado_; }

bool Agenda::cargar(const QString &fichero)
{
    fichero_ = fichero;
    const bool leida = tareas_->cargar(fichero);
    // Runs whether or not the file was read. It comes after the table holds the tasks and before
    // anything else can change one.
    abrirsincronizacion();
    return leida;
}

void Agenda::sincronizar(bool desdelaventana, bool permitirbajas, bool reenviar)
{
    lado_->sincronizar(desdelaventana, permitirbajas, reenviar);
}

void Agenda::sincronizarpedida(bool periodica) { lado_->sincronizarpedida(periodica); }

bool Agenda::sincronizando() const { return lado_->sincronizando(); }

void Agenda::abrirsincronizacion() { lado_->abrir(); }

QString Agenda::pendiente() const { return lado_->pendiente(); }

void Agenda::contestarborrar(bool borrar) { lado_->contestarborrar(borrar); }
