#include "agenda/sync/sincronizador.h"

#include "agenda/ical/evento.h"

#include <QFile>
#include <QHash>
#include <QSet>
#include <QUuid>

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
    return p.isEmpty() ? QStringLiteral("Sincronizado: sin cambios.")
                       : QStringLiteral("Sincronizado: ") + p.join(QStringLiteral(", ")) + QLatin1Char('.');
}

Sincronizador::Sincronizador(ClienteCalDav &cliente, TareasLocales &locales, const QString &ficheroestado,
                             std::function<QDateTime()> reloj, QObject *parent)
    : QObject(parent), cliente_(cliente), locales_(locales), ficheroestado_(ficheroestado), reloj_(std::move(reloj))
{
}

ResultadoSync Sincronizador::sincronizar(const QUrl &coleccionpedida)
{
    ResultadoSync res;
    const int p0 = cliente_.peticiones();
    QString error;
    auto fallo = [&](const QString &e) {
        res = ResultadoSync();
        res.error = e.isEmpty() ? QStringLiteral("La sincronización falló.") : e;
        res.peticiones = cliente_.peticiones() - p0;
        return res;
    };
    QUrl coleccion = coleccionpedida;
    if (!coleccion.path().endsWith(QLatin1Char('/')))
        coleccion.setPath(coleccion.path() + QLatin1Char('/'));
    const QString col = coleccion.toString(QUrl::FullyEncoded);
    const QDateTime ahora = reloj_();
    const int anoactual = ahora.date().year();

    // The task as an event gives it back: what both sides can agree on.
    auto normal = [&](const Taviso &t) {
        Evento e;
        const QByteArray ics = eventotarea(t, "a", anoactual, ahora);
        return !ics.isEmpty() && leerevento(ics, e) ? e.tarea : t;
    };
    auto equivalentes = [&](const Taviso &a, const Taviso &b) { return a == b || normal(a) == normal(b); };

    EstadoSync st;
    if (!cargarestado(ficheroestado_, st, error))
        return fallo(error);
    const EstadoSync leido = st;
    if (st.coleccion != col) {
        st = EstadoSync();  // another calendar: nothing of the old one counts
        st.coleccion = col;
    }
    QVector<TareaLocal> locales;
    if (!locales_.leer(locales, error))
        return fallo(error);

    // ---- what changed on the server ----
    if (!st.conocido) {
        CalendarioCalDav c;
        if (!cliente_.propiedades(coleccion, c, error))
            return fallo(error);
        st.sincronizable = c.sincronizable;
        st.conocido = true;
    }
    QList<RecursoCalDav> lista;
    bool completa = true;
    QByteArray token;
    if (st.sincronizable && usartoken_) {
        auto r = cliente_.cambios(coleccion, st.token, lista, token, error);
        completa = st.token.isEmpty();
        if (r == ClienteCalDav::Cambios::TokenCaducado) {
            r = cliente_.cambios(coleccion, {}, lista, token, error);
            completa = true;
        }
        if (r != ClienteCalDav::Cambios::Hechos)
            return fallo(error);
    } else if (!cliente_.etags(coleccion, lista, error)) {
        return fallo(error);
    }

    struct Servidor {
        enum Estado { Igual, Cambiado, Borrado } estado = Igual;
        QByteArray etag, ics;
        Evento ev;
        bool legible = false;
    };
    QHash<QString, int> porhref;
    for (int i = 0; i < st.entradas.size(); ++i)
        porhref.insert(st.entradas.at(i).href, i);
    QVector<Servidor> srv(st.entradas.size());
    QStringList aleer;
    QSet<QString> vistos;
    for (const RecursoCalDav &r : lista) {
        vistos.insert(r.href);
        const auto it = porhref.constFind(r.href);
        if (r.borrado) {
            if (it != porhref.cend())
                srv[*it].estado = Servidor::Borrado;
        } else if (it == porhref.cend() || st.entradas.at(*it).etag.isEmpty() || st.entradas.at(*it).etag != r.etag) {
            aleer << r.href;
        }
    }
    if (completa)
        for (int i = 0; i < st.entradas.size(); ++i)
            if (!vistos.contains(st.entradas.at(i).href))
                srv[i].estado = Servidor::Borrado;
    aleer.removeDuplicates();
    if (st.entradas.size() + aleer.size() > kMaxEventos)
        return fallo(QStringLiteral("El calendario tiene más de %1 eventos: no caben en la agenda.").arg(kMaxEventos));
    QList<RecursoCalDav> leidos;
    if (!aleer.isEmpty() && !cliente_.leer(coleccion, aleer, leidos, error))
        return fallo(error);
    struct Nuevo {
        QString href;
        QByteArray etag, ics;
        Evento ev;
        bool legible = false;
    };
    QVector<Nuevo> nuevos;
    for (const RecursoCalDav &r : leidos) {
        const auto it = porhref.constFind(r.href);
        if (r.borrado) {
            if (it != porhref.cend())
                srv[*it].estado = Servidor::Borrado;
            continue;
        }
        Evento ev;
        const bool legible = leerevento(r.datos, ev);
        if (legible && !ev.exacto)
            ++res.inexactas;
        if (it != porhref.cend())
            srv[*it] = Servidor{Servidor::Cambiado, r.etag, r.datos, ev, legible};
        else
            nuevos << Nuevo{r.href, r.etag, r.datos, ev, legible};
    }
    if (alpaso)
        alpaso(QStringLiteral("leido"));

    // ---- which local task each synced event is ----
    // The tasks have no identity of their own: the same content as last
    // synced is the same task; then the same text (its date or flags were
    // changed); then the same date, time and rule (its text was).
    auto fuera = [&](int i) {
        return st.entradas.at(i).oculto || (srv.at(i).estado == Servidor::Cambiado && !srv.at(i).legible);
    };
    QVector<int> pareja(st.entradas.size(), -1);
    QVector<bool> usada(locales.size(), false);
    auto emparejar = [&](const std::function<QString(const Taviso &)> &k) {
        QHash<QString, QList<int>> libres;
        for (int j = locales.size() - 1; j >= 0; --j)
            if (!usada.at(j))
                libres[k(locales.at(j).tarea)].prepend(j);
        for (int i = 0; i < st.entradas.size(); ++i) {
            if (pareja.at(i) >= 0 || fuera(i))
                continue;
            QList<int> &l = libres[k(st.entradas.at(i).tarea)];
            if (l.isEmpty())
                continue;
            pareja[i] = l.takeFirst();
            usada[pareja.at(i)] = true;
        }
    };
    emparejar(clave);
    emparejar([](const Taviso &t) { return t.tarea; });
    emparejar([](const Taviso &t) { return t.fecha + QChar(0x1f) + t.hora + QChar(0x1f) + letraperiodicidad(t.periodicidad); });

    // ---- both sides brought together ----
    QVector<CambioLocal> cambios;
    QVector<EntradaSync> final;
    QVector<Taviso> copias;  // the server's side of conflicts, to add as tasks
    int hechos = 0;
    const int total = st.entradas.size() + nuevos.size() + locales.size();

    // Reads one event again after a 412. False on error; borrado when gone.
    auto releer = [&](const QString &href, RecursoCalDav &r, Evento &ev, bool &legible) {
        QList<RecursoCalDav> l;
        if (!cliente_.leer(coleccion, {href}, l, error))
            return false;
        if (l.isEmpty()) {
            r = RecursoCalDav{href, {}, {}, true};
            return true;
        }
        r = l.first();
        legible = !r.borrado && leerevento(r.datos, ev);
        return true;
    };
    // Writes this side's task L over the event e (whose server copy is
    // baseics, mapping to basetarea, at version etag; etag empty: it is gone).
    // Another write in between is read, and if it differs, kept as a copy.
    auto ponerlocal = [&](EntradaSync &e, QByteArray baseics, Taviso basetarea, QByteArray etag, const Taviso &L) {
        for (int intento = 0; intento < kIntentos; ++intento) {
            QByteArray ics = baseics.isEmpty() ? QByteArray() : cambiarevento(baseics, basetarea, L, anoactual, ahora);
            if (ics.isEmpty())
                ics = eventotarea(L, e.uid, anoactual, ahora);
            if (ics.isEmpty()) {
                error = QStringLiteral("La tarea «%1» no tiene una fecha válida.").arg(L.tarea.left(80));
                return false;
            }
            const RespuestaCalDav r = cliente_.poner(QUrl(e.href), ics, etag);
            if (r.ok()) {
                e.etag = r.etag;
                e.ics = ics;
                e.tarea = L;
                e.oculto = false;
                ++res.enviadas;
                return true;
            }
            if (r.estado != 412) {
                error = r.error.isEmpty() ? QStringLiteral("El servidor respondió %1 al guardar un evento.").arg(r.estado) : r.error;
                return false;
            }
            // Changed (or made, or removed) on the server since we read it.
            RecursoCalDav ahoraen;
            Evento ev;
            bool legible = false;
            if (!releer(e.href, ahoraen, ev, legible))
                return false;
            if (ahoraen.borrado) {
                etag.clear();
                continue;
            }
            if (!legible) {
                error = QStringLiteral("El servidor tiene en %1 algo que no es un evento.").arg(e.href);
                return false;
            }
            if (equivalentes(ev.tarea, L)) {
                e.etag = ahoraen.etag;
                e.ics = ahoraen.datos;
                e.tarea = L;
                return true;
            }
            if (!equivalentes(ev.tarea, basetarea)) {
                ++res.conflictos;
                copias << ev.tarea;
            }
            baseics = ahoraen.datos;
            basetarea = ev.tarea;
            etag = ahoraen.etag;
        }
        error = QStringLiteral("El evento %1 cambia en el servidor sin parar; se reintentará.").arg(e.href);
        return false;
    };
    // A new event for a task of this side.
    auto ponernueva = [&](const Taviso &t, EntradaSync &e) {
        e = EntradaSync();
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        e.uid = id.toLatin1() + "@brunavelo";
        e.href = col + id + QStringLiteral(".ics");
        return ponerlocal(e, {}, {}, {}, t);
    };

    for (int i = 0; i < st.entradas.size(); ++i) {
        emit progreso(++hechos, total);
        EntradaSync e = st.entradas.at(i);
        const Servidor &s = srv.at(i);
        if (fuera(i)) {
            if (s.estado == Servidor::Borrado)
                continue;
            if (s.estado == Servidor::Cambiado) {
                e.etag = s.etag;
                e.ics = s.ics;
                e.oculto = true;
                e.tarea = Taviso();
            }
            final << e;
            continue;
        }
        const int p = pareja.at(i);
        const Taviso *L = p >= 0 ? &locales.at(p).tarea : nullptr;
        const bool cambiada = L && *L != e.tarea;
        switch (s.estado) {
        case Servidor::Borrado:
            if (!L)
                break;  // gone on both sides
            if (!cambiada) {
                cambios << CambioLocal{CambioLocal::Baja, locales.at(p).id, *L, {}};
                ++res.borradaslocales;
                break;
            }
            // Removed there, changed here: the change lives on.
            if (!ponerlocal(e, e.ics, e.tarea, {}, *L))
                return fallo(error);
            final << e;
            break;
        case Servidor::Igual:
            if (!L) {
                bool hecho = false;
                QByteArray etag = e.etag;
                for (int intento = 0; intento < kIntentos && !hecho; ++intento) {
                    const RespuestaCalDav r = cliente_.borrar(QUrl(e.href), etag);
                    if (r.ok() || r.estado == 404) {
                        ++res.borradasservidor;
                        hecho = true;
                        break;
                    }
                    if (r.estado != 412)
                        return fallo(r.error.isEmpty() ? QStringLiteral("El servidor respondió %1 al borrar un evento.").arg(r.estado) : r.error);
                    RecursoCalDav ahoraen;
                    Evento ev;
                    bool legible = false;
                    if (!releer(e.href, ahoraen, ev, legible))
                        return fallo(error);
                    if (ahoraen.borrado) {
                        hecho = true;
                        break;
                    }
                    if (legible) {
                        // Changed there, removed here: the change lives on.
                        e.etag = ahoraen.etag;
                        e.ics = ahoraen.datos;
                        e.tarea = ev.tarea;
                        cambios << CambioLocal{CambioLocal::Alta, 0, {}, ev.tarea};
                        ++res.recibidas;
                        final << e;
                        hecho = true;
                        break;
                    }
                    etag = ahoraen.etag;
                }
                if (!hecho)
                    return fallo(QStringLiteral("El evento %1 cambia en el servidor sin parar; se reintentará.").arg(e.href));
                break;
            }
            if (cambiada && !ponerlocal(e, e.ics, e.tarea, e.etag, *L))
                return fallo(error);
            final << e;
            break;
        case Servidor::Cambiado:
            if (!L) {
                // Changed there, removed here: the change lives on.
                cambios << CambioLocal{CambioLocal::Alta, 0, {}, s.ev.tarea};
                ++res.recibidas;
            } else if (!cambiada) {
                if (*L != s.ev.tarea) {
                    cambios << CambioLocal{CambioLocal::Cambio, locales.at(p).id, *L, s.ev.tarea};
                    ++res.recibidas;
                }
            } else if (equivalentes(*L, s.ev.tarea)) {
                // The same change on both sides (or ours, sent by a sync that did not finish).
                e.etag = s.etag;
                e.ics = s.ics;
                e.tarea = *L;
                final << e;
                break;
            } else {
                ++res.conflictos;
                copias << s.ev.tarea;
                if (!ponerlocal(e, s.ics, s.ev.tarea, s.etag, *L))
                    return fallo(error);
                final << e;
                break;
            }
            e.etag = s.etag;
            e.ics = s.ics;
            e.tarea = s.ev.tarea;
            e.uid = s.ev.uid;
            final << e;
            break;
        }
    }

    // Events new on the server: an unsynced task of the same content is that
    // event (sent by a sync that did not finish); otherwise a new task.
    QHash<QString, QList<int>> sinpareja;  // unsynced tasks by what their event would be
    if (!nuevos.isEmpty())
        for (int j = 0; j < locales.size(); ++j)
            if (!usada.at(j))
                sinpareja[clave(normal(locales.at(j).tarea))] << j;
    for (const Nuevo &n : nuevos) {
        emit progreso(++hechos, total);
        EntradaSync e;
        e.href = n.href;
        e.etag = n.etag;
        e.ics = n.ics;
        if (!n.legible) {
            e.oculto = true;
            final << e;
            continue;
        }
        e.uid = n.ev.uid;
        e.tarea = n.ev.tarea;
        int igual = -1;
        QList<int> &iguales = sinpareja[clave(normal(n.ev.tarea))];
        while (igual < 0 && !iguales.isEmpty()) {
            igual = iguales.takeFirst();
            if (usada.at(igual))
                igual = -1;
        }
        if (igual >= 0) {
            usada[igual] = true;
            e.tarea = locales.at(igual).tarea;
        } else {
            cambios << CambioLocal{CambioLocal::Alta, 0, {}, n.ev.tarea};
            ++res.recibidas;
        }
        final << e;
    }

    // Tasks new here.
    for (int j = 0; j < locales.size(); ++j) {
        emit progreso(++hechos, total);
        if (usada.at(j))
            continue;
        const Taviso &t = locales.at(j).tarea;
        if (!leerfecha(t.fecha, anoactual).isValid()) {
            ++res.sinfecha;
            continue;
        }
        EntradaSync e;
        if (!ponernueva(t, e))
            return fallo(error);
        final << e;
    }

    // The server's side of each conflict, as a task of its own.
    for (const Taviso &c : copias) {
        Taviso t = c;
        t.tarea = copiaconflicto(c.tarea);
        cambios << CambioLocal{CambioLocal::Alta, 0, {}, t};
        if (leerfecha(t.fecha, anoactual).isValid()) {
            EntradaSync e;
            if (!ponernueva(t, e))
                return fallo(error);
            final << e;
        }
    }
    if (alpaso)
        alpaso(QStringLiteral("escrito"));

    // ---- the local side, once ----
    if (!locales_.aplicar(cambios, error))
        return fallo(error);
    st.entradas = final;
    st.token = st.sincronizable && usartoken_ ? token : QByteArray();
    // An idle sync writes nothing.
    if (!(st == leido && QFile::exists(ficheroestado_)) && !guardarestado(ficheroestado_, st, error))
        return fallo(error);
    res.ok = true;
    res.peticiones = cliente_.peticiones() - p0;
    return res;
}
