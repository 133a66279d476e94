#include "desktop/core/instancia.h"

#include <QDir>

TInstancia::TInstancia(const QString &carpetadatos)
    : ruta_(carpetadatos + QStringLiteral("/brunavelo.lock")), lock_(ruta_)
{
    QDir().mkpath(carpetadatos);
    // Never stale by age: a program may run for weeks. Only a holder that no
    // longer exists frees it.
    lock_.setStaleLockTime(0);
}

TInstancia::Resultado TInstancia::tomar()
{
    if (lock_.tryLock(0))
        return Mio;
    return lock_.error() == QLockFile::LockFailedError ? Otro : Imposible;
}

qint64 TInstancia::pid() const
{
    qint64 pid = 0;
    QString host, app;
    return lock_.getLockInfo(&pid, &host, &app) ? pid : 0;
}
