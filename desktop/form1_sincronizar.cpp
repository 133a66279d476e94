// The window's side of the sync: its task table behind the sync's local
// tasks, and one sync asked from outside (D-Bus, the command line).
#include "app/ubrunavelo18.h"

#include "agenda/core/guardadotareas.h"
#include "agenda/recordatorio.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/gruposincronizar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace {

// The window's task table, by its own ids. The sync lets other events run
// while it waits for the server: if the table changes meanwhile, nothing is
// applied and the next sync takes the changes up.
class TablaVentana : public TareasLocales {
public:
    explicit TablaVentana(TForm1 *f) : f_(f) {}

    bool leer(QVector<TareaLocal> &tareas, QString &error) override
    {
        if (!f_->tareas().cargada()) {
            error = QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se sincroniza.").arg(f_->fichdatos);
            return false;
        }
        if (editando()) {
            error = QStringLiteral("Termina de editar la tarea antes de sincronizar.");
            return false;
        }
        leidas_ = foto();
        tareas = leidas_;
        return true;
    }

    bool aplicar(const QVector<CambioLocal> &cambios, QString &error) override
    {
        if (cambios.isEmpty())
            return true;
        if (!f_->tareas().cargada() || editando() || foto() != leidas_) {
            error = QStringLiteral("Las tareas cambiaron durante la sincronización; se repetirá.");
            return false;
        }
        // The file first, whole: when it cannot be written the table stays as
        // it was, and so does everything the user sees.
        QVector<CambioTabla> paratabla;
        if (!cambiosdetabla(f_->tareas(), cambios, paratabla, error))
            return false;
        try {
            f_->tareas().cambiarconfichero(paratabla);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
            return false;
        }
        f_->lista(f_->hoy());
        f_->marcarfechas();
        return true;
    }

private:
    bool editando() const { return f_->recordatorio && f_->recordatorio->editando(); }
    QVector<TareaLocal> foto() const
    {
        QVector<TareaLocal> out;
        const TablaTareas &tabla = f_->tareas();
        for (IdTarea id : tabla.ids())
            out << TareaLocal{id, *tabla.textos(id)};
        return out;
    }
    TForm1 *f_;
    QVector<TareaLocal> leidas_;
};

} // namespace

QString TForm1::sincronizar()
{
    if (sincronizando)
        throw std::runtime_error("Ya se está sincronizando.");
    AjustesSync a;
    QString error;
    if (!leerajustessync(ficheroajustessync(dirprograma), a, error))
        throw std::runtime_error(error.toStdString());
    // The file as the table is, before the sync reads either.
    guardado->volcar();
    sincronizando = true;
    const auto fin = qScopeGuard([this] { sincronizando = false; });
    TablaVentana tabla(this);
    // A big calendar's first sync takes a while: the group says how far it is.
    QElapsedTimer visto;
    visto.start();
    auto progreso = [this, &visto](int hechos, int total) {
        if (GroupSincronizar && total > 0 && visto.elapsed() > 500) {
            visto.restart();
            GroupSincronizar->LabelEstado->setText(QStringLiteral("Sincronizando… %1 de %2").arg(hechos).arg(total));
        }
    };
    const ResultadoSync r = sincronizarcon(a, ficheroajustessync(dirprograma), tabla, ficheroestadosync(dirprograma),
                                           reloj, progreso);
    if (!r.ok)
        throw std::runtime_error(r.error.toStdString());
    return r.resumen();
}

void TForm1::buildSincronizar()
{
    GroupSincronizar = new GrupoSincronizar(dirprograma, TabPersonalizar);
    GroupSincronizar->setGeometry(8, 342, 558, 134);
    QString error;
    if (!GroupSincronizar->leer(error))
        GroupSincronizar->LabelEstado->setText(error);
    GroupSincronizar->sincronizar = [this] { return sincronizar(); };
    // A server out of reach is told once in the tray, not on every try.
    connect(GroupSincronizar, &GrupoSincronizar::sinservidor, this, [this](const QString &porque) {
        if (antTaskbarIcon1 && antTaskbarIcon1->isVisible())
            antTaskbarIcon1->showMessage(QStringLiteral("Brunavelo"), porque, QSystemTrayIcon::Warning);
    });
}
