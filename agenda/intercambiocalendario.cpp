#include "agenda/intercambiocalendario.h"

#include "agenda/ical/icalendario.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/estadosync.h"
#include "agenda/sync/tareaslocales.h"
#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "base/guardar.h"
#include "base/motivos.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSet>
#include <QThread>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

IntercambioCalendario::IntercambioCalendario(Anfitrion &programa, QWidget *parent)
    : QWidget(parent), programa_(programa)
{
    BtnExportar = crear<QPushButton>(this, "BtnExportar", QStringLiteral("Exportar calendario…"), {},
                                     QStringLiteral("Guarda las tareas como calendario (.ics) para otros programas"));
    BtnImportar = crear<QPushButton>(this, "BtnImportar", QStringLiteral("Importar calendario…"), {},
                                     QStringLiteral("Añade como tareas los eventos de un calendario (.ics)"));
    // One row of the page: no margins of its own.
    QHBoxLayout *h = fila({BtnExportar, BtnImportar});
    h->setContentsMargins(0, 0, 0, 0);
    setLayout(h);
    connect(BtnExportar, &QPushButton::clicked, this, [this] { BtnExportarClick(); });
    connect(BtnImportar, &QPushButton::clicked, this, [this] { BtnImportarClick(); });

    pedirficheroics = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exportar calendario"),
                                            QDir::homePath() + QStringLiteral("/brunavelo.ics"),
                                            QStringLiteral("Calendario (*.ics)"));
    };
    pedirficheroimportar = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Importar calendario"), QDir::homePath(),
                                            QStringLiteral("Calendario (*.ics *.ical *.ifb)"));
    };
}

QDate IntercambioCalendario::hoy() const
{
    return programa_.hoy();
}

void IntercambioCalendario::BtnExportarClick()
{
    QString ruta = pedirficheroics ? pedirficheroics() : QString();
    if (ruta.isEmpty())
        return;
    if (QFileInfo(ruta).suffix().isEmpty())
        ruta += QStringLiteral(".ics");

    // A task the editor began is not in the table until "&OK".
    // Each with its finished occurrences, as the sync sends it.
    const TablaTareas &tabla = programa_.tareas();
    QVector<Taviso> filas;
    filas.reserve(tabla.size());
    for (IdTarea id : tabla.ids())
        filas.append(*paralasync(tabla, id));
    // A synced task keeps its event's UID: imported into that calendar, it is the same event.
    const Calendario c = calendarioics(filas.constData(), filas.constData() + filas.size(), hoy().year(),
                                       programa_.reloj(), uidsdesync(ficheroestadosync(programa_.dirprograma())));

    QString motivo;
    if (!guardarentero(ruta, c.texto, &motivo))
        throw std::runtime_error(QStringLiteral("No se puede escribir %1: %2").arg(ruta, motivo).toStdString());

    QString texto = c.eventos == 1 ? QStringLiteral("He exportado 1 tarea a %1.").arg(ruta)
                                   : QStringLiteral("He exportado %1 tareas a %2.").arg(c.eventos).arg(ruta);
    if (c.sinfecha == 1)
        texto += QStringLiteral("\n1 tarea sin fecha no se ha exportado.");
    else if (c.sinfecha > 1)
        texto += QStringLiteral("\n%1 tareas sin fecha no se han exportado.").arg(c.sinfecha);
    // Told without waiting for a click.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Exportar calendario"), texto,
                                QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("MensajeExportar"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// What an import read off the window's thread brings back.
struct LeidoImportar {
    Importacion im;
    QString error;
    int yaestaban = 0;
};

namespace {

// The calendar at ruta, opened; false with why. Only a regular file: a pipe
// named *.ics would wait for a writer (it is opened without waiting, and
// looked at before anything is read).
bool abrirics(const QString &ruta, QFile &f, QString &error)
{
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = motivoerrno(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = S_ISDIR(st.st_mode) ? QStringLiteral("es una carpeta") : QStringLiteral("no es un fichero normal");
        return false;
    }
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = motivofichero(f);
        return false;
    }
    return true;
}

// The import whole, off the window's thread: the file read, its events made
// tasks, those already here (by UID, of a task in filas or of the sync's
// state) left out, and stopped as soon as the rest would not fit the
// table's files (cabida).
LeidoImportar leerimportacion(const QString &ruta, int anoactual, const QVector<Taviso> &filas,
                              const QString &ficheroestado, CabidaTareas cabida, const std::atomic_bool &parar)
{
    LeidoImportar r;
    QFile f;
    if (!abrirics(ruta, f, r.error))
        return r;
    QSet<QByteArray> uids;
    const auto uidsync = uidsdesync(ficheroestado);
    for (const Taviso &t : filas)
        for (const QByteArray &u : {t.detalles.uid, uidsync ? uidsync(t) : QByteArray()})
            if (!u.isEmpty())
                uids.insert(u);
    auto admitir = [&](const Taviso &t, qint64 leido, qint64 total, QString &error) {
        if (!t.detalles.uid.isEmpty()) {
            if (uids.contains(t.detalles.uid)) {
                ++r.yaestaban;
                return Admision::Omite;
            }
            uids.insert(t.detalles.uid);
        }
        return cabida.anadir(t, leido, total, error) ? Admision::Sigue : Admision::Para;
    };
    if (!importarics(f, anoactual, r.im, &parar, admitir))
        r.error = r.im.error;
    if (f.error() != QFileDevice::NoError && r.error.isEmpty())
        r.error = motivofichero(f);
    if (!r.error.isEmpty())
        r.im = Importacion();
    return r;
}

} // namespace

IntercambioCalendario::~IntercambioCalendario()
{
    if (importando_) {
        pararimportar_->store(true);
        importando_->wait();  // it stops at its next event
        delete importando_;
    }
}

void IntercambioCalendario::BtnImportarClick()
{
    if (importando_)
        return;
    const QString ruta = pedirficheroimportar ? pedirficheroimportar() : QString();
    if (ruta.isEmpty() || importando_)
        return;
    // The thread reads its own copy of the table's lines (shared until the table changes).
    const QVector<Taviso> filas = programa_.tareas().filas();
    const QString estado = ficheroestadosync(programa_.dirprograma());
    const int ano = hoy().year();
    const CabidaTareas cabida(programa_.tareas());
    auto parar = std::make_shared<std::atomic_bool>(false);
    auto leido = std::make_shared<LeidoImportar>();
    importando_ = QThread::create([=] { *leido = leerimportacion(ruta, ano, filas, estado, cabida, *parar); });
    importando_->setObjectName(QStringLiteral("Importar calendario"));
    pararimportar_ = parar;
    BtnImportar->setEnabled(false);
    // Queued to this page: gone with it.
    connect(importando_, &QThread::finished, this, [this, ruta, leido] {
        importando_->wait();
        delete importando_;
        importando_ = nullptr;
        pararimportar_.reset();
        BtnImportar->setEnabled(true);
        terminarimportar(ruta, *leido);
    });
    importando_->start();
}

void IntercambioCalendario::terminarimportar(const QString &ruta, const LeidoImportar &leido)
{
    Importacion im = leido.im;
    QString error = leido.error;
    int yaestaban = leido.yaestaban;
    // A task that came meanwhile (a sync) may be one of these.
    if (error.isEmpty() && !im.tareas.isEmpty()) {
        QSet<QByteArray> uids;
        for (const Taviso &t : std::as_const(programa_.tareas().filas()))
            if (!t.detalles.uid.isEmpty())
                uids.insert(t.detalles.uid);
        im.tareas.removeIf([&](const Taviso &t) {
            const bool esta = !t.detalles.uid.isEmpty() && uids.contains(t.detalles.uid);
            yaestaban += esta;
            return esta;
        });
    }
    if (error.isEmpty() && !im.tareas.isEmpty()) {
        // All of them in one change, the file first: a failure adds none.
        QVector<CambioTabla> altas;
        altas.reserve(im.tareas.size());
        // The finished occurrences go with the alarm's state.
        for (const Taviso &t : std::as_const(im.tareas))
            altas.append(paratabla(CambioLocal{CambioLocal::Alta, 0, {}, t}));
        try {
            programa_.tareas().cambiarconfichero(altas);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }

    QString texto;
    if (!error.isEmpty()) {
        texto = QStringLiteral("No he importado nada de %1: %2").arg(ruta, error);
    } else {
        const int n = int(im.tareas.size());
        texto = n == 1 ? QStringLiteral("He importado 1 tarea de %1.").arg(ruta)
                       : QStringLiteral("He importado %1 tareas de %2.").arg(n).arg(ruta);
        if (im.inexactas == 1)
            texto += QStringLiteral("\n1 evento tiene lo que la agenda no muestra (zona horaria, varios avisos…): se muestra aproximado (≈ en la lista) y se guarda entero.");
        else if (im.inexactas > 1)
            texto += QStringLiteral("\n%1 eventos tienen lo que la agenda no muestra (zona horaria, varios avisos…): se muestran aproximados (≈ en la lista) y se guardan enteros.").arg(im.inexactas);
        if (yaestaban == 1)
            texto += QStringLiteral("\n1 evento ya estaba en la agenda.");
        else if (yaestaban > 1)
            texto += QStringLiteral("\n%1 eventos ya estaban en la agenda.").arg(yaestaban);
        if (im.omitidos == 1)
            texto += QStringLiteral("\n1 elemento sin fecha o que no es un evento no se ha importado.");
        else if (im.omitidos > 1)
            texto += QStringLiteral("\n%1 elementos sin fecha o que no son eventos no se han importado.").arg(im.omitidos);
    }
    // Told without waiting for a click.
    auto *box = new QMessageBox(error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                QStringLiteral("Importar calendario"), texto, QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("MensajeImportar"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
