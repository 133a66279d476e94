// Live listening: sound from the default input device (or, for tests, from a
// WAV file played as if it were the microphone), cut into utterances on the
// window's thread, decided on a thread of its own.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

class QAudioSource;
class QIODevice;
class QThread;
class QTimer;

namespace listen {

class UtteranceCutter;
class DecideWorker;

class Listener : public QObject {
    Q_OBJECT
public:
    explicit Listener(QObject *parent = nullptr);
    ~Listener() override;

    // The voice texts listened for; heard() reports an index into them.
    void setCommands(const QStringList &voices);
    // Listening on or off. Off closes the input.
    void setListening(bool on);
    bool listening() const { return listening_; }
    // While the character speaks: nothing heard counts, and listening
    // resumes a moment after it stops, once its voice has died away.
    void setPaused(bool paused);
    bool paused() const { return paused_; }
    // The next utterance is reported by heard() with once set, whether or
    // not listening is on; nothing heard within kOnceMs: onceSilent().
    void listenOnce();
    static constexpr int kOnceMs = 8000;

    // Plays this WAV file as the input instead of the device (empty: the
    // device again). It runs at its own pace while the input is open and not
    // paused, then falls silent.
    void setInputFile(const QString &wavPath);
    // How much of that file has been heard, in samples at kRate.
    size_t inputPosition() const { return filePos_; }
    // The file goes on at its own pace while the character speaks, as a
    // microphone does, and what it holds then is not heard (tests: a user
    // who speaks on a clock of their own). Off by default.
    void setInputFileLive(bool live) { fileLive_ = live; }
    // The model is loaded and its grammars built for the commands last set:
    // an utterance now is decided at once.
    bool decoderReady() const { return preparedGeneration_ == generation_; }
    // Whether there is an input at all (a microphone, or the file); the
    // reason when not.
    bool available() const;
    QString unavailableReason() const;

    // Listening only while a key is held: speech that starts while it is up
    // is never decided on; letting it go ends the utterance a moment later.
    // listenOnce() hears one utterance in either mode.
    void setKeyMode(bool onlyWhileHeld);
    bool keyMode() const { return keyMode_; }
    void setKeyHeld(bool held);
    bool keyHeld() const { return keyHeld_; }
    static constexpr int kKeyTailMs = 300;   // people let go a little early
    // Whether it is listening now, for the character to show it: in key mode
    // while the key is held, otherwise while it hears speech; and while it
    // waits for listenOnce()'s utterance.
    bool attending() const;

    // The user's voice: the transform the recogniser loads (empty: none).
    // Takes effect from the next decision.
    void setAdaptation(const QString &mllrFile);
    // Hears one recording for enrolment as decisions do (a tone or another
    // command is refused: listen::refusalOf), on the listening thread; the
    // answer comes as takeChecked with the same tag.
    void checkTake(const QString &word, const QByteArray &pcm, int tag);
    // Recording for enrolment: the input stays open, every utterance is
    // handed out by recorded() instead of being decided on (the key does not
    // matter), and level() reports the input's loudness.
    void setRecording(bool on);
    bool recording() const { return recording_; }

signals:
    // An utterance recorded for enrolment (16-bit samples at kRate).
    void recorded(const QByteArray &pcm);
    // While recording: the input's loudness, 0 (silence) .. 100 (full scale).
    void level(int percent);
    // Speech has started or ended.
    void hearing(bool speech);
    // attending() changed.
    void attendingChanged(bool on);
    // An utterance decided: the command (-1: none), its confidence; once
    // when it answers listenOnce(). Sounds that are no voice (a beep, a hum)
    // raise it only for listenOnce().
    void heard(int command, int confidence, bool once);
    // The input could not be opened, or (lost) the one in use failed or
    // went away with no other microphone left; listening stops until one
    // is there again.
    void inputFailed(const QString &why, bool lost);
    // listenOnce() heard nothing in time.
    void onceSilent();
    // The voice stored in file (setAdaptation) cannot be used by the decoder:
    // listening goes on without it.
    void adaptationRefused(const QString &file);
    // checkTake's answer: why the recording must not be learnt from (empty: it may).
    void takeChecked(int tag, const QString &why);

private:
    void updateInput();
    void openInput();
    void closeInput();
    // The input cannot be had: said, and what waited for it (listenOnce) ends.
    void fail(const QString &why, bool lost);
    // While an input is wanted: whether the microphone in use is still
    // there, or one is there again after a failure.
    void checkInput();
    void readDevice();
    void feedFile();
    void feed(const int16_t *samples, size_t count);
    void utterance(std::vector<int16_t> pcm);
    void decided(int command, int confidence, int generation, bool once);
    bool keyDown() const;
    void updateAttending();

    QThread *thread_ = nullptr;
    DecideWorker *worker_ = nullptr;
    UtteranceCutter *cutter_ = nullptr;
    QAudioSource *source_ = nullptr;
    QIODevice *sourceIo_ = nullptr;
    QByteArray sourceId_;   // the device the input was opened on
    QByteArray failedId_;   // the device that last failed to open or stopped
    QTimer *inputWatch_ = nullptr;
    QTimer *fileTimer_ = nullptr;
    QTimer *resume_ = nullptr;
    QTimer *onceTimer_ = nullptr;
    QTimer *keyTail_ = nullptr;
    QString inputFile_;
    std::vector<int16_t> fileSamples_;
    size_t filePos_ = 0;
    QByteArray leftover_;
    int generation_ = 0;
    bool listening_ = false;
    bool paused_ = false;
    bool fileLive_ = false;
    int preparedGeneration_ = -1;
    QElapsedTimer fileClock_;   // since the file started, when live
    bool holding_ = false;   // just after the character spoke
    bool once_ = false;
    bool keyMode_ = false;
    bool keyHeld_ = false;
    bool speech_ = false;
    bool speechWithKey_ = false;   // the speech now cut started with the key down
    bool attending_ = false;
    bool recording_ = false;
};

}  // namespace listen
