/*
 * Works out, for the year in ano_, which days carry which unfinished tasks, and hands the list to
 * the views through marcadas. A change of the table sets pendiente_ and queues one marcar for when
 * the event loop runs. Because marcar clears pendiente_, a direct call made before the timer fires
 * turns the queued one into nothing. mostrar changes a shown kind and works the marks out again at
 * once.
 */
#include "agenda/core/marcas.h"

#include <QTimer>

MarcasAgenda::MarcasAgenda(TablaTareas &tareas, std::function<QDate()> hoy, QObject *parent)
    : QObject(parent), tareas_(tareas), hoy_(std::move(hoy)), ano_(hoy_().year())
{
    // Many changes in a row (a load, a sync) mark once, after them.
    connect(&tareas_, &TablaTareas::cambiada, this, [this] {
        if (pendiente_)
            return;
        pendiente_ = true;
        QTimer::singleShot(0, this, [this] {
            if (pendiente_)
                marcar();
        });
    });
}

void MarcasAgenda::mostrar(TipoMarca tipo, bool si)
{
    muestra_[int(tipo)] = si;
    emit tipos();
    marcar();
}

void MarcasAgenda::marcadia(const QString &tarea, int mes, int dia, int anocal)
{
    marcas_.append(Marca{mes, dia, tarea, QDate(anocal, mes, dia)});
}

void MarcasAgenda::marcar()
{
    marcas_.clear();
    const int Y = ano_;
    // Each mark keeps the planner's month and day and is placed on anocal as well, so 29 February
    // of a leap ano_ gives an invalid encalendario when anocal is not a leap year.
    const int anocal = anocalendarios ? anocalendarios() : Y;

    // Runs first so that every unfinished task has a date in the loop below; the loop skips the
    // finished ones.
    tareas_.fecharsinfecha();
    for (IdTarea id : tareas_.ids()) {
        const Tarea &t = *tareas_.tarea(id);
        if (t.terminada)
            continue;
        const QDate d = t.fecha;
        // A date that cannot be read marks nothing; the lists report it.
        if (!d.isValid())
            continue;
        const int ty = d.year(), tm = d.month(), td = d.day();

        // A series with details (an interval, an end, days taken out) marks
        // its occurrences of the year one by one.
        if (t.periodicidad != Periodicidad::Eventual && t.periodicidad != Periodicidad::Diaria
            && !t.detalles.vacios()) {
            // Any periodicity that is neither Anual nor Mensual is shown or hidden with the weekly
            // box here.
            const TipoMarca tipo = t.periodicidad == Periodicidad::Anual     ? TipoMarca::Anuales
                                   : t.periodicidad == Periodicidad::Mensual ? TipoMarca::Mensuales
                                                                             : TipoMarca::Semanales;
            const Taviso &x = *tareas_.textos(id);
            // Steps from 1 January of the year shown, each search starting on the day after the
            // last one found, and stops at the first occurrence outside that year or when none is
            // found.
            if (muestra(tipo))
                for (QDate o = siguienteocurrencia(x, QDate(Y, 1, 1), Y); o.isValid() && o.year() == Y;
                     o = siguienteocurrencia(x, o.addDays(1), Y))
                    marcadia(t.texto, o.month(), o.day(), anocal);
            continue;
        }

        if (t.periodicidad == Periodicidad::Anual) {
            if (muestra(TipoMarca::Anuales))
                marcadia(t.texto, tm, td, anocal);
        } else if (t.periodicidad == Periodicidad::Mensual) {
            // A monthly task that starts after the year shown marks nothing. One that starts
            // earlier marks its day in every month, and one that starts in it marks from its own
            // month: 15/03 of ano_ marks the 15th of March through December. Day 31 is marked in
            // months that lack it too.
            if (muestra(TipoMarca::Mensuales) && ty <= Y)
                for (int m = ty < Y ? 1 : tm; m <= 12; ++m)
                    marcadia(t.texto, m, td, anocal);
        } else if (t.periodicidad == Periodicidad::Semanal) {
            if (muestra(TipoMarca::Semanales) && ty <= Y) {
                QDate s = d;
                // A task dated before the year starts its weekly steps on the first day of the
                // year that has the task's weekday.
                if (ty < Y) {
                    s = QDate(Y, 1, 1);
                    while (s.dayOfWeek() != d.dayOfWeek())
                        s = s.addDays(1);
                }
                for (; s.year() == Y; s = s.addDays(7))
                    marcadia(t.texto, s.month(), s.day(), anocal);
            }
        } else if (muestra(TipoMarca::Eventuales) && ty == Y) {
            marcadia(t.texto, tm, td, anocal);
        }
    }
    // The dates given above changed the table: those marks are these.
    pendiente_ = false;
    emit marcadas();
}
