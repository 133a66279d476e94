// The translator's hidden browser: it loads an answer page and gives the text
// of its body. A network request and the page's text are all it needs, so a
// translation never pays for a web engine.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

class PaginaOculta : public QObject {
    Q_OBJECT
public:
    explicit PaginaOculta(QObject *parent = nullptr);
    // Loads an address, replacing any load in progress. A very long address
    // goes as a form-encoded POST of its query to the same path.
    void Navigate(const QUrl &direccion);
    // Drops the load in progress; no document completes.
    void Stop();
    // Whether the last load has completed (its text is then ready).
    bool completo() const { return completo_; }
    // The text of the last page's body, as a browser shows it.
    QString textocuerpo() const { return texto_; }
    QUrl url() const { return url_; }
    // A load that gets no page within this time completes with an empty page.
    void ponerespera(int ms);
    int espera() const;

    // The HTML of a page as the text of its body. Nothing the page names
    // (style sheets, pictures) is loaded.
    static QString textohtml(const QString &html);

signals:
    // A page completed: an answer, an error page, or nothing at all (an
    // unreachable host, the time-out, or an answer over 4 MB) with an empty
    // text.
    void DocumentComplete(const QUrl &direccion);
    // The answer sends us to another site; a handler that sets cancelar keeps
    // us where we are and the redirecting answer completes as the page.
    void NewWindow2(const QUrl &direccion, bool *cancelar);

private:
    void pide(const QUrl &direccion, int saltos);
    void recibido(QNetworkReply *reply, int saltos);
    void completa(const QString &texto);

    // Made for the first page: its network machinery is not started with the program.
    QNetworkAccessManager *red_ = nullptr;
    QPointer<QNetworkReply> actual_;
    QTimer *espera_;
    QUrl url_;
    QString texto_;
    QByteArray cuerpo_;  // the answer received so far
    bool completo_ = false;
};
