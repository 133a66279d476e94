/*
 * Shows a character as frameless, always-on-top windows whose shape follows the opaque pixels of
 * its picture, together with a speech balloon and small gallery previews. Each window keeps an
 * Outline that turns an alpha region into the native window mask. On a compositor it grows the
 * mask at once and cuts it only after the new picture has been painted. CharacterWindow turns
 * mouse input into click, double-click, drag and menu signals, including moves run by a Wayland
 * compositor. On X11, CoverWatch follows the server's stacking to report when other windows hide a
 * character. Balloon wraps and scrolls text, highlights the current word and draws a speech or
 * thought outline pointing at the character.
 */
#include "character/service/windows.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QBitmap>
#include <QDateTime>
#include <QGuiApplication>
#include <QHash>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QWindow>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QScreen>
#include <QTimer>

#include <xcb/xcb.h>

#include <algorithm>
#include <vector>

// On X11 a compositing manager for screen 0 owns the "_NET_WM_CM_S0" selection, so the result is
// whether that selection has an owner. Any platform other than X11 or Wayland, or a missing
// connection, counts as no compositor.
bool compositorRunning()
{
    // A Wayland display server is its own compositor.
    if (QGuiApplication::platformName().startsWith(u"wayland"))
        return true;
    if (QGuiApplication::platformName() != u"xcb")
        return false;
    auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *c = x11->connection();
    const QByteArray name = "_NET_WM_CM_S0";
    // only_if_exists is 1: the atom is looked up but not created, and XCB_ATOM_NONE means no
    // client ever named it.
    xcb_intern_atom_reply_t *atom = xcb_intern_atom_reply(
        c, xcb_intern_atom(c, 1, uint16_t(name.size()), name.constData()), nullptr);
    if (!atom)
        return false;
    bool running = false;
    if (atom->atom != XCB_ATOM_NONE) {
        if (auto *owner = xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, atom->atom), nullptr)) {
            running = owner->owner != XCB_NONE;
            // xcb replies are malloc'd for the caller, hence free() rather than delete.
            free(owner);
        }
    }
    free(atom);
    return running;
}

bool windowSystem()
{
    // The platform cannot change during a run, so it is read once. The offscreen and minimal
    // platforms have no window server, and callers skip masks there.
    static const bool real = QGuiApplication::platformName() != u"offscreen"
                             && QGuiApplication::platformName() != u"minimal";
    return real;
}

bool ownPlacement()
{
    // Wayland clients cannot set global window positions, so placement belongs to the compositor
    // there.
    return !QGuiApplication::platformName().startsWith(u"wayland");
}

void makeFloating(QWidget *w)
{
    // Frameless, stays on top and never takes focus. WA_ShowWithoutActivating keeps showing the
    // window from pulling focus away from the user's window. The translucent attributes let the
    // picture's alpha show through where a compositor blends it.
    Qt::WindowFlags flags = Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                            | Qt::WindowDoesNotAcceptFocus;
    // A Wayland compositor's X window manager may place X windows itself
    // (weston does, ignoring where the program puts them); windows out of
    // its hands stand where they are put.
    if (QGuiApplication::platformName() == u"xcb" && !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        flags |= Qt::X11BypassWindowManagerHint;
    w->setWindowFlags(flags);
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setAttribute(Qt::WA_TranslucentBackground);
    w->setAttribute(Qt::WA_NoSystemBackground);
}

void goWith(QWidget *w, QWidget *character)
{
    // Does its work only on Wayland. There w becomes a popup that the compositor keeps beside the
    // character.
    if (ownPlacement() || !QGuiApplication::platformName().startsWith(u"wayland"))
        return;
    // A tool tip with a parent is shown by Qt as a popup of the parent's
    // surface, at its place relative to the parent: where the character is.
    if (w->windowType() != Qt::ToolTip) {
        const bool shown = w->isVisible();
        w->hide();
        // Changing window flags hides a widget, so the earlier visibility is restored by hand.
        w->setWindowFlags(Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
        if (shown)
            w->show();
    }
    // winId() forces both native windows to exist, so windowHandle() below is not null.
    character->winId();
    w->winId();
    // The transient parent is set only while hidden, so the popup is mapped afresh against its new
    // parent.
    if (w->windowHandle()->transientParent() != character->windowHandle()) {
        const bool shown = w->isVisible();
        w->hide();
        w->windowHandle()->setTransientParent(character->windowHandle());
        if (shown)
            w->show();
    }
}

QRect companionGeometry(QWidget *character)
{
    // Where the program places windows, the widget geometry is already on screen. Otherwise the
    // QWindow position is the one the platform reports.
    if (ownPlacement() || !character->windowHandle())
        return character->geometry();
    // The compositor decides where it stands; Qt keeps it at the origin, and
    // a popup's place is told relative to its parent's.
    return QRect(character->windowHandle()->position(), character->size());
}

void Outline::set(const QRegion &shape, bool composited)
{
    wanted_ = shape;
    // When composited, the first shape and any shape that loses no pixel of the current mask are
    // applied directly. If pixels would be lost (an arm lowered), the mask becomes the union of
    // old and new, so the new picture is never clipped before it is drawn. The cut to the exact
    // shape waits for painted().
    if (composited && !given_.isEmpty() && !(given_ - shape).isEmpty()) {
        // Grown now where it grows; cut once the picture is painted.
        give(given_ | shape);
        pending_ = true;
        return;
    }
    // Without a compositor, or when nothing shrinks, the shape applies at once and any waiting cut
    // is dropped.
    pending_ = false;
    give(shape);
}

void Outline::painted()
{
    // Called at the end of every paint.
    if (!pending_)
        return;
    pending_ = false;
    // After the picture has gone out to the server, not before: the cut
    // is sent once this paint has been flushed.
    QTimer::singleShot(0, window_, [this] {
        if (!pending_)
            give(wanted_);
    });
}

void Outline::apply()
{
    // Does nothing until a native window exists, which is why the show events call apply() again.
    if (QWindow *w = window_->windowHandle())
        w->setMask(given_);
}

void Outline::give(const QRegion &shape)
{
    given_ = shape;
    apply();
}

// ================================================================ character

CharacterWindow::CharacterWindow(const QString &title)
{
    makeFloating(this);
    setObjectName(QStringLiteral("CharacterWindow"));
    setWindowTitle(title);
    // Read once here: it picks the mask thresholds for the window's whole life.
    translucent_ = compositorRunning();
}

void CharacterWindow::setFrame(const QImage &frame, const QRect &changed)
{
    // An equal cacheKey means the same image data, so nothing changed.
    if (!frame_.isNull() && frame.cacheKey() == frame_.cacheKey())
        return;
    // A partial repaint is allowed only for a given rectangle, an unchanged size and a device
    // pixel ratio of 1. Only then do changed rectangle and window pixels line up.
    const bool part = !changed.isNull() && !frame_.isNull() && frame.size() == frame_.size()
                      && frame.devicePixelRatio() == 1.0 && frame_.devicePixelRatio() == 1.0;
    if (frame.size() != frame_.size())
        resize(frame.deviceIndependentSize().toSize());
    frame_ = frame;
    if (part)
        update(changed);
    else
        update();
    if (!windowSystem())
        return;
    // The outline as the window's shape: clicks fall through the empty
    // parts, and without a compositor no black shows around the figure.
    const int threshold = translucent_ ? 8 : 110;
    // A compositor blends faint edge pixels, so alpha 8 and up counts as shape. Without one,
    // half-clear pixels would show black, so only alpha 110 of 255 and up is kept. Up to eight
    // shapes are cached by cacheKey, the latest used at the front, so repeating animation frames
    // skip the alpha scan.
    for (int i = 0; i < shapes_.size(); ++i)
        if (shapes_.at(i).first == frame.cacheKey()) {
            shapes_.move(i, 0);
            outline_.set(shapes_.first().second, translucent_);
            return;
        }
    QRegion shape;
    // For a partial change, only the changed rectangle is scanned again and patched into the
    // previous shape.
    if (part && !outline_.shape().isEmpty()) {
        shape = (outline_.shape() - QRegion(changed)) | alphaRegion(frame, threshold, changed);
        // A one-pixel region stands in for an empty shape, so a mask is always handed over.
        if (shape.isEmpty())
            shape = QRegion(0, 0, 1, 1);
    } else {
        shape = alphaRegion(frame, threshold);
    }
    shapes_.prepend({frame.cacheKey(), shape});
    if (shapes_.size() > 8)
        shapes_.removeLast();
    outline_.set(shape, translucent_);
}

namespace {

// Tells each character window whether other windows cover it wholly. The
// server's own visibility events are no use here: a window with an alpha
// channel is redirected by the server, and never reported covered. So the
// windows stacked above it are looked at whenever one of the screen's
// windows is mapped, unmapped, moved or restacked (a quarter of a second
// later, once for a burst of them).
class CoverWatch : public QAbstractNativeEventFilter {
public:
    // Created on first use and never destroyed; it serves every character window for the whole
    // run.
    static CoverWatch &instance()
    {
        static CoverWatch *w = new CoverWatch;
        return *w;
    }
    // Without an X connection no window is watched.
    void watch(CharacterWindow *w)
    {
        if (!connection())
            return;
        if (!installed_) {
            installed_ = true;
            xcb_connection_t *c = connection();
            const xcb_window_t root = rootWindow();
            // Added to what Qt already asks of the root window.
            if (auto *a = xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, root), nullptr)) {
                // your_event_mask holds what this client already selected on the root, so Qt's
                // bits are kept. Substructure notify adds the map, unmap, configure and circulate
                // events of all top-level windows.
                const uint32_t mask = a->your_event_mask | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
                free(a);
                xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
                xcb_flush(c);
            }
            qApp->installNativeEventFilter(this);
            timer_.setSingleShot(true);
            timer_.setInterval(250);
            // One check 250 ms after the first event of a burst. Events during that wait do not
            // restart the timer.
            QObject::connect(&timer_, &QTimer::timeout, qApp, [this] { check(); });
        }
        windows_.append(w);
        timer_.start();
    }
    bool nativeEventFilter(const QByteArray &type, void *message, qintptr *) override
    {
        if (type != "xcb_generic_event_t")
            return false;
        // The top bit marks events sent by another client and is masked off so they match too.
        switch (static_cast<xcb_generic_event_t *>(message)->response_type & 0x7f) {
        case XCB_MAP_NOTIFY: case XCB_UNMAP_NOTIFY: case XCB_CONFIGURE_NOTIFY: case XCB_CIRCULATE_NOTIFY:
            if (!timer_.isActive())
                timer_.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Null when Qt does not run on X11.
    static xcb_connection_t *connection()
    {
        auto *x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
        return x11 ? x11->connection() : nullptr;
    }
    static xcb_window_t rootWindow()
    {
        return xcb_setup_roots_iterator(xcb_get_setup(connection())).data->root;
    }
    // The child of the root that holds w (w itself, or a window manager's frame).
    static xcb_window_t topOf(xcb_window_t w)
    {
        // Climbs parents until the root's child is reached. More than eight levels, or a failed
        // query, gives XCB_NONE.
        xcb_connection_t *c = connection();
        const xcb_window_t root = rootWindow();
        for (int depth = 0; depth < 8; ++depth) {
            auto *t = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
            if (!t)
                return XCB_NONE;
            const xcb_window_t parent = t->parent;
            free(t);
            if (parent == root || parent == XCB_NONE)
                return w;
            w = parent;
        }
        return XCB_NONE;
    }
    // Windows already deleted are null in their QPointer and are dropped first.
    void check()
    {
        windows_.removeAll(nullptr);
        if (windows_.isEmpty())
            return;
        xcb_connection_t *c = connection();
        auto *tree = xcb_query_tree_reply(c, xcb_query_tree(c, rootWindow()), nullptr);
        if (!tree)
            return;
        // The root's children come bottom-most first, so every index above a window's index lies
        // above it in the stack.
        const xcb_window_t *kids = xcb_query_tree_children(tree);
        const int n = xcb_query_tree_children_length(tree);
        // Every shown window's rectangle, bottom to top, asked all at once.
        std::vector<xcb_get_window_attributes_cookie_t> attrs(static_cast<size_t>(n));
        std::vector<xcb_get_geometry_cookie_t> geoms(static_cast<size_t>(n));
        // All requests go out before any reply is awaited, which costs one round trip instead of
        // two per window.
        for (int i = 0; i < n; ++i) {
            attrs[size_t(i)] = xcb_get_window_attributes(c, kids[i]);
            geoms[size_t(i)] = xcb_get_geometry(c, kids[i]);
        }
        std::vector<QRect> rects(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i) {
            auto *a = xcb_get_window_attributes_reply(c, attrs[size_t(i)], nullptr);
            auto *g = xcb_get_geometry_reply(c, geoms[size_t(i)], nullptr);
            // Only viewable input-output windows can cover anything. Others keep an empty
            // rectangle, and the border counts on both sides.
            if (a && g && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
                rects[size_t(i)] = QRect(g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width);
            free(a);
            free(g);
        }
        for (const QPointer<CharacterWindow> &w : std::as_const(windows_)) {
            if (!w || !w->isVisible()) {
                if (w)
                    w->setCovered(false);
                continue;
            }
            const xcb_window_t top = topOf(xcb_window_t(w->winId()));
            int at = -1;
            for (int i = 0; i < n; ++i)
                if (kids[i] == top)
                    at = i;
            QRegion above;
            // Bounding rectangles only: a shaped or see-through window above still counts as
            // covering its whole rectangle.
            for (int i = at + 1; at >= 0 && i < n; ++i)
                above += rects[size_t(i)];
            const QRect mine = at >= 0 ? rects[size_t(at)] : QRect();
            // Covered only when the own rectangle is not empty and lies wholly inside the union
            // above. A frame not found leaves at -1, an empty rectangle, and so not covered.
            w->setCovered(!mine.isEmpty() && (QRegion(mine) - above).isEmpty());
        }
        // kids points into tree, so tree is freed only after the last use.
        free(tree);
    }

    bool installed_ = false;
    QTimer timer_;
    QList<QPointer<CharacterWindow>> windows_;
};

} // namespace

void CharacterWindow::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    // The mask set before the native window existed is applied now.
    outline_.apply();
    // Only on X11, and once per window.
    if (!watchingCover_ && QGuiApplication::platformName() == u"xcb") {
        watchingCover_ = true;
        CoverWatch::instance().watch(this);
    }
}

void CharacterWindow::hideEvent(QHideEvent *e)
{
    QWidget::hideEvent(e);
    // A hidden window is reported as not covered.
    setCovered(false);
}

void CharacterWindow::setCovered(bool covered)
{
    // Emits only on a real change.
    if (covered_ == covered)
        return;
    covered_ = covered;
    emit coveredChanged();
}

QRegion alphaRegion(const QImage &frame, int threshold, const QRect &area)
{
    // The shape is in the window's own units, whatever the picture's density.
    const double dpr = frame.devicePixelRatio();
    // A high-density picture is scaled to logical size first, so the region is in window pixels.
    if (dpr != 1.0) {
        QImage logical = frame.scaled(frame.deviceIndependentSize().toSize(), Qt::IgnoreAspectRatio,
                                      Qt::SmoothTransformation);
        logical.setDevicePixelRatio(1.0);
        return alphaRegion(logical, threshold);
    }
    const QRect r = area.isNull() ? frame.rect() : (area & frame.rect());
    if (r.isEmpty())
        return QRegion();
    // One bit per pixel: bit x&7 of byte x>>3 in each row, with colour 1 marking pixels at or
    // above the threshold.
    QImage mono(r.size(), QImage::Format_MonoLSB);
    mono.setColor(0, 0xffffffff);
    mono.setColor(1, 0xff000000);
    mono.fill(0);
    for (int y = 0; y < r.height(); ++y) {
        // Pixels are read as 32-bit QRgb, so the frame must be in a 32-bit format.
        const QRgb *row = reinterpret_cast<const QRgb *>(frame.constScanLine(r.top() + y)) + r.left();
        uchar *out = mono.scanLine(y);
        for (int x = 0; x < r.width(); ++x)
            if (qAlpha(row[x]) >= threshold)
                out[x >> 3] |= uchar(1 << (x & 7));
    }
    // The bitmap starts at the area's corner and is moved back to frame coordinates.
    const QRegion shape = QRegion(QBitmap::fromImage(mono)).translated(r.topLeft());
    // An area result may be empty, and the caller handles that. A whole-frame result is never
    // empty.
    if (!area.isNull())
        return shape;
    return shape.isEmpty() ? QRegion(0, 0, 1, 1) : shape;
}

void CharacterWindow::paintEvent(QPaintEvent *e)
{
    // Whole where asked: the picture's clear pixels too, so that nothing of
    // the picture before stays behind.
    QPainter p(this);
    // Source mode copies clear pixels as well, erasing the previous frame instead of blending over
    // it.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect r = e->rect();
    // The exposed rectangle in frame pixels: at ratio 2, (10,10 20x20) is read from (20,20 40x40).
    const QRectF from = QRectF(r.topLeft() * frame_.devicePixelRatio(), r.size() * frame_.devicePixelRatio());
    p.drawImage(QRectF(r), frame_, from);
    outline_.painted();
}

bool CharacterWindow::opaqueAt(QPoint p) const
{
    const QPoint px = (QPointF(p) * frame_.devicePixelRatio()).toPoint();
    // The same alpha 8 as the composited outline. Points outside the picture are not opaque.
    return frame_.valid(px) && qAlpha(frame_.pixel(px)) >= 8;
}

namespace {
int buttonNumber(Qt::MouseButton b)
{
    // Left is 1, right is 2, any other button 4.
    return b == Qt::LeftButton ? 1 : b == Qt::RightButton ? 2 : 4;
}
} // namespace

void CharacterWindow::mousePressEvent(QMouseEvent *e)
{
    // Any pointer event after a compositor-run move means that move is over.
    endSystemMove(e->globalPosition().toPoint());
    // Presses on clear pixels, and a second button while one is held, are ignored.
    if (!opaqueAt(e->position().toPoint()) || pressed_ != Qt::NoButton) {
        e->ignore();
        return;
    }
    pressed_ = e->button();
    pressGlobal_ = e->globalPosition().toPoint();
    pressWindow_ = pos();
    dragging_ = false;
}

void CharacterWindow::mouseMoveEvent(QMouseEvent *e)
{
    endSystemMove(e->globalPosition().toPoint());
    // The left and the right button both move the character.
    if (pressed_ != Qt::LeftButton && pressed_ != Qt::RightButton)
        return;
    const QPoint delta = e->globalPosition().toPoint() - pressGlobal_;
    // A drag starts once the pointer has gone the platform's drag distance in Manhattan length
    // from the press.
    if (!dragging_ && delta.manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        // Where the window cannot move itself, the compositor moves it for
        // the user, and keeps the pointer until the button is let go.
        if (!ownPlacement() && windowHandle() && windowHandle()->startSystemMove()) {
            // The compositor keeps the pointer during its move, so no release will come. The
            // button and modifiers are kept for endSystemMove to report.
            systemMove_ = pressed_;
            systemMoveMods_ = e->modifiers();
            pressed_ = Qt::NoButton;
            dragging_ = false;
            return;
        }
    }
    if (dragging_)
        move(pressWindow_ + delta);
}

void CharacterWindow::mouseReleaseEvent(QMouseEvent *e)
{
    // Only the release of the button that started the sequence counts.
    if (e->button() != pressed_)
        return;
    const int button = buttonNumber(pressed_);
    const QPoint global = e->globalPosition().toPoint();
    pressed_ = Qt::NoButton;
    const bool dragged = dragging_, doubled = doubled_;
    dragging_ = false;
    doubled_ = false;
    // A drag reports where it ended. A release that ends a double click gives no single click. A
    // right click also asks for the menu.
    if (dragged) {
        emit dragCompleted(button, e->modifiers(), global);
    } else if (!doubled) {
        emit clicked(button, e->modifiers(), global);
        if (button == 2)
            emit menuRequested(global);
    }
}

void CharacterWindow::enterEvent(QEnterEvent *e)
{
    // The pointer comes back to the window once the compositor's move is over.
    endSystemMove(e->globalPosition().toPoint());
    QWidget::enterEvent(e);
}

void CharacterWindow::endSystemMove(QPoint global)
{
    if (systemMove_ == Qt::NoButton)
        return;
    const int button = buttonNumber(systemMove_);
    systemMove_ = Qt::NoButton;
    // Reports the compositor's move as a finished drag with the modifiers held when it began.
    emit dragCompleted(button, systemMoveMods_, global);
}

void CharacterWindow::moveEvent(QMoveEvent *)
{
    emit moved();
}

void CharacterWindow::mouseDoubleClickEvent(QMouseEvent *e)
{
    if (!opaqueAt(e->position().toPoint()))
        return;
    // Marks the sequence so the release that follows is not also a click.
    doubled_ = true;
    emit doubleClicked(buttonNumber(e->button()), e->modifiers(), e->globalPosition().toPoint());
}

// ================================================================ balloon

namespace {
// Fixed balloon width, inner padding, tail height and the number of lines shown at once.
constexpr int kBalloonWidth = 250;
constexpr int kPad = 10;
constexpr int kTail = 14;
constexpr int kMaxLines = 5;
}  // namespace

Balloon::Balloon()
{
    makeFloating(this);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setObjectName(QStringLiteral("Balloon"));
    QFont f = font();
    f.setPointSize(10);
    setFont(f);
}

void Balloon::setText(const QString &text, bool thought)
{
    // Runs of white space become single blanks, which the layout and the highlight mapping both
    // rely on. A new text clears the highlight and scrolls back to the first line.
    text_ = text.simplified();
    thought_ = thought;
    hlFrom_ = hlTo_ = -1;
    firstLine_ = 0;
    layoutText();
}

void Balloon::layoutText()
{
    lines_.clear();
    const QFontMetrics fm(font());
    const int maxW = kBalloonWidth - 2 * kPad;
    // Word by word; a word wider than a line is cut where it overflows.
    const int n = int(text_.size());
    // Each line is a character range [from, to) that ends before the blanks between words. width
    // is the advance of the words placed so far.
    int from = 0, end = 0, width = 0;
    const int space = fm.horizontalAdvance(u' ');
    int i = 0;
    while (i < n) {
        int j = i;
        while (j < n && text_.at(j) != u' ')
            ++j;
        const int w = fm.horizontalAdvance(text_.mid(i, j - i));
        // The next word does not fit after a blank, so the line is closed and the word starts a
        // new one.
        if (end > from && width + space + w > maxW) {
            lines_.append({from, end});
            from = end = i;
            width = 0;
        }
        // Only at the start of a line can a word be too wide on its own. It is then cut into
        // pieces that fit.
        if (end == from && w > maxW) {
            // A long run without blanks: as many characters as fit.
            int k = i + 1;
            // k starts one past i, so each piece holds at least one character and the loop always
            // advances.
            while (k < j && fm.horizontalAdvance(text_.mid(i, k - i + 1)) <= maxW)
                ++k;
            lines_.append({i, k});
            from = i = end = k;
            width = 0;
            continue;
        }
        width += (end > from ? space : 0) + w;
        end = j;
        i = j;
        // Skips the blanks before the next word.
        while (i < n && text_.at(i) == u' ')
            ++i;
    }
    if (end > from)
        lines_.append({from, end});
    // Width never goes below 60, and height counts one to five lines. Thought balloons add room
    // for the cloud's bumps. For 3 lines at 16 px spacing the window is 3*16+20 = 68 high, plus
    // the tail's 18.
    int widest = 60;
    for (const Line &l : lines_)
        widest = std::max(widest, fm.horizontalAdvance(text_.mid(l.from, l.to - l.from)));
    const int shown = std::min<int>(kMaxLines, int(std::max<qsizetype>(1, lines_.size())));
    const int bw = widest + 2 * kPad + (thought_ ? 28 : 0);
    const int bh = shown * fm.lineSpacing() + 2 * kPad + (thought_ ? 22 : 0);
    resize(bw, bh + kTail + 4);
}

void Balloon::setHighlight(int position, int length)
{
    // espeak counts characters from 1 in the text it was given; the balloon
    // shows that text with its blanks simplified, close enough to map 1:1
    // for ordinary sentences.
    hlFrom_ = position > 0 ? position - 1 : -1;
    hlTo_ = position > 0 ? position - 1 + length : -1;
    // Position 7 with length 5 gives the range [6, 11). The line it falls in includes the blank
    // after that line's end.
    if (hlFrom_ >= 0) {
        for (int l = 0; l < lines_.size(); ++l)
            if (hlFrom_ >= lines_[l].from && hlFrom_ < std::max(lines_[l].to, lines_[l].from + 1) + 1) {
                if (l < firstLine_ || l >= firstLine_ + kMaxLines)
                    firstLine_ = std::max(0, std::min(l, int(lines_.size()) - kMaxLines));
                break;
            }
    }
    update();
}

void Balloon::placeNear(QPoint anchor, const QRect &character, bool onScreen)
{
    // The anchor sits a third of the way in from the balloon's left edge. The balloon stands above
    // the character, overlapping it by 6 pixels.
    int x = anchor.x() - width() / 3;
    tailDown_ = true;
    int y = character.top() - height() + 6;
    if (onScreen) {
        QScreen *screen = QGuiApplication::screenAt(anchor);
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        const QRect avail = screen ? screen->availableGeometry() : QRect(0, 0, 1280, 1024);
        // If there is no room above, the balloon goes below the character with its tail pointing
        // up.
        tailDown_ = character.top() - height() >= avail.top();
        y = tailDown_ ? y : character.bottom() - 6;
        // The max() keeps clamp's bounds ordered when the balloon is wider or taller than the
        // available area.
        x = std::clamp(x, avail.left(), std::max(avail.left(), avail.right() - width()));
        y = std::clamp(y, avail.top(), std::max(avail.top(), avail.bottom() - height()));
    }
    // The tail stays at least 18 pixels from either side, clear of the rounded corners.
    tailX_ = std::clamp(anchor.x() - x, 18, width() - 18);
    // A popup shown stays where it was first put: it is put anew.
    const bool again = !onScreen && isVisible() && pos() != QPoint(x, y);
    // A popup on Wayland keeps its first place, so a shown balloon is hidden and shown again to be
    // moved.
    if (again)
        hide();
    move(x, y);
    reshape();
    update();
    if (again)
        show();
}

QPainterPath Balloon::outline() const
{
    // The body leaves kTail+4 pixels for the tail, below it or above it.
    const int bodyH = height() - kTail - 4;
    const QRect body(1, tailDown_ ? 1 : kTail + 3, width() - 2, bodyH);
    QPainterPath path;
    if (thought_) {
        // A cloud: a rounded body with bumps all round it.
        const QRectF core = QRectF(body).adjusted(7, 7, -7, -7);
        path.addRoundedRect(core, 14, 14);
        const double r = 9;
        auto bump = [&](double x, double y) {
            QPainterPath c;
            c.addEllipse(QPointF(x, y), r, r);
            path = path.united(c);
        };
        // At least two spaces between bumps across and one down. A core 236 wide gets 13, that is
        // 14 bumps on top and on the bottom.
        const int across = std::max(2, int(core.width() / 17));
        for (int i = 0; i <= across; ++i) {
            const double x = core.left() + 4 + (core.width() - 8) * i / across;
            bump(x, core.top() + 2);
            bump(x, core.bottom() - 2);
        }
        const int down = std::max(1, int(core.height() / 16));
        for (int i = 0; i <= down; ++i) {
            const double y = core.top() + 4 + (core.height() - 8) * i / down;
            bump(core.left() + 2, y);
            bump(core.right() - 2, y);
        }
        // Little bubbles towards the character.
        const int by = tailDown_ ? body.bottom() : body.top();
        const int dir = tailDown_ ? 1 : -1;
        // Two shrinking ellipses lead from the cloud towards the anchor.
        path.addEllipse(QPointF(tailX_ - 6, by + dir * 6), 5, 4);
        path.addEllipse(QPointF(tailX_ - 1, by + dir * 14), 3, 2.5);
    } else {
        path.addRoundedRect(body, 12, 12);
        QPainterPath tail;
        const int by = tailDown_ ? body.bottom() - 1 : body.top() + 1;
        const int tip = tailDown_ ? height() - 2 : 1;
        // Two quadratic curves from the body meet at a tip on the window's edge above the anchor.
        tail.moveTo(tailX_ - 12, by);
        tail.quadTo(tailX_ - 4, (by + tip) / 2, tailX_ + 2, tip);
        tail.quadTo(tailX_ + 2, (by + tip) / 2, tailX_ + 8, by);
        tail.closeSubpath();
        path = path.united(tail);
    }
    return path;
}

void Balloon::reshape()
{
    path_ = outline();
    // The outline is drawn off screen only to derive the window mask from its alpha.
    QImage img(size(), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    // The 2-pixel stroke makes the mask a little wider than the 1.5-pixel pen drawn in paintEvent,
    // so the border is not clipped.
    p.setPen(QPen(Qt::black, 2));
    p.setBrush(Qt::black);
    p.drawPath(path_);
    p.end();
    if (!windowSystem())
        return;
    // Painting is not cut to the outline: a smaller balloon clears what the
    // one before it left.
    const bool composited = compositorRunning();
    // The same thresholds as the character window, with the compositor checked anew on each
    // reshape.
    outline_.set(alphaRegion(img, composited ? 8 : 110), composited);
}

void Balloon::showEvent(QShowEvent *e)
{
    QWidget::showEvent(e);
    outline_.apply();
}

void Balloon::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QFontMetrics fm(font());
    const QPainterPath &path = path_;
    const int bodyH = height() - kTail - 4;
    const QRect body(1, tailDown_ ? 1 : kTail + 3, width() - 2, bodyH);
    // The whole window is cleared first, so text and outline of the previous balloon leave nothing
    // behind.
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(rect(), Qt::transparent);
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    p.setBrush(QColor(255, 255, 236));
    p.drawPath(path);

    QFont f = font();
    f.setItalic(thought_);
    p.setFont(f);
    const int left = body.left() + kPad + (thought_ ? 14 : 0);
    int y = body.top() + kPad + (thought_ ? 11 : 0) + fm.ascent();
    // Lines from firstLine_ on, at most kMaxLines of them.
    for (int l = firstLine_; l < lines_.size() && l < firstLine_ + kMaxLines; ++l) {
        const Line &line = lines_[l];
        const QString s = text_.mid(line.from, line.to - line.from);
        // The highlight is drawn under the part of the marked range that falls on this line. Its x
        // positions are the advances of the text before its two ends.
        if (hlFrom_ >= 0 && hlTo_ > line.from && hlFrom_ < line.to) {
            const int a = std::max(hlFrom_, line.from) - line.from;
            const int b = std::min(hlTo_, line.to) - line.from;
            const int x0 = left + fm.horizontalAdvance(s.left(a));
            const int x1 = left + fm.horizontalAdvance(s.left(b));
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(255, 214, 92));
            p.drawRoundedRect(QRectF(x0 - 2, y - fm.ascent() - 1, x1 - x0 + 4, fm.height() + 2), 3, 3);
        }
        p.setPen(QColor(20, 20, 30));
        p.drawText(left, y, s);
        y += fm.lineSpacing();
    }
    outline_.painted();
}

// ================================================================ gallery

PuppetPreview::PuppetPreview(PuppetPtr puppet, QWidget *parent) : QWidget(parent), puppet_(std::move(puppet))
{
    // Animation names are read once here. The 50 ms timer below repaints about twenty times a
    // second.
    names_ = puppet_->animationNames();
    // Each preview starts somewhere else, so the gallery is not in step.
    if (!names_.isEmpty())
        animIndex_ = int(QRandomGenerator::global()->bounded(quint32(names_.size())));
    setFixedSize(130, 150);
    started_.start();
    startTimer(50);
}

void PuppetPreview::timerEvent(QTimerEvent *)
{
    update();
}

void PuppetPreview::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(236, 240, 248));
    if (names_.isEmpty())
        return;
    const Animation *a = puppet_->animation(names_.at(animIndex_ % names_.size()));
    int ms = int(started_.elapsed());
    // After an animation's duration plus a 900 ms pause, or when the name gives no animation, the
    // preview moves on to the next name and starts it from zero.
    if (!a || ms > a->durationMs() + 900) {
        animIndex_ = (animIndex_ + 1) % int(names_.size());
        started_.restart();
        ms = 0;
        a = puppet_->animation(names_.at(animIndex_));
    }
    Pose pose = puppet_->poseAt(*a, puppet_->restPose(), ms);
    // A held animation shows its last pose for 500 ms, then goes back to the rest pose for the
    // rest of the pause.
    if (a->hold && ms > a->durationMs() + 500)
        pose = puppet_->restPose();
    // One scale fits the puppet into the widget, leaving 10 pixels across and 24 down for the name
    // label. A puppet 100 wide in the 130-wide widget may scale up to 1.2.
    const double s = std::min((width() - 10.0) / puppet_->size.width(), (height() - 24.0) / puppet_->size.height());
    p.translate((width() - puppet_->size.width() * s) / 2, 2);
    puppet_->paint(p, pose, s);
    p.resetTransform();
    p.setPen(QColor(90, 90, 110));
    QFont f = font();
    f.setPointSize(8);
    p.setFont(f);
    p.drawText(QRect(0, height() - 18, width(), 16), Qt::AlignCenter, a->name);
}
