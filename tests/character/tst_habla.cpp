// The pieces of speech without a window: tags, the voice description and
// header decoding.
#include "character/core/habla.h"
#include "character/service/agent.h"
#include "base/decodeline.h"

#include <QtTest>

// Runs the speech helpers that need no window or service. Each _data slot fills a table, and
// QtTest runs the matching slot once per row, fetching the columns by name.
class TstHabla : public QObject {
    Q_OBJECT
private slots:
    void recortar_data();
    void recortar();
    void describirmodo_data();
    void describirmodo();
    void textoguid();
    void decodeline_data();
    void decodeline();
};

void TstHabla::recortar_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("salida");
    QTest::newRow("blancos") << " 170 " << "170";
    // The leading tab, return and newline go, and so do the trailing codes 1 and 31, just as
    // blanks do. So any character at code 32 or below is trimmed at either end.
    QTest::newRow("controles") << QString("\t\r\n170\x01\x1f") << "170";
    QTest::newRow("vacio") << "" << "";
    QTest::newRow("solo blancos") << " \t " << "";
    // Only the ends are trimmed, so the blank between 1 and 7 stays.
    QTest::newRow("interior") << " 1 7 " << "1 7";
    // A no-break space is above code 32: it stays.
    QTest::newRow("no-break") << QString(QChar(0xA0)) + "1" << QString(QChar(0xA0)) + "1";
}

void TstHabla::recortar()
{
    QFETCH(QString, entrada);
    QFETCH(QString, salida);
    QCOMPARE(::recortar(entrada), salida);
}

void TstHabla::describirmodo_data()
{
    QTest::addColumn<int>("genero");
    QTest::addColumn<int>("edad");
    QTest::addColumn<QString>("lineaGenero");
    QTest::addColumn<QString>("lineaEdad");  // empty: no age line
    // The rows fix the words. Gender 0, 1 and 2 give Neutro, Femenina and Masculina. Ages 1, 3, 6,
    // 14, 30 and 70 give Bebe, Niño, mozalbete, Adolescente, Adulto and Anciano.
    QTest::newRow("bebe") << 0 << 1 << "Genero      : Neutro" << "Edad        : Bebe";
    QTest::newRow("nino") << 1 << 3 << "Genero      : Femenina" << "Edad        : Niño";
    QTest::newRow("mozalbete") << 2 << 6 << "Genero      : Masculina" << "Edad        : mozalbete";
    QTest::newRow("adolescente") << 2 << 14 << "Genero      : Masculina" << "Edad        : Adolescente";
    QTest::newRow("adulto") << 1 << 30 << "Genero      : Femenina" << "Edad        : Adulto";
    QTest::newRow("anciano") << 1 << 70 << "Genero      : Femenina" << "Edad        : Anciano";
    // Ages 2, 50 and 0 have no word, so the description ends at the gender line: nine lines
    // instead of ten.
    QTest::newRow("edad 2") << 1 << 2 << "Genero      : Femenina" << "";
    QTest::newRow("edad 50") << 1 << 50 << "Genero      : Femenina" << "";
    QTest::newRow("edad 0") << 1 << 0 << "Genero      : Femenina" << "";
    // An unknown gender still gets its label, with nothing after the colon.
    QTest::newRow("genero 3") << 3 << 30 << "Genero      : " << "Edad        : Adulto";
}

void TstHabla::describirmodo()
{
    QFETCH(int, genero);
    QFETCH(int, edad);
    QFETCH(QString, lineaGenero);
    QFETCH(QString, lineaEdad);
    // Only gender and age change from row to row; the other fields are fixed so that the first
    // eight lines are known.
    TtsModeInfo m;
    m.modeId = "{2ce326e0-a935-11d1-b17b-0020afed142e}";
    m.engineId = "{00000000-0000-0000-0000-00000000000a}";
    m.modeName = "Español (España)";
    m.language = "es";
    m.maker = "Fabricante";
    m.product = "Producto";
    m.speaker = "es";
    m.style = "normal";
    m.gender = genero;
    m.age = edad;
    // Each label is padded to twelve characters before ": ". Both GUIDs come back upper-cased,
    // though the record holds them in lower case.
    QStringList esperado{"Nombre      : Español (España)", "Lenguage    : es",
                         "Manufacturer: Fabricante", "Producto    : Producto",
                         "Mode ID     : {2CE326E0-A935-11D1-B17B-0020AFED142E}",
                         "Motor       : {00000000-0000-0000-0000-00000000000A}",
                         "Speaker     : es", "Estilo      : normal", lineaGenero};
    if (!lineaEdad.isEmpty())
        esperado << lineaEdad;
    QCOMPARE(::describirmodo(m), esperado);
}

void TstHabla::textoguid()
{
    // A braced GUID is upper-cased whole, and its braces are kept.
    QCOMPARE(::textoguid("{d8905400-b5c8-11d0-b968-0020afdb1b9c}"),
             QString("{D8905400-B5C8-11D0-B968-0020AFDB1B9C}"));
    // Not a GUID: kept as the service gave it.
    QCOMPARE(::textoguid("espeak:roa/es"), QString("espeak:roa/es"));
}

void TstHabla::decodeline_data()
{
    QTest::addColumn<QString>("entrada");
    QTest::addColumn<QString>("salida");
    // A =XX escape decodes only with upper-case hex digits. The byte is read as Windows-1252, so
    // =80 gives € where Latin-1 would give a control code.
    QTest::newRow("acento") << "Informaci=F3n" << "Información";
    QTest::newRow("dos") << "=41=42" << "AB";
    // The first = is not followed by two hex digits, so it stays; the second = with 41 becomes A.
    QTest::newRow("igual doble") << "==41" << "=A";
    QTest::newRow("minusculas") << "Informaci=f3n" << "Informaci=f3n";
    QTest::newRow("no hex") << "=G1" << "=G1";
    QTest::newRow("uno") << "=" << "=";
    // A lone =, or one with too few or non-hex digits, is copied as it stands, also at the end of
    // the line.
    QTest::newRow("dos caracteres") << "=4" << "=4";
    QTest::newRow("final a medias") << "abc=4" << "abc=4";
    QTest::newRow("final completo") << "abc=41" << "abcA";
    QTest::newRow("1252 no latin1") << "=80 =9C" << "€ œ";
    // Outside an encoded word, an underscore is not turned into a space.
    QTest::newRow("subrayado fuera") << "a_b" << "a_b";
    QTest::newRow("unicode intacto") << "Привет =E9" << "Привет é";
    // Inside =?charset?Q?…?=, underscores become spaces and =XX escapes decode in that charset.
    // The charset name and the Q or B letter match in any case.
    QTest::newRow("palabra Q") << "=?iso-8859-1?Q?Informaci=F3n_del_d=EDa?=" << "Información del día";
    QTest::newRow("palabra B utf8") << "=?UTF-8?B?w5FhbmR1?=" << "Ñandu";
    QTest::newRow("palabra q minuscula") << "=?utf-8?q?Espa=C3=B1a?=" << "España";
    // The blank between two encoded words is dropped, while the blank before plain text stays.
    QTest::newRow("dos palabras") << "=?UTF-8?Q?a?= =?UTF-8?Q?b?= c" << "ab c";
    QTest::newRow("mezcla") << "Re: =?ISO-8859-1?Q?ma=F1ana?= a las 5" << "Re: mañana a las 5";
    // An unknown charset still decodes the escape rather than leaving it as written.
    QTest::newRow("juego desconocido") << "=?x-nada?Q?=F3?=" << "ó";
    // Without the closing ?= the text is not an encoded word, so it is returned unchanged.
    QTest::newRow("marco roto") << "=?iso-8859-1?Q?abc" << "=?iso-8859-1?Q?abc";
}

void TstHabla::decodeline()
{
    QFETCH(QString, entrada);
    QFETCH(QString, salida);
    QCOMPARE(::decodeline(entrada), salida);
}

// A core application without widgets is enough for these checks.
QTEST_GUILESS_MAIN(TstHabla)
#include "tst_habla.moc"
