/*
 * Registers the program's named actions in the window's registry, each as a lambda that holds the
 * window by reference and calls one of its routines, so the window must outlive the registry's use
 * of them; registraracciones adds the window's, agenda's and desktop's names first, then hands the
 * registry to each remaining owner.
 */
#include "app/registroacciones.h"

#include "base/acciones.h"
#include "app/ubrunavelo18.h"
#include "character/paginapersonaje.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "desktop/core/tareanueva.h"
#include "agenda/recordatorio.h"
#include "mail/core/cartero.h"
#include "utilities/paginautilidades.h"

#include <QCalendarWidget>

void registrarventana(Acciones &a, TForm1 &f)
{
    a.registrar(QStringLiteral("mostrar"), [&f] { f.muestra(); });
    a.registrar(QStringLiteral("salirya"), [&f] { f.Button15Click(); });
    a.registrar(QStringLiteral("adios"), [&f] { f.Button38Click(); });
}

void registraragenda(Acciones &a, TForm1 &f)
{
    a.registrar(QStringLiteral("tareashoy"), [&f] { f.Button28Click(); });
    a.registrar(QStringLiteral("tarearapida"), [&f] { f.paginas().recordatorio->tarearapida(); });
    // The calendar's date is read each time the action runs, not once at registration.
    a.registrar(QStringLiteral("diaelegido"), [&f] { f.Pcalendar1DaySelect(f.controles().Pcalendar1->selectedDate()); });
}

void registrarescritorio(Acciones &a, TForm1 &f)
{
    f.escritorio->registraracciones(a);
}

void registraracciones(Acciones &a, TForm1 &f)
{
    registrarventana(a, f);
    registraragenda(a, f);
    registrarescritorio(a, f);
    // The rooms and pages that own the rest register their own.
    f.voz->registraracciones(a);
    f.palabras->registraracciones(a);
    f.cartero->registraracciones(a);
    f.paginas().paginapersonaje->registraracciones(a);
    f.paginas().utilidades->registraracciones(a);
}
