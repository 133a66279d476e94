/*
 * Draws a whole year as a grid of 12 month rows by 31 day columns, under a strip with year arrows
 * and the year, and a row of day numbers. Cells are kept per month and day, not per date, so a
 * mark set on a day the year lacks is still drawn. gridRect is the single source of geometry:
 * cellRect and cellAt build on it, and painting, mouse handling and tool tips share those two. A
 * selection runs from anchor_ to cursor_ and is emptied by every year change. A double-click emits
 * it as dblClick.
 */
#include "agenda/marks/yearplanner.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QToolTip>

namespace {
const char *const kMeses[12] = {"Ene", "Feb", "Mar", "Abr", "May", "Jun",
                                "Jul", "Ago", "Sep", "Oct", "Nov", "Dic"};
// Monday first, as the user reads a week.
const char kDias[7] = {'L', 'M', 'X', 'J', 'V', 'S', 'D'};
constexpr int kNavHeight = 26;
constexpr int kHeaderHeight = 16;
constexpr int kMonthWidth = 34;
} // namespace

// Hints hold line feed + carriage return pairs; a tool tip only wants the feeds.
QString hintForDisplay(const QString &hint)
{
    // Example: "A\n\rB\n\r" loses its returns to give "A\nB\n", and the trailing feed is then
    // chopped, leaving "A\nB".
    QString s = hint;
    s.remove(QLatin1Char('\r'));
    while (s.endsWith(QLatin1Char('\n')))
        s.chop(1);
    return s;
}

QToolButton *yearArrow(QWidget *parent, const char *name, Qt::ArrowType arrow, const QString &tip)
{
    auto *b = new QToolButton(parent);
    b->setObjectName(QLatin1String(name));
    b->setArrowType(arrow);
    b->setAutoRaise(true);
    b->setToolTip(tip);
    // An arrow has no text: the hint is what a screen reader says.
    b->setAccessibleName(tip);
    return b;
}

TYearPlanner::TYearPlanner(int year, QWidget *parent)
    : QWidget(parent), year_(year)
{
    // Strong focus lets a click or Tab give the planner the keyboard, so PageUp and PageDown reach
    // keyPressEvent.
    setFocusPolicy(Qt::StrongFocus);
    prev_ = yearArrow(this, "YearPlannerPrev", Qt::LeftArrow, QStringLiteral("Año anterior"));
    next_ = yearArrow(this, "YearPlannerNext", Qt::RightArrow, QStringLiteral("Año siguiente"));
    title_ = new QLabel(this);
    title_->setObjectName(QStringLiteral("YearPlannerTitle"));
    title_->setAlignment(Qt::AlignCenter);
    QFont f = title_->font();
    f.setBold(true);
    f.setPointSizeF(f.pointSizeF() * 1.2);
    title_->setFont(f);
    connect(prev_, &QToolButton::clicked, this, [this] { setYear(year_ - 1); });
    connect(next_, &QToolButton::clicked, this, [this] { setYear(year_ + 1); });
    updateTitle();
}

void TYearPlanner::setToday(const QDate &d)
{
    // An unchanged day skips the repaint.
    if (d == today_)
        return;
    today_ = d;
    update();
}

void TYearPlanner::setYear(int year)
{
    // Years outside 1..9999 are refused, so an arrow at year 1 does nothing. The same year neither
    // clears the selection nor emits.
    if (year == year_ || year < 1 || year > 9999)
        return;
    year_ = year;
    anchor_ = cursor_ = QDate();
    updateTitle();
    update();
    emit yearChanged(year_);
}

void TYearPlanner::updateTitle()
{
    title_->setText(QString::number(year_));
}

void TYearPlanner::clearCells()
{
    // All 372 slots are reset, including days the year lacks.
    for (auto &month : cells_)
        for (Cell &c : month)
            c = Cell();
    update();
}

const TYearPlanner::Cell &TYearPlanner::cell(int month, int day) const
{
    // Reads are checked only by assertion; setCell instead ignores out-of-range writes.
    Q_ASSERT(month >= 1 && month <= 12 && day >= 1 && day <= 31);
    return cells_[month - 1][day - 1];
}

void TYearPlanner::setCell(int month, int day, const Cell &c)
{
    if (month < 1 || month > 12 || day < 1 || day > 31)
        return;
    cells_[month - 1][day - 1] = c;
    // Only the changed cell is repainted.
    update(cellRect(month, day));
}

QDate TYearPlanner::selectionStart() const
{
    // Both ends must be set. min and max allow a drag that runs backwards, with the anchor after
    // the cursor.
    return anchor_.isValid() && cursor_.isValid() ? std::min(anchor_, cursor_) : QDate();
}

QDate TYearPlanner::selectionEnd() const
{
    return anchor_.isValid() && cursor_.isValid() ? std::max(anchor_, cursor_) : QDate();
}

void TYearPlanner::setSelection(const QDate &first, const QDate &last)
{
    anchor_ = first;
    cursor_ = last;
    update();
}

QRect TYearPlanner::gridRect() const
{
    return QRect(kMonthWidth, kNavHeight + kHeaderHeight, width() - kMonthWidth - 1,
                 height() - kNavHeight - kHeaderHeight - 1);
}

QRect TYearPlanner::cellRect(int month, int day) const
{
    const QRect g = gridRect();
    // Integer division spreads the leftover pixels over the columns, and the last column ends on
    // the grid's right edge. Example: a width of 620 gives day 1 the span left..left+20 and day 31
    // the span left+600..left+620.
    const int x0 = g.left() + (day - 1) * g.width() / 31;
    const int x1 = g.left() + day * g.width() / 31;
    const int y0 = g.top() + (month - 1) * g.height() / 12;
    const int y1 = g.top() + month * g.height() / 12;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

bool TYearPlanner::cellAt(const QPoint &p, int *month, int *day) const
{
    const QRect g = gridRect();
    if (!g.contains(p) || g.width() <= 0 || g.height() <= 0)
        return false;
    *day = std::clamp((p.x() - g.left()) * 31 / g.width() + 1, 1, 31);
    *month = std::clamp((p.y() - g.top()) * 12 / g.height() + 1, 1, 12);
    return true;
}

void TYearPlanner::resizeEvent(QResizeEvent *)
{
    // Each arrow is 24 px wide and 22 px tall. The previous arrow sits where the grid starts, the
    // next arrow 26 px from the right edge, and the title fills the gap between them.
    prev_->setGeometry(kMonthWidth, 2, 24, kNavHeight - 4);
    next_->setGeometry(width() - 26, 2, 24, kNavHeight - 4);
    title_->setGeometry(kMonthWidth + 26, 0, width() - kMonthWidth - 54, kNavHeight);
}

void TYearPlanner::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette &pal = palette();
    p.fillRect(rect(), pal.window());
    const QRect g = gridRect();

    QFont small = font();
    small.setPointSizeF(std::max(6.0, font().pointSizeF() * 0.75));
    QFont bold = font();
    bold.setBold(true);

    // Day numbers across the top, month names down the left.
    QFont numeros = bold;
    // The number size follows the column width, capped at 11 px. Example: width 620 gives 620/31 =
    // 20, then 20*2/3 = 13, capped to 11. Width 310 gives 10*2/3 = 6.
    numeros.setPixelSize(std::min(11, g.width() / 31 * 2 / 3));
    p.setFont(numeros);
    p.setPen(pal.color(QPalette::WindowText));
    for (int d = 1; d <= 31; ++d) {
        QRect r = cellRect(1, d);
        r.moveTop(kNavHeight);
        r.setHeight(kHeaderHeight);
        p.drawText(r, Qt::AlignCenter, QString::number(d));
    }
    p.setFont(bold);
    for (int m = 1; m <= 12; ++m) {
        QRect r = cellRect(m, 1);
        r.setLeft(2);
        r.setWidth(kMonthWidth - 4);
        p.drawText(r, Qt::AlignVCenter | Qt::AlignLeft, QString::fromLatin1(kMeses[m - 1]));
    }

    const QDate today = today_;
    const QDate s0 = selectionStart(), s1 = selectionEnd();
    p.setFont(small);
    for (int m = 1; m <= 12; ++m) {
        for (int d = 1; d <= 31; ++d) {
            const QRect r = cellRect(m, d);
            const QDate date(year_, m, d);
            const Cell &c = cells_[m - 1][d - 1];
            QColor bg;
            // A marked cell's own colour wins over everything else. Unmarked days the year lacks
            // are grey, Saturdays and Sundays are pale blue-grey, and the rest take the palette's
            // Base.
            if (c.ownColor)
                bg = c.color;
            else if (!date.isValid())
                bg = QColor(0x9a, 0x9a, 0x9a);
            else if (date.dayOfWeek() >= 6)
                bg = QColor(0xe4, 0xe8, 0xf0);
            else
                bg = pal.color(QPalette::Base);
            // Selected marked cells are darkened so their colour still shows; unmarked selected
            // cells take a light highlight.
            if (date.isValid() && s0.isValid() && date >= s0 && date <= s1)
                bg = c.ownColor ? bg.darker(130) : pal.color(QPalette::Highlight).lighter(160);
            p.fillRect(r, bg);
            if (!date.isValid() && c.ownColor) {
                // Marked, but this year the month has no such day.
                p.fillRect(r, QBrush(QColor(0x60, 0x60, 0x60), Qt::BDiagPattern));
            }
            if (date.isValid()) {
                p.setPen(date.dayOfWeek() == 7 ? QColor(0xb0, 0x20, 0x20)
                                               : pal.color(QPalette::Text));
                // dayOfWeek runs from 1 for Monday to 7 for Sunday, which matches kDias. Sunday's
                // letter is drawn in red.
                p.drawText(r, Qt::AlignCenter, QString(QLatin1Char(kDias[date.dayOfWeek() - 1])));
            }
        }
    }

    // Lines between the cells.
    p.setPen(QColor(0xb8, 0xb8, 0xb8));
    // Only the left and top edge of each cell is drawn; drawRect(g) closes the right and bottom.
    for (int d = 1; d <= 31; ++d) {
        const QRect r = cellRect(1, d);
        p.drawLine(r.left(), g.top(), r.left(), g.bottom());
    }
    for (int m = 1; m <= 12; ++m) {
        const QRect r = cellRect(m, 1);
        p.drawLine(g.left(), r.top(), g.right(), r.top());
    }
    p.setPen(pal.color(QPalette::Mid));
    p.setBrush(Qt::NoBrush);
    p.drawRect(g);

    // Today is framed only while its year is the one shown.
    if (today.isValid() && today.year() == year_) {
        p.setPen(QPen(QColor(0xd0, 0x10, 0x10), 2));
        p.drawRect(cellRect(today.month(), today.day()).adjusted(1, 1, -1, -1));
    }
}

void TYearPlanner::mousePressEvent(QMouseEvent *e)
{
    int m, d;
    if (e->button() != Qt::LeftButton || !cellAt(e->position().toPoint(), &m, &d))
        return QWidget::mousePressEvent(e);
    const QDate date(year_, m, d);
    if (!date.isValid())
        return;
    // Shift extends from an existing anchor; otherwise the click starts a one-day selection.
    if ((e->modifiers() & Qt::ShiftModifier) && anchor_.isValid())
        cursor_ = date;
    else
        anchor_ = cursor_ = date;
    update();
}

void TYearPlanner::mouseMoveEvent(QMouseEvent *e)
{
    int m, d;
    // Dragging only moves the cursor end, and only while the left button is held after a press set
    // the anchor.
    if (!(e->buttons() & Qt::LeftButton) || !anchor_.isValid()
        || !cellAt(e->position().toPoint(), &m, &d))
        return;
    const QDate date(year_, m, d);
    if (date.isValid() && date != cursor_) {
        cursor_ = date;
        update();
    }
}

void TYearPlanner::mouseDoubleClickEvent(QMouseEvent *e)
{
    int m, d;
    if (e->button() != Qt::LeftButton || !cellAt(e->position().toPoint(), &m, &d))
        return;
    const QDate date(year_, m, d);
    if (!date.isValid())
        return;
    // A double-click inside the current selection keeps the whole range; outside it, the range
    // collapses to that day before being emitted.
    if (!selectionStart().isValid() || date < selectionStart() || date > selectionEnd())
        anchor_ = cursor_ = date;
    update();
    emit dblClick(selectionStart(), selectionEnd());
}

void TYearPlanner::keyPressEvent(QKeyEvent *e)
{
    switch (e->key()) {
    case Qt::Key_PageUp:
        setYear(year_ - 1);
        break;
    case Qt::Key_PageDown:
        setYear(year_ + 1);
        break;
    default:
        QWidget::keyPressEvent(e);
    }
}

bool TYearPlanner::event(QEvent *e)
{
    if (e->type() == QEvent::ToolTip) {
        auto *he = static_cast<QHelpEvent *>(e);
        int m, d;
        // The tip is bound to the cell's rectangle, so it hides once the pointer leaves that cell.
        // Unmarked cells hide any tip shown.
        if (cellAt(he->pos(), &m, &d) && !cells_[m - 1][d - 1].hint.isEmpty()) {
            QToolTip::showText(he->globalPos(), hintForDisplay(cells_[m - 1][d - 1].hint), this,
                               cellRect(m, d));
        } else {
            QToolTip::hideText();
            e->ignore();
        }
        // Tool tip events end here either way; QWidget::event never sees them.
        return true;
    }
    return QWidget::event(e);
}
