// The agenda: the one owner of the task table, its saving, its marks and its
// sync with a calendar server. Whoever changes a task (the pages, the alarms,
// D-Bus, the command line, the voice, a sync) changes it in tareas(); the
// views follow the table's signals (TablaTareas::cambiada: the list and the
// marks draw again once the event loop runs) and this class's, and nothing
// redraws by hand after a change. Plain QtCore: what must be asked of the
// user (deleting many tasks after a sync) is a signal, and the answer comes
// back to contestarborrar.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class GuardadoTareas;
class LadoSync;
class MarcasAgenda;
class TablaTareas;

class Agenda : public QObject {
    Q_OBJECT
public:
    // reloj gives the program's clock as it is now (tests change it): the
    // table asks it each time, a sync takes a copy to its thread.
    using Reloj = std::function<QDateTime()>;
    explicit Agenda(std::function<Reloj()> reloj, QObject *parent = nullptr);
    ~Agenda() override;

    TablaTareas &tareas() { return *tareas_; }
    const TablaTareas &tareas() const { return *tareas_; }
    GuardadoTareas &guardado() { return *guardado_; }
    MarcasAgenda &marcas() { return *marcas_; }

    // The user's data folder: the sync's settings and state live there.
    void ponercarpeta(const QString &carpeta) { carpeta_ = carpeta; }
    QString carpeta() const { return carpeta_; }

    // Reads the task file into the table, then settles a sync stopped while
    // writing it (before anything changes a task). False as TablaTareas::cargar.
    bool cargar(const QString &fichero);
    // The task file last asked for (also when it could not be read).
    QString fichero() const { return fichero_; }

    // ---- the sync ----
    // Starts a sync of the table with the calendar of "sincronizar.cfg" and
    // returns at once: its end comes as sincronizado. Throws
    // std::runtime_error when it cannot start (nothing configured, one
    // running, a task being edited, deletions waiting for a yes).
    // desdelaventana: the user asked in the window, who may be asked back
    // (preguntarborrar). reenviar: the user said no to deleting what the
    // server lost: it goes to the server again.
    void sincronizar(bool desdelaventana = false, bool permitirbajas = false, bool reenviar = false);
    // What the "Sincronizar" group asks for (periodica: its interval did);
    // throws as sincronizar.
    void sincronizarpedida(bool periodica);
    bool sincronizando() const;
    // A sync stopped while writing the task file, settled against the file.
    void abrirsincronizacion();
    // The last sync would delete tasks here and waits for a yes: its summary
    // (empty when nothing waits). D-Bus callers are refused with it.
    QString pendiente() const;

public slots:
    // The task editor was opened or closed: no sync starts while it is open.
    void editorabierto(bool abierto) { editando_ = abierto; }
    // The answer to preguntarborrar: yes syncs again deleting them; no with
    // tasks the server may have lost syncs again sending them; no otherwise
    // leaves everything as it is.
    void contestarborrar(bool borrar);

signals:
    // A sync started, went on (its progress in words), or could not go on
    // after its start (why).
    void syncempezada();
    void syncprogreso(const QString &texto);
    void syncfallo(const QString &porque);
    // A sync ended: its summary, whether it went well, whether the interval
    // asked for it, and a refused server certificate's fingerprint (or empty).
    void syncterminada(const QString &resumen, bool ok, bool periodica, const QString &certificado);
    // A sync started in the window would delete aborrar of the total tasks
    // here, which the server lacks (perdidas: it may have lost them). The
    // answer goes to contestarborrar. Between syncterminada and sincronizado.
    void preguntarborrar(int aborrar, int total, bool perdidas);
    // A sync ended: how it went, for the user ("Sincronizado: …" when well).
    void sincronizado(const QString &resumen);
    // Something the user must know that stops nothing (the sync's state not written).
    void aviso(const QString &mensaje);

private:
    friend class LadoSync;
    TablaTareas *tareas_;
    GuardadoTareas *guardado_;
    MarcasAgenda *marcas_;
    std::function<Reloj()> reloj_;
    QString carpeta_;
    QString fichero_;
    bool editando_ = false;
    LadoSync *lado_;
};
