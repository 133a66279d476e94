// Translation through real, warm Apertium pipelines: the text format, the
// directions found, pivoting through Spanish, HTML with its markup, and a
// pipeline that dies.
#include "web/traductor/apertium.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>

using namespace apertium;

namespace {

// llegado records that the callback ran at all, so an answer that never came can be told apart
// from one that came with ok false.
struct Resultado {
    bool llegado = false;
    bool ok = false;
    QString texto;
};

// Starts traducetexto and waits up to 30 seconds for its callback. If the time runs out it only
// warns and returns r with llegado still false, so each caller checks llegado itself.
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
    void apartaYRepone_data();
    void apartaYRepone();
    void marcas_data();
    void marcas();
    void blancosDePalabrasQuitadas_data();
    void blancosDePalabrasQuitadas();
    void palabrasSinTraducir_data();
    void palabrasSinTraducir();
    void circunflejoNoAtasca();
    void tuberiaAtascadaSeRehace();
    void tuberiaMuertaSeRehace();
    void tuberiaOciosaSeCierra();
    void modoQueNoArrancaFalla();
};

// deformatea puts a backslash before each reserved character. It keeps a single space as it is,
// but wraps in brackets any other blank run, a tilde, and a blank at either end. It drops NUL,
// writes UTF-8 and leaves the "(((n)))" marks untouched.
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
    QTest::newRow("blanco en los bordes") << " uno dos " << QByteArray("[ ]uno dos[ ]");
}

void TstApertium::formato()
{
    QFETCH(QString, texto);
    QFETCH(QByteArray, flujo);
    // reformatea must undo deformatea. NUL is taken out of the expected text because deformatea
    // drops it, so it cannot come back.
    QCOMPARE(deformatea(texto), flujo);
    QString sinnul = texto;
    sinnul.remove(QChar(0));
    QCOMPARE(reformatea(flujo), sinnul);
}

// ruta returns either a single direct mode or two modes through Spanish: the first into "es", the
// second out of it. A direction with no route gives an empty list. Installed mode names mix
// two-letter and three-letter codes, so ruta matches either spelling of a language.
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
    // The modes are read from the system's Apertium directory, so these rows depend on the
    // language pairs installed there.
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
    // The "(((1)))" and "(((2)))" marks, with their inner blanks, are part of the expected
    // strings, so each row also checks that the marks survive translation unchanged.
    QTest::newRow("en-es") << "en" << "es" << "(((1))) The house is big. (((2)))"
                           << QStringList{"(((1))) ", "casa", "grande", " (((2)))"};
    QTest::newRow("es-en") << "es" << "en" << "(((1))) La casa es grande. (((2)))"
                           << QStringList{"(((1))) ", "house", "big", " (((2)))"};
    QTest::newRow("fr-es") << "fr" << "es" << "(((1))) La maison est grande. (((2)))"
                           << QStringList{"(((1))) ", "casa", " (((2)))"};
    QTest::newRow("en-fr por el espanol") << "en" << "fr" << "(((1))) The house is big. (((2)))"
                                          << QStringList{"(((1))) ", "maison", " (((2)))"};
    // &, #, +, %, brackets, braces, $ and the line break must come through unchanged around the
    // translated words.
    QTest::newRow("caracteres de consulta y saltos")
        << "en" << "es" << "(((1))) Tom & Jerry #1 + 50%\nsecond line [x] {y} $z (((2)))"
        << QStringList{"(((1))) Tom & Jerry #1 + 50%\n", "[x] {y} $z (((2)))"};
    // Unknown words with accented letters must come back with their accents.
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
    // de to en has no route. puede is false, the callback still comes with ok false, and no
    // pipeline is started.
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
    // The page has text in the title, a paragraph with an attribute and a bold word, a link, and a
    // script. The checks expect the tags and attributes kept and the words between them
    // translated.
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
    // Either English rendering of "grande" is accepted inside the bold tags.
    QVERIFY2(h.contains(QLatin1String("<b>big</b>")) || h.contains(QLatin1String("<b>large</b>")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("house")), qPrintable(h));
    QVERIFY2(h.contains(QLatin1String("<a href=\"otra.html\">")), qPrintable(h));
    // Scripts are markup, not text.
    QVERIFY2(h.contains(QLatin1String("var casa = 1;")), qPrintable(h));
}

void TstApertium::apartaYRepone_data()
{
    QTest::addColumn<QByteArray>("flujo");
    QTest::newRow("bloques") << QByteArray("hola[\n]mundo[  ]y mas");
    QTest::newRow("circunflejo en el ultimo bloque") << QByteArray("hola.[\\[\\^x\\]]");
    QTest::newRow("reservados escapados") << QByteArray("a\\^b \\@c \\$d \\/e");
    QTest::newRow("asterisco y almohadilla") << QByteArray("5 * 3 #1 *grande*");
    QTest::newRow("bloque ligado") << QByteArray("[[t:b:1]]hola [[t:i:2; \\^]]mundo");
    QTest::newRow("bloque sin cerrar") << QByteArray("hola [abc");
    QTest::newRow("corchete escapado en bloque") << QByteArray("x[a\\]b]y");
    QTest::newRow("html") << QByteArray(".[][<script>var s=\"\\[\\^x\\]\";<\\/script>]");
}

void TstApertium::apartaYRepone()
{
    QFETCH(QByteArray, flujo);
    // aparta returns a new flujo, with what the stages must not see moved out, together with the
    // piezas that repone needs to put it back.
    const Apartado a = aparta(flujo);
    // Nothing the stages misread or use as marks reaches them, and every
    // blank is one of ours.
    for (char c : {'^', '*', '#', '@'})
        QVERIFY2(!a.flujo.contains(c) || a.flujo.contains("[["), a.flujo.constData());
    // The pattern matches any "[" that neither belongs to "[[" nor opens a "[b" plus digits plus
    // "]" blank. No match means every bracket left is one of aparta's numbered blanks or part of a
    // "[[" block.
    static const QRegularExpression ajeno(QStringLiteral(R"((?<!\[)\[(?!b\d+\]|\[))"));
    QVERIFY2(!ajeno.match(QString::fromUtf8(a.flujo)).hasMatch(), a.flujo.constData());
    QStringList desconocidas;
    // repone with the piezas must give back the original stream byte for byte and report no
    // unknown words.
    QCOMPARE(repone(a.flujo, a.piezas, &desconocidas), flujo);
    QVERIFY(desconocidas.isEmpty());
}

// repone strips the "*", "@" and "#" that the stages put before words. Words after "*" or "@" are
// listed as unknown, each only once even when repeated, while "#" words are not listed. An escaped
// "\*" and anything inside a bracket block are left as they are.
void TstApertium::marcas_data()
{
    QTest::addColumn<QByteArray>("salida");
    QTest::addColumn<QByteArray>("limpia");
    QTest::addColumn<QStringList>("desconocidas");
    QTest::newRow("desconocida") << QByteArray("*grumbleflop el libro") << QByteArray("grumbleflop el libro")
                                 << QStringList{"grumbleflop"};
    QTest::newRow("sin traduccion") << QByteArray("la @casa") << QByteArray("la casa") << QStringList{"casa"};
    QTest::newRow("sin flexion") << QByteArray("#tener hambre") << QByteArray("tener hambre") << QStringList{};
    QTest::newRow("acentos y repetida") << QByteArray("*Zo\xc3\xab y *Zo\xc3\xab,") << QByteArray("Zo\xc3\xab y Zo\xc3\xab,")
                                        << QStringList{QStringLiteral("Zoë")};
    QTest::newRow("escapado no es marca") << QByteArray("5 \\* 3") << QByteArray("5 \\* 3") << QStringList{};
    QTest::newRow("dentro de un bloque") << QByteArray("a[*x]b") << QByteArray("a[*x]b") << QStringList{};
}

void TstApertium::marcas()
{
    QFETCH(QByteArray, salida);
    QFETCH(QByteArray, limpia);
    QFETCH(QStringList, desconocidas);
    QStringList d;
    // No piezas are passed, since these streams never went through aparta.
    QCOMPARE(repone(salida, {}, &d), limpia);
    QCOMPARE(d, desconocidas);
}

// reformatea drops the plain spaces left where words were removed: at the start, right after a
// mark, doubled in the middle, beside a bracketed line break, and at the end. Blanks inside
// brackets come from the text and are kept.
void TstApertium::blancosDePalabrasQuitadas_data()
{
    QTest::addColumn<QByteArray>("flujo");
    QTest::addColumn<QString>("texto");
    QTest::newRow("al principio") << QByteArray(" Tengo el libro") << "Tengo el libro";
    QTest::newRow("tras la marca") << QByteArray("(((1)))  Tengo el libro (((2)))") << "(((1))) Tengo el libro (((2)))";
    QTest::newRow("en medio") << QByteArray("el  libro") << "el libro";
    QTest::newRow("junto a un salto") << QByteArray("casa [\n] perro") << "casa\nperro";
    QTest::newRow("al final") << QByteArray("casa ") << "casa";
    QTest::newRow("los del texto quedan") << QByteArray("a[  ]b[ ]") << "a  b ";
}

void TstApertium::blancosDePalabrasQuitadas()
{
    QFETCH(QByteArray, flujo);
    QFETCH(QString, texto);
    QCOMPARE(reformatea(flujo), texto);
}

void TstApertium::palabrasSinTraducir_data()
{
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("contiene");
    // "5 * 3" checks that an asterisk from the text is not taken for an unknown-word mark. Only
    // grumbleflop may be reported as unknown, also when the route goes through Spanish.
    QTest::newRow("en-es") << "en" << "es" << "(((1))) I have the book grumbleflop, 5 * 3. (((2)))"
                           << "libro grumbleflop, 5 * 3.";
    QTest::newRow("en-fr por el espanol") << "en" << "fr" << "(((1))) The grumbleflop house. (((2)))" << "grumbleflop";
}

void TstApertium::palabrasSinTraducir()
{
    QFETCH(QString, de);
    QFETCH(QString, a);
    QFETCH(QString, texto);
    QFETCH(QString, contiene);
    Motor m;
    bool llegado = false, ok = false;
    Motor::Traduccion t;
    m.traduce(texto, de, a, [&](bool o, const Motor::Traduccion &r) {
        llegado = true;
        ok = o;
        t = r;
    });
    QVERIFY(QTest::qWaitFor([&] { return llegado; }, 30000));
    QVERIFY(ok);
    QVERIFY2(t.texto.contains(contiene), qPrintable(t.texto));
    // No doubled blank may remain, and each mark must keep exactly one blank on its inner side.
    QVERIFY2(!t.texto.contains(QLatin1String("  ")), qPrintable(t.texto));
    QVERIFY2(t.texto.startsWith(QLatin1String("(((1))) ")) && t.texto.endsWith(QLatin1String(" (((2)))")),
             qPrintable(t.texto));
    QCOMPARE(t.desconocidas, QStringList{QStringLiteral("grumbleflop")});
}

void TstApertium::circunflejoNoAtasca()
{
    Motor m;
    // A trailing "^" must not stall the pipeline: the text comes back translated and still ends in
    // "^". The same character is then tried inside a script in HTML, with a 60 second wait.
    const Resultado r = traduce(m, QStringLiteral("hola ^"), QStringLiteral("es"), QStringLiteral("en"));
    QVERIFY(r.ok);
    QVERIFY2(r.texto.contains(QLatin1String("hello")) && r.texto.endsWith(QLatin1String("^")), qPrintable(r.texto));
    bool llegado = false, ok = false;
    QByteArray h;
    m.traducehtml("<script>var s=\"[^x]\";</script>", QStringLiteral("es"), QStringLiteral("en"),
                  [&](bool o, const QByteArray &s) {
                      llegado = true;
                      ok = o;
                      h = s;
                  });
    QVERIFY(QTest::qWaitFor([&] { return llegado; }, 60000));
    QVERIFY(ok);
    QVERIFY2(h.contains("var s=\"[^x]\";"), h.constData());
}

void TstApertium::tuberiaAtascadaSeRehace()
{
    // A pipeline that eats the flush marks never answers: each job fails at
    // its limit and the next one gets a fresh pipeline.
    QTemporaryDir dir;
    // The script reads all of its input and discards it, so the pipeline never writes anything
    // back.
    QFile come(dir.filePath(QStringLiteral("come")));
    QVERIFY(come.open(QIODevice::WriteOnly));
    come.write("#!/bin/sh\nexec cat >/dev/null\n");
    come.close();
    QVERIFY(come.setPermissions(come.permissions() | QFileDevice::ExeOwner));
    // The mode file lists that script as its only command. Its name, xx-yy, matches no installed
    // pair.
    QFile f(dir.filePath(QStringLiteral("xx-yy.mode")));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(come.fileName().toUtf8() + "\n");
    f.close();
    Tuberia t(f.fileName());
    // The limit of 300 makes the first job fail well within the 10 second wait.
    t.ponerlimite(300);
    QList<bool> resultados;
    qint64 primero = 0;
    t.traduce("hola", [&](bool o, const QByteArray &) { resultados.append(o); });
    // The pid is sampled inside the wait, because the pipeline has stopped by the time the answer
    // arrives. The second traduce must start a process with a different pid.
    QVERIFY(QTest::qWaitFor([&] {
        if (!primero)
            primero = t.pid();
        return !resultados.isEmpty();
    }, 10000));
    QVERIFY(primero > 0);
    QVERIFY(!t.enmarcha());
    t.traduce("adios", [&](bool o, const QByteArray &) { resultados.append(o); });
    QVERIFY(t.pid() > 0 && t.pid() != primero);
    QVERIFY(QTest::qWaitFor([&] { return resultados.size() == 2; }, 10000));
    // Both jobs fail, and they are answered in the order they were sent.
    QCOMPARE(resultados, (QList<bool>{false, false}));
}

void TstApertium::tuberiaMuertaSeRehace()
{
    // This drives the installed spa-eng mode directly, without a Motor.
    Tuberia t(QStringLiteral("/usr/share/apertium/modes/spa-eng.mode"));
    // Sends one input and waits up to 30 seconds. It is true only when the callback came with ok,
    // and it stores the output in salida.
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
    // The kill used the negated pid, which signals the whole process group with that id. enmarcha
    // must turn false within 5 seconds, and the next job must start a pipeline with another pid
    // and still translate.
    QTRY_VERIFY_WITH_TIMEOUT(!t.enmarcha(), 5000);
    QVERIFY(pasa("El perro es grande.", &s));
    QVERIFY2(s.contains("dog"), s.constData());
    QVERIFY(t.pid() != antes);
}

void TstApertium::tuberiaOciosaSeCierra()
{
    Motor m;
    // With ponerocioso(1), the single pipeline left running after the answer must close on its own
    // within 10 seconds. A later request starts it again and still translates.
    m.ponerocioso(1);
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
    t.ponerlimite(3000);
    // ok starts true, so only a callback reporting failure can make the final check pass.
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
