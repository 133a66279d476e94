// The window's side of the desktop: the session's autostart entry, and tasks
// added from outside (D-Bus, the command line).
#include "app/ubrunavelo18.h"

#include "desktop/core/arranque.h"
#include "desktop/core/tareanueva.h"
#include "agenda/recordatorio.h"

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
    if (!tareas().cargada())
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no "
                                                "se añade ninguna para no escribir encima.")
                                     .arg(fichdatos)
                                     .toStdString());
    const Tarea t = tareavalida(pedida, hoy());

    // The file first, then the table: not saved, not kept either, so the
    // caller's error is the whole truth.
    tareas().anadirconfichero(t);
    // The list shows it at once; an open editor keeps what is being typed
    // and the task it is about.
    if (recordatorio->editando())
        recordatorio->dibujarlista(hoy());
    else
        lista(hoy());
    marcarfechas();
    return textofecha(t.fecha);
}

QStringList TForm1::tareasdeldia(const QString &fecha) const
{
    const QDate d = fechapedida(fecha, hoy());
    QStringList lineas;
    for (IdTarea id : tareas().lista(Lista::Dia, d))
        lineas << tareas().linea(id, Lista::Dia);
    return lineas;
}
