#include "base/guardar.h"
#include "base/motivos.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Gives the new file (fd) the owner, group and mode of the one it replaces;
// false, with the reason, when this process may not. Run as another user
// (root) the program would otherwise take the user's file over, and the user
// could no longer read their own agenda. permisos, when given, stand for the
// old mode.
bool conservar(int fd, const struct stat &viejo, QFileDevice::Permissions permisos, QString *motivo)
{
    if ((viejo.st_uid != ::geteuid() || viejo.st_gid != ::getegid())
        && ::fchown(fd, viejo.st_uid, viejo.st_gid) != 0) {
        *motivo = QStringLiteral("es del usuario %1 (grupo %2) y no puedo dejar el nuevo a su nombre (%3); "
                                 "no lo reemplazo")
                      .arg(viejo.st_uid)
                      .arg(viejo.st_gid)
                      .arg(motivoerrno(errno));
        return false;
    }
    if (permisos)
        return true;  // set by the caller, after this
    // After the owner: changing it may clear the set-id bits.
    if (::fchmod(fd, viejo.st_mode & 07777) != 0) {
        *motivo = QStringLiteral("no puedo dar al nuevo los permisos del anterior (%1); no lo reemplazo")
                      .arg(motivoerrno(errno));
        return false;
    }
    return true;
}

// Why a QSaveFile could not be opened: Qt looks at the old file's rights
// itself and then names no system error, so the system is asked again.
QString motivoabrir(const QString &path, bool habia, const QFileDevice &f)
{
    const QByteArray ruta = QFile::encodeName(path);
    const QByteArray carpeta = QFile::encodeName(QFileInfo(path).absolutePath());
    if (habia && ::access(ruta.constData(), W_OK) != 0)
        return motivoerrno(errno);
    if (::access(carpeta.constData(), W_OK) != 0)
        return motivoerrno(errno);
    return motivofichero(f);
}

} // namespace

bool tomardueno(int fd, const QString &carpeta)
{
    if (::geteuid() != 0)
        return true;
    struct stat dir {};
    if (::stat(QFile::encodeName(carpeta).constData(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return false;
    if (dir.st_uid == 0 && dir.st_gid == 0)
        return true;
    return ::fchown(fd, dir.st_uid, dir.st_gid) == 0;
}

bool guardarentero(const QString &path, const QByteArray &bytes, QString *motivo, QFileDevice::Permissions permisos)
{
    // What is there now (through a link, as QSaveFile writes its target).
    struct stat viejo {};
    const bool habia = ::stat(QFile::encodeName(path).constData(), &viejo) == 0 && S_ISREG(viejo.st_mode);
    QSaveFile f(path);
    QString porque;
    // Flushed before commit(): Qt 6.4's commit() does not see a final flush
    // that fails (a full disk) and would put the cut file in the old one's place.
    const bool abierto = f.open(QIODevice::WriteOnly);
    // A new file goes to the folder's owner; not being able to is no reason
    // not to save (the file is still the runner's to read).
    if (abierto && !habia)
        tomardueno(f.handle(), QFileInfo(path).absolutePath());
    const bool ok = abierto && (!habia || conservar(f.handle(), viejo, permisos, &porque))
                    && (!permisos || f.setPermissions(permisos)) && f.write(bytes) == bytes.size() && f.flush()
                    && f.commit();
    // Not committed: the destructor throws the new file away.
    if (!ok && motivo)
        *motivo = !porque.isEmpty() ? porque : abierto ? motivofichero(f) : motivoabrir(path, habia, f);
    return ok;
}
