#include "agenda/core/tablatareas.h"


#include <atomic>

namespace {

// One sequence for the whole program: an id is never given twice, whichever
// table gives it.
std::atomic<IdTarea> siguienteid{1};

// The typed time of a file's "hh:mm": none when it holds no digit or is not
// a time; otherwise as the sort reads it.
QTime leertiempo(const QString &hora)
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

int numerolista(Lista l)
{
    switch (l) {
    case Lista::Todas: return 0;
    case Lista::Dia: return 1;
    case Lista::Pendientes: return 2;
    case Lista::Terminadas: return 3;
    case Lista::Pasadas: return 4;
    case Lista::Semana: return 6;
    }
    return 0;
}

Lista listanumero(int tipo)
{
    switch (tipo) {
    case 1: return Lista::Dia;
    case 2: return Lista::Pendientes;
    case 3: return Lista::Terminadas;
    case 4: return Lista::Pasadas;
    case 6: return Lista::Semana;
    default: return Lista::Todas;
    }
}

Tarea tareadetextos(const Taviso &t, int anoactual)
{
    Tarea r;
    r.texto = t.tarea;
    r.fecha = leerfecha(t.fecha, anoactual);
    r.hora = leertiempo(t.hora);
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

bool TablaTareas::cargar(const QString &path)
{
    QVector<Taviso> leidas;
    if (!cargarfichero(path, leidas)) {
        fichero_ = path;
        cargada_ = true;
        return false;
    }
    fichero_ = path;
    cargada_ = true;
    textos_ = QVector<Taviso>(1);
    textos_ += leidas;
    ids_ = QVector<IdTarea>(1);
    ids_.reserve(textos_.size());
    for (qsizetype i = 0; i < leidas.size(); ++i)
        ids_.append(nuevoid());
    reindexar();
    emit recargada();
    emit cambiada();
    return true;
}

bool TablaTareas::guardar() const
{
    return guardar(fichero_);
}

bool TablaTareas::guardar(const QString &path) const
{
    // A table never read must not replace the user's file.
    if (!cargada_)
        return false;
    guardarfichero(path, textos_.constData() + 1, textos_.constData() + textos_.size());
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

std::optional<Tarea> TablaTareas::tarea(IdTarea id) const
{
    if (const Taviso *t = textos(id))
        return tareadetextos(*t, anoactual());
    return std::nullopt;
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
    for (int fila : filaslista(numerolista(l), textos_, size(), d, hoy))
        r.append(ids_[fila]);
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
    ids_.append(id);
    posicion_.insert(id, int(ids_.size()) - 1);
    emit anadida(id);
    emit cambiada();
    return id;
}

bool TablaTareas::cambiar(IdTarea id, const Tarea &t)
{
    const Taviso *viejo = textos(id);
    if (!viejo)
        return false;
    // What the typed value does not change keeps its text as the file had it.
    const int ano = anoactual();
    const Tarea antes = tareadetextos(*viejo, ano);
    Taviso nuevo = textosdetarea(t);
    if (t.texto == antes.texto)
        nuevo.tarea = viejo->tarea;
    if (t.fecha == antes.fecha)
        nuevo.fecha = viejo->fecha;
    if (t.hora == antes.hora)
        nuevo.hora = viejo->hora;
    if (t.avisar == antes.avisar)
        nuevo.avisar = viejo->avisar;
    if (t.terminada == antes.terminada)
        nuevo.terminada = viejo->terminada;
    if (t.periodicidad == antes.periodicidad)
        nuevo.periodicidad = viejo->periodicidad;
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
    emit modificada(id);
    emit cambiada();
    return true;
}

bool TablaTareas::quitar(IdTarea id)
{
    const int r = posicion_.value(id, 0);
    if (r <= 0)
        return false;
    textos_.remove(r);
    ids_.remove(r);
    reindexar();
    emit quitada(id);
    emit cambiada();
    return true;
}

int TablaTareas::quitarsi(const std::function<bool(IdTarea, const Taviso &)> &quita)
{
    QVector<Taviso> textos(1);
    QVector<IdTarea> ids(1);
    textos.reserve(textos_.size());
    ids.reserve(ids_.size());
    for (int r = 1; r < textos_.size(); ++r) {
        if (quita(ids_[r], textos_[r]))
            continue;
        textos.append(textos_[r]);
        ids.append(ids_[r]);
    }
    const int quitadas = int(textos_.size() - textos.size());
    if (quitadas == 0)
        return 0;
    textos_ = std::move(textos);
    ids_ = std::move(ids);
    reindexar();
    emit recargada();
    emit cambiada();
    return quitadas;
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
    QVector<IdTarea> ids(1);
    textos.reserve(textos_.size());
    ids.reserve(ids_.size());
    for (int r : orden) {
        textos.append(std::move(textos_[r]));
        ids.append(ids_[r]);
    }
    textos_ = std::move(textos);
    ids_ = std::move(ids);
    reindexar();
    emit recargada();
    emit cambiada();
}
