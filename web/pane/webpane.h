// A web view behind an interface of our own. The views live in a module
// library that links the web engine; the program loads it the first time a
// view is needed, so a program that never shows a page never pays for it.
#pragma once

#include <QCoreApplication>
#include <QObject>
#include <QOpenGLContext>
#include <QPageLayout>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>

class QPrinter;
class QWidget;

QT_BEGIN_NAMESPACE
// Qt's own, exported for the web engine; no public header declares them.
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
QT_END_NAMESPACE

class WebPane : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WebPane() override = default;

    // The view itself (or, when no web engine could be loaded, a widget that
    // says so); the caller places it in a layout.
    virtual QWidget *widget() = 0;
    // False when the web engine could not be loaded; error() tells why.
    virtual bool available() const = 0;
    virtual QString error() const = 0;

    // Navigation.
    virtual void load(const QUrl &url) = 0;
    virtual void setHtml(const QString &html, const QUrl &baseUrl = QUrl()) = 0;
    virtual void back() = 0;
    virtual void forward() = 0;
    virtual void reload() = 0;
    virtual void stop() = 0;
    virtual QUrl url() const = 0;
    virtual QString title() const = 0;

    // Content. The page's text (its body's inner text) and the selection.
    virtual void pageText(const std::function<void(const QString &)> &done) = 0;
    virtual QString selectedText() const = 0;
    // Runs a script in a world of its own (works with page scripts off).
    virtual void runScript(const QString &script, const std::function<void(const QVariant &)> &done) = 0;

    // Printing: a PDF file, or a printer; both finish with printed().
    virtual void printToPdf(const QString &path, const QPageLayout &layout) = 0;
    virtual void print(QPrinter *printer) = 0;

    // Per view: page scripts; content from the network (images, frames,
    // styles) for a page given by setHtml or a local file; whether a click on
    // a link navigates in the view (when not, linkClicked is raised instead).
    // A new pane has all three on, like a browser. With remote content off
    // only the program's own load() and links the user follows go out.
    virtual void setScriptsEnabled(bool on) = 0;
    virtual void setRemoteContentEnabled(bool on) = 0;
    virtual void setFollowLinks(bool on) = 0;

signals:
    void loadStarted();
    void loadProgress(int percent);
    void loadFinished(bool ok);
    void urlChanged(const QUrl &url);
    void titleChanged(const QString &title);
    void linkClicked(const QUrl &url);
    // The page asked for a new window (a target="_blank" link, window.open).
    // In a view that does not follow links, a click on such a link raises
    // linkClicked instead.
    void newWindowRequested(const QUrl &url);
    // Remote content is off and the page wanted this from the network (a
    // picture, a frame, a style sheet, or going there by itself).
    void remoteContentBlocked(const QUrl &url);
    // printToPdf or print ended; path is empty for a printer.
    void printed(const QString &path, bool ok);
};

// Makes a pane inside parent, loading the web module on first use. Never
// null: when the module cannot be loaded the pane is not available() and its
// widget shows the reason above a simple view of pages given as HTML. The
// pane and its widget are both children of parent; deleting the pane
// deletes the widget. The module is looked for beside this library, then
// beside the program and in ../lib/brunavelo; BRUNAVELO_WEB_MODULE names
// another file.
WebPane *createWebPane(QWidget *parent);
// Whether the web module has been loaded into this process.
bool webModuleLoaded();
// Runs f each time a pane with a real web view has been made. The web engine
// takes over some process-wide settings (signal handlers) as it starts; this
// is where the program puts its own back.
void afterWebView(std::function<void()> f);
// The web engine, loaded once the application exists, looks for the global
// GL share context an application makes at its start when asked to
// (Qt::AA_ShareOpenGLContexts), and warns without one. Pages are drawn by the
// CPU: a context that is never created is all it needs, and no GL driver is
// loaded for it. Kept for the process's life, as Qt's own is.
inline void setWebShareContext()
{
    if (!qt_gl_global_share_context())
        qt_gl_set_global_share_context(new QOpenGLContext);
}

// For main(), before the application object exists: web views draw with the
// CPU, so the process needs no GL driver; on X11 none is then loaded. And
// what the web engine asks of the application before it is made.
// Inline: the executable calls it without linking this library.
inline void prepareWebProcess()
{
    // A user's own choice stands.
    if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION"))
        qputenv("QT_XCB_GL_INTEGRATION", "none");
    // With the context already there, the application makes no GL context
    // of its own for the attribute.
    setWebShareContext();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}
