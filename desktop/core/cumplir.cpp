/*
 * Turns a parsed command-line order into requests and carries them out through a Cumplidor,
 * writing results to standard output and errors to standard error. CumplidorBus is a Cumplidor
 * that forwards each request as a D-Bus method call to the running program. For a sync,
 * cumplirorden sets the end listener before the call and waits for the Sincronizado signal after
 * it. CumplidorBus keeps that listener and a flag for an end already heard; oirsincronizado, oido
 * and esperarsincronizado share both.
 */
#include "desktop/core/cumplir.h"

#include "base/acciones.h"
#include "desktop/core/nombres.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QPointer>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {
// Flushed at once, so that each message shows immediately and keeps its order with the other
// stream's.
void escribir(std::FILE *f, const QString &texto)
{
    std::fputs(texto.toLocal8Bit().constData(), f);
    std::fflush(f);
}

const QString kSincronizado = QStringLiteral("Sincronizado");
const QString kSeSalio = QStringLiteral("el programa terminó antes de acabar la sincronización");
} // namespace

// The requests run in this fixed order, whatever order the options came in: a new task first,
// showing the window last. An order with none of them gives an empty list.
QList<Peticion> peticiones(const Orden &orden)
{
    QList<Peticion> r;
    if (orden.tarea) {
        const TareaPedida &t = *orden.tarea;
        // The argument order is the one the remote method expects.
        r.append({QStringLiteral("nuevatarea"), {t.tarea, t.fecha, t.hora, t.avisar, t.periodicidad}});
    }
    if (orden.nueva)
        r.append({QStringLiteral("nuevatareadicha"), {*orden.nueva}});
    if (!orden.decir.isEmpty())
        r.append({QStringLiteral("decir"), {orden.decir}});
    if (orden.tareasdia)
        r.append({QStringLiteral("tareasdeldia"), {*orden.tareasdia}});
    if (orden.correo)
        r.append({QStringLiteral("correo"), {}});
    if (orden.sincronizar)
        r.append({QStringLiteral("sincronizar"), {}});
    if (orden.mostrar)
        r.append({QStringLiteral("mostrar"), {}});
    return r;
}

int cumplirorden(const Orden &orden, Cumplidor &cumplidor, Salidas salidas)
{
    if (!salidas.salida)
        salidas.salida = [](const QString &t) { escribir(stdout, t); };
    if (!salidas.errores)
        salidas.errores = [](const QString &t) { escribir(stderr, t); };
    const auto error = [&salidas](const QString &m) { salidas.errores(QStringLiteral("brunavelo: %1\n").arg(m)); };

    QList<Peticion> lista = peticiones(orden);
    // With no request at all, the cumplidor decides whether a bare start shows the running
    // program.
    if (lista.isEmpty() && cumplidor.mostrarsinpeticiones())
        lista.append({QStringLiteral("mostrar"), {}});
    int rc = 0;
    for (const Peticion &p : lista) {
        const bool sincronizar = p.accion == u"sincronizar";
        // Heard from the start: the end of a short sync may come before the
        // call's answer.
        auto resumen = std::make_shared<QString>();
        if (sincronizar) {
            // A copy of the outputs: done here, the end comes after this returns.
            cumplidor.oirsincronizado([resumen, salidas](const QString &r) {
                *resumen = r;
                // A summary starting with kSincronizado counts as success and goes to standard
                // output; any other summary is an error.
                if (r.startsWith(kSincronizado))
                    salidas.salida(r + u'\n');
                else
                    salidas.errores(QStringLiteral("brunavelo: %1\n").arg(r));
            });
        }
        try {
            const QVariant respuesta = cumplidor.hacer(p);
            if (p.accion == u"nuevatarea")
                salidas.salida(QStringLiteral("Tarea guardada para el %1\n").arg(respuesta.toString()));
            else if (p.accion == u"nuevatareadicha")
                salidas.salida(respuesta.toString() + u'\n');
            else if (p.accion == u"tareasdeldia")
                for (const QString &l : respuesta.toStringList())
                    salidas.salida(l + u'\n');
        } catch (const std::exception &e) {
            // The listener is dropped so that a late end signal from a failed sync writes nothing.
            if (sincronizar)
                cumplidor.oirsincronizado({});
            const QString m = QString::fromUtf8(e.what());
            error(m);
            cumplidor.rechazada(p, m);
            // A failure sets the exit code to 1, but the remaining requests still run.
            rc = 1;
            continue;
        }
        // When the wait returns false, the cumplidor is gone and nothing more is asked of it.
        if (sincronizar && cumplidor.esperarsincronizado()) {
            cumplidor.oirsincronizado({});
            // An empty summary means the time limit passed with no end; it is reported here and,
            // failing the next check too, gives exit code 1.
            if (resumen->isEmpty())
                error(QStringLiteral("la sincronización no terminó"));
            if (!resumen->startsWith(kSincronizado))
                rc = 1;
        }
    }
    return rc;
}

CumplidorBus::CumplidorBus(QDBusConnection bus, QObject *parent) : QObject(parent), bus_(std::move(bus)) {}

// Drops the listener, which also disconnects the signal match, so the bus does not deliver to this
// object after it is gone.
CumplidorBus::~CumplidorBus()
{
    oirsincronizado({});
}

QString CumplidorBus::metodo(const QString &accion)
{
    // An action not listed yields an empty name, which hacer rejects before any call is made.
    static const QList<std::pair<QString, QString>> metodos{
        {QStringLiteral("mostrar"), QStringLiteral("Mostrar")},
        {QStringLiteral("decir"), QStringLiteral("Hablar")},
        {QStringLiteral("nuevatarea"), QStringLiteral("NuevaTarea")},
        {QStringLiteral("nuevatareadicha"), QStringLiteral("NuevaTareaDicha")},
        {QStringLiteral("tareasdeldia"), QStringLiteral("TareasDelDia")},
        {QStringLiteral("correo"), QStringLiteral("ComprobarCorreo")},
        {QStringLiteral("sincronizar"), QStringLiteral("Sincronizar")},
    };
    for (const auto &[a, m] : metodos)
        if (a == accion)
            return m;
    return {};
}

QVariant CumplidorBus::hacer(const Peticion &p)
{
    const QString m = metodo(p.accion);
    if (m.isEmpty())
        throw AccionRechazada(QStringLiteral("No hay ninguna acción «%1» que pedir al programa en marcha.")
                                  .arg(Acciones::citar(p.accion)));
    QDBusMessage llamada = QDBusMessage::createMethodCall(QLatin1String(kServicioDBus), QLatin1String(kObjetoDBus),
                                                          QLatin1String(kInterfazDBus), m);
    llamada.setArguments(p.argumentos);
    // Events run meanwhile: the sync's end may come before the answer, and the
    // answering program may be this same thread (tests).
    const QDBusMessage respuesta = bus_.call(llamada, QDBus::BlockWithGui);
    // Any reply other than a normal one, such as a D-Bus error or no answer in time, becomes a
    // runtime_error carrying the bus's message.
    if (respuesta.type() != QDBusMessage::ReplyMessage)
        throw std::runtime_error(respuesta.errorMessage().toStdString());
    // Only the first returned argument is used; with none, the result is an invalid QVariant.
    return respuesta.arguments().value(0);
}

void CumplidorBus::oirsincronizado(std::function<void(const QString &)> fin)
{
    // Setting a listener also clears the heard flag, so each sync waits for its own end. The
    // signal match is connected once and kept while a listener is set. If a disconnect fails,
    // conectado_ stays true.
    fin_ = std::move(fin);
    oidofin_ = false;
    const QString nombre = QStringLiteral("Sincronizado");
    if (fin_ && !conectado_)
        conectado_ = bus_.connect(QLatin1String(kServicioDBus), QLatin1String(kObjetoDBus),
                                  QLatin1String(kInterfazDBus), nombre, this, SLOT(oido(QString)));
    else if (!fin_ && conectado_)
        conectado_ = !bus_.disconnect(QLatin1String(kServicioDBus), QLatin1String(kObjetoDBus),
                                      QLatin1String(kInterfazDBus), nombre, this, SLOT(oido(QString)));
}

void CumplidorBus::oido(const QString &resumen)
{
    // Only the first signal after a listener is set is passed on; later ones, and any that come
    // with no listener, are ignored.
    if (!fin_ || oidofin_)
        return;
    oidofin_ = true;
    fin_(resumen);
}

bool CumplidorBus::esperarsincronizado()
{
    // If the end was heard already, as with a short sync that ended before the call's answer,
    // there is no wait.
    if (!oidofin_) {
        QEventLoop espera;
        QTimer limite;
        limite.setSingleShot(true);
        connect(&limite, &QTimer::timeout, &espera, &QEventLoop::quit);
        auto *bucle = &espera;
        const auto fin = fin_;
        // The listener is wrapped for the wait so that the end also quits the loop; the caller's
        // own listener is put back afterwards.
        fin_ = [fin, bucle](const QString &r) {
            fin(r);
            bucle->quit();
        };
        // A program ended mid-sync never says it ended: its name leaving the
        // bus does, and the wait ends with it.
        QDBusServiceWatcher vigia(QLatin1String(kServicioDBus), bus_, QDBusServiceWatcher::WatchForUnregistration);
        connect(&vigia, &QDBusServiceWatcher::serviceUnregistered, &espera, [this] { oido(kSeSalio); });
        // The program may have left the bus before the watcher existed; that is checked once here
        // and ends the wait at once with kSeSalio.
        if (bus_.interface() && !bus_.interface()->isServiceRegistered(QLatin1String(kServicioDBus)).value())
            oido(kSeSalio);
        // The guarded pointer tells whether this object was destroyed while the nested loop ran
        // events.
        const QPointer<CumplidorBus> sigue(this);
        // oido above may have set the flag already; the loop runs only when it has not, and the
        // timer ends it after esperams.
        if (!oidofin_) {
            limite.start(esperams);
            espera.exec();
        }
        // Whoever owns this client may have let it go while the loop ran.
        if (!sigue)
            return false;
        // Also reached on a timeout: true is still returned, and the caller sees the empty
        // summary.
        fin_ = fin;
    }
    return true;
}
