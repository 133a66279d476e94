#include "agenda/sync/ladosync.h"

#include "agenda/core/agenda.h"
#include "agenda/core/guardadotareas.h"
#include "agenda/core/tablatareas.h"
#include "agenda/sync/ajustessync.h"

#include <algorithm>
#include <stdexcept>

namespace {

QString nocargada(const Agenda &a)
{
    return QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se sincroniza.").arg(a.fichero());
}

// The agenda's task table at the end of a sync.
class TablaAgenda : public TareasLocales {
public:
    explicit TablaAgenda(Agenda &a) : agenda_(a), tabla_(a.tareas()) {}

    bool leer(QVector<TareaLocal> &tareas, QString &error) override
    {
        if (!tabla_.cargada()) {
            error = nocargada(agenda_);
            return false;
        }
        tareas.clear();
        for (IdTarea id : tabla_.ids())
            tareas << TareaLocal{id, *paralasync(tabla_, id)};
        return true;
    }

    QByteArray huella() const override { return huellafichero(tabla_.fichero()); }

    bool aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes) override
    {
        if (!tabla_.cargada()) {
            error = QStringLiteral("Las tareas no están cargadas: no se sincroniza.");
            return false;
        }
        // A task changed or removed here since the sync copied the table
        // keeps what was done here.
        QHash<IdLocal, const CambioLocal *> porid;
        for (const CambioLocal &c : cambios) {
            if (c.tipo == CambioLocal::Alta)
                continue;
            const std::optional<Taviso> ahora = paralasync(tabla_, c.id);
            if (ahora && *ahora == c.antes)
                porid.insert(c.id, &c);
            else
                mantenidas << c;
        }
        // The file first, whole: when it cannot be written the table stays as
        // it was, and so does everything the user sees. The views follow the
        // table's own signals.
        QVector<CambioTabla> paratabla;
        for (const CambioLocal &c : cambios) {
            if (c.tipo == CambioLocal::Alta || porid.contains(c.id))
                paratabla.append(::paratabla(c));
        }
        try {
            tabla_.cambiarconfichero(paratabla, antesdeescribir(*this, antes));
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
        return true;
    }

    // The changes not made because the task had changed here meanwhile.
    QVector<CambioLocal> mantenidas;

private:
    const Agenda &agenda_;
    TablaTareas &tabla_;
};

} // namespace

LadoSync::LadoSync(Agenda &agenda) : QObject(&agenda), agenda_(agenda)
{
    // Edits here reach the sync's state.
    TablaTareas &t = agenda_.tareas();
    connect(&t, &TablaTareas::recargada, this, [this] { mirar(); });
    connect(&t, &TablaTareas::anadida, this, [this](IdTarea id) { editada(id); });
    connect(&t, &TablaTareas::modificada, this, [this](IdTarea id) { editada(id); });
    // An occurrence finished is an edit of its series (the alarm's state
    // changes otherwise too: a ring or a snooze leaves the task as it was).
    connect(&t, &TablaTareas::avisocambiado, this, [this](IdTarea id) { editada(id); });
    connect(&t, &TablaTareas::quitada, this, [this](IdTarea id) { vistas_.remove(id); });

    connect(&hilo_, &SyncEnHilo::progreso, this, [this](int hechos, int total) {
        emit agenda_.syncprogreso(QStringLiteral("Sincronizando… %1 de %2").arg(hechos).arg(total));
    });
    connect(&hilo_, &SyncEnHilo::preparado, this,
            [this](std::shared_ptr<RondaSync> r, bool ok) { terminar(r, ok); });
}

LadoSync::~LadoSync()
{
    if (escribiendo_) {
        escribiendo_->wait();
        delete escribiendo_;
    }
}

QString LadoSync::ficheroestado() const { return ficheroestadosync(agenda_.carpeta()); }

void LadoSync::sincronizar(bool desdelaventana, bool permitirbajas, bool reenviar)
{
    if (hilo_.enmarcha())
        throw std::runtime_error("Ya se está sincronizando.");
    // The last sync's state on disk first (a moment at most).
    acabarestado();
    if (!pendiente_.isEmpty() && !permitirbajas && !reenviar && !desdelaventana)
        throw std::runtime_error(pendiente_.toStdString());
    AjustesSync a;
    QString error;
    const QString ajustes = ficheroajustessync(agenda_.carpeta());
    if (!leerajustessync(ajustes, a, error))
        throw std::runtime_error(error.toStdString());
    if (a.servidor.isEmpty() && a.calendario.isEmpty())
        throw std::runtime_error("No hay servidor de calendario configurado.");
    TablaTareas &tabla = agenda_.tareas();
    if (!tabla.cargada())
        throw std::runtime_error(nocargada(agenda_).toStdString());
    if (agenda_.editando_)
        throw std::runtime_error("Termina de editar la tarea antes de sincronizar.");
    // The file as the table is, before the sync reads either.
    agenda_.guardado().volcar();
    TablaAgenda(agenda_).leer(copia_, error);
    desdelaventana_ = desdelaventana;
    ModoSync modo;
    modo.permitirbajas = permitirbajas;
    modo.reenviar = reenviar;
    hilo_.empezar(a, ajustes, ficheroestado(), tabla.fichero(), copia_, agenda_.reloj_(), modo);
    emit agenda_.syncempezada();
}

void LadoSync::sincronizarpedida(bool periodica)
{
    periodica_ = periodica;
    sincronizar(!periodica, false, false);
}

void LadoSync::terminar(const std::shared_ptr<RondaSync> &r, bool ok)
{
    TablaTareas &tabla = agenda_.tareas();
    ResultadoSync res = r->res;
    if (ok || r->registrar) {
        TablaAgenda locales(agenda_);
        aplicando_ = true;
        res = registrarsync(*r, locales, ficheroestado(), [this](const EstadoSync &st) { escribirestado(st); });
        aplicando_ = false;
        // What changed here meanwhile is told to the state again (its
        // journal was folded in by this sync).
        if (res.ok || (r->registrar && res.error == r->res.error)) {
            QHash<IdLocal, Taviso> antes;
            for (const TareaLocal &x : copia_)
                antes.insert(x.id, x.tarea);
            QString error;
            for (const CambioLocal &c : locales.mantenidas)
                if (const std::optional<Taviso> ahora = paralasync(tabla, c.id); ahora && c.tipo == CambioLocal::Cambio)
                    anotarcambiolocal(ficheroestado(), c.despues, *ahora, error);
            for (auto it = antes.cbegin(); it != antes.cend(); ++it)
                if (const std::optional<Taviso> ahora = paralasync(tabla, it.key()); ahora && *ahora != *it
                    && !std::any_of(r->cambios.cbegin(), r->cambios.cend(),
                                    [&](const CambioLocal &c) { return c.id == it.key(); }))
                    anotarcambiolocal(ficheroestado(), *it, *ahora, error);
        }
        mirar();
    }
    copia_.clear();
    const QString resumen = res.resumen();
    pendiente_ = res.aborrar ? resumen : QString();
    const bool periodica = periodica_;
    periodica_ = false;
    emit agenda_.syncterminada(resumen, res.ok, periodica, res.certificado);
    // Only the user who asked in the window is asked back; anyone else finds
    // the deletions waiting (pendiente) at the next try.
    if (res.aborrar && desdelaventana_) {
        perdidas_ = res.perdidas > 0;
        emit agenda_.preguntarborrar(res.aborrar, int(tabla.size()), perdidas_);
    }
    emit agenda_.sincronizado(resumen);
}

void LadoSync::contestarborrar(bool borrar)
{
    // Nothing waits any more (a later sync settled it): the answer is to
    // nothing, and deletes nothing.
    if (pendiente_.isEmpty())
        return;
    if (!borrar && !perdidas_)
        return;
    pendiente_.clear();
    try {
        sincronizar(true, borrar, !borrar);
    } catch (const std::exception &e) {
        emit agenda_.syncfallo(QString::fromUtf8(e.what()));
    }
}

// A large state takes a while to write: off the window's thread. Until
// it is on disk, the old one with its journal stands for it; then the
// journal keeps only the lines added since.
void LadoSync::escribirestado(const EstadoSync &st)
{
    const QString path = ficheroestado();
    hasta_ = tamanodiario(path);
    escrito_ = false;
    escribiendo_ = QThread::create([this, st, path] {
        QString e;
        escrito_ = guardarestado(path, st, e, false);
        errorescrito_ = e;
        QMetaObject::invokeMethod(this, [this] { acabarestado(); }, Qt::QueuedConnection);
    });
    escribiendo_->setObjectName(QStringLiteral("estado de la sincronización"));
    escribiendo_->start();
}

// Once it is written (waiting for it, when a new sync cannot wait).
void LadoSync::acabarestado()
{
    if (!escribiendo_)
        return;
    escribiendo_->wait();
    delete escribiendo_;
    escribiendo_ = nullptr;
    QString e = errorescrito_;
    if (!escrito_ || !cerrardiario(ficheroestado(), hasta_, e))
        emit agenda_.aviso(e);
}

void LadoSync::abrir()
{
    // Before anything changes a task: a sync stopped while writing the task
    // file is settled against what the file holds. (A running sync keeps
    // the state itself.)
    if (sincronizando())
        return;
    QString error;
    if (!abrirestado(ficheroestado(), huellafichero(agenda_.fichero()), error))
        emit agenda_.aviso(error);
}

void LadoSync::mirar()
{
    vistas_.clear();
    const TablaTareas &t = agenda_.tareas();
    for (IdTarea id : t.ids())
        vistas_.insert(id, *paralasync(t, id));
}

void LadoSync::editada(IdTarea id)
{
    const std::optional<Taviso> ahora = paralasync(agenda_.tareas(), id);
    if (!ahora)
        return;
    const auto it = vistas_.constFind(id);
    if (it != vistas_.cend() && !aplicando_ && *it != *ahora) {
        QString error;
        anotarcambiolocal(ficheroestado(), *it, *ahora, error);
    }
    vistas_.insert(id, *ahora);
}
