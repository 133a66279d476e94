// Calendar marks on the main window.
#include "app/ubrunavelo18.h"

// The marks and the year planner come with their own work.
void TForm1::marcarfechas() {}

void TForm1::Pcalendar1DaySelect(const QDate &d)
{
    anunciatareas(d);
}
