#include "app/tapplication.h"
#include "app/ubrunavelo18.h"

#include <QDir>
#include <QFileInfo>

bool TApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        TForm1::reportError(QString::fromUtf8(e.what()));
    } catch (...) {
        TForm1::reportError(QStringLiteral("Error desconocido"));
    }
    return false;
}

QString dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/brunavelo"));
}

QString charactersFolder()
{
    const QString bin = QCoreApplication::applicationDirPath();
    // In the build tree the characters sit beside the binary.
    const QString beside = bin + QStringLiteral("/characters");
    if (QFileInfo(beside).isDir())
        return beside + '/';
    return QDir::cleanPath(bin + QStringLiteral("/../share/brunavelo/characters")) + '/';
}
