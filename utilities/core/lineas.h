// Text files as the program reads them: UTF-8 when valid, otherwise
// Windows-1252; a line ends at CR LF, LF or CR.
#pragma once

#include "base/textos.h"

// Reads a whole text file into lines; throws std::runtime_error naming the
// file when it cannot be opened or read.
QStringList leerlineas(const QString &fichero);
