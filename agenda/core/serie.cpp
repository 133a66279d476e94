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

struct Serie {
    bool valida = false;
    bool unica = true;  // a one-off task
    QDate inicio;
    char letra = 'E';
    int n = 1;
    QDate fin;          // no occurrence starts later; invalid: none
    const QVector<QDate> *excepciones = nullptr;

    // The candidate k: invalid when its month or year lacks the day.
    QDate candidato(qint64 k) const
    {
        switch (letra) {
        case 'D': return inicio.addDays(k * n);
        case 'S': return inicio.addDays(7 * k * n);
        case 'M': {
            const qint64 meses = inicio.month() - 1 + k * n;
            return QDate(int(inicio.year() + meses / 12), int(meses % 12) + 1, inicio.day());
        }
        default: return QDate(int(inicio.year() + k * n), inicio.month(), inicio.day());
        }
    }
    // Every candidate is a real day (no month or year lacks it).
    bool completa() const
    {
        return letra == 'D' || letra == 'S' || (letra == 'M' && inicio.day() <= 28)
               || (letra == 'A' && !(inicio.month() == 2 && inicio.day() == 29));
    }
    // The candidate on or before d nearest to it, as a number (may be < 0).
    qint64 kantes(const QDate &d) const
    {
        switch (letra) {
        case 'D': return floordiv(inicio.daysTo(d), n);
        case 'S': return floordiv(inicio.daysTo(d), 7 * qint64(n));
        case 'M': {
            const qint64 meses = (qint64(d.year()) - inicio.year()) * 12 + d.month() - inicio.month();
            qint64 k = floordiv(meses, n);
            // The candidate of that month may lie after d in it.
            if (k * n == meses && d.day() < inicio.day())
                --k;
            return k;
        }
        default: {
            const qint64 anos = qint64(d.year()) - inicio.year();
            qint64 k = floordiv(anos, n);
            if (k * n == anos && (d.month() < inicio.month() || (d.month() == inicio.month() && d.day() < inicio.day())))
                --k;
            return k;
        }
        }
    }
    static qint64 floordiv(qint64 a, qint64 b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
    bool excluida(const QDate &d) const
    {
        return excepciones && std::binary_search(excepciones->cbegin(), excepciones->cend(), d);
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
    s.unica = !(l == QLatin1Char('D') || l == QLatin1Char('S') || l == QLatin1Char('M') || l == QLatin1Char('A'));
    if (s.unica) {
        // A one-off task occurs on its date as the file writes dates only.
        if (textofecha(s.inicio) != t.fecha)
            s.valida = false;
        s.fin = s.inicio;
        return s;
    }
    const Detalles &d = t.detalles;
    s.letra = char(l.unicode());
    s.n = std::clamp(d.intervalo, 1, kMaxIntervalo);
    s.excepciones = d.excepciones.isEmpty() ? nullptr : &d.excepciones;
    if (d.hasta.isValid())
        s.fin = d.hasta;
    if (d.veces > 0) {
        const int veces = std::min(d.veces, kMaxVeces);
        QDate ultima;
        if (s.completa()) {
            ultima = s.candidato(veces - 1);
        } else {
            // Count the real days among the candidates.
            int hallados = 0;
            for (qint64 k = 0; k < kMaxPasos && hallados < veces; ++k) {
                const QDate c = s.candidato(k);
                if (c.isValid()) {
                    ++hallados;
                    ultima = c;
                }
            }
        }
        if (ultima.isValid() && (!s.fin.isValid() || ultima < s.fin))
            s.fin = ultima;
    }
    return s;
}

bool esocurrencia(const Serie &s, const QDate &d)
{
    if (!s.valida || !d.isValid() || !s.dentro(d))
        return false;
    if (s.unica)
        return d == s.inicio;
    const qint64 k = s.kantes(d);
    return k >= 0 && s.candidato(k) == d && !s.excluida(d);
}

QDate siguiente(const Serie &s, QDate desde)
{
    if (!s.valida || !desde.isValid())
        return {};
    if (desde < s.inicio)
        desde = s.inicio;
    if (s.fin.isValid() && desde > s.fin)
        return {};
    if (s.unica)
        return desde == s.inicio ? s.inicio : QDate();
    qint64 k = std::max<qint64>(0, s.kantes(desde));
    for (int paso = 0; paso < kMaxPasos; ++paso, ++k) {
        const QDate c = s.candidato(k);
        if (!c.isValid() || c < desde)
            continue;
        if (s.fin.isValid() && c > s.fin)
            return {};
        if (!s.excluida(c))
            return c;
    }
    return {};
}

QDate anterior(const Serie &s, QDate hasta)
{
    if (!s.valida || !hasta.isValid())
        return {};
    if (s.fin.isValid() && hasta > s.fin)
        hasta = s.fin;
    if (hasta < s.inicio)
        return {};
    if (s.unica)
        return s.inicio;
    qint64 k = s.kantes(hasta);
    for (int paso = 0; paso < kMaxPasos && k >= 0; ++paso, --k) {
        const QDate c = s.candidato(k);
        if (c.isValid() && c <= hasta && !s.excluida(c))
            return c;
    }
    return {};
}

// A task without a time (or with one that is not a time) starts at 00:00.
QTime horainicio(const Taviso &t)
{
    const QTime h = leerhoratarea(t.hora);
    return h.isValid() ? h : QTime(0, 0);
}

} // namespace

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
    if (d.excepciones.size() > kMaxExcepciones)
        d.excepciones.remove(0, d.excepciones.size() - kMaxExcepciones);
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
    if (!s.fin.isValid())
        return false;
    const QDate ultima = anterior(s, s.fin);
    return (ultima.isValid() ? ultima.addDays(dias - 1) : s.fin) < d;
}

QDateTime momentoaviso(const Taviso &t, const QDate &ocurrencia)
{
    return QDateTime(ocurrencia, horainicio(t)).addSecs(-qint64(t.detalles.antelacion) * 60);
}

QDateTime siguienteaviso(const Taviso &t, const QDateTime &despues, int anoactual, QDate *ocurrencia)
{
    const Serie s = serie(t, anoactual);
    // The occurrence whose alarm comes first after despues starts on the day
    // of despues moved by the antelacion, or after it.
    QDate d = siguiente(s, despues.addSecs(qint64(t.detalles.antelacion) * 60).date().addDays(-1));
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

QString repeticionenpalabras(const Taviso &t)
{
    const int n = t.detalles.intervalo;
    auto cada = [n](const char *uno, const char *varios) {
        return n <= 1 ? QString::fromUtf8(uno) : QStringLiteral("Cada %1 %2").arg(n).arg(QString::fromUtf8(varios));
    };
    QString r;
    switch (letraperiodicidad(t.periodicidad).unicode()) {
    case 'D': r = cada("Cada día", "días"); break;
    case 'S': r = cada("Cada semana", "semanas"); break;
    case 'M': r = cada("Cada mes", "meses"); break;
    case 'A': r = cada("Cada año", "años"); break;
    default: return {};
    }
    if (t.detalles.hasta.isValid())
        r += QStringLiteral(" hasta el ") + textofecha(t.detalles.hasta);
    if (t.detalles.veces == 1)
        r += QStringLiteral(", 1 vez");
    else if (t.detalles.veces > 1)
        r += QStringLiteral(", %1 veces").arg(t.detalles.veces);
    return r;
}
