// The settings file "brunavelo.ini" and the controls that show the settings.
#include "app/ubrunavelo18.h"

#include "app/controls.h"
#include "app/core/inifile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>

#include <cmath>

namespace {

QSlider *slider(QWidget *parent, const char *name, int min, int max, int tick, int pos, const QRect &g)
{
    auto *s = new QSlider(Qt::Horizontal, parent);
    s->setObjectName(QLatin1String(name));
    s->setRange(min, max);
    s->setTickInterval(tick);
    s->setTickPosition(QSlider::TicksBelow);
    s->setValue(pos);
    s->setGeometry(g);
    return s;
}

TRadioGroup *radios(QWidget *parent, const char *name, const QString &caption,
                    const QStringList &items, int index, const QRect &g)
{
    auto *r = new TRadioGroup(caption, items, parent);
    r->setObjectName(QLatin1String(name));
    r->setItemIndex(index);
    r->setGeometry(g);
    return r;
}

} // namespace

QString TForm1::iniPath() const
{
    return dirprograma + QStringLiteral("/brunavelo.ini");
}

void TForm1::buildSettingsControls()
{
    // ---- Personaje: the character and the voice
    QWidget *p = TabPersonaje;
    crear<QLabel>(p, "LabelPersonaje", QStringLiteral("Personaje"), {8, 6, 160, 16});
    ComboBox1 = new QComboBox(p);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(8, 22, 160, 24);

    TrackBar3 = slider(p, "TrackBar3", 50, 250, 10, 150, {8, 250, 180, 26});
    crear<QLabel>(p, "Label5", QStringLiteral("&Palabras por minuto"), {8, 278, 120, 16});
    Edit5 = crear<QLineEdit>(p, "Edit5", QStringLiteral("100"), {130, 276, 40, 22});
    Edit5->setReadOnly(true);
    Edit5->setMaxLength(3);
    CheckBox3 = crear<QCheckBox>(p, "CheckBox3", QStringLiteral("&Activar"), {176, 276, 80, 22});
    TrackBar4 = slider(p, "TrackBar4", 50, 250, 10, 150, {8, 306, 180, 26});
    Edit8 = crear<QLineEdit>(p, "Edit8", QStringLiteral("150"), {130, 332, 40, 22});
    CheckBox4 = crear<QCheckBox>(p, "CheckBox4", QStringLiteral("Tono"), {176, 332, 80, 22});
    connect(TrackBar3, &QSlider::valueChanged, this, [this] { TrackBar3Change(); });
    connect(TrackBar4, &QSlider::valueChanged, this, [this] { TrackBar4Change(); });
    RadioGroup1 = radios(p, "RadioGroup1", QStringLiteral("Tipo"),
                         {QStringLiteral("Normal"), QStringLiteral("Monotono"), QStringLiteral("Susurrar")},
                         0, {8, 362, 120, 80});
    crear<QLabel>(p, "Label6", QStringLiteral("ID MODE TEXTO->VOZ  (Utilizado) SINTESIS DE VOZ"), {270, 250, 290, 16});
    Edit6 = crear<QLineEdit>(p, "Edit6", QStringLiteral("edit6"), {270, 266, 290, 22});
    Edit6->setReadOnly(true);
    crear<QLabel>(p, "Label7", QStringLiteral("ID MODE VOZ-> TEXTO   (Utilizado) RECONOCE VOZ"), {270, 296, 290, 16});
    Edit7 = crear<QLineEdit>(p, "Edit7", QStringLiteral("Edit7"), {270, 312, 290, 22});
    Edit7->setReadOnly(true);

    // ---- Personalizar
    QWidget *q = TabPersonalizar;
    Label17 = new TLabel(QStringLiteral("T&amaño (Doble click aqui Restaura valores originales)"), q);
    Label17->setObjectName(QStringLiteral("Label17"));
    Label17->setGeometry(8, 6, 330, 16);
    connect(Label17, &TLabel::doubleClicked, this, [this] { Label17DblClick(); });
    TrackBar2 = slider(q, "TrackBar2", 10, 200, 25, 100, {8, 22, 330, 28});
    connect(TrackBar2, &QSlider::valueChanged, this, [this] { TrackBar2Change(); });
    CheckBox12 = crear<QCheckBox>(q, "CheckBox12", QStringLiteral("&Ocultar Personaje Automáticamente"), {8, 52, 300, 22});
    connect(CheckBox12, &QCheckBox::toggled, this, [this] { CheckBox12Click(); });
    CheckBox8 = crear<QCheckBox>(q, "CheckBox8", QStringLiteral("&Ocultar icono barra de tareas. "), {8, 74, 300, 22});
    CheckBox10 = crear<QCheckBox>(q, "CheckBox10", QStringLiteral("Saludar con los buenos Dias,Tardes,Noches"), {8, 96, 330, 22});
    CheckBox10->setChecked(true);

    crear<QLabel>(q, "Label9", QStringLiteral("Saludo Inicial al Empezar:"), {8, 124, 200, 16});
    Edit9 = crear<QLineEdit>(q, "Edit9", QStringLiteral("Hola Quilmo"), {8, 140, 250, 22});
    crear<QLabel>(q, "Label10w", QStringLiteral("&Fichero .wav Inicial :"), {8, 166, 200, 16});
    Edit10 = crear<QLineEdit>(q, "Edit10", QString(), {8, 182, 220, 22});
    crear<QLabel>(q, "Label11n", QStringLiteral("Tu Nombre:"), {8, 208, 200, 16});
    Edit11 = crear<QLineEdit>(q, "Edit11", QString(), {8, 224, 250, 22});
    crear<QLabel>(q, "Label13", QStringLiteral("Despedida Final :"), {8, 250, 200, 16});
    Edit12 = crear<QLineEdit>(q, "Edit12", QStringLiteral("Adios"), {8, 266, 250, 22});

    RadioGroup2 = radios(q, "RadioGroup2", QStringLiteral("Formato de Fecha"),
                         {QStringLiteral("viernes 12, de enero del 2001"), QStringLiteral("12 de enero, del 2001"),
                          QStringLiteral("viernes 12 de enero"), QStringLiteral("viernes 12")},
                         0, {350, 6, 210, 100});
    RadioGroup3 = radios(q, "RadioGroup3", QStringLiteral("&Señales Horarias"),
                         {QStringLiteral("Nunca"), QStringLiteral("Cada 60 Minutos"),
                          QStringLiteral("Cada 30 Minutos"), QStringLiteral("Cada 15 Minutos")},
                         3, {350, 112, 210, 100});
    RadioGroup4 = radios(q, "RadioGroup4", QStringLiteral("Portapapeles ¿que hacer?"),
                         {QStringLiteral("Nada"), QStringLiteral("Leer automáticamente"),
                          QStringLiteral("Traducir automáticamente")},
                         0, {350, 218, 210, 80});

    // ---- WWW
    CheckBox5 = crear<QCheckBox>(TabWWW, "CheckBox5", QStringLiteral("Lectura Automática"), {400, 4, 160, 22});
}

void TForm1::cargaini()
{
    ininoleido = true;       // until every key is in
    cuentasnoleidas = true;  // until cargacuentas has read them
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
    CheckBox5->setChecked(ini.readYesNo(QStringLiteral("WWW"), QStringLiteral("Lecturautomatica"), QStringLiteral("No")));
    EditServidor->setText(ini.readString(QStringLiteral("Traductor"), QStringLiteral("Servidor"), QString()));
    RadioGroup4->setItemIndex(ini.readInteger(QStringLiteral("Personal"), QStringLiteral("ModoPortapapeles"), 0));
    CheckBox8->setChecked(ini.readYesNo(QStringLiteral("Personal"), QStringLiteral("Icontray"), QStringLiteral("No")));
    toppersonaje = ini.readInteger(QStringLiteral("Aspecto"), QStringLiteral("Top"), 100);
    leftpersonaje = ini.readInteger(QStringLiteral("Aspecto"), QStringLiteral("Left"), 100);
    RadioGroup2->setItemIndex(ini.readInteger(QStringLiteral("Personal"), QStringLiteral("Formatofecha"), 0));
    CheckBox9->setChecked(ini.readYesNo(QStringLiteral("Correo"), QStringLiteral("Automatico"), QStringLiteral("No")));
    CheckBox12->setChecked(ini.readYesNo(QStringLiteral("Personal"), QStringLiteral("Ocultautomatico"), QStringLiteral("No")));
    {
        const QString cada = ini.readString(QStringLiteral("Correo"), QStringLiteral("Cada"), QStringLiteral("10"));
        Edit1->setText(cada);
        const int n = ini.readStrictInteger(QStringLiteral("Correo"), QStringLiteral("Cada"), QStringLiteral("10"));
        UpDown1->setPosition(n);
        if (CheckBox9->isChecked()) {
            Timer2->setInterval(UpDown1->position() * 60000);
            Timer2->start();
        }
    }
    CheckBox10->setChecked(ini.readYesNo(QStringLiteral("Personal"), QStringLiteral("Buenosdias"), QStringLiteral("Si")));
    RadioGroup3->setItemIndex(ini.readStrictInteger(QStringLiteral("Personal"), QStringLiteral("Cuco"), QStringLiteral("3")));
    ininoleido = !ini.leido();
    cargacuentas();
}

void TForm1::guardaini()
{
    if (ininoleido) {
        // Saving would put what the controls hold in place of what the file has.
        avisar(QStringLiteral("La configuración no se guarda en %1: no se pudo leer entera al empezar y se "
                              "perdería lo que tiene.")
                   .arg(iniPath()));
        salvacuentas();
        return;
    }
    IniFile ini(iniPath());
    // Without a character the saved place is the one read at start.
    const bool conpersonaje = personajecargado && personaje;
    ini.writeString(QStringLiteral("General"), QStringLiteral("Personaje"), nombrepersonaje);
    ini.writeString(QStringLiteral("General"), QStringLiteral("FichDatos"), fichdatos);
    ini.writeYesNo(QStringLiteral("Correo"), QStringLiteral("Automatico"), CheckBox9->isChecked());
    ini.writeString(QStringLiteral("Correo"), QStringLiteral("Cada"), Edit1->text());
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
    ini.writeYesNo(QStringLiteral("WWW"), QStringLiteral("Lecturautomatica"), CheckBox5->isChecked());
    ini.writeString(QStringLiteral("Traductor"), QStringLiteral("Servidor"), EditServidor->text().trimmed());
    ini.writeInteger(QStringLiteral("Personal"), QStringLiteral("ModoPortapapeles"), RadioGroup4->itemIndex());
    ini.writeInteger(QStringLiteral("Personal"), QStringLiteral("Formatofecha"), RadioGroup2->itemIndex());
    ini.writeYesNo(QStringLiteral("Personal"), QStringLiteral("Buenosdias"), CheckBox10->isChecked());
    ini.writeInteger(QStringLiteral("Personal"), QStringLiteral("Cuco"), RadioGroup3->itemIndex());
    ini.writeYesNo(QStringLiteral("Personal"), QStringLiteral("Ocultautomatico"), CheckBox12->isChecked());
    QDir().mkpath(dirprograma);
    ini.save();
    salvacuentas();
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
