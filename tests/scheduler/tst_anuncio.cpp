// The day announcement: list, texts, animations and its callers.
#include "kit/controls.h"
#include "tests/support/pulsar.h"
#include "scheduler/core/avisos.h"
#include "tests/scheduler/schedulerfixture.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCalendarWidget>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {
// Every fixture clock in this file sits on this day, so "Hoy" in the expected texts means it, and
// kHoy.addDays(1) is the Sunday that the long date texts name.
const QDate kHoy(2026, 12, 12);  // a Saturday
} // namespace

class TstAnuncio : public QObject {
    Q_OBJECT
private slots:
    void texts_data();
    void texts();
    void dateFormatInHeading();
    void yearlyTaskEveryYear();
    void calendarSelectionAnnounces();
    void todayButtonAndTrayEntry();
    void startUpAnnouncesToday();
};

void TstAnuncio::texts_data()
{
    QTest::addColumn<QDate>("dia");
    QTest::addColumn<int>("tareas");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QStringList>("animaciones");
    // These are the agent calls expected for each case: a single Decline when nothing is
    // announced, and GetAttention then GetAttentionReturn when at least one task is announced.
    const QStringList no{"Play Decline"};
    const QStringList si{"Play GetAttention", "Play GetAttentionReturn"};
    QTest::newRow("none today") << kHoy << 0 << "No hay tareas para Hoy" << no;
    QTest::newRow("none another day")
        << kHoy.addDays(1) << 0 << "No hay tareas para el domingo 13. de diciembre del 2026" << no;
    QTest::newRow("one today")
        << kHoy << 1 << "Tareas para Hoy, hay una tarea.Comprar pan a las 10:00" << si;
    QTest::newRow("one another day")
        << kHoy.addDays(1) << 1
        << "Tareas para el domingo 13. de diciembre del 2026, hay una tarea.Comprar pan a las 10:00" << si;
    // By time: a task without one (the whole day) first, though added last.
    QTest::newRow("two today")
        << kHoy << 2
        << "Tareas para Hoy, hay 2 tareas.\n\r,1ª, Llamar.\n\r,2ª, Comprar pan a las 10:00.\n\r" << si;
    QTest::newRow("two another day")
        << kHoy.addDays(1) << 2
        << "Tareas para el domingo 13. de diciembre del 2026, hay 2 tareas.\n\r"
           ",1ª, Llamar.\n\r,2ª, Comprar pan a las 10:00.\n\r"
        << si;
}

// Each row adds the same three rows that must stay silent, then zero, one or two announced tasks,
// so the spoken count and the column's line count vary only with `tareas`.
void TstAnuncio::texts()
{
    QFETCH(QDate, dia);
    QFETCH(int, tareas);
    QFETCH(QString, texto);
    QFETCH(QStringList, animaciones);
    SchedulerFixture s(QDateTime(kHoy, QTime(9, 0)));
    const QString fecha = textofecha(dia);
    // Never announced: done, that day's occurrence of a series finished, or on another day.
    s.fila(QStringLiteral("Hecha"), fecha, QStringLiteral("08:00"), QStringLiteral("X"), QStringLiteral("X"));
    s.fila(QStringLiteral("Pastillas"), textofecha(kHoy.addDays(-3)), QStringLiteral("08:30"), QStringLiteral("X"),
           QStringLiteral(" "), QStringLiteral("D"));
    // The last row so far is the daily Pastillas. Finishing its occurrence for `dia` keeps it out
    // of the speech, while the column below still lists it, ticked.
    s.w->tareas().terminarocurrencia(s.w->tareas().idde(s.w->tareas().size() - 1), dia);
    s.fila(QStringLiteral("Otro día"), textofecha(dia.addDays(2)), QStringLiteral("08:00"));
    if (tareas >= 1)
        s.fila(QStringLiteral("Comprar pan"), fecha, QStringLiteral("10:00"));
    if (tareas >= 2)
        s.fila(QStringLiteral("Llamar"), fecha, QStringLiteral("  :  "), QStringLiteral(" "));
    // Starting from the all-tasks filter shows that anunciatareas itself switches the list to the
    // single day.
    s.w->paginas().recordatorio->filtro = Lista::Todas;
    s.w->alarmas->anunciatareas(dia);
    QCOMPARE(s.w->paginas().recordatorio->filtro, Lista::Dia);
    QCOMPARE(s.w->controles().Pcalendar1->selectedDate(), dia);
    QCOMPARE(s.hablado(), QStringList{texto});
    QCOMPARE(s.llamadas(QStringLiteral("Play ")), animaciones);
    // The speech comes between the two animations.
    const QStringList &c = s.f.agent.calls;
    // This finds the index of the first Speak call. It must come after the first animation and,
    // when there are two animations, before the second.
    int habla = 0;
    while (habla < c.size() && !c[habla].startsWith(QStringLiteral("Speak ")))
        ++habla;
    QVERIFY(habla > c.indexOf(animaciones.first()));
    if (animaciones.size() > 1)
        QVERIFY(habla < c.indexOf(animaciones.last()));
    // The day's list in the column shows the finished occurrence too, ticked.
    const QStringList memo = s.w->controles().Memo2->toPlainText().split('\n');
    // The column has one line per announced task plus the ticked Pastillas line; the done task and
    // the task two days later are absent.
    QCOMPARE(int(memo.size()), tareas + 1);
    QVERIFY2(memo.contains(QStringLiteral("✓ Pastillas a las 08:30")), qPrintable(memo.join('|')));
}

void TstAnuncio::dateFormatInHeading()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(9, 0)));
    // RadioGroup2 picks the spoken date style. Item 1 gives day, month and year without the
    // weekday, and no selection (-1) gives the long form with the weekday and a full stop after
    // the day.
    s.w->paginas().personalizar->RadioGroup2->setItemIndex(1);
    s.w->alarmas->anunciatareas(QDate(2001, 1, 12));
    QCOMPARE(s.hablado(), QStringList{"No hay tareas para el 12 de enero del 2001"});
    // Clearing the recorded calls makes hablado() return only the second announcement.
    s.f.agent.calls.clear();
    s.w->paginas().personalizar->RadioGroup2->setItemIndex(-1);
    s.w->alarmas->anunciatareas(QDate(2001, 1, 12));
    QCOMPARE(s.hablado(), QStringList{"No hay tareas para el viernes 12. de enero del 2001"});
}

void TstAnuncio::yearlyTaskEveryYear()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(9, 0)));
    s.fila(QStringLiteral("Cumpleaños de Ana"), QStringLiteral("03/05/90"), QStringLiteral("  :  "),
           QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("A"));
    // Item 3 speaks only the weekday and day number. The yearly task dated 03/05/90 still counts
    // on 3 May 2027, a Monday.
    s.w->paginas().personalizar->RadioGroup2->setItemIndex(3);
    s.w->alarmas->anunciatareas(QDate(2027, 5, 3));
    QCOMPARE(s.hablado(), QStringList{"Tareas para el lunes 3, hay una tarea.Cumpleaños de Ana"});
}

void TstAnuncio::calendarSelectionAnnounces()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(9, 0)));
    s.fila(QStringLiteral("Dentista"), textofecha(kHoy.addDays(3)), QStringLiteral("17:30"));
    // The user clicks a day on the small calendar.
    emit s.w->controles().Pcalendar1->clicked(kHoy.addDays(3));
    QCOMPARE(s.w->controles().Pcalendar1->selectedDate(), kHoy.addDays(3));
    QCOMPARE(s.w->controles().Memo2->toPlainText(), QStringLiteral("Dentista a las 17:30"));
    QCOMPARE(s.w->controles().Stringgrid2->rowCount(), 1);
    QCOMPARE(s.hablado().size(), 1);
    QVERIFY(s.hablado().first().endsWith(QStringLiteral("hay una tarea.Dentista a las 17:30")));

    // With the keyboard: moving over the days says nothing; Enter chooses.
    s.f.agent.calls.clear();
    // The keys go to the calendar's day grid, which is looked up as its item-view child.
    QAbstractItemView *dias = s.w->controles().Pcalendar1->findChild<QAbstractItemView *>();
    QVERIFY(dias);
    // Two Left steps move the selection from kHoy+3 to kHoy+1 without speaking; only Return or
    // Space announce the selected day.
    QTest::keyClick(dias, Qt::Key_Left);
    QTest::keyClick(dias, Qt::Key_Left);
    QCOMPARE(s.w->controles().Pcalendar1->selectedDate(), kHoy.addDays(1));
    QVERIFY(s.hablado().isEmpty());
    QTest::keyClick(dias, Qt::Key_Return);
    QCOMPARE(s.hablado(), QStringList{"No hay tareas para el domingo 13. de diciembre del 2026"});
    // Two Right steps return to the Dentista day, and Space announces it, which makes the second
    // recorded speech.
    QTest::keyClick(dias, Qt::Key_Right);
    QTest::keyClick(dias, Qt::Key_Right);
    QTest::keyClick(dias, Qt::Key_Space);
    QCOMPARE(s.hablado().size(), 2);
    QVERIFY(s.hablado().last().endsWith(QStringLiteral("hay una tarea.Dentista a las 17:30")));
}

void TstAnuncio::todayButtonAndTrayEntry()
{
    // "Hoy" works on the program's clock.
    const QDate hoy = kHoy.addDays(30);
    SchedulerFixture s(QDateTime(hoy, QTime(12, 0)));
    s.fila(QStringLiteral("Regar"), textofecha(hoy), QStringLiteral("  :  "), QStringLiteral(" "));
    // The fixture clock's day is kHoy+30, and the calendar is set 40 days before it, so the check
    // after pressing shows that Button28 takes "today" from the program clock.
    s.w->controles().Pcalendar1->setSelectedDate(hoy.addDays(-40));
    QVERIFY(pulsar(s.w, "Button28"));
    QCOMPARE(s.w->controles().Pcalendar1->selectedDate(), hoy);
    QCOMPARE(s.hablado(), QStringList{"Tareas para Hoy, hay una tarea.Regar"});
    s.f.agent.calls.clear();
    // The tray menu entry smTareashoy1 gives the same announcement as the button.
    QVERIFY(elegir(s.w, "smTareashoy1"));
    QCOMPARE(s.hablado(), QStringList{"Tareas para Hoy, hay una tarea.Regar"});
}

void TstAnuncio::startUpAnnouncesToday()
{
    // The fixture's startup is expected to have announced already: the list filter is on the
    // single day and the calendar is on FormFixture::kHoy.
    FormFixture f;
    TForm1 *w = f.make(true);
    QCOMPARE(w->paginas().recordatorio->filtro, Lista::Dia);
    QCOMPARE(w->controles().Pcalendar1->selectedDate(), FormFixture::kHoy);
    // The heading uses the short textofecha form, not the spoken long form.
    QCOMPARE(w->controles().Label12->text(), QStringLiteral("Tareas para el ") + textofecha(FormFixture::kHoy));
}

QTEST_MAIN(TstAnuncio)
#include "tst_anuncio.moc"
