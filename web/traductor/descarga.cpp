/*
 * Fetches one web page over HTTP or HTTPS without letting it reach a non-public address unless the
 * host is on an allow list. trae starts one deadline for the whole fetch and calls paso, which
 * checks the URL, resolves the host (or takes a literal address) and hands the first acceptable
 * address to conecta. conecta sends the request straight to that address, keeping the name in Host
 * and for certificate checking, and reads the body up to maximo_. Redirects go back through paso
 * and count against kSaltos, and every ending passes through termina, which stops the timer,
 * cancels pending work and calls the callback.
 */
#include "web/traductor/descarga.h"

#include <QHostInfo>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

namespace descarga {

namespace {

// The limit on paso calls: saltos_ is incremented on every call, the first request included, and
// paso gives up once it exceeds this.
constexpr int kSaltos = 10;

bool publica4(quint32 a)
{
    auto en = [a](quint32 red, int bits) { return (a >> (32 - bits)) == (red >> (32 - bits)); };
    return !(en(0x00000000, 8)       // "this" network, unspecified
             || en(0x0a000000, 8)    // private
             || en(0x64400000, 10)   // shared, carrier NAT
             || en(0x7f000000, 8)    // loopback
             || en(0xa9fe0000, 16)   // link-local
             || en(0xac100000, 12)   // private
             || en(0xc0000000, 24)   // protocol assignments
             || en(0xc0000200, 24)   // documentation
             || en(0xc0586300, 24)   // 6to4 relay
             || en(0xc0a80000, 16)   // private
             || en(0xc6120000, 15)   // benchmarking
             || en(0xc6336400, 24)   // documentation
             || en(0xcb007100, 24)   // documentation
             || en(0xe0000000, 4)    // multicast
             || en(0xf0000000, 4));  // reserved, broadcast
}

} // namespace

// True only for an address outside every non-public IPv4 and IPv6 block listed here, and inside
// global unicast for IPv6; a null address is false.
bool publica(const QHostAddress &a)
{
    if (a.isNull())
        return false;
    bool esv4 = false;
    const quint32 v4 = a.toIPv4Address(&esv4);  // also an IPv4-mapped IPv6 address
    if (esv4)
        return publica4(v4);
    // Anything that is neither IPv4 nor IPv6 is refused.
    if (a.protocol() != QAbstractSocket::IPv6Protocol)
        return false;
    const Q_IPV6ADDR b = a.toIPv6Address();
    // ceros tests bytes [desde, hasta) for zero; v4en reads four bytes at i as a big-endian IPv4
    // address. In the all-zero-prefix case, a value of 0 or 1 (:: and ::1) is refused before the
    // IPv4 check.
    auto ceros = [&b](int desde, int hasta) {
        for (int i = desde; i < hasta; ++i)
            if (b[i])
                return false;
        return true;
    };
    auto v4en = [&b](int i) {
        return (quint32(b[i]) << 24) | (quint32(b[i + 1]) << 16) | (quint32(b[i + 2]) << 8) | b[i + 3];
    };
    // Unspecified, loopback and the old IPv4-compatible form.
    if (ceros(0, 12))
        return v4en(12) > 1 && publica4(v4en(12));
    // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) carry an IPv4 address.
    if (b[0] == 0x00 && b[1] == 0x64 && b[2] == 0xff && b[3] == 0x9b && ceros(4, 12))
        return publica4(v4en(12));
    // For 6to4 the IPv4 address sits in bytes 2 to 5, straight after the 2002 prefix.
    if (b[0] == 0x20 && b[1] == 0x02)
        return publica4(v4en(2));
    if (b[0] == 0xff)  // multicast
        return false;
    // fe80::/10: the top two bits of the second byte are 10.
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80)  // link-local
        return false;
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0)  // site-local
        return false;
    // fc00::/7: the mask drops the last bit of the first byte, so both fc and fd match.
    if ((b[0] & 0xfe) == 0xfc)  // unique local
        return false;
    if (b[0] == 0x20 && b[1] == 0x01 && b[2] == 0x0d && b[3] == 0xb8)  // documentation
        return false;
    if (b[0] == 0x01 && ceros(1, 8))  // discard-only
        return false;
    // Only the global unicast block is in use.
    return (b[0] & 0xe0) == 0x20;
}

// Entries are trimmed and lowercased, and blank ones dropped; an entry is "host" or "host:port",
// with IPv6 hosts in brackets.
Permitidos::Permitidos(const QStringList &entradas)
{
    for (const QString &e : entradas) {
        const QString t = e.trimmed().toLower();
        if (!t.isEmpty())
            entradas_.append(t);
    }
}

bool Permitidos::permite(const QUrl &u) const
{
    QString host = u.host(QUrl::FullyEncoded).toLower();
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    const int puerto = u.port(u.scheme() == QLatin1String("https") ? 443 : 80);
    const QString conpuerto = host + QLatin1Char(':') + QString::number(puerto);
    for (const QString &e : entradas_) {
        if (e == conpuerto)
            return true;
        // Without a port: any port of that host.
        if (e == host)
            return true;
    }
    return false;
}

// plazo_ is single-shot and only stopped in termina, so ms bounds the whole fetch, lookups and
// redirects included.
Descarga::Descarga(const Permitidos &permitidos, int ms, qint64 maximo, QObject *parent)
    : QObject(parent), red_(new QNetworkAccessManager(this)), permitidos_(permitidos), maximo_(maximo),
      plazo_(new QTimer(this))
{
    // Straight to the checked address: no proxy may pick another.
    red_->setProxy(QNetworkProxy::NoProxy);
    red_->setCookieJar(nullptr);
    plazo_->setSingleShot(true);
    plazo_->setInterval(ms);
    connect(plazo_, &QTimer::timeout, this, [this] { termina(Pagina()); });
}

// The reply is disconnected before abort so its finished handler never runs against this object.
Descarga::~Descarga()
{
    if (busqueda_ >= 0)
        QHostInfo::abortHostLookup(busqueda_);
    if (reply_) {
        reply_->disconnect(this);
        reply_->abort();
        reply_->deleteLater();
    }
}

// The deadline starts once here, not in paso, so redirects do not renew it.
void Descarga::trae(const QUrl &u, Hecho hecho)
{
    hecho_ = std::move(hecho);
    plazo_->start();
    paso(u);
}

void Descarga::paso(const QUrl &u)
{
    const QString esquema = u.scheme().toLower();
    // A URL with user info, another scheme, no host, or one hop too many ends the fetch with a
    // default Pagina.
    if (!u.isValid() || (esquema != QLatin1String("http") && esquema != QLatin1String("https"))
        || u.host().isEmpty() || !u.userInfo().isEmpty() || ++saltos_ > kSaltos) {
        termina(Pagina());
        return;
    }
    // Reset for each hop so a redirect response's body and headers do not carry into the next
    // page.
    pagina_ = Pagina();
    pagina_.url = u;
    // The allow list is checked against each hop's own URL: a listed host may use any address,
    // others only a public one.
    const bool permitida = permitidos_.permite(u);
    auto elige = [this, u, permitida](const QList<QHostAddress> &direcciones) {
        for (const QHostAddress &a : direcciones)
            if (permitida || publica(a)) {
                conecta(u, a);
                return;
            }
        termina(Pagina());
    };
    // A host that parses as an address skips the lookup.
    const QHostAddress literal(u.host());
    if (!literal.isNull()) {
        elige({literal});
        return;
    }
    // The lookup id is kept so termina or the destructor can abort it.
    busqueda_ = QHostInfo::lookupHost(u.host(QUrl::FullyEncoded), this, [this, elige](const QHostInfo &i) {
        busqueda_ = -1;
        elige(i.error() == QHostInfo::NoError ? i.addresses() : QList<QHostAddress>());
    });
}

void Descarga::conecta(const QUrl &u, const QHostAddress &a)
{
    // Connecting to the address already checked keeps Qt from resolving the name again; the scope
    // id is cleared so toString gives a plain address.
    QUrl real = u;
    QHostAddress sinambito = a;
    sinambito.setScopeId(QString());
    real.setHost(sinambito.toString());
    QNetworkRequest r(real);
    QByteArray host = u.host(QUrl::FullyEncoded).toUtf8();
    if (host.contains(':'))
        host = '[' + host + ']';
    // port() is -1 when the URL names none, so Host then carries the bare name.
    if (u.port() > 0)
        host += ':' + QByteArray::number(u.port());
    r.setRawHeader("Host", host);
    // The certificate is checked against the name, not the address connected to.
    if (u.scheme().toLower() == QLatin1String("https"))
        r.setPeerVerifyName(u.host(QUrl::FullyEncoded));
    // The name travels only in Host; HTTP/2 would send the address instead.
    r.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirects are manual so each target goes through paso's checks.
    r.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    r.setAttribute(QNetworkRequest::CookieLoadControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CookieSaveControlAttribute, QNetworkRequest::Manual);
    r.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    r.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Brunavelo-traductor"));
    reply_ = red_->get(r);
    // Read as it comes, never more than the limit.
    reply_->setReadBufferSize(64 * 1024);
    // cabe never goes below zero; once the body reaches maximo_ the page is marked cut and the
    // reply aborted, which still leads to finished.
    connect(reply_, &QNetworkReply::readyRead, this, [this] {
        const qint64 cabe = maximo_ - pagina_.cuerpo.size();
        pagina_.cuerpo += reply_->read(std::max<qint64>(cabe, 0));
        if (pagina_.cuerpo.size() >= maximo_) {
            pagina_.cortada = true;
            reply_->abort();
        }
    });
    connect(reply_, &QNetworkReply::finished, this, [this] {
        // reply_ is cleared first so termina does not abort this reply a second time.
        QNetworkReply *r = std::exchange(reply_, nullptr);
        r->deleteLater();
        r->disconnect(this);
        const int estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (!pagina_.cortada && r->error() == QNetworkReply::NoError)
            pagina_.cuerpo += r->read(std::max<qint64>(maximo_ - pagina_.cuerpo.size(), 0));
        pagina_.estado = estado;
        pagina_.tipo = r->header(QNetworkRequest::ContentTypeHeader).toByteArray();
        const QByteArray destino = r->rawHeader("Location");
        // Only when not cut and a Location is present; a relative target is resolved against this
        // hop's URL.
        if (!pagina_.cortada && (estado == 301 || estado == 302 || estado == 303 || estado == 307 || estado == 308)
            && !destino.isEmpty()) {
            paso(pagina_.url.resolved(QUrl::fromEncoded(destino)));
            return;
        }
        // A cut page counts as ok with the body read so far.
        if (pagina_.cortada || (estado >= 200 && estado < 300 && r->error() == QNetworkReply::NoError)) {
            pagina_.ok = true;
            termina(pagina_);
            return;
        }
        Pagina fallo;
        // Only 4xx and 5xx statuses are passed on in a failure.
        fallo.estado = estado >= 400 ? estado : 0;
        termina(fallo);
    });
}

void Descarga::termina(Pagina p)
{
    plazo_->stop();
    if (busqueda_ >= 0) {
        QHostInfo::abortHostLookup(busqueda_);
        busqueda_ = -1;
    }
    if (reply_) {
        QNetworkReply *r = std::exchange(reply_, nullptr);
        r->disconnect(this);
        r->abort();
        r->deleteLater();
    }
    // hecho_ is emptied before the call so later endings (timer, late signals) reach no callback.
    Hecho h = std::exchange(hecho_, nullptr);
    if (h)
        h(p);
}

} // namespace descarga
