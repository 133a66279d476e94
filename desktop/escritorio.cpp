// The desktop: the session's autostart entry, and tasks added from outside
// (D-Bus, the command line).
#include "desktop/escritorio.h"

#include "agenda/core/entender.h"
#include "agenda/core/marcas.h"
#include "kit/anfitrion.h"
#include "desktop/core/arranque.h"
#include "desktop/core/tareanueva.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalBlocker>

#include <stdexcept>

Escritorio::Escritorio(Anfitrion &anfitrion, GuardadoTareas &guardado, QWidget *ventana, QObject *parent)
    : QObject(parent), anfitrion_(anfitrion), guardado_(guardado), ventana_(ventana)
{
}

TablaTareas &Escritorio::tareas() const
{
    return anfitrion_.tareas();
}

// ---------------------------------------------------------------- autostart

void Escritorio::unirarranque(QCheckBox *caja)
{
    CheckBoxArranque = caja;
    leerarranque();
    connect(CheckBoxArranque, &QCheckBox::toggled, this, [this] { CheckBoxArranqueClick(); });
}

void Escritorio::leerarranque()
{
    if (programaarranque.isEmpty())
        programaarranque = QCoreApplication::applicationFilePath();
    const QSignalBlocker quieto(CheckBoxArranque);
    CheckBoxArranque->setChecked(arranqueactivo(rutaarranque(carpetaconfig())));
}

void Escritorio::CheckBoxArranqueClick()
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
        anfitrion_.avisar(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- tasks from outside

QString Escritorio::tareaexterna(const TareaPedida &pedida)
{
    if (!tareas().cargada())
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no "
                                                "se añade ninguna para no escribir encima.")
                                     .arg(fichdatos())
                                     .toStdString());
    const Tarea t = tareavalida(pedida, anfitrion_.hoy());

    // The file first, then the table: not saved, not kept either, so the
    // caller's error is the whole truth.
    tareas().anadirconfichero(t);
    mostraranadida();
    return textofecha(t.fecha);
}

QString Escritorio::tareadicha(const QString &frase)
{
    const TareaDicha d = anadirdicha(tareas(), frase, anfitrion_.reloj());
    mostraranadida();
    return d.lectura;
}

void Escritorio::mostraranadida()
{
    // The list shows it at once; an open editor keeps what is being typed
    // and the task it is about.
    if (refrescarlista)
        refrescarlista();
    anfitrion_.marcas().marcar();
}

QStringList Escritorio::tareasdeldia(const QString &fecha) const
{
    const QDate d = fechapedida(fecha, anfitrion_.hoy());
    QStringList lineas;
    for (IdTarea id : tareas().lista(Lista::Dia, d))
        lineas << tareas().linea(id, Lista::Dia);
    return lineas;
}
