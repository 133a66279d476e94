// The desktop: the session's autostart entry, and tasks added from outside
// (D-Bus, the command line).
#include "desktop/escritorio.h"

#include "agenda/core/agenda.h"
#include "agenda/core/entender.h"
#include "base/acciones.h"
#include "kit/anfitrion.h"
#include "desktop/core/arranque.h"
#include "desktop/core/tareanueva.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QPushButton>
#include <QSignalBlocker>

#include <stdexcept>

Escritorio::Escritorio(Agenda &agenda, Anfitrion &anfitrion, QObject *parent)
    : QObject(parent), agenda_(agenda), anfitrion_(anfitrion)
{
}

TablaTareas &Escritorio::tareas() const
{
    return agenda_.tareas();
}

// ---------------------------------------------------------------- autostart

void Escritorio::unirarranque(QCheckBox *caja)
{
    // The box is stored first because leerarranque reads CheckBoxArranque.
    CheckBoxArranque = caja;
    leerarranque();
    // Connected only after the first read, so setting the box from disk never writes or removes
    // the entry.
    connect(CheckBoxArranque, &QCheckBox::toggled, this, [this] { CheckBoxArranqueClick(); });
}

void Escritorio::leerarranque()
{
    // Filled only when empty, so a value set beforehand is kept.
    if (programaarranque.isEmpty())
        programaarranque = QCoreApplication::applicationFilePath();
    // Blocks toggled, which would otherwise run CheckBoxArranqueClick and write or remove the
    // entry.
    const QSignalBlocker quieto(CheckBoxArranque);
    CheckBoxArranque->setChecked(arranqueactivo(rutaarranque(carpetaconfig())));
}

void Escritorio::CheckBoxArranqueClick()
{
    const QString ruta = rutaarranque(carpetaconfig());
    // toggled has already fired, so this is the state the user just chose.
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
        // The error goes to the user instead of leaving the slot.
        anfitrion_.avisar(QString::fromUtf8(e.what()));
    }
}

// ---------------------------------------------------------------- tasks from outside

QString Escritorio::tareaexterna(const TareaPedida &pedida)
{
    // Checked before validation, so even a valid task is refused while the table is unloaded.
    if (!tareas().cargada())
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no "
                                                "se añade ninguna para no escribir encima.")
                                     .arg(agenda_.fichero())
                                     .toStdString());
    const Tarea t = tareavalida(pedida, anfitrion_.hoy());

    // The file first, then the table: not saved, not kept either, so the
    // caller's error is the whole truth. The list and the marks follow the
    // table (an open editor keeps what is being typed).
    tareas().anadirconfichero(t);
    // The stored date's text, so a word such as "mañana" comes back as the actual day.
    return textofecha(t.fecha);
}

QString Escritorio::tareadicha(const QString &frase)
{
    // Only the reading of what was understood is returned to the caller.
    return anadirdicha(tareas(), frase, anfitrion_.reloj()).lectura;
}

void Escritorio::registraracciones(Acciones &a)
{
    a.registrar(QStringLiteral("nuevatarea"), 5, [this](const QVariantList &v) {
        // The five values are read in TareaPedida's order: text, date, time, alarm, periodicity.
        const TareaPedida t{v.at(0).toString(), v.at(1).toString(), v.at(2).toString(), v.at(3).toBool(),
                            v.at(4).toString()};
        return QVariant(tareaexterna(t));
    });
    a.registrar(QStringLiteral("nuevatareadicha"), 1,
                [this](const QVariantList &v) { return QVariant(tareadicha(v.at(0).toString())); });
    a.registrar(QStringLiteral("tareasdeldia"), 1,
                [this](const QVariantList &v) { return QVariant(tareasdeldia(v.at(0).toString())); });
    a.registrar(QStringLiteral("sincronizar"), [this] { agenda_.sincronizar(); });
}

QStringList Escritorio::tareasdeldia(const QString &fecha) const
{
    // Read as tareaexterna reads dates, so empty is today and "ayer" works too.
    const QDate d = fechapedida(fecha, anfitrion_.hoy());
    QStringList lineas;
    for (IdTarea id : tareas().lista(Lista::Dia, d))
        lineas << tareas().linea(id, Lista::Dia);
    return lineas;
}
