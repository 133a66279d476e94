// The desktop: the session's autostart entry (its box is on "Personalizar")
// and the tasks handed in from outside (D-Bus, the command line), which go
// straight to the agenda (agenda/core/agenda.h): its table's signals draw
// the list and the marks again. The D-Bus object (ServicioEscritorio) works
// through it.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Acciones;
class Agenda;
class Anfitrion;
class TablaTareas;
class QCheckBox;
struct TareaPedida;

class Escritorio : public QObject {
    Q_OBJECT
public:
    Escritorio(Agenda &agenda, Anfitrion &anfitrion, QObject *parent = nullptr);

    // ---- what the program ties in ----
    // The program's named actions, which the D-Bus object runs by id, and
    // whether the program is leaving.
    Acciones *acciones = nullptr;
    std::function<bool()> saliendo;
    // The agenda, and its task table.
    Agenda &agenda() const { return agenda_; }
    TablaTareas &tareas() const;

    // ---- autostart ----
    // "Arrancar al iniciar la sesión" on "Personalizar": writes or removes the
    // session's autostart entry at once. It shows whether the entry is there.
    QCheckBox *CheckBoxArranque = nullptr;
    void CheckBoxArranqueClick();
    // Takes the box, sets it from the entry on disk (without writing
    // anything) and follows its changes.
    void unirarranque(QCheckBox *caja);
    // Sets the box from the entry on disk, without writing anything.
    void leerarranque();
    // The program the entry starts: this executable unless a test says otherwise.
    QString programaarranque;

    // ---- tasks from outside ----
    // Adds a task to the table as the editor's "&OK" would store it and saves
    // the task file; the list and the marks follow the table. An open editor
    // is left as it is. Answers the task's date as stored. Throws TareaNoValida for bad
    // values, std::runtime_error when the tasks were never loaded,
    // FileWriteError when the file cannot be written (the task is then not kept).
    QString tareaexterna(const TareaPedida &pedida);
    // Adds the task one sentence tells (see agenda/core/entender.h) as
    // tareaexterna does, and answers what was understood, for the user.
    // Throws FraseNoGuardada when it asks or cannot keep it (nothing is
    // written), and as tareaexterna.
    QString tareadicha(const QString &frase);
    // The day list's lines for that date (empty: today); throws TareaNoValida.
    QStringList tareasdeldia(const QString &fecha) const;
    // Registers the actions that reach the agenda from outside: nuevatarea,
    // nuevatareadicha, tareasdeldia and sincronizar (the agenda's sync, as
    // from D-Bus: never asked back).
    void registraracciones(Acciones &a);

private:
    Agenda &agenda_;
    Anfitrion &anfitrion_;
};
