// Stand-in for the quiet mail check until the mail's own work defines it
// (it then moves to mail/ and this file goes away).
#include "app/ubrunavelo18.h"

bool TForm1::compruebacorreo() { return false; }
