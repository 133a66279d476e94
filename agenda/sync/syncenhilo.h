// One sync off the caller's thread: the network and the mapping of events
// run in a thread of their own (with its own network access), on a copy of
// the local tasks taken when it starts; what the sync brings here is then
// handed back to the caller's thread, which changes its tasks (by id,
// merged with whatever changed meanwhile: see registrarsync).
#pragma once

#include "agenda/sync/ajustessync.h"

#include <QObject>
#include <QThread>

#include <memory>

class SyncEnHilo : public QObject {
    Q_OBJECT
public:
    explicit SyncEnHilo(QObject *parent = nullptr);
    // Stops a sync still running, and waits for its thread.
    ~SyncEnHilo() override;

    // Starts a sync of the tasks copied in instantanea (whose file is
    // fichero) with the calendar of the settings; false when one runs.
    bool empezar(const AjustesSync &a, const QString &ficheroajustes, const QString &ficheroestado,
                 const QString &fichero, const QVector<TareaLocal> &instantanea, std::function<QDateTime()> reloj,
                 const ModoSync &modo = {});
    bool enmarcha() const { return hilo_ != nullptr; }

signals:
    // From the sync's thread, as it goes.
    void progreso(int hechos, int total);
    // The server's part is done (or failed: ronda->res says why); on the
    // caller's thread. Call registrarsync with it when it succeeded.
    void preparado(std::shared_ptr<RondaSync> ronda, bool ok);

private:
    QThread *hilo_ = nullptr;
    std::atomic<bool> parada_{false};
};
