#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/yearplanner.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QRadialGradient>
#include <QTextCharFormat>
#include <QToolButton>

QLocale calendarLocale()
{
    return QLocale(QLocale::Spanish, QLocale::Spain);
}

void setupMarkCalendar(QCalendarWidget *c)
{
    c->setLocale(calendarLocale());
    c->setFirstDayOfWeek(Qt::Monday);
    c->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
}

void CalendarEvents::addCalendar(QCalendarWidget *c)
{
    calendars_.append(c);
}

int CalendarEvents::indexOf(const QDate &date) const
{
    for (int i = 0; i < items_.size(); ++i)
        if (items_[i].date == date)
            return i;
    return -1;
}

int CalendarEvents::add(const QDate &date, const QString &hint)
{
    items_.append({date, hint});
    return int(items_.size()) - 1;
}

void CalendarEvents::repaint()
{
    // A circle inside the cell: the gradient follows each cell's rectangle,
    // solid up to the rim and clear beyond it.
    QRadialGradient g(0.5, 0.5, 0.5);
    g.setCoordinateMode(QGradient::ObjectBoundingMode);
    QColor clear = color_;
    clear.setAlpha(0);
    g.setColorAt(0.0, color_);
    g.setColorAt(0.82, color_);
    g.setColorAt(0.9, color_.darker(115));
    g.setColorAt(0.94, clear);
    g.setColorAt(1.0, clear);

    for (const QPointer<QCalendarWidget> &c : calendars_) {
        if (!c)
            continue;
        for (const QDate &d : shown_)
            c->setDateTextFormat(d, QTextCharFormat());
        for (const CalendarEvent &e : items_) {
            QTextCharFormat f;
            f.setBackground(QBrush(g));
            f.setToolTip(e.hint);
            f.setFontWeight(QFont::Bold);
            c->setDateTextFormat(e.date, f);
        }
        c->update();
    }
    shown_.clear();
    for (const CalendarEvent &e : items_)
        shown_.append(e.date);
}

// ---------------------------------------------------------------- group

TPlannerCalendarGroup::TPlannerCalendarGroup(QWidget *parent) : QWidget(parent)
{
    events_ = new CalendarEvents(this);
    const QLocale es = calendarLocale();
    QFont small = font();
    small.setPointSizeF(std::max(6.5, font().pointSizeF() * 0.8));
    QFont bold = font();
    bold.setBold(true);
    for (int i = 0; i < 12; ++i) {
        titles_[i] = new QLabel(this);
        titles_[i]->setAlignment(Qt::AlignCenter);
        titles_[i]->setFont(bold);
        titles_[i]->setStyleSheet(QStringLiteral("background: #dde4ee; color: #1c2a44;"));
        auto *c = new QCalendarWidget(this);
        c->setObjectName(QStringLiteral("Pcalendarg1_%1").arg(i + 1));
        setupMarkCalendar(c);
        c->setNavigationBarVisible(false);
        c->setHorizontalHeaderFormat(QCalendarWidget::SingleLetterDayNames);
        c->setFont(small);
        c->setSelectionMode(QCalendarWidget::SingleSelection);
        connect(c, &QCalendarWidget::clicked, this, [this](QDate d) { emit daySelected(d); });
        cals_[i] = c;
        events_->addCalendar(c);
    }
    prev_ = yearArrow(this, "Pcalendarg1Prev", Qt::LeftArrow, QStringLiteral("Año anterior"));
    next_ = yearArrow(this, "Pcalendarg1Next", Qt::RightArrow, QStringLiteral("Año siguiente"));
    range_ = new QLabel(this);
    range_->setAlignment(Qt::AlignCenter);
    range_->setFont(bold);
    connect(prev_, &QToolButton::clicked, this, [this] { setStart(year_ - 1, month_); });
    connect(next_, &QToolButton::clicked, this, [this] { setStart(year_ + 1, month_); });
    setStart(QDate::currentDate().year(), 1);
}

void TPlannerCalendarGroup::setStart(int year, int month)
{
    year_ = year;
    month_ = std::clamp(month, 1, 12);
    const QLocale es = calendarLocale();
    QDate first(year_, month_, 1);
    for (int i = 0; i < 12; ++i) {
        const QDate d = first.addMonths(i);
        cals_[i]->setCurrentPage(d.year(), d.month());
        // Only days of its own month are chosen on each calendar.
        cals_[i]->setDateRange(d, d.addMonths(1).addDays(-1));
        QString name = es.standaloneMonthName(d.month());
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        titles_[i]->setText(month_ == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(d.year()));
    }
    const QDate last = first.addMonths(11);
    range_->setText(month_ == 1 ? QString::number(year_)
                                : QStringLiteral("%1/%2 - %3/%4")
                                      .arg(month_).arg(year_).arg(last.month()).arg(last.year()));
}

void TPlannerCalendarGroup::resizeEvent(QResizeEvent *)
{
    layoutCalendars();
}

void TPlannerCalendarGroup::layoutCalendars()
{
    const int nav = 24, gap = 4, title = 17;
    prev_->setGeometry(0, 1, 24, nav - 2);
    next_->setGeometry(width() - 24, 1, 24, nav - 2);
    range_->setGeometry(26, 0, width() - 52, nav);
    const int w = (width() - 3 * gap) / 4;
    const int h = (height() - nav - 2 * gap) / 3;
    for (int i = 0; i < 12; ++i) {
        const int x = (i % 4) * (w + gap), y = nav + (i / 4) * (h + gap);
        titles_[i]->setGeometry(x, y, w, title);
        cals_[i]->setGeometry(x, y + title, w, h - title);
    }
}
