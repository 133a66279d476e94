#include "agenda/sync/deposito.h"

#include <QMutex>
#include <QThread>

#include <qt6keychain/keychain.h>

#include <chrono>
#include <future>
#include <memory>

namespace {

// The store may ask the user to unlock it: long enough for that, never for ever.
constexpr auto kEspera = std::chrono::seconds(30);
const QString kServicio = QStringLiteral("brunavelo");

struct Resultado {
    bool ok = false;
    QString texto;  // the password read, or why it failed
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

// Runs one job on the store's thread and waits for its end.
Resultado correr(const std::function<QKeychain::Job *()> &hacer,
                 const std::function<QString(QKeychain::Job *)> &leido = {})
{
    auto promesa = std::make_shared<std::promise<Resultado>>();
    std::future<Resultado> fin = promesa->get_future();
    QObject *contexto = new QObject;
    contexto->moveToThread(hilo());
    QMetaObject::invokeMethod(contexto, [contexto, hacer, leido, promesa] {
        QKeychain::Job *j = hacer();
        j->setAutoDelete(true);
        j->setInsecureFallback(false);
        QObject::connect(j, &QKeychain::Job::finished, contexto, [contexto, leido, promesa](QKeychain::Job *j) {
            Resultado r;
            r.ok = j->error() == QKeychain::NoError;
            r.texto = r.ok ? (leido ? leido(j) : QString()) : motivo(j);
            promesa->set_value(r);
            contexto->deleteLater();
        });
        j->start();
    }, Qt::QueuedConnection);
    if (fin.wait_for(kEspera) != std::future_status::ready)
        return {false, QStringLiteral("el depósito de contraseñas no respondió")};
    return fin.get();
}

} // namespace

namespace deposito {

bool guardar(const QString &cuenta, const QString &clave, QString &error)
{
    const Resultado r = correr([cuenta, clave] {
        auto *j = new QKeychain::WritePasswordJob(kServicio);
        j->setKey(cuenta);
        j->setTextData(clave);
        return j;
    });
    if (!r.ok)
        error = r.texto;
    return r.ok;
}

bool leer(const QString &cuenta, QString &clave, QString &error)
{
    const Resultado r = correr(
        [cuenta] {
            auto *j = new QKeychain::ReadPasswordJob(kServicio);
            j->setKey(cuenta);
            return j;
        },
        [](QKeychain::Job *j) { return static_cast<QKeychain::ReadPasswordJob *>(j)->textData(); });
    if (!r.ok)
        error = r.texto;
    else
        clave = r.texto;
    return r.ok;
}

bool borrar(const QString &cuenta, QString &error)
{
    const Resultado r = correr([cuenta] {
        auto *j = new QKeychain::DeletePasswordJob(kServicio);
        j->setKey(cuenta);
        return j;
    });
    if (!r.ok && !r.texto.contains(QStringLiteral("no guarda")))
        error = r.texto;
    return r.ok || error.isEmpty();
}

} // namespace deposito
