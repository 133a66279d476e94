// The translation service over HTTP. Three paths answer with an HTML page:
//   /translate_t   text, langpair ("en|es")     the text translated
//   /babelfish/tr  urltext, lp ("en_es")        the text translated
//   /translate_c   u, langpair                  the page at u translated, its
//                                               markup kept, its links absolute
// and "/noticias" is the program's news page ("brunavelo:noticias" as u of
// /translate_c). A pair that cannot be served answers a page that says so and
// does not repeat the text. Parameters come in the query or, for long texts,
// in a form-encoded POST body. Pages are fetched from public addresses only,
// and translated pages are sent with a policy that lets no script run.
#pragma once

#include "web/traductor/apertium.h"
#include "web/traductor/descarga.h"
#include "web/traductor/http.h"

#include <QHostAddress>
#include <QObject>
#include <QUrl>
#include <memory>

namespace servicio {

// The answer page for a translated text: the text escaped, its line breaks
// kept, and after it the words that came back untranslated, if any.
QByteArray paginatexto(const QString &texto, const QString &idioma, const QStringList &desconocidas = {});
// The page for a request that could not be served; it never repeats the text.
QByteArray paginaerror(const QString &mensaje);
// Every href, src and action of a page made absolute against base (or the
// page's own <base href>); fragments and other schemes are left as they are.
QString absolutiza(const QString &html, const QUrl &base);
// The news page we ship.
QByteArray noticias();
// What a translated page may do in a browser: show its pictures and styles,
// send its forms; no script, no frame, no plug-in.
extern const QByteArray kPoliticaTraducida;
// The one text for every page that could not be fetched.
extern const QString kNoAbierta;

class Servicio : public QObject {
    Q_OBJECT
public:
    explicit Servicio(apertium::Motor *motor, QObject *parent = nullptr);
    ~Servicio() override;
    // Listens on the address and port (0: any free port); the port, or 0.
    // The names answered for: this machine's own, and with a wildcard
    // address its host name and its addresses, plus ponernombres.
    quint16 escucha(const QHostAddress &direccion = QHostAddress::LocalHost, quint16 puerto = 0);
    QUrl base() const;
    // How long fetching a page may take in all, and where it is cut.
    void ponerlimitepagina(int ms, qint64 bytes);
    // More names the service answers for (a household's "casa").
    void ponernombres(const QStringList &nombres);
    // Hosts fetched although they are not public ("host" or "host:port").
    void ponerpermitidos(const QStringList &hosts);
    http::Servidor *servidor() const { return http_.get(); }

private:
    void atiende(const http::Peticion &p, http::Respondedor r);
    void texto(const QUrlQuery &q, http::Respondedor r, const QString &clavetexto, const QString &clavepar);
    void pagina(const QUrlQuery &q, const QByteArray &host, http::Respondedor r);
    void traducepagina(const QByteArray &html, const QUrl &base, const QString &de, const QString &a,
                       http::Respondedor r);
    bool espropia(const QUrl &u) const;
    void aplicanombres();

    apertium::Motor *motor_;
    std::unique_ptr<http::Servidor> http_;
    QHostAddress direccion_;
    quint16 puerto_ = 0;
    int esperapagina_ = 20000;
    qint64 maximopagina_ = 1024 * 1024;
    QStringList nombresextra_;
    descarga::Permitidos permitidos_;
};

} // namespace servicio
