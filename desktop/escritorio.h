// The desktop: the session's autostart entry (its box is on "Personalizar"),
// the tasks handed in from outside (D-Bus, the command line) and the sync of
// the task table with a calendar server. The program makes one and ties in
// what it needs of the rest (the task file's name, the list drawn, the tray
// icon); the D-Bus object (ServicioEscritorio) works through it. The sync's group of
// settings is the shell's to place: it follows the signals below.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class Acciones;
class Anfitrion;
class TablaTareas;
class GuardadoTareas;
class LadoSync;
class QCheckBox;
class QSystemTrayIcon;
class QWidget;
struct TareaPedida;

class Escritorio : public QObject {
    Q_OBJECT
public:
    // ventana: the window its questions belong to.
    Escritorio(Anfitrion &anfitrion, GuardadoTareas &guardado, QWidget *ventana, QObject *parent = nullptr);

    // ---- what the program ties in ----
    // The data folder as the program was given it, and the task file's name.
    std::function<QString()> dirprograma;
    std::function<QString()> fichdatos;
    // The program's clock as it is now, for a sync to take along to its thread.
    std::function<std::function<QDateTime()>()> reloj;
    // The task list as the user sees it: whether a task is being edited (no
    // sync starts then), and drawing it again after a change from outside
    // (an open editor keeps what is being typed). Unset: nothing to draw.
    std::function<bool()> editando;
    std::function<void()> refrescarlista;
    // The tray icon: the sync's progress is its tooltip.
    QSystemTrayIcon *bandeja = nullptr;
    // The program's named actions, which the D-Bus object runs by id, and
    // whether the program is leaving.
    Acciones *acciones = nullptr;
    std::function<bool()> saliendo;
    // The task table.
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
    // the task file; the current list shows it. An open editor is left as it
    // is. Answers the task's date as stored. Throws TareaNoValida for bad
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

    // ---- the sync ----
    // Starts a sync of the task table with the calendar of "sincronizar.cfg"
    // (see desktop/escritoriosync.cpp) and returns at once: its end comes
    // as sincronizado. Throws std::runtime_error when it cannot start
    // (nothing configured, one running, deletions waiting for a yes).
    // desdelaventana: the user asked in the window, who may be asked back.
    // reenviar: the user said no to deleting what the server lost: it goes
    // to the server again.
    void sincronizar(bool desdelaventana = false, bool permitirbajas = false, bool reenviar = false);
    bool sincronizando() const;
    LadoSync *ladosync = nullptr;
    // A sync stopped while writing the task file, settled once it is read.
    void abrirsincronizacion();
    // Makes the sync's side of the program and ties it to the task table;
    // once, before any sync.
    void prepararsync();
    // What the "Sincronizar" group asks for (periodica: its interval did);
    // throws as sincronizar.
    void sincronizarpedida(bool periodica);

signals:
    // A sync started, went on (its progress in words), or could not go on
    // after its start (why).
    void syncempezada();
    void syncprogreso(const QString &texto);
    void syncfallo(const QString &porque);
    // A sync ended: its summary, whether it went well, whether the interval
    // asked for it, and a refused server certificate's fingerprint (or empty).
    void syncterminada(const QString &resumen, bool ok, bool periodica, const QString &certificado);
    // A sync ended: how it went, for the user ("Sincronizado: …" when well).
    void sincronizado(const QString &resumen);

private:
    // A task came in from outside: the list and the marks show it.
    void mostraranadida();
    Anfitrion &anfitrion_;
    GuardadoTareas &guardado_;
    QWidget *ventana_;
};
