// The "Calendario" page: twelve month calendars under a row of "Mostrar"
// boxes, drawing the marks the program's MarcasAgenda works out from the
// task table. Its boxes and those of "Anuario" show or hide the same kinds.
#pragma once

#include <QWidget>

class Anfitrion;
class MarcasAgenda;
class QCheckBox;
class QGroupBox;
class TPlannerCalendarGroup;

class PaginaCalendario : public QWidget {
    Q_OBJECT
public:
    explicit PaginaCalendario(Anfitrion &programa, QWidget *parent = nullptr);

    // Start-up: the calendars from January of this year.
    void inicio();

    TPlannerCalendarGroup *Pcalendarg1 = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    // "Mostrar": Eventuales, Mensuales, Anuales, Semanales.
    QCheckBox *CheckBox6 = nullptr, *CheckBox16 = nullptr, *CheckBox17 = nullptr, *CheckBox18 = nullptr;

private:
    Anfitrion &programa_;
    MarcasAgenda &marcas_;
};
