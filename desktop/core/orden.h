// The program's command line: what a start asks of the program (its own
// window when it is the first, the running one's otherwise).
#pragma once

#include "desktop/core/tareanueva.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

struct Orden {
    enum Que { Arrancar, Ayuda, Version, Entender, Error };
    Que que = Arrancar;
    QString error;      // Error: what is wrong, in Spanish
    bool mostrar = false;
    QString decir;      // empty: nothing to say
    std::optional<TareaPedida> tarea;
    std::optional<QString> nueva;      // a task told in one sentence
    QString entender;                  // Entender: the sentence to read back
    // Entender: the moment taken as now (--fecha-de-hoy, --hora-de-ahora);
    // a part left invalid is the clock's.
    QDate fechadehoy;
    QTime horadeahora;
    std::optional<QString> tareasdia;  // the day to list ("" today)
    bool correo = false;
    bool sincronizar = false;
    // A plain start: nothing asked but the program itself.
    bool sinpeticiones() const
    {
        return !mostrar && decir.isEmpty() && !tarea && !nueva && !tareasdia && !correo && !sincronizar;
    }
};

// Reads the arguments (the program's name first). Qt's own options
// (-session, -display, -platform, -style …) are accepted and left to Qt.
Orden leerorden(const QStringList &argumentos);
// The text of --help.
QString textoayuda();
// The text of --version.
QString textoversion();
// What --entender prints for the sentence, taking reloj as now unless the
// command line named the moment: the line, and 0; or the question, and 1.
int cumplirentender(const Orden &orden, const QDateTime &reloj, QString &salida);
