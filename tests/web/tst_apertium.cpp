// Translation through real, warm Apertium pipelines: the text format, the
// directions found, pivoting through Spanish, HTML with its markup, and a
// pipeline that dies.
#include "web/traductor/apertium.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace apertium;

namespace {

struct Resultado {
    bool llegado = false;
    bool ok = false;
    QString texto;
};

Resultado traduce(Motor &m, const QString &texto, const QString &de, const QString &a)
{
    Resultado r;
    m.traducetexto(texto, de, a, [&r](bool ok, const QString &t) {
        r.llegado = true;
        r.ok = ok;
        r.texto = t;
    });
    if (!QTest::qWaitFor([&r] { return r.llegado; }, 30000))
        qWarning("no answer");
    return r;
}

} // namespace

class TstApertium : public QObject {
    Q_OBJECT
private slots:
    void formato_data();
    void formato();
    void rutas_data();
    void rutas();
    void traduceTexto_data();
    void traduceTexto();
    void textoDeUnParSinDatos();
    void html();
    void tuberiaMuertaSeRehace();
    void tuberiaOciosaSeCierra();
    void modoQueNoArrancaFalla();
};

void TstApertium::formato_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QByteArray>("flujo");
    QTest::newRow("reservados") << "a$b/c<d>e@f[g]h\\i^j{k}" << QByteArray("a\\$b\\/c\\<d\\>e\\@f\\[g\\]h\\\\i\\^j\\{k\\}");
    QTest::newRow("un blanco queda") << "uno dos" << QByteArray("uno dos");
    QTest::newRow("blancos que no se tocan") << "uno  dos\ttres\r\ncuatro\n\ncinco~seis"
                                             << QByteArray("uno[  ]dos[\t]tres[\r\n]cuatro[\n\n]cinco[~]seis");
    QTest::newRow("NUL fuera") << QString::fromUtf8("a\0b", 3) << QByteArray("ab");
    QTest::newRow("acentos") << "canción ñandú" << QByteArray("canci\xc3\xb3n \xc3\xb1" "and\xc3\xba");
    QTest::newRow("marcas") << "(((1))) x (((2)))" << QByteArray("(((1))) x (((2)))");
}

void TstApertium::formato()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, flujo);
    QCOMPARE(deformatea(texto), flujo);
    QString sinnul = texto;
    sinnul.remove(QChar(0));
    QCOMPARE(reformatea(flujo), sinnul);
}

void TstApertium::rutas_data()
{
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QStringList>("modos");
    QTest::newRow("directo") << "en" << "es" << QStringList{"eng-spa"};
    QTest::newRow("vuelta") << "es" << "en" << QStringList{"spa-eng"};
    QTest::newRow("frances") << "fr" << "es" << QStringList{"fr-es"};
    QTest::newRow("italiano") << "it" << "es" << QStringList{"ita-spa"};
    QTest::newRow("por el espanol") << "en" << "fr" << QStringList{"eng-spa", "es-fr"};
    QTest::newRow("por el espanol 2") << "pt" << "en" << QStringList{"pt-es", "spa-eng"};
    QTest::newRow("aleman no") << "de" << "en" << QStringList{};
    QTest::newRow("ruso no") << "en" << "ru" << QStringList{};
}

void TstApertium::rutas()
{
    QFETCH(QString, de);
    QFETCH(QString, a);
    QFETCH(QStringList, modos);
    const Modos m(QStringLiteral("/usr/share/apertium/modes"));
    QStringList nombres;
    for (const QString &f : m.ruta(de, a))
        nombres.append(QFileInfo(f).completeBaseName());
    QCOMPARE(nombres, modos);
}

void TstApertium::traduceTexto_data()
{
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("contiene");
    QTest::newRow("en-es") << "en" << "es" << "(((1))) The house is big. (((2)))"
                           << QStringList{"(((1))) ", "casa", "grande", " (((2)))"};
    QTest::newRow("es-en") << "es" << "en" << "(((1))) La casa es grande. (((2)))"
                           << QStringList{"(((1))) ", "house", "big", " (((2)))"};
    QTest::newRow("fr-es") << "fr" << "es" << "(((1))) La maison est grande. (((2)))"
                           << QStringList{"(((1))) ", "casa", " (((2)))"};
    QTest::newRow("en-fr por el espanol") << "en" << "fr" << "(((1))) The house is big. (((2)))"
                                          << QStringList{"(((1))) ", "maison", " (((2)))"};
    QTest::newRow("caracteres de consulta y saltos")
        << "en" << "es" << "(((1))) Tom & Jerry #1 + 50%\nsecond line [x] {y} $z (((2)))"
        << QStringList{"(((1))) Tom & Jerry #1 + 50%\n", "[x] {y} $z (((2)))"};
    QTest::newRow("acentos de palabras desconocidas") << "en" << "es" << "(((1))) Zoë and Ångström (((2)))"
                                                      << QStringList{"Zoë", "Ångström"};
}

void TstApertium::traduceTexto()
{
    QFETCH(QString, de);
    QFETCH(QString, a);
    QFETCH(QString, texto);
    QFETCH(QStringList, contiene);
    Motor m;
    const Resultado r = traduce(m, texto, de, a);
    QVERIFY(r.llegado);
    QVERIFY(r.ok);
    for (const QString &c : contiene)
        QVERIFY2(r.texto.contains(c), qPrintable(r.texto + QStringLiteral(" lacks ") + c));
    // Warm: a second request goes through the same pipelines.
    const int enmarcha = m.tuberiasenmarcha();
    QVERIFY(enmarcha >= 1);
    const Resultado otra = traduce(m, texto, de, a);
    QCOMPARE(otra.texto, r.texto);
    QCOMPARE(m.tuberiasenmarcha(), enmarcha);
}

void TstApertium::textoDeUnParSinDatos()
{
    Motor m;
    QVERIFY(!m.puede(QStringLiteral("de"), QStringLiteral("en")));
    const Resultado r = traduce(m, QStringLiteral("Hallo"), QStringLiteral("de"), QStringLiteral("en"));
    QVERIFY(r.llegado);
    QVERIFY(!r.ok);
    QCOMPARE(m.tuberiasenmarcha(), 0);
}

void TstApertium::html()
{
    Motor m;
    bool llegado = false, ok = false;
    QByteArray salida;
    m.traducehtml(QByteArray("<html><head><title>La casa</title><script>var casa = 1;</script></head>"
                             "<body><p class=\"x\">La casa es <b>grande</b>.</p>"
                             "<a href=\"otra.html\">Otra p\xc3\xa1gina</a></body></html>"),
                  QStringLiteral("es"), QStringLiteral("en"), [&](bool o, const QByteArray &h) {
                      llegado = true;
                      ok = o;
                      salida = h;
                  });
    QVERIFY(QTest::qWaitFor([&] { return llegado; }, 30000));
    QVERIFY(ok);
    const QString h = QString::fromUtf8(salida);
    QVERIFY2(h.contains(QLatin1String("<p class=\"x\">")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("<b>big</b>")) || h.contains(QLatin1String("<b>large</b>")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("house")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("<a href=\"otra.html\">")), qPrintable(h));
    // Scripts are markup, not text.
    QVERIFY2(h.contains(QLatin1String("var casa = 1;")), qPrintable(h));
}

void TstApertium::tuberiaMuertaSeRehace()
{
    Tuberia t(QStringLiteral("/usr/share/apertium/modes/spa-eng.mode"));
    auto pasa = [&t](const QByteArray &entrada, QByteArray *salida) {
        bool llegado = false, ok = false;
        t.traduce(entrada, [&](bool o, const QByteArray &s) {
            llegado = true;
            ok = o;
            *salida = s;
        });
        return QTest::qWaitFor([&] { return llegado; }, 30000) && ok;
    };
    QByteArray s;
    QVERIFY(pasa("La casa es grande.", &s));
    QVERIFY2(s.contains("house"), s.constData());
    const qint64 antes = t.pid();
    QVERIFY(antes > 0);
    // The whole pipeline killed from outside.
    ::kill(-pid_t(antes), SIGKILL);
    QTRY_VERIFY_WITH_TIMEOUT(!t.enmarcha(), 5000);
    QVERIFY(pasa("El perro es grande.", &s));
    QVERIFY2(s.contains("dog"), s.constData());
    QVERIFY(t.pid() != antes);
}

void TstApertium::tuberiaOciosaSeCierra()
{
    Motor m;
    m.setOcioso(1);
    QVERIFY(traduce(m, QStringLiteral("La casa es grande."), QStringLiteral("es"), QStringLiteral("en")).ok);
    QCOMPARE(m.tuberiasenmarcha(), 1);
    QTRY_COMPARE_WITH_TIMEOUT(m.tuberiasenmarcha(), 0, 10000);
    // Asked again, it starts again.
    const Resultado r = traduce(m, QStringLiteral("El perro es grande."), QStringLiteral("es"), QStringLiteral("en"));
    QVERIFY(r.ok);
    QVERIFY2(r.texto.contains(QLatin1String("dog")), qPrintable(r.texto));
}

void TstApertium::modoQueNoArrancaFalla()
{
    // A mode whose program does not exist: the job is answered, not lost.
    QTemporaryDir dir;
    QFile f(dir.filePath(QStringLiteral("xx-yy.mode")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("programa-que-no-existe '/nada'\n");
    f.close();
    Tuberia t(f.fileName());
    t.setLimite(3000);
    bool llegado = false, ok = true;
    t.traduce("hola", [&](bool o, const QByteArray &) {
        llegado = true;
        ok = o;
    });
    QVERIFY(QTest::qWaitFor([&] { return llegado; }, 10000));
    QVERIFY(!ok);
}

QTEST_GUILESS_MAIN(TstApertium)
#include "tst_apertium.moc"
