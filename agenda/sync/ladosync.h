// The agenda's side of the sync. The sync runs off the main thread (see
// SyncEnHilo) on a copy of the task table; at its end, back here, its changes
// go into the table by task id, merged with whatever changed meanwhile (an
// edit, a postponed alarm, a task from D-Bus: all kept). Edits made here are
// told to the sync's state, so a task whose text changed stays its event.
// Plain QtCore: it speaks through the Agenda's signals.
#pragma once

#include "agenda/sync/sincronizador.h"
#include "agenda/sync/syncenhilo.h"

#include <QHash>
#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>

class Agenda;

class LadoSync : public QObject {
public:
    explicit LadoSync(Agenda &agenda);
    // The state is on disk before the program ends.
    ~LadoSync() override;

    void sincronizar(bool desdelaventana, bool permitirbajas, bool reenviar);
    void sincronizarpedida(bool periodica);
    bool sincronizando() const { return hilo_.enmarcha() || escribiendo_; }
    void abrir();
    void contestarborrar(bool borrar);
    QString pendiente() const { return pendiente_; }

private:
    // The sync's thread is done: its changes into the table, the state
    // written, and the user told (or asked).
    void terminar(const std::shared_ptr<RondaSync> &r, bool ok);
    void escribirestado(const EstadoSync &st);
    void acabarestado();
    QString ficheroestado() const;
    // The table seen again (loaded, sorted, many removed).
    void mirar();
    // An edit here, told to the sync's state.
    void editada(IdTarea id);

    Agenda &agenda_;
    SyncEnHilo hilo_;
    QVector<TareaLocal> copia_;     // the table as the running sync copied it
    bool desdelaventana_ = false;   // started by "Sincronizar ahora": a question may be asked
    bool periodica_ = false;
    bool aplicando_ = false;        // the sync is changing the table
    QString pendiente_;             // deletions to confirm, said to D-Bus callers
    bool perdidas_ = false;         // of those, some the server may have lost
    QHash<IdTarea, Taviso> vistas_;  // the tasks as last seen, for telling edits to the state
    QThread *escribiendo_ = nullptr;  // the state of the last sync, being written
    std::atomic<bool> escrito_{false};
    QString errorescrito_;  // set by that thread before it ends
    qint64 hasta_ = 0;      // the journal's bytes that state holds
};
