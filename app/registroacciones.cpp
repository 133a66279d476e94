#include "app/registroacciones.h"

#include "base/acciones.h"
#include "app/ubrunavelo18.h"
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

void registrarfrases(Acciones &a, TForm1 &f)
{
    a.registrar(QStringLiteral("hora"), [&f] { f.palabras->Button2Click(); });
    a.registrar(QStringLiteral("fecha"), [&f] { f.palabras->Button3Click(); });
}

void registraragenda(Acciones &a, TForm1 &f)
{
    a.registrar(QStringLiteral("tareashoy"), [&f] { f.Button28Click(); });
    a.registrar(QStringLiteral("tarearapida"), [&f] { f.paginas().recordatorio->tarearapida(); });
    a.registrar(QStringLiteral("diaelegido"), [&f] { f.Pcalendar1DaySelect(f.controles().Pcalendar1->selectedDate()); });
}

void registrarpersonaje(Acciones &a, TForm1 &f)
{
    a.registrar(QStringLiteral("mostrarpersonaje"), [&f] { f.mostrarpersonaje(); });
    a.registrar(QStringLiteral("escuchar"), [&f] {
        if (f.voz->Agent1())
            f.voz->Agent1()->ListenOnce();
    });
    a.registrar(QStringLiteral("decir"), 1, [&f](const QVariantList &v) {
        f.voz->Hablar(v.at(0).toString());
        return QVariant();
    });
}

void registrarcorreo(Acciones &a, TForm1 &f)
{
    f.cartero->registraracciones(a);
}

void registrarutilidades(Acciones &a, TForm1 &f)
{
    a.registrar(QStringLiteral("portapapeles"), [&f] { f.paginas().utilidades->Button9Click(); });
}

void registrarescritorio(Acciones &a, TForm1 &f)
{
    f.escritorio->registraracciones(a);
}

void registraracciones(Acciones &a, TForm1 &f)
{
    registrarventana(a, f);
    registrarfrases(a, f);
    registraragenda(a, f);
    registrarpersonaje(a, f);
    registrarcorreo(a, f);
    registrarutilidades(a, f);
    registrarescritorio(a, f);
}
