// The clock tick and the day announcement on the main window.
#include "app/ubrunavelo18.h"
#include "app/controls.h"
#include "app/paginapersonalizar.h"
#include "mail/paginacorreo.h"
#include "phrases/core/frases.h"
#include "scheduler/core/avisos.h"
#include "scheduler/notificacionesescritorio.h"
#include "scheduler/unitat18.h"
#include "scheduler/vigiareloj.h"
#include "agenda/recordatorio.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTimer>

#include <algorithm>

namespace {
// Starts the timer again however the tick ends.
struct Rearranque {
    TForm1 *w;
    ~Rearranque()
    {
        const int ms = w->pausareloj();
        // A long wait ends on time, never early: an early end would cost a
        // second wake-up just before the turn of the minute.
        w->Timer1->setTimerType(ms > 1000 + TForm1::kMargenReloj ? Qt::PreciseTimer : Qt::CoarseTimer);
        w->Timer1->start(ms);
    }
};
} // namespace

int TForm1::pausareloj() const
{
    // The seconds are seen: on the window's clock, in the icon's blink.
    if (isVisible() || imageIndex_ == 1 || imageIndex_ == 2)
        return 1000;
    // Otherwise only the turn of the minute does anything (chimes, alarms):
    // woken on it. A suspend or a change of the clock wakes the tick at once
    // (vigiareloj); where the system cannot tell, every ten seconds, so that
    // a minute is late by seconds at most.
    const QTime t = reloj().time();
    const int paso = vigiareloj && vigiareloj->vigila() ? 60 : 10;
    return (paso - t.second() % paso) * 1000 - t.msec() + kMargenReloj;
}

void TForm1::relojalsegundo()
{
    if (Timer1->isActive() && Timer1->interval() != 1000)
        Timer1->start(0);
}

void TForm1::Timer1Timer()
{
    if (!vigiareloj) {
        vigiareloj = new VigiaReloj(this);
        connect(vigiareloj, &VigiaReloj::saltado, this, [this] {
            if (Timer1->isActive())
                Timer1->start(0);
        });
    }
    if (correoalinicio) {
        correoalinicio = false;
        // Only the check itself: its answer does not touch the tray icon.
        if (correo->automatico())
            correo->compruebacorreo();
    }
    // The mail check above lets other ticks run; from here on none overlaps.
    Timer1->stop();
    Rearranque rearranque{this};

    parpadeo();
    const QDateTime ahora = reloj();
    Label1->setText(ahora.time().toString(QStringLiteral("HH:mm:ss")));

    const int h = ahora.time().hour(), m = ahora.time().minute(), s = ahora.time().second();
    if (m == ultimominuto)
        return;
    ultimominuto = m;

    if (avisos::tocacampana(m, s, personalizar->senaleshorarias())) {
        anima(QStringLiteral("Announce"));
        try {
            Hablar(frases::frasehora(h, m), QString());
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
        // On the table before anything is said: a ring is never repeated.
        avisos::sonado(tareas(), k);
        if (personajecargado && personaje) {
            try {
                personaje->StopAll(QString());
            } catch (const std::exception &) {
                // the warning below is spoken anyway
            }
        }
        try {
            Hablar(QStringLiteral("Aviso,") + t.texto, QString());
        } catch (const std::exception &) {
            // silent, but the window below still shows the alarm
        }
        postit(k.id, t, k.ocurrencia);
    }
}

void TForm1::postit(IdTarea id)
{
    if (const Tarea *t = tareas().tarea(id))
        postit(id, *t, t->fecha);
}

void TForm1::postit(IdTarea id, const Tarea &tarea, const QDate &ocurrencia)
{
    Taviso t = textosdetarea(tarea);
    // A recurring task's window is for the occurrence that rang.
    if (tarea.repite() && ocurrencia.isValid())
        t.fecha = textofecha(ocurrencia);
    auto *w = new TForm2(this);
    // Top is drawn first.
    const int top = avisos::aleatorio(estadoaleatorio, 400);
    const int left = avisos::aleatorio(estadoaleatorio, 600);
    w->Set_DATOS(id, t.tarea, t.fecha, t.hora);
    w->ocurrencia = ocurrencia;
    // With its native window made, the frame's size is known where the
    // platform tells it: the whole window, frame included, stays on screen.
    w->winId();
    w->colocar(QPoint(left, top));
    w->show();
    // The desktop's notification goes with the window; its actions are the window's buttons.
    NotificacionesEscritorio::de(this)->acompanar(
        w, QStringLiteral("Aviso"), t.tarea, [ventana = QPointer<TForm2>(w)](NotificacionesEscritorio::Accion a) {
            // A window already answered (closed, not yet deleted) takes no second answer.
            if (!ventana || !ventana->isVisible())
                return;
            if (a == NotificacionesEscritorio::Accion::Aplazar)
                ventana->aplazarminutos(NotificacionesEscritorio::kMinutosAplazar);
            else
                ventana->Button1Click();
        });
}

void TForm1::aplazar(IdTarea id, int minutos, const QDate &ocurrencia)
{
    avisos::aplazartoque(tareas(), {id, ocurrencia}, reloj(), minutos);
}

void TForm1::terminartarea(IdTarea id, const QDate &ocurrencia)
{
    avisos::terminartoque(tareas(), {id, ocurrencia});
}

void TForm1::anunciatareas(const QDate &fecha)
{
    // Only a click raises the day selection, so this does not announce twice.
    Pcalendar1->setSelectedDate(fecha);
    const QString palabras = fechaletras(fecha);
    const QDate dia = hoy();
    const bool eshoy = textofecha(fecha) == textofecha(dia);
    recordatorio->filtro = Lista::Dia;
    const int n = lista(fecha);
    if (n == 0) {
        anima(QStringLiteral("Decline"));
        Hablar(avisos::textoanuncio(palabras, eshoy, 0, {}), QString());
        return;
    }
    anima(QStringLiteral("GetAttention"));
    QStringList lineas;
    for (IdTarea id : tareas().lista(Lista::Dia, fecha))
        lineas.append(tareas().linea(id, Lista::Dia));
    Hablar(avisos::textoanuncio(palabras, eshoy, n, lineas), QString());
    anima(QStringLiteral("GetAttentionReturn"));
}
