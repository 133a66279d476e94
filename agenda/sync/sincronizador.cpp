#include "agenda/sync/sincronizador.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QLoggingCategory>
#include <QSet>
#include <QUuid>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSync, "brunavelo.sync", QtWarningMsg)

namespace {

// How many times a write is tried again when the event keeps changing on the
// server under it.
constexpr int kIntentos = 4;
// The most events a calendar may hold for the agenda to follow it.
constexpr int kMaxEventos = 50000;

QString clave(const Taviso &t)
{
    return QStringList{t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad}.join(QChar(0x1f));
}

QString copiaconflicto(const QString &texto)
{
    const QString marca = QStringLiteral(" (conflicto)");
    QString base = texto.left(kMaxTextoTarea - marca.size());
    if (!base.isEmpty() && base.back().isHighSurrogate())
        base.chop(1);
    return base + marca;
}

// The first few of a list for the summary line, and how many more.
QString algunas(const QStringList &l)
{
    constexpr int kMostradas = 3;
    QString s = l.mid(0, kMostradas).join(QStringLiteral("; "));
    if (l.size() > kMostradas)
        s += QStringLiteral("; y %1 más").arg(l.size() - kMostradas);
    return s;
}

} // namespace

bool demasiadasbajas(int n, int total)
{
    return n > 20 || (n >= 2 && 2 * n >= total);
}

QString ResultadoSync::resumen() const
{
    if (!ok) {
        // What a failed sync kept is said too.
        if (!noaceptadas.isEmpty())
            return error + QStringLiteral(" No aceptadas por el servidor: ") + algunas(noaceptadas) + QLatin1Char('.');
        return error;
    }
    QStringList p;
    if (enviadas)
        p << QStringLiteral("%1 enviadas").arg(enviadas);
    if (recibidas)
        p << QStringLiteral("%1 recibidas").arg(recibidas)
                 + (inexactas ? QStringLiteral(" (%1 mostradas de forma aproximada)").arg(inexactas) : QString());
    else if (inexactas)
        p << QStringLiteral("%1 mostradas de forma aproximada").arg(inexactas);
    if (borradasservidor)
        p << QStringLiteral("%1 borradas en el servidor").arg(borradasservidor);
    if (borradaslocales)
        p << QStringLiteral("%1 borradas aquí").arg(borradaslocales);
    if (conflictos)
        p << QStringLiteral("%1 en conflicto (copias «(conflicto)»)").arg(conflictos);
    if (sinfecha)
        p << QStringLiteral("%1 sin fecha, no enviadas").arg(sinfecha);
    if (norecibidas)
        p << QStringLiteral("%1 no recibidas esta vez (se pedirán otra vez)").arg(norecibidas);
    if (comprobado)
        p << QStringLiteral("comparado el calendario entero con lo sincronizado");
    if (recuperadas)
        p << QStringLiteral("%1 que el servidor había perdido, enviadas otra vez").arg(recuperadas);
    if (!noaceptadas.isEmpty())
        p << QStringLiteral("%1 no aceptadas por el servidor (%2)").arg(noaceptadas.size()).arg(algunas(noaceptadas));
    if (sinaceptar)
        p << QStringLiteral("%1 siguen sin aceptar por el servidor (se enviarán cuando cambien)").arg(sinaceptar);
    return p.isEmpty() ? QStringLiteral("Sincronizado: sin cambios.")
                       : QStringLiteral("Sincronizado: ") + p.join(QStringLiteral(", ")) + QLatin1Char('.');
}

Sincronizador::Sincronizador(ClienteCalDav &cliente, TareasLocales &locales, const QString &ficheroestado,
                             std::function<QDateTime()> reloj, QObject *parent)
    : QObject(parent), cliente_(cliente), locales_(locales), ficheroestado_(ficheroestado), reloj_(std::move(reloj))
{
    ahora_ = reloj_();
}

Taviso Sincronizador::normal(const Taviso &t) const
{
    // The task as an event gives it back: what both sides can agree on.
    Evento e;
    const QByteArray ics = eventotarea(t, "a", anoactual(), ahora_);
    return !ics.isEmpty() && leerevento(ics, e, anoactual()) ? e.tarea : t;
}

bool Sincronizador::fundir(const Taviso &base, const Taviso &aqui, const Taviso &alli, Taviso &junta) const
{
    const Taviso b = normal(base), l = normal(aqui);
    junta = aqui;
    bool choque = false;
    // Each field (de: where it is in a task): this side's change, else the server's.
    auto uno = [&](auto de) {
        const bool aca = de(l) != de(b), alla = de(alli) != de(b);
        if (aca && alla && de(l) != de(alli))
            choque = true;
        else if (alla && !aca)
            de(junta) = de(alli);
    };
    auto campo = [&](auto m) { uno([m](auto &t) -> auto & { return t.*m; }); };
    auto detalle = [&](auto m) { uno([m](auto &t) -> auto & { return t.detalles.*m; }); };
    campo(&Taviso::tarea);
    campo(&Taviso::fecha);
    campo(&Taviso::hora);
    campo(&Taviso::avisar);
    campo(&Taviso::terminada);
    campo(&Taviso::periodicidad);
    detalle(&Detalles::antelacion);
    detalle(&Detalles::intervalo);
    detalle(&Detalles::hasta);
    detalle(&Detalles::veces);
    detalle(&Detalles::excepciones);
    detalle(&Detalles::duracion);
    // Occurrences finished on either side are finished; one unmarked on
    // either side is not: never a conflict.
    {
        const QVector<QDate> &db = b.detalles.terminadas, &dl = l.detalles.terminadas, &ds = alli.detalles.terminadas;
        QVector<QDate> t;
        for (const QVector<QDate> *v : {&dl, &ds})
            for (const QDate &x : *v)
                if (!t.contains(x) && (!db.contains(x) || (dl.contains(x) && ds.contains(x))))
                    t << x;
        std::sort(t.begin(), t.end());
        junta.detalles.terminadas = t;
    }
    return !choque;
}

bool Sincronizador::equivalentes(const Taviso &a, const Taviso &b) const
{
    return a == b || normal(a) == normal(b);
}

ResultadoSync Sincronizador::sincronizar(const QUrl &coleccion)
{
    RondaSync r;
    if (!preparar(coleccion, r) && !r.registrar)
        return r.res;
    return registrarsync(r, locales_, ficheroestado_);
}

bool Sincronizador::preparar(const QUrl &coleccionpedida, RondaSync &r)
{
    ahora_ = reloj_();
    const int p0 = cliente_.peticiones();
    QString error;
    auto fallo = [&](const QString &e) {
        const int aborrar = r.res.aborrar, perdidas = r.res.perdidas;
        r.res = ResultadoSync();
        r.res.error = e.isEmpty() ? QStringLiteral("La sincronización falló.") : e;
        r.res.aborrar = aborrar;
        r.res.perdidas = aborrar ? perdidas : 0;
        r.res.peticiones = cliente_.peticiones() - p0;
        return false;
    };
    QUrl coleccion = coleccionpedida;
    if (!coleccion.path().endsWith(QLatin1Char('/')))
        coleccion.setPath(coleccion.path() + QLatin1Char('/'));
    const QString col = coleccion.toString(QUrl::FullyEncoded);

    // A folder that cannot take the journal and the state: refused before
    // anything is asked of the server, not save by save.
    {
        const QString carpeta = QFileInfo(ficheroestado_).absolutePath();
        QString motivo;
        if (!carpetaescribible(carpeta, motivo))
            return fallo(QStringLiteral("No se sincroniza: no se puede escribir en la carpeta %1 (%2).").arg(carpeta, motivo));
    }

    // ---- the state, settled ----
    EstadoSync &st = r.estado;
    if (!cargarestado(ficheroestado_, st, error))
        return fallo(error);
    const bool condiario = QFile::exists(diariode(ficheroestado_));
    const bool resuelto = resolverestado(st, locales_.huella());
    const bool otra = st.coleccion.isEmpty() || clavehref(st.coleccion) != clavehref(col);
    if (otra) {
        // Another calendar: nothing of the old one counts. (A first sync
        // that stopped left only its journal: that is this calendar's.)
        if (!st.coleccion.isEmpty())
            st = EstadoSync();
        st.coleccion = col;
    }
    // What a stopped sync left is folded into the state before anything
    // else, and the journal starts from a state that names its calendar.
    // A journal of syncs that ended stays: replayed, it gives the state.
    if ((resuelto || otra || (condiario && !QFile::exists(ficheroestado_)))
        && !guardarestado(ficheroestado_, st, error))
        return fallo(error);
    r.inicial = st;
    if (!locales_.leer(r.locales, error))
        return fallo(error);
    r.primera = (st.entradas.isEmpty() && st.token.isEmpty()) || st.recuperar;

    // ---- list, pair, decide ----
    if (!listar(coleccion, r, error))
        return fallo(error);
    if (alpaso)
        alpaso(QStringLiteral("leido"));
    if (!st.condetalles)
        detallesdelestado(r);
    emparejar(r);
    decidir(r);
    if (demasiadasbajas(r.res.borradaslocales, int(r.locales.size())) && !permitirbajas_) {
        r.res.aborrar = r.res.borradaslocales;
        return fallo(QStringLiteral("La sincronización borraría aquí %1 de tus %2 tareas, que no están en el "
                                    "servidor%3. No se ha cambiado nada: confírmalo con «Sincronizar ahora»%4.")
                         .arg(r.res.borradaslocales)
                         .arg(r.locales.size())
                         .arg(r.res.perdidas ? QStringLiteral(" (puede que las haya perdido)") : QString(),
                              r.res.perdidas ? QStringLiteral(", o se le enviarán otra vez") : QString()));
    }

    // ---- write ----
    if (!escribir(coleccion, r, error)) {
        // What was written, and everything received, is kept all the same.
        r.registrar = true;
        r.res.error = error;
        r.res.peticiones = cliente_.peticiones() - p0;
        return false;
    }
    if (alpaso)
        alpaso(QStringLiteral("escrito"));
    r.res.peticiones = cliente_.peticiones() - p0;
    return true;
}

// What the server lists for one sync, against the state.
class Sincronizador::Listado {
public:
    Listado(Sincronizador &sincronizador, const QUrl &coleccion, RondaSync &ronda, QString &error)
        : sync_(sincronizador), coleccion_(coleccion), ronda_(ronda), estado_(ronda.estado), error_(error)
    {
    }

    // The changes since the last sync (or every event), and once a day the
    // whole listing beside them.
    bool pedir();
    // What each state entry is on the server by the listing; the events to
    // read, each once.
    QStringList comparar();
    // The events read, into their entries or as new ones.
    bool leer(const QStringList &aleer);

private:
    bool pedircambios();
    void sumartodo();

    Sincronizador &sync_;
    const QUrl &coleccion_;
    RondaSync &ronda_;
    EstadoSync &estado_;
    QString &error_;
    QList<RecursoCalDav> lista_;
    bool completa_ = true;  // lista_ names every event
    // The server forgot what its token named (a calendar made again at the
    // same address): what it lacks was lost there, not deleted by anyone it
    // told us of. So is what a whole listing compared once a day lacks.
    bool perdidos_ = false;
    // Once a day, also the whole listing.
    QList<RecursoCalDav> todo_;
    bool contodo_ = false;
    QSet<QString> entodo_;  // the events of the whole listing, by clavehref
    QHash<QString, int> porhref_;  // the state entries by clavehref
};

bool Sincronizador::Listado::pedir()
{
    if (!estado_.conocido) {
        CalendarioCalDav calendario;
        if (!sync_.cliente_.propiedades(coleccion_, calendario, error_))
            return false;
        estado_.sincronizable = calendario.sincronizable;
        estado_.conocido = true;
    }
    if (estado_.sincronizable && sync_.usartoken_) {
        if (!pedircambios())
            return false;
    } else if (!sync_.cliente_.etags(coleccion_, lista_, error_)) {
        return false;
    }
    if (completa_ || contodo_)
        ronda_.comprobado = sync_.ahora_.date();
    sumartodo();
    return true;
}

bool Sincronizador::Listado::pedircambios()
{
    ClienteCalDav &cliente = sync_.cliente_;
    auto cambios = cliente.cambios(coleccion_, estado_.token, lista_, ronda_.token, error_);
    completa_ = estado_.token.isEmpty();
    // A token refused (or answered with a server error, as Xandikos
    // does), or a new token with nothing changed: the server does not
    // know ours.
    const bool olvidado = !estado_.token.isEmpty()
                          && (cambios == ClienteCalDav::Cambios::TokenCaducado
                              || (cambios == ClienteCalDav::Cambios::Error && cliente.ultimoestado() == 500)
                              || (cambios == ClienteCalDav::Cambios::Hechos && lista_.isEmpty()
                                  && ronda_.token != estado_.token));
    qCDebug(lcSync) << "token" << estado_.token << "->" << ronda_.token << "cambios" << lista_.size() << int(cambios)
                    << olvidado;
    const bool diaria = !completa_ && (!estado_.comprobado.isValid() || estado_.comprobado < sync_.ahora_.date());
    if (olvidado || (diaria && cambios == ClienteCalDav::Cambios::Hechos)) {
        QString otro;
        QByteArray token;
        if (cliente.cambios(coleccion_, {}, todo_, token, otro) == ClienteCalDav::Cambios::Hechos) {
            contodo_ = true;
            if (olvidado) {
                cambios = ClienteCalDav::Cambios::Hechos;
                error_.clear();
                lista_ = todo_;
                ronda_.token = token;
                completa_ = perdidos_ = true;
            }
        } else if (olvidado && cambios == ClienteCalDav::Cambios::Hechos) {
            error_ = otro;
            return false;
        }
    }
    return cambios == ClienteCalDav::Cambios::Hechos;
}

// The whole listing beside the changes: what changed unsaid is read, and
// what is missing unsaid was lost.
void Sincronizador::Listado::sumartodo()
{
    if (!contodo_ || perdidos_)
        return;
    QSet<QString> enlista;
    for (const RecursoCalDav &recurso : std::as_const(lista_))
        enlista.insert(clavehref(recurso.href));
    for (const RecursoCalDav &recurso : std::as_const(todo_)) {
        const QString suclave = clavehref(recurso.href);
        entodo_.insert(suclave);
        if (!enlista.contains(suclave))
            lista_ << recurso;
    }
}

QStringList Sincronizador::Listado::comparar()
{
    const QVector<EntradaSync> &entradas = estado_.entradas;
    for (int i = 0; i < entradas.size(); ++i)
        porhref_.insert(clavehref(entradas.at(i).href), i);
    ronda_.servidor = QVector<EnServidor>(entradas.size());
    QStringList aleer;
    QSet<QString> vistos;
    for (const RecursoCalDav &recurso : std::as_const(lista_)) {
        const QString suclave = clavehref(recurso.href);
        vistos.insert(suclave);
        const auto entrada = porhref_.constFind(suclave);
        if (recurso.borrado) {
            if (entrada != porhref_.cend())
                ronda_.servidor[*entrada].estado = EnServidor::Borrado;
        } else if (entrada == porhref_.cend() || entradas.at(*entrada).etag.isEmpty()
                   || entradas.at(*entrada).etag != recurso.etag) {
            aleer << recurso.href;
        }
    }
    for (int i = 0; i < entradas.size(); ++i) {
        if (vistos.contains(clavehref(entradas.at(i).href)))
            continue;
        // A write of ours the server never confirmed is simply not there; an
        // event absent from a complete listing is gone (or lost there).
        if (entradas.at(i).etag.isEmpty()) {
            ronda_.servidor[i].estado = EnServidor::Ausente;
        } else if (perdidos_) {
            ronda_.servidor[i].estado = EnServidor::Perdido;
        } else if (completa_) {
            ronda_.servidor[i].estado = EnServidor::Borrado;
        }
    }
    if (contodo_ && !perdidos_)
        for (int i = 0; i < entradas.size(); ++i)
            if (ronda_.servidor.at(i).estado == EnServidor::Igual && !entradas.at(i).etag.isEmpty()
                && !entodo_.contains(clavehref(entradas.at(i).href)))
                ronda_.servidor[i].estado = EnServidor::Perdido;
    aleer.removeDuplicates();
    return aleer;
}

bool Sincronizador::Listado::leer(const QStringList &aleer)
{
    QList<RecursoCalDav> leidos;
    if (!aleer.isEmpty() && !sync_.cliente_.leer(coleccion_, aleer, leidos, error_))
        return false;
    ResultadoSync &res = ronda_.res;
    for (const RecursoCalDav &recurso : std::as_const(leidos)) {
        const auto entrada = porhref_.constFind(clavehref(recurso.href));
        if (recurso.norecibido) {
            ++res.norecibidas;
            if (entrada != porhref_.cend())
                ronda_.servidor[*entrada].estado = EnServidor::NoRecibido;
            continue;
        }
        Evento ev;
        const bool legible = leerevento(recurso.datos, ev, sync_.anoactual());
        if (legible && !ev.exacto)
            ++res.inexactas;
        if (entrada != porhref_.cend())
            ronda_.servidor[*entrada] = EnServidor{EnServidor::Cambiado, recurso.etag, recurso.datos, ev, legible};
        else
            ronda_.nuevos << EventoNuevo{recurso.href, recurso.etag, recurso.datos, ev, legible};
    }
    return true;
}

bool Sincronizador::listar(const QUrl &coleccion, RondaSync &ronda, QString &error)
{
    Listado listado(*this, coleccion, ronda, error);
    if (!listado.pedir())
        return false;
    const QStringList aleer = listado.comparar();
    const EstadoSync &estado = ronda.estado;
    if (estado.entradas.size() + aleer.size() > kMaxEventos) {
        error = QStringLiteral("El calendario tiene más de %1 eventos: no caben en la agenda.").arg(kMaxEventos);
        return false;
    }
    if (!listado.leer(aleer))
        return false;
    // What was not given is listed again next time: the token stays.
    const bool contoken = estado.sincronizable && usartoken_;
    if (ronda.res.norecibidas || !contoken)
        ronda.token = ronda.res.norecibidas && contoken ? estado.token : QByteArray();
    return true;
}

void Sincronizador::detallesdelestado(RondaSync &r) const
{
    // The state of an older program: the details of each event unchanged on
    // the server are read from the event it kept, and reach the task here
    // as a change of the server's (once: the state is then marked).
    const EstadoSync &st = r.estado;
    for (qsizetype i = 0; i < st.entradas.size(); ++i) {
        const EntradaSync &e = st.entradas.at(i);
        EnServidor &s = r.servidor[i];
        Evento ev;
        if (e.oculto || s.estado != EnServidor::Igual || !e.tarea.detalles.vacios() || e.ics.isEmpty()
            || !leerevento(e.ics, ev, anoactual()) || ev.tarea.detalles.vacios())
            continue;
        s.estado = EnServidor::Cambiado;
        s.etag = e.etag;
        s.ics = e.ics;
        s.ev = ev;
        s.ev.tarea = e.tarea;
        s.ev.tarea.detalles = ev.tarea.detalles;
        s.legible = true;
    }
}

void Sincronizador::emparejar(RondaSync &r) const
{
    const EstadoSync &st = r.estado;
    auto fuera = [&](int i) {
        const EnServidor &s = r.servidor.at(i);
        return st.entradas.at(i).oculto || (s.estado == EnServidor::Cambiado && !s.legible);
    };
    r.pareja = QVector<int>(st.entradas.size(), -1);
    r.usada = QVector<bool>(r.locales.size(), false);

    // The task as last synced, or as it was being sent: the same task.
    QHash<QString, QList<int>> libres;
    for (int j = 0; j < r.locales.size(); ++j)
        libres[clave(r.locales.at(j).tarea)] << j;
    for (int i = 0; i < st.entradas.size(); ++i) {
        if (fuera(i))
            continue;
        const EntradaSync &e = st.entradas.at(i);
        QVector<Taviso> formas{e.tarea};
        formas += e.otras;
        for (const Atrasada &a : e.atrasadas)
            formas << a.aqui;
        for (const Taviso &t : formas) {
            QList<int> &l = libres[clave(t)];
            while (!l.isEmpty() && r.usada.at(l.first()))
                l.removeFirst();
            if (!l.isEmpty()) {
                r.pareja[i] = l.takeFirst();
                r.usada[r.pareja.at(i)] = true;
                break;
            }
        }
    }
    // Then the same text, when exactly one synced event and one task have it
    // (its date, time or flags were changed). Never by date and time alone:
    // a task deleted and another added that day are two tasks.
    QHash<QString, QList<int>> entradas, tareas;
    for (int i = 0; i < st.entradas.size(); ++i)
        if (r.pareja.at(i) < 0 && !fuera(i))
            entradas[st.entradas.at(i).tarea.tarea] << i;
    for (int j = 0; j < r.locales.size(); ++j)
        if (!r.usada.at(j))
            tareas[r.locales.at(j).tarea.tarea] << j;
    for (auto it = entradas.cbegin(); it != entradas.cend(); ++it) {
        const QList<int> t = tareas.value(it.key());
        if (it->size() == 1 && t.size() == 1) {
            r.pareja[it->first()] = t.first();
            r.usada[t.first()] = true;
        }
    }
}

// What decidir works out for one sync: the writes for the server, the
// entries that stay as they are, and the changes here.
class Sincronizador::Decision {
public:
    Decision(const Sincronizador &sincronizador, RondaSync &ronda)
        : sync_(sincronizador), ronda_(ronda), estado_(ronda.estado), res_(ronda.res)
    {
    }

    // Each event the state knows, against its task here.
    void sincronizadas();
    // Events new on the server.
    void nuevasenservidor();
    // Tasks new here.
    void nuevasaqui();

private:
    // A synced event being decided: its entry, what the server has of it,
    // and its task here.
    struct Emparejada {
        qsizetype indice = 0;
        EntradaSync entrada;
        EnServidor servidor;
        IdLocal id = 0;
        const Taviso *aqui = nullptr;  // none: no task here
        const Taviso *alli = nullptr;  // none: nothing known of the server's version now
    };

    EntradaSync nuevaentrada() const;
    int poner(const EntradaSync &antes, const EntradaSync &entrada, const Taviso &tarea, const QByteArray &baseics,
              const Taviso &basetarea, const QByteArray &etag, IdLocal id, const Taviso &aqui);
    void borrar(const EntradaSync &antes, const EntradaSync &entrada, const QByteArray &etag);
    void copia(const Taviso &alli, int tras);
    void sincronizada(qsizetype indice, bool muchasperdidas);
    void seguiroculta(EntradaSync entrada, const EnServidor &servidor);
    bool tomaratrasada(const Emparejada &una);
    void copiapendiente(const Emparejada &una);
    void segunservidor(Emparejada &una);
    void cambiadaalli(const Emparejada &una, bool cambiada);

    const Sincronizador &sync_;
    RondaSync &ronda_;
    EstadoSync &estado_;
    ResultadoSync &res_;
};

namespace {

// The entry with what the server has of its event now.
EntradaSync comoenservidor(EntradaSync entrada, const EnServidor &servidor)
{
    if (servidor.estado == EnServidor::Cambiado) {
        entrada.etag = servidor.etag;
        entrada.ics = servidor.ics;
        entrada.uid = servidor.ev.uid;
        entrada.tarea = servidor.ev.tarea;
    }
    entrada.otras.clear();
    entrada.atrasadas.clear();
    entrada.faltaaqui = false;
    entrada.rechazo.clear();
    entrada.rechazada = Taviso();
    return entrada;
}

} // namespace

EntradaSync Sincronizador::Decision::nuevaentrada() const
{
    EntradaSync entrada;
    const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
    entrada.uid = id.toLatin1() + "@brunavelo";
    entrada.href = estado_.coleccion + id + QStringLiteral(".ics");
    return entrada;
}

// A write; none when the server refused this very task before (it goes
// again once it changes).
int Sincronizador::Decision::poner(const EntradaSync &antes, const EntradaSync &entrada, const Taviso &tarea,
                                   const QByteArray &baseics, const Taviso &basetarea, const QByteArray &etag,
                                   IdLocal id, const Taviso &aqui)
{
    if (!antes.rechazo.isEmpty() && sync_.equivalentes(tarea, antes.rechazada)) {
        ++res_.sinaceptar;
        ronda_.final << antes;
        return -1;
    }
    EscrituraSync escritura{EscrituraSync::Poner, entrada, tarea, baseics, basetarea, etag};
    escritura.antes = antes;
    escritura.nueva = antes.href.isEmpty();
    escritura.id = id;
    escritura.aqui = aqui;
    escritura.base = antes.tarea;
    ronda_.escrituras << escritura;
    return int(ronda_.escrituras.size() - 1);
}

void Sincronizador::Decision::borrar(const EntradaSync &antes, const EntradaSync &entrada, const QByteArray &etag)
{
    EscrituraSync escritura{EscrituraSync::Borrar, entrada, {}, {}, {}, etag};
    escritura.antes = antes;
    escritura.nueva = false;
    ronda_.escrituras << escritura;
}

// The server's side of a conflict, as an event (and task) of its own,
// once write tras has gone. One already waiting for the same text is
// that copy (a sync stopped before it was written here).
void Sincronizador::Decision::copia(const Taviso &alli, int tras)
{
    Taviso tarea = alli;
    tarea.tarea = copiaconflicto(alli.tarea);
    ++res_.conflictos;
    for (const EntradaSync &entrada : estado_.entradas)
        if (entrada.faltaaqui && sync_.equivalentes(entrada.tarea, tarea))
            return;
    if (tras < 0)
        return;  // nothing is written over the server's side
    EntradaSync nueva = nuevaentrada();
    nueva.faltaaqui = true;
    nueva.tarea = tarea;
    EscrituraSync escritura{EscrituraSync::Poner, nueva, tarea, {}, {}, {}};
    escritura.tras = tras;
    ronda_.escrituras << escritura;
}

void Sincronizador::Decision::sincronizadas()
{
    // Events the server lost, or that someone deleted without the server
    // saying so: sent again, unless they are many (then, as any large
    // deletion, the user is asked: deleted here, or sent again).
    int perdidas = 0;
    for (qsizetype i = 0; i < estado_.entradas.size(); ++i)
        if (ronda_.servidor.at(i).estado == EnServidor::Perdido && ronda_.pareja.at(i) >= 0)
            ++perdidas;
    const bool muchasperdidas = !sync_.reenviar_ && demasiadasbajas(perdidas, int(ronda_.locales.size()));
    if (muchasperdidas)
        res_.perdidas = perdidas;
    for (qsizetype i = 0; i < estado_.entradas.size(); ++i)
        sincronizada(i, muchasperdidas);
}

void Sincronizador::Decision::sincronizada(qsizetype indice, bool muchasperdidas)
{
    Emparejada una;
    una.indice = indice;
    una.entrada = estado_.entradas.at(indice);
    una.servidor = ronda_.servidor.at(indice);
    EnServidor &servidor = una.servidor;
    if (servidor.estado == EnServidor::Perdido)
        servidor.estado = muchasperdidas ? EnServidor::Borrado : EnServidor::Ausente;
    if (una.entrada.oculto || (servidor.estado == EnServidor::Cambiado && !servidor.legible)) {
        seguiroculta(una.entrada, servidor);
        return;
    }
    const int pareja = ronda_.pareja.at(indice);
    una.id = pareja >= 0 ? ronda_.locales.at(pareja).id : 0;
    una.aqui = pareja >= 0 ? &ronda_.locales.at(pareja).tarea : nullptr;
    una.alli = servidor.estado == EnServidor::Igual      ? &una.entrada.tarea
               : servidor.estado == EnServidor::Cambiado ? &servidor.ev.tarea
                                                         : nullptr;
    if (tomaratrasada(una))
        return;
    if (!una.aqui && una.entrada.faltaaqui) {
        copiapendiente(una);
        return;
    }
    segunservidor(una);
}

// What the agenda cannot show is followed, never touched.
void Sincronizador::Decision::seguiroculta(EntradaSync entrada, const EnServidor &servidor)
{
    if (servidor.estado == EnServidor::Borrado || servidor.estado == EnServidor::Ausente)
        return;
    if (servidor.estado == EnServidor::Cambiado) {
        entrada.etag = servidor.etag;
        entrada.ics = servidor.ics;
        entrada.oculto = true;
        entrada.tarea = Taviso();
        entrada.otras.clear();
        entrada.atrasadas.clear();
    }
    ronda_.final << entrada;
}

// The task here behind a version we sent that the server holds (a merge
// that did not reach the task file): it takes that version.
bool Sincronizador::Decision::tomaratrasada(const Emparejada &una)
{
    const Taviso *aqui = una.aqui, *alli = una.alli;
    const QVector<Atrasada> &atrasadas = una.entrada.atrasadas;
    if (!aqui || !alli
        || std::none_of(atrasadas.cbegin(), atrasadas.cend(), [&](const Atrasada &atrasada) {
               return atrasada.aqui == *aqui && sync_.equivalentes(atrasada.en, *alli);
           }))
        return false;
    if (*aqui != *alli) {
        ronda_.cambios << CambioLocal{CambioLocal::Cambio, una.id, *aqui, *alli};
        ++res_.recibidas;
        ronda_.cambiadas.insert(una.indice, *alli);
    }
    ronda_.final << comoenservidor(una.entrada, una.servidor);
    return true;
}

// The server's side of a conflict that is not a task here yet.
void Sincronizador::Decision::copiapendiente(const Emparejada &una)
{
    const EntradaSync &entrada = una.entrada;
    switch (una.servidor.estado) {
    case EnServidor::NoRecibido:
        ronda_.final << entrada;
        break;
    case EnServidor::Borrado:
        break;  // deleted there since: gone on both sides
    case EnServidor::Ausente:
        ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, entrada.tarea};
        ++res_.recibidas;
        if (leerfecha(entrada.tarea.fecha, sync_.anoactual()).isValid()) {
            EntradaSync nueva = entrada;
            nueva.faltaaqui = false;
            poner(EntradaSync(), nueva, entrada.tarea, {}, {}, {}, 0, entrada.tarea);
        }
        break;
    case EnServidor::Igual:
    case EnServidor::Cambiado:
        ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, *una.alli};
        ++res_.recibidas;
        ronda_.final << comoenservidor(entrada, una.servidor);
        break;
    }
}

void Sincronizador::Decision::segunservidor(Emparejada &una)
{
    EntradaSync &entrada = una.entrada;
    const Taviso *aqui = una.aqui;
    const IdLocal id = una.id;
    entrada.faltaaqui = false;
    const bool cambiada = aqui && *aqui != entrada.tarea;
    qCDebug(lcSync) << "entrada" << entrada.tarea.tarea << "etag" << entrada.etag << "servidor" << una.servidor.estado
                    << "local" << (aqui ? aqui->tarea : QStringLiteral("-")) << "otras" << entrada.otras.size();
    switch (una.servidor.estado) {
    case EnServidor::NoRecibido:
        // Nothing is known of it this time: it stays as it was, on both sides.
        ronda_.final << entrada;
        break;
    case EnServidor::Ausente:
        // Our write never arrived, or the server lost the event: send
        // the task again (over the event as it was), or forget it.
        if (aqui && !entrada.etag.isEmpty()) {
            ++res_.recuperadas;
            res_.comprobado = true;
            EntradaSync antes = entrada;
            antes.etag.clear();
            poner(antes, entrada, *aqui, entrada.ics, entrada.tarea, {}, id, *aqui);
        } else if (aqui) {
            EntradaSync vacia = entrada;
            vacia.tarea = Taviso();
            vacia.otras.clear();
            vacia.atrasadas.clear();
            poner(entrada, vacia, *aqui, {}, {}, {}, id, *aqui);
        }
        break;
    case EnServidor::Borrado:
        if (!aqui)
            break;  // gone on both sides
        if (!cambiada) {
            ronda_.cambios << CambioLocal{CambioLocal::Baja, id, *aqui, {}};
            ++res_.borradaslocales;
            break;
        }
        // Removed there, changed here: the change lives on.
        poner(entrada, entrada, *aqui, entrada.ics, entrada.tarea, {}, id, *aqui);
        break;
    case EnServidor::Igual:
        if (!aqui) {
            borrar(entrada, entrada, entrada.etag);
        } else if (cambiada) {
            poner(entrada, entrada, *aqui, entrada.ics, entrada.tarea, entrada.etag, id, *aqui);
        } else {
            entrada.otras.clear();
            entrada.atrasadas.clear();
            ronda_.final << entrada;
        }
        break;
    case EnServidor::Cambiado:
        cambiadaalli(una, cambiada);
        break;
    }
}

// The event changed on the server (cambiada: the task here too).
void Sincronizador::Decision::cambiadaalli(const Emparejada &una, bool cambiada)
{
    const EntradaSync &entrada = una.entrada;
    const EnServidor &servidor = una.servidor;
    const Taviso &alli = servidor.ev.tarea;
    const Taviso *aqui = una.aqui;
    const IdLocal id = una.id;
    // A version of ours that the server now confirms is no change of its.
    const bool nuestra = sync_.equivalentes(alli, entrada.tarea)
                         || std::any_of(entrada.otras.cbegin(), entrada.otras.cend(),
                                        [&](const Taviso &otra) { return sync_.equivalentes(alli, otra); });
    EntradaSync comoalli = comoenservidor(entrada, servidor);
    if (!aqui) {
        if (nuestra) {
            // Ours, sent by a sync that stopped, and deleted here since.
            borrar(entrada, comoalli, comoalli.etag);
            return;
        }
        // Changed there, removed here: the change lives on.
        ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, alli};
        ++res_.recibidas;
        ronda_.final << comoalli;
    } else if (!cambiada || (nuestra && sync_.equivalentes(*aqui, alli))) {
        if (!sync_.equivalentes(*aqui, alli)) {
            ronda_.cambios << CambioLocal{CambioLocal::Cambio, id, *aqui, alli};
            ++res_.recibidas;
            ronda_.cambiadas.insert(una.indice, alli);
        } else {
            comoalli.tarea = *aqui;
        }
        ronda_.final << comoalli;
    } else if (sync_.equivalentes(*aqui, alli)) {
        // The same change on both sides.
        comoalli.tarea = *aqui;
        ronda_.final << comoalli;
    } else if (nuestra) {
        // The server holds what we sent before; this side changed since.
        poner(entrada, comoalli, *aqui, servidor.ics, alli, servidor.etag, id, *aqui);
    } else if (Taviso junta; sync_.fundir(entrada.tarea, *aqui, alli, junta)) {
        // Each side changed other fields: one task with both changes,
        // here and there (here once the server has it).
        if (sync_.equivalentes(junta, alli)) {
            ronda_.cambios << CambioLocal{CambioLocal::Cambio, id, *aqui, junta};
            ++res_.recibidas;
            ronda_.cambiadas.insert(una.indice, junta);
            ronda_.final << comoalli;
        } else {
            poner(entrada, comoalli, junta, servidor.ics, alli, servidor.etag, id, *aqui);
        }
    } else {
        // The same field changed on both sides: this side's version
        // goes to the server, the server's stays as a copy.
        copia(alli, poner(entrada, comoalli, *aqui, servidor.ics, alli, servidor.etag, id, *aqui));
    }
}

// On a first sync (or recovering one that stopped while writing the tasks
// here) a task of the same content not yet synced is the new event;
// otherwise each is a task of its own.
void Sincronizador::Decision::nuevasenservidor()
{
    QHash<QString, QList<int>> sinpareja;
    if (ronda_.primera && !ronda_.nuevos.isEmpty())
        for (int j = 0; j < ronda_.locales.size(); ++j)
            if (!ronda_.usada.at(j))
                sinpareja[clave(sync_.normal(ronda_.locales.at(j).tarea))] << j;
    for (const EventoNuevo &nuevo : ronda_.nuevos) {
        EntradaSync entrada;
        entrada.href = nuevo.href;
        entrada.etag = nuevo.etag;
        entrada.ics = nuevo.ics;
        if (!nuevo.legible) {
            entrada.oculto = true;
            ronda_.final << entrada;
            continue;
        }
        entrada.uid = nuevo.ev.uid;
        entrada.tarea = nuevo.ev.tarea;
        int igual = -1;
        QList<int> &iguales = sinpareja[clave(sync_.normal(nuevo.ev.tarea))];
        while (igual < 0 && !iguales.isEmpty()) {
            igual = iguales.takeFirst();
            if (ronda_.usada.at(igual))
                igual = -1;
        }
        qCDebug(lcSync) << "nuevo" << nuevo.href << nuevo.ev.tarea.tarea << (igual >= 0 ? "emparejado" : "alta");
        if (igual >= 0) {
            ronda_.usada[igual] = true;
            entrada.tarea = ronda_.locales.at(igual).tarea;
        } else {
            ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, nuevo.ev.tarea};
            ++res_.recibidas;
        }
        ronda_.final << entrada;
    }
}

void Sincronizador::Decision::nuevasaqui()
{
    for (int j = 0; j < ronda_.locales.size(); ++j) {
        if (ronda_.usada.at(j))
            continue;
        const Taviso &tarea = ronda_.locales.at(j).tarea;
        const IdLocal id = ronda_.locales.at(j).id;
        if (!leerfecha(tarea.fecha, sync_.anoactual()).isValid()) {
            ++res_.sinfecha;
            continue;
        }
        // One whose event a sync deleted (the deletion undone here since):
        // that event again, its UID and address (If-None-Match: never over
        // another's).
        QVector<EntradaSync> &borradas = estado_.borradas;
        const auto vuelve = std::find_if(borradas.crbegin(), borradas.crend(),
                                         [&](const EntradaSync &borrada) { return borrada.tarea == tarea; });
        if (vuelve != borradas.crend()) {
            EntradaSync entrada = *vuelve;
            borradas.erase(std::next(vuelve).base());
            // Written over the event as it was: what the agenda does not show comes back too.
            const Taviso basetarea = entrada.tarea;
            const QByteArray baseics = entrada.ics;
            entrada.tarea = Taviso();
            entrada.ics.clear();
            poner(EntradaSync(), entrada, tarea, baseics, basetarea, {}, id, tarea);
            continue;
        }
        poner(EntradaSync(), nuevaentrada(), tarea, {}, {}, {}, id, tarea);
    }
}

void Sincronizador::decidir(RondaSync &ronda) const
{
    Decision decision(*this, ronda);
    decision.sincronizadas();
    decision.nuevasenservidor();
    decision.nuevasaqui();
}

// The writes of one sync on their way to the server, and what each left.
class Sincronizador::Envio {
public:
    Envio(Sincronizador &sincronizador, const QUrl &coleccion, RondaSync &ronda, const QByteArray &diario,
          QString &error)
        : sync_(sincronizador),
          coleccion_(coleccion),
          ronda_(ronda),
          res_(ronda.res),
          escrituras_(ronda.escrituras),
          error_(error),
          diario_(sincronizador.ficheroestado_, diario),
          fines_(escrituras_.size(), Pendiente),
          motivos_(escrituras_.size())
    {
    }

    // The writes, a few on their way at a time; then each 412 alone; then
    // the copies of conflicts whose write went.
    void enviar();
    // What did not go stays as it was; true when something the server
    // changed is left unsettled.
    bool dejarpendientes();
    // The failure that stopped the writes (empty: none).
    const QString &primerfallo() const { return primero_; }

private:
    enum Fin { Pendiente, Hecha, Fallida, Rechazada };
    // One event read again after a 412; borrado when it is not given.
    struct Releido {
        RecursoCalDav recurso;
        Evento ev;
        bool legible = false;
    };

    bool fallar(int k, const QString &motivo);
    bool anunciar(int k);
    bool borrada(int k, bool nuestra);
    bool puesta(int k, const QByteArray &etag, const QByteArray &ics, bool enviada);
    QByteArray icsde(const EscrituraSync &escritura) const;
    PeticionCalDav peticion(int k, QByteArray *ics);
    void respuesta(int k, const RespuestaCalDav &respuesta, const QByteArray &ics);
    void ventana(const QList<int> &cuales);
    bool releer(const QString &href, Releido &releido);
    bool otravez(int k);
    std::optional<bool> borrarotravez(int k, const Releido &ahora);
    std::optional<bool> ponerotravez(int k, const Releido &ahora);
    void copiadeconflicto(int k, const Taviso &alli);

    Sincronizador &sync_;
    const QUrl &coleccion_;
    RondaSync &ronda_;
    ResultadoSync &res_;
    QVector<EscrituraSync> &escrituras_;
    QString &error_;
    DiarioSync diario_;
    QVector<Fin> fines_;       // per write
    QVector<QString> motivos_;  // per write refused: the server's words
    QString primero_;           // the failure that stops the sync
    bool parar_ = false;
    int hechos_ = 0;
    QList<int> repetir_;  // 412s, each redone alone
};

namespace {

// A write as journalled before it goes: a sync stopped then finds the task
// by what it sends, and knows that the task here is behind a merged version.
EntradaSync anunciada(const EscrituraSync &escritura)
{
    if (escritura.nueva) {
        EntradaSync entrada = escritura.entrada;
        entrada.etag.clear();
        if (entrada.tarea == Taviso() || !escritura.entrada.faltaaqui)
            entrada.tarea = escritura.tarea;
        entrada.otras.clear();
        entrada.atrasadas.clear();
        return entrada;
    }
    EntradaSync entrada = escritura.antes;
    for (const Taviso &tarea : {escritura.aqui, escritura.tarea})
        if (tarea != entrada.tarea && !entrada.otras.contains(tarea) && (escritura.id || tarea == escritura.tarea))
            entrada.otras << tarea;
    if (escritura.id && escritura.aqui != escritura.tarea)
        entrada.atrasadas << Atrasada{escritura.aqui, escritura.tarea};
    return entrada;
}

} // namespace

bool Sincronizador::Envio::fallar(int k, const QString &motivo)
{
    fines_[k] = Fallida;
    if (primero_.isEmpty())
        primero_ = motivo.isEmpty() ? QStringLiteral("La sincronización falló.") : motivo;
    parar_ = true;
    return false;
}

bool Sincronizador::Envio::anunciar(int k)
{
    QString motivo;
    bool ok = diario_.poner(anunciada(escrituras_.at(k)), motivo);
    // The copies of a conflict first: once the server's side is
    // written over, they are all that keeps it.
    for (qsizetype c = 0; ok && c < escrituras_.size(); ++c)
        if (escrituras_.at(c).tras == k)
            ok = diario_.poner(anunciada(escrituras_.at(c)), motivo);
    if (!ok) {
        error_ = motivo;
        fallar(k, motivo);
    }
    return ok;
}

// What a confirmed deletion leaves, in the journal and the state.
bool Sincronizador::Envio::borrada(int k, bool nuestra)
{
    const EntradaSync &entrada = escrituras_.at(k).entrada;
    fines_[k] = Hecha;
    if (nuestra)
        ++res_.borradasservidor;
    ronda_.quitadas << entrada.href;
    if (!entrada.oculto) {
        EntradaSync borrada = entrada;
        borrada.etag.clear();
        borrada.otras.clear();
        borrada.atrasadas.clear();
        ronda_.estado.borradas << borrada;
        if (ronda_.estado.borradas.size() > kMaxBorradas)
            ronda_.estado.borradas.remove(0, ronda_.estado.borradas.size() - kMaxBorradas);
    }
    QString motivo;
    return diario_.quitar(entrada.href, motivo) || fallar(k, motivo);
}

// What a confirmed write leaves, in the journal and the state.
bool Sincronizador::Envio::puesta(int k, const QByteArray &etag, const QByteArray &ics, bool enviada)
{
    const EscrituraSync &escritura = escrituras_.at(k);
    fines_[k] = Hecha;
    EntradaSync entrada = escritura.entrada;
    entrada.etag = etag;  // one the server did not give is asked for again next time
    entrada.ics = ics;
    entrada.tarea = escritura.tarea;
    entrada.otras.clear();
    entrada.atrasadas.clear();
    entrada.oculto = false;
    entrada.rechazo.clear();
    entrada.rechazada = Taviso();
    if (enviada)
        ++res_.enviadas;
    // Until the task file has it: the task here is behind.
    EntradaSync escrita = entrada;
    const bool atrasada = escritura.id && escritura.aqui != escritura.tarea;
    if (atrasada)
        escrita.atrasadas << Atrasada{escritura.aqui, escritura.tarea};
    // The task here takes what was written (a merge), and a conflict's
    // copies become tasks here.
    if (atrasada) {
        ronda_.cambios << CambioLocal{CambioLocal::Cambio, escritura.id, escritura.aqui, escritura.tarea};
        ++res_.recibidas;
    }
    if (escritura.tras >= 0) {
        ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, escritura.tarea};
        entrada.faltaaqui = false;
    }
    ronda_.final << entrada;
    ronda_.escritas << escrita;
    QString motivo;
    return diario_.poner(escrita, motivo) || fallar(k, motivo);
}

QByteArray Sincronizador::Envio::icsde(const EscrituraSync &escritura) const
{
    const int ano = sync_.anoactual();
    QByteArray ics = escritura.baseics.isEmpty()
                         ? QByteArray()
                         : cambiarevento(escritura.baseics, escritura.basetarea, escritura.tarea, ano, sync_.ahora_);
    if (ics.isEmpty())
        ics = eventotarea(escritura.tarea, escritura.entrada.uid, ano, sync_.ahora_);
    return ics;
}

PeticionCalDav Sincronizador::Envio::peticion(int k, QByteArray *ics)
{
    const EscrituraSync &escritura = escrituras_.at(k);
    if (escritura.tipo == EscrituraSync::Borrar)
        return ClienteCalDav::borrado(QUrl(escritura.entrada.href), escritura.etag);
    *ics = icsde(escritura);
    if (ics->isEmpty()) {
        fallar(k, QStringLiteral("La tarea «%1» no tiene una fecha válida.").arg(escritura.tarea.tarea.left(80)));
        return {};
    }
    if (!anunciar(k))
        return {};
    return ClienteCalDav::puesta(QUrl(escritura.entrada.href), *ics, escritura.etag);
}

// One answer: done, refused (this event only), again alone (412) or the
// end of the sync.
void Sincronizador::Envio::respuesta(int k, const RespuestaCalDav &respuesta, const QByteArray &ics)
{
    const EscrituraSync &escritura = escrituras_.at(k);
    emit sync_.progreso(++hechos_, int(escrituras_.size()));
    if (fines_.at(k) != Pendiente
        || (respuesta.estado == 0 && respuesta.error == QLatin1String("No se ha enviado.")))
        return;
    const bool borrar = escritura.tipo == EscrituraSync::Borrar;
    if (borrar && (respuesta.ok() || respuesta.estado == 404))
        borrada(k, true);
    else if (escritura.tipo == EscrituraSync::Poner && respuesta.ok())
        puesta(k, respuesta.etag, ics, true);
    else if (respuesta.estado == 412)
        repetir_ << k;
    else if (respuesta.rechazada()) {
        fines_[k] = Rechazada;
        motivos_[k] = respuesta.motivo.isEmpty() ? QStringLiteral("error %1").arg(respuesta.estado) : respuesta.motivo;
    } else {
        fallar(k, respuesta.error.isEmpty()
                      ? QStringLiteral("El servidor respondió %1 al %2 un evento.")
                            .arg(respuesta.estado)
                            .arg(borrar ? QStringLiteral("borrar") : QStringLiteral("guardar"))
                      : respuesta.error);
    }
}

void Sincronizador::Envio::ventana(const QList<int> &cuales)
{
    QVector<QByteArray> icss(cuales.size());
    sync_.cliente_.enventana(
        int(cuales.size()), sync_.simultaneas_,
        [&](int i) { return parar_ ? PeticionCalDav() : peticion(cuales.at(i), &icss[i]); },
        [&](int i, const RespuestaCalDav &contestada) { respuesta(cuales.at(i), contestada, icss.at(i)); });
}

bool Sincronizador::Envio::releer(const QString &href, Releido &releido)
{
    QList<RecursoCalDav> lista;
    QString motivo;
    if (!sync_.cliente_.leer(coleccion_, {href}, lista, motivo)) {
        error_ = motivo;
        return false;
    }
    RecursoCalDav &recurso = releido.recurso;
    recurso = lista.isEmpty() ? RecursoCalDav{href, {}, {}, true, false} : lista.first();
    recurso.borrado = recurso.borrado || recurso.norecibido;
    releido.legible = !recurso.borrado && leerevento(recurso.datos, releido.ev, sync_.anoactual());
    return true;
}

// A write the server answered 412 (the event changed there since it was
// read): read again and decided again, as decidir does, until it goes or
// kIntentos times.
bool Sincronizador::Envio::otravez(int k)
{
    for (int intento = 0; intento < kIntentos && !parar_; ++intento) {
        Releido ahora;
        if (!releer(escrituras_.at(k).entrada.href, ahora))
            return fallar(k, error_);
        const std::optional<bool> decidida = escrituras_.at(k).tipo == EscrituraSync::Borrar ? borrarotravez(k, ahora)
                                                                                            : ponerotravez(k, ahora);
        if (decidida)
            return *decidida;
        QByteArray ics;
        const PeticionCalDav pedida = peticion(k, &ics);
        if (pedida.verbo.isEmpty())
            return false;
        const RespuestaCalDav contestada = sync_.cliente_.pedirvarias({pedida}).first();
        if (contestada.estado != 412) {
            --hechos_;
            respuesta(k, contestada, ics);
            return fines_.at(k) == Hecha;
        }
    }
    if (!parar_)
        fallar(k, QStringLiteral("El evento %1 cambia en el servidor sin parar; se reintentará.")
                      .arg(escrituras_.at(k).entrada.href));
    return false;
}

// A deletion decided again against the event as read now: settled (true:
// done), or none when it goes again.
std::optional<bool> Sincronizador::Envio::borrarotravez(int k, const Releido &ahora)
{
    EscrituraSync &escritura = escrituras_[k];
    if (ahora.recurso.borrado)
        return borrada(k, false);  // gone already, by someone else
    if (!ahora.legible) {
        escritura.etag = ahora.recurso.etag;
        return std::nullopt;
    }
    // Changed there, removed here: the change lives on.
    fines_[k] = Hecha;
    EntradaSync entrada = escritura.entrada;
    entrada.etag = ahora.recurso.etag;
    entrada.ics = ahora.recurso.datos;
    entrada.tarea = ahora.ev.tarea;
    entrada.otras.clear();
    entrada.atrasadas.clear();
    ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, entrada.tarea};
    ++res_.recibidas;
    ronda_.final << entrada;
    entrada.faltaaqui = true;  // until the task file has it
    ronda_.escritas << entrada;
    return true;
}

// A write decided again against the event as read now: settled (true:
// done), or none when it goes again.
std::optional<bool> Sincronizador::Envio::ponerotravez(int k, const Releido &ahora)
{
    const Taviso &alli = ahora.ev.tarea;
    if (ahora.recurso.borrado) {
        escrituras_[k].etag.clear();
        return std::nullopt;
    }
    if (!ahora.legible)
        return fallar(k, QStringLiteral("El servidor tiene en %1 algo que no es un evento.")
                             .arg(escrituras_.at(k).entrada.href));
    if (sync_.equivalentes(alli, escrituras_.at(k).tarea))
        return puesta(k, ahora.recurso.etag, ahora.recurso.datos, false);
    Taviso junta;
    const Taviso mia = escrituras_.at(k).tarea;
    if (!sync_.fundir(escrituras_.at(k).base, mia, alli, junta)) {
        copiadeconflicto(k, alli);
        junta = mia;
    }
    EscrituraSync &escritura = escrituras_[k];  // after the copy: the list may have moved
    escritura.tarea = junta;
    escritura.baseics = ahora.recurso.datos;
    escritura.basetarea = alli;
    escritura.etag = ahora.recurso.etag;
    escritura.base = alli;  // what both sides hold now, for the next 412
    return std::nullopt;
}

// The same field changed on both sides: the server's side as a copy,
// written once write k is.
void Sincronizador::Envio::copiadeconflicto(int k, const Taviso &alli)
{
    ++res_.conflictos;
    EscrituraSync copia;
    copia.entrada.href = ronda_.estado.coleccion + QUuid::createUuid().toString(QUuid::WithoutBraces)
                         + QStringLiteral(".ics");
    copia.entrada.uid = QUrl(copia.entrada.href).fileName().chopped(4).toLatin1() + "@brunavelo";
    copia.entrada.faltaaqui = true;
    copia.tarea = alli;
    copia.tarea.tarea = copiaconflicto(alli.tarea);
    copia.entrada.tarea = copia.tarea;
    copia.tras = k;
    escrituras_ << copia;
    fines_ << Pendiente;
    motivos_ << QString();
}

void Sincronizador::Envio::enviar()
{
    QList<int> primeras;
    for (int k = 0; k < escrituras_.size(); ++k)
        if (escrituras_.at(k).tras < 0)
            primeras << k;
    ventana(primeras);
    for (int k : std::as_const(repetir_))
        if (!parar_)
            otravez(k);
    QList<int> copias;
    for (int k = 0; k < escrituras_.size(); ++k) {
        const EscrituraSync &escritura = escrituras_.at(k);
        if (escritura.tras < 0 || fines_.at(escritura.tras) != Hecha || fines_.at(k) != Pendiente)
            continue;
        if (leerfecha(escritura.tarea.fecha, sync_.anoactual()).isValid()) {
            copias << k;
        } else {
            // No event can hold it: a task here only.
            ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, escritura.tarea};
            fines_[k] = Hecha;
        }
    }
    ventana(copias);
}

// What did not go is known by what was being sent (the server may have it:
// an answer lost on the way).
bool Sincronizador::Envio::dejarpendientes()
{
    bool incompleta = false;
    for (int k = 0; k < escrituras_.size(); ++k) {
        const EscrituraSync &escritura = escrituras_.at(k);
        if (fines_.at(k) == Hecha)
            continue;
        if (escritura.tras >= 0) {
            if (fines_.at(escritura.tras) != Hecha)
                continue;  // its conflict is decided again next time
            // The copy is a task here now; its event goes next time.
            ronda_.cambios << CambioLocal{CambioLocal::Alta, 0, {}, escritura.tarea};
            EntradaSync entrada = escritura.entrada;
            entrada.faltaaqui = false;
            entrada.etag.clear();
            ronda_.final << entrada;
            entrada.faltaaqui = true;
            ronda_.escritas << entrada;
            incompleta = incompleta || fines_.at(k) != Rechazada;
            continue;
        }
        EntradaSync entrada = escritura.tipo == EscrituraSync::Borrar ? escritura.antes : anunciada(escritura);
        if (fines_.at(k) == Rechazada) {
            entrada.rechazo = motivos_.at(k);
            entrada.rechazada = escritura.tarea;
            res_.noaceptadas << QStringLiteral("«%1»: %2").arg(escritura.tarea.tarea.left(80), motivos_.at(k));
            incompleta = incompleta || !escritura.nueva;
        } else {
            incompleta = true;
        }
        ronda_.final << entrada;
        ronda_.escritas << entrada;
    }
    return incompleta;
}

bool Sincronizador::escribir(const QUrl &coleccion, RondaSync &ronda, QString &error)
{
    const QByteArray diario = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    ronda.estado.diario = diario;
    Envio envio(*this, coleccion, ronda, diario, error);
    envio.enviar();
    // What the server changed and this sync did not settle is listed again.
    if (envio.dejarpendientes())
        ronda.token = ronda.estado.token;
    if (!envio.primerfallo().isEmpty()) {
        error = envio.primerfallo();
        return false;
    }
    return true;
}

ResultadoSync registrarsync(RondaSync &r, TareasLocales &locales, const QString &ficheroestado,
                            const std::function<void(const EstadoSync &)> &escritor)
{
    ResultadoSync res = r.res;
    auto fallo = [&](const QString &e) {
        res = ResultadoSync();
        res.error = e;
        res.peticiones = r.res.peticiones;
        return res;
    };
    QString error;
    // This sync's lines in the journal (the state written at the end holds them).
    if (r.estado.diario.isEmpty())
        r.estado.diario = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    EstadoSync st = r.estado;
    st.entradas.clear();
    for (const EntradaSync &e : r.final)
        st.entradas << e;
    st.token = r.token;
    if (r.comprobado.isValid())
        st.comprobado = r.comprobado;
    st.recuperar = false;
    st.condetalles = true;

    if (!r.cambios.isEmpty()) {
        // Until the task file shows this sync's changes, the state on disk
        // with its journal is what stands: the entries as the server's
        // writes left them (journalled as they went), those of tasks
        // changed here found by either version, without the events new
        // here; and a last line saying that the task file is being written,
        // with the old token, so that they are listed again. A few lines,
        // whatever the size of the state.
        const bool ok = locales.aplicar(r.cambios, error, [&](const QByteArray &antes, const QByteArray &despues,
                                                              QString &e) {
            DiarioSync diario(ficheroestado, r.estado.diario);
            QHash<QString, EntradaSync> escritas;
            for (const EntradaSync &x : r.escritas)
                escritas.insert(x.href, x);
            for (auto it = r.cambiadas.cbegin(); it != r.cambiadas.cend(); ++it) {
                EntradaSync x = r.estado.entradas.at(it.key());
                if (escritas.contains(x.href))
                    x = escritas.take(x.href);
                if (!x.otras.contains(*it))
                    x.otras << *it;
                if (!diario.poner(x, e))
                    return false;
            }
            for (const EntradaSync &x : std::as_const(escritas))
                if (!diario.poner(x, e))
                    return false;
            return diario.pendiente(antes, despues, r.estado.token, e);
        });
        if (!ok)
            return fallo(error);  // nothing changed here; the journal says what the server has
    }
    st.diario = r.estado.diario;
    // An idle sync writes nothing; one that changed a few events, a line
    // saying what (the state is written whole once the journal grows).
    if (!r.cambios.isEmpty() || !(st == r.estado) || !QFile::exists(ficheroestado)) {
        QSet<QString> tocadas;
        for (const EscrituraSync &w : std::as_const(r.escrituras)) {
            tocadas.insert(w.entrada.href);
            if (!w.antes.href.isEmpty())
                tocadas.insert(w.antes.href);
        }
        for (const EntradaSync &x : std::as_const(r.escritas))
            tocadas.insert(x.href);
        for (const QString &h : std::as_const(r.quitadas))
            tocadas.insert(h);
        for (auto it = r.cambiadas.cbegin(); it != r.cambiadas.cend(); ++it)
            tocadas.insert(r.estado.entradas.at(it.key()).href);
        if (r.inicial && anotarfin(ficheroestado, *r.inicial, st, tocadas, error)) {
            // Done: the line is on disk.
        } else if (!error.isEmpty()) {
            return fallo(error);
        } else if (escritor) {
            escritor(st);  // off this thread
        } else if (!guardarestado(ficheroestado, st, error)) {
            return fallo(error);
        }
    }
    res.ok = r.res.error.isEmpty();
    return res;
}
