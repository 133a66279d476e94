// The program's command line: what a start asks of the program (its own
// window when it is the first, the running one's otherwise).
#pragma once

#include "desktop/core/tareanueva.h"

#include <QString>
#include <QStringList>
#include <optional>

struct Orden {
    enum Que { Arrancar, Ayuda, Version, Error };
    Que que = Arrancar;
    QString error;      // Error: what is wrong, in Spanish
    bool mostrar = false;
    QString decir;      // empty: nothing to say
    std::optional<TareaPedida> tarea;
    std::optional<QString> tareasdia;  // the day to list ("" today)
    bool correo = false;
    bool sincronizar = false;
    // A plain start: nothing asked but the program itself.
    bool sinpeticiones() const
    {
        return !mostrar && decir.isEmpty() && !tarea && !tareasdia && !correo && !sincronizar;
    }
};

// Reads the arguments (the program's name first). Qt's own options
// (-session, -display, -platform, -style …) are accepted and left to Qt.
Orden leerorden(const QStringList &argumentos);
// The text of --help.
QString textoayuda();
// The text of --version.
QString textoversion();
