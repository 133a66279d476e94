#include "scheduler/core/avisos.h"

#include <algorithm>

namespace avisos {

int leerentero(const QString &s)
{
    int i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    int v = 0;
    // Two characters at most in practice; stop before overflowing anyway.
    while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9') && v < 100000000) {
        v = v * 10 + (s[i].unicode() - '0');
        ++i;
    }
    return v;
}

bool tocacampana(int m, int s, int item)
{
    return (m == 0 && s < 5 && item >= 1) || (m == 15 && item >= 3) || (m == 30 && item >= 2)
           || (m == 45 && item >= 3);
}

int horaaviso(const QString &hora) { return leerentero(hora.mid(0, 2)); }
int minutoaviso(const QString &hora) { return leerentero(hora.mid(3, 2)); }

bool armadaa(const Tarea &t, int h, int m)
{
    const QTime hora = t.hora.isValid() ? t.hora : QTime(0, 0);
    return !t.terminada && t.avisar && hora.hour() == h && hora.minute() == m;
}

QVector<Toque> toques(const TablaTareas &tareas, const QDateTime &ahora)
{
    QVector<Toque> r;
    const QDate hoy = ahora.date();
    const int h = ahora.time().hour(), m = ahora.time().minute();
    for (IdTarea id : tareas.ids()) {
        const Tarea *t = tareas.tarea(id);
        const Taviso *x = tareas.textos(id);
        if (!t || !x || !t->avisar || t->terminada)
            continue;
        if (!t->repite()) {
            // A task whose date cannot be read falls on no day: it never rings.
            if (!t->fecha.isValid() || !tareas.ocurre(id, t->fecha))
                continue;
            const QDateTime cuando = momentoaviso(*x, t->fecha);
            if (cuando.date() == hoy && cuando.time().hour() == h && cuando.time().minute() == m)
                r.append({id, t->fecha});
            continue;
        }
        const EstadoAviso &a = tareas.aviso(id);
        if (a.aplazada.isValid() && a.aplazada <= ahora) {
            r.append({id, a.ocurrencia});
            continue;
        }
        QDate ocurrencia;
        const QDateTime cuando = ultimoaviso(*x, ahora, hoy.year(), &ocurrencia);
        if (cuando.isValid() && (!a.sonada.isValid() || cuando > a.sonada) && cuando.secsTo(ahora) <= kSegundosRecuperar
            && !tareas.hecha(id, ocurrencia))
            r.append({id, ocurrencia});
    }
    return r;
}

void sonado(TablaTareas &tareas, const Toque &k)
{
    const Tarea *t = tareas.tarea(k.id);
    const Taviso *x = tareas.textos(k.id);
    if (!t || !x)
        return;
    if (!t->repite()) {
        Tarea d = *t;
        d.avisar = false;
        tareas.cambiar(k.id, d);
        return;
    }
    const EstadoAviso a = tareas.aviso(k.id);
    if (a.aplazada.isValid() && a.ocurrencia == k.ocurrencia)
        tareas.aplazar(k.id, {}, {});
    const QDateTime cuando = momentoaviso(*x, k.ocurrencia);
    if (!a.sonada.isValid() || cuando > a.sonada)
        tareas.ponersonada(k.id, cuando);
}

void aplazartoque(TablaTareas &tareas, const Toque &k, const QDateTime &ahora, int minutos)
{
    const Tarea *t = tareas.tarea(k.id);
    if (!t)
        return;  // deleted since it rang
    const QDateTime luego = ahora.addSecs(qint64(minutos) * 60);
    if (t->repite()) {
        // To the minute, as the tick looks at minutes.
        tareas.aplazar(k.id, QDateTime(luego.date(), QTime(luego.time().hour(), luego.time().minute())),
                       k.ocurrencia);
        return;
    }
    const Aplazamiento a = aplazar(ahora, minutos);
    Tarea d = *t;
    d.hora = a.hora;
    d.fecha = a.fecha;
    d.avisar = true;
    tareas.cambiar(k.id, d);
}

void terminartoque(TablaTareas &tareas, const Toque &k)
{
    const Tarea *t = tareas.tarea(k.id);
    if (!t)
        return;  // deleted since it rang
    if (t->repite() && k.ocurrencia.isValid()) {
        tareas.terminarocurrencia(k.id, k.ocurrencia);
        return;
    }
    Tarea d = *t;
    d.terminada = true;
    tareas.cambiar(k.id, d);
}

int aleatorio(quint32 &estado, int rango)
{
    estado = estado * 134775813u + 1u;
    return int((quint64(estado) * quint64(quint32(rango))) >> 32);
}

QPoint dentrodepantalla(const QRect &ventana, const QRect &pantalla)
{
    int x = ventana.x(), y = ventana.y();
    if (x + ventana.width() > pantalla.x() + pantalla.width())
        x = pantalla.x() + pantalla.width() - ventana.width();
    if (y + ventana.height() > pantalla.y() + pantalla.height())
        y = pantalla.y() + pantalla.height() - ventana.height();
    x = std::max(x, pantalla.x());
    y = std::max(y, pantalla.y());
    return {x, y};
}

Aplazamiento aplazar(const QDateTime &ahora, int minutos)
{
    // Whole minutes added exactly: a fraction of a day could round to the minute before.
    const QDateTime luego = ahora.addSecs(qint64(minutos) * 60);
    return {ahora.date(), QTime(luego.time().hour(), luego.time().minute())};
}

QString textoanuncio(const QString &palabras, bool hoy, int n, const QStringList &lineas)
{
    if (n <= 0)
        return hoy ? QStringLiteral("No hay tareas para Hoy")
                   : QStringLiteral("No hay tareas para el ") + palabras;
    const QString cabecera =
        hoy ? QStringLiteral("Tareas para Hoy") : QStringLiteral("Tareas para el ") + palabras;
    if (n == 1)
        return cabecera + QStringLiteral(", hay una tarea.") + lineas.value(0);
    QString texto = cabecera + QStringLiteral(", hay ") + QString::number(n)
                    + QStringLiteral(" tareas.") + kSaltoanuncio;
    for (int i = 1; i <= n; ++i)
        texto += QLatin1Char(',') + QString::number(i) + QStringLiteral("ª, ") + lineas.value(i - 1)
                 + QLatin1Char('.') + kSaltoanuncio;
    return texto;
}

} // namespace avisos
