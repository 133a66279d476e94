// The alarm window: look, placement, postponing, finishing and dismissing.
#include "agenda/recordatorio.h"
#include "kit/controls.h"
#include "tests/support/pulsar.h"
#include "scheduler/core/avisos.h"
#include "tests/scheduler/schedulerfixture.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QtTest>

namespace {
const QDate kHoy(2026, 12, 12);
const QString kFecha = QStringLiteral("10/12/26");  // the task's date, two days ago
} // namespace

class TstAviso : public QObject {
    Q_OBJECT
private slots:
    void lookAndCaption();
    void placementSequence();
    void placedIntoView();
    void postpone_data();
    void postpone();
    void badMinutesChangeNothing_data();
    void badMinutesChangeNothing();
    void typedMinutes();
    void arrowsWrap();
    void twinTasksAreApart();
    void periodicOnlyCloses();
    void editedTaskIsStillItsTask();
    void survivesDeletingOthers();
    void onlyTheButtonsClose();
    void staysWhenMainWindowHides();
    void postponedTaskRingsAgain();
    void postponedOccurrenceRingsAgain();
    void finishedOccurrenceLeavesTheSeries();
};

namespace {
// A window for the task of row 1 (10:15 on kFecha), as a ring at `ahora` opens it.
TForm2 *abrir(SchedulerFixture &s)
{
    // idde(0) is the first task, whose row the tests read as filas()[1]. Each call opens one more
    // window, and ventanas() lists the windows in opening order, so the last one is the window
    // just opened.
    s.w->alarmas->postit(s.w->tareas().idde(0));
    return s.ventanas().last();
}
} // namespace

void TstAviso::lookAndCaption()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15, 3)));
    s.fila(QStringLiteral("Comprar pan y leche"), kFecha, QStringLiteral("10:15"));
    TForm2 *v = abrir(s);
    // The title carries the clock time of opening to the second, here 10:15:03.
    QCOMPARE(v->windowTitle(), QStringLiteral("AVISO:10:15:03"));
    // The text, and when it starts (the window opened two days late).
    QCOMPARE(v->Label1->text(), QStringLiteral("Comprar pan y leche, el 10/12/26 a las 10:15, hace 2 días"));
    QVERIFY(v->Label1->wordWrap());
    QCOMPARE(v->palette().color(QPalette::Window), QColor(248, 255, 100));
    // The window is a fixed 262 by 204, with the 44-high Panel1 flush at the bottom: its top is at
    // 160, and 160 + 44 = 204, so its last pixel row is 203.
    QCOMPARE(v->size(), QSize(262, 204));
    QCOMPARE(v->Panel1->height(), 44);
    QCOMPARE(v->Panel1->geometry().bottom(), 203);
    const Qt::WindowFlags fl = v->windowFlags();
    QVERIFY(fl & Qt::WindowStaysOnTopHint);
    QVERIFY(!(fl & (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint
                    | Qt::WindowMaximizeButtonHint | Qt::WindowSystemMenuHint)));
    // Equal minimum and maximum sizes keep the window from being resized.
    QCOMPARE(v->minimumSize(), v->maximumSize());
    QCOMPARE(v->Label2->text(), QStringLiteral("Minutos"));
    // The default snooze is 5 minutes, both in the text box and in the arrows, whose range is 0 to
    // 59.
    QCOMPARE(v->MaskEdit1->text(), QStringLiteral("5"));
    QCOMPARE(v->UpDown1->position(), 5);
    QCOMPARE(v->UpDown1->minimum(), 0);
    QCOMPARE(v->UpDown1->maximum(), 59);
    QCOMPARE(v->Button2->text(), QStringLiteral("&Aplazar"));
    QCOMPARE(v->Button1->text(), QStringLiteral("&Terminar"));
    QCOMPARE(v->Button3->text(), QStringLiteral("&Períodica"));
    // Owned by the main window, but a window of its own.
    QCOMPARE(v->parentWidget(), s.w);
    QVERIFY(v->isWindow());
}

void TstAviso::placementSequence()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("A"), kFecha, QStringLiteral("10:15"));
    // Positions come from avisos::aleatorio starting at state 0. The first draw (range 400) is the
    // top and the second (range 600) is the left, giving (18, 0) and then (121, 344). The screen
    // check needs 344 + 204 = 548 and 121 + 262 = 383, so neither window gets pushed back into
    // view.
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    QVERIFY2(pantalla.height() >= 548 && pantalla.width() >= 383, "screen too small for this check");
    TForm2 *uno = abrir(s);
    QCOMPARE(uno->pos(), QPoint(18, 0));
    TForm2 *dos = abrir(s);
    QCOMPARE(dos->pos(), QPoint(121, 344));
    // A new run starts the same sequence again.
    SchedulerFixture otra(QDateTime(kHoy, QTime(10, 15)));
    otra.fila(QStringLiteral("A"), kFecha, QStringLiteral("10:15"));
    QCOMPARE(abrir(otra)->pos(), QPoint(18, 0));
}

void TstAviso::placedIntoView()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("A"), kFecha, QStringLiteral("10:15"));
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    // Many draws reach the bottom right of the 600 x 400 range; none may stick out.
    int movidas = 0;
    // The loop replays the same draws from state 0, in the same top-then-left order, to know where
    // each window was asked to go before any move onto the screen.
    quint32 estado = 0;
    for (int i = 0; i < 40; ++i) {
        const int top = avisos::aleatorio(estado, 400);
        const int left = avisos::aleatorio(estado, 600);
        TForm2 *v = abrir(s);
        // frameGeometry includes the border and title bar, so the whole frame must lie inside the
        // available area.
        QVERIFY(pantalla.contains(v->frameGeometry()));
        if (v->pos() != QPoint(left, top))
            ++movidas;
        // Button3 only closes the window, so each pass through the loop has exactly one new window
        // to check.
        QVERIFY(pulsar(v, "Button3"));
    }
    // On a screen smaller than the range plus the window, some had to move.
    if (pantalla.height() < 400 + 204 || pantalla.width() < 600 + 262)
        QVERIFY(movidas > 0);
}

void TstAviso::postpone_data()
{
    // The columns are the clock time of the click, the text typed into the minutes box, what the
    // box shows afterwards, and the aplazada time expected for the task.
    QTest::addColumn<QTime>("ahora");
    QTest::addColumn<QString>("minutos");
    QTest::addColumn<QString>("caja");
    QTest::addColumn<QDateTime>("suena");
    QTest::newRow("5 at 10:15") << QTime(10, 15, 20) << "5" << "5" << QDateTime(kHoy, QTime(10, 20));
    // 75 is cut to 59 in the box, and 59 minutes after 10:15 is 11:14. The seconds of the clock
    // are dropped, so 10:15:20 + 5 rings at 10:20, not 10:21.
    QTest::newRow("75 becomes 59") << QTime(10, 15, 20) << "75" << "59" << QDateTime(kHoy, QTime(11, 14));
    QTest::newRow("negative moves back") << QTime(10, 15, 20) << "-5" << "-5" << QDateTime(kHoy, QTime(10, 10));
    QTest::newRow("0 keeps the minute") << QTime(10, 15, 20) << "0" << "0" << QDateTime(kHoy, QTime(10, 15));
    // Past midnight, the aplazada date-time moves on to the next day.
    QTest::newRow("23:58 + 5 is tomorrow's 00:03") << QTime(23, 58, 0) << "5" << "5"
                                                   << QDateTime(kHoy.addDays(1), QTime(0, 3));
}

void TstAviso::postpone()
{
    QFETCH(QTime, ahora);
    QFETCH(QString, minutos);
    QFETCH(QString, caja);
    QFETCH(QDateTime, suena);
    // A second task at 10:16 is there to show that the snooze changes no other row.
    SchedulerFixture s(QDateTime(kHoy, ahora));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"), QStringLiteral(" "));
    s.fila(QStringLiteral("Otra"), kFecha, QStringLiteral("10:16"), QStringLiteral(" "));
    // This snapshot of the rows proves that postponing changes nothing in the task texts; only the
    // alarm state read through aviso() changes.
    const QVector<Taviso> antes = s.w->tareas().filas();
    TForm2 *v = abrir(s);
    QPointer<TForm2> vivo(v);
    v->MaskEdit1->setText(minutos);
    QTest::mouseClick(v->Button2, Qt::LeftButton);
    // No error is recorded for any accepted entry, negative and zero included.
    QVERIFY(s.f.errors.isEmpty());
    QCOMPARE(v->MaskEdit1->text(), caja);
    // Only the alarm rings again then: the tasks stay where they were.
    QCOMPARE(s.w->tareas().aviso(s.w->tareas().idde(0)).aplazada, suena);
    QCOMPARE(s.w->tareas().filas(), antes);
    QVERIFY(!v->isVisible());
}

void TstAviso::badMinutesChangeNothing_data()
{
    QTest::addColumn<QString>("minutos");
    QTest::newRow("empty") << "";
    QTest::newRow("a sign alone") << "-";
    QTest::newRow("sign after the digit") << "5-";
}

// Each bad entry gives exactly one error mentioning minutos, leaves the task's time, date and
// armed flag as they were, and keeps the window open for another try.
void TstAviso::badMinutesChangeNothing()
{
    QFETCH(QString, minutos);
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"), QStringLiteral(" "));
    const QVector<Taviso> antes = s.w->tareas().filas();
    TForm2 *v = abrir(s);
    v->MaskEdit1->setText(minutos);
    QTest::mouseClick(v->Button2, Qt::LeftButton);
    QCOMPARE(s.f.errors.size(), 1);
    QVERIFY(s.f.errors[0].contains(QStringLiteral("minutos")));
    QCOMPARE(s.w->tareas().filas()[1].hora, antes[1].hora);
    QCOMPARE(s.w->tareas().filas()[1].fecha, antes[1].fecha);
    QCOMPARE(s.w->tareas().filas()[1].avisar, antes[1].avisar);
    QVERIFY(v->isVisible());
}

void TstAviso::typedMinutes()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"));
    TForm2 *v = abrir(s);
    QLineEdit *e = v->MaskEdit1;
    e->selectAll();
    // The box takes at most two characters, so the third digit is dropped. Letters are refused,
    // and a leading minus sign is accepted.
    QTest::keyClicks(e, QStringLiteral("754"));
    // Two places only.
    QCOMPARE(e->text(), QStringLiteral("75"));
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("a1"));
    QCOMPARE(e->text(), QStringLiteral("1"));
    e->selectAll();
    QTest::keyClicks(e, QStringLiteral("-3"));
    QCOMPARE(e->text(), QStringLiteral("-3"));
}

void TstAviso::arrowsWrap()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"));
    TForm2 *v = abrir(s);
    // The arrows wrap: Up from 59 gives 0 and Down from 0 gives 59, and each step is copied into
    // MaskEdit1.
    v->UpDown1->setPosition(59);
    QTest::keyClick(v->UpDown1, Qt::Key_Up);
    QCOMPARE(v->MaskEdit1->text(), QStringLiteral("0"));
    QTest::keyClick(v->UpDown1, Qt::Key_Down);
    QCOMPARE(v->MaskEdit1->text(), QStringLiteral("59"));
    QTest::keyClick(v->UpDown1, Qt::Key_Down);
    QCOMPARE(v->MaskEdit1->text(), QStringLiteral("58"));
}

void TstAviso::twinTasksAreApart()
{
    // Two tasks alike in date, time and text, and one of another time: both
    // twins ring, each window acts on its own task only.
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 14, 59)));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(0);
    const QString hoy = textofecha(kHoy);
    s.fila(QStringLiteral("Pan"), hoy, QStringLiteral("10:15"));
    s.fila(QStringLiteral("Pan"), hoy, QStringLiteral("10:15"));
    s.fila(QStringLiteral("Otra hora"), hoy, QStringLiteral("10:16"));
    const TablaTareas &tabla = s.w->tareas();
    // The ids are taken before ticking because they are the only way to tell the twins apart:
    // text, date and time are identical.
    const IdTarea a = tabla.idde(0), b = tabla.idde(1), c = tabla.idde(2);
    // The tick at 10:14:59 opens nothing. The tick at 10:15:00 opens windows for both twins, in id
    // order, and speaks the same Aviso text twice, while c waits for 10:16.
    s.tick(QDateTime(kHoy, QTime(10, 14, 59)));
    s.tick(QDateTime(kHoy, QTime(10, 15, 0)));
    QList<TForm2 *> v = s.ventanas();
    QCOMPARE(v.size(), 2);
    QCOMPARE((QList<IdTarea>{v[0]->id(), v[1]->id()}), (QList<IdTarea>{a, b}));
    QCOMPARE(s.hablado().filter(QStringLiteral("Aviso,Pan, a las 10:15, ahora")).size(), 2);

    // The second is finished: the first stays as it rang.
    s.ahora = QDateTime(kHoy, QTime(10, 15, 20));
    QTest::mouseClick(v[1]->Button1, Qt::LeftButton);
    QCOMPARE(tabla.textos(b)->terminada, QStringLiteral("X"));
    QCOMPARE(*tabla.textos(a), (Taviso{"Pan", hoy, "10:15", " ", " ", "E"}));
    QCOMPARE(s.ventanas(), QList<TForm2 *>{v[0]});

    // The first is put off by 10 minutes: it keeps its time, the second its time, done.
    v[0]->MaskEdit1->setText(QStringLiteral("10"));
    QTest::mouseClick(v[0]->Button2, Qt::LeftButton);
    QCOMPARE(*tabla.textos(a), (Taviso{"Pan", hoy, "10:15", " ", " ", "E"}));
    QCOMPARE(tabla.aviso(a).aplazada, QDateTime(kHoy, QTime(10, 25)));
    QCOMPARE(*tabla.textos(b), (Taviso{"Pan", hoy, "10:15", " ", "X", "E"}));
    QCOMPARE(*tabla.textos(c), (Taviso{"Otra hora", hoy, "10:16", "X", " ", "E"}));
    QVERIFY(s.ventanas().isEmpty());

    // Only the postponed one rings again, and then only once.
    s.ticks(QDateTime(kHoy, QTime(10, 15, 59)), QDateTime(kHoy, QTime(10, 16, 0)));
    s.ticks(QDateTime(kHoy, QTime(10, 24, 59)), QDateTime(kHoy, QTime(10, 25, 1)));
    v = s.ventanas();
    QCOMPARE(v.size(), 2);
    QCOMPARE(v[0]->id(), c);
    QCOMPARE(v[1]->id(), a);
}

void TstAviso::periodicOnlyCloses()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"), QStringLiteral(" "));
    TForm2 *v = abrir(s);
    // Button3 only hides the window: the row keeps its date, its time, its blank armed flag and
    // its blank done flag.
    QTest::mouseClick(v->Button3, Qt::LeftButton);
    const Taviso t = s.w->tareas().filas()[1];
    QCOMPARE(t.fecha, kFecha);
    QCOMPARE(t.hora, QStringLiteral("10:15"));
    QCOMPARE(t.avisar, QStringLiteral(" "));
    QCOMPARE(t.terminada, QStringLiteral(" "));
    QVERIFY(!v->isVisible());
}

void TstAviso::editedTaskIsStillItsTask()
{
    // A task changed after it rang is still the window's task; one deleted
    // since is not looked for, and the button only closes the window.
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    // Otra shares its date and time with Comprar pan. Later, after the window's task is removed,
    // Otra must stay untouched, which shows that the window acts through the id.
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"), QStringLiteral(" "));
    s.fila(QStringLiteral("Otra"), kFecha, QStringLiteral("10:15"), QStringLiteral(" "));
    TablaTareas &tabla = s.w->tareas();
    const IdTarea id = tabla.idde(0);
    TForm2 *v = abrir(s);
    Taviso t = *tabla.textos(id);
    // Changing the time through cambiar keeps the id, and Button1 still marks that task done.
    t.hora = QStringLiteral("10:30");
    QVERIFY(tabla.cambiar(id, t));
    QTest::mouseClick(v->Button1, Qt::LeftButton);
    QCOMPARE(tabla.textos(id)->terminada, QStringLiteral("X"));
    QVERIFY(!v->isVisible());

    TForm2 *w = abrir(s);
    // With its task removed, Button2 only hides the window; the remaining row is Otra exactly as
    // entered.
    QVERIFY(tabla.quitar(id));
    QTest::mouseClick(w->Button2, Qt::LeftButton);
    QCOMPARE(*tabla.textos(tabla.idde(0)), (Taviso{"Otra", kFecha, "10:15", " ", " ", "E"}));
    QVERIFY(!w->isVisible());
}

void TstAviso::survivesDeletingOthers()
{
    // "Eliminar las Terminadas" rewrites the task file; the window's task,
    // still there, is still the window's.
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    // Pointing the data file into the fixture's folder and loading it gives Button19 a file to
    // rewrite.
    s.w->estado().fichdatos = s.f.dataPath(QStringLiteral("brunavelo.dat"));
    s.w->cargardatos();
    s.fila(QStringLiteral("Hecha"), kFecha, QStringLiteral("09:00"), QStringLiteral(" "), QStringLiteral("X"));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"), QStringLiteral(" "));
    TablaTareas &tabla = s.w->tareas();
    const IdTarea id = tabla.idde(1);
    s.w->alarmas->postit(id);
    TForm2 *v = s.ventanas().last();
    // The confirmation prompt is replaced by one that always agrees, so the deletion runs without
    // a dialog.
    s.w->paginas().recordatorio->confirmar = [](const QString &) { return true; };
    QVERIFY(pulsar(s.w, "Button19"));
    // Only the window's task survives, and it keeps its id; finishing it through the still-open
    // window then marks it done.
    QCOMPARE(tabla.ids(), QVector<IdTarea>{id});
    QVERIFY(s.f.errors.isEmpty());
    QTest::mouseClick(v->Button1, Qt::LeftButton);
    QCOMPARE(tabla.textos(id)->terminada, QStringLiteral("X"));
}

void TstAviso::onlyTheButtonsClose()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"));
    TForm2 *v = abrir(s);
    // close() returning false means the close request was refused; Escape does not hide the window
    // either.
    QVERIFY(!v->close());
    QVERIFY(v->isVisible());
    QTest::keyClick(v, Qt::Key_Escape);
    QVERIFY(v->isVisible());
}

void TstAviso::staysWhenMainWindowHides()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Comprar pan"), kFecha, QStringLiteral("10:15"));
    // muestra and oculta show and hide the main window; the alarm window stays visible through
    // both.
    s.w->muestra();
    TForm2 *v = abrir(s);
    s.w->oculta();
    QVERIFY(v->isVisible());
    s.w->muestra();
    QVERIFY(v->isVisible());
}

void TstAviso::postponedTaskRingsAgain()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 14, 59)));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(0);
    s.fila(QStringLiteral("Comprar pan"), textofecha(kHoy), QStringLiteral("10:15"));
    s.tick(QDateTime(kHoy, QTime(10, 14, 59)));
    s.tick(QDateTime(kHoy, QTime(10, 15, 0)));
    QCOMPARE(s.ventanas().size(), 1);
    // The click comes at 10:15:10, so the default 5 minutes gives 10:20; ticking from 10:19:58 to
    // 10:20:01 opens one window.
    s.ahora = QDateTime(kHoy, QTime(10, 15, 10));
    QTest::mouseClick(s.ventanas().first()->Button2, Qt::LeftButton);
    QVERIFY(s.ventanas().isEmpty());
    s.ticks(QDateTime(kHoy, QTime(10, 19, 58)), QDateTime(kHoy, QTime(10, 20, 1)));
    const QList<TForm2 *> v = s.ventanas();
    QCOMPARE(v.size(), 1);
    // The appointment stays at 10:15; the alarm says how far it is.
    QCOMPARE(v[0]->hora(), QStringLiteral("10:15"));
    // "hace 5 min" counts from the task's 10:15 to the 10:20 ring.
    QCOMPARE(s.hablado().last(), QStringLiteral("Aviso,Comprar pan, a las 10:15, hace 5 min"));
    QCOMPARE(s.w->tareas().filas()[1].hora, QStringLiteral("10:15"));
}

void TstAviso::postponedOccurrenceRingsAgain()
{
    // A weekly "Yoga" at 22:51, first a week ago.
    const Taviso yoga{QStringLiteral("Yoga"), textofecha(kHoy.addDays(-7)), QStringLiteral("22:51"),
                      QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("S")};
    SchedulerFixture s(QDateTime(kHoy, QTime(22, 50, 59)));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(0);
    s.w->tareas().anadir(yoga);
    // The series rings its occurrence for today at 22:51, and the window carries today's date, not
    // the series' first date a week earlier.
    s.ticks(QDateTime(kHoy, QTime(22, 50, 59)), QDateTime(kHoy, QTime(22, 51, 1)));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.ventanas().first()->fecha(), textofecha(kHoy));
    // Postponed at 22:51:10 with the default 5 minutes, the occurrence is due at 22:56. Unlike a
    // one-off task, the series row stays equal to yoga, armed flag included.
    s.ahora = QDateTime(kHoy, QTime(22, 51, 10));
    QVERIFY(pulsar(s.ventanas().first(), "Button2"));
    QVERIFY(s.ventanas().isEmpty());
    // The series, its date and time untouched.
    QCOMPARE(s.w->tareas().filas()[1], yoga);
    s.ticks(QDateTime(kHoy, QTime(22, 55, 58)), QDateTime(kHoy, QTime(22, 56, 1)));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.ventanas().first()->fecha(), textofecha(kHoy));
    // There are two Yoga Aviso texts: the first ring and the snoozed one.
    QCOMPARE(s.hablado().filter(QStringLiteral("Aviso,Yoga, a las 22:51")).size(), 2);
    QVERIFY(pulsar(s.ventanas().first(), "Button3"));
    // Once: and next week at its own time.
    s.ticks(QDateTime(kHoy, QTime(22, 56, 58)), QDateTime(kHoy, QTime(22, 57, 1)));
    QVERIFY(s.ventanas().isEmpty());
    // kHoy + 7 is the next weekly occurrence; it rings, and the row is still unchanged.
    s.ticks(QDateTime(kHoy.addDays(7), QTime(22, 50, 59)), QDateTime(kHoy.addDays(7), QTime(22, 51, 1)));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.w->tareas().filas()[1], yoga);
}

void TstAviso::finishedOccurrenceLeavesTheSeries()
{
    // A daily "Pastillas" at 09:00 from today: today's occurrence is put off,
    // then finished at its second ring; the series rings on tomorrow.
    const Taviso pastillas{QStringLiteral("Pastillas"), textofecha(kHoy), QStringLiteral("09:00"),
                           QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("D")};
    SchedulerFixture s(QDateTime(kHoy, QTime(8, 59, 59)));
    s.w->paginas().personalizar->RadioGroup3->setItemIndex(0);
    s.w->tareas().anadir(pastillas);
    const IdTarea id = s.w->tareas().idde(0);
    // The first ring at 09:00 opens one window; postponing at 09:00:05 brings it back at 09:05.
    s.ticks(QDateTime(kHoy, QTime(8, 59, 59)), QDateTime(kHoy, QTime(9, 0, 1)));
    QCOMPARE(s.ventanas().size(), 1);
    s.ahora = QDateTime(kHoy, QTime(9, 0, 5));
    QVERIFY(pulsar(s.ventanas().first(), "Button2"));
    s.ticks(QDateTime(kHoy, QTime(9, 4, 59)), QDateTime(kHoy, QTime(9, 5, 1)));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.ventanas().first()->fecha(), textofecha(kHoy));
    // Button1 at the second ring finishes only today's occurrence.
    QVERIFY(pulsar(s.ventanas().first(), "Button1"));
    QVERIFY(s.ventanas().isEmpty());

    // The task itself is neither done nor disarmed; today's occurrence is.
    QCOMPARE(s.w->tareas().filas()[1], pastillas);
    // hecha(id, day) records the finished occurrence, and finishing also clears the pending
    // snooze.
    QVERIFY(s.w->tareas().hecha(id, kHoy));
    QVERIFY(!s.w->tareas().aviso(id).aplazada.isValid());
    // Ticks around 09:10 open nothing: the finished occurrence does not ring again.
    s.ticks(QDateTime(kHoy, QTime(9, 9, 59)), QDateTime(kHoy, QTime(9, 10, 1)));
    QVERIFY(s.ventanas().isEmpty());
    // Tomorrow it rings again, for tomorrow.
    const QDate manana = kHoy.addDays(1);
    s.ticks(QDateTime(manana, QTime(8, 59, 59)), QDateTime(manana, QTime(9, 0, 1)));
    QCOMPARE(s.ventanas().size(), 1);
    QCOMPARE(s.ventanas().first()->fecha(), textofecha(manana));
    QVERIFY(!s.w->tareas().hecha(id, manana));
    // There are three Pastillas rings in all: 09:00 and 09:05 today, and 09:00 tomorrow.
    QCOMPARE(s.hablado().filter(QStringLiteral("Aviso,Pastillas, a las 09:00")).size(), 3);
}

QTEST_MAIN(TstAviso)
#include "tst_aviso.moc"
