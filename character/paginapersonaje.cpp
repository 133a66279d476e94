// The "Personaje" page: the character to show, its animations, the voice
// settings and the recognition mode.
#include "character/paginapersonaje.h"

#include "character/voz.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "base/inifile.h"
#include "character/core/animaciones.h"
#include "character/core/comandos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QLabel>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

namespace {

// The one recognition mode ComboBox3 offers. Button1Click and ComboBox3Change also write it into
// Edit7 whenever recognition is on, whatever mode was there before.
const char *const kModoReconocimiento = "{D8905400-B5C8-11d0-B968-0020AFDB1B9C}";
// Language ids given to setLanguageID: 1033 when a recognition mode is in use, 3082 when none is.
constexpr int kIngles = 1033;
constexpr int kEspanol = 3082;

} // namespace

// Only the page's widgets are owned here; the host and the character service are references that
// must outlive the page.
PaginaPersonaje::PaginaPersonaje(Anfitrion &anfitrion, Voz &voz, QWidget *parent)
    : QWidget(parent), anfitrion_(anfitrion), voz_(voz)
{
    // Builds the widgets into r, lays them out, wires them, and only then copies the boxes into
    // voz. leervoz otherwise runs only on a change, so without this last call ajustesvoz would not
    // match the boxes' initial values until the user touched one.
    setObjectName(QStringLiteral("TabPersonaje"));
    Rotulos r;
    crearpersonaje(r);
    crearvoz(r);
    colocar(r);
    conectar();
    leervoz();
}

void PaginaPersonaje::crearpersonaje(Rotulos &r)
{
    QWidget *p = this;
    // ---- the character and its animations (left), the test text and the
    // voice search (right)
    ComboBox1 = new QComboBox(p);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A placeholder caption until cargar or listarpersonajes puts a character name in the box.
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));
    r.personaje = crearetiqueta(p, "LabelPersonaje", QStringLiteral("Personaje"), {}, ComboBox1);
    Button1 = crear<QPushButton>(p, "Button1", QStringLiteral("&Mostrar"), {},
                         QStringLiteral("Muestra el personaje seleccionado."));
    ListBox1 = new QListWidget(p);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setAccessibleName(QStringLiteral("Animaciones"));
    Button24 = crear<QPushButton>(p, "Button24", QStringLiteral("&Galeria"), {},
                          QStringLiteral("Muestra una presentacion de todos los personajes que tienes."));
    Button27 = crear<QPushButton>(p, "Button27", QStringLiteral("&Test"), {});

    Memo3 = new QPlainTextEdit(p);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    r.prueba = crearetiqueta(p, "Label18", QStringLiteral("Texto de prueba"), {}, Memo3);

    ComboBox2 = new QComboBox(p);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // Typed text never becomes an entry, so entry i keeps matching modosvoz record i after a
    // search.
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->addItems(vocespredefinidas());
    // No entry is selected at start, so cambiovoz returns at once for the preset voices, which
    // have no record in modosvoz.
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QStringLiteral("Seleccione VOZ"));
    r.alhablar = crearetiqueta(p, "Label19", QStringLiteral("Modo de Voz al Hablar"), {}, ComboBox2);
    Button49 = crear<QPushButton>(p, "Button49", QStringLiteral("Busca voces"), {});

    Memo4 = new QPlainTextEdit(p);
    Memo4->setObjectName(QStringLiteral("Memo4"));
    Memo4->setAccessibleName(QStringLiteral("Descripción de la voz"));
    QFont fija = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // The description box uses the system fixed font at eight ninths of the page's size, e.g. 9 pt
    // becomes 8 pt.
    fija.setPointSizeF(font().pointSizeF() * 8 / 9);
    Memo4->setFont(fija);
    Memo4->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
}

void PaginaPersonaje::crearvoz(Rotulos &r)
{
    QWidget *p = this;
    // ---- speed, pitch and style (left)
    TrackBar3 = crearslider(p, "TrackBar3", 50, 250, 10, 150, {});
    TrackBar3->setAccessibleName(QStringLiteral("Palabras por minuto"));
    Edit5 = crear<QLineEdit>(p, "Edit5", QStringLiteral("100"), {});
    // The speed box is written only by the slider's connection or by cargar, never by typing.
    Edit5->setReadOnly(true);
    Edit5->setMaxLength(3);
    r.palabras = crearetiqueta(p, "Label5", QStringLiteral("&Palabras por minuto"), {}, Edit5);
    CheckBox3 = crear<QCheckBox>(p, "CheckBox3", QStringLiteral("&Activar"), {});
    TrackBar4 = crearslider(p, "TrackBar4", 50, 250, 10, 150, {});
    TrackBar4->setAccessibleName(QStringLiteral("Tono"));
    Edit8 = crear<QLineEdit>(p, "Edit8", QStringLiteral("150"), {});
    Edit8->setAccessibleName(QStringLiteral("Tono"));
    CheckBox4 = crear<QCheckBox>(p, "CheckBox4", QStringLiteral("Tono"), {});
    // Speed: three figures; pitch: what is typed, as it is (up to ten characters in view).
    Edit5->setFixedWidth(QFontMetrics(Edit5->font()).horizontalAdvance(QStringLiteral("000")) + 14);
    Edit8->setFixedWidth(QFontMetrics(Edit8->font()).horizontalAdvance(QString(10, QLatin1Char('0'))) + 14);
    // Moving a slider rewrites its box, and the box's textChanged then runs leervoz. So a slider
    // change reaches the voice settings in two hops.
    connect(TrackBar3, &QSlider::valueChanged, this, [this] { Edit5->setText(QString::number(TrackBar3->value())); });
    connect(TrackBar4, &QSlider::valueChanged, this, [this] { Edit8->setText(QString::number(TrackBar4->value())); });
    RadioGroup1 = crearradios(p, "RadioGroup1", QStringLiteral("Tipo"),
                              {QStringLiteral("Normal"), QStringLiteral("Monotono"), QStringLiteral("Susurrar")},
                              0, {});

    // ---- the engines in use and the recognition choice (right)
    Edit6 = crear<QLineEdit>(p, "Edit6", QStringLiteral("edit6"), {});
    Edit6->setReadOnly(true);
    r.tts = crearetiqueta(p, "Label6", QStringLiteral("ID MODE TEXTO->VOZ  (Utilizado) SINTESIS DE VOZ"), {}, Edit6);
    envolver(r.tts, 2);
    Edit7 = crear<QLineEdit>(p, "Edit7", QStringLiteral("Edit7"), {});
    Edit7->setReadOnly(true);
    r.stt = crearetiqueta(p, "Label7", QStringLiteral("ID MODE VOZ-> TEXTO   (Utilizado) RECONOCE VOZ"), {}, Edit7);
    envolver(r.stt, 2);
    ComboBox3 = new QComboBox(p);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    // Entry 0 is empty, meaning no recognition; entry 1 is the single mode.
    ComboBox3->addItems({QString(), QString::fromLatin1(kModoReconocimiento)});
    ComboBox3->setCurrentIndex(-1);
    r.escucha = crearetiqueta(p, "Label20", QStringLiteral("Modo de Voz al Escuchar"), {}, ComboBox3);
    // The voices' names and the modes' ids are long: the boxes keep their
    // width, their lists show them whole.
    anchocaracteres(ComboBox1, 10);
    anchocaracteres(ComboBox2, 14);
    anchocaracteres(ComboBox3, 20);
    Button26 = crear<QPushButton>(p, "Button26", QStringLiteral("&Configurar Audio"), {},
                          QStringLiteral("Configura Audio, salida, velocidad del habla, etc..."));
    r.aviso = crear<QLabel>(p, "Label21",
                           QStringLiteral("Despues de modificar los datos de audio Pulsa otra vez Mostrar "
                                          "para aplicarlos al personaje."),
                           {});
    envolver(r.aviso, 2);
}

void PaginaPersonaje::colocar(const Rotulos &r)
{
    QWidget *p = this;
    // The character, its animations, speed, pitch and style at the left; the
    // test text, the voices and the engines at the right; the note below.
    auto *izq = new QVBoxLayout;
    auto *der = new QVBoxLayout;
    // The two columns sit in row 0 of the grid that doscolumnas returns; row 1 holds the note
    // placed below.
    auto *pagina = doscolumnas(p, izq, der);
    izq->addWidget(r.personaje);
    izq->addLayout(fila({ComboBox1, Button1}, false));
    auto *anims = new QHBoxLayout;
    anims->addWidget(ListBox1, 1);
    auto *botones = new QVBoxLayout;
    botones->addWidget(Button24);
    botones->addWidget(Button27);
    botones->addStretch(1);
    anims->addLayout(botones);
    izq->addLayout(anims, 1);
    izq->addWidget(TrackBar3);
    izq->addLayout(fila({r.palabras, Edit5, CheckBox3}));
    izq->addWidget(TrackBar4);
    auto *tono = fila({Edit8, CheckBox4});
    tono->insertStretch(0, 1);
    izq->addLayout(tono);
    izq->addWidget(RadioGroup1, 0, Qt::AlignLeft);
    der->addWidget(r.prueba);
    der->addWidget(Memo3);
    der->addWidget(r.alhablar);
    der->addLayout(fila({ComboBox2, Button49}, false));
    der->addWidget(Memo4, 1);
    der->addWidget(r.tts);
    der->addWidget(Edit6);
    der->addWidget(r.stt);
    der->addWidget(Edit7);
    der->addWidget(r.escucha);
    der->addWidget(ComboBox3);
    der->addWidget(Button26, 0, Qt::AlignLeft);
    // The note spans both columns of row 1. Row 0 takes all the extra height, and the columns
    // share the width equally.
    pagina->addWidget(r.aviso, 1, 0, 1, 2);
    pagina->setColumnStretch(0, 1);
    pagina->setColumnStretch(1, 1);
    pagina->setRowStretch(0, 1);
    Memo3->setMinimumHeight(40);
    // At most three lines plus a 12 px margin, e.g. 16 px line spacing gives 60 px.
    Memo3->setMaximumHeight(QFontMetrics(Memo3->font()).lineSpacing() * 3 + 12);
    ListBox1->setMinimumHeight(80);
    Memo4->setMinimumHeight(60);
}

void PaginaPersonaje::conectar()
{
    // The lambdas drop the signals' arguments, so the handlers take none.
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    // A mouse click and an activation (Enter or double-click) both play the animation.
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemActivated, this, [this] { ListBox1Click(); });
    connect(Button24, &QPushButton::clicked, this, [this] { Button24Click(); });
    connect(Button27, &QPushButton::clicked, this, [this] { Button27Click(); });
    connect(Button49, &QPushButton::clicked, this, [this] { Button49Click(); });
    // This fires on typing as well as on choosing; cambiovoz ignores text that is not an entry's.
    connect(ComboBox2, &QComboBox::editTextChanged, this, [this] { ComboBox2Change(); });
    // A choice, not a change of text: choosing the entry already shown (the
    // empty one at start) must act too.
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
    connect(Button26, &QPushButton::clicked, this, [this] { Button26Click(); });
    // Any change re-reads all five settings, not just the one that changed.
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { leervoz(); });
    connect(Edit5, &QLineEdit::textChanged, this, [this] { leervoz(); });
    connect(CheckBox4, &QCheckBox::toggled, this, [this] { leervoz(); });
    connect(Edit8, &QLineEdit::textChanged, this, [this] { leervoz(); });
    connect(RadioGroup1, &TRadioGroup::cambiado, this, [this] { leervoz(); });
}

Agent &PaginaPersonaje::agente()
{
    // Throws AgentError when the service is absent, so Button24, Button26 and Button49 raise it to
    // their caller rather than acting on nothing.
    Agent *a = voz_.Agent1();
    if (!a)
        throw AgentError(QStringLiteral("El servicio de personajes no está disponible."));
    return *a;
}

// ---------------------------------------------------------------- settings

void PaginaPersonaje::cargar(const IniFile &ini)
{
    // porOmision is used when the key is missing.
    ComboBox1->setEditText(ini.readString(QStringLiteral("General"), QStringLiteral("Personaje"), porOmision()));
    // Speed and pitch: the sliders write their position back into the boxes
    // when they move, so an out-of-range number ends up limited.
    if (ini.readYesNo(QStringLiteral("Voz"), QStringLiteral("Activavelocidad"), QStringLiteral("No"))) {
        CheckBox3->setChecked(true);
        const QString v = ini.readString(QStringLiteral("Voz"), QStringLiteral("Velocidad"), QStringLiteral("163"));
        Edit5->setText(v);
        TrackBar3->setValue(ini.readStrictInteger(QStringLiteral("Voz"), QStringLiteral("Velocidad"), QStringLiteral("163")));
    } else {
        // With the speed tag off, 163 is shown whatever was saved, so the next guardar overwrites
        // the saved Velocidad with 163. The pitch branch does the same with 150.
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
    // When the key is absent, a fixed mode id is used.
    Edit6->setText(ini.readString(QStringLiteral("Voz"), QStringLiteral("TTS"),
                                  QStringLiteral("{2CE326E0-A935-11D1-B17B-0020AFED142E}")));
    // An empty STT value means recognition stays off: Button1Click checks Edit7 for emptiness.
    Edit7->setText(ini.readString(QStringLiteral("Voz"), QStringLiteral("STT"), QString()));
    // The stored number is the index of the chosen style in RadioGroup1.
    RadioGroup1->setItemIndex(ini.readStrictInteger(QStringLiteral("Voz"), QStringLiteral("Modo"), QStringLiteral("0")));
}

void PaginaPersonaje::guardar(IniFile &ini) const
{
    // Only [Voz] is written; the character's name in ComboBox1 is not saved here.
    ini.writeYesNo(QStringLiteral("Voz"), QStringLiteral("Activavelocidad"), CheckBox3->isChecked());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("Velocidad"), Edit5->text());
    ini.writeYesNo(QStringLiteral("Voz"), QStringLiteral("ActivaTono"), CheckBox4->isChecked());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("Tono"), Edit8->text());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("TTS"), Edit6->text());
    ini.writeString(QStringLiteral("Voz"), QStringLiteral("STT"), Edit7->text());
    ini.writeInteger(QStringLiteral("Voz"), QStringLiteral("Modo"), RadioGroup1->itemIndex());
}

void PaginaPersonaje::listarpersonajes(const QString &carpeta)
{
    // Earlier entries are cleared first, so listing twice does not duplicate names.
    ComboBox1->clear();
    // Files only, without symbolic links, sorted by name.
    const QFileInfoList files = QDir(carpeta).entryInfoList({QStringLiteral("*.acs")},
                                                            QDir::Files | QDir::NoSymLinks, QDir::Name);
    for (const QFileInfo &fi : files)
        ComboBox1->addItem(fi.fileName().section('.', 0, 0));
    // With an empty folder, nothing is chosen and the box's text is not changed.
    if (ComboBox1->count() > 0)
        ComboBox1->setCurrentIndex(0);
}

QString PaginaPersonaje::elegido() const
{
    return ComboBox1->currentText();
}

// ---------------------------------------------------------------- loading and showing

void PaginaPersonaje::Button1Click()
{
    // If loading throws, the steps below do not run, and the lists keep the previous character's
    // content.
    voz_.carga_Agent(ComboBox1->currentText());
    // Animations and commands are read from, and registered with, the character just loaded, so
    // they must come after loading.
    cargaanims();
    cargacomandos();
    // The size read at start-up and the saved place.
    voz_.colocarpersonaje();
    AgentCharacter *personaje = voz_.cargado();
    if (!personaje)
        return;
    // A non-empty Edit7 means recognition is wanted. The box is reset to the single mode and the
    // language set to English before the mode is applied; otherwise the language is Spanish.
    if (!Edit7->text().isEmpty()) {
        Edit7->setText(QString::fromLatin1(kModoReconocimiento));
        personaje->setLanguageID(kIngles);
        personaje->setSRModeID(Edit7->text());
    } else {
        personaje->setLanguageID(kEspanol);
    }
    // The speech mode is set after the language, with the id shown in Edit6.
    personaje->setTTSModeID(Edit6->text());
    // The box takes back the mode the character reports, so it shows, and guardar saves, the mode
    // actually in force.
    Edit7->setText(personaje->SRModeID());
    personaje->Show(false);
}

void PaginaPersonaje::cargaanims()
{
    // With no character loaded, the list stays empty.
    ListBox1->clear();
    // Shown in Spanish; each item keeps the name it is played by.
    if (AgentCharacter *c = voz_.cargado())
        for (const QString &nombre : c->AnimationNames()) {
            auto *it = new QListWidgetItem(textoanimacion(nombre), ListBox1);
            // The visible text is translated; the item keeps the original name, which is the one
            // the animation is played by.
            it->setData(Qt::UserRole, nombre);
        }
}

// The spoken commands registered with the character; what is done when one
// is heard is the program's.
void PaginaPersonaje::cargacomandos()
{
    AgentCharacter *personaje = voz_.cargado();
    if (!personaje)
        return;
    // Earlier commands are removed first, so pressing Mostrar again does not register them twice.
    // Each one is added enabled and visible.
    personaje->CommandsRemoveAll();
    for (const Comando &c : tablacomandos())
        personaje->CommandsAdd(c.nombre, c.titulo, c.voz, true, true);
}

void PaginaPersonaje::ListBox1Click()
{
    QListWidgetItem *it = ListBox1->currentItem();
    AgentCharacter *personaje = voz_.cargado();
    // Nothing happens without a selected item or a loaded character.
    if (!it || !it->isSelected() || !personaje)
        return;
    personaje->Show(true);
    // The queue is dropped so the chosen animation plays now rather than after whatever was
    // queued.
    personaje->StopAll(QString());
    anfitrion_.anima(it->data(Qt::UserRole).toString());
}

void PaginaPersonaje::Button24Click()
{
    // The service's gallery window, opened at screen position 100, 100.
    agente().ShowDefaultCharacterProperties(100, 100);
}

void PaginaPersonaje::Button27Click()
{
    // The test text is spoken through the host with an empty mode.
    anfitrion_.hablar(Memo3->toPlainText(), QString());
}

// ---------------------------------------------------------------- voice settings

void PaginaPersonaje::leervoz()
{
    // The values are copied as text, exactly as shown in the boxes; nothing is checked here.
    voz.velocidad = CheckBox3->isChecked();
    voz.valorVelocidad = Edit5->text();
    voz.tono = CheckBox4->isChecked();
    voz.valorTono = Edit8->text();
    voz.estilo = RadioGroup1->itemIndex();
}

void PaginaPersonaje::Button49Click()
{
    // The modes are fetched first, so if the service is missing or fails, the list is left as it
    // was.
    const QList<TtsModeInfo> modos = agente().TtsModes();
    // Filling the list is not a choice: no entry selected, Edit6 unchanged.
    const QSignalBlocker bloqueo(ComboBox2);
    ComboBox2->clear();
    // The records replace the earlier ones and the presets, so entry i carries record i.
    modosvoz = modos;
    for (const TtsModeInfo &m : modos)
        ComboBox2->addItem(m.modeName.left(262));
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QString());
}

void PaginaPersonaje::ComboBox2Change()
{
    cambiovoz();
}

void PaginaPersonaje::cambiovoz()
{
    // The old description is cleared first, so it never remains beside a voice it does not
    // describe.
    Memo4->clear();
    const int i = ComboBox2->currentIndex();
    // Typing leaves no entry selected; a preset caption carries no record.
    if (i < 0 || i >= modosvoz.size() || ComboBox2->currentText() != ComboBox2->itemText(i))
        return;
    modovoz = modosvoz.at(i);
    // The chosen mode's id becomes the one saved and applied.
    Edit6->setText(textoguid(modovoz.modeId));
    for (const QString &linea : describirmodo(modovoz))
        Memo4->appendPlainText(linea);
    // The mode is applied to a loaded character at once; otherwise it waits until the next
    // Mostrar.
    if (AgentCharacter *personaje = voz_.cargado())
        personaje->setTTSModeID(Edit6->text());
}

void PaginaPersonaje::ComboBox3Change()
{
    AgentCharacter *personaje = voz_.cargado();
    const QString modo = ComboBox3->currentText();
    // An empty choice turns recognition off and clears Edit7.
    if (!modo.isEmpty()) {
        // The mode chosen is the one applied, as the show sequence does.
        Edit7->setText(modo);
        if (personaje) {
            personaje->setLanguageID(kIngles);
            personaje->setSRModeID(Edit7->text());
        }
    } else {
        Edit7->clear();
        if (personaje)
            personaje->setLanguageID(kEspanol);
    }
    // The speech mode is set again after the language, in the same order Button1Click uses.
    if (personaje)
        personaje->setTTSModeID(Edit6->text());
}

void PaginaPersonaje::Button26Click()
{
    // The service's own audio window. Per the page's note, its changes reach the character only
    // after Mostrar is pressed again.
    agente().ShowPropertySheet();
}
