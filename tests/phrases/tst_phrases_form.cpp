// The phrase handlers speak through the character, on a fake clock.
#include "kit/controls.h"
#include "tests/support/pulsar.h"
#include "tests/scheduler/schedulerfixture.h"

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QtTest>

class TstPhrasesForm : public QObject {
    Q_OBJECT
private slots:
    void timeFromEveryEntry();
    void dateUsesTheChosenFormat_data();
    void dateUsesTheChosenFormat();
    void greeting_data();
    void greeting();
};

// The fake clock reads 14:05:09. The Utilidades button, the smHora1 menu entry and a double-click
// on Label1 must each speak the same time phrase once, in that order.
void TstPhrasesForm::timeFromEveryEntry()
{
    SchedulerFixture s(QDateTime(QDate(2026, 12, 12), QTime(14, 5, 9)));
    auto *b = s.w->controles().TabUtilidades->findChild<QPushButton *>(QStringLiteral("Button2"));
    QVERIFY(b);
    QCOMPARE(b->text(), QStringLiteral("¿&Que hora es?"));
    QCOMPARE(b->toolTip(), QStringLiteral("Te dice que hora es."));
    QVERIFY(pulsar(s.w->controles().TabUtilidades, "Button2"));
    QVERIFY(elegir(s.w, "smHora1"));
    QTest::mouseDClick(s.w->controles().Label1, Qt::LeftButton);
    const QString frase = QStringLiteral("Son las 14:05:09 segundos");
    QCOMPARE(s.hablado(), (QStringList{frase, frase, frase}));
}

// The RadioGroup2 index picks the date format; each phrase is fechaletras' text after "Hoy es ",
// and no selection reads as format 0.
void TstPhrasesForm::dateUsesTheChosenFormat_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("texto");
    QTest::newRow("0") << 0 << "Hoy es lunes 8. de marzo del 2004";
    QTest::newRow("1") << 1 << "Hoy es 8 de marzo del 2004";
    QTest::newRow("2") << 2 << "Hoy es lunes 8 de marzo";
    QTest::newRow("3") << 3 << "Hoy es lunes 8";
    QTest::newRow("none") << -1 << "Hoy es lunes 8. de marzo del 2004";
}

void TstPhrasesForm::dateUsesTheChosenFormat()
{
    QFETCH(int, item);
    QFETCH(QString, texto);
    SchedulerFixture s(QDateTime(QDate(2004, 3, 8), QTime(23, 59, 59)));
    s.w->paginas().personalizar->RadioGroup2->setItemIndex(item);
    QVERIFY(pulsar(s.w->controles().TabUtilidades, "Button3"));
    QCOMPARE(s.hablado(), QStringList{texto});
}

// On the fake clock, the name typed into Edit11 never appears in the greeting, and in the last
// half second nothing is spoken.
void TstPhrasesForm::greeting_data()
{
    QTest::addColumn<QTime>("t");
    QTest::addColumn<QStringList>("dicho");
    QTest::newRow("dawn") << QTime(5, 29, 59) << QStringList{"Bonita madrugada"};
    QTest::newRow("morning") << QTime(5, 30) << QStringList{"Buenos días"};
    QTest::newRow("evening") << QTime(18, 30) << QStringList{"Buenas Noches"};
    QTest::newRow("last second: nothing at all") << QTime(23, 59, 59, 500) << QStringList();
}

void TstPhrasesForm::greeting()
{
    QFETCH(QTime, t);
    QFETCH(QStringList, dicho);
    SchedulerFixture s(QDateTime(QDate(2026, 12, 12), t));
    s.w->paginas().personalizar->Edit11->setText(QStringLiteral("Quilmo"));  // the user's name is never added
    s.w->palabras->saludar();
    QCOMPARE(s.hablado(), dicho);
    // An empty greeting must leave no call named "S" recorded at all, not merely no spoken text.
    if (dicho.isEmpty())
        QVERIFY(s.llamadas(QStringLiteral("S")).isEmpty());
}

QTEST_MAIN(TstPhrasesForm)
#include "tst_phrases_form.moc"
