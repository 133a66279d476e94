// What the last sync left: which event each synced task is (UID, href,
// ETag), the event as the server had it and the task as both sides had it
// then, and the collection's sync token. Kept in a file of its own beside
// the task file, so the task file keeps its format, and so a change made
// here can be told from one made on the server.
#pragma once

#include "agenda/core/tareas.h"

#include <QByteArray>
#include <QString>
#include <QVector>

struct EntradaSync {
    QString href;     // absolute URL of the event
    QByteArray uid;
    QByteArray etag;  // empty: unknown, read it again
    QByteArray ics;   // the calendar object as last sent or read
    Taviso tarea;     // the task as last synced
    bool oculto = false;  // an object the agenda cannot show (no event): left alone

    bool operator==(const EntradaSync &) const = default;
};

struct EstadoSync {
    QString coleccion;  // the calendar these entries belong to
    QByteArray token;   // sync-collection token; empty: list everything
    bool sincronizable = false;  // the calendar offers sync-collection
    bool conocido = false;       // sincronizable has been asked
    QVector<EntradaSync> entradas;

    bool operator==(const EstadoSync &) const = default;
};

// The largest state file read.
constexpr qint64 kMaxEstadoSync = 256 * 1024 * 1024;

// Reads the state at path. A missing file is an empty state. False with
// error when the file cannot be read or is not one of ours.
bool cargarestado(const QString &path, EstadoSync &e, QString &error);
// Writes it atomically (the old file stays whole until the new one is), read
// and write for the user only.
bool guardarestado(const QString &path, const EstadoSync &e, QString &error);
