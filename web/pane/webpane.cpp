// Loading the web module the first time a pane is asked for.
#include "web/pane/webpane.h"

#include "web/pane/simplepane.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>

#include <dlfcn.h>

#include <vector>

namespace {

using MakePane = WebPane *(*)(QWidget *parent);

struct Module {
    bool tried = false;
    MakePane make = nullptr;
    QString error;
    std::vector<std::function<void()>> after;
};

Module &module()
{
    static Module m;
    return m;
}

// The folder of this library: the module is installed beside it, in the
// build tree as well as under lib/brunavelo.
QString ownFolder()
{
    Dl_info info{};
    if (dladdr(reinterpret_cast<void *>(&webModuleLoaded), &info) == 0 || !info.dli_fname)
        return QString();
    return QFileInfo(QFile::decodeName(info.dli_fname)).absolutePath();
}

QString modulePath()
{
    // Set by whoever wants another module, or none (an empty file name).
    if (qEnvironmentVariableIsSet("BRUNAVELO_WEB_MODULE"))
        return qEnvironmentVariable("BRUNAVELO_WEB_MODULE");
    const QString name = QStringLiteral(BRUNAVELO_WEB_MODULE_FILE);
    QStringList folders{ownFolder(), QCoreApplication::applicationDirPath(),
                        QCoreApplication::applicationDirPath() + QStringLiteral("/../lib/brunavelo")};
    for (const QString &f : folders) {
        const QString p = QDir(f).filePath(name);
        if (!f.isEmpty() && QFileInfo::exists(p))
            return QDir::cleanPath(p);
    }
    return QDir(folders.first()).filePath(name);
}

void load()
{
    Module &m = module();
    if (m.tried)
        return;
    m.tried = true;
    const QString path = modulePath();
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        m.error = QStringLiteral("No se encuentra el módulo web (%1).").arg(path);
        return;
    }
    // A process that did not prepareWebProcess() before its application.
    setWebShareContext();
    // Kept for the program's life: the web engine cannot be unloaded.
    static QLibrary lib;
    lib.setFileName(path);
    if (!lib.load()) {
        m.error = QStringLiteral("No se ha podido cargar el módulo web: %1").arg(lib.errorString());
        return;
    }
    m.make = reinterpret_cast<MakePane>(lib.resolve("brunavelo_web_pane"));
    if (!m.make)
        m.error = QStringLiteral("El módulo web %1 no es de esta versión del programa.").arg(path);
}

} // namespace

WebPane *createWebPane(QWidget *parent)
{
    load();
    Module &m = module();
    if (m.make)
        if (WebPane *p = m.make(parent)) {
            for (const auto &f : m.after)
                f();
            return p;
        }
    return new SimplePane(parent, m.error.isEmpty()
                                      ? QStringLiteral("El módulo web no ha podido crear la vista.")
                                      : m.error);
}

bool webModuleLoaded()
{
    return module().make != nullptr;
}

void afterWebView(std::function<void()> f)
{
    module().after.push_back(std::move(f));
}
