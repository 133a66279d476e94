#include "agenda/ical/icalendario.h"
#include "agenda/ical/evento.h"
#include "agenda/ical/lineasical.h"

#include <QCryptographicHash>
#include <QBuffer>
#include <QElapsedTimer>
#include <QHash>
#include <QMultiHash>
#include <QSet>
#include <QLoggingCategory>
#include <QTime>

#include <libical/ical.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

Q_LOGGING_CATEGORY(lcEvento, "brunavelo.sync.evento")

namespace {

// The most changes of one time zone worked out: a yearly rule counts once a
// year from its start (a zone written from 1601 with two rules, as some
// programs write every zone, is about 900; a zone of 300 rules from 1601,
// 130,000, which took libical seconds for each event).
constexpr qint64 kMaxCambiosZona = 2000;
// libical works zones out to 2037 and a few years past the one asked.
constexpr int kUltimoAnoZonas = 2045;
// Longer than this to place one start in its zone is worth a warning.
constexpr qint64 kMsZona = 5;

struct Borra {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

// A finished occurrence of a series: an event of the series' UID for it
// (RECURRENCE-ID), marked by this property. Its value says whether this
// program made it (kHechaNuestra) or marked one that was there.
constexpr const char *kMarcaHecha = "X-BRUNAVELO-TERMINADA";
constexpr const char *kHechaNuestra = "NUEVA";
constexpr const char *kHechaMarcada = "MARCADA";
// Marks the occurrences of ev (the master in cal) on dias done, and unmarks
// the ones no longer there (all of them when ev is no series).
void ponerterminadas(icalcomponent *cal, icalcomponent *ev, const QVector<QDate> &dias, const QDateTime &ahora);

// "hh:mm" with both halves given and in range.
bool horavalida(const QString &hora, QTime &t)
{
    t = QTime::fromString(hora.trimmed(), QStringLiteral("H:mm"));
    return t.isValid();
}

// A duration in seconds, without the overflow of libical's int (a trigger
// of 99999999 weeks is some 6e13 seconds).
qint64 segundosde(const icaldurationtype &d)
{
    const qint64 s = ((qint64(d.weeks) * 7 + d.days) * 24 + d.hours) * 3600 + qint64(d.minutes) * 60 + d.seconds;
    return d.is_neg ? -s : s;
}

icaltimetype dia(const QDate &d)
{
    icaltimetype t = icaltime_null_date();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    return t;
}

icaltimetype momento(const QDate &d, const QTime &h)
{
    icaltimetype t = icaltime_null_time();
    t.year = d.year();
    t.month = d.month();
    t.day = d.day();
    t.hour = h.hour();
    t.minute = h.minute();
    t.is_date = 0;
    return t;  // floating: no zone
}

const char *regla(QChar letra)
{
    switch (letra.unicode()) {
    case 'A': return "FREQ=YEARLY";
    case 'M': return "FREQ=MONTHLY";
    case 'S': return "FREQ=WEEKLY";
    case 'D': return "FREQ=DAILY";
    default: return nullptr;
    }
}

// SUMMARY: the text, after "✔ " when done.
void ponerresumen(icalcomponent *ev, const Taviso &t)
{
    const QString texto = marcado(t.terminada) ? QStringLiteral("✔ ") + t.tarea : t.tarea;
    // An empty SUMMARY is one libical's reader takes for an error.
    if (!texto.isEmpty())
        icalcomponent_add_property(ev, icalproperty_new_summary(texto.toUtf8().constData()));
}

// The series' interval and end into a rule: UNTIL as a day for a whole-day
// event, else the last minute of that day (floating, as the start is).
void ponerfin(icalrecurrencetype &rr, const Detalles &d, bool conhora)
{
    rr.interval = short(std::clamp(d.intervalo, 1, kMaxIntervalo));
    rr.count = 0;
    rr.until = icaltime_null_time();
    if (d.hasta.isValid()) {
        rr.until = conhora ? momento(d.hasta, QTime(23, 59)) : dia(d.hasta);
        if (conhora)
            rr.until.second = 59;
    } else if (d.veces > 0) {
        rr.count = std::min(d.veces, kMaxVeces);
    }
}

const char *const kDiasIcal[] = {"MO", "TU", "WE", "TH", "FR", "SA", "SU"};

// The rule's chosen days (see Detalles) as BYDAY or BYMONTHDAY parts; d
// is the series' date (its weekday when the rule names none).
QByteArray diasregla(QChar letra, const Detalles &det, const QDate &d)
{
    QByteArray r;
    auto dias = [&](int mascara, int posicion) {
        QByteArray l;
        for (int wd = 1; wd <= 7; ++wd)
            if (mascara & diabit(wd))
                l += (l.isEmpty() ? "" : ",") + (posicion ? QByteArray::number(posicion) : QByteArray()) + kDiasIcal[wd - 1];
        return l;
    };
    if (letra == QLatin1Char('S') && (det.dias & kTodosLosDias))
        r = ";BYDAY=" + dias(det.dias, 0);
    else if (letra == QLatin1Char('M') && det.posicion != 0 && std::abs(det.posicion) <= kMaxPosicion)
        r = ";BYDAY=" + dias((det.dias & kTodosLosDias) ? det.dias : diabit(d.dayOfWeek()), det.posicion);
    else if (letra == QLatin1Char('M') && det.diames != 0 && std::abs(det.diames) <= kMaxDiaMes)
        r = ";BYMONTHDAY=" + QByteArray::number(det.diames);
    return r;
}

// completo: with the chosen days too (the calendar export); the sync's
// events do not carry them yet.
void ponerregla(icalcomponent *ev, const Taviso &t, bool completo = false, const QDate &d = {})
{
    const QChar letra = letraperiodicidad(t.periodicidad);
    if (const char *r = regla(letra)) {
        QByteArray texto(r);
        if (completo)
            texto += diasregla(letra, t.detalles, d);
        icalrecurrencetype rr = icalrecurrencetype_from_string(texto.constData());
        QTime h;
        ponerfin(rr, t.detalles, horavalida(t.hora, h));
        icalcomponent_add_property(ev, icalproperty_new_rrule(rr));
    }
}

// One EXDATE per occurrence removed, at the start's time (a series only).
void ponerexcepciones(icalcomponent *ev, const Taviso &t)
{
    if (!regla(letraperiodicidad(t.periodicidad)))
        return;
    QTime h;
    const bool conhora = horavalida(t.hora, h);
    for (const QDate &x : t.detalles.excepciones)
        if (x.isValid())
            icalcomponent_add_property(ev, icalproperty_new_exdate(conhora ? momento(x, h) : dia(x)));
}

// A moment (a timed task without a length) ends one second after it starts:
// servers refuse an end that is not after the start (and a start alone, or
// a zero DURATION), other programs show it at its time as a moment, and
// reading it back gives no length (whole minutes only).
constexpr int kSegundosMomento = 1;

// DTEND: a timed event ends its duration after its start (a moment, one
// second after it, so that other programs do not take it for a whole day);
// a whole-day one lasting several days ends the day after its last.
void ponerfinal(icalcomponent *ev, const Taviso &t, const icaltimetype &inicio)
{
    const int dur = std::clamp(t.detalles.duracion, 0, kMaxDuracion);
    if (inicio.is_date) {
        const int dias = (dur + 24 * 60 - 1) / (24 * 60);
        if (dias > 1) {
            icaltimetype fin = icaltime_add(inicio, icaldurationtype_from_int(dias * 86400));
            fin.is_date = 1;
            icalcomponent_add_property(ev, icalproperty_new_dtend(fin));
        }
        return;
    }
    icalcomponent_add_property(
        ev, icalproperty_new_dtend(icaltime_add(inicio, icaldurationtype_from_int(dur > 0 ? dur * 60 : kSegundosMomento))));
}

// A display alarm its antelacion before the start.
icalcomponent *nuevaalarma(const Taviso &t)
{
    icalcomponent *alarma = icalcomponent_new_valarm();
    icalcomponent_add_property(alarma, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    const int antes = std::clamp(t.detalles.antelacion, -kMaxAntelacion, kMaxAntelacion);
    icalcomponent_add_property(alarma, icalproperty_new_trigger(icaltriggertype_from_int(-antes * 60)));
    // A display alarm must say something.
    const QString aviso = t.tarea.isEmpty() ? QStringLiteral("Recordatorio") : t.tarea;
    icalcomponent_add_property(alarma, icalproperty_new_description(aviso.toUtf8().constData()));
    return alarma;
}

// A done task: CATEGORIES "Terminada" and TRANSP TRANSPARENT. Otherwise its
// alarm when "Avisar" is set (a whole-day task's too: it rings from 00:00).
void ponermarcas(icalcomponent *ev, const Taviso &t)
{
    if (marcado(t.terminada)) {
        icalcomponent_add_property(ev, icalproperty_new_categories("Terminada"));
        icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    } else if (marcado(t.avisar)) {
        icalcomponent_add_component(ev, nuevaalarma(t));
    }
}

// The event of a task dated d: DTSTART, DTEND, RRULE, EXDATE, the done marks
// and the alarm.
icalcomponent *nuevoevento(const Taviso &t, const QDate &d, const QByteArray &uid, const icaltimetype &sello,
                           bool completo = false)
{
    QTime h;
    const bool conhora = horavalida(t.hora, h);
    icalcomponent *ev = icalcomponent_new_vevent();
    icalcomponent_add_property(ev, icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(sello));
    ponerresumen(ev, t);
    const icaltimetype inicio = conhora ? momento(d, h) : dia(d);
    icalcomponent_add_property(ev, icalproperty_new_dtstart(inicio));
    ponerfinal(ev, t, inicio);
    ponerregla(ev, t, completo, d);
    ponerexcepciones(ev, t);
    ponermarcas(ev, t);
    if (completo) {
        if (!t.detalles.notas.isEmpty())
            icalcomponent_add_property(ev, icalproperty_new_description(t.detalles.notas.toUtf8().constData()));
        if (!t.detalles.lugar.isEmpty())
            icalcomponent_add_property(ev, icalproperty_new_location(t.detalles.lugar.toUtf8().constData()));
    }
    return ev;
}

// The series' moved occurrences, each an event of the series' UID whose
// RECURRENCE-ID is the day it stands for.
void ponermovidas(icalcomponent *cal, const Taviso &t, const QDate &d, const QByteArray &uid, const icaltimetype &sello)
{
    if (!regla(letraperiodicidad(t.periodicidad)))
        return;
    QTime h;
    const bool conhora = horavalida(t.hora, h);
    Q_UNUSED(d);
    for (const Movida &m : t.detalles.movidas) {
        Taviso una = t;
        una.periodicidad = QStringLiteral("E");
        if (!m.tarea.isEmpty())
            una.tarea = m.tarea;
        icalcomponent *ev = icalcomponent_new_vevent();
        icalcomponent_add_property(ev, icalproperty_new_uid(uid.constData()));
        icalcomponent_add_property(ev, icalproperty_new_dtstamp(sello));
        icalcomponent_add_property(ev, icalproperty_new_recurrenceid(conhora ? momento(m.original, h) : dia(m.original)));
        ponerresumen(ev, una);
        const QTime hm = m.hora.isValid() ? m.hora : h;
        const icaltimetype inicio = conhora || m.hora.isValid() ? momento(m.fecha, hm) : dia(m.fecha);
        icalcomponent_add_property(ev, icalproperty_new_dtstart(inicio));
        ponerfinal(ev, una, inicio);
        ponermarcas(ev, una);
        if (!t.detalles.notas.isEmpty())
            icalcomponent_add_property(ev, icalproperty_new_description(t.detalles.notas.toUtf8().constData()));
        if (!t.detalles.lugar.isEmpty())
            icalcomponent_add_property(ev, icalproperty_new_location(t.detalles.lugar.toUtf8().constData()));
        icalcomponent_add_component(cal, ev);
    }
}

} // namespace

Calendario calendarioics(const Taviso *first, const Taviso *last, int anoactual, const QDateTime &ahora,
                         const std::function<QByteArray(const Taviso &)> &uidsync)
{
    Calendario c;
    std::unique_ptr<icalcomponent, Borra> cal(icalcomponent_new_vcalendar());
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Brunavelo//Agenda 1.4H//ES"));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(cal.get(), icalproperty_new_calscale("GREGORIAN"));
    icalproperty *nombre = icalproperty_new_x("Brunavelo");
    icalproperty_set_x_name(nombre, "X-WR-CALNAME");
    icalcomponent_add_property(cal.get(), nombre);

    const QDateTime utc = ahora.toUTC();
    icaltimetype sello = momento(utc.date(), utc.time());
    sello.second = utc.time().second();
    sello.zone = icaltimezone_get_utc_timezone();

    // The same task twice gets two identifiers; the same table exported again
    // gets the same ones, so a calendar updates its events instead of doubling them.
    QHash<QByteArray, int> vistas;
    for (const Taviso *t = first; t != last; ++t) {
        const QDate d = leerfecha(t->fecha, anoactual);
        if (!d.isValid()) {
            ++c.sinfecha;
            continue;
        }
        const QByteArray clave = (t->tarea + QLatin1Char('\n') + t->fecha + QLatin1Char('\n') + t->hora
                                  + QLatin1Char('\n') + t->periodicidad)
                                     .toUtf8();
        const int n = vistas[clave]++;
        QByteArray uid = uidsync ? uidsync(*t) : QByteArray();
        // A task imported from a calendar is that event again.
        if (uid.isEmpty())
            uid = t->detalles.uid;
        if (uid.isEmpty())
            uid = QCryptographicHash::hash(clave + '\n' + QByteArray::number(n), QCryptographicHash::Sha1).toHex().left(24)
                  + "@brunavelo";
        icalcomponent *ev = nuevoevento(*t, d, uid, sello, true);
        icalcomponent_add_component(cal.get(), ev);
        ponermovidas(cal.get(), *t, d, uid, sello);
        if (!t->detalles.terminadas.isEmpty() && regla(letraperiodicidad(t->periodicidad)))
            ponerterminadas(cal.get(), ev, t->detalles.terminadas, ahora);
        ++c.eventos;
    }
    char *s = icalcomponent_as_ical_string_r(cal.get());
    c.texto = QByteArray(s);
    icalmemory_free_buffer(s);
    return c;
}

// ---- one task, one calendar object ----

namespace {

using Componente = std::unique_ptr<icalcomponent, Borra>;

icaltimetype sellode(const QDateTime &ahora)
{
    const QDateTime utc = ahora.toUTC();
    icaltimetype sello = momento(utc.date(), utc.time());
    sello.second = utc.time().second();
    sello.zone = icaltimezone_get_utc_timezone();
    return sello;
}

QByteArray texto(icalcomponent *c)
{
    char *s = icalcomponent_as_ical_string_r(c);
    QByteArray b(s);
    icalmemory_free_buffer(s);
    return b;
}

Componente calendario()
{
    Componente cal(icalcomponent_new_vcalendar());
    icalcomponent_add_property(cal.get(), icalproperty_new_prodid("-//Brunavelo//Agenda 1.4H//ES"));
    icalcomponent_add_property(cal.get(), icalproperty_new_version("2.0"));
    return cal;
}

// The properties of kind k in c and its components.
qsizetype propiedades(icalcomponent *c, icalproperty_kind k)
{
    qsizetype n = icalcomponent_count_properties(c, k);
    for (icalcomponent *h = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); h;
         h = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        n += propiedades(h, k);
    return n;
}

// Whether libical's reader kept fewer removed occurrences of texto than it
// names (it keeps 500 of one line, silently).
bool excepcionesperdidas(const QByteArray &texto, icalcomponent *c)
{
    return valoresical(texto, "EXDATE") > propiedades(c, ICAL_EXDATE_PROPERTY);
}

// The calendar of a stored object, or null. Bare VEVENTs are wrapped. What
// libical's reader could not read it marks with X-LIC-ERROR properties in
// place of the ones it dropped: they are taken out (never sent on), and
// counted in errores.
Componente leer(const QByteArray &ics, int *errores = nullptr)
{
    QString motivo;
    if (!anidamientoaceptable(ics, &motivo)) {
        qCWarning(lcEvento, "%s", qPrintable(motivo));
        return {};
    }
    Componente c(icalparser_parse_string(ics.constData()));
    if (!c)
        return {};
    if (errores)
        *errores = icalcomponent_count_errors(c.get()) + (excepcionesperdidas(ics, c.get()) ? 1 : 0);
    icalcomponent_strip_errors(c.get());
    if (icalcomponent_isa(c.get()) == ICAL_VEVENT_COMPONENT) {
        Componente cal = calendario();
        icalcomponent_add_component(cal.get(), c.release());
        return cal;
    }
    if (icalcomponent_isa(c.get()) != ICAL_VCALENDAR_COMPONENT)
        return {};
    return c;
}

// The master event: the one without RECURRENCE-ID; null when none.
icalcomponent *principal(icalcomponent *cal, int *cuantos = nullptr)
{
    icalcomponent *elegido = nullptr;
    int n = 0;
    for (icalcomponent *ev = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); ev;
         ev = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        ++n;
        if (!elegido && !icalcomponent_get_first_property(ev, ICAL_RECURRENCEID_PROPERTY))
            elegido = ev;
    }
    if (cuantos)
        *cuantos = n;
    return elegido;
}

void quitar(icalcomponent *ev, icalproperty_kind k)
{
    while (icalproperty *p = icalcomponent_get_first_property(ev, k)) {
        icalcomponent_remove_property(ev, p);
        icalproperty_free(p);
    }
}

void quitaralarmas(icalcomponent *ev)
{
    while (icalcomponent *a = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT)) {
        icalcomponent_remove_component(ev, a);
        icalcomponent_free(a);
    }
}

bool esterminada(icalcomponent *ev)
{
    for (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_CATEGORIES_PROPERTY)) {
        const char *v = icalproperty_get_categories(p);
        if (v && QString::fromUtf8(v).split(QLatin1Char(',')).contains(QLatin1String("Terminada")))
            return true;
    }
    return false;
}

// Removes "Terminada" from the categories, keeping the others.
void quitarterminada(icalcomponent *ev)
{
    QList<icalproperty *> fuera;
    for (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_CATEGORIES_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_CATEGORIES_PROPERTY)) {
        const char *v = icalproperty_get_categories(p);
        QStringList l = QString::fromUtf8(v ? v : "").split(QLatin1Char(','));
        if (l.removeAll(QLatin1String("Terminada")) == 0)
            continue;
        if (l.isEmpty())
            fuera << p;
        else
            icalproperty_set_categories(p, l.join(QLatin1Char(',')).toUtf8().constData());
    }
    for (icalproperty *p : fuera) {
        icalcomponent_remove_property(ev, p);
        icalproperty_free(p);
    }
}

// A task text the task file can hold.
QString almacenable(QString s, bool &cambiado)
{
    for (QChar &c : s)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator) {
            c = QLatin1Char(' ');
            cambiado = true;
        }
    if (s.size() > kMaxTextoTarea) {
        s.truncate(kMaxTextoTarea);
        if (s.back().isHighSurrogate())
            s.chop(1);
        cambiado = true;
    }
    return s;
}

// A date as the task file writes it: two-digit years when they name it
// around anoactual, else four (which the task file reads back exactly).
QString fechatarea(const QDate &d, int anoactual, bool &exacta)
{
    exacta = anoactual <= 0 || (d.year() >= anoactual - 50 && d.year() <= anoactual + 49);
    return exacta ? textofecha(d) : d.toString(QStringLiteral("dd/MM/yyyy"));
}

// The changes of a time zone too costly to work out: when each part starts
// and the offset (seconds east of UTC) it brings.
struct CambioZona {
    icaltimetype desde;
    int desfase = 0;
};
using ZonasDesmedidas = QHash<QByteArray, QVector<CambioZona>>;

// The offset a costly zone writes for a start: its last part that begins by
// then (or its first).
int desfasede(const QVector<CambioZona> &cambios, const icaltimetype &inicio)
{
    const CambioZona *ultima = nullptr;
    for (const CambioZona &c : cambios)
        if (!ultima || (icaltime_compare(c.desde, ultima->desde) > 0 && icaltime_compare(c.desde, inicio) <= 0))
            ultima = &c;
    return ultima ? ultima->desfase : 0;
}

// What working out a zone costs libical: each yearly rule is expanded from
// its part's start to the years it covers (to the last year libical works
// out, or the rule's end), each other part or date once.
qint64 costezona(icalcomponent *tz, bool &desmedida)
{
    qint64 coste = 0;
    for (icalcomponent *o = icalcomponent_get_first_component(tz, ICAL_ANY_COMPONENT); o;
         o = icalcomponent_get_next_component(tz, ICAL_ANY_COMPONENT)) {
        const icalcomponent_kind k = icalcomponent_isa(o);
        if (k != ICAL_XSTANDARD_COMPONENT && k != ICAL_XDAYLIGHT_COMPONENT)
            continue;
        coste += 1 + icalcomponent_count_properties(o, ICAL_RDATE_PROPERTY);
        icalproperty *ini = icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY);
        const int desde = ini ? icalproperty_get_dtstart(ini).year : 0;
        int reglas = 0;
        for (icalproperty *r = icalcomponent_get_first_property(o, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(o, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rr = icalproperty_get_rrule(r);
            if (++reglas > 1 || rr.freq != ICAL_YEARLY_RECURRENCE || rr.interval > 1)
                desmedida = true;
            qint64 hasta = kUltimoAnoZonas;
            if (!icaltime_is_null_time(rr.until))
                hasta = std::min<qint64>(hasta, rr.until.year);
            if (rr.count > 0)
                hasta = std::min<qint64>(hasta, qint64(desde) + rr.count);
            coste += std::max<qint64>(0, hasta - desde);
        }
    }
    return coste;
}

// Time zones too costly to work out, with their changes as written. They
// are taken out of cal so that nothing expands them.
ZonasDesmedidas zonasdesmedidas(icalcomponent *cal)
{
    ZonasDesmedidas fuera;
    QList<icalcomponent *> quitar;
    for (icalcomponent *tz = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT); tz;
         tz = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
        bool desmedida = false;
        const qint64 coste = costezona(tz, desmedida);
        if (coste <= kMaxCambiosZona && !desmedida)
            continue;
        QVector<CambioZona> cambios;
        for (icalcomponent *o = icalcomponent_get_first_component(tz, ICAL_ANY_COMPONENT); o;
             o = icalcomponent_get_next_component(tz, ICAL_ANY_COMPONENT)) {
            const icalcomponent_kind k = icalcomponent_isa(o);
            if (k != ICAL_XSTANDARD_COMPONENT && k != ICAL_XDAYLIGHT_COMPONENT)
                continue;
            icalproperty *ini = icalcomponent_get_first_property(o, ICAL_DTSTART_PROPERTY);
            icalproperty *to = icalcomponent_get_first_property(o, ICAL_TZOFFSETTO_PROPERTY);
            cambios.append({ini ? icalproperty_get_dtstart(ini) : icaltime_null_time(),
                            to ? icalproperty_get_tzoffsetto(to) : 0});
        }
        icalproperty *ptz = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY);
        const char *id = ptz ? icalproperty_get_tzid(ptz) : nullptr;
        fuera.insert(QByteArray(id ? id : ""), cambios);
        quitar << tz;
        qCWarning(lcEvento, "Zona horaria %s: %s; se toma su desfase escrito.", id ? id : "?",
                  desmedida ? "cambia más de una vez al año"
                            : qPrintable(QStringLiteral("%1 cambios que calcular").arg(coste)));
    }
    for (icalcomponent *tz : quitar) {
        icalcomponent_remove_component(cal, tz);
        icalcomponent_free(tz);
    }
    return fuera;
}

// The local time of a time as an event writes it (floating, UTC or in a
// zone libical knows); a day is its midnight.
QDateTime localde(const icaltimetype &t)
{
    if (t.is_date)
        return QDateTime(QDate(t.year, t.month, t.day), QTime(0, 0));
    if (!t.zone && !icaltime_is_utc(t))
        return QDateTime(QDate(t.year, t.month, t.day), QTime(t.hour, t.minute, t.second));
    const time_t s = icaltime_as_timet_with_zone(t, t.zone ? t.zone : icaltimezone_get_utc_timezone());
    return QDateTime::fromSecsSinceEpoch(qint64(s)).toLocalTime();
}

QDate diade(const icaltimetype &t)
{
    return t.is_date ? QDate(t.year, t.month, t.day) : localde(t).date();
}

// A start in a zone (a TZID libical worked out, or UTC), against which the
// times naming its occurrences are compared: in that zone, on the wall clock,
// as their occurrences are made (the local time here moves with another
// zone's summer time). desvio: days the local start lies after it.
struct InicioZonal {
    icaltimetype ini;
    int desvio = 0;
};

// The local day of the occurrence a time t names, worked out on the start
// zone's clock: with exacta the one starting at t (invalid when none does,
// as for EXDATE), else the last one starting by t (as for UNTIL).
QDate diaenzona(const icaltimetype &t, const InicioZonal &z, bool exacta)
{
    const icaltimetype enz = icaltime_convert_to_zone(t, const_cast<icaltimezone *>(z.ini.zone));
    const QTime pared(enz.hour, enz.minute, enz.second), suya(z.ini.hour, z.ini.minute, z.ini.second);
    QDate dia(enz.year, enz.month, enz.day);
    if (exacta && pared != suya)
        return {};
    if (pared < suya)
        dia = dia.addDays(-1);
    return dia.addDays(z.desvio);
}

// The series' interval and end from a rule (hora: the start's local time,
// invalid for a whole-day event; zonal: its zone, when it has one); false
// when the agenda cannot hold them exactly.
bool leerfin(const icalrecurrencetype &rr, const QTime &hora, Detalles &d, const InicioZonal *zonal = nullptr)
{
    bool exacto = true;
    d.intervalo = rr.interval > 1 ? rr.interval : 1;
    if (rr.interval > kMaxIntervalo)
        exacto = false;
    if (!icaltime_is_null_time(rr.until) && !rr.until.is_date && zonal && icaltime_is_utc(rr.until)) {
        // In UTC against a zoned start, as RFC 5545 has it: the last
        // occurrence by then, worked out in the start's zone.
        d.hasta = diaenzona(rr.until, *zonal, false);
        if (!d.hasta.isValid())
            exacto = false;
    } else if (!icaltime_is_null_time(rr.until)) {
        // The last day an occurrence starts by UNTIL (a phone writes it in
        // UTC: the local day may be the next, before the start's time).
        const QDateTime fin = localde(rr.until);
        d.hasta = fin.date();
        if (!rr.until.is_date && hora.isValid() && fin.time() < hora)
            d.hasta = d.hasta.addDays(-1);
        if (!d.hasta.isValid())
            exacto = false;
    } else if (rr.count > 0) {
        d.veces = rr.count;
        if (rr.count > kMaxVeces)
            exacto = false;
    }
    return exacto;
}

// A time property's value in the zone its TZID names: the calendar's own
// VTIMEZONE of that name, else the system's zone of that name.
icaltimetype enzona(icalproperty *p, icalcomponent *ev, icaltimetype t)
{
    icalparameter *z = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    if (!z || t.is_date)
        return t;
    const char *tzid = icalparameter_get_tzid(z);
    icalcomponent *cal = icalcomponent_get_parent(ev);
    icaltimezone *zona = cal && tzid ? icalcomponent_get_timezone(cal, tzid) : nullptr;
    t.zone = zona ? zona : icaltimezone_get_builtin_timezone_from_tzid(tzid);
    return t;
}

// The occurrences removed (EXDATE); false when there are more than the
// agenda keeps.
// The occurrences removed (EXDATE); false when there are more than the
// agenda keeps. hora: the start's local time (invalid for a whole-day
// event). A time that is no occurrence's start (a UTC time against a local
// start, in another zone than UTC) removes nothing, as no occurrence starts then.
bool leerexcepciones(icalcomponent *ev, Detalles &d, const QTime &hora, const InicioZonal *zonal = nullptr)
{
    for (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_EXDATE_PROPERTY); p;
         p = icalcomponent_get_next_property(ev, ICAL_EXDATE_PROPERTY)) {
        if (d.excepciones.size() > kMaxExcepciones)
            return false;
        const icaltimetype x = enzona(p, ev, icalproperty_get_exdate(p));
        if (icaltime_is_null_time(x) || !icaltime_is_valid_time(x))
            continue;
        if (!x.is_date && hora.isValid() && zonal && (x.zone || icaltime_is_utc(x))) {
            // A zoned start's occurrences are at its wall time in its zone.
            if (const QDate dia = diaenzona(x, *zonal, true); dia.isValid())
                d.excepciones << dia;
            continue;
        }
        if (!x.is_date && hora.isValid()) {
            const QDateTime l = localde(x);
            if (QTime(l.time().hour(), l.time().minute()) != hora || l.time().second() != 0)
                continue;
        }
        d.excepciones << diade(x);
    }
    return true;
}

// The chosen days of a rule into d (see Detalles), for a weekly or monthly
// rule; false when the rule chooses in a way the agenda cannot hold. desvio:
// days the local start lies after the start as written (a zone).
bool leerdias(const icalrecurrencetype &rr, char letra, int desvio, Detalles &d)
{
    auto iso = [](short dia) {
        const int w = int(icalrecurrencetype_day_day_of_week(dia));  // 1 Sunday .. 7 Saturday
        return w == 1 ? 7 : w - 1;
    };
    int mascara = 0, posicion = 0, ndias = 0;
    bool mezcla = false;
    for (int i = 0; i < ICAL_BY_DAY_SIZE && rr.by_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
        const int wd = iso(rr.by_day[i]), pos = icalrecurrencetype_day_position(rr.by_day[i]);
        if (wd < 1 || wd > 7)
            return false;
        if (ndias++ > 0 && pos != posicion)
            mezcla = true;
        posicion = pos;
        mascara |= diabit(wd);
    }
    int diasmes = 0, diames = 0;
    for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && rr.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i, ++diasmes)
        diames = rr.by_month_day[i];
    int posiciones = 0, setpos = 0;
    for (int i = 0; i < ICAL_BY_SETPOS_SIZE && rr.by_set_pos[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i, ++posiciones)
        setpos = rr.by_set_pos[i];
    if (mezcla || diasmes > 1 || posiciones > 1)
        return false;
    if (letra == 'S') {
        if (posicion != 0 || diasmes || posiciones)
            return false;
        // Shown a day later (or earlier) here: so are its weekdays.
        if (desvio != 0 && mascara)
            mascara = ((mascara << ((desvio % 7 + 7) % 7)) | (mascara >> (7 - (desvio % 7 + 7) % 7))) & kTodosLosDias;
        d.dias = mascara;
        return true;
    }
    if (letra != 'M')
        return true;  // a daily or yearly rule's parts are compared whole by the caller
    if (mascara && diasmes)
        return false;
    if (desvio != 0 && (mascara || diasmes))
        return false;
    if (mascara) {
        // "1MO", or "MO" with BYSETPOS=1 (one weekday only: the nth of it).
        if (posiciones && (posicion != 0 || ndias != 1))
            return false;
        const int n = posiciones ? setpos : posicion;
        if (n == 0 || std::abs(n) > kMaxPosicion)
            return false;
        d.dias = mascara;
        d.posicion = n;
        return true;
    }
    if (posiciones)
        return false;
    if (diasmes)
        d.diames = diames;
    return true;
}

// How long an event lasts, in seconds: DURATION, or DTEND less DTSTART.
qint64 segundosevento(icalcomponent *ev)
{
    if (icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)) {
        // In 64 bits: libical's own difference is an int.
        const icaltimetype ini = icalcomponent_get_dtstart(ev), fin = icalcomponent_get_dtend(ev);
        if (icaltime_is_null_time(ini) || icaltime_is_null_time(fin))
            return 0;
        return qint64(icaltime_as_timet_with_zone(fin, fin.zone)) - qint64(icaltime_as_timet_with_zone(ini, ini.zone));
    }
    if (icalproperty *p = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
        return segundosde(icalproperty_get_duration(p));
    return 0;
}

// How long an occurrence lasts, in minutes: DTEND or DURATION less DTSTART; a
// whole-day event of one day is 0 (the day itself).
int duracionde(icalcomponent *ev, const icaltimetype &ini)
{
    if (!icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY)
        && !icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY))
        return 0;
    const qint64 s = segundosevento(ev);
    if (s <= 0)
        return 0;
    if (ini.is_date) {
        const qint64 dias = (s + 86399) / 86400;
        return dias > 1 ? int(std::min<qint64>(dias * 24 * 60, kMaxDuracion)) : 0;
    }
    return int(std::min<qint64>(s / 60, kMaxDuracion));
}

// Minutes before the event's start that an alarm rings; false when its
// trigger is no relative one the agenda keeps (an absolute time).
bool leerantelacion(icalcomponent *alarma, icalcomponent *ev, int &minutos)
{
    minutos = 0;
    icalproperty *p = icalcomponent_get_first_property(alarma, ICAL_TRIGGER_PROPERTY);
    if (!p)
        return false;
    const icaltriggertype tr = icalproperty_get_trigger(p);
    if (!icaltime_is_null_time(tr.time))
        return false;
    qint64 s = segundosde(tr.duration);
    icalparameter *rel = icalproperty_get_first_parameter(p, ICAL_RELATED_PARAMETER);
    if (rel && icalparameter_get_related(rel) == ICAL_RELATED_END)
        s += segundosevento(ev);
    const qint64 m = -s / 60;
    minutos = int(std::clamp<qint64>(m, -kMaxAntelacion, kMaxAntelacion));
    return s % 60 == 0 && m == minutos;
}

// The value of a property of ours in c; empty when it has none.
QByteArray valorx(icalcomponent *c, const char *nombre)
{
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY))
        if (const char *n = icalproperty_get_x_name(p); n && qstricmp(n, nombre) == 0) {
            const char *v = icalproperty_get_x(p);
            return QByteArray(v && *v ? v : "1");
        }
    return {};
}

void quitarx(icalcomponent *c, const char *nombre)
{
    QList<icalproperty *> fuera;
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_X_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_X_PROPERTY))
        if (const char *n = icalproperty_get_x_name(p); n && qstricmp(n, nombre) == 0)
            fuera << p;
    for (icalproperty *p : fuera) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
    }
}

void ponerx(icalcomponent *c, const char *nombre, const char *valor)
{
    icalproperty *p = icalproperty_new_x(valor);
    icalproperty_set_x_name(p, nombre);
    icalcomponent_add_property(c, p);
}

// The property's value as written (its TZID aside).
QByteArray comoescrito(icalproperty *p)
{
    const char *v = p ? icalproperty_get_value_as_string(p) : nullptr;
    QByteArray r(v ? v : "");
    if (icalparameter *z = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr)
        r += QByteArray(";") + (icalparameter_get_tzid(z) ? icalparameter_get_tzid(z) : "");
    return r;
}

// An occurrence finished and not moved: marked by us, starting where its
// RECURRENCE-ID says. The series shows it as it is.
bool hechasolo(icalcomponent *c)
{
    return !valorx(c, kMarcaHecha).isEmpty()
           && comoescrito(icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY))
                  == comoescrito(icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY));
}

// The day an override stands for; invalid when it names none.
QDate diaoriginal(icalcomponent *c)
{
    icalproperty *prid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
    if (!prid || icalproperty_get_first_parameter(prid, ICAL_RANGE_PARAMETER))
        return {};
    const icaltimetype rid = enzona(prid, c, icalproperty_get_recurrenceid(prid));
    if (icaltime_is_null_time(rid) || !icaltime_is_valid_time(rid))
        return {};
    return diade(rid);
}

// The done marks on an override: "✔ " before its summary, CATEGORIES
// "Terminada", TRANSP TRANSPARENT, no alarm (a done occurrence does not ring).
void marcarhecha(icalcomponent *c)
{
    const char *r = icalcomponent_get_summary(c);
    const QString resumen = QString::fromUtf8(r ? r : "");
    if (!resumen.startsWith(QStringLiteral("✔ "))) {
        quitar(c, ICAL_SUMMARY_PROPERTY);
        icalcomponent_add_property(c, icalproperty_new_summary((QStringLiteral("✔ ") + resumen).toUtf8().constData()));
    }
    if (!esterminada(c))
        icalcomponent_add_property(c, icalproperty_new_categories("Terminada"));
    quitar(c, ICAL_TRANSP_PROPERTY);
    icalcomponent_add_property(c, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
    quitaralarmas(c);
}

void desmarcarhecha(icalcomponent *c)
{
    quitarx(c, kMarcaHecha);
    const char *r = icalcomponent_get_summary(c);
    QString resumen = QString::fromUtf8(r ? r : "");
    if (resumen.startsWith(QStringLiteral("✔ "))) {
        resumen.remove(0, 2);
        quitar(c, ICAL_SUMMARY_PROPERTY);
        if (!resumen.isEmpty())
            icalcomponent_add_property(c, icalproperty_new_summary(resumen.toUtf8().constData()));
    }
    quitarterminada(c);
    quitar(c, ICAL_TRANSP_PROPERTY);
}

// A time on day x at the time of day t has (a moment keeps its zone or UTC).
icaltimetype eldia(icaltimetype t, const QDate &x)
{
    t.year = x.year();
    t.month = x.month();
    t.day = x.day();
    return t;
}

void ponerterminadas(icalcomponent *cal, icalcomponent *ev, const QVector<QDate> &dias, const QDateTime &ahora)
{
    icalproperty *pini = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    const char *uid = icalcomponent_get_uid(ev);
    if (!pini || !uid)
        return;
    const icaltimetype ini = icalproperty_get_dtstart(pini);
    // No series (any more): no occurrence is finished, and the overrides
    // made to say so go.
    const bool serie = !icaltime_is_null_time(ini) && icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    // The day the start falls on here may differ from the one written (a
    // zone): the override names the occurrence as the series writes it.
    const int desvio = serie ? int(QDate(ini.year, ini.month, ini.day).daysTo(diade(enzona(pini, ev, ini)))) : 0;
    QSet<QDate> quedan;
    if (serie)
        quedan = QSet<QDate>(dias.cbegin(), dias.cend());
    QList<icalcomponent *> fuera;
    for (icalcomponent *c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        const char *u = icalcomponent_get_uid(c);
        if (c == ev || !u || qstrcmp(u, uid) != 0)
            continue;
        const QDate dia = diaoriginal(c);
        if (!dia.isValid())
            continue;
        const QByteArray marca = valorx(c, kMarcaHecha);
        if (quedan.remove(dia)) {
            // Already there (ours, or another client's override of that day).
            if (marca.isEmpty()) {
                marcarhecha(c);
                ponerx(c, kMarcaHecha, kHechaMarcada);
            }
        } else if (marca == kHechaNuestra) {
            fuera << c;  // made only to say it was done
        } else if (!marca.isEmpty()) {
            desmarcarhecha(c);
        }
    }
    for (icalcomponent *c : std::as_const(fuera)) {
        icalcomponent_remove_component(cal, c);
        icalcomponent_free(c);
    }
    const icaltimetype sello = sellode(ahora);
    QList<QDate> nuevas(quedan.cbegin(), quedan.cend());
    std::sort(nuevas.begin(), nuevas.end());
    for (const QDate &x : std::as_const(nuevas)) {
        // The series' event for that day (its texts, attendees, zone...) without
        // its rule, exceptions or alarms.
        icalcomponent *c = icalcomponent_new_clone(ev);
        quitar(c, ICAL_RRULE_PROPERTY);
        quitar(c, ICAL_RDATE_PROPERTY);
        quitar(c, ICAL_EXDATE_PROPERTY);
        quitar(c, ICAL_EXRULE_PROPERTY);
        quitar(c, ICAL_RECURRENCEID_PROPERTY);
        quitar(c, ICAL_DTSTAMP_PROPERTY);
        icalcomponent_add_property(c, icalproperty_new_dtstamp(sello));
        const icaltimetype suyo = eldia(ini, x.addDays(-desvio));
        auto conzona = [&](icalproperty *nueva) {
            if (icalparameter *z = icalproperty_get_first_parameter(pini, ICAL_TZID_PARAMETER))
                icalproperty_add_parameter(nueva, icalparameter_new_tzid(icalparameter_get_tzid(z)));
            icalcomponent_add_property(c, nueva);
        };
        icaltimetype sinzona = suyo;
        if (icalproperty_get_first_parameter(pini, ICAL_TZID_PARAMETER))
            sinzona.zone = nullptr;  // the zone by name, as the start has it
        if (icalproperty *pfin = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY)) {
            icaltimetype fin = icalproperty_get_dtend(pfin), a = ini;
            fin.zone = a.zone = nullptr;
            const icaldurationtype dur = icaltime_subtract(fin, a);
            icalparameter *zf = icalproperty_get_first_parameter(pfin, ICAL_TZID_PARAMETER);
            icaltimetype nfin = icaltime_add(sinzona, dur);
            nfin.is_date = ini.is_date;
            nfin.zone = zf ? nullptr : suyo.zone;
            icalproperty *nueva = icalproperty_new_dtend(nfin);
            if (zf)
                icalproperty_add_parameter(nueva, icalparameter_new_tzid(icalparameter_get_tzid(zf)));
            quitar(c, ICAL_DTEND_PROPERTY);
            icalcomponent_add_property(c, nueva);
        }
        quitar(c, ICAL_DTSTART_PROPERTY);
        conzona(icalproperty_new_dtstart(sinzona));
        conzona(icalproperty_new_recurrenceid(sinzona));
        marcarhecha(c);
        ponerx(c, kMarcaHecha, kHechaNuestra);
        icalcomponent_add_component(cal, c);
    }
}

} // namespace

QByteArray eventotarea(const Taviso &t, const QByteArray &uid, int anoactual, const QDateTime &ahora)
{
    const QDate d = leerfecha(t.fecha, anoactual);
    if (!d.isValid())
        return {};
    Componente cal = calendario();
    icalcomponent *ev = nuevoevento(t, d, uid, sellode(ahora));
    icalcomponent_add_component(cal.get(), ev);
    if (!t.detalles.terminadas.isEmpty() && regla(letraperiodicidad(t.periodicidad)))
        ponerterminadas(cal.get(), ev, t.detalles.terminadas, ahora);
    return texto(cal.get());
}

namespace {

// The master event of a calendar (whose zones it may take out).
// A text property as the agenda keeps it; empty when the event has none.
QString textode(icalcomponent *ev, icalproperty_kind k)
{
    icalproperty *p = icalcomponent_get_first_property(ev, k);
    const char *v = p ? icalproperty_get_value_as_string(p) : nullptr;
    if (!v)
        return {};
    // Unescaped by libical for DESCRIPTION and LOCATION alike.
    const icalvalue *valor = icalproperty_get_value(p);
    const char *t = valor && icalvalue_isa(valor) == ICAL_TEXT_VALUE ? icalvalue_get_text(valor) : v;
    return QString::fromUtf8(t ? t : "");
}

// The event's description and location as the task's notes and place;
// cut to what the agenda keeps (and then shown approximately).
void leertextos(icalcomponent *ev, Detalles &d, bool &exacto)
{
    d.notas = textode(ev, ICAL_DESCRIPTION_PROPERTY);
    d.lugar = textode(ev, ICAL_LOCATION_PROPERTY);
    // A place is one line.
    for (QChar &c : d.lugar)
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char(' ');
    if (d.notas.size() > kMaxNotas || d.lugar.size() > kMaxLugar)
        exacto = false;
}

// The series' changed repetitions (events of its UID with a RECURRENCE-ID)
// as moved occurrences, or taken out when cancelled. What one changes beyond
// its day, time and text (a length, a description, a place, alarms, this
// and the later ones) is shown approximately.
void leermovidas(icalcomponent *cal, icalcomponent *serie, Evento &e, const QTime &horainicio)
{
    const int durserie = e.tarea.detalles.duracion;
    const QString descserie = textode(serie, ICAL_DESCRIPTION_PROPERTY), lugarserie = textode(serie, ICAL_LOCATION_PROPERTY);
    const int alarmasserie = icalcomponent_count_components(serie, ICAL_VALARM_COMPONENT);
    for (icalcomponent *c = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); c;
         c = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        icalproperty *prid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY);
        const char *uid = icalcomponent_get_uid(c);
        if (!prid || c == serie || !uid || e.uid != uid || hechasolo(c))
            continue;
        const bool marcada = !valorx(c, kMarcaHecha).isEmpty();
        if (icalproperty_get_first_parameter(prid, ICAL_RANGE_PARAMETER)) {
            e.exacto = false;  // this one and the ones after it
            continue;
        }
        const icaltimetype rid = enzona(prid, c, icalproperty_get_recurrenceid(prid));
        if (icaltime_is_null_time(rid) || !icaltime_is_valid_time(rid)) {
            e.exacto = false;
            continue;
        }
        Movida m;
        m.original = diade(rid);
        icalproperty *pst = icalcomponent_get_first_property(c, ICAL_STATUS_PROPERTY);
        if (pst && icalproperty_get_status(pst) == ICAL_STATUS_CANCELLED) {
            e.tarea.detalles.excepciones << m.original;
            continue;
        }
        const icaltimetype ini = icalcomponent_get_dtstart(c);
        if (icaltime_is_null_time(ini) || !icaltime_is_valid_time(ini)) {
            e.exacto = false;
            continue;
        }
        const QDateTime l = localde(ini);
        m.fecha = l.date();
        if (!ini.is_date) {
            const QTime h(l.time().hour(), l.time().minute());
            if (h != horainicio)
                m.hora = h;
        } else if (horainicio.isValid()) {
            e.exacto = false;  // a whole day in a timed series
        }
        const char *resumen = icalcomponent_get_summary(c);
        bool cortado = false;
        QString texto = almacenable(QString::fromUtf8(resumen ? resumen : ""), cortado);
        if (marcada && texto.startsWith(QStringLiteral("✔ ")))
            texto.remove(0, 2);
        if (texto != e.tarea.tarea)
            m.tarea = texto;
        if (cortado || duracionde(c, ini) != durserie || textode(c, ICAL_DESCRIPTION_PROPERTY) != descserie
            || textode(c, ICAL_LOCATION_PROPERTY) != lugarserie
            || (!marcada && icalcomponent_count_components(c, ICAL_VALARM_COMPONENT) != alarmasserie))
            e.exacto = false;
        if (e.tarea.detalles.movidas.size() >= kMaxMovidas) {
            e.exacto = false;
            continue;
        }
        e.tarea.detalles.movidas << m;
    }
}

// What the start of an event tells the rest of its reading.
struct InicioLeido {
    bool conhora = false;
    int desvio = 0;                    // days the local start lies after the start as written
    std::optional<InicioZonal> zonal;  // a start in a zone libical worked out

    const InicioZonal *enzona() const { return zonal ? &*zonal : nullptr; }
};

// The events of cal besides ev that only say an occurrence of it is done.
int solohechas(icalcomponent *cal, icalcomponent *ev)
{
    int cuantas = 0;
    for (icalcomponent *otro = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); otro;
         otro = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT))
        if (otro != ev && hechasolo(otro))
            ++cuantas;
    return cuantas;
}

// A start with a time (ini, valid): the task's date and time, in this
// machine's local time.
void leerhorainicio(icalcomponent *ev, const icaltimetype &ini, const ZonasDesmedidas &desmedidas, int anoactual,
                    Evento &evento, InicioLeido &inicio)
{
    QDateTime cuando;
    icalproperty *pini = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    icalparameter *zona = icalproperty_get_first_parameter(pini, ICAL_TZID_PARAMETER);
    if (zona)
        evento.exacto = false;  // a zone (one we may not even know: then read as local)
    const auto desmedida = zona ? desmedidas.constFind(QByteArray(icalparameter_get_tzid(zona))) : desmedidas.cend();
    if (desmedida != desmedidas.cend()) {
        // Its offset as written, from UTC to this machine's local time.
        const QDateTime pared(QDate(ini.year, ini.month, ini.day), QTime(ini.hour, ini.minute), Qt::UTC);
        cuando = pared.addSecs(-desfasede(*desmedida, ini)).toLocalTime();
    } else if (ini.zone || icaltime_is_utc(ini)) {
        // A zoned time, shown in this machine's local time.
        QElapsedTimer reloj;
        reloj.start();
        const time_t segundos = icaltime_as_timet_with_zone(ini, ini.zone ? ini.zone : icaltimezone_get_utc_timezone());
        if (reloj.elapsed() > kMsZona)
            qCWarning(lcEvento, "La zona horaria de un evento tardó %lld ms en leerse.", qlonglong(reloj.elapsed()));
        cuando = QDateTime::fromSecsSinceEpoch(qint64(segundos)).toLocalTime();
        evento.exacto = false;
    } else {
        cuando = QDateTime(QDate(ini.year, ini.month, ini.day), QTime(ini.hour, ini.minute));
        if (ini.second)
            evento.exacto = false;
    }
    if (!cuando.isValid()) {
        evento.exacto = false;
        return;
    }
    bool exacta = true;
    inicio.desvio = int(QDate(ini.year, ini.month, ini.day).daysTo(cuando.date()));
    if (desmedida == desmedidas.cend() && (ini.zone || icaltime_is_utc(ini)))
        inicio.zonal = InicioZonal{ini, inicio.desvio};
    evento.tarea.fecha = fechatarea(cuando.date(), anoactual, exacta);
    evento.exacto = evento.exacto && exacta;
    evento.tarea.hora = cuando.time().toString(QStringLiteral("hh:mm"));
    inicio.conhora = true;
}

// The task's date, time and length from the event's start; false when the
// start is one the agenda cannot hold (the event is then no task).
bool leerinicio(icalcomponent *ev, const ZonasDesmedidas &desmedidas, int anoactual, Evento &evento,
                InicioLeido &inicio)
{
    evento.tarea.hora = QStringLiteral("  :  ");
    if (!icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY)) {
        evento.exacto = false;
        return true;
    }
    const icaltimetype ini = icalcomponent_get_dtstart(ev);
    if (!icaltime_is_null_time(ini) && !icaltime_is_valid_time(ini)) {
        // A start libical does not work with (a year past 3000): stored
        // without a date, it would come back moved.
        qCWarning(lcEvento, "El evento %s empieza en una fecha que la agenda no puede guardar (%s): se deja "
                            "como está.",
                  icalcomponent_get_uid(ev), icaltime_as_ical_string(ini));
        return false;
    }
    if (icaltime_is_null_time(ini)) {
        evento.exacto = false;
        return true;
    }
    if (ini.is_date) {
        bool exacta = true;
        evento.tarea.fecha = fechatarea(QDate(ini.year, ini.month, ini.day), anoactual, exacta);
        evento.exacto = evento.exacto && exacta;
    } else {
        leerhorainicio(ev, ini, desmedidas, anoactual, evento, inicio);
    }
    // A start the task file cannot hold (a year past 9999 here) is no
    // task: stored without a date, it would come back moved.
    if (!leerfecha(evento.tarea.fecha, anoactual).isValid()) {
        qCWarning(lcEvento, "El evento %s empieza en una fecha que la agenda no puede guardar (%s): se deja "
                            "como está.",
                  icalcomponent_get_uid(ev), icaltime_as_ical_string(ini));
        return false;
    }
    evento.tarea.detalles.duracion = duracionde(ev, ini);
    if (segundosevento(ev) > qint64(kMaxDuracion) * 60)
        evento.exacto = false;  // longer than the agenda holds
    return true;
}

// The task's repetition from the event's rules; how many rules it has.
int leerreglas(icalcomponent *ev, Evento &evento, const InicioLeido &inicio, bool completo)
{
    evento.tarea.periodicidad = QStringLiteral("E");
    int reglas = 0;
    for (icalproperty *pregla = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY); pregla;
         pregla = icalcomponent_get_next_property(ev, ICAL_RRULE_PROPERTY)) {
        ++reglas;
        icalrecurrencetype recurrencia = icalproperty_get_rrule(pregla);
        const char *letra = nullptr;
        switch (recurrencia.freq) {
        case ICAL_YEARLY_RECURRENCE: letra = "A"; break;
        case ICAL_MONTHLY_RECURRENCE: letra = "M"; break;
        case ICAL_WEEKLY_RECURRENCE: letra = "S"; break;
        case ICAL_DAILY_RECURRENCE: letra = "D"; break;
        default: evento.exacto = false;
        }
        if (!letra || reglas != 1)
            continue;
        Detalles &detalles = evento.tarea.detalles;
        evento.tarea.periodicidad = QLatin1String(letra);
        // Its interval and end are the series'; anything else (chosen
        // days, positions...) is shown as the nearest letter.
        if (!leerfin(recurrencia,
                     inicio.conhora ? QTime::fromString(evento.tarea.hora, QStringLiteral("hh:mm")) : QTime(),
                     detalles, inicio.enzona()))
            evento.exacto = false;
        icalrecurrencetype sola = icalrecurrencetype_from_string(regla(QLatin1Char(letra[0])));
        sola.interval = recurrencia.interval;
        sola.count = recurrencia.count;
        sola.until = recurrencia.until;
        if (completo && !leerdias(recurrencia, letra[0], inicio.desvio, detalles))
            evento.exacto = false;
        if (completo && (letra[0] == 'S' || letra[0] == 'M')) {
            // The chosen days are held: the rest of the rule is what must be plain.
            recurrencia.by_day[0] = recurrencia.by_month_day[0] = recurrencia.by_set_pos[0] = ICAL_RECURRENCE_ARRAY_MAX;
            // Weeks start on Monday here; the day they start on matters only every other week.
            if (recurrencia.interval <= 1 || detalles.dias == 0)
                recurrencia.week_start = sola.week_start;
        }
        char *escrita = icalrecurrencetype_as_string_r(&recurrencia);
        char *simple = icalrecurrencetype_as_string_r(&sola);
        if (QByteArray(escrita) != QByteArray(simple))
            evento.exacto = false;
        icalmemory_free_buffer(escrita);
        icalmemory_free_buffer(simple);
    }
    return reglas;
}

// The occurrences of the series ev marked done by events of their own in cal.
void leerterminadas(icalcomponent *cal, icalcomponent *ev, Evento &evento)
{
    for (icalcomponent *otro = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); otro;
         otro = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        const char *uid = icalcomponent_get_uid(otro);
        if (otro == ev || !uid || evento.uid != uid || valorx(otro, kMarcaHecha).isEmpty())
            continue;
        if (const QDate dia = diaoriginal(otro); dia.isValid())
            evento.tarea.detalles.terminadas << dia;
    }
}

// Whether the task rings, and how long before, from the event's alarms.
void leeralarmas(icalcomponent *ev, bool hecha, Evento &evento)
{
    const int alarmas = icalcomponent_count_components(ev, ICAL_VALARM_COMPONENT);
    evento.tarea.avisar = alarmas > 0 && !hecha ? QStringLiteral("X") : QStringLiteral(" ");
    if (alarmas > 1)
        evento.exacto = false;
    if (alarmas > 0 && !leerantelacion(icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT), ev,
                                       evento.tarea.detalles.antelacion))
        evento.exacto = false;
    if (hecha)
        evento.tarea.detalles.antelacion = 0;  // a done task has no alarm to say it
}

// The event ev of cal (which holds its changed repetitions, and the zones
// it names but those too costly, set aside in desmedidas); cuantos: the
// events in cal.
bool leerdecalendario(icalcomponent *cal, icalcomponent *ev, int cuantos, const ZonasDesmedidas &desmedidas,
                      Evento &evento, int anoactual, bool completo = false)
{
    if (!ev || !icalcomponent_get_uid(ev) || !*icalcomponent_get_uid(ev))
        return false;
    evento = Evento();
    evento.uid = QByteArray(icalcomponent_get_uid(ev));
    // Changed repetitions are held below when complete; the sync shows the
    // series alone, and the occurrences finished (held as such).
    evento.exacto = cuantos - solohechas(cal, ev) == 1 || completo;

    const bool hecha = esterminada(ev);
    const char *resumen = icalcomponent_get_summary(ev);
    QString texto = QString::fromUtf8(resumen ? resumen : "");
    const QString marca = QStringLiteral("✔ ");
    if (hecha && texto.startsWith(marca))
        texto.remove(0, marca.size());
    bool cambiado = false;
    evento.tarea.tarea = almacenable(texto, cambiado);
    if (cambiado)
        evento.exacto = false;
    evento.tarea.terminada = hecha ? QStringLiteral("X") : QStringLiteral(" ");

    InicioLeido inicio;
    if (!leerinicio(ev, desmedidas, anoactual, evento, inicio))
        return false;
    const int reglas = leerreglas(ev, evento, inicio, completo);
    if (reglas > 1 || icalcomponent_get_first_property(ev, ICAL_RDATE_PROPERTY))
        evento.exacto = false;
    const QTime horainicio = inicio.conhora ? QTime::fromString(evento.tarea.hora, QStringLiteral("hh:mm")) : QTime();
    if (reglas == 1 && !leerexcepciones(ev, evento.tarea.detalles, horainicio, inicio.enzona()))
        evento.exacto = false;
    if (completo) {
        leertextos(ev, evento.tarea.detalles, evento.exacto);
        evento.tarea.detalles.uid = evento.uid;
        if (reglas == 1)
            leermovidas(cal, ev, evento, horainicio);
    }
    if (reglas == 1)
        leerterminadas(cal, ev, evento);
    leeralarmas(ev, hecha, evento);
    if (evento.tarea.periodicidad == QLatin1String("E")) {
        // A one-off task keeps no series.
        const Detalles &leidos = evento.tarea.detalles;
        Detalles sinserie;
        sinserie.duracion = leidos.duracion;
        sinserie.antelacion = leidos.antelacion;
        sinserie.notas = leidos.notas;
        sinserie.lugar = leidos.lugar;
        sinserie.uid = leidos.uid;
        evento.tarea.detalles = sinserie;
    }
    evento.tarea.detalles = acotar(evento.tarea.detalles);
    return true;
}

} // namespace

bool leerevento(const QByteArray &ics, Evento &e, int anoactual)
{
    int errores = 0;
    Componente cal = leer(ics, &errores);
    if (!cal)
        return false;
    int cuantos = 0;
    icalcomponent *ev = principal(cal.get(), &cuantos);
    const ZonasDesmedidas desmedidas = zonasdesmedidas(cal.get());
    if (!leerdecalendario(cal.get(), ev, cuantos, desmedidas, e, anoactual))
        return false;
    // Something of it could not be read: the agenda shows the rest.
    if (errores > 0)
        e.exacto = false;
    return true;
}

namespace {

enum class TipoBloque : quint8 { Evento, Zona, Otro };

// A part of a file: bytes [inicio, fin), a component of its calendar number calendario.
struct Bloque {
    qint64 inicio = 0, fin = 0;
    int calendario = 0;
    TipoBloque tipo = TipoBloque::Otro;
    bool repeticion = false;  // a VEVENT with RECURRENCE-ID
};

// The largest time zone read (a real one, with all its history, is a few
// kilobytes), and the most zone text read from one calendar.
constexpr qsizetype kMaxZona = 64 << 10;
constexpr qsizetype kMaxZonas = 2 << 20;
// The longest an import reads before it gives up.
constexpr qint64 kMsImportar = 120 * 1000;
// The events kept whole with their tasks, up to this much in one import
// (the details file beside the task file holds them).
constexpr qint64 kMaxEventosGuardados = 16 << 20;
const QByteArray kCabeceraZonas = "BEGIN:VCALENDAR\r\n";

QString motivodanado() { return QStringLiteral("El fichero no es un calendario completo (está dañado o cortado)."); }

// Whether the file ends, blanks aside, with END:VCALENDAR (a copy or
// download that stopped does not): looked at from its end, a block at a time.
bool terminacalendario(QIODevice &f, qint64 total)
{
    constexpr QByteArrayView kFin("END:VCALENDAR");
    qint64 fin = total;
    while (fin > 0) {
        const qint64 desde = std::max<qint64>(0, fin - 4096);
        if (!f.seek(desde))
            return false;
        const QByteArray b = f.read(fin - desde);
        if (b.size() != fin - desde)
            return false;
        qsizetype k = b.size();
        while (k > 0 && QByteArrayView(" \t\n\v\f\r").contains(b[k - 1]))
            --k;
        fin = desde + k;
        if (k > 0)
            break;
    }
    if (fin < kFin.size() || !f.seek(fin - kFin.size()))
        return false;
    const QByteArray u = f.read(kFin.size());
    return u.size() == kFin.size() && qstrnicmp(u.constData(), u.size(), kFin.data(), kFin.size()) == 0;
}

// The zones named by the properties of c and of its components.
void zonasnombradas(icalcomponent *c, QSet<QByteArray> &nombres)
{
    for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY))
        if (icalparameter *z = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER))
            if (const char *id = icalparameter_get_tzid(z))
                nombres.insert(QByteArray(id));
    for (icalcomponent *h = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); h;
         h = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT))
        zonasnombradas(h, nombres);
}

// A calendar file read into tasks (see importarics): the whole file is never
// held, each component is read from it when its turn comes.
class Importador {
public:
    Importador(QIODevice &f, int anoactual, Importacion &r, const std::atomic_bool *parar, const Admitir &admitir)
        : f_(f), ano_(anoactual), r_(r), parar_(parar), admitir_(admitir)
    {
        reloj_.start();
    }
    bool leer();

private:
    bool fallar(const QString &error);
    bool detenido();
    bool comprobar();
    bool partir();
    Componente leerbloque(const Bloque &b, int *errores = nullptr);
    bool leercalendario(qsizetype desde, qsizetype hasta);
    void leerzonas(qsizetype desde, qsizetype hasta);
    bool leerrepeticiones(qsizetype desde, qsizetype hasta, QVector<qsizetype> &eventos);
    bool leertarea(qsizetype i, QSet<QByteArray> &conrepeticiones);
    QByteArray entero(icalcomponent *evento, const QVector<icalcomponent *> &suyas);

    QIODevice &f_;
    const int ano_;
    Importacion &r_;
    const std::atomic_bool *parar_;
    const Admitir &admitir_;
    QElapsedTimer reloj_;
    qint64 total_ = 0;
    QVector<Bloque> bloques_;  // of every calendar, in order; the zones only those read
    bool cambiado_ = false;    // a component was not where the file was first read
    // The calendar being read: its zones, their text, its changed repetitions by UID.
    Componente zonas_;
    ZonasDesmedidas desmedidas_;
    QHash<QByteArray, QByteArray> textodezona_;
    QMultiHash<QByteArray, qsizetype> repeticiones_;
    qint64 guardados_ = 0;
};

bool Importador::fallar(const QString &error)
{
    r_ = Importacion();
    r_.error = error;
    return false;
}

// Stopped (the window closes) or too long: nothing.
bool Importador::detenido()
{
    if (!(parar_ && parar_->load()) && reloj_.elapsed() <= kMsImportar)
        return false;
    fallar(QStringLiteral("El fichero tarda demasiado en leerse."));
    return true;
}

// Before anything parses it: its size, its end (a file cut short would
// import part of what it held: all or nothing), no NUL, not nested too deep.
bool Importador::comprobar()
{
    total_ = f_.size();
    if (total_ > kMaxImportar)
        return fallar(QStringLiteral("El fichero es demasiado grande (más de %1 MB).").arg(kMaxImportar >> 20));
    if (!terminacalendario(f_, total_) || !f_.seek(0))
        return fallar(motivodanado());
    LectorIcal lector(f_, total_);
    const int niveles = anidamientoical(lector);
    if (lector.nulo() || lector.fallo())
        return fallar(motivodanado());
    if (niveles > kMaxAnidado)
        return fallar(motivoanidado());
    return true;
}

// The calendars of the file and the components each holds, found the way
// libical's reader finds them. Refused when a calendar is not closed, or
// holds too many objects. A zone too large is left out here (times in it
// are then taken as written).
bool Importador::partir()
{
    if (!f_.seek(0))
        return fallar(motivodanado());
    LectorIcal lector(f_, total_);
    LineaIcal l;
    int nivel = 0, calendarios = 0;
    bool encalendario = false;
    qsizetype objetos = 0, zonas = 0;
    Bloque actual;
    while (lector.siguiente(l)) {
        if (l.cabeza.isEmpty())
            continue;
        const QByteArray nombre = l.nombre();
        if (nombre == "BEGIN") {
            if (nivel == 0 && l.valor() == "VCALENDAR") {
                encalendario = true;
                ++calendarios;
                zonas = kCabeceraZonas.size();
            } else if (nivel == 1 && encalendario) {
                const QByteArray tipo = l.valor();
                actual = Bloque{l.inicio, 0, calendarios - 1,
                                tipo == "VEVENT" ? TipoBloque::Evento : tipo == "VTIMEZONE" ? TipoBloque::Zona : TipoBloque::Otro};
            }
            ++nivel;
        } else if (nombre == "END") {
            if (nivel == 0)
                continue;
            if (--nivel == 1 && encalendario) {
                actual.fin = l.fin;
                const qint64 largo = actual.fin - actual.inicio;
                if (actual.tipo != TipoBloque::Zona) {
                    if (++objetos > kMaxEventosImportar)
                        return fallar(QStringLiteral("El fichero tiene más de %1 eventos.").arg(kMaxEventosImportar));
                    bloques_ << actual;
                } else if (largo > kMaxZona || zonas + largo > kMaxZonas) {
                    qCWarning(lcEvento, "Una zona horaria de %lld bytes no se lee.", qlonglong(largo));
                } else {
                    zonas += largo;
                    bloques_ << actual;
                }
            } else if (nivel == 0) {
                encalendario = false;
            }
        } else if (nivel == 2 && encalendario && nombre == "RECURRENCE-ID") {
            actual.repeticion = true;
        }
    }
    if (lector.fallo() || nivel != 0)
        return fallar(motivodanado());
    if (calendarios == 0)
        return fallar(QStringLiteral("El fichero no es un calendario."));
    return true;
}

// One component of the file on its own (its bytes and a NUL for libical).
// errores: what libical's reader could not read of it.
Componente Importador::leerbloque(const Bloque &b, int *errores)
{
    QByteArray texto;
    if (f_.seek(b.inicio))
        texto = f_.read(b.fin - b.inicio);
    if (texto.size() != b.fin - b.inicio) {
        cambiado_ = true;
        return {};
    }
    Componente c(icalparser_parse_string(texto.constData()));
    if (!c)
        return c;
    if (errores)
        *errores = icalcomponent_count_errors(c.get()) + (excepcionesperdidas(texto, c.get()) ? 1 : 0);
    icalcomponent_strip_errors(c.get());  // what it could not read it does not carry on
    return c;
}

// The zones of calendar's blocks [desde, hasta), read once for all its
// events: each event is read in this calendar, where libical keeps what it
// works out of them; and each zone as text, for the events kept whole.
void Importador::leerzonas(qsizetype desde, qsizetype hasta)
{
    QByteArray escritas = kCabeceraZonas;
    for (qsizetype i = desde; i < hasta; ++i) {
        const Bloque &b = bloques_.at(i);
        if (b.tipo != TipoBloque::Zona)
            continue;
        const QByteArray zona = f_.seek(b.inicio) ? f_.read(b.fin - b.inicio) : QByteArray();
        cambiado_ = cambiado_ || zona.size() != b.fin - b.inicio;
        escritas += zona;
    }
    escritas += "END:VCALENDAR\r\n";
    zonas_.reset(icalparser_parse_string(escritas.constData()));
    if (!zonas_ || icalcomponent_isa(zonas_.get()) != ICAL_VCALENDAR_COMPONENT)
        zonas_ = calendario();
    icalcomponent_strip_errors(zonas_.get());
    desmedidas_ = zonasdesmedidas(zonas_.get());
    textodezona_.clear();
    for (icalcomponent *tz = icalcomponent_get_first_component(zonas_.get(), ICAL_VTIMEZONE_COMPONENT); tz;
         tz = icalcomponent_get_next_component(zonas_.get(), ICAL_VTIMEZONE_COMPONENT))
        if (icalproperty *p = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY))
            if (const char *id = icalproperty_get_tzid(p))
                textodezona_.insert(QByteArray(id), texto(tz));
}

// The calendar's changed repetitions by the UID of their series, and its
// events; what it holds that is no event, and a changed repetition whose
// series the file lacks (it has nothing to change), are left out.
bool Importador::leerrepeticiones(qsizetype desde, qsizetype hasta, QVector<qsizetype> &eventos)
{
    repeticiones_.clear();
    for (qsizetype i = desde; i < hasta; ++i) {
        const Bloque &b = bloques_.at(i);
        if (b.tipo == TipoBloque::Zona)
            continue;
        if (b.tipo != TipoBloque::Evento) {
            ++r_.omitidos;  // to-dos, journals, free/busy
            continue;
        }
        if (!b.repeticion) {
            eventos << i;
            continue;
        }
        if (detenido())
            return false;
        Componente c = leerbloque(b);
        const char *u = c ? icalcomponent_get_uid(c.get()) : nullptr;
        repeticiones_.insert(QByteArray(u ? u : ""), i);
    }
    if (repeticiones_.isEmpty())
        return true;
    // The UID of a series, looked for as libical reads it only where there are repetitions.
    QSet<QByteArray> series;
    for (qsizetype i : std::as_const(eventos)) {
        if (detenido())
            return false;
        Componente c = leerbloque(bloques_.at(i));
        if (const char *u = c ? icalcomponent_get_uid(c.get()) : nullptr)
            series.insert(QByteArray(u));
    }
    for (auto it = repeticiones_.cbegin(); it != repeticiones_.cend(); ++it)
        if (it.key().isEmpty() || !series.contains(it.key()))
            ++r_.omitidos;
    return true;
}

// The event as it came, with the zones it names and its changed repetitions.
QByteArray Importador::entero(icalcomponent *evento, const QVector<icalcomponent *> &suyas)
{
    QSet<QByteArray> nombres;
    zonasnombradas(evento, nombres);
    for (icalcomponent *c : suyas)
        zonasnombradas(c, nombres);
    // Made to its size: thousands of these are kept, and room grown by
    // appending would add a third to each.
    QByteArrayList partes{"BEGIN:VCALENDAR\r\nPRODID:-//Brunavelo//Agenda 1.4H//ES\r\nVERSION:2.0\r\n"};
    for (const QByteArray &n : std::as_const(nombres))
        partes << textodezona_.value(n);
    partes << texto(evento);
    for (icalcomponent *c : suyas)
        partes << texto(c);
    partes << "END:VCALENDAR\r\n";
    return partes.join();
}

// The event of block i as a task, with its changed repetitions (once for a
// UID: a file may repeat a series), if it has a date the agenda holds and
// admitir takes it; false when the import stops.
bool Importador::leertarea(qsizetype i, QSet<QByteArray> &conrepeticiones)
{
    int errores = 0;
    Componente ev = leerbloque(bloques_.at(i), &errores);
    if (!ev || icalcomponent_isa(ev.get()) != ICAL_VEVENT_COMPONENT
        || icalcomponent_get_first_property(ev.get(), ICAL_RECURRENCEID_PROPERTY)) {
        ++r_.omitidos;
        return !cambiado_;
    }
    const bool conuid = icalcomponent_get_uid(ev.get()) && *icalcomponent_get_uid(ev.get());
    if (!conuid)
        icalcomponent_set_uid(ev.get(), "sin-uid");
    const QByteArray uid(icalcomponent_get_uid(ev.get()));
    QVector<icalcomponent *> suyas;
    if (conuid && !conrepeticiones.contains(uid)) {
        conrepeticiones.insert(uid);
        int n = 0;
        for (auto it = repeticiones_.constFind(uid); it != repeticiones_.cend() && it.key() == uid && n <= kMaxMovidas;
             ++it, ++n)
            if (Componente c = leerbloque(bloques_.at(it.value())))
                suyas << c.release();
    }
    // Read in the calendar of the zones, and taken out again.
    icalcomponent *evento = ev.release();
    icalcomponent_add_component(zonas_.get(), evento);
    for (icalcomponent *c : std::as_const(suyas))
        icalcomponent_add_component(zonas_.get(), c);
    Evento e;
    const bool leido = leerdecalendario(zonas_.get(), evento, 1 + int(suyas.size()), desmedidas_, e, ano_, true);
    // What libical's reader left out of it makes it approximate.
    if (errores > 0)
        e.exacto = false;
    // Kept whole, for what the agenda does not show.
    const QByteArray todo = leido && conuid && guardados_ < kMaxEventosGuardados ? entero(evento, suyas) : QByteArray();
    for (icalcomponent *c : std::as_const(suyas)) {
        icalcomponent_remove_component(zonas_.get(), c);
        icalcomponent_free(c);
    }
    icalcomponent_remove_component(zonas_.get(), evento);
    icalcomponent_free(evento);
    if (cambiado_)
        return false;
    if (!leido || e.tarea.fecha.isEmpty() || !leerfecha(e.tarea.fecha, ano_).isValid()) {
        ++r_.omitidos;
        return true;
    }
    if (!conuid)
        e.tarea.detalles.uid.clear();  // the export gives it one of its own
    e.tarea.detalles.aproximada = !e.exacto;
    if (!todo.isEmpty() && todo.size() <= kMaxEvento) {
        e.tarea.detalles.evento = todo;
        guardados_ += todo.size();
    }
    e.tarea.detalles = acotar(e.tarea.detalles);
    QString error;
    switch (admitir_ ? admitir_(e.tarea, bloques_.at(i).fin, total_, error) : Admision::Sigue) {
    case Admision::Para: return fallar(error);
    case Admision::Omite: return true;
    case Admision::Sigue: break;
    }
    if (!e.exacto)
        ++r_.inexactas;
    r_.tareas << e.tarea;
    return true;
}

// The calendar of blocks [desde, hasta).
bool Importador::leercalendario(qsizetype desde, qsizetype hasta)
{
    leerzonas(desde, hasta);
    QVector<qsizetype> eventos;
    if (!leerrepeticiones(desde, hasta, eventos))
        return false;
    QSet<QByteArray> conrepeticiones;
    for (qsizetype i : std::as_const(eventos))
        if (detenido() || !leertarea(i, conrepeticiones))
            return false;
    return true;
}

bool Importador::leer()
{
    r_ = Importacion();
    if (!comprobar() || !partir())
        return false;
    for (qsizetype desde = 0; desde < bloques_.size();) {
        qsizetype hasta = desde;
        while (hasta < bloques_.size() && bloques_.at(hasta).calendario == bloques_.at(desde).calendario)
            ++hasta;
        if (!leercalendario(desde, hasta))
            return cambiado_ ? fallar(QStringLiteral("El fichero ha cambiado mientras se leía.")) : false;
        desde = hasta;
    }
    return !cambiado_ || fallar(QStringLiteral("El fichero ha cambiado mientras se leía."));
}

} // namespace

bool importarics(QIODevice &f, int anoactual, Importacion &r, const std::atomic_bool *parar, const Admitir &admitir)
{
    return Importador(f, anoactual, r, parar, admitir).leer();
}

bool importarics(const QByteArray &bytes, int anoactual, Importacion &r, const std::atomic_bool *parar,
                 const Admitir &admitir)
{
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return importarics(b, anoactual, r, parar, admitir);
}

namespace {

// The zone tzid of cal (its own VTIMEZONE, else the system's of that name)
// when working it out costs little; null otherwise.
icaltimezone *zonacalculable(icalcomponent *cal, const QByteArray &tzid)
{
    for (icalcomponent *tz = icalcomponent_get_first_component(cal, ICAL_VTIMEZONE_COMPONENT); tz;
         tz = icalcomponent_get_next_component(cal, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty *p = icalcomponent_get_first_property(tz, ICAL_TZID_PROPERTY);
        const char *id = p ? icalproperty_get_tzid(p) : nullptr;
        if (!id || tzid != id)
            continue;
        bool desmedida = false;
        if (costezona(tz, desmedida) > kMaxCambiosZona || desmedida)
            return nullptr;
        return icalcomponent_get_timezone(cal, tzid.constData());
    }
    if (icaltimezone *z = icaltimezone_get_builtin_timezone_from_tzid(tzid.constData()))
        return z;
    return icaltimezone_get_builtin_timezone(tzid.constData());
}

// How the event's start is written, for the times that name its
// occurrences: its wall time, the zone it names (TZID) or UTC, and the days
// its local day lies after the day written.
struct FormaInicio {
    icaltimetype ini = icaltime_null_time();  // the zone as a name (tzid), or UTC
    QByteArray tzid;
    bool valida = false;
    int desvio = 0;
    bool zonal() const { return valida && !ini.is_date && (!tzid.isEmpty() || icaltime_is_utc(ini)); }
};

FormaInicio formainicio(icalcomponent *cal, icalcomponent *ev)
{
    FormaInicio f;
    icalproperty *p = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (!p)
        return f;
    icaltimetype ini = icalproperty_get_dtstart(p);
    if (icaltime_is_null_time(ini) || !icaltime_is_valid_time(ini))
        return f;
    f.valida = true;
    icalparameter *z = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
    if (z && !ini.is_date && icalparameter_get_tzid(z))
        f.tzid = icalparameter_get_tzid(z);
    icaltimetype situado = ini;  // in its zone, worked out
    if (!f.tzid.isEmpty()) {
        ini.zone = nullptr;
        situado.zone = zonacalculable(cal, f.tzid);
    }
    f.ini = ini;
    if (!ini.is_date && situado.zone)
        f.desvio = int(QDate(ini.year, ini.month, ini.day).daysTo(localde(situado).date()));
    return f;
}

// The series' removed days written as its start is (RFC 5545: an EXDATE
// names an occurrence by its start, in the start's zone): the start's wall
// time on each, with its TZID, or in UTC.
void ponerexcepcionescomo(icalcomponent *ev, const Taviso &t, const FormaInicio &f)
{
    if (!regla(letraperiodicidad(t.periodicidad)))
        return;
    for (const QDate &x : t.detalles.excepciones) {
        if (!x.isValid())
            continue;
        icalproperty *p = icalproperty_new_exdate(eldia(f.ini, x.addDays(-f.desvio)));
        if (!f.tzid.isEmpty())
            icalproperty_add_parameter(p, icalparameter_new_tzid(f.tzid.constData()));
        icalcomponent_add_property(ev, p);
    }
}

// A zoned start's rule ends in UTC (RFC 5545): the end of the last local day.
void finenutc(icalcomponent *ev, const Detalles &d, const FormaInicio &f)
{
    icalproperty *pregla = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (!pregla || !f.zonal() || !d.hasta.isValid())
        return;
    icalrecurrencetype rr = icalproperty_get_rrule(pregla);
    if (icaltime_is_null_time(rr.until))
        return;
    const QDateTime fin = QDateTime(d.hasta, QTime(23, 59, 59)).toUTC();
    if (!fin.isValid())
        return;
    rr.until = momento(fin.date(), fin.time());
    rr.until.second = fin.time().second();
    rr.until.zone = icaltimezone_get_utc_timezone();
    icalproperty_set_rrule(pregla, rr);
}

// A timed event whose end is not after its start (as an older version
// wrote moments, or a start alone) ends a second after it, in the start's
// zone: servers refuse it otherwise.
void finpositivo(icalcomponent *ev)
{
    icalproperty *pini = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (!pini)
        return;
    icaltimetype ini = icalproperty_get_dtstart(pini);
    if (ini.is_date || icaltime_is_null_time(ini))
        return;
    icalproperty *pfin = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY);
    icalproperty *pdur = icalcomponent_get_first_property(ev, ICAL_DURATION_PROPERTY);
    if (pdur && !pfin && segundosde(icalproperty_get_duration(pdur)) > 0)
        return;
    if (pfin) {
        icaltimetype fin = icalproperty_get_dtend(pfin), a = ini;
        fin.zone = a.zone = nullptr;  // on the wall clock, as written
        if (icaltime_compare(fin, a) > 0)
            return;
    }
    quitar(ev, ICAL_DTEND_PROPERTY);
    quitar(ev, ICAL_DURATION_PROPERTY);
    icalparameter *z = icalproperty_get_first_parameter(pini, ICAL_TZID_PARAMETER);
    icaltimetype f = icaltime_add(ini, icaldurationtype_from_int(kSegundosMomento));  // UTC stays UTC
    if (z)
        f.zone = nullptr;  // the zone by name, as the start has it
    icalproperty *fin = icalproperty_new_dtend(f);
    if (z)
        icalproperty_add_parameter(fin, icalparameter_new_tzid(icalparameter_get_tzid(z)));
    icalcomponent_add_property(ev, fin);
}

} // namespace

namespace {

// The date the changed task's event starts on: the event's own where the
// task cannot say it better (the date unchanged here, whose year may be one
// two digits do not name, or a yearly event's year).
QDate fechacambiada(icalcomponent *ev, const Taviso &antes, const Taviso &despues, int anoactual)
{
    QDate fecha = leerfecha(despues.fecha, anoactual);
    icalproperty *pini = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (!pini)
        return fecha;
    const icaltimetype ini = icalproperty_get_dtstart(pini);
    const QDate suya = icaltime_is_null_time(ini) ? QDate() : QDate(ini.year, ini.month, ini.day);
    if (suya.isValid() && antes.fecha == despues.fecha)
        fecha = suya;
    else if (suya.isValid() && fecha.isValid() && letraperiodicidad(despues.periodicidad) == QLatin1Char('A')
             && QDate(suya.year(), fecha.month(), fecha.day()).isValid())
        fecha = QDate(suya.year(), fecha.month(), fecha.day());
    return fecha;
}

// A new time of a zoned start (its TZID, pini) stays in its zone (the
// phone's user sees it in theirs): nuevo becomes the local time hora
// written there. The zone; none when it cannot be worked out.
icaltimezone *enlazonadelinicio(icalcomponent *cal, icalcomponent *ev, icalproperty *pini, const QByteArray &tzid,
                                const Taviso &antes, const Taviso &despues, const QTime &hora, int anoactual,
                                icaltimetype &nuevo)
{
    icaltimezone *zona = zonacalculable(cal, tzid);
    if (!zona)
        return nullptr;
    QDate local = leerfecha(despues.fecha, anoactual);
    if (antes.fecha == despues.fecha) {
        const icaltimetype ini = enzona(pini, ev, icalproperty_get_dtstart(pini));
        if (!icaltime_is_null_time(ini) && icaltime_is_valid_time(ini))
            local = localde(ini).date();
    }
    const QDateTime enlocal(local, hora);
    if (!enlocal.isValid())
        return nullptr;
    nuevo = icaltime_from_timet_with_zone(time_t(enlocal.toSecsSinceEpoch()), 0, zona);
    nuevo.zone = nullptr;  // named by its TZID, as written
    return zona;
}

// The event starts on fecha (at hora with conhora), keeping its length.
void moverinicio(icalcomponent *cal, icalcomponent *ev, const QDate &fecha, bool conhora, const QTime &hora,
                 const Taviso &antes, const Taviso &despues, int anoactual)
{
    icaltimetype nuevo = conhora ? momento(fecha, hora) : dia(fecha);
    icalproperty *pfin = icalcomponent_get_first_property(ev, ICAL_DTEND_PROPERTY);
    icalproperty *pini = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    QByteArray tzid, tzidfin;
    if (icalparameter *zona = pini ? icalproperty_get_first_parameter(pini, ICAL_TZID_PARAMETER) : nullptr)
        tzid = icalparameter_get_tzid(zona);
    if (icalparameter *zona = pfin ? icalproperty_get_first_parameter(pfin, ICAL_TZID_PARAMETER) : nullptr)
        tzidfin = icalparameter_get_tzid(zona);
    const bool zonal = conhora && !tzid.isEmpty()
                       && enlazonadelinicio(cal, ev, pini, tzid, antes, despues, hora, anoactual, nuevo);
    if (!zonal)
        tzid.clear(), tzidfin.clear();
    const bool conduracion = pfin && pini;
    icaldurationtype duracion = icaldurationtype_null_duration();
    // The length on the wall clock, as written: no zone is worked out.
    if (conduracion) {
        icaltimetype fin = icalproperty_get_dtend(pfin), ini = icalproperty_get_dtstart(pini);
        fin.zone = ini.zone = nullptr;
        duracion = icaltime_subtract(fin, ini);
    }
    quitar(ev, ICAL_DTSTART_PROPERTY);
    icalproperty *nini = icalproperty_new_dtstart(nuevo);
    if (!tzid.isEmpty())
        icalproperty_add_parameter(nini, icalparameter_new_tzid(tzid.constData()));
    icalcomponent_add_property(ev, nini);
    if (conduracion) {
        quitar(ev, ICAL_DTEND_PROPERTY);
        icaltimetype fin = icaltime_add(nuevo, duracion);
        fin.is_date = nuevo.is_date;
        icalproperty *nfin = icalproperty_new_dtend(fin);
        if (!tzidfin.isEmpty())
            icalproperty_add_parameter(nfin, icalparameter_new_tzid(tzidfin.constData()));
        icalcomponent_add_property(ev, nfin);
    }
}

// The repetition: its rule, its end and its removed days.
void cambiarserie(icalcomponent *cal, icalcomponent *ev, const Taviso &antes, const Taviso &despues, bool conhora)
{
    const Detalles &da = antes.detalles, &dd = despues.detalles;
    const bool otraletra = letraperiodicidad(antes.periodicidad) != letraperiodicidad(despues.periodicidad);
    // The end and the removed days name occurrences as the start is written.
    const FormaInicio forma = formainicio(cal, ev);
    icalproperty *pregla = icalcomponent_get_first_property(ev, ICAL_RRULE_PROPERTY);
    if (otraletra || !pregla) {
        if (otraletra || da != dd) {
            quitar(ev, ICAL_RRULE_PROPERTY);
            ponerregla(ev, despues);
            finenutc(ev, dd, forma);
        }
    } else if (da.intervalo != dd.intervalo || da.hasta != dd.hasta || da.veces != dd.veces
               || (dd.hasta.isValid() && antes.hora != despues.hora)) {
        // The rule's interval and end only: its chosen days and the rest stay.
        icalrecurrencetype recurrencia = icalproperty_get_rrule(pregla);
        ponerfin(recurrencia, dd, conhora && !(forma.valida && forma.ini.is_date));
        icalproperty_set_rrule(pregla, recurrencia);
        finenutc(ev, dd, forma);
    }
    if (da.excepciones != dd.excepciones || (!dd.excepciones.isEmpty() && antes.hora != despues.hora) || otraletra) {
        quitar(ev, ICAL_EXDATE_PROPERTY);
        if (forma.valida)
            ponerexcepcionescomo(ev, despues, forma);
        else
            ponerexcepciones(ev, despues);
    }
}

// A new length: the end moves, in the start's zone as written.
void cambiarduracion(icalcomponent *ev, const Taviso &despues)
{
    quitar(ev, ICAL_DTEND_PROPERTY);
    quitar(ev, ICAL_DURATION_PROPERTY);
    icalproperty *pini = icalcomponent_get_first_property(ev, ICAL_DTSTART_PROPERTY);
    if (!pini)
        return;
    icaltimetype ini = icalproperty_get_dtstart(pini);
    icalparameter *zona = icalproperty_get_first_parameter(pini, ICAL_TZID_PARAMETER);
    if (!zona) {
        ponerfinal(ev, despues, ini);
        return;
    }
    ini.zone = nullptr;
    const int minutos = despues.detalles.duracion;
    if (minutos > 0) {
        icalproperty *fin = icalproperty_new_dtend(icaltime_add(ini, icaldurationtype_from_int(minutos * 60)));
        icalproperty_add_parameter(fin, icalparameter_new_tzid(icalparameter_get_tzid(zona)));
        icalcomponent_add_property(ev, fin);
    }
}

// Whether what is disarmed here is a one-off alarm that rang here: then the
// event's alarms (at a time now past, so no phone rings them again) stay as
// they were.
bool alarmasonada(const Taviso &antes, const Taviso &despues, int anoactual, const QDateTime &ahora)
{
    if (!marcado(antes.avisar) || marcado(despues.avisar) || marcado(despues.terminada) || marcado(antes.terminada)
        || regla(letraperiodicidad(despues.periodicidad)) || antes.fecha != despues.fecha || antes.hora != despues.hora
        || antes.detalles.antelacion != despues.detalles.antelacion)
        return false;
    const QDate fecha = leerfecha(despues.fecha, anoactual);
    QTime hora;
    const QDateTime cita(fecha, horavalida(despues.hora, hora) ? hora : QTime(0, 0));
    return fecha.isValid() && cita.addSecs(-qint64(despues.detalles.antelacion) * 60) <= ahora;
}

// The alarms and the done marks: written again when they change, else kept
// (their texts and first offset brought up to date).
void cambiaralarmas(icalcomponent *ev, const Taviso &antes, const Taviso &despues, int anoactual, const QDateTime &ahora)
{
    const bool hecha = marcado(despues.terminada);
    const bool otraterminada = marcado(antes.terminada) != hecha;
    const bool sonada = alarmasonada(antes, despues, anoactual, ahora);
    bool alarma = (marcado(antes.avisar) != marcado(despues.avisar) && !sonada) || otraterminada;
    if (!alarma && antes.tarea != despues.tarea) {
        // The alarms that said the old text say the new one; the rest stay.
        const QString viejo = antes.tarea.isEmpty() ? QStringLiteral("Recordatorio") : antes.tarea;
        const QString nuevo = despues.tarea.isEmpty() ? QStringLiteral("Recordatorio") : despues.tarea;
        for (icalcomponent *aviso = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT); aviso;
             aviso = icalcomponent_get_next_component(ev, ICAL_VALARM_COMPONENT)) {
            icalproperty *pdescripcion = icalcomponent_get_first_property(aviso, ICAL_DESCRIPTION_PROPERTY);
            const char *descripcion = pdescripcion ? icalproperty_get_description(pdescripcion) : nullptr;
            if (pdescripcion && descripcion && QString::fromUtf8(descripcion) == viejo)
                icalproperty_set_description(pdescripcion, nuevo.toUtf8().constData());
        }
    }
    if (!alarma && antes.detalles.antelacion != despues.detalles.antelacion && !hecha) {
        // A new offset: the first alarm rings then; the others stay.
        icalcomponent *aviso = icalcomponent_get_first_component(ev, ICAL_VALARM_COMPONENT);
        if (icalproperty *disparo = aviso ? icalcomponent_get_first_property(aviso, ICAL_TRIGGER_PROPERTY) : nullptr) {
            icalcomponent_remove_property(aviso, disparo);
            icalproperty_free(disparo);
            const int minutos = std::clamp(despues.detalles.antelacion, -kMaxAntelacion, kMaxAntelacion);
            icalcomponent_add_property(aviso, icalproperty_new_trigger(icaltriggertype_from_int(-minutos * 60)));
        } else {
            alarma = true;
        }
    }
    if (alarma)
        quitaralarmas(ev);
    // ponermarcas writes the done marks, or else the alarm: an unchanged done
    // task keeps its marks.
    if (otraterminada || (alarma && !hecha))
        ponermarcas(ev, despues);
}

// The done occurrences this program made say the series' new text.
void renombrarhechas(icalcomponent *cal, icalcomponent *ev, const Taviso &despues)
{
    const char *uid = icalcomponent_get_uid(ev);
    for (icalcomponent *otro = icalcomponent_get_first_component(cal, ICAL_VEVENT_COMPONENT); otro;
         otro = icalcomponent_get_next_component(cal, ICAL_VEVENT_COMPONENT)) {
        const char *suyo = icalcomponent_get_uid(otro);
        if (otro == ev || !suyo || !uid || qstrcmp(suyo, uid) != 0 || valorx(otro, kMarcaHecha) != kHechaNuestra)
            continue;
        quitar(otro, ICAL_SUMMARY_PROPERTY);
        Taviso hecha = despues;
        hecha.terminada = QStringLiteral("X");
        ponerresumen(otro, hecha);
    }
}

} // namespace

QByteArray cambiarevento(const QByteArray &ics, const Taviso &antes, const Taviso &despues, int anoactual,
                         const QDateTime &ahora)
{
    Componente cal = leer(ics);
    if (!cal)
        return {};
    icalcomponent *ev = principal(cal.get());
    if (!ev)
        return {};
    const icaltimetype sello = sellode(ahora);
    if (antes.tarea != despues.tarea || marcado(antes.terminada) != marcado(despues.terminada)) {
        quitar(ev, ICAL_SUMMARY_PROPERTY);
        ponerresumen(ev, despues);
    }
    const QDate fecha = fechacambiada(ev, antes, despues, anoactual);
    QTime hora;
    const bool conhora = horavalida(despues.hora, hora);
    if ((antes.fecha != despues.fecha || antes.hora != despues.hora) && fecha.isValid())
        moverinicio(cal.get(), ev, fecha, conhora, hora, antes, despues, anoactual);
    cambiarserie(cal.get(), ev, antes, despues, conhora);
    if (antes.detalles.duracion != despues.detalles.duracion)
        cambiarduracion(ev, despues);
    if (marcado(antes.terminada) != marcado(despues.terminada)) {
        quitarterminada(ev);
        quitar(ev, ICAL_TRANSP_PROPERTY);
    }
    cambiaralarmas(ev, antes, despues, anoactual, ahora);
    if (antes.detalles.terminadas != despues.detalles.terminadas)
        ponerterminadas(cal.get(), ev,
                        regla(letraperiodicidad(despues.periodicidad)) ? despues.detalles.terminadas : QVector<QDate>(),
                        ahora);
    if (antes.tarea != despues.tarea)
        renombrarhechas(cal.get(), ev, despues);
    int secuencia = 0;
    if (icalproperty *psecuencia = icalcomponent_get_first_property(ev, ICAL_SEQUENCE_PROPERTY))
        secuencia = icalproperty_get_sequence(psecuencia);
    quitar(ev, ICAL_SEQUENCE_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_sequence(secuencia + 1));
    finpositivo(ev);
    quitar(ev, ICAL_DTSTAMP_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_dtstamp(sello));
    quitar(ev, ICAL_LASTMODIFIED_PROPERTY);
    icalcomponent_add_property(ev, icalproperty_new_lastmodified(sello));
    return texto(cal.get());
}
