/*
 * Saves the task table after it changes. A change of the table or of an alarm's state queues one
 * save for when the event loop next runs, and guardarahora carries it out; volcar saves at once
 * and clears the same programado_ flag, so a queued save that finds it clear does nothing. A burst
 * of changes therefore writes once.
 */
#include "agenda/core/guardadotareas.h"

#include "agenda/core/tablatareas.h"
#include "base/inifile.h"

#include <QTimer>

GuardadoTareas::GuardadoTareas(TablaTareas &tareas, QObject *parent) : QObject(parent), tareas_(tareas)
{
    const auto programar = [this] {
        // Nothing pending, or a save already queued: every signal in one pass of the event loop
        // shares the one timer.
        if (!tareas_.pendiente() || programado_)
            return;
        programado_ = true;
        QTimer::singleShot(0, this, [this] { guardarahora(); });
    };
    connect(&tareas_, &TablaTareas::cambiada, this, programar);
    // The alarm's state (a ring, a snooze) is on disk before the program can end too.
    connect(&tareas_, &TablaTareas::avisocambiado, this, programar);
}

bool GuardadoTareas::volcar()
{
    programado_ = false;
    if (!tareas_.pendiente() || !tareas_.cargada())
        return false;
    return tareas_.guardar();
}

void GuardadoTareas::guardarahora()
{
    if (!programado_)
        return;  // saved meanwhile
    programado_ = false;
    if (!tareas_.pendiente())
        return;
    if (!tareas_.cargada()) {
        if (!avisado_) {
            avisado_ = true;
            emit singuardar();
        }
        return;
    }
    try {
        tareas_.guardar();
    } catch (const FileWriteError &e) {
        emit fallido(QString::fromUtf8(e.what()));
    }
}
