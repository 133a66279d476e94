// The windows the service puts on the desktop: the character itself, its
// word balloon, the gallery of installed characters and the audio settings.
#pragma once

#include "character/service/puppet.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainterPath>
#include <QRegion>
#include <QPointer>
#include <QWidget>


// True where a compositing manager draws translucent windows.
bool compositorRunning();
// False on the offscreen platform, which has no shapes nor stacking.
bool windowSystem();
// The pixels at least this opaque, as a window shape; with an area (in the
// picture's pixels, at a density of 1), only those within it.
QRegion alphaRegion(const QImage &frame, int threshold, const QRect &area = QRect());
// False where windows cannot place themselves (Wayland: the compositor
// places them, and only the user moves them).
bool ownPlacement();
// Frameless, on top, out of the taskbar, never taking the focus; under
// XWayland, out of the window manager's hands too.
void makeFloating(QWidget *w);
// A floating window that goes with the character's (the balloon, the
// listening mark). Where windows cannot place themselves (Wayland) it is
// the compositor that keeps it beside the character: a window shown
// relative to the character's, wherever that stands. Elsewhere nothing changes.
void goWith(QWidget *w, QWidget *character);
// The character window's rectangle where the windows that go with it are
// placed: the screen's, or where the compositor places it, its own origin.
QRect companionGeometry(QWidget *character);

// A floating window's outline, given to the display server as the native
// window's shape (a widget's mask would also cut what is painted, and where
// the server shows the window's own pixels, Wayland and XWayland, what lay
// outside it stayed on the screen). Where a compositor shows them, a shape
// that shrinks waits until the picture has been painted clear there: the
// server cuts what is drawn to the shape.
class Outline {
public:
    explicit Outline(QWidget *window) : window_(window) {}
    void set(const QRegion &shape, bool composited);
    // The window has painted: a shrink that waited happens now.
    void painted();
    // The native window now exists.
    void apply();
    const QRegion &shape() const { return wanted_; }
    const QRegion &given() const { return given_; }
private:
    void give(const QRegion &shape);
    QWidget *window_;
    QRegion wanted_, given_;
    bool pending_ = false;
};

// The character's own window. It knows nothing of the service: it reports
// the user's mouse as signals (buttons numbered 1 left, 2 right, 4 middle).
class CharacterWindow : public QWidget {
    Q_OBJECT
public:
    explicit CharacterWindow(const QString &title);
    // The picture to show; the window takes its outline as its shape.
    // changed (in the picture's pixels): where it differs from the picture
    // shown now, when known; only that is drawn and outlined again.
    void setFrame(const QImage &frame, const QRect &changed = QRect());
    const QImage &frame() const { return frame_; }
    // The outline of the picture shown: the window's shape once painted.
    const QRegion &shape() const { return outline_.shape(); }
    // Other windows hide it wholly (told by an X server without a
    // compositor; elsewhere never known, so never true).
    bool covered() const { return covered_; }
    void setCovered(bool covered);

signals:
    void clicked(int button, Qt::KeyboardModifiers mods, QPoint global);
    void doubleClicked(int button, Qt::KeyboardModifiers mods, QPoint global);
    // The user dragged the character with a button and let go.
    void dragCompleted(int button, Qt::KeyboardModifiers mods, QPoint global);
    // A right click without a move: the command menu is wanted there.
    void menuRequested(QPoint global);
    void moved();
    void coveredChanged();

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;
    void hideEvent(QHideEvent *) override;
    void mousePressEvent(QMouseEvent *) override;
    void mouseMoveEvent(QMouseEvent *) override;
    void mouseReleaseEvent(QMouseEvent *) override;
    void mouseDoubleClickEvent(QMouseEvent *) override;
    void moveEvent(QMoveEvent *) override;
    void enterEvent(QEnterEvent *) override;

private:
    bool opaqueAt(QPoint p) const;
    // The compositor's move, for a window that cannot move itself, has ended.
    void endSystemMove(QPoint global);
    QImage frame_;
    Outline outline_{this};
    // Outlines of recent pictures, by the picture's cache key: a picture
    // shown again (a blink) does not have its outline worked out again.
    QVector<QPair<qint64, QRegion>> shapes_;
    QPoint pressGlobal_, pressWindow_;
    Qt::MouseButton pressed_ = Qt::NoButton;
    bool dragging_ = false;
    bool doubled_ = false;
    bool translucent_ = false;
    bool covered_ = false;
    bool watchingCover_ = false;
    // The button of a drag handed to the compositor; its release never comes here.
    Qt::MouseButton systemMove_ = Qt::NoButton;
    Qt::KeyboardModifiers systemMoveMods_;
};

// The word balloon, or the thought cloud.
class Balloon : public QWidget {
    Q_OBJECT
public:
    Balloon();
    void setText(const QString &text, bool thought);
    void setHighlight(int position, int length);  // 1-based characters, 0 for none
    // Places it above the point (or below when there is no room above on
    // the screen; onScreen false: always above, the compositor keeps it on
    // the screen).
    void placeNear(QPoint anchor, const QRect &character, bool onScreen = true);
    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent *) override;
    void showEvent(QShowEvent *) override;

private:
    struct Line { int from, to; };
    void layoutText();
    QPainterPath outline() const;
    void reshape();
    QString text_;
    bool thought_ = false;
    int hlFrom_ = -1, hlTo_ = -1;
    QVector<Line> lines_;
    int firstLine_ = 0;
    QPainterPath path_;
    Outline outline_{this};
    bool tailDown_ = true;
    int tailX_ = 40;
};

// A small moving picture of a character, for the gallery.
class PuppetPreview : public QWidget {
    Q_OBJECT
public:
    PuppetPreview(PuppetPtr puppet, QWidget *parent = nullptr);
protected:
    void paintEvent(QPaintEvent *) override;
    void timerEvent(QTimerEvent *) override;
private:
    PuppetPtr puppet_;
    int animIndex_ = 0;
    QElapsedTimer started_;  // since this animation began
    QStringList names_;
};
