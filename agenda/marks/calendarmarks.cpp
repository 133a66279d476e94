#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/yearplanner.h"

#include <QCalendarWidget>
#include <QLabel>
#include <QCoreApplication>
#include <QHeaderView>
#include <QPaintEvent>
#include <QPainter>
#include <QTableView>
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

QDate fechaCelda(const QCalendarWidget *c, const QModelIndex &cell)
{
    const int firstRow = c->horizontalHeaderFormat() == QCalendarWidget::NoHorizontalHeader ? 0 : 1;
    const int firstCol = c->verticalHeaderFormat() == QCalendarWidget::NoVerticalHeader ? 0 : 1;
    const int fila = cell.row() - firstRow;
    if (fila < 0 || cell.column() < firstCol)
        return QDate();
    const int dia = cell.data(Qt::DisplayRole).toInt();
    if (dia <= 0)
        return QDate();
    // Six lines of weeks: the first may begin in the month before, the last
    // two may end in the month after.
    QDate mes(c->yearShown(), c->monthShown(), 1);
    if (fila == 0 && dia > 14)
        mes = mes.addMonths(-1);
    else if (fila >= 4 && dia < 15)
        mes = mes.addMonths(1);
    return QDate(mes.year(), mes.month(), dia);
}

void CalendarEvents::addCalendar(QCalendarWidget *c)
{
    calendars_.append(c);
    // A calendar made after the marks were shown gets their tool tips too.
    for (const CalendarEvent &e : std::as_const(items_))
        if (shown_.contains(e.date)) {
            QTextCharFormat f;
            f.setToolTip(hintForDisplay(e.hint));
            c->setDateTextFormat(e.date, f);
        }
    if (auto *view = c->findChild<QTableView *>())
        view->viewport()->installEventFilter(this);
}

bool CalendarEvents::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::Paint || painting_ || shown_.isEmpty())
        return false;
    auto *viewport = qobject_cast<QWidget *>(watched);
    auto *view = viewport ? qobject_cast<QTableView *>(viewport->parentWidget()) : nullptr;
    QCalendarWidget *cal = nullptr;
    for (QWidget *w = view; w && !cal; w = w->parentWidget())
        cal = qobject_cast<QCalendarWidget *>(w);
    if (!view || !cal)
        return false;
    // Let the calendar paint first, then lay the markers over its days.
    painting_ = true;
    QCoreApplication::sendEvent(viewport, event);
    painting_ = false;

    QPainter p(viewport);
    p.setRenderHint(QPainter::Antialiasing);
    // Multiplied: yellow over white, and the day's number stays dark on it.
    p.setCompositionMode(QPainter::CompositionMode_Multiply);
    p.setPen(QPen(color_.darker(135), 1));
    p.setBrush(color_);
    const QAbstractItemModel *m = view->model();
    for (int r = 0; r < m->rowCount(); ++r)
        for (int col = 0; col < m->columnCount(); ++col) {
            const QModelIndex i = m->index(r, col);
            // Only on the days of the month shown: the neighbours' days are grey.
            const QDate fecha = fechaCelda(cal, i);
            if (fecha.month() != cal->monthShown() || !shown_.contains(fecha))
                continue;
            const QRectF cell = view->visualRect(i);
            const double d = std::min(cell.width(), cell.height()) - 2;
            p.drawEllipse(QRectF(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d));
        }
    return true;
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
    for (const QPointer<QCalendarWidget> &c : calendars_) {
        if (!c)
            continue;
        for (const QDate &d : std::as_const(shown_))
            c->setDateTextFormat(d, QTextCharFormat());
        // The hint as the day's tool tip; the marker itself is drawn on top.
        for (const CalendarEvent &e : std::as_const(items_)) {
            QTextCharFormat f;
            f.setToolTip(hintForDisplay(e.hint));
            c->setDateTextFormat(e.date, f);
        }
        c->update();
    }
    shown_.clear();
    for (const CalendarEvent &e : std::as_const(items_))
        shown_.insert(e.date);
}

// ---------------------------------------------------------------- group

TPlannerCalendarGroup::TPlannerCalendarGroup(int year, QWidget *parent) : QWidget(parent)
{
    events_ = new CalendarEvents(this);
    QFont bold = font();
    bold.setBold(true);
    prev_ = yearArrow(this, "Pcalendarg1Prev", Qt::LeftArrow, QStringLiteral("Año anterior"));
    next_ = yearArrow(this, "Pcalendarg1Next", Qt::RightArrow, QStringLiteral("Año siguiente"));
    range_ = new QLabel(this);
    range_->setAlignment(Qt::AlignCenter);
    range_->setFont(bold);
    connect(prev_, &QToolButton::clicked, this, [this] { setStart(year_ - 1, month_); });
    connect(next_, &QToolButton::clicked, this, [this] { setStart(year_ + 1, month_); });
    setStart(year, 1);
}

QCalendarWidget *TPlannerCalendarGroup::calendar(int i)
{
    construir();
    return cals_[i];
}

void TPlannerCalendarGroup::showEvent(QShowEvent *e)
{
    construir();
    QWidget::showEvent(e);
}

void TPlannerCalendarGroup::construir()
{
    if (construido())
        return;
    QFont small = font();
    small.setPixelSize(10);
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
        // A page of the year to look at: nothing to select on it.
        c->setSelectionMode(QCalendarWidget::NoSelection);
        // Twelve to a page: the days must fit narrower cells than the default.
        if (auto *view = c->findChild<QTableView *>()) {
            view->horizontalHeader()->setMinimumSectionSize(8);
            view->verticalHeader()->setMinimumSectionSize(8);
        }
        cals_[i] = c;
        events_->addCalendar(c);
    }
    nombrarmeses();
    layoutCalendars();
    // Made while the group is shown: children added to a visible widget wait to be shown.
    if (isVisible())
        for (int i = 0; i < 12; ++i) {
            titles_[i]->show();
            cals_[i]->show();
        }
}

void TPlannerCalendarGroup::setStart(int year, int month)
{
    year_ = year;
    month_ = std::clamp(month, 1, 12);
    const QDate first(year_, month_, 1);
    const QDate last = first.addMonths(11);
    range_->setText(month_ == 1 ? QString::number(year_)
                                : QStringLiteral("%1/%2 - %3/%4")
                                      .arg(month_).arg(year_).arg(last.month()).arg(last.year()));
    if (construido())
        nombrarmeses();
}

// Each calendar on its month, with its title and the name screen readers give it.
void TPlannerCalendarGroup::nombrarmeses()
{
    const QLocale es = calendarLocale();
    const QDate first(year_, month_, 1);
    for (int i = 0; i < 12; ++i) {
        const QDate d = first.addMonths(i);
        cals_[i]->setCurrentPage(d.year(), d.month());
        QString name = es.standaloneMonthName(d.month());
        if (!name.isEmpty())
            name[0] = name[0].toUpper();
        titles_[i]->setText(month_ == 1 ? name : QStringLiteral("%1 %2").arg(name).arg(d.year()));
        // The title sits apart from the month: screen readers get it on the table itself.
        cals_[i]->setAccessibleName(QStringLiteral("%1 %2").arg(name).arg(d.year()));
    }
}

void TPlannerCalendarGroup::resizeEvent(QResizeEvent *)
{
    layoutCalendars();
}

void TPlannerCalendarGroup::layoutCalendars()
{
    // The month titles and the year line as tall as their font needs.
    const int gap = 4;
    QFont bold = font();
    bold.setBold(true);
    const int title = std::max(17, QFontMetrics(bold).height() + 2);
    const int nav = std::max(24, range_->fontMetrics().height() + 6);
    prev_->setGeometry(0, 1, 24, nav - 2);
    next_->setGeometry(width() - 24, 1, 24, nav - 2);
    range_->setGeometry(26, 0, width() - 52, nav);
    const int w = (width() - 3 * gap) / 4;
    const int h = (height() - nav - 2 * gap) / 3;
    for (int i = 0; i < 12 && construido(); ++i) {
        const int x = (i % 4) * (w + gap), y = nav + (i / 4) * (h + gap);
        titles_[i]->setGeometry(x, y, w, title);
        cals_[i]->setGeometry(x, y + title, w, h - title);
    }
}
