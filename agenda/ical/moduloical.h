// What the iCalendar module offers the program (see icalperezoso.cpp): the
// functions of icalendario.h and evento.h, written with libical.
#pragma once

#include "agenda/ical/evento.h"
#include "agenda/ical/icalendario.h"

struct FuncionesIcal {
    Calendario (*calendarioics)(const Taviso *first, const Taviso *last, int anoactual, const QDateTime &ahora,
                                const std::function<QByteArray(const Taviso &)> &uidsync);
    bool (*importarics)(QIODevice &f, int anoactual, Importacion &r, const std::atomic_bool *parar, const Admitir &admitir);
    QByteArray (*eventotarea)(const Taviso &t, const QByteArray &uid, int anoactual, const QDateTime &ahora);
    bool (*leerevento)(const QByteArray &ics, Evento &e, int anoactual);
    QByteArray (*cambiarevento)(const QByteArray &ics, const Taviso &antes, const Taviso &despues, int anoactual,
                                const QDateTime &ahora);
};
