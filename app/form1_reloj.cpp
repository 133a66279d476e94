// The window's clock tick: the clock on the window, the icon's blink; the
// minute's work is the alarms' (scheduler/alarmas.*).
#include "app/ubrunavelo18.h"
#include "kit/controls.h"
#include "scheduler/alarmas.h"
#include "scheduler/vigiareloj.h"

#include <QTimer>

#include <functional>

namespace {
// Starts the timer again however the tick ends.
struct Rearranque {
    QTimer *reloj;
    std::function<int()> pausa;
    ~Rearranque()
    {
        const int ms = pausa();
        // A long wait ends on time, never early: an early end would cost a
        // second wake-up just before the turn of the minute.
        reloj->setTimerType(ms > 1000 + kMargenReloj ? Qt::PreciseTimer : Qt::CoarseTimer);
        reloj->start(ms);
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
    // Stopped while it works, started again however it ends.
    Timer1->stop();
    Rearranque rearranque{Timer1, [this] { return pausareloj(); }};

    parpadeo();
    const QDateTime ahora = reloj();
    Label1->setText(ahora.time().toString(QStringLiteral("HH:mm:ss")));

    alarmas->Timer1Timer(ahora);
}
