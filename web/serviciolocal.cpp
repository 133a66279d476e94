/*
 * Starts the helper translation program on demand and gives its address to callers. Callers queue
 * in esperando_ until the first line the helper writes to standard output is read as its address.
 * responde() then answers every waiting caller at once. The process is stopped by para(), which
 * the destructor also calls.
 */
#include "web/serviciolocal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

ServicioLocal::ServicioLocal(QObject *parent) : QObject(parent) {}

ServicioLocal::~ServicioLocal()
{
    para();
}

QString ServicioLocal::programa()
{
    const QString junto = QCoreApplication::applicationDirPath() + QStringLiteral("/brunavelo-traductor");
    if (QFileInfo(junto).isExecutable())
        return junto;
    return QStandardPaths::findExecutable(QStringLiteral("brunavelo-traductor"));
}

bool ServicioLocal::enmarcha() const
{
    return proceso_ && proceso_->state() == QProcess::Running && base_.isValid();
}

qint64 ServicioLocal::pid() const
{
    return proceso_ ? proceso_->processId() : 0;
}

// A running service answers at once. Otherwise the caller is queued, and only the call that finds
// no process starts one.
void ServicioLocal::pide(std::function<void(const QUrl &)> hecho)
{
    if (enmarcha()) {
        hecho(base_);
        return;
    }
    esperando_.append(std::move(hecho));
    if (proceso_)
        return;  // starting
    const QString p = programa();
    if (p.isEmpty()) {
        responde(QUrl());
        return;
    }
    proceso_ = new QProcess(this);
    proceso_->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    connect(proceso_, &QProcess::readyReadStandardOutput, this, [this] {
        // Once the address is known, later output is read and thrown away so it cannot build up.
        if (base_.isValid()) {
            proceso_->readAllStandardOutput();
            return;
        }
        linea_ += proceso_->readAllStandardOutput();
        const qsizetype fin = linea_.indexOf('\n');
        if (fin < 0)
            return;
        const QUrl u(QString::fromUtf8(linea_.left(fin)).trimmed());
        linea_.clear();
        // A first line without a host stops the process, and every waiting caller gets an invalid
        // address.
        if (u.isValid() && !u.host().isEmpty()) {
            responde(u);
        } else {
            para();
            responde(QUrl());
        }
    });
    connect(proceso_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError e) {
        // Only a failed start is handled here; a process that ran and ended is handled in
        // finished.
        if (e == QProcess::FailedToStart) {
            proceso_->deleteLater();
            proceso_ = nullptr;
            responde(QUrl());
        }
    });
    connect(proceso_, &QProcess::finished, this, [this] {
        // It may be started again when next needed.
        base_ = QUrl();
        proceso_->deleteLater();
        proceso_ = nullptr;
        responde(QUrl());
    });
    proceso_->start(p, {QStringLiteral("--child"), QStringLiteral("--port"), QStringLiteral("0")});
}

void ServicioLocal::responde(const QUrl &base)
{
    base_ = base;
    // The list is taken out before the calls, so a callback that calls pide() again queues afresh.
    const auto esperando = std::exchange(esperando_, {});
    for (const auto &h : esperando)
        h(base);
}

void ServicioLocal::para()
{
    if (!proceso_)
        return;
    QProcess *p = proceso_;
    proceso_ = nullptr;
    base_ = QUrl();
    // Disconnected first, so its finished signal cannot reach responde() or the cleared proceso_.
    p->disconnect(this);
    // Closing its input asks it to end; it gets a moment to end its pipelines.
    p->closeWriteChannel();
    // This blocks for at most 3 + 2 + 1 = 6 seconds in all.
    if (!p->waitForFinished(3000)) {
        p->terminate();
        if (!p->waitForFinished(2000))
            p->kill();
        p->waitForFinished(1000);
    }
    delete p;
}
