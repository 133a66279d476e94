#include "desktop/core/instancia.h"

#include "base/guardar.h"
#include "base/motivos.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSysInfo>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A lock file of ours is a few short lines; more is not one.
constexpr qint64 kLeerComoMucho = 4096;
// A lock just created may not hold its lines yet.
constexpr int kRecienHecho = 2000;

// The name of a process's program, "" when it cannot be known.
QString nombreproceso(qint64 pid)
{
    const QFileInfo exe(QStringLiteral("/proc/%1/exe").arg(pid));
    QString destino = exe.symLinkTarget();
    // A program updated while it runs still runs.
    if (destino.endsWith(QLatin1String(" (deleted)")))
        destino.chop(10);
    if (!destino.isEmpty())
        return QFileInfo(destino).fileName();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    if (comm.open(QIODevice::ReadOnly))
        return QString::fromUtf8(comm.read(64)).trimmed();
    return {};
}

bool vivo(qint64 pid) { return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM); }

} // namespace

Instancia::Instancia(const QString &carpetadatos)
    : carpeta_(carpetadatos), ruta_(carpetadatos + QStringLiteral("/brunavelo.lock"))
{
    QDir().mkpath(carpetadatos);
}

Instancia::~Instancia()
{
    if (fd_ >= 0) {
        // Gone before it is let go: a start that finds the file finds it held.
        ::unlink(QFile::encodeName(ruta_).constData());
        ::close(fd_);
    }
    if (carpetafd_ >= 0)
        ::close(carpetafd_);
}

bool Instancia::cogercarpeta()
{
    if (carpetafd_ >= 0)
        return true;
    const int fd = ::open(QFile::encodeName(carpeta_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        motivo_ = motivoerrno(errno);
        return false;
    }
    int r;
    do
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    while (r != 0 && errno == EINTR);
    if (r != 0) {
        ::close(fd);
        return false;
    }
    carpetafd_ = fd;
    return true;
}

// The lock's lines: pid, program, host, machine, boot, as Qt's lock files
// have them (examinar reads the first three). Never synced to the disk: a
// start would wait for the disk for nothing, since a lock found after a
// crash or a power cut is taken over whatever it holds, and a running
// program's lock is known by the kernel's lock on it, not by its lines.
Instancia::Creado Instancia::crear()
{
    const QByteArray ruta = QFile::encodeName(ruta_);
    const int fd = ::open(ruta.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            return Ocupado;
        motivo_ = motivoerrno(errno);
        return Fallido;
    }
    tomardueno(fd, carpeta_);
    // A start looking at it (examinar) holds it shared for a moment; should
    // that last, the lines alone tell other starts that it is ours.
    for (int i = 0; i < 50 && ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK; ++i)
        QThread::usleep(200);
    const qint64 pid = QCoreApplication::applicationPid();
    const QByteArray lineas = QByteArray::number(pid) + '\n' + nombreproceso(pid).toUtf8() + '\n'
                              + QSysInfo::machineHostName().toUtf8() + '\n' + QSysInfo::machineUniqueId() + '\n'
                              + QSysInfo::bootUniqueId() + '\n';
    qsizetype escrito = 0;
    while (escrito < lineas.size()) {
        const ssize_t n = ::write(fd, lineas.constData() + escrito, size_t(lineas.size() - escrito));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full disk: a lock without its lines is no lock of ours.
            motivo_ = motivoerrno(n < 0 ? errno : EIO);
            ::unlink(ruta.constData());
            ::close(fd);
            return Fallido;
        }
        escrito += n;
    }
    fd_ = fd;
    return Hecho;
}

Instancia::Estado Instancia::examinar()
{
    pid_ = 0;
    struct stat st {};
    if (::lstat(QFile::encodeName(ruta_).constData(), &st) != 0)
        return errno == ENOENT ? Libre : Muerto;
    if (S_ISDIR(st.st_mode))
        return Carpeta;
    // A link, a pipe, a device: never made by a lock, and never opened (a
    // pipe would wait for a writer, /dev/zero never ends).
    if (!S_ISREG(st.st_mode))
        return Muerto;
    const int fd = ::open(QFile::encodeName(ruta_).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return Muerto;  // unreadable: not one a program of ours wrote
    // The program holding a lock also holds the kernel's lock on its file.
    const bool cogido = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    QByteArray texto(int(kLeerComoMucho), Qt::Uninitialized);
    const ssize_t n = ::read(fd, texto.data(), size_t(texto.size()));
    ::close(fd);
    texto.truncate(n > 0 ? int(n) : 0);

    // pid, program, host, as the lock writes them.
    const QList<QByteArray> lineas = texto.split('\n');
    bool ok = false;
    const qint64 pid = lineas.value(0).trimmed().toLongLong(&ok);
    if (ok && pid > 0)
        pid_ = pid;
    if (cogido)
        return Vivo;
    if (pid_ > 0) {
        const QString programa = QString::fromUtf8(lineas.value(1)).trimmed();
        const QString host = QString::fromUtf8(lineas.value(2)).trimmed();
        const bool aqui = host.isEmpty() || host == QSysInfo::machineHostName();
        // A live process of ours: running here under the name the lock
        // gives, and that name is this program's own.
        if (aqui && vivo(pid_) && !programa.isEmpty() && nombreproceso(pid_) == programa
            && programa == nombreproceso(QCoreApplication::applicationPid()))
            return Vivo;
        pid_ = 0;
        return Muerto;
    }
    // Lines still to come from a program that has just made it. The file's
    // stamp is the kernel's, so it is weighed against the kernel's own clock.
    timespec ahora{};
    clock_gettime(CLOCK_REALTIME, &ahora);
    const qint64 edad = (qint64(ahora.tv_sec) - qint64(st.st_mtim.tv_sec)) * 1000
                        + (qint64(ahora.tv_nsec) - qint64(st.st_mtim.tv_nsec)) / 1000000;
    return edad >= 0 && edad < kRecienHecho ? Nuevo : Muerto;
}

QString Instancia::apartar()
{
    // Kept whole under a free name beside it; the lock takes its place.
    const QString base = ruta_ + QStringLiteral(".carpeta");
    for (int i = 0; i < 100; ++i) {
        const QString destino = i == 0 ? base : base + QStringLiteral(".%1").arg(i);
        if (QFileInfo::exists(destino) || QFileInfo(destino).isSymLink())
            continue;
        if (::rename(QFile::encodeName(ruta_).constData(), QFile::encodeName(destino).constData()) == 0)
            return destino;
        return {};
    }
    return {};
}

Instancia::Resultado Instancia::tomar()
{
    const Resultado r = intentar();
    // Said on the spot: the program starts anyway, and this is the only
    // trace of what was done with the user's folder.
    if (!aviso_.isEmpty()) {
        std::fputs(QStringLiteral("brunavelo: %1\n").arg(aviso_).toLocal8Bit().constData(), stderr);
        std::fflush(stderr);
    }
    return r;
}

Instancia::Resultado Instancia::intentar()
{
    aviso_.clear();
    if (carpetafd_ >= 0) {
        pid_ = QCoreApplication::applicationPid();
        return Mio;
    }
    motivo_.clear();
    if (!cogercarpeta()) {
        if (!motivo_.isEmpty())
            return Imposible;
        // Held by a running program: the file says which, when it can.
        examinar();
        return Otro;
    }
    // The folder is this one's. An older version holds only the file.
    const Resultado r = intentarfichero();
    if (r == Otro) {
        ::close(carpetafd_);
        carpetafd_ = -1;
        return Otro;
    }
    pid_ = QCoreApplication::applicationPid();
    // Without the file the folder's lock still holds: the program runs,
    // and motivo() tells why it cannot write there.
    return Mio;
}

Instancia::Resultado Instancia::intentarfichero()
{
    QDeadlineTimer limite(3 * kRecienHecho);
    for (;;) {
        switch (examinar()) {
        case Vivo:
            return Otro;
        case Carpeta: {
            const QString destino = apartar();
            if (destino.isEmpty() && QFileInfo(ruta_).isDir()) {
                motivo_ = QStringLiteral("en su lugar hay una carpeta que no se puede apartar");
                return Imposible;
            }
            if (!destino.isEmpty())
                aviso_ = QStringLiteral("%1 era una carpeta; la he movido, con lo que tenga dentro, a %2.")
                             .arg(ruta_, destino);
            break;
        }
        case Muerto:
            // Removes the entry itself, never what a link points to.
            if (::unlink(QFile::encodeName(ruta_).constData()) != 0 && errno != ENOENT) {
                motivo_ = QStringLiteral("no se puede quitar el que dejó un programa que ya no está (%1)")
                              .arg(motivoerrno(errno));
                return Imposible;
            }
            break;
        case Nuevo:
            if (limite.hasExpired())
                return Otro;
            QThread::msleep(50);
            continue;
        case Libre:
            break;
        }
        switch (crear()) {
        case Hecho:
            pid_ = QCoreApplication::applicationPid();
            return Mio;
        case Fallido:
            return Imposible;
        case Ocupado:
            break;
        }
        // Another start took it in between: look again.
        if (limite.hasExpired())
            return Otro;
    }
}
