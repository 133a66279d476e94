// The agenda's handlers on the main window.
#include "app/ubrunavelo18.h"

// The task table and its lists come with the agenda's own work; until then
// loading reads nothing, so the (empty) table is never saved.
void TForm1::cargardatos() {}
void TForm1::Button16Click() {}
void TForm1::Button18Click() {}
void TForm1::Button42Click() {}
void TForm1::Button46Click() {}
void TForm1::Button28Click() {}
void TForm1::Button48Click() {}
bool TForm1::ocurre(int row, const QDate &d) const
{
    return row >= 1 && row <= numtareas && row < datos.size() && ::ocurre(datos[row], d);
}
