// Two-way sync of the local tasks with one CalDAV calendar.
//
// Each task is one event. Since the last sync (its state file), a change made
// on one side only goes to the other; a deletion too. A task changed on both
// sides in different fields takes both changes; when one field changed on
// both, it keeps both versions: this side's stays the task (and goes to the
// server), the server's becomes a second task whose text ends " (conflicto)".
// A deletion on one side and a change on the other keeps the changed task.
//
// An event is gone only when the server says so: absent from a complete
// listing, or named removed by a sync report. One it lists and then does
// not give is read again at the next sync, and nothing is decided on it.
// A sync that would delete many tasks here stops and asks first.
//
// A sync runs in steps: list what changed on the server, pair each synced
// event with its task, decide what each side needs, write to the server
// (each write journalled before and after), and record: the local tasks
// changed once, at the end, all or nothing, then the state. A sync killed
// or failing at any point resumes without doubling or reviving a task.
#pragma once

#include "agenda/ical/evento.h"
#include "agenda/sync/caldav.h"
#include "agenda/sync/estadosync.h"
#include "agenda/sync/tareaslocales.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <QObject>
#include <QUrl>

#include <functional>
#include <optional>

struct ResultadoSync {
    bool ok = false;
    QString error;        // for the user, when not ok
    int enviadas = 0;     // events written to the server (new or changed)
    int borradasservidor = 0;
    int recibidas = 0;    // tasks added or changed here from the server
    int borradaslocales = 0;
    int conflictos = 0;
    int inexactas = 0;    // events shown approximately (see leerevento)
    int sinfecha = 0;     // tasks left out: no date an event can start on
    int norecibidas = 0;  // listed by the server and not given: read again next time
    int aborrar = 0;      // the sync stopped to ask: it would delete this many tasks here
    // Tasks the server refused this time, each "«text»: the server's words".
    QStringList noaceptadas;
    int sinaceptar = 0;   // refused before and unchanged since: not sent again
    bool comprobado = false;  // the server's whole listing was compared with the state
    int recuperadas = 0;  // events the server had lost, sent again
    int perdidas = 0;     // the sync stopped to ask: so many of aborrar the server may have lost
    int peticiones = 0;   // HTTP requests made
    QString certificado;  // the refused server certificate's SHA-256 (hex), when that stopped it
    // One line for the user ("Sincronizado: 3 enviadas, ...").
    QString resumen() const;
};

// Would deleting n of the total tasks here be too many to do unasked?
bool demasiadasbajas(int n, int total);

// What is known of one synced event on the server after listing.
struct EnServidor {
    enum Estado {
        Igual,       // as last synced
        Cambiado,    // another version, read
        Borrado,     // the server says it is gone
        Ausente,     // a write of ours not confirmed, and not there: never arrived; or
                     // an event the server lost (it forgot its sync token)
        NoRecibido,  // listed as changed, not given: nothing decided this time
        Perdido,     // absent from a whole listing the server gave after it forgot our token
    } estado = Igual;
    QByteArray etag, ics;
    Evento ev;
    bool legible = false;
};

// An event the state does not know yet.
struct EventoNuevo {
    QString href;
    QByteArray etag, ics;
    Evento ev;
    bool legible = false;
};

// One write to the server.
struct EscrituraSync {
    enum Tipo { Poner, Borrar } tipo = Poner;
    EntradaSync entrada;  // the event as the state has it (new: href and uid only)
    Taviso tarea;         // Poner: the task written
    QByteArray baseics;   // Poner: the server's object to change; empty: write the task whole
    Taviso basetarea;     // what baseics shows
    QByteArray etag;      // the version written over; empty: a new object (If-None-Match)
    // The entry as the state had it before this sync (none: an event new here).
    EntradaSync antes;
    bool nueva = true;
    // The task here (id 0: none yet) and the version both sides last agreed
    // on: once the write is done the task here becomes tarea; a 412 merges
    // from base.
    IdLocal id = 0;
    Taviso aqui;
    Taviso base;
    // The server's side of a conflict, as an event of its own: written once
    // write tras is done, and then a task here too.
    int tras = -1;
};

// A sync between its steps.
struct RondaSync {
    EstadoSync estado;                 // as it was (journal included)
    // The state as the disk held it when the sync began (its file and
    // journal): the end is written as the change from it. None: written whole.
    std::optional<EstadoSync> inicial;
    QVector<TareaLocal> locales;
    QByteArray token;                  // the token to keep at the end
    QDate comprobado;                  // the whole listing was compared with the state that day
    bool primera = false;              // pair new events by content (a first sync, or recovering)
    QVector<EnServidor> servidor;      // per state entry
    QVector<EventoNuevo> nuevos;
    QVector<int> pareja;               // per state entry: its local task's index, -1 none
    QVector<bool> usada;               // per local task: paired
    QVector<EscrituraSync> escrituras;
    QVector<EntradaSync> final;        // the entries after this sync
    QVector<EntradaSync> escritas;     // the entries the server's writes left
    QStringList quitadas;              // the entries the server's deletions removed
    QVector<CambioLocal> cambios;      // for the local tasks
    // State entries whose task this sync changes here, and the task it brings.
    QHash<qsizetype, Taviso> cambiadas;
    ResultadoSync res;
    // The sync failed while writing: what it did is recorded all the same
    // (registrarsync), and the result still says it failed.
    bool registrar = false;
};

// The last step of a sync, on the thread that owns the local tasks: they
// are changed through locales (the task file, or the window's table), then
// the state at ficheroestado is recorded. With escritor, the state is handed
// to it to be written (whole, off this thread, keeping the journal: see
// guardarestado); until it is, the state on disk with its journal stands
// for it.
ResultadoSync registrarsync(RondaSync &r, TareasLocales &locales, const QString &ficheroestado,
                            const std::function<void(const EstadoSync &)> &escritor = {});

class Sincronizador : public QObject {
    Q_OBJECT
public:
    // reloj: the program's clock (two-digit years, event stamps).
    Sincronizador(ClienteCalDav &cliente, TareasLocales &locales, const QString &ficheroestado,
                  std::function<QDateTime()> reloj, QObject *parent = nullptr);

    // One sync with the calendar at coleccion: every step.
    ResultadoSync sincronizar(const QUrl &coleccion);

    // The steps up to the server's writes; false (with r.res saying why)
    // when the sync stops there. r then holds what registrarsync needs.
    bool preparar(const QUrl &coleccion, RondaSync &r);

    // The steps on their own, for preparar and its tests.
    bool listar(const QUrl &coleccion, RondaSync &ronda, QString &error);
    // An older program's state: its events' details read from what it kept.
    void detallesdelestado(RondaSync &r) const;
    void emparejar(RondaSync &r) const;
    void decidir(RondaSync &ronda) const;
    bool escribir(const QUrl &coleccion, RondaSync &ronda, QString &error);

    // Follow sync-collection when the server offers it (else ETags only).
    void usartoken(bool si) { usartoken_ = si; }
    // Let this sync delete many tasks here (the user said yes).
    void permitirbajas(bool si) { permitirbajas_ = si; }
    // Send again the events the server lost, however many (the user said
    // no to deleting them here).
    void reenviar(bool si) { reenviar_ = si; }
    // Writes sent at once.
    void simultaneas(int n) { simultaneas_ = qMax(1, n); }
    // Called between the steps of a sync ("leido": the server's changes are
    // read and nothing written yet; "escrito": every change is on the
    // server, the local tasks not yet written).
    std::function<void(const QString &paso)> alpaso;

signals:
    // Events read or written so far out of those this sync handles.
    void progreso(int hechos, int total);

private:
    // listar's, decidir's and escribir's steps, over one sync.
    class Listado;
    class Decision;
    class Envio;

    bool equivalentes(const Taviso &a, const Taviso &b) const;
    // The task with the changes of both sides since base (aqui: this side,
    // alli: the server's); false when one field changed on both, differently.
    bool fundir(const Taviso &base, const Taviso &aqui, const Taviso &alli, Taviso &junta) const;
    Taviso normal(const Taviso &t) const;
    int anoactual() const { return ahora_.date().year(); }

    ClienteCalDav &cliente_;
    TareasLocales &locales_;
    QString ficheroestado_;
    std::function<QDateTime()> reloj_;
    QDateTime ahora_;
    bool usartoken_ = true;
    bool permitirbajas_ = false;
    bool reenviar_ = false;
    int simultaneas_ = 1;
};
