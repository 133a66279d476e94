// The "WWW" tab in the window, on the real web module: the news page from
// the local translation service, reading it whole and marked, the page
// translated, the address box, automatic reading and the load indicator.
#include "tests/support/formfixture.h"
#include "tests/web/serviciofixture.h"
#include "web/pane/webpane.h"
#include "web/serviciolocal.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QLineEdit>
#include <QTcpSocket>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

namespace {

// A control that cannot be found stops the whole run through qFatal with its name, rather than
// handing a null pointer to the test.
template <class T> T *control(TForm1 *w, const char *nombre)
{
    auto *c = w->findChild<T *>(QLatin1String(nombre));
    if (!c)
        qFatal("no control %s", nombre);
    return c;
}

// Walks the agent's calls from the newest back, so the latest "Speak " wins and its six-character
// prefix is cut off; for example, calls "Speak a", "Move", "Speak b" give "b". Empty when nothing
// was spoken.
QString hablado(const FormFixture &f)
{
    for (auto it = f.agent.calls.crbegin(); it != f.agent.calls.crend(); ++it)
        if (it->startsWith(QLatin1String("Speak ")))
            return it->mid(6);
    return QString();
}

// pageText may answer asynchronously; the 10 s wait turns a missing answer into the text "(no
// text)", which then fails the callers' contains checks and is printed by QVERIFY2.
QString textode(WebPane *p)
{
    QString texto;
    bool listo = false;
    p->pageText([&](const QString &t) {
        texto = t;
        listo = true;
    });
    if (!QTest::qWaitFor([&] { return listo; }, 10000))
        return QStringLiteral("(no text)");
    return texto;
}

// Waits for the next page to finish loading.
bool carga(WebPane *p, const std::function<void()> &accion)
{
    // The spy exists before the action runs, so a load that finishes inside accion itself is still
    // seen; the result is true only if the last finished load reports success within 30 s.
    QSignalSpy fin(p, &WebPane::loadFinished);
    accion();
    return fin.wait(30000) && fin.last().value(0).toBool();
}

// A small site on loopback.
struct Sitio {
    // Every route answers with UTF-8 HTML, so the accented text in the pages reaches the view
    // intact.
    QHttpServer http;
    quint16 puerto = 0;
    Sitio()
    {
        http.route(QStringLiteral("/uno"), [] {
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"),
                                       QByteArray("<html><body><p>Página uno.</p></body></html>"));
        });
        http.route(QStringLiteral("/dos"), [] {
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"),
                                       QByteArray("<html><body><p>Página dos.</p></body></html>"));
        });
        // The script appends a marker text node, so finding "SCRIPT-CORRIO" in the page text shows
        // that scripts ran.
        http.route(QStringLiteral("/hostil"), [] {
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"),
                                       QByteArray("<html><body><p>La casa es grande.</p><script>"
                                                  "document.body.appendChild(document.createTextNode('SCRIPT-CORRIO'));"
                                                  "</script></body></html>"));
        });
        // The query is echoed HTML-escaped, which shows which parameters actually reached the
        // site.
        http.route(QStringLiteral("/eco"), [](const QHttpServerRequest &r) {
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"),
                                       QStringLiteral("<html><body><p>Consulta %1</p></body></html>")
                                           .arg(r.url().query().toHtmlEscaped())
                                           .toUtf8());
        });
        // Port 0 lets the system choose a free port; the port it returns is kept for url().
        puerto = http.listen(QHostAddress::LocalHost, 0);
    }
    // The port and the path are appended to the loopback host.
    QString url(const char *ruta) const { return QStringLiteral("http://127.0.0.1:%1%2").arg(puerto).arg(QLatin1String(ruta)); }
};

// The window with its translator set to a service of the test's own that
// may fetch the loopback site; null when that service does not start.
TForm1 *conservicio(FormFixture &f, ServicioFixture &servicio, const Sitio &s)
{
    // The service is started allowing only the loopback host and the site's port; a failed start
    // gives null, which the callers' QVERIFY(w) turns into a failure.
    if (!servicio.arrancapermitiendo(QStringLiteral("127.0.0.1"), s.puerto))
        return nullptr;
    TForm1 *w = f.make(true);
    // The service's base address goes into EditServidor, so the window's translator talks to this
    // test's service rather than the default one.
    w->findChild<QLineEdit *>(QStringLiteral("EditServidor"))->setText(servicio.base.toString());
    return w;
}

} // namespace

class TstWWW : public QObject {
    Q_OBJECT
private slots:
    void noticiasLeerYTraducir();
    void leeMarcado();
    void direccionYAutomatica();
    void traducirDireccionConAmpersand();
    void noticiasPorSuNombre();
    void traducidaSinScripts();
};

void TstWWW::noticiasLeerYTraducir()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    // The pane does not exist before the tab is shown; it is created on demand.
    QVERIFY(!w->paginas().www->webbrowser1);
    // Showing the tab brings the news page.
    w->controles().PageControl1->setCurrentWidget(w->controles().TabWWW);
    QVERIFY(w->paginas().www->webbrowser1);
    // The pane's widget carries the object name "webbrowser1".
    QCOMPARE(w->findChild<QWidget *>(QStringLiteral("webbrowser1")), w->paginas().www->webbrowser1->widget());
    QVERIFY2(w->paginas().www->webbrowser1->available(), qPrintable(w->paginas().www->webbrowser1->error()));
    QSignalSpy fin(w->paginas().www->webbrowser1, &WebPane::loadFinished);
    // The first load, of the news page, is awaited here; the news page comes from the local
    // service, which must be running afterwards.
    QVERIFY(fin.wait(30000));
    QVERIFY(w->paginas().traductor->serviciolocal->enmarcha());
    auto *direccion = control<QComboBox>(w, "IEAddress1");
    // A name of ours, not the service's address of this run.
    QCOMPARE(direccion->currentText(), QStringLiteral("brunavelo:noticias"));
    QVERIFY(w->paginas().www->webbrowser1->url().path().endsWith(QLatin1String("/noticias")));
    // After a finished load the indicator reads "Terminado" and is left unchecked.
    QCOMPARE(control<QRadioButton>(w, "RadioButton1")->text(), QStringLiteral("Terminado"));
    QVERIFY(!control<QRadioButton>(w, "RadioButton1")->isChecked());
    QVERIFY(textode(w->paginas().www->webbrowser1).contains(QLatin1String("Noticias de Brunavelo")));

    // "Lee Todo"
    f.agent.calls.clear();
    QTest::mouseClick(control<QPushButton>(w, "Button10"), Qt::LeftButton);
    // Reading is requested asynchronously, so the spoken text is polled for a sentence of the news
    // page.
    QVERIFY(QTest::qWaitFor([&f] { return hablado(f).contains(QLatin1String("El traductor ya no necesita internet")); }, 10000));

    // "Traducir": the same page through the service, in English.
    QVERIFY(carga(w->paginas().www->webbrowser1, [w] { QTest::mouseClick(control<QPushButton>(w, "Button40"), Qt::LeftButton); }));
    // The translation is served from the service's translate_c path; on failure the whole URL is
    // printed.
    QVERIFY2(w->paginas().www->webbrowser1->url().path().endsWith(QLatin1String("/translate_c")), qPrintable(w->paginas().www->webbrowser1->url().toString()));
    const QString ingles = textode(w->paginas().www->webbrowser1);
    QVERIFY2(ingles.contains(QLatin1String("News of Brunavelo")), qPrintable(ingles.left(300)));

    // Back to the news, forward to the translation.
    QVERIFY(carga(w->paginas().www->webbrowser1, [w] { control<QPushButton>(w, "Button31")->click(); }));
    QVERIFY(w->paginas().www->webbrowser1->url().path().endsWith(QLatin1String("/noticias")));
    QCOMPARE(direccion->currentText(), QStringLiteral("brunavelo:noticias"));
    QVERIFY(carga(w->paginas().www->webbrowser1, [w] { control<QPushButton>(w, "Button34")->click(); }));
    QVERIFY(w->paginas().www->webbrowser1->url().path().endsWith(QLatin1String("/translate_c")));
    // Button35 must also lead to a load that finishes with success.
    QVERIFY(carga(w->paginas().www->webbrowser1, [w] { control<QPushButton>(w, "Button35")->click(); }));
}

void TstWWW::leeMarcado()
{
    Sitio s;
    FormFixture f;
    TForm1 *w = f.make(true);
    // navega loads the site's first page, and carga waits until it has finished.
    QVERIFY(carga(w->paginas().www->navegador(), [&] { w->paginas().www->navega(s.url("/uno")); }));
    // Nothing marked: the clipboard stays as it was and is read.
    QApplication::clipboard()->setText(QStringLiteral("lo que había"));
    f.agent.calls.clear();
    control<QPushButton>(w, "Button30")->click();
    // endsWith leaves room for whatever the spoken request puts before the text.
    QVERIFY2(hablado(f).endsWith(QStringLiteral("lo que había")), qPrintable(f.agent.calls.join('|')));
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("lo que había"));
    // Something marked: it goes to the clipboard and is read.
    bool hecho = false;
    // The script selects the whole body; its callback only signals that it ran, and the result
    // value is ignored.
    w->paginas().www->webbrowser1->runScript(QStringLiteral("window.getSelection().selectAllChildren(document.body); true"),
                              [&](const QVariant &) { hecho = true; });
    QVERIFY(QTest::qWaitFor([&] { return hecho; }, 10000));
    // The selection reaches selectedText asynchronously, so it is polled before Button30 is
    // clicked.
    QVERIFY(QTest::qWaitFor([w] { return !w->paginas().www->webbrowser1->selectedText().isEmpty(); }, 10000));
    control<QPushButton>(w, "Button30")->click();
    QVERIFY2(QApplication::clipboard()->text().contains(QStringLiteral("Página uno.")),
             qPrintable(QApplication::clipboard()->text()));
    // What is spoken is exactly what was placed on the clipboard.
    QVERIFY(hablado(f).endsWith(QApplication::clipboard()->text()));
}

void TstWWW::direccionYAutomatica()
{
    Sitio s;
    FormFixture f;
    TForm1 *w = f.make(true);
    auto *direccion = control<QComboBox>(w, "IEAddress1");
    QVERIFY(direccion->count() >= 3);  // the presets
    // "Navegar"
    direccion->setEditText(s.url("/uno"));
    // Button41 takes the address from the box's edit text.
    QVERIFY(carga(w->paginas().www->navegador(), [w] { QTest::mouseClick(control<QPushButton>(w, "Button41"), Qt::LeftButton); }));
    const QString uno = textode(w->paginas().www->webbrowser1);
    QVERIFY2(uno.contains(QStringLiteral("Página uno.")), qPrintable(uno + w->paginas().www->webbrowser1->url().toString()));
    // An address confirmed in the box: "cambiando", then there; with
    // automatic reading on, the finished page is read.
    control<QCheckBox>(w, "CheckBox5")->setChecked(true);
    // Calls are cleared only after automatic reading is on, so only this second navigation's calls
    // are checked.
    f.agent.calls.clear();
    direccion->setEditText(s.url("/dos"));
    QVERIFY(carga(w->paginas().www->webbrowser1, [direccion] { QTest::keyClick(direccion->lineEdit(), Qt::Key_Return); }));
    // "cambiando" is searched for in every recorded call, not only in spoken ones.
    QVERIFY(f.agent.calls.join('\n').contains(QLatin1String("cambiando")));
    QVERIFY(QTest::qWaitFor([&f] { return hablado(f).contains(QStringLiteral("Página dos.")); }, 10000));
    // Once the page has been read, the indicator is back at "Terminado".
    QCOMPARE(control<QRadioButton>(w, "RadioButton1")->text(), QStringLiteral("Terminado"));
    // Kept in the box's history.
    QVERIFY(direccion->findText(s.url("/dos")) >= 0);
}

void TstWWW::traducirDireccionConAmpersand()
{
    Sitio s;
    ServicioFixture servicio;
    FormFixture f;
    TForm1 *w = conservicio(f, servicio, s);
    QVERIFY(w);
    // Two parameters joined by "&", with names that appear nowhere else; /eco repeats them, so
    // seeing both proves that the whole query reached the site.
    const QString pagina = s.url("/eco?qq1=uno&zz9=dos");
    control<QComboBox>(w, "IEAddress1")->setEditText(pagina);
    QVERIFY(carga(w->paginas().www->navegador(), [w] { control<QPushButton>(w, "Button40")->click(); }));
    // The service fetched the whole address, the part after "&" included.
    const QString texto = textode(w->paginas().www->webbrowser1);
    QVERIFY2(texto.contains(QLatin1String("qq1")) && texto.contains(QLatin1String("zz9")), qPrintable(texto));
}

void TstWWW::noticiasPorSuNombre()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    auto *direccion = control<QComboBox>(w, "IEAddress1");
    // Typed in mixed case; the name is still recognised, and the box then shows its lowercase
    // form.
    direccion->setEditText(QStringLiteral("Brunavelo:Noticias"));
    QVERIFY(carga(w->paginas().www->navegador(), [direccion] { QTest::keyClick(direccion->lineEdit(), Qt::Key_Return); }));
    QVERIFY(textode(w->paginas().www->webbrowser1).contains(QLatin1String("Noticias de Brunavelo")));
    QVERIFY(w->paginas().traductor->serviciolocal->enmarcha());
    // The box is normalised to the lowercase name, not to the service's address.
    QCOMPARE(direccion->currentText(), QStringLiteral("brunavelo:noticias"));
    // "Traducir" on it: the service translates its own page.
    QVERIFY(carga(w->paginas().www->webbrowser1, [w] { control<QPushButton>(w, "Button40")->click(); }));
    QVERIFY2(textode(w->paginas().www->webbrowser1).contains(QLatin1String("News of Brunavelo")),
             qPrintable(textode(w->paginas().www->webbrowser1).left(200)));
}

void TstWWW::traducidaSinScripts()
{
    Sitio s;
    ServicioFixture servicio;
    FormFixture f;
    TForm1 *w = conservicio(f, servicio, s);
    QVERIFY(w);
    // Shown as it is, its script runs.
    QVERIFY(carga(w->paginas().www->navegador(), [&] { w->paginas().www->navega(s.url("/hostil")); }));
    // The script may run after loadFinished, so the page text is polled for its marker.
    QVERIFY(QTest::qWaitFor([w] { return textode(w->paginas().www->webbrowser1).contains(QLatin1String("SCRIPT-CORRIO")); }, 10000));
    // Translated, it does not.
    QVERIFY(carga(w->paginas().www->webbrowser1, [w] { control<QPushButton>(w, "Button40")->click(); }));
    // The half-second pause gives any script on the translated page time to run before its marker
    // is looked for.
    QTest::qWait(500);
    const QString texto = textode(w->paginas().www->webbrowser1);
    // "house" comes from translating "La casa es grande.", which shows the translated text is
    // really there.
    QVERIFY2(texto.contains(QLatin1String("house")), qPrintable(texto));
    QVERIFY2(!texto.contains(QLatin1String("SCRIPT-CORRIO")), qPrintable(texto));
}

int main(int argc, char **argv)
{
    prepareWebProcess();
    QApplication app(argc, argv);
    TstWWW t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_www.moc"
