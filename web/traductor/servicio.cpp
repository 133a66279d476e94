/*
 * Routes each request from the HTTP server by its decoded path to text translation, page
 * translation, the bundled news page, an index of the engine's pairs, or a 404. A text request has
 * its pair checked with the engine, its room reserved through admite, its markers stripped, and is
 * then translated asynchronously. The answer goes out through a copy of the Respondedor held in
 * the callback. A page request either fetches the URL through a Descarga or takes the bundled news
 * page; it then decodes the page, makes its links absolute, and translates the markup. Whether the
 * client still waits is checked before each costly step and handed to the engine as a Vigente
 * callback. The list of host names answered for is rebuilt whenever the address or the extra names
 * change.
 */
#include "web/traductor/servicio.h"

#include "web/core/traduccion.h"

#include <QFile>
#include <QHostInfo>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QUrlQuery>

// Kept at global scope because Q_INIT_RESOURCE cannot be used inside a namespace.
static void initNoticias()
{
    Q_INIT_RESOURCE(noticias);
}

namespace servicio {

namespace {

// A code not in the table comes back as it is, so "ca" is shown as "ca".
QString nombreidioma(const QString &codigo)
{
    static const QHash<QString, QString> nombres = {
        {"en", "inglés"}, {"es", "español"}, {"fr", "francés"}, {"de", "alemán"},
        {"it", "italiano"}, {"pt", "portugués"}, {"nl", "neerlandés"}, {"el", "griego"},
        {"ru", "ruso"}, {"zh", "chino simplificado"}, {"zt", "chino tradicional"},
        {"ja", "japonés"}, {"ko", "coreano"},
    };
    return nombres.value(codigo, codigo);
}

// The request's parameters: its query, and a form-encoded body. A "+"
// stands for a blank, as forms send it.
QUrlQuery parametros(const http::Peticion &p)
{
    // Example: "/translate_t?text=a+b&langpair=en|es#x" gives "text=a+b&langpair=en|es", and the
    // fragment is dropped. A form POST body is appended after an '&'.
    const qsizetype i = p.destino.indexOf('?');
    QByteArray q = i < 0 ? QByteArray() : p.destino.mid(i + 1);
    const qsizetype almohadilla = q.indexOf('#');
    if (almohadilla >= 0)
        q.truncate(almohadilla);
    if (p.metodo == "POST" && p.valor("content-type").toLower().startsWith("application/x-www-form-urlencoded")) {
        if (!q.isEmpty())
            q += '&';
        q += p.cuerpo;
    }
    // Plus signs become %20 before parsing, so "a+b" decodes to "a b". A literal plus must arrive
    // as %2B, which is left untouched.
    q.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(q));
}

QString valor(const QUrlQuery &q, const QString &clave)
{
    // Percent-escapes are decoded fully. A missing key gives an empty string.
    return q.queryItemValue(clave, QUrl::FullyDecoded);
}

// The path of a request target ("/a?b", or absolute "http://h/a?b").
QString ruta(const QByteArray &destino)
{
    QByteArray d = destino;
    const qsizetype q = d.indexOf('?');
    if (q >= 0)
        d.truncate(q);
    if (!d.startsWith('/'))
        d = QUrl::fromEncoded(d).path(QUrl::FullyEncoded).toLatin1();
    return QUrl::fromPercentEncoding(d);
}

http::Respuesta html(const QByteArray &cuerpo, int estado = 200,
                     const QByteArray &politica = http::kPoliticaEstricta)
{
    http::Respuesta r;
    r.estado = estado;
    r.cabeceras = {{"Content-Type", "text/html; charset=utf-8"},
                   {"Cache-Control", "no-store"},
                   {"Content-Security-Policy", politica},
                   {"X-Content-Type-Options", "nosniff"},
                   {"Referrer-Policy", "no-referrer"}};
    r.cuerpo = cuerpo;
    return r;
}

void envia(const http::Respondedor &r, const QByteArray &cuerpo, int estado = 200)
{
    r.responde(html(cuerpo, estado));
}

// The direction has as much waiting as it may: the client is told to come back.
void ocupado(const http::Respondedor &r)
{
    // A 503 with Retry-After of 10 seconds.
    http::Respuesta res = http::respuestaerror(503);
    res.cabeceras.append(qMakePair(QByteArray("Retry-After"), QByteArray("10")));
    r.responde(res);
}

// Whether the client of a request still waits for its answer.
apertium::Motor::Vigente vigente(const http::Respondedor &r)
{
    // The Respondedor is copied into the lambda, so the engine can ask about it later, after this
    // call has returned.
    return [r] { return r.vivo(); };
}

// Group 1 keeps everything from the tag's '<' up to the '='. Groups 2, 3 and 4 hold the value when
// it is double-quoted, single-quoted or bare; only one of them can match, so joining all three
// gives the value.
const QRegularExpression &atributos()
{
    // href="...", src='...', action=... inside a tag.
    static const QRegularExpression re(
        QStringLiteral(R"re((<[a-zA-Z][^<>]*?\s(?:href|src|action)\s*=\s*)(?:"([^"]*)"|'([^']*)'|([^\s"'<>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    return re;
}

QString desentidades(QString v)
{
    v.replace(QLatin1String("&quot;"), QLatin1String("\""));
    v.replace(QLatin1String("&#39;"), QLatin1String("'"));
    v.replace(QLatin1String("&lt;"), QLatin1String("<"));
    v.replace(QLatin1String("&gt;"), QLatin1String(">"));
    // "&amp;" is replaced last, so "&amp;lt;" becomes "&lt;" rather than "<".
    v.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return v;
}

} // namespace

// The sandbox lacks allow-scripts and default-src is 'none', so no script or frame runs. Images,
// styles, fonts and media may load from anywhere.
const QByteArray kPoliticaTraducida =
    "default-src 'none'; img-src * data:; style-src * 'unsafe-inline'; font-src * data:; media-src *; "
    "form-action *; base-uri 'none'; frame-ancestors 'none'; sandbox allow-forms allow-popups";

const QString kNoAbierta = QStringLiteral("No he podido abrir esa página.");

QByteArray paginatexto(const QString &texto, const QString &idioma, const QStringList &desconocidas)
{
    QString sin;
    if (!desconocidas.isEmpty())
        sin = QStringLiteral("<p id=\"sintraducir\">") + traduccion::kSinTraducir
              + desconocidas.join(QStringLiteral(", ")).toHtmlEscaped() + QStringLiteral("</p>");
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">"
               "<title>Traducción</title></head>\n<body><pre id=\"traduccion\" "
               "style=\"white-space: pre-wrap; font-family: sans-serif\">%2</pre>%3</body></html>\n")
        .arg(idioma.toHtmlEscaped(), texto.toHtmlEscaped(), sin)
        .toUtf8();
}

QByteArray paginaerror(const QString &mensaje)
{
    return http::paginaerror(mensaje);
}

QString absolutiza(const QString &html, const QUrl &base)
{
    QUrl raiz = base;
    static const QRegularExpression etiquetabase(
        QStringLiteral(R"re(<base\s[^<>]*?href\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'<>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
    // Only the first <base href> counts. Its value is resolved against the page's URL, so a
    // relative base works too.
    const QRegularExpressionMatch mb = etiquetabase.match(html);
    if (mb.hasMatch()) {
        const QString v = desentidades(mb.captured(1) + mb.captured(2) + mb.captured(3));
        raiz = base.resolved(QUrl(v));
    }
    QString r;
    r.reserve(html.size() + html.size() / 16);
    qsizetype desde = 0;
    QRegularExpressionMatchIterator it = atributos().globalMatch(html);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        // The text between matches is copied unchanged; the tag start up to the '=' is kept, and
        // only the value is rewritten.
        r.append(QStringView(html).mid(desde, m.capturedStart() - desde));
        r.append(m.captured(1));
        const QString original = m.captured(2) + m.captured(3) + m.captured(4);
        const QString v = desentidades(original).trimmed();
        QString nuevo = original;
        const QUrl u(v);
        if (!v.startsWith(QLatin1Char('#')) && u.isValid() && u.scheme().isEmpty())
            nuevo = raiz.resolved(u).toString(QUrl::FullyEncoded).toHtmlEscaped();
        // Every value is written double-quoted. Double quotes left in an unresolved value, such as
        // one that was single-quoted, become &quot; so the attribute cannot end early.
        r.append(QLatin1Char('"') + nuevo.replace(QLatin1Char('"'), QLatin1String("&quot;"))
                 + QLatin1Char('"'));
        desde = m.capturedEnd();
    }
    r.append(QStringView(html).mid(desde));
    return r;
}

QByteArray noticias()
{
    // The resource is registered before the file is opened; if it cannot be opened, an error page
    // is returned instead.
    initNoticias();
    QFile f(QStringLiteral(":/noticias/noticias.html"));
    if (!f.open(QIODevice::ReadOnly))
        return paginaerror(QStringLiteral("No hay noticias."));
    return f.readAll();
}

Servicio::Servicio(apertium::Motor *motor, QObject *parent)
    : QObject(parent), motor_(motor), http_(std::make_unique<http::Servidor>())
{
    // The handler captures this; the server is owned through http_, so it goes away with the
    // Servicio.
    http_->ponermanejador([this](const http::Peticion &p, http::Respondedor r) { atiende(p, std::move(r)); });
}

Servicio::~Servicio() = default;

quint16 Servicio::escucha(const QHostAddress &direccion, quint16 puerto)
{
    puerto_ = http_->escucha(direccion, puerto);
    direccion_ = direccion;
    // The names depend on the address, so they are rebuilt once it is known.
    aplicanombres();
    return puerto_;
}

void Servicio::ponernombres(const QStringList &nombres)
{
    nombresextra_ = nombres;
    aplicanombres();
}

void Servicio::ponerpermitidos(const QStringList &hosts)
{
    permitidos_ = descarga::Permitidos(hosts);
}

void Servicio::aplicanombres()
{
    // A page elsewhere may point a name of its own at us (DNS rebinding):
    // only names that are ours are served.
    QStringList n = nombresextra_;
    n << QStringLiteral("localhost") << QStringLiteral("127.0.0.1") << QStringLiteral("::1");
    const bool cualquiera = direccion_ == QHostAddress::Any || direccion_ == QHostAddress::AnyIPv4
                            || direccion_ == QHostAddress::AnyIPv6;
    if (!cualquiera) {
        n << direccion_.toString();
    } else {
        const QString maquina = QHostInfo::localHostName();
        if (!maquina.isEmpty()) {
            n << maquina << maquina + QStringLiteral(".local");
            if (!QHostInfo::localDomainName().isEmpty())
                n << maquina + QLatin1Char('.') + QHostInfo::localDomainName();
        }
        for (QHostAddress a : QNetworkInterface::allAddresses()) {
            // The scope is removed, so a link-local address is listed as "fe80::1" rather than
            // "fe80::1%eth0".
            a.setScopeId(QString());
            n << a.toString();
        }
    }
    http_->ponernombres(n);
}

QUrl Servicio::base() const
{
    QUrl u;
    u.setScheme(QStringLiteral("http"));
    const bool cualquiera = direccion_ == QHostAddress::Any || direccion_ == QHostAddress::AnyIPv4;
    u.setHost(cualquiera ? QStringLiteral("127.0.0.1") : direccion_.toString());
    u.setPort(puerto_);
    u.setPath(QStringLiteral("/"));
    return u;
}

void Servicio::ponerlimitepagina(int ms, qint64 bytes)
{
    esperapagina_ = ms;
    maximopagina_ = bytes;
}

void Servicio::atiende(const http::Peticion &p, http::Respondedor r)
{
    const QString camino = ruta(p.destino);
    // Routing looks only at the decoded path; the query is read later by each handler.
    if (camino == QLatin1String("/translate_t")) {
        texto(parametros(p), std::move(r), QStringLiteral("text"), QStringLiteral("langpair"));
    } else if (camino == QLatin1String("/babelfish/tr")) {
        texto(parametros(p), std::move(r), QStringLiteral("urltext"), QStringLiteral("lp"));
    } else if (camino == QLatin1String("/translate_c")) {
        pagina(parametros(p), p.valor("host"), std::move(r));
    } else if (camino == QLatin1String("/noticias")) {
        envia(r, noticias());
    } else if (camino == QLatin1String("/")) {
        QStringList pares;
        for (const QString &d : motor_->modos().direcciones()) {
            const QStringList l = d.split(QLatin1Char('-'));
            pares.append(nombreidioma(l[0]) + QStringLiteral(" a ") + nombreidioma(l[1]));
        }
        envia(r, QStringLiteral("<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
                                "<title>Traductor de Brunavelo</title></head>\n<body><h1>Traductor de "
                                "Brunavelo</h1><p>Traduce sin conexión: %1; los demás pares del inglés, "
                                "francés, italiano y portugués, pasando por el español.</p>"
                                "<p><a href=\"/noticias\">Noticias</a></p></body></html>\n")
                     .arg(pares.join(QStringLiteral(", ")).toHtmlEscaped())
                     .toUtf8());
    } else {
        envia(r, paginaerror(QStringLiteral("Esta dirección no existe.")), 404);
    }
}

void Servicio::texto(const QUrlQuery &q, http::Respondedor r, const QString &clavetexto, const QString &clavepar)
{
    QString de, a;
    // A missing or malformed pair answers 400 and names the key that was expected.
    if (!traduccion::partecodigo(valor(q, clavepar), &de, &a)) {
        envia(r, paginaerror(QStringLiteral("Falta el par de idiomas (%1).").arg(clavepar)), 400);
        return;
    }
    if (!motor_->puede(de, a)) {
        envia(r, paginaerror(QStringLiteral("No sé traducir del %1 al %2.").arg(nombreidioma(de), nombreidioma(a))),
              400);
        return;
    }
    // Checked before admite, so a client that has left takes up no room in the engine.
    if (!r.vivo())
        return;  // its client has gone already
    QString original = valor(q, clavetexto);
    // admite weighs the text's length. When it refuses, the client gets 503 and is told to retry.
    if (!motor_->admite(de, a, original.size())) {
        ocupado(r);
        return;
    }
    // A text wrapped in the program's markers is translated alone and
    // wrapped again: after a marker, its first word would be no sentence's
    // first word (no capital where one belongs, one where none does).
    const bool envuelto = original.size() >= traduccion::kInicio.size() + traduccion::kFin.size()
                          && original.startsWith(traduccion::kInicio) && original.endsWith(traduccion::kFin);
    if (envuelto)
        original = original.mid(traduccion::kInicio.size(),
                                original.size() - traduccion::kInicio.size() - traduccion::kFin.size());
    // The target code a goes into the page's lang attribute.
    motor_->traduce(original, de, a, [r, a, envuelto](bool ok, const apertium::Motor::Traduccion &t) {
        if (ok)
            envia(r, paginatexto(envuelto ? traduccion::envuelve(t.texto) : t.texto, a, t.desconocidas));
        else
            envia(r, paginaerror(QStringLiteral("La traducción ha fallado.")), 500);
    }, vigente(r));
}

bool Servicio::espropia(const QUrl &u) const
{
    // Only the path "noticias" of this scheme is ours; pagina lowercases such URLs first.
    if (u.scheme() == QLatin1String("brunavelo"))
        return u.path() == QLatin1String("noticias");
    // The news page by our own address, as a browser showing it would ask.
    return u.scheme() == QLatin1String("http") && u.path() == QLatin1String("/noticias")
           && u.port(80) == puerto_ && http_->nombrevalido(u.host(QUrl::FullyEncoded).toUtf8());
}

void Servicio::pagina(const QUrlQuery &q, const QByteArray &host, http::Respondedor r)
{
    QString de, a;
    // With no usable pair, a page is translated from Spanish to English.
    if (!traduccion::partecodigo(valor(q, QStringLiteral("langpair")), &de, &a))
        de = QStringLiteral("es"), a = QStringLiteral("en");
    if (!motor_->puede(de, a)) {
        envia(r, paginaerror(QStringLiteral("No sé traducir del %1 al %2.").arg(nombreidioma(de), nombreidioma(a))),
              400);
        return;
    }
    const QString pedida = valor(q, QStringLiteral("u")).trimmed();
    const QUrl u = pedida.startsWith(QLatin1String("brunavelo:"), Qt::CaseInsensitive)
                       ? QUrl(pedida.toLower())
                       : QUrl::fromUserInput(pedida);
    if (espropia(u)) {
        // Ours: no fetch; its links lead back to us by the name we were asked by.
        const QUrl base(QStringLiteral("http://") + QString::fromLatin1(host) + QStringLiteral("/noticias"));
        traducepagina(noticias(), base, de, a, std::move(r));
        return;
    }
    if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))) {
        envia(r, paginaerror(QStringLiteral("Solo traduzco páginas web (http o https).")), 400);
        return;
    }
    // A page behind someone's password is that person's: a service shared by
    // a household never fetches with credentials it was handed.
    if (!u.userInfo().isEmpty()) {
        envia(r, paginaerror(QStringLiteral("No traduzco páginas con usuario o contraseña en la dirección.")), 400);
        return;
    }
    // The download is parented to the service and deleted later from its own callback, so it is
    // not deleted while it is still calling out.
    auto *d = new descarga::Descarga(permitidos_, esperapagina_, maximopagina_, this);
    d->trae(u, [this, d, r, de, a](const descarga::Pagina &p) {
        d->deleteLater();
        // A fetch can take up to the page timeout; a client that has gone by then gets nothing and
        // costs no translation.
        if (!r.vivo())
            return;
        if (!p.ok) {
            // The remote's own error status goes on; every other failure,
            // refused addresses included, looks the same.
            envia(r, paginaerror(kNoAbierta), p.estado >= 400 && p.estado < 600 ? p.estado : 502);
            return;
        }
        // The body is decoded by its content type and resolved against p.url, the fetched page's
        // URL.
        traducepagina(traduccion::decodifica(p.cuerpo, p.tipo).toUtf8(), p.url, de, a, r);
    });
}

void Servicio::traducepagina(const QByteArray &fuente, const QUrl &base, const QString &de, const QString &a,
                             http::Respondedor r)
{
    // Checked again, since the news path reaches here directly and a fetch may have taken time.
    if (!r.vivo())
        return;
    const QByteArray absoluta = absolutiza(QString::fromUtf8(fuente), base).toUtf8();
    // Room is weighed on the absolutized markup in bytes, because that is the text the engine
    // receives.
    if (!motor_->admite(de, a, absoluta.size())) {
        ocupado(r);
        return;
    }
    motor_->traducehtml(absoluta, de, a, [r](bool ok, const QByteArray &traducida) {
        if (ok)
            r.responde(html(traducida, 200, kPoliticaTraducida));
        else
            envia(r, paginaerror(QStringLiteral("La traducción ha fallado.")), 500);
    }, vigente(r));
}

} // namespace servicio
