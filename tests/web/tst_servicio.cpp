// The translation service's executable over HTTP, with real Apertium: the
// three paths, pivot pairs, pairs it cannot serve, what it listens on, texts
// that carry the query's own characters, and whole pages; and the same
// service under attack: private addresses, foreign Host names, oversized and
// slow requests, pipelining, pages that never end.
#include "tests/web/serviciofixture.h"
#include "web/core/traduccion.h"
#include "web/paginaoculta.h"
#include "web/traductor/servicio.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QHttpServerResponse>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QElapsedTimer>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>
#include <QtTest>

using traduccion::envuelve;

class TstServicio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void traduce_data();
    void traduce();
    void parSinServicio_data();
    void parSinServicio();
    void textosQueSobreviven_data();
    void textosQueSobreviven();
    void frasesEnteras_data();
    void frasesEnteras();
    void textoLargoPorPost();
    void soloLoopback();
    void paginaConEnlaces();
    void paginaQueNoEsWeb();
    void noticias();
    void noticiasPorSuNombre();
    void publica_data();
    void publica();
    void permitidos_data();
    void permitidos();
    void soloDireccionesPublicas_data();
    void soloDireccionesPublicas();
    void sinCredenciales_data();
    void sinCredenciales();
    void unSoloTextoDeError();
    void errorRemotoEsError();
    void paginaTraducidaSinScripts();
    void nombreDelHost_data();
    void nombreDelHost();
    void limitesDeLaPeticion_data();
    void limitesDeLaPeticion();
    void enOrdenConTuberia();
    void paginaCortadaCercaDeUnMega();
    void corchetesYCircunflejoNoAtascan();
    void palabrasSinTraducir();
    void plazos();
    void conexionesLentasNoBloquean();
    void cuerposEnCaminoAcotados();
    void clientesQueSeVan();
    void colaAcotada();
    void paginaQueNoAcabaSeCorta();

private:
    // The translation as the program reads it: the page's text between the markers.
    traduccion::Extraccion lee(const Respuesta &r)
    {
        return traduccion::extrae(PaginaOculta::textohtml(QString::fromUtf8(r.cuerpo)), traduccion::kInicio,
                                  traduccion::kFin);
    }
    ServicioFixture servicio_;
    QNetworkAccessManager red_;
};

void TstServicio::initTestCase()
{
    QVERIFY2(servicio_.arranca(), "the service did not start");
    QCOMPARE(servicio_.base.host(), QStringLiteral("127.0.0.1"));
}

void TstServicio::traduce_data()
{
    QTest::addColumn<int>("metodo");
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("espera");
    QTest::newRow("t en|es") << 0 << "en|es" << "The house is big." << "casa";
    QTest::newRow("t es|en") << 0 << "es|en" << "La casa es grande." << "house";
    QTest::newRow("t fr|es") << 0 << "fr|es" << "La maison est grande." << "casa";
    QTest::newRow("t en|fr por el espanol") << 0 << "en|fr" << "The house is big." << "maison";
    QTest::newRow("t it|en por el espanol") << 0 << "it|en" << "La casa è grande." << "house";
    QTest::newRow("tr en_es") << 1 << "en_es" << "The dog is small." << "perro";
    QTest::newRow("tr es_fr") << 1 << "es_fr" << "El perro es pequeño." << "chien";
    QTest::newRow("tr pt_en por el espanol") << 1 << "pt_en" << "O cão é pequeno." << "dog";
}

void TstServicio::traduce()
{
    QFETCH(int, metodo);
    QFETCH(QString, codigo);
    QFETCH(QString, texto);
    QFETCH(QString, espera);
    const Respuesta r = pedir(red_, traduccion::peticion(metodo, servicio_.base, envuelve(texto), codigo));
    QCOMPARE(r.estado, 200);
    const traduccion::Extraccion e = lee(r);
    QVERIFY2(e.encontrado, r.cuerpo.constData());
    QVERIFY2(e.texto.contains(espera, Qt::CaseInsensitive), qPrintable(e.texto));
    QVERIFY2(!e.texto.contains(texto), qPrintable(e.texto));
}

void TstServicio::parSinServicio_data()
{
    QTest::addColumn<QUrl>("peticion");
    const QUrl b = servicio_.base;
    QTest::newRow("de|en") << traduccion::peticion(0, b, envuelve("Das Haus ist groß"), "de|en");
    QTest::newRow("en_ja") << traduccion::peticion(1, b, envuelve("The house"), "en_ja");
    QTest::newRow("sin par") << traduccion::peticion(0, b, envuelve("The house"), "");
}

void TstServicio::parSinServicio()
{
    QFETCH(QUrl, peticion);
    const Respuesta r = pedir(red_, peticion);
    QCOMPARE(r.estado, 400);
    QVERIFY(!r.cuerpo.isEmpty());
    // No markers: the program says it could not translate.
    QVERIFY(!lee(r).encontrado);
    QVERIFY(!r.cuerpo.contains("(((1)))"));
}

void TstServicio::textosQueSobreviven_data()
{
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("partes");
    QTest::newRow("caracteres de la consulta") << "en|es" << "Tom & Jerry #1 + 2 = 50% off"
                                               << QStringList{"&", "#1", "+ 2", "50%"};
    QTest::newRow("acentos") << "es|en" << "Ñandú y pingüino en Cádiz" << QStringList{"Cádiz"};
    QTest::newRow("saltos de linea") << "en|es" << "The house.\nThe dog.\r\n\nThe cat."
                                     << QStringList{"casa.\n", "perro.\n\n", "gato"};
    QTest::newRow("marcado") << "en|es" << "<b>bold</b> & <i>x</i>" << QStringList{"<b>", "</b>", "<i>x</i>"};
}

void TstServicio::textosQueSobreviven()
{
    QFETCH(QString, codigo);
    QFETCH(QString, texto);
    QFETCH(QStringList, partes);
    for (int metodo : {0, 1}) {
        QString c = codigo;
        if (metodo == 1)
            c.replace(QLatin1Char('|'), QLatin1Char('_'));
        const Respuesta r = pedir(red_, traduccion::peticion(metodo, servicio_.base, envuelve(texto), c));
        QCOMPARE(r.estado, 200);
        const traduccion::Extraccion e = lee(r);
        QVERIFY2(e.encontrado, r.cuerpo.constData());
        for (const QString &p : partes)
            QVERIFY2(e.texto.contains(p), qPrintable(e.texto + QStringLiteral(" lacks ") + p));
    }
}

void TstServicio::frasesEnteras_data()
{
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("traduccion");  // as Apertium's own command gives it
    QTest::newRow("punto final") << "en|es" << "The cat is sleeping in the kitchen."
                                 << "El gato está durmiendo en la cocina.";
    QTest::newRow("dos frases") << "en|es" << "It is late. I go home." << "Es tarde. Voy casa.";
    QTest::newRow("puntos suspensivos") << "en|es" << "Wait..." << "Espera...";
    QTest::newRow("exclamacion") << "en|es" << "Hello!" << "Hola!";
    QTest::newRow("al ingles") << "es|en" << "La casa es grande." << "The house is big.";
    QTest::newRow("por el espanol") << "en|fr" << "The house is big." << "La maison est grande.";
}

void TstServicio::frasesEnteras()
{
    // The whole sentence comes back, its last full stop too, with its first
    // word capitalised as the first of a sentence: alone, and between the
    // program's markers.
    QFETCH(QString, codigo);
    QFETCH(QString, texto);
    QFETCH(QString, traduccion);
    const Respuesta sola = pedir(red_, traduccion::peticion(0, servicio_.base, texto, codigo));
    QCOMPARE(sola.estado, 200);
    QCOMPARE(PaginaOculta::textohtml(QString::fromUtf8(sola.cuerpo)).trimmed(), traduccion);
    const Respuesta envuelta = pedir(red_, traduccion::peticion(0, servicio_.base, envuelve(texto), codigo));
    QCOMPARE(envuelta.estado, 200);
    const traduccion::Extraccion e = lee(envuelta);
    QVERIFY2(e.encontrado, envuelta.cuerpo.constData());
    QCOMPARE(e.texto, traduccion);
}

void TstServicio::textoLargoPorPost()
{
    // Longer than a request line may be: the body carries it.
    QString texto;
    for (int i = 0; i < 400; ++i)
        texto += QStringLiteral("The house is big and the dog is small. ");
    const QUrl u = traduccion::peticion(0, servicio_.base, envuelve(texto), QStringLiteral("en|es"));
    QUrl sin = u;
    sin.setQuery(QString());
    const QByteArray cuerpo = u.query(QUrl::FullyEncoded).toLatin1();
    const Respuesta r = pedir(red_, sin, &cuerpo);
    QCOMPARE(r.estado, 200);
    const traduccion::Extraccion e = lee(r);
    QVERIFY(e.encontrado);
    QCOMPARE(e.texto.count(QStringLiteral("perro")), 400);
}

void TstServicio::soloLoopback()
{
    const quint16 puerto = quint16(servicio_.base.port());
    QTcpSocket local;
    local.connectToHost(QHostAddress::LocalHost, puerto);
    QVERIFY(local.waitForConnected(5000));
    // Every other address of this machine is refused.
    int probadas = 0;
    for (const QHostAddress &a : QNetworkInterface::allAddresses()) {
        if (a.isLoopback() || a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        QTcpSocket s;
        s.connectToHost(a, puerto);
        QVERIFY2(!s.waitForConnected(3000), qPrintable(a.toString()));
        ++probadas;
    }
    qInfo("non-loopback addresses tried: %d", probadas);
}

void TstServicio::paginaConEnlaces()
{
    // A small site of our own on loopback.
    QHttpServer sitio;
    sitio.route(QStringLiteral("/dir/pagina.html"), [] {
        QHttpServerResponse r("text/html; charset=iso-8859-1",
                              QByteArray("<html><head><title>La casa</title></head><body>"
                                         "<p>La casa es grande. El perro es peque\xf1o.</p>"
                                         "<a href=\"otra.html\">Otra</a> "
                                         "<a href='/raiz.html?a=1&amp;b=2'>Raiz</a> "
                                         "<img src=../img/logo.png> "
                                         "<a href=\"#abajo\">Abajo</a> "
                                         "<a href=\"mailto:quien@ejemplo.es\">Correo</a> "
                                         "<a href=\"http://ejemplo.org/abs\">Fuera</a> "
                                         "<form action=\"buscar\"></form></body></html>"));
        return r;
    });
    sitio.route(QStringLiteral("/dir/otra.html"), [] { return QStringLiteral("<p>la otra</p>"); });
    sitio.route(QStringLiteral("/raiz.html"), [](const QHttpServerRequest &p) {
        return QStringLiteral("<p>raiz %1</p>").arg(p.query().toString());
    });
    const quint16 puerto = sitio.listen(QHostAddress::LocalHost, 0);
    QVERIFY(puerto > 0);
    const QString raiz = QStringLiteral("http://127.0.0.1:%1").arg(puerto);

    // The operator allows this loopback site; without that it is refused.
    ServicioFixture permitido;
    QVERIFY(permitido.arrancapermitiendo(QStringLiteral("127.0.0.1"), puerto));
    const QUrl pedida = traduccion::paginatraducida(permitido.base, raiz + QStringLiteral("/dir/pagina.html"));
    QCOMPARE(pedir(red_, traduccion::paginatraducida(servicio_.base, raiz + QStringLiteral("/dir/pagina.html"))).estado,
             502);
    const Respuesta r = pedir(red_, pedida);
    QCOMPARE(r.estado, 200);
    const QString h = QString::fromUtf8(r.cuerpo);
    QVERIFY2(h.contains(QLatin1String("house")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("dog")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("<title>")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("href=\"") + raiz + QLatin1String("/dir/otra.html\"")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("href=\"") + raiz + QLatin1String("/raiz.html?a=1&amp;b=2\"")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("src=\"") + raiz + QLatin1String("/img/logo.png\"")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("action=\"") + raiz + QLatin1String("/dir/buscar\"")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("href=\"#abajo\"")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("href=\"mailto:quien@ejemplo.es\"")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("href=\"http://ejemplo.org/abs\"")), qPrintable(h));

    // The links work: they lead to the site's pages.
    static const QRegularExpression enlace(QStringLiteral("href=\"(http://127[^\"]*)\""));
    int seguidos = 0;
    for (const QRegularExpressionMatch &m : enlace.globalMatch(h)) {
        const QUrl u(m.captured(1).replace(QLatin1String("&amp;"), QLatin1String("&")));
        const Respuesta destino = pedir(red_, u);
        QCOMPARE(destino.estado, 200);
        QVERIFY(destino.cuerpo.startsWith("<p>"));
        ++seguidos;
    }
    QCOMPARE(seguidos, 2);
}

void TstServicio::paginaQueNoEsWeb()
{
    for (const QString &u : {QStringLiteral("file:///etc/passwd"), QStringLiteral("http://127.0.0.1:1/nada")}) {
        const Respuesta r = pedir(red_, traduccion::paginatraducida(servicio_.base, u));
        QVERIFY2(r.estado == 400 || r.estado == 502, qPrintable(u));
        QVERIFY(!r.cuerpo.contains("root:"));
    }
}

namespace {

// Raw bytes to the service and what came back until it closed (or the wait
// ran out).
QByteArray crudo(quint16 puerto, const QByteArray &peticion, int espera = 15000)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, puerto);
    if (!s.waitForConnected(5000))
        return "(no connection)";
    s.write(peticion);
    QByteArray r;
    QElapsedTimer t;
    t.start();
    while (s.state() == QAbstractSocket::ConnectedState && t.elapsed() < espera) {
        if (s.waitForReadyRead(200))
            r += s.readAll();
    }
    r += s.readAll();
    return r;
}

int estadode(const QByteArray &respuesta)
{
    return respuesta.startsWith("HTTP/1.1 ") ? respuesta.mid(9, 3).toInt() : 0;
}

// A site of our own on loopback: pages, a redirect, an error, a secret.
struct Sitio {
    QHttpServer http;
    quint16 puerto = 0;
    QString raiz;
    QString destinoredirige;
    Sitio()
    {
        http.route(QStringLiteral("/pagina"), [] {
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"),
                                       QByteArray("<html><body><p>La casa es grande.</p>"
                                                  "<script>document.title = 'script corrio';</script></body></html>"));
        });
        http.route(QStringLiteral("/secreto"), [] {
            return QHttpServerResponse(QByteArray("text/html"), QByteArray("<p>SECRETO-DE-LA-RED</p>"));
        });
        // Only for Ana, by her user name and password.
        http.route(QStringLiteral("/privada"), [](const QHttpServerRequest &p) {
            if (p.value("Authorization") == "Basic " + QByteArray("ana:secreta").toBase64())
                return QHttpServerResponse(QByteArray("text/html"), QByteArray("<p>PRIVADO-DE-ANA</p>"));
            QHttpServerResponse r(QByteArray("text/html"), QByteArray("<p>identificate</p>"),
                                  QHttpServerResponse::StatusCode::Unauthorized);
            r.addHeader("WWW-Authenticate", "Basic realm=\"casa\"");
            return r;
        });
        http.route(QStringLiteral("/falta"), [] {
            return QHttpServerResponse(QByteArray("text/html"), QByteArray("<p>no esta</p>"),
                                       QHttpServerResponse::StatusCode::NotFound);
        });
        http.route(QStringLiteral("/redirige"), [this] {
            QHttpServerResponse r(QByteArray("text/html"), QByteArray("<p>movida</p>"),
                                  QHttpServerResponse::StatusCode::Found);
            r.addHeader("Location", destinoredirige.toUtf8());
            return r;
        });
        http.route(QStringLiteral("/corchetes"), [] {
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"),
                                       QByteArray("<script>var s=\"[^x]\";</script>"));
        });
        http.route(QStringLiteral("/grande"), [] {
            QByteArray p("<html><body>");
            while (p.size() < 3 * 1024 * 1024)
                p += "<p>La casa es grande y el perro es pequeño.</p>\n";
            return QHttpServerResponse(QByteArray("text/html; charset=utf-8"), p + "</body></html>");
        });
        puerto = http.listen(QHostAddress::LocalHost, 0);
        raiz = QStringLiteral("http://127.0.0.1:%1").arg(puerto);
    }
};

} // namespace

void TstServicio::noticias()
{
    const Respuesta r = pedir(red_, servicio_.base.resolved(QUrl(QStringLiteral("/noticias"))));
    QCOMPARE(r.estado, 200);
    QVERIFY(r.cuerpo.contains("Noticias de Brunavelo"));
    // And translated, its own links made absolute.
    const Respuesta t = pedir(red_, traduccion::paginatraducida(servicio_.base,
                                                                servicio_.base.resolved(QUrl(QStringLiteral("/noticias"))).toString()));
    QCOMPARE(t.estado, 200);
    QVERIFY2(t.cuerpo.contains("News"), t.cuerpo.left(400).constData());
    QVERIFY(t.cuerpo.contains(QStringLiteral("href=\"%1\"").arg(servicio_.base.toString()).toUtf8()));
}

namespace {

// The same as crudo, but waiting with the event loop running, for a service
// in this process.
QByteArray conbucle(quint16 puerto, const QByteArray &peticion, int espera = 15000)
{
    QTcpSocket s;
    QByteArray r;
    QObject::connect(&s, &QTcpSocket::readyRead, &s, [&] { r += s.readAll(); });
    s.connectToHost(QHostAddress::LocalHost, puerto);
    if (!QTest::qWaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 5000))
        return "(no connection)";
    s.write(peticion);
    // Closed or not by then, what came within the wait is the answer.
    static_cast<void>(QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, espera));
    return r + s.readAll();
}

QUrl mismoidioma(const QUrl &base, const QString &u)
{
    QUrl r = base.resolved(QUrl(QStringLiteral("/translate_c")));
    r.setQuery(QStringLiteral("langpair=es%7Ces&u=") + QString::fromLatin1(QUrl::toPercentEncoding(u)),
               QUrl::StrictMode);
    return r;
}

QByteArray cabeceras(const QByteArray &respuesta)
{
    return respuesta.left(respuesta.indexOf("\r\n\r\n"));
}

} // namespace

void TstServicio::noticiasPorSuNombre()
{
    QUrl u = servicio_.base.resolved(QUrl(QStringLiteral("/translate_c")));
    u.setQuery(QStringLiteral("langpair=es%7Cen&u=brunavelo%3Anoticias"), QUrl::StrictMode);
    const Respuesta r = pedir(red_, u);
    QCOMPARE(r.estado, 200);
    QVERIFY2(r.cuerpo.contains("News"), r.cuerpo.left(400).constData());
}

void TstServicio::publica_data()
{
    QTest::addColumn<QString>("direccion");
    QTest::addColumn<bool>("publica");
    QTest::newRow("loopback") << "127.0.0.1" << false;
    QTest::newRow("loopback alto") << "127.255.255.254" << false;
    QTest::newRow("privada 10") << "10.1.2.3" << false;
    QTest::newRow("privada 172.16") << "172.16.0.1" << false;
    QTest::newRow("privada 172.31") << "172.31.255.255" << false;
    QTest::newRow("172.32 es publica") << "172.32.0.1" << true;
    QTest::newRow("privada 192.168") << "192.168.1.1" << false;
    QTest::newRow("compartida") << "100.64.0.1" << false;
    QTest::newRow("enlace local") << "169.254.169.254" << false;
    QTest::newRow("sin especificar") << "0.0.0.0" << false;
    QTest::newRow("multidifusion") << "224.0.0.1" << false;
    QTest::newRow("difusion") << "255.255.255.255" << false;
    QTest::newRow("documentacion") << "198.51.100.7" << false;
    QTest::newRow("publica v4") << "93.184.216.34" << true;
    QTest::newRow("v6 loopback") << "::1" << false;
    QTest::newRow("v6 sin especificar") << "::" << false;
    QTest::newRow("v6 enlace local") << "fe80::1" << false;
    QTest::newRow("v6 unica local") << "fd12:3456::1" << false;
    QTest::newRow("v6 multidifusion") << "ff02::1" << false;
    QTest::newRow("v4 dentro de v6") << "::ffff:10.0.0.1" << false;
    QTest::newRow("v4 publica dentro de v6") << "::ffff:93.184.216.34" << true;
    QTest::newRow("v4 compatible") << "::127.0.0.1" << false;
    QTest::newRow("nat64 a loopback") << "64:ff9b::7f00:1" << false;
    QTest::newRow("6to4 a privada") << "2002:c0a8:101::1" << false;
    QTest::newRow("documentacion v6") << "2001:db8::1" << false;
    QTest::newRow("publica v6") << "2a00:1450:4001::1" << true;
}

void TstServicio::publica()
{
    QFETCH(QString, direccion);
    QFETCH(bool, publica);
    const QHostAddress a(direccion);
    QVERIFY(!a.isNull());
    QCOMPARE(descarga::publica(a), publica);
}

void TstServicio::permitidos_data()
{
    QTest::addColumn<QStringList>("entradas");
    QTest::addColumn<QString>("direccion");
    QTest::addColumn<bool>("permite");
    QTest::newRow("nombre, cualquier puerto") << QStringList{"nas.casa"} << "http://NAS.casa:8080/x" << true;
    QTest::newRow("nombre y puerto") << QStringList{"nas.casa:8080"} << "http://nas.casa:8080/" << true;
    QTest::newRow("otro puerto") << QStringList{"nas.casa:8080"} << "http://nas.casa:8081/" << false;
    QTest::newRow("puerto por omision") << QStringList{"nas.casa:443"} << "https://nas.casa/" << true;
    QTest::newRow("otro nombre") << QStringList{"nas.casa"} << "http://nas.casa.example/" << false;
    QTest::newRow("v6") << QStringList{"[::1]:81"} << "http://[::1]:81/" << true;
    QTest::newRow("ninguna") << QStringList{} << "http://localhost/" << false;
}

void TstServicio::permitidos()
{
    QFETCH(QStringList, entradas);
    QFETCH(QString, direccion);
    QFETCH(bool, permite);
    QCOMPARE(descarga::Permitidos(entradas).permite(QUrl(direccion)), permite);
}

void TstServicio::soloDireccionesPublicas_data()
{
    QTest::addColumn<QString>("direccion");
    QTest::addColumn<bool>("conpermiso");  // through a service that allows localhost:PORT
    QTest::addColumn<int>("estado");
    QTest::newRow("127.0.0.1") << "http://127.0.0.1:%1/secreto" << false << 502;
    QTest::newRow("localhost") << "http://localhost:%1/secreto" << false << 502;
    QTest::newRow("numero decimal") << "http://2130706433:%1/secreto" << false << 502;
    QTest::newRow("forma corta") << "http://127.1:%1/secreto" << false << 502;
    QTest::newRow("ipv6 loopback") << "http://[::1]:%1/secreto" << false << 502;
    QTest::newRow("ipv4 dentro de ipv6") << "http://[::ffff:127.0.0.1]:%1/secreto" << false << 502;
    QTest::newRow("sin especificar") << "http://0.0.0.0:%1/secreto" << false << 502;
    QTest::newRow("permitido") << "http://localhost:%1/secreto" << true << 200;
    QTest::newRow("permitido pero otro nombre") << "http://127.0.0.1:%1/secreto" << true << 502;
    QTest::newRow("redireccion a loopback") << "http://localhost:%1/redirige" << true << 502;
}

void TstServicio::soloDireccionesPublicas()
{
    QFETCH(QString, direccion);
    QFETCH(bool, conpermiso);
    QFETCH(int, estado);
    Sitio sitio;
    sitio.destinoredirige = sitio.raiz + QStringLiteral("/secreto");
    ServicioFixture permitido;
    if (conpermiso)
        QVERIFY(permitido.arrancapermitiendo(QStringLiteral("localhost"), sitio.puerto));
    const QUrl base = conpermiso ? permitido.base : servicio_.base;
    const Respuesta r = pedir(red_, mismoidioma(base, direccion.arg(sitio.puerto)));
    QCOMPARE(r.estado, estado);
    if (estado == 200) {
        QVERIFY(r.cuerpo.contains("SECRETO-DE-LA-RED"));
    } else {
        QVERIFY(!r.cuerpo.contains("SECRETO"));
        QCOMPARE(r.cuerpo, servicio::paginaerror(servicio::kNoAbierta));
    }
}

void TstServicio::sinCredenciales_data()
{
    QTest::addColumn<QString>("direccion");  // what the first client asks for
    QTest::addColumn<int>("estado");
    QTest::newRow("en la dirección") << "http://ana:secreta@localhost:%1/privada" << 400;
    QTest::newRow("en una redirección") << "http://localhost:%1/redirige" << 502;
}

// A page fetched with a user name and password must not be served to the
// next client that asks for it without them: one network manager for every
// client kept the credentials, and served Ana's page to anyone. An address
// that carries them is refused, also as the target of a redirect.
void TstServicio::sinCredenciales()
{
    QFETCH(QString, direccion);
    QFETCH(int, estado);
    Sitio sitio;
    sitio.destinoredirige = QStringLiteral("http://ana:secreta@localhost:%1/privada").arg(sitio.puerto);
    ServicioFixture s;
    QVERIFY(s.arrancapermitiendo(QStringLiteral("localhost"), sitio.puerto));
    const Respuesta ana = pedir(red_, mismoidioma(s.base, direccion.arg(sitio.puerto)));
    QCOMPARE(ana.estado, estado);
    QVERIFY(!ana.cuerpo.contains("PRIVADO"));
    QNetworkAccessManager otro;
    const Respuesta luego = pedir(otro, mismoidioma(s.base, QStringLiteral("http://localhost:%1/privada").arg(sitio.puerto)));
    QCOMPARE(luego.estado, 401);
    QVERIFY(!luego.cuerpo.contains("PRIVADO"));
}

void TstServicio::unSoloTextoDeError()
{
    // A service allowed all of 127.0.0.1: a closed port, a server that hangs
    // up at once and an address it may not reach must look alike.
    QTcpServer cuelga;
    QVERIFY(cuelga.listen(QHostAddress::LocalHost, 0));
    connect(&cuelga, &QTcpServer::newConnection, &cuelga, [&cuelga] {
        while (QTcpSocket *s = cuelga.nextPendingConnection())
            s->abort();
    });
    QTcpServer cerrado;
    QVERIFY(cerrado.listen(QHostAddress::LocalHost, 0));
    const quint16 libre = cerrado.serverPort();
    cerrado.close();
    ServicioFixture s;
    QVERIFY(s.arranca({QStringLiteral("--allow"), QStringLiteral("127.0.0.1")}));
    QList<QByteArray> cuerpos;
    for (const QString &u : {QStringLiteral("http://127.0.0.1:%1/").arg(libre),
                             QStringLiteral("http://127.0.0.1:%1/").arg(cuelga.serverPort()),
                             QStringLiteral("http://[::1]:%1/").arg(libre)}) {
        // The hanging-up server runs in this process: wait with the loop running.
        const QByteArray r = conbucle(quint16(s.base.port()),
                                      "GET " + mismoidioma(s.base, u).toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                          + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        QCOMPARE(estadode(r), 502);
        cuerpos.append(r.mid(r.indexOf("\r\n\r\n")));
    }
    QCOMPARE(cuerpos[1], cuerpos[0]);
    QCOMPARE(cuerpos[2], cuerpos[0]);
    QVERIFY(!cuerpos[0].contains("refused"));
}

void TstServicio::errorRemotoEsError()
{
    Sitio sitio;
    ServicioFixture s;
    QVERIFY(s.arrancapermitiendo(QStringLiteral("localhost"), sitio.puerto));
    const Respuesta r = pedir(red_, mismoidioma(s.base, QStringLiteral("http://localhost:%1/falta").arg(sitio.puerto)));
    QCOMPARE(r.estado, 404);
    QVERIFY(!r.cuerpo.contains("no esta"));
}

void TstServicio::paginaTraducidaSinScripts()
{
    Sitio sitio;
    ServicioFixture s;
    QVERIFY(s.arrancapermitiendo(QStringLiteral("localhost"), sitio.puerto));
    const QUrl u = traduccion::paginatraducida(s.base, QStringLiteral("http://localhost:%1/pagina").arg(sitio.puerto));
    const QByteArray r = conbucle(quint16(s.base.port()),
                                  "GET " + u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                      + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QCOMPARE(estadode(r), 200);
    QVERIFY2(r.contains("house"), r.constData());
    const QByteArray c = cabeceras(r).toLower();
    QVERIFY2(c.contains("content-security-policy: default-src 'none';"), c.constData());
    QVERIFY(c.contains("sandbox"));
    QVERIFY(!c.contains("allow-scripts"));
    QVERIFY(!c.contains("script-src"));
    QVERIFY(!c.contains("allow-same-origin"));
}

void TstServicio::nombreDelHost_data()
{
    QTest::addColumn<QByteArray>("peticion");
    QTest::addColumn<int>("estado");
    QTest::newRow("nuestro") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1:%1\r\nConnection: close\r\n\r\n") << 200;
    QTest::newRow("localhost") << QByteArray("GET / HTTP/1.1\r\nHost: LocalHost:%1\r\nConnection: close\r\n\r\n") << 200;
    QTest::newRow("ajeno") << QByteArray("GET / HTTP/1.1\r\nHost: attacker.example\r\nConnection: close\r\n\r\n") << 421;
    QTest::newRow("ajeno con puerto")
        << QByteArray("GET /translate_c?u=x HTTP/1.1\r\nHost: attacker.example:%1\r\nConnection: close\r\n\r\n") << 421;
    QTest::newRow("sin host") << QByteArray("GET / HTTP/1.1\r\nConnection: close\r\n\r\n") << 400;
    QTest::newRow("dos host") << QByteArray("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nHost: a.example\r\n\r\n") << 400;
    QTest::newRow("http 1.0 sin host") << QByteArray("GET / HTTP/1.0\r\n\r\n") << 200;
}

void TstServicio::nombreDelHost()
{
    QFETCH(QByteArray, peticion);
    QFETCH(int, estado);
    const QByteArray puerto = QByteArray::number(servicio_.base.port());
    const QByteArray r = crudo(quint16(servicio_.base.port()), peticion.replace("%1", puerto));
    QCOMPARE(estadode(r), estado);
    if (estado != 200)
        QVERIFY(!r.contains("Traductor de Brunavelo"));
}

void TstServicio::limitesDeLaPeticion_data()
{
    QTest::addColumn<QByteArray>("peticion");
    QTest::addColumn<int>("estado");
    const QByteArray h = "Host: 127.0.0.1\r\n";
    QTest::newRow("linea larga") << "GET /" + QByteArray(20000, 'a') + " HTTP/1.1\r\n" << 414;
    QTest::newRow("linea sin fin") << "GET /" + QByteArray(200000, 'a') << 414;
    QTest::newRow("cabecera grande") << "GET / HTTP/1.1\r\n" + h + "X-A: " + QByteArray(40000, 'a') << 431;
    QByteArray muchas = "GET / HTTP/1.1\r\n" + h;
    for (int i = 0; i < 150; ++i)
        muchas += "X-" + QByteArray::number(i) + ": 1\r\n";
    QTest::newRow("muchas cabeceras") << muchas + "\r\n" << 431;
    QTest::newRow("cuerpo anunciado grande")
        << "POST /translate_t HTTP/1.1\r\n" + h + "Content-Length: 209715200\r\n\r\n" << 413;
    QTest::newRow("trozo grande")
        << "POST /translate_t HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n200000\r\n" << 413;
    QByteArray trozos = "POST /translate_t HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n";
    for (int i = 0; i < 20; ++i)
        trozos += "10000\r\n" + QByteArray(0x10000, 'a') + "\r\n";
    QTest::newRow("muchos trozos") << trozos << 413;
    QTest::newRow("trozo mal escrito")
        << "POST /translate_t HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" << 400;
    QTest::newRow("largo y trozos")
        << "POST /translate_t HTTP/1.1\r\n" + h + "Content-Length: 3\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" << 400;
    QTest::newRow("dos largos") << "POST / HTTP/1.1\r\n" + h + "Content-Length: 3\r\nContent-Length: 4\r\n\r\nabcd" << 400;
    QTest::newRow("largo negativo") << "POST / HTTP/1.1\r\n" + h + "Content-Length: -1\r\n\r\n" << 400;
    QTest::newRow("otra codificacion") << "POST / HTTP/1.1\r\n" + h + "Transfer-Encoding: gzip\r\n\r\n" << 501;
    QTest::newRow("cabecera plegada") << "GET / HTTP/1.1\r\n" + h + "X-A: 1\r\n  2\r\n\r\n" << 400;
    QTest::newRow("version") << QByteArray("GET / HTTP/2.0\r\n\r\n") << 505;
    QTest::newRow("metodo") << "DELETE / HTTP/1.1\r\n" + h + "\r\n" << 405;
    // A chunk size is bare hex digits: what else a reader might take for one
    // is refused, the same body in a well-written chunk is served.
    const QByteArray trozo = "text=%28%28%281%29%29%29+dog+%28%28%282%29%29%29&langpair=en%7Ces";
    const QByteArray hex = QByteArray::number(trozo.size(), 16);
    const QByteArray antes = "POST /translate_t HTTP/1.1\r\n" + h
                             + "Transfer-Encoding: chunked\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                               "Connection: close\r\n\r\n";
    const QByteArray despues = "\r\n" + trozo + "\r\n0\r\n\r\n";
    QTest::newRow("tamaño 0x") << antes + "0x" + hex + despues << 400;
    QTest::newRow("tamaño con signo") << antes + "+" + hex + despues << 400;
    QTest::newRow("tamaño entre blancos") << antes + " " + hex + " " + despues << 400;
    QTest::newRow("tamaño con blanco detrás") << antes + hex + " " + despues << 400;
    QTest::newRow("tamaño vacío con extensión") << antes + ";x=1" + despues << 400;
    QTest::newRow("tamaño con extensión") << antes + hex.toUpper() + " ;x=1" + despues << 200;
    QTest::newRow("trozos que caben")
        << "POST /translate_t HTTP/1.1\r\n" + h
               + "Transfer-Encoding: chunked\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                 "Connection: close\r\n\r\n5\r\ntext=\r\n22\r\n%28%28%281%29%29%29+dog+%28%28%282\r\n"
                 "1a\r\n%29%29%29&langpair=en%7Ces\r\n0\r\n\r\n"
        << 200;
}

void TstServicio::limitesDeLaPeticion()
{
    QFETCH(QByteArray, peticion);
    QFETCH(int, estado);
    const QByteArray r = crudo(quint16(servicio_.base.port()), peticion);
    QCOMPARE(estadode(r), estado);
    if (estado == 200)  // the word alone: the first of its sentence
        QVERIFY2(r.contains("(((1))) Perro (((2)))"), r.constData());
    // And it is still there for the next client.
    QCOMPARE(pedir(red_, servicio_.base).estado, 200);
}

void TstServicio::enOrdenConTuberia()
{
    // The slow answer first: the others wait for it.
    const QByteArray r = crudo(
        quint16(servicio_.base.port()),
        "GET /translate_t?text=%28%28%281%29%29%29+The+house+is+big.+%28%28%282%29%29%29&langpair=en%7Ces HTTP/1.1\r\n"
        "Host: 127.0.0.1\r\n\r\nGET /noticias HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"
        "GET /nada HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    static const QRegularExpression estado(QStringLiteral("HTTP/1.1 (\\d+)"));
    QStringList estados;
    for (const QRegularExpressionMatch &m : estado.globalMatch(QString::fromUtf8(r)))
        estados.append(m.captured(1));
    QCOMPARE(estados, (QStringList{"200", "200", "404"}));
    const qsizetype casa = r.indexOf("casa"), noticias = r.indexOf("Noticias de Brunavelo");
    QVERIFY(casa > 0 && noticias > casa);
}

void TstServicio::paginaCortadaCercaDeUnMega()
{
    Sitio sitio;
    ServicioFixture s;
    QVERIFY(s.arrancapermitiendo(QStringLiteral("localhost"), sitio.puerto));
    const Respuesta r = pedir(red_, mismoidioma(s.base, QStringLiteral("http://localhost:%1/grande").arg(sitio.puerto)));
    QCOMPARE(r.estado, 200);
    QVERIFY2(r.cuerpo.size() > 900 * 1024 && r.cuerpo.size() < 1100 * 1024, QByteArray::number(r.cuerpo.size()));
}

void TstServicio::corchetesYCircunflejoNoAtascan()
{
    // This tiny page used to stall its direction: a "^" in the last blank
    // before the flush made lrx-proc swallow the rest of the stream.
    Sitio sitio;
    ServicioFixture s;
    QVERIFY(s.arrancapermitiendo(QStringLiteral("localhost"), sitio.puerto));
    const Respuesta r =
        pedir(red_, traduccion::paginatraducida(s.base, QStringLiteral("http://localhost:%1/corchetes").arg(sitio.puerto)));
    QCOMPARE(r.estado, 200);
    QVERIFY2(r.cuerpo.contains("var s=\"[^x]\";"), r.cuerpo.constData());
    // The same direction goes on serving.
    const Respuesta t = pedir(red_, traduccion::peticion(0, s.base, envuelve(QStringLiteral("La casa es grande ^")),
                                                         QStringLiteral("es|en")));
    QCOMPARE(t.estado, 200);
    QVERIFY2(lee(t).texto.contains(QLatin1String("house")), t.cuerpo.constData());
    QVERIFY2(lee(t).texto.contains(QLatin1String("^")), t.cuerpo.constData());
}

void TstServicio::palabrasSinTraducir()
{
    const Respuesta r = pedir(red_, traduccion::peticion(0, servicio_.base,
                                                         envuelve(QStringLiteral("I have the book grumbleflop, 5 * 3.")),
                                                         QStringLiteral("en|es")));
    QCOMPARE(r.estado, 200);
    const QString texto = PaginaOculta::textohtml(QString::fromUtf8(r.cuerpo));
    const traduccion::Extraccion e = lee(r);
    QVERIFY(e.encontrado);
    QVERIFY2(e.texto.contains(QLatin1String("libro grumbleflop, 5 * 3")), qPrintable(e.texto));
    QVERIFY2(!e.texto.contains(QLatin1String("  ")) && !e.texto.startsWith(QLatin1Char(' ')), qPrintable(e.texto));
    QCOMPARE(traduccion::sintraducir(texto, traduccion::kFin), QStringList{QStringLiteral("grumbleflop")});
}

void TstServicio::plazos()
{
    apertium::Motor motor;
    servicio::Servicio s(&motor);
    http::Tiempos t;
    t.cabeceras = 500;
    t.cuerpo = 1000;
    t.ocioso = 500;
    s.servidor()->ponertiempos(t);
    const quint16 puerto = s.escucha();
    QVERIFY(puerto > 0);
    // Headers that never end, a body that never comes, a request that is
    // never sent: each connection ends by itself.
    const QByteArray cabecera = conbucle(puerto, "GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: 1", 10000);
    QCOMPARE(estadode(cabecera), 408);
    const QByteArray cuerpo =
        conbucle(puerto, "POST /translate_t HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100\r\n\r\nabc", 10000);
    QCOMPARE(estadode(cuerpo), 408);
    QVERIFY(conbucle(puerto, QByteArray(), 10000).isEmpty());
    // A kept connection is answered, then closed when it stays idle.
    const QByteArray sigue = conbucle(puerto, "GET /noticias HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 10000);
    QCOMPARE(estadode(sigue), 200);
    QVERIFY(sigue.contains("Connection: keep-alive"));
    QTRY_COMPARE_WITH_TIMEOUT(s.servidor()->conexiones(), 0, 5000);
}

void TstServicio::conexionesLentasNoBloquean()
{
    apertium::Motor motor;
    servicio::Servicio s(&motor);
    s.servidor()->ponermaximoconexiones(20);
    const quint16 puerto = s.escucha();
    std::vector<std::unique_ptr<QTcpSocket>> lentas;
    for (int i = 0; i < 40; ++i) {
        auto l = std::make_unique<QTcpSocket>();
        l->connectToHost(QHostAddress::LocalHost, puerto);
        QVERIFY(QTest::qWaitFor([&l] { return l->state() == QAbstractSocket::ConnectedState; }, 5000));
        l->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: ");
        lentas.push_back(std::move(l));
    }
    QTRY_VERIFY_WITH_TIMEOUT(s.servidor()->conexiones() > 0, 5000);
    QVERIFY(s.servidor()->conexiones() <= 20);
    const QByteArray r = conbucle(puerto, "GET /noticias HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n", 5000);
    QCOMPARE(estadode(r), 200);
    QVERIFY(s.servidor()->conexiones() <= 20);
}

void TstServicio::cuerposEnCaminoAcotados()
{
    apertium::Motor motor;
    servicio::Servicio s(&motor);
    s.servidor()->ponerpresupuesto(1536 * 1024);
    const quint16 puerto = s.escucha();
    // Two bodies of 1 MB on their way slowly: the second does not fit.
    auto empieza = [puerto](QTcpSocket &c) {
        c.connectToHost(QHostAddress::LocalHost, puerto);
        if (!QTest::qWaitFor([&c] { return c.state() == QAbstractSocket::ConnectedState; }, 5000))
            return false;
        c.write("POST /translate_t HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1000000\r\n\r\ntext=");
        return true;
    };
    // Each takes room for what of its body is still to come.
    const qint64 resto = 1000000 - qint64(sizeof("text=") - 1);
    QTcpSocket primera, segunda;
    QVERIFY(empieza(primera));
    QTRY_COMPARE(s.servidor()->reservado(), resto);
    QVERIFY(empieza(segunda));
    QVERIFY(QTest::qWaitFor([&segunda] { return segunda.bytesAvailable() > 0; }, 5000));
    QCOMPARE(estadode(segunda.readAll()), 503);
    QCOMPARE(primera.bytesAvailable(), 0);
    QCOMPARE(s.servidor()->reservado(), resto);
    // When the first goes, its room is free again.
    primera.abort();
    QTRY_COMPARE(s.servidor()->reservado(), qint64(0));
    QTcpSocket tercera;
    QVERIFY(empieza(tercera));
    QTRY_COMPARE(s.servidor()->reservado(), resto);
    QCOMPARE(tercera.bytesAvailable(), 0);
    QCOMPARE(tercera.state(), QAbstractSocket::ConnectedState);
}

namespace {

// A form post of about 60 KB of Spanish text to translate into English.
QByteArray postlargo()
{
    QByteArray texto;
    while (texto.size() < 60 * 1024)
        texto += "La casa es grande y el perro duerme en el jardin. ";
    const QByteArray cuerpo = "text=" + QUrl::toPercentEncoding(QString::fromLatin1(texto)) + "&langpair=es%7Cen";
    return "POST /translate_t HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
           "Content-Length: " + QByteArray::number(cuerpo.size()) + "\r\n\r\n" + cuerpo;
}

// Clients that have sent their posts, connected (and still waiting) until
// the list goes.
std::vector<std::unique_ptr<QTcpSocket>> postean(quint16 puerto, int cuantos)
{
    const QByteArray post = postlargo();
    std::vector<std::unique_ptr<QTcpSocket>> clientes;
    for (int i = 0; i < cuantos; ++i) {
        auto c = std::make_unique<QTcpSocket>();
        c->connectToHost(QHostAddress::LocalHost, puerto);
        if (!c->waitForConnected(5000))
            break;
        c->write(post);
        while (c->bytesToWrite() > 0 && c->waitForBytesWritten(5000)) {
        }
        clientes.push_back(std::move(c));
    }
    return clientes;
}

// "hola" in English, as a user asks for it after whatever came before.
Respuesta hola(const QUrl &base)
{
    QNetworkAccessManager red;
    return pedir(red, traduccion::peticion(0, base, envuelve(QStringLiteral("hola")), QStringLiteral("es|en")), nullptr,
                 60000);
}

} // namespace

// Jobs whose clients have gone are not worked for: a flood of long posts
// whose clients hung up at once kept the direction busy for minutes, and the
// user's next "hola" got 504 after 90 s.
void TstServicio::clientesQueSeVan()
{
    ServicioFixture s;
    QVERIFY(s.arranca());
    QCOMPARE(hola(s.base).estado, 200);  // the direction warm, as a user has it
    {
        const auto idos = postean(quint16(s.base.port()), 200);
        QCOMPARE(int(idos.size()), 200);
        for (const auto &c : idos)
            c->disconnectFromHost();
    }
    const Respuesta r = hola(s.base);
    QCOMPARE(r.estado, 200);
    QVERIFY2(lee(r).texto.contains(QLatin1String("hello"), Qt::CaseInsensitive), r.cuerpo.constData());
}

// What waits for one direction is bounded: beyond it a client is told the
// service is busy and when to come back, at once; once those waiting have
// gone, the service answers again.
void TstServicio::colaAcotada()
{
    ServicioFixture s;
    QVERIFY(s.arranca());
    auto esperan = postean(quint16(s.base.port()), apertium::Motor::kMaxEspera + 20);
    QCOMPARE(int(esperan.size()), apertium::Motor::kMaxEspera + 20);
    // The last ones are answered at once; the first are still translating.
    int ocupado = 0;
    for (auto it = esperan.rbegin(); it != esperan.rend() && ocupado < 10; ++it) {
        QTcpSocket &c = **it;
        QVERIFY2(c.bytesAvailable() > 0 || c.waitForReadyRead(20000), "a client beyond the bound got no answer");
        QByteArray r = c.readAll();
        while (!r.contains("\r\n\r\n") && c.waitForReadyRead(5000))
            r += c.readAll();
        QCOMPARE(estadode(r), 503);
        QVERIFY2(cabeceras(r).contains("\r\nRetry-After: "), r.constData());
        ++ocupado;
    }
    QCOMPARE(esperan.front()->bytesAvailable(), 0);
    esperan.clear();  // they give up
    const Respuesta r = hola(s.base);
    QCOMPARE(r.estado, 200);
    QVERIFY2(lee(r).texto.contains(QLatin1String("hello"), Qt::CaseInsensitive), r.cuerpo.constData());
}

void TstServicio::paginaQueNoAcabaSeCorta()
{
    // A page that sends a line now and then and never ends.
    QTcpServer goteo;
    QVERIFY(goteo.listen(QHostAddress::LocalHost, 0));
    QList<QPointer<QTcpSocket>> clientes;
    connect(&goteo, &QTcpServer::newConnection, &goteo, [&] {
        while (QTcpSocket *c = goteo.nextPendingConnection()) {
            c->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\n\r\n<p>uno</p>\n");
            clientes.append(c);
        }
    });
    QTimer gota;
    connect(&gota, &QTimer::timeout, &goteo, [&] {
        for (QTcpSocket *c : std::as_const(clientes))
            if (c)
                c->write("<p>otra linea</p>\n");
    });
    gota.start(300);
    apertium::Motor motor;
    servicio::Servicio s(&motor);
    s.ponerpermitidos({QStringLiteral("127.0.0.1:%1").arg(goteo.serverPort())});
    s.ponerlimitepagina(2000, 1024 * 1024);
    const quint16 puerto = s.escucha();
    const QUrl u = mismoidioma(s.base(), QStringLiteral("http://127.0.0.1:%1/").arg(goteo.serverPort()));
    const QByteArray r = conbucle(puerto, "GET " + u.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority)
                                              + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n",
                                  20000);
    QCOMPARE(estadode(r), 502);
    QVERIFY(!clientes.isEmpty());
}

QTEST_MAIN(TstServicio)
#include "tst_servicio.moc"
