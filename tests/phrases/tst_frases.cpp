// The clock and calendar phrases as texts.
#include "phrases/core/frases.h"

#include <QtTest>

// Runs without an application object under QTEST_APPLESS_MAIN, calling the phrase functions
// directly.
class TstFrases : public QObject {
    Q_OBJECT
private slots:
    void hora_data();
    void hora();
    void saludo_data();
    void saludo();
    void fecha_data();
    void fecha();
    void tiempo();
};

// Hours are read on a 12-hour dial with 0 for midnight's hour. At 45 minutes the next hour is
// named with "menos cuarto", so 12:45 gives one and both 11:45 and 23:45 give 12. In every row one
// is "la una" followed by two spaces.
void TstFrases::hora_data()
{
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::addColumn<QString>("texto");
    QTest::newRow("13:00 one o'clock, two spaces") << 13 << 0 << "Son la una  en punto";
    QTest::newRow("01:15") << 1 << 15 << "Son la una  y cuarto";
    QTest::newRow("00:00 midnight is 0") << 0 << 0 << "Son las 0 en punto";
    QTest::newRow("00:30") << 0 << 30 << "Son las 0 y media";
    QTest::newRow("00:45 towards one") << 0 << 45 << "Son la una  menos cuarto";
    QTest::newRow("12:00") << 12 << 0 << "Son las 12 en punto";
    QTest::newRow("12:45 wraps to one") << 12 << 45 << "Son la una  menos cuarto";
    QTest::newRow("11:45") << 11 << 45 << "Son las 12 menos cuarto";
    QTest::newRow("23:45") << 23 << 45 << "Son las 12 menos cuarto";
    QTest::newRow("22:30") << 22 << 30 << "Son las 10 y media";
    QTest::newRow("18:15") << 18 << 15 << "Son las 6 y cuarto";
    QTest::newRow("09:45") << 9 << 45 << "Son las 10 menos cuarto";
}

void TstFrases::hora()
{
    QFETCH(int, h);
    QFETCH(int, m);
    QFETCH(QString, texto);
    QCOMPARE(frases::frasehora(h, m), texto);
}

// The bounds 5:30, 12:00 and 18:30 each start the next greeting; from 23:59:59, milliseconds
// included, the greeting is empty.
void TstFrases::saludo_data()
{
    QTest::addColumn<QTime>("t");
    QTest::addColumn<QString>("texto");
    QTest::newRow("00:00:00") << QTime(0, 0) << "Bonita madrugada";
    QTest::newRow("05:29:59.999") << QTime(5, 29, 59, 999) << "Bonita madrugada";
    QTest::newRow("05:30:00") << QTime(5, 30) << "Buenos días";
    QTest::newRow("11:59:59") << QTime(11, 59, 59) << "Buenos días";
    QTest::newRow("12:00:00") << QTime(12, 0) << "Buenas Tardes";
    QTest::newRow("18:29:59") << QTime(18, 29, 59) << "Buenas Tardes";
    QTest::newRow("18:30:00") << QTime(18, 30) << "Buenas Noches";
    QTest::newRow("23:59:58.999") << QTime(23, 59, 58, 999) << "Buenas Noches";
    QTest::newRow("23:59:59 nothing") << QTime(23, 59, 59) << "";
    QTest::newRow("23:59:59.5 nothing") << QTime(23, 59, 59, 500) << "";
}

void TstFrases::saludo()
{
    QFETCH(QTime, t);
    QFETCH(QString, texto);
    QCOMPARE(frases::saludo(t), texto);
}

// formato picks how much of the date is written, and values outside 0 to 3, such as -1 for no
// choice or 7, give format 0. Day and month names are lower case with their accents, and the day
// has no leading zero.
void TstFrases::fecha_data()
{
    QTest::addColumn<QDate>("d");
    QTest::addColumn<int>("formato");
    QTest::addColumn<QString>("texto");
    const QDate viernes(2001, 1, 12);
    QTest::newRow("0: full stop after the day") << viernes << 0 << "viernes 12. de enero del 2001";
    QTest::newRow("1: no comma") << viernes << 1 << "12 de enero del 2001";
    QTest::newRow("2") << viernes << 2 << "viernes 12 de enero";
    QTest::newRow("3") << viernes << 3 << "viernes 12";
    QTest::newRow("none selected reads as 0") << viernes << -1 << "viernes 12. de enero del 2001";
    QTest::newRow("out of range reads as 0") << viernes << 7 << "viernes 12. de enero del 2001";
    QTest::newRow("no leading zero") << QDate(2004, 3, 8) << 2 << "lunes 8 de marzo";
    QTest::newRow("accented day names")
        << QDate(2026, 12, 9) << 0 << "miércoles 9. de diciembre del 2026";
    QTest::newRow("sábado, septiembre") << QDate(2026, 9, 12) << 2 << "sábado 12 de septiembre";
    QTest::newRow("domingo") << QDate(2026, 12, 13) << 3 << "domingo 13";
}

void TstFrases::fecha()
{
    QFETCH(QDate, d);
    QFETCH(int, formato);
    QFETCH(QString, texto);
    QCOMPARE(frases::fechaletras(d, formato), texto);
}

void TstFrases::tiempo()
{
    QCOMPARE(frases::frasetiempo(QTime(14, 5, 9, 700)), QStringLiteral("Son las 14:05:09 segundos"));
    QCOMPARE(frases::frasetiempo(QTime(0, 0, 0)), QStringLiteral("Son las 00:00:00 segundos"));
}

QTEST_APPLESS_MAIN(TstFrases)
#include "tst_frases.moc"
