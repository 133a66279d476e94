// One running program per data folder, so that two programs never write the
// same task and settings files: the kernel's lock on the folder itself, held
// for the whole run, which needs no free space and no right to write there (a
// full disk or a read-only folder still runs one program, which reads and
// rings). The lock file beside it names the process, when it can be written,
// and keeps older versions, which only look at that file, out. It holds with
// or without a session bus.
#pragma once

#include <QString>

class Instancia {
public:
    // The lock file "brunavelo.lock" in the data folder (created if missing).
    explicit Instancia(const QString &carpetadatos);
    // A lock this one holds is removed.
    ~Instancia();
    Instancia(const Instancia &) = delete;
    Instancia &operator=(const Instancia &) = delete;
    enum Resultado {
        Mio,       // this process holds the lock now
        Otro,      // another running program holds it
        Imposible  // the folder cannot be opened (or an older program's lock file cannot be dealt with)
    };
    // A lock that names no live process of this program (killed, crashed, a
    // previous boot, another program's, unreadable, not a lock at all) is
    // taken over; only a file a live program of ours holds is Otro. A folder
    // in its place is moved aside whole, told on standard error and in
    // aviso(), and the lock made.
    Resultado tomar();
    // The process holding the lock (this one after Mio), 0 when unknown.
    qint64 pid() const { return pid_; }
    QString ruta() const { return ruta_; }
    // What tomar() did that the user should know; empty when nothing.
    QString aviso() const { return aviso_; }
    // After Imposible: why the lock could not be made ("Permission denied",
    // "No space left on device"...). After Mio: why the lock file could not
    // be written, when it could not (the folder then takes no changes
    // either); empty when it was.
    QString motivo() const { return motivo_; }

private:
    enum Estado { Libre, Vivo, Muerto, Nuevo, Carpeta };
    // What is at ruta_ now; sets pid_ to the holder when one is named.
    Estado examinar();
    Resultado intentar();
    // The lock file, once the folder is this one's.
    Resultado intentarfichero();
    // Renames the folder at ruta_ to a free name; "" when it cannot.
    QString apartar();
    enum Creado { Hecho, Ocupado, Fallido };
    // Makes the lock file at ruta_ and holds it; Ocupado when something is
    // already there, Fallido (motivo_ set) when the folder does not let it be made.
    Creado crear();

    // Takes the kernel's lock on the folder; false when another holds it.
    bool cogercarpeta();

    QString carpeta_;
    QString ruta_;
    int carpetafd_ = -1;  // the folder, locked, while this one holds it
    int fd_ = -1;  // the lock file while this one holds it
    qint64 pid_ = 0;
    QString aviso_;
    QString motivo_;
};
