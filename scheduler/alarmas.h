// The alarms: the clock tick's work once a minute (the hour chimes, the armed
// tasks that fall due ring: spoken and shown in an alarm window), the alarm
// window's postponing and finishing, and the spoken announcement of a day's
// tasks. The program makes one, hands it the window the alarm windows belong
// to, and ties in the rest (the chime setting, the date in words, the list
// drawn for a day, silencing the character).
#pragma once

#include "agenda/core/tablatareas.h"

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

class Anfitrion;
class QWidget;

class Alarmas : public QObject {
    Q_OBJECT
public:
    // ventana: the window the alarm windows belong to.
    Alarmas(Anfitrion &anfitrion, QWidget *ventana, QObject *parent = nullptr);

    // ---- what the program ties in ----
    // The "Señales Horarias" item in force.
    std::function<int()> senaleshorarias;
    // The date, and the hour and minute, in words (the chime says the time).
    std::function<QString(const QDate &)> fechaletras;
    std::function<QString(int, int)> horaletras;
    // Draws list l for date d where the user sees it; lines listed.
    std::function<int(Lista, const QDate &)> listar;
    // Stops what the character is saying, when one is loaded.
    std::function<void()> callar;

    // ---- the clock tick ----
    // Once per minute of ahora: the chime, then the tasks that ring (on the
    // table as rung before anything is said, then spoken and shown).
    void Timer1Timer(const QDateTime &ahora);
    // The minute of the hour whose chimes and alarms were last handled.
    int ultimominuto = 0;
    // State of the generator that places the alarm windows (the same sequence in every run).
    quint32 estadoaleatorio = 0;

    // ---- the alarm windows ----
    // Opens an alarm window for the task id, showing texto (the task as it
    // rang, when it starts: see avisos::textoaviso; empty: worked out now).
    void postit(IdTarea id, const Tarea &t, const QDate &ocurrencia, const QString &texto = {});
    void postit(IdTarea id);
    // The alarm window's buttons act on its task (nothing when it was deleted):
    // postponed by minutos from now (a recurring task's occurrence alone, see
    // avisos::aplazartoque), or marked done (a recurring task's occurrence
    // alone, see avisos::terminartoque).
    void aplazar(IdTarea id, int minutos, const QDate &ocurrencia = {});
    void terminartarea(IdTarea id, const QDate &ocurrencia = {});
    // The program's clock, for the alarm window's title, and its messages.
    QDateTime reloj() const;
    void avisar(const QString &mensaje);

    // ---- the day announcement ----
    // Lists the tasks of the day and says them.
    void anunciatareas(const QDate &d);

signals:
    // A day is being announced: the small calendar shows it.
    void diaanunciado(const QDate &d);

private:
    // The alarms missed too long ago to ring, said once in a box.
    void decirperdidos(const QDateTime &ahora);
    bool perdidosdichos_ = false;
    Anfitrion &anfitrion_;
    QWidget *ventana_;
    TablaTareas &tareas();
};
