// The web pane when the web module cannot be loaded (not there, or not a
// library): it says why where the view would be, and still shows, reads and
// prints a page given as HTML. BRUNAVELO_WEB_MODULE names the broken module
// (by default one that is not there).
#include "web/pane/webpane.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

// The slots share one process, so whatever createWebPane learns about the module on the first call
// is still in force for later slots; each slot only builds its own parent widget.
class TestWebPaneMissing : public QObject {
    Q_OBJECT
private slots:
    void saysWhy();
    void showsAndPrintsHtml();
    void linksHandedOver();
    void addressOfTheNetwork();
};

// The error is checked against the environment value rather than a fixed path, so the test holds
// both for main's default and for any module path given by the caller.
void TestWebPaneMissing::saysWhy()
{
    QWidget w;
    WebPane *p = createWebPane(&w);
    QVERIFY(p);
    QVERIFY(!p->available());
    QVERIFY(!webModuleLoaded());
    const QString module = qEnvironmentVariable("BRUNAVELO_WEB_MODULE");
    QVERIFY2(p->error().contains(module), qPrintable(p->error()));
    // The message is found by its object name, so renaming the label inside the pane breaks this
    // lookup.
    auto *msg = p->widget()->findChild<QLabel *>(QStringLiteral("WebPaneMessage"));
    QVERIFY(msg);
    QVERIFY(msg->text().contains(p->error()));
    // The pane widget is laid out and shown only after the text checks, because isVisible is false
    // until the widget sits in a window that has been shown.
    new QVBoxLayout(&w);
    w.layout()->addWidget(p->widget());
    w.resize(400, 300);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QVERIFY(msg->isVisible());
    // Long reasons wrap instead of widening the window.
    QVERIFY(msg->wordWrap());
    // Asking again tries no further and says the same.
    WebPane *q = createWebPane(&w);
    QCOMPARE(q->error(), p->error());
}

// The fallback view is a QTextBrowser: relative images resolve against the base URL, and both text
// extraction and PDF printing go through the same document.
void TestWebPaneMissing::showsAndPrintsHtml()
{
    QTemporaryDir dir;
    QImage img(10, 8, QImage::Format_RGB32);
    img.fill(Qt::green);
    // The picture is saved in the temporary directory so that the page's relative src finds it
    // there through the base URL.
    QVERIFY(img.save(dir.filePath(QStringLiteral("dibujo.png"))));
    QWidget w;
    WebPane *p = createWebPane(&w);
    QSignalSpy done(p, &WebPane::loadFinished);
    QSignalSpy title(p, &WebPane::titleChanged);
    // The base URL ends in '/', so "dibujo.png" resolves inside dir; without the slash, URL
    // resolution would drop the directory's own name and look one level up.
    p->setHtml(QStringLiteral("<html><head><title>Informe</title></head><body><h1>Tareas</h1>"
                              "<img src='dibujo.png'><p>Comprar pan</p></body></html>"),
               QUrl::fromLocalFile(dir.path() + QLatin1Char('/')));
    QVERIFY(done.wait(5000));
    // loadFinished carries the success flag as its first argument.
    QVERIFY(done.first().at(0).toBool());
    QCOMPARE(p->title(), QStringLiteral("Informe"));
    QCOMPARE(title.last().at(0).toString(), QStringLiteral("Informe"));
    auto *view = p->widget()->findChild<QTextBrowser *>();
    QVERIFY(view);
    // The picture beside the page is shown.
    QCOMPARE(view->document()->resource(QTextDocument::ImageResource,
                                        QUrl(QStringLiteral("dibujo.png"))).value<QImage>().size(),
             QSize(10, 8));
    QString text;
    p->pageText([&](const QString &t) { text = t; });
    // pageText hands its result to a callback, which may come later, so the event loop is spun
    // until the text is there.
    QTRY_VERIFY(!text.isEmpty());
    QVERIFY(text.contains(QStringLiteral("Tareas")));
    QVERIFY(text.contains(QStringLiteral("Comprar pan")));
    // A selection made directly in the QTextBrowser has to show through the pane's selectedText.
    view->selectAll();
    QVERIFY(p->selectedText().contains(QStringLiteral("Comprar pan")));

    const QString pdf = dir.filePath(QStringLiteral("informe.pdf"));
    QSignalSpy printed(p, &WebPane::printed);
    // A4 portrait with 10 mm margins; the height check compares with 841.9 points (297 mm at 72
    // points per inch) and allows 1.5 points either way.
    p->printToPdf(pdf, QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10),
                                   QPageLayout::Millimeter));
    QVERIFY(printed.wait(5000));
    // printed carries the target path first and the success flag second.
    QCOMPARE(printed.first().at(0).toString(), pdf);
    QVERIFY(printed.first().at(1).toBool());
    QPdfDocument doc;
    QCOMPARE(doc.load(pdf), QPdfDocument::Error::None);
    QVERIFY(doc.getAllText(0).text().contains(QStringLiteral("Comprar pan")));
    QVERIFY(qAbs(doc.pagePointSize(0).height() - 841.9) < 1.5);

    // A printing that cannot be written says so.
    printed.clear();
    // The "no/existe" directories are never created inside dir, so the file cannot be written; the
    // failure must still arrive through printed, with a false flag.
    p->printToPdf(dir.filePath(QStringLiteral("no/existe/informe.pdf")), QPageLayout());
    QVERIFY(printed.wait(5000));
    QVERIFY(!printed.first().at(1).toBool());
}

// With following turned off, a click on a link must only emit linkClicked with the link's URL.
void TestWebPaneMissing::linksHandedOver()
{
    QWidget w;
    auto *lay = new QVBoxLayout(&w);
    WebPane *p = createWebPane(&w);
    lay->addWidget(p->widget());
    w.resize(400, 300);
    w.show();
    // The window has to be exposed so that cursorRect gives real on-screen coordinates for the
    // simulated click.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    p->setFollowLinks(false);
    QSignalSpy done(p, &WebPane::loadFinished);
    p->setHtml(QStringLiteral("<p><a href='https://example.invalid/x'>enlace</a></p>"));
    QVERIFY(done.wait(5000));
    QSignalSpy clicked(p, &WebPane::linkClicked);
    auto *view = p->widget()->findChild<QTextBrowser *>();
    QTextCursor c(view->document());
    // Position 2 falls between the second and third letters of "enlace", so the centre of its
    // cursor rectangle lies on the link.
    c.setPosition(2);
    const QPoint at = view->cursorRect(c).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    // The signal may come after mouseClick returns, so the count is polled.
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(clicked.first().at(0).toUrl(), QUrl(QStringLiteral("https://example.invalid/x")));
}

// A network address that nothing can fetch must end with loadFinished(false) within 5 s instead of
// never finishing.
void TestWebPaneMissing::addressOfTheNetwork()
{
    // Nothing can fetch it: the load fails and says so through the signals.
    QWidget w;
    WebPane *p = createWebPane(&w);
    QSignalSpy done(p, &WebPane::loadFinished);
    p->load(QUrl(QStringLiteral("https://example.invalid/")));
    QVERIFY(done.wait(5000));
    QVERIFY(!done.first().at(0).toBool());
}

int main(int argc, char **argv)
{
    // Set only when missing, so a run can point it at a file that exists but is not a library; it
    // is in place before any slot creates a pane.
    if (!qEnvironmentVariableIsSet("BRUNAVELO_WEB_MODULE"))
        qputenv("BRUNAVELO_WEB_MODULE", "/nonexistent/libbrunavelo-web.so");
    QApplication app(argc, argv);
    TestWebPaneMissing t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_webpane_missing.moc"
