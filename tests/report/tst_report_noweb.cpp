// The report without the web module: the window says why where the page
// would be, shows the page simply, reads it, and saves it as a PDF with its
// header and footer.
#include "report/ureport2.h"
#include "tests/support/pulsar.h"
#include "tests/support/formfixture.h"
#include "web/pane/webpane.h"

#include <QApplication>
#include <QLabel>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

class TestReportNoWeb : public QObject {
    Q_OBJECT
private slots:
    void reportWithoutEngine();
};

void TestReportNoWeb::reportWithoutEngine()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->tareas().anadir(Taviso{"Comprar <b>pan</b>", "09/03/04", "10:30", "X", " ", "E"});
    w->recordatorio->dibujarlista(FormFixture::kHoy);
    // The report reads the table as it is now: the alarm rang since the list was drawn.
    Taviso sonada = *w->tareas().textos(w->tareas().idde(0));
    sonada.avisar = " ";
    w->tareas().cambiar(w->tareas().idde(0), sonada);
    w->crearinforme();
    QSignalSpy listo(w->Report, &TReport::paginaLista);
    QVERIFY(pulsar(w, "Button43"));
    QVERIFY(listo.wait(10000));
    QVERIFY(listo.last().at(0).toBool());
    TReport *r = w->Report;
    QVERIFY(r->isVisible());
    QVERIFY2(r->pagina().contains(QStringLiteral(
                 "<tr><td>1</td><td>Comprar <b>pan</b></td><td>09/03/04</td><td>10:30</td><td width=\"6%\"> </td></tr>")),
             qPrintable(r->pagina()));
    QVERIFY(!r->RWB1->available());
    QVERIFY(!webModuleLoaded());
    auto *msg = r->findChild<QLabel *>(QStringLiteral("WebPaneMessage"));
    QVERIFY(msg);
    QVERIFY(msg->isVisible());
    QVERIFY(msg->text().contains(QStringLiteral("/nonexistent/")));

    QVERIFY(pulsar(r, "Button3"));
    QTRY_VERIFY(r->Memo1->toPlainText().contains(QStringLiteral("Comprar pan")));

    const QString pdf = f.dataPath(QStringLiteral("informe.pdf"));
    QSignalSpy guardado(r, &TReport::pdfGuardado);
    r->guardarpdf(pdf);
    QVERIFY(guardado.wait(10000));
    // The pages as the simple view printed them, then drawn with the header
    // and footer into the saved file.
    QVERIFY(r->documento());
    QVERIFY(r->documento()->getAllText(0).text().contains(QStringLiteral("Comprar pan")));
    QPdfDocument doc;
    QCOMPARE(doc.load(pdf), QPdfDocument::Error::None);
    QCOMPARE(doc.pageCount(), 1);
    const QString texto = doc.getAllText(0).text();
    QVERIFY2(texto.contains(QStringLiteral("Pagina nueva 2")), qPrintable(texto));
    QVERIFY2(texto.contains(QStringLiteral("Página 1 de 1")), qPrintable(texto));
    QVERIFY(qAbs(doc.pagePointSize(0).height() - 841.9) < 1.5);
}

int main(int argc, char **argv)
{
    qputenv("BRUNAVELO_WEB_MODULE", "/nonexistent/libbrunavelo-web.so");
    prepareWebProcess();
    QApplication app(argc, argv);
    TestReportNoWeb t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_report_noweb.moc"
