/*
 * Carries out command-line requests in the running window: actions go to the window's named
 * actions, a sync's end is heard once through the agenda's signal, and a refused new task is also
 * shown.
 */
#include "app/cumplidorventana.h"

#include "app/ubrunavelo18.h"
#include "agenda/core/agenda.h"

QVariant CumplidorVentana::hacer(const Peticion &p)
{
    return form_.acciones.ejecutar(p.accion, p.argumentos);
}

void CumplidorVentana::oirsincronizado(std::function<void(const QString &)> fin)
{
    // A later call replaces the earlier wait; an empty callback just stops listening.
    delete oyente_;
    if (!fin)
        return;
    // One end heard, then it stops listening.
    auto *una = new QObject(&form_);
    oyente_ = una;
    Agenda *e = form_.agenda;
    QObject::connect(e, &Agenda::sincronizado, una, [e, una, fin = std::move(fin)](const QString &resumen) {
        QObject::disconnect(e, nullptr, una, nullptr);
        fin(resumen);
        una->deleteLater();
    });
}

void CumplidorVentana::rechazada(const Peticion &p, const QString &mensaje)
{
    if (p.accion == u"nuevatarea" || p.accion == u"nuevatareadicha")
        form_.avisar(mensaje);
}
