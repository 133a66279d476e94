// Two-way sync of the local tasks with one CalDAV calendar.
//
// Each task is one event. Since the last sync (its state file), a change made
// on one side only goes to the other; a deletion too. A task changed on both
// sides keeps both: this side's version stays the task (and goes to the
// server), the server's becomes a second task whose text ends " (conflicto)".
// A deletion on one side and a change on the other keeps the changed task.
// The local tasks are changed once, at the end, all or nothing: a failure
// half-way leaves them as they were, and the next sync takes up again (what
// already reached the server is recognised then, not doubled).
#pragma once

#include "agenda/sync/caldav.h"
#include "agenda/sync/estadosync.h"
#include "agenda/sync/tareaslocales.h"

#include <QDateTime>
#include <QObject>
#include <QUrl>

#include <functional>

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
    int peticiones = 0;   // HTTP requests made
    // One line for the user ("Sincronizado: 3 enviadas, ...").
    QString resumen() const;
};

class Sincronizador : public QObject {
    Q_OBJECT
public:
    // reloj: the program's clock (two-digit years, event stamps).
    Sincronizador(ClienteCalDav &cliente, TareasLocales &locales, const QString &ficheroestado,
                  std::function<QDateTime()> reloj, QObject *parent = nullptr);

    // One sync with the calendar at coleccion.
    ResultadoSync sincronizar(const QUrl &coleccion);

    // Follow sync-collection when the server offers it (else ETags only).
    void usartoken(bool si) { usartoken_ = si; }
    // Called between the steps of a sync ("leido": the server's changes are
    // read and nothing written yet; "escrito": every change is on the
    // server, the local tasks not yet written).
    std::function<void(const QString &paso)> alpaso;

signals:
    // Events read or written so far out of those this sync handles.
    void progreso(int hechos, int total);

private:
    ClienteCalDav &cliente_;
    TareasLocales &locales_;
    QString ficheroestado_;
    std::function<QDateTime()> reloj_;
    bool usartoken_ = true;
};
