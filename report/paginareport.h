// The task report: the report of the listed tasks, a window of its own,
// asked for with "&Imprimir" on the page of the task list. It is no tab: the
// "Report" tab is the mail's message viewer.
#pragma once

#include <QDate>
#include <QImage>
#include <QObject>
#include <QString>
#include <QVector>
#include <functional>

#include "agenda/core/tareas.h"

class Anfitrion;
class QPushButton;
class TReport;

class PaginaReport : public QObject {
    Q_OBJECT
public:
    // ventana: the window the report window belongs to (it owns both).
    explicit PaginaReport(Anfitrion &programa, QWidget *ventana = nullptr);
    ~PaginaReport() override;

    // The report window: made once, hidden, and kept for the program's life.
    TReport *Report = nullptr;
    // "&Imprimir", on the page of the task list.
    QPushButton *Button43 = nullptr;
    // Makes the report window, and the print button on paginalista (when
    // given), each once.
    void crearinforme(QWidget *paginalista = nullptr);
    // The report of the list shown: the calendar picture, then the page.
    void Button43Click();
    // The small calendar as drawn, saved as the 16-bit bitmap "calend.bmp"
    // in the data folder; returns its path. Throws when it cannot be written.
    QString guardacalendario();

    // What the report shows of the window, set by the shell when it wires the
    // pages; one left empty gives nothing.
    std::function<QImage()> calendariovisto;             // the small calendar as drawn, at its size
    std::function<QVector<IdTarea>()> tareaslistadas;    // each grid line's task (0: none)
    // Each grid line's day (a list of days lists each occurrence on its own);
    // invalid, or none at all: the task's own date.
    std::function<QVector<QDate>()> diaslistados;

private:
    Anfitrion &programa_;
    QWidget *ventana_;
};
