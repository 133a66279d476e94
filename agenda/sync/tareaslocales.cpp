#include "agenda/sync/tareaslocales.h"

#include "app/core/guardar.h"

#include <QCryptographicHash>
#include <QFile>

#include <stdexcept>

QByteArray huellatareas(const QByteArray &bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray huellafichero(const QString &path)
{
    QFile f(path);
    QCryptographicHash h(QCryptographicHash::Sha256);
    if (f.open(QIODevice::ReadOnly))
        h.addData(&f);
    return h.result();
}

bool concambios(const QVector<Taviso> &leidas, const QVector<CambioLocal> &cambios, QVector<Taviso> &final,
                QString &error)
{
    QVector<Taviso> nuevas = leidas;
    QVector<bool> quitar(nuevas.size(), false);
    for (const CambioLocal &c : cambios) {
        if (c.tipo == CambioLocal::Alta)
            continue;
        const qsizetype i = c.id - 1;
        if (i < 0 || i >= leidas.size() || leidas.at(i) != c.antes || quitar.at(i)) {
            error = QStringLiteral("La sincronización quiso cambiar una tarea que no es la que leyó.");
            return false;
        }
        if (c.tipo == CambioLocal::Baja)
            quitar[i] = true;
        else
            nuevas[i] = c.despues;
    }
    final.clear();
    for (qsizetype i = 0; i < nuevas.size(); ++i)
        if (!quitar.at(i))
            final << nuevas.at(i);
    for (const CambioLocal &c : cambios)
        if (c.tipo == CambioLocal::Alta)
            final << c.despues;
    return true;
}

bool FicheroTareas::leer(QVector<TareaLocal> &tareas, QString &error)
{
    tareas.clear();
    leidas_.clear();
    try {
        existia_ = cargarfichero(path_, leidas_);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    for (qsizetype i = 0; i < leidas_.size(); ++i)
        tareas << TareaLocal{IdLocal(i + 1), leidas_.at(i)};
    return true;
}

bool FicheroTareas::aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes)
{
    if (cambios.isEmpty())
        return true;
    // The program may have saved the file meanwhile: never write over that.
    QVector<Taviso> ahora;
    bool existe = false;
    try {
        existe = cargarfichero(path_, ahora);
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    if (existe != existia_ || ahora != leidas_) {
        error = QStringLiteral("El fichero de tareas cambió durante la sincronización; se repetirá.");
        return false;
    }
    QVector<Taviso> final;
    if (!concambios(leidas_, cambios, final, error))
        return false;
    if (antes && !antes(huella(), huellatareas(textotareas(final.constData(), final.constData() + final.size())), error))
        return false;
    try {
        guardarfichero(path_, final.constData(), final.constData() + final.size());
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    leidas_ = final;
    existia_ = true;
    return true;
}
