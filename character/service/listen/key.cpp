/*
 * A push-to-talk key, held while pressed. On X11 it grabs, on the root window, every keycode that
 * gives the chosen keysym, under each Num Lock and Caps Lock combination, and follows press and
 * release through a native event filter. Without an X connection it asks the desktop's
 * global-shortcuts portal over the session bus in two steps: it creates a session, then binds one
 * shortcut, and each step is answered by a Response signal on a request path. Both routes end in
 * setHeld. grab calls release first, so only one route and one key are active at a time. trouble_
 * holds what the user is told while the key cannot be used or is still being waited for.
 */
#include "character/service/listen/key.h"

#include <QCoreApplication>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>

namespace listen {

namespace {

// Each row gives the name that grab takes and that is stored, the caption shown to the user, and
// the X keysym looked up in the keyboard mapping.
struct KeyName {
    const char *name;
    const char *caption;
    unsigned keysym;
};

// choices, known, captionOf and grab all search this table by name, so a key is usable only if it
// is listed here.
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

// After a release the key still counts as held for this long. An auto-repeat sends a release and
// then a press at once, so the press stops the pending let-go and the hold is never broken.
constexpr int kRepeatMs = 40;

// The desktop's global-shortcuts portal.
const QString kPortal = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPortalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kShortcuts = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");
const QString kSession = QStringLiteral("org.freedesktop.portal.Session");
// The id of the single shortcut bound through the portal. portalBound and portalKeySignal accept
// only shortcuts with this id.
const QString kShortcutId = QStringLiteral("escuchar");
const QString kNoDesktopKey = QStringLiteral("Este escritorio no deja tomar una tecla para todos los programas.");

QString captionOf(const QString &name);

// Null when there is no QGuiApplication or it is not running on X11. grab then takes the portal
// route.
xcb_connection_t *x11()
{
    auto *app = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return app ? app->connection() : nullptr;
}

// A name that is not in the table is returned unchanged as its own caption.
QString captionOf(const QString &name)
{
    for (const KeyName &k : kKeys)
        if (name == QLatin1String(k.name))
            return QString::fromUtf8(k.caption);
    return name;
}

}  // namespace

// One shortcut as the portal takes and gives them: an id and its properties.
struct PortalShortcut {
    QString id;
    QVariantMap properties;
};

// Writes the shortcut as the D-Bus struct (sa{sv}) that BindShortcuts takes. The operator below
// reads the same fields in the same order.
QDBusArgument &operator<<(QDBusArgument &out, const PortalShortcut &s)
{
    out.beginStructure();
    out << s.id << s.properties;
    out.endStructure();
    return out;
}

const QDBusArgument &operator>>(const QDBusArgument &in, PortalShortcut &s)
{
    in.beginStructure();
    in >> s.id >> s.properties;
    in.endStructure();
    return in;
}

}  // namespace listen

// Lets QVariant carry PortalShortcut, which the qDBusRegisterMetaType calls in grabThroughPortal
// need.
Q_DECLARE_METATYPE(listen::PortalShortcut)

namespace listen {

// letGo_ is a child of this object. When it times out after a release, the key is let go.
ListeningKey::ListeningKey(QObject *parent) : QObject(parent)
{
    letGo_ = new QTimer(this);
    letGo_->setSingleShot(true);
    letGo_->setInterval(kRepeatMs);
    connect(letGo_, &QTimer::timeout, this, [this] { setHeld(false); });
}

// Ungrabs the keys, removes the filter and closes any portal session, so none of them outlive the
// object.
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

// Returns false, with trouble_ set, when the name is unknown, there is no screen, the keyboard
// lacks the key, or any grab fails. On the portal route true only means the request was sent;
// success or failure comes later through troubleChanged.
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
    if (!c)
        return grabThroughPortal(name);
    const xcb_setup_t *setup = xcb_get_setup(c);
    xcb_screen_t *screen = xcb_setup_roots_iterator(setup).data;
    if (!screen) {
        trouble_ = QStringLiteral("No hay pantalla X.");
        return false;
    }
    root_ = screen->root;
    // Every keycode that gives this keysym.
    const int first = setup->min_keycode, count = setup->max_keycode - setup->min_keycode + 1;
    // Asks for the keysyms of every keycode from min to max. The reply holds keysyms_per_keycode
    // entries per keycode.
    xcb_get_keyboard_mapping_reply_t *map =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), uint8_t(count)), nullptr);
    if (map) {
        const xcb_keysym_t *syms = xcb_get_keyboard_mapping_keysyms(map);
        const int per = map->keysyms_per_keycode;
        const int total = xcb_get_keyboard_mapping_keysyms_length(map);
        // The keysym in column i of keycode first+code sits at index code*per+i. With min 8 and
        // per 7, keycode 10 has entries 14 to 20. The total bound guards against a short reply,
        // and the contains check stops a keycode from being added twice when the keysym appears in
        // several of its columns.
        for (int code = 0; code < count; ++code)
            for (int i = 0; i < per && code * per + i < total; ++i)
                if (syms[code * per + i] == keysym && !codes_.contains(unsigned(first + code)))
                    codes_.append(unsigned(first + code));
        // xcb allocates the reply with malloc, so it is freed with free.
        std::free(map);
    }
    if (codes_.isEmpty()) {
        trouble_ = QStringLiteral("El teclado no tiene la tecla %1.").arg(name);
        return false;
    }
    // Each grab is checked synchronously, so a combination held by another client shows up here as
    // an error. One error gives up the whole key, and release undoes the grabs that succeeded.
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
    // The filter is installed only once every grab has succeeded.
    QCoreApplication::instance()->installNativeEventFilter(this);
    return true;
}

// Can be called when nothing is grabbed: each part first checks whether there is anything to undo.
// It ends with setHeld(false), which emits heldChanged(false) only if the key was held.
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
    if (!portalKey_.isEmpty()) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        bus.disconnect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                       SLOT(portalKeySignal(QDBusMessage)));
        bus.disconnect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Deactivated"), this,
                       SLOT(portalKeySignal(QDBusMessage)));
        // The pending request may belong to either step, so both possible Response connections are
        // dropped.
        if (!portalRequest_.isEmpty()) {
            bus.disconnect(kPortal, portalRequest_, kRequest, QStringLiteral("Response"), this,
                           SLOT(portalSessionMade(uint, QVariantMap)));
            bus.disconnect(kPortal, portalRequest_, kRequest, QStringLiteral("Response"), this,
                           SLOT(portalBound(uint, QVariantMap)));
        }
        if (!portalSession_.isEmpty())
            bus.asyncCall(QDBusMessage::createMethodCall(kPortal, portalSession_, kSession, QStringLiteral("Close")));
    }
    portalKey_.clear();
    portalSession_.clear();
    portalRequest_.clear();
    portalShortcutBound_ = false;
    letGo_->stop();
    setHeld(false);
}

// Fails at once when the session bus has no portal, neither running nor activatable. Otherwise it
// returns true, with trouble_ holding a waiting message, and the portal's answers arrive later.
bool ListeningKey::grabThroughPortal(const QString &name)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    QDBusConnectionInterface *names = bus.isConnected() ? bus.interface() : nullptr;
    if (!names || !(names->isServiceRegistered(kPortal).value()
                    || names->activatableServiceNames().value().contains(kPortal))) {
        trouble_ = kNoDesktopKey;
        return false;
    }
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    portalKey_ = name;
    // Only the portal's own signals count: the connection is tied to the
    // name's owner, and each is checked against our session and shortcut.
    bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Activated"), this,
                SLOT(portalKeySignal(QDBusMessage)));
    bus.connect(kPortal, kPortalPath, kShortcuts, QStringLiteral("Deactivated"), this,
                SLOT(portalKeySignal(QDBusMessage)));
    trouble_ = QStringLiteral("Esperando a que el escritorio deje usar la tecla %1.").arg(captionOf(name));
    // The session token and each handle_token come from the same counter, so every token is
    // distinct within the process.
    askPortal(QStringLiteral("CreateSession"),
              {QVariantMap{{QStringLiteral("session_handle_token"),
                            QStringLiteral("brunavelo%1").arg(++portalTokens_)}}},
              SLOT(portalSessionMade(uint, QVariantMap)));
    return true;
}

// The portal answers on a Request object whose path comes from the caller's unique bus name and
// the handle_token. The path is built and Response is connected before the call, so the answer
// cannot arrive unheard. For example, ":1.42" with token brunavelo3 gives
// ".../request/1_42/brunavelo3". The last argument in args must be the options map, because
// handle_token is added to it.
void ListeningKey::askPortal(const QString &method, const QVariantList &args, const char *answerSlot)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    const QString token = QStringLiteral("brunavelo%1").arg(++portalTokens_);
    QString sender = bus.baseService().mid(1);
    sender.replace(u'.', u'_');
    portalRequest_ = kPortalPath + QStringLiteral("/request/") + sender + u'/' + token;
    bus.connect(kPortal, portalRequest_, kRequest, QStringLiteral("Response"), this, answerSlot);
    QVariantList a = args;
    QVariantMap options = a.last().toMap();
    options.insert(QStringLiteral("handle_token"), token);
    a.last() = options;
    QDBusMessage call = QDBusMessage::createMethodCall(kPortal, kPortalPath, kShortcuts, method);
    call.setArguments(a);
    // The call's own reply only confirms the request. An error there means the portal refused
    // outright.
    auto *watch = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
    const QString asked = portalRequest_;
    connect(watch, &QDBusPendingCallWatcher::finished, this, [this, watch, asked] {
        watch->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watch;
        if (asked != portalRequest_)
            return;   // let go of, or asked again, since
        if (reply.isError())
            portalFailed(kNoDesktopKey);
    });
}

// Undoes both routes before setting the reason, because release would not keep it.
void ListeningKey::portalFailed(const QString &why)
{
    release();
    trouble_ = why;
    emit troubleChanged();
}

// Response 0 means success. The handle is accepted as an object path or as a string, but only
// under the portal's session path. Binding then asks for the key name as preferred_trigger, with
// an empty parent window.
void ListeningKey::portalSessionMade(uint response, const QVariantMap &results)
{
    QDBusConnection::sessionBus().disconnect(kPortal, portalRequest_, kRequest, QStringLiteral("Response"), this,
                                             SLOT(portalSessionMade(uint, QVariantMap)));
    const QVariant handle = results.value(QStringLiteral("session_handle"));
    const QString session = handle.canConvert<QDBusObjectPath>() && handle.userType() != QMetaType::QString
                                ? handle.value<QDBusObjectPath>().path()
                                : handle.toString();
    if (response != 0 || !session.startsWith(kPortalPath + QStringLiteral("/session/"))) {
        portalFailed(kNoDesktopKey);
        return;
    }
    portalSession_ = session;
    const QList<PortalShortcut> wanted{
        {kShortcutId,
         {{QStringLiteral("description"), QStringLiteral("Escuchar órdenes mientras se pulsa")},
          {QStringLiteral("preferred_trigger"), portalKey_}}}};
    askPortal(QStringLiteral("BindShortcuts"),
              {QVariant::fromValue(QDBusObjectPath(session)), QVariant::fromValue(wanted), QString(), QVariantMap()},
              SLOT(portalBound(uint, QVariantMap)));
}

// The bound shortcuts arrive as a raw QDBusArgument, which is read only when its signature
// matches. Clearing portalRequest_ makes the watcher in askPortal ignore any late reply.
void ListeningKey::portalBound(uint response, const QVariantMap &results)
{
    QDBusConnection::sessionBus().disconnect(kPortal, portalRequest_, kRequest, QStringLiteral("Response"), this,
                                             SLOT(portalBound(uint, QVariantMap)));
    QList<PortalShortcut> given;
    const QVariant list = results.value(QStringLiteral("shortcuts"));
    if (list.canConvert<QDBusArgument>()) {
        const QDBusArgument arg = list.value<QDBusArgument>();
        if (arg.currentSignature() == QLatin1String("a(sa{sv})"))
            arg >> given;
    }
    const bool ours = std::any_of(given.cbegin(), given.cend(), [](const PortalShortcut &s) { return s.id == kShortcutId; });
    if (response != 0 || !ours) {
        portalFailed(QStringLiteral("El escritorio no ha dejado usar la tecla %1.").arg(captionOf(portalKey_)));
        return;
    }
    portalRequest_.clear();
    portalShortcutBound_ = true;
    trouble_.clear();
    emit troubleChanged();
}

// The signature is checked before args.at, so a malformed signal is never indexed. Only our bound
// session and id count: Activated holds the key and Deactivated lets it go.
void ListeningKey::portalKeySignal(const QDBusMessage &m)
{
    const QList<QVariant> args = m.arguments();
    if (!portalShortcutBound_ || m.signature() != QLatin1String("osta{sv}")
        || args.at(0).value<QDBusObjectPath>().path() != portalSession_ || args.at(1).toString() != kShortcutId)
        return;
    setHeld(m.member() == QLatin1String("Activated"));
}

// Returning true consumes the key event so it goes no further; every other event passes on.
// Masking with 0x7f clears the bit that marks events sent by another client.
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

// Emits only on a change, so repeated presses, or a let-go after release, emit once.
void ListeningKey::setHeld(bool on)
{
    if (held_ == on)
        return;
    held_ = on;
    emit heldChanged(on);
}

}  // namespace listen
