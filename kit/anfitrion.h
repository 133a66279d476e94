// What a page of the main window may ask of the program: the clock, speech, a
// message to the user, the task table, the data folder, and the few things
// several pages share. What one page alone needs of another is a hook of that
// page, set by the shell. Tests build a page with a stand-in of it.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>

#include "agenda/core/tablatareas.h"

class MarcasAgenda;
class TablaTareas;
class TOpenDialog;

class Anfitrion {
public:
    virtual ~Anfitrion() = default;

    // The program's one clock.
    virtual QDateTime reloj() const = 0;
    QDate hoy() const { return reloj().date(); }

    // Speaks through the character, with the voice settings in force; modo
    // names a text-to-speech mode for this sentence only (empty: the one chosen).
    virtual void hablar(const QString &texto, const QString &modo = QString()) = 0;
    // Tells the user something went wrong (held while starting, never modal
    // during start-up).
    virtual void avisar(const QString &mensaje) = 0;

    // The user's data folder, with a trailing '/'.
    virtual QString dirprograma() const = 0;

    // The tasks.
    virtual TablaTareas &tareas() = 0;
    // The marks of the tasks on the planner and the calendars, shared by the
    // views that draw them.
    virtual MarcasAgenda &marcas() = 0;

    // ---- shared by several pages, one line each ----
    virtual void pensar(const QString &texto) = 0;     // the character: a thought bubble, with a character
    virtual void anima(const QString &nombre) = 0;     // the character: plays an animation, with a character
    virtual bool conectado() const = 0;                // Utilidades: the online test
    virtual TOpenDialog &dialogoabrir() = 0;           // the window's one file-open dialog
};
