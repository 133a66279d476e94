/*
 * Implements the controls and layout helpers declared in controls.h. TRadioGroup keeps its own
 * index and drives a non-exclusive QButtonGroup, so that no button at all may be checked; a user
 * click passes through setItemIndex, so cambiado comes before clicked. TUpDown steps from whatever
 * number its edit box shows, wraps or clamps, then writes the result back and emits changed. The
 * free functions build sliders, radio groups, labels and layouts, and give a combo box's edit box
 * and drop-down list accessible names, with mnemonic ampersands removed.
 */
#include "kit/controls.h"

#include <QButtonGroup>
#include <QAbstractItemView>
#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QToolButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QVBoxLayout>

TRadioGroup::TRadioGroup(const QString &caption, const QStringList &items, QWidget *parent)
    : QGroupBox(caption, parent), group_(new QButtonGroup(this))
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(6, 2, 6, 2);
    lay->setSpacing(0);
    // An exclusive group cannot have every button unchecked. With exclusion off, setItemIndex does
    // the unchecking itself, so each button also needs auto-exclusion off.
    group_->setExclusive(false);  // so that "no item" can be shown
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        b->setAutoExclusive(false);
        group_->addButton(b, i);
        lay->addWidget(b);
    }
    // The id is the item's position given to addButton. A click on the checked item toggles it off
    // in a non-exclusive group, and setItemIndex checks it again.
    connect(group_, &QButtonGroup::idClicked, this, [this](int id) {
        setItemIndex(id);
        emit clicked();
    });
}

int TRadioGroup::count() const { return group_->buttons().size(); }

QString TRadioGroup::itemText(int i) const
{
    auto *b = group_->button(i);
    return b ? b->text() : QString();
}

void TRadioGroup::setItemIndex(int i)
{
    // Out-of-range values are pulled back: with 3 items, 7 becomes 2 and -5 becomes -1. With no
    // items, count() - 1 is -1.
    if (i < -1) i = -1;
    if (i >= count()) i = count() - 1;
    // Every button is re-synced on each call, but cambiado fires only when the index really moved.
    const bool otro = i != index_;
    index_ = i;
    for (auto *b : group_->buttons())
        b->setChecked(group_->id(b) == i);
    if (otro)
        emit cambiado();
}

TUpDown::TUpDown(QLineEdit *associate, int min, int max, QWidget *parent)
    : QWidget(parent), edit_(associate), min_(min), max_(max), position_(min)
{
    auto *lay = new QVBoxLayout(this);
    lay->setContentsMargins(0, 0, 0, 0);
    lay->setSpacing(0);
    auto *up = new QToolButton(this);
    auto *down = new QToolButton(this);
    up->setArrowType(Qt::UpArrow);
    down->setArrowType(Qt::DownArrow);
    up->setAccessibleName(QStringLiteral("Aumentar"));
    down->setAccessibleName(QStringLiteral("Disminuir"));
    up->setAutoRepeat(true);
    down->setAutoRepeat(true);
    for (auto *b : {up, down}) {
        b->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        lay->addWidget(b);
    }
    connect(up, &QToolButton::clicked, this, [this] { step(1); });
    connect(down, &QToolButton::clicked, this, [this] { step(-1); });
}

void TUpDown::setPosition(int p)
{
    // std::clamp needs min_ not above max_. changed is emitted even when the value stays the same.
    position_ = std::clamp(p, min_, max_);
    if (edit_) edit_->setText(QString::number(position_));
    emit changed(position_);
}

void TUpDown::step(int delta)
{
    // The box may have been typed into: start from what it shows.
    bool ok = false;
    // Empty or non-numeric text leaves ok false, and so does a null edit box, so cur falls back to
    // position_. If the box shows " 12 " and delta is 1, the next value is 13.
    int cur = edit_ ? edit_->text().trimmed().toInt(&ok) : position_;
    if (!ok) cur = position_;
    int next = cur + delta;
    // With a range of 0..9, stepping up from 9 gives 0 and stepping down from 0 gives 9. Without
    // wrap, setPosition clamps these to 9 and 0.
    if (wrap_) {
        if (next > max_) next = min_;
        if (next < min_) next = max_;
    }
    setPosition(next);
}

void TLabel::mouseDoubleClickEvent(QMouseEvent *e)
{
    // The base handler runs first so the label's normal mouse handling is kept.
    QLabel::mouseDoubleClickEvent(e);
    emit doubleClicked();
}

void TLabel::mousePressEvent(QMouseEvent *e)
{
    QLabel::mousePressEvent(e);
    emit clicked();
}

QHBoxLayout *fila(std::initializer_list<QWidget *> controles, bool estirar)
{
    auto *h = new QHBoxLayout;
    h->setSpacing(4);
    for (QWidget *w : controles)
        h->addWidget(w);
    if (estirar)
        h->addStretch(1);
    return h;
}

QGridLayout *doscolumnas(QWidget *pagina, QVBoxLayout *izquierda, QVBoxLayout *derecha)
{
    auto *g = new QGridLayout(pagina);
    g->setContentsMargins(8, 4, 8, 6);
    g->setHorizontalSpacing(12);
    g->setVerticalSpacing(4);
    izquierda->setSpacing(3);
    derecha->setSpacing(3);
    g->addLayout(izquierda, 0, 0);
    g->addLayout(derecha, 0, 1);
    return g;
}

QSlider *crearslider(QWidget *parent, const char *name, int min, int max, int tick, int pos, const QRect &place)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(min, max);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setValue(pos);
    if (!place.isNull())
        s->setGeometry(place);
    return s;
}

TRadioGroup *crearradios(QWidget *parent, const char *name, const QString &caption,
                         const QStringList &items, int index, const QRect &place)
{
    auto *r = new TRadioGroup(caption, items, parent);
    r->setObjectName(QLatin1String(name));
    r->setItemIndex(index);
    if (!place.isNull())
        r->setGeometry(place);
    return r;
}

QLabel *crearetiqueta(QWidget *parent, const char *name, const QString &caption, const QRect &place,
                      QWidget *buddy)
{
    auto *l = crear<QLabel>(parent, name, caption, place);
    rotular(l, buddy);
    return l;
}

void anchojusto(QAbstractButton *b)
{
    QString t = b->text();
    // A doubled "&&" is a literal ampersand. It is parked as \x01 while single mnemonic marks are
    // dropped, so "Save && &Quit" becomes "Save & Quit".
    t.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'))
        .replace(QLatin1String("\x01"), QLatin1String("&"));
    const int margen = b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b);
    // For 40 px of text and a 4 px margin, the width is 40 + 8 + 10 = 58. The width is never below
    // 28.
    b->setFixedWidth(std::max(28, b->fontMetrics().horizontalAdvance(t) + 2 * margen + 10));
}

void envolver(QLabel *l, int lineas)
{
    l->setWordWrap(true);
    // A line short of the room starts at its top, as a one-line label would read.
    l->setAlignment((l->alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
    const QMargins m = l->contentsMargins();
    // For 2 lines at a 15 px line spacing, with zero margin and zero contents margins, the minimum
    // height is 30 + 2 = 32.
    l->setMinimumHeight(lineas * l->fontMetrics().lineSpacing() + 2 * l->margin() + m.top() + m.bottom() + 2);
}

int anchotitulo(const QString &titulo, const QFont &letra)
{
    // The window manager writes the title in a bold face and keeps room for
    // the icon and the buttons of the frame (about four squares of a line's height).
    QFont negrita = letra;
    negrita.setBold(true);
    const QFontMetrics fm(negrita);
    // A 100 px bold title in a font 16 px high needs 100 + 64 + 48 = 212 px.
    return fm.horizontalAdvance(titulo) + 4 * fm.height() + 48;
}

void anchocaracteres(QComboBox *c, int caracteres)
{
    // This policy sizes the box to caracteres characters plus the icon, not to its longest item.
    c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    c->setMinimumContentsLength(caracteres);
}

namespace {
QLineEdit *cajaDeCombo(QWidget *w)
{
    auto *c = qobject_cast<QComboBox *>(w);
    return c ? c->lineEdit() : nullptr;
}
} // namespace

// A combo box's list, a control of its own while it is dropped down, is
// read by the combo's name.
void nombrarlista(QWidget *w, const QString &nombre)
{
    if (auto *c = qobject_cast<QComboBox *>(w))
        c->view()->setAccessibleName(nombre);
}

void nombrar(QWidget *w, const QString &nombre)
{
    w->setAccessibleName(nombre);
    // Only an editable combo has a line edit; for any other widget this is null and the step is
    // skipped.
    if (QLineEdit *e = cajaDeCombo(w))
        e->setAccessibleName(nombre);
    nombrarlista(w, nombre);
}

void rotular(QLabel *etiqueta, QWidget *w)
{
    // setBuddy sends the label's mnemonic focus to w.
    etiqueta->setBuddy(w);
    // The label's own text names the combo; its edit box and its list need
    // it spelt out, without the mnemonic mark.
    QString t = etiqueta->text();
    // The ampersand handling is the same as in anchojusto.
    t.replace(QLatin1String("&&"), QLatin1String("\x01")).remove(QLatin1Char('&'))
        .replace(QLatin1String("\x01"), QLatin1String("&"));
    if (QLineEdit *e = cajaDeCombo(w))
        e->setAccessibleName(t);
    nombrarlista(w, t);
}
