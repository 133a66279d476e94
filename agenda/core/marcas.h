// The marks of the task table on the year planner and the calendars: which
// days of the year shown carry which tasks, for the kinds of task shown. One
// routine works them out for every view; the views (the "Anuario" planner,
// the "Calendario" group and the small calendar of the left column) only
// draw what it hands them. Plain QtCore.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QDate>
#include <QObject>
#include <QString>
#include <QVector>

#include <functional>

// One task on one day of the year shown.
struct Marca {
    int mes = 0;          // 1..12
    int dia = 0;          // 1..31, also a day the month lacks that year
    QString tarea;        // the task's text
    QDate encalendario;   // the day on the calendars' year; invalid when that year lacks it
};

// The kinds of task the "Mostrar" boxes show or hide.
enum class TipoMarca { Eventuales, Mensuales, Anuales, Semanales };

class MarcasAgenda : public QObject {
    Q_OBJECT
public:
    // hoy: the program's clock; its year places two-digit years and is the
    // year shown until ponerano.
    MarcasAgenda(TablaTareas &tareas, std::function<QDate()> hoy, QObject *parent = nullptr);

    // ---- what is marked ----
    bool muestra(TipoMarca tipo) const { return muestra_[int(tipo)]; }
    // Shows or hides a kind: tipos() follows, then the marks are drawn again.
    void mostrar(TipoMarca tipo, bool si);
    // The year the marks fall on (the planner's); setting it draws nothing.
    int ano() const { return ano_; }
    void ponerano(int ano) { ano_ = ano; }
    // The year the calendars place the marks on; by default ano().
    std::function<int()> anocalendarios;

    // Gives every unfinished task without a date the date 01/01/2000, works
    // out the marks and hands them to the views (marcadas). A change of the
    // task table does the same once the event loop runs, unless this ran
    // first.
    void marcar();
    // The marks last worked out, in the order the views add them.
    const QVector<Marca> &marcas() const { return marcas_; }

signals:
    // A kind was shown or hidden.
    void tipos();
    // marcas() holds new marks.
    void marcadas();

private:
    void marcadia(const QString &tarea, int mes, int dia, int anocal);

    TablaTareas &tareas_;
    std::function<QDate()> hoy_;
    int ano_;
    bool muestra_[4] = {true, true, true, true};
    QVector<Marca> marcas_;
    bool pendiente_ = false;
};
