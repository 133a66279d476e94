// A main window on a fake clock with a loaded recording character, and a
// small task table, for the clock tick, the alarm windows and the day
// announcement.
#pragma once

#include "scheduler/unitat18.h"
#include "tests/support/formfixture.h"

#include <QRegularExpression>
#include <QTimer>

struct SchedulerFixture {
    FormFixture f;
    TForm1 *w = nullptr;
    QDateTime ahora;

    explicit SchedulerFixture(const QDateTime &inicio, bool conpersonaje = true) : ahora(inicio)
    {
        w = f.make(false);
        w->reloj = [this] { return ahora; };
        if (conpersonaje) {
            f.agent.CharactersLoad(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"));
            w->voz->ponerpersonaje(f.agent.CharactersItem(QStringLiteral("Merlin")));
            w->voz->ponerpersonajecargado(true);
        }
        f.agent.calls.clear();
    }

    // One tick of the clock at t.
    void tick(const QDateTime &t)
    {
        ahora = t;
        w->Timer1Timer();
    }
    // Ticks once a second from a to b, both included.
    void ticks(const QDateTime &a, const QDateTime &b)
    {
        for (QDateTime t = a; t <= b; t = t.addSecs(1))
            tick(t);
    }

    // Adds a task; its row number (from 1).
    int fila(const QString &tarea, const QString &fecha, const QString &hora,
             const QString &avisar = QStringLiteral("X"), const QString &terminada = QStringLiteral(" "),
             const QString &periodicidad = QStringLiteral("E"))
    {
        w->tareas().anadir(Taviso{tarea, fecha, hora, avisar, terminada, periodicidad});
        return w->tareas().size();
    }

    // The alarm windows open now, oldest first.
    QList<TForm2 *> ventanas() const
    {
        QList<TForm2 *> v;
        for (TForm2 *x : w->findChildren<TForm2 *>(QString(), Qt::FindDirectChildrenOnly))
            if (x->isVisible())
                v.append(x);
        return v;
    }

    // What the character was asked to say, in order, without leading speech tags.
    QStringList hablado() const { return ::hablado(f.agent.calls); }

    QStringList llamadas(const QString &prefijo) const
    {
        QStringList out;
        for (const QString &c : f.agent.calls)
            if (c.startsWith(prefijo))
                out.append(c);
        return out;
    }
};
