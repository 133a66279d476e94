// The service's own windows: the gallery of installed characters and the
// audio settings.
#include "character/service/sheets.h"

#include "character/service/listen/enrolment.h"
#include "character/service/listen/key.h"
#include "character/service/service.h"
#include "character/service/windows.h"

#include <QAudioDevice>
#include <QAbstractItemView>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

#include <cstring>
#include <functional>
#include <memory>
#include <utility>

// Builds a top-level window listing every *.acs file in the service's characters directory as a
// three-column grid. Each cell shows a preview when the file loads, and a caption with the file's
// base name and either the puppet's description or the load error text. The caller must show the
// window; `at` only sets its position.
QWidget *makeGallery(CharacterService *service, QPoint at)
{
    // With no parent and Qt::Window this is a top-level window, and WA_DeleteOnClose frees it and
    // all its child widgets when it is closed, so the returned pointer must not be used after
    // close.
    auto *w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("CharacterGallery"));
    w->setWindowTitle(QStringLiteral("Personajes instalados"));
    auto *outer = new QVBoxLayout(w);
    auto *scroll = new QScrollArea;
    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    // QDir::Files leaves out directories and QDir::Name sorts by name, so cells appear in name
    // order. A missing or unreadable directory gives an empty list and the "no characters" label
    // below.
    const QFileInfoList files = QDir(service->charactersDir()).entryInfoList(
        {QStringLiteral("*.acs")}, QDir::Files, QDir::Name);
    int n = 0;
    for (const QFileInfo &fi : files) {
        PuppetPtr puppet;
        QString caption;
        // Only AgentError is caught here. A file that fails still gets a cell, with the error text
        // as its caption and no preview, so one broken file does not stop the rest of the grid.
        try {
            puppet = Puppet::load(fi.absoluteFilePath());
            // Both the name and the description are HTML-escaped because the QLabel renders the
            // rich-text markup. completeBaseName drops only the last suffix, so "a.b.acs" shows as
            // "a.b".
            caption = QStringLiteral("<b>%1</b><br><small>%2</small>")
                          .arg(fi.completeBaseName().toHtmlEscaped(), puppet->description.toHtmlEscaped());
        } catch (const AgentError &e) {
            caption = QStringLiteral("<b>%1</b><br><small>%2</small>")
                          .arg(fi.completeBaseName().toHtmlEscaped(), QString::fromUtf8(e.what()).toHtmlEscaped());
        }
        auto *cell = new QWidget;
        auto *v = new QVBoxLayout(cell);
        // puppet stays null when load threw, so a preview is added only for files that loaded.
        if (puppet)
            v->addWidget(new PuppetPreview(puppet), 0, Qt::AlignHCenter);
        auto *label = new QLabel(caption);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        // The fixed caption width keeps the columns even and fits inside the 190 pixels per column
        // that the resize below allows.
        label->setFixedWidth(170);
        v->addWidget(label);
        // Row and column come from the running count: the fifth file (n = 4) goes to row 1, column
        // 1.
        grid->addWidget(cell, n / 3, n % 3);
        ++n;
    }
    // n counts cells, including failed loads, so this label appears only when no .acs file was
    // found at all.
    if (n == 0)
        grid->addWidget(new QLabel(QStringLiteral("No hay personajes en %1").arg(service->charactersDir())), 0, 0);
    scroll->setWidget(inner);
    // Lets the inner grid follow the viewport width; with many rows the scroll area supplies the
    // vertical scrollbar.
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *close = new QDialogButtonBox;
    close->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
    QObject::connect(close, &QDialogButtonBox::rejected, w, &QWidget::close);
    outer->addWidget(close);
    // Width is 190 per column for one to three columns, plus 50. So n = 0 or 1 gives 240, n = 2
    // gives 430 and n ≥ 3 gives 620. Height grows to 520 only once a second row exists (n > 3).
    w->resize(std::min(3, std::max(1, n)) * 190 + 50, n > 3 ? 520 : 300);
    w->move(at);
    return w;
}

// ================================================================ audio settings

namespace {

// The output: device, volume and a phrase to try them with.
void filassonido(CharacterService *service, QWidget *w, QFormLayout *form)
{
    // Each item carries a device id as its data. The first item's empty QByteArray stands for the
    // system default, and that empty id is what setAudioDevice receives when it is chosen.
    auto *device = new QComboBox;
    device->setObjectName(QStringLiteral("OutputDevice"));
    device->addItem(QStringLiteral("Predeterminado del sistema"), QByteArray());
    for (const QAudioDevice &d : QMediaDevices::audioOutputs()) {
        device->addItem(d.description(), d.id());
        // Preselects the output whose id matches the stored one; if none matches, index 0, the
        // system default, stays selected.
        if (d.id() == service->audioDevice())
            device->setCurrentIndex(device->count() - 1);
    }
    form->addRow(QStringLiteral("&Salida de sonido:"), device);
    // Its drop-down list is read by the same name.
    device->view()->setAccessibleName(QStringLiteral("Salida de sonido"));

    auto *volume = new QSlider(Qt::Horizontal);
    volume->setObjectName(QStringLiteral("Volume"));
    volume->setRange(0, 100);
    // The range is set before the value because QSlider's default range is 0–99, which would clamp
    // a stored 100.
    volume->setValue(service->volume());
    auto *volumeLabel = new QLabel(QString::number(service->volume()) + QStringLiteral(" %"));
    auto *vrow = new QHBoxLayout;
    vrow->addWidget(volume);
    vrow->addWidget(volumeLabel);
    auto *volumeCaption = new QLabel(QStringLiteral("&Volumen:"));
    // The buddy lets the mnemonic in the caption move focus to the slider.
    volumeCaption->setBuddy(volume);
    form->addRow(volumeCaption, vrow);

    auto *phrase = new QLineEdit(QStringLiteral("Hola, así sueno con estos ajustes."));
    phrase->setObjectName(QStringLiteral("TestPhrase"));
    auto *test = new QPushButton(QStringLiteral("&Probar"));
    test->setObjectName(QStringLiteral("TestButton"));
    auto *prow = new QHBoxLayout;
    prow->addWidget(phrase);
    prow->addWidget(test);
    auto *phraseCaption = new QLabel(QStringLiteral("&Frase de prueba:"));
    phraseCaption->setBuddy(phrase);
    form->addRow(phraseCaption, prow);
    // When the system lists no outputs, the combo holds only the default entry and this warning
    // row is added under the test phrase.
    if (QMediaDevices::audioOutputs().isEmpty())
        form->addRow(new QLabel(QStringLiteral("No se encuentra ningún dispositivo de sonido: "
                                               "el personaje hablará sin voz.")));

    // The handlers are connected only after the initial selection and slider value are set, so
    // building the sheet does not write settings back to the service. Using w as context drops
    // these connections when the window is destroyed.
    QObject::connect(device, &QComboBox::currentIndexChanged, w, [service, device] {
        service->setAudioDevice(device->currentData().toByteArray());
    });
    // valueChanged fires for every step while dragging, so setVolume receives each intermediate
    // value and the percentage label follows it.
    QObject::connect(volume, &QSlider::valueChanged, w, [service, volumeLabel](int v) {
        service->setVolume(v);
        volumeLabel->setText(QString::number(v) + QStringLiteral(" %"));
    });
    // The phrase is read at click time, so any edit the user made is what gets spoken.
    QObject::connect(test, &QPushButton::clicked, w, [service, phrase] {
        service->testVoice(phrase->text());
    });
}

// Listening: one utterance heard and shown.
void filaescucha(CharacterService *service, QWidget *w, QFormLayout *form)
{
    auto *listen = new QPushButton(QStringLiteral("Probar &reconocimiento"));
    listen->setObjectName(QStringLiteral("TestRecognition"));
    auto *heard = new QLabel;
    heard->setObjectName(QStringLiteral("RecognitionResult"));
    heard->setWordWrap(true);
    // A listening problem reported by the service is shown at once; the test button stays enabled
    // anyway.
    const QString trouble = service->listeningTrouble();
    if (!trouble.isEmpty())
        heard->setText(trouble + QStringLiteral(" El personaje no podrá escuchar órdenes."));
    auto *lrow = new QHBoxLayout;
    lrow->addWidget(listen);
    lrow->addWidget(heard, 1);
    auto *listenCaption = new QLabel(QStringLiteral("Escucha:"));
    form->addRow(listenCaption, lrow);
    // The label first shows a waiting message; the service's answer arrives later through
    // recognitionTested and overwrites it.
    QObject::connect(listen, &QPushButton::clicked, w, [service, heard] {
        heard->setText(QStringLiteral("Escuchando… di una orden."));
        service->testRecognition();
    });
    // The label is the context object, so this connection ends when the label and its window are
    // destroyed, while the service lives on.
    QObject::connect(service, &CharacterService::recognitionTested, heard, &QLabel::setText);

}

// The user's voice: trained, forgotten, or why it cannot be used.
void filavoz(CharacterService *service, QWidget *w, QFormLayout *form)
{
    auto *train = new QPushButton(QStringLiteral("&Entrenar mi voz…"));
    train->setObjectName(QStringLiteral("EntrenarVoz"));
    auto *forget = new QPushButton(QStringLiteral("&Olvidar mi voz"));
    forget->setObjectName(QStringLiteral("OlvidarVoz"));
    auto *voiceState = new QLabel;
    voiceState->setObjectName(QStringLiteral("EstadoVoz"));
    voiceState->setWordWrap(true);
    // showVoice rebuilds the row from service state on every call. A voice trouble text takes
    // precedence over the trained state. Forget is enabled when a voice is trained or when there
    // is trouble, so a troubled stored voice can still be removed.
    auto showVoice = [service, forget, voiceState] {
        forget->setEnabled(service->hasTrainedVoice() || !service->voiceTrouble().isEmpty());
        voiceState->setText(!service->voiceTrouble().isEmpty() ? service->voiceTrouble()
                            : service->hasTrainedVoice()     ? QStringLiteral("Escucha adaptada a tu voz.")
                                                             : QStringLiteral("Sin entrenar."));
    };
    // Called before the first showVoice, so the state shown is read after the stored voice has
    // been loaded.
    service->loadStoredVoice();
    showVoice();
    auto *trow = new QHBoxLayout;
    trow->addWidget(train);
    trow->addWidget(forget);
    trow->addWidget(voiceState, 1);
    form->addRow(QStringLiteral("Tu voz:"), trow);
    // The training window is given w as parent: it is still a separate top-level window, but it is
    // destroyed along with this sheet.
    QObject::connect(train, &QPushButton::clicked, w, [service, w] { makeVoiceTraining(service, w)->show(); });
    // The row is redrawn first and then, if forgetVoice returned a reason, the state label is
    // overwritten with the failure so that message is not lost.
    QObject::connect(forget, &QPushButton::clicked, w, [service, voiceState, showVoice] {
        const QString why = service->forgetVoice();
        showVoice();
        if (!why.isEmpty())
            voiceState->setText(QStringLiteral("No se pudo olvidar: ") + why);
    });
    // voiceTrained carries arguments that showVoice ignores; Qt accepts a slot with fewer
    // parameters. This refreshes the row when the training window finishes.
    QObject::connect(service, &CharacterService::voiceTrained, w, showVoice);

}

// Always, or only while a key is held down.
void filatecla(CharacterService *service, QWidget *w, QFormLayout *form)
{
    auto *always = new QRadioButton(QStringLiteral("Escuchar &siempre"));
    always->setObjectName(QStringLiteral("EscucharSiempre"));
    always->setAccessibleName(QStringLiteral("Escuchar siempre"));
    auto *withKey = new QRadioButton(QStringLiteral("Escuchar solo &mientras pulso"));
    withKey->setObjectName(QStringLiteral("EscucharConTecla"));
    withKey->setAccessibleName(QStringLiteral("Escuchar solo mientras pulso"));
    auto *key = new QComboBox;
    key->setObjectName(QStringLiteral("TeclaEscucha"));
    key->setAccessibleName(QStringLiteral("Tecla para escuchar"));
    key->view()->setAccessibleName(QStringLiteral("Tecla para escuchar"));
    // Each choice's name is stored as item data and its caption is shown. The choice equal to the
    // service's current key is selected; otherwise the first stays selected.
    for (const auto &[name, caption] : listen::ListeningKey::choices()) {
        key->addItem(caption, name);
        if (name == service->listeningKey())
            key->setCurrentIndex(key->count() - 1);
    }
    (service->listenWhileKeyHeld() ? withKey : always)->setChecked(true);
    // The key combo is enabled only in hold-key mode; the toggled handler below keeps it that way.
    key->setEnabled(withKey->isChecked());
    auto *keyCaption = new QLabel(QStringLiteral("&Tecla:"));
    keyCaption->setBuddy(key);
    auto *keyTrouble = new QLabel;
    keyTrouble->setObjectName(QStringLiteral("TeclaAviso"));
    keyTrouble->setWordWrap(true);
    // Trouble text is shown only in hold-key mode, and the label is hidden when empty so the blank
    // row takes no space.
    auto showKeyTrouble = [service, keyTrouble] {
        keyTrouble->setText(service->listenWhileKeyHeld() ? service->listeningKeyTrouble() : QString());
        keyTrouble->setVisible(!keyTrouble->text().isEmpty());
    };
    showKeyTrouble();
    auto *krow = new QHBoxLayout;
    krow->addWidget(always);
    krow->addWidget(withKey);
    krow->addWidget(keyCaption);
    krow->addWidget(key);
    krow->addStretch(1);
    form->addRow(QString(), krow);
    form->addRow(QString(), keyTrouble);
    // Only withKey is connected. Both radio buttons end up as children of w and are
    // auto-exclusive, so checking "always" unchecks withKey and emits toggled(false).
    QObject::connect(withKey, &QRadioButton::toggled, w, [service, key](bool on) {
        key->setEnabled(on);
        service->setListenWhileKeyHeld(on);
    });
    // The service receives the item's stored name, not its caption.
    QObject::connect(key, &QComboBox::currentIndexChanged, w, [service, key] {
        service->setListeningKey(key->currentData().toString());
    });
    QObject::connect(service, &CharacterService::listeningKeyChanged, keyTrouble, showKeyTrouble);

}

}  // namespace

// Builds the audio settings window from four groups of rows, in this order, followed by a close
// button. Every change goes straight to a service setter, so there is no apply step.
QWidget *makeAudioSheet(CharacterService *service)
{
    auto *w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("AudioSettings"));
    w->setWindowTitle(QStringLiteral("Audio del personaje"));
    // Each row builder adds to this form and uses w as the context of its connections, so all of
    // them end with the window.
    auto *form = new QFormLayout(w);
    filassonido(service, w, form);
    filaescucha(service, w, form);
    filavoz(service, w, form);
    filatecla(service, w, form);

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, w, &QWidget::close);
    // Only an initial size; the form enlarges the window's height if its rows need more.
    w->resize(520, 200);
    return w;
}

namespace {

// Each command this many times.
constexpr int kTimes = 5;

// The training window's controls.
struct PartesEntreno {
    // Pointers into w's widget tree, which owns them; the struct is copied by value into lambdas.
    QLabel *prompt = nullptr;
    QProgressBar *level = nullptr;
    QLabel *heard = nullptr;
    QListWidget *list = nullptr;
    QProgressBar *progress = nullptr;
    QPushButton *redo = nullptr;
    QPushButton *learn = nullptr;
    QDialogButtonBox *buttons = nullptr;
    QPushButton *listenOn = nullptr;
};

// The recordings so far: each command kTimes times; a recording that is
// refused is asked again.
struct EstadoEntreno {
    // samples and done run in parallel with the rows of the list widget: index i is the same
    // recording in all three, and done[i] turns true once that recording is accepted.
    QList<listen::EnrolmentSample> samples;
    QList<bool> done;
    // -1 means there is nothing left to record, or nothing at all.
    int current = -1;
    QString said;       // the last prompt the character said
    int checking = 0;   // the tag of the recording being heard by the recogniser (0: none)
    // Counter bumped for every recording sent to the recogniser, so each check gets its own tag.
    int tags = 0;
    // The recording awaiting the recogniser; it is stored into samples only if the check passes.
    listen::EnrolmentSample pending;
};

PartesEntreno construirentreno(QWidget *w)
{
    PartesEntreno p;
    auto *v = new QVBoxLayout(w);
    p.prompt = new QLabel;
    p.prompt->setObjectName(QStringLiteral("VozIndicacion"));
    p.prompt->setWordWrap(true);
    QFont big = p.prompt->font();
    // The prompt is drawn 1.4 times the default font size.
    big.setPointSizeF(big.pointSizeF() * 1.4);
    p.prompt->setFont(big);
    v->addWidget(p.prompt);
    p.level = new QProgressBar;
    p.level->setObjectName(QStringLiteral("VozNivel"));
    p.level->setAccessibleName(QStringLiteral("Nivel del micrófono"));
    p.level->setRange(0, 100);
    p.level->setTextVisible(false);
    auto *levelCaption = new QLabel(QStringLiteral("Nivel:"));
    levelCaption->setBuddy(p.level);
    auto *lrow = new QHBoxLayout;
    lrow->addWidget(levelCaption);
    lrow->addWidget(p.level, 1);
    v->addLayout(lrow);
    p.heard = new QLabel;
    p.heard->setObjectName(QStringLiteral("VozOido"));
    p.heard->setWordWrap(true);
    v->addWidget(p.heard);
    p.list = new QListWidget;
    p.list->setObjectName(QStringLiteral("VozGrabaciones"));
    p.list->setAccessibleName(QStringLiteral("Grabaciones"));
    auto *listCaption = new QLabel(QStringLiteral("&Grabaciones:"));
    listCaption->setBuddy(p.list);
    v->addWidget(listCaption);
    v->addWidget(p.list, 1);
    p.progress = new QProgressBar;
    p.progress->setObjectName(QStringLiteral("VozProgreso"));
    p.progress->setAccessibleName(QStringLiteral("Progreso del aprendizaje"));
    p.progress->setRange(0, 100);
    p.progress->setValue(0);
    v->addWidget(p.progress);
    p.buttons = new QDialogButtonBox;
    // Only rejected is connected to a window action; redo and learn work through their own clicked
    // signals.
    p.redo = p.buttons->addButton(QStringLiteral("&Repetir la elegida"), QDialogButtonBox::ActionRole);
    p.redo->setObjectName(QStringLiteral("VozRepetir"));
    p.learn = p.buttons->addButton(QStringLiteral("&Aprender"), QDialogButtonBox::AcceptRole);
    p.learn->setObjectName(QStringLiteral("VozAprender"));
    p.buttons->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole)->setObjectName(
        QStringLiteral("VozCerrar"));
    v->addWidget(p.buttons);

    // When no character listens: the offer to have the loaded one listen.
    p.listenOn = new QPushButton(QStringLiteral("&Escuchar órdenes ahora"));
    p.listenOn->setObjectName(QStringLiteral("VozEscucharOrdenes"));
    p.listenOn->setVisible(false);
    // Index 1 places this button just below the prompt and above the level row, even though it is
    // created last.
    v->insertWidget(1, p.listenOn, 0, Qt::AlignLeft);
    return p;
}

// The next command to say, or why there is none.
void siguientetoma(CharacterService *service, EstadoEntreno *state, const PartesEntreno &p)
{
    // The commands of the character that listens, once one does.
    if (state->samples.isEmpty())
        for (const QString &voice : service->listenedVoices())
            if (!voice.isEmpty())
                for (int i = 0; i < kTimes; ++i) {
                    // The list is filled only while it is empty. Two commands give 10 samples:
                    // indices 0–4 for the first and 5–9 for the second.
                    state->samples.append({voice, {}});
                    state->done.append(false);
                    p.list->addItem(QStringLiteral("%1 (%2 de %3): falta").arg(voice).arg(i + 1).arg(kTimes));
                }
    // The lowest recording not yet accepted, or -1 when all are done or there are none.
    state->current = int(state->done.indexOf(false));
    // Learn is enabled only when every recording is done, there is at least one, and the service
    // is not already training.
    p.learn->setEnabled(state->current < 0 && !state->samples.isEmpty() && !service->trainingVoice());
    p.listenOn->setVisible(state->samples.isEmpty());
    if (state->samples.isEmpty()) {
        const QString who = service->characterToListen();
        // The button is shown only when there is nothing to train, and it is disabled when there
        // is no loaded character to listen with.
        p.listenOn->setEnabled(!who.isEmpty());
        p.prompt->setText(
            who.isEmpty()
                ? QStringLiteral("Ningún personaje escucha órdenes ahora: no hay nada que entrenar. Muestra un "
                                 "personaje (página «Personaje», «Mostrar») y vuelve aquí.")
                : QStringLiteral("Ningún personaje escucha órdenes ahora. Pulsa «Escuchar órdenes ahora» para "
                                 "que %1 escuche durante esta sesión (para siempre: «Modo de Voz al Escuchar» "
                                 "en la página «Personaje») y entrena su voz.")
                      .arg(who));
    } else if (state->current < 0) {
        p.prompt->setText(QStringLiteral("Listo. Pulsa «Aprender» (o elige una grabación y «Repetir»)."));
    } else {
        const listen::EnrolmentSample &s = state->samples.at(state->current);
        // The count within a command comes from the index: current = 7 with kTimes = 5 gives "2 of
        // 5" for the second command.
        p.prompt->setText(QStringLiteral("Di «%1» (%2 de %3)")
                              .arg(s.word)
                              .arg(state->current % kTimes + 1)
                              .arg(kTimes));
        // The selection follows the current recording, so "Repetir" acts on it unless the user
        // picks another row.
        p.list->setCurrentRow(state->current);
        // std::exchange stores the new prompt and returns the old one, so the character speaks
        // only when the prompt text actually changed, not on every call.
        if (std::exchange(state->said, p.prompt->text()) != p.prompt->text())
            service->sayTrainingPrompt(p.prompt->text());
    }
    // Recording stays on only while a recording is wanted, so it stops when all are done or there
    // are no commands.
    service->setRecordingVoice(state->current >= 0);
}

// Each recording checked at once, then by the recogniser; kept when it passes.
void conectartomas(CharacterService *service, QWidget *w, const std::shared_ptr<EstadoEntreno> &state,
                   const PartesEntreno &p, const std::function<void()> &next)
{
    // Raw pointers are copied out so the lambdas need not capture the whole PartesEntreno.
    QLabel *const heard = p.heard, *const prompt = p.prompt;
    QListWidget *const list = p.list;
    // Shows the reason and speaks it followed by the current prompt. done is left unchanged, so
    // the same recording is asked for again.
    auto refuse = [service, heard, prompt](const QString &why) {
        heard->setText(QStringLiteral("No vale: ") + why);
        service->sayTrainingPrompt(QStringLiteral("No vale: %1. %2").arg(why, prompt->text()));
    };
    QObject::connect(service, &CharacterService::voiceRecorded, w,
                     [state, heard, service, refuse](const QByteArray &pcm) {
        // Recordings that arrive when nothing is wanted are ignored.
        if (state->current < 0)
            return;
        listen::EnrolmentSample s{state->samples.at(state->current).word, {}};
        // The bytes are read as 16-bit samples; dividing the size drops any odd trailing byte. The
        // word is taken from the current sample.
        s.pcm.resize(size_t(pcm.size()) / sizeof(int16_t));
        std::memcpy(s.pcm.data(), pcm.constData(), s.pcm.size() * sizeof(int16_t));
        // Too short, silent, clipped: at once. Then as the recogniser hears
        // it, on the listening thread: a tone or another command is refused
        // now, not at "Aprender".
        const QString why = listen::refusalOf(s);
        if (!why.isEmpty()) {
            // Clearing checking makes a late result from an earlier check fail the tag test and be
            // ignored.
            state->checking = 0;
            refuse(why);
            return;
        }
        // With tags at 3 this sends tag 4; a result still arriving for tag 3 is then discarded.
        state->checking = ++state->tags;
        state->pending = s;
        heard->setText(QStringLiteral("Escuchando la grabación…"));
        service->checkVoiceTake(s.word, pcm, state->checking);
    });
    QObject::connect(service, &CharacterService::voiceTakeChecked, w,
                     [state, heard, list, next, refuse](int tag, const QString &why) {
        if (tag != state->checking || state->current < 0
            || state->pending.word != state->samples.at(state->current).word)
            return;   // a later recording, or a prompt changed meanwhile
        // Reset before acting, so a second answer with the same tag is ignored.
        state->checking = 0;
        if (!why.isEmpty()) {
            refuse(why);
            return;
        }
        // Takes the pending recording and leaves an empty one in its place.
        const listen::EnrolmentSample s = std::exchange(state->pending, {});
        QListWidgetItem *item = list->item(state->current);
        heard->setText(QStringLiteral("Grabado «%1».").arg(s.word));
        // section keeps the text before the first colon and replaces only the status, e.g. "hola
        // (2 de 5): falta" becomes "hola (2 de 5): grabada".
        item->setText(item->text().section(u':', 0, 0) + QStringLiteral(": grabada"));
        state->samples[state->current] = s;
        state->done[state->current] = true;
        // Moves on to the lowest recording still missing and speaks its prompt.
        next();
    });
}

// A recording asked again, and the learning from them all.
void conectaraprendizaje(CharacterService *service, QWidget *w, const std::shared_ptr<EstadoEntreno> &state,
                         const PartesEntreno &p, const std::function<void()> &next)
{
    QLabel *const heard = p.heard;
    QListWidget *const list = p.list;
    QPushButton *const learn = p.learn;
    QObject::connect(p.redo, &QPushButton::clicked, w, [state, list, heard, next] {
        const int row = list->currentRow();
        // No selection gives -1, so the click is ignored.
        if (row < 0 || row >= state->done.size())
            return;
        // The old sample stays in samples until a new recording passes. next picks the lowest
        // missing index, which may be an earlier row than this one.
        state->done[row] = false;
        list->item(row)->setText(list->item(row)->text().section(u':', 0, 0) + QStringLiteral(": falta"));
        heard->clear();
        next();
    });
    QObject::connect(p.learn, &QPushButton::clicked, w, [service, state, learn, heard] {
        // Disabled at once so a second click cannot start another training; recording stops and
        // all samples go to the service.
        learn->setEnabled(false);
        heard->setText(QStringLiteral("Aprendiendo tu voz…"));
        service->setRecordingVoice(false);
        service->trainVoice(state->samples);
    });
    QObject::connect(service, &CharacterService::voiceTrainingProgress, p.progress, &QProgressBar::setValue);
    QObject::connect(service, &CharacterService::voiceTrained, w,
                     [state, heard, list, next](const QString &error, int refused, double seconds) {
                         if (error.isEmpty()) {
                             heard->setText(QStringLiteral("Listo: escucho tu voz (aprendida en %1 s).")
                                                .arg(seconds, 0, 'f', 1));
                             return;
                         }
                         heard->setText(QStringLiteral("No se pudo aprender: %1. Se sigue escuchando como antes.")
                                            .arg(error));
                         // A refused index in range marks that recording as "repetir"; a negative
                         // value names no recording. next then resumes recording, and learn comes
                         // back only when all are done again.
                         if (refused >= 0 && refused < state->done.size()) {
                             state->done[refused] = false;
                             list->item(refused)->setText(list->item(refused)->text().section(u':', 0, 0)
                                                          + QStringLiteral(": repetir"));
                         }
                         next();
                     });
}

}  // namespace

// Builds the voice-training window. siguientetoma decides what to record next, conectartomas
// checks and keeps each recording, and conectaraprendizaje handles repeats and learning. All of
// them share one state object and the same next callback.
QWidget *makeVoiceTraining(CharacterService *service, QWidget *parent)
{
    auto *w = new QWidget(parent, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("EntrenarMiVoz"));
    w->setWindowTitle(QStringLiteral("Entrenar mi voz"));
    const PartesEntreno p = construirentreno(w);
    // The shared state lives as long as the last lambda holding it, that is, until w is destroyed
    // and its connections dropped.
    auto state = std::make_shared<EstadoEntreno>();
    // next captures p by value and hands siguientetoma a raw pointer into the shared state.
    const std::function<void()> next = [service, state, p] { siguientetoma(service, state.get(), p); };
    QObject::connect(p.listenOn, &QPushButton::clicked, w, [service] { service->listenWithLoadedCharacter(); });
    // A change in who is listening rebuilds the commands only while none were loaded; once filled,
    // the list stays fixed for this window.
    QObject::connect(service, &CharacterService::listeningChanged, w, [state, next] {
        if (state->samples.isEmpty())
            next();
    });
    QObject::connect(service, &CharacterService::voiceLevel, p.level, &QProgressBar::setValue);
    conectartomas(service, w, state, p, next);
    conectaraprendizaje(service, w, state, p, next);
    QObject::connect(p.buttons, &QDialogButtonBox::rejected, w, &QWidget::close);
    // The service is the context, so this still runs while w is being destroyed and turns off the
    // recording that siguientetoma may have turned on.
    QObject::connect(w, &QObject::destroyed, service, [service] { service->setRecordingVoice(false); });
    // The first call fills the commands, sets the prompt and starts recording if there is anything
    // to record.
    next();
    w->resize(460, 420);
    return w;
}
