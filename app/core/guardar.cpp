#include "app/core/guardar.h"

#include <QSaveFile>

bool guardarentero(const QString &path, const QByteArray &bytes, QString *motivo, QFileDevice::Permissions permisos)
{
    QSaveFile f(path);
    // Flushed before commit(): Qt 6.4's commit() does not see a final flush
    // that fails (a full disk) and would put the cut file in the old one's place.
    const bool ok = f.open(QIODevice::WriteOnly) && (!permisos || f.setPermissions(permisos))
                    && f.write(bytes) == bytes.size() && f.flush() && f.commit();
    // Not committed: the destructor throws the new file away.
    if (!ok && motivo)
        *motivo = f.errorString();
    return ok;
}
