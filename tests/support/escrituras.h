// Counts the saves of one file: every save puts a new file in its place (a
// rename into its folder, or a new name when there was none), which inotify
// reports once.
#pragma once

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/inotify.h>
#include <unistd.h>

#include <cstring>

class Escrituras {
public:
    explicit Escrituras(const QString &path) : nombre_(QFileInfo(path).fileName().toUtf8())
    {
        fd_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd_ >= 0)
            ::inotify_add_watch(fd_, QFile::encodeName(QFileInfo(path).absolutePath()).constData(),
                                IN_MOVED_TO | IN_CREATE);
    }
    ~Escrituras()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool valido() const { return fd_ >= 0; }
    // The saves since the last call.
    int nuevas()
    {
        int n = 0;
        alignas(struct inotify_event) char buf[8192];
        for (;;) {
            const ssize_t len = ::read(fd_, buf, sizeof buf);
            if (len <= 0)
                break;
            for (ssize_t i = 0; i < len;) {
                const auto *e = reinterpret_cast<const struct inotify_event *>(buf + i);
                if (e->len > 0 && nombre_ == e->name)
                    ++n;
                i += ssize_t(sizeof(struct inotify_event) + e->len);
            }
        }
        return n;
    }

private:
    QByteArray nombre_;
    int fd_ = -1;
};
