// What the executable hands to the program it loads (see main.cpp and
// programa.cpp).
#pragma once

#include <QString>

class QSystemTrayIcon;
class TApplication;
struct Orden;

struct Lanzamiento {
    TApplication *app = nullptr;
    QSystemTrayIcon *bandeja = nullptr;  // the tray icon, already shown
    const Orden *orden = nullptr;        // what the command line asks
    QString dirprograma;                 // the user's data folder, locked for this program
    // Why no file can be written there (a full disk, a read-only folder);
    // empty when one can. The program runs all the same and says so.
    QString sinescribir;
    // Read end of a socket that gets a byte for each SIGTERM or SIGHUP,
    // from the very start: one that comes while the program is loading is
    // not lost. -1 without one.
    int senal = -1;
    // Installs those signal handlers again (the web engine takes them over).
    void (*manejarsenales)() = nullptr;
};

// The program's entry: runs it to its end and returns the exit code.
using Programa = int (*)(const Lanzamiento &lanzamiento);
