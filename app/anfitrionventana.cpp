#include "app/anfitrionventana.h"

#include "app/ubrunavelo18.h"

#include <QPlainTextEdit>
#include <QTabWidget>
#include <stdexcept>

QDateTime AnfitrionVentana::reloj() const
{
    return f_.reloj();
}

void AnfitrionVentana::hablar(const QString &texto, const QString &modo)
{
    f_.Hablar(texto, modo);
}

void AnfitrionVentana::avisar(const QString &mensaje)
{
    f_.avisar(mensaje);
}

QString AnfitrionVentana::dirprograma() const
{
    QString d = f_.dirprograma;
    if (!d.endsWith(QLatin1Char('/')))
        d += QLatin1Char('/');
    return d;
}

TablaTareas &AnfitrionVentana::tareas()
{
    // The tasks still live in the window's own list; no page here asks for them.
    throw std::logic_error("la tabla de tareas no está disponible en esta ventana");
}

void AnfitrionVentana::pensar(const QString &texto)
{
    f_.pensar(texto);
}

void AnfitrionVentana::anima(const QString &nombre)
{
    f_.anima(nombre);
}

bool AnfitrionVentana::conectado() const
{
    return f_.estoyconectado();
}

void AnfitrionVentana::textoaleer(const QString &texto)
{
    f_.Memo1->setPlainText(texto);
}

QWidget *AnfitrionVentana::lugarvisor()
{
    return f_.TabReport;
}

void AnfitrionVentana::mostrarreport()
{
    f_.PageControl1->setCurrentWidget(f_.TabReport);
}
