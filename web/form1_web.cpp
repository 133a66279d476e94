// The browser and translator handlers on the main window.
#include "app/ubrunavelo18.h"

// The browser tab and the translator come with their own work; no web view
// is created before then.
void TForm1::Button29Click() {}
void TForm1::cargaidiomas() {}
void TForm1::IDIOMAChange() {}
void TForm1::pararnavegador() {}
