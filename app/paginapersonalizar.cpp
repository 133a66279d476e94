// The "Personalizar" page: its controls are settings.
#include "app/paginapersonalizar.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "base/inifile.h"
#include "utilities/opendialog.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QVBoxLayout>

// Builds each control with its default, wires the slider, its caption, the auto-hide box and the
// ".wav" button to their handlers, and lays all out in two columns. While redimensionar and
// ocultarpersonaje are still empty, signals from these defaults reach nothing.
PaginaPersonalizar::PaginaPersonalizar(Anfitrion &anfitrion, QWidget *parent)
    : QWidget(parent), anfitrion_(anfitrion)
{
    setObjectName(QStringLiteral("TabPersonalizar"));
    QWidget *q = this;
    TrackBar2 = crearslider(q, "TrackBar2", 10, 200, 25, 100, {});
    Label17 = new TLabel(QStringLiteral("T&amaño (Doble click aqui Restaura valores originales)"), q);
    Label17->setObjectName(QStringLiteral("Label17"));
    envolver(Label17, 2);
    // The caption's "&a" mnemonic moves focus to the slider.
    Label17->setBuddy(TrackBar2);
    connect(Label17, &TLabel::doubleClicked, this, [this] { Label17DblClick(); });
    // Every change of value, from the user or from ponertamano, reaches redimensionar. Setting the
    // value it already has emits nothing.
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    CheckBox12 = crear<QCheckBox>(q, "CheckBox12", QStringLiteral("&Ocultar Personaje Automáticamente"), {});
    connect(CheckBox12, &QCheckBox::toggled, this, [this] { CheckBox12Click(); });
    CheckBox8 = crear<QCheckBox>(q, "CheckBox8", QStringLiteral("&Ocultar icono barra de tareas. "), {});
    CheckBox10 = crear<QCheckBox>(q, "CheckBox10", QStringLiteral("Saludar con los buenos Dias,Tardes,Noches"), {});
    // Checked by default, matching the "Si" default cargar reads for Buenosdias.
    CheckBox10->setChecked(true);

    Edit9 = crear<QLineEdit>(q, "Edit9", QStringLiteral("Hola Quilmo"), {});
    auto *saludoetq = crearetiqueta(q, "Label9", QStringLiteral("Saludo Inicial al Empezar:"), {}, Edit9);
    Edit10 = crear<QLineEdit>(q, "Edit10", QString(), {});
    auto *sonidoetq = crearetiqueta(q, "Label10w", QStringLiteral("&Fichero .wav Inicial :"), {}, Edit10);
    Button14 = crear<QPushButton>(q, "Button14", QStringLiteral(".wav"), {},
                                  QStringLiteral("Elige el sonido del principio"));
    anchojusto(Button14);
    connect(Button14, &QPushButton::clicked, this, [this] { Button14Click(); });
    Edit11 = crear<QLineEdit>(q, "Edit11", QString(), {});
    auto *nombreetq = crearetiqueta(q, "Label11n", QStringLiteral("Tu Nombre:"), {}, Edit11);
    Edit12 = crear<QLineEdit>(q, "Edit12", QStringLiteral("Adios"), {});
    auto *despedidaetq = crearetiqueta(q, "Label13", QStringLiteral("Despedida Final :"), {}, Edit12);

    // The item index is what formatofecha returns and what guardar stores as Formatofecha: 0 is
    // the first text.
    RadioGroup2 = crearradios(q, "RadioGroup2", QStringLiteral("Formato de Fecha"),
                              {QStringLiteral("viernes 12, de enero del 2001"), QStringLiteral("12 de enero, del 2001"),
                               QStringLiteral("viernes 12 de enero"), QStringLiteral("viernes 12")},
                              0, {});
    // Item 3 ("Cada 15 Minutos") by default, the same as the "3" cargar falls back to for Cuco.
    RadioGroup3 = crearradios(q, "RadioGroup3", QStringLiteral("&Señales Horarias"),
                              {QStringLiteral("Nunca"), QStringLiteral("Cada 60 Minutos"),
                               QStringLiteral("Cada 30 Minutos"), QStringLiteral("Cada 15 Minutos")},
                              3, {});
    RadioGroup4 = crearradios(q, "RadioGroup4", QStringLiteral("Portapapeles ¿que hacer?"),
                              {QStringLiteral("Nada"), QStringLiteral("Leer automáticamente"),
                               QStringLiteral("Traducir automáticamente")},
                              0, {});

    CheckBoxArranque = crear<QCheckBox>(q, "CheckBoxArranque", QStringLiteral("Arrancar al iniciar la sesión"),
                                        {},
                                        QStringLiteral("Brunavelo se pone en la bandeja cada vez que entras en el escritorio"));

    // The character's and the start's settings at the left, the choices at
    // the right; what other parts of the program add goes below (anadirabajo).
    auto *izq = new QVBoxLayout;
    auto *der = new QVBoxLayout;
    // The grid holding both columns is kept as abajo_, so anadirabajo can add rows beneath them.
    auto *pagina = doscolumnas(q, izq, der);
    izq->addWidget(Label17);
    izq->addWidget(TrackBar2);
    for (QWidget *w : {static_cast<QWidget *>(CheckBox12), static_cast<QWidget *>(CheckBox8),
                       static_cast<QWidget *>(CheckBox10), static_cast<QWidget *>(saludoetq),
                       static_cast<QWidget *>(Edit9), static_cast<QWidget *>(sonidoetq)})
        izq->addWidget(w);
    izq->addLayout(fila({Edit10, Button14}, false));
    // Edit10 takes the row's spare width, while Button14 keeps the width anchojusto gave it.
    Edit10->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    for (QWidget *w : {static_cast<QWidget *>(nombreetq), static_cast<QWidget *>(Edit11),
                       static_cast<QWidget *>(despedidaetq), static_cast<QWidget *>(Edit12),
                       static_cast<QWidget *>(CheckBoxArranque)})
        izq->addWidget(w);
    izq->addStretch(1);
    der->addWidget(RadioGroup2);
    der->addWidget(RadioGroup3);
    der->addWidget(RadioGroup4);
    der->addStretch(1);
    // Spare width goes 3 to 2: with 500 pixels left over, the left column gets 300 and the right
    // 200.
    pagina->setColumnStretch(0, 3);
    pagina->setColumnStretch(1, 2);
    abajo_ = pagina;
}

void PaginaPersonalizar::anadirabajo(QWidget *w)
{
    // rowCount() is the next free row, so each widget gets a row of its own spanning both columns.
    // Two calls stack two widgets, one under the other.
    abajo_->addWidget(w, abajo_->rowCount(), 0, 1, 2);
}

// ---------------------------------------------------------------- settings

void PaginaPersonalizar::cargar(const IniFile &ini)
{
    // A missing key takes the same default the constructor set. The size is not read here; it
    // comes through ponertamano. CheckBoxArranque is not loaded from the file.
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

// Writes the size to [Aspecto] and the rest to [Personal], the keys cargar reads. CheckBoxArranque
// is not written.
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

// These read the controls as they stand now, so a change shows here before guardar runs.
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
    // Through valueChanged this also calls redimensionar, but only when the value differs from the
    // current one.
    TrackBar2->setValue(porcentaje);
}

// ---------------------------------------------------------------- handlers

void PaginaPersonalizar::TrackBar2Change()
{
    // An empty function means no character is wired, and then nothing happens.
    if (redimensionar)
        redimensionar(TrackBar2->value());
}

void PaginaPersonalizar::Label17DblClick()
{
    // From 150 this emits valueChanged and redimensionar gets 100, then the next line calls it
    // again with 100. From 100 it emits nothing, and only the next line's call happens.
    TrackBar2->setValue(100);
    TrackBar2Change();  // also when the slider was already at 100
}

void PaginaPersonalizar::CheckBox12Click()
{
    // true hides the character, false shows it.
    if (ocultarpersonaje)
        ocultarpersonaje(CheckBox12->isChecked());
}

void PaginaPersonalizar::Button14Click()
{
    // The dialog belongs to the host, not to this page, so its filter is set again before each
    // run.
    TOpenDialog &dialogo = anfitrion_.dialogoabrir();
    dialogo.Filter = QStringLiteral("Ficheros de texto (*.wav)|*.wav|Ficheros de Sonido |*.wav");
    // Edit10 changes only when a file is chosen. A cancelled dialog leaves the path as it was.
    if (dialogo.Execute(window()))
        Edit10->setText(dialogo.FileName);
}
