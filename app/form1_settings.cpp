// The settings file "brunavelo.ini": the shell's own keys, and each page's in
// the order the file has always had them.
#include "app/ubrunavelo18.h"

#include "kit/controls.h"
#include "base/inifile.h"
#include "app/paginapersonalizar.h"
#include "character/paginapersonaje.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "mail/core/cartero.h"
#include "mail/paginacorreo.h"
#include "web/paginatraductor.h"
#include "web/paginawww.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <cmath>


QString TForm1::fichini() const
{
    return dirprograma + QStringLiteral("/brunavelo.ini");
}

void TForm1::cargaini()
{
    ininoleido = true;       // until every key is in
    const IniFile ini(fichini());
    if (!ini.leido())
        avisar(QStringLiteral("No se puede leer la configuración %1: %2. Se empieza con los valores de "
                              "siempre y el fichero no se toca: lo que cambies no se guardará.")
                   .arg(fichini(), ini.motivo()));
    // Personaje: the box and the voice
    fichdatos = dirprograma + QStringLiteral("/brunavelo.dat");
    paginapersonaje->cargar(ini);
    voz->ponernombrepersonaje(paginapersonaje->elegido());
    voz->ponertamanopersonaje(ini.readStrictInteger(QStringLiteral("Aspecto"), QStringLiteral("Tamaño"), QStringLiteral("100")));
    // Each page reads its own keys. A number that is no number stops the
    // loading there: what follows keeps its default.
    personalizar->cargar(ini);
    www->cargar(ini);
    traductor->cargar(ini);
    voz->ponertoppersonaje(ini.readInteger(QStringLiteral("Aspecto"), QStringLiteral("Top"), 100));
    voz->ponerleftpersonaje(ini.readInteger(QStringLiteral("Aspecto"), QStringLiteral("Left"), 100));
    correo->cargar(ini);
    ininoleido = !ini.leido();
    cartero->cargacuentas();
}

void TForm1::guardaini()
{
    guardarajustes();
    cartero->salvacuentas();
}

void TForm1::guardarajustes()
{
    if (ininoleido) {
        // Saving would put what the controls hold in place of what the file has.
        avisar(QStringLiteral("La configuración no se guarda en %1: no se pudo leer entera al empezar y se "
                              "perdería lo que tiene.")
                   .arg(fichini()));
        return;
    }
    IniFile ini(fichini());
    // Without a character the saved place is the one read at start.
    const bool conpersonaje = voz->personajecargado() && voz->personaje();
    ini.writeString(QStringLiteral("General"), QStringLiteral("Personaje"), voz->nombrepersonaje());
    ini.writeString(QStringLiteral("General"), QStringLiteral("FichDatos"), fichdatos);
    correo->guardar(ini);
    ini.writeYesNo(QStringLiteral("Agenda"), QStringLiteral("Avisos"), true);
    paginapersonaje->guardar(ini);
    personalizar->guardar(ini);
    ini.writeInteger(QStringLiteral("Aspecto"), QStringLiteral("Top"), conpersonaje ? voz->personaje()->Top() : voz->toppersonaje());
    ini.writeInteger(QStringLiteral("Aspecto"), QStringLiteral("Left"), conpersonaje ? voz->personaje()->Left() : voz->leftpersonaje());
    www->guardar(ini);
    traductor->guardar(ini);
    // Recorded for reference; the autostart entry on disk is what counts.
    ini.writeYesNo(QStringLiteral("Sesion"), QStringLiteral("Arrancar"), escritorio->CheckBoxArranque->isChecked());
    QDir().mkpath(dirprograma);
    ini.save();
}

void TForm1::redimensionar(int p)
{
    if (!voz->personajecargado() || !voz->personaje())
        return;  // nothing to resize yet
    // Halves go to the even neighbour.
    auto scale = [p](int original) {
        return static_cast<int>(std::nearbyint(double(original) * p / 100.0));
    };
    voz->personaje()->setHeight(scale(voz->personaje()->OriginalHeight()));
    voz->personaje()->setWidth(scale(voz->personaje()->OriginalWidth()));
}

void TForm1::ocultarpersonaje(bool ocultar)
{
    if (!voz->personajecargado() || !voz->personaje())
        return;
    if (ocultar) {
        if (voz->personaje()->Visible())
            voz->personaje()->Hide(false);
    } else if (!voz->personaje()->Visible()) {
        voz->personaje()->Show(false);
    }
}
