// The clock tick on the main window.
#include "app/ubrunavelo18.h"
#include "app/controls.h"

#include <QTime>

void TForm1::Timer1Timer()
{
    // Chimes, alarms and the first mail check join here with the scheduler.
    parpadeo();
    Label1->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}

// The day announcement comes with the scheduler's own work.
void TForm1::anunciatareas(const QDate &) {}
