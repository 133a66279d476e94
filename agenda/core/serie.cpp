// The occurrences of a task: its series as the candidates k = 0, 1, 2...
// (its date, then every intervalo days, weeks, months or years), of which
// those on a day the month or year has are the occurrences, up to the end by
// date or count, less the exceptions.
#include "agenda/core/tareas.h"
#include "agenda/core/tablatareas.h"

#include <algorithm>

namespace {

// Past this many candidates looked at, a search gives up (a series whose
// occurrences are that far apart, or an exception list that long, is not
// one people keep).
constexpr int kMaxPasos = 100000;

// Division that rounds toward minus infinity for a positive b: floordiv(-1, 7) is -1, where /
// gives 0, so a date before the start falls in candidate or period -1 rather than 0.
qint64 floordiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The nth weekday wd (1 Monday .. 7 Sunday) of a month, from its end when
// n < 0; invalid when the month has no such day.
QDate nesimo(int ano, int mes, int wd, int n)
{
    const QDate primero(ano, mes, 1);
    if (!primero.isValid() || n == 0)
        return {};
    if (n > 0) {
        // Moves from the 1st to the first wd, then n-1 weeks on. For the first Monday when the 1st
        // is a Wednesday: (1-3+7)%7 = 5 days, so the 6th. A fifth weekday the month lacks lands in
        // the next month, and the month check rejects it.
        const QDate d = primero.addDays((wd - primero.dayOfWeek() + 7) % 7 + 7 * qint64(n - 1));
        return d.month() == mes ? d : QDate();
    }
    const QDate ultimo(ano, mes, primero.daysInMonth());
    // The same from the last day: back to the last wd, then -n-1 more weeks.
    const QDate d = ultimo.addDays(-((ultimo.dayOfWeek() - wd + 7) % 7) - 7 * qint64(-n - 1));
    return d.month() == mes ? d : QDate();
}

// The days one period (week or month) of a series with chosen days holds, in order.
struct DiasPeriodo {
    // Seven slots are enough: a week holds at most its seven weekdays, and a month holds one
    // position for each chosen weekday.
    QDate d[7];
    int n = 0;
    void poner(const QDate &x)
    {
        if (!x.isValid())
            return;
        int i = n++;
        // Insertion sort, so the days come out in ascending order; invalid days were dropped
        // above.
        for (; i > 0 && d[i - 1] > x; --i)
            d[i] = d[i - 1];
        d[i] = x;
    }
};

// A task's date and recurrence read once into plain fields. The exceptions and moved occurrences
// are pointers into the Taviso's details, so a Serie must not outlive the Taviso it was made from.
struct Serie {
    bool valida = false;
    bool unica = true;  // a one-off task
    QDate inicio;
    char letra = 'E';
    // The interval; serie clamps it to at least 1.
    int n = 1;
    QDate fin;          // no occurrence starts later; invalid: none
    const QVector<QDate> *excepciones = nullptr;
    const QVector<Movida> *movidas = nullptr;  // in order of their original day
    // Chosen days (a weekly or monthly series only; all 0: its date's pattern).
    int dias = 0;
    int posicion = 0;
    int diames = 0;

    bool elegidos() const { return dias != 0 || posicion != 0 || diames != 0; }

    // ---- its date's pattern: the candidates k = 0, 1, 2...
    // The candidate k: invalid when its month or year lacks the day.
    QDate candidato(qint64 k) const
    {
        switch (letra) {
        case 'D': return inicio.addDays(k * n);
        case 'S': return inicio.addDays(7 * k * n);
        // Months are counted from January of the start year. A start of 31/01 with n=1 gives, for
        // k=1, 31 February, which is invalid, so that candidate is skipped, not moved.
        case 'M': {
            const qint64 meses = inicio.month() - 1 + k * n;
            return QDate(int(inicio.year() + meses / 12), int(meses % 12) + 1, inicio.day());
        }
        // Yearly: a start of 29 February gives invalid candidates in years that are not leap
        // years.
        default: return QDate(int(inicio.year() + k * n), inicio.month(), inicio.day());
        }
    }
    // Every candidate is a real day (no month or year lacks it).
    bool completa() const
    {
        return !elegidos()
               && (letra == 'D' || letra == 'S' || (letra == 'M' && inicio.day() <= 28)
                   || (letra == 'A' && !(inicio.month() == 2 && inicio.day() == 29)));
    }
    // The candidate on or before d nearest to it, as a number (may be < 0).
    qint64 kantes(const QDate &d) const
    {
        switch (letra) {
        case 'D': return floordiv(inicio.daysTo(d), n);
        case 'S': return floordiv(inicio.daysTo(d), 7 * qint64(n));
        case 'M': {
            const qint64 meses = (qint64(d.year()) - inicio.year()) * 12 + d.month() - inicio.month();
            // For a start of 20/01 with n=2 and d of 10/03: meses is 2 and k is 1, but 1*2 equals
            // 2 and 10 < 20, so k becomes 0, which is 20/01.
            qint64 k = floordiv(meses, n);
            // The candidate of that month may lie after d in it.
            if (k * n == meses && d.day() < inicio.day())
                --k;
            return k;
        }
        default: {
            const qint64 anos = qint64(d.year()) - inicio.year();
            qint64 k = floordiv(anos, n);
            // Yearly, the same as monthly: the same year counts only once its month and day are
            // reached.
            if (k * n == anos && (d.month() < inicio.month() || (d.month() == inicio.month() && d.day() < inicio.day())))
                --k;
            return k;
        }
        }
    }

    // ---- chosen days: periods p = 0, 1, 2... (weeks from the Monday of
    // its date's week, or months from its date's month), every n-th of them.
    qint64 periodo(const QDate &d) const
    {
        if (letra == 'S')
            return floordiv(inicio.addDays(1 - inicio.dayOfWeek()).daysTo(d), 7);
        return (qint64(d.year()) - inicio.year()) * 12 + d.month() - inicio.month();
    }
    QDate comienzo(qint64 p) const
    {
        if (letra == 'S')
            return inicio.addDays(1 - inicio.dayOfWeek() + 7 * p);
        const qint64 meses = inicio.month() - 1 + p;
        // floordiv keeps both the year and the month right for a negative p.
        return QDate(int(inicio.year() + floordiv(meses, 12)), int(meses - 12 * floordiv(meses, 12)) + 1, 1);
    }
    DiasPeriodo diasde(qint64 p) const
    {
        DiasPeriodo r;
        const QDate c = comienzo(p);
        if (!c.isValid())
            return r;
        if (letra == 'S') {
            for (int wd = 1; wd <= 7; ++wd)
                if (dias & diabit(wd))
                    r.poner(c.addDays(wd - 1));
        } else if (posicion != 0) {
            for (int wd = 1; wd <= 7; ++wd)
                if (dias & diabit(wd))
                    r.poner(nesimo(c.year(), c.month(), wd, posicion));
        } else {
            // A negative diames counts from the end: -1 is the last day and -2 the one before it.
            // A day the month lacks gives no day: 31 in April makes an invalid date that poner
            // drops, and -31 in a 28-day February gives -2, which is skipped.
            const int dia = diames > 0 ? diames : c.daysInMonth() + diames + 1;
            if (dia >= 1)
                r.poner(QDate(c.year(), c.month(), dia));
        }
        return r;
    }

    // ---- the rule's instances, before its end and its exceptions
    // The first on or after desde.
    QDate instanciadesde(QDate desde) const
    {
        if (desde < inicio)
            desde = inicio;
        if (!elegidos()) {
            // Starts at the candidate on or before desde and walks forward past the candidates a
            // month or year lacks, giving up after kMaxPasos.
            for (qint64 k = std::max<qint64>(0, kantes(desde)), paso = 0; paso < kMaxPasos; ++paso, ++k) {
                const QDate c = candidato(k);
                if (c.isValid() && c >= desde)
                    return c;
            }
            return {};
        }
        qint64 p = std::max<qint64>(0, periodo(desde));
        // Rounds up to the next period the interval keeps: with n=3, a p of 4 becomes 6.
        p = (p + n - 1) / n * n;
        for (int paso = 0; paso < kMaxPasos; ++paso, p += n) {
            const DiasPeriodo ds = diasde(p);
            for (int i = 0; i < ds.n; ++i)
                if (ds.d[i] >= desde)
                    return ds.d[i];
        }
        return {};
    }
    // The last on or before hasta.
    QDate instanciahasta(QDate hasta) const
    {
        if (hasta < inicio)
            return {};
        if (!elegidos()) {
            // Walks back from the candidate on or before hasta; inicio is the answer once
            // kMaxPasos runs out.
            for (qint64 k = kantes(hasta), paso = 0; paso < kMaxPasos && k >= 0; ++paso, --k) {
                const QDate c = candidato(k);
                if (c.isValid() && c <= hasta)
                    return c;
            }
            return inicio;
        }
        // Rounds down to a kept period. The test against inicio drops chosen days of period 0 that
        // come before the start.
        qint64 p = floordiv(periodo(hasta), n) * n;
        for (int paso = 0; paso < kMaxPasos && p >= 0; ++paso, p -= n) {
            const DiasPeriodo ds = diasde(p);
            for (int i = ds.n - 1; i >= 0; --i)
                if (ds.d[i] <= hasta && ds.d[i] >= inicio)
                    return ds.d[i];
        }
        return {};
    }
    bool esinstancia(const QDate &d) const
    {
        if (d < inicio)
            return false;
        if (!elegidos()) {
            const qint64 k = kantes(d);
            // A candidate a month lacks never equals d, so d is an instance only when the
            // candidate kantes lands on is d itself.
            return k >= 0 && candidato(k) == d;
        }
        const qint64 p = periodo(d);
        if (p < 0 || p % n != 0)
            return false;
        const DiasPeriodo ds = diasde(p);
        for (int i = 0; i < ds.n; ++i)
            if (ds.d[i] == d)
                return true;
        return false;
    }

    // Taken out, or moved away from.
    bool excluida(const QDate &d) const
    {
        // Both lists are searched by bisection, so they must be sorted: acotar sorts the
        // exceptions by date and the moved entries by original day.
        if (excepciones && std::binary_search(excepciones->cbegin(), excepciones->cend(), d))
            return true;
        // A day an occurrence was moved away from is no longer a rule day; the day it moved to is
        // matched by movidaa.
        return movidas
               && std::binary_search(movidas->cbegin(), movidas->cend(), d,
                                     [](const auto &a, const auto &b) { return original(a) < original(b); });
    }
    // The two overloads let one comparator take a Movida or a plain date on either side, as
    // binary_search compares both ways.
    static QDate original(const Movida &m) { return m.original; }
    static QDate original(const QDate &d) { return d; }
    // A moved occurrence falls on d.
    bool movidaa(const QDate &d) const
    {
        // A linear scan, since the list is sorted by original day and not by fecha.
        if (movidas)
            for (const Movida &m : *movidas)
                if (m.fecha == d)
                    return true;
        return false;
    }
    bool dentro(const QDate &d) const { return d >= inicio && (!fin.isValid() || d <= fin); }
};

Serie serie(const Taviso &t, int anoactual)
{
    Serie s;
    s.inicio = leerfecha(t.fecha, anoactual);
    if (!s.inicio.isValid())
        return s;
    s.valida = true;
    const QChar l = letraperiodicidad(t.periodicidad);
    // Any periodicity whose letter is not D, S, M or A is a one-off.
    s.unica = !(l == QLatin1Char('D') || l == QLatin1Char('S') || l == QLatin1Char('M') || l == QLatin1Char('A'));
    if (s.unica) {
        // A one-off task occurs on its date as the file writes dates only.
        if (textofecha(s.inicio) != t.fecha)
            s.valida = false;
        // fin set to inicio makes the end checks bound a one-off as well.
        s.fin = s.inicio;
        return s;
    }
    const Detalles &d = t.detalles;
    s.letra = char(l.unicode());
    s.n = std::clamp(d.intervalo, 1, kMaxIntervalo);
    s.excepciones = d.excepciones.isEmpty() ? nullptr : &d.excepciones;
    s.movidas = d.movidas.isEmpty() ? nullptr : &d.movidas;
    if (s.letra == 'S') {
        // Its date's weekday alone is the plain weekly series.
        s.dias = d.dias & kTodosLosDias;
        // A weekly mask holding only the date's weekday goes through the plain candidate path; any
        // other mask turns on chosen days.
        if (s.dias == diabit(s.inicio.dayOfWeek()))
            s.dias = 0;
    } else if (s.letra == 'M') {
        // A monthly position comes first, with the date's weekday when no day is chosen. A diames
        // equal to the date's day is the plain series, so it is left at 0.
        if (d.posicion != 0 && std::abs(d.posicion) <= kMaxPosicion) {
            s.posicion = d.posicion;
            s.dias = d.dias & kTodosLosDias;
            if (s.dias == 0)
                s.dias = diabit(s.inicio.dayOfWeek());
        } else if (d.diames != 0 && std::abs(d.diames) <= kMaxDiaMes && d.diames != s.inicio.day()) {
            s.diames = d.diames;
        }
    }
    if (d.hasta.isValid())
        s.fin = d.hasta;
    // With both set, the end is the earlier of hasta and the last of veces occurrences.
    if (d.veces > 0) {
        const int veces = std::min(d.veces, kMaxVeces);
        QDate ultima;
        // When every candidate is a real day, the last of veces is candidate veces-1 directly:
        // daily with n=2 from 01/01 and veces 3 ends on 05/01.
        if (s.completa()) {
            ultima = s.candidato(veces - 1);
        } else {
            // Count the rule's days one by one.
            ultima = s.instanciadesde(s.inicio);
            for (int hallados = 1; hallados < veces && ultima.isValid(); ++hallados)
                ultima = s.instanciadesde(ultima.addDays(1));
        }
        if (ultima.isValid() && (!s.fin.isValid() || ultima < s.fin))
            s.fin = ultima;
    }
    return s;
}

bool esocurrencia(const Serie &s, const QDate &d)
{
    if (!s.valida || !d.isValid())
        return false;
    // A moved occurrence counts even outside the start and end, and before any exception check.
    if (!s.unica && s.movidaa(d))
        return true;
    if (!s.dentro(d))
        return false;
    if (s.unica)
        return d == s.inicio;
    return s.esinstancia(d) && !s.excluida(d);
}

QDate siguienteregla(const Serie &s, QDate desde);
QDate anteriorregla(const Serie &s, QDate hasta);

// The rule's next or last day, or a moved occurrence's when nearer.
QDate siguiente(const Serie &s, const QDate &desde)
{
    QDate r = siguienteregla(s, desde);
    // Moved days lie off the rule, so the nearest one on or after desde is compared by hand; the
    // rule's answer already skips the days they left.
    if (s.valida && !s.unica && s.movidas && desde.isValid())
        for (const Movida &m : *s.movidas)
            if (m.fecha >= desde && (!r.isValid() || m.fecha < r))
                r = m.fecha;
    return r;
}

QDate anterior(const Serie &s, const QDate &hasta)
{
    QDate r = anteriorregla(s, hasta);
    if (s.valida && !s.unica && s.movidas && hasta.isValid())
        for (const Movida &m : *s.movidas)
            if (m.fecha <= hasta && (!r.isValid() || m.fecha > r))
                r = m.fecha;
    return r;
}

QDate siguienteregla(const Serie &s, QDate desde)
{
    if (!s.valida || !desde.isValid())
        return {};
    if (desde < s.inicio)
        desde = s.inicio;
    if (s.fin.isValid() && desde > s.fin)
        return {};
    // After the clamp above, a one-off gives its date only when asked from that date or earlier.
    if (s.unica)
        return desde == s.inicio ? s.inicio : QDate();
    // Skips excluded days one at a time, bounded by kMaxPasos.
    for (int paso = 0; paso < kMaxPasos; ++paso) {
        const QDate c = s.instanciadesde(desde);
        if (!c.isValid() || (s.fin.isValid() && c > s.fin))
            return {};
        if (!s.excluida(c))
            return c;
        desde = c.addDays(1);
    }
    return {};
}

QDate anteriorregla(const Serie &s, QDate hasta)
{
    if (!s.valida || !hasta.isValid())
        return {};
    if (s.fin.isValid() && hasta > s.fin)
        hasta = s.fin;
    if (hasta < s.inicio)
        return {};
    // After the clamps, hasta lies between inicio and fin, which for a one-off is inicio itself.
    if (s.unica)
        return s.inicio;
    for (int paso = 0; paso < kMaxPasos; ++paso) {
        const QDate c = s.instanciahasta(hasta);
        if (!c.isValid())
            return {};
        if (!s.excluida(c))
            return c;
        hasta = c.addDays(-1);
    }
    return {};
}

// A task without a time (or with one that is not a time) starts at 00:00;
// a moved occurrence at its own time.
QTime horainicio(const Taviso &t, const QDate &ocurrencia)
{
    if (const Movida *m = movidaen(t, ocurrencia); m && m->hora.isValid())
        return m->hora;
    const QTime h = leerhoratarea(t.hora);
    return h.isValid() ? h : QTime(0, 0);
}

} // namespace

// Brings details read from outside into the ranges the series code relies on, including the sorted
// lists its bisections need.
Detalles acotar(Detalles d)
{
    d.antelacion = std::clamp(d.antelacion, -kMaxAntelacion, kMaxAntelacion);
    d.intervalo = std::clamp(d.intervalo, 1, kMaxIntervalo);
    d.veces = std::clamp(d.veces, 0, kMaxVeces);
    d.duracion = std::clamp(d.duracion, 0, kMaxDuracion);
    if (!d.hasta.isValid())
        d.hasta = QDate();
    d.excepciones.removeIf([](const QDate &x) { return !x.isValid(); });
    std::sort(d.excepciones.begin(), d.excepciones.end());
    d.excepciones.erase(std::unique(d.excepciones.begin(), d.excepciones.end()), d.excepciones.end());
    // Over the cap, the earliest dates are removed and the latest kept.
    if (d.excepciones.size() > kMaxExcepciones)
        d.excepciones.remove(0, d.excepciones.size() - kMaxExcepciones);
    d.dias &= kTodosLosDias;
    d.posicion = std::clamp(d.posicion, -kMaxPosicion, kMaxPosicion);
    d.diames = std::clamp(d.diames, -kMaxDiaMes, kMaxDiaMes);
    d.movidas.removeIf([](const Movida &m) { return !m.original.isValid() || !m.fecha.isValid(); });
    // A stable sort followed by unique keeps, for each original day, the first entry in the input
    // order.
    std::stable_sort(d.movidas.begin(), d.movidas.end(),
                     [](const Movida &a, const Movida &b) { return a.original < b.original; });
    d.movidas.erase(std::unique(d.movidas.begin(), d.movidas.end(),
                                [](const Movida &a, const Movida &b) { return a.original == b.original; }),
                    d.movidas.end());
    if (d.movidas.size() > kMaxMovidas)
        d.movidas.remove(0, d.movidas.size() - kMaxMovidas);
    for (Movida &m : d.movidas)
        if (m.tarea.size() > kMaxTextoTarea)
            m.tarea.truncate(kMaxTextoTarea);
    if (d.notas.size() > kMaxNotas)
        d.notas.truncate(kMaxNotas);
    if (d.lugar.size() > kMaxLugar)
        d.lugar.truncate(kMaxLugar);
    d.terminadas.removeIf([](const QDate &x) { return !x.isValid(); });
    std::sort(d.terminadas.begin(), d.terminadas.end());
    d.terminadas.erase(std::unique(d.terminadas.begin(), d.terminadas.end()), d.terminadas.end());
    if (d.terminadas.size() > kMaxTerminadas)
        d.terminadas.remove(0, d.terminadas.size() - kMaxTerminadas);
    // A uid or evento that is too long is dropped, not cut.
    if (d.uid.size() > kMaxUid)
        d.uid.clear();
    if (d.evento.size() > kMaxEvento)
        d.evento.clear();
    return d;
}

bool ocurre(const Taviso &t, const QDate &d, int anoactual)
{
    return esocurrencia(serie(t, anoactual), d);
}

int diasocurrencia(const Taviso &t)
{
    const int dur = std::clamp(t.detalles.duracion, 0, kMaxDuracion);
    if (dur <= 0)
        return 1;
    const QTime h = leerhoratarea(t.hora);
    // Without a time, the whole days the duration needs: 1500 minutes gives (1500+1439)/1440 = 2.
    if (!h.isValid())
        return (dur + 24 * 60 - 1) / (24 * 60);
    // From its start to its last minute.
    const int ultimo = h.hour() * 60 + h.minute() + dur - 1;
    return ultimo / (24 * 60) + 1;
}

bool cubre(const Taviso &t, const QDate &d, int anoactual)
{
    const Serie s = serie(t, anoactual);
    const int dias = diasocurrencia(t);
    if (dias <= 1)
        return esocurrencia(s, d);
    // Finds the latest start on or before d and checks that d falls within its span: a start on
    // the 10th lasting 3 days covers the 10th, 11th and 12th.
    const QDate inicio = anterior(s, d);
    return inicio.isValid() && inicio.daysTo(d) < dias;
}

QDate siguienteocurrencia(const Taviso &t, const QDate &desde, int anoactual)
{
    return siguiente(serie(t, anoactual), desde);
}

QDate anteriorocurrencia(const Taviso &t, const QDate &hasta, int anoactual)
{
    return anterior(serie(t, anoactual), hasta);
}

bool pasada(const Taviso &t, const QDate &d, int anoactual)
{
    const QDate td = leerfecha(t.fecha, anoactual);
    if (!td.isValid())
        return false;
    const int dias = diasocurrencia(t);
    const QChar l = letraperiodicidad(t.periodicidad);
    if (!(l == QLatin1Char('D') || l == QLatin1Char('S') || l == QLatin1Char('M') || l == QLatin1Char('A')))
        return td.addDays(dias - 1) < d;
    const Serie s = serie(t, anoactual);
    // A series with no end is never past. Otherwise its last start, or a later moved one, plus its
    // days is compared with d.
    if (!s.fin.isValid())
        return false;
    QDate ultima = anterior(s, s.fin);
    for (const Movida &m : t.detalles.movidas)
        if (m.fecha.isValid() && (!ultima.isValid() || m.fecha > ultima))
            ultima = m.fecha;
    return (ultima.isValid() ? ultima.addDays(dias - 1) : s.fin) < d;
}

const Movida *movidaen(const Taviso &t, const QDate &d)
{
    if (t.detalles.movidas.isEmpty() || !d.isValid())
        return nullptr;
    // Only series have moved occurrences; a one-off never gets one.
    const QChar l = letraperiodicidad(t.periodicidad);
    if (!(l == QLatin1Char('D') || l == QLatin1Char('S') || l == QLatin1Char('M') || l == QLatin1Char('A')))
        return nullptr;
    for (const Movida &m : t.detalles.movidas)
        if (m.fecha == d)
            return &m;
    return nullptr;
}

QString horaocurrencia(const Taviso &t, const QDate &d)
{
    const Movida *m = movidaen(t, d);
    return m && m->hora.isValid() ? m->hora.toString(QStringLiteral("HH:mm")) : t.hora;
}

QString textoocurrencia(const Taviso &t, const QDate &d)
{
    const Movida *m = movidaen(t, d);
    return m && !m->tarea.isEmpty() ? m->tarea : t.tarea;
}

QDate primerdiaregla(const Taviso &t, int anoactual)
{
    Serie s = serie(t, anoactual);
    // Plain series and one-offs start on their date. With chosen days, the first chosen day on or
    // after the date is found by scanning periods 0, 1, 2 in turn, without the interval or
    // exceptions.
    if (!s.valida || s.unica || !s.elegidos())
        return s.valida ? s.inicio : QDate();
    s.n = 1;
    for (qint64 p = 0; p < kMaxPasos; ++p) {
        const DiasPeriodo ds = s.diasde(p);
        for (int i = 0; i < ds.n; ++i)
            if (ds.d[i] >= s.inicio)
                return ds.d[i];
    }
    return {};
}

QDateTime momentoaviso(const Taviso &t, const QDate &ocurrencia)
{
    // antelacion is in minutes before the start; a negative value puts the alarm after it.
    return QDateTime(ocurrencia, horainicio(t, ocurrencia)).addSecs(-qint64(t.detalles.antelacion) * 60);
}

QDateTime siguienteaviso(const Taviso &t, const QDateTime &despues, int anoactual, QDate *ocurrencia)
{
    const Serie s = serie(t, anoactual);
    // The occurrence whose alarm comes first after despues starts on the day
    // of despues moved by the antelacion, or after it.
    QDate d = siguiente(s, despues.addSecs(qint64(t.detalles.antelacion) * 60).date().addDays(-1));
    // Tries at most three successive occurrences and returns the first alarm strictly after
    // despues. When none is found it returns an invalid QDateTime and leaves *ocurrencia
    // unchanged.
    for (int i = 0; i < 3 && d.isValid(); ++i, d = siguiente(s, d.addDays(1))) {
        const QDateTime cuando = momentoaviso(t, d);
        if (cuando > despues) {
            if (ocurrencia)
                *ocurrencia = d;
            return cuando;
        }
    }
    return {};
}

QDateTime ultimoaviso(const Taviso &t, const QDateTime &hasta, int anoactual, QDate *ocurrencia)
{
    const Serie s = serie(t, anoactual);
    // The mirror of siguienteaviso: from the day after, walks back to the last alarm at or before
    // hasta, again over at most three occurrences.
    QDate d = anterior(s, hasta.addSecs(qint64(t.detalles.antelacion) * 60).date().addDays(1));
    for (int i = 0; i < 3 && d.isValid(); ++i, d = anterior(s, d.addDays(-1))) {
        const QDateTime cuando = momentoaviso(t, d);
        if (cuando <= hasta) {
            if (ocurrencia)
                *ocurrencia = d;
            return cuando;
        }
    }
    return {};
}

namespace {

// Plural names for the list of weekly days and singular ones after an ordinal, both indexed by
// weekday minus one, Monday first.
const char *const kDiasSemana[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábados", "domingos"};
const char *const kDiaSemana[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
const char *const kOrdinales[] = {"primer", "segundo", "tercer", "cuarto", "quinto"};

// "lunes, miércoles y viernes"
QString enumeracion(const QStringList &l)
{
    if (l.size() <= 1)
        return l.value(0);
    // Commas between all items but the last two, which are joined by y; one item stands alone and
    // an empty list gives an empty string.
    return QStringList(l.mid(0, l.size() - 1)).join(QStringLiteral(", ")) + QStringLiteral(" y ") + l.last();
}

} // namespace

QString nombresdias(int dias)
{
    QStringList l;
    for (int wd = 1; wd <= 7; ++wd)
        if (dias & diabit(wd))
            l << QString::fromUtf8(kDiasSemana[wd - 1]);
    return enumeracion(l);
}

QString posicionenpalabras(int posicion, int diasemana)
{
    if (posicion == 0 || std::abs(posicion) > kMaxPosicion || diasemana < 1 || diasemana > 7)
        return {};
    const QString dia = QString::fromUtf8(kDiaSemana[diasemana - 1]);
    // -1 reads as the last; other negatives count from the end, so -2 is the second counting from
    // the end.
    if (posicion == -1)
        return QStringLiteral("el último ") + dia;
    if (posicion < 0)
        return QStringLiteral("el %1 ").arg(QString::fromUtf8(kOrdinales[-posicion - 1])) + dia
               + QStringLiteral(" empezando por el final");
    return QStringLiteral("el %1 ").arg(QString::fromUtf8(kOrdinales[posicion - 1])) + dia;
}

QString repeticionenpalabras(const Taviso &t, int anoactual)
{
    const int n = t.detalles.intervalo;
    auto cada = [n](const char *uno, const char *varios) {
        // An interval of 1 or less gives the singular phrase; 3 gives Cada 3 followed by the
        // plural word.
        return n <= 1 ? QString::fromUtf8(uno) : QStringLiteral("Cada %1 %2").arg(n).arg(QString::fromUtf8(varios));
    };
    // The chosen days as the series reads them (the date's weekday when
    // the rule names none); most series have none to read.
    const bool elegidos = t.detalles.dias != 0 || t.detalles.posicion != 0 || t.detalles.diames != 0;
    const Serie s = elegidos ? serie(t, anoactual) : Serie();
    QString r;
    switch (letraperiodicidad(t.periodicidad).unicode()) {
    case 'D': r = cada("Cada día", "días"); break;
    case 'S':
        r = cada("Cada semana", "semanas");
        // serie cleared a mask holding only the date's weekday, so a plain weekly series names no
        // days.
        if (s.valida && s.dias != 0)
            r += QStringLiteral(": los ") + nombresdias(s.dias);
        break;
    case 'M':
        r = cada("Cada mes", "meses");
        if (s.valida && s.posicion != 0) {
            QStringList l;
            for (int wd = 1; wd <= 7; ++wd)
                if (s.dias & diabit(wd))
                    l << posicionenpalabras(s.posicion, wd);
            r += QStringLiteral(", ") + enumeracion(l);
        } else if (s.valida && s.diames == -1) {
            r += QStringLiteral(", el último día");
        } else if (s.valida && s.diames < 0) {
            // -2 reads as 1 día antes del final, the day before the last.
            r += QStringLiteral(", %1 días antes del final").arg(-s.diames - 1);
        } else if (s.valida && s.diames > 0) {
            r += QStringLiteral(", el día %1").arg(s.diames);
        }
        break;
    case 'A': r = cada("Cada año", "años"); break;
    default: return {};
    }
    if (t.detalles.hasta.isValid())
        r += QStringLiteral(" hasta el ") + textofecha(t.detalles.hasta);
    // A count of 0 adds nothing.
    if (t.detalles.veces == 1)
        r += QStringLiteral(", 1 vez");
    else if (t.detalles.veces > 1)
        r += QStringLiteral(", %1 veces").arg(t.detalles.veces);
    return r;
}
