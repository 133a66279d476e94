// The one owner of saving the task table: after every change the table is
// written to its file once the event loop runs (many changes in a row, one
// write), and at once when asked (before leaving, before a sync). A save that
// fails leaves the change in the table, is told, and is tried again at
// the next change and on the next volcar. Plain QtCore.
#pragma once

#include <QObject>
#include <QString>

class TablaTareas;

class GuardadoTareas : public QObject {
    Q_OBJECT
public:
    explicit GuardadoTareas(TablaTareas &tareas, QObject *parent = nullptr);

    // Writes what the file lacks, now. False when nothing was written (nothing
    // pending, or a table never read); throws FileWriteError when it cannot
    // be written, the old file left whole.
    bool volcar();

signals:
    // A save after a change failed: why, for the user.
    void fallido(const QString &motivo);
    // A table never read was changed: the change is not saved. Told once (a
    // table never read stays so).
    void singuardar();

private:
    void guardarahora();

    TablaTareas &tareas_;
    bool programado_ = false;
    bool avisado_ = false;
};
