// The alarms: the minute's chimes and rings, the alarm windows' actions and
// the day announcement.
#include "scheduler/alarmas.h"

#include "kit/anfitrion.h"
#include "scheduler/core/avisos.h"
#include "scheduler/notificacionesescritorio.h"
#include "scheduler/unitat18.h"

#include <QLabel>
#include <QMessageBox>
#include <QPointer>

Alarmas::Alarmas(Anfitrion &anfitrion, QWidget *ventana, QObject *parent)
    : QObject(parent), anfitrion_(anfitrion), ventana_(ventana)
{
}

TablaTareas &Alarmas::tareas()
{
    return anfitrion_.tareas();
}

QDateTime Alarmas::reloj() const
{
    return anfitrion_.reloj();
}

void Alarmas::avisar(const QString &mensaje)
{
    anfitrion_.avisar(mensaje);
}

void Alarmas::Timer1Timer(const QDateTime &ahora)
{
    // Once the tasks are loaded, before anything rings: what was missed too long ago.
    if (!perdidosdichos_ && tareas().cargada()) {
        perdidosdichos_ = true;
        decirperdidos(ahora);
    }
    const int h = ahora.time().hour(), m = ahora.time().minute(), s = ahora.time().second();
    if (m == ultimominuto)
        return;
    ultimominuto = m;

    if (horaletras && avisos::tocacampana(m, s, senaleshorarias ? senaleshorarias() : -1)) {
        anfitrion_.anima(QStringLiteral("Announce"));
        try {
            anfitrion_.hablar(horaletras(h, m), QString());
        } catch (const std::exception &) {
            // a chime the voice could not give must not cost this minute's alarms
        }
    }

    // Speaking lets other events run: each task is looked up again by its id.
    for (const avisos::Toque &k : avisos::toques(tareas(), ahora)) {
        const Tarea *armada = tareas().tarea(k.id);
        if (!armada)
            continue;
        const Tarea t = *armada;
        const QString texto = avisos::textoaviso(*tareas().textos(k.id), k.ocurrencia, ahora);
        // On the table before anything is said: a ring is never repeated.
        avisos::sonado(tareas(), k);
        if (callar) {
            try {
                callar();
            } catch (const std::exception &) {
                // the warning below is spoken anyway
            }
        }
        try {
            anfitrion_.hablar(QStringLiteral("Aviso,") + texto, QString());
        } catch (const std::exception &) {
            // silent, but the window below still shows the alarm
        }
        postit(k.id, t, k.ocurrencia, texto);
    }
}

void Alarmas::decirperdidos(const QDateTime &ahora)
{
    const QVector<avisos::Perdido> l = avisos::perdidos(tareas(), ahora);
    if (l.isEmpty())
        return;
    constexpr int kNombrados = 15;
    QString texto = l.size() == 1 ? QStringLiteral("Un aviso pasó mientras el programa no estaba abierto:")
                                  : QStringLiteral("%1 avisos pasaron mientras el programa no estaba abierto:").arg(l.size());
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i < kNombrados)
            if (const Taviso *t = tareas().textos(l[i].toque.id))
                texto += QStringLiteral("\n• ") + t->tarea + QStringLiteral(" (")
                         + l[i].cuando.toString(QStringLiteral("dd/MM/yy HH:mm")) + QLatin1Char(')');
        // Said once: not again at the next start.
        avisos::dicho(tareas(), l[i]);
    }
    if (l.size() > kNombrados)
        texto += QStringLiteral("\n… y %1 más").arg(l.size() - kNombrados);
    // Told without waiting for a click.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Avisos perdidos"), texto, QMessageBox::Ok,
                                ventana_);
    box->setObjectName(QStringLiteral("AvisosPerdidos"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}


void Alarmas::postit(IdTarea id)
{
    if (const Tarea *t = tareas().tarea(id))
        postit(id, *t, t->fecha);
}

void Alarmas::postit(IdTarea id, const Tarea &tarea, const QDate &ocurrencia, const QString &texto)
{
    Taviso t = textosdetarea(tarea);
    // A recurring task's window is for the occurrence that rang.
    if (tarea.repite() && ocurrencia.isValid())
        t.fecha = textofecha(ocurrencia);
    auto *w = new TForm2(*this, ventana_);
    // Top is drawn first.
    const int top = avisos::aleatorio(estadoaleatorio, 400);
    const int left = avisos::aleatorio(estadoaleatorio, 600);
    w->Set_DATOS(id, t.tarea, t.fecha, t.hora);
    const QString dice = texto.isEmpty() ? avisos::textoaviso(textosdetarea(tarea), ocurrencia, reloj()) : texto;
    w->Label1->setText(dice);
    w->ocurrencia = ocurrencia;
    // With its native window made, the frame's size is known where the
    // platform tells it: the whole window, frame included, stays on screen.
    w->winId();
    w->colocar(QPoint(left, top));
    w->show();
    // The desktop's notification goes with the window; its actions are the window's buttons.
    NotificacionesEscritorio::de(ventana_)->acompanar(
        w, QStringLiteral("Aviso"), dice, [ventana = QPointer<TForm2>(w)](NotificacionesEscritorio::Accion a) {
            // A window already answered (closed, not yet deleted) takes no second answer.
            if (!ventana || !ventana->isVisible())
                return;
            if (a == NotificacionesEscritorio::Accion::Aplazar)
                ventana->aplazarminutos(NotificacionesEscritorio::kMinutosAplazar);
            else
                ventana->Button1Click();
        });
}

void Alarmas::aplazar(IdTarea id, int minutos, const QDate &ocurrencia)
{
    avisos::aplazartoque(tareas(), {id, ocurrencia}, reloj(), minutos);
}

void Alarmas::terminartarea(IdTarea id, const QDate &ocurrencia)
{
    avisos::terminartoque(tareas(), {id, ocurrencia});
}

void Alarmas::anunciatareas(const QDate &fecha)
{
    // Only a click raises the day selection, so this does not announce twice.
    emit diaanunciado(fecha);
    const QString palabras = fechaletras(fecha);
    const QDate dia = anfitrion_.hoy();
    const bool eshoy = textofecha(fecha) == textofecha(dia);
    listar(Lista::Dia, fecha);
    // The grid shows an occurrence already finished (ticked); the voice says
    // only what is left to do that day, as it leaves out a finished task.
    QStringList lineas;
    for (IdTarea id : tareas().lista(Lista::Dia, fecha))
        if (!tareas().hecha(id, fecha))
            lineas.append(tareas().linea(id, Lista::Dia, fecha) + avisos::dondeynotas(*tareas().textos(id)));
    const int n = int(lineas.size());
    if (n == 0) {
        anfitrion_.anima(QStringLiteral("Decline"));
        anfitrion_.hablar(avisos::textoanuncio(palabras, eshoy, 0, {}), QString());
        return;
    }
    anfitrion_.anima(QStringLiteral("GetAttention"));
    anfitrion_.hablar(avisos::textoanuncio(palabras, eshoy, n, lineas), QString());
    anfitrion_.anima(QStringLiteral("GetAttentionReturn"));
}
