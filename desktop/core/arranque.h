// The session's autostart entry ($XDG_CONFIG_HOME/autostart/<id>.desktop) and
// the quoting of a program path in a desktop entry's Exec key.
#pragma once

#include <QByteArray>
#include <QString>

// The user's configuration folder: $XDG_CONFIG_HOME when it is an absolute
// path, else ~/.config.
QString carpetaconfig();
// The autostart entry's path in that folder.
QString rutaarranque(const QString &carpetaconfig);
// The entry's text (UTF-8), starting the given program.
QByteArray entradaarranque(const QString &programa);
// Does the file at path start the program with the session? It must exist and
// not be switched off as desktops do it (Hidden=true,
// X-GNOME-Autostart-enabled=false).
bool arranqueactivo(const QString &ruta);
// Writes the entry (atomically; the folder is created); throws FileWriteError.
void escribirarranque(const QString &ruta, const QString &programa);
// Removes the entry; throws FileWriteError when it stays.
void quitararranque(const QString &ruta);

// One argument of an Exec key, quoted when it holds a reserved character,
// then escaped as a desktop entry's string value.
QString argumentoexec(const QString &argumento);
