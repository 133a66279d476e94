// The "Personalizar" tab: its controls are settings (see form1_settings.cpp).
#include "app/ubrunavelo18.h"

#include "app/controls.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>

void TForm1::buildPersonalizar()
{
    // The rectangles are x, y, width and height within the tab.
    QWidget *q = TabPersonalizar;
    // Left column 8..334; the radio groups to the right of it.
    TrackBar2 = crearslider(q, "TrackBar2", 10, 200, 25, 100, {8, 36, 326, 28});
    // With the buddy set below, the & in the text lets Alt+A move focus to the slider.
    Label17 = new TLabel(QStringLiteral("T&amaño (Doble click aqui Restaura valores originales)"), q);
    Label17->setObjectName(QStringLiteral("Label17"));
    // Tall enough for two lines, since the text wraps.
    Label17->setGeometry(8, 2, 326, 34);
    Label17->setWordWrap(true);
    Label17->setBuddy(TrackBar2);
    connect(Label17, &TLabel::doubleClicked, this, [this] { Label17DblClick(); });
    // Every move of the slider calls TrackBar2Change at once, not only on release.
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    CheckBox12 = crear<QCheckBox>(q, "CheckBox12", QStringLiteral("&Ocultar Personaje Automáticamente"), {8, 66, 326, 22});
    // Of the three boxes, only this one acts as soon as it is toggled.
    connect(CheckBox12, &QCheckBox::toggled, this, [this] { CheckBox12Click(); });
    CheckBox8 = crear<QCheckBox>(q, "CheckBox8", QStringLiteral("&Ocultar icono barra de tareas. "), {8, 88, 326, 22});
    CheckBox10 = crear<QCheckBox>(q, "CheckBox10", QStringLiteral("Saludar con los buenos Dias,Tardes,Noches"), {8, 110, 326, 22});
    CheckBox10->setChecked(true);

    Edit9 = crear<QLineEdit>(q, "Edit9", QStringLiteral("Hola Quilmo"), {8, 154, 250, 22});
    // Each label is made after its field, so the field exists to be named as its buddy.
    crearetiqueta(q, "Label9", QStringLiteral("Saludo Inicial al Empezar:"), {8, 136, 250, 16}, Edit9);
    // Edit10 is narrower than the other fields to leave room for its .wav button at x 230.
    Edit10 = crear<QLineEdit>(q, "Edit10", QString(), {8, 198, 220, 22});
    crearetiqueta(q, "Label10w", QStringLiteral("&Fichero .wav Inicial :"), {8, 180, 250, 16}, Edit10);
    Button14 = crear<QPushButton>(q, "Button14", QStringLiteral(".wav"), {230, 198, 40, 22},
                                  QStringLiteral("Elige el sonido del principio"));
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    Edit11 = crear<QLineEdit>(q, "Edit11", QString(), {8, 242, 250, 22});
    crearetiqueta(q, "Label11n", QStringLiteral("Tu Nombre:"), {8, 224, 250, 16}, Edit11);
    Edit12 = crear<QLineEdit>(q, "Edit12", QStringLiteral("Adios"), {8, 286, 250, 22});
    crearetiqueta(q, "Label13", QStringLiteral("Despedida Final :"), {8, 268, 250, 16}, Edit12);

    // The four date formats are shown as examples of one and the same date.
    RadioGroup2 = crearradios(q, "RadioGroup2", QStringLiteral("Formato de Fecha"),
                              {QStringLiteral("viernes 12, de enero del 2001"), QStringLiteral("12 de enero, del 2001"),
                               QStringLiteral("viernes 12 de enero"), QStringLiteral("viernes 12")},
                              0, {338, 6, 228, 100});
    RadioGroup3 = crearradios(q, "RadioGroup3", QStringLiteral("&Señales Horarias"),
                              {QStringLiteral("Nunca"), QStringLiteral("Cada 60 Minutos"),
                               QStringLiteral("Cada 30 Minutos"), QStringLiteral("Cada 15 Minutos")},
                              3, {338, 112, 228, 100});
    // The clipboard group has three choices, so its box is 80 high instead of 100.
    RadioGroup4 = crearradios(q, "RadioGroup4", QStringLiteral("Portapapeles ¿que hacer?"),
                              {QStringLiteral("Nada"), QStringLiteral("Leer automáticamente"),
                               QStringLiteral("Traducir automáticamente")},
                              0, {338, 218, 228, 80});

    CheckBoxArranque = crear<QCheckBox>(q, "CheckBoxArranque", QStringLiteral("Arrancar al iniciar la sesión"),
                                        {8, 316, 326, 22},
                                        QStringLiteral("Brunavelo se pone en la bandeja cada vez que entras en el escritorio"));
    // leerarranque runs before the toggled signal is connected, so any check it sets does not run
    // CheckBoxArranqueClick.
    leerarranque();
    connect(CheckBoxArranque, &QCheckBox::toggled, this, [this] { CheckBoxArranqueClick(); });
    // The sync controls are built with this tab, after the rest of its controls.
    buildSincronizar();
}
