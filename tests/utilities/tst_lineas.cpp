// Text files as read aloud: encodings and line ends.
#include "utilities/core/lineas.h"

#include <QTemporaryDir>
#include <QtTest>

class TstLineas : public QObject {
    Q_OBJECT
private slots:
    void partir_data();
    void partir();
    void codificacion_data();
    void codificacion();
    void ficheroQueNoSeAbre();
};

// Each row pairs a text with the lines partirlineas must return. CRLF, a lone CR and a lone LF
// each end one line. A line end at the very end adds no empty line, so "" gives none and "\n"
// gives one empty line. "\n\r" counts as two ends, so "a\n\rb" has an empty line between a and b.
void TstLineas::partir_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("lineas");
    QTest::newRow("vacio") << "" << QStringList{};
    QTest::newRow("solo un salto") << "\n" << QStringList{""};
    QTest::newRow("tres con hueco LF") << "a\n\nb\n" << QStringList{"a", "", "b"};
    QTest::newRow("tres con hueco CRLF") << "a\r\n\r\nb\r\n" << QStringList{"a", "", "b"};
    QTest::newRow("CR solo") << "a\rb\r" << QStringList{"a", "b"};
    QTest::newRow("mezcla") << "a\r\nb\nc\rd" << QStringList{"a", "b", "c", "d"};
    QTest::newRow("LF CR son dos") << "a\n\rb" << QStringList{"a", "", "b"};
    QTest::newRow("sin salto final") << "uno" << QStringList{"uno"};
}

void TstLineas::partir()
{
    QFETCH(QString, texto);
    QFETCH(QStringList, lineas);
    QCOMPARE(partirlineas(texto), lineas);
}

// The same two lines, once as UTF-8 bytes and once as windows-1252 bytes, must read back as the
// same strings, so leerlineas has to tell the two encodings apart. A leading UTF-8 byte order mark
// must not end up in the first line.
void TstLineas::codificacion_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("lineas");
    QTest::newRow("utf-8") << QByteArray("Ma\xc3\xb1" "ana\r\n\xe2\x82\xac 5\r\n") << QStringList{"Mañana", "€ 5"};
    QTest::newRow("windows-1252") << QByteArray("Ma\xf1" "ana\r\n\x80 5\r\n") << QStringList{"Mañana", "€ 5"};
    QTest::newRow("marca BOM") << QByteArray("\xef\xbb\xbfHola\n") << QStringList{"Hola"};
}

void TstLineas::codificacion()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, lineas);
    // The file is closed before leerlineas reads it, so every byte is on disk; QTemporaryDir
    // removes it when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath("t.txt");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    QCOMPARE(leerlineas(path), lineas);
}

void TstLineas::ficheroQueNoSeAbre()
{
    QTemporaryDir dir;
    // leerlineas must throw std::runtime_error for a path that cannot be opened, and the message
    // must name the file. A normal return reaches QFAIL.
    try {
        leerlineas(dir.filePath("no-existe.txt"));
        QFAIL("a missing file must be reported");
    } catch (const std::runtime_error &e) {
        QVERIFY(QString::fromUtf8(e.what()).contains("no-existe.txt"));
    }
}

QTEST_GUILESS_MAIN(TstLineas)
#include "tst_lineas.moc"
