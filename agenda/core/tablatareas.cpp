#include "agenda/core/tablatareas.h"

#include <atomic>
#include <stdexcept>

namespace {

// One sequence for the whole program: an id is never given twice, whichever
// table gives it.
std::atomic<IdTarea> siguienteid{1};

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
    return r;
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

IdTarea TablaTareas::nuevoid()
{
    return siguienteid.fetch_add(1);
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
    QVector<Taviso> leidas;
    bool comoguardado = true;
    if (!cargarfichero(path, leidas, &comoguardado)) {
        fichero_ = path;
        cargada_ = true;
        return false;
    }
    fichero_ = path;
    cargada_ = true;
    // A file in an older version's form is saved anew in the program's own.
    pendiente_ = !comoguardado;
    const int ano = anoactual();
    textos_ = QVector<Taviso>(1);
    textos_ += leidas;
    tipadas_ = QVector<Tarea>(1);
    tipadas_.reserve(textos_.size());
    ids_ = QVector<IdTarea>(1);
    ids_.reserve(textos_.size());
    for (const Taviso &t : std::as_const(leidas)) {
        tipadas_.append(tareadetextos(t, ano));
        ids_.append(nuevoid());
    }
    reindexar();
    emit recargada();
    emit cambiada();
    return true;
}

bool TablaTareas::guardar()
{
    // A table never read must not replace the user's file.
    if (!cargada_)
        return false;
    guardarfichero(fichero_, textos_.constData() + 1, textos_.constData() + textos_.size());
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
    for (int fila : filaslista(l, textos_, size(), d, hoy))
        r.append(ids_[fila]);
    return r;
}

QString TablaTareas::linea(IdTarea id, Lista l) const
{
    const Taviso *t = textos(id);
    return t ? lineadia(*t, l) : QString();
}

QVector<QPair<IdTarea, QString>> TablaTareas::fechasilegibles() const
{
    QVector<QPair<IdTarea, QString>> r;
    for (int f = 1; f < tipadas_.size(); ++f)
        if (!tipadas_[f].fecha.isValid())
            r.append({ids_[f], textos_[f].fecha});
    return r;
}

QStringList TablaTareas::celdas(IdTarea id) const
{
    const int r = posicion_.value(id, 0);
    if (r <= 0)
        return {};
    const Taviso &t = textos_[r];
    return {QString::number(r), t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad};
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
    emit anadida(id);
    cambiado();
    return id;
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
    textos_[r] = t;
    tipadas_[r] = tareadetextos(t, anoactual());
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
        if (c.tipo == CambioTabla::Alta)
            continue;
        const int r = posicion_.value(c.id, 0);
        if (r <= 0 || quitar[r])
            throw std::runtime_error("Se quiso cambiar una tarea que ya no está en la agenda.");
        if (c.tipo == CambioTabla::Baja)
            quitar[r] = true;
        else
            textos[r] = c.registro;
    }
    QVector<Taviso> final;
    QVector<IdTarea> ids(1);
    final.reserve(textos.size() + cambios.size());
    for (int r = 1; r < textos.size(); ++r)
        if (!quitar[r]) {
            final.append(textos[r]);
            ids.append(ids_[r]);
        }
    QVector<IdTarea> nuevas;
    for (const CambioTabla &c : cambios)
        if (c.tipo == CambioTabla::Alta)
            final.append(c.registro);
    const QByteArray bytes = bytesfichero(fichero_, final.constData(), final.constData() + final.size());
    if (QString error; antesdeescribir && !antesdeescribir(bytes, error))
        throw std::runtime_error(error.toStdString());
    escribirfichero(fichero_, bytes);

    // On disk: now the table, the same rows with the same ids.
    const int ano = anoactual();
    textos_ = QVector<Taviso>(1);
    textos_ += final;
    tipadas_ = QVector<Tarea>(1);
    tipadas_.reserve(textos_.size());
    for (qsizetype i = 1; i < textos_.size(); ++i)
        tipadas_.append(tareadetextos(textos_[i], ano));
    while (ids.size() < textos_.size()) {
        nuevas.append(nuevoid());
        ids.append(nuevas.last());
    }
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
