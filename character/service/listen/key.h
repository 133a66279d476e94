// The listening key: one key of the keyboard taken for the whole desktop
// (an X11 passive grab on the root window), reported as held or let go
// whichever window has the focus.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QList>
#include <QObject>
#include <QPair>
#include <QString>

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
    // trouble() when it cannot: no X11 display, or another program has it.
    bool grab(const QString &name);
    void release();
    QString trouble() const { return trouble_; }
    bool held() const { return held_; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void heldChanged(bool held);

private:
    void setHeld(bool on);
    QString trouble_;
    QList<unsigned> codes_;   // keycodes grabbed
    unsigned root_ = 0;
    bool held_ = false;
    QTimer *letGo_ = nullptr;   // X repeats a held key as release + press
};

}  // namespace listen
