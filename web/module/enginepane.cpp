// The web module: panes on Qt WebEngine. The program loads this library the
// first time it needs a web view; it is the only part that links the engine.
#include "web/pane/webpane.h"

#include <QBuffer>
#include <QHash>
#include <QLoggingCategory>
#include <QPointer>
#include <QQuickWindow>
#include <QUuid>
#include <QWebEngineNewWindowRequest>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>

#include <unistd.h>

namespace {

// Addresses that reach outside the machine. Everything else (files, data:,
// the engine's own pages) is part of the page.
bool remote(const QUrl &u)
{
    const QString s = u.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("ftp")
           || s == QLatin1String("ws") || s == QLatin1String("wss");
}

// Qt 6.4 logs the engine's GL set-up at info level by reading the global
// share context; in a library loaded after the application exists there is
// none, and the log line crashes. Kept off even when logging rules turn it on.
QLoggingCategory::CategoryFilter previousFilter = nullptr;
void quietContextLog(QLoggingCategory *category)
{
    if (previousFilter)
        previousFilter(category);
    if (qstrcmp(category->categoryName(), "qt.webenginecontext") == 0)
        category->setEnabled(QtInfoMsg, false);
}

// Qt 6.4 says, as the engine starts, that it found no GL back end: there is
// none on purpose (pages are drawn by the CPU and the engine turns its GPU
// use off), and later Qt no longer says it. Every other message goes on.
QtMessageHandler previousHandler = nullptr;
void quietNoGlBackend(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg && message.trimmed() == QLatin1String("No suitable graphics backend found"))
        return;
    previousHandler(type, context, message);
}

// Pages given as HTML that setHtml cannot carry (the engine takes them as a
// data: address, at most 2 MB once encoded) are served from memory under an
// address of this scheme instead: no size limit, and no file of ours on disk.
// The scheme reaches no local file and is not the network.
constexpr char kEsquema[] = "brunavelo-pagina";
// Above this, setHtml's encoded address could pass the engine's limit
// (three bytes a byte at worst).
constexpr qsizetype kHtmlDirecto = 600 * 1024;

class Paginas : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;
    QUrl guardar(const QByteArray &html)
    {
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        paginas_.insert(id, html);
        QUrl u;
        u.setScheme(QLatin1String(kEsquema));
        u.setPath(id);
        return u;
    }
    void olvidar(const QUrl &u) { paginas_.remove(u.path()); }
    void requestStarted(QWebEngineUrlRequestJob *job) override
    {
        const auto it = paginas_.constFind(job->requestUrl().path());
        if (it == paginas_.constEnd()) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto *b = new QBuffer(job);
        // The byte order mark settles the encoding before any the page names.
        b->setData("\xEF\xBB\xBF" + *it);
        b->open(QIODevice::ReadOnly);
        job->reply("text/html;charset=utf-8", b);
    }

private:
    QHash<QString, QByteArray> paginas_;
};

Paginas *paginas()
{
    static Paginas *p = [] {
        auto *h = new Paginas(QWebEngineProfile::defaultProfile());
        QWebEngineProfile::defaultProfile()->installUrlSchemeHandler(kEsquema, h);
        return h;
    }();
    return p;
}

void prepareEngine()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // Before the engine starts: schemes cannot be added later.
    QWebEngineUrlScheme esquema(kEsquema);
    esquema.setSyntax(QWebEngineUrlScheme::Syntax::Path);
    QWebEngineUrlScheme::registerScheme(esquema);
    previousFilter = QLoggingCategory::installFilter(quietContextLog);
    previousHandler = qInstallMessageHandler(quietNoGlBackend);
    // Pages are drawn by the CPU: no GL context is needed in the program,
    // which therefore never loads a GL driver.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The engine's sandbox refuses to run as root.
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
}

class EnginePane;

// Blocks what the page would fetch from the network when remote content is
// off. The address the program loads itself, and links the user follows,
// still go.
class Guard : public QWebEngineUrlRequestInterceptor {
public:
    explicit Guard(EnginePane *pane) : QWebEngineUrlRequestInterceptor(nullptr), pane_(pane) {}
    void interceptRequest(QWebEngineUrlRequestInfo &info) override;

private:
    EnginePane *pane_;
};

class Page : public QWebEnginePage {
public:
    Page(EnginePane *pane, QObject *parent) : QWebEnginePage(parent), pane_(pane) {}

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;

private:
    EnginePane *pane_;
};

class EnginePane : public WebPane {
public:
    explicit EnginePane(QWidget *parent) : WebPane(parent), guard_(this)
    {
        view_ = new QWebEngineView(parent);
        view_->setObjectName(QStringLiteral("WebPaneView"));
        page_ = new Page(this, view_);
        page_->setUrlRequestInterceptor(&guard_);
        view_->setPage(page_);
        // The engine would keep a file's page off the network by itself; the
        // guard decides instead, for every page alike.
        page_->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, true);
        connect(page_, &QWebEnginePage::loadStarted, this, [this] {
            emit loadStarted();
        });
        connect(page_, &QWebEnginePage::loadProgress, this, &WebPane::loadProgress);
        connect(page_, &QWebEnginePage::loadFinished, this, [this](bool ok) {
            // What the program asked for has arrived; what the page does from
            // now on is the page's own doing.
            ownLoad_ = false;
            emit loadFinished(ok);
        });
        connect(page_, &QWebEnginePage::urlChanged, this, &WebPane::urlChanged);
        connect(page_, &QWebEnginePage::titleChanged, this, &WebPane::titleChanged);
        connect(page_, &QWebEnginePage::newWindowRequested, this, [this](QWebEngineNewWindowRequest &r) {
            // A click on a link for another window is still a click on a
            // link: in a view that does not follow links it is handed over
            // like any other.
            if (!follow_ && r.isUserInitiated())
                emit linkClicked(r.requestedUrl());
            else
                emit newWindowRequested(r.requestedUrl());
        });
        connect(page_, &QWebEnginePage::pdfPrintingFinished, this,
                [this](const QString &path, bool ok) { emit printed(path, ok); });
        connect(view_, &QWebEngineView::printFinished, this,
                [this](bool ok) { emit printed(QString(), ok); });
    }
    ~EnginePane() override
    {
        // The page goes before its interceptor (unless its owner took it).
        delete view_.data();
        forget();
    }

    QWidget *widget() override { return view_; }
    bool available() const override { return true; }
    QString error() const override { return QString(); }

    void load(const QUrl &url) override
    {
        ownLoad_ = true;
        forget();
        page_->load(url);
    }
    void setHtml(const QString &html, const QUrl &baseUrl) override
    {
        ownLoad_ = true;
        forget();
        const QByteArray bytes = html.toUtf8();
        if (bytes.size() <= kHtmlDirecto) {
            page_->setHtml(html, baseUrl);
            return;
        }
        // Too large for setHtml: served from memory. Relative addresses in
        // it no longer resolve against baseUrl.
        served_ = paginas()->guardar(bytes);
        page_->load(served_);
    }
    void back() override { ownLoad_ = true; page_->triggerAction(QWebEnginePage::Back); }
    void forward() override { ownLoad_ = true; page_->triggerAction(QWebEnginePage::Forward); }
    void reload() override { ownLoad_ = true; page_->triggerAction(QWebEnginePage::Reload); }
    void stop() override { page_->triggerAction(QWebEnginePage::Stop); }
    QUrl url() const override { return page_->url(); }
    QString title() const override { return page_->title(); }

    void pageText(const std::function<void(const QString &)> &done) override
    {
        runScript(QStringLiteral("document.body ? document.body.innerText : ''"),
                  [done](const QVariant &v) { done(v.toString()); });
    }
    QString selectedText() const override { return page_->selectedText(); }
    void runScript(const QString &script, const std::function<void(const QVariant &)> &done) override
    {
        page_->runJavaScript(script, QWebEngineScript::ApplicationWorld, done);
    }

    void printToPdf(const QString &path, const QPageLayout &layout) override
    {
        page_->printToPdf(path, layout);
    }
    void print(QPrinter *printer) override { view_->print(printer); }

    void setScriptsEnabled(bool on) override
    {
        page_->settings()->setAttribute(QWebEngineSettings::JavascriptEnabled, on);
    }
    void setRemoteContentEnabled(bool on) override { remote_ = on; }
    void setFollowLinks(bool on) override { follow_ = on; }

    bool remote_ = true;
    bool follow_ = true;
    // A navigation the program started (load, setHtml, back, forward,
    // reload) is under way: its main frame may go to the network.
    bool ownLoad_ = false;

private:
    // The page this pane had served from memory is no longer needed (going
    // back to it shows an empty page).
    void forget()
    {
        if (!served_.isEmpty())
            paginas()->olvidar(served_);
        served_.clear();
    }

    QUrl served_;
    Guard guard_;
    QPointer<QWebEngineView> view_;
    Page *page_ = nullptr;  // the view's child
};

void Guard::interceptRequest(QWebEngineUrlRequestInfo &info)
{
    if (pane_->remote_ || !remote(info.requestUrl()))
        return;
    // The page itself, when the program or the user asked for it.
    if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame) {
        const auto t = info.navigationType();
        if (pane_->ownLoad_ || t == QWebEngineUrlRequestInfo::NavigationTypeLink)
            return;
    }
    info.block(true);
    emit pane_->remoteContentBlocked(info.requestUrl());
}

bool Page::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    if (type == NavigationTypeLinkClicked && !pane_->follow_) {
        emit pane_->linkClicked(url);
        return false;
    }
    // A form sent from a page that may not follow links goes nowhere either.
    if (type == NavigationTypeFormSubmitted && !pane_->follow_)
        return false;
    // Without remote content a page does not take itself to the network
    // (a refresh or a script); the program's own loads and followed links do.
    if (isMainFrame && !pane_->remote_ && remote(url) && !pane_->ownLoad_
        && type != NavigationTypeLinkClicked && type != NavigationTypeTyped
        && type != NavigationTypeBackForward && type != NavigationTypeReload) {
        emit pane_->remoteContentBlocked(url);
        return false;
    }
    return true;
}

} // namespace

extern "C" Q_DECL_EXPORT WebPane *brunavelo_web_pane(QWidget *parent)
{
    prepareEngine();
    return new EnginePane(parent);
}
