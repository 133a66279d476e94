/*
 * Loads plug-in libraries on demand and returns the address of a named entry point. entradamodulo
 * looks the file name up in a process-wide cache under a mutex. On a miss it searches three
 * folders in order and loads the first match with QLibrary, which then stays loaded for the rest
 * of the run.
 */
#include "base/modulo.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QLibrary>

#include <dlfcn.h>
#include <mutex>

namespace {

// The folder of the library or executable this code is part of.
QString carpetapropia()
{
    Dl_info info{};
    // dladdr on a function of this very code yields the file it was loaded from, whether the
    // executable or a shared library.
    if (dladdr(reinterpret_cast<void *>(&entradamodulo), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

} // namespace

void *entradamodulo(const QString &fichero, const char *entrada, QString *error)
{
    static std::mutex cerrojo;
    // Never destroyed, like the libraries it holds: what they made may
    // outlive any user, up to the program's very end.
    static auto *cargados = new QHash<QString, QLibrary *>;
    std::lock_guard bloqueo(cerrojo);
    QLibrary *lib = cargados->value(fichero);
    if (!lib) {
        const QString bin = QCoreApplication::applicationDirPath();
        QString ruta;
        // Searched in order: this code's own folder, the executable's folder, then
        // ../lib/brunavelo beside it; the first existing file wins.
        for (const QString &carpeta : {carpetapropia(), bin, bin + QStringLiteral("/../lib/brunavelo")}) {
            const QString p = QDir(carpeta).filePath(fichero);
            if (!carpeta.isEmpty() && QFileInfo::exists(p)) {
                ruta = QDir::cleanPath(p);
                break;
            }
        }
        if (ruta.isEmpty()) {
            if (error)
                *error = QStringLiteral("No se encuentra %1").arg(fichero);
            return nullptr;
        }
        lib = new QLibrary(ruta);
        if (!lib->load()) {
            if (error)
                *error = QStringLiteral("No se ha podido cargar %1: %2").arg(ruta, lib->errorString());
            // A failed load is not cached, so a later call searches and tries again.
            delete lib;
            return nullptr;
        }
        cargados->insert(fichero, lib);
    }
    // The library stays cached even when the symbol is missing; only the error text is set.
    void *p = reinterpret_cast<void *>(lib->resolve(entrada));
    if (!p && error)
        *error = QStringLiteral("%1 no es de esta versión del programa").arg(lib->fileName());
    return p;
}
