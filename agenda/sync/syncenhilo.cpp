/*
 * Runs one sync's server work on a QThread of its own. empezar wraps the caller's copy of the
 * tasks in Instantanea, whose leer hands that copy back and whose aplicar always refuses, and
 * passes it to prepararcon. Progress is emitted from the worker. When prepararcon returns, a
 * queued call back on this object's thread joins and deletes the thread, clears hilo_ and emits
 * preparado, so enmarcha is already false when listeners hear of it.
 */
#include "agenda/sync/syncenhilo.h"

namespace {

// The tasks as they were when the sync started; nothing is written here:
// the caller's thread does that.
class Instantanea : public TareasLocales {
public:
    Instantanea(const QString &fichero, const QVector<TareaLocal> &tareas) : fichero_(fichero), tareas_(tareas) {}
    bool leer(QVector<TareaLocal> &tareas, QString &) override
    {
        tareas = tareas_;
        return true;
    }
    bool aplicar(const QVector<CambioLocal> &, QString &error, const AntesDeEscribir &) override
    {
        error = QStringLiteral("Las tareas se cambian en la ventana.");
        return false;
    }
    QByteArray huella() const override { return huellafichero(fichero_); }

private:
    QString fichero_;
    QVector<TareaLocal> tareas_;
};

} // namespace

SyncEnHilo::SyncEnHilo(QObject *parent) : QObject(parent) {}

SyncEnHilo::~SyncEnHilo()
{
    if (hilo_) {
        parada_ = true;
        hilo_->wait();
        delete hilo_;
    }
}

bool SyncEnHilo::empezar(const AjustesSync &a, const QString &ficheroajustes, const QString &ficheroestado,
                         const QString &fichero, const QVector<TareaLocal> &instantanea,
                         std::function<QDateTime()> reloj, const ModoSync &modo)
{
    if (hilo_)
        return false;
    auto ronda = std::make_shared<RondaSync>();
    ModoSync m = modo;
    // The worker shares parada_ through this pointer, so the destructor's store can ask
    // prepararcon to stop before it waits for the thread.
    m.parada = &parada_;
    hilo_ = QThread::create([=, this] {
        Instantanea locales(fichero, instantanea);
        const bool ok = prepararcon(a, ficheroajustes, locales, ficheroestado, reloj, *ronda,
                                    [this](int hechos, int total) { emit progreso(hechos, total); }, m);
        QMetaObject::invokeMethod(this, [this, ronda, ok] {
            // The worker posts this call as its last step, so wait only waits for its lambda to
            // finish; ronda, a shared_ptr, keeps the result alive across the two threads.
            hilo_->wait();
            delete hilo_;
            hilo_ = nullptr;
            emit preparado(ronda, ok);
        }, Qt::QueuedConnection);
    });
    hilo_->setObjectName(QStringLiteral("sincronizar"));
    hilo_->start();
    return true;
}
