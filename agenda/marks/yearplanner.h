// The year planner: the twelve months of one year in rows, days 1 to 31 in
// columns. Each cell can carry a hint and a colour of its own; the cells know
// their weekday, so weekends and days a month lacks look different.
#pragma once

#include <QColor>
#include <QDate>
#include <QString>
#include <QWidget>

class QLabel;
class QToolButton;

class TYearPlanner : public QWidget {
    Q_OBJECT
public:
    struct Cell {
        QString hint;
        QColor color;
        bool ownColor = false;
    };

    explicit TYearPlanner(int year, QWidget *parent = nullptr);

    int year() const { return year_; }
    // The day drawn with a frame as today; none while invalid.
    void setToday(const QDate &d);
    // Shows another year; yearChanged follows when it differs.
    void setYear(int year);

    // Empties hint, colour and flag of every cell.
    void clearCells();
    // month 1..12, day 1..31 (also the days a month lacks).
    const Cell &cell(int month, int day) const;
    void setCell(int month, int day, const Cell &c);

    // The selection, first and last day in order; invalid when none.
    QDate selectionStart() const;
    QDate selectionEnd() const;
    void setSelection(const QDate &first, const QDate &last);

    // Where a cell sits, in widget coordinates.
    QRect cellRect(int month, int day) const;

signals:
    void yearChanged(int year);
    // A double-click on a day, with the selection it made.
    void dblClick(const QDate &first, const QDate &last);

protected:
    void paintEvent(QPaintEvent *e) override;
    void resizeEvent(QResizeEvent *e) override;
    void mousePressEvent(QMouseEvent *e) override;
    void mouseMoveEvent(QMouseEvent *e) override;
    void mouseDoubleClickEvent(QMouseEvent *e) override;
    void keyPressEvent(QKeyEvent *e) override;
    bool event(QEvent *e) override;

private:
    // The cell under a point: month and day, or false outside the grid.
    bool cellAt(const QPoint &p, int *month, int *day) const;
    QRect gridRect() const;
    void updateTitle();

    int year_;
    QDate today_;
    Cell cells_[12][31];
    QDate anchor_, cursor_;  // selection: where it began, where it ends
    QToolButton *prev_;
    QToolButton *next_;
    QLabel *title_;
};

// A flat arrow button of the year navigation.
QToolButton *yearArrow(QWidget *parent, const char *name, Qt::ArrowType arrow, const QString &tip);
// A hint as a tool tip shows it: its line feed + carriage return pairs as
// plain line breaks, no break at the end.
QString hintForDisplay(const QString &hint);
