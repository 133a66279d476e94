/*
 * A CalDAV client built on Qt's network access: it writes PROPFIND and REPORT bodies, sends them,
 * and reads the WebDAV multistatus answers. Every request goes through enventana, which keeps a
 * bounded number in flight inside a local event loop. For each request, lanzar applies the
 * client's limits and starts it, and recoger turns the finished reply into a RespuestaCalDav that
 * carries a message for the user. pedir wraps one request and follows redirects that stay on the
 * same server. descubrir walks from the typed address to the user's event calendars; cambios,
 * etags and leer list and fetch a calendar's objects; puesta and borrado build conditional writes.
 * The client keeps shared state across calls: a count of requests checked against
 * limites_.peticiones, the last status, and the fingerprint of a refused certificate.
 */
#include "agenda/sync/caldav.h"

#include <QCryptographicHash>
#include <QEventLoop>
#include <QHash>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSet>
#include <QSslConfiguration>
#include <QSslError>
#include <QTimer>
#include <QXmlStreamReader>
#include <QXmlStreamWriter>

#include <algorithm>
#include <memory>
#include <vector>


namespace {

// Namespace URIs; elements and properties are keyed everywhere as "ns|name" by clave.
const QString kDav = QStringLiteral("DAV:");
const QString kCal = QStringLiteral("urn:ietf:params:xml:ns:caldav");
const QString kCs = QStringLiteral("http://calendarserver.org/ns/");

// For example, clave(kDav, "href") is "DAV:|href", and escribirprop splits such keys back at the
// '|'.
QString clave(const QString &ns, const QString &nombre) { return ns + QLatin1Char('|') + nombre; }

// Takes the second space-separated word, so "HTTP/1.1 404 Not Found" gives 404; a line with fewer
// than two words, or a non-numeric code, gives 0.
int estadohttp(const QString &linea)
{
    // "HTTP/1.1 404 Not Found"
    const QStringList p = linea.simplified().split(QLatin1Char(' '));
    return p.size() >= 2 ? p.at(1).toInt() : 0;
}

// Each Qt SSL error becomes a short Spanish phrase, and errors that share a phrase are merged. For
// example, SelfSignedCertificate with CertificateUntrusted gives "está firmado por sí mismo, no lo
// firma ninguna autoridad de confianza".
QString motivossl(const QList<QSslError> &errores)
{
    QStringList m;
    for (const QSslError &e : errores) {
        switch (e.error()) {
        case QSslError::SelfSignedCertificate:
        case QSslError::SelfSignedCertificateInChain:
            m << QStringLiteral("está firmado por sí mismo");
            break;
        case QSslError::CertificateExpired:
            m << QStringLiteral("ha caducado");
            break;
        case QSslError::CertificateNotYetValid:
            m << QStringLiteral("aún no es válido");
            break;
        case QSslError::HostNameMismatch:
            m << QStringLiteral("es de otro servidor");
            break;
        case QSslError::UnableToGetLocalIssuerCertificate:
        case QSslError::UnableToGetIssuerCertificate:
        case QSslError::CertificateUntrusted:
        case QSslError::UnableToVerifyFirstCertificate:
            m << QStringLiteral("no lo firma ninguna autoridad de confianza");
            break;
        case QSslError::CertificateRevoked:
            m << QStringLiteral("ha sido revocado");
            break;
        default:
            m << e.errorString();
        }
    }
    m.removeDuplicates();
    return m.join(QStringLiteral(", "));
}

// A fingerprint as people compare them: "AB:CD:…".
QString huellahex(const QByteArray &h)
{
    // "?" is the marker lanzar stores when the server presented no certificate; any other value is
    // a digest shown as colon-separated upper-case hex.
    return h == "?" ? QStringLiteral("ninguna (no presentó certificado)") : QString::fromLatin1(h.toHex(':').toUpper());
}

// <D:prop> with the given properties, as "ns|name".
void escribirprop(QXmlStreamWriter &w, const QStringList &props)
{
    w.writeStartElement(kDav, QStringLiteral("prop"));
    for (const QString &p : props) {
        // The key is split at its '|': the namespace on the left, the local name on the right.
        const int i = p.indexOf(QLatin1Char('|'));
        w.writeEmptyElement(p.left(i), p.mid(i + 1));
    }
    w.writeEndElement();
}

// The D, C and CS prefixes are declared on the root, so every property written below gets a short
// prefix instead of its own declaration.
QByteArray propfind(const QStringList &props)
{
    QByteArray b;
    QXmlStreamWriter w(&b);
    w.writeStartDocument();
    w.writeNamespace(kDav, QStringLiteral("D"));
    w.writeNamespace(kCal, QStringLiteral("C"));
    w.writeNamespace(kCs, QStringLiteral("CS"));
    w.writeStartElement(kDav, QStringLiteral("propfind"));
    escribirprop(w, props);
    w.writeEndElement();
    w.writeEndDocument();
    return b;
}

// profundidad adds a Depth header to the XML content type; for example, profundidad(1) sends
// "Depth: 1".
const QList<QPair<QByteArray, QByteArray>> kXml = {{"Content-Type", "application/xml; charset=utf-8"}};

QList<QPair<QByteArray, QByteArray>> profundidad(int d)
{
    return kXml + QList<QPair<QByteArray, QByteArray>>{{"Depth", QByteArray::number(d)}};
}

// The answer's error for the user, or "" when it is a multistatus.
QString no207(const RespuestaCalDav &r)
{
    // A transport or HTTP error already set by recoger takes precedence; otherwise any status
    // other than 207 is the error.
    if (!r.error.isEmpty())
        return r.error;
    if (r.estado != 207)
        return QStringLiteral("El servidor respondió %1 donde se esperaba una lista.").arg(r.estado);
    return {};
}

// The resourcetype must come from a 200 propstat and must list CalDAV's calendar element among its
// children.
bool escalendario(const RespuestaDav &r)
{
    const PropiedadDav tipo = r.props.value(clave(kDav, QStringLiteral("resourcetype")));
    return tipo.estado == 200 && tipo.hijos.contains(clave(kCal, QStringLiteral("calendar")));
}

// The check is permissive: a missing component set, or one not answered with 200, counts as
// holding events. Only a listed set without VEVENT, such as a to-do-only list, is excluded.
bool coneventos(const RespuestaDav &r)
{
    const auto it = r.props.constFind(clave(kCal, QStringLiteral("supported-calendar-component-set")));
    return it == r.props.cend() || it->estado != 200 || it->hijos.contains(QStringLiteral("comp|VEVENT"));
}

// Only a calendar that lists sync-collection among its reports can be followed through cambios
// with a sync token.
bool consync(const RespuestaDav &r)
{
    const PropiedadDav p = r.props.value(clave(kDav, QStringLiteral("supported-report-set")));
    return p.estado == 200 && p.hijos.contains(clave(kDav, QStringLiteral("sync-collection")));
}

// These are the properties asked of a candidate calendar by propiedades and descubrir.
const QStringList kPropsCalendario = {clave(kDav, QStringLiteral("resourcetype")),
                                      clave(kDav, QStringLiteral("displayname")),
                                      clave(kDav, QStringLiteral("supported-report-set")),
                                      clave(kCal, QStringLiteral("supported-calendar-component-set"))};

} // namespace

// A streaming parser that tracks the open elements in camino and acts on each one by its level.
// Each response gives its href and its own status, and each propstat's properties get that
// propstat's status, their text, their child names and their hrefs. A response without an href is
// dropped.
bool leermultiestado(const QByteArray &xml, int profundidad, MultiestadoDav &m, QString &error)
{
    // m is reset first so nothing from a previous parse survives; descubrir reuses one
    // MultiestadoDav across calls.
    m = MultiestadoDav();
    QXmlStreamReader r(xml);
    QStringList camino;  // "ns|name" of the open elements
    RespuestaDav actual;
    QList<QPair<QString, PropiedadDav>> enpropstat;
    // The propstat's status is only known at its end, so it is held here until then.
    int estadopropstat = 200;
    QString *texto = nullptr;  // where character data goes
    // The shared buffer for the text of a response's href, its status, or a propstat's status.
    QString hrefactual;
    bool raiz = false;
    while (!r.atEnd()) {
        const QXmlStreamReader::TokenType t = r.readNext();
        // DTDs and entity references are refused outright, so an answer can declare no entities to
        // expand.
        if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference) {
            error = QStringLiteral("El servidor envió XML con declaraciones de tipo: no se lee.");
            return false;
        }
        if (t == QXmlStreamReader::StartElement) {
            const QString k = clave(r.namespaceUri().toString(), r.name().toString());
            // The depth is checked before the push: with profundidad 8, an element that would open
            // the ninth level fails the whole parse.
            if (camino.size() >= profundidad) {
                error = QStringLiteral("El servidor envió XML anidado en exceso.");
                return false;
            }
            // The first element must be DAV:multistatus; anything else is not a WebDAV list.
            if (camino.isEmpty()) {
                if (k != clave(kDav, QStringLiteral("multistatus"))) {
                    error = QStringLiteral("El servidor no envió una lista WebDAV.");
                    return false;
                }
                raiz = true;
            }
            camino << k;
            const int n = camino.size();
            // multistatus(1) / response(2) / propstat(3) / prop(4) / X(5) / ...
            if (n == 2 && k == clave(kDav, QStringLiteral("response"))) {
                actual = RespuestaDav();
            } else if (n == 2 && k == clave(kDav, QStringLiteral("sync-token"))) {
                texto = &m.token;
            } else if (n == 3 && k == clave(kDav, QStringLiteral("href"))) {
                hrefactual.clear();
                texto = &hrefactual;
            } else if (n == 3 && k == clave(kDav, QStringLiteral("status"))) {
                hrefactual.clear();
                texto = &hrefactual;
            } else if (n == 3 && k == clave(kDav, QStringLiteral("propstat"))) {
                enpropstat.clear();
                estadopropstat = 200;
            } else if (n == 4 && k == clave(kDav, QStringLiteral("status"))) {
                hrefactual.clear();
                texto = &hrefactual;
            } else if (n == 5 && camino.at(3) == clave(kDav, QStringLiteral("prop"))) {
                enpropstat.append({k, PropiedadDav()});
                texto = &enpropstat.last().second.texto;
            } else if (n > 5 && camino.at(3) == clave(kDav, QStringLiteral("prop")) && !enpropstat.isEmpty()) {
                PropiedadDav &p = enpropstat.last().second;
                if (k == clave(kCal, QStringLiteral("comp")))
                    p.hijos << QStringLiteral("comp|") + r.attributes().value(QStringLiteral("name")).toString();
                else
                    p.hijos << k;
                if (k == clave(kDav, QStringLiteral("href"))) {
                    p.hrefs << QString();
                    texto = &p.hrefs.last();
                } else {
                    texto = &p.texto;
                }
            }
        } else if (t == QXmlStreamReader::Characters) {
            // Character data is kept only while a target is set, so whitespace between structural
            // elements is dropped.
            if (texto)
                texto->append(r.text());
        } else if (t == QXmlStreamReader::EndElement) {
            const int n = camino.size();
            // n is the depth before the pop, so it is the level of the element now closing.
            const QString k = camino.takeLast();
            if (n == 3 && k == clave(kDav, QStringLiteral("href"))) {
                actual.href = hrefactual.trimmed();
            } else if (n == 3 && k == clave(kDav, QStringLiteral("status"))) {
                // A response-level status, such as a sync report's 404 for a deleted member.
                actual.estado = estadohttp(hrefactual);
            } else if (n == 4 && k == clave(kDav, QStringLiteral("status"))) {
                // The propstat's status is stored when it closes; it is applied to the properties
                // only when the propstat itself closes.
                estadopropstat = estadohttp(hrefactual);
            } else if (n == 3 && k == clave(kDav, QStringLiteral("propstat"))) {
                // Every property gathered in this propstat gets its status and trimmed hrefs. A
                // name seen in an earlier propstat is replaced by the later one.
                for (auto &[nombre, p] : enpropstat) {
                    p.estado = estadopropstat;
                    for (QString &h : p.hrefs)
                        h = h.trimmed();
                    actual.props.insert(nombre, p);
                }
                enpropstat.clear();
            } else if (n == 2 && k == clave(kDav, QStringLiteral("response"))) {
                if (!actual.href.isEmpty())
                    m.respuestas << actual;
            }
            // When a property closes, or anything at level 4 or above, text stops being kept. When
            // a deeper child closes, text goes back to the enclosing property, so in
            // <displayname>ab<x/>cd</displayname> the property's text is "abcd".
            if (n == 5 && !enpropstat.isEmpty())
                texto = nullptr;
            else if (n <= 4)
                texto = nullptr;
            else if (n > 5 && !enpropstat.isEmpty())
                texto = &enpropstat.last().second.texto;
        }
    }
    // This also catches a truncated document, which ends with a premature-end error.
    if (r.hasError()) {
        error = QStringLiteral("El servidor envió XML mal formado: %1.").arg(r.errorString());
        return false;
    }
    // An empty body has no root element and is refused the same way as a wrong root.
    if (!raiz) {
        error = QStringLiteral("El servidor no envió una lista WebDAV.");
        return false;
    }
    m.token = m.token.trimmed();
    return true;
}

ClienteCalDav::ClienteCalDav(const CuentaCalDav &cuenta, const LimitesCalDav &limites)
    : cuenta_(cuenta), limites_(limites)
{
    // Redirects are followed by pedir, on the same server only (credentials
    // go nowhere else) and with the same method.
    red_.setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
    // Replies are deleted by recoger, or by EnVuelo's destructor for one still running, both
    // through deleteLater.
    red_.setAutoDeleteReplies(false);
}

// Resolves href against base, and returns empty when the result is invalid or has a different
// scheme, host or port. Missing ports count as 443 for https and 80 otherwise, so a base without a
// port matches an href with :443. A base path /dav/ with href "u/" gives /dav/u/, with query and
// fragment removed.
QString ClienteCalDav::absoluta(const QUrl &base, const QString &href) const
{
    const QUrl u = base.resolved(QUrl::fromEncoded(href.toUtf8()));
    if (!u.isValid() || u.scheme() != base.scheme() || u.host() != base.host()
        || u.port(u.scheme() == QLatin1String("https") ? 443 : 80) != base.port(base.scheme() == QLatin1String("https") ? 443 : 80))
        return {};
    return u.adjusted(QUrl::RemoveFragment | QUrl::RemoveQuery).toString(QUrl::FullyEncoded);
}

// A canonical key for comparing hrefs however they are spelt. The scheme and host are lower-cased,
// and the port is kept only when it is not the default. Each path segment is decoded and
// re-encoded with the same rules, so "%41" and "A" give the same key. An unparsable URL is
// returned as it is.
QString clavehref(const QString &url)
{
    const QUrl u = QUrl::fromEncoded(url.toUtf8());
    if (!u.isValid())
        return url;
    const QString esquema = u.scheme().toLower();
    const int defecto = esquema == QLatin1String("https") ? 443 : 80;
    QString k = esquema + QStringLiteral("://") + u.host().toLower();
    if (u.port(defecto) != defecto)
        k += QLatin1Char(':') + QString::number(u.port());
    // Splitting on '/' keeps empty segments, so the leading and trailing slashes survive the join:
    // "/dav/u/" gives "", "dav", "u", "" and back "/dav/u/".
    const QList<QByteArray> segmentos = u.path(QUrl::FullyEncoded).toUtf8().split('/');
    QStringList partes;
    for (const QByteArray &s : segmentos)
        partes << QString::fromLatin1(QByteArray::fromPercentEncoding(s).toPercentEncoding("!$&'()*+,;=:@~"));
    return k + partes.join(QLatin1Char('/'));
}

// Sends one request and repeats it, with the same method, body and headers, wherever a redirect
// points. It records the last status in ultimoestado_ and, through final, the URL that gave the
// answer, which callers use to resolve relative hrefs.
RespuestaCalDav ClienteCalDav::pedir(const QByteArray &verbo, const QUrl &url, const QByteArray &cuerpo,
                                     const QList<QPair<QByteArray, QByteArray>> &cabeceras, QUrl *final)
{
    QUrl u = url;
    for (int saltos = 0;; ++saltos) {
        RespuestaCalDav r = pedirvarias({PeticionCalDav{verbo, u, cuerpo, cabeceras}}).first();
        ultimoestado_ = r.estado;
        if (final)
            *final = u;
        // A redirect without a Location header is returned as it is, with the 3xx error recoger
        // set.
        const bool remite = r.estado == 301 || r.estado == 302 || r.estado == 303 || r.estado == 307 || r.estado == 308;
        if (!remite || r.ubicacion.isEmpty())
            return r;
        // The same request again where it points (RFC 6764), on this server only.
        const QString otra = absoluta(u, QString::fromUtf8(r.ubicacion));
        // absoluta refuses another scheme, host or port, so credentials are never sent to a
        // different server.
        if (otra.isEmpty()) {
            r.error = QStringLiteral("El servidor remite a otro servidor: no se sigue.");
            return r;
        }
        // saltos counts the redirects already followed, so up to five are followed and a sixth
        // redirect is an error.
        if (saltos >= 5) {
            r.error = QStringLiteral("El servidor %1 remite sin fin.").arg(u.host());
            return r;
        }
        u = QUrl(otra);
    }
}

// One request on its way, and what has come of it.
struct ClienteCalDav::EnVuelo {
    QNetworkReply *reply = nullptr;
    // A single-shot timeout for the whole request, started by lanzar.
    QTimer reloj;
    // Each flag is set before the reply is aborted, so recoger can tell a timeout, an oversized
    // answer and a requested stop apart from an ordinary network error.
    bool tarde = false, grande = false, parado = false;
    QList<QSslError> sslerrores;
    QByteArray otrahuella;  // the certificate refused, when another one was trusted
    // The body as it arrives, bounded by limites_.bytes.
    QByteArray datos;
    // When enventana's vuelos vector is destroyed, a reply still running is aborted; one already
    // collected has reply set to null by recoger and is left alone.
    ~EnVuelo()
    {
        if (reply) {
            reply->abort();
            reply->deleteLater();
        }
    }
};

// All requests are sent at once: the window equals the count, and is at least 1. Answers are
// stored by index, so the order matches the requests. An empty list gives an empty result without
// entering the loop.
QVector<RespuestaCalDav> ClienteCalDav::pedirvarias(const QVector<PeticionCalDav> &peticiones)
{
    QVector<RespuestaCalDav> res(peticiones.size());
    enventana(int(peticiones.size()), int(qMax<qsizetype>(1, peticiones.size())),
              [&](int i) { return peticiones.at(i); }, [&](int i, const RespuestaCalDav &r) { res[i] = r; });
    return res;
}

namespace {

// Why the server refused a request, in its own words: the precondition an
// XML error names and its description, or the first words of its text.
QString motivode(const QByteArray &cuerpo, const QByteArray &tipo)
{
    // For an XML body, reads at most 64 KiB and 8 levels, refusing DTDs as leermultiestado does.
    // It collects the names of the root's direct children except responsedescription, plus any
    // non-blank text from level 2 down, joined by ": ". For example,
    // <D:error><C:valid-calendar-data/><D:responsedescription>bad</D:responsedescription></D:error>
    // gives "valid-calendar-data: bad".
    QString m;
    if (tipo.contains("xml") || cuerpo.trimmed().startsWith("<?xml") || cuerpo.trimmed().startsWith("<D:error")) {
        QXmlStreamReader r(cuerpo.left(64 * 1024));
        int nivel = 0;
        QStringList partes;
        while (!r.atEnd() && !r.hasError()) {
            const auto t = r.readNext();
            if (t == QXmlStreamReader::DTD || t == QXmlStreamReader::EntityReference)
                break;
            if (t == QXmlStreamReader::StartElement) {
                if (++nivel > 8)
                    break;
                if (nivel == 2 && r.name() != QLatin1String("responsedescription"))
                    partes << r.name().toString();
            } else if (t == QXmlStreamReader::EndElement) {
                --nivel;
            } else if (t == QXmlStreamReader::Characters && nivel >= 2 && !r.isWhitespace()) {
                partes << r.text().toString().trimmed();
            }
        }
        m = partes.join(QStringLiteral(": "));
    } else if (!tipo.contains("html")) {
        m = QString::fromUtf8(cuerpo.left(1024)).section(QLatin1Char('\n'), 0, 0);
    }
    // One line, short, only what can be shown.
    for (QChar &c : m)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    // After control characters become spaces, simplified() collapses runs of space; the result is
    // capped at 300 characters plus an ellipsis.
    m = m.simplified();
    if (m.size() > 300)
        m = m.left(300) + QStringLiteral("…");
    return m;
}

} // namespace

// Keeps at most simultaneas requests in flight, and calls preparar for the next index only when a
// slot frees. alresponder is called once per index, in completion order. A request that lanzar
// refuses is answered at once and takes no slot. The local loop excludes user input and runs until
// every answer has been given.
void ClienteCalDav::enventana(int total, int simultaneas, const std::function<PeticionCalDav(int)> &preparar,
                              const std::function<void(int, const RespuestaCalDav &)> &alresponder)
{
    std::vector<std::unique_ptr<EnVuelo>> vuelos;
    QEventLoop bucle;
    int siguiente = 0, envuelo = 0;
    std::function<void()> llenar;
    // The answer of one, then the next one sent in its place.
    auto terminar = [&](EnVuelo *x, int i, const QString &servidor) {
        const RespuestaCalDav r = recoger(*x, servidor);
        --envuelo;
        alresponder(i, r);
        llenar();
        if (envuelo == 0 && siguiente >= total)
            bucle.quit();
    };
    llenar = [&] {
        while (envuelo < simultaneas && siguiente < total) {
            const int i = siguiente++;
            const PeticionCalDav p = preparar(i);
            RespuestaCalDav r;
            auto x = std::make_unique<EnVuelo>();
            // A refusal before sending (empty verb, wrong scheme, stop requested, request limit)
            // is answered here, and the loop moves on to the next index.
            if (!lanzar(p, *x, r)) {
                alresponder(i, r);
                continue;
            }
            ++envuelo;
            EnVuelo *v = x.get();
            const QString servidor = p.url.host();
            // The handler is tied to bucle as context, and it captures terminar by reference,
            // which is valid only while enventana runs.
            QObject::connect(v->reply, &QNetworkReply::finished, &bucle, [&terminar, v, i, servidor] {
                // Queued: the reply's own handlers have run, and a nested
                // call from the answer's handler is never inside them.
                QMetaObject::invokeMethod(v->reply, [&terminar, v, i, servidor] { terminar(v, i, servidor); },
                                          Qt::QueuedConnection);
            });
            // The vector owns each EnVuelo; the raw pointer v stays valid when the vector grows,
            // because the unique_ptr's target does not move.
            vuelos.push_back(std::move(x));
        }
    };
    // The first window is sent before the loop starts, so a run where every request is refused
    // never enters it.
    llenar();
    // Asked to stop from another thread: looked at a few times a second.
    QTimer vigia;
    // Every 100 ms, if parada is set, each unfinished reply is marked and aborted. Their finishes
    // then call llenar, where lanzar refuses the remaining indexes with the same stop message.
    if (limites_.parada) {
        QObject::connect(&vigia, &QTimer::timeout, &bucle, [&] {
            if (!limites_.parada->load())
                return;
            for (auto &v : vuelos)
                if (v && v->reply && !v->reply->isFinished()) {
                    v->parado = true;
                    v->reply->abort();
                }
        });
        vigia.start(100);
    }
    // The loop is entered only with something in flight; otherwise no finished signal would come
    // to call quit.
    if (envuelo > 0)
        bucle.exec(QEventLoop::ExcludeUserInputEvents);
}

// Validates the request, counts it, and sends it. It then wires up the timeout, the certificate
// check, and the size limits on both the declared and the received body.
bool ClienteCalDav::lanzar(const PeticionCalDav &p, EnVuelo &v, RespuestaCalDav &r)
{
    const QString servidor = p.url.host();
    if (p.verbo.isEmpty()) {
        r.error = QStringLiteral("No se ha enviado.");
        return false;
    }
    if (p.url.scheme() != QLatin1String("https") && p.url.scheme() != QLatin1String("http")) {
        r.error = QStringLiteral("La dirección del servidor debe empezar por https:// o http://.");
        return false;
    }
    if (limites_.parada && limites_.parada->load()) {
        r.error = QStringLiteral("La sincronización se ha interrumpido.");
        return false;
    }
    // peticiones_ counts requests on this client across every call, so a long sync stops at
    // limites_.peticiones however its calls are split.
    if (peticiones_ >= limites_.peticiones) {
        r.error = QStringLiteral("La sincronización con %1 necesita demasiadas peticiones: se detiene.").arg(servidor);
        return false;
    }
    QNetworkRequest req(p.url);
    req.setHeader(QNetworkRequest::UserAgentHeader, QByteArrayLiteral("Brunavelo"));
    // Basic credentials go with every request when a user is set, without waiting for a challenge.
    // The request's own headers are set after this, so they can replace any header set here.
    if (!cuenta_.usuario.isEmpty())
        req.setRawHeader("Authorization", "Basic " + (cuenta_.usuario + QLatin1Char(':') + cuenta_.clave).toUtf8().toBase64());
    for (const auto &[k, v] : p.cabeceras)
        req.setRawHeader(k, v);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    // Redirects are followed here, with the same method and body.
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    // Extra certificate authorities are added to the default configuration, not substituted for
    // it.
    if (!cuenta_.autoridades.isEmpty()) {
        QSslConfiguration c = QSslConfiguration::defaultConfiguration();
        c.addCaCertificates(cuenta_.autoridades);
        req.setSslConfiguration(c);
    }
    // A request counts toward the limit only once it is actually sent.
    ++peticiones_;
    EnVuelo *x = &v;
    QNetworkReply *reply = x->reply = red_.sendCustomRequest(req, p.verbo, p.cuerpo);
    x->reloj.setSingleShot(true);
    // The reply is the context, so the timeout cannot reach a reply that has already been deleted.
    QObject::connect(&x->reloj, &QTimer::timeout, reply, [x] {
        x->tarde = true;
        x->reply->abort();
    });
    // If the peer certificate's SHA-256 equals the configured fingerprint, the errors are ignored.
    // Otherwise the errors are kept, and rechazado_ gets the digest that certificadorechazado
    // reports. When a fingerprint was configured, otrahuella also records the mismatch, as "?" if
    // no certificate was presented.
    QObject::connect(reply, &QNetworkReply::sslErrors, reply, [this, x](const QList<QSslError> &e) {
        // A certificate the user trusted by its fingerprint, whatever the system thinks of it.
        const QSslCertificate c = x->reply->sslConfiguration().peerCertificate();
        if (!cuenta_.huella.isEmpty() && !c.isNull() && c.digest(QCryptographicHash::Sha256) == cuenta_.huella) {
            x->reply->ignoreSslErrors();
            return;
        }
        x->sslerrores = e;
        if (!c.isNull())
            rechazado_ = c.digest(QCryptographicHash::Sha256);
        if (!cuenta_.huella.isEmpty())
            x->otrahuella = c.isNull() ? QByteArray("?") : rechazado_;
    });
    // A declared Content-Length over the limit is aborted before any body is read.
    QObject::connect(reply, &QNetworkReply::metaDataChanged, reply, [this, x] {
        const QVariant n = x->reply->header(QNetworkRequest::ContentLengthHeader);
        if (n.isValid() && n.toLongLong() > limites_.bytes) {
            x->grande = true;
            x->reply->abort();
        }
    });
    // A body without a declared length is bounded here as it arrives. Once grande is set, later
    // data is ignored.
    QObject::connect(reply, &QNetworkReply::readyRead, reply, [this, x] {
        if (x->grande)
            return;
        if (x->datos.size() + x->reply->bytesAvailable() > limites_.bytes) {
            x->grande = true;
            x->reply->abort();
            return;
        }
        x->datos += x->reply->readAll();
    });
    // The timer covers the whole request, body included; it is not reset by incoming data.
    x->reloj.start(limites_.milisegundos);
    return true;
}

// Collects whatever body remains, reads the status and headers, and releases the reply. It then
// picks one error in priority order: stop, timeout, size, changed certificate, other certificate
// errors, connection failure, then HTTP errors. 2xx, 404 and 412 carry no error, and callers read
// estado for them.
RespuestaCalDav ClienteCalDav::recoger(EnVuelo &v, const QString &servidor)
{
    RespuestaCalDav r;
    EnVuelo *x = &v;
    QNetworkReply *reply = x->reply;
    x->reloj.stop();
    // After an abort, the rest of the body is not read, so the size limit still holds on the final
    // read.
    if (!x->grande && !x->tarde) {
        if (x->datos.size() + reply->bytesAvailable() > limites_.bytes)
            x->grande = true;
        else
            x->datos += reply->readAll();
    }
    r.estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    r.etag = reply->rawHeader("ETag");
    r.ubicacion = reply->rawHeader("Location");
    const QByteArray tipo = reply->rawHeader("Content-Type").toLower();
    const QNetworkReply::NetworkError e = reply->error();
    const QString detalle = reply->errorString();
    // reply is set to null after deleteLater, so EnVuelo's destructor does not abort it again.
    reply->deleteLater();
    x->reply = nullptr;
    r.cuerpo = x->datos;
    // The flags are tested before the network error, because each abort also leaves a cancellation
    // error on the reply.
    if (x->parado) {
        r.estado = 0;
        r.error = QStringLiteral("La sincronización se ha interrumpido.");
    } else if (x->tarde) {
        r.estado = 0;
        r.error = QStringLiteral("El servidor %1 no respondió a tiempo.").arg(servidor);
    } else if (x->grande) {
        r.estado = 0;
        r.error = QStringLiteral("La respuesta del servidor %1 es demasiado grande.").arg(servidor);
    } else if (!x->otrahuella.isEmpty()) {
        // Not the one the user trusted: what an interception would look
        // like, never told as a plain self-signed one.
        r.estado = 0;
        r.error = QStringLiteral("El certificado del servidor %1 ha cambiado: no es el que confiaste para él, y "
                                 "puede que alguien se esté haciendo pasar por el servidor. Huella SHA-256 del "
                                 "que confiaste: %2. Huella del que presenta ahora: %3. No se ha enviado nada.")
                      .arg(servidor, huellahex(cuenta_.huella), huellahex(x->otrahuella));
    } else if (!x->sslerrores.isEmpty()) {
        r.estado = 0;
        r.error = QStringLiteral("El certificado del servidor %1 no es válido: %2. No se ha enviado nada.")
                      .arg(servidor, motivossl(x->sslerrores));
    } else if (r.estado == 0) {
        switch (e) {
        case QNetworkReply::ConnectionRefusedError:
            r.error = QStringLiteral("No se puede conectar con el servidor %1: no acepta conexiones.").arg(servidor);
            break;
        case QNetworkReply::HostNotFoundError:
            r.error = QStringLiteral("No se encuentra el servidor %1.").arg(servidor);
            break;
        case QNetworkReply::RemoteHostClosedError:
            r.error = QStringLiteral("El servidor %1 cortó la conexión.").arg(servidor);
            break;
        case QNetworkReply::SslHandshakeFailedError:
            r.error = QStringLiteral("No se ha podido establecer una conexión segura con %1.").arg(servidor);
            break;
        default:
            r.error = QStringLiteral("No se puede hablar con el servidor %1 (%2).").arg(servidor, detalle);
        }
    } else if (r.estado >= 400 && r.estado < 500 && r.estado != 404 && r.estado != 412) {
        r.motivo = motivode(r.cuerpo, tipo);
        const QString dicho = r.motivo.isEmpty() ? QString() : QStringLiteral(": «%1»").arg(r.motivo);
        if (r.estado == 401)
            r.error = QStringLiteral("El servidor %1 no acepta el usuario o la contraseña.").arg(servidor);
        else if (r.estado == 403)
            r.error = QStringLiteral("El servidor %1 no permite esta operación%2.").arg(servidor, dicho);
        else
            r.error = QStringLiteral("El servidor %1 respondió con el error %2%3.").arg(servidor).arg(r.estado).arg(dicho);
    } else if ((r.estado >= 300 && r.estado < 400) || r.estado >= 500) {
        r.error = QStringLiteral("El servidor %1 respondió con el error %2.").arg(servidor).arg(r.estado);
    }
    return r;
}

// A depth-0 PROPFIND on one collection. The response whose href matches the collection is used, or
// the only response when there is just one.
bool ClienteCalDav::propiedades(const QUrl &coleccion, CalendarioCalDav &c, QString &error)
{
    const RespuestaCalDav r = pedir("PROPFIND", coleccion, propfind(kPropsCalendario), profundidad(0));
    if (!(error = no207(r)).isEmpty())
        return false;
    MultiestadoDav m;
    if (!leermultiestado(r.cuerpo, limites_.profundidad, m, error))
        return false;
    for (const RespuestaDav &d : m.respuestas) {
        if (absoluta(coleccion, d.href) != coleccion.toString(QUrl::FullyEncoded) && m.respuestas.size() > 1)
            continue;
        if (!escalendario(d)) {
            error = QStringLiteral("%1 no es un calendario.").arg(coleccion.toString());
            return false;
        }
        c.url = coleccion;
        c.nombre = d.props.value(clave(kDav, QStringLiteral("displayname"))).texto.trimmed();
        c.sincronizable = consync(d);
        return true;
    }
    error = QStringLiteral("El servidor no describió el calendario.");
    return false;
}

// From the typed address, or else the server's well-known CalDAV address, finds either a calendar
// itself, or a principal and its calendar home. It then lists the home at depth 1 and keeps the
// event calendars, with their names and whether they support sync.
bool ClienteCalDav::descubrir(QList<CalendarioCalDav> &calendarios, QString &error)
{
    calendarios.clear();
    QUrl dir = cuenta_.direccion;
    if (!dir.isValid() || dir.host().isEmpty()) {
        error = QStringLiteral("La dirección del servidor no es válida.");
        return false;
    }
    // An empty path becomes "/", so the address compares equal to a resolved base.
    if (dir.path().isEmpty())
        dir.setPath(QStringLiteral("/"));
    // As clients do it (RFC 6764): the address itself, then the server's
    // well-known address; then the principal and its calendar home.
    QStringList props = kPropsCalendario;
    props << clave(kDav, QStringLiteral("current-user-principal")) << clave(kCal, QStringLiteral("calendar-home-set"));
    // The well-known address keeps the scheme, host and port, but replaces the path and drops the
    // query.
    QUrl conocida = dir;
    conocida.setPath(QStringLiteral("/.well-known/caldav"));
    conocida.setQuery(QString());
    QList<QUrl> inicios{dir};
    // When the typed address already is the well-known one, it is tried only once.
    if (dir.path() != conocida.path())
        inicios << conocida;
    MultiestadoDav m;
    RespuestaDav yo;
    QUrl donde;
    QString primero;
    bool hallado = false;
    for (const QUrl &u : inicios) {
        // donde receives the URL after redirects, so the hrefs in the answer are resolved against
        // where it really came from.
        RespuestaCalDav r = pedir("PROPFIND", u, propfind(props), profundidad(0), &donde);
        QString e = no207(r);
        if (e.isEmpty() && leermultiestado(r.cuerpo, limites_.profundidad, m, e) && m.respuestas.isEmpty())
            e = QStringLiteral("El servidor no describió la dirección.");
        if (e.isEmpty()) {
            // The first response is taken as the address's own description.
            yo = m.respuestas.first();
            if (escalendario(yo) || !yo.props.value(clave(kCal, QStringLiteral("calendar-home-set"))).hrefs.isEmpty()
                || !yo.props.value(clave(kDav, QStringLiteral("current-user-principal"))).hrefs.isEmpty()) {
                hallado = true;
                break;
            }
            e = QStringLiteral("El servidor no dice dónde están los calendarios de este usuario.");
        }
        // The error kept is the first address's error, since the one the user typed is the more
        // telling.
        if (primero.isEmpty())
            primero = e;
        // A refused password or certificate is the same at every address.
        if (r.estado == 401 || !certificadorechazado().isEmpty())
            break;
    }
    if (!hallado) {
        error = primero;
        return false;
    }
    // donde holds the URL of the address that succeeded, since the loop broke right after asking
    // it.
    dir = donde;
    if (escalendario(yo)) {
        calendarios << CalendarioCalDav{dir, yo.props.value(clave(kDav, QStringLiteral("displayname"))).texto.trimmed(),
                                        consync(yo)};
        return true;
    }
    QStringList casas = yo.props.value(clave(kCal, QStringLiteral("calendar-home-set"))).hrefs;
    // Reaching here without a home set means the principal was given, since hallado required one
    // of the three, so p.first() exists.
    if (casas.isEmpty()) {
        const QStringList p = yo.props.value(clave(kDav, QStringLiteral("current-user-principal"))).hrefs;
        const QString principal = absoluta(dir, p.first());
        if (principal.isEmpty()) {
            error = QStringLiteral("El servidor remite a otro servidor: no se sigue.");
            return false;
        }
        QUrl desde;
        const RespuestaCalDav r = pedir("PROPFIND", QUrl(principal), propfind({clave(kCal, QStringLiteral("calendar-home-set"))}),
                                        profundidad(0), &desde);
        if (!(error = no207(r)).isEmpty())
            return false;
        if (!leermultiestado(r.cuerpo, limites_.profundidad, m, error))
            return false;
        for (const RespuestaDav &d : m.respuestas)
            casas << d.props.value(clave(kCal, QStringLiteral("calendar-home-set"))).hrefs;
        if (casas.isEmpty()) {
            error = QStringLiteral("El servidor no dice dónde están los calendarios de este usuario.");
            return false;
        }
        // The home's href is resolved against the principal's URL after its redirects.
        dir = desde;
    }
    // Only the first calendar home is listed.
    QString casa = absoluta(dir, casas.first());
    if (casa.isEmpty()) {
        error = QStringLiteral("El servidor remite a otro servidor: no se sigue.");
        return false;
    }
    QUrl desde;
    // A depth-1 listing includes the home itself; it fails escalendario and is skipped below.
    const RespuestaCalDav r = pedir("PROPFIND", QUrl(casa), propfind(kPropsCalendario), profundidad(1), &desde);
    if (!(error = no207(r)).isEmpty())
        return false;
    if (!leermultiestado(r.cuerpo, limites_.profundidad, m, error))
        return false;
    // Event calendars only (a to-do list is no place for the agenda).
    for (const RespuestaDav &d : m.respuestas) {
        const QString u = absoluta(desde, d.href);
        if (u.isEmpty() || !escalendario(d) || !coneventos(d))
            continue;
        QString nombre = d.props.value(clave(kDav, QStringLiteral("displayname"))).texto.trimmed();
        // When there is no displayname, the name falls back to the path's last segment. For
        // "/dav/u/work/" fileName() is empty, so the section before the trailing slash gives
        // "work". The name is capped at 200 characters.
        if (nombre.isEmpty())
            nombre = QUrl(u).fileName();
        if (nombre.isEmpty())
            nombre = QUrl(u).path().section(QLatin1Char('/'), -2, -2);
        calendarios << CalendarioCalDav{QUrl(u), nombre.left(200), consync(d)};
    }
    if (calendarios.isEmpty()) {
        error = QStringLiteral("Este usuario no tiene calendarios de eventos en el servidor.");
        return false;
    }
    return true;
}

// A sync-collection REPORT from token, where an empty token asks for a whole listing. Each
// reported member gives an etag or a deletion, deduplicated by canonical href so that a later
// mention replaces an earlier one. nuevotoken is the last token received.
ClienteCalDav::Cambios ClienteCalDav::cambios(const QUrl &coleccion, const QByteArray &token,
                                              QList<RecursoCalDav> &recursos, QByteArray &nuevotoken, QString &error)
{
    recursos.clear();
    // The collection's own canonical key; members are recognised by having it as a prefix.
    const QString yo = clavehref(coleccion.toString(QUrl::FullyEncoded));
    QByteArray desde = token;
    QHash<QString, int> posicion;  // href -> its place in recursos
    // A server may answer in parts (507 on the collection): ask on from its
    // token, a bounded number of times.
    for (int parte = 0;; ++parte) {
        if (parte >= limites_.partes) {
            error = QStringLiteral("El servidor %1 pide seguir la lista sin fin: se detiene.").arg(coleccion.host());
            return Cambios::Error;
        }
        QByteArray b;
        QXmlStreamWriter w(&b);
        w.writeStartDocument();
        w.writeNamespace(kDav, QStringLiteral("D"));
        w.writeStartElement(kDav, QStringLiteral("sync-collection"));
        w.writeTextElement(kDav, QStringLiteral("sync-token"), QString::fromUtf8(desde));
        w.writeTextElement(kDav, QStringLiteral("sync-level"), QStringLiteral("1"));
        escribirprop(w, {clave(kDav, QStringLiteral("getetag"))});
        w.writeEndElement();
        w.writeEndDocument();
        const RespuestaCalDav r = pedir("REPORT", coleccion, b, profundidad(0));
        // An expired token is reported only when a token was actually sent and the body names
        // valid-sync-token; otherwise the answer is treated as an ordinary error.
        if (!desde.isEmpty() && (r.estado == 403 || r.estado == 409 || r.estado == 410)
            && r.cuerpo.contains("valid-sync-token"))
            return Cambios::TokenCaducado;
        if (!(error = no207(r)).isEmpty())
            return Cambios::Error;
        MultiestadoDav m;
        if (!leermultiestado(r.cuerpo, limites_.profundidad, m, error))
            return Cambios::Error;
        // (A whole listing of an empty calendar may come without one.)
        if (m.token.isEmpty() && !(desde.isEmpty() && m.respuestas.isEmpty())) {
            error = QStringLiteral("El servidor no dio marca de sincronización.");
            return Cambios::Error;
        }
        bool mas = false;
        for (const RespuestaDav &d : m.respuestas) {
            const QString u = absoluta(coleccion, d.href);
            if (u.isEmpty())
                continue;
            const QString k = clavehref(u);
            // The collection itself may be listed with or without its trailing slash. A 507 on it
            // means the list continues from the token just received.
            if (k == yo || k + QLatin1Char('/') == yo) {
                mas = mas || d.estado == 507;
                continue;
            }
            if (!k.startsWith(yo))
                continue;  // not in this calendar
            RecursoCalDav rec;
            rec.href = u;
            // A deleted member is marked by a 404 on the response, or by no response status
            // together with a getetag answered 404.
            if (d.estado == 404 || (d.estado == 0 && d.props.value(clave(kDav, QStringLiteral("getetag"))).estado == 404)) {
                rec.borrado = true;
            } else {
                const PropiedadDav e = d.props.value(clave(kDav, QStringLiteral("getetag")));
                if (e.estado != 200 || e.texto.trimmed().isEmpty())
                    continue;  // not an object we can follow
                rec.etag = e.texto.trimmed().toUtf8();
            }
            // A later mention overrides an earlier one.
            const auto it = posicion.constFind(k);
            if (it != posicion.cend()) {
                recursos[*it] = rec;
            } else {
                posicion.insert(k, int(recursos.size()));
                recursos << rec;
            }
        }
        // The next part, or the caller's next sync, starts from this token.
        desde = m.token.toUtf8();
        if (!mas)
            break;
    }
    nuevotoken = desde;
    return Cambios::Hechos;
}

// A listing for servers without sync reports: a depth-1 PROPFIND for resourcetype and getetag. The
// collection itself, subcollections, hrefs outside it or on another server, and members without an
// etag are skipped.
bool ClienteCalDav::etags(const QUrl &coleccion, QList<RecursoCalDav> &recursos, QString &error)
{
    recursos.clear();
    const RespuestaCalDav r = pedir("PROPFIND", coleccion,
                                    propfind({clave(kDav, QStringLiteral("resourcetype")), clave(kDav, QStringLiteral("getetag"))}),
                                    profundidad(1));
    if (!(error = no207(r)).isEmpty())
        return false;
    MultiestadoDav m;
    if (!leermultiestado(r.cuerpo, limites_.profundidad, m, error))
        return false;
    const QString yo = clavehref(coleccion.toString(QUrl::FullyEncoded));
    for (const RespuestaDav &d : m.respuestas) {
        const QString u = absoluta(coleccion, d.href);
        const QString k = clavehref(u);
        if (u.isEmpty() || k == yo || k + QLatin1Char('/') == yo || !k.startsWith(yo))
            continue;
        if (d.props.value(clave(kDav, QStringLiteral("resourcetype"))).hijos.contains(clave(kDav, QStringLiteral("collection"))))
            continue;
        const PropiedadDav e = d.props.value(clave(kDav, QStringLiteral("getetag")));
        if (e.estado != 200 || e.texto.trimmed().isEmpty())
            continue;
        recursos << RecursoCalDav{u, e.texto.trimmed().toUtf8(), {}, false};
    }
    return true;
}

// Fetches the data and etags of hrefs with calendar-multiget reports in batches of
// hrefsporpeticion; for example, 250 hrefs at 100 per request take three requests: 100, 100 and
// 50. Results carry the href as it was asked. An asked href the answer did not give still gets an
// entry, with its last field true.
bool ClienteCalDav::leer(const QUrl &coleccion, const QStringList &hrefs, QList<RecursoCalDav> &recursos,
                         QString &error)
{
    recursos.clear();
    for (qsizetype i = 0; i < hrefs.size(); i += limites_.hrefsporpeticion) {
        const QStringList parte = hrefs.mid(i, limites_.hrefsporpeticion);
        QByteArray b;
        QXmlStreamWriter w(&b);
        w.writeStartDocument();
        w.writeNamespace(kDav, QStringLiteral("D"));
        w.writeNamespace(kCal, QStringLiteral("C"));
        w.writeStartElement(kCal, QStringLiteral("calendar-multiget"));
        escribirprop(w, {clave(kDav, QStringLiteral("getetag")), clave(kCal, QStringLiteral("calendar-data"))});
        for (const QString &h : parte)
            w.writeTextElement(kDav, QStringLiteral("href"), QUrl(h).path(QUrl::FullyEncoded));
        w.writeEndElement();
        w.writeEndDocument();
        const RespuestaCalDav r = pedir("REPORT", coleccion, b, profundidad(1));
        if (!(error = no207(r)).isEmpty())
            return false;
        MultiestadoDav m;
        if (!leermultiestado(r.cuerpo, limites_.profundidad, m, error))
            return false;
        // The answer's hrefs meet the asked ones however either is spelt.
        QHash<QString, QString> pedidos;
        for (const QString &h : parte)
            pedidos.insert(clavehref(h), h);
        QSet<QString> vistos;
        for (const RespuestaDav &d : m.respuestas) {
            const QString k = clavehref(absoluta(coleccion, d.href));
            const auto it = pedidos.constFind(k);
            // An href that was not asked, or was already given in this batch, is ignored, so each
            // asked href gets at most one result.
            if (it == pedidos.cend() || vistos.contains(k))
                continue;
            const PropiedadDav e = d.props.value(clave(kDav, QStringLiteral("getetag")));
            const PropiedadDav c = d.props.value(clave(kCal, QStringLiteral("calendar-data")));
            // No response status (0), or 200, is accepted.
            if (d.estado != 0 && d.estado != 200)
                continue;  // 404 and the like: not given this time
            if (e.estado != 200 || c.estado != 200 || e.texto.trimmed().isEmpty())
                continue;
            vistos.insert(k);
            recursos << RecursoCalDav{*it, e.texto.trimmed().toUtf8(), c.texto.toUtf8(), false, false};
        }
        for (const QString &h : parte)
            if (!vistos.contains(clavehref(h)))
                recursos << RecursoCalDav{h, {}, {}, false, true};
    }
    return true;
}

// A conditional PUT. With no etag, If-None-Match: * makes it a creation only. With an etag,
// If-Match makes it an overwrite of that exact version. Either condition failing gives 412, which
// recoger leaves without an error.
PeticionCalDav ClienteCalDav::puesta(const QUrl &url, const QByteArray &ics, const QByteArray &etag)
{
    QList<QPair<QByteArray, QByteArray>> c = {{"Content-Type", "text/calendar; charset=utf-8"}};
    if (etag.isEmpty())
        c.append(qMakePair(QByteArray("If-None-Match"), QByteArray("*")));
    else
        c.append(qMakePair(QByteArray("If-Match"), etag));
    return {"PUT", url, ics, c};
}

// A DELETE made conditional on the version the etag names.
PeticionCalDav ClienteCalDav::borrado(const QUrl &url, const QByteArray &etag)
{
    return {"DELETE", url, {}, {{"If-Match", etag}}};
}

// poner and borrar send a single request through pedirvarias, not pedir, so a redirect in answer
// to a write is returned and not followed.
RespuestaCalDav ClienteCalDav::poner(const QUrl &url, const QByteArray &ics, const QByteArray &etag)
{
    return pedirvarias({puesta(url, ics, etag)}).first();
}

RespuestaCalDav ClienteCalDav::borrar(const QUrl &url, const QByteArray &etag)
{
    return pedirvarias({borrado(url, etag)}).first();
}
