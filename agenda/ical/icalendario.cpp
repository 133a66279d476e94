#include "agenda/ical/icalendario.h"

#include <QCryptographicHash>
#include <QHash>
#include <QTime>

#include <libical/ical.h>

#include <memory>

namespace {

struct Borra {
    void operator()(icalcomponent *c) const { icalcomponent_free(c); }
};

// "hh:mm" with both halves given and in range.
bool horavalida(const QString &hora, QTime &t)
{
    t = QTime::fromString(hora.trimmed(), QStringLiteral("H:mm"));
    return t.isValid();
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

} // namespace

Calendario calendarioics(const Taviso *first, const Taviso *last, int anoactual, const QDateTime &ahora)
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
        const bool hecha = marcado(t->terminada);
        QTime h;
        const bool conhora = horavalida(t->hora, h);

        icalcomponent *ev = icalcomponent_new_vevent();
        const QByteArray clave = (t->tarea + QLatin1Char('\n') + t->fecha + QLatin1Char('\n') + t->hora
                                  + QLatin1Char('\n') + t->periodicidad)
                                     .toUtf8();
        const int n = vistas[clave]++;
        const QByteArray uid = QCryptographicHash::hash(clave + '\n' + QByteArray::number(n),
                                                        QCryptographicHash::Sha1)
                                   .toHex()
                                   .left(24)
                               + "@brunavelo";
        icalcomponent_add_property(ev, icalproperty_new_uid(uid.constData()));
        icalcomponent_add_property(ev, icalproperty_new_dtstamp(sello));
        const QString texto = hecha ? QStringLiteral("✔ ") + t->tarea : t->tarea;
        icalcomponent_add_property(ev, icalproperty_new_summary(texto.toUtf8().constData()));
        icalproperty *inicio = icalproperty_new_dtstart(conhora ? momento(d, h) : dia(d));
        icalcomponent_add_property(ev, inicio);
        if (const char *r = regla(letraperiodicidad(t->periodicidad)))
            icalcomponent_add_property(ev, icalproperty_new_rrule(icalrecurrencetype_from_string(r)));
        if (hecha) {
            icalcomponent_add_property(ev, icalproperty_new_categories("Terminada"));
            icalcomponent_add_property(ev, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        } else if (marcado(t->avisar) && conhora) {
            icalcomponent *alarma = icalcomponent_new_valarm();
            icalcomponent_add_property(alarma, icalproperty_new_action(ICAL_ACTION_DISPLAY));
            icalcomponent_add_property(alarma, icalproperty_new_trigger(icaltriggertype_from_int(0)));
            icalcomponent_add_property(alarma, icalproperty_new_description(t->tarea.toUtf8().constData()));
            icalcomponent_add_component(ev, alarma);
        }
        icalcomponent_add_component(cal.get(), ev);
        ++c.eventos;
    }
    char *s = icalcomponent_as_ical_string_r(cal.get());
    c.texto = QByteArray(s);
    icalmemory_free_buffer(s);
    return c;
}
