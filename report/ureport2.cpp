/*
 * Builds the task report page from the template, shows it in a browser made on first use, and
 * prints or saves it as PDF. To print, it asks the browser to write its pages as a PDF in a
 * temporary folder. It reads that PDF back through the PDF module, loaded on first need, then
 * draws each page as an image onto the printer, with the header and footer in the margins.
 * `pidiendo_` allows one request at a time, and `luego_` holds what runs once the pages arrive.
 * `pdf_` holds the pages until a new report or a new request replaces them. A report must have
 * loaded (`cargada_`) before printing or saving does anything.
 */
#include "report/ureport2.h"

#include "base/modulo.h"
#include "base/motivos.h"
#include "report/core/informe.h"
#include "report/core/modulopdf.h"
#include "web/pane/webpane.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPageLayout>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QToolBar>
#include <QVBoxLayout>

#include <cerrno>
#include <cstdio>

namespace {
// Pages are rendered for printing at no more than this; enough for text.
constexpr int kMaxDpi = 300;

// A4 portrait with the same margin on all four sides, in millimetres. The browser's PDF and the
// printer get the same layout, so the printed pages line up with the paper.
QPageLayout retrato(double margenmm)
{
    return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait,
                       QMarginsF(margenmm, margenmm, margenmm, margenmm), QPageLayout::Millimeter);
}

// The PDF module's functions; nullptr, with the reason, when it cannot be loaded.
const FuncionesPdf *pdfmodulo(QString *error)
{
    // Both statics are set by the first call only, so the module is looked up once. A failed load
    // is remembered and never retried, and `porque` keeps its reason for every later caller.
    static QString porque;
    static const FuncionesPdf *f = [] {
        using Entrada = const FuncionesPdf *(*)();
        auto entrada = reinterpret_cast<Entrada>(
            entradamodulo(QStringLiteral(BRUNAVELO_PDF_FILE), "brunavelo_pdf", &porque));
        return entrada ? entrada() : nullptr;
    }();
    // `error` is written only on failure, so callers must pass a valid pointer.
    if (!f)
        *error = porque;
    return f;
}
} // namespace

// `Qt::Window` makes it a top-level window even with a parent; the parent only owns it.
TReport::TReport(QWidget *parent) : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("Report"));
    setWindowTitle(QStringLiteral("Report"));
    resize(533, 375);
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);

    // A fixed 25-pixel strip whose buttons are placed by absolute geometry, not by a layout.
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFixedHeight(25);
    Panel1->setAutoFillBackground(true);
    // Each button sits 1 pixel down and is 23 high, inside the 25-pixel strip; x and w set its
    // place in the row.
    const auto boton = [this](const char *name, const QString &caption, int x, int w) {
        auto *b = new QPushButton(caption, Panel1);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(x, 1, w, 23);
        return b;
    };
    Button2 = boton("Button2", QStringLiteral("&Imprimir"), 4, 80);
    Button3 = boton("Button3", QStringLiteral("&Leer"), 88, 80);
    Button4 = boton("Button4", QStringLiteral("Guardar &PDF"), 172, 100);
    Button2->setToolTip(QStringLiteral("Vista previa para imprimir el informe"));
    Button4->setToolTip(QStringLiteral("Guarda el informe, tal como se imprime, en un fichero PDF"));
    // Hidden; it receives the generated page, or the browser's text after "&Leer".
    Memo1 = new QPlainTextEdit(Panel1);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(280, 1, 100, 23);
    Memo1->setVisible(false);
    lay->addWidget(Panel1);
    // Item 1 of the layout; `navegador` replaces it with the browser, so the panel stays on top
    // until then.
    lay->addStretch(1);

    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
}

TReport::~TReport() = default;

WebPane *TReport::navegador()
{
    // Made once; every later call returns the same pane.
    if (RWB1)
        return RWB1;
    RWB1 = createWebPane(this);
    RWB1->setObjectName(QStringLiteral("RWB1"));
    RWB1->widget()->setObjectName(QStringLiteral("RWB1"));
    // Task texts go into the page as markup; a script among them must not run
    // with access to the user's files. The program's own reading still works.
    RWB1->setScriptsEnabled(false);
    // The layout built in the constructor. Because of the guard above, item 1 is still the stretch
    // here.
    auto *lay = static_cast<QVBoxLayout *>(layout());
    // In place of the stretch that kept the panel at the top.
    delete lay->takeAt(1);
    lay->addWidget(RWB1->widget(), 1);
    // `cargada_` follows the last load result, and printing and saving refuse to run while it is
    // false.
    connect(RWB1, &WebPane::loadFinished, this, [this](bool ok) {
        cargada_ = ok;
        emit paginaLista(ok);
    });
    // Every PDF the pane prints arrives here; `paginasimpresas` keeps only the one this window
    // asked for.
    connect(RWB1, &WebPane::printed, this, &TReport::paginasimpresas);
    return RWB1;
}

QString TReport::PageProducer1HTMLTag(const QString &tag) const
{
    // For example, a folder "/home/u/prog" gives "/home/u/prog/calend.bmp", returned as
    // "home/u/prog/calend.bmp".
    if (tag == QLatin1String("TAGCALEND")) {
        // After "file:///": the path without its leading separator.
        QString p = QDir::cleanPath(dirprograma + QStringLiteral("/calend.bmp"));
        while (p.startsWith(QLatin1Char('/')))
            p.remove(0, 1);
        return p;
    }
    if (tag == QLatin1String("TAGLINEAS")) {
        // With no source of lines set, the table gets no rows.
        return lineasinforme(lineas ? lineas() : QVector<QStringList>());
    }
    // "TAGDIA" and any other: nothing.
    return QString();
}

void TReport::reporttareas()
{
    Memo1->clear();
    const QString pagina = expandirplantilla(
        plantillainforme(), [this](const QString &tag) { return PageProducer1HTMLTag(tag); });
    Memo1->setPlainText(pagina);
    pagina_ = pagina;
    // Reset until the browser reports the new load. The old printed pages are dropped because they
    // belong to the previous page.
    cargada_ = false;
    delete pdf_;
    pdf_ = nullptr;
    // The folder as the page's address, so the page may show the picture.
    base_ = QUrl::fromLocalFile(QDir::cleanPath(dirprograma) + QLatin1Char('/'));
    navegador()->setHtml(pagina, base_);
    show();
    raise();
}

void TReport::Button3Click()
{
    Memo1->clear();
    if (!RWB1)
        return;
    // The text comes back later; the guarded pointer skips the update if the memo is gone by then.
    RWB1->pageText([memo = QPointer<QPlainTextEdit>(Memo1)](const QString &text) {
        if (memo)
            memo->setPlainText(text);
    });
}

void TReport::pedirpaginas(const std::function<void()> &luego)
{
    // Needs a loaded page. While a request is pending, a new one is dropped and its continuation
    // never runs.
    if (!RWB1 || !cargada_) {
        emit fallo(QStringLiteral("No hay ningún informe que imprimir."));
        return;
    }
    if (pidiendo_)
        return;
    // The temporary folder is made on first use and made again if it has become invalid.
    if (!tmp_ || !tmp_->isValid())
        tmp_ = std::make_unique<QTemporaryDir>();
    if (!tmp_->isValid()) {
        emit fallo(QStringLiteral("No hay sitio para preparar las páginas: %1").arg(motivotexto(tmp_->errorString())));
        return;
    }
    pidiendo_ = true;
    luego_ = luego;
    // Taken once per request, so every page shows the same date and time; without a clock it is a
    // null date-time.
    momento_ = reloj ? reloj() : QDateTime();
    RWB1->printToPdf(tmp_->filePath(QStringLiteral("informe.pdf")), retrato(margenmm));
}

void TReport::paginasimpresas(const QString &path, bool ok)
{
    // Ignores prints of other files and any result that comes when nothing was asked.
    if (!pidiendo_ || !tmp_ || path != tmp_->filePath(QStringLiteral("informe.pdf")))
        return;
    pidiendo_ = false;
    QByteArray bytes;
    {
        QFile f(path);
        if (ok && f.open(QIODevice::ReadOnly))
            bytes = f.readAll();
    }
    // The file is removed right after reading. A failed print leaves `bytes` empty, so `abrir`
    // returns nullptr.
    QFile::remove(path);
    delete pdf_;
    pdf_ = nullptr;
    // Taken out before any early return, so a failure leaves no continuation behind for the next
    // request.
    const std::function<void()> luego = std::exchange(luego_, nullptr);
    QString error;
    const FuncionesPdf *pdf = pdfmodulo(&error);
    if (!pdf) {
        emit fallo(QStringLiteral("No se ha podido cargar el lector de PDF del programa: %1").arg(error));
        return;
    }
    // Parented to this window and kept until replaced; `imprimir` draws from it.
    pdf_ = pdf->abrir(bytes, this);
    if (!pdf_) {
        emit fallo(QStringLiteral("El navegador no ha podido preparar las páginas."));
        return;
    }
    if (luego)
        luego();
}

void TReport::imprimir(QPrinter *printer)
{
    QString error;
    // Without pages nothing is drawn. Once the module has loaded, `pdfmodulo` returns the cached
    // table.
    const FuncionesPdf *pdf = pdf_ ? pdfmodulo(&error) : nullptr;
    if (!pdf)
        return;
    // The viewport covers the whole sheet, because the margins are already part of each page
    // image.
    printer->setFullPage(true);
    QPainter p(printer);
    if (!p.isActive())
        return;
    const int n = pdf->paginas(pdf_);
    // A 1200-dpi printer is capped at 300. An A4 page of 595×842 points then renders at 595/72×300
    // ≈ 2479 by 842/72×300 ≈ 3508 pixels.
    const double dpi = std::min(printer->resolution(), kMaxDpi);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(8.5);
    p.setFont(f);
    DatosPagina datos;
    datos.titulo = RWB1 ? RWB1->title() : QString();
    datos.direccion = base_.toString();
    datos.momento = momento_;
    datos.paginas = n;
    for (int i = 0; i < n; ++i) {
        if (i > 0)
            printer->newPage();
        const QRectF hoja = QRectF(p.viewport());
        const QSizeF pts = pdf->tamano(pdf_, i);
        const QSize px(qRound(pts.width() / 72.0 * dpi), qRound(pts.height() / 72.0 * dpi));
        // On white: the margins come back transparent, and a mask around
        // the page would show as a frame on paper.
        QImage img(px, QImage::Format_RGB32);
        img.fill(Qt::white);
        {
            QPainter blanco(&img);
            blanco.drawImage(0, 0, pdf->pintar(pdf_, i, px));
        }
        // The page keeps its shape on any paper the preview may choose.
        QSizeF cabe = pts.scaled(hoja.size(), Qt::KeepAspectRatio);
        // The page is fitted inside the sheet and centred on both axes.
        const QRectF destino(hoja.left() + (hoja.width() - cabe.width()) / 2,
                             hoja.top() + (hoja.height() - cabe.height()) / 2, cabe.width(),
                             cabe.height());
        p.drawImage(destino, img);

        // Header and footer sit in the margins, like a browser puts them.
        const double escala = destino.width() / (pts.width() / 72.0 * 25.4);  // device px per mm
        const double m = margenmm * escala;
        const double alto = 6 * escala;
        const QRectF arriba(destino.left() + m, destino.top() + m / 2 - alto / 2,
                            destino.width() - 2 * m, alto);
        const QRectF abajo(destino.left() + m, destino.bottom() - m / 2 - alto / 2,
                           destino.width() - 2 * m, alto);
        datos.pagina = i + 1;
        // Header and footer codes are expanded again on each page, so "&p" follows `datos.pagina`.
        // The three parts share one box, told apart only by alignment.
        for (const auto &[codigos, caja] : {std::pair{cabecera, arriba}, std::pair{pie, abajo}}) {
            const Margenes t = expandircodigos(codigos, datos);
            p.drawText(caja, Qt::AlignLeft | Qt::AlignVCenter, t.izquierda);
            p.drawText(caja, Qt::AlignHCenter | Qt::AlignVCenter, t.centro);
            p.drawText(caja, Qt::AlignRight | Qt::AlignVCenter, t.derecha);
        }
    }
}

void TReport::Button2Click()
{
    // The preview opens only after the browser's pages have been read. It may ask for painting
    // several times, and each time redraws from `pdf_`.
    pedirpaginas([this] {
        QPrinter printer(QPrinter::HighResolution);
        printer.setPageLayout(retrato(margenmm));
        printer.setDocName(QStringLiteral("Report"));
        QPrintPreviewDialog dlg(&printer, this);
        dlg.setObjectName(QStringLiteral("PrintPreview"));
        dlg.setWindowTitle(QStringLiteral("Vista previa del informe"));
        dlg.resize(880, 860);
        connect(&dlg, &QPrintPreviewDialog::paintRequested, this, [this](QPrinter *pr) { imprimir(pr); });
        // Saving as PDF from the preview as well.
        if (auto *barra = dlg.findChild<QToolBar *>()) {
            barra->addSeparator();
            // Runs the same path as "Guardar &PDF": a file dialog, then a fresh request for pages.
            QAction *pdf = barra->addAction(QStringLiteral("Guardar PDF"), this, [this] { Button4Click(); });
            pdf->setObjectName(QStringLiteral("PreviewPdf"));
            pdf->setToolTip(QStringLiteral("Guarda el informe en un fichero PDF"));
        }
        // Emitted before the modal loop starts, while the dialog is already built.
        emit previewAbierto(&dlg);
        dlg.exec();
    });
}

void TReport::Button4Click()
{
    // A first check before showing the dialog; `pedirpaginas` checks the load again.
    if (!cargada_) {
        emit fallo(QStringLiteral("No hay ningún informe que guardar."));
        return;
    }
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("Guardar el informe como PDF"),
        QDir(dirprograma).filePath(QStringLiteral("informe.pdf")), QStringLiteral("PDF (*.pdf)"));
    if (!path.isEmpty())
        guardarpdf(path);
}

void TReport::guardarpdf(const QString &path)
{
    pedirpaginas([this, path] {
        // Written beside the old file and put in its place once complete.
        const QString tmp = path + QStringLiteral(".part");
        {
            QPrinter pr(QPrinter::HighResolution);
            pr.setOutputFormat(QPrinter::PdfFormat);
            pr.setOutputFileName(tmp);
            // Fixed at the cap, so `imprimir` renders the pages at exactly 300 dpi for the file.
            pr.setResolution(kMaxDpi);
            pr.setPageLayout(retrato(margenmm));
            pr.setDocName(QStringLiteral("Report"));
            pr.setCreator(QStringLiteral("Brunavelo"));
            imprimir(&pr);
        }
        if (!QFile::exists(tmp)) {
            emit fallo(QStringLiteral("No he podido guardar el PDF en %1").arg(path));
            return;
        }
        if (std::rename(QFile::encodeName(tmp).constData(), QFile::encodeName(path).constData()) != 0) {
            // `errno` is saved before `QFile::remove` can change it.
            const int numero = errno;
            QFile::remove(tmp);
            emit fallo(QStringLiteral("No he podido guardar el PDF en %1: %2").arg(path, motivoerrno(numero)));
            return;
        }
        emit pdfGuardado(path);
    });
}

void TReport::closeEvent(QCloseEvent *e)
{
    // The window lives as long as the program; closing only hides it.
    e->ignore();
    // Hiding keeps the browser and any printed pages for the next report.
    hide();
}
