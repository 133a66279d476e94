// The report without the web module: the window says why where the page
// would be, shows the page simply, reads it, and saves it as a PDF with its
// header and footer. The "Report" page alone, on a stand-in of the program.
#include "report/paginareport.h"
#include "report/ureport2.h"
#include "tests/support/anfitrionfalso.h"
#include "tests/support/pulsar.h"
#include "tests/support/formfixture.h"
#include "web/pane/webpane.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

class TestReportNoWeb : public QObject {
    Q_OBJECT
private slots:
    void reportWithoutEngine();
    void pageAlone();
};

void TestReportNoWeb::reportWithoutEngine()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->tareas().anadir(Taviso{"Comprar <b>pan</b>", "09/03/04", "10:30", "X", " ", "E"});
    w->paginas().recordatorio->dibujarlista(FormFixture::kHoy);
    // The report reads the table as it is now: the alarm rang since the list was drawn.
    Taviso sonada = *w->tareas().textos(w->tareas().idde(0));
    sonada.avisar = " ";
    w->tareas().cambiar(w->tareas().idde(0), sonada);
    w->paginas().report->crearinforme(w->controles().TabRecordatorio);
    QSignalSpy listo(w->paginas().report->Report, &TReport::paginaLista);
    QVERIFY(pulsar(w, "Button43"));
    QVERIFY(listo.wait(10000));
    QVERIFY(listo.last().at(0).toBool());
    TReport *r = w->paginas().report->Report;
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
    QVERIFY(qobject_cast<QPdfDocument *>(r->documento()));
    QVERIFY(qobject_cast<QPdfDocument *>(r->documento())->getAllText(0).text().contains(QStringLiteral("Comprar pan")));
    QPdfDocument doc;
    QCOMPARE(doc.load(pdf), QPdfDocument::Error::None);
    QCOMPARE(doc.pageCount(), 1);
    const QString texto = doc.getAllText(0).text();
    QVERIFY2(texto.contains(QStringLiteral("Pagina nueva 2")), qPrintable(texto));
    QVERIFY2(texto.contains(QStringLiteral("Página 1 de 1")), qPrintable(texto));
    QVERIFY(qAbs(doc.pagePointSize(0).height() - 841.9) < 1.5);
}

void TestReportNoWeb::pageAlone()
{
    AnfitrionFalso a;
    QImage calendario(40, 30, QImage::Format_RGB32);
    calendario.fill(QColor(0x40, 0x80, 0xf8));  // exact in 16 bits
    const IdTarea pan = a.tabla.anadir(Taviso{"Pan", "09/03/04", "10:30", "X", " ", "E"});
    const IdTarea leche = a.tabla.anadir(Taviso{"Leche", "10/03/04", "  :  ", " ", " ", "S"});
    // The grid's lines, in its order; one line without a task.
    const QVector<IdTarea> listadas{leche, 0, pan};

    QWidget ventana;
    QWidget lista;
    PaginaReport p(a, &ventana);
    p.calendariovisto = [calendario] { return calendario; };
    p.tareaslistadas = [listadas] { return listadas; };
    QVERIFY(!p.Report);
    p.crearinforme(&lista);
    p.crearinforme(&lista);  // once only
    // The report window belongs to the window it was made for.
    QCOMPARE(ventana.findChildren<TReport *>().size(), 1);
    QCOMPARE(lista.findChildren<QPushButton *>(QStringLiteral("Button43")).size(), 1);
    QCOMPARE(p.Button43->parentWidget(), &lista);
    QVERIFY(p.Report->isWindow());
    QVERIFY(p.Report->isHidden());
    QCOMPARE(p.Report->reloj(), a.ahora);

    QSignalSpy listo(p.Report, &TReport::paginaLista);
    QVERIFY(pulsar(&lista, "Button43"));
    QVERIFY(listo.wait(10000));
    QVERIFY(p.Report->isVisible());
    // Numbered by the task's place in the table, not by its line.
    QVERIFY2(p.Report->pagina().contains(QStringLiteral(
                 " <tr><td>2</td><td>Leche</td><td>10/03/04</td><td>  :  </td><td width=\"6%\"> </td></tr>"
                 "<tr><td></td><td></td><td></td><td></td><td width=\"6%\"></td></tr>"
                 "<tr><td>1</td><td>Pan</td><td>09/03/04</td><td>10:30</td><td width=\"6%\">X</td></tr>\r\n")),
             qPrintable(p.Report->pagina()));
    // The calendar picture is the program's, in 16 bits.
    const QImage foto(a.dirprograma() + QStringLiteral("calend.bmp"), "BMP");
    QCOMPARE(foto.size(), QSize(40, 30));
    QCOMPARE(foto.pixelColor(20, 15), QColor(0x40, 0x80, 0xf8));

    // What goes wrong in the report window is told to the user.
    emit p.Report->fallo(QStringLiteral("sin papel"));
    QCOMPARE(a.pedidos.last(), QStringLiteral("avisar sin papel"));

    // A picture that cannot be written stops the report before it is redone.
    QFile::remove(a.dirprograma() + QStringLiteral("calend.bmp"));
    QVERIFY(QDir(a.dirprograma()).mkdir(QStringLiteral("calend.bmp")));
    const QString antes = p.Report->pagina();
    a.tabla.quitar(pan);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, p.Button43Click());
    QCOMPARE(p.Report->pagina(), antes);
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
