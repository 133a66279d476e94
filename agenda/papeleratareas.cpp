/*
 * Deletes tasks into the table's bin and brings back the last deletion, behind four buttons laid
 * out as one margin-free row. Every deletion goes through borrarconpregunta: it builds the
 * question with preguntaborrar, asks through the replaceable confirmar hook, and only then calls
 * the table's borrar. borrarvarias and deshacer first call exigircargada, which throws while the
 * task table is not loaded, so an unread table never reaches the task file. The undo button's
 * enabled state follows the table's bin.
 */
#include "agenda/papeleratareas.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"

#include <QHBoxLayout>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include <stdexcept>

PapeleraTareas::PapeleraTareas(Anfitrion &programa, QWidget *parent) : QWidget(parent), programa_(programa)
{
    Button17 = crear<QPushButton>(this, "Button17", QStringLiteral("&Borrar "), {});
    Button19 = crear<QPushButton>(this, "Button19", QStringLiteral("&Eliminar las Terminadas"), {});
    Button20 = crear<QPushButton>(this, "Button20", QStringLiteral("E&liminar tareas ya pasadas"), {});
    BtnDeshacer = crear<QPushButton>(this, "BtnDeshacer", QStringLiteral("&Deshacer"), {},
                                     QStringLiteral("Devuelve las tareas del último borrado"));
    // One row of the page: no margins of its own.
    QHBoxLayout *h = fila({Button17, Button19, Button20, BtnDeshacer});
    h->setContentsMargins(0, 0, 0, 0);
    setLayout(h);

    // "Deshacer" while there is something to bring back.
    const auto papelera = [this] { BtnDeshacer->setEnabled(!programa_.tareas().papelera().tareas.isEmpty()); };
    // The bin can change from elsewhere, and a reload replaces the table, so both signals refresh
    // the undo button.
    connect(&programa_.tareas(), &TablaTareas::papeleracambiada, this, papelera);
    connect(&programa_.tareas(), &TablaTareas::recargada, this, papelera);
    // Sets the initial state, before any signal has fired.
    papelera();

    // The default question box has No as its default button, so pressing Enter keeps the tasks.
    confirmar = [this](const QString &pregunta) {
        QMessageBox caja(QMessageBox::Question, QStringLiteral("Borrar tareas"), pregunta,
                         QMessageBox::Yes | QMessageBox::No, this);
        caja.setObjectName(QStringLiteral("PreguntaBorrar"));
        caja.button(QMessageBox::Yes)->setText(QStringLiteral("&Borrar"));
        caja.button(QMessageBox::No)->setText(QStringLiteral("&No borrar"));
        caja.setDefaultButton(QMessageBox::No);
        return caja.exec() == QMessageBox::Yes;
    };
}

void PapeleraTareas::exigircargada() const
{
    if (!programa_.tareas().cargada())
        throw std::runtime_error("Las tareas no se han cargado: no se toca el fichero de tareas.");
}

bool PapeleraTareas::borrarvarias(const std::function<bool(const Tarea &)> &quita)
{
    exigircargada();
    const TablaTareas &tareas = programa_.tareas();
    QVector<IdTarea> ids;
    // Ids are gathered in the table's order, and any id whose task lookup returns null is skipped.
    for (IdTarea id : tareas.ids())
        if (const Tarea *t = tareas.tarea(id); t && quita(*t))
            ids.append(id);
    // Nothing to delete asks nothing.
    return ids.isEmpty() || borrarconpregunta(ids);
}

QString PapeleraTareas::preguntaborrar(const QVector<IdTarea> &ids) const
{
    // At most ten tasks are named. With 13 ids there are ten bullet lines, then "… y 3 más".
    constexpr int kNombradas = 10;
    const TablaTareas &tareas = programa_.tareas();
    QString texto = ids.size() == 1 ? QStringLiteral("¿Borrar esta tarea?")
                                    : QStringLiteral("¿Borrar estas %1 tareas?").arg(ids.size());
    for (qsizetype i = 0; i < ids.size() && i < kNombradas; ++i)
        if (const Taviso *t = tareas.textos(ids.at(i)))
            texto += QStringLiteral("\n• ") + t->tarea + QStringLiteral(" (") + t->fecha + QLatin1Char(')');
    if (ids.size() > kNombradas)
        texto += QStringLiteral("\n… y %1 más").arg(ids.size() - kNombradas);
    return texto + QStringLiteral("\n\n\"Deshacer\" las devuelve.");
}

bool PapeleraTareas::borrarconpregunta(const QVector<IdTarea> &ids)
{
    // Without a confirmar hook nothing is ever deleted.
    if (ids.isEmpty() || !confirmar)
        return false;
    // The question runs a nested event loop: the page may go meanwhile (the
    // program ends), and the tasks it names may go (a sync).
    const QPointer<PapeleraTareas> vivo(this);
    const bool si = confirmar(preguntaborrar(ids));
    if (!vivo || !si)
        return false;
    // The other tasks keep their ids: an open alarm window still finds its task.
    programa_.tareas().borrar(ids);
    return true;
}

int PapeleraTareas::deshacer()
{
    exigircargada();
    // The message uses the plural for every count but one, so 0 gives "Han vuelto 0 tareas."
    const int n = programa_.tareas().deshacer();
    programa_.hablar(n == 1 ? QStringLiteral("Ha vuelto una tarea.")
                            : QStringLiteral("Han vuelto %1 tareas.").arg(n));
    return n;
}
