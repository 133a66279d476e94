// The translator's rules without a window: the two tables, request
// addresses, cutting the translation out of a page, page text decoding.
#include "web/core/traduccion.h"

#include <QUrlQuery>
#include <QtTest>

using namespace traduccion;

// Each slot is one Qt Test case run without a window; a slot ending in _data fills a table whose
// rows the slot of the same name reads back with QFETCH, running once per row.
class TstTraduccion : public QObject {
    Q_OBJECT
private slots:
    void tablas();
    void posicion_data();
    void posicion();
    void peticionCodificaElTexto_data();
    void peticionCodificaElTexto();
    void peticionConRutaEnElServidor();
    void paginaTraducidaCodificaLaDireccion();
    void extrae_data();
    void extrae();
    void sintraducir_data();
    void sintraducir();
    void decodifica_data();
    void decodifica();
    void partecodigo_data();
    void partecodigo();
};

void TstTraduccion::tablas()
{
    // The tables are taken by reference and checked for size, for some entries pinned by index,
    // and for the shape of every code.
    const QList<Par> &m1 = metodo1();
    const QList<Par> &m2 = metodo2();
    QCOMPARE(m1.size(), 12);
    QCOMPARE(m2.size(), 35);
    QCOMPARE(m1.first().codigo, QStringLiteral("en|es"));
    QCOMPARE(m1.first().titulo, QStringLiteral("inglés a español"));
    QCOMPARE(m1.last().codigo, QStringLiteral("pt|en"));
    // Some titles of the second table mix languages or begin with a blank, such as " Francés a
    // Dutch" at 23; these spellings are pinned as they stand because posicion compares whole
    // titles and does not trim them.
    QCOMPARE(m2[2].titulo, QStringLiteral("Spanish a Francés"));
    QCOMPARE(m2[23].titulo, QStringLiteral(" Francés a Dutch"));
    QCOMPARE(m2[27].titulo, QStringLiteral(" Griego a Francés"));
    QCOMPARE(m2[34].codigo, QStringLiteral("ru_en"));
    QCOMPARE(m2[34].titulo, QStringLiteral("ruso a inglés"));
    // Codes of the first table use "|", of the second "_", and none repeats.
    for (const Par &p : m1)
        QVERIFY2(p.codigo.size() == 5 && p.codigo[2] == QLatin1Char('|'), qPrintable(p.codigo));
    for (const Par &p : m2)
        QVERIFY2(p.codigo.size() == 5 && p.codigo[2] == QLatin1Char('_'), qPrintable(p.codigo));
    // codigos returns the codes of a table in order. A QSet drops repeats, so a size that stays at
    // 35 proves no code of the second table appears twice.
    const QStringList todos = codigos(m2);
    QCOMPARE(QSet<QString>(todos.begin(), todos.end()).size(), 35);
}

// Rows for posicion over the titles of the second table: the expected value is the index of the
// matching title, or -1 when none matches.
void TstTraduccion::posicion_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<int>("esperado");
    QTest::newRow("exacto") << "francés a inglés" << 18;
    // The same title in capitals, accented capitals included, still gives 18, so the comparison
    // ignores letter case.
    QTest::newRow("otra caja") << "FRANCÉS A INGLÉS" << 18;
    QTest::newRow("con el blanco delante") << " francés a dutch" << 23;
    // The blank at the front belongs to the title at 23, so the same words without it match
    // nothing: the text is not trimmed before comparing.
    QTest::newRow("sin el blanco delante no es") << "Francés a Dutch" << -1;
    // Expecting 0 means that when equal titles exist, the lowest index is the one returned.
    QTest::newRow("el primero de dos iguales") << "inglés a español" << 0;
    QTest::newRow("escrito a mano") << "klingon a inglés" << -1;
    // Empty text matches no title and gives -1 rather than the first entry.
    QTest::newRow("vacio") << "" << -1;
}

void TstTraduccion::posicion()
{
    QFETCH(QString, texto);
    QFETCH(int, esperado);
    QCOMPARE(traduccion::posicion(titulos(metodo2()), texto), esperado);
}

// metodo 0 and 1 select the two request shapes checked below; the texts hold characters that have
// a meaning inside a URL query.
void TstTraduccion::peticionCodificaElTexto_data()
{
    QTest::addColumn<int>("metodo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("codigo");
    QTest::newRow("simple") << 0 << "Hello" << "en|es";
    QTest::newRow("separadores de la consulta") << 0 << "Tom & Jerry #1 + 50% = a;b?c" << "en|es";
    QTest::newRow("acentos y saltos") << 1 << "Canción\r\nde María\n" << "es_en";
    // This text looks like percent-encoding but must reach the server as written, with "%26" not
    // turned into "&".
    QTest::newRow("parecido a una codificacion") << 1 << "%26 %zz %" << "en_fr";
    QTest::newRow("vacio") << 0 << "" << "en|de";
}

void TstTraduccion::peticionCodificaElTexto()
{
    QFETCH(int, metodo);
    QFETCH(QString, texto);
    QFETCH(QString, codigo);
    const QUrl u = peticion(metodo, QUrl(QStringLiteral("http://127.0.0.1:4321/")), envuelve(texto), codigo);
    QVERIFY(u.isValid());
    QCOMPARE(u.host(), QStringLiteral("127.0.0.1"));
    QCOMPARE(u.port(), 4321);
    // What a server decodes from the wire is exactly the wrapped text.
    const QUrl recibido = QUrl::fromEncoded(u.toEncoded(), QUrl::StrictMode);
    QVERIFY(!recibido.hasFragment());
    // The query is kept fully encoded so that QUrlQuery splits only on real separators; each value
    // is then decoded alone, so an "&" or "=" inside the text cannot break it apart.
    const QUrlQuery q(recibido.query(QUrl::FullyEncoded));
    if (metodo == 0) {
        QCOMPARE(recibido.path(), QStringLiteral("/translate_t"));
        QCOMPARE(q.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded), envuelve(texto));
        QCOMPARE(q.queryItemValue(QStringLiteral("langpair"), QUrl::FullyDecoded), codigo);
        // hl and oe are compared without decoding because their expected values contain nothing
        // that needs encoding.
        QCOMPARE(q.queryItemValue(QStringLiteral("hl")), QStringLiteral("es"));
        QCOMPARE(q.queryItemValue(QStringLiteral("oe")), QStringLiteral("UTF-8"));
    } else {
        QCOMPARE(recibido.path(), QStringLiteral("/babelfish/tr"));
        QCOMPARE(q.queryItemValue(QStringLiteral("urltext"), QUrl::FullyDecoded), envuelve(texto));
        QCOMPARE(q.queryItemValue(QStringLiteral("lp"), QUrl::FullyDecoded), codigo);
        QCOMPARE(q.queryItemValue(QStringLiteral("tt")), QStringLiteral("urltext"));
    }
    // No raw "+" either: servers read it as a blank.
    QVERIFY(!u.toEncoded().contains('+'));
}

// The base already has a path: the request path is appended after "/traductor/" instead of
// replacing it, and the port is kept.
void TstTraduccion::peticionConRutaEnElServidor()
{
    const QUrl u = peticion(0, QUrl(QStringLiteral("http://casa:8090/traductor/")), envuelve("x"), "en|es");
    QCOMPARE(u.path(), QStringLiteral("/traductor/translate_t"));
    QCOMPARE(u.port(), 8090);
}

// The page address carries its own query and fragment; the whole of it, "?", "&" and "#" included,
// must come back as the one value of u.
void TstTraduccion::paginaTraducidaCodificaLaDireccion()
{
    const QString direccion = QStringLiteral("http://ejemplo.es/buscar?q=casa&pagina=2#arriba");
    const QUrl u = paginatraducida(QUrl(QStringLiteral("http://127.0.0.1:9/")), direccion);
    QCOMPARE(u.path(), QStringLiteral("/translate_c"));
    const QUrlQuery q(u.query(QUrl::FullyEncoded));
    QCOMPARE(q.queryItemValue(QStringLiteral("u"), QUrl::FullyDecoded), direccion);
    QCOMPARE(q.queryItemValue(QStringLiteral("langpair"), QUrl::FullyDecoded), QStringLiteral("es|en"));
    QCOMPARE(q.queryItemValue(QStringLiteral("prev"), QUrl::FullyDecoded), QStringLiteral("/language_tools"));
}

void TstTraduccion::extrae_data()
{
    QTest::addColumn<QString>("pagina");
    QTest::addColumn<QString>("inicio");
    QTest::addColumn<QString>("fin");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("encontrado");
    // Judging by the rows below, each marker includes its blank: "(((1)))" followed by one blank,
    // and one blank followed by "(((2)))".
    const QString i = kInicio, f = kFin;
    QTest::newRow("normal") << "Traducción\n(((1))) Hola mundo (((2)))\npie" << i << f << "Hola mundo" << true;
    QTest::newRow("varias lineas") << "(((1))) uno\ndos (((2)))" << i << f << "uno\ndos" << true;
    // Two blanks lie between the markers and each marker takes one, so the text is empty but still
    // counts as found.
    QTest::newRow("texto vacio") << "(((1)))  (((2)))" << i << f << "" << true;
    QTest::newRow("falta el final") << "(((1))) Hola" << i << f << "" << false;
    QTest::newRow("falta el principio") << "Hola (((2)))" << i << f << "" << false;
    QTest::newRow("sin marcas") << "No sé traducir del alemán al inglés." << i << f << "" << false;
    // Both markers are present, so found is true, yet the end comes before the start and the text
    // is empty; a missing marker gives false instead.
    QTest::newRow("al reves") << "x (((2))) medio (((1))) y" << i << f << "" << true;
    // Without the blank after "(((1)))" the start marker is not there at all, so nothing is found.
    QTest::newRow("blancos cambiados") << "(((1)))Hola (((2)))" << i << f << "" << false;
    // Only the first start marker and the first end after it count; the second pair is ignored.
    QTest::newRow("la primera de cada") << "(((1))) a (((2))) b (((1))) c (((2)))" << i << f << "a" << true;
    QTest::newRow("pagina vacia") << "" << i << f << "" << false;
    // Markers with letters: a to z match in either case, other letters only as they are.
    QTest::newRow("otra caja") << "[INICIO] Hola Mundo [fin]" << "[inicio] " << " [FIN]" << "Hola Mundo" << true;
    // "Ñ" and "ñ" are outside a to z, so "[AÑO]" does not match "[año]".
    QTest::newRow("caja fuera de a-z") << "[AÑO] uno [fin]" << "[año] " << " [fin]" << "" << false;
}

void TstTraduccion::extrae()
{
    QFETCH(QString, pagina);
    QFETCH(QString, inicio);
    QFETCH(QString, fin);
    QFETCH(QString, texto);
    QFETCH(bool, encontrado);
    const Extraccion e = traduccion::extrae(pagina, inicio, fin);
    QCOMPARE(e.encontrado, encontrado);
    QCOMPARE(e.texto, texto);
}

// Rows for decodifica: raw body bytes, the Content-Type value, and the text expected from them.
void TstTraduccion::decodifica_data()
{
    QTest::addColumn<QByteArray>("cuerpo");
    QTest::addColumn<QByteArray>("tipo");
    QTest::addColumn<QString>("texto");
    QTest::newRow("utf-8 por la cabecera") << QByteArray("Canci\xc3\xb3n") << QByteArray("text/html; charset=utf-8")
                                           << "Canción";
    QTest::newRow("latin1 por la cabecera") << QByteArray("Canci\xf3n") << QByteArray("text/html; charset=ISO-8859-1")
                                            << "Canción";
    // The header names no charset, so the meta tag inside the body decides; the tag itself stays
    // in the decoded text.
    QTest::newRow("por la etiqueta meta")
        << QByteArray("<meta charset=\"iso-8859-1\"><p>Canci\xf3n") << QByteArray("text/html")
        << "<meta charset=\"iso-8859-1\"><p>Canción";
    // With no type given, a body that is valid UTF-8 is read as UTF-8.
    QTest::newRow("sin decir nada, utf-8") << QByteArray("ma\xc3\xb1" "ana") << QByteArray() << "mañana";
    // A body that is not valid UTF-8 falls back to a single-byte reading in which 0xF1 gives ñ and
    // 0x80 gives €, which plain ISO-8859-1 would not produce.
    QTest::newRow("sin decir nada, no es utf-8") << QByteArray("ma\xf1" "ana \x80") << QByteArray() << "mañana €";
}

void TstTraduccion::decodifica()
{
    QFETCH(QByteArray, cuerpo);
    QFETCH(QByteArray, tipo);
    QFETCH(QString, texto);
    QCOMPARE(traduccion::decodifica(cuerpo, tipo), texto);
}

// partecodigo accepts "|" or "_" between the two sides, returns them in lower case, and fails when
// the separator or either side is missing.
void TstTraduccion::partecodigo_data()
{
    QTest::addColumn<QString>("codigo");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<QString>("de");
    QTest::addColumn<QString>("a");
    QTest::newRow("barra") << "en|es" << true << "en" << "es";
    QTest::newRow("guion bajo") << "fr_de" << true << "fr" << "de";
    QTest::newRow("mayusculas") << "EN|ES" << true << "en" << "es";
    QTest::newRow("sin separador") << "enes" << false << "" << "";
    QTest::newRow("vacio") << "" << false << "" << "";
    QTest::newRow("medio vacio") << "en|" << false << "" << "";
}

void TstTraduccion::partecodigo()
{
    QFETCH(QString, codigo);
    QFETCH(bool, valido);
    QString de, a;
    QCOMPARE(traduccion::partecodigo(codigo, &de, &a), valido);
    // de and a are compared only on success; the test sets no rule for their contents after a
    // failure.
    if (valido) {
        QTEST(de, "de");
        QTEST(a, "a");
    }
}

// sintraducir looks for the "Palabras sin traducir:" line and returns its words, split at ", ".
void TstTraduccion::sintraducir_data()
{
    QTest::addColumn<QString>("pagina");
    QTest::addColumn<QStringList>("palabras");
    QTest::newRow("ninguna") << "(((1))) la casa (((2)))\n" << QStringList{};
    QTest::newRow("dos") << "(((1))) grumbleflop y Zoë (((2)))\nPalabras sin traducir: grumbleflop, Zoë\n"
                         << QStringList{"grumbleflop", "Zoë"};
    // The same line inside the translated text, before the end marker, is not counted.
    QTest::newRow("en el texto traducido no cuenta")
        << "(((1))) Palabras sin traducir: x (((2)))\n" << QStringList{};
    // With no end marker nothing is listed, even though the line is present.
    QTest::newRow("sin marca final") << "(((1))) x\nPalabras sin traducir: x\n" << QStringList{};
    // The list stops at the end of its line, so "b" on the next line is left out.
    QTest::newRow("hasta el fin de la linea")
        << "(((1))) a (((2)))\nPalabras sin traducir: a\nOtra cosa, b" << QStringList{"a"};
}

void TstTraduccion::sintraducir()
{
    QFETCH(QString, pagina);
    QFETCH(QStringList, palabras);
    // The end marker is passed so that the line is searched for only after it.
    QCOMPARE(traduccion::sintraducir(pagina, traduccion::kFin), palabras);
}

// QTEST_GUILESS_MAIN runs the cases with a QCoreApplication, which needs no display.
QTEST_GUILESS_MAIN(TstTraduccion)
#include "tst_traduccion.moc"
