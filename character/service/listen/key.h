// The listening key: one key of the keyboard taken for the whole desktop
// (an X11 passive grab on the root window; without X11, the desktop's
// global-shortcuts portal), reported as held or let go whichever window has
// the focus.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QDBusMessage>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>
#include <QVariantMap>

class QTimer;

namespace listen {

class ListeningKey : public QObject, public QAbstractNativeEventFilter {
    Q_OBJECT
public:
    explicit ListeningKey(QObject *parent = nullptr);
    ~ListeningKey() override;

    // The keys offered: X keysym name and the caption shown.
    static QList<QPair<QString, QString>> choices();
    static QString defaultKey() { return QStringLiteral("Scroll_Lock"); }
    static bool known(const QString &name);

    // Takes the key (a name from choices()); false with the reason in
    // trouble() when it cannot: no X11 display and no shortcuts portal, or
    // another program has it. Through the portal the desktop answers later
    // (it may ask the user): until then trouble() says so, and
    // troubleChanged() comes with its answer.
    bool grab(const QString &name);
    void release();
    QString trouble() const { return trouble_; }
    bool held() const { return held_; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void heldChanged(bool held);
    void troubleChanged();

private slots:
    void portalSessionMade(uint response, const QVariantMap &results);
    void portalBound(uint response, const QVariantMap &results);
    // Activated or Deactivated: the key held or let go.
    void portalKeySignal(const QDBusMessage &m);

private:
    void setHeld(bool on);
    bool grabThroughPortal(const QString &name);
    // Asks the portal; its answer comes as a Response signal on the request
    // object, to the slot named (listened for before asking, so none is missed).
    void askPortal(const QString &method, const QVariantList &args, const char *answerSlot);
    void portalFailed(const QString &why);
    QString portalKey_;         // the key asked of the portal
    QString portalSession_;     // its session, once made
    QString portalRequest_;     // the request whose answer is awaited
    bool portalShortcutBound_ = false;
    unsigned portalTokens_ = 0;
    QString trouble_;
    QList<unsigned> codes_;   // keycodes grabbed
    unsigned root_ = 0;
    bool held_ = false;
    QTimer *letGo_ = nullptr;   // X repeats a held key as release + press
};

}  // namespace listen
