#include "agenda/core/tablatareas.h"

#include "base/guardar.h"
#include "base/inifile.h"
#include "base/textos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// An alarm armed now counts from the start of this minute: one due in it
// still rings, as a one-off task's does.
QDateTime armadadesde(const QDateTime &ahora)
{
    return QDateTime(ahora.date(), QTime(ahora.time().hour(), ahora.time().minute())).addSecs(-1);
}

// Past every id any table of this run has given or loaded: a new id is
// never one given before, whichever table gives it.
std::atomic<IdTarea> siguienteid{1};

void subirsiguiente(IdTarea n)
{
    IdTarea g = siguienteid.load();
    while (g < n && !siguienteid.compare_exchange_weak(g, n)) {
    }
}

Periodicidad leerperiodicidad(const QString &texto)
{
    switch (letraperiodicidad(texto).unicode()) {
    case 'D': return Periodicidad::Diaria;
    case 'S': return Periodicidad::Semanal;
    case 'M': return Periodicidad::Mensual;
    case 'A': return Periodicidad::Anual;
    default: return Periodicidad::Eventual;
    }
}

QString marca(bool on) { return on ? QStringLiteral("X") : QStringLiteral(" "); }

// A free name for a file set aside: base, else base.2, base.3...; "" when
// all are taken (the file then stays where it is).
QString nombreaparte(const QString &base)
{
    for (int i = 1; i <= 100; ++i) {
        const QString n = i == 1 ? base : base + QStringLiteral(".%1").arg(i);
        if (!QFileInfo::exists(n) && !QFileInfo(n).isSymLink())
            return n;
    }
    return {};
}

// What a details file that cannot be read still says of its ids: the
// "siguiente" line and each entry's leading id, as far as they read.
IdTarea siguientededanado(const QByteArray &bytes)
{
    IdTarea mayor = 1;
    qsizetype desde = 0;
    while (desde < bytes.size()) {
        qsizetype fin = bytes.indexOf('\n', desde);
        if (fin < 0)
            fin = bytes.size();
        const qsizetype largo = std::min<qsizetype>(fin - desde, 40);
        QByteArray palabra = bytes.mid(desde, largo);
        const qsizetype blanco = palabra.indexOf(' ');
        bool esid = true;
        if (palabra.startsWith("siguiente ")) {
            palabra = palabra.mid(10);
        } else if (blanco > 0) {
            palabra.truncate(blanco);
            esid = true;
        } else {
            esid = false;
        }
        bool ok = false;
        const qint64 n = esid ? palabra.trimmed().toLongLong(&ok) : 0;
        if (ok && n > 0 && n <= kMaxIdTarea + 1)
            mayor = std::max(mayor, bytes.mid(desde, 10) == "siguiente " ? n : n + 1);
        desde = fin + 1;
    }
    return std::min(mayor, kMaxIdTarea + 1);
}

} // namespace

QTime leerhoratarea(const QString &hora)
{
    bool digito = false;
    for (QChar c : hora)
        digito = digito || c.isDigit();
    if (!digito)
        return {};
    const qsizetype dos = hora.indexOf(QLatin1Char(':'));
    if (dos < 0)
        return {};
    const int minutos = leerhora(hora);
    // leerhora reads what is not a time as 00:00; only a real 00:00 is one.
    if (minutos == 0) {
        for (QChar c : hora)
            if (c.isDigit() && c != QLatin1Char('0'))
                return {};
    }
    return QTime(minutos / 60, minutos % 60);
}

Tarea tareadetextos(const Taviso &t, int anoactual)
{
    Tarea r;
    r.texto = t.tarea;
    r.fecha = leerfecha(t.fecha, anoactual);
    r.hora = leerhoratarea(t.hora);
    r.avisar = marcado(t.avisar);
    r.terminada = marcado(t.terminada);
    r.periodicidad = leerperiodicidad(t.periodicidad);
    r.detalles = t.detalles;
    return r;
}

Taviso textosdetarea(const Tarea &t)
{
    Taviso r;
    r.tarea = t.texto;
    r.fecha = t.fecha.isValid() ? textofecha(t.fecha) : QString();
    r.hora = t.hora.isValid() ? t.hora.toString(QStringLiteral("HH:mm")) : QStringLiteral("  :  ");
    r.avisar = marca(t.avisar);
    r.terminada = marca(t.terminada);
    r.periodicidad = QString(QLatin1Char(char(t.periodicidad)));
    r.detalles = t.detalles;
    return r;
}

namespace {

// The series set on t starts on its first day.
bool empezarenregla(Tarea &t, Tarea nueva)
{
    const QDate inicio = primerdiaregla(textosdetarea(nueva), nueva.fecha.year());
    if (!inicio.isValid())
        return false;
    nueva.fecha = inicio;
    t = std::move(nueva);
    return true;
}

} // namespace

bool repetirsemanal(Tarea &t, int dias)
{
    if (!t.fecha.isValid() || (dias & kTodosLosDias) == 0 || (dias & ~kTodosLosDias) != 0)
        return false;
    Tarea n = t;
    n.periodicidad = Periodicidad::Semanal;
    n.detalles.dias = dias;
    n.detalles.posicion = 0;
    n.detalles.diames = 0;
    return empezarenregla(t, n);
}

bool repetirmensualsemana(Tarea &t, int posicion, int diasemana)
{
    if (!t.fecha.isValid() || posicion == 0 || std::abs(posicion) > kMaxPosicion || diasemana < 1 || diasemana > 7)
        return false;
    Tarea n = t;
    n.periodicidad = Periodicidad::Mensual;
    n.detalles.dias = diabit(diasemana);
    n.detalles.posicion = posicion;
    n.detalles.diames = 0;
    return empezarenregla(t, n);
}

bool repetirmensualdia(Tarea &t, int dia)
{
    if (!t.fecha.isValid() || dia == 0 || std::abs(dia) > kMaxDiaMes)
        return false;
    Tarea n = t;
    n.periodicidad = Periodicidad::Mensual;
    n.detalles.dias = 0;
    n.detalles.posicion = 0;
    n.detalles.diames = dia;
    return empezarenregla(t, n);
}

TablaTareas::TablaTareas(std::function<QDateTime()> reloj, QObject *parent)
    : QObject(parent), reloj_(std::move(reloj))
{
    // The program's one clock: a table never asks the system's.
    Q_ASSERT(reloj_);
}

int TablaTareas::anoactual() const
{
    return reloj_().date().year();
}

IdTarea TablaTareas::nuevoid(const QVector<IdTarea> &dados)
{
    IdTarea id = std::max(siguiente_, siguienteid.fetch_add(1));
    if (id <= kMaxIdTarea) {
        siguiente_ = id + 1;
        subirsiguiente(siguiente_);
        return id;
    }
    // Past the largest id the details file holds (only a file made to reach
    // it gets there): the smallest id no task, no task being added and no
    // task in the bin has.
    QSet<IdTarea> ocupados(dados.cbegin(), dados.cend());
    for (const auto &t : papelera().tareas)
        ocupados.insert(t.first);
    id = 1;
    while (posicion_.contains(id) || ocupados.contains(id))
        ++id;
    return id;
}

void TablaTareas::reindexar()
{
    posicion_.clear();
    posicion_.reserve(ids_.size());
    for (int r = 1; r < ids_.size(); ++r)
        posicion_.insert(ids_[r], r);
}

void TablaTareas::cambiado()
{
    pendiente_ = true;
    emit cambiada();
}

bool TablaTareas::cargar(const QString &path)
{
    const Lectura l = leerfichero(path);
    if (l.estado == Lectura::Error)
        throw std::runtime_error(
            QStringLiteral("No se puede leer el fichero de tareas %1: %2").arg(path, l.motivo).toStdString());
    aviso_.clear();
    fichero_ = path;
    cargada_ = true;
    if (l.estado == Lectura::NoExiste) {
        huelladisco_.clear();
        return false;
    }
    const QVector<Taviso> leidas = leertareas(decodificar(l.bytes));
    // A file in an older version's form is saved anew in the program's own.
    pendiente_ = textotareas(leidas.constData(), leidas.constData() + leidas.size()) != l.bytes;
    huelladisco_ = huellabytes(l.bytes);

    // The details file: its entries for this very task file, for the one
    // before it (the program stopped between the two writes), or else found
    // by each task's lines.
    FicheroDetalles fd;
    const QString rutadetalles = ficherodetalles(path);
    const Lectura ld = leerfichero(rutadetalles, kMaxDetalles);
    detallesdisco_.clear();
    QString error;
    if (ld.estado == Lectura::Leido && leerdetalles(ld.bytes, fd, error)) {
        detallesdisco_ = ld.bytes;
    } else if (ld.estado != Lectura::NoExiste) {
        // Kept for whoever wants to look, beside any kept before; the tasks
        // load as the task file says. Its ids stay taken.
        if (ld.estado == Lectura::Leido)
            siguiente_ = std::max(siguiente_, siguientededanado(ld.bytes));
        const QString aparte = nombreaparte(rutadetalles + QStringLiteral(".dañado"));
        const bool apartado = !aparte.isEmpty() && QFile::rename(rutadetalles, aparte);
        aviso_ = QStringLiteral("No se han podido leer los detalles de las tareas (%1): %2. Las tareas están todas, "
                                "pero sin sus avisos previos, finales de serie, intervalos, excepciones ni "
                                "duraciones%3.")
                     .arg(rutadetalles, ld.estado == Lectura::Error ? ld.motivo : error,
                          apartado ? QStringLiteral("; el fichero se ha guardado aparte como %1").arg(aparte)
                                   : QString());
    }
    QVector<quint64> huellas;
    huellas.reserve(leidas.size());
    for (const Taviso &t : leidas)
        huellas.append(huellaregistro(t));
    auto enorden = [&](const QVector<EntradaDetalles> &es) {
        if (es.size() != leidas.size())
            return false;
        for (qsizetype i = 0; i < es.size(); ++i)
            if (es.at(i).huella != huellas.at(i))
                return false;
        return true;
    };
    QVector<const EntradaDetalles *> suyas(leidas.size(), nullptr);
    if (fd.huellatareas == huelladisco_ && enorden(fd.tareas)) {
        for (qsizetype i = 0; i < leidas.size(); ++i)
            suyas[i] = &fd.tareas.at(i);
    } else if (!fd.huellaanterior.isEmpty() && fd.huellaanterior == huelladisco_ && enorden(fd.anteriores)) {
        for (qsizetype i = 0; i < leidas.size(); ++i)
            suyas[i] = &fd.anteriores.at(i);
    } else if (!fd.tareas.isEmpty() || !fd.anteriores.isEmpty()) {
        // The task file was changed elsewhere: each task by its lines.
        QHash<quint64, QList<const EntradaDetalles *>> libres;
        for (const auto *es : {&fd.tareas, &fd.anteriores})
            for (const EntradaDetalles &e : *es)
                libres[e.huella] << &e;
        QSet<IdTarea> tomadas;
        for (qsizetype i = 0; i < leidas.size(); ++i) {
            QList<const EntradaDetalles *> &l = libres[huellas.at(i)];
            while (!l.isEmpty() && tomadas.contains(l.first()->id))
                l.removeFirst();
            if (!l.isEmpty()) {
                suyas[i] = l.takeFirst();
                tomadas.insert(suyas[i]->id);
            }
        }
        int perdidas = 0;
        for (const EntradaDetalles &e : std::as_const(fd.tareas))
            if (!tomadas.contains(e.id) && !e.detalles.vacios())
                ++perdidas;
        if (perdidas > 0)
            aviso_ = QStringLiteral("El fichero de tareas %1 se cambió fuera del programa: %2 tareas cambiadas así "
                                    "han perdido sus detalles (aviso previo, final, intervalo, excepciones o "
                                    "duración).")
                         .arg(path)
                         .arg(perdidas);
        pendiente_ = true;
    } else if (ld.estado != Lectura::Leido) {
        // No details yet (an older version's files): written at the next save.
        pendiente_ = pendiente_ || !leidas.isEmpty();
    }

    const int ano = anoactual();
    // The next id is past every id the details file and the bin name: a
    // task put back from the bin finds its id free.
    siguiente_ = std::max(siguiente_, fd.siguiente);
    for (const auto *es : {&fd.tareas, &fd.anteriores})
        for (const EntradaDetalles &e : *es)
            siguiente_ = std::max(siguiente_, e.id + 1);
    for (const auto &t : papelera().tareas)
        siguiente_ = std::max(siguiente_, t.first + 1);
    subirsiguiente(siguiente_);
    textos_ = QVector<Taviso>(1);
    textos_.reserve(leidas.size() + 1);
    tipadas_ = QVector<Tarea>(1);
    tipadas_.reserve(leidas.size() + 1);
    ids_ = QVector<IdTarea>(1);
    ids_.reserve(leidas.size() + 1);
    avisos_.clear();
    QSet<IdTarea> vistos;
    for (qsizetype i = 0; i < leidas.size(); ++i) {
        Taviso t = leidas.at(i);
        const EntradaDetalles *e = suyas.at(i);
        IdTarea id = e ? e->id : 0;
        if (!id || vistos.contains(id)) {
            id = nuevoid();
            pendiente_ = true;
        }
        vistos.insert(id);
        if (e) {
            t.detalles = acotar(e->detalles);
            if (!e->aviso.vacio())
                avisos_.insert(id, e->aviso);
        }
        textos_.append(t);
        tipadas_.append(tareadetextos(t, ano));
        ids_.append(id);
    }
    entradasdisco_ = suyas.isEmpty() || !suyas.first() ? QVector<EntradaDetalles>() : entradas(textos_, ids_);
    reindexar();
    // An armed recurring task without a last ring counts from this minute.
    const QDateTime ahora = reloj_();
    for (int r = 1; r < tipadas_.size(); ++r)
        if (tipadas_[r].avisar && tipadas_[r].repite() && !avisos_.value(ids_[r]).sonada.isValid()) {
            avisos_[ids_[r]].sonada = armadadesde(ahora);
            pendiente_ = true;
        }
    emit recargada();
    emit cambiada();
    return true;
}

// The files beside the task file hold what it does (the bin, its texts):
// they get its rights.
static QFileDevice::Permissions permisostareas(const QString &fichero)
{
    const QFileInfo f(fichero);
    return f.exists() ? f.permissions() : QFileDevice::Permissions();
}

QVector<EntradaDetalles> TablaTareas::entradas(const QVector<Taviso> &textos, const QVector<IdTarea> &ids) const
{
    QVector<EntradaDetalles> es;
    es.reserve(textos.size());
    for (qsizetype r = 1; r < textos.size(); ++r) {
        EntradaDetalles e;
        e.id = ids.at(r);
        e.huella = huellaregistro(textos.at(r));
        e.detalles = textos.at(r).detalles;
        const auto a = avisos_.constFind(e.id);
        if (a != avisos_.cend())
            e.aviso = *a;
        es.append(std::move(e));
    }
    return es;
}

void TablaTareas::escribir(const QVector<Taviso> &textos, const QVector<IdTarea> &ids, const AntesDeEscribir &antes)
{
    const QByteArray bytes = bytesfichero(fichero_, textos.constData() + 1, textos.constData() + textos.size());
    const QByteArray huella = huellabytes(bytes);
    if (QString error; antes && !antes(bytes, error))
        throw std::runtime_error(error.toStdString());
    FicheroDetalles fd;
    fd.huellatareas = huella;
    fd.siguiente = siguiente_;
    fd.tareas = entradas(textos, ids);
    const bool cambiafichero = huella != huelladisco_ || !QFile::exists(fichero_);
    if (fd.tareas.size() > kMaxEntradasDetalles)
        throw FileWriteError(QStringLiteral("No se guardan las tareas en %1 (los ficheros quedan como estaban): son "
                                            "%2, y el fichero de detalles no puede llevar más de %3.")
                                 .arg(fichero_)
                                 .arg(fd.tareas.size())
                                 .arg(kMaxEntradasDetalles));
    // Until the task file below is written, the one on disk is the previous
    // one: its entries go too, when the reader takes both lists (a table of
    // tens of thousands of tasks goes without: a stop between the two writes
    // would then cost the changed tasks' details, never the file).
    if (cambiafichero && !huelladisco_.isEmpty()
        && fd.tareas.size() + entradasdisco_.size() <= kMaxEntradasDetalles) {
        fd.huellaanterior = huelladisco_;
        fd.anteriores = entradasdisco_;
    }
    const QByteArray detalles = textodetalles(fd);
    const QString rutadetalles = ficherodetalles(fichero_);
    // One the next start would set aside loses every task's details.
    if (detalles.size() > kMaxDetalles)
        throw FileWriteError(QStringLiteral("No se guardan las tareas en %1 (los ficheros quedan como estaban): sus "
                                            "detalles ocuparían %2 MB, más de los %3 MB que se pueden leer.")
                                 .arg(fichero_)
                                 .arg(detalles.size() >> 20)
                                 .arg(kMaxDetalles >> 20));
    const bool habiadetalles = QFile::exists(rutadetalles);
    if (detalles != detallesdisco_ || !habiadetalles) {
        QString motivo;
        if (!guardarentero(rutadetalles, detalles, &motivo, permisostareas(fichero_)))
            throw FileWriteError(QStringLiteral("No se pueden guardar las tareas en %1: su fichero de detalles, %2, "
                                                "no se ha podido escribir (las tareas quedan como estaban): %3")
                                     .arg(fichero_, rutadetalles, motivo));
        detallesdisco_ = detalles;
    }
    if (cambiafichero) {
        try {
            escribirfichero(fichero_, bytes);
        } catch (...) {
            // Nothing new is left beside a task file that stayed as it was.
            if (!habiadetalles && QFile::remove(rutadetalles))
                detallesdisco_.clear();
            throw;
        }
        huelladisco_ = huella;
    }
    entradasdisco_ = fd.tareas;
}

bool TablaTareas::guardar()
{
    // A table never read must not replace the user's files.
    if (!cargada_)
        return false;
    escribir(textos_, ids_);
    pendiente_ = false;
    return true;
}

QVector<IdTarea> TablaTareas::ids() const
{
    return ids_.mid(1);
}

IdTarea TablaTareas::idde(int fila) const
{
    return fila >= 0 && fila < size() ? ids_[fila + 1] : 0;
}

int TablaTareas::fila(IdTarea id) const
{
    return posicion_.value(id, 0) - 1;
}

const Tarea *TablaTareas::tarea(IdTarea id) const
{
    const int r = posicion_.value(id, 0);
    return r > 0 ? &tipadas_[r] : nullptr;
}

const Taviso *TablaTareas::textos(IdTarea id) const
{
    const int r = posicion_.value(id, 0);
    return r > 0 ? &textos_[r] : nullptr;
}

bool TablaTareas::ocurre(IdTarea id, const QDate &d) const
{
    const Taviso *t = textos(id);
    return t && ::ocurre(*t, d, anoactual());
}

QVector<IdTarea> TablaTareas::lista(Lista l, const QDate &d) const
{
    const QDate hoy = reloj_().date();
    QVector<IdTarea> r;
    for (const FilaLista &f : filaslista(l, textos_, size(), d, hoy))
        r.append(ids_[f.fila]);
    return r;
}

QVector<QPair<IdTarea, QDate>> TablaTareas::listadias(Lista l, const QDate &d) const
{
    const QDate hoy = reloj_().date();
    QVector<QPair<IdTarea, QDate>> r;
    for (const FilaLista &f : filaslista(l, textos_, size(), d, hoy))
        r.append({ids_[f.fila], f.dia});
    return r;
}

QString TablaTareas::linea(IdTarea id, Lista l, const QDate &dia) const
{
    const Taviso *t = textos(id);
    return t ? lineadia(*t, l, dia) : QString();
}

QVector<QPair<IdTarea, QString>> TablaTareas::fechasilegibles() const
{
    QVector<QPair<IdTarea, QString>> r;
    for (int f = 1; f < tipadas_.size(); ++f)
        if (!tipadas_[f].fecha.isValid())
            r.append({ids_[f], textos_[f].fecha});
    return r;
}

QVector<IdTarea> TablaTareas::buscar(const QString &buscado) const
{
    QVector<IdTarea> r;
    for (int f = 1; f < textos_.size(); ++f)
        if (contienetexto(textos_[f].tarea, buscado))
            r.append(ids_[f]);
    return r;
}

IdTarea TablaTareas::anadir(const Tarea &t)
{
    return anadir(textosdetarea(t));
}

IdTarea TablaTareas::anadir(const Taviso &t)
{
    const IdTarea id = nuevoid();
    textos_.append(t);
    tipadas_.append(tareadetextos(t, anoactual()));
    ids_.append(id);
    posicion_.insert(id, int(ids_.size()) - 1);
    armar(id, nullptr, tipadas_.last());
    emit anadida(id);
    cambiado();
    return id;
}

void TablaTareas::armar(IdTarea id, const Tarea *antes, const Tarea &ahora)
{
    if (!ahora.avisar)
        return;
    if (ahora.repite() && antes && antes->avisar && antes->repite())
        return;
    // A one-off alarm armed or moved here counts from now: one set for a
    // time already past does not ring late.
    if (!ahora.repite() && antes && antes->avisar && !antes->repite() && antes->fecha == ahora.fecha
        && antes->hora == ahora.hora && antes->detalles.antelacion == ahora.detalles.antelacion)
        return;
    avisos_[id].sonada = armadadesde(reloj_());
}

bool TablaTareas::cambiar(IdTarea id, const Tarea &t)
{
    const int r = posicion_.value(id, 0);
    if (r <= 0)
        return false;
    // What the typed value does not change keeps its text as the file had it.
    const Taviso &viejo = textos_[r];
    const Tarea &antes = tipadas_[r];
    Taviso nuevo = textosdetarea(t);
    if (t.texto == antes.texto)
        nuevo.tarea = viejo.tarea;
    if (t.fecha == antes.fecha)
        nuevo.fecha = viejo.fecha;
    if (t.hora == antes.hora)
        nuevo.hora = viejo.hora;
    if (t.avisar == antes.avisar)
        nuevo.avisar = viejo.avisar;
    if (t.terminada == antes.terminada)
        nuevo.terminada = viejo.terminada;
    if (t.periodicidad == antes.periodicidad)
        nuevo.periodicidad = viejo.periodicidad;
    return cambiar(id, nuevo);
}

bool TablaTareas::cambiar(IdTarea id, const Taviso &t)
{
    const int r = posicion_.value(id, 0);
    if (r <= 0)
        return false;
    if (textos_[r] == t)
        return true;
    const Tarea antes = tipadas_[r];
    textos_[r] = t;
    tipadas_[r] = tareadetextos(t, anoactual());
    armar(id, &antes, tipadas_[r]);
    emit modificada(id);
    cambiado();
    return true;
}

bool TablaTareas::quitar(IdTarea id)
{
    const int r = posicion_.value(id, 0);
    if (r <= 0)
        return false;
    textos_.remove(r);
    tipadas_.remove(r);
    ids_.remove(r);
    avisos_.remove(id);
    reindexar();
    emit quitada(id);
    cambiado();
    return true;
}

void TablaTareas::ordenar()
{
    const QVector<int> orden = ordentareas(textos_, 1, size(), anoactual());
    bool igual = true;
    for (int i = 0; i < orden.size() && igual; ++i)
        igual = orden[i] == i + 1;
    if (igual)
        return;
    QVector<Taviso> textos(1);
    QVector<Tarea> tipadas(1);
    QVector<IdTarea> ids(1);
    textos.reserve(textos_.size());
    tipadas.reserve(textos_.size());
    ids.reserve(ids_.size());
    for (int r : orden) {
        textos.append(std::move(textos_[r]));
        tipadas.append(std::move(tipadas_[r]));
        ids.append(ids_[r]);
    }
    textos_ = std::move(textos);
    tipadas_ = std::move(tipadas);
    ids_ = std::move(ids);
    reindexar();
    emit recargada();
    cambiado();
}

int TablaTareas::fecharsinfecha()
{
    // Four digits: the year 2000 whatever year places two-digit ones.
    const QString fecha = QStringLiteral("01/01/2000");
    const int ano = anoactual();
    int n = 0;
    for (int r = 1; r < textos_.size(); ++r) {
        Taviso &t = textos_[r];
        if (!t.fecha.isEmpty() || marcado(t.terminada))
            continue;
        t.fecha = fecha;
        tipadas_[r] = tareadetextos(t, ano);
        emit modificada(ids_[r]);
        ++n;
    }
    if (n > 0)
        cambiado();
    return n;
}

namespace {

// A task's done occurrences, in order, the latest kMaxHechas.
void ponerhechas(QHash<IdTarea, EstadoAviso> &avisos, IdTarea id, QVector<QDate> hechas)
{
    hechas.removeIf([](const QDate &x) { return !x.isValid(); });
    std::sort(hechas.begin(), hechas.end());
    hechas.erase(std::unique(hechas.begin(), hechas.end()), hechas.end());
    if (hechas.size() > kMaxHechas)
        hechas.remove(0, hechas.size() - kMaxHechas);
    EstadoAviso &a = avisos[id];
    a.hechas = hechas;
    if (a.vacio())
        avisos.remove(id);
}

} // namespace

QVector<IdTarea> TablaTareas::cambiarconfichero(const QVector<CambioTabla> &cambios,
                                                const AntesDeEscribir &antesdeescribir)
{
    if (!cargada_)
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se toca.")
                                     .arg(fichero_)
                                     .toStdString());
    if (cambios.isEmpty())
        return {};
    // The table as it will be, written whole before anything here changes.
    QVector<Taviso> textos = textos_;
    QVector<bool> quitar(textos.size(), false);
    for (const CambioTabla &c : cambios) {
        if (c.tipo == CambioTabla::Alta) {
            if (c.id != 0 && posicion_.contains(c.id))
                throw std::runtime_error("Se quiso añadir una tarea con el número de otra.");
            continue;
        }
        const int r = posicion_.value(c.id, 0);
        if (r <= 0 || quitar[r])
            throw std::runtime_error("Se quiso cambiar una tarea que ya no está en la agenda.");
        if (c.tipo == CambioTabla::Baja)
            quitar[r] = true;
        else
            textos[r] = c.registro;
    }
    QVector<Taviso> final(1);
    QVector<IdTarea> ids(1);
    final.reserve(textos.size() + cambios.size());
    ids.reserve(textos.size() + cambios.size());
    QHash<IdTarea, EstadoAviso> avisos = avisos_;
    for (int r = 1; r < textos.size(); ++r)
        if (!quitar[r]) {
            final.append(textos[r]);
            ids.append(ids_[r]);
        } else {
            avisos.remove(ids_[r]);
        }
    const IdTarea siguiente = siguiente_;
    QVector<IdTarea> nuevas;
    for (const CambioTabla &c : cambios)
        if (c.tipo == CambioTabla::Alta) {
            const IdTarea id = c.id ? c.id : nuevoid(ids);
            siguiente_ = std::max(siguiente_, id + 1);
            subirsiguiente(siguiente_);
            final.append(c.registro);
            ids.append(id);
            nuevas.append(id);
            if (!c.aviso.vacio())
                avisos.insert(id, c.aviso);
            if (c.hechas)
                ponerhechas(avisos, id, *c.hechas);
        }
    for (const CambioTabla &c : cambios)
        if (c.tipo == CambioTabla::Cambio && c.hechas)
            ponerhechas(avisos, c.id, *c.hechas);
    const int ano = anoactual();
    QVector<Tarea> tipadas(1);
    tipadas.reserve(final.size());
    for (qsizetype i = 1; i < final.size(); ++i)
        tipadas.append(tareadetextos(final[i], ano));
    // Alarms armed by these changes count from this minute.
    std::swap(avisos, avisos_);
    for (qsizetype i = 1; i < ids.size(); ++i) {
        const int antes = posicion_.value(ids[i], 0);
        // A task coming back with its alarm's state keeps it.
        if (antes <= 0 && avisos_.value(ids[i]).sonada.isValid())
            continue;
        armar(ids[i], antes > 0 ? &tipadas_[antes] : nullptr, tipadas[i]);
    }
    try {
        escribir(final, ids, antesdeescribir);
    } catch (...) {
        std::swap(avisos, avisos_);
        siguiente_ = siguiente;
        throw;
    }

    // On disk: now the table, the same rows with the same ids.
    textos_ = std::move(final);
    tipadas_ = std::move(tipadas);
    ids_ = std::move(ids);
    reindexar();
    pendiente_ = false;
    for (const CambioTabla &c : cambios)
        if (c.tipo == CambioTabla::Cambio)
            emit modificada(c.id);
        else if (c.tipo == CambioTabla::Baja)
            emit quitada(c.id);
    for (IdTarea id : std::as_const(nuevas))
        emit anadida(id);
    emit cambiada();
    return nuevas;
}

IdTarea TablaTareas::anadirconfichero(const Tarea &t)
{
    return cambiarconfichero({CambioTabla{CambioTabla::Alta, 0, textosdetarea(t)}}).value(0);
}

int TablaTareas::quitarconfichero(const std::function<bool(const Tarea &)> &quita)
{
    QVector<CambioTabla> bajas;
    for (int r = 1; r < tipadas_.size(); ++r)
        if (quita(tipadas_[r]))
            bajas.append(CambioTabla{CambioTabla::Baja, ids_[r], {}});
    cambiarconfichero(bajas);
    return int(bajas.size());
}

// ---------------------------------------------------------------- the alarm's state

const EstadoAviso &TablaTareas::aviso(IdTarea id) const
{
    static const EstadoAviso ninguno;
    const auto a = avisos_.constFind(id);
    return a == avisos_.cend() ? ninguno : *a;
}

void TablaTareas::ponersonada(IdTarea id, const QDateTime &cuando)
{
    if (!posicion_.contains(id) || aviso(id).sonada == cuando)
        return;
    avisos_[id].sonada = cuando;
    pendiente_ = true;
    emit avisocambiado(id);
}

void TablaTareas::aplazar(IdTarea id, const QDateTime &cuando, const QDate &ocurrencia)
{
    if (!posicion_.contains(id))
        return;
    EstadoAviso &a = avisos_[id];
    const QDate o = cuando.isValid() ? ocurrencia : QDate();
    if (a.aplazada == cuando && a.ocurrencia == o)
        return;
    a.aplazada = cuando;
    a.ocurrencia = o;
    if (a.vacio())
        avisos_.remove(id);
    pendiente_ = true;
    emit avisocambiado(id);
}

void TablaTareas::terminarocurrencia(IdTarea id, const QDate &ocurrencia)
{
    if (!posicion_.contains(id) || !ocurrencia.isValid())
        return;
    EstadoAviso &a = avisos_[id];
    if (a.ocurrencia == ocurrencia) {
        a.aplazada = {};
        a.ocurrencia = {};
    }
    const auto donde = std::lower_bound(a.hechas.begin(), a.hechas.end(), ocurrencia);
    if (donde == a.hechas.end() || *donde != ocurrencia)
        a.hechas.insert(donde, ocurrencia);
    if (a.hechas.size() > kMaxHechas)
        a.hechas.remove(0, a.hechas.size() - kMaxHechas);
    pendiente_ = true;
    emit avisocambiado(id);
    // The lists show it (the grid's done column).
    emit cambiada();
}

bool TablaTareas::hecha(IdTarea id, const QDate &ocurrencia) const
{
    const QVector<QDate> &h = aviso(id).hechas;
    return std::binary_search(h.cbegin(), h.cend(), ocurrencia);
}

QDate TablaTareas::ultimahecha(IdTarea id) const
{
    const QVector<QDate> &h = aviso(id).hechas;
    return h.isEmpty() ? QDate() : h.last();
}

// ---------------------------------------------------------------- the bin

QString TablaTareas::ficheropapelera() const
{
    const QFileInfo f(fichero_);
    return f.dir().filePath(f.completeBaseName() + QStringLiteral(".papelera"));
}

namespace {

QString momentoiso(const QDateTime &t) { return t.isValid() ? t.toString(Qt::ISODate) : QString(); }

} // namespace

Papelera TablaTareas::papelera() const
{
    Papelera p;
    if (fichero_.isEmpty())
        return p;
    const Lectura l = leerfichero(ficheropapelera());
    if (l.estado != Lectura::Leido)
        return p;
    const QJsonObject o = QJsonDocument::fromJson(l.bytes).object();
    const QDateTime cuando = QDateTime::fromString(o.value(QLatin1String("cuando")).toString(), Qt::ISODate);
    if (!cuando.isValid() || cuando.addDays(kDiasPapelera) < reloj_())
        return p;
    const int ano = anoactual();
    for (const QJsonValue &v : o.value(QLatin1String("tareas")).toArray()) {
        const QJsonObject t = v.toObject();
        // An id the details file could not hold, or none: the task comes
        // back with a new one.
        bool ok = false;
        IdTarea id = t.value(QLatin1String("id")).toString().toLongLong(&ok);
        if (!ok || id <= 0 || id > kMaxIdTarea)
            id = 0;
        // Checked as any task that comes in: what the task file could not
        // hold or the program read is mended, never kept as it came.
        Taviso r;
        r.tarea = t.value(QLatin1String("tarea")).toString();
        if (!textotareamal(r.tarea).isEmpty()) {
            r.tarea.truncate(kMaxTextoTarea);
            for (QChar &c : r.tarea)
                if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                    c = QLatin1Char(' ');
            while (!textotareamal(r.tarea).isEmpty() && !r.tarea.isEmpty())
                r.tarea.chop(1);
        }
        r.fecha = t.value(QLatin1String("fecha")).toString();
        if (!leerfecha(r.fecha, ano).isValid())
            r.fecha.clear();
        r.hora = t.value(QLatin1String("hora")).toString();
        if (!leerhoratarea(r.hora).isValid())
            r.hora = QStringLiteral("  :  ");
        r.avisar = marca(marcado(t.value(QLatin1String("avisar")).toString()));
        r.terminada = marca(marcado(t.value(QLatin1String("terminada")).toString()));
        const Periodicidad per = leerperiodicidad(t.value(QLatin1String("periodicidad")).toString().left(1));
        r.periodicidad = QString(QLatin1Char(char(per)));
        if (!leerdetalles(t.value(QLatin1String("detalles")).toString(), r.detalles))
            r.detalles = Detalles();
        r.detalles = acotar(r.detalles);
        EstadoAviso a;
        a.sonada = QDateTime::fromString(t.value(QLatin1String("sonada")).toString(), Qt::ISODate);
        a.aplazada = QDateTime::fromString(t.value(QLatin1String("aplazada")).toString(), Qt::ISODate);
        a.ocurrencia = QDate::fromString(t.value(QLatin1String("ocurrencia")).toString(), Qt::ISODate);
        for (const QJsonValue &x : t.value(QLatin1String("hechas")).toArray()) {
            const QDate f = QDate::fromString(x.toString(), Qt::ISODate);
            if (f.isValid() && (a.hechas.isEmpty() || f > a.hechas.last()))
                a.hechas.append(f);
        }
        if (a.hechas.size() > kMaxHechas)
            a.hechas.remove(0, a.hechas.size() - kMaxHechas);
        p.tareas.append({id, r});
        p.avisos.append(a);
    }
    if (!p.tareas.isEmpty())
        p.cuando = cuando;
    return p;
}

int TablaTareas::borrar(const QVector<IdTarea> &ids)
{
    QJsonArray lista;
    QVector<CambioTabla> bajas;
    for (IdTarea id : ids) {
        const int r = posicion_.value(id, 0);
        if (r <= 0)
            continue;
        const Taviso &t = textos_[r];
        const EstadoAviso &a = aviso(id);
        QJsonObject o;
        o.insert(QLatin1String("id"), QString::number(id));
        o.insert(QLatin1String("tarea"), t.tarea);
        o.insert(QLatin1String("fecha"), t.fecha);
        o.insert(QLatin1String("hora"), t.hora);
        o.insert(QLatin1String("avisar"), t.avisar);
        o.insert(QLatin1String("terminada"), t.terminada);
        o.insert(QLatin1String("periodicidad"), t.periodicidad);
        o.insert(QLatin1String("detalles"), textodetalles(t.detalles));
        o.insert(QLatin1String("sonada"), momentoiso(a.sonada));
        o.insert(QLatin1String("aplazada"), momentoiso(a.aplazada));
        o.insert(QLatin1String("ocurrencia"), a.ocurrencia.isValid() ? a.ocurrencia.toString(Qt::ISODate) : QString());
        QJsonArray hechas;
        for (const QDate &x : a.hechas)
            hechas.append(x.toString(Qt::ISODate));
        if (!hechas.isEmpty())
            o.insert(QLatin1String("hechas"), hechas);
        lista.append(o);
        bajas.append(CambioTabla{CambioTabla::Baja, id, {}, {}});
    }
    if (bajas.isEmpty())
        return 0;
    QJsonObject todo;
    todo.insert(QLatin1String("cuando"), momentoiso(reloj_()));
    todo.insert(QLatin1String("tareas"), lista);
    QString motivo;
    const QByteArray json = QJsonDocument(todo).toJson(QJsonDocument::Indented);
    // A bin the next start could not read would lose what it holds.
    if (json.size() > kMaxFichero)
        throw std::runtime_error(QStringLiteral("No se borra nada: lo borrado no cabe en %1 (más de %2 MB).")
                                     .arg(ficheropapelera())
                                     .arg(kMaxFichero >> 20)
                                     .toStdString());
    if (!guardarentero(ficheropapelera(), json, &motivo,
                       permisostareas(fichero_)))
        throw std::runtime_error(
            QStringLiteral("No se puede guardar lo borrado en %1, así que no se ha borrado nada: %2")
                .arg(ficheropapelera(), motivo)
                .toStdString());
    cambiarconfichero(bajas);
    emit papeleracambiada();
    return int(bajas.size());
}

int TablaTareas::deshacer()
{
    const Papelera p = papelera();
    QVector<CambioTabla> altas;
    // Every task of the bin comes back: one whose id another task has now
    // (ids started again after the details file was lost) gets a new one.
    QSet<IdTarea> usados;
    for (qsizetype i = 0; i < p.tareas.size(); ++i) {
        IdTarea id = p.tareas.at(i).first;
        if (id != 0 && (posicion_.contains(id) || usados.contains(id)))
            id = 0;
        usados.insert(id);
        altas.append(CambioTabla{CambioTabla::Alta, id, p.tareas.at(i).second, p.avisos.at(i)});
    }
    if (!altas.isEmpty())
        cambiarconfichero(altas);
    if (QFile::exists(ficheropapelera()) && !QFile::remove(ficheropapelera()))
        throw FileWriteError(QStringLiteral("Las tareas han vuelto, pero no se puede vaciar %1.").arg(ficheropapelera()));
    emit papeleracambiada();
    return int(altas.size());
}
