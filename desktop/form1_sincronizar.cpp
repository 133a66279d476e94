// The window's side of the sync: its task table behind the sync's local
// tasks, and one sync asked from outside (D-Bus, the command line).
#include "app/ubrunavelo18.h"

#include "agenda/sync/ajustessync.h"
#include "agenda/sync/gruposincronizar.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QScopeGuard>
#include <QSystemTrayIcon>

#include <stdexcept>

namespace {

// Rows 1..numtareas. The sync lets other events run while it waits for the
// server: if the table changes meanwhile, nothing is applied and the next
// sync takes the changes up.
class TablaVentana : public TareasLocales {
public:
    explicit TablaVentana(TForm1 *f) : f_(f) {}

    bool leer(QVector<TareaLocal> &tareas, QString &error) override
    {
        if (!f_->datoscargados) {
            error = QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se sincroniza.").arg(f_->fichdatos);
            return false;
        }
        if (editando()) {
            error = QStringLiteral("Termina de editar la tarea antes de sincronizar.");
            return false;
        }
        leidas_ = f_->datos.mid(1, f_->numtareas);
        tareas.clear();
        for (qsizetype i = 0; i < leidas_.size(); ++i)
            tareas << TareaLocal{IdLocal(i + 1), leidas_.at(i)};
        return true;
    }

    bool aplicar(const QVector<CambioLocal> &cambios, QString &error) override
    {
        if (cambios.isEmpty())
            return true;
        if (!f_->datoscargados || editando() || f_->datos.mid(1, f_->numtareas) != leidas_) {
            error = QStringLiteral("Las tareas cambiaron durante la sincronización; se repetirá.");
            return false;
        }
        QVector<Taviso> final;
        if (!concambios(leidas_, cambios, final, error))
            return false;
        const QVector<Taviso> antes = f_->datos;
        const int nantes = f_->numtareas;
        f_->datos = QVector<Taviso>(1) + final;
        f_->numtareas = int(final.size());
        f_->tareaactual = 0;
        try {
            f_->lista(f_->hoy());  // draws and saves
        } catch (const std::exception &e) {
            // Not saved: not kept either.
            f_->datos = antes;
            f_->numtareas = nantes;
            f_->lista(f_->hoy());
            error = QString::fromUtf8(e.what());
            return false;
        }
        f_->marcarfechas();
        return true;
    }

private:
    bool editando() const { return f_->Button13 && !f_->Button13->isHidden(); }
    TForm1 *f_;
    QVector<Taviso> leidas_;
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
