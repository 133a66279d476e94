#include "app/tapplication.h"

#include <QDir>
#include <QHash>
#include <QIcon>
#include <QIconEngine>
#include <QPainter>
#include <QPixmapCache>
#include <QStyleOption>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QProxyStyle>
#include <QTranslator>
#include <QWidget>

#include <clocale>

namespace {
// The arrows the style draws from its own picture files (16, 32 and 128
// pixels), where no icon theme has them: each file read as the PNG it is
// when a size first needs it, and kept in the pixmap cache. Asked by file
// name alone, the picture reader first loads every picture-format plugin
// installed (and the libraries they link, a megabyte resident) to ask each
// whether it reads PNG; read all at once, the three sizes of the four
// arrows are a fifth of a megabyte of heap the calendars never draw.
class Flecha : public QIconEngine {
public:
    explicit Flecha(const char *nombre) : nombre_(QLatin1String(nombre)) {}

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State) override
    {
        const int pide = std::max(size.width(), size.height());
        const int lado = pide <= 16 ? 16 : pide <= 32 ? 32 : 128;
        const QString clave = QStringLiteral("brunavelo-flecha-%1-%2").arg(nombre_).arg(lado);
        QPixmap px;
        if (!QPixmapCache::find(clave, &px)) {
            QImageReader lector(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1-%2.png").arg(nombre_).arg(lado),
                                "png");
            lector.setAutoDetectImageFormat(false);
            px = QPixmap::fromImage(lector.read());
            if (px.isNull())
                return px;
            QPixmapCache::insert(clave, px);
        }
        if (px.size() != size && !size.isEmpty())
            px = px.scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        if (mode != QIcon::Normal) {
            QStyleOption opcion;
            opcion.palette = QApplication::palette();
            px = QApplication::style()->generatedIconPixmap(mode, px, &opcion);
        }
        return px;
    }
    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State state) override
    {
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap px = pixmap(rect.size() * dpr, mode, state);
        px.setDevicePixelRatio(dpr);
        painter->drawPixmap(rect.topLeft(), px);
    }
    QSize actualSize(const QSize &size, QIcon::Mode, QIcon::State) override
    {
        const int lado = std::min({size.width(), size.height(), 128});
        return QSize(lado, lado);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return {{16, 16}, {32, 32}, {128, 128}}; }
    QIconEngine *clone() const override { return new Flecha(*this); }

private:
    QString nombre_;
};

// The style's arrow as read by Flecha; null for the other icons, and where
// the icon theme has the arrow.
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
    return QIcon(new Flecha(nombre));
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

namespace {

// Words Qt asks for under a context its Spanish catalogue does not hold,
// though it holds them under another: the file dialog's type of a folder
// ("Folder") is asked of "QAbstractFileIconProvider" since Qt 6, and the
// catalogue still has it under "QFileDialog".
class TraduccionPrestada : public QTranslator {
public:
    TraduccionPrestada(const QTranslator &qt, QObject *parent) : QTranslator(parent), qt_(qt) {}
    bool isEmpty() const override { return false; }
    QString translate(const char *contexto, const char *texto, const char *desambiguacion, int n) const override
    {
        if (qstrcmp(contexto, "QAbstractFileIconProvider") != 0)
            return QString();
        return qt_.translate("QFileDialog", texto, desambiguacion, n);
    }

private:
    const QTranslator &qt_;
};

} // namespace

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
            if (qstrcmp(catalogo, "qt") == 0) {
                base = true;
                auto *prestada = new TraduccionPrestada(*t, t);
                prestada->setObjectName(QStringLiteral("traduccion_prestada"));
                app.installTranslator(prestada);
            }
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
