// The report's pieces without a window: tag expander, table rows, page
// header and footer codes, the 16-bit bitmap.
#include "report/core/informe.h"

#include <QTest>
#include <QtEndian>

namespace {
// Reads a little-endian unsigned 32-bit value at byte offset at of b; the caller keeps at+4 within
// b.size(), since nothing here checks it.
quint32 u32(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }
quint16 u16(const QByteArray &b, int at) { return qFromLittleEndian<quint16>(b.constData() + at); }
qint32 i32(const QByteArray &b, int at) { return qFromLittleEndian<qint32>(b.constData() + at); }
} // namespace

// Each *_data slot supplies rows that its matching test slot reads through QFETCH, so one test
// body runs once per row.
class TestInforme : public QObject {
    Q_OBJECT
private slots:
    void expander_data();
    void expander();
    void templateLines();
    void rows();
    void codes_data();
    void codes();
    void bitmapHeader_data();
    void bitmapHeader();
    void bitmapPixels();
};

void TestInforme::expander_data()
{
    QTest::addColumn<QString>("plantilla");
    QTest::addColumn<QString>("esperado");
    QTest::newRow("tags replaced") << "a<#UNO>b<#DOS>c" << "a[UNO]b[DOS]c";
    // Only the name up to the first space reaches the handler, so "UNO x=1 y=\"2\"" is handled as
    // "UNO" and its parameters are dropped.
    QTest::newRow("parameters after the name") << "<#UNO x=1 y=\"2\">!" << "[UNO]!";
    QTest::newRow("handler returns nothing") << "x<#NADA>y" << "xy";
    // With no closing '>' after "<#UNO", the text is copied unchanged instead of being treated as
    // a tag.
    QTest::newRow("unclosed tag stays") << "x<#UNO" << "x<#UNO";
    // Neither "<p>" nor "< b" begins with "<#", so ordinary markup and a lone '<' pass through.
    QTest::newRow("ordinary markup stays") << "<p>a < b</p>" << "<p>a < b</p>";
    // The handler turns OTRA into "<#UNO>"; the output stays "<#UNO>", so handler results are
    // inserted as they are and never scanned again.
    QTest::newRow("replacement is not expanded again") << "<#OTRA>" << "<#UNO>";
    QTest::newRow("adjacent") << "<#UNO><#DOS>" << "[UNO][DOS]";
    QTest::newRow("empty") << "" << "";
}

void TestInforme::expander()
{
    QFETCH(QString, plantilla);
    QFETCH(QString, esperado);
    // An empty result removes the tag (NADA), OTRA returns tag text for the no-rescan row, and any
    // other name is bracketed, e.g. "DOS" gives "[DOS]".
    const auto handler = [](const QString &tag) -> QString {
        if (tag == QLatin1String("NADA"))
            return QString();
        if (tag == QLatin1String("OTRA"))
            return QStringLiteral("<#UNO>");
        return QLatin1Char('[') + tag + QLatin1Char(']');
    };
    QCOMPARE(expandirplantilla(plantilla, handler), esperado);
}

void TestInforme::templateLines()
{
    const QString t = plantillainforme();
    QVERIFY(t.endsWith(QStringLiteral("</html>\r\n")));
    const QStringList l = t.split(QStringLiteral("\r\n"));
    QCOMPARE(l.size(), 21);  // 20 lines and what follows the last CR LF
    // Index 4 is the blank line after "<html>", "<head>", the title line and "</head>".
    QCOMPARE(l.at(4), QString());
    QCOMPARE(l.at(7), QStringLiteral(
        "<img border=\"0\" src=\"file:///<#TAGCALEND>\" width=\"209\" height=\"185\"><br>"));
    QCOMPARE(l.at(14), QStringLiteral(
        " <th bgcolor=\"#C0C0C0\">Nº</th><th bgcolor=\"#C0C0C0\">Tarea</th  bgcolor=\"#C0C0C0\">"
        "<th  bgcolor=\"#C0C0C0\">Fecha</th><th  bgcolor=\"#C0C0C0\">A</th><th  bgcolor=\"#C0C0C0\">P</th>"));
    QCOMPARE(l.at(16), QStringLiteral(" <#TAGLINEAS>"));
    // Two adjacent line feeds would show an empty line made with a bare LF rather than CR LF.
    QVERIFY(!t.contains(QLatin1Char('\n') + QStringLiteral("\n")));
}

void TestInforme::rows()
{
    // Each inner list becomes one tr of five td cells, with text inserted unescaped and a 6% width
    // on the last cell; the empty inner list still gives a row of five empty cells.
    QCOMPARE(lineasinforme({{"1", "a <b>negrita</b>", "01/02/04", "10:00", "X"}, {}}),
             QStringLiteral("<tr><td>1</td><td>a <b>negrita</b></td><td>01/02/04</td><td>10:00</td>"
                            "<td width=\"6%\">X</td></tr>"
                            "<tr><td></td><td></td><td></td><td></td><td width=\"6%\"></td></tr>"));
    // No rows at all give an empty string, not an empty row.
    QCOMPARE(lineasinforme({}), QString());
}

void TestInforme::codes_data()
{
    QTest::addColumn<QString>("codigos");
    QTest::addColumn<QString>("izquierda");
    QTest::addColumn<QString>("centro");
    QTest::addColumn<QString>("derecha");
    // &b splits the text into parts; with one split the second part goes right and the centre
    // stays empty. &w is the title, &p the page (2) and &P the page count (5).
    QTest::newRow("header") << "&w&bPágina &p de &P" << "Pagina nueva 2" << "" << "Página 2 de 5";
    // &u gives the address and &d the short date, 9 March 2004 as "09/03/04".
    QTest::newRow("footer") << "&u&b&d" << "file:///datos/" << "" << "09/03/04";
    // Two splits fill all three parts: the title on the left, page 2 in the centre and &T, the
    // time without seconds, on the right.
    QTest::newRow("three parts") << "&w&b&p&b&T" << "Pagina nueva 2" << "2" << "07:05";
    // "&&" gives one '&' and &t the time with seconds; without &b everything stays on the left.
    QTest::newRow("ampersand and plain text") << "A && B &t" << "A & B 07:05:09" << "" << "";
    QTest::newRow("long date") << "&D" << "martes, 9 de marzo de 2004" << "" << "";
    // Both an unknown code and a trailing lone '&' are kept as written.
    QTest::newRow("unknown code kept") << "&z&" << "&z&" << "" << "";
}

void TestInforme::codes()
{
    QFETCH(QString, codigos);
    QFETCH(QString, izquierda);
    QFETCH(QString, centro);
    QFETCH(QString, derecha);
    DatosPagina d;
    d.titulo = QStringLiteral("Pagina nueva 2");
    d.direccion = QStringLiteral("file:///datos/");
    // This fixed moment is the source of every date and time expected in codes_data.
    d.momento = QDateTime(QDate(2004, 3, 9), QTime(7, 5, 9));
    d.pagina = 2;
    d.paginas = 5;
    const Margenes m = expandircodigos(codigos, d);
    QCOMPARE(m.izquierda, izquierda);
    QCOMPARE(m.centro, centro);
    QCOMPARE(m.derecha, derecha);
}

void TestInforme::bitmapHeader_data()
{
    QTest::addColumn<int>("w");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("fila");  // bytes per row, padded to 4
    // 209 pixels at 2 bytes each make 418 bytes, padded up to 420, the next multiple of 4.
    QTest::newRow("calendar as laid out") << 209 << 185 << 420;
    QTest::newRow("even width") << 208 << 176 << 416;
    // A single pixel is 2 bytes, padded to 4.
    QTest::newRow("one pixel") << 1 << 1 << 4;
}

void TestInforme::bitmapHeader()
{
    QFETCH(int, w);
    QFETCH(int, h);
    QFETCH(int, fila);
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    const QByteArray b = bmp16(img);
    QCOMPARE(b.left(2), QByteArray("BM"));
    QCOMPARE(int(u32(b, 2)), b.size());
    // The data starts at 66: a 14-byte file header, a 40-byte info header and three 4-byte colour
    // masks.
    QCOMPARE(int(u32(b, 10)), 66);
    QCOMPARE(int(u32(b, 14)), 40);
    QCOMPARE(i32(b, 18), w);
    QCOMPARE(i32(b, 22), h);  // positive: bottom-up
    QCOMPARE(int(u16(b, 26)), 1);
    QCOMPARE(int(u16(b, 28)), 16);
    // Compression 3 (BI_BITFIELDS) means the masks at 54, 58 and 62 define the red, green and blue
    // bits: 5, 6 and 5.
    QCOMPARE(int(u32(b, 30)), 3);
    QCOMPARE(int(u32(b, 34)), fila * h);
    QCOMPARE(u32(b, 54), 0xF800u);
    QCOMPARE(u32(b, 58), 0x07E0u);
    QCOMPARE(u32(b, 62), 0x001Fu);
    QCOMPARE(b.size(), 66 + fila * h);
}

void TestInforme::bitmapPixels()
{
    // Three wide (padding), two high: the top row comes last in the file.
    QImage img(3, 2, QImage::Format_RGB32);
    img.setPixel(0, 0, qRgb(255, 0, 0));
    img.setPixel(1, 0, qRgb(0, 255, 0));
    img.setPixel(2, 0, qRgb(0, 0, 255));
    img.setPixel(0, 1, qRgb(255, 255, 255));
    img.setPixel(1, 1, qRgb(0, 0, 0));
    img.setPixel(2, 1, qRgb(0x84, 0x82, 0x84));
    const QByteArray b = bmp16(img);
    // Three pixels at 2 bytes each make 6 bytes, padded to 8.
    const int fila = 8;
    // Bottom row first.
    QCOMPARE(u16(b, 66 + 0), quint16(0xFFFF));
    QCOMPARE(u16(b, 66 + 2), quint16(0x0000));
    // 0x84>>3 = 16, 0x82>>2 = 32, so 16<<11 | 32<<5 | 16 = 0x8410.
    QCOMPARE(u16(b, 66 + 4), quint16((0x84 >> 3) << 11 | (0x82 >> 2) << 5 | (0x84 >> 3)));
    QCOMPARE(u16(b, 66 + 6), quint16(0));  // padding
    // The top row's pure red, green and blue come out as exactly the three channel masks.
    QCOMPARE(u16(b, 66 + fila + 0), quint16(0xF800));
    QCOMPARE(u16(b, 66 + fila + 2), quint16(0x07E0));
    QCOMPARE(u16(b, 66 + fila + 4), quint16(0x001F));
    // Another reader sees the same picture.
    const QImage back = QImage::fromData(b, "BMP");
    QCOMPARE(back.size(), img.size());
    // Compared at 5-6-5 bits: readers differ in how they fill the low bits.
    const auto bits = [](QRgb c) { return qRed(c) >> 3 << 11 | qGreen(c) >> 2 << 5 | qBlue(c) >> 3; };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            QCOMPARE(bits(back.pixel(x, y)), bits(img.pixel(x, y)));
}

// Runs on a QCoreApplication; none of these tests opens a window.
QTEST_GUILESS_MAIN(TestInforme)
#include "tst_informe.moc"
