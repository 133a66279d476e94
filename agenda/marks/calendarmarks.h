// Event marks on month calendars: a list of dated items with hints, shown on
// one or more calendars as a yellow circle behind the day and the hint as the
// day's tool tip. And the calendar group: twelve month calendars sharing one
// such list.
#pragma once

#include <QColor>
#include <QDate>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVector>
#include <QWidget>

class QCalendarWidget;
class QModelIndex;
class QLabel;
class QToolButton;

struct CalendarEvent {
    QDate date;
    QString hint;
};

class CalendarEvents : public QObject {
    Q_OBJECT
public:
    explicit CalendarEvents(QObject *parent = nullptr) : QObject(parent) {}

    // The calendars the items are shown on.
    void addCalendar(QCalendarWidget *c);

    void clear() { items_.clear(); }
    int count() const { return int(items_.size()); }
    // Position of the item of a date, counted from 0; -1 when absent.
    int indexOf(const QDate &date) const;
    // Adds an item; returns its position.
    int add(const QDate &date, const QString &hint);
    const CalendarEvent &at(int p) const { return items_.at(p); }
    QString hint(int p) const { return items_.at(p).hint; }
    void setHint(int p, const QString &hint) { items_[p].hint = hint; }

    // The marker of every new item.
    QColor color() const { return color_; }

    // Shows the current items on the calendars, taking away older ones.
    void repaint();
    // Is a date shown with a marker?
    bool marcada(const QDate &d) const { return shown_.contains(d); }

protected:
    // Draws the markers over each calendar's days once it painted them.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QVector<CalendarEvent> items_;
    QList<QPointer<QCalendarWidget>> calendars_;
    QSet<QDate> shown_;
    bool painting_ = false;
    QColor color_ = QColor(255, 255, 0);
};

// Twelve month calendars, four columns by three rows, from a first month on.
// The calendars are made when the group is first shown (or first asked for):
// twelve of them are a megabyte of the program's heap, and the page that
// holds them may never be opened. The marks are kept meanwhile.
class TPlannerCalendarGroup : public QWidget {
    Q_OBJECT
public:
    TPlannerCalendarGroup(int year, QWidget *parent = nullptr);

    // The first month shown; the rest follow it.
    void setStart(int year, int month);
    int startYear() const { return year_; }
    int startMonth() const { return month_; }
    // Calendar i (0..11) shows the i-th month from the start; made now if
    // they were not.
    QCalendarWidget *calendar(int i);
    bool construido() const { return cals_[0] != nullptr; }
    CalendarEvents *events() const { return events_; }

protected:
    void resizeEvent(QResizeEvent *e) override;
    void showEvent(QShowEvent *e) override;

private:
    void construir();
    void nombrarmeses();
    void layoutCalendars();
    int year_ = 0;
    int month_ = 1;
    QCalendarWidget *cals_[12] = {};
    QLabel *titles_[12] = {};
    QToolButton *prev_;
    QToolButton *next_;
    QLabel *range_;
    CalendarEvents *events_;
};

// Spanish names whatever the system's language.
QLocale calendarLocale();
// A month calendar the way the marks want it: Monday first, no week numbers.
void setupMarkCalendar(QCalendarWidget *c);
// The date of a cell of a calendar's own view; invalid for the header cells.
QDate fechaCelda(const QCalendarWidget *c, const QModelIndex &cell);
