// The translation service over HTTP. Three paths answer with an HTML page:
//   /translate_t   text, langpair ("en|es")     the text translated
//   /babelfish/tr  urltext, lp ("en_es")        the text translated
//   /translate_c   u, langpair                  the page at u translated, its
//                                               markup kept, its links absolute
// and "/noticias" is the program's news page. A pair that cannot be served
// answers a page that says so and does not repeat the text. Parameters come
// in the query or, for long texts, in a form-encoded POST body.
#pragma once

#include "web/traductor/apertium.h"

#include <QHostAddress>
#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <memory>

class QHttpServer;
class QHttpServerRequest;
class QHttpServerResponder;

namespace servicio {

// The answer page for a translated text: the text escaped, its line breaks kept.
QByteArray paginatexto(const QString &texto, const QString &idioma);
// The page for a request that could not be served; it never repeats the text.
QByteArray paginaerror(const QString &mensaje);
// Every href, src and action of a page made absolute against base (or the
// page's own <base href>); fragments and other schemes are left as they are.
QString absolutiza(const QString &html, const QUrl &base);
// The news page we ship.
QByteArray noticias();

class Servicio : public QObject {
    Q_OBJECT
public:
    explicit Servicio(apertium::Motor *motor, QObject *parent = nullptr);
    ~Servicio() override;
    // Listens on the address and port (0: any free port); the port, or 0.
    quint16 escucha(const QHostAddress &direccion = QHostAddress::LocalHost, quint16 puerto = 0);
    QUrl base() const;
    // How long fetching a page may take, and how large it may be.
    void setLimitePagina(int ms, qint64 bytes);
private:
    void texto(const QHttpServerRequest &peticion, QHttpServerResponder &&respuesta,
               const QString &clavetexto, const QString &clavepar);
    void pagina(const QHttpServerRequest &peticion, QHttpServerResponder &&respuesta);

    apertium::Motor *motor_;
    std::unique_ptr<QHttpServer> http_;
    QNetworkAccessManager red_;
    QHostAddress direccion_;
    quint16 puerto_ = 0;
    int esperapagina_ = 20000;
    qint64 maximopagina_ = 8 * 1024 * 1024;
};

} // namespace servicio
