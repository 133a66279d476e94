#include "web/traductor/servicio.h"

#include "web/core/traduccion.h"

#include <QFile>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponder>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QUrlQuery>

static void initNoticias()
{
    Q_INIT_RESOURCE(noticias);
}

namespace servicio {

namespace {

using Status = QHttpServerResponder::StatusCode;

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
QUrlQuery parametros(const QHttpServerRequest &r)
{
    QByteArray q = r.url().query(QUrl::FullyEncoded).toLatin1();
    if (r.method() == QHttpServerRequest::Method::Post
        && r.value("Content-Type").toLower().startsWith("application/x-www-form-urlencoded")) {
        if (!q.isEmpty())
            q += '&';
        q += r.body();
    }
    q.replace('+', "%20");
    return QUrlQuery(QString::fromLatin1(q));
}

QString valor(const QUrlQuery &q, const QString &clave)
{
    return q.queryItemValue(clave, QUrl::FullyDecoded);
}

// Answers once, if the client is still there.
class Respuesta {
public:
    explicit Respuesta(QHttpServerResponder &&r)
        : responder_(std::move(r)), socket_(responder_.socket()) {}
    void envia(const QByteArray &html, Status estado = Status::Ok)
    {
        if (!socket_ || !socket_->isOpen())
            return;
        responder_.write(html, {{"Content-Type", "text/html; charset=utf-8"},
                                {"Cache-Control", "no-store"}}, estado);
    }
private:
    QHttpServerResponder responder_;
    QPointer<QTcpSocket> socket_;
};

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
    v.replace(QLatin1String("&amp;"), QLatin1String("&"));
    return v;
}

} // namespace

QByteArray paginatexto(const QString &texto, const QString &idioma)
{
    return QStringLiteral(
               "<!DOCTYPE html>\n<html lang=\"%1\"><head><meta charset=\"utf-8\">"
               "<title>Traducción</title></head>\n<body><pre id=\"traduccion\" "
               "style=\"white-space: pre-wrap; font-family: sans-serif\">%2</pre></body></html>\n")
        .arg(idioma.toHtmlEscaped(), texto.toHtmlEscaped())
        .toUtf8();
}

QByteArray paginaerror(const QString &mensaje)
{
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
                          "<title>Sin traducción</title></head>\n<body><p>%1</p></body></html>\n")
        .arg(mensaje.toHtmlEscaped())
        .toUtf8();
}

QString absolutiza(const QString &html, const QUrl &base)
{
    QUrl raiz = base;
    static const QRegularExpression etiquetabase(
        QStringLiteral(R"re(<base\s[^<>]*?href\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'<>]+)))re"),
        QRegularExpression::CaseInsensitiveOption);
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
        r.append(QStringView(html).mid(desde, m.capturedStart() - desde));
        r.append(m.captured(1));
        const QString original = m.captured(2) + m.captured(3) + m.captured(4);
        const QString v = desentidades(original).trimmed();
        QString nuevo = original;
        const QUrl u(v);
        if (!v.startsWith(QLatin1Char('#')) && u.isValid() && u.scheme().isEmpty())
            nuevo = raiz.resolved(u).toString(QUrl::FullyEncoded).toHtmlEscaped();
        r.append(QLatin1Char('"') + nuevo.replace(QLatin1Char('"'), QLatin1String("&quot;"))
                 + QLatin1Char('"'));
        desde = m.capturedEnd();
    }
    r.append(QStringView(html).mid(desde));
    return r;
}

QByteArray noticias()
{
    initNoticias();
    QFile f(QStringLiteral(":/noticias/noticias.html"));
    if (!f.open(QIODevice::ReadOnly))
        return paginaerror(QStringLiteral("No hay noticias."));
    return f.readAll();
}

Servicio::Servicio(apertium::Motor *motor, QObject *parent)
    : QObject(parent), motor_(motor), http_(std::make_unique<QHttpServer>())
{
    red_.setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
    http_->route(QStringLiteral("/translate_t"),
                 [this](const QHttpServerRequest &p, QHttpServerResponder &&r) {
                     texto(p, std::move(r), QStringLiteral("text"), QStringLiteral("langpair"));
                 });
    http_->route(QStringLiteral("/babelfish/tr"),
                 [this](const QHttpServerRequest &p, QHttpServerResponder &&r) {
                     texto(p, std::move(r), QStringLiteral("urltext"), QStringLiteral("lp"));
                 });
    http_->route(QStringLiteral("/translate_c"),
                 [this](const QHttpServerRequest &p, QHttpServerResponder &&r) {
                     pagina(p, std::move(r));
                 });
    http_->route(QStringLiteral("/noticias"), [](const QHttpServerRequest &, QHttpServerResponder &&r) {
        Respuesta(std::move(r)).envia(noticias());
    });
    http_->route(QStringLiteral("/"), [this](const QHttpServerRequest &, QHttpServerResponder &&r) {
        QStringList pares;
        for (const QString &d : motor_->modos().direcciones()) {
            const QStringList l = d.split(QLatin1Char('-'));
            pares.append(nombreidioma(l[0]) + QStringLiteral(" a ") + nombreidioma(l[1]));
        }
        Respuesta(std::move(r)).envia(
            QStringLiteral("<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
                           "<title>Traductor de Brunavelo</title></head>\n<body><h1>Traductor de "
                           "Brunavelo</h1><p>Traduce sin conexión: %1; los demás pares del inglés, "
                           "francés, italiano y portugués, pasando por el español.</p>"
                           "<p><a href=\"/noticias\">Noticias</a></p></body></html>\n")
                .arg(pares.join(QStringLiteral(", ")).toHtmlEscaped())
                .toUtf8());
    });
    http_->setMissingHandler([](const QHttpServerRequest &, QHttpServerResponder &&r) {
        Respuesta(std::move(r)).envia(paginaerror(QStringLiteral("Esta dirección no existe.")),
                                      Status::NotFound);
    });
}

Servicio::~Servicio() = default;

quint16 Servicio::escucha(const QHostAddress &direccion, quint16 puerto)
{
    puerto_ = http_->listen(direccion, puerto);
    direccion_ = direccion;
    return puerto_;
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

void Servicio::setLimitePagina(int ms, qint64 bytes)
{
    esperapagina_ = ms;
    maximopagina_ = bytes;
}

void Servicio::texto(const QHttpServerRequest &peticion, QHttpServerResponder &&respuesta,
                     const QString &clavetexto, const QString &clavepar)
{
    auto r = std::make_shared<Respuesta>(std::move(respuesta));
    const QUrlQuery q = parametros(peticion);
    QString de, a;
    if (!traduccion::partecodigo(valor(q, clavepar), &de, &a)) {
        r->envia(paginaerror(QStringLiteral("Falta el par de idiomas (%1).").arg(clavepar)),
                 Status::BadRequest);
        return;
    }
    if (!motor_->puede(de, a)) {
        r->envia(paginaerror(QStringLiteral("No sé traducir del %1 al %2.")
                                 .arg(nombreidioma(de), nombreidioma(a))),
                 Status::BadRequest);
        return;
    }
    motor_->traducetexto(valor(q, clavetexto), de, a, [r, a](bool ok, const QString &t) {
        if (ok)
            r->envia(paginatexto(t, a));
        else
            r->envia(paginaerror(QStringLiteral("La traducción ha fallado.")),
                     Status::InternalServerError);
    });
}

void Servicio::pagina(const QHttpServerRequest &peticion, QHttpServerResponder &&respuesta)
{
    auto r = std::make_shared<Respuesta>(std::move(respuesta));
    const QUrlQuery q = parametros(peticion);
    QString de, a;
    if (!traduccion::partecodigo(valor(q, QStringLiteral("langpair")), &de, &a))
        de = QStringLiteral("es"), a = QStringLiteral("en");
    if (!motor_->puede(de, a)) {
        r->envia(paginaerror(QStringLiteral("No sé traducir del %1 al %2.")
                                 .arg(nombreidioma(de), nombreidioma(a))),
                 Status::BadRequest);
        return;
    }
    const QUrl u = QUrl::fromUserInput(valor(q, QStringLiteral("u")));
    if (!u.isValid() || (u.scheme() != QLatin1String("http") && u.scheme() != QLatin1String("https"))) {
        r->envia(paginaerror(QStringLiteral("Solo traduzco páginas web (http o https).")),
                 Status::BadRequest);
        return;
    }
    QNetworkRequest pide(u);
    pide.setTransferTimeout(esperapagina_);
    pide.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Brunavelo-traductor"));
    QNetworkReply *reply = red_.get(pide);
    const qint64 maximo = maximopagina_;
    connect(reply, &QNetworkReply::downloadProgress, reply, [reply, maximo](qint64 recibido, qint64) {
        if (recibido > maximo)
            reply->abort();
    });
    connect(reply, &QNetworkReply::finished, this, [this, reply, r, de, a] {
        reply->deleteLater();
        const QByteArray cuerpo = reply->readAll();
        if (reply->error() != QNetworkReply::NoError && cuerpo.isEmpty()) {
            r->envia(paginaerror(QStringLiteral("No he podido abrir %1: %2")
                                     .arg(reply->url().toString(), reply->errorString())),
                     Status::BadGateway);
            return;
        }
        const QString html = absolutiza(
            traduccion::decodifica(cuerpo, reply->header(QNetworkRequest::ContentTypeHeader).toByteArray()),
            reply->url());
        motor_->traducehtml(html.toUtf8(), de, a, [r](bool ok, const QByteArray &traducida) {
            if (ok)
                r->envia(traducida);
            else
                r->envia(paginaerror(QStringLiteral("La traducción ha fallado.")),
                         Status::InternalServerError);
        });
    });
}

} // namespace servicio
