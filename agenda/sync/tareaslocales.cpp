#include "agenda/sync/tareaslocales.h"

#include <algorithm>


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

Taviso paralasync(const Taviso &t, const EstadoAviso &aviso)
{
    Taviso s = t;
    s.detalles.terminadas.clear();
    const QChar letra = letraperiodicidad(t.periodicidad);
    if (letra == QLatin1Char('A') || letra == QLatin1Char('M') || letra == QLatin1Char('S') || letra == QLatin1Char('D'))
        s.detalles.terminadas = aviso.hechas;
    return s;
}

std::optional<Taviso> paralasync(const TablaTareas &tabla, IdTarea id)
{
    const Taviso *t = tabla.textos(id);
    if (!t)
        return std::nullopt;
    return paralasync(*t, tabla.aviso(id));
}

CambioTabla paratabla(const CambioLocal &c)
{
    const CambioTabla::Tipo tipo = c.tipo == CambioLocal::Alta     ? CambioTabla::Alta
                                   : c.tipo == CambioLocal::Cambio ? CambioTabla::Cambio
                                                                   : CambioTabla::Baja;
    CambioTabla r{tipo, c.id, c.despues, {}, {}};
    r.registro.detalles.terminadas.clear();
    const QVector<QDate> &nuevas = c.despues.detalles.terminadas;
    if ((c.tipo == CambioLocal::Alta && !nuevas.isEmpty())
        || (c.tipo == CambioLocal::Cambio && nuevas != c.antes.detalles.terminadas))
        r.hechas = nuevas;
    if (c.tipo == CambioLocal::Baja)
        r.registro = Taviso();
    return r;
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

bool cambiosdetabla(const TablaTareas &tabla, const QVector<CambioLocal> &cambios, QVector<CambioTabla> &paratabla,
                    QString &error)
{
    paratabla.clear();
    for (const CambioLocal &c : cambios) {
        if (c.tipo != CambioLocal::Alta) {
            const std::optional<Taviso> leida = paralasync(tabla, c.id);
            if (!leida || *leida != c.antes) {
                error = QStringLiteral("La sincronización quiso cambiar una tarea que no es la que leyó.");
                return false;
            }
        }
        paratabla.append(::paratabla(c));
    }
    return true;
}

TablaTareas::AntesDeEscribir antesdeescribir(const TareasLocales &locales, const TareasLocales::AntesDeEscribir &antes)
{
    if (!antes)
        return {};
    return [&locales, antes](const QByteArray &bytes, QString &error) {
        return antes(locales.huella(), huellatareas(bytes), error);
    };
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
        tareas << TareaLocal{id, *paralasync(*tabla_, id)};
    return true;
}

bool FicheroTareas::aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes)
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
    const QVector<Taviso> tenia = tabla_->filas().mid(1);
    if (existe != existia_ || !std::equal(ahora.cbegin(), ahora.cend(), tenia.cbegin(), tenia.cend(), igualesenfichero)) {
        error = QStringLiteral("El fichero de tareas cambió durante la sincronización; se repetirá.");
        return false;
    }
    QVector<CambioTabla> paratabla;
    if (!cambiosdetabla(*tabla_, cambios, paratabla, error))
        return false;
    try {
        tabla_->cambiarconfichero(paratabla, antesdeescribir(*this, antes));
    } catch (const std::exception &e) {
        error = QString::fromUtf8(e.what());
        return false;
    }
    existia_ = true;
    return true;
}
