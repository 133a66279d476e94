#include "agenda/sync/tareaslocales.h"

#include <algorithm>


#include "agenda/core/detalles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QFileInfo>
#include <QMutex>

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

namespace {

// The tasks an earlier leer in this process gave, known by the bytes of the
// task file, its details file and its bin, and the day (two-digit years): a
// sync with nothing changed on disk does not parse them again.
struct LecturaPrevia {
    QMutex m;
    QString path;
    QByteArray clave;
    bool existia = false;
    QVector<TareaLocal> tareas;
};

LecturaPrevia &lecturaprevia()
{
    static LecturaPrevia l;
    return l;
}

// Empty when the files are too large to be worth it (the read says why).
QByteArray clavelectura(const QString &path, const QDate &dia)
{
    QCryptographicHash h(QCryptographicHash::Sha256);
    // The bin names ids too: those given to tasks the details file lacks.
    const QFileInfo i(path);
    for (const QString &p : {path, ficherodetalles(path), i.dir().filePath(i.completeBaseName() + QStringLiteral(".papelera"))}) {
        QFile f(p);
        if (!f.open(QIODevice::ReadOnly)) {
            h.addData("-");
            continue;
        }
        if (f.size() > kMaxDetalles)
            return {};
        h.addData(QByteArray::number(f.size()) + ':');
        h.addData(&f);
    }
    h.addData(dia.toString(Qt::ISODate).toLatin1());
    return h.result();
}

} // namespace

bool FicheroTareas::cargar(QVector<TareaLocal> &tareas, QString &error)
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

bool FicheroTareas::leer(QVector<TareaLocal> &tareas, QString &error)
{
    tabla_.reset();
    sinleer_.reset();
    const QDate dia = reloj_().date();
    const QByteArray clave = clavelectura(path_, dia);
    LecturaPrevia &l = lecturaprevia();
    if (!clave.isEmpty()) {
        QMutexLocker b(&l.m);
        if (l.path == path_ && l.clave == clave) {
            tareas = l.tareas;
            existia_ = l.existia;
            sinleer_ = tareas;
            return true;
        }
    }
    if (!cargar(tareas, error))
        return false;
    // Only a read that left the files as they were (a damaged details file
    // is put aside) gives what the next one will.
    if (!clave.isEmpty() && clavelectura(path_, dia) == clave) {
        QMutexLocker b(&l.m);
        l.path = path_;
        l.clave = clave;
        l.existia = existia_;
        l.tareas = tareas;
    }
    return true;
}

bool FicheroTareas::aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes)
{
    if (cambios.isEmpty())
        return true;
    // leer gave what an earlier read of the same bytes gave: read now, it
    // must hold the same tasks in the same order. Their ids may differ (a
    // task the details file does not name yet gets a new one at each read):
    // the changes go to the task in the same place.
    QVector<CambioLocal> propios;
    const QVector<CambioLocal> *usar = &cambios;
    if (sinleer_) {
        QVector<TareaLocal> ahora;
        const bool existia = existia_;
        if (!cargar(ahora, error))
            return false;
        const bool mismas = existia == existia_
                            && std::equal(ahora.cbegin(), ahora.cend(), sinleer_->cbegin(), sinleer_->cend(),
                                          [](const TareaLocal &x, const TareaLocal &y) { return x.tarea == y.tarea; });
        if (!mismas) {
            error = QStringLiteral("El fichero de tareas cambió durante la sincronización; se repetirá.");
            return false;
        }
        QHash<IdLocal, IdLocal> ids;
        for (qsizetype i = 0; i < ahora.size(); ++i)
            ids.insert(sinleer_->at(i).id, ahora.at(i).id);
        propios = cambios;
        for (CambioLocal &c : propios)
            if (c.tipo != CambioLocal::Alta)
                c.id = ids.value(c.id, 0);
        usar = &propios;
        sinleer_.reset();
    }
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
    if (!cambiosdetabla(*tabla_, *usar, paratabla, error))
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
