// The program's side of the sync. The sync runs off the main thread (see
// SyncEnHilo) on a copy of the task table; at its end, back here, its changes
// go into the table by task id, merged with whatever changed meanwhile (an
// edit, a postponed alarm, a task from D-Bus: all kept). Edits made here are
// told to the sync's state, so a task whose text changed stays its event.
#include "desktop/escritorio.h"

#include "agenda/core/guardadotareas.h"
#include "agenda/core/marcas.h"
#include "kit/anfitrion.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/syncenhilo.h"

#include <QHash>
#include <QMessageBox>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QThread>

#include <atomic>

#include <stdexcept>

namespace {

// The program's task table at the end of a sync.
class TablaVentana : public TareasLocales {
public:
    TablaVentana(Escritorio *f, Anfitrion &a) : f_(f), a_(a) {}

    bool leer(QVector<TareaLocal> &tareas, QString &error) override
    {
        if (!f_->tareas().cargada()) {
            error = QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se sincroniza.").arg(f_->fichdatos());
            return false;
        }
        tareas.clear();
        const TablaTareas &tabla = f_->tareas();
        for (IdTarea id : tabla.ids())
            tareas << TareaLocal{id, *paralasync(tabla, id)};
        return true;
    }

    QByteArray huella() const override { return huellafichero(f_->tareas().fichero()); }

    bool aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes) override
    {
        TablaTareas &tabla = f_->tareas();
        if (!tabla.cargada()) {
            error = QStringLiteral("Las tareas no están cargadas: no se sincroniza.");
            return false;
        }
        // A task changed or removed here since the sync copied the table
        // keeps what was done here.
        QHash<IdLocal, const CambioLocal *> porid;
        for (const CambioLocal &c : cambios) {
            if (c.tipo == CambioLocal::Alta)
                continue;
            const std::optional<Taviso> ahora = paralasync(tabla, c.id);
            if (ahora && *ahora == c.antes)
                porid.insert(c.id, &c);
            else
                mantenidas << c;
        }
        // The file first, whole: when it cannot be written the table stays as
        // it was, and so does everything the user sees.
        QVector<CambioTabla> paratabla;
        for (const CambioLocal &c : cambios) {
            if (c.tipo == CambioLocal::Alta || porid.contains(c.id))
                paratabla.append(::paratabla(c));
        }
        try {
            tabla.cambiarconfichero(paratabla, antesdeescribir(*this, antes));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
        if (f_->refrescarlista)
            f_->refrescarlista();
        a_.marcas().marcar();
        return true;
    }

    // The changes not made because the task had changed here meanwhile.
    QVector<CambioLocal> mantenidas;

private:
    Escritorio *f_;
    Anfitrion &a_;
};

} // namespace

// What the program keeps of the sync: the running one, the table as it was
// copied for it, the tasks as last seen (for telling edits to the state),
// and a question about deletions left unanswered.
class LadoSync : public QObject {
public:
    explicit LadoSync(Escritorio *f) : QObject(f), f_(f) {}
    // The state is on disk before the program ends.
    ~LadoSync() override
    {
        if (escribiendo) {
            escribiendo->wait();
            delete escribiendo;
        }
    }

    Escritorio *f_;
    SyncEnHilo hilo;
    QVector<TareaLocal> copia;
    bool desdelaventana = false;  // started by "Sincronizar ahora": a question may be asked
    bool periodica = false;
    bool aplicando = false;       // the sync is changing the table
    QString pendiente;            // deletions to confirm, said to D-Bus callers
    QPointer<QMessageBox> pregunta;
    QHash<IdTarea, Taviso> vistas;
    QString tooltip;
    QThread *escribiendo = nullptr;  // the state of the last sync, being written
    std::atomic<bool> escrito{false};
    QString errorescrito;  // set by that thread before it ends
    qint64 hasta = 0;      // the journal's bytes that state holds
    std::function<void(const QString &)> avisar;

    // A large state takes a while to write: off the window's thread. Until
    // it is on disk, the old one with its journal stands for it; then the
    // journal keeps only the lines added since.
    void escribirestado(const EstadoSync &st)
    {
        const QString path = ficheroestado();
        hasta = tamanodiario(path);
        escrito = false;
        escribiendo = QThread::create([this, st, path] {
            QString e;
            escrito = guardarestado(path, st, e, false);
            errorescrito = e;
            QMetaObject::invokeMethod(this, [this] { acabarestado(); }, Qt::QueuedConnection);
        });
        escribiendo->setObjectName(QStringLiteral("estado de la sincronización"));
        escribiendo->start();
    }
    // Once it is written (waiting for it, when a new sync cannot wait).
    void acabarestado()
    {
        if (!escribiendo)
            return;
        escribiendo->wait();
        delete escribiendo;
        escribiendo = nullptr;
        QString e = errorescrito;
        if ((!escrito || !cerrardiario(ficheroestado(), hasta, e)) && avisar)
            avisar(e);
    }

    QString ficheroestado() const { return ficheroestadosync(f_->dirprograma()); }

    // The table seen again (loaded, sorted, many removed).
    void mirar()
    {
        vistas.clear();
        const TablaTareas &t = f_->tareas();
        for (IdTarea id : t.ids())
            vistas.insert(id, *paralasync(t, id));
    }
    // An edit here, told to the sync's state.
    void editada(IdTarea id)
    {
        const std::optional<Taviso> ahora = paralasync(f_->tareas(), id);
        if (!ahora)
            return;
        const auto it = vistas.constFind(id);
        if (it != vistas.cend() && !aplicando && *it != *ahora) {
            QString error;
            anotarcambiolocal(ficheroestado(), *it, *ahora, error);
        }
        vistas.insert(id, *ahora);
    }
};

bool Escritorio::sincronizando() const { return ladosync && (ladosync->hilo.enmarcha() || ladosync->escribiendo); }

void Escritorio::sincronizar(bool desdelaventana, bool permitirbajas, bool reenviar)
{
    LadoSync &l = *ladosync;
    if (l.hilo.enmarcha())
        throw std::runtime_error("Ya se está sincronizando.");
    // The last sync's state on disk first (a moment at most).
    l.acabarestado();
    if (!l.pendiente.isEmpty() && !permitirbajas && !reenviar && !desdelaventana)
        throw std::runtime_error(l.pendiente.toStdString());
    AjustesSync a;
    QString error;
    if (!leerajustessync(ficheroajustessync(dirprograma()), a, error))
        throw std::runtime_error(error.toStdString());
    if (a.servidor.isEmpty() && a.calendario.isEmpty())
        throw std::runtime_error("No hay servidor de calendario configurado.");
    if (!tareas().cargada())
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se sincroniza.")
                                     .arg(fichdatos())
                                     .toStdString());
    if (editando && editando())
        throw std::runtime_error("Termina de editar la tarea antes de sincronizar.");
    // The file as the table is, before the sync reads either.
    guardado_.volcar();
    TablaVentana tabla(this, anfitrion_);
    tabla.leer(l.copia, error);
    l.desdelaventana = desdelaventana;
    ModoSync modo;
    modo.permitirbajas = permitirbajas;
    modo.reenviar = reenviar;
    l.hilo.empezar(a, ficheroajustessync(dirprograma()), l.ficheroestado(), tareas().fichero(), l.copia, reloj(), modo);
    emit syncempezada();
    if (bandeja) {
        l.tooltip = bandeja->toolTip();
        bandeja->setToolTip(QStringLiteral("Brunavelo: sincronizando…"));
    }
}

void Escritorio::sincronizarpedida(bool periodica)
{
    ladosync->periodica = periodica;
    sincronizar(!periodica);
}

void Escritorio::prepararsync()
{
    ladosync = new LadoSync(this);
    LadoSync *l = ladosync;
    l->avisar = [this](const QString &e) { anfitrion_.avisar(e); };

    // Edits here reach the sync's state.
    TablaTareas &t = tareas();
    connect(&t, &TablaTareas::recargada, l, [l] { l->mirar(); });
    connect(&t, &TablaTareas::anadida, l, [l](IdTarea id) { l->editada(id); });
    connect(&t, &TablaTareas::modificada, l, [l](IdTarea id) { l->editada(id); });
    // An occurrence finished is an edit of its series (the alarm's state
    // changes otherwise too: a ring or a snooze leaves the task as it was).
    connect(&t, &TablaTareas::avisocambiado, l, [l](IdTarea id) { l->editada(id); });
    connect(&t, &TablaTareas::quitada, l, [l](IdTarea id) { l->vistas.remove(id); });

    connect(&l->hilo, &SyncEnHilo::progreso, this, [this](int hechos, int total) {
        const QString p = QStringLiteral("Sincronizando… %1 de %2").arg(hechos).arg(total);
        emit syncprogreso(p);
        if (bandeja)
            bandeja->setToolTip(QStringLiteral("Brunavelo: ") + p);
    });
    connect(&l->hilo, &SyncEnHilo::preparado, this, [this, l](std::shared_ptr<RondaSync> r, bool ok) {
        ResultadoSync res = r->res;
        if (ok || r->registrar) {
            TablaVentana tabla(this, anfitrion_);
            l->aplicando = true;
            res = registrarsync(*r, tabla, l->ficheroestado(), [l](const EstadoSync &st) { l->escribirestado(st); });
            l->aplicando = false;
            // What changed here meanwhile is told to the state again (its
            // journal was folded in by this sync).
            if (res.ok || (r->registrar && res.error == r->res.error)) {
                QHash<IdLocal, Taviso> antes;
                for (const TareaLocal &x : l->copia)
                    antes.insert(x.id, x.tarea);
                QString error;
                for (const CambioLocal &c : tabla.mantenidas)
                    if (const std::optional<Taviso> ahora = paralasync(tareas(), c.id); ahora && c.tipo == CambioLocal::Cambio)
                        anotarcambiolocal(l->ficheroestado(), c.despues, *ahora, error);
                for (auto it = antes.cbegin(); it != antes.cend(); ++it)
                    if (const std::optional<Taviso> ahora = paralasync(tareas(), it.key()); ahora && *ahora != *it
                        && !std::any_of(r->cambios.cbegin(), r->cambios.cend(),
                                        [&](const CambioLocal &c) { return c.id == it.key(); }))
                        anotarcambiolocal(l->ficheroestado(), *it, *ahora, error);
            }
            l->mirar();
        }
        l->copia.clear();
        const QString resumen = res.resumen();
        l->pendiente = res.aborrar ? resumen : QString();
        if (bandeja)
            bandeja->setToolTip(l->tooltip);
        const bool periodica = l->periodica;
        l->periodica = false;
        emit syncterminada(resumen, res.ok, periodica, res.certificado);
        if (res.aborrar && l->desdelaventana && !l->pregunta) {
            // Asked without holding the window: the answer starts the sync again.
            // Tasks the server may have lost: "No" sends them to it again.
            const bool perdidas = res.perdidas > 0;
            auto *m = new QMessageBox(QMessageBox::Question, QStringLiteral("Sincronizar"),
                                      QStringLiteral("La sincronización borraría aquí %1 de tus %2 tareas, que no "
                                                     "están en el servidor%3. ¿Las borro?%4")
                                          .arg(res.aborrar)
                                          .arg(tareas().size())
                                          .arg(perdidas ? QStringLiteral(" (puede que las haya perdido)") : QString(),
                                               perdidas ? QStringLiteral(" Si no, se le envían otra vez.") : QString()),
                                      QMessageBox::Yes | QMessageBox::No, ventana_);
            m->setObjectName(QStringLiteral("PreguntaBorrarSync"));
            m->setDefaultButton(QMessageBox::No);
            m->setAttribute(Qt::WA_DeleteOnClose);
            l->pregunta = m;
            connect(m, &QMessageBox::finished, this, [this, l, perdidas](int respuesta) {
                if (respuesta != QMessageBox::Yes && !perdidas)
                    return;
                l->pendiente.clear();
                try {
                    sincronizar(true, respuesta == QMessageBox::Yes, respuesta != QMessageBox::Yes);
                } catch (const std::exception &e) {
                    emit syncfallo(QString::fromUtf8(e.what()));
                }
            });
            m->open();
        }
        emit sincronizado(resumen);
    });
}

void Escritorio::abrirsincronizacion()
{
    // Before anything changes a task: a sync stopped while writing the task
    // file is settled against what the file holds. (A running sync keeps
    // the state itself.)
    if (sincronizando())
        return;
    QString error;
    if (!abrirestado(ficheroestadosync(dirprograma()), huellafichero(fichdatos()), error))
        anfitrion_.avisar(error);
}
