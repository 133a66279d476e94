// The character host's handlers on the main window: loading and showing the
// character, its animations, its mouse events, speech and the voice settings.
#include "app/ubrunavelo18.h"

#include "app/controls.h"
#include "app/paginapersonalizar.h"
#include "character/core/comandos.h"
#include "character/core/habla.h"
#include "mail/core/decodeline.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>

namespace {

const char *const kModoReconocimiento = "{D8905400-B5C8-11d0-B968-0020AFDB1B9C}";
constexpr int kIngles = 1033;
constexpr int kEspanol = 3082;

AgentError sinservicio()
{
    return AgentError(QStringLiteral("El servicio de personajes no está disponible."));
}

} // namespace

void TForm1::buildPersonaje()
{
    QWidget *p = TabPersonaje;
    // ---- the character and its animations (left), the test text and the
    // voice search (right)
    ComboBox1 = new QComboBox(p);
    ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
    ComboBox1->setEditable(true);
    ComboBox1->setEditText(QStringLiteral("ComboBox1"));
    ComboBox1->setGeometry(8, 22, 160, 24);
    crearetiqueta(p, "LabelPersonaje", QStringLiteral("Personaje"), {8, 6, 160, 16}, ComboBox1);
    Button1 = crear<QPushButton>(p, "Button1", QStringLiteral("&Mostrar"), {172, 22, 80, 24},
                         QStringLiteral("Muestra el personaje seleccionado."));
    ListBox1 = new QListWidget(p);
    ListBox1->setObjectName(QStringLiteral("ListBox1"));
    ListBox1->setGeometry(8, 50, 160, 194);
    ListBox1->setAccessibleName(QStringLiteral("Animaciones"));
    Button24 = crear<QPushButton>(p, "Button24", QStringLiteral("&Galeria"), {172, 50, 80, 24},
                          QStringLiteral("Muestra una presentacion de todos los personajes que tienes."));
    Button27 = crear<QPushButton>(p, "Button27", QStringLiteral("&Test"), {172, 78, 80, 24});

    Memo3 = new QPlainTextEdit(p);
    Memo3->setObjectName(QStringLiteral("Memo3"));
    Memo3->setGeometry(260, 22, 302, 54);
    crearetiqueta(p, "Label18", QStringLiteral("Texto de prueba"), {260, 6, 302, 16}, Memo3);

    ComboBox2 = new QComboBox(p);
    ComboBox2->setObjectName(QStringLiteral("ComboBox2"));
    ComboBox2->setEditable(true);
    ComboBox2->setInsertPolicy(QComboBox::NoInsert);
    ComboBox2->setGeometry(260, 96, 212, 24);
    ComboBox2->addItems(vocespredefinidas());
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QStringLiteral("Seleccione VOZ"));
    crearetiqueta(p, "Label19", QStringLiteral("Modo de Voz al Hablar"), {260, 80, 220, 16}, ComboBox2);
    Button49 = crear<QPushButton>(p, "Button49", QStringLiteral("Busca voces"), {476, 96, 86, 24});

    Memo4 = new QPlainTextEdit(p);
    Memo4->setObjectName(QStringLiteral("Memo4"));
    Memo4->setGeometry(260, 124, 302, 106);
    Memo4->setAccessibleName(QStringLiteral("Descripción de la voz"));
    QFont fija = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    fija.setPointSize(8);
    Memo4->setFont(fija);
    Memo4->setLineWrapMode(QPlainTextEdit::NoWrap);
    Memo4->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Memo4->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);

    // ---- speed, pitch and style (left)
    TrackBar3 = crearslider(p, "TrackBar3", 50, 250, 10, 150, {8, 250, 200, 26});
    TrackBar3->setAccessibleName(QStringLiteral("Palabras por minuto"));
    Edit5 = crear<QLineEdit>(p, "Edit5", QStringLiteral("100"), {150, 278, 42, 22});
    Edit5->setReadOnly(true);
    Edit5->setMaxLength(3);
    crearetiqueta(p, "Label5", QStringLiteral("&Palabras por minuto"), {8, 280, 140, 18}, Edit5);
    CheckBox3 = crear<QCheckBox>(p, "CheckBox3", QStringLiteral("&Activar"), {198, 278, 62, 22});
    TrackBar4 = crearslider(p, "TrackBar4", 50, 250, 10, 150, {8, 306, 200, 26});
    TrackBar4->setAccessibleName(QStringLiteral("Tono"));
    Edit8 = crear<QLineEdit>(p, "Edit8", QStringLiteral("150"), {150, 334, 42, 22});
    Edit8->setAccessibleName(QStringLiteral("Tono"));
    CheckBox4 = crear<QCheckBox>(p, "CheckBox4", QStringLiteral("Tono"), {198, 334, 62, 22});
    connect(TrackBar3, &QSlider::valueChanged, this, [this] { TrackBar3Change(); });
    connect(TrackBar4, &QSlider::valueChanged, this, [this] { TrackBar4Change(); });
    RadioGroup1 = crearradios(p, "RadioGroup1", QStringLiteral("Tipo"),
                              {QStringLiteral("Normal"), QStringLiteral("Monotono"), QStringLiteral("Susurrar")},
                              0, {8, 362, 120, 80});

    // ---- the engines in use and the recognition choice (right)
    Edit6 = crear<QLineEdit>(p, "Edit6", QStringLiteral("edit6"), {270, 270, 292, 22});
    Edit6->setReadOnly(true);
    crearetiqueta(p, "Label6", QStringLiteral("ID MODE TEXTO->VOZ  (Utilizado) SINTESIS DE VOZ"), {270, 236, 292, 34},
                  Edit6)->setWordWrap(true);
    Edit7 = crear<QLineEdit>(p, "Edit7", QStringLiteral("Edit7"), {270, 330, 292, 22});
    Edit7->setReadOnly(true);
    crearetiqueta(p, "Label7", QStringLiteral("ID MODE VOZ-> TEXTO   (Utilizado) RECONOCE VOZ"), {270, 296, 292, 34},
                  Edit7)->setWordWrap(true);
    ComboBox3 = new QComboBox(p);
    ComboBox3->setObjectName(QStringLiteral("ComboBox3"));
    ComboBox3->addItems({QString(), QString::fromLatin1(kModoReconocimiento)});
    ComboBox3->setCurrentIndex(-1);
    ComboBox3->setGeometry(270, 374, 292, 24);
    crearetiqueta(p, "Label20", QStringLiteral("Modo de Voz al Escuchar"), {270, 358, 292, 16}, ComboBox3);
    Button26 = crear<QPushButton>(p, "Button26", QStringLiteral("&Configurar Audio"), {270, 404, 140, 24},
                          QStringLiteral("Configura Audio, salida, velocidad del habla, etc..."));
    auto *aviso = crear<QLabel>(p, "Label21",
                           QStringLiteral("Despues de modificar los datos de audio Pulsa otra vez Mostrar "
                                          "para aplicarlos al personaje."),
                           {8, 446, 552, 30});
    aviso->setWordWrap(true);

    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(ListBox1, &QListWidget::itemClicked, this, [this] { ListBox1Click(); });
    connect(ListBox1, &QListWidget::itemActivated, this, [this] { ListBox1Click(); });
    connect(Button24, &QPushButton::clicked, this, [this] { Button24Click(); });
    connect(Button27, &QPushButton::clicked, this, [this] { Button27Click(); });
    connect(Button49, &QPushButton::clicked, this, [this] { Button49Click(); });
    connect(ComboBox2, &QComboBox::editTextChanged, this, [this] { ComboBox2Change(); });
    // A choice, not a change of text: choosing the entry already shown (the
    // empty one at start) must act too.
    connect(ComboBox3, &QComboBox::activated, this, [this] { ComboBox3Change(); });
    connect(Button26, &QPushButton::clicked, this, [this] { Button26Click(); });
    connect(CheckBox3, &QCheckBox::toggled, this, [this] { leervoz(); });
    connect(Edit5, &QLineEdit::textChanged, this, [this] { leervoz(); });
    connect(CheckBox4, &QCheckBox::toggled, this, [this] { leervoz(); });
    connect(Edit8, &QLineEdit::textChanged, this, [this] { leervoz(); });
    connect(RadioGroup1, &TRadioGroup::cambiado, this, [this] { leervoz(); });
    leervoz();

    if (Agent1) {
        connect(Agent1, &Agent::Click, this, &TForm1::Agent1Click);
        connect(Agent1, &Agent::DblClick, this, &TForm1::Agent1DblClick);
        connect(Agent1, &Agent::DragComplete, this, &TForm1::Agent1DragComplete);
        connect(Agent1, &Agent::Command, this, &TForm1::Agent1Command);
    }
}

// ---------------------------------------------------------------- loading and showing

void TForm1::carga_Agent()
{
    if (!Agent1)
        throw sinservicio();
    if (personajecargado) {
        // Whatever happens next, the old character is gone.
        personajecargado = false;
        personaje = nullptr;
        Agent1->CharactersUnload(nombrepersonaje);
    }
    nombrepersonaje = ComboBox1->currentText();
    Agent1->CharactersLoad(nombrepersonaje, dirpersonajes + nombrepersonaje + QStringLiteral(".acs"));
    personaje = Agent1->CharactersItem(nombrepersonaje);
    if (!personaje)
        throw AgentError(QStringLiteral("No se ha podido cargar el personaje ") + nombrepersonaje);
    personajecargado = true;
}

void TForm1::Button1Click()
{
    carga_Agent();
    cargaanims();
    cargacomandos();
    // Only a change of position rescales: the size read at start-up, not the
    // slider's current value.
    personalizar->ponertamano(tamanopersonaje);
    personaje->setTop(toppersonaje);
    personaje->setLeft(leftpersonaje);
    if (!Edit7->text().isEmpty()) {
        Edit7->setText(QString::fromLatin1(kModoReconocimiento));
        personaje->setLanguageID(kIngles);
        personaje->setSRModeID(Edit7->text());
    } else {
        personaje->setLanguageID(kEspanol);
    }
    personaje->setTTSModeID(Edit6->text());
    Edit7->setText(personaje->SRModeID());
    personaje->Show(false);
}

void TForm1::GetAnimationList(AgentCharacter *c, QListWidget *lista)
{
    lista->clear();
    if (!c)
        return;
    lista->addItems(c->AnimationNames());
}

void TForm1::cargaanims()
{
    GetAnimationList(personajecargado ? personaje : nullptr, ListBox1);
}

void TForm1::ListBox1Click()
{
    QListWidgetItem *it = ListBox1->currentItem();
    if (!it || !it->isSelected() || !personajecargado || !personaje)
        return;
    personaje->Show(true);
    personaje->StopAll(QString());
    anima(it->text());
}

void TForm1::anima(const QString &nombre)
{
    if (!personajecargado || !personaje)
        return;
    try {
        personaje->Play(nombre);
    } catch (...) {
        // an animation the character lacks is not worth a word
    }
}

void TForm1::Button24Click()
{
    if (!Agent1)
        throw sinservicio();
    Agent1->ShowDefaultCharacterProperties(100, 100);
}

void TForm1::Button27Click()
{
    Hablar(Memo3->toPlainText(), QString());
}

void TForm1::Agent1Click(const QString &, int button, int, int, int)
{
    if (button == 1 && adiospendiente()) {
        adiospreguntado = QDateTime();
        Button38Click();
        return;
    }
    if (button == 1 && personajecargado && personaje)
        personaje->StopAll(QString());
}

void TForm1::Agent1DblClick(const QString &, int, int, int, int)
{
    anima(QStringLiteral("Surprised"));
    muestra();
}

void TForm1::Agent1DragComplete(const QString &, int button, int, int, int)
{
    if (button != 1)
        return;
    Hablar(QStringLiteral("Si aquí, mucho mejor!|aqui mejor |si te molesto lo dices |si quieres puedes "
                          "ocultarme|si me mueves con botón derecho, no diré nada"),
           QString());
    anima(QStringLiteral("Lookright"));
}

// ---------------------------------------------------------------- spoken commands

void TForm1::cargacomandos()
{
    personaje->CommandsRemoveAll();
    for (const Comando &c : tablacomandos())
        personaje->CommandsAdd(c.nombre, c.titulo, c.voz, true, true);
}

void TForm1::Agent1Command(const AgentUserInput &UserInput)
{
    if (UserInput.Name.isEmpty()) {
        Hablar(QStringLiteral("No he entendido nada|¿Que dices?|A ver si hablas mejor"), QString());
        return;
    }
    if (!UserInput.Voice.isEmpty())
        Hablar(QStringLiteral("Creo que has dicho ") + UserInput.Voice + QStringLiteral(" Certeza ")
                   + QString::number(UserInput.Confidence),
               QString());
    // Confidence -90 or lower: heard, repeated, but not obeyed.
    const bool seguro = UserInput.Confidence > -90;
    const QString &n = UserInput.Name;
    if (n == u"CORREO" && seguro)
        Button8Click();
    if (n == u"TAREASHOY" && seguro)
        Pcalendar1DaySelect(Pcalendar1->selectedDate());
    if (n == u"DIA" && seguro)
        Button3Click();
    if (n == u"HORA" && seguro)
        Button2Click();
    if (n == u"SALIR" && seguro)
        Button15Click();
    if (n == u"MAXIMIZA" && seguro)
        muestra();
    if (n == u"PORTAPAPEL" && seguro)
        Button9Click();
    if (n == u"ADIOS" && seguro) {
        // Picked from the menu, or heard a second time while the question
        // stands: the user means it. A single heard word may be a mishearing.
        if (UserInput.Voice.isEmpty() || adiospendiente()) {
            adiospreguntado = QDateTime();
            Button38Click();
        } else {
            adiospreguntado = reloj();
            Hablar(QStringLiteral("¿Quieres que me vaya?"), QString());
        }
    } else if (seguro) {
        adiospreguntado = QDateTime();   // another command: the question lapses
    }
}

bool TForm1::adiospendiente() const
{
    if (!adiospreguntado.isValid())
        return false;
    const qint64 pasado = adiospreguntado.msecsTo(reloj());
    return pasado >= 0 && pasado <= kConfirmaAdiosMs;
}

// ---------------------------------------------------------------- speech

void TForm1::leervoz()
{
    voz.velocidad = CheckBox3->isChecked();
    voz.valorVelocidad = Edit5->text();
    voz.tono = CheckBox4->isChecked();
    voz.valorTono = Edit8->text();
    voz.estilo = RadioGroup1->itemIndex();
}

void TForm1::Hablar(const QString &texto, const QString &modo)
{
    const QString t = etiquetar(esModoCorreo(modo) ? decodeline(texto) : texto, voz);

    if (!personajecargado || !personaje) {
        // No character: the voice alone, so that an alarm is never silent.
        if (Agent1 && !t.isEmpty())
            Agent1->SpeakWithoutCharacter(t);
        return;
    }
    const bool oculto = !personaje->Visible();
    if (oculto)
        personaje->Show(false);
    if (!t.isEmpty())
        personaje->Speak(t, QString());
    if (oculto)
        personaje->Hide(false);
}

void TForm1::cantar(const QString &fichero)
{
    if (!personajecargado || !personaje) {
        if (Agent1)
            Agent1->SpeakWithoutCharacter(QString(), fichero);
        return;
    }
    personaje->Speak(QString(), fichero);
}

void TForm1::pensar(const QString &texto)
{
    if (personajecargado && personaje)
        personaje->Think(texto);
}

// ---------------------------------------------------------------- voice settings

void TForm1::TrackBar3Change() { Edit5->setText(QString::number(TrackBar3->value())); }
void TForm1::TrackBar4Change() { Edit8->setText(QString::number(TrackBar4->value())); }

void TForm1::Button49Click()
{
    if (!Agent1)
        throw sinservicio();
    const QList<TtsModeInfo> modos = Agent1->TtsModes();
    // Filling the list is not a choice: no entry selected, Edit6 unchanged.
    const QSignalBlocker bloqueo(ComboBox2);
    ComboBox2->clear();
    modosvoz = modos;
    for (const TtsModeInfo &m : modos)
        ComboBox2->addItem(m.modeName.left(262));
    ComboBox2->setCurrentIndex(-1);
    ComboBox2->setEditText(QString());
}

void TForm1::ComboBox2Change()
{
    cambiovoz();
}

void TForm1::cambiovoz()
{
    Memo4->clear();
    const int i = ComboBox2->currentIndex();
    // Typing leaves no entry selected; a preset caption carries no record.
    if (i < 0 || i >= modosvoz.size() || ComboBox2->currentText() != ComboBox2->itemText(i))
        return;
    modovoz = modosvoz.at(i);
    Edit6->setText(textoguid(modovoz.modeId));
    for (const QString &linea : describirmodo(modovoz))
        Memo4->appendPlainText(linea);
    if (personajecargado && personaje)
        personaje->setTTSModeID(Edit6->text());
}

void TForm1::ComboBox3Change()
{
    const QString modo = ComboBox3->currentText();
    if (!modo.isEmpty()) {
        // The mode chosen is the one applied, as the show sequence does.
        Edit7->setText(modo);
        if (personajecargado && personaje) {
            personaje->setLanguageID(kIngles);
            personaje->setSRModeID(Edit7->text());
        }
    } else {
        Edit7->clear();
        if (personajecargado && personaje)
            personaje->setLanguageID(kEspanol);
    }
    if (personajecargado && personaje)
        personaje->setTTSModeID(Edit6->text());
}

void TForm1::Button26Click()
{
    if (!Agent1)
        throw sinservicio();
    Agent1->ShowPropertySheet();
}
