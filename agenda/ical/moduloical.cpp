// The iCalendar functions as a module: libical is loaded the first time the
// agenda is exported or synced.
#include "agenda/ical/moduloical.h"

extern "C" Q_DECL_EXPORT const FuncionesIcal *brunavelo_ical()
{
    using Importar = bool (*)(QIODevice &, int, Importacion &, const std::atomic_bool *, const Admitir &);
    static const FuncionesIcal f{&calendarioics, Importar(&importarics), &eventotarea, &leerevento, &cambiarevento};
    return &f;
}
