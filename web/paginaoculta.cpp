/*
 * Fetches a page with a bare network request and turns its HTML into plain text, with no web
 * engine involved. Navigate resets the state and starts one time-out for the whole load. pide
 * sends each request and gathers the body into cuerpo_ as it arrives. recibido either follows a
 * redirect by calling pide again or hands the body to completa, which stores the text and emits
 * DocumentComplete. actual_ marks the one live reply: every callback from any other reply is
 * ignored, so Stop must clear it before a new request replaces it.
 */
#include "web/paginaoculta.h"

#include "web/core/traduccion.h"
#include "web/pane/sinrecursos.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace {
// Longer addresses go as a POST: servers cap the length of a request line.
constexpr int kLargoMaximo = 6000;
// Redirects followed after the first request: the sixth 3xx answer in a row completes as the page
// itself.
constexpr int kSaltosMaximos = 5;
// An answer larger than this is no translation of ours: it is dropped as it
// arrives instead of being kept whole in memory.
constexpr qint64 kRespuestaMaxima = 4 << 20;

bool mismositio(const QUrl &a, const QUrl &b)
{
    return a.scheme() == b.scheme() && a.host().compare(b.host(), Qt::CaseInsensitive) == 0
           && a.port(a.scheme() == QLatin1String("https") ? 443 : 80)
                  == b.port(b.scheme() == QLatin1String("https") ? 443 : 80);
}
} // namespace

PaginaOculta::PaginaOculta(QObject *parent) : QObject(parent), espera_(new QTimer(this))
{
    espera_->setSingleShot(true);
    espera_->setInterval(20000);
    // On time-out the reply is dropped and the load still completes, with an empty text, so a
    // listener always gets DocumentComplete.
    connect(espera_, &QTimer::timeout, this, [this] {
        Stop();
        completa(QString());
    });
}

void PaginaOculta::ponerespera(int ms)
{
    espera_->setInterval(ms);
}

int PaginaOculta::espera() const
{
    return espera_->interval();
}

void PaginaOculta::Stop()
{
    espera_->stop();
    if (actual_) {
        QNetworkReply *r = actual_;
        // Cleared before the abort so the reply's own callbacks, which compare against actual_,
        // treat it as stale. deleteLater because Stop can run inside one of that reply's signals.
        actual_ = nullptr;
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
}

void PaginaOculta::Navigate(const QUrl &direccion)
{
    Stop();
    // completo() stays false and textocuerpo() stays empty until this load completes.
    completo_ = false;
    texto_.clear();
    url_ = direccion;
    espera_->start();
    pide(direccion, 0);
}

void PaginaOculta::pide(const QUrl &direccion, int saltos)
{
    QNetworkRequest peticion(direccion);
    // Manual, so each hop passes through recibido, where it is counted and a cross-site hop can be
    // refused.
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    peticion.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Brunavelo"));
    const QByteArray completa = direccion.toEncoded();
    if (!red_)
        red_ = new QNetworkAccessManager(this);
    QNetworkReply *r;
    // Both conditions are needed: a 7000-byte address with a query is posted to its bare path with
    // the query as the body, while a long address without a query still goes as a GET.
    if (completa.size() > kLargoMaximo && direccion.hasQuery()) {
        QUrl sin = direccion;
        sin.setQuery(QString());
        peticion.setUrl(sin);
        peticion.setHeader(QNetworkRequest::ContentTypeHeader,
                           QStringLiteral("application/x-www-form-urlencoded"));
        r = red_->post(peticion, direccion.query(QUrl::FullyEncoded).toLatin1());
    } else {
        r = red_->get(peticion);
    }
    actual_ = r;
    connect(r, &QNetworkReply::finished, this, [this, r, saltos] { recibido(r, saltos); });
    // Read as it arrives, with a small buffer: what the server sends waits
    // in the connection, not in our memory.
    cuerpo_.clear();
    r->setReadBufferSize(256 << 10);
    // total is the bytes kept so far (from readyRead) or the size the server announces (from
    // downloadProgress, -1 when unknown). Over 4 MiB (4194304 bytes) the load completes empty.
    // Once Stop has cleared actual_, later calls do nothing.
    auto demasiado = [this, r](qint64 total) {
        if (r != actual_ || total <= kRespuestaMaxima)
            return false;
        Stop();
        this->completa(QString());
        return true;
    };
    connect(r, &QNetworkReply::readyRead, this, [this, r, demasiado] {
        if (r != actual_)
            return;
        cuerpo_ += r->readAll();
        demasiado(cuerpo_.size());
    });
    connect(r, &QNetworkReply::downloadProgress, this, [demasiado](qint64, qint64 total) { demasiado(total); });
}

void PaginaOculta::recibido(QNetworkReply *r, int saltos)
{
    // Queued first, so stale replies are freed too.
    r->deleteLater();
    if (r != actual_)
        return;
    actual_ = nullptr;
    const int estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    const QUrl destino = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
    const QByteArray cuerpo = cuerpo_ + r->readAll();
    cuerpo_.clear();
    // Example: a 302 at saltos 0 is followed with saltos 1. A network error gives status 0 and
    // completes with an empty body.
    if (estado >= 300 && estado < 400 && destino.isValid() && saltos < kSaltosMaximos) {
        const QUrl siguiente = r->url().resolved(destino);
        bool cancelar = false;
        if (!mismositio(siguiente, r->url()))
            emit NewWindow2(siguiente, &cancelar);
        if (!cancelar) {
            // The timer is not restarted: the whole chain of redirects shares one time-out.
            url_ = siguiente;
            pide(siguiente, saltos + 1);
            return;
        }
    }
    const QString html = traduccion::decodifica(cuerpo, r->header(QNetworkRequest::ContentTypeHeader).toByteArray());
    completa(textohtml(html));
}

void PaginaOculta::completa(const QString &texto)
{
    // Stopped so a late time-out cannot complete the same load a second time.
    espera_->stop();
    texto_ = texto;
    completo_ = true;
    emit DocumentComplete(url_);
}

QString PaginaOculta::textohtml(const QString &html)
{
    DocumentoSinRecursos doc;
    doc.setHtml(html);
    return doc.toPlainText();
}
