// The clock tick on a fake clock: label, blink, chimes and alarms.
#include "kit/controls.h"
#include "mail/core/cuentas.h"
#include "mail/core/cartero.h"
#include "phrases/core/frases.h"
#include "scheduler/vigiareloj.h"
#include "tests/scheduler/schedulerfixture.h"

#include <QCheckBox>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>

namespace {
const QDate kHoy(2026, 12, 12);
QDateTime at(int h, int m, int s, const QDate &d = kHoy) { return QDateTime(d, QTime(h, m, s)); }
} // namespace

class TstReloj : public QObject {
    Q_OBJECT
private slots:
    void labelAndBlinkEveryTick();
    void chimes_data();
    void chimes();
    void alarmsRingInRowOrder();
    void doneOrUnarmedNeverRing();
    void dailyTaskRingsEachDay();
    void blankTimeRingsAtMidnight();
    void chimeThenAlarmStopsTheChime();
    void tickWithoutCharacterStillRingsAndRuns();
    void unreadableDateDoesNotBlockOthers();
    void speechFailureStillOpensWindows();
    void tickLeavesMailAlone();
    void hiddenClockWakesByTheMinute();
    void clockJumpWakesTheTick();
    void secondsSeenTickEverySecond();
    void missedLongAgoSaidOnce();
};

void TstReloj::labelAndBlinkEveryTick()
{
    SchedulerFixture s(at(10, 20, 0));
    s.w->setTrayImageIndex(1);
    s.tick(at(10, 20, 1));
    QCOMPARE(s.w->controles().Label1->text(), QStringLiteral("10:20:01"));
    QCOMPARE(s.w->trayImageIndex(), 2);
    s.tick(at(10, 20, 2));
    QCOMPARE(s.w->controles().Label1->text(), QStringLiteral("10:20:02"));
    QCOMPARE(s.w->trayImageIndex(), 1);
    s.w->setTrayImageIndex(0);
    s.tick(at(10, 20, 3));
    QCOMPARE(s.w->trayImageIndex(), 0);
    QVERIFY(s.w->controles().Timer1->isActive());
}

namespace {
QList<QTime> cadasegundo(const QTime &a, const QTime &b)
{
    QList<QTime> l;
    for (QTime t = a; t <= b; t = t.addSecs(1))
        l.append(t);
    return l;
}
} // namespace

void TstReloj::chimes_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QList<QTime>>("ticks");
    QTest::addColumn<QStringList>("frases");
    QTest::newRow("start at 10:00:30: minute 0 is the initial one")
        << 3 << cadasegundo(QTime(10, 0, 30), QTime(10, 0, 59)) << QStringList();
    QTest::newRow("10:14:50 to 10:15:00 chimes the quarter")
        << 3 << cadasegundo(QTime(10, 14, 50), QTime(10, 15, 10)) << QStringList{frases::frasehora(10, 15)};
    QTest::newRow("hour seen at second 4 chimes")
        << 3 << QList<QTime>{QTime(10, 59, 59), QTime(11, 0, 4)} << QStringList{frases::frasehora(11, 0)};
    QTest::newRow("hour first seen at second 5 is silent")
        << 3 << QList<QTime>{QTime(10, 59, 59), QTime(11, 0, 5), QTime(11, 0, 6)} << QStringList();
    QTest::newRow("a late quarter still chimes")
        << 3 << QList<QTime>{QTime(11, 14, 59), QTime(11, 15, 40)} << QStringList{frases::frasehora(11, 15)};
    QTest::newRow("a late half hour still chimes")
        << 2 << QList<QTime>{QTime(11, 29, 59), QTime(11, 30, 30)} << QStringList{frases::frasehora(11, 30)};
    QTest::newRow("hourly: 0 only")
        << 1 << cadasegundo(QTime(10, 59, 58), QTime(11, 0, 2)) << QStringList{frases::frasehora(11, 0)};
    QTest::newRow("hourly: not 30") << 1 << cadasegundo(QTime(11, 29, 58), QTime(11, 30, 2)) << QStringList();
    QTest::newRow("half-hourly: 30")
        << 2 << cadasegundo(QTime(11, 29, 58), QTime(11, 30, 2)) << QStringList{frases::frasehora(11, 30)};
    QTest::newRow("half-hourly: not 45") << 2 << cadasegundo(QTime(11, 44, 58), QTime(11, 45, 2)) << QStringList();
    QTest::newRow("never") << 0 << cadasegundo(QTime(11, 59, 58), QTime(12, 0, 2)) << QStringList();
    QTest::newRow("no item") << -1 << cadasegundo(QTime(11, 59, 58), QTime(12, 0, 2)) << QStringList();
    QTest::newRow("one chime per minute, however many ticks")
        << 3 << cadasegundo(QTime(12, 44, 59), QTime(12, 46, 0)) << QStringList{frases::frasehora(12, 45)};
    QTest::newRow("a pause of whole hours sees the same minute")
        << 3 << QList<QTime>{QTime(9, 15, 30), QTime(10, 15, 30), QTime(11, 15, 2)} << QStringList();
}

void TstReloj::chimes()
{
    QFETCH(int, item);
    QFETCH(QList<QTime>, ticks);
    QFETCH(QStringList, frases);
    SchedulerFixture s(QDateTime(kHoy, ticks.first()));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(item);
    // The minute before the first tick was handled already.
    s.w->alarmas->ultimominuto = ticks.first().minute();
    for (const QTime &t : ticks)
        s.tick(QDateTime(kHoy, t));
    QCOMPARE(s.llamadas(QStringLiteral("Play Announce")).size(), frases.size());
    QCOMPARE(s.hablado(), frases);
    QVERIFY(s.w->controles().Timer1->isActive());
}

void TstReloj::alarmsRingInRowOrder()
{
    SchedulerFixture s(at(10, 14, 59));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(0);
    const QString hoy = textofecha(kHoy);
    s.fila(QStringLiteral("Comprar pan"), hoy, QStringLiteral("10:15"));
    s.fila(QStringLiteral("Otra cosa"), hoy, QStringLiteral("10:16"));
    s.fila(QStringLiteral("Llamar a Ana"), hoy, QStringLiteral("10:15"));
    s.tick(at(10, 14, 59));
    QVERIFY(s.ventanas().isEmpty());
    s.tick(at(10, 15, 0));
    const QList<TForm2 *> v = s.ventanas();
    QCOMPARE(v.size(), 2);
    QCOMPARE(v[0]->texto(), QStringLiteral("Comprar pan"));
    QCOMPARE(v[1]->texto(), QStringLiteral("Llamar a Ana"));
    QCOMPARE(v[1]->fecha(), hoy);
    QCOMPARE(v[1]->hora(), QStringLiteral("10:15"));
    // Ringing disarms; the task at 10:16 is still armed.
    QCOMPARE(s.w->tareas().filas()[1].avisar, QStringLiteral(" "));
    QCOMPARE(s.w->tareas().filas()[3].avisar, QStringLiteral(" "));
    QCOMPARE(s.w->tareas().filas()[2].avisar, QStringLiteral("X"));
    // Each ring stops what the character was saying, then warns.
    QCOMPARE(s.llamadas(QStringLiteral("StopAll")), (QStringList{"StopAll ", "StopAll "}));
    QCOMPARE(s.hablado(), (QStringList{"Aviso,Comprar pan, a las 10:15, ahora", "Aviso,Llamar a Ana, a las 10:15, ahora"}));
    // Later ticks in the same minute ring nothing more.
    s.tick(at(10, 15, 30));
    QCOMPARE(s.ventanas().size(), 2);
    s.tick(at(10, 16, 0));
    QCOMPARE(s.ventanas().size(), 3);
}

void TstReloj::doneOrUnarmedNeverRing()
{
    SchedulerFixture s(at(10, 14, 59));
    const QString hoy = textofecha(kHoy);
    s.fila(QStringLiteral("Hecha"), hoy, QStringLiteral("10:15"), QStringLiteral("X"), QStringLiteral("X"));
    s.fila(QStringLiteral("Sin aviso"), hoy, QStringLiteral("10:15"), QStringLiteral(" "));
    s.fila(QStringLiteral("Otro día"), textofecha(kHoy.addDays(1)), QStringLiteral("10:15"));
    s.ticks(at(10, 14, 59), at(10, 15, 2));
    QVERIFY(s.ventanas().isEmpty());
    QVERIFY(s.llamadas(QStringLiteral("StopAll")).isEmpty());
    QCOMPARE(s.w->tareas().filas()[1].avisar, QStringLiteral("X"));
}

void TstReloj::dailyTaskRingsEachDay()
{
    SchedulerFixture s(at(7, 59, 59));
    // Dated in the past: a daily task falls on every day from then.
    s.fila(QStringLiteral("Pastilla"), textofecha(kHoy.addDays(-30)), QStringLiteral("08:00"),
           QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("D"));
    s.ticks(at(7, 59, 59), at(8, 0, 1));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.ventanas().last()->fecha(), textofecha(kHoy));
    // Once a minute is seen, the rest of the day is quiet.
    s.ticks(at(8, 0, 58), at(8, 1, 1));
    s.tick(at(12, 0, 0));
    QCOMPARE(s.ventanas().size(), 1);
    s.ticks(at(7, 59, 59, kHoy.addDays(1)), at(8, 0, 1, kHoy.addDays(1)));
    QCOMPARE(s.ventanas().size(), 2);
    QCOMPARE(s.ventanas().last()->fecha(), textofecha(kHoy.addDays(1)));
    QCOMPARE(s.hablado().count(QStringLiteral("Aviso,Pastilla, a las 08:00, ahora")), 2);
    // The series keeps its alarm and its date.
    QCOMPARE(s.w->tareas().filas()[1].avisar, QStringLiteral("X"));
    QCOMPARE(s.w->tareas().filas()[1].fecha, textofecha(kHoy.addDays(-30)));
}

void TstReloj::blankTimeRingsAtMidnight()
{
    SchedulerFixture s(at(23, 59, 59, kHoy.addDays(-1)));
    s.fila(QStringLiteral("Sin hora"), textofecha(kHoy), QStringLiteral("  :  "));
    s.tick(at(23, 59, 59, kHoy.addDays(-1)));
    QVERIFY(s.ventanas().isEmpty());
    s.tick(at(0, 0, 0));
    QCOMPARE(s.ventanas().size(), 1);
}

void TstReloj::chimeThenAlarmStopsTheChime()
{
    SchedulerFixture s(at(10, 14, 59));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(3);
    s.fila(QStringLiteral("Reunión"), textofecha(kHoy), QStringLiteral("10:15"));
    s.tick(at(10, 14, 59));
    s.f.agent.calls.clear();
    s.tick(at(10, 15, 0));
    // The chime is asked for first; the alarm's stop request then cuts it short.
    const QStringList &c = s.f.agent.calls;
    const int chime = int(c.indexOf(QStringLiteral("Play Announce")));
    const int stop = int(c.indexOf(QStringLiteral("StopAll ")));
    QVERIFY(chime >= 0);
    QVERIFY(stop > chime);
    QCOMPARE(s.hablado(), (QStringList{frases::frasehora(10, 15), QStringLiteral("Aviso,Reunión, a las 10:15, ahora")}));
}

void TstReloj::tickWithoutCharacterStillRingsAndRuns()
{
    SchedulerFixture s(at(10, 14, 59), false);
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(3);
    s.fila(QStringLiteral("Reunión"), textofecha(kHoy), QStringLiteral("10:15"));
    s.tick(at(10, 14, 59));
    s.tick(at(10, 15, 0));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.w->alarmas->ultimominuto, 15);
    QVERIFY(s.w->controles().Timer1->isActive());
    QVERIFY(s.f.errors.isEmpty());
}

void TstReloj::unreadableDateDoesNotBlockOthers()
{
    SchedulerFixture s(at(10, 14, 59));
    s.fila(QStringLiteral("Rota"), QStringLiteral("no es fecha"), QStringLiteral("10:15"));
    s.fila(QStringLiteral("Buena"), textofecha(kHoy), QStringLiteral("10:15"));
    s.tick(at(10, 14, 59));
    s.tick(at(10, 15, 0));
    const QList<TForm2 *> v = s.ventanas();
    QCOMPARE(v.size(), 1);
    QCOMPARE(v[0]->texto(), QStringLiteral("Buena"));
    QCOMPARE(s.w->tareas().filas()[1].avisar, QStringLiteral("X"));
    QVERIFY(s.w->controles().Timer1->isActive());
}

namespace {
// A character whose voice fails.
class Mudo : public RecordingCharacter {
public:
    using RecordingCharacter::RecordingCharacter;
    void Speak(const QString &, const QString &) override { throw AgentError(QStringLiteral("sin voz")); }
};
} // namespace

void TstReloj::speechFailureStillOpensWindows()
{
    SchedulerFixture s(at(10, 14, 59));
    Mudo mudo(QStringLiteral("Mudo"), &s.f.agent.calls);
    mudo.visible = true;
    s.w->voz->ponerpersonaje(&mudo);
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(3);
    s.fila(QStringLiteral("Uno"), textofecha(kHoy), QStringLiteral("10:15"));
    s.fila(QStringLiteral("Dos"), textofecha(kHoy), QStringLiteral("10:15"));
    s.tick(at(10, 14, 59));
    s.tick(at(10, 15, 0));
    QCOMPARE(s.ventanas().size(), 2);
    QCOMPARE(s.w->alarmas->ultimominuto, 15);
    QVERIFY(s.w->controles().Timer1->isActive());
    s.w->voz->ponerpersonaje(nullptr);
    s.w->voz->ponerpersonajecargado(false);
}

void TstReloj::tickLeavesMailAlone()
{
    // The first mail check after start is the mail page's own: the clock's
    // ticks, the first ones too, ask for none. A check of this account would
    // say at once that its password is missing.
    SchedulerFixture s(at(10, 20, 0));
    Cartero *correo = s.w->cartero;
    s.w->findChild<QCheckBox *>(QStringLiteral("CheckBox9"))->setChecked(true);
    s.w->paginas().utilidades->hayconexion = [] { return true; };
    Cuenta casa{QStringLiteral("Casa"), QStringLiteral("pop.casa"), QStringLiteral("ana"), QString()};
    correo->cuentas().poner(1, casa);
    s.ticks(at(10, 20, 1), at(10, 21, 5));
    QTest::qWait(20);
    QVERIFY(!correo->ocupado());
    QVERIFY2(!hablado(s.f.agent.calls).contains(QStringLiteral("Te falta la contraseña")),
             qPrintable(hablado(s.f.agent.calls).join(QLatin1Char('|'))));
    QVERIFY(!correo->findChild<QTimer *>(QStringLiteral("TimerInicio"))->isActive());
    QCOMPARE(s.w->trayImageIndex(), -1);
    // The same account checked by hand says it: the account was one to speak of.
    correo->compruebacorreo();
    QTRY_VERIFY(hablado(s.f.agent.calls).contains(QStringLiteral("Te falta la contraseña")));
}

void TstReloj::hiddenClockWakesByTheMinute()
{
    // Hidden and not blinking, the clock wakes just past each turn of the
    // minute (its own pacing drives this run); chimes and alarms come as
    // they do with a tick each second.
    const QDateTime inicio = at(10, 58, 53).addMSecs(300);
    SchedulerFixture s(inicio);
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(3);
    s.w->alarmas->ultimominuto = 58;
    s.fila(QStringLiteral("Regar"), textofecha(kHoy), QStringLiteral("11:07"));
    int ticks = 0;
    for (QDateTime t = inicio; t < at(11, 31, 0);) {
        s.tick(t);
        ++ticks;
        QVERIFY(s.w->controles().Timer1->isActive());
        QCOMPARE(s.w->controles().Timer1->timerType(), Qt::PreciseTimer);
        const int ms = s.w->controles().Timer1->interval();
        QVERIFY2(ms > 0 && ms <= 60000 + kMargenReloj, qPrintable(QString::number(ms)));
        t = t.addMSecs(ms);
        QCOMPARE(t.time().second(), 0);
        QCOMPARE(t.time().msec(), kMargenReloj);
    }
    QCOMPARE(s.hablado(), (QStringList{frases::frasehora(11, 0), QStringLiteral("Aviso,Regar, a las 11:07, ahora"),
                                       frases::frasehora(11, 15), frases::frasehora(11, 30)}));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(ticks, 1 + 32);  // 10:58:53, then one a minute from 10:59:00 to 11:30:00
    // A timer that fires a little early is followed by a tick just past the turn.
    s.tick(at(11, 30, 59).addMSecs(600));
    QCOMPARE(s.w->controles().Timer1->interval(), 400 + kMargenReloj);
}

void TstReloj::clockJumpWakesTheTick()
{
    // Waiting for the turn of the minute, the tick is woken at once when the
    // wall clock jumps (set by hand, or the end of a suspend): an alarm due
    // then rings now, not up to a minute late.
    SchedulerFixture s(at(9, 0, 10));
    s.fila(QStringLiteral("Pastilla"), textofecha(kHoy), QStringLiteral("14:05"));
    s.tick(at(9, 0, 10));
    QVERIFY(s.w->controles().vigiareloj);
    QVERIFY2(s.w->controles().vigiareloj->vigila(), "the system tells no clock jumps");
    QCOMPARE(s.w->controles().Timer1->interval(), 50 * 1000 + kMargenReloj);
    s.ahora = at(14, 5, 2);  // the clock after the jump
    emit s.w->controles().vigiareloj->saltado();
    QTRY_COMPARE_WITH_TIMEOUT(s.hablado(), QStringList{QStringLiteral("Aviso,Pastilla, a las 14:05, ahora")}, 2000);
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.w->controles().Timer1->interval(), 58 * 1000 + kMargenReloj);
}

void TstReloj::secondsSeenTickEverySecond()
{
    SchedulerFixture s(at(10, 20, 7));
    s.tick(at(10, 20, 7));
    QVERIFY(s.w->controles().Timer1->interval() > 1000);
    // New mail: the icon blinks, so the clock ticks at once and then each second.
    s.ahora = at(10, 20, 8);
    s.w->setTrayImageIndex(1);
    QTRY_COMPARE_WITH_TIMEOUT(s.w->controles().Label1->text(), QStringLiteral("10:20:08"), 500);
    QCOMPARE(s.w->controles().Timer1->interval(), 1000);
    // Read: no blink, no window, and the next tick goes back to the minute's pace.
    s.w->setTrayImageIndex(0);
    s.tick(at(10, 20, 9));
    QCOMPARE(s.w->controles().Timer1->interval(), 51000 + kMargenReloj);
    // The window's clock shows the seconds.
    s.ahora = at(10, 20, 10);
    s.w->muestra();
    QTRY_COMPARE_WITH_TIMEOUT(s.w->controles().Label1->text(), QStringLiteral("10:20:10"), 500);
    QCOMPARE(s.w->controles().Timer1->interval(), 1000);
    s.w->oculta();
    s.tick(at(10, 20, 11));
    QCOMPARE(s.w->controles().Timer1->interval(), 49000 + kMargenReloj);
}

void TstReloj::missedLongAgoSaidOnce()
{
    // The program starts a day after a one-off alarm and an hour after
    // another: the late one rings, the old one is said in a box (not rung),
    // and neither again.
    SchedulerFixture s(at(11, 5, 0));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(0);
    // The task file the program finds at its start.
    const QString fichero = s.f.dataPath(QStringLiteral("brunavelo.dat"));
    QFile f(fichero);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QStringLiteral("Llamar al médico\r\n%1\r\n10:00\r\nX\r\n \r\nE\r\n------------------------\r\n"
                           "Regar\r\n%2\r\n10:00\r\nX\r\n \r\nE\r\n------------------------\r\n")
                .arg(textofecha(kHoy.addDays(-1)), textofecha(kHoy))
                .toUtf8());
    f.close();
    s.w->estado().fichdatos = fichero;
    s.w->cargardatos();
    s.tick(at(11, 5, 1));
    QMessageBox *caja = s.w->findChild<QMessageBox *>(QStringLiteral("AvisosPerdidos"));
    QVERIFY(caja);
    QVERIFY2(caja->text().contains(QStringLiteral("Llamar al médico (11/12/26 10:00)")), qPrintable(caja->text()));
    QVERIFY(!caja->text().contains(QStringLiteral("Regar")));
    QVERIFY(!caja->isModal() || caja->windowModality() != Qt::ApplicationModal);
    QCOMPARE(s.hablado(), QStringList{QStringLiteral("Aviso,Regar, a las 10:00, hace 1 h 5 min")});
    caja->close();
    s.ticks(at(11, 6, 0), at(11, 6, 1));
    QVERIFY(!s.w->findChild<QMessageBox *>(QStringLiteral("AvisosPerdidos")) || !s.w->findChild<QMessageBox *>(QStringLiteral("AvisosPerdidos"))->isVisible());
    QCOMPARE(s.ventanas().size(), 1);
}

QTEST_MAIN(TstReloj)
#include "tst_reloj.moc"
