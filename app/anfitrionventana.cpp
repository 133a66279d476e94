#include "app/anfitrionventana.h"

#include "agenda/recordatorio.h"
#include "app/paginapersonalizar.h"
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "phrases/palabras.h"
#include "report/paginareport.h"
#include "utilities/paginautilidades.h"
#include "web/paginatraductor.h"

#include <QCalendarWidget>
#include <QImage>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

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
    return *f_.marcasagenda;
}

void AnfitrionVentana::pensar(const QString &texto)
{
    f_.voz->pensar(texto);
}

void AnfitrionVentana::cantar(const QString &fichero)
{
    f_.voz->cantar(fichero);
}

bool AnfitrionVentana::conpersonaje() const
{
    return f_.voz->personajecargado;
}

int AnfitrionVentana::modoportapapeles() const
{
    return f_.personalizar->modoportapapeles();
}

void AnfitrionVentana::redimensionar(int porcentaje)
{
    f_.redimensionar(porcentaje);
}

void AnfitrionVentana::ocultarpersonaje(bool ocultar)
{
    f_.ocultarpersonaje(ocultar);
}

void AnfitrionVentana::traducir(const QString &texto)
{
    f_.traductor->traducir(texto);
}

void AnfitrionVentana::conservidor(std::function<void(const QUrl &)> hecho)
{
    f_.traductor->conservidor(std::move(hecho));
}

void AnfitrionVentana::decirhora()
{
    f_.palabras->Button2Click();
}

void AnfitrionVentana::decirfecha()
{
    f_.palabras->Button3Click();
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

void AnfitrionVentana::textoaleer(const QString &texto)
{
    f_.utilidades->ponertexto(texto);
}

QWidget *AnfitrionVentana::lugarvisor()
{
    return f_.report;
}

void AnfitrionVentana::mostrarreport()
{
    f_.PageControl1->setCurrentWidget(f_.report);
}

QVector<IdTarea> AnfitrionVentana::tareaslistadas()
{
    return f_.recordatorio->listadas();
}

QVector<QDate> AnfitrionVentana::diaslistados()
{
    return f_.recordatorio->diaslistados();
}

QImage AnfitrionVentana::calendariovisto()
{
    // The grab is in device pixels: the picture keeps the calendar's size.
    QImage img = f_.Pcalendar1->grab().toImage();
    if (img.size() != f_.Pcalendar1->size())
        img = img.scaled(f_.Pcalendar1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return img;
}
