// The browser tab's handlers on the main window.
#include "app/ubrunavelo18.h"

#include "web/paginaoculta.h"

void TForm1::buildWWW() {}
void TForm1::Button29Click() {}
void TForm1::pararnavegador()
{
    WB1->Stop();
}
