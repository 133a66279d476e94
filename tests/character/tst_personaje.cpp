// The character host, speech output and voice settings on the main window,
// checked against the recording stand-in of the character service.
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/core/comandos.h"
#include "character/paginapersonaje.h"
#include "tests/support/pulsar.h"
#include "kit/controls.h"
#include "tests/support/formfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {

// A recognition mode ID in mixed case. The calls and Edit7 are compared to it exactly, so the
// window passes it on without upper-casing it.
const QString kReconoce = QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}");

// The stand-in, also recording speech with the voice alone.
class VozAgent : public RecordingAgent {
public:
    // Each request adds one line. It holds the text when no sound file is given, and otherwise
    // only the file's URL, so tests can tell speech apart from played files.
    void SpeakWithoutCharacter(const QString &text, const QString &url) override
    {
        calls.append(url.isEmpty() ? QStringLiteral("SpeakWithoutCharacter ") + text
                                   : QStringLiteral("SpeakWithoutCharacterFile ") + url);
    }
};

// A window without start-up, on a temporary folder, with the stand-in above
// (or no service at all).
struct Ventana {
    FormFixture f;  // temporary folders and collected error reports
    VozAgent agent;
    std::unique_ptr<TForm1> form;
    // Destroys the window before the agent it points to and the temporary folders are destroyed.
    ~Ventana() { form.reset(); }
    // Without a service, the window gets a null agent. Setting runStartup to false skips the
    // start-up that loads a character and greets, so each test begins with nothing sent.
    TForm1 *make(bool conServicio = true)
    {
        Form1Options o;
        o.dirprograma = f.dir.path();
        // The trailing slash matters: the load path is this folder followed directly by the .acs
        // file name.
        o.dirpersonajes = f.chars.path() + '/';
        o.agent = conServicio ? &agent : nullptr;
        o.runStartup = false;
        form = std::make_unique<TForm1>(o);
        return form.get();
    }
    // Loads and shows "Merlin", then forgets the calls made so far.
    RecordingCharacter *cargado(bool visible)
    {
        form->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
        form->paginas().paginapersonaje->Button1Click();
        RecordingCharacter *c = agent.character(QStringLiteral("Merlin"));
        // Visibility is set after loading, so a test can start from a hidden or a shown character
        // whatever the load did.
        c->visible = visible;
        // Clearing the log leaves each test with only its own calls.
        agent.calls.clear();
        return c;
    }
};

// Builds a voice record in which only the ID, name and age vary. Gender 2 gives "Masculina"; age
// 30 gives an age line, while age 50 gives none.
TtsModeInfo modo(const QString &id, const QString &nombre, int edad)
{
    TtsModeInfo m;
    m.modeId = id;
    m.engineId = QStringLiteral("{4E455000-0000-0000-0000-000000000001}");
    m.modeName = nombre;
    m.language = QStringLiteral("es");
    m.maker = QStringLiteral("eSpeak NG");
    m.product = QStringLiteral("espeak-ng");
    m.speaker = nombre;
    m.style = QStringLiteral("normal");
    m.gender = 2;
    m.age = edad;
    return m;
}

} // namespace

// Checks what the window sends through the recording agent. Each call is logged as a text line, so
// the expected lists spell out names, arguments and order.
class TstPersonaje : public QObject {
    Q_OBJECT
private slots:
    void hablar_data();
    void hablar();
    void hablarSinPersonaje();
    void sinServicio();
    void secuenciaMostrar_data();
    void secuenciaMostrar();
    void mostrarOtraVez();
    void cargaFallida();
    void listaAnimaciones();
    void eventosDelPersonaje();
    void galeriaTestAudio();
    void buscaVoces();
    void eleccionDeVoz();
    void reconocimiento();
    void arranqueSaludaYDiceLaFecha();
};

void TstPersonaje::hablar_data()
{
    // CheckBox3 and Edit5 drive the speed tag, CheckBox4 and Edit8 the pitch tag, and RadioGroup1
    // the style.
    QTest::addColumn<bool>("velocidad");
    QTest::addColumn<QString>("valorVelocidad");
    QTest::addColumn<bool>("tono");
    QTest::addColumn<QString>("valorTono");
    QTest::addColumn<int>("estilo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("modo");
    QTest::addColumn<bool>("visible");
    QTest::addColumn<QStringList>("esperado");

    const QStringList nada;
    QTest::newRow("visible sin ajustes") << false << "100" << false << "150" << 0 << "Hola" << "" << true
                                         << QStringList{"Speak Hola"};
    // A hidden character is shown for the speech and then hidden again, in that order.
    QTest::newRow("oculto: aparece, habla, se va") << false << "100" << false << "150" << 0 << "Hola" << ""
                                                  << false << QStringList{"Show 0", "Speak Hola", "Hide 0"};
    // Empty text on a hidden character still shows and hides it, though nothing is said.
    QTest::newRow("vacio oculto") << false << "100" << false << "150" << 0 << "" << "" << false
                                  << QStringList{"Show 0", "Hide 0"};
    // Empty text with no tags on a visible character makes no call at all.
    QTest::newRow("vacio visible") << false << "100" << false << "150" << 0 << "" << "" << true << nada;
    // With a tag turned on, empty text still sends the tag on its own.
    QTest::newRow("vacio con velocidad") << true << "163" << false << "150" << 0 << "" << "" << true
                                         << QStringList{"Speak \\Spd=163\\"};
    QTest::newRow("vacio con susurro") << false << "100" << false << "150" << 2 << "" << "" << true
                                       << QStringList{"Speak \\Chr=\"Whisper\"\\"};
    // Tags go in a fixed order: style, pitch, speed, then the text. For example, Whisper, 150 and
    // 163 give \Chr="Whisper"\\Pit=150\\Spd=163\Hola.
    QTest::newRow("las tres en orden") << true << "163" << true << "150" << 2 << "Hola" << "" << true
                                       << QStringList{"Speak \\Chr=\"Whisper\"\\\\Pit=150\\\\Spd=163\\Hola"};
    // An unchecked box sends no tag, whatever its field holds.
    QTest::newRow("velocidad apagada") << false << "250" << true << "90" << 0 << "Hola" << "" << true
                                       << QStringList{"Speak \\Pit=90\\Hola"};
    // Field values are trimmed as recortar trims and are not range-checked, so "\t99" sends 99.
    QTest::newRow("velocidad recortada") << true << "\t99" << false << "150" << 0 << "Hola" << ""
                                         << true << QStringList{"Speak \\Spd=99\\Hola"};
    QTest::newRow("tono recortado") << false << "100" << true << "  170 " << 0 << "Hola" << "" << true
                                    << QStringList{"Speak \\Pit=170\\Hola"};
    // A checked pitch box with an empty or non-numeric field still sends the tag with that text.
    QTest::newRow("tono vacio") << false << "100" << true << "" << 0 << "Hola" << "" << true
                                << QStringList{"Speak \\Pit=\\Hola"};
    QTest::newRow("tono escrito a mano") << false << "100" << true << "agudo" << 0 << "Hola" << "" << true
                                         << QStringList{"Speak \\Pit=agudo\\Hola"};
    // Style 1 is Monotone and 2 is Whisper; style 0 and no choice at all (-1) add nothing.
    QTest::newRow("monotono") << false << "100" << false << "150" << 1 << "Hola" << "" << true
                              << QStringList{"Speak \\Chr=\"Monotone\"\\Hola"};
    QTest::newRow("sin estilo elegido") << false << "100" << false << "150" << -1 << "Hola" << "" << true
                                        << QStringList{"Speak Hola"};
    // Only the mode "@", exactly, decodes the text with decodeline; "@@" and " @" leave it as
    // written.
    QTest::newRow("modo @ descodifica") << false << "100" << false << "150" << 0 << "Informaci=F3n" << "@"
                                        << true << QStringList{"Speak Información"};
    // Decoding runs on the text alone, before the tags are put in front, so =41 becomes A after
    // \Spd=120\.
    QTest::newRow("modo @ antes de las etiquetas") << true << "120" << false << "150" << 0 << "=41" << "@"
                                                   << true << QStringList{"Speak \\Spd=120\\A"};
    QTest::newRow("modo @@ no") << false << "100" << false << "150" << 0 << "Informaci=F3n" << "@@" << true
                                << QStringList{"Speak Informaci=F3n"};
    QTest::newRow("modo ' @' no") << false << "100" << false << "150" << 0 << "Informaci=F3n" << " @"
                                  << true << QStringList{"Speak Informaci=F3n"};
    // The | between alternatives is passed on untouched.
    QTest::newRow("alternativas enteras") << true << "100" << false << "150" << 0 << "a|b|c" << "" << true
                                          << QStringList{"Speak \\Spd=100\\a|b|c"};
    QTest::newRow("etiquetas del usuario detras") << true << "100" << false << "150" << 0
                                                  << "\\Spd=50\\hola" << "" << true
                                                  << QStringList{"Speak \\Spd=100\\\\Spd=50\\hola"};
}

void TstPersonaje::hablar()
{
    QFETCH(bool, velocidad);
    QFETCH(QString, valorVelocidad);
    QFETCH(bool, tono);
    QFETCH(QString, valorTono);
    QFETCH(int, estilo);
    QFETCH(QString, texto);
    QFETCH(QString, modo);
    QFETCH(bool, visible);
    QFETCH(QStringList, esperado);

    Ventana v;
    TForm1 *w = v.make();
    // Each row gets a new window, with Merlin loaded in the row's visibility.
    RecordingCharacter *c = v.cargado(visible);
    w->paginas().paginapersonaje->CheckBox3->setChecked(velocidad);
    w->paginas().paginapersonaje->Edit5->setText(valorVelocidad);
    w->paginas().paginapersonaje->CheckBox4->setChecked(tono);
    w->paginas().paginapersonaje->Edit8->setText(valorTono);
    w->paginas().paginapersonaje->RadioGroup1->setItemIndex(estilo);
    w->voz->Hablar(texto, modo);
    QCOMPARE(v.agent.calls, esperado);
    // Hablar leaves the character as it found it.
    QCOMPARE(c->visible, visible);
}

// With a service but no character, speech and played files go to the voice alone, with the same
// speed tag and @ decoding as with a character.
void TstPersonaje::hablarSinPersonaje()
{
    Ventana v;
    TForm1 *w = v.make();
    w->paginas().paginapersonaje->CheckBox3->setChecked(true);
    w->paginas().paginapersonaje->Edit5->setText(QStringLiteral("180"));
    w->voz->Hablar(QStringLiteral("Aviso, dentista"));
    w->voz->Hablar(QStringLiteral("Informaci=F3n"), QStringLiteral("@"));
    // A sound file is handed over as a file request, with no tags.
    w->voz->cantar(QStringLiteral("/tmp/inicio.wav"));
    // With the speed box off, the empty text has no tag to send, so no request is made.
    w->paginas().paginapersonaje->CheckBox3->setChecked(false);
    w->voz->Hablar(QString());  // nothing to say: no request
    // Animation, thinking and a list click need a character, so these three add no call.
    w->voz->anima(QStringLiteral("Greet"));
    w->voz->pensar(QStringLiteral("Pensando"));
    w->paginas().paginapersonaje->ListBox1Click();
    QCOMPARE(v.agent.calls, (QStringList{"SpeakWithoutCharacter \\Spd=180\\Aviso, dentista",
                                         "SpeakWithoutCharacter \\Spd=180\\Información",
                                         "SpeakWithoutCharacterFile /tmp/inicio.wav"}));
    // These calls without a character report no error either.
    QVERIFY(v.f.errors.isEmpty());

    // The same after a load that failed: the old character is gone, the voice stays.
    v.cargado(true);
    v.agent.failingLoads << QStringLiteral("Roto");
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Roto"));
    QVERIFY_THROWS_EXCEPTION(AgentError, w->paginas().paginapersonaje->Button1Click());
    v.agent.calls.clear();
    w->voz->Hablar(QStringLiteral("Aviso"));
    w->voz->cantar(QStringLiteral("/tmp/a.wav"));
    w->voz->anima(QStringLiteral("Greet"));
    // The speed box is still off, so "Aviso" goes out with no tag.
    QCOMPARE(v.agent.calls, (QStringList{"SpeakWithoutCharacter Aviso",
                                         "SpeakWithoutCharacterFile /tmp/a.wav"}));
}

void TstPersonaje::sinServicio()
{
    Ventana v;
    // The window gets no agent at all.
    TForm1 *w = v.make(false);
    // Speaking without a service is silent, never a crash.
    w->voz->Hablar(QStringLiteral("Hola"));
    w->voz->cantar(QStringLiteral("/tmp/a.wav"));
    w->voz->pensar(QStringLiteral("x"));
    w->voz->anima(QStringLiteral("Greet"));
    // Loading says why it cannot.
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    try {
        // pulsar lets the AgentError through, so reaching QFAIL means no error was thrown.
        QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
        QFAIL("a load without a service must fail");
    } catch (const AgentError &e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("servicio")));
    }
    QVERIFY(!w->voz->personajecargado());
    // Searching for voices also needs the service, so it throws too.
    QVERIFY_THROWS_EXCEPTION(AgentError, w->paginas().paginapersonaje->Button49Click());
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->count(), 12);  // the presets stay
}

void TstPersonaje::secuenciaMostrar_data()
{
    QTest::addColumn<QString>("edit7");
    QTest::addColumn<int>("tamano");
    QTest::addColumn<QStringList>("esperado");
    QTest::addColumn<QString>("edit7Despues");
    // %1 is the characters' folder, filled in by the test once the window exists.
    const QString carga = QStringLiteral("Load Merlin %1Merlin.acs");
    // Any text in Edit7 asks for recognition. English (1033) and kReconoce are sent, and Edit7 is
    // set to kReconoce.
    QTest::newRow("Edit7 con texto: reconocimiento en ingles")
        << "cualquier cosa" << 100
        << QStringList{carga, "Top 120", "Left 140", "LanguageID 1033", "SRModeID " + kReconoce,
                       "TTSModeID {VOZ}", "Show 0"}
        << kReconoce;
    // An empty Edit7 gives Spanish (3082) and no SRModeID.
    QTest::newRow("Edit7 vacio: espanol sin reconocimiento")
        << "" << 100
        << QStringList{carga, "Top 120", "Left 140", "LanguageID 3082", "TTSModeID {VOZ}", "Show 0"}
        << "";
    // A saved size other than 100 adds Height and Width calls, which come before the position
    // calls.
    QTest::newRow("tamano guardado distinto: reescala")
        << "" << 150
        << QStringList{carga, "Height 192", "Width 192", "Top 120", "Left 140", "LanguageID 3082",
                       "TTSModeID {VOZ}", "Show 0"}
        << "";
}

void TstPersonaje::secuenciaMostrar()
{
    QFETCH(QString, edit7);
    QFETCH(int, tamano);
    QFETCH(QStringList, esperado);
    QFETCH(QString, edit7Despues);
    Ventana v;
    TForm1 *w = v.make();
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    // Place and size are set before Button1, so the load sequence applies them.
    w->voz->ponertoppersonaje(120);
    w->voz->ponerleftpersonaje(140);
    w->voz->ponertamanopersonaje(tamano);
    w->paginas().paginapersonaje->Edit6->setText(QStringLiteral("{VOZ}"));
    w->paginas().paginapersonaje->Edit7->setText(edit7);
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    esperado[0] = esperado[0].arg(w->voz->dirpersonajes());
    // Right after the load (and the empty animation list): the command table, each once.
    QStringList comandos{QStringLiteral("CommandsRemoveAll")};
    for (const QString &c : v.agent.calls)
        if (c.startsWith(QStringLiteral("CommandsAdd ")))
            comandos << c;
    // The expected commands are taken from the calls themselves. So this checks only their count
    // (CommandsRemoveAll plus one per tablacomandos entry) and their place right after Load, not
    // their text.
    QCOMPARE(comandos.size(), 1 + tablacomandos().size());
    for (int i = 0; i < comandos.size(); ++i)
        esperado.insert(1 + i, comandos.at(i));
    QCOMPARE(v.agent.calls, esperado);
    // The show rewrites Edit7: to kReconoce when it held text, and it stays empty when it was
    // empty.
    QCOMPARE(w->paginas().paginapersonaje->Edit7->text(), edit7Despues);
    QVERIFY(w->voz->personajecargado());
    QCOMPARE(w->voz->nombrepersonaje(), QStringLiteral("Merlin"));
    // The saved size also moves the size slider on the customize page.
    QCOMPARE(w->paginas().personalizar->TrackBar2->value(), tamano);
    // The list holds one item per animation the character reports.
    QCOMPARE(w->paginas().paginapersonaje->ListBox1->count(), v.agent.character("Merlin")->animations.size());
    // Listed in Spanish, each item with the name it is played by.
    QCOMPARE(w->paginas().paginapersonaje->ListBox1->item(0)->text(), QStringLiteral("Saludar"));
    QCOMPARE(w->paginas().paginapersonaje->ListBox1->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Greet"));
}

void TstPersonaje::mostrarOtraVez()
{
    Ventana v;
    TForm1 *w = v.make();
    v.cargado(true);
    // An empty Edit7 keeps recognition out of the sequence.
    w->paginas().paginapersonaje->Edit7->clear();
    // The tray's "&Mostrar" is the same sequence.
    QVERIFY(elegir(w, "smMostrar1"));
    // A show while a character is loaded unloads it first and then loads it again.
    QCOMPARE(v.agent.calls.mid(0, 2),
             (QStringList{"Unload Merlin", "Load Merlin " + w->voz->dirpersonajes() + "Merlin.acs"}));
    QCOMPARE(v.agent.calls.last(), QStringLiteral("Show 0"));
    // The window now holds the character from the new load.
    QVERIFY(w->voz->personaje() == v.agent.character("Merlin"));
    QCOMPARE(w->paginas().paginapersonaje->ListBox1->count(), v.agent.character("Merlin")->animations.size());
}

void TstPersonaje::cargaFallida()
{
    Ventana v;
    TForm1 *w = v.make();
    v.cargado(true);
    v.agent.failingLoads << QStringLiteral("Nadie");
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Nadie"));
    // Button1Click lets the AgentError out to the caller.
    QVERIFY_THROWS_EXCEPTION(AgentError, w->paginas().paginapersonaje->Button1Click());
    // The old character went away; nothing after the load ran.
    QCOMPARE(v.agent.calls,
             (QStringList{"Unload Merlin", "Load Nadie " + w->voz->dirpersonajes() + "Nadie.acs"}));
    QVERIFY(!w->voz->personajecargado());
    QVERIFY(w->voz->personaje() == nullptr);
    // The failed name is still kept as the character's name, though nothing is loaded.
    QCOMPARE(w->voz->nombrepersonaje(), QStringLiteral("Nadie"));

    // The next show does not try to unload the name that never loaded.
    v.agent.calls.clear();
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    // The log starts with the load, because no Unload is sent for the name that never loaded.
    QVERIFY(v.agent.calls.first().startsWith(QStringLiteral("Load Merlin")));
    QVERIFY(w->voz->personajecargado());
}

void TstPersonaje::listaAnimaciones()
{
    Ventana v;
    TForm1 *w = v.make();
    // The character is hidden, so playing an animation must show it first.
    RecordingCharacter *c = v.cargado(false);
    w->paginas().paginapersonaje->ListBox1->setCurrentRow(-1);
    w->paginas().paginapersonaje->ListBox1->clearSelection();
    // With no current row and no selection, the handler plays nothing.
    w->paginas().paginapersonaje->ListBox1Click();  // the handler's guard: no selection, nothing played
    QVERIFY(v.agent.calls.isEmpty());

    // The list follows the character's animation order, so the animation's index is also its row.
    const int fila = c->animations.indexOf(QStringLiteral("Surprised"));
    QCOMPARE(w->paginas().paginapersonaje->ListBox1->item(fila)->text(), QStringLiteral("Sorprenderse"));
    w->paginas().paginapersonaje->ListBox1->setCurrentRow(fila);
    // Emitting itemClicked runs the handler connected to the list. It shows the hidden character,
    // stops what it is doing and plays the name kept under Qt::UserRole.
    emit w->paginas().paginapersonaje->ListBox1->itemClicked(w->paginas().paginapersonaje->ListBox1->item(fila));
    QCOMPARE(v.agent.calls, (QStringList{"Show 1", "StopAll ", "Play Surprised"}));

    // A name the character lacks is ignored without a word.
    v.agent.calls.clear();
    w->voz->anima(QStringLiteral("NoExiste"));
    QVERIFY(v.agent.calls.isEmpty());
    QVERIFY(v.f.errors.isEmpty());
}

void TstPersonaje::eventosDelPersonaje()
{
    Ventana v;
    TForm1 *w = v.make();
    v.cargado(true);
    emit v.agent.Click(QStringLiteral("Merlin"), 2, 0, 10, 10);
    emit v.agent.DragComplete(QStringLiteral("Merlin"), 2, 0, 10, 10);
    // Events with button 2 are ignored: no call follows either of them.
    QVERIFY(v.agent.calls.isEmpty());

    emit v.agent.Click(QStringLiteral("Merlin"), 1, 0, 10, 10);
    // A click with button 1 stops everything; it is logged with an empty argument.
    QCOMPARE(v.agent.calls, QStringList{"StopAll "});

    v.agent.calls.clear();
    emit v.agent.DragComplete(QStringLiteral("Merlin"), 1, 0, 10, 10);
    // A drag with button 1 sends all five answers joined by |, so one of them is spoken, and then
    // plays Lookright.
    QCOMPARE(v.agent.calls.size(), 2);
    QVERIFY(v.agent.calls[0].startsWith(QStringLiteral("Speak Si aquí, mucho mejor!|aqui mejor |")));
    QVERIFY(v.agent.calls[0].endsWith(QStringLiteral("|si me mueves con botón derecho, no diré nada")));
    QCOMPARE(v.agent.calls[1], QStringLiteral("Play Lookright"));

    v.agent.calls.clear();
    w->hide();
    emit v.agent.DblClick(QStringLiteral("Merlin"), 1, 0, 10, 10);
    // A double click plays Surprised and brings the hidden window back.
    QCOMPARE(v.agent.calls, QStringList{"Play Surprised"});
    QVERIFY(w->isVisible());
}

void TstPersonaje::galeriaTestAudio()
{
    Ventana v;
    TForm1 *w = v.make();
    v.cargado(true);
    w->paginas().paginapersonaje->Memo3->setPlainText(QStringLiteral("Probando, probando"));
    // Button27 speaks Memo3's text, and Button24 and Button26 open the character's property
    // dialogs; the calls come in the order the buttons are pressed.
    QVERIFY(pulsar(w, "Button27"));
    QVERIFY(pulsar(w, "Button24"));
    QVERIFY(pulsar(w, "Button26"));
    QCOMPARE(v.agent.calls, (QStringList{"Speak Probando, probando", "ShowDefaultCharacterProperties 100 100",
                                         "ShowPropertySheet"}));
}

void TstPersonaje::buscaVoces()
{
    Ventana v;
    TForm1 *w = v.make();
    // Before any search, the box holds twelve preset names and shows a prompt instead of an entry.
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->count(), 12);
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->itemText(0), QStringLiteral("*Julio           (ESPAÑOL) TTS3000"));
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->itemText(11), QStringLiteral("*Hombre #8, (US English), L&H TruVoice"));
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->currentText(), QStringLiteral("Seleccione VOZ"));
    // A preset carries no record: nothing happens.
    w->paginas().paginapersonaje->Edit6->setText(QStringLiteral("{ANTES}"));
    // Choosing a preset leaves Edit6 unchanged and Memo4 empty.
    w->paginas().paginapersonaje->ComboBox2->setCurrentIndex(3);
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{ANTES}"));
    QVERIFY(w->paginas().paginapersonaje->Memo4->toPlainText().isEmpty());

    v.agent.modes = {modo("{11111111-2222-3333-4444-555555555555}", "Español (España)", 30),
                     modo("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", "Español (Latinoamérica)", 50)};
    // The search replaces the presets with the service's modes, selects none of them and leaves
    // Edit6 as it was.
    QVERIFY(pulsar(w, "Button49"));
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->count(), 2);
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->itemText(1), QStringLiteral("Español (Latinoamérica)"));
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->currentIndex(), -1);
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{ANTES}"));

    v.agent.modes.clear();
    // An empty search empties the box, and the presets do not come back.
    QVERIFY(pulsar(w, "Button49"));
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->count(), 0);
}

void TstPersonaje::eleccionDeVoz()
{
    Ventana v;
    TForm1 *w = v.make();
    v.cargado(true);
    v.agent.modes = {modo("{11111111-2222-3333-4444-555555555555}", "Español (España)", 30),
                     modo("{aaaaaaaa-bbbb-cccc-dddd-eeeeeeeeeeee}", "Español (Latinoamérica)", 50)};
    QVERIFY(pulsar(w, "Button49"));
    // Choosing a voice writes its ID to Edit6, describes it in Memo4 and sends TTSModeID to the
    // loaded character.
    w->paginas().paginapersonaje->ComboBox2->setCurrentIndex(0);
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    QStringList lineas = w->paginas().paginapersonaje->Memo4->toPlainText().split('\n');
    // Ten lines: the eight fixed ones, the gender line, and age 30 as Adulto.
    QCOMPARE(lineas.size(), 10);
    QCOMPARE(lineas.first(), QStringLiteral("Nombre      : Español (España)"));
    QCOMPARE(lineas.last(), QStringLiteral("Edad        : Adulto"));
    QCOMPARE(v.agent.calls, QStringList{"TTSModeID {11111111-2222-3333-4444-555555555555}"});

    // Age 50 has no word: nine lines.
    w->paginas().paginapersonaje->ComboBox2->setCurrentIndex(1);
    // The lower-case ID is written in upper case.
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
    lineas = w->paginas().paginapersonaje->Memo4->toPlainText().split('\n');
    QCOMPARE(lineas.size(), 9);
    QCOMPARE(lineas[4], QStringLiteral("Mode ID     : {AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
    QCOMPARE(lineas[8], QStringLiteral("Genero      : Masculina"));

    // Typing empties the description and changes nothing else.
    v.agent.calls.clear();
    w->paginas().paginapersonaje->ComboBox2->setEditText(QStringLiteral("Esp"));
    QVERIFY(w->paginas().paginapersonaje->Memo4->toPlainText().isEmpty());
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}"));
    QVERIFY(v.agent.calls.isEmpty());
}

void TstPersonaje::reconocimiento()
{
    // From the start state: the box shows no entry and Edit7 holds the mode
    // the settings gave. Choosing an entry acts even when it is the one shown.
    Ventana v;
    TForm1 *w = v.make();
    w->paginas().paginapersonaje->Edit7->setText(kReconoce);
    v.cargado(true);
    w->paginas().paginapersonaje->Edit6->setText(QStringLiteral("{VOZ}"));
    QComboBox *c = w->controles().TabPersonaje->findChild<QComboBox *>(QStringLiteral("ComboBox3"));
    QVERIFY(c);
    // No entry is shown at first, though Edit7 holds a mode.
    QCOMPARE(c->currentIndex(), -1);
    // Presses Down or Up, one step at a time, until entry i is current; from -1, a single Down
    // reaches entry 0.
    auto elegirEntrada = [c](int i) {
        // What the keyboard does on a closed box: move to the entry and choose it.
        c->setFocus();
        while (c->currentIndex() < i)
            QTest::keyClick(c, Qt::Key_Down);
        while (c->currentIndex() > i)
            QTest::keyClick(c, Qt::Key_Up);
    };
    elegirEntrada(0);
    // Entry 0 sends Spanish and then the voice from Edit6, and empties Edit7.
    QCOMPARE(v.agent.calls, (QStringList{"LanguageID 3082", "TTSModeID {VOZ}"}));
    QVERIFY(w->paginas().paginapersonaje->Edit7->text().isEmpty());

    // The next show sets no recognition mode.
    v.agent.calls.clear();
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    // With Edit7 empty, the show sends no recognition mode.
    QVERIFY(!v.agent.calls.join('\n').contains(QStringLiteral("SRModeID")));
    QVERIFY(v.agent.calls.contains(QStringLiteral("LanguageID 3082")));

    // The mode entry: English and the mode, applied at once.
    v.agent.calls.clear();
    elegirEntrada(1);
    // Entry 1 sends English, kReconoce and then the voice, and writes kReconoce back to Edit7.
    QCOMPARE(v.agent.calls, (QStringList{"LanguageID 1033", "SRModeID " + kReconoce, "TTSModeID {VOZ}"}));
    QCOMPARE(w->paginas().paginapersonaje->Edit7->text(), kReconoce);
}

void TstPersonaje::arranqueSaludaYDiceLaFecha()
{
    FormFixture f;
    // Not the first start (that one asks the user's name): a settings file
    // without a greeting, whose default is said.
    f.conajustes();
    // Start-up runs here, unlike in Ventana::make.
    TForm1 *w = f.make(true);
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join('\n')));
    QVERIFY(w->voz->personajecargado());
    const QStringList &c = f.agent.calls;
    // Start-up begins with the load, so Show 0 must come after index 0.
    QVERIFY(c.first().startsWith(QStringLiteral("Load Merlin ")));
    const int mostrar = c.indexOf(QStringLiteral("Show 0"));
    const int saludo = c.indexOf(QStringLiteral("Speak Hola Quilmo"));
    // Finds the first speech that starts with the date text.
    qsizetype fecha = -1;
    for (qsizetype i = 0; i < c.size() && fecha < 0; ++i)
        if (c[i].startsWith(QStringLiteral("Speak Hoy es ")))
            fecha = i;
    QVERIFY(mostrar > 0);
    QVERIFY(saludo > mostrar);
    // The order checked is show, then greeting, then date.
    QVERIFY(fecha > saludo);
    // The animation list is filled again at the end of start-up.
    QCOMPARE(w->paginas().paginapersonaje->ListBox1->count(), f.agent.character("Merlin")->animations.size());
}

QTEST_MAIN(TstPersonaje)
#include "tst_personaje.moc"
