// The character's window on a real display: how it floats, its shape, the
// mouse, the menu of commands, and the service's own windows.
#include "servicefixture.h"
#include "tests/desktop/busprivado.h"

#include "character/service/windows.h"

#include <QApplication>
#include <QComboBox>
#include <QDBusMessage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QSettings>
#include <QSlider>
#include <QTimer>

class TestWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void floatsWithoutTakingFocus();
    void shapedByTheOutline();
    void clicksAndDrags();
    void menuRaisesCommand();
    void balloonKeepsItsWidth_data();
    void balloonKeepsItsWidth();
    void balloonFollowsTheCharacter();
    void idleLifeOnlyWhileSeen();
    void gallery();
    void audioSettings();

private:
    QTemporaryDir config_;
    BusPrivado bus_;
};

namespace {
void send(QWidget *w, QEvent::Type type, QPoint local, Qt::MouseButton button, Qt::MouseButtons buttons)
{
    QMouseEvent e(type, QPointF(local), QPointF(w->mapToGlobal(local)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A point inside the figure: the middle of its widest opaque row.
QPoint solidPoint(const QImage &img)
{
    const int y = img.height() * 3 / 4;
    int from = -1, to = -1;
    for (int x = 0; x < img.width(); ++x)
        if (qAlpha(img.pixel(x, y)) == 255) {
            if (from < 0)
                from = x;
            to = x;
        }
    return QPoint((from + to) / 2, y);
}
}  // namespace

void TestWindow::initTestCase()
{
    // The audio settings are kept between runs: not in the user's folder here.
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, config_.path());
    // The screen saver speaks on a session bus: one of the test's own.
    QVERIFY(bus_.arrancar());
    qputenv("DBUS_SESSION_BUS_ADDRESS", bus_.direccion.toLocal8Bit());
}

void TestWindow::floatsWithoutTakingFocus()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    QWidget *w = c->window();
    const Qt::WindowFlags flags = w->windowFlags();
    QVERIFY(flags.testFlag(Qt::FramelessWindowHint));
    QVERIFY(flags.testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Tool);
    QVERIFY(w->testAttribute(Qt::WA_ShowWithoutActivating));
    QWidget other;
    other.show();
    other.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&other));
    c->Show(true);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTest::qWait(100);
    QVERIFY(!w->isActiveWindow());
    QCOMPARE(QApplication::activeWindow(), &other);
}

void TestWindow::shapedByTheOutline()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QWidget *w = c->window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *cw = static_cast<CharacterWindow *>(w);
    // What the display server is given: the native window's shape.
    const QRegion shape = cw->shape();
    QVERIFY(!shape.isEmpty());
    QTRY_COMPARE(w->windowHandle()->mask(), shape);
    QVERIFY(!shape.contains(QPoint(1, 1)));          // empty corner
    QVERIFY(shape.contains(solidPoint(c->currentFrame())));
    // The shape follows the pose: raising the arms changes it.
    c->Play(QStringLiteral("GetAttention"));
    QVERIFY(f.waitIdle());
    QVERIFY(cw->shape() != shape);
    QTRY_COMPARE(w->windowHandle()->mask(), cw->shape());
    // Worked out piece by piece while the figure moves, it is the outline
    // of each picture shown, as if worked out whole.
    const int threshold = compositorRunning() ? 8 : 110;
    int pictures = 0, wrong = 0;
    qint64 last = cw->frame().cacheKey();
    QTimer probe;
    probe.setInterval(0);
    connect(&probe, &QTimer::timeout, cw, [&] {
        if (cw->frame().cacheKey() == last)
            return;
        last = cw->frame().cacheKey();
        ++pictures;
        wrong += !cw->shape().xored(alphaRegion(cw->frame(), threshold)).isEmpty();
    });
    probe.start();
    c->Play(QStringLiteral("Greet"));
    QVERIFY(f.waitIdle());
    probe.stop();
    QVERIFY(pictures > 5);
    QCOMPARE(wrong, 0);
}

void TestWindow::clicksAndDrags()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    c->setLeft(200);
    c->setTop(150);
    QWidget *w = c->window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QSignalSpy click(&f.service, &Agent::Click);
    QSignalSpy dbl(&f.service, &Agent::DblClick);
    QSignalSpy drag(&f.service, &Agent::DragComplete);
    const QPoint solid = solidPoint(c->currentFrame());

    // A click on the empty corner is not a click on the character.
    send(w, QEvent::MouseButtonPress, QPoint(1, 1), Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, QPoint(1, 1), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(click.size(), 0);

    send(w, QEvent::MouseButtonPress, solid, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, solid, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(click.size(), 1);
    QCOMPARE(click.at(0).at(0).toString(), QStringLiteral("Merlin"));
    QCOMPARE(click.at(0).at(1).toInt(), 1);
    QCOMPARE(QPoint(click.at(0).at(3).toInt(), click.at(0).at(4).toInt()), w->mapToGlobal(solid));

    send(w, QEvent::MouseButtonDblClick, solid, Qt::LeftButton, Qt::LeftButton);
    send(w, QEvent::MouseButtonRelease, solid, Qt::LeftButton, Qt::NoButton);
    QCOMPARE(dbl.size(), 1);
    QCOMPARE(dbl.at(0).at(1).toInt(), 1);
    QCOMPARE(click.size(), 1);  // the release ending a double click is no new click

    // Dragging with the left button moves the character and tells where it ended
    // (the window moves under the pointer, so the events carry screen points).
    const QPoint at = w->mapToGlobal(solid);
    auto dragTo = [&](QEvent::Type type, QPoint delta, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(at + delta)), QPointF(at + delta), b, bs, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    dragTo(QEvent::MouseButtonPress, {}, Qt::LeftButton, Qt::LeftButton);
    dragTo(QEvent::MouseMove, QPoint(30, 10), Qt::NoButton, Qt::LeftButton);
    dragTo(QEvent::MouseMove, QPoint(60, 20), Qt::NoButton, Qt::LeftButton);
    dragTo(QEvent::MouseButtonRelease, QPoint(60, 20), Qt::LeftButton, Qt::NoButton);
    QCOMPARE(drag.size(), 1);
    QCOMPARE(drag.at(0).at(1).toInt(), 1);
    QCOMPARE(click.size(), 1);
    QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(260, 170));
    QCOMPARE(QPoint(drag.at(0).at(3).toInt(), drag.at(0).at(4).toInt()), at + QPoint(60, 20));

    // The right button moves it too, and says so with button 2; no menu opens
    // and no click is raised.
    const QPoint from = w->mapToGlobal(solid);
    auto rightTo = [&](QEvent::Type type, QPoint delta, Qt::MouseButton b, Qt::MouseButtons bs) {
        QMouseEvent e(type, QPointF(w->mapFromGlobal(from + delta)), QPointF(from + delta), b, bs, Qt::NoModifier);
        QApplication::sendEvent(w, &e);
    };
    rightTo(QEvent::MouseButtonPress, {}, Qt::RightButton, Qt::RightButton);
    rightTo(QEvent::MouseMove, QPoint(-20, 15), Qt::NoButton, Qt::RightButton);
    rightTo(QEvent::MouseMove, QPoint(-40, 30), Qt::NoButton, Qt::RightButton);
    rightTo(QEvent::MouseButtonRelease, QPoint(-40, 30), Qt::RightButton, Qt::NoButton);
    QCOMPARE(drag.size(), 2);
    QCOMPARE(drag.at(1).at(1).toInt(), 2);
    QCOMPARE(click.size(), 1);
    QVERIFY(!QApplication::activePopupWidget());
    QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(220, 200));
}

void TestWindow::menuRaisesCommand()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QWidget *w = c->window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    c->CommandsAdd(QStringLiteral("HORA"), QStringLiteral("Hora"), QStringLiteral("Hour"), true, true);
    c->CommandsAdd(QStringLiteral("OCULTO"), QStringLiteral("Oculto"), QStringLiteral("Hidden"), true, false);
    c->CommandsAdd(QStringLiteral("DIA"), QStringLiteral("Dia"), QStringLiteral("Day"), true, true);
    QSignalSpy command(&f.service, &Agent::Command);
    QSignalSpy click(&f.service, &Agent::Click);
    QStringList captions;
    // The menu runs its own loop: pick from it as soon as it is up.
    QTimer poll;
    poll.setInterval(20);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto *menu = qobject_cast<QMenu *>(QApplication::activePopupWidget());
        if (!menu)
            return;
        poll.stop();
        for (QAction *a : menu->actions())
            captions << a->text();
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Down);
        QTest::keyClick(menu, Qt::Key_Return);
    });
    poll.start();
    // A right click without a move opens the menu.
    const QPoint solid = solidPoint(c->currentFrame());
    send(w, QEvent::MouseButtonPress, solid, Qt::RightButton, Qt::RightButton);
    send(w, QEvent::MouseButtonRelease, solid, Qt::RightButton, Qt::NoButton);
    QCOMPARE(captions, (QStringList{QStringLiteral("Hora"), QStringLiteral("Dia")}));
    QCOMPARE(click.size(), 1);
    QCOMPARE(click.at(0).at(1).toInt(), 2);
    QCOMPARE(command.size(), 1);
    const auto input = command.at(0).at(0).value<AgentUserInput>();
    QCOMPARE(input.Name, QStringLiteral("DIA"));
    QVERIFY(input.Voice.isEmpty());
    QCOMPARE(input.Confidence, 100);
}

void TestWindow::balloonKeepsItsWidth_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("short") << QStringLiteral("Hola");
    QTest::newRow("sentence") << QStringLiteral("Tienes un mensaje de Pedro: mañana a las diez tenemos la reunión.");
    QTest::newRow("long word after words") << QStringLiteral("Mira esto: ") + QString(80, u'x') + QStringLiteral(" fin");
    QTest::newRow("long word first") << QString(120, u'w');
}

void TestWindow::balloonKeepsItsWidth()
{
    QFETCH(QString, text);
    Balloon b;
    b.setText(text, false);
    QVERIFY2(b.width() <= 252, qPrintable(QString::number(b.width())));
    b.setText(text, true);
    QVERIFY2(b.width() <= 280, qPrintable(QString::number(b.width())));
}

void TestWindow::balloonFollowsTheCharacter()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->setLeft(200);
    c->setTop(400);
    c->Show(true);
    c->Think(QStringLiteral("Pienso, luego existo."));
    QWidget *balloon = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"Balloon" && w->isVisible())
            balloon = w;
    QVERIFY(balloon);
    // Above the character, its tail towards it.
    QVERIFY(balloon->geometry().bottom() <= c->Top() + 10);
    const QPoint before = balloon->pos();
    c->setLeft(300);
    QCOMPARE(balloon->pos(), before + QPoint(100, 0));
    c->StopAll();
    QVERIFY(!balloon->isVisible());
}

void TestWindow::idleLifeOnlyWhileSeen()
{
    // Blinks and idle moves run only while the figure can be seen: not
    // hidden, not wholly covered by another window, not behind the locked
    // screen. Requests run all the same.
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->setLeft(300);
    c->setTop(200);
    c->Show(true);
    QWidget *w = c->window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QVERIFY(c->idleLifeRunning());
    c->Hide(true);
    QVERIFY(!c->idleLifeRunning());
    c->Show(true);
    QVERIFY(c->idleLifeRunning());

    auto *cw = static_cast<CharacterWindow *>(w);
    QWidget cover;
    cover.setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
    cover.setGeometry(w->geometry().adjusted(-20, -20, 20, 20));
    cover.show();
    cover.raise();
    QTRY_VERIFY(cw->covered());
    QVERIFY(!c->idleLifeRunning());
    c->Play(QStringLiteral("Greet"));
    QVERIFY(f.waitIdle());
    QVERIFY(!c->idleLifeRunning());
    cover.hide();
    QTRY_VERIFY(!cw->covered());
    QVERIFY(c->idleLifeRunning());

    // The desktop locks its screen: its screen saver says so on the bus.
    QDBusConnection saver = bus_.conectar(QStringLiteral("saver"));
    auto locked = [&](bool on) {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                    QStringLiteral("org.freedesktop.ScreenSaver"),
                                                    QStringLiteral("ActiveChanged"));
        m << on;
        QVERIFY(saver.send(m));
    };
    locked(true);
    QTRY_VERIFY(f.service.screenLocked());
    QVERIFY(!c->idleLifeRunning());
    locked(false);
    QTRY_VERIFY(!f.service.screenLocked());
    QVERIFY(c->idleLifeRunning());
}

void TestWindow::gallery()
{
    ServiceFixture f;
    f.service.ShowDefaultCharacterProperties(100, 100);
    QWidget *g = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"CharacterGallery" && w->isVisible())
            g = w;
    QVERIFY(g);
    QVERIFY(QTest::qWaitForWindowExposed(g));
    // One moving preview per installed character.
    const auto previews = g->findChildren<PuppetPreview *>();
    QCOMPARE(previews.size(), 2);
    const QImage first = previews.first()->grab().toImage();
    // It moves: some frame soon differs (a busy machine may hold a pose longer).
    QTRY_VERIFY_WITH_TIMEOUT(previews.first()->grab().toImage() != first, 10000);
    // Asking again brings the same window forward.
    f.service.ShowDefaultCharacterProperties(120, 120);
    int open = 0;
    for (QWidget *w : QApplication::topLevelWidgets())
        open += w->objectName() == u"CharacterGallery" && w->isVisible();
    QCOMPARE(open, 1);
}

void TestWindow::audioSettings()
{
    ServiceFixture f;
    f.service.ShowPropertySheet();
    QWidget *sheet = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"AudioSettings" && w->isVisible())
            sheet = w;
    QVERIFY(sheet);
    QVERIFY(sheet->findChild<QComboBox *>(QStringLiteral("OutputDevice")));
    auto *volume = sheet->findChild<QSlider *>(QStringLiteral("Volume"));
    QVERIFY(volume);
    volume->setValue(40);
    QCOMPARE(f.service.volume(), 40);
    // Kept for the next run.
    CharacterService next;
    QCOMPARE(next.volume(), 40);
}

QTEST_MAIN(TestWindow)
#include "tst_window.moc"
