// The mail handlers on the main window.
#include "app/ubrunavelo18.h"

// Accounts and the POP3 check come with the mail's own work.
void TForm1::cargacuentas() {}
void TForm1::salvacuentas() {}
void TForm1::Button8Click() {}
void TForm1::Timer2Timer() {}
