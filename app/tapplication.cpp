#include "app/tapplication.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QProxyStyle>
#include <QTranslator>
#include <QWidget>

#include <clocale>

namespace {
// The arrows the style draws from its own picture files, where no icon
// theme has them, read as the PNG files they are. Asked by file name alone,
// the picture reader first loads every picture-format plugin installed (and
// the libraries they link, a megabyte resident) to ask each whether it
// reads PNG. Null for the other icons.
QIcon flechadelestilo(QStyle::StandardPixmap sp)
{
    const char *nombre = sp == QStyle::SP_ArrowLeft    ? "left"
                         : sp == QStyle::SP_ArrowRight ? "right"
                         : sp == QStyle::SP_ArrowUp    ? "up"
                         : sp == QStyle::SP_ArrowDown  ? "down"
                                                       : nullptr;
    const char *tema = sp == QStyle::SP_ArrowLeft    ? "go-previous"
                       : sp == QStyle::SP_ArrowRight ? "go-next"
                       : sp == QStyle::SP_ArrowUp    ? "go-up"
                                                     : "go-down";
    if (!nombre || (!QIcon::themeName().isEmpty() && QIcon::hasThemeIcon(QLatin1String(tema))))
        return QIcon();
    QIcon icono;
    for (int lado : {16, 32, 128}) {
        QImageReader lector(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png")
                                .arg(QLatin1String(nombre))
                                .arg(lado),
                            "png");
        lector.setAutoDetectImageFormat(false);
        const QImage imagen = lector.read();
        if (!imagen.isNull())
            icono.addPixmap(QPixmap::fromImage(imagen));
    }
    return icono;
}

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
        QIcon icono = flechadelestilo(sp);
        if (icono.isNull())
            icono = QProxyStyle::standardIcon(sp, option, widget);
        return *iconos_.insert(key, icono);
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
