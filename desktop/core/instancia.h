// One running program per data folder: a lock file there, held for the
// whole run, so that two programs never write the same task and settings
// files. It holds with or without a session bus.
#pragma once

#include <QLockFile>
#include <QString>

class TInstancia {
public:
    // The lock file "brunavelo.lock" in the data folder (created if missing).
    explicit TInstancia(const QString &carpetadatos);
    enum Resultado {
        Mio,       // this process holds the lock now
        Otro,      // another running program holds it
        Imposible  // the folder does not let a lock be made
    };
    // A lock left by a process that is gone (killed, crashed, a previous
    // boot) is taken over.
    Resultado tomar();
    // The process holding the lock, 0 when unknown.
    qint64 pid() const;
    QString ruta() const { return ruta_; }

private:
    QString ruta_;
    QLockFile lock_;
};
