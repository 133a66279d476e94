/*
 * Holds the task table as three parallel vectors (each row's file text, its typed form and its id,
 * with row 0 unused), an id-to-row hash and a per-id alarm state, all read and written through
 * almacen_. Most changes edit memory, emit their signal and mark the table pending for a later
 * guardar. cambiarconfichero instead builds the whole next table, writes it, and only then swaps
 * it in, so the table is left as it was when the write throws. New ids come from a counter shared
 * by every table in the run, combined with each table's own siguiente_. The file also converts
 * between text records and typed tasks, sets recurrence rules, and has CabidaTareas estimate file
 * sizes during an import.
 */
#include "agenda/core/tablatareas.h"

#include "base/textos.h"

#include <QSet>

#include <algorithm>
#include <atomic>
#include <stdexcept>

namespace {

// An alarm armed now counts from the start of this minute: one due in it
// still rings, as a one-off task's does.
QDateTime armadadesde(const QDateTime &ahora)
{
    // The stamp falls one second before the current minute. For example, 10:37:45 becomes 10:37:00
    // and then 10:36:59, so an alarm due at 10:37 is still later than the stamp.
    return QDateTime(ahora.date(), QTime(ahora.time().hour(), ahora.time().minute())).addSecs(-1);
}

// Past every id any table of this run has given or loaded: a new id is
// never one given before, whichever table gives it.
std::atomic<IdTarea> siguienteid{1};

// Raises the shared counter to at least n and never lowers it. On failure compare_exchange_weak
// reloads g, so the loop stops once the counter already holds n or more, or once the exchange
// succeeds.
void subirsiguiente(IdTarea n)
{
    IdTarea g = siguienteid.load();
    while (g < n && !siguienteid.compare_exchange_weak(g, n)) {
    }
}

} // namespace

Periodicidad leerperiodicidad(const QString &texto)
{
    // Any letter other than these four reads as Eventual.
    switch (letraperiodicidad(texto).unicode()) {
    case 'D': return Periodicidad::Diaria;
    case 'S': return Periodicidad::Semanal;
    case 'M': return Periodicidad::Mensual;
    case 'A': return Periodicidad::Anual;
    default: return Periodicidad::Eventual;
    }
}

namespace {

// The file's flag form is "X" when set and a single blank when not.
QString marca(bool on) { return on ? QStringLiteral("X") : QStringLiteral(" "); }

} // namespace

QTime leerhoratarea(const QString &hora)
{
    // Text with no digit at all, such as the file's "  :  ", means no time.
    bool digito = false;
    for (QChar c : hora)
        digito = digito || c.isDigit();
    if (!digito)
        return {};
    const qsizetype dos = hora.indexOf(QLatin1Char(':'));
    if (dos < 0)
        return {};
    // leerhora gives minutes since midnight. For example, "09:30" gives 570, which becomes
    // QTime(9, 30) below.
    const int minutos = leerhora(hora);
    // leerhora reads what is not a time as 00:00; only a real 00:00 is one.
    if (minutos == 0) {
        for (QChar c : hora)
            if (c.isDigit() && c != QLatin1Char('0'))
                return {};
    }
    return QTime(minutos / 60, minutos % 60);
}

// Details are copied unchanged, and anoactual decides the century of two-digit years in the date.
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
    // "  :  " is how the file writes a task with no time.
    r.hora = t.hora.isValid() ? t.hora.toString(QStringLiteral("HH:mm")) : QStringLiteral("  :  ");
    r.avisar = marca(t.avisar);
    r.terminada = marca(t.terminada);
    // The enum's underlying char is the file letter, so Semanal is written as "S".
    r.periodicidad = QString(QLatin1Char(char(t.periodicidad)));
    r.detalles = t.detalles;
    return r;
}

namespace {

// The series set on t starts on its first day.
bool empezarenregla(Tarea &t, Tarea nueva)
{
    // nueva is a copy, so when no first day is found, t keeps everything it had.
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
    // dias must set at least one weekday bit and nothing outside kTodosLosDias. For example,
    // diabit(5) | diabit(6) passes, while 0 is refused.
    if (!t.fecha.isValid() || (dias & kTodosLosDias) == 0 || (dias & ~kTodosLosDias) != 0)
        return false;
    Tarea n = t;
    n.periodicidad = Periodicidad::Semanal;
    n.detalles.dias = dias;
    // Clearing posicion and diames leaves only the weekday rule in force.
    n.detalles.posicion = 0;
    n.detalles.diames = 0;
    return empezarenregla(t, n);
}

bool repetirmensualsemana(Tarea &t, int posicion, int diasemana)
{
    // posicion is nonzero and within ±kMaxPosicion, and diasemana is 1..7. dias then holds exactly
    // that one weekday bit.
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
    // dia is nonzero and within ±kMaxDiaMes. Clearing dias and posicion leaves only the
    // day-of-month rule.
    if (!t.fecha.isValid() || dia == 0 || std::abs(dia) > kMaxDiaMes)
        return false;
    Tarea n = t;
    n.periodicidad = Periodicidad::Mensual;
    n.detalles.dias = 0;
    n.detalles.posicion = 0;
    n.detalles.diames = dia;
    return empezarenregla(t, n);
}

// almacen_ is built from reloj_ after the move. This works because reloj_ is declared first and is
// therefore already initialized.
TablaTareas::TablaTareas(std::function<QDateTime()> reloj, QObject *parent)
    : QObject(parent), reloj_(std::move(reloj)), almacen_(reloj_)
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
    // fetch_add takes a value no other table has taken yet, and the max keeps the id past ids this
    // table loaded. For example, with a counter of 5 and siguiente_ of 12, the id is 12,
    // siguiente_ becomes 13 and the counter is raised to 13.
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
    // Ids held in the bin are counted as taken, so deshacer can bring their tasks back under them.
    for (const auto &t : papelera().tareas)
        ocupados.insert(t.first);
    id = 1;
    // Searches upward from 1 for the first id nobody uses.
    while (posicion_.contains(id) || ocupados.contains(id))
        ++id;
    return id;
}

void TablaTareas::reindexar()
{
    // Must run after any removal or reorder, because rows after the changed one shift; row 0 is
    // never indexed.
    posicion_.clear();
    posicion_.reserve(ids_.size());
    for (int r = 1; r < ids_.size(); ++r)
        posicion_.insert(ids_[r], r);
}

void TablaTareas::cambiado()
{
    // Each in-memory change calls this once, after its own signal.
    pendiente_ = true;
    emit cambiada();
}

bool TablaTareas::cargar(const QString &path)
{
    TareasLeidas leidas;
    const bool hay = almacen_.leer(path, leidas);
    // These are set even when there is no file, so a later guardar can create one.
    aviso_ = leidas.aviso;
    cargada_ = true;
    if (!hay)
        return false;
    pendiente_ = leidas.pendiente;
    // Its ids stay taken, also those of a details file set aside.
    siguiente_ = std::max(siguiente_, leidas.siguiente);
    subirsiguiente(siguiente_);

    const int ano = anoactual();
    // Each vector is rebuilt with its unused row 0.
    textos_ = QVector<Taviso>(1);
    textos_.reserve(leidas.textos.size() + 1);
    tipadas_ = QVector<Tarea>(1);
    tipadas_.reserve(leidas.textos.size() + 1);
    ids_ = QVector<IdTarea>(1);
    ids_.reserve(leidas.textos.size() + 1);
    avisos_ = std::move(leidas.avisos);
    QSet<IdTarea> vistos;
    for (qsizetype i = 0; i < leidas.textos.size(); ++i) {
        IdTarea id = leidas.ids.at(i);
        // A task with no id (0) or with an id already seen in this load gets a fresh one, and the
        // table becomes pending so the new id reaches the details file.
        if (!id || vistos.contains(id)) {
            id = nuevoid();
            pendiente_ = true;
        }
        vistos.insert(id);
        textos_.append(std::move(leidas.textos[i]));
        // The typed form is parsed from the appended copy, because leidas.textos[i] has just been
        // moved from.
        tipadas_.append(tareadetextos(textos_.last(), ano));
        ids_.append(id);
    }
    // almacen_ receives the loaded rows only when leidas.suyas is set; otherwise it receives empty
    // ones.
    if (leidas.suyas)
        almacen_.leidas(textos_, ids_, avisos_);
    else
        almacen_.leidas({}, {}, {});
    reindexar();
    // An armed recurring task without a last ring counts from this minute.
    const QDateTime ahora = reloj_();
    for (int r = 1; r < tipadas_.size(); ++r)
        if (tipadas_[r].avisar && tipadas_[r].repite() && !avisos_.value(ids_[r]).sonada.isValid()) {
            avisos_[ids_[r]].sonada = armadadesde(ahora);
            pendiente_ = true;
        }
    // Only the signals are emitted, not cambiado, so pendiente_ keeps the value set above.
    emit recargada();
    emit cambiada();
    return true;
}

bool TablaTareas::guardar()
{
    // A table never read must not replace the user's files.
    if (!cargada_)
        return false;
    // If escribir throws, pendiente_ stays true because the next line is never reached.
    almacen_.escribir(textos_, ids_, avisos_, siguiente_);
    pendiente_ = false;
    return true;
}

QVector<IdTarea> TablaTareas::ids() const
{
    // Drops the unused row 0.
    return ids_.mid(1);
}

IdTarea TablaTareas::idde(int fila) const
{
    // Table positions start at 0 and rows at 1, so fila 0 is ids_[1].
    return fila >= 0 && fila < size() ? ids_[fila + 1] : 0;
}

int TablaTareas::fila(IdTarea id) const
{
    // An unknown id maps to row 0, which becomes -1.
    return posicion_.value(id, 0) - 1;
}

const Tarea *TablaTareas::tarea(IdTarea id) const
{
    const int r = posicion_.value(id, 0);
    // The pointer goes stale once tipadas_ is changed or reallocated.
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
    // The clock's date serves as today. filaslista returns rows of textos_, which index ids_
    // directly.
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
    // Going through the text form first means the stored text and the typed form agree.
    return anadir(textosdetarea(t));
}

IdTarea TablaTareas::anadir(const Taviso &t)
{
    const IdTarea id = nuevoid();
    textos_.append(t);
    tipadas_.append(tareadetextos(t, anoactual()));
    ids_.append(id);
    // The new row is the last one, at index size() of the table.
    posicion_.insert(id, int(ids_.size()) - 1);
    armar(id, nullptr, tipadas_.last());
    emit anadida(id);
    cambiado();
    return id;
}

void TablaTareas::armar(IdTarea id, const Tarea *antes, const Tarea &ahora)
{
    // A task that is not armed keeps its stored state unchanged.
    if (!ahora.avisar)
        return;
    // A recurring task that was already armed and recurring keeps its last ring.
    if (ahora.repite() && antes && antes->avisar && antes->repite())
        return;
    // A one-off alarm armed or moved here counts from now: one set for a
    // time already past does not ring late.
    if (!ahora.repite() && antes && antes->avisar && !antes->repite() && antes->fecha == ahora.fecha
        && antes->hora == ahora.hora && antes->detalles.antelacion == ahora.detalles.antelacion)
        return;
    // Anything else, such as a one-off moved from 9:00 to 10:00 or a newly armed task, is stamped
    // at the start of this minute.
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
    // Details always come from t, because no comparison below restores them.
    Taviso nuevo = textosdetarea(t);
    if (t.texto == antes.texto)
        nuevo.tarea = viejo.tarea;
    // For example, a date the file wrote as "1/2/24" that reads the same stays "1/2/24" and is not
    // rewritten as "01/02/24".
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
    // An identical record returns true with no signal and leaves the table not pending.
    if (textos_[r] == t)
        return true;
    // This copies the row before it is overwritten, because armar compares the old form with the
    // new one.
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
    // The row leaves all three vectors and its alarm state is dropped; reindexar then renumbers
    // the rows after it.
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
    // orden lists the old rows in their new order. For example, [1, 2, 3] means nothing moves, and
    // the method returns with no signal.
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
        // Only rows with an empty date that are not finished are changed, each re-parsed with the
        // current year.
        if (!t.fecha.isEmpty() || marcado(t.terminada))
            continue;
        t.fecha = fecha;
        tipadas_[r] = tareadetextos(t, ano);
        emit modificada(ids_[r]);
        ++n;
    }
    // All the rows changed here are marked pending with a single cambiado.
    if (n > 0)
        cambiado();
    return n;
}

namespace {

// A task's done occurrences, in order, the latest kMaxHechas.
void ponerhechas(QHash<IdTarea, EstadoAviso> &avisos, IdTarea id, QVector<QDate> hechas)
{
    // Invalid dates are dropped, then the rest are sorted and deduplicated; hecha's binary search
    // depends on this order. The earliest dates are cut first.
    hechas.removeIf([](const QDate &x) { return !x.isValid(); });
    std::sort(hechas.begin(), hechas.end());
    hechas.erase(std::unique(hechas.begin(), hechas.end()), hechas.end());
    if (hechas.size() > kMaxHechas)
        hechas.remove(0, hechas.size() - kMaxHechas);
    EstadoAviso &a = avisos[id];
    a.hechas = hechas;
    // An entry left empty is removed.
    if (a.vacio())
        avisos.remove(id);
}

} // namespace

QVector<IdTarea> TablaTareas::cambiarconfichero(const QVector<CambioTabla> &cambios,
                                                const AntesDeEscribir &antesdeescribir)
{
    if (!cargada_)
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se toca.")
                                     .arg(fichero())
                                     .toStdString());
    if (cambios.isEmpty())
        return {};
    // The table as it will be, written whole before anything here changes.
    QVector<Taviso> textos = textos_;
    QVector<bool> quitar(textos.size(), false);
    for (const CambioTabla &c : cambios) {
        if (c.tipo == CambioTabla::Alta) {
            // An Alta may not reuse an id the table holds; id 0 means a fresh id.
            if (c.id != 0 && posicion_.contains(c.id))
                throw std::runtime_error("Se quiso añadir una tarea con el número de otra.");
            continue;
        }
        const int r = posicion_.value(c.id, 0);
        // A Cambio or Baja must name a present row that is not already removed in this batch. A
        // later Cambio of the same row replaces an earlier one.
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
            // Removed rows lose their alarm state.
            avisos.remove(ids_[r]);
        }
    // Kept so it can be restored if the write fails.
    const IdTarea siguiente = siguiente_;
    QVector<IdTarea> nuevas;
    for (const CambioTabla &c : cambios)
        if (c.tipo == CambioTabla::Alta) {
            // ids is passed in so the fallback search skips ids already given in this batch. An
            // explicit id also moves siguiente_ past it.
            const IdTarea id = c.id ? c.id : nuevoid(ids);
            siguiente_ = std::max(siguiente_, id + 1);
            subirsiguiente(siguiente_);
            final.append(c.registro);
            ids.append(id);
            nuevas.append(id);
            if (!c.aviso.vacio())
                avisos.insert(id, c.aviso);
            // hechas, when present, replaces the state's done list.
            if (c.hechas)
                ponerhechas(avisos, id, *c.hechas);
        }
    // Applied after the Altas, on the copied states.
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
        // posicion_ and tipadas_ still describe the old table, so antes is the task's row before
        // the change.
        const int antes = posicion_.value(ids[i], 0);
        // A task coming back with its alarm's state keeps it.
        if (antes <= 0 && avisos_.value(ids[i]).sonada.isValid())
            continue;
        armar(ids[i], antes > 0 ? &tipadas_[antes] : nullptr, tipadas[i]);
    }
    // If the write throws, the alarm states and siguiente_ go back and the row vectors were never
    // touched. The shared counter stays raised.
    try {
        almacen_.escribir(final, ids, avisos_, siguiente_, antesdeescribir);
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
    // Signals go out in the order of cambios: modificada or quitada for each, then anadida for
    // each new id in order, then one cambiada.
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
    // Gives 0 when nothing was added.
    return cambiarconfichero({CambioTabla{CambioTabla::Alta, 0, textosdetarea(t)}}).value(0);
}

int TablaTareas::quitarconfichero(const std::function<bool(const Tarea &)> &quita)
{
    QVector<CambioTabla> bajas;
    for (int r = 1; r < tipadas_.size(); ++r)
        if (quita(tipadas_[r]))
            bajas.append(CambioTabla{CambioTabla::Baja, ids_[r], {}});
    // An empty list returns without writing. The count is the number of tasks quita matched.
    cambiarconfichero(bajas);
    return int(bajas.size());
}

// ---------------------------------------------------------------- the alarm's state

const EstadoAviso &TablaTareas::aviso(IdTarea id) const
{
    // The shared empty state is returned for ids that have none.
    static const EstadoAviso ninguno;
    const auto a = avisos_.constFind(id);
    return a == avisos_.cend() ? ninguno : *a;
}

void TablaTareas::ponersonada(IdTarea id, const QDateTime &cuando)
{
    // An unknown id or an unchanged value does nothing, so the table is not marked pending.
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
    // An invalid cuando also clears the occurrence, so ending a snooze clears both fields.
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
    // A snooze of the same occurrence ends with it.
    if (a.ocurrencia == ocurrencia) {
        a.aplazada = {};
        a.ocurrencia = {};
    }
    // A sorted insert that skips duplicates, followed by dropping the oldest dates past
    // kMaxHechas.
    const auto donde = std::lower_bound(a.hechas.begin(), a.hechas.end(), ocurrencia);
    if (donde == a.hechas.end() || *donde != ocurrencia)
        a.hechas.insert(donde, ocurrencia);
    if (a.hechas.size() > kMaxHechas)
        a.hechas.remove(0, a.hechas.size() - kMaxHechas);
    // The table is marked pending and the signal is emitted even when the date was already listed.
    pendiente_ = true;
    emit avisocambiado(id);
    // The lists show it (the grid's done column).
    emit cambiada();
}

bool TablaTareas::hecha(IdTarea id, const QDate &ocurrencia) const
{
    const QVector<QDate> &h = aviso(id).hechas;
    // Relies on hechas being kept in ascending order.
    return std::binary_search(h.cbegin(), h.cend(), ocurrencia);
}

QDate TablaTareas::ultimahecha(IdTarea id) const
{
    const QVector<QDate> &h = aviso(id).hechas;
    // The list is ascending, so the last date is the latest.
    return h.isEmpty() ? QDate() : h.last();
}

// ---------------------------------------------------------------- the bin

Papelera TablaTareas::papelera() const
{
    return almacen_.papelera();
}

int TablaTareas::borrar(const QVector<IdTarea> &ids)
{
    QVector<QPair<IdTarea, Taviso>> aborrar;
    QVector<EstadoAviso> avisos;
    QVector<CambioTabla> bajas;
    for (IdTarea id : ids) {
        const int r = posicion_.value(id, 0);
        // Ids not in the table are skipped.
        if (r <= 0)
            continue;
        aborrar.append({id, textos_[r]});
        avisos.append(aviso(id));
        bajas.append(CambioTabla{CambioTabla::Baja, id, {}, {}});
    }
    if (bajas.isEmpty())
        return 0;
    // The bin is written before the table changes; papeleracambiada is emitted only after both
    // succeed.
    almacen_.guardarpapelera(aborrar, avisos);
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
        // An id already in the table, or repeated within the bin, becomes 0, so that task gets a
        // fresh id.
        if (id != 0 && (posicion_.contains(id) || usados.contains(id)))
            id = 0;
        usados.insert(id);
        // The bin's tasks and alarm states are paired by index.
        altas.append(CambioTabla{CambioTabla::Alta, id, p.tareas.at(i).second, p.avisos.at(i)});
    }
    if (!altas.isEmpty())
        cambiarconfichero(altas);
    // If cambiarconfichero throws, this line is never reached and the bin keeps its tasks.
    almacen_.vaciarpapelera();
    emit papeleracambiada();
    return int(altas.size());
}

namespace {

// A task's lines in the task file (see textotareas).
qint64 bytesregistro(const Taviso &t)
{
    // Counts the separator and each of the six text fields, each plus two bytes. Details go to the
    // other file and are not counted here.
    qint64 n = kSeparador.toUtf8().size() + 2;
    for (const QString *campo : {&t.tarea, &t.fecha, &t.hora, &t.avisar, &t.terminada, &t.periodicidad})
        n += campo->toUtf8().size() + 2;
    return n;
}

// "unos 49 MB": bytes in whole MB, rounded up.
QString megas(qint64 bytes) { return QString::number((bytes + (1 << 20) - 1) >> 20); }

} // namespace

CabidaTareas::CabidaTareas(const TablaTareas &tabla)
    : textos_(tabla.textos_), ids_(tabla.ids_), avisos_(tabla.avisos_), siguiente_(tabla.siguiente_)
{
}

// What the table's own tasks take: its task file, and its details file
// without the previous generation's entries (a save leaves those out when
// they do not fit).
void CabidaTareas::contar()
{
    contado_ = true;
    // A header with the largest next id, so its number is counted at its most digits.
    FicheroDetalles cabecera;
    cabecera.huellatareas = QByteArray(32, '\0');
    cabecera.siguiente = kMaxIdTarea + 1;
    // The count of entries at its longest.
    bytesdetalles_ = textodetalles(cabecera).size() + QByteArray::number(kMaxEntradasDetalles).size();
    for (qsizetype r = 1; r < textos_.size(); ++r) {
        const Taviso &t = textos_.at(r);
        bytestareas_ += bytesregistro(t);
        EntradaDetalles e{ids_.at(r), huellaregistro(t), t.detalles, avisos_.value(ids_.at(r))};
        bytesdetalles_ += bytesentrada(e);
    }
    entradas_ = textos_.size() - 1;
    // Once the totals are known, only the counters are kept.
    textos_.clear();
    ids_.clear();
    avisos_.clear();
}

bool CabidaTareas::anadir(const Taviso &t, qint64 leido, qint64 total, QString &error)
{
    if (!contado_)
        contar();
    const qint64 tarea = bytesregistro(t);
    // Its id as the next ones will be, and an alarm stamp when armed.
    EntradaDetalles e{siguiente_ + entradas_, huellaregistro(t), t.detalles, {}};
    if (t.avisar == QLatin1String("X"))
        e.aviso.sonada = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
    const qint64 detalles = bytesentrada(e);
    // How much all of it would add, at the pace of what has been read.
    auto todo = [&](qint64 antes, qint64 nuevos) {
        // Scales the new bytes by the share read so far, clamped to 1%..100%. For example, with a
        // 60 MB total of which 20 MB is new and half of the input read, the estimate is 60 - 20 +
        // 40 = 80 MB.
        const double parte = total > 0 ? std::clamp(double(leido) / double(total), 0.01, 1.0) : 1.0;
        return antes - nuevos + qint64(double(nuevos) / parte);
    };
    const QString leidos = QStringLiteral("se ha dejado de leer al %1 % del calendario")
                               .arg(total > 0 ? int(100 * leido / total) : 100);
    // The three limits are checked in order, and the totals grow only when all three pass.
    if (entradas_ + 1 > kMaxEntradasDetalles) {
        error = QStringLiteral("El calendario no cabe en la agenda: con él tendría más de %1 tareas, y su fichero de "
                               "detalles no puede llevar más (%2).")
                    .arg(kMaxEntradasDetalles)
                    .arg(leidos);
        return false;
    }
    if (bytestareas_ + tarea > kMaxFichero) {
        error = QStringLiteral("El calendario no cabe en la agenda: con él, el fichero de tareas ocuparía unos %1 MB, "
                               "y no puede pasar de %2 MB (%3).")
                    .arg(megas(todo(bytestareas_ + tarea, nuevastareas_ + tarea)))
                    .arg(kMaxFichero >> 20)
                    .arg(leidos);
        return false;
    }
    if (bytesdetalles_ + detalles > kMaxDetalles) {
        error = QStringLiteral("El calendario no cabe en la agenda: con él, el fichero de detalles de las tareas "
                               "ocuparía unos %1 MB, y no puede pasar de %2 MB (%3).")
                    .arg(megas(todo(bytesdetalles_ + detalles, nuevosdetalles_ + detalles)))
                    .arg(kMaxDetalles >> 20)
                    .arg(leidos);
        return false;
    }
    bytestareas_ += tarea;
    nuevastareas_ += tarea;
    bytesdetalles_ += detalles;
    nuevosdetalles_ += detalles;
    ++entradas_;
    return true;
}
