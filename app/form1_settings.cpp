// The settings file "brunavelo.ini" and the controls that show the settings.
#include "app/ubrunavelo18.h"

#include "app/controls.h"
#include "app/core/inifile.h"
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


QString TForm1::iniPath() const
{
    return dirprograma + QStringLiteral("/brunavelo.ini");
}

void TForm1::cargaini()
{
    ininoleido = true;       // until every key is in
    correo->cuentasnoleidas = true;  // until cargacuentas has read them
    const IniFile ini(iniPath());
    if (!ini.leido())
        avisar(QStringLiteral("No se puede leer la configuración %1: %2. Se empieza con los valores de "
                              "siempre y el fichero no se toca: lo que cambies no se guardará.")
                   .arg(iniPath(), ini.motivo()));
    // Personaje
    ComboBox1->setEditText(ini.readString(QStringLiteral("General"), QStringLiteral("Personaje"),
                                          QStringLiteral("Merlin")));
    nombrepersonaje = ComboBox1->currentText();
    // Speed and pitch: the sliders write their position back into the boxes
    // when they move, so an out-of-range number ends up limited.
    if (ini.readYesNo(QStringLiteral("Voz"), QStringLiteral("Activavelocidad"), QStringLiteral("No"))) {
        CheckBox3->setChecked(true);
        const QString v = ini.readString(QStringLiteral("Voz"), QStringLiteral("Velocidad"), QStringLiteral("163"));
        Edit5->setText(v);
        TrackBar3->setValue(ini.readStrictInteger(QStringLiteral("Voz"), QStringLiteral("Velocidad"), QStringLiteral("163")));
    } else {
        CheckBox3->setChecked(false);
        Edit5->setText(QStringLiteral("163"));
        TrackBar3->setValue(163);
    }
    if (ini.readYesNo(QStringLiteral("Voz"), QStringLiteral("ActivaTono"), QStringLiteral("No"))) {
        CheckBox4->setChecked(true);
        const QString v = ini.readString(QStringLiteral("Voz"), QStringLiteral("Tono"), QStringLiteral("150"));
        Edit8->setText(v);
        TrackBar4->setValue(ini.readStrictInteger(QStringLiteral("Voz"), QStringLiteral("Tono"), QStringLiteral("150")));
    } else {
        CheckBox4->setChecked(false);
        Edit8->setText(QStringLiteral("150"));
        TrackBar4->setValue(150);
    }
    fichdatos = dirprograma + QStringLiteral("/brunavelo.dat");
    Edit6->setText(ini.readString(QStringLiteral("Voz"), QStringLiteral("TTS"),
                                  QStringLiteral("{2CE326E0-A935-11D1-B17B-0020AFED142E}")));
    Edit7->setText(ini.readString(QStringLiteral("Voz"), QStringLiteral("STT"), QString()));
    RadioGroup1->setItemIndex(ini.readStrictInteger(QStringLiteral("Voz"), QStringLiteral("Modo"), QStringLiteral("0")));
    tamanopersonaje = ini.readStrictInteger(QStringLiteral("Aspecto"), QStringLiteral("Tamaño"), QStringLiteral("100"));
    Edit9->setText(ini.readString(QStringLiteral("Personal"), QStringLiteral("Saludo"), QStringLiteral("Hola Quilmo")));
    Edit10->setText(ini.readString(QStringLiteral("Personal"), QStringLiteral("Sonidoini"), QString()));
    Edit11->setText(ini.readString(QStringLiteral("Personal"), QStringLiteral("Nombre"), QString()));
    Edit12->setText(ini.readString(QStringLiteral("Personal"), QStringLiteral("Despedida"), QStringLiteral("Adios")));
    www->cargar(ini);
    traductor->cargar(ini);
    RadioGroup4->setItemIndex(ini.readInteger(QStringLiteral("Personal"), QStringLiteral("ModoPortapapeles"), 0));
    CheckBox8->setChecked(ini.readYesNo(QStringLiteral("Personal"), QStringLiteral("Icontray"), QStringLiteral("No")));
    toppersonaje = ini.readInteger(QStringLiteral("Aspecto"), QStringLiteral("Top"), 100);
    leftpersonaje = ini.readInteger(QStringLiteral("Aspecto"), QStringLiteral("Left"), 100);
    RadioGroup2->setItemIndex(ini.readInteger(QStringLiteral("Personal"), QStringLiteral("Formatofecha"), 0));
    CheckBox12->setChecked(ini.readYesNo(QStringLiteral("Personal"), QStringLiteral("Ocultautomatico"), QStringLiteral("No")));
    correo->cargar(ini);
    CheckBox10->setChecked(ini.readYesNo(QStringLiteral("Personal"), QStringLiteral("Buenosdias"), QStringLiteral("Si")));
    RadioGroup3->setItemIndex(ini.readStrictInteger(QStringLiteral("Personal"), QStringLiteral("Cuco"), QStringLiteral("3")));
    ininoleido = !ini.leido();
    correo->cargacuentas();
}

void TForm1::guardaini()
{
    if (ininoleido) {
        // Saving would put what the controls hold in place of what the file has.
        avisar(QStringLiteral("La configuración no se guarda en %1: no se pudo leer entera al empezar y se "
                              "perdería lo que tiene.")
                   .arg(iniPath()));
        correo->salvacuentas();
        return;
    }
    IniFile ini(iniPath());
    // Without a character the saved place is the one read at start.
    const bool conpersonaje = personajecargado && personaje;
    ini.writeString(QStringLiteral("General"), QStringLiteral("Personaje"), nombrepersonaje);
    ini.writeString(QStringLiteral("General"), QStringLiteral("FichDatos"), fichdatos);
    correo->guardar(ini);
    ini.writeYesNo(QStringLiteral("Agenda"), QStringLiteral("Avisos"), true);
    ini.writeYesNo(QStringLiteral("Voz"), QStringLiteral("Activavelocidad"), CheckBox3->isChecked());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("Velocidad"), Edit5->text());
    ini.writeYesNo(QStringLiteral("Voz"), QStringLiteral("ActivaTono"), CheckBox4->isChecked());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("Tono"), Edit8->text());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("TTS"), Edit6->text());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("STT"), Edit7->text());
    ini.writeInteger(QStringLiteral("Voz"), QStringLiteral("Modo"), RadioGroup1->itemIndex());
    ini.writeInteger(QStringLiteral("Aspecto"), QStringLiteral("Tamaño"), TrackBar2->value());
    ini.writeInteger(QStringLiteral("Aspecto"), QStringLiteral("Top"), conpersonaje ? personaje->Top() : toppersonaje);
    ini.writeInteger(QStringLiteral("Aspecto"), QStringLiteral("Left"), conpersonaje ? personaje->Left() : leftpersonaje);
    ini.writeString(QStringLiteral("Personal"), QStringLiteral("Nombre"), Edit11->text());
    ini.writeString(QStringLiteral("Personal"), QStringLiteral("Saludo"), Edit9->text());
    ini.writeString(QStringLiteral("Personal"), QStringLiteral("Sonidoini"), Edit10->text());
    ini.writeString(QStringLiteral("Personal"), QStringLiteral("Despedida"), Edit12->text());
    ini.writeYesNo(QStringLiteral("Personal"), QStringLiteral("Icontray"), CheckBox8->isChecked());
    www->guardar(ini);
    traductor->guardar(ini);
    ini.writeInteger(QStringLiteral("Personal"), QStringLiteral("ModoPortapapeles"), RadioGroup4->itemIndex());
    ini.writeInteger(QStringLiteral("Personal"), QStringLiteral("Formatofecha"), RadioGroup2->itemIndex());
    ini.writeYesNo(QStringLiteral("Personal"), QStringLiteral("Buenosdias"), CheckBox10->isChecked());
    ini.writeInteger(QStringLiteral("Personal"), QStringLiteral("Cuco"), RadioGroup3->itemIndex());
    ini.writeYesNo(QStringLiteral("Personal"), QStringLiteral("Ocultautomatico"), CheckBox12->isChecked());
    // Recorded for reference; the autostart entry on disk is what counts.
    ini.writeYesNo(QStringLiteral("Sesion"), QStringLiteral("Arrancar"), CheckBoxArranque->isChecked());
    QDir().mkpath(dirprograma);
    ini.save();
    correo->salvacuentas();
}

void TForm1::TrackBar2Change()
{
    if (!personajecargado || !personaje)
        return;  // nothing to resize yet
    const int p = TrackBar2->value();
    // Halves go to the even neighbour.
    auto scale = [p](int original) {
        return static_cast<int>(std::nearbyint(double(original) * p / 100.0));
    };
    personaje->setHeight(scale(personaje->OriginalHeight()));
    personaje->setWidth(scale(personaje->OriginalWidth()));
}

void TForm1::Label17DblClick()
{
    TrackBar2->setValue(100);
    TrackBar2Change();  // also when the slider was already at 100
}

void TForm1::CheckBox12Click()
{
    if (!personajecargado || !personaje)
        return;
    if (CheckBox12->isChecked()) {
        if (personaje->Visible())
            personaje->Hide(false);
    } else if (!personaje->Visible()) {
        personaje->Show(false);
    }
}
