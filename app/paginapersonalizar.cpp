// The "Personalizar" page: its controls are settings.
#include "app/paginapersonalizar.h"

#include "app/anfitrion.h"
#include "app/controls.h"
#include "app/core/inifile.h"
#include "utilities/opendialog.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

PaginaPersonalizar::PaginaPersonalizar(Anfitrion &anfitrion, QWidget *parent)
    : QWidget(parent), anfitrion_(anfitrion)
{
    setObjectName(QStringLiteral("TabPersonalizar"));
    QWidget *q = this;
    // Left column 8..334; the radio groups to the right of it.
    TrackBar2 = crearslider(q, "TrackBar2", 10, 200, 25, 100, {8, 36, 326, 28});
    Label17 = new TLabel(QStringLiteral("T&amaño (Doble click aqui Restaura valores originales)"), q);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setGeometry(8, 2, 326, 34);
    Label17->setWordWrap(true);
    Label17->setBuddy(TrackBar2);
    connect(Label17, &TLabel::doubleClicked, this, [this] { Label17DblClick(); });
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    CheckBox12 = crear<QCheckBox>(q, "CheckBox12", QStringLiteral("&Ocultar Personaje Automáticamente"), {8, 66, 326, 22});
    connect(CheckBox12, &QCheckBox::toggled, this, [this] { CheckBox12Click(); });
    CheckBox8 = crear<QCheckBox>(q, "CheckBox8", QStringLiteral("&Ocultar icono barra de tareas. "), {8, 88, 326, 22});
    CheckBox10 = crear<QCheckBox>(q, "CheckBox10", QStringLiteral("Saludar con los buenos Dias,Tardes,Noches"), {8, 110, 326, 22});
    CheckBox10->setChecked(true);

    Edit9 = crear<QLineEdit>(q, "Edit9", QStringLiteral("Hola Quilmo"), {8, 154, 250, 22});
    crearetiqueta(q, "Label9", QStringLiteral("Saludo Inicial al Empezar:"), {8, 136, 250, 16}, Edit9);
    Edit10 = crear<QLineEdit>(q, "Edit10", QString(), {8, 198, 220, 22});
    crearetiqueta(q, "Label10w", QStringLiteral("&Fichero .wav Inicial :"), {8, 180, 250, 16}, Edit10);
    Button14 = crear<QPushButton>(q, "Button14", QStringLiteral(".wav"), {230, 198, 40, 22},
                                  QStringLiteral("Elige el sonido del principio"));
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    Edit11 = crear<QLineEdit>(q, "Edit11", QString(), {8, 242, 250, 22});
    crearetiqueta(q, "Label11n", QStringLiteral("Tu Nombre:"), {8, 224, 250, 16}, Edit11);
    Edit12 = crear<QLineEdit>(q, "Edit12", QStringLiteral("Adios"), {8, 286, 250, 22});
    crearetiqueta(q, "Label13", QStringLiteral("Despedida Final :"), {8, 268, 250, 16}, Edit12);

    RadioGroup2 = crearradios(q, "RadioGroup2", QStringLiteral("Formato de Fecha"),
                              {QStringLiteral("viernes 12, de enero del 2001"), QStringLiteral("12 de enero, del 2001"),
                               QStringLiteral("viernes 12 de enero"), QStringLiteral("viernes 12")},
                              0, {338, 6, 228, 100});
    RadioGroup3 = crearradios(q, "RadioGroup3", QStringLiteral("&Señales Horarias"),
                              {QStringLiteral("Nunca"), QStringLiteral("Cada 60 Minutos"),
                               QStringLiteral("Cada 30 Minutos"), QStringLiteral("Cada 15 Minutos")},
                              3, {338, 112, 228, 100});
    RadioGroup4 = crearradios(q, "RadioGroup4", QStringLiteral("Portapapeles ¿que hacer?"),
                              {QStringLiteral("Nada"), QStringLiteral("Leer automáticamente"),
                               QStringLiteral("Traducir automáticamente")},
                              0, {338, 218, 228, 80});

    CheckBoxArranque = crear<QCheckBox>(q, "CheckBoxArranque", QStringLiteral("Arrancar al iniciar la sesión"),
                                        {8, 316, 326, 22},
                                        QStringLiteral("Brunavelo se pone en la bandeja cada vez que entras en el escritorio"));
}

// ---------------------------------------------------------------- settings

void PaginaPersonalizar::cargar(const IniFile &ini)
{
    const QString personal = QStringLiteral("Personal");
    Edit9->setText(ini.readString(personal, QStringLiteral("Saludo"), QStringLiteral("Hola Quilmo")));
    Edit10->setText(ini.readString(personal, QStringLiteral("Sonidoini"), QString()));
    Edit11->setText(ini.readString(personal, QStringLiteral("Nombre"), QString()));
    Edit12->setText(ini.readString(personal, QStringLiteral("Despedida"), QStringLiteral("Adios")));
    RadioGroup4->setItemIndex(ini.readInteger(personal, QStringLiteral("ModoPortapapeles"), 0));
    CheckBox8->setChecked(ini.readYesNo(personal, QStringLiteral("Icontray"), QStringLiteral("No")));
    RadioGroup2->setItemIndex(ini.readInteger(personal, QStringLiteral("Formatofecha"), 0));
    CheckBox12->setChecked(ini.readYesNo(personal, QStringLiteral("Ocultautomatico"), QStringLiteral("No")));
    CheckBox10->setChecked(ini.readYesNo(personal, QStringLiteral("Buenosdias"), QStringLiteral("Si")));
    // The one strict number: read last, so a bad one costs nothing else here.
    RadioGroup3->setItemIndex(ini.readStrictInteger(personal, QStringLiteral("Cuco"), QStringLiteral("3")));
}

void PaginaPersonalizar::guardar(IniFile &ini) const
{
    // The size first: it belongs with the character's place, in [Aspecto].
    ini.writeInteger(QStringLiteral("Aspecto"), QStringLiteral("Tamaño"), TrackBar2->value());
    const QString personal = QStringLiteral("Personal");
    ini.writeString(personal, QStringLiteral("Nombre"), Edit11->text());
    ini.writeString(personal, QStringLiteral("Saludo"), Edit9->text());
    ini.writeString(personal, QStringLiteral("Sonidoini"), Edit10->text());
    ini.writeString(personal, QStringLiteral("Despedida"), Edit12->text());
    ini.writeYesNo(personal, QStringLiteral("Icontray"), CheckBox8->isChecked());
    ini.writeInteger(personal, QStringLiteral("ModoPortapapeles"), RadioGroup4->itemIndex());
    ini.writeInteger(personal, QStringLiteral("Formatofecha"), RadioGroup2->itemIndex());
    ini.writeYesNo(personal, QStringLiteral("Buenosdias"), CheckBox10->isChecked());
    ini.writeInteger(personal, QStringLiteral("Cuco"), RadioGroup3->itemIndex());
    ini.writeYesNo(personal, QStringLiteral("Ocultautomatico"), CheckBox12->isChecked());
}

QString PaginaPersonalizar::saludo() const { return Edit9->text(); }
QString PaginaPersonalizar::sonidoinicial() const { return Edit10->text(); }
QString PaginaPersonalizar::despedida() const { return Edit12->text(); }
bool PaginaPersonalizar::saludar() const { return CheckBox10->isChecked(); }
bool PaginaPersonalizar::ocultarauto() const { return CheckBox12->isChecked(); }
int PaginaPersonalizar::formatofecha() const { return RadioGroup2->itemIndex(); }
int PaginaPersonalizar::senaleshorarias() const { return RadioGroup3->itemIndex(); }
int PaginaPersonalizar::modoportapapeles() const { return RadioGroup4->itemIndex(); }

void PaginaPersonalizar::ponertamano(int porcentaje)
{
    TrackBar2->setValue(porcentaje);
}

// ---------------------------------------------------------------- handlers

void PaginaPersonalizar::TrackBar2Change()
{
    anfitrion_.redimensionar(TrackBar2->value());
}

void PaginaPersonalizar::Label17DblClick()
{
    TrackBar2->setValue(100);
    TrackBar2Change();  // also when the slider was already at 100
}

void PaginaPersonalizar::CheckBox12Click()
{
    anfitrion_.ocultarpersonaje(CheckBox12->isChecked());
}

void PaginaPersonalizar::Button14Click()
{
    TOpenDialog &dialogo = anfitrion_.dialogoabrir();
    dialogo.Filter = QStringLiteral("Ficheros de texto (*.wav)|*.wav|Ficheros de Sonido |*.wav");
    if (dialogo.Execute(window()))
        Edit10->setText(dialogo.FileName);
}
