// The "Anuario" page: the year planner under a row of "Mostrar" boxes. It
// draws the marks the program's MarcasAgenda works out from the task table;
// its year is the year the marks fall on. Its boxes and those of
// "Calendario" show or hide the same kinds. A day double-clicked is handed on
// with diaelegido.
#pragma once

#include <QWidget>

class Anfitrion;
class MarcasAgenda;
class QCheckBox;
class QGroupBox;
class TYearPlanner;

class PaginaAnuario : public QWidget {
    Q_OBJECT
public:
    explicit PaginaAnuario(Anfitrion &programa, QWidget *parent = nullptr);

    // Start-up: the planner on this year, quietly (the marks follow the tasks).
    void inicio();
    void YearPlanner1YearChanged();
    void YearPlanner1DblClick(const QDate &first, const QDate &last);

    TYearPlanner *YearPlanner1 = nullptr;
    QGroupBox *GroupBox2 = nullptr;
    // "Mostrar": Eventuales, Mensuales, Anuales, Semanales.
    QCheckBox *CheckBox11 = nullptr, *CheckBox13 = nullptr, *CheckBox14 = nullptr, *CheckBox15 = nullptr;

signals:
    // A day was double-clicked: its tasks are listed and announced.
    void diaelegido(const QDate &dia);

private:
    Anfitrion &programa_;
    MarcasAgenda &marcas_;
};
