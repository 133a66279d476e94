// The "Recordatorio" page's deleting: "&Borrar ", "&Eliminar las
// Terminadas", "E&liminar tareas ya pasadas" ask first and put what they
// delete into the bin; "&Deshacer" brings the last deletion back.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QWidget>

#include <functional>

class Anfitrion;
class QPushButton;

class PapeleraTareas : public QWidget {
    Q_OBJECT
public:
    explicit PapeleraTareas(Anfitrion &programa, QWidget *parent = nullptr);

    // Asks whether to go ahead with what pregunta says; false when the user
    // says no. Tests replace it; by default a question box.
    std::function<bool(const QString &pregunta)> confirmar;
    // The question before deleting these tasks: how many and which.
    QString preguntaborrar(const QVector<IdTarea> &ids) const;
    // These tasks into the bin and out of the table, once the user says so;
    // false when the user said no (or none).
    bool borrarconpregunta(const QVector<IdTarea> &ids);
    // The same for the tasks quita picks; false when the user said no.
    // Throws when the table was never read (the task file is not touched).
    bool borrarvarias(const std::function<bool(const Tarea &)> &quita);
    // The last deletion back; how many tasks came back. Throws as borrarvarias.
    int deshacer();
    // Throws when the table was never read.
    void exigircargada() const;

    QPushButton *Button17 = nullptr, *Button19 = nullptr, *Button20 = nullptr;
    QPushButton *BtnDeshacer = nullptr;

private:
    Anfitrion &programa_;
};
