// The translation service's executable over HTTP, with real Apertium: the
// three paths, pivot pairs, pairs it cannot serve, what it listens on, texts
// that carry the query's own characters, and whole pages.
#include "tests/web/serviciofixture.h"
#include "web/core/traduccion.h"
#include "web/paginaoculta.h"

#include <QHttpServer>
#include <QHttpServerRequest>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTcpSocket>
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
    void textoLargoPorPost();
    void soloLoopback();
    void paginaConEnlaces();
    void paginaQueNoEsWeb();
    void noticias();

private:
    // The translation as the program reads it: the page's text between the markers.
    traduccion::Extraccion lee(const Respuesta &r)
    {
        return traduccion::extrae(TPaginaOculta::textohtml(QString::fromUtf8(r.cuerpo)), traduccion::kInicio,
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

    const Respuesta r = pedir(red_, traduccion::paginatraducida(servicio_.base, raiz + QStringLiteral("/dir/pagina.html")));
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

QTEST_MAIN(TstServicio)
#include "tst_servicio.moc"
