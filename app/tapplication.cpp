#include "app/tapplication.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QProxyStyle>
#include <QWidget>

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
    QString error;
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
    } catch (...) {
        error = QStringLiteral("Error desconocido");
    }
    if (reportar)
        reportar(error);
    else
        qCritical("%s", qPrintable(error));
    return false;
}

QByteArray plataformaelegida(const QByteArray &qpa, const QByteArray &wayland, const QByteArray &display)
{
    if (!qpa.isEmpty() || wayland.isEmpty())
        return QByteArray();
    // Without XWayland nothing else could show a window.
    return display.isEmpty() ? QByteArrayLiteral("wayland") : QByteArrayLiteral("xcb");
}

QString dataFolder()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/brunavelo"));
}
