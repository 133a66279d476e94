// "Nueva tarea rápida…": a one-line box where the user tells a task in one
// sentence ("mañana a las diez llamar a Ana"). The character reads back what
// it understood, or asks; "Deshacer" takes the task back for a few seconds.
// The same line stands above the editor on "Recordatorio", and in a small
// window of its own for the tray's and the character's menus.
#pragma once

#include "agenda/core/tablatareas.h"

#include <QDialog>
#include <QWidget>

class Anfitrion;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

class LineaTareaRapida : public QWidget {
    Q_OBJECT
public:
    explicit LineaTareaRapida(Anfitrion &programa, QWidget *parent = nullptr);

    // How long "Deshacer" is offered after a task is added.
    int msdeshacer = 10000;
    // Reads the line and adds its task (the task file first), or asks; what
    // it understood, or its question, is shown and spoken.
    void BtnTareaRapidaClick();
    // Takes back the task just added, while it is still as it was added.
    void BtnDeshacerRapidaClick();
    // The task "Deshacer" would take back now (0: none).
    IdTarea deshacible() const { return ultima_; }

    QLineEdit *EditTareaRapida = nullptr;
    QPushButton *BtnTareaRapida = nullptr;
    QLabel *LabelTareaRapida = nullptr;
    QPushButton *BtnDeshacerRapida = nullptr;

signals:
    void anadida(IdTarea id);

private:
    // Shown under the line and said by the character.
    void decir(const QString &texto);
    void sindeshacer();

    Anfitrion &programa_;
    IdTarea ultima_ = 0;
    Tarea anadida_;  // as it was added
    QTimer *plazo_ = nullptr;
};

// The line in a small window of its own ("TareaRapida"), which waits for no
// one: it stays open for the next task until closed.
class DialogoTareaRapida : public QDialog {
    Q_OBJECT
public:
    explicit DialogoTareaRapida(Anfitrion &programa, QWidget *parent = nullptr);
    // Shows it in front, the line ready for typing.
    void abrir();

    LineaTareaRapida *linea = nullptr;
    QPushButton *BtnCerrarRapida = nullptr;
};
