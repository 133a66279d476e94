// What a page of the main window may ask of the program. A page holds its own
// controls and handlers and reaches the rest only through this: the clock,
// speech, a message to the user, the task table, the data folder, and the few
// public actions of other pages. Tests build a page with a stand-in of it.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QVector>
#include <functional>

#include "agenda/core/tablatareas.h"

class MarcasAgenda;
class QImage;
class TablaTareas;
class QWidget;
class TOpenDialog;
class QUrl;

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

    // ---- public actions of other pages ----
    // Pages add here what another page needs of them, one line each.
    virtual void pensar(const QString &texto) = 0;     // Personaje: a thought bubble, with a character
    virtual void cantar(const QString &fichero) = 0;   // Personaje: plays a sound, with or without a character
    virtual bool conpersonaje() const = 0;             // Personaje: a character is loaded
    virtual void redimensionar(int porcentaje) = 0;    // Personaje: scales the character, when one is loaded
    virtual void ocultarpersonaje(bool ocultar) = 0;   // Personaje: hides or shows it, when one is loaded
    virtual int modoportapapeles() const = 0;          // Personalizar: 0 nothing, 1 read, 2 translate a copy
    virtual void traducir(const QString &texto) = 0;   // Traductor: translates this text as its button does
    // Traductor: the translation host (the setting, or the local service once it answers).
    virtual void conservidor(std::function<void(const QUrl &)> hecho) = 0;
    virtual void decirhora() = 0;                      // the clock: says the time
    virtual void decirfecha() = 0;                     // the clock: says the date
    virtual TOpenDialog &dialogoabrir() = 0;           // the window's one file-open dialog
    virtual void anima(const QString &nombre) = 0;     // Personaje: plays an animation, with a character
    virtual bool conectado() const = 0;                // Utilidades: the online test
    virtual void textoaleer(const QString &texto) = 0; // Utilidades: puts a text in the reading box
    virtual QWidget *lugarvisor() = 0;                 // Report: the page the mail viewer is laid over
    virtual void mostrarreport() = 0;                  // Report: brings its page to the front
    virtual QVector<IdTarea> tareaslistadas() = 0;     // Recordatorio: each grid line's task (0: none)
    // Recordatorio: each grid line's day (a list of days lists each occurrence
    // on its own); invalid, or none at all: the task's own date.
    virtual QVector<QDate> diaslistados() { return {}; }
    virtual QImage calendariovisto() = 0;              // the shell: the small calendar as drawn, at its size
};
