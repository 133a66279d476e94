// The iCalendar functions the program uses: the module that links libical,
// loaded the first time a calendar is written, imported or an event read
// (icalendario.cpp is built into it).
#include "agenda/ical/moduloical.h"
#include "base/modulo.h"

#include <QBuffer>

#include <stdexcept>

namespace {

const FuncionesIcal &ical()
{
    // Worked out once, the first time any wrapper below runs: a static local is initialized a
    // single time even across threads, and a module that fails to load stays null, so it is never
    // tried again.
    static const FuncionesIcal *f = [] {
        using Entrada = const FuncionesIcal *(*)();
        auto entrada = reinterpret_cast<Entrada>(
            entradamodulo(QStringLiteral(BRUNAVELO_ICAL_FILE), "brunavelo_ical"));
        return entrada ? entrada() : nullptr;
    }();
    // Hence every call after a failed load throws, and each wrapper below passes that exception on
    // to its caller.
    if (!f)
        throw std::runtime_error("No se ha podido cargar el módulo de calendarios del programa.");
    return *f;
}

} // namespace

Calendario calendarioics(const Taviso *first, const Taviso *last, int anoactual, const QDateTime &ahora,
                         const std::function<QByteArray(const Taviso &)> &uidsync)
{
    return ical().calendarioics(first, last, anoactual, ahora, uidsync);
}

bool importarics(QIODevice &f, int anoactual, Importacion &r, const std::atomic_bool *parar, const Admitir &admitir)
{
    return ical().importarics(f, anoactual, r, parar, admitir);
}

bool importarics(const QByteArray &bytes, int anoactual, Importacion &r, const std::atomic_bool *parar,
                 const Admitir &admitir)
{
    // The bytes are read through a buffer so that both overloads take the module's device path;
    // the buffer lives only for this call.
    QBuffer b;
    b.setData(bytes);
    b.open(QIODevice::ReadOnly);
    return importarics(b, anoactual, r, parar, admitir);
}

QByteArray eventotarea(const Taviso &t, const QByteArray &uid, int anoactual, const QDateTime &ahora)
{
    return ical().eventotarea(t, uid, anoactual, ahora);
}

bool leerevento(const QByteArray &ics, Evento &e, int anoactual)
{
    return ical().leerevento(ics, e, anoactual);
}

QByteArray cambiarevento(const QByteArray &ics, const Taviso &antes, const Taviso &despues, int anoactual,
                         const QDateTime &ahora)
{
    return ical().cambiarevento(ics, antes, despues, anoactual, ahora);
}
