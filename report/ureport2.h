// The report window: the page of the listed tasks in a browser, its print
// preview and saving it as PDF.
#pragma once

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUrl>
#include <QVector>
#include <QWidget>

#include <functional>
#include <memory>

class QPlainTextEdit;
class QPrinter;
class QPushButton;
class WebPane;

class TReport : public QWidget {
    Q_OBJECT
public:
    explicit TReport(QWidget *parent = nullptr);
    ~TReport() override;

    // Where the report reads from: the lines of the task list shown (number,
    // text, date, time, alarm), and the program's folder.
    std::function<QVector<QStringList>()> lineas;
    QString dirprograma;
    // "Now" for the printed date; the main window gives it its clock.
    std::function<QDateTime()> reloj;

    QWidget *Panel1;
    QPushButton *Button2;  // "&Imprimir"
    QPushButton *Button3;  // "&Leer"
    QPushButton *Button4;  // "Guardar &PDF"
    QPlainTextEdit *Memo1;
    // The browser is heavy: made the first time a report is shown (the web
    // module is loaded then). Its widget is named "RWB1" too.
    WebPane *RWB1 = nullptr;
    WebPane *navegador();

    // Print settings: the browser's page-setup codes, millimetres, portrait.
    QString cabecera = QStringLiteral("&w&bPágina &p de &P");
    QString pie = QStringLiteral("&u&b&d");
    double margenmm = 19.05;

    // Produces the page and shows it.
    void reporttareas();
    QString PageProducer1HTMLTag(const QString &tag) const;
    void Button2Click();
    void Button3Click();
    void Button4Click();
    // Saves the page as printed (header, footer, margins) to a PDF file;
    // pdfGuardado or fallo follow.
    void guardarpdf(const QString &path);
    // Draws the printed pages of the current page onto a printer.
    void imprimir(QPrinter *printer);
    // The page as the browser prints it, once asked for: a QPdfDocument made
    // by the PDF module.
    QObject *documento() const { return pdf_; }
    bool paginacargada() const { return cargada_; }
    // The page last produced, exactly as handed to the browser.
    QString pagina() const { return pagina_; }

signals:
    void paginaLista(bool ok);
    void pdfGuardado(const QString &path);
    void fallo(const QString &message);
    // Tests look at the preview without a modal loop.
    void previewAbierto(QWidget *dialog);

protected:
    void closeEvent(QCloseEvent *e) override;

private:
    // Asks the browser for its printed pages, then runs what follows.
    void pedirpaginas(const std::function<void()> &luego);

    // The browser's PDF of the page has been written (or not).
    void paginasimpresas(const QString &path, bool ok);

    QString pagina_;
    QObject *pdf_ = nullptr;
    std::unique_ptr<QTemporaryDir> tmp_;  // where the browser writes its PDF
    std::function<void()> luego_;
    QUrl base_;
    QDateTime momento_;
    bool cargada_ = false;
    bool pidiendo_ = false;
};
