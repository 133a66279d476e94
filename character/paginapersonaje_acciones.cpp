// The "Personaje" page's named action.
#include "character/paginapersonaje.h"

#include "base/acciones.h"

void PaginaPersonaje::registraracciones(Acciones &a)
{
    a.registrar(QStringLiteral("mostrarpersonaje"), [this] { Button1Click(); });
}
