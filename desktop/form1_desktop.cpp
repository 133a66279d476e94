// The window's side of the desktop: the session's autostart entry, and tasks
// added from outside (D-Bus, the command line).
#include "app/ubrunavelo18.h"

#include "desktop/core/arranque.h"
#include "desktop/core/tareanueva.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalBlocker>

#include <stdexcept>

// ---------------------------------------------------------------- autostart

void TForm1::leerarranque()
{
    if (programaarranque.isEmpty())
        programaarranque = QCoreApplication::applicationFilePath();
    const QSignalBlocker quieto(CheckBoxArranque);
    CheckBoxArranque->setChecked(arranqueactivo(rutaarranque(carpetaconfig())));
}

void TForm1::CheckBoxArranqueClick()
{
    const QString ruta = rutaarranque(carpetaconfig());
    const bool quiere = CheckBoxArranque->isChecked();
    try {
        if (quiere)
            escribirarranque(ruta, programaarranque);
        else
            quitararranque(ruta);
    } catch (const std::exception &e) {
        // The box keeps showing what is on disk.
        const QSignalBlocker quieto(CheckBoxArranque);
        CheckBoxArranque->setChecked(arranqueactivo(ruta));
        avisar(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- tasks from outside

QString TForm1::tareaexterna(const TareaPedida &pedida)
{
    if (!datoscargados)
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no "
                                                "se añade ninguna para no escribir encima.")
                                     .arg(fichdatos)
                                     .toStdString());
    const Taviso t = tareavalida(pedida, hoy());

    // Drawing the list ends the editing; what is being typed is taken up again.
    const bool editando = !Button13->isHidden();
    const bool nueva = editando && filanueva != 0;
    const int fila = tareaactual;
    auto seguir = [&] {
        if (!editando)
            return;
        if (nueva) {
            ++numtareas;
            if (datos.size() <= numtareas)
                datos.resize(numtareas + 1);
            datos[numtareas] = Taviso();
            filanueva = numtareas;
            tareaactual = numtareas;
        } else {
            tareaactual = fila;
        }
        activar(true);
    };

    ++numtareas;
    if (datos.size() <= numtareas)
        datos.resize(numtareas + 1);
    datos[numtareas] = t;
    // The counted row of "&Nueva Tarea" sits before it and goes with the list.
    const int mia = nueva && filanueva < numtareas ? numtareas - 1 : numtareas;
    try {
        lista(hoy());
    } catch (...) {
        // Not saved: not kept either, so the caller's error is the whole truth.
        if (mia <= numtareas && datos[mia] == t) {
            datos.remove(mia);
            --numtareas;
        }
        seguir();
        throw;
    }
    seguir();
    marcarfechas();
    return t.fecha;
}

QStringList TForm1::tareasdeldia(const QString &fecha) const
{
    const QDate d = fechapedida(fecha, hoy());
    QStringList lineas;
    for (int r : filaslista(1, datos, numtareas, d, hoy()))
        lineas << lineadia(datos[r], 1);
    return lineas;
}
