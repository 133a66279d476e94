/*
 * Forwards each Anfitrion call to the TForm1 it wraps: the clock, tasks, warnings and folder go to
 * the form, speech, thoughts and animations to its voz, marks to its agenda, and the online check
 * to its utilidades page.
 */
#include "app/anfitrionventana.h"

#include "app/ubrunavelo18.h"
#include "agenda/core/agenda.h"
#include "character/voz.h"
#include "utilities/paginautilidades.h"

QDateTime AnfitrionVentana::reloj() const
{
    return f_.reloj();
}

void AnfitrionVentana::hablar(const QString &texto, const QString &modo)
{
    f_.voz->Hablar(texto, modo);
}

void AnfitrionVentana::avisar(const QString &mensaje)
{
    f_.avisar(mensaje);
}

QString AnfitrionVentana::dirprograma() const
{
    QString d = f_.dirprograma;
    // Adds a slash only when one is missing, so callers can append a file name: "C:/prog" gives
    // "C:/prog/".
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

TablaTareas &AnfitrionVentana::tareas()
{
    return f_.tareas();
}

MarcasAgenda &AnfitrionVentana::marcas()
{
    return f_.agenda->marcas();
}

void AnfitrionVentana::pensar(const QString &texto)
{
    f_.voz->pensar(texto);
}

TOpenDialog &AnfitrionVentana::dialogoabrir()
{
    return *f_.OpenDialog1;
}

void AnfitrionVentana::anima(const QString &nombre)
{
    f_.voz->anima(nombre);
}

bool AnfitrionVentana::conectado() const
{
    return f_.utilidades->estoyconectado();
}
