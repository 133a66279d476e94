#include "character/apartar.h"

#include "character/service/agent.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QWidget>

#include <limits>

Apartador::Apartador(std::function<AgentCharacter *()> personaje, QWidget *principal, QObject *parent)
    : QObject(parent), personaje_(std::move(personaje)), principal_(principal)
{
    // Many windows move at once (a dialog placed by the window manager, the
    // character walking): one look once they have.
    pendiente_.setSingleShot(true);
    pendiente_.setInterval(0);
    connect(&pendiente_, &QTimer::timeout, this, [this] { revisar(); });
    qApp->installEventFilter(this);
}

Apartador::~Apartador()
{
    qApp->removeEventFilter(this);
}

bool Apartador::eventFilter(QObject *o, QEvent *e)
{
    switch (e->type()) {
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Move:
    case QEvent::Resize:
        if (o->isWidgetType() && static_cast<QWidget *>(o)->isWindow() && !pendiente_.isActive())
            pendiente_.start();
        break;
    default:
        break;
    }
    return false;
}

bool Apartador::tapa(const QWidget *w) const
{
    if (w == principal_ || !w->isVisible() || w->isMinimized())
        return false;
    // Dialogs, boxes and windows of their own; never menus, tips, nor the
    // character's own windows (which are tool windows).
    switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
        return true;
    default:
        return false;
    }
}

QList<QRect> Apartador::ventanas() const
{
    QList<QRect> out;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (tapa(w))
            out << w->frameGeometry();
    return out;
}

QRect Apartador::globo() const
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("Balloon") && w->isVisible())
            return w->geometry();
    return QRect();
}

QPoint Apartador::sitiolibre(const QRect &casa, const QList<QRect> &ventanas, const QRect &pantalla)
{
    QList<QRect> obstaculos;
    for (const QRect &v : ventanas)
        obstaculos << v.adjusted(-kMargen, -kMargen, kMargen, kMargen);
    auto libre = [&](const QRect &r) {
        if (!pantalla.contains(r))
            return false;
        for (const QRect &o : obstaculos)
            if (o.intersects(r))
                return false;
        return true;
    };
    if (libre(casa))
        return casa.topLeft();
    // Beside each window, keeping the other axis where it was (or pushed back
    // onto the screen), and the screen's corners.
    const int w = casa.width(), h = casa.height();
    auto dentro = [&](QPoint p) {
        p.setX(std::clamp(p.x(), pantalla.left(), std::max(pantalla.left(), pantalla.right() - w + 1)));
        p.setY(std::clamp(p.y(), pantalla.top(), std::max(pantalla.top(), pantalla.bottom() - h + 1)));
        return p;
    };
    QList<QPoint> candidatos;
    for (const QRect &o : obstaculos) {
        candidatos << QPoint(o.left() - w, casa.y()) << QPoint(o.right() + 1, casa.y())
                   << QPoint(casa.x(), o.top() - h) << QPoint(casa.x(), o.bottom() + 1);
        candidatos << QPoint(o.left() - w, o.top() - h) << QPoint(o.right() + 1, o.top() - h)
                   << QPoint(o.left() - w, o.bottom() + 1) << QPoint(o.right() + 1, o.bottom() + 1);
    }
    candidatos << pantalla.topLeft() << QPoint(pantalla.right() - w + 1, pantalla.top())
               << QPoint(pantalla.left(), pantalla.bottom() - h + 1)
               << QPoint(pantalla.right() - w + 1, pantalla.bottom() - h + 1);
    QPoint mejor;
    bool hay = false;
    int distancia = std::numeric_limits<int>::max();
    for (const QPoint &c : candidatos) {
        for (const QPoint &p : {c, dentro(c)}) {
            const QRect r(p, casa.size());
            const int d = (p - casa.topLeft()).manhattanLength();
            if (d < distancia && libre(r)) {
                mejor = p;
                distancia = d;
                hay = true;
            }
        }
    }
    return hay ? mejor : QPoint(std::numeric_limits<int>::min(), std::numeric_limits<int>::min());
}

void Apartador::revisar()
{
    AgentCharacter *c = personaje_ ? personaje_() : nullptr;
    if (c != apartadode_) {
        // Another character (or none): what was known of the old one goes.
        apartadode_ = c;
        apartado_ = false;
    }
    if (!c)
        return;
    const QPoint ahora(c->Left(), c->Top());
    if (!apartado_)
        casa_ = ahora;
    else if (ahora != puesto_) {
        // Moved by the user while aside: that is where it belongs now.
        casa_ = ahora;
        apartado_ = false;
    }
    // What must stay clear: the character and its balloon, as they would
    // stand at home.
    QRect zona(casa_, QSize(c->Width(), c->Height()));
    const QRect g = globo();
    if (g.isValid())
        zona |= g.translated(casa_ - ahora);
    QScreen *s = QGuiApplication::screenAt(zona.center());
    if (!s)
        s = QGuiApplication::primaryScreen();
    if (!s)
        return;
    QPoint destino = casa_;
    const QPoint sitio = sitiolibre(zona, ventanas(), s->availableGeometry());
    if (sitio.x() == std::numeric_limits<int>::min()) {
        // No room beside the windows on this screen: out of sight past its
        // edge until they close, its speech and its queue untouched.
        destino = QPoint(s->virtualGeometry().right() + kMargen + 1, casa_.y());
    } else {
        destino = casa_ + (sitio - zona.topLeft());
    }
    if (destino == ahora) {
        apartado_ = destino != casa_;
        puesto_ = destino;
        return;
    }
    c->setLeft(destino.x());
    c->setTop(destino.y());
    apartado_ = destino != casa_;
    puesto_ = destino;
}
