#include "agenda/sync/sincronizador.h"

#include <QFile>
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

} // namespace

bool demasiadasbajas(int n, int total)
{
    return n > 20 || (n >= 2 && 2 * n >= total);
}

QString ResultadoSync::resumen() const
{
    if (!ok)
        return error;
    QStringList p;
    if (enviadas)
        p << QStringLiteral("%1 enviadas").arg(enviadas);
    if (recibidas)
        p << QStringLiteral("%1 recibidas").arg(recibidas);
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
    return !choque;
}

bool Sincronizador::equivalentes(const Taviso &a, const Taviso &b) const
{
    return a == b || normal(a) == normal(b);
}

ResultadoSync Sincronizador::sincronizar(const QUrl &coleccion)
{
    RondaSync r;
    if (!preparar(coleccion, r))
        return r.res;
    return registrarsync(r, locales_, ficheroestado_);
}

bool Sincronizador::preparar(const QUrl &coleccionpedida, RondaSync &r)
{
    ahora_ = reloj_();
    const int p0 = cliente_.peticiones();
    QString error;
    auto fallo = [&](const QString &e) {
        const int aborrar = r.res.aborrar;
        r.res = ResultadoSync();
        r.res.error = e.isEmpty() ? QStringLiteral("La sincronización falló.") : e;
        r.res.aborrar = aborrar;
        r.res.peticiones = cliente_.peticiones() - p0;
        return false;
    };
    QUrl coleccion = coleccionpedida;
    if (!coleccion.path().endsWith(QLatin1Char('/')))
        coleccion.setPath(coleccion.path() + QLatin1Char('/'));
    const QString col = coleccion.toString(QUrl::FullyEncoded);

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
    if ((condiario || resuelto || otra) && !guardarestado(ficheroestado_, st, error))
        return fallo(error);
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
                                    "servidor. No se ha cambiado nada: confírmalo con «Sincronizar ahora».")
                         .arg(r.res.borradaslocales)
                         .arg(r.locales.size()));
    }

    // ---- write ----
    if (!escribir(coleccion, r, error))
        return fallo(error);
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
    if (st.sincronizable && usartoken_) {
        auto c = cliente_.cambios(coleccion, st.token, lista, r.token, error);
        completa = st.token.isEmpty();
        if (c == ClienteCalDav::Cambios::TokenCaducado) {
            c = cliente_.cambios(coleccion, {}, lista, r.token, error);
            completa = true;
        }
        if (c != ClienteCalDav::Cambios::Hechos)
            return false;
    } else if (!cliente_.etags(coleccion, lista, error)) {
        return false;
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
        // event absent from a complete listing is gone.
        if (st.entradas.at(i).etag.isEmpty())
            r.servidor[i].estado = EnServidor::Ausente;
        else if (completa)
            r.servidor[i].estado = EnServidor::Borrado;
    }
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
    auto poner = [&](const EntradaSync &e, const Taviso &L, const QByteArray &baseics, const Taviso &base,
                     const QByteArray &etag) {
        r.escrituras << EscrituraSync{EscrituraSync::Poner, e, L, baseics, base, etag};
    };
    auto nueva = [&](const Taviso &t) {
        EntradaSync e;
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.uid = id.toLatin1() + "@brunavelo";
        e.href = col + id + QStringLiteral(".ics");
        poner(e, t, {}, {}, {});
    };

    for (int i = 0; i < st.entradas.size(); ++i) {
        EntradaSync e = st.entradas.at(i);
        const EnServidor &s = r.servidor.at(i);
        if (e.oculto || (s.estado == EnServidor::Cambiado && !s.legible)) {
            // What the agenda cannot show is followed, never touched.
            if (s.estado == EnServidor::Borrado)
                continue;
            if (s.estado == EnServidor::Cambiado) {
                e.etag = s.etag;
                e.ics = s.ics;
                e.oculto = true;
                e.tarea = Taviso();
                e.otras.clear();
            }
            r.final << e;
            continue;
        }
        const int p = r.pareja.at(i);
        const Taviso *L = p >= 0 ? &r.locales.at(p).tarea : nullptr;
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
            // Our write never arrived: send the task again, or forget it.
            if (L)
                poner(e, *L, {}, {}, {});
            break;
        case EnServidor::Borrado:
            if (!L)
                break;  // gone on both sides
            if (!cambiada) {
                r.cambios << CambioLocal{CambioLocal::Baja, r.locales.at(p).id, *L, {}};
                ++res.borradaslocales;
                break;
            }
            // Removed there, changed here: the change lives on.
            poner(e, *L, e.ics, e.tarea, {});
            break;
        case EnServidor::Igual:
            if (!L) {
                r.escrituras << EscrituraSync{EscrituraSync::Borrar, e, {}, {}, {}, e.etag};
            } else if (cambiada) {
                poner(e, *L, e.ics, e.tarea, e.etag);
            } else {
                e.otras.clear();
                r.final << e;
            }
            break;
        case EnServidor::Cambiado: {
            EntradaSync n = e;
            n.etag = s.etag;
            n.ics = s.ics;
            n.uid = s.ev.uid;
            n.otras.clear();
            if (!L) {
                if (nuestra) {
                    // Ours, sent by a sync that stopped, and deleted here since.
                    n.tarea = s.ev.tarea;
                    r.escrituras << EscrituraSync{EscrituraSync::Borrar, n, {}, {}, {}, n.etag};
                    break;
                }
                // Changed there, removed here: the change lives on.
                r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, s.ev.tarea};
                ++res.recibidas;
                n.tarea = s.ev.tarea;
                r.final << n;
            } else if (!cambiada || (nuestra && equivalentes(*L, s.ev.tarea))) {
                n.tarea = *L;
                if (!equivalentes(*L, s.ev.tarea)) {
                    r.cambios << CambioLocal{CambioLocal::Cambio, r.locales.at(p).id, *L, s.ev.tarea};
                    ++res.recibidas;
                    n.tarea = s.ev.tarea;
                    r.cambiadas.insert(i, s.ev.tarea);
                }
                r.final << n;
            } else if (equivalentes(*L, s.ev.tarea)) {
                // The same change on both sides.
                n.tarea = *L;
                r.final << n;
            } else if (nuestra) {
                // The server holds what we sent before; this side changed since.
                poner(n, *L, s.ics, s.ev.tarea, s.etag);
            } else if (Taviso junta; fundir(e.tarea, *L, s.ev.tarea, junta)) {
                // Each side changed other fields: one task with both changes,
                // here and there.
                if (!equivalentes(*L, junta)) {
                    r.cambios << CambioLocal{CambioLocal::Cambio, r.locales.at(p).id, *L, junta};
                    ++res.recibidas;
                    r.cambiadas.insert(i, junta);
                }
                n.tarea = junta;
                if (equivalentes(junta, s.ev.tarea))
                    r.final << n;
                else
                    poner(n, junta, s.ics, s.ev.tarea, s.etag);
            } else {
                ++res.conflictos;
                r.copias << s.ev.tarea;
                poner(n, *L, s.ics, s.ev.tarea, s.etag);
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
            poner(e, t, ics, base, {});
            continue;
        }
        nueva(t);
    }

    // The server's side of each conflict, as a task of its own.
    for (const Taviso &c : r.copias) {
        Taviso t = c;
        t.tarea = copiaconflicto(c.tarea);
        r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, t};
        if (leerfecha(t.fecha, anoactual()).isValid())
            nueva(t);
    }
}

bool Sincronizador::escribir(const QUrl &coleccion, RondaSync &r, QString &error)
{
    ResultadoSync &res = r.res;
    const QByteArray id = QUuid::createUuid().toString(QUuid::Id128).toLatin1();
    r.estado.diario = id;
    DiarioSync diario(ficheroestado_, id);
    int hechos = 0;

    // Reads one event again after a 412; borrado when it is not given.
    struct Releido {
        RecursoCalDav x;
        Evento ev;
        bool legible = false;
    };
    auto releer = [&](const QString &href, Releido &r) {
        QList<RecursoCalDav> l;
        if (!cliente_.leer(coleccion, {href}, l, error))
            return false;
        r.x = l.isEmpty() ? RecursoCalDav{href, {}, {}, true, false} : l.first();
        r.x.borrado = r.x.borrado || r.x.norecibido;
        r.legible = !r.x.borrado && leerevento(r.x.datos, r.ev, anoactual());
        return true;
    };
    auto fallida = [&](const RespuestaCalDav &x, const char *que) {
        error = x.error.isEmpty() ? QStringLiteral("El servidor respondió %1 al %2 un evento.").arg(x.estado).arg(QLatin1String(que))
                                  : x.error;
        return false;
    };
    // What a confirmed write leaves, in the journal and the state.
    auto borrada = [&](const EntradaSync &e) {
        ++res.borradasservidor;
        r.quitadas << e.href;
        if (!e.oculto) {
            EntradaSync b = e;
            b.etag.clear();
            b.otras.clear();
            r.estado.borradas << b;
            if (r.estado.borradas.size() > kMaxBorradas)
                r.estado.borradas.remove(0, r.estado.borradas.size() - kMaxBorradas);
        }
        return diario.quitar(e.href, error);
    };
    auto puesta = [&](EntradaSync e, const Taviso &L, const QByteArray &etag, const QByteArray &ics, bool enviada) {
        e.etag = etag;  // one the server did not give is asked for again next time
        e.ics = ics;
        e.tarea = L;
        e.otras.clear();
        e.oculto = false;
        if (enviada)
            ++res.enviadas;
        r.final << e;
        r.escritas << e;
        return diario.poner(e, error);
    };
    // Journalled before it goes: a sync stopped now finds the task by what it sends.
    auto anunciar = [&](const EscrituraSync &w) {
        EntradaSync antes = w.entrada;
        if (antes.etag.isEmpty() && antes.tarea == Taviso())
            antes.tarea = w.tarea;
        else if (!antes.otras.contains(w.tarea) && antes.tarea != w.tarea)
            antes.otras << w.tarea;
        return diario.poner(antes, error);
    };
    auto icsde = [&](const EscrituraSync &w, const QByteArray &baseics, const Taviso &base) {
        QByteArray ics = baseics.isEmpty() ? QByteArray() : cambiarevento(baseics, base, w.tarea, anoactual(), ahora_);
        if (ics.isEmpty())
            ics = eventotarea(w.tarea, w.entrada.uid, anoactual(), ahora_);
        if (ics.isEmpty())
            error = QStringLiteral("La tarea «%1» no tiene una fecha válida.").arg(w.tarea.tarea.left(80));
        return ics;
    };

    // One write, the whole way: another write in between (412) is read, and
    // if it differs, kept as a copy.
    auto una = [&](const EscrituraSync &w) {
        const EntradaSync &e = w.entrada;
        if (w.tipo == EscrituraSync::Borrar) {
            QByteArray etag = w.etag;
            for (int intento = 0; intento < kIntentos; ++intento) {
                const RespuestaCalDav x = cliente_.borrar(QUrl(e.href), etag);
                if (x.ok() || x.estado == 404)
                    return borrada(e);
                if (x.estado != 412)
                    return fallida(x, "borrar");
                Releido ahora;
                if (!releer(e.href, ahora))
                    return false;
                if (ahora.x.borrado) {
                    // Gone already (by someone else): nothing deleted by us.
                    const bool ok = borrada(e);
                    --res.borradasservidor;
                    return ok;
                }
                if (ahora.legible) {
                    // Changed there, removed here: the change lives on.
                    EntradaSync n = e;
                    n.etag = ahora.x.etag;
                    n.ics = ahora.x.datos;
                    n.tarea = ahora.ev.tarea;
                    n.otras.clear();
                    r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, n.tarea};
                    ++res.recibidas;
                    r.final << n;
                    return true;
                }
                etag = ahora.x.etag;
            }
            error = QStringLiteral("El evento %1 cambia en el servidor sin parar; se reintentará.").arg(e.href);
            return false;
        }
        QByteArray baseics = w.baseics, etag = w.etag;
        Taviso basetarea = w.basetarea;
        if (!anunciar(w))
            return false;
        for (int intento = 0; intento < kIntentos; ++intento) {
            const QByteArray ics = icsde(w, baseics, basetarea);
            if (ics.isEmpty())
                return false;
            const RespuestaCalDav x = cliente_.poner(QUrl(e.href), ics, etag);
            if (x.ok())
                return puesta(e, w.tarea, x.etag, ics, true);
            if (x.estado != 412)
                return fallida(x, "guardar");
            // Changed (or made, or removed) on the server since we read it.
            Releido ahora;
            if (!releer(e.href, ahora))
                return false;
            const Evento &ev = ahora.ev;
            if (ahora.x.borrado) {
                etag.clear();
                continue;
            }
            if (!ahora.legible) {
                error = QStringLiteral("El servidor tiene en %1 algo que no es un evento.").arg(e.href);
                return false;
            }
            if (equivalentes(ev.tarea, w.tarea))
                return puesta(e, w.tarea, ahora.x.etag, ahora.x.datos, false);
            if (!equivalentes(ev.tarea, basetarea)) {
                // The server's side, as a task (and event) of its own.
                ++res.conflictos;
                Taviso t = ev.tarea;
                t.tarea = copiaconflicto(t.tarea);
                r.cambios << CambioLocal{CambioLocal::Alta, 0, {}, t};
                EntradaSync c;
                const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
                c.uid = id.toLatin1() + "@brunavelo";
                c.href = r.estado.coleccion + id + QStringLiteral(".ics");
                if (leerfecha(t.fecha, anoactual()).isValid())
                    r.escrituras << EscrituraSync{EscrituraSync::Poner, c, t, {}, {}, {}};
            }
            baseics = ahora.x.datos;
            basetarea = ev.tarea;
            etag = ahora.x.etag;
        }
        error = QStringLiteral("El evento %1 cambia en el servidor sin parar; se reintentará.").arg(e.href);
        return false;
    };

    // Several at a time; what does not go at once (a 412) goes the whole way alone.
    for (qsizetype n = 0; n < r.escrituras.size();) {
        const qsizetype fin = qMin(r.escrituras.size(), n + qsizetype(simultaneas_));
        const QVector<EscrituraSync> lote = r.escrituras.mid(n, fin - n);
        n = fin;
        QVector<PeticionCalDav> peticiones;
        QVector<QByteArray> icss;
        for (const EscrituraSync &w : lote) {
            if (w.tipo == EscrituraSync::Borrar) {
                peticiones << ClienteCalDav::borrado(QUrl(w.entrada.href), w.etag);
                icss << QByteArray();
                continue;
            }
            const QByteArray ics = icsde(w, w.baseics, w.basetarea);
            if (ics.isEmpty() || !anunciar(w))
                return false;
            peticiones << ClienteCalDav::puesta(QUrl(w.entrada.href), ics, w.etag);
            icss << ics;
        }
        const QVector<RespuestaCalDav> respuestas = cliente_.pedirvarias(peticiones);
        // Every write that went is recorded, also when another of the lot failed.
        QString primero;
        for (qsizetype k = 0; k < lote.size(); ++k) {
            emit progreso(++hechos, int(r.escrituras.size()));
            const EscrituraSync &w = lote.at(k);
            const RespuestaCalDav &x = respuestas.at(k);
            bool ok = true;
            if (w.tipo == EscrituraSync::Borrar && (x.ok() || x.estado == 404))
                ok = borrada(w.entrada);
            else if (w.tipo == EscrituraSync::Poner && x.ok())
                ok = puesta(w.entrada, w.tarea, x.etag, icss.at(k), true);
            else if (x.estado == 412 && primero.isEmpty())
                ok = una(w);
            else if (x.estado != 412)
                ok = fallida(x, w.tipo == EscrituraSync::Borrar ? "borrar" : "guardar");
            if (!ok && primero.isEmpty())
                primero = error;
        }
        if (!primero.isEmpty()) {
            error = primero;
            return false;
        }
    }
    return true;
}

ResultadoSync registrarsync(RondaSync &r, TareasLocales &locales, const QString &ficheroestado)
{
    ResultadoSync res = r.res;
    auto fallo = [&](const QString &e) {
        res = ResultadoSync();
        res.error = e;
        res.peticiones = r.res.peticiones;
        return res;
    };
    QString error;
    EstadoSync st = r.estado;
    st.entradas.clear();
    for (const EntradaSync &e : r.final)
        st.entradas << e;
    st.token = r.token;
    st.recuperar = false;
    st.condetalles = true;

    if (!r.cambios.isEmpty()) {
        // Until the task file shows this sync's changes: the entries as the
        // server's writes left them, those of tasks changed here as they
        // were (found by either version of their task), without the events
        // new here; and the old token, so that they are listed again.
        EstadoSync pendiente = st;
        QSet<QString> quitadas(r.quitadas.cbegin(), r.quitadas.cend());
        QHash<QString, EntradaSync> escritas;
        for (const EntradaSync &e : r.escritas)
            escritas.insert(e.href, e);
        for (qsizetype i = 0; i < r.estado.entradas.size(); ++i) {
            EntradaSync e = r.estado.entradas.at(i);
            if (quitadas.contains(e.href))
                continue;
            if (escritas.contains(e.href))
                e = escritas.take(e.href);
            if (r.cambiadas.contains(i) && !e.otras.contains(r.cambiadas.value(i)))
                e.otras << r.cambiadas.value(i);
            pendiente.previas << e;
        }
        for (const EntradaSync &e : std::as_const(escritas))
            pendiente.previas << e;
        pendiente.tokenprevio = r.estado.token;
        const bool ok = locales.aplicar(r.cambios, error, [&](const QByteArray &antes, const QByteArray &despues,
                                                              QString &e) {
            pendiente.huellaantes = antes;
            pendiente.huelladespues = despues;
            return guardarestado(ficheroestado, pendiente, e);
        });
        if (!ok) {
            // Nothing changed here: the state as the server's writes left it.
            EstadoSync atras = pendiente;
            atras.entradas = pendiente.previas;
            atras.token = pendiente.tokenprevio;
            atras.huellaantes.clear();
            atras.huelladespues.clear();
            atras.previas.clear();
            atras.tokenprevio.clear();
            atras.condetalles = r.estado.condetalles;  // what an older state brings is brought again
            QString e2;
            guardarestado(ficheroestado, atras, e2);
            return fallo(error);
        }
    }
    // An idle sync writes nothing.
    if (!(st == r.estado && QFile::exists(ficheroestado) && !QFile::exists(diariode(ficheroestado)))
        && !guardarestado(ficheroestado, st, error))
        return fallo(error);
    res.ok = true;
    return res;
}
