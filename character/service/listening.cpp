// The character service's listening: which character listens, for which
// commands, when it pauses, the mark shown while it hears speech, and the
// Command event raised for what it heard.
#include "character/service/service.h"

#include "character/service/listen/enrolment.h"
#include "character/service/listen/key.h"
#include "character/service/listen/listener.h"
#include "character/service/windows.h"

#include <QDir>
#include <QPainter>
#include <QTimer>

#include <utility>

namespace {

// The language id that wantsListening requires and that listenWithLoadedCharacter sets; with any
// other id a character never listens, even when a recognizer mode is set.
constexpr int kEnglish = 1033;

}  // namespace

// A small round mark at the character's shoulder while it listens.
class ListeningMark : public QWidget {
public:
    // Created only by updateMark, which also places it; updateMark uses the fixed 18-pixel width
    // and a 4-pixel inset to put the mark inside the character's top-right corner.
    ListeningMark()
    {
        makeFloating(this);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName(QStringLiteral("ListeningMark"));
        setFixedSize(18, 18);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // Source mode first clears the whole widget to transparent, so nothing from an earlier
        // paint stays under the antialiased edge; SourceOver is then restored so the disc blends
        // over that cleared background.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(rect(), Qt::transparent);
        p.setCompositionMode(QPainter::CompositionMode_SourceOver);
        p.setPen(QPen(Qt::white, 2));
        p.setBrush(QColor(220, 40, 50));
        p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
        p.setPen(QPen(Qt::white, 1.5));
        // Qt measures angles in sixteenths of a degree, so the arc starts at 30 degrees and spans
        // 120 degrees: a short white curve over the upper part of the disc.
        p.drawArc(QRectF(5, 5, 8, 8), 30 * 16, 120 * 16);
    }
};

// ---------------------------------------------------------------- character side

void ServiceCharacter::setLanguageID(int id)
{
    // updateListening only queues a pass, so setting the language and then the mode, as
    // listenWithLoadedCharacter does, leads to a single grammar rebuild.
    languageId_ = id;
    service_->updateListening();
}

void ServiceCharacter::setSRModeID(const QString &id)
{
    const QString mode = id.trimmed();
    // Only the one mode id is accepted, compared without regard to case; an empty or blank id
    // switches listening off instead of failing. Any other id throws before srMode_ changes, so
    // the character keeps its previous mode.
    if (!mode.isEmpty() && mode.compare(CharacterService::recognizerModeId(), Qt::CaseInsensitive) != 0)
        throw AgentError(QStringLiteral("No hay ningún reconocedor de voz con el modo %1").arg(mode));
    // The canonical spelling is stored rather than the caller's casing, so wantsListening only has
    // to check that the field is non-empty.
    srMode_ = mode.isEmpty() ? QString() : CharacterService::recognizerModeId();
    service_->updateListening();
}

bool ServiceCharacter::wantsListening() const
{
    return !srMode_.isEmpty() && languageId_ == kEnglish;
}

// ---------------------------------------------------------------- service side

QString CharacterService::recognizerModeId()
{
    return QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}");
}

// Creates the listener once and wires its signals. Every method that needs the listener calls this
// first, so callers need not worry about the order in which they do so.
void CharacterService::ensureListener()
{
    if (listener_)
        return;
    listener_ = new listen::Listener(this);
    if (!inputFile_.isEmpty())
        listener_->setInputFile(inputFile_);
    connect(listener_, &listen::Listener::heard, this, &CharacterService::heard);
    connect(listener_, &listen::Listener::inputFailed, this, [this](const QString &why, bool lost) {
        qWarning("%s", qPrintable(why));
        emit recognitionTested(why);
        // The user is told when listening was asked for or stopped under
        // them; a start without a microphone stays quiet (the audio window
        // says it).
        if (std::exchange(onceCommand_, false) || lost)
            emit ListeningFailed(why);
    });
    connect(listener_, &listen::Listener::onceSilent, this, [this] {
        if (std::exchange(onceCommand_, false))
            return;   // the mark going away says it stopped listening
        emit recognitionTested(QStringLiteral("No he oído nada."));
    });
    connect(listener_, &listen::Listener::attendingChanged, this, &CharacterService::updateMark);
    connect(listener_, &listen::Listener::level, this, &CharacterService::voiceLevel);
    connect(listener_, &listen::Listener::recorded, this, &CharacterService::voiceRecorded);
    connect(listener_, &listen::Listener::takeChecked, this, &CharacterService::voiceTakeChecked);
    connect(listener_, &listen::Listener::adaptationRefused, this, [this](const QString &file) {
        // Read as valid, but the decoder could not take it: no enrolment, as
        // for a file that cannot be read.
        if (file != voiceFile_)
            return;
        // Only the file in use is dropped. The reason goes into voiceTrouble_, the same field that
        // loadStoredVoice fills for an enrolment that cannot be read.
        voiceFile_.clear();
        voiceTrouble_ = listen::unusableEnrolmentMessage(file);
        qWarning("%s", qPrintable(voiceTrouble_));
    });
    // The key mode and the stored voice are applied only after every connection exists, so any
    // signal the listener raises while taking them reaches the handlers above.
    applyListeningKey();
    loadStoredVoice();
}

void CharacterService::loadStoredVoice()
{
    // The user's voice, if learnt; one that cannot be read is no enrolment.
    const listen::StoredEnrolment stored =
        listen::loadEnrolment(voiceFolder_.isEmpty() ? defaultVoiceFolder() : voiceFolder_);
    voiceFile_ = stored.file;
    // The warning is logged only when the message differs from the one already held, so reloading
    // the same broken enrolment does not repeat it; voiceTrouble_ is overwritten either way, and
    // an empty message clears it.
    if (!stored.message.isEmpty() && stored.message != voiceTrouble_)
        qWarning("%s", qPrintable(stored.message));
    voiceTrouble_ = stored.message;
    // Before the listener exists the file is only remembered; ensureListener calls this again
    // after it creates the listener, so the adaptation reaches the listener in both orders.
    if (listener_)
        listener_->setAdaptation(voiceFile_);
}

QString CharacterService::defaultVoiceFolder()
{
    // An unset, empty or relative XDG_DATA_HOME falls back to the home directory's .local/share.
    // For example, XDG_DATA_HOME=data is ignored because it is relative. cleanPath removes a
    // doubled slash when the base ends in one.
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return QDir::cleanPath(base + QStringLiteral("/brunavelo"));
}

void CharacterService::setRecordingVoice(bool on)
{
    ensureListener();
    listener_->setRecording(on);
}

bool CharacterService::sayTrainingPrompt(const QString &text)
{
    ServiceCharacter *c = listeningTo_.data();
    // Returns false and speaks nothing when no character is listening, that character is hidden,
    // or the text is empty; the caller can therefore tell whether the prompt was actually spoken.
    if (!c || !c->Visible() || text.isEmpty())
        return false;
    c->Speak(text);
    return true;
}

void CharacterService::trainVoice(const QList<listen::EnrolmentSample> &samples)
{
    ensureListener();
    // The trainer and its connections are made once and reused by later calls, so finished is
    // never connected twice.
    if (!trainer_) {
        trainer_ = new listen::VoiceTrainer(this);
        connect(trainer_, &listen::VoiceTrainer::progress, this, &CharacterService::voiceTrainingProgress);
        connect(trainer_, &listen::VoiceTrainer::finished, this,
                [this](const QString &error, int refused, const QString &file, double seconds) {
                    // On success the new file replaces any earlier enrolment and clears
                    // voiceTrouble_; on error the previous file stays in use. voiceTrained is
                    // emitted in both cases.
                    if (error.isEmpty()) {
                        voiceFile_ = file;
                        voiceTrouble_.clear();
                        if (listener_)
                            listener_->setAdaptation(file);
                    }
                    emit voiceTrained(error, refused, seconds);
                });
    }
    // A request that arrives while training is running is dropped, not queued.
    if (trainer_->busy())
        return;
    trainer_->start(samples, voiceFolder_.isEmpty() ? defaultVoiceFolder() : voiceFolder_);
}

void CharacterService::checkVoiceTake(const QString &word, const QByteArray &pcm, int tag)
{
    ensureListener();
    listener_->checkTake(word, pcm, tag);
}

QString CharacterService::characterToListen() const
{
    // Returns a name only when no character is listening yet: the first one in characters_
    // iteration order. The result is empty when one already listens or when none is loaded.
    if (listeningTo_)
        return {};
    for (ServiceCharacter *c : std::as_const(characters_))
        return c->name();
    return {};
}

bool CharacterService::listenWithLoadedCharacter()
{
    const QString name = characterToListen();
    // characters_ is keyed by lower-case name, so the name is lowered before the lookup.
    ServiceCharacter *c = name.isEmpty() ? nullptr : characters_.value(name.toLower());
    if (!c)
        return false;
    // As the host's "Modo de Voz al Escuchar" does: the one recogniser, in English.
    c->setLanguageID(kEnglish);
    c->setSRModeID(recognizerModeId());
    return true;
}

bool CharacterService::trainingVoice() const
{
    return trainer_ && trainer_->busy();
}

void CharacterService::cancelVoiceTraining()
{
    if (trainer_)
        trainer_->cancel();
}

QString CharacterService::forgetVoice()
{
    cancelVoiceTraining();   // or what it learns would be saved after all
    QString why;
    // When the stored enrolment cannot be removed, the enrolment held in memory is left as it is
    // and the reason is returned; an empty result means success.
    if (!listen::forgetEnrolment(voiceFolder_.isEmpty() ? defaultVoiceFolder() : voiceFolder_, &why))
        return why;
    voiceFile_.clear();
    voiceTrouble_.clear();
    if (listener_)
        listener_->setAdaptation(QString());
    return {};
}

void CharacterService::updateMark()
{
    // The character that listens continuously takes precedence; the one picked for a single
    // utterance is used only when nobody listens continuously.
    ServiceCharacter *c = listeningTo_ ? listeningTo_.data() : onceTo_.data();
    // The mark is hidden, not deleted, when there is no listener, the listener is not attending to
    // speech, there is no character, or the character is hidden.
    if (!listener_ || !listener_->attending() || !c || !c->Visible()) {
        if (mark_)
            mark_->hide();
        return;
    }
    if (!mark_)
        mark_ = new ListeningMark;
    goWith(mark_, c->window());
    const QRect g = companionGeometry(c->window());
    // The mark sits 4 pixels in from the right and top edges of the geometry that
    // companionGeometry returns for the character's window.
    mark_->move(g.right() - mark_->width() - 4, g.top() + 4);
    mark_->show();
    if (windowSystem())
        mark_->raise();
}

void CharacterService::applyListeningKey()
{
    // Runs whenever the key mode or the key name changes, and once from ensureListener. Turning
    // key mode off deletes the key grabber and clears the held state, so the listener is not left
    // believing the key is still down.
    if (listener_)
        listener_->setKeyMode(keyMode_);
    keyTrouble_.clear();
    if (!keyMode_) {
        delete key_;
        key_ = nullptr;
        if (listener_)
            listener_->setKeyHeld(false);
        return;
    }
    if (!key_) {
        key_ = new listen::ListeningKey(this);
        connect(key_, &listen::ListeningKey::heldChanged, this, [this](bool held) {
            if (listener_)
                listener_->setKeyHeld(held);
        });
        // The desktop's portal answers later, perhaps after asking the user.
        connect(key_, &listen::ListeningKey::troubleChanged, this, [this] {
            // The trouble can arrive after grab has returned, so it is copied again here and
            // listeningKeyChanged is emitted; the copy made after grab below covers what grab
            // reports straight away.
            keyTrouble_ = key_->trouble();
            emit listeningKeyChanged();
        });
    }
    // The key is grabbed again on every call, so a new key name takes effect on the existing
    // ListeningKey.
    key_->grab(keyName_);
    keyTrouble_ = key_->trouble();
}

void CharacterService::setListenWhileKeyHeld(bool on)
{
    keyMode_ = on;
    saveSettings();
    applyListeningKey();
    emit listeningKeyChanged();
}

void CharacterService::setListeningKey(const QString &name)
{
    // An unknown name is ignored: nothing is saved and nothing is emitted.
    if (!listen::ListeningKey::known(name))
        return;
    keyName_ = name;
    saveSettings();
    applyListeningKey();
    emit listeningKeyChanged();
}

void CharacterService::updateListening()
{
    // Commands come one at a time: the grammar is built once they are all in.
    if (listeningQueued_)
        return;
    // The flag and a zero-delay single shot merge several calls made in one event-loop turn into a
    // single pass that runs after all of them.
    listeningQueued_ = true;
    QTimer::singleShot(0, this, [this] {
        listeningQueued_ = false;
        ServiceCharacter *who = nullptr;
        // The first character in characters_ order that wants listening takes it; any later one
        // that also wants it is passed over.
        for (ServiceCharacter *c : std::as_const(characters_))
            if (c->wantsListening()) {
                who = c;
                break;
            }
        listeningTo_ = who;
        if (!who) {
            if (listener_)
                listener_->setListening(false);
            if (mark_)
                mark_->hide();
            // listenedVoices_ is emptied so that the next character to listen always gets a fresh
            // grammar; listeningChanged fires only when there were commands to drop.
            if (!std::exchange(listenedVoices_, {}).isEmpty())
                emit listeningChanged();
            return;
        }
        QStringList voices;
        for (const ServiceCharacter::Command &c : who->commands())
            voices.append(c.enabled ? c.voice : QString());
        ensureListener();
        // setCommands is called only when the phrases differ; for example, reselecting the same
        // character with unchanged commands leaves the listener's grammar as it is.
        const bool changed = voices != listenedVoices_;
        if (changed) {
            listenedVoices_ = voices;
            listener_->setCommands(voices);
        }
        // The pause is set before listening starts, so listening begins already paused if a
        // character is speaking at that moment.
        updatePause();
        listener_->setListening(true);
        if (changed)
            emit listeningChanged();
    });
}

void CharacterService::updatePause()
{
    if (!listener_)
        return;
    // Listening pauses while the player is playing or while any character's current request is
    // Speak; the mark is hidden for as long as the pause lasts.
    bool speaking = player_ && player_->playing();
    for (ServiceCharacter *c : std::as_const(characters_))
        speaking = speaking || c->current_.kind == ServiceCharacter::Request::Speak;
    listener_->setPaused(speaking);
    if (speaking && mark_)
        mark_->hide();
}

void CharacterService::heard(int command, int confidence, bool once)
{
    // An utterance heard once is for the character it was asked for, even
    // if listening has changed hands since.
    ServiceCharacter *c = once ? onceTo_.data() : listeningTo_.data();
    // known guards the index. With no character, or with a negative or out-of-range command, a
    // Command is still raised below, but with an empty Name and Voice.
    const bool known = c && command >= 0 && command < c->commands().size();
    // "Escuchar ahora" asked for a command like any other.
    const bool asked = once && std::exchange(onceCommand_, false);
    // A test started by testRecognition only reports what was heard and never raises Command.
    if (once && !asked) {
        emit recognitionTested(known ? QStringLiteral("He oído «%1» (%2), certeza %3")
                                           .arg(c->commands().at(command).voice, c->commands().at(command).name)
                                           .arg(confidence)
                                     : QStringLiteral("No he entendido ninguna orden"));
        return;
    }
    // Continuous results arriving after listening has been switched off are dropped; an utterance
    // asked for with ListenOnce is passed on regardless.
    if (!c || (!asked && (!listener_ || !listener_->listening())))
        return;
    AgentUserInput input;
    if (known) {
        input.Name = c->commands().at(command).name;
        input.Voice = c->commands().at(command).voice;
    }
    input.Confidence = confidence;
    emit Command(input);
}

QString CharacterService::listeningTrouble() const
{
    if (listener_)
        return listener_->available() ? QString() : listener_->unavailableReason();
    // Without a listener, a temporary one is built with the same input file only to answer this
    // question, and it is discarded on return.
    listen::Listener probe;
    if (!inputFile_.isEmpty())
        probe.setInputFile(inputFile_);
    return probe.available() ? QString() : probe.unavailableReason();
}

void CharacterService::pickOnceCharacter()
{
    ensureListener();
    // A single utterance goes to whoever is listening now; only when nobody is does the first
    // character's command list replace the grammar.
    onceTo_ = listeningTo_;
    if (listeningTo_)
        return;
    // Nobody listens: the first character's commands, or nothing to hear.
    QStringList voices;
    if (!characters_.isEmpty())
        for (const ServiceCharacter::Command &c : characters_.first()->commands())
            voices.append(c.enabled ? c.voice : QString());
    // With no characters, onceTo_ is null and the grammar is empty, so heard reports "no command
    // understood" for a test and drops the result for ListenOnce.
    onceTo_ = characters_.isEmpty() ? nullptr : characters_.first();
    if (voices != listenedVoices_) {
        listenedVoices_ = voices;
        listener_->setCommands(voices);
    }
}

void CharacterService::testRecognition()
{
    pickOnceCharacter();
    // Cleared before the trouble check, so a pending ListenOnce cannot turn this test into a
    // Command.
    onceCommand_ = false;
    const QString trouble = listeningTrouble();
    if (!trouble.isEmpty()) {
        emit recognitionTested(trouble);
        return;
    }
    listener_->listenOnce();
}

void CharacterService::ListenOnce()
{
    pickOnceCharacter();
    const QString trouble = listeningTrouble();
    if (!trouble.isEmpty()) {
        qWarning("%s", qPrintable(trouble));
        emit ListeningFailed(trouble);
        return;
    }
    // Set only after the trouble check, so a failure already reported here does not make the
    // inputFailed handler emit ListeningFailed a second time.
    onceCommand_ = true;
    listener_->listenOnce();
}

void CharacterService::setAudioInputFile(const QString &wavPath)
{
    // Stored even when there is no listener, so that ensureListener and the probe in
    // listeningTrouble both use it later.
    inputFile_ = wavPath;
    if (listener_)
        listener_->setInputFile(wavPath);
}
