#include "agenda/sync/tareaslocales.h"

#include "app/core/guardar.h"

#include <stdexcept>

bool cambiosdetabla(const TablaTareas &tabla, const QVector<CambioLocal> &cambios, QVector<CambioTabla> &paratabla,
                    QString &error)
{
    paratabla.clear();
    for (const CambioLocal &c : cambios) {
        if (c.tipo != CambioLocal::Alta) {
            const Taviso *leida = tabla.textos(c.id);
            if (!leida || *leida != c.antes) {
                error = QStringLiteral("Las tareas cambiaron durante la sincronización; se repetirá.");
                return false;
            }
        }
        const CambioTabla::Tipo tipo = c.tipo == CambioLocal::Alta     ? CambioTabla::Alta
                                       : c.tipo == CambioLocal::Cambio ? CambioTabla::Cambio
                                                                       : CambioTabla::Baja;
        paratabla.append(CambioTabla{tipo, c.id, c.despues});
    }
    return true;
}

bool FicheroTareas::leer(QVector<TareaLocal> &tareas, QString &error)
{
    tareas.clear();
    auto tabla = std::make_unique<TablaTareas>(reloj_);
    try {
        existia_ = tabla->cargar(path_);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    tabla_ = std::move(tabla);
    for (IdTarea id : tabla_->ids())
        tareas << TareaLocal{id, *tabla_->textos(id)};
    return true;
}

bool FicheroTareas::aplicar(const QVector<CambioLocal> &cambios, QString &error)
{
    if (cambios.isEmpty())
        return true;
    if (!tabla_) {
        error = QStringLiteral("Las tareas no se han leído.");
        return false;
    }
    // The program may have saved the file meanwhile: never write over that.
    QVector<Taviso> ahora;
    bool existe = false;
    try {
        existe = cargarfichero(path_, ahora);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    if (existe != existia_ || ahora != tabla_->filas().mid(1)) {
        error = QStringLiteral("El fichero de tareas cambió durante la sincronización; se repetirá.");
        return false;
    }
    QVector<CambioTabla> paratabla;
    if (!cambiosdetabla(*tabla_, cambios, paratabla, error))
        return false;
    try {
        tabla_->cambiarconfichero(paratabla);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    existia_ = true;
    return true;
}
