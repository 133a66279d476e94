// The web pane on the real web module: loaded on first use, pages given as
// HTML or addresses, page text and selection, printing, scripts, remote
// content and links. A small HTTP server on the loopback counts what the
// pages ask of the network.
#include "web/pane/webpane.h"

#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QPdfDocument>
#include <QPrinter>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

namespace {

// The libraries of the web engine and of a GL driver mapped into this process.
QStringList mapped(const QStringList &needles)
{
    // Reads the process's memory map, one line per mapping, so the result reflects what is loaded
    // at the moment of the call.
    QFile f(QStringLiteral("/proc/self/maps"));
    // When the map cannot be read, a non-empty list comes back, so a check that expects emptiness
    // fails and shows why rather than passing.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no maps>")};
    QStringList found;
    // A library is mapped once per segment, so the same path shows up on several lines and is kept
    // only once.
    for (const QByteArray &line : f.readAll().split('\n')) {
        // Everything from the first '/' on is taken as the path; lines with no '/' are anonymous
        // mappings and are dropped by the check below.
        const QString path = QString::fromUtf8(line.mid(line.indexOf('/')));
        // Needles match as plain substrings of the path, so a path that matches several needles is
        // still recorded once.
        for (const QString &n : needles)
            if (line.contains('/') && path.contains(n) && !found.contains(path))
                found.append(path);
    }
    // An empty list means none of the needles is mapped; tests print the list when it is not
    // empty.
    return found;
}
// The warnings and errors Qt logs while a piece of a test runs.
class Avisos {
public:
    // The handler it replaces is remembered, so every message still reaches it and the chain can
    // be restored when the object goes.
    Avisos() { previo_ = qInstallMessageHandler(&Avisos::anota); }
    // Restoring the previous handler limits collection to the object's lifetime. The static list
    // is never cleared, so it keeps entries from earlier instances.
    ~Avisos() { qInstallMessageHandler(previo_); }
    // Static, so the handler, which must be a plain function, can append to it, and tests can read
    // it after the collecting block.
    static inline QStringList lista;
private:
    static void anota(QtMsgType tipo, const QMessageLogContext &contexto, const QString &m)
    {
        // Only warnings and critical messages are kept; debug and info messages pass straight
        // through.
        if (tipo == QtWarningMsg || tipo == QtCriticalMsg)
            lista.append(m);
        // Forwarding keeps every message in the test log as well as in the list.
        previo_(tipo, contexto, m);
    }
    static inline QtMessageHandler previo_ = nullptr;
};

// Substrings looked for in mapped paths; any match before a pane exists means the engine was
// pulled in too early.
const QStringList kEngine{QStringLiteral("libQt6WebEngine"), QStringLiteral("libQt6Quick")};
// Mesa's drivers; the GL dispatch libraries that Qt links are not drivers.
const QStringList kGlDriver{QStringLiteral("mesa"), QStringLiteral("_dri.so"),
                            QStringLiteral("libglapi"), QStringLiteral("libgallium"),
                            QStringLiteral("libLLVM")};

// Answers every request with a small body of the kind its name asks for, and
// remembers the paths asked for.
class Server : public QObject {
public:
    // Listens on the loopback only, so pages under test can reach it and nothing else can.
    QTcpServer tcp;
    // The request path of each request in arrival order, e.g. "/foto.png"; tests use its emptiness
    // to prove no request reached the network.
    QStringList asked;

    // PNG bytes built once in the constructor and sent for every path ending in ".png".
    QByteArray png;

    Server()
    {
        // A 2 x 3 picture.
        QImage img(2, 3, QImage::Format_RGB32);
        img.fill(Qt::blue);
        QBuffer b(&png);
        b.open(QIODevice::WriteOnly);
        // Saving through the buffer writes the encoded picture into png; the tests expect its
        // width of 2 in naturalWidth.
        img.save(&b, "PNG");
        // Port 0 lets the system pick a free port; at() reads it back, so every test builds its
        // addresses from the real port.
        tcp.listen(QHostAddress::LocalHost, 0);
        connect(&tcp, &QTcpServer::newConnection, this, [this] {
            // Drains every connection queued so far, since one signal can stand for several.
            while (QTcpSocket *s = tcp.nextPendingConnection()) {
                connect(s, &QTcpSocket::readyRead, s, [this, s] {
                    // Each readyRead is handled as a whole request. The second space-separated
                    // token of the request line is the path, e.g. "GET /foto.png HTTP/1.1" gives
                    // "/foto.png".
                    const QByteArray req = s->readAll();
                    const QByteArray path = req.split(' ').value(1);
                    asked.append(QString::fromLatin1(path));
                    // Any other path gets HTML whose text is "remota", which the tests compare
                    // against the page text after a load.
                    QByteArray type = "text/html", body = "<html><title>remota</title><body>remota</body></html>";
                    if (path.endsWith(".png")) {
                        type = "image/png";
                        body = png;
                    } else if (path.endsWith(".css")) {
                        type = "text/css";
                        body = "body { background: rgb(1, 2, 3); }";
                    }
                    // Content-Length marks where the body ends, and Connection: close tells the
                    // client the socket will not be reused.
                    s->write("HTTP/1.1 200 OK\r\nContent-Type: " + type + "\r\nContent-Length: "
                             + QByteArray::number(body.size()) + "\r\nConnection: close\r\n\r\n" + body);
                    s->disconnectFromHost();
                });
                // The socket deletes itself once the peer has gone.
                connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
            }
        });
    }
    QString at(const QString &path) const
    {
        return QStringLiteral("http://127.0.0.1:%1%2").arg(tcp.serverPort()).arg(path);
    }
};

// A pane in a window of its own, shown, with a page loaded.
struct Shown {
    // The pane is made with this window as its parent, so it goes when the Shown goes, as
    // goesWithItsParent checks.
    QWidget window;
    WebPane *pane;

    Shown()
    {
        // A fixed size gives the view a known area for pixel checks and clicks.
        window.resize(500, 400);
        // Zero margins make the view fill the window, so page coordinates match view coordinates.
        auto *lay = new QVBoxLayout(&window);
        lay->setContentsMargins(0, 0, 0, 0);
        pane = createWebPane(&window);
        lay->addWidget(pane->widget());
        // The view must be visible for the engine to paint it and for grab and clicks to work.
        window.show();
    }
    bool html(const QString &html, const QUrl &base = QUrl())
    {
        // The spy exists before the load starts, so a finish reported quickly is not missed.
        QSignalSpy done(pane, &WebPane::loadFinished);
        pane->setHtml(html, base);
        // True only when a load finished within 30 s and the last finish reported success.
        return done.wait(30000) && done.last().at(0).toBool();
    }
    bool load(const QUrl &url)
    {
        QSignalSpy done(pane, &WebPane::loadFinished);
        pane->load(url);
        return done.wait(30000) && done.last().at(0).toBool();
    }
    // The script's answer comes through a callback, so the event loop is spun for up to 20 s.
    // Without an answer the "<no answer>" marker comes back, and any comparison with it fails
    // visibly.
    QVariant js(const QString &script)
    {
        QVariant out = QStringLiteral("<no answer>");
        bool got = false;
        pane->runScript(script, [&](const QVariant &v) { out = v; got = true; });
        if (!QTest::qWaitFor([&] { return got; }, 20000))
            qWarning("no answer from the page");
        return out;
    }
    QString text()
    {
        QString out = QStringLiteral("<no answer>");
        bool got = false;
        // Works the same way as js: it waits on the asynchronous callback and falls back to the
        // marker.
        pane->pageText([&](const QString &t) { out = t; got = true; });
        if (!QTest::qWaitFor([&] { return got; }, 20000))
            qWarning("no answer from the page");
        return out;
    }
    // Clicks the middle of the element with this id, as a user would.
    bool click(const QString &id)
    {
        // Returns the centre of the element's box in viewport pixels, e.g. left 8 and width 100
        // give x = 58. A missing id makes the script throw, so no two-item list comes back.
        const QVariantList r = js(QStringLiteral("(function(){var r=document.getElementById('%1')"
                                                 ".getBoundingClientRect();return [r.left+r.width/2,"
                                                 "r.top+r.height/2];})()").arg(id)).toList();
        if (r.size() != 2)
            return false;
        // Mouse input goes to the focus proxy when the view has one, since that widget receives
        // the engine's input.
        QWidget *target = pane->widget()->focusProxy() ? pane->widget()->focusProxy() : pane->widget();
        // Viewport pixels are used as widget pixels; toInt truncates, e.g. 58.5 becomes 58.
        QTest::mouseClick(target, Qt::LeftButton, {}, QPoint(r[0].toInt(), r[1].toInt()));
        return true;
    }
};

} // namespace

class TestWebPane : public QObject {
    Q_OBJECT
private slots:
    // Slots run in the order declared, and this one must come first: the engine is absent from the
    // process only until some pane has been made.
    void loadedOnFirstUse();
    void htmlPage();
    void addressesAndHistory();
    void selection();
    void scripts_data();
    void scripts();
    void remoteContent_data();
    void remoteContent();
    void pageGoesNowhereByItself();
    void links_data();
    void links();
    void newWindow_data();
    void newWindow();
    void pdf();
    void printer();
    void goesWithItsParent();
};

void TestWebPane::loadedOnFirstUse()
{
    // Nothing of the engine in the process until a pane is made.
    QVERIFY2(mapped(kEngine).isEmpty(), qPrintable(mapped(kEngine).join(' ')));
    QVERIFY(!webModuleLoaded());
    // Collection starts before the pane is made, so warnings from the engine's start are caught.
    Avisos avisos;
    Shown s;
    QVERIFY2(s.pane->available(), qPrintable(s.pane->error()));
    QVERIFY(s.pane->error().isEmpty());
    QVERIFY(webModuleLoaded());
    // Making the pane maps the engine core, so the module really loads on first use.
    QVERIFY(!mapped({QStringLiteral("libQt6WebEngineCore")}).isEmpty());
    QVERIFY(s.html(QStringLiteral("<body style=\"margin:0; background:#00ff00\"><p>hola</p></body>")));
    // A page shown, and still no GL driver in the process.
    QVERIFY2(mapped(kGlDriver).isEmpty(), qPrintable(mapped(kGlDriver).join(' ')));
    // Drawn by the CPU: the page's colour on the screen.
    QImage vista;
    // The window is grabbed repeatedly for up to 20 s until the point at (250, 300) of the 500 x
    // 400 view shows the body's green. That point is three quarters down, below the paragraph's
    // text.
    QTRY_VERIFY_WITH_TIMEOUT((vista = s.pane->widget()->grab().toImage(),
                              vista.pixel(vista.width() / 2, vista.height() * 3 / 4) == qRgb(0, 255, 0)),
                             20000);
    // The engine found what it looks for at its start: no warning about GL,
    // a share context or a graphics back end.
    for (const QString &m : std::as_const(Avisos::lista))
        QVERIFY2(!m.contains(QLatin1String("AA_ShareOpenGLContexts")) && !m.contains(QLatin1String("graphics backend"))
                     && !m.contains(QLatin1String("OpenGL")),
                 qPrintable(m));
}

void TestWebPane::htmlPage()
{
    Shown s;
    QSignalSpy started(s.pane, &WebPane::loadStarted);
    QSignalSpy progress(s.pane, &WebPane::loadProgress);
    QSignalSpy title(s.pane, &WebPane::titleChanged);
    // Page scripts are turned off before the load, so the document.write never runs.
    s.pane->setScriptsEnabled(false);
    QVERIFY(s.html(QStringLiteral("<html><head><title>Título ñ</title></head><body><h1>Hola</h1>"
                                  "<p>dos <b>palabras</b></p><script>document.write('x')</script></body></html>")));
    // One setHtml gives exactly one load start.
    QCOMPARE(started.size(), 1);
    QVERIFY(!progress.isEmpty());
    QCOMPARE(progress.last().at(0).toInt(), 100);
    QCOMPARE(s.pane->title(), QStringLiteral("Título ñ"));
    QVERIFY(!title.isEmpty());
    QCOMPARE(title.last().at(0).toString(), QStringLiteral("Título ñ"));
    // The body's text as the user reads it; the page's script did not run.
    QCOMPARE(s.text(), QStringLiteral("Hola\n\ndos palabras"));
    // Our own scripts run with page scripts off.
    QCOMPARE(s.js(QStringLiteral("document.querySelectorAll('b').length")).toInt(), 1);
}

void TestWebPane::addressesAndHistory()
{
    QTemporaryDir dir;
    // Two files whose title and text carry their own name, so each step of history can be
    // recognised.
    for (const char *n : {"uno", "dos"}) {
        QFile f(dir.filePath(QLatin1String(n) + QStringLiteral(".html")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("<title>") + n + "</title><p>pagina " + n + "</p>");
    }
    const QUrl uno = QUrl::fromLocalFile(dir.filePath(QStringLiteral("uno.html")));
    const QUrl dos = QUrl::fromLocalFile(dir.filePath(QStringLiteral("dos.html")));
    Shown s;
    QSignalSpy url(s.pane, &WebPane::urlChanged);
    // Two loads leave two history entries, so back and forward have somewhere to go.
    QVERIFY(s.load(uno));
    QVERIFY(s.load(dos));
    QCOMPARE(s.pane->url(), dos);
    QCOMPARE(url.last().at(0).toUrl(), dos);
    // Made after the two loads, so it counts only the load caused by back.
    QSignalSpy done(s.pane, &WebPane::loadFinished);
    s.pane->back();
    // back works asynchronously, so the address is polled rather than read at once.
    QTRY_COMPARE_WITH_TIMEOUT(s.pane->url(), uno, 20000);
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 20000);
    QCOMPARE(s.text(), QStringLiteral("pagina uno"));
    s.pane->forward();
    QTRY_COMPARE_WITH_TIMEOUT(s.pane->title(), QStringLiteral("dos"), 20000);
    // A reload shows what the file holds now.
    {
        QFile f(dir.filePath(QStringLiteral("dos.html")));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<title>dos</title><p>cambiada</p>");
    }
    // Rewriting the file does not change the page already shown; only a reload picks up the new
    // text.
    QTRY_VERIFY_WITH_TIMEOUT(s.text() == QStringLiteral("pagina dos"), 20000);
    // Cleared so the wait below ends on the reload's finish, not on one left from forward.
    done.clear();
    s.pane->reload();
    QVERIFY(done.wait(20000));
    QCOMPARE(s.text(), QStringLiteral("cambiada"));
    // A file that is not there: the load fails.
    QVERIFY(!s.load(QUrl::fromLocalFile(dir.filePath(QStringLiteral("no.html")))));
}

void TestWebPane::selection()
{
    Shown s;
    QVERIFY(s.html(QStringLiteral("<p id=a>uno dos</p><p>tres</p>")));
    QCOMPARE(s.pane->selectedText(), QString());
    // The selection is made by script; selectedText is polled because the pane learns of the
    // selection asynchronously.
    s.js(QStringLiteral("getSelection().selectAllChildren(document.getElementById('a'))"));
    QTRY_COMPARE_WITH_TIMEOUT(s.pane->selectedText(), QStringLiteral("uno dos"), 20000);
}

void TestWebPane::scripts_data()
{
    QTest::addColumn<bool>("on");
    // Each row sets page scripts before loading and checks whether the inline script ran.
    QTest::newRow("page scripts off") << false;
    QTest::newRow("page scripts on") << true;
}

void TestWebPane::scripts()
{
    QFETCH(bool, on);
    Shown s;
    s.pane->setScriptsEnabled(on);
    QVERIFY(s.html(QStringLiteral("<title>antes</title><p>x</p>"
                                  "<script>document.title = 'despues'</script>")));
    // The inline script renames the page during parsing, so with scripts on the title has changed
    // by the time the load finishes.
    QCOMPARE(s.pane->title(), on ? QStringLiteral("despues") : QStringLiteral("antes"));
}

void TestWebPane::remoteContent_data()
{
    QTest::addColumn<bool>("on");
    QTest::addColumn<bool>("fileBase");
    // Rows cross remote content on or off with a base that is a folder or an empty address.
    QTest::newRow("off, page of a folder") << false << true;
    QTest::newRow("off, page of nowhere") << false << false;
    QTest::newRow("on, page of a folder") << true << true;
    QTest::newRow("on, page of nowhere") << true << false;
}

void TestWebPane::remoteContent()
{
    QFETCH(bool, on);
    QFETCH(bool, fileBase);
    // A new server per row, so asked starts empty for each case.
    Server server;
    QTemporaryDir dir;
    // A picture beside the page is the page's own: it shows either way.
    QImage local(4, 5, QImage::Format_RGB32);
    local.fill(Qt::red);
    // A 4 x 5 picture, unlike the server's 2 x 3 one, so a width of 4 can only come from the local
    // file.
    QVERIFY(local.save(dir.filePath(QStringLiteral("local.png"))));
    Shown s;
    // Set before the load, so it governs the page's first requests.
    s.pane->setRemoteContentEnabled(on);
    QSignalSpy blocked(s.pane, &WebPane::remoteContentBlocked);
    // Remote content is pulled in five ways: a linked stylesheet, an @import, a CSS background, an
    // image and an iframe.
    QVERIFY(s.html(QStringLiteral(
                       "<html><head><link rel=stylesheet href='%1'><style>@import url('%2');"
                       "p { background-image: url('%3') }</style></head><body><p>texto</p>"
                       "<img id=r src='%4'><img id=l src='local.png'>"
                       "<iframe src='%5'></iframe></body></html>")
                       .arg(server.at("/estilo.css"), server.at("/importado.css"), server.at("/fondo.png"),
                            server.at("/foto.png"), server.at("/marco.html")),
                   fileBase ? QUrl::fromLocalFile(dir.path() + QLatin1Char('/')) : QUrl()));
    // Only a folder base lets 'local.png' resolve to the file; with an empty base the relative
    // name has nowhere to point.
    if (fileBase)
        QCOMPARE(s.js(QStringLiteral("document.getElementById('l').naturalWidth")).toInt(), 4);
    const QStringList remotas{server.at("/estilo.css"), server.at("/importado.css"), server.at("/fondo.png"),
                              server.at("/foto.png"), server.at("/marco.html")};
    if (!on) {
        // Each is refused and reported; none reaches the server.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(remotas.begin(), remotas.end(), [&](const QString &u) {
            return std::any_of(blocked.begin(), blocked.end(),
                               [&](const QList<QVariant> &b) { return b.at(0).toUrl() == QUrl(u); });
        }), 20000);
        QVERIFY2(server.asked.isEmpty(), qPrintable(server.asked.join(' ')));
        // A natural width of 0 means the remote picture never loaded.
        QCOMPARE(s.js(QStringLiteral("document.getElementById('r').naturalWidth")).toInt(), 0);
    } else {
        // What held up the load has been fetched by now; the background
        // picture only once the paragraph is drawn.
        for (const char *p : {"/estilo.css", "/importado.css", "/foto.png", "/marco.html"})
            QVERIFY2(server.asked.contains(QLatin1String(p)), qPrintable(server.asked.join(' ')));
        // The background picture is requested only after painting, so it is polled for rather than
        // expected at load finish.
        QTRY_VERIFY_WITH_TIMEOUT(server.asked.contains(QStringLiteral("/fondo.png")), 20000);
        QVERIFY(blocked.isEmpty());
        // 2 is the width of the server's picture, so the image came from the server.
        QCOMPARE(s.js(QStringLiteral("document.getElementById('r').naturalWidth")).toInt(), 2);
        // This colour exists only in the server's stylesheet, so the @import was fetched and
        // applied.
        QCOMPARE(s.js(QStringLiteral("getComputedStyle(document.body).backgroundColor")).toString(),
                 QStringLiteral("rgb(1, 2, 3)"));
    }
}

void TestWebPane::pageGoesNowhereByItself()
{
    // A page without remote content cannot send itself to the network (a
    // refresh would tell a sender that the mail was read).
    Server server;
    Shown s;
    s.pane->setRemoteContentEnabled(false);
    QSignalSpy blocked(s.pane, &WebPane::remoteContentBlocked);
    // A zero-delay refresh makes the page try to navigate to the server on its own.
    QVERIFY(s.html(QStringLiteral("<meta http-equiv=refresh content='0;url=%1'><p>correo</p>")
                       .arg(server.at("/leido.html"))));
    // Exactly one report, for the refresh target.
    QTRY_COMPARE_WITH_TIMEOUT(blocked.size(), 1, 20000);
    QCOMPARE(blocked.first().at(0).toUrl(), QUrl(server.at("/leido.html")));
    QCOMPARE(s.text(), QStringLiteral("correo"));
    QVERIFY2(server.asked.isEmpty(), qPrintable(server.asked.join(' ')));
    // The program's own load of an address still goes.
    QVERIFY(s.load(QUrl(server.at("/pedida.html"))));
    QCOMPARE(s.text(), QStringLiteral("remota"));
    // Exactly one request, so the refresh never reached the server.
    QCOMPARE(server.asked, QStringList{QStringLiteral("/pedida.html")});
}

void TestWebPane::links_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("links handed over") << false;
    QTest::newRow("links followed") << true;
}

void TestWebPane::links()
{
    QFETCH(bool, follow);
    Server server;
    Shown s;
    s.pane->setFollowLinks(follow);
    // Remote content is off in both rows, so in the follow row the request for the link target
    // comes from the click alone.
    s.pane->setRemoteContentEnabled(false);
    QVERIFY(s.html(QStringLiteral("<p><a id=a href='%1' style='font-size:40px'>enlace</a></p>")
                       .arg(server.at("/siguiente.html"))));
    QSignalSpy clicked(s.pane, &WebPane::linkClicked);
    QSignalSpy done(s.pane, &WebPane::loadFinished);
    // A real mouse click, so the engine treats the navigation as the user's.
    QVERIFY(s.click(QStringLiteral("a")));
    // Following: the target loads and shows the server's page, and no linkClicked is emitted.
    if (follow) {
        QVERIFY(done.wait(20000));
        QCOMPARE(s.pane->url(), QUrl(server.at("/siguiente.html")));
        QCOMPARE(s.text(), QStringLiteral("remota"));
        QVERIFY(clicked.isEmpty());
    } else {
        // Handing over: one linkClicked with the target, the page stays, and the server is never
        // asked.
        QTRY_COMPARE_WITH_TIMEOUT(clicked.size(), 1, 20000);
        QCOMPARE(clicked.first().at(0).toUrl(), QUrl(server.at("/siguiente.html")));
        QCOMPARE(s.text(), QStringLiteral("enlace"));
        QVERIFY(server.asked.isEmpty());
    }
}

void TestWebPane::newWindow_data()
{
    QTest::addColumn<bool>("follow");
    QTest::newRow("view following links: a new window is asked for") << true;
    QTest::newRow("view handing links over: the click is handed over") << false;
}

void TestWebPane::newWindow()
{
    QFETCH(bool, follow);
    Shown s;
    s.pane->setFollowLinks(follow);
    // The link opens in a new window through target=_blank. No load is awaited, so the address
    // needs no server behind it.
    QVERIFY(s.html(QStringLiteral("<p><a id=a target=_blank href='https://example.invalid/nueva'"
                                  " style='font-size:40px'>nueva</a></p>")));
    QSignalSpy nueva(s.pane, &WebPane::newWindowRequested);
    QSignalSpy clicked(s.pane, &WebPane::linkClicked);
    QVERIFY(s.click(QStringLiteral("a")));
    // Chooses the spy that must fire once in this row; the other must stay empty.
    QSignalSpy &expected = follow ? nueva : clicked;
    QTRY_COMPARE_WITH_TIMEOUT(expected.size(), 1, 20000);
    QCOMPARE(expected.first().at(0).toUrl(), QUrl(QStringLiteral("https://example.invalid/nueva")));
    QCOMPARE((follow ? clicked : nueva).size(), 0);
    // Neither outcome replaces the page shown in this pane.
    QCOMPARE(s.text(), QStringLiteral("nueva"));
}

void TestWebPane::pdf()
{
    QTemporaryDir dir;
    Shown s;
    QString filas;
    // Eighty paragraphs are more than one A4 page holds with 20 mm margins, so the PDF needs
    // several pages.
    for (int i = 1; i <= 80; ++i)
        filas += QStringLiteral("<p>linea %1</p>").arg(i);
    QVERIFY(s.html(QStringLiteral("<title>informe</title><h1>Primera</h1>") + filas));
    const QString path = dir.filePath(QStringLiteral("pagina.pdf"));
    QSignalSpy printed(s.pane, &WebPane::printed);
    // Printing finishes asynchronously; printed carries the file path and whether printing
    // succeeded.
    s.pane->printToPdf(path, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                                         QMarginsF(20, 20, 20, 20), QPageLayout::Millimeter));
    QVERIFY(printed.wait(30000));
    QCOMPARE(printed.first().at(0).toString(), path);
    QVERIFY(printed.first().at(1).toBool());
    QPdfDocument doc;
    QCOMPARE(doc.load(path), QPdfDocument::Error::None);
    QVERIFY(doc.pageCount() >= 2);
    // A4 portrait, in points.
    QVERIFY(qAbs(doc.pagePointSize(0).width() - 595.3) < 1.5);
    QVERIFY(qAbs(doc.pagePointSize(0).height() - 841.9) < 1.5);
    QVERIFY(doc.getAllText(0).text().contains(QStringLiteral("Primera")));
    // The last line is on the last page, so the content is not cut short.
    QVERIFY(doc.getAllText(doc.pageCount() - 1).text().contains(QStringLiteral("linea 80")));
}

void TestWebPane::printer()
{
    QTemporaryDir dir;
    Shown s;
    QVERIFY(s.html(QStringLiteral("<h1>Impresa</h1>")));
    const QString path = dir.filePath(QStringLiteral("impresora.pdf"));
    // Goes through a QPrinter writing a PDF file, so the result can be loaded back and inspected.
    QPrinter pr(QPrinter::ScreenResolution);
    pr.setOutputFormat(QPrinter::PdfFormat);
    pr.setOutputFileName(path);
    QSignalSpy printed(s.pane, &WebPane::printed);
    s.pane->print(&pr);
    QVERIFY(printed.wait(30000));
    // Printing to a printer reports an empty path in place of a file name.
    QCOMPARE(printed.first().at(0).toString(), QString());
    QVERIFY(printed.first().at(1).toBool());
    // The engine paints its pages onto the printer as pictures: the heading
    // is there as dark pixels.
    QPdfDocument doc;
    QCOMPARE(doc.load(path), QPdfDocument::Error::None);
    QCOMPARE(doc.pageCount(), 1);
    // At 300 x 420 the heading covers enough pixels to count. Only dark pixels that are not
    // transparent count, so an empty page gives 0.
    const QImage page = doc.render(0, QSize(300, 420));
    int dark = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            dark += qGray(page.pixel(x, y)) < 128 && qAlpha(page.pixel(x, y)) > 0;
    QVERIFY2(dark > 50, qPrintable(QString::number(dark)));
}

void TestWebPane::goesWithItsParent()
{
    // The pane and its view die with the window they were made in, in
    // either order, and a new pane works afterwards.
    {
        auto *w = new QWidget;
        WebPane *p = createWebPane(w);
        QPointer<QWidget> view = p->widget();
        // Deleting the pane deletes its view as well, while the window stays.
        delete p;
        QVERIFY(view.isNull());
        // A second pane made in the same window after the first one is gone.
        p = createWebPane(w);
        QPointer<WebPane> alive = p;
        view = p->widget();
        // Deleting the window takes both the pane and its view with it.
        delete w;
        QVERIFY(alive.isNull());
        QVERIFY(view.isNull());
    }
    // After the teardown above, a fresh pane still loads and answers.
    Shown s;
    QVERIFY(s.html(QStringLiteral("<p>otra</p>")));
    QCOMPARE(s.text(), QStringLiteral("otra"));
}

// main is written by hand rather than with a test macro, so prepareWebProcess runs before the
// application object exists.
int main(int argc, char **argv)
{
    prepareWebProcess();
    QApplication app(argc, argv);
    TestWebPane t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_webpane.moc"
