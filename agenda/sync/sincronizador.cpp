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

bool Sincronizador::listar(const QUrl &coleccion, RondaSync &r, QString &error)
{
    EstadoSync &st = r.estado;
    if (!st.conocido) {
        CalendarioCalDav c;
        if (!cliente_.propiedades(coleccion, c, error))
            return false;
        st.sincronizable = c.sincronizable;
        st.conocido = true;
    }
    QList<RecursoCalDav> lista;
    bool completa = true;
    // The server forgot what its token named (a calendar made again at the
    // same address): what it lacks was lost there, not deleted by anyone it
    // told us of. So is what a whole listing compared once a day lacks.
    bool perdidos = false;
    // Once a day, also the whole listing.
    QList<RecursoCalDav> todo;
    bool contodo = false;
    if (st.sincronizable && usartoken_) {
        auto c = cliente_.cambios(coleccion, st.token, lista, r.token, error);
        completa = st.token.isEmpty();
        // A token refused (or answered with a server error, as Xandikos
        // does), or a new token with nothing changed: the server does not
        // know ours.
        const bool olvidado = !st.token.isEmpty()
                              && (c == ClienteCalDav::Cambios::TokenCaducado
                                  || (c == ClienteCalDav::Cambios::Error && cliente_.ultimoestado() == 500)
                                  || (c == ClienteCalDav::Cambios::Hechos && lista.isEmpty() && r.token != st.token));
        qCDebug(lcSync) << "token" << st.token << "->" << r.token << "cambios" << lista.size() << int(c) << olvidado;
        const bool diaria = !completa && (!st.comprobado.isValid() || st.comprobado < ahora_.date());
        if (olvidado || (diaria && c == ClienteCalDav::Cambios::Hechos)) {
            QString otro;
            QByteArray token;
            if (cliente_.cambios(coleccion, {}, todo, token, otro) == ClienteCalDav::Cambios::Hechos) {
                contodo = true;
                if (olvidado) {
                    c = ClienteCalDav::Cambios::Hechos;
                    error.clear();
                    lista = todo;
                    r.token = token;
                    completa = perdidos = true;
                }
            } else if (olvidado && c == ClienteCalDav::Cambios::Hechos) {
                error = otro;
                return false;
            }
        }
        if (c != ClienteCalDav::Cambios::Hechos)
            return false;
    } else if (!cliente_.etags(coleccion, lista, error)) {
        return false;
    }
    if (completa || contodo)
        r.comprobado = ahora_.date();
    // The whole listing beside the changes: what changed unsaid is read, and
    // what is missing unsaid was lost.
    QSet<QString> entodo;
    if (contodo && !perdidos) {
        QSet<QString> enlista;
        for (const RecursoCalDav &x : std::as_const(lista))
            enlista.insert(clavehref(x.href));
        for (const RecursoCalDav &x : std::as_const(todo)) {
            const QString k = clavehref(x.href);
            entodo.insert(k);
            if (!enlista.contains(k))
                lista << x;
        }
    }

    QHash<QString, int> porhref;
    for (int i = 0; i < st.entradas.size(); ++i)
        porhref.insert(clavehref(st.entradas.at(i).href), i);
    r.servidor = QVector<EnServidor>(st.entradas.size());
    QStringList aleer;
    QSet<QString> vistos;
    for (const RecursoCalDav &x : lista) {
        const QString k = clavehref(x.href);
        vistos.insert(k);
        const auto it = porhref.constFind(k);
        if (x.borrado) {
            if (it != porhref.cend())
                r.servidor[*it].estado = EnServidor::Borrado;
        } else if (it == porhref.cend() || st.entradas.at(*it).etag.isEmpty() || st.entradas.at(*it).etag != x.etag) {
            aleer << x.href;
        }
    }
    for (int i = 0; i < st.entradas.size(); ++i) {
        if (vistos.contains(clavehref(st.entradas.at(i).href)))
            continue;
        // A write of ours the server never confirmed is simply not there; an
        // event absent from a complete listing is gone (or lost there).
        if (st.entradas.at(i).etag.isEmpty()) {
            r.servidor[i].estado = EnServidor::Ausente;
        } else if (perdidos) {
            r.servidor[i].estado = EnServidor::Perdido;
        } else if (completa) {
            r.servidor[i].estado = EnServidor::Borrado;
        }
    }
    if (contodo && !perdidos)
        for (int i = 0; i < st.entradas.size(); ++i)
            if (r.servidor.at(i).estado == EnServidor::Igual && !st.entradas.at(i).etag.isEmpty()
                && !entodo.contains(clavehref(st.entradas.at(i).href)))
                r.servidor[i].estado = EnServidor::Perdido;
    aleer.removeDuplicates();
    if (st.entradas.size() + aleer.size() > kMaxEventos) {
        error = QStringLiteral("El calendario tiene más de %1 eventos: no caben en la agenda.").arg(kMaxEventos);
        return false;
    }
    QList<RecursoCalDav> leidos;
    if (!aleer.isEmpty() && !cliente_.leer(coleccion, aleer, leidos, error))
        return false;
    for (const RecursoCalDav &x : leidos) {
        const auto it = porhref.constFind(clavehref(x.href));
        if (x.norecibido) {
            ++r.res.norecibidas;
            if (it != porhref.cend())
                r.servidor[*it].estado = EnServidor::NoRecibido;
            continue;
        }
        Evento ev;
        const bool legible = leerevento(x.datos, ev, anoactual());
        if (legible && !ev.exacto)
            ++r.res.inexactas;
        if (it != porhref.cend())
            r.servidor[*it] = EnServidor{EnServidor::Cambiado, x.etag, x.datos, ev, legible};
        else
            r.nuevos << EventoNuevo{x.href, x.etag, x.datos, ev, legible};
    }
    // What was not given is listed again next time: the token stays.
    if (r.res.norecibidas || !(st.sincronizable && usartoken_))
        r.token = r.res.norecibidas && st.sincronizable && usartoken_ ? st.token : QByteArray();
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

void Sincronizador::decidir(RondaSync &r) const
{
    const EstadoSync &st = r.estado;
    ResultadoSync &res = r.res;
    const QString col = st.coleccion;
    auto nuevaentrada = [&] {
        EntradaSync e;
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.uid = id.toLatin1() + "@brunavelo";
        e.href = col + id + QStringLiteral(".ics");
        return e;
    };
    // A write; none when the server refused this very task before (it goes
    // again once it changes).
    auto poner = [&](const EntradaSync &antes, const EntradaSync &e, const Taviso &t, const QByteArray &baseics,
                     const Taviso &base, const QByteArray &etag, IdLocal id, const Taviso &aqui) -> int {
        if (!antes.rechazo.isEmpty() && equivalentes(t, antes.rechazada)) {
            ++res.sinaceptar;
            r.final << antes;
            return -1;
        }
        EscrituraSync w{EscrituraSync::Poner, e, t, baseics, base, etag};
        w.antes = antes;
        w.nueva = antes.href.isEmpty();
        w.id = id;
        w.aqui = aqui;
        w.base = antes.tarea;
        r.escrituras << w;
        return int(r.escrituras.size() - 1);
    };
    auto borrar = [&](const EntradaSync &antes, const EntradaSync &e, const QByteArray &etag) {
        EscrituraSync w{EscrituraSync::Borrar, e, {}, {}, {}, etag};
        w.antes = antes;
        w.nueva = false;
        r.escrituras << w;
    };
    // The server's side of a conflict, as an event (and task) of its own,
    // once write tras has gone. One already waiting for the same text is
    // that copy (a sync stopped before it was written here).
    auto copia = [&](const Taviso &alli, int tras) {
        Taviso t = alli;
        t.tarea = copiaconflicto(alli.tarea);
        ++res.conflictos;
        for (const EntradaSync &x : st.entradas)
            if (x.faltaaqui && equivalentes(x.tarea, t))
                return;
        if (tras < 0)
            return;  // nothing is written over the server's side
        EntradaSync c = nuevaentrada();
        c.faltaaqui = true;
        c.tarea = t;
        EscrituraSync w{EscrituraSync::Poner, c, t, {}, {}, {}};
        w.tras = tras;
        r.escrituras << w;
    };

    // Events the server lost, or that someone deleted without the server
    // saying so: sent again, unless they are many (then, as any large
    // deletion, the user is asked: deleted here, or sent again).
    int perdidas = 0;
    for (int i = 0; i < st.entradas.size(); ++i)
        if (r.servidor.at(i).estado == EnServidor::Perdido && r.pareja.at(i) >= 0)
            ++perdidas;
    const bool muchasperdidas = !reenviar_ && demasiadasbajas(perdidas, int(r.locales.size()));
    if (muchasperdidas)
        res.perdidas = perdidas;
    for (int i = 0; i < st.entradas.size(); ++i) {
        EntradaSync e = st.entradas.at(i);
        EnServidor s = r.servidor.at(i);
        if (s.estado == EnServidor::Perdido)
            s.estado = muchasperdidas ? EnServidor::Borrado : EnServidor::Ausente;
        if (e.oculto || (s.estado == EnServidor::Cambiado && !s.legible)) {
            // What the agenda cannot show is followed, never touched.
            if (s.estado == EnServidor::Borrado || s.estado == EnServidor::Ausente)
                continue;
            if (s.estado == EnServidor::Cambiado) {
                e.etag = s.etag;
                e.ics = s.ics;
                e.oculto = true;
                e.tarea = Taviso();
                e.otras.clear();
                e.atrasadas.clear();
            }
            r.final << e;
            continue;
        }
        const int p = r.pareja.at(i);
        const IdLocal id = p >= 0 ? r.locales.at(p).id : 0;
        const Taviso *L = p >= 0 ? &r.locales.at(p).tarea : nullptr;
        const Taviso *S = s.estado == EnServidor::Igual ? &e.tarea : s.estado == EnServidor::Cambiado ? &s.ev.tarea : nullptr;
        // The server's event with what it is now.
        auto alservidor = [&](EntradaSync x) {
            if (s.estado == EnServidor::Cambiado) {
                x.etag = s.etag;
                x.ics = s.ics;
                x.uid = s.ev.uid;
                x.tarea = s.ev.tarea;
            }
            x.otras.clear();
            x.atrasadas.clear();
            x.faltaaqui = false;
            x.rechazo.clear();
            x.rechazada = Taviso();
            return x;
        };
        // The task here behind a version we sent that the server holds (a
        // merge that did not reach the task file): it takes that version.
        if (L && S
            && std::any_of(e.atrasadas.cbegin(), e.atrasadas.cend(),
                           [&](const Atrasada &a) { return a.aqui == *L && equivalentes(a.en, *S); })) {
            if (*L != *S) {
                r.cambios << CambioLocal{CambioLocal::Cambio, id, *L, *S};
                ++res.recibidas;
                r.cambiadas.insert(i, *S);
            }
            r.final << alservidor(e);
            continue;
        }
        // The server's side of a conflict that is not a task here yet.
        if (!L && e.faltaaqui) {
            switch (s.estado) {
            case EnServidor::NoRecibido:
                r.final << e;
                break;
            case EnServidor::Borrado:
                break;  // deleted there since: gone on both sides
            case EnServidor::Ausente:
                r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, e.tarea};
                ++res.recibidas;
                if (leerfecha(e.tarea.fecha, anoactual()).isValid()) {
                    EntradaSync n = e;
                    n.faltaaqui = false;
                    poner(EntradaSync(), n, e.tarea, {}, {}, {}, 0, e.tarea);
                }
                break;
            case EnServidor::Igual:
            case EnServidor::Cambiado:
                r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, *S};
                ++res.recibidas;
                r.final << alservidor(e);
                break;
            }
            continue;
        }
        e.faltaaqui = false;
        const bool cambiada = L && *L != e.tarea;
        qCDebug(lcSync) << "entrada" << e.tarea.tarea << "etag" << e.etag << "servidor" << s.estado << "local"
                        << (L ? L->tarea : QStringLiteral("-")) << "otras" << e.otras.size();
        // A version of ours that the server now confirms is no change of its.
        const bool nuestra = s.estado == EnServidor::Cambiado
                             && (equivalentes(s.ev.tarea, e.tarea)
                                 || std::any_of(e.otras.cbegin(), e.otras.cend(),
                                                [&](const Taviso &o) { return equivalentes(s.ev.tarea, o); }));
        switch (s.estado) {
        case EnServidor::NoRecibido:
            // Nothing is known of it this time: it stays as it was, on both sides.
            r.final << e;
            break;
        case EnServidor::Ausente:
            // Our write never arrived, or the server lost the event: send
            // the task again (over the event as it was), or forget it.
            if (L && !e.etag.isEmpty()) {
                ++res.recuperadas;
                res.comprobado = true;
                EntradaSync antes = e;
                antes.etag.clear();
                poner(antes, e, *L, e.ics, e.tarea, {}, id, *L);
            } else if (L) {
                EntradaSync n = e;
                n.tarea = Taviso();
                n.otras.clear();
                n.atrasadas.clear();
                poner(e, n, *L, {}, {}, {}, id, *L);
            }
            break;
        case EnServidor::Borrado:
            if (!L)
                break;  // gone on both sides
            if (!cambiada) {
                r.cambios << CambioLocal{CambioLocal::Baja, id, *L, {}};
                ++res.borradaslocales;
                break;
            }
            // Removed there, changed here: the change lives on.
            poner(e, e, *L, e.ics, e.tarea, {}, id, *L);
            break;
        case EnServidor::Igual:
            if (!L) {
                borrar(e, e, e.etag);
            } else if (cambiada) {
                poner(e, e, *L, e.ics, e.tarea, e.etag, id, *L);
            } else {
                e.otras.clear();
                e.atrasadas.clear();
                r.final << e;
            }
            break;
        case EnServidor::Cambiado: {
            EntradaSync n = alservidor(e);
            if (!L) {
                if (nuestra) {
                    // Ours, sent by a sync that stopped, and deleted here since.
                    borrar(e, n, n.etag);
                    break;
                }
                // Changed there, removed here: the change lives on.
                r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, s.ev.tarea};
                ++res.recibidas;
                r.final << n;
            } else if (!cambiada || (nuestra && equivalentes(*L, s.ev.tarea))) {
                if (!equivalentes(*L, s.ev.tarea)) {
                    r.cambios << CambioLocal{CambioLocal::Cambio, id, *L, s.ev.tarea};
                    ++res.recibidas;
                    r.cambiadas.insert(i, s.ev.tarea);
                } else {
                    n.tarea = *L;
                }
                r.final << n;
            } else if (equivalentes(*L, s.ev.tarea)) {
                // The same change on both sides.
                n.tarea = *L;
                r.final << n;
            } else if (nuestra) {
                // The server holds what we sent before; this side changed since.
                poner(e, n, *L, s.ics, s.ev.tarea, s.etag, id, *L);
            } else if (Taviso junta; fundir(e.tarea, *L, s.ev.tarea, junta)) {
                // Each side changed other fields: one task with both changes,
                // here and there (here once the server has it).
                if (equivalentes(junta, s.ev.tarea)) {
                    r.cambios << CambioLocal{CambioLocal::Cambio, id, *L, junta};
                    ++res.recibidas;
                    r.cambiadas.insert(i, junta);
                    r.final << n;
                } else {
                    poner(e, n, junta, s.ics, s.ev.tarea, s.etag, id, *L);
                }
            } else {
                // The same field changed on both sides: this side's version
                // goes to the server, the server's stays as a copy.
                copia(s.ev.tarea, poner(e, n, *L, s.ics, s.ev.tarea, s.etag, id, *L));
            }
            break;
        }
        }
    }

    // Events new on the server. On a first sync (or recovering one that
    // stopped while writing the tasks here) a task of the same content not
    // yet synced is that event; otherwise each is a task of its own.
    QHash<QString, QList<int>> sinpareja;
    if (r.primera && !r.nuevos.isEmpty())
        for (int j = 0; j < r.locales.size(); ++j)
            if (!r.usada.at(j))
                sinpareja[clave(normal(r.locales.at(j).tarea))] << j;
    for (const EventoNuevo &n : r.nuevos) {
        EntradaSync e;
        e.href = n.href;
        e.etag = n.etag;
        e.ics = n.ics;
        if (!n.legible) {
            e.oculto = true;
            r.final << e;
            continue;
        }
        e.uid = n.ev.uid;
        e.tarea = n.ev.tarea;
        int igual = -1;
        QList<int> &iguales = sinpareja[clave(normal(n.ev.tarea))];
        while (igual < 0 && !iguales.isEmpty()) {
            igual = iguales.takeFirst();
            if (r.usada.at(igual))
                igual = -1;
        }
        qCDebug(lcSync) << "nuevo" << n.href << n.ev.tarea.tarea << (igual >= 0 ? "emparejado" : "alta");
        if (igual >= 0) {
            r.usada[igual] = true;
            e.tarea = r.locales.at(igual).tarea;
        } else {
            r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, n.ev.tarea};
            ++res.recibidas;
        }
        r.final << e;
    }

    // Tasks new here.
    for (int j = 0; j < r.locales.size(); ++j) {
        if (r.usada.at(j))
            continue;
        const Taviso &t = r.locales.at(j).tarea;
        const IdLocal id = r.locales.at(j).id;
        if (!leerfecha(t.fecha, anoactual()).isValid()) {
            ++res.sinfecha;
            continue;
        }
        // One whose event a sync deleted (the deletion undone here since):
        // that event again, its UID and address (If-None-Match: never over
        // another's).
        QVector<EntradaSync> &borradas = r.estado.borradas;
        const auto vuelve = std::find_if(borradas.crbegin(), borradas.crend(),
                                         [&](const EntradaSync &b) { return b.tarea == t; });
        if (vuelve != borradas.crend()) {
            EntradaSync e = *vuelve;
            borradas.erase(std::next(vuelve).base());
            // Written over the event as it was: what the agenda does not show comes back too.
            const Taviso base = e.tarea;
            const QByteArray ics = e.ics;
            e.tarea = Taviso();
            e.ics.clear();
            poner(EntradaSync(), e, t, ics, base, {}, id, t);
            continue;
        }
        poner(EntradaSync(), nuevaentrada(), t, {}, {}, {}, id, t);
    }
}

bool Sincronizador::escribir(const QUrl &coleccion, RondaSync &r, QString &error)
{
    ResultadoSync &res = r.res;
    const QByteArray idd = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    r.estado.diario = idd;
    DiarioSync diario(ficheroestado_, idd);
    enum Fin { Pendiente, Hecha, Fallida, Rechazada };
    QVector<EscrituraSync> &ws = r.escrituras;
    QVector<Fin> fin(ws.size(), Pendiente);
    QVector<QString> motivos(ws.size());
    QString primero;  // the failure that stops the sync
    bool parar = false;
    int hechos = 0;
    QList<int> repetir;  // 412s, each redone alone

    auto fallar = [&](int k, const QString &e) {
        fin[k] = Fallida;
        if (primero.isEmpty())
            primero = e.isEmpty() ? QStringLiteral("La sincronización falló.") : e;
        parar = true;
        return false;
    };
    // Journalled before it goes: a sync stopped now finds the task by what
    // it sends, and knows that the task here is behind a merged version.
    auto anunciada = [&](const EscrituraSync &w) {
        if (w.nueva) {
            EntradaSync a = w.entrada;
            a.etag.clear();
            if (a.tarea == Taviso() || !w.entrada.faltaaqui)
                a.tarea = w.tarea;
            a.otras.clear();
            a.atrasadas.clear();
            return a;
        }
        EntradaSync a = w.antes;
        for (const Taviso &t : {w.aqui, w.tarea})
            if (t != a.tarea && !a.otras.contains(t) && (w.id || t == w.tarea))
                a.otras << t;
        if (w.id && w.aqui != w.tarea)
            a.atrasadas << Atrasada{w.aqui, w.tarea};
        return a;
    };
    auto anunciar = [&](int k) {
        QString e;
        bool ok = diario.poner(anunciada(ws.at(k)), e);
        // The copies of a conflict first: once the server's side is
        // written over, they are all that keeps it.
        for (qsizetype c = 0; ok && c < ws.size(); ++c)
            if (ws.at(c).tras == k)
                ok = diario.poner(anunciada(ws.at(c)), e);
        if (!ok) {
            error = e;
            fallar(k, e);
        }
        return ok;
    };
    // What a confirmed write leaves, in the journal and the state.
    auto borrada = [&](int k, bool nuestra) {
        const EntradaSync &e = ws.at(k).entrada;
        fin[k] = Hecha;
        if (nuestra)
            ++res.borradasservidor;
        r.quitadas << e.href;
        if (!e.oculto) {
            EntradaSync b = e;
            b.etag.clear();
            b.otras.clear();
            b.atrasadas.clear();
            r.estado.borradas << b;
            if (r.estado.borradas.size() > kMaxBorradas)
                r.estado.borradas.remove(0, r.estado.borradas.size() - kMaxBorradas);
        }
        QString err;
        return diario.quitar(e.href, err) || fallar(k, err);
    };
    auto puesta = [&](int k, const QByteArray &etag, const QByteArray &ics, bool enviada) {
        const EscrituraSync &w = ws.at(k);
        fin[k] = Hecha;
        EntradaSync e = w.entrada;
        e.etag = etag;  // one the server did not give is asked for again next time
        e.ics = ics;
        e.tarea = w.tarea;
        e.otras.clear();
        e.atrasadas.clear();
        e.oculto = false;
        e.rechazo.clear();
        e.rechazada = Taviso();
        if (enviada)
            ++res.enviadas;
        // Until the task file has it: the task here is behind.
        EntradaSync escrita = e;
        if (w.id && w.aqui != w.tarea)
            escrita.atrasadas << Atrasada{w.aqui, w.tarea};
        // The task here takes what was written (a merge), and a conflict's
        // copies become tasks here.
        if (w.id && w.aqui != w.tarea) {
            r.cambios << CambioLocal{CambioLocal::Cambio, w.id, w.aqui, w.tarea};
            ++res.recibidas;
        }
        if (w.tras >= 0) {
            r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, w.tarea};
            e.faltaaqui = false;
        }
        r.final << e;
        r.escritas << escrita;
        QString err;
        return diario.poner(escrita, err) || fallar(k, err);
    };
    auto icsde = [&](const EscrituraSync &w) {
        QByteArray ics = w.baseics.isEmpty() ? QByteArray() : cambiarevento(w.baseics, w.basetarea, w.tarea, anoactual(), ahora_);
        if (ics.isEmpty())
            ics = eventotarea(w.tarea, w.entrada.uid, anoactual(), ahora_);
        return ics;
    };
    auto peticion = [&](int k, QByteArray *ics) -> PeticionCalDav {
        const EscrituraSync &w = ws.at(k);
        if (w.tipo == EscrituraSync::Borrar)
            return ClienteCalDav::borrado(QUrl(w.entrada.href), w.etag);
        *ics = icsde(w);
        if (ics->isEmpty()) {
            fallar(k, QStringLiteral("La tarea «%1» no tiene una fecha válida.").arg(w.tarea.tarea.left(80)));
            return {};
        }
        if (!anunciar(k))
            return {};
        return ClienteCalDav::puesta(QUrl(w.entrada.href), *ics, w.etag);
    };
    // One answer: done, refused (this event only), again alone (412) or
    // the end of the sync.
    auto respuesta = [&](int k, const RespuestaCalDav &x, const QByteArray &ics) {
        const EscrituraSync &w = ws.at(k);
        emit progreso(++hechos, int(ws.size()));
        if (fin.at(k) != Pendiente || (x.estado == 0 && x.error == QLatin1String("No se ha enviado.")))
            return;
        if (w.tipo == EscrituraSync::Borrar && (x.ok() || x.estado == 404))
            borrada(k, true);
        else if (w.tipo == EscrituraSync::Poner && x.ok())
            puesta(k, x.etag, ics, true);
        else if (x.estado == 412)
            repetir << k;
        else if (x.rechazada()) {
            fin[k] = Rechazada;
            motivos[k] = x.motivo.isEmpty() ? QStringLiteral("error %1").arg(x.estado) : x.motivo;
        } else {
            fallar(k, x.error.isEmpty() ? QStringLiteral("El servidor respondió %1 al %2 un evento.")
                                              .arg(x.estado)
                                              .arg(w.tipo == EscrituraSync::Borrar ? QStringLiteral("borrar")
                                                                                   : QStringLiteral("guardar"))
                                        : x.error);
        }
    };
    auto ventana = [&](const QList<int> &cuales) {
        QVector<QByteArray> icss(cuales.size());
        cliente_.enventana(int(cuales.size()), simultaneas_,
                           [&](int i) { return parar ? PeticionCalDav() : peticion(cuales.at(i), &icss[i]); },
                           [&](int i, const RespuestaCalDav &x) { respuesta(cuales.at(i), x, icss.at(i)); });
    };

    // Reads one event again after a 412; borrado when it is not given.
    struct Releido {
        RecursoCalDav x;
        Evento ev;
        bool legible = false;
    };
    auto releer = [&](const QString &href, Releido &l) {
        QList<RecursoCalDav> lista;
        QString e;
        if (!cliente_.leer(coleccion, {href}, lista, e)) {
            error = e;
            return false;
        }
        l.x = lista.isEmpty() ? RecursoCalDav{href, {}, {}, true, false} : lista.first();
        l.x.borrado = l.x.borrado || l.x.norecibido;
        l.legible = !l.x.borrado && leerevento(l.x.datos, l.ev, anoactual());
        return true;
    };
    // A write the server answered 412 (the event changed there since it
    // was read): read again and decided again, as decidir does, until it
    // goes or kIntentos times.
    auto otravez = [&](int k) {
        for (int intento = 0; intento < kIntentos && !parar; ++intento) {
            EscrituraSync &w = ws[k];
            Releido ahora;
            if (!releer(w.entrada.href, ahora))
                return fallar(k, error);
            if (w.tipo == EscrituraSync::Borrar) {
                if (ahora.x.borrado)
                    return borrada(k, false);  // gone already, by someone else
                if (ahora.legible) {
                    // Changed there, removed here: the change lives on.
                    fin[k] = Hecha;
                    EntradaSync n = w.entrada;
                    n.etag = ahora.x.etag;
                    n.ics = ahora.x.datos;
                    n.tarea = ahora.ev.tarea;
                    n.otras.clear();
                    n.atrasadas.clear();
                    r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, n.tarea};
                    ++res.recibidas;
                    r.final << n;
                    n.faltaaqui = true;  // until the task file has it
                    r.escritas << n;
                    return true;
                }
                w.etag = ahora.x.etag;
            } else {
                const Taviso &alli = ahora.ev.tarea;
                if (ahora.x.borrado) {
                    w.etag.clear();
                } else if (!ahora.legible) {
                    return fallar(k, QStringLiteral("El servidor tiene en %1 algo que no es un evento.").arg(w.entrada.href));
                } else if (equivalentes(alli, w.tarea)) {
                    return puesta(k, ahora.x.etag, ahora.x.datos, false);
                } else {
                    Taviso junta;
                    const Taviso mia = w.tarea;
                    if (!fundir(w.base, mia, alli, junta)) {
                        // The same field changed on both sides: the server's
                        // side as a copy, written once this write is.
                        ++res.conflictos;
                        EscrituraSync c;
                        c.entrada.href = r.estado.coleccion + QUuid::createUuid().toString(QUuid::WithoutBraces)
                                         + QStringLiteral(".ics");
                        c.entrada.uid = QUrl(c.entrada.href).fileName().chopped(4).toLatin1() + "@brunavelo";
                        c.entrada.faltaaqui = true;
                        c.tarea = alli;
                        c.tarea.tarea = copiaconflicto(alli.tarea);
                        c.entrada.tarea = c.tarea;
                        c.tras = k;
                        ws << c;
                        fin << Pendiente;
                        motivos << QString();
                        junta = mia;
                    }
                    EscrituraSync &v = ws[k];
                    v.tarea = junta;
                    v.baseics = ahora.x.datos;
                    v.basetarea = alli;
                    v.etag = ahora.x.etag;
                    v.base = alli;  // what both sides hold now, for the next 412
                }
            }
            QByteArray ics;
            const PeticionCalDav p = peticion(k, &ics);
            if (p.verbo.isEmpty())
                return false;
            const RespuestaCalDav x = cliente_.pedirvarias({p}).first();
            if (x.estado != 412) {
                --hechos;
                respuesta(k, x, ics);
                return fin.at(k) == Hecha;
            }
        }
        if (!parar)
            fallar(k, QStringLiteral("El evento %1 cambia en el servidor sin parar; se reintentará.").arg(ws.at(k).entrada.href));
        return false;
    };

    // The writes, a few on their way at a time; then each 412 alone; then
    // the copies of conflicts whose write went.
    QList<int> primeras;
    for (int k = 0; k < ws.size(); ++k)
        if (ws.at(k).tras < 0)
            primeras << k;
    ventana(primeras);
    for (int k : std::as_const(repetir))
        if (!parar)
            otravez(k);
    QList<int> copias;
    for (int k = 0; k < ws.size(); ++k) {
        if (ws.at(k).tras < 0 || fin.at(ws.at(k).tras) != Hecha || fin.at(k) != Pendiente)
            continue;
        if (leerfecha(ws.at(k).tarea.fecha, anoactual()).isValid()) {
            copias << k;
        } else {
            // No event can hold it: a task here only.
            r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, ws.at(k).tarea};
            fin[k] = Hecha;
        }
    }
    ventana(copias);

    // What did not go stays as it was, known by what was being sent (the
    // server may have it: an answer lost on the way).
    bool incompleta = false;
    for (int k = 0; k < ws.size(); ++k) {
        const EscrituraSync &w = ws.at(k);
        if (fin.at(k) == Hecha)
            continue;
        if (w.tras >= 0) {
            if (fin.at(w.tras) != Hecha)
                continue;  // its conflict is decided again next time
            // The copy is a task here now; its event goes next time.
            r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, w.tarea};
            EntradaSync e = w.entrada;
            e.faltaaqui = false;
            e.etag.clear();
            r.final << e;
            e.faltaaqui = true;
            r.escritas << e;
            incompleta = incompleta || fin.at(k) != Rechazada;
            continue;
        }
        EntradaSync e = w.tipo == EscrituraSync::Borrar ? w.antes : anunciada(w);
        if (fin.at(k) == Rechazada) {
            e.rechazo = motivos.at(k);
            e.rechazada = w.tarea;
            res.noaceptadas << QStringLiteral("«%1»: %2").arg(w.tarea.tarea.left(80), motivos.at(k));
            incompleta = incompleta || !w.nueva;
        } else {
            incompleta = true;
        }
        r.final << e;
        r.escritas << e;
    }
    // What the server changed and this sync did not settle is listed again.
    if (incompleta)
        r.token = r.estado.token;
    if (!primero.isEmpty()) {
        error = primero;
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
