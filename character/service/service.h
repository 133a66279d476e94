// The character service: the control (CharacterService) with its characters
// (ServiceCharacter), each drawn in its own window and carrying out its
// requests one after another.
#pragma once

#include "character/service/agent.h"
#include "character/service/puppet.h"
#include "character/service/speech.h"

#include <QElapsedTimer>
#include <QMap>
#include <QPointer>
#include <QVector>

#include <deque>

class QTimer;
class CharacterWindow;
namespace listen { class Listener; class ListeningKey; class VoiceTrainer; struct EnrolmentSample; }
class Balloon;
class CharacterService;

class ServiceCharacter : public AgentCharacter {
    Q_OBJECT
public:
    ServiceCharacter(CharacterService *service, const QString &name, PuppetPtr puppet);
    ~ServiceCharacter() override;

    QString name() const override { return name_; }
    void Show(bool fast) override;
    void Hide(bool fast) override;
    bool Visible() const override { return visible_; }
    void Speak(const QString &text, const QString &url = QString()) override;
    void Think(const QString &text) override;
    void Play(const QString &animation) override;
    void StopAll(const QString &types = QString()) override;
    QStringList AnimationNames() const override;

    int Top() const override;
    void setTop(int y) override;
    int Left() const override;
    void setLeft(int x) override;
    void MoveTo(int x, int y, int speed = 1000) override;
    int Height() const override;
    void setHeight(int h) override;
    int Width() const override;
    void setWidth(int w) override;
    int OriginalHeight() const override;
    int OriginalWidth() const override;

    int LanguageID() const override { return languageId_; }
    void setLanguageID(int id) override;
    QString TTSModeID() const override { return ttsMode_; }
    void setTTSModeID(const QString &id) override;
    QString SRModeID() const override { return srMode_; }
    // Empty (no recognition) or the one recogniser the service has; any
    // other id is refused.
    void setSRModeID(const QString &id) override;
    // Whether this character listens: our recogniser in English.
    bool wantsListening() const;

    void CommandsRemoveAll() override;
    void CommandsAdd(const QString &name, const QString &caption, const QString &voice,
                     bool enabled, bool visible) override;

    // For the service's own windows and for tests.
    struct Command { QString name, caption, voice; bool enabled, visible; };
    const QVector<Command> &commands() const { return commands_; }
    bool busy() const { return current_.kind != Request::None || !queue_.empty(); }
    const Puppet &puppet() const { return *puppet_; }
    QWidget *window() const;
    // The picture now on the screen (pose, mouth and eyes as shown).
    QImage currentFrame() const;
    // The eyes are shut for a moment at random times, whatever the pose.
    bool blinking() const { return blinking_; }
    // The idle moves and blinks of a character on the screen: on unless
    // turned off (a figure held still, as a test needs one); never while its
    // window is covered or the screen is locked. Requests run all the same.
    void setIdleLife(bool on);
    bool idleLifeRunning() const;
    int mouthShape() const { return mouth_; }
    const ClipPlayer &player() const { return *player_; }
    QString balloonText() const;
    void raiseClick(int button, Qt::KeyboardModifiers mods, QPoint global);
    void raiseDblClick(int button, Qt::KeyboardModifiers mods, QPoint global);
    void raiseDragComplete(int button, Qt::KeyboardModifiers mods, QPoint global);
    void pickCommand(const QString &name);
    // The command menu at a screen point; a pick raises Command.
    void commandMenu(QPoint global);
    void windowMoved();

signals:
    // "Show", "Hide", "Speak", "Think", "Play <name>", "MoveTo".
    void requestStarted(const QString &what);
    void requestFinished(const QString &what);
    void mouthMoved(int shape);              // Mouth value
    void speechStarted(const QString &text); // what is being said, tags and alternatives resolved
    void wordSpoken(int position, int length);  // in the balloon's text

private:
    friend class CharacterService;
    struct Request {
        enum Kind { None, Show, Hide, Speak, Think, Play, Move } kind = None;
        bool fast = false;
        QString text, url;
        const Animation *animation = nullptr;
        QPoint to;
        int ms = 0;
        QString describe() const;
    };
    void enqueue(Request r);
    void startNext();
    void begin();
    void finish();
    void tick();
    void startAnimation(const Animation *a, bool idle = false);
    void stopAnimation();
    void beginSpeak();
    void speechDone();
    void afterTransition();
    void scheduleIdle();
    void scheduleBlink();
    void showWindow();
    void hideWindow();
    void ensureTicking();
    // Milliseconds to the next tick of an animation that looks different.
    int nextChangeMs() const;
    // Whether the figure has an idle life now: blinks and idle moves, only
    // while it can be seen.
    bool alive() const;
    // Starts or stops the idle life as alive() says.
    void updateLife();
    void repaintCharacter();
    void placeBalloon();
    Pose shownPose() const;
    QImage drawFrame(const Pose &pose) const;
    // How the figure is drawn into the window's picture: the painter's
    // transform and the puppet's scale, at a pixel density.
    QTransform drawing(double dpr) const;
    double drawingScale(double dpr) const;

    CharacterService *service_;
    QString name_;
    PuppetPtr puppet_;
    CharacterWindow *window_ = nullptr;
    Balloon *balloon_ = nullptr;

    std::deque<Request> queue_;
    Request current_;
    bool starting_ = false;
    bool visible_ = false;
    bool shownForSpeech_ = false;
    QString said_;   // the text of the speech request under way, as said

    // Animation in progress.
    const Animation *anim_ = nullptr;
    bool animIdle_ = false;
    Pose animFrom_;
    QElapsedTimer animClock_;
    Pose pose_;
    const Animation *held_ = nullptr;   // an animation that keeps its end pose
    Animation backToRest_;
    bool transitioning_ = false;

    // Speech.
    ClipPtr clip_;
    int mouth_ = 0;
    QString spokenText_;
    int lastWord_ = -1;
    QElapsedTimer thinkClock_;
    int thinkMs_ = 0;

    // Movement.
    QPoint moveFrom_, moveTo_;
    QElapsedTimer moveClock_;

    ClipPlayer *player_ = nullptr;
    QTimer *balloonTimer_ = nullptr;
    QTimer *ticker_ = nullptr;
    QTimer *idleTimer_ = nullptr;
    QTimer *blinkTimer_ = nullptr;
    bool blinking_ = false;
    bool idleLife_ = true;
    static constexpr int kTickMs = 33;
    static constexpr int kBlinkMs = 140;
    // How far ahead a still-looking animation is looked at before a tick.
    static constexpr int kLookAheadMs = 1000;

    double scaleX_ = 1, scaleY_ = 1;
    // Pictures of the figure standing still (eyes shut or open, mouth
    // shapes), newest first: a blink or a still mouth is not drawn again.
    struct Drawn {
        Pose pose;
        double sx, sy, dpr;
        QImage image;
    };
    QVector<Drawn> still_;
    // At rest with its eyes open and shut, and a held pose likewise.
    static constexpr int kStillPictures = 4;
    // Device pixels a part must move (or opacity levels change) before a
    // figure in motion is drawn again: a whole one.
    static constexpr double kVisibleStep = 1.0;
    Pose shown_;  // what the window shows now
    bool shownValid_ = false;
    bool shownWhole_ = false;  // drawn whole, not brought up from the one before
    int languageId_ = 3082;
    QString ttsMode_;
    QString srMode_;
    QVector<Command> commands_;
};

class CharacterService : public Agent {
    Q_OBJECT
public:
    explicit CharacterService(QObject *parent = nullptr);
    ~CharacterService() override;

    void CharactersLoad(const QString &name, const QString &path) override;
    void CharactersUnload(const QString &name) override;
    AgentCharacter *CharactersItem(const QString &name) override;
    void ShowDefaultCharacterProperties(int x, int y) override;
    void ShowPropertySheet() override;
    QList<TtsModeInfo> TtsModes() const override;

    // The folder bare file names are looked for in.
    void setCharactersDir(const QString &dir) { charactersDir_ = dir; }
    QString charactersDir() const { return charactersDir_; }
    static QString defaultCharactersDir();

    void setAudioOutputFile(const QString &wavPath) override;
    void setAudioInputFile(const QString &wavPath) override;

    // Listening. The id of the one recogniser the service has.
    static QString recognizerModeId();
    // Empty while listening can work; otherwise why it cannot.
    QString listeningTrouble() const;
    // Hears one utterance and says what it was through recognitionTested
    // (the audio settings' test button).
    void testRecognition();
    // One utterance heard now and raised as a Command (the tray's "Escuchar ahora").
    void ListenOnce() override;
    // Listening always, or only while the listening key is held; the key (an
    // X keysym name), and why it cannot be used, if so. Kept between runs.
    bool listenWhileKeyHeld() const { return keyMode_; }
    void setListenWhileKeyHeld(bool on);
    QString listeningKey() const { return keyName_; }
    void setListeningKey(const QString &name);
    QString listeningKeyTrouble() const { return keyTrouble_; }
    // The user's voice, learnt from recordings of the commands ("Entrenar
    // mi voz"): kept in the data folder, used at every start. Trouble: a
    // stored one that cannot be used, and why.
    static QString defaultVoiceFolder();
    // The voice texts the listening character has now (empty: none listens).
    QStringList listenedVoices() const { return listenedVoices_; }
    // When none listens: the loaded character that would listen if asked
    // (empty: none is loaded), and asking it, for this session (the host's
    // "Modo de Voz al Escuchar" keeps a choice between runs). False when
    // there was none to ask.
    QString characterToListen() const;
    bool listenWithLoadedCharacter();
    void setVoiceFolder(const QString &folder) { voiceFolder_ = folder; }
    // Reads the stored voice again (done when listening starts).
    void loadStoredVoice();
    bool hasTrainedVoice() const { return !voiceFile_.isEmpty(); }
    QString voiceTrouble() const { return voiceTrouble_; }
    // While recording, every utterance goes to voiceRecorded (and the input's
    // loudness to voiceLevel) instead of being decided on.
    void setRecordingVoice(bool on);
    // A prompt of the training window, said by the listening character when
    // it is on the screen (its own voice is never recorded); false when no
    // character said it.
    bool sayTrainingPrompt(const QString &text);
    // Learns the voice from the recordings, off the window's thread:
    // voiceTrainingProgress, then voiceTrained. Listening goes on as before
    // until it succeeds.
    void trainVoice(const QList<listen::EnrolmentSample> &samples);
    // One recording for the training, heard as the recogniser hears it (a
    // tone, or another command, is refused), off the window's thread: the
    // answer comes as voiceTakeChecked with the same tag, the reason empty
    // when it may be learnt from.
    void checkVoiceTake(const QString &word, const QByteArray &pcm, int tag);
    bool trainingVoice() const;
    void cancelVoiceTraining();
    // "Olvidar mi voz": empty, or why it could not be removed.
    QString forgetVoice();
    // For tests: the listening input.
    listen::Listener *listener() const { return listener_; }
    SpeechEngine &engine();
    WavWriter *outputFile();

    // The audio settings, kept between runs.
    QByteArray audioDevice() const { return audioDevice_; }
    void setAudioDevice(const QByteArray &id);
    int volume() const { return volume_; }
    void setVolume(int percent);
    // Says text with the default voice (the audio settings' test button).
    void testVoice(const QString &text);
    // With no character on the screen: the default voice alone, in order.
    void SpeakWithoutCharacter(const QString &text, const QString &url = QString()) override;

    // The desktop's screen saver or lock is on: no idle life for anyone.
    // Followed from the session bus (the screen saver's ActiveChanged).
    bool screenLocked() const { return screenLocked_; }
    Q_SLOT void setScreenLocked(bool locked);

signals:
    void recognitionTested(const QString &what);
    // The listening mode or key changed, or the key could not be taken.
    void listeningKeyChanged();
    void voiceLevel(int percent);
    void voiceRecorded(const QByteArray &pcm);
    void voiceTrainingProgress(int percent);
    // error empty: learnt and in use. refused: the recording to make again (-1: none).
    void voiceTrained(const QString &error, int refused, double seconds);
    void voiceTakeChecked(int tag, const QString &why);
    // Which character listens, or for which commands, changed.
    void listeningChanged();

private:
    friend class ServiceCharacter;
    // Which character listens (the first that wants to), with its commands;
    // run after any change that may alter it.
    void updateListening();
    void updatePause();
    void heard(int command, int confidence, bool once);
    void ensureListener();
    void applyListeningKey();
    void updateMark();
    void pickOnceCharacter();
    void loadSettings();
    void saveSettings();
    void playNextAlone();
    void watchScreenSaver();
    QMap<QString, ServiceCharacter *> characters_;   // by lower-case name
    bool screenLocked_ = false;
    ClipPlayer *player_ = nullptr;   // speech without a character
    std::deque<std::pair<QString, QString>> alone_;   // text, WAV file
    WavWriter outputFile_;
    int volume_ = 100;
    QString charactersDir_;
    QByteArray audioDevice_;
    QPointer<QWidget> gallery_, sheet_;
    listen::Listener *listener_ = nullptr;
    QString inputFile_;
    QPointer<ServiceCharacter> listeningTo_;
    QStringList listenedVoices_;
    QWidget *mark_ = nullptr;   // shown while it hears speech
    bool listeningQueued_ = false;
    QPointer<ServiceCharacter> onceTo_;   // whose commands the one utterance asked for is for
    bool onceCommand_ = false;   // the one utterance asked for is a command
    bool keyMode_ = false;
    QString keyName_;
    QString keyTrouble_;
    listen::ListeningKey *key_ = nullptr;
    QString voiceFolder_;
    QString voiceFile_;
    QString voiceTrouble_;
    listen::VoiceTrainer *trainer_ = nullptr;
};
