// The character service as the host sees it: a control object that loads
// characters from "*.acs" files, and character objects whose requests are
// queued and carried out in order. Every call returns at once; failures come
// back as AgentError. Events are raised on the user-interface thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <memory>
#include <stdexcept>

class AgentError : public std::runtime_error {
public:
    explicit AgentError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
};

// One text-to-speech mode: the fields of the mode list the voice settings show.
struct TtsModeInfo {
    QString modeId;      // "{...}" stable per installed voice
    QString engineId;    // "{...}"
    QString modeName;
    QString language;    // dialect text, e.g. "Español (España)"
    int languageId = 0;  // 3082, 1033 ...
    QString maker;
    QString product;
    QString speaker;
    QString style;
    int gender = 0;      // 0 neutral, 1 female, 2 male
    int age = 0;         // 0 when the voice does not say
};

class AgentCharacter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AgentCharacter() override = default;

    virtual QString name() const = 0;

    // Appearance. Fast skips the showing or hiding animation.
    virtual void Show(bool fast) = 0;
    virtual void Hide(bool fast) = 0;
    // Whether the character is on the screen now (not after the queue).
    virtual bool Visible() const = 0;

    // Speech of a text (tags "\Spd=", "\Pit=", "\Chr=" at its start; one
    // "|"-separated alternative is said), or of the WAV file at url when url
    // is not empty.
    virtual void Speak(const QString &text, const QString &url = QString()) = 0;
    virtual void Think(const QString &text) = 0;
    // Queues an animation; throws AgentError for a name the character lacks.
    virtual void Play(const QString &animation) = 0;
    // Drops what the character is doing and everything queued.
    virtual void StopAll(const QString &types = QString()) = 0;
    virtual QStringList AnimationNames() const = 0;

    // Position and size in screen pixels.
    virtual int Top() const = 0;
    virtual void setTop(int y) = 0;
    virtual int Left() const = 0;
    virtual void setLeft(int x) = 0;
    virtual void MoveTo(int x, int y, int speed = 1000) = 0;
    virtual int Height() const = 0;
    virtual void setHeight(int h) = 0;
    virtual int Width() const = 0;
    virtual void setWidth(int w) = 0;
    virtual int OriginalHeight() const = 0;
    virtual int OriginalWidth() const = 0;

    // Engines: 3082 Spanish (Spain), 1033 English (United States).
    virtual int LanguageID() const = 0;
    virtual void setLanguageID(int id) = 0;
    virtual QString TTSModeID() const = 0;
    virtual void setTTSModeID(const QString &id) = 0;
    virtual QString SRModeID() const = 0;
    virtual void setSRModeID(const QString &id) = 0;

    // Spoken commands.
    virtual void CommandsRemoveAll() = 0;
    virtual void CommandsAdd(const QString &name, const QString &caption,
                             const QString &voice, bool enabled, bool visible) = 0;

signals:
    // A text has been said to its end, or stopped by StopAll: text as said,
    // tags and alternatives resolved. The character listens again soon after.
    void SpeechFinished(const QString &text);
};

// What the user said or picked: the command's name, the words heard and the
// recogniser's confidence (-100..100; 100 for a command picked from the menu).
struct AgentUserInput {
    QString Name;
    QString Voice;
    int Confidence = 0;
};

class Agent : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Agent() override = default;

    // Characters collection.
    virtual void CharactersLoad(const QString &name, const QString &path) = 0;
    virtual void CharactersUnload(const QString &name) = 0;
    virtual AgentCharacter *CharactersItem(const QString &name) = 0;

    // The service's own windows: the gallery of installed characters and the
    // audio settings.
    virtual void ShowDefaultCharacterProperties(int x, int y) = 0;
    virtual void ShowPropertySheet() = 0;

    // Installed text-to-speech modes.
    virtual QList<TtsModeInfo> TtsModes() const = 0;

    // Sends every sound to this WAV file instead of the sound device (for
    // tests; an empty path goes back to the device).
    virtual void setAudioOutputFile(const QString &wavPath) { Q_UNUSED(wavPath); }
    // Hears this WAV file instead of the microphone (for tests; an empty
    // path goes back to the microphone).
    virtual void setAudioInputFile(const QString &wavPath) { Q_UNUSED(wavPath); }

    // Listens for one utterance now, whatever the listening mode, and raises
    // Command for it as for any heard command. A service that cannot listen
    // raises ListeningFailed.
    virtual void ListenOnce() {}

    // Speech with no character on the screen, for when none could be loaded:
    // the text (tags as for Speak) or the WAV file at url, with the voice alone.
    // A service without a voice of its own says nothing.
    virtual void SpeakWithoutCharacter(const QString &text, const QString &url = QString())
    {
        Q_UNUSED(text);
        Q_UNUSED(url);
    }

signals:
    // button: 1 left, 2 right; shift: keyboard modifier bits.
    void Click(const QString &characterId, int button, int shift, int x, int y);
    void DblClick(const QString &characterId, int button, int shift, int x, int y);
    void DragComplete(const QString &characterId, int button, int shift, int x, int y);
    void Command(const AgentUserInput &input);
    // Listening that was asked for cannot be done: ListenOnce with no
    // microphone, or the microphone gone while listening. why says it to
    // the user ("No encuentro ningún micrófono.").
    void ListeningFailed(const QString &why);
};

// The real service (character/service). Characters are looked for in
// charactersDir when a load names a bare file.
std::unique_ptr<Agent> createCharacterService();
