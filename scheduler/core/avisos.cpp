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

namespace {

// The alarm of the task due at or before ahora that has not rung yet (nor
// been said missed): the latest, with its occurrence; invalid when none.
// A pending snooze comes first.
QDateTime pendiente(const TablaTareas &tareas, IdTarea id, const QDateTime &ahora, QDate &ocurrencia)
{
    const Tarea *t = tareas.tarea(id);
    const Taviso *x = tareas.textos(id);
    if (!t || !x || t->terminada)
        return {};
    // A one-off task's ring disarmed it; a series' alarm switched off takes its snooze with it.
    if (t->repite() && !t->avisar)
        return {};
    const EstadoAviso &a = tareas.aviso(id);
    if (a.aplazada.isValid() && a.aplazada <= ahora) {
        ocurrencia = a.ocurrencia.isValid() ? a.ocurrencia : t->fecha;
        return a.aplazada;
    }
    if (!t->avisar)
        return {};
    QDateTime cuando;
    if (!t->repite()) {
        // A task whose date cannot be read falls on no day: it never rings.
        if (!t->fecha.isValid() || !tareas.ocurre(id, t->fecha))
            return {};
        ocurrencia = t->fecha;
        cuando = momentoaviso(*x, t->fecha);
        if (cuando > ahora)
            return {};
    } else {
        cuando = ultimoaviso(*x, ahora, ahora.date().year(), &ocurrencia);
        if (!cuando.isValid() || tareas.hecha(id, ocurrencia))
            return {};
    }
    // Armed (or last rung) after it: it is not this alarm's turn.
    if (a.sonada.isValid() && cuando <= a.sonada)
        return {};
    return cuando;
}

} // namespace

QVector<Toque> toques(const TablaTareas &tareas, const QDateTime &ahora)
{
    QVector<Toque> r;
    for (IdTarea id : tareas.ids()) {
        QDate ocurrencia;
        const QDateTime cuando = pendiente(tareas, id, ahora, ocurrencia);
        if (cuando.isValid() && cuando.secsTo(ahora) <= kSegundosRecuperar)
            r.append({id, ocurrencia});
    }
    return r;
}

QVector<Perdido> perdidos(const TablaTareas &tareas, const QDateTime &ahora)
{
    QVector<Perdido> r;
    for (IdTarea id : tareas.ids()) {
        QDate ocurrencia;
        const QDateTime cuando = pendiente(tareas, id, ahora, ocurrencia);
        if (cuando.isValid() && cuando.secsTo(ahora) > kSegundosRecuperar)
            r.append({{id, ocurrencia}, cuando});
    }
    return r;
}

void dicho(TablaTareas &tareas, const Perdido &p)
{
    const EstadoAviso &a = tareas.aviso(p.toque.id);
    if (a.aplazada.isValid() && a.aplazada <= p.cuando)
        tareas.aplazar(p.toque.id, {}, {});
    if (!a.sonada.isValid() || p.cuando > a.sonada)
        tareas.ponersonada(p.toque.id, p.cuando);
}

void sonado(TablaTareas &tareas, const Toque &k)
{
    const Tarea *t = tareas.tarea(k.id);
    const Taviso *x = tareas.textos(k.id);
    if (!t || !x)
        return;
    const EstadoAviso a = tareas.aviso(k.id);
    if (a.aplazada.isValid() && a.ocurrencia == k.ocurrencia)
        tareas.aplazar(k.id, {}, {});
    if (!t->repite()) {
        // The ring disarms a one-off task (as always).
        if (t->avisar) {
            Tarea d = *t;
            d.avisar = false;
            tareas.cambiar(k.id, d);
        }
        return;
    }
    const QDateTime cuando = momentoaviso(*x, k.ocurrencia);
    if (!a.sonada.isValid() || cuando > a.sonada)
        tareas.ponersonada(k.id, cuando);
}

void aplazartoque(TablaTareas &tareas, const Toque &k, const QDateTime &ahora, int minutos)
{
    const Tarea *t = tareas.tarea(k.id);
    if (!t)
        return;  // deleted since it rang
    // Only the alarm rings again: the task keeps its date, time and offset
    // (its appointment is where it was). To the minute, as the tick looks at minutes.
    const QDateTime luego = ahora.addSecs(qint64(minutos) * 60);
    tareas.aplazar(k.id, QDateTime(luego.date(), QTime(luego.time().hour(), luego.time().minute())),
                   k.ocurrencia.isValid() ? k.ocurrencia : t->fecha);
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
    tareas.aplazar(k.id, {}, {});
    Tarea d = *t;
    d.terminada = true;
    tareas.cambiar(k.id, d);
}

namespace {

// "3 min", "1 h 5 min", "2 días": what is still to come in minutes begun,
// what is past in minutes whole.
QString lapso(qint64 segundos, bool porvenir)
{
    const qint64 min = porvenir ? (segundos + 59) / 60 : segundos / 60;
    if (min < 60)
        return QStringLiteral("%1 min").arg(min);
    if (min < 24 * 60)
        return min % 60 == 0 ? QStringLiteral("%1 h").arg(min / 60)
                             : QStringLiteral("%1 h %2 min").arg(min / 60).arg(min % 60);
    const qint64 dias = (min + 12 * 60) / (24 * 60);
    return dias == 1 ? QStringLiteral("1 día") : QStringLiteral("%1 días").arg(dias);
}

} // namespace

QString cuandoempieza(const Taviso &t, const QDate &ocurrencia, const QDateTime &ahora)
{
    if (!ocurrencia.isValid())
        return {};
    const QTime h = leerhoratarea(horaocurrencia(t, ocurrencia));
    QString r;
    if (ocurrencia != ahora.date())
        r = ocurrencia == ahora.date().addDays(1) ? QStringLiteral("mañana") : QStringLiteral("el ") + textofecha(ocurrencia);
    if (!h.isValid())
        return r;
    if (!r.isEmpty())
        r += QLatin1Char(' ');
    r += QStringLiteral("a las ") + h.toString(QStringLiteral("HH:mm"));
    const qint64 s = ahora.secsTo(QDateTime(ocurrencia, h));
    if (s >= 60)
        r += QStringLiteral(", dentro de ") + lapso(s, true);
    else if (s <= -60)
        r += QStringLiteral(", hace ") + lapso(-s, false);
    else
        r += QStringLiteral(", ahora");
    return r;
}

QString textoaviso(const Taviso &t, const QDate &ocurrencia, const QDateTime &ahora)
{
    const QString cuando = cuandoempieza(t, ocurrencia, ahora);
    QString r = textoocurrencia(t, ocurrencia);
    if (!cuando.isEmpty())
        r += QStringLiteral(", ") + cuando;
    return r + dondeynotas(t);
}

QString dondeynotas(const Taviso &t)
{
    QString r;
    if (!t.detalles.lugar.trimmed().isEmpty())
        r += QStringLiteral(", en ") + t.detalles.lugar.trimmed();
    if (!t.detalles.notas.trimmed().isEmpty())
        r += QStringLiteral(".\n") + t.detalles.notas.trimmed();
    return r;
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
