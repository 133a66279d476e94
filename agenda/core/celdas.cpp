/*
 * Builds a task's cells for the grid and the report from the table. celdas gathers the file's
 * fields, the table position, the done state from celdahecha and the recurrence in words.
 */
#include "agenda/core/celdas.h"

QStringList celdas(const TablaTareas &tabla, IdTarea id, const QDate &dia)
{
    const Taviso *t = tabla.textos(id);
    if (!t)
        return {};
    QString repite = repeticionenpalabras(*t, tabla.anoactual());
    // Shown as well as the agenda can: said in the grid (the event is kept whole).
    if (t->detalles.aproximada)
        repite = repite.isEmpty() ? QStringLiteral("≈") : QStringLiteral("≈ ") + repite;
    // The table position is 0-based and shown from 1, so the third row reads "3". Without a day,
    // the date cell is the task's own date text.
    return {QString::number(tabla.fila(id) + 1), textoocurrencia(*t, dia), dia.isValid() ? textofecha(dia) : t->fecha,
            horaocurrencia(*t, dia), t->avisar, t->terminada, t->periodicidad, celdahecha(tabla, id, dia), repite};
}

QString celdahecha(const TablaTareas &tabla, IdTarea id, const QDate &dia)
{
    const Tarea *t = tabla.tarea(id);
    if (!t)
        return {};
    static const QString marca = QStringLiteral("✓");
    // A done task shows the mark whatever the day.
    if (t->terminada)
        return marca;
    if (!t->repite())
        return {};
    if (dia.isValid())
        return tabla.hecha(id, dia) ? marca : QString();
    // Without a day, the latest occurrence marked done is shown with its date.
    const QDate ultima = tabla.ultimahecha(id);
    return ultima.isValid() ? marca + QLatin1Char(' ') + textofecha(ultima) : QString();
}
