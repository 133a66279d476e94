#include "web/pane/simplepane.h"
#include "web/pane/sinrecursos.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPrinter>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The largest local page or picture the simple view opens.
constexpr qint64 kFicheroMaximo = 8 << 20;

// An ordinary local file of at most kFicheroMaximo bytes, read whole; empty
// for anything else. A pipe is never opened (its writer would notice, and a
// reader waits), and nothing waits; checked again once open, in case the
// file was swapped meanwhile.
QByteArray leerlocal(const QUrl &url)
{
    if (!url.isLocalFile())
        return {};
    const QByteArray ruta = QFile::encodeName(url.toLocalFile());
    struct stat st {};
    if (::stat(ruta.constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return {};
    const int fd = ::open(ruta.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size <= kFicheroMaximo) {
        bytes.resize(qsizetype(st.st_size));
        qsizetype leido = 0;
        while (leido < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + leido, size_t(bytes.size() - leido));
            if (n <= 0)
                break;
            leido += n;
        }
        bytes.truncate(leido);
    }
    ::close(fd);
    return bytes;
}

// What a page names is not loaded, except a picture in the folder of a page
// the program placed there itself (the report's calendar beside its page):
// the page's address is a local folder, and the picture an ordinary file in
// it or below it. Style sheets and everything else: nothing.
class Documento : public DocumentoSinRecursos {
public:
    using DocumentoSinRecursos::DocumentoSinRecursos;

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type == QTextDocument::ImageResource && baseUrl().isLocalFile() && name.isLocalFile()) {
            const QString carpeta = QDir::cleanPath(baseUrl().adjusted(QUrl::RemoveFilename).toLocalFile());
            const QString ruta = QDir::cleanPath(name.toLocalFile());
            if (!carpeta.isEmpty() && ruta.startsWith(carpeta + QLatin1Char('/'))) {
                QImage img;
                if (img.loadFromData(leerlocal(name)))
                    return img;
            }
        }
        return DocumentoSinRecursos::loadResource(type, name);
    }
};

// The view reads a page it is sent to only when it is an ordinary file of a
// sane size; what the page names goes through its document.
class Vista : public QTextBrowser {
public:
    explicit Vista(QWidget *parent) : QTextBrowser(parent) { setDocument(new Documento(this)); }

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        if (type != QTextDocument::HtmlResource && type != QTextDocument::MarkdownResource)
            return {};
        const QByteArray bytes = leerlocal(source().resolved(name));
        if (bytes.isEmpty())
            return {};
        return bytes;
    }
};

} // namespace

SimplePane::SimplePane(QWidget *parent, const QString &reason) : WebPane(parent), error_(reason)
{
    box_ = new QWidget(parent);
    box_->setObjectName(QStringLiteral("WebPaneSimple"));
    auto *lay = new QVBoxLayout(box_);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    message_ = new QLabel(box_);
    message_->setObjectName(QStringLiteral("WebPaneMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);
    message_->setMargin(6);
    message_->setAutoFillBackground(true);
    QPalette pal = message_->palette();
    pal.setColor(QPalette::Window, QColor(0xff, 0xf4, 0xce));
    pal.setColor(QPalette::WindowText, Qt::black);
    message_->setPalette(pal);
    message_->setText(QStringLiteral("Las páginas web no se pueden mostrar completas: %1\n"
                                     "Se muestra una versión sencilla, sin imágenes de la red ni programas.")
                          .arg(reason));
    view_ = new Vista(box_);
    view_->setObjectName(QStringLiteral("WebPaneText"));
    // Links are ours to follow or to hand over; nothing comes from the network.
    view_->setOpenLinks(false);
    view_->setOpenExternalLinks(false);
    lay->addWidget(message_);
    lay->addWidget(view_, 1);
    connect(view_, &QTextBrowser::anchorClicked, this, [this](const QUrl &u) {
        const QUrl to = view_->source().resolved(u);
        if (follow_ && to.isLocalFile())
            load(to);
        else
            emit linkClicked(to);
    });
}

// The box goes with the pane.
SimplePane::~SimplePane() { delete box_; }

QWidget *SimplePane::widget() { return box_; }

QString SimplePane::title() const
{
    return view_->document()->metaInformation(QTextDocument::DocumentTitle);
}

void SimplePane::shown(bool ok)
{
    // Signals come after the call returns, as they do from a web view.
    QTimer::singleShot(0, this, [this, ok] {
        emit loadStarted();
        emit urlChanged(url_);
        emit titleChanged(title());
        emit loadProgress(100);
        emit loadFinished(ok);
    });
}

void SimplePane::load(const QUrl &url)
{
    url_ = url;
    if (!url.isLocalFile()) {
        view_->clear();
        shown(false);
        return;
    }
    view_->setSource(url);
    shown(!view_->document()->isEmpty());
}

void SimplePane::setHtml(const QString &html, const QUrl &baseUrl)
{
    url_ = baseUrl;
    view_->document()->setBaseUrl(baseUrl);
    view_->setHtml(html);
    shown(true);
}

void SimplePane::back() { view_->backward(); }
void SimplePane::forward() { view_->forward(); }
void SimplePane::reload() { view_->reload(); shown(true); }

void SimplePane::pageText(const std::function<void(const QString &)> &done)
{
    const QString text = view_->document()->toPlainText();
    QTimer::singleShot(0, this, [done, text] { done(text); });
}

QString SimplePane::selectedText() const
{
    QString s = view_->textCursor().selectedText();
    s.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    s.replace(QChar::LineSeparator, QLatin1Char('\n'));
    return s;
}

void SimplePane::runScript(const QString &, const std::function<void(const QVariant &)> &done)
{
    // No scripts here: the answer is always empty.
    QTimer::singleShot(0, this, [done] { done(QVariant()); });
}

void SimplePane::printToPdf(const QString &path, const QPageLayout &layout)
{
    bool ok = false;
    {
        QPrinter pr(QPrinter::HighResolution);
        pr.setOutputFormat(QPrinter::PdfFormat);
        pr.setOutputFileName(path);
        pr.setPageLayout(layout);
        pr.setDocName(title());
        view_->document()->print(&pr);
        ok = pr.printerState() != QPrinter::Error;
    }
    ok = ok && QFileInfo(path).size() > 0;
    QTimer::singleShot(0, this, [this, path, ok] { emit printed(path, ok); });
}

void SimplePane::print(QPrinter *printer)
{
    view_->document()->print(printer);
    const bool ok = printer->printerState() != QPrinter::Error;
    QTimer::singleShot(0, this, [this, ok] { emit printed(QString(), ok); });
}
