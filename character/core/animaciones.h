// The names of the characters' animations as the user reads them: a
// character file names them in English ("Greet"), which is also the name the
// program plays them by.
#pragma once

#include <QString>

// The Spanish caption of a standard animation; any other name as it is.
QString textoanimacion(const QString &animacion);
