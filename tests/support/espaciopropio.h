// A mount namespace of the calling thread's own (a user namespace too when
// not root), for tests that need a full or read-only file system: nothing
// mounted in it reaches the rest of the machine. Call before any other
// thread exists when not root (a user namespace needs a single thread).
#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace espaciopropio {

inline bool escribirtodo(const char *path, const QByteArray &b)
{
    const int fd = ::open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = ::write(fd, b.constData(), size_t(b.size())) == b.size();
    ::close(fd);
    return ok;
}

// Enters the namespace; says why on standard error when it cannot.
inline bool entrar()
{
    const uid_t uid = ::geteuid();
    const gid_t gid = ::getegid();
    if (::unshare(uid == 0 ? CLONE_NEWNS : CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        std::fprintf(stderr, "unshare: %s\n", std::strerror(errno));
        return false;
    }
    if (uid != 0) {
        escribirtodo("/proc/self/setgroups", "deny");
        if (!escribirtodo("/proc/self/uid_map", QByteArray("0 ") + QByteArray::number(uid) + " 1")
            || !escribirtodo("/proc/self/gid_map", QByteArray("0 ") + QByteArray::number(gid) + " 1")) {
            std::fprintf(stderr, "cannot map the user: %s\n", std::strerror(errno));
            return false;
        }
    }
    if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        std::fprintf(stderr, "mount --make-rprivate /: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// A 64 KB tmpfs at dir (which exists), with the given mode ("0700").
inline bool discopequeno(const QString &dir, const char *modo = "0700")
{
    const QByteArray opciones = QByteArray("size=64k,mode=") + modo;
    if (::mount("tmpfs", QFile::encodeName(dir).constData(), "tmpfs", 0, opciones.constData()) != 0) {
        std::fprintf(stderr, "mount tmpfs: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

}  // namespace espaciopropio
