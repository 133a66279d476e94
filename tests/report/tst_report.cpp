// The task report from the main window: the page made from the task grid,
// the calendar picture, the report window, its browser, preview and PDF.
#include "report/paginareport.h"
#include "report/ureport2.h"
#include "tests/support/pulsar.h"
#include "tests/support/formfixture.h"
#include "web/pane/webpane.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QFile>
#include <QPdfDocument>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QProcess>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QtEndian>

namespace {
// Tasks of the given texts (text, date, time, alarm, done, periodicity), all listed.
void ponerlista(TForm1 *w, const QList<QStringList> &tareas)
{
    // Missing fields are filled in: text, date, time and alarm become empty strings, the fifth
    // field becomes " " and the sixth becomes "E".
    for (const QStringList &t : tareas)
        w->tareas().anadir(Taviso{t.value(0), t.value(1), t.value(2), t.value(3), t.value(4, " "), t.value(5, "E")});
    // The Todas filter lists every task, and drawing the grid for the fixture's fixed day kHoy
    // keeps the page independent of today's date.
    w->paginas().recordatorio->filtro = Lista::Todas;
    w->paginas().recordatorio->dibujarlista(FormFixture::kHoy);
}

// Runs a script in the pane and spins the event loop until the callback sets done; after 20 s it
// returns the text "<timeout>", so any comparison against the expected result fails.
QVariant js(WebPane *v, const QString &script)
{
    QVariant out;
    bool done = false;
    v->runScript(script, [&](const QVariant &r) { out = r; done = true; });
    if (!QTest::qWaitFor([&] { return done; }, 20000))
        return QStringLiteral("<timeout>");
    return out;
}

// Presses "&Imprimir" and waits for the browser to show the page.
bool informe(TForm1 *w)
{
    // The report window must exist before the spy can attach to its signal, and the spy is
    // attached before the press so a quick signal is not missed.
    w->paginas().report->crearinforme(w->controles().TabRecordatorio);
    QSignalSpy listo(w->paginas().report->Report, &TReport::paginaLista);
    // True only if the button was found and pressed, paginaLista arrived within 60 s, and its
    // first argument was true.
    return pulsar(w, "Button43") && listo.wait(60000) && listo.last().at(0).toBool();
}
} // namespace

// Each test builds its own FormFixture window and data folder, so no report window or file carries
// over from one test to the next.
class TestReport : public QObject {
    Q_OBJECT
private slots:
    void window();
    void pageFromGrid();
    void emptyGrid();
    void weekListOnItsDays();
    void scriptInTaskStaysStill();
    void calendarPicture();
    void browserShowsPageAndPicture();
    void readText();
    void pdfAndPreview();
};

void TestReport::window()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().report->crearinforme(w->controles().TabRecordatorio);
    // A second call must reuse the existing window; the count below shows that only one TReport
    // child exists.
    w->paginas().report->crearinforme(w->controles().TabRecordatorio);  // once only
    QCOMPARE(w->findChildren<TReport *>().size(), 1);
    TReport *r = w->paginas().report->Report;
    QCOMPARE(r->windowTitle(), QStringLiteral("Report"));
    QCOMPARE(r->size(), QSize(533, 375));
    QVERIFY(r->isWindow());
    QVERIFY(r->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY(r->isHidden());
    // The browser waits until a report is asked for, and so does the web engine.
    QVERIFY(!r->RWB1);
    QVERIFY(!webModuleLoaded());
    QCOMPARE(r->Button2->text(), QStringLiteral("&Imprimir"));
    QCOMPARE(r->Button3->text(), QStringLiteral("&Leer"));
    QVERIFY(r->Memo1->isHidden());
    QCOMPARE(r->Panel1->height(), 25);
    auto *b = w->controles().TabRecordatorio->findChild<QPushButton *>(QStringLiteral("Button43"));
    QVERIFY(b);
    QCOMPARE(b->text(), QStringLiteral("&Imprimir"));

    // Closing only hides it.
    r->show();
    // close() returns false because the close was refused; the pointer check after it shows the
    // same window is kept rather than rebuilt.
    QVERIFY(!r->close());
    QVERIFY(r->isHidden());
    QCOMPARE(w->paginas().report->Report, r);
}

void TestReport::pageFromGrid()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // The second task mixes '<', italic markup and '&' with a blank time "  :  ", to show that
    // task text reaches the page unescaped.
    ponerlista(w, {{"Comprar pan", "09/03/04", "10:30", "X", " ", "E"},
                   {"Ver si 2 < 3 y <i>cursiva</i> & más", "10/03/04", "  :  ", " ", " ", "S"}});
    QVERIFY(informe(w));
    const QString dir = QDir::cleanPath(f.dir.path()).mid(1);
    // Both task rows sit on the single line where the row tag stood; every other line ends with CR
    // LF.
    const QString esperado = QStringLiteral(
        "<html>\r\n<head>\r\n<title>Pagina nueva 2</title>\r\n</head>\r\n\r\n<body>\r\n<p>\r\n"
        "<img border=\"0\" src=\"file:///%1/calend.bmp\" width=\"209\" height=\"185\"><br>\r\n"
        "<hr>\r\n\r\n<hr>\r\n</p>\r\n"
        "<table border=\"1\" cellpadding=\"2\" style=\"border-collapse: collapse\" bordercolor=\"#111111\" width=\"101%\">\r\n"
        "<tr>\r\n"
        " <th bgcolor=\"#C0C0C0\">Nº</th><th bgcolor=\"#C0C0C0\">Tarea</th  bgcolor=\"#C0C0C0\"><th  bgcolor=\"#C0C0C0\">Fecha</th><th  bgcolor=\"#C0C0C0\">A</th><th  bgcolor=\"#C0C0C0\">P</th>\r\n"
        " </tr>\r\n"
        " <tr><td>1</td><td>Comprar pan</td><td>09/03/04</td><td>10:30</td><td width=\"6%\">X</td></tr>"
        "<tr><td>2</td><td>Ver si 2 < 3 y <i>cursiva</i> & más</td><td>10/03/04</td><td>  :  </td><td width=\"6%\"> </td></tr>\r\n"
        "</table>\r\n</body>\r\n</html>\r\n").arg(dir);
    QCOMPARE(w->paginas().report->Report->pagina().toUtf8(), esperado.toUtf8());
    QVERIFY(w->paginas().report->Report->isVisible());
    // The markup of the task text reaches the browser as markup.
    QCOMPARE(js(w->paginas().report->Report->RWB1, QStringLiteral("document.querySelectorAll('td i').length")).toInt(), 1);
    // With five cells per row, index 6 is the second row's task cell; textContent drops the tags,
    // and "2 < 3" survives as text.
    QCOMPARE(js(w->paginas().report->Report->RWB1, QStringLiteral("document.querySelectorAll('td')[6].textContent")).toString(),
             QStringLiteral("Ver si 2 < 3 y cursiva & más"));
}

void TestReport::weekListOnItsDays()
{
    // A daily task from Monday: the week's report has it on each day's date.
    FormFixture f;
    TForm1 *w = f.make(false);
    // The daily task is dated the Monday of kHoy's week, so every day of that week falls on or
    // after its start.
    const QDate lunes = lunesdesemana(FormFixture::kHoy);
    w->tareas().anadir(Taviso{"Pastillas", textofecha(lunes), "09:00", "X", " ", "D"});
    w->paginas().recordatorio->filtro = Lista::Semana;
    w->paginas().recordatorio->dibujarlista(FormFixture::kHoy);
    QVERIFY(informe(w));
    const QString pagina = w->paginas().report->Report->pagina();
    // Each of the seven dates from Monday must appear with the task; if one is missing, the whole
    // page is printed.
    for (int i = 0; i < 7; ++i)
        QVERIFY2(pagina.contains(QStringLiteral("<td>Pastillas</td><td>%1</td>").arg(textofecha(lunes.addDays(i)))),
                 qPrintable(pagina));
}

void TestReport::emptyGrid()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    ponerlista(w, {});
    QVERIFY(informe(w));
    // With no tasks, the page still holds one row of five empty cells.
    QVERIFY(w->paginas().report->Report->pagina().contains(QStringLiteral(
        " <tr><td></td><td></td><td></td><td></td><td width=\"6%\"></td></tr>\r\n</table>")));
    // Exactly five td elements, so the header uses th cells and the empty row is the only data
    // row.
    QCOMPARE(js(w->paginas().report->Report->RWB1, QStringLiteral("document.querySelectorAll('td').length")).toInt(), 5);
}

void TestReport::scriptInTaskStaysStill()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // The task text carries a script that would change the page title if it ran.
    ponerlista(w, {{"<script>document.title = 'cambiado'</script>Pan", "09/03/04", "10:30", "X"}});
    QVERIFY(informe(w));
    QVERIFY(w->paginas().report->Report->pagina().contains(QStringLiteral("<td><script>document.title = 'cambiado'</script>Pan</td>")));
    // The 200 ms pause gives any script in the page time to run before the title is read.
    QTest::qWait(200);
    QCOMPARE(js(w->paginas().report->Report->RWB1, QStringLiteral("document.title")).toString(), QStringLiteral("Pagina nueva 2"));
    // The cell's innerText is only "Pan", because script content is not rendered text.
    QCOMPARE(js(w->paginas().report->Report->RWB1, QStringLiteral("document.querySelectorAll('td')[1].innerText")).toString(),
             QStringLiteral("Pan"));
}

void TestReport::calendarPicture()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    // A fixed selected date and month make the picture independent of today.
    w->controles().Pcalendar1->setSelectedDate(QDate(2004, 3, 9));
    w->controles().Pcalendar1->setCurrentPage(2004, 3);
    const QString path = w->paginas().report->guardacalendario();
    QCOMPARE(path, f.dataPath(QStringLiteral("calend.bmp")));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray b = file.readAll();
    file.close();
    QCOMPARE(b.left(2), QByteArray("BM"));
    // The width and height at offsets 18 and 22 equal the calendar widget's size, and offset 28
    // holds the 16-bit depth.
    QCOMPARE(qFromLittleEndian<qint32>(b.constData() + 18), w->controles().Pcalendar1->width());
    QCOMPARE(qFromLittleEndian<qint32>(b.constData() + 22), w->controles().Pcalendar1->height());
    QCOMPARE(qFromLittleEndian<quint16>(b.constData() + 28), quint16(16));
    // The picture is the calendar as drawn, not a blank.
    const QImage shot = QImage::fromData(b, "BMP");
    QCOMPARE(shot.size(), w->controles().Pcalendar1->size());
    // Samples every third pixel in each direction; more than four distinct colours rules out a
    // blank or one-colour picture.
    QSet<QRgb> colores;
    for (int y = 0; y < shot.height(); y += 3)
        for (int x = 0; x < shot.width(); x += 3)
            colores.insert(shot.pixel(x, y));
    QVERIFY2(colores.size() > 4, "a calendar has text and a header");

    // A second report replaces the picture.
    w->controles().Pcalendar1->setCurrentPage(2004, 8);
    w->paginas().report->guardacalendario();
    // The file was closed after the first read, so it is reopened here to read the new content.
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray b2 = file.readAll();
    QCOMPARE(b2.size(), b.size());
    QVERIFY(b2 != b);
}

void TestReport::browserShowsPageAndPicture()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    ponerlista(w, {{"Comprar pan", "09/03/04", "10:30", "X"}});
    QVERIFY(informe(w));
    WebPane *v = w->paginas().report->Report->RWB1;
    QVERIFY(v);
    // If the pane has no engine, the pane's error text is shown as the failure message.
    QVERIFY2(v->available(), qPrintable(v->error()));
    QCOMPARE(v->widget()->objectName(), QStringLiteral("RWB1"));
    QCOMPARE(w->paginas().report->Report->findChild<QWidget *>(QStringLiteral("RWB1")), v->widget());
    QVERIFY(v->widget()->isVisible());
    QCOMPARE(v->title(), QStringLiteral("Pagina nueva 2"));
    // The calendar picture loads from its file.
    QVERIFY(QTest::qWaitFor([&] {
        return js(v, QStringLiteral("document.images[0].complete ? document.images[0].naturalWidth : -1"))
                   .toInt() == w->controles().Pcalendar1->width();
    }, 20000));
    QCOMPARE(js(v, QStringLiteral("document.images[0].naturalHeight")).toInt(), w->controles().Pcalendar1->height());
    QCOMPARE(js(v, QStringLiteral("document.querySelectorAll('hr').length")).toInt(), 2);
    // The tag keeps its size whatever the picture's.
    QCOMPARE(js(v, QStringLiteral("document.images[0].width")).toInt(), 209);
    QCOMPARE(js(v, QStringLiteral("document.images[0].height")).toInt(), 185);

    // A second report shows the new picture, not the one the browser saw before.
    w->controles().Pcalendar1->resize(w->controles().Pcalendar1->width() + 12, w->controles().Pcalendar1->height() + 10);
    QVERIFY(informe(w));
    QVERIFY(QTest::qWaitFor([&] {
        return js(v, QStringLiteral("document.images[0].complete ? document.images[0].naturalWidth : -1"))
                   .toInt() != -1;
    }, 20000));
    QCOMPARE(js(v, QStringLiteral("document.images[0].naturalWidth")).toInt(), w->controles().Pcalendar1->width());
}

void TestReport::readText()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    ponerlista(w, {{"Comprar pan", "09/03/04", "10:30", "X"}});
    QVERIFY(informe(w));
    // Button3 fills Memo1 with the page as plain text.
    QVERIFY(pulsar(w->paginas().report->Report, "Button3"));
    QTRY_VERIFY_WITH_TIMEOUT(w->paginas().report->Report->Memo1->toPlainText().contains(QStringLiteral("Comprar pan")), 20000);
    const QString texto = w->paginas().report->Report->Memo1->toPlainText();
    QVERIFY(texto.contains(QStringLiteral("Tarea")));
    QVERIFY(!texto.contains(QStringLiteral("<td>")));
    // Memo1 gets its text but stays hidden.
    QVERIFY(w->paginas().report->Report->Memo1->isHidden());
}

void TestReport::pdfAndPreview()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    QList<QStringList> lineas;
    // Sixty tasks make the page run past one printed page, which is checked below as at least 2
    // PDF pages.
    for (int i = 1; i <= 60; ++i)
        lineas.append({QStringLiteral("Tarea número %1").arg(i), "09/03/04", "10:30", "X"});
    ponerlista(w, lineas);
    QVERIFY(informe(w));
    TReport *r = w->paginas().report->Report;

    // The preview draws the browser's pages.
    int paginasPreview = -1;
    connect(r, &TReport::previewAbierto, this, [&](QWidget *dlg) {
        // Deferred to the event loop so it runs once the dialog is set up; it records the
        // preview's page count, then rejects the dialog so the test can go on.
        QTimer::singleShot(0, dlg, [&, dlg] {
            auto *pw = dlg->findChild<QPrintPreviewWidget *>();
            if (pw) {
                pw->updatePreview();
                paginasPreview = pw->pageCount();
            }
            static_cast<QDialog *>(dlg)->reject();
        });
    });
    QSignalSpy abierto(r, &TReport::previewAbierto);
    QVERIFY(pulsar(r, "Button2"));
    // The signal may already have come during pulsar, in which case wait() returns false but the
    // spy holds one call.
    QVERIFY(abierto.wait(30000) || abierto.size() == 1);
    QTRY_VERIFY_WITH_TIMEOUT(paginasPreview != -1, 20000);
    QVERIFY(qobject_cast<QPdfDocument *>(r->documento()));
    QVERIFY(qobject_cast<QPdfDocument *>(r->documento())->pageCount() >= 2);
    // The preview must show as many pages as the PDF document the report built.
    QCOMPARE(paginasPreview, qobject_cast<QPdfDocument *>(r->documento())->pageCount());

    // The PDF: A4 portrait, with header and footer on every page.
    const QString pdf = f.dataPath(QStringLiteral("informe.pdf"));
    // Putting old content in the target first shows that saving replaces an existing file.
    QFile old(pdf);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("viejo");
    old.close();
    QSignalSpy guardado(r, &TReport::pdfGuardado);
    r->guardarpdf(pdf);
    QVERIFY(guardado.wait(30000));
    // No file with the ".part" suffix may remain next to the saved PDF.
    QVERIFY(!QFile::exists(pdf + QStringLiteral(".part")));
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext (poppler-utils) is missing");
    QProcess p;
    // "-" sends the text to standard output; -layout keeps the text in its page positions.
    p.start(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    QVERIFY(p.waitForFinished(30000));
    const QString texto = QString::fromUtf8(p.readAllStandardOutput());
    const int n = qobject_cast<QPdfDocument *>(r->documento())->pageCount();
    QVERIFY2(texto.contains(QStringLiteral("Pagina nueva 2")), qPrintable(texto));
    // The first page's footer and the last page's footer, with n pages in all.
    QVERIFY(texto.contains(QStringLiteral("Página 1 de %1").arg(n)));
    QVERIFY(texto.contains(QStringLiteral("Página %1 de %1").arg(n)));
    QVERIFY(texto.contains(FormFixture::kHoy.toString(QStringLiteral("dd/MM/yy"))));
    // The address (its "fi" may come back as a ligature).
    QVERIFY2(texto.contains(QStringLiteral("le://") + QDir::cleanPath(f.dir.path()) + QLatin1Char('/')),
             qPrintable(texto.left(3000)));
    QProcess info;
    info.start(QStringLiteral("pdfinfo"), {pdf});
    QVERIFY(info.waitForFinished(30000));
    const QString datos = QString::fromUtf8(info.readAllStandardOutput());
    QVERIFY2(datos.contains(QStringLiteral("(A4)")), qPrintable(datos));
    // The newline after the count keeps, for example, "Pages: 2" from matching "Pages: 20".
    QVERIFY2(QRegularExpression(QStringLiteral("Pages: +%1\\n").arg(n)).match(datos).hasMatch(),
             qPrintable(datos));
}

int main(int argc, char **argv)
{
    prepareWebProcess();
    QApplication app(argc, argv);
    TestReport t;
    // A hand-written main in place of QTEST_MAIN lets prepareWebProcess run before the
    // QApplication exists; this macro still sets the source path for the tests.
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_report.moc"
