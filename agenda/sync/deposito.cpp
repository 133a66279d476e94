#include "agenda/sync/deposito.h"

#include <QMutex>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

const QString kServicio = QStringLiteral("brunavelo");

// Long enough for the user to unlock the store, never for ever.
std::atomic<long long> gPlazo{30000};
// Jobs the store left unanswered past the bound and has not answered since.
std::atomic<int> gColgados{0};

struct Resultado {
    bool ok = false;
    QString texto;  // the password read, or why it failed
};

// One request: answered once, by the store or by the bound, whichever
// comes first. A late answer only says the store speaks again.
class Peticion {
public:
    explicit Peticion(std::function<void(const Resultado &)> dar) : dar_(std::move(dar)) {}
    void respuesta(const Resultado &r)
    {
        QMutexLocker l(&m_);
        if (colgada_) {
            colgada_ = false;
            --gColgados;
        }
        entregar(r);
    }
    void tarde()
    {
        QMutexLocker l(&m_);
        if (!dado_) {
            colgada_ = true;
            ++gColgados;
        }
        entregar({false, deposito::sinrespuesta()});
    }
    void rechazar()
    {
        QMutexLocker l(&m_);
        entregar({false, deposito::sinrespuesta()});
    }

private:
    void entregar(const Resultado &r)
    {
        if (dado_)
            return;
        dado_ = true;
        auto d = std::move(dar_);
        d(r);
    }
    QMutex m_;
    bool dado_ = false;
    bool colgada_ = false;
    std::function<void(const Resultado &)> dar_;
};

// The store's thread, for the program's whole run: its jobs need an event
// loop, and the desktop's library answers on the thread that asked.
QThread *hilo()
{
    static QMutex m;
    static QThread *h = nullptr;
    QMutexLocker l(&m);
    if (!h) {
        h = new QThread;
        h->setObjectName(QStringLiteral("deposito"));
        h->start();
        // Ended with the process: a store still answering must not hold the exit.
    }
    return h;
}

QString motivo(const QKeychain::Job *j)
{
    switch (j->error()) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no hay depósito de contraseñas en este escritorio");
    case QKeychain::AccessDeniedByUser:
    case QKeychain::AccessDenied:
        return QStringLiteral("el depósito de contraseñas no lo permite");
    case QKeychain::EntryNotFound:
        return QStringLiteral("el depósito no guarda esa contraseña");
    default:
        return QStringLiteral("el depósito de contraseñas falló (%1)").arg(j->errorString());
    }
}

using Hacer = std::function<QKeychain::Job *()>;
using Leer = std::function<QString(QKeychain::Job *)>;

// Starts one job on the store's thread; p hears its end. False when the
// store is known not to answer (nothing started).
bool lanzar(const Hacer &hacer, const Leer &leido, const std::shared_ptr<Peticion> &p)
{
    if (gColgados > 0)
        return false;
    QObject *contexto = new QObject;
    contexto->moveToThread(hilo());
    QMetaObject::invokeMethod(contexto, [contexto, hacer, leido, p] {
        QKeychain::Job *j = hacer();
        j->setAutoDelete(true);
        j->setInsecureFallback(false);
        QObject::connect(j, &QKeychain::Job::finished, contexto, [contexto, leido, p](QKeychain::Job *j) {
            Resultado r;
            r.ok = j->error() == QKeychain::NoError;
            r.texto = r.ok ? (leido ? leido(j) : QString()) : motivo(j);
            p->respuesta(r);
            contexto->deleteLater();
        });
        j->start();
    }, Qt::QueuedConnection);
    return true;
}

// Waits for the answer (bounded): for threads that may wait.
Resultado esperar(const Hacer &hacer, const Leer &leido = {}, const std::atomic<bool> *parada = nullptr)
{
    auto promesa = std::make_shared<std::promise<Resultado>>();
    std::future<Resultado> fin = promesa->get_future();
    auto p = std::make_shared<Peticion>([promesa](const Resultado &r) { promesa->set_value(r); });
    if (!lanzar(hacer, leido, p))
        return {false, deposito::sinrespuesta()};
    const auto hasta = std::chrono::steady_clock::now() + deposito::plazo();
    while (fin.wait_for(std::chrono::milliseconds(100)) != std::future_status::ready) {
        if (parada && *parada) {
            p->rechazar();  // not the store's fault: it may still answer
            break;
        }
        if (std::chrono::steady_clock::now() >= hasta) {
            p->tarde();
            break;
        }
    }
    return fin.get();
}

} // namespace

namespace depositointerno {

// Carries an answer from whichever thread gives it to the caller's context:
// a queued connection, which Qt drops when the context is destroyed.
class Contestador : public QObject {
    Q_OBJECT
signals:
    void listo(bool ok, const QString &texto);
};

} // namespace depositointerno

namespace {

using depositointerno::Contestador;

void preguntar(const Hacer &hacer, const Leer &leido, QObject *contexto, std::function<void(const Resultado &)> fin)
{
    auto *c = new Contestador;
    QObject::connect(c, &Contestador::listo, contexto, [fin](bool ok, const QString &t) { fin({ok, t}); },
                     Qt::QueuedConnection);
    c->moveToThread(hilo());
    auto p = std::make_shared<Peticion>([c](const Resultado &r) {
        emit c->listo(r.ok, r.texto);
        c->deleteLater();
    });
    if (!lanzar(hacer, leido, p)) {
        p->rechazar();  // queued: answered from the caller's event loop
        return;
    }
    // The bound runs on the caller's thread: a store thread stuck in a call
    // cannot hold it. Gone with the context, like the answer.
    QTimer::singleShot(deposito::plazo(), contexto, [p] { p->tarde(); });
}

Hacer escritura(const QString &cuenta, const QString &clave)
{
    return [cuenta, clave] {
        auto *j = new QKeychain::WritePasswordJob(kServicio);
        j->setKey(cuenta);
        j->setTextData(clave);
        return j;
    };
}

Hacer lectura(const QString &cuenta)
{
    return [cuenta] {
        auto *j = new QKeychain::ReadPasswordJob(kServicio);
        j->setKey(cuenta);
        return j;
    };
}

QString textoleido(QKeychain::Job *j) { return static_cast<QKeychain::ReadPasswordJob *>(j)->textData(); }

Hacer borrado(const QString &cuenta)
{
    return [cuenta] {
        auto *j = new QKeychain::DeletePasswordJob(kServicio);
        j->setKey(cuenta);
        return j;
    };
}

// Nothing kept is no failure of a deletion.
bool sinfallo(const Resultado &r) { return r.ok || r.texto.contains(QStringLiteral("no guarda")); }

} // namespace

namespace deposito {

std::chrono::milliseconds plazo() { return std::chrono::milliseconds(gPlazo.load()); }

void ponerplazo(std::chrono::milliseconds ms) { gPlazo = ms.count(); }

QString sinrespuesta() { return QStringLiteral("el depósito de contraseñas no respondió"); }

void guardar(const QString &cuenta, const QString &clave, QObject *contexto, Hecho hecho)
{
    preguntar(escritura(cuenta, clave), {}, contexto, [hecho](const Resultado &r) { hecho(r.ok, r.ok ? QString() : r.texto); });
}

void leer(const QString &cuenta, QObject *contexto, Leido hecho)
{
    preguntar(lectura(cuenta), textoleido, contexto, [hecho](const Resultado &r) {
        hecho(r.ok, r.ok ? r.texto : QString(), r.ok ? QString() : r.texto);
    });
}

void borrar(const QString &cuenta, QObject *contexto, Hecho hecho)
{
    preguntar(borrado(cuenta), {}, contexto, [hecho](const Resultado &r) {
        const bool ok = sinfallo(r);
        hecho(ok, ok ? QString() : r.texto);
    });
}

bool guardar(const QString &cuenta, const QString &clave, QString &error)
{
    const Resultado r = esperar(escritura(cuenta, clave));
    if (!r.ok)
        error = r.texto;
    return r.ok;
}

bool leer(const QString &cuenta, QString &clave, QString &error, const std::atomic<bool> *parada)
{
    const Resultado r = esperar(lectura(cuenta), textoleido, parada);
    if (!r.ok)
        error = r.texto;
    else
        clave = r.texto;
    return r.ok;
}

bool borrar(const QString &cuenta, QString &error)
{
    const Resultado r = esperar(borrado(cuenta));
    if (!sinfallo(r))
        error = r.texto;
    return sinfallo(r);
}

} // namespace deposito

#include "deposito.moc"
