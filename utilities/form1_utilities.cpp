// The clipboard and utility handlers on the main window.
#include "app/ubrunavelo18.h"

// Reading the clipboard and watching it come with the utilities' own work.
void TForm1::Button9Click() {}
void TForm1::unirsevisor() {}
void TForm1::dejarvisor() {}
