// The task grid "Stringgrid2": a view of the task table whose lines carry
// their task's id and the day each is listed on, with the tooltips of the
// tasks the calendar server refused.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QHash>
#include <QTableWidget>

class Anfitrion;

class GridTareas : public QTableWidget {
    Q_OBJECT
public:
    explicit GridTareas(Anfitrion &programa, QWidget *parent = nullptr);

    // The cells of celdas (agenda/core/celdas.h), columns 5 and 6 (the
    // file's done and periodicity letters) hidden.
    static constexpr int kColumnasGrid = 9;
    static constexpr int kColumnaHecha = 7;
    static constexpr int kColumnaRepite = 8;

    // Draws these lines, each task with the day it is listed on; with
    // diaenfecha, that day in the date cell. Nothing is chosen after it.
    void dibujar(const QVector<QPair<IdTarea, QDate>> &lineas, bool diaenfecha);
    // The tasks a search found over the first lines; the rest are emptied, not removed.
    void ponerhalladas(const QVector<IdTarea> &halladas);

    // The task grid line fila (from 0) shows; 0 when none.
    IdTarea idlinea(int fila) const;
    // The task of each line, top to bottom (0 for an empty line).
    QVector<IdTarea> listadas() const;
    // The day each line is listed on (invalid: the task's own date).
    QVector<QDate> diaslistados() const;
    // The day of the occurrence line fila (from 0) stands for (invalid: none).
    QDate ocurrencia(int fila) const;

    // The tasks the calendar server refused, read again from the sync's
    // state off the window's thread; their lines say why in the text's
    // tooltip once read (rechazosleidos).
    void leerrechazos();
signals:
    void rechazosleidos();
    // The user chose line row (from 1); not while a list is being drawn.
    void elegida(int col, int row);

private:
    // Task id on line n (from 1), its date cell dia when valid, its done
    // cell for the occurrence of diahecha when valid.
    void ponerlinea(IdTarea id, int n, const QDate &dia = {}, const QDate &diahecha = {});
    void marcarrechazo(int fila);
    // The done and recurrence columns as wide as their words.
    void ajustarcolumnas();

    Anfitrion &programa_;
    QHash<QString, QString> rechazos_;  // task text -> the server's words
    int leyendorechazos_ = 0;           // the last read asked: only its answer is shown
    // True while a list or a search fills the grid: choosing then loads nothing.
    bool dibujando_ = false;
};
