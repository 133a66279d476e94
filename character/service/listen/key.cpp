#include "character/service/listen/key.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdlib>

namespace listen {

namespace {

struct KeyName {
    const char *name;
    const char *caption;
    unsigned keysym;
};

constexpr KeyName kKeys[] = {
    {"Scroll_Lock", "Bloq Despl", 0xff14}, {"Pause", "Pausa", 0xff13}, {"Insert", "Insert", 0xff63},
    {"Menu", "Menú", 0xff67},              {"F1", "F1", 0xffbe},        {"F2", "F2", 0xffbf},
    {"F3", "F3", 0xffc0},                  {"F4", "F4", 0xffc1},        {"F5", "F5", 0xffc2},
    {"F6", "F6", 0xffc3},                  {"F7", "F7", 0xffc4},        {"F8", "F8", 0xffc5},
    {"F9", "F9", 0xffc6},                  {"F10", "F10", 0xffc7},      {"F11", "F11", 0xffc8},
    {"F12", "F12", 0xffc9},
};

// Num Lock and Caps Lock on or off must not matter.
constexpr uint16_t kLockCombos[] = {0, XCB_MOD_MASK_LOCK, XCB_MOD_MASK_2, XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2};

constexpr int kRepeatMs = 40;

xcb_connection_t *x11()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

}  // namespace

ListeningKey::ListeningKey(QObject *parent) : QObject(parent)
{
    letGo_ = new QTimer(this);
    letGo_->setSingleShot(true);
    letGo_->setInterval(kRepeatMs);
    connect(letGo_, &QTimer::timeout, this, [this] { setHeld(false); });
}

ListeningKey::~ListeningKey()
{
    release();
}

QList<QPair<QString, QString>> ListeningKey::choices()
{
    QList<QPair<QString, QString>> out;
    for (const KeyName &k : kKeys)
        out.append({QLatin1String(k.name), QString::fromUtf8(k.caption)});
    return out;
}

bool ListeningKey::known(const QString &name)
{
    for (const KeyName &k : kKeys)
        if (name == QLatin1String(k.name))
            return true;
    return false;
}

bool ListeningKey::grab(const QString &name)
{
    release();
    trouble_.clear();
    unsigned keysym = 0;
    for (const KeyName &k : kKeys)
        if (name == QLatin1String(k.name))
            keysym = k.keysym;
    if (!keysym) {
        trouble_ = QStringLiteral("No se puede usar la tecla %1.").arg(name);
        return false;
    }
    xcb_connection_t *c = x11();
    if (!c) {
        trouble_ = QStringLiteral("Este escritorio no deja tomar una tecla para todos los programas.");
        return false;
    }
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) {
        trouble_ = QStringLiteral("No hay pantalla X.");
        return false;
    }
    root_ = screen->root;
    // Every keycode that gives this keysym.
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t *map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (map) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(map);
        for (int code = 0; code < count; ++code)
            for (int i = 0; i < per && code * per + i < total; ++i)
                if (syms[code * per + i] == keysym && !codes_.contains(unsigned(first + code)))
                    codes_.append(unsigned(first + code));
        std::free(map);
    }
    if (codes_.isEmpty()) {
        trouble_ = QStringLiteral("El teclado no tiene la tecla %1.").arg(name);
        return false;
    }
    bool taken = false;
    for (unsigned code : std::as_const(codes_))
        for (uint16_t mods : kLockCombos) {
            xcb_generic_error_t *e = xcb_request_check(
                c, xcb_grab_key_checked(c, 1, xcb_window_t(root_), mods, xcb_keycode_t(code), XCB_GRAB_MODE_ASYNC,
                                        XCB_GRAB_MODE_ASYNC));
            if (e) {
                taken = true;
                std::free(e);
            }
        }
    if (taken) {
        release();
        trouble_ = QStringLiteral("Otro programa ya usa la tecla %1.").arg(name);
        return false;
    }
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

void ListeningKey::release()
{
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    if (xcb_connection_t *c = x11(); c && !codes_.isEmpty()) {
        for (unsigned code : std::as_const(codes_))
            for (uint16_t mods : kLockCombos)
                xcb_ungrab_key(c, xcb_keycode_t(code), xcb_window_t(root_), mods);
        xcb_flush(c);
    }
    codes_.clear();
    letGo_->stop();
    setHeld(false);
}

bool ListeningKey::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    if (eventType != "xcb_generic_event_t" || codes_.isEmpty())
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    const uint8_t type = ev->response_type & 0x7f;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
    if (key->event != root_ || !codes_.contains(key->detail))
        return false;
    if (type == XCB_KEY_PRESS) {
        letGo_->stop();
        setHeld(true);
    } else {
        letGo_->start();   // a repeat's press follows at once
    }
    return true;
}

void ListeningKey::setHeld(bool on)
{
    if (held_ == on)
        return;
    held_ = on;
    emit heldChanged(on);
}

}  // namespace listen
