// The listening key on a real X server: held and let go from any window,
// Num Lock or not, and refused when another program already has it.
#include "character/service/listen/key.h"

#include <QApplication>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <xcb/xcb.h>

#include <cstdlib>

namespace {

bool xdotool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    return p.waitForFinished(10000) && p.exitCode() == 0;
}

}  // namespace

class TstTeclaEscucha : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb")); }

    void heldAndLetGo_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("numLock");
        QTest::newRow("Scroll Lock") << "Scroll_Lock" << false;
        QTest::newRow("Scroll Lock, Num Lock on") << "Scroll_Lock" << true;
        QTest::newRow("F9") << "F9" << false;
    }
    void heldAndLetGo()
    {
        QFETCH(QString, key);
        QFETCH(bool, numLock);
        listen::ListeningKey k;
        QVERIFY2(k.grab(key), qPrintable(k.trouble()));
        QSignalSpy changes(&k, &listen::ListeningKey::heldChanged);
        if (numLock)
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
        QVERIFY(xdotool({QStringLiteral("keydown"), key}));
        QTRY_VERIFY(k.held());
        // Held for a while: still one press, whatever the key repeat does.
        QTest::qWait(800);
        QVERIFY(k.held());
        QVERIFY(xdotool({QStringLiteral("keyup"), key}));
        QTRY_VERIFY(!k.held());
        if (numLock)
            QVERIFY(xdotool({QStringLiteral("key"), QStringLiteral("Num_Lock")}));
        QCOMPARE(changes.size(), 2);
        // Let go of, the key is the desktop's again.
        k.release();
        QVERIFY(xdotool({QStringLiteral("keydown"), key}));
        QVERIFY(xdotool({QStringLiteral("keyup"), key}));
        QTest::qWait(100);
        QCOMPARE(changes.size(), 2);
    }

    void refused()
    {
        listen::ListeningKey k;
        QVERIFY(!k.grab(QStringLiteral("Return")));   // not one offered
        QVERIFY(!k.trouble().isEmpty());
        // Another program holds Scroll Lock.
        xcb_connection_t *other = xcb_connect(nullptr, nullptr);
        QVERIFY(!xcb_connection_has_error(other));
        xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(other)).data;
        const xcb_setup_t *setup = xcb_get_setup(other);
        xcb_get_keyboard_mapping_reply_t *map = xcb_get_keyboard_mapping_reply(
            other,
            xcb_get_keyboard_mapping(other, setup->min_keycode, uint8_t(setup->max_keycode - setup->min_keycode + 1)),
            nullptr);
        QVERIFY(map);
        xcb_keycode_t code = 0;
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        for (int i = 0; i < xcb_get_keyboard_mapping_keysyms_length(map) && !code; ++i)
            if (syms[i] == 0xff14)
                code = xcb_keycode_t(setup->min_keycode + i / map->keysyms_per_keycode);
        std::free(map);
        QVERIFY(code);
        QVERIFY(!xcb_request_check(other, xcb_grab_key_checked(other, 1, screen->root, 0, code,
                                                                 XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC)));
        QVERIFY(!k.grab(QStringLiteral("Scroll_Lock")));
        QVERIFY2(k.trouble().contains(QStringLiteral("Otro programa")), qPrintable(k.trouble()));
        xcb_disconnect(other);
        // Once that program is gone, the key can be taken; the server lets go
        // of its grab when it has seen the connection close, a moment later.
        QTRY_VERIFY2_WITH_TIMEOUT(k.grab(QStringLiteral("Scroll_Lock")), qPrintable(k.trouble()), 5000);
    }
};

QTEST_MAIN(TstTeclaEscucha)
#include "tst_teclaescucha.moc"
