// The phrase handlers on the main window.
#include "app/ubrunavelo18.h"

// The phrases themselves come with their own work.
void TForm1::Button2Click() {}
void TForm1::Button3Click() {}
void TForm1::saludar() {}
