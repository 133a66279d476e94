#include "app/tapplication.h"
#include "app/ubrunavelo18.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QProxyStyle>

namespace {
// The desktop's style, with its standard icons made once: every calendar
// asks for the same arrows, and each time the style reads them again from
// several picture files (a fifth of the program's start-up).
class EstiloIconos : public QProxyStyle {
public:
    QIcon standardIcon(StandardPixmap sp, const QStyleOption *option, const QWidget *widget) const override
    {
        if (option)
            return QProxyStyle::standardIcon(sp, option, widget);
        const Qt::LayoutDirection dir = widget ? widget->layoutDirection() : QGuiApplication::layoutDirection();
        const int key = int(sp) * 2 + (dir == Qt::RightToLeft);
        auto it = iconos_.constFind(key);
        if (it != iconos_.constEnd())
            return *it;
        return *iconos_.insert(key, QProxyStyle::standardIcon(sp, option, widget));
    }
    void polish(QApplication *app) override
    {
        // A new theme may bring other icons.
        iconos_.clear();
        QProxyStyle::polish(app);
    }
    using QProxyStyle::polish;

private:
    mutable QHash<int, QIcon> iconos_;
};
} // namespace

TApplication::TApplication(int &argc, char **argv) : QApplication(argc, argv)
{
    setStyle(new EstiloIconos);
}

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
