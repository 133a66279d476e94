// The real character service in a Wayland session with XWayland (run by
// wayland.sh inside weston): the platform is chosen as the program chooses
// it, and the character's X window stands and walks where it is told, as the
// X server itself reports it.
#include "character/service/service.h"
#include "tests/support/plataforma.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QTest>

#include <xcb/xcb.h>

namespace {
// Where the X server has the window's top-left corner, on the root window.
QPoint xPosition(QWidget *w)
{
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return QPoint(-99999, -99999);
    xcb_connection_t *c = x11->connection();
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    QPoint p(-99999, -99999);
    if (auto *r = xcb_translate_coordinates_reply(
            c, xcb_translate_coordinates(c, xcb_window_t(w->winId()), root, 0, 0), nullptr)) {
        p = QPoint(r->dst_x, r->dst_y);
        free(r);
    }
    return p;
}
} // namespace

class TestXWayland : public QObject {
    Q_OBJECT
private slots:
    void throughXWayland();
    void standsAndWalks_data();
    void standsAndWalks();
};

void TestXWayland::throughXWayland()
{
    QVERIFY2(!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") && !qEnvironmentVariableIsEmpty("DISPLAY"),
             "to be run in a Wayland session with XWayland");
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
}

void TestXWayland::standsAndWalks_data()
{
    QTest::addColumn<QPoint>("from");
    QTest::addColumn<QPoint>("to");
    QTest::addColumn<int>("speed");
    QTest::newRow("walks") << QPoint(330, 210) << QPoint(700, 450) << 400;
    QTest::newRow("jumps") << QPoint(50, 60) << QPoint(900, 600) << 0;
    QTest::newRow("walks up and left") << QPoint(1000, 700) << QPoint(120, 90) << 300;
}

void TestXWayland::standsAndWalks()
{
    QFETCH(QPoint, from);
    QFETCH(QPoint, to);
    QFETCH(int, speed);
    CharacterService service;
    service.CharactersLoad(QStringLiteral("Merlin"), QString());
    auto *c = static_cast<ServiceCharacter *>(service.CharactersItem(QStringLiteral("Merlin")));
    QVERIFY(c);
    c->setTop(from.y());
    c->setLeft(from.x());
    c->Show(true);
    QWidget *w = c->window();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(xPosition(w), from);
    QCOMPARE(QPoint(c->Left(), c->Top()), from);

    c->MoveTo(to.x(), to.y(), speed);
    QElapsedTimer t;
    t.start();
    while (c->busy() && t.elapsed() < 10000)
        QTest::qWait(10);
    QVERIFY(!c->busy());
    QTRY_COMPARE(xPosition(w), to);
    QCOMPARE(QPoint(c->Left(), c->Top()), to);
}

int main(int argc, char **argv)
{
    plataformadelprograma();
    QApplication app(argc, argv);
    TestXWayland t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_xwayland.moc"
