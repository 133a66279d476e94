// Parts of the program that link large libraries (message parsing, speech
// recognition) live in modules of their own, loaded the first time they are
// needed: a program that never reads a message or hears a word never loads them.
#pragma once

#include <QString>

// Loads the module file (found beside the code that asks, beside the
// executable, or under ../lib/brunavelo) and gives its entry, or nullptr
// with the reason in error. Loaded once and kept; any thread.
void *entradamodulo(const QString &fichero, const char *entrada, QString *error = nullptr);
