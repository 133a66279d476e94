#include "app/tapplication.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QProxyStyle>
#include <QTranslator>
#include <QWidget>

#include <clocale>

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
    // Qt takes the user's locale for the C library too, and under es_ES a
    // library that reads or writes numbers with it (strtod, printf "%f")
    // sees a decimal comma in files made with a point. The program's own
    // numbers never depend on it; the user's language, dates and Qt's
    // QLocale::system() do not come from here and stay the user's.
    std::setlocale(LC_NUMERIC, "C");
    setStyle(new EstiloIconos);
    traducirqt(*this);
}

QLocale idiomaqt(const QLocale &usuario)
{
    // The program speaks Spanish whatever the locale: Qt's own words in its
    // dialogs must not be the only English ones. A Spanish-speaking user's
    // own variant is kept.
    return usuario.language() == QLocale::Spanish ? usuario : QLocale(QLocale::Spanish, QLocale::Spain);
}

bool traducirqt(QCoreApplication &app)
{
    const QString carpeta = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale idioma = idiomaqt(QLocale::system());
    bool base = false;
    // "qt" holds Qt's widgets and dialogs (and sound); the web view's menu has its own.
    for (const char *catalogo : {"qt", "qtwebengine"}) {
        auto *t = new QTranslator(&app);
        t->setObjectName(QStringLiteral("traduccion_") + QLatin1String(catalogo));
        if (t->load(idioma, QLatin1String(catalogo), QStringLiteral("_"), carpeta) && app.installTranslator(t)) {
            base = base || qstrcmp(catalogo, "qt") == 0;
            continue;
        }
        delete t;
    }
    if (!base)
        qWarning("brunavelo: sin las traducciones de Qt (qt_es.qm en %s): sus diálogos saldrán en inglés",
                 qPrintable(carpeta));
    return base;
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
