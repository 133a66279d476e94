// Speech for the characters: the tags at the start of a text, the espeak-ng
// voices, one worker thread that owns every espeak call, and the clips
// (synthesised or read from a WAV file) that the player sends to the sound
// device, to a file, or paces silently when there is no device.
#pragma once

#include "character/service/agent.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVector>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

class QAudioSink;
class QIODevice;
class QTimer;

// ---------------------------------------------------------------- tags

// What the tags in front of a text ask for; -1 where no tag said it.
struct SpeechText {
    int rate = -1;     // words per minute
    int pitch = -1;    // base pitch in Hz, as the host's slider gives it
    bool monotone = false;
    bool whisper = false;
    QString text;      // what is left to say
};

// Reads "\Spd=N\", "\Pit=N\", "\Chr="Monotone"\" and "\Chr="Whisper"\"
// (also "\Chr="Normal"\") from the start of text, as many as precede it.
// A tag with an unreadable value is dropped and changes nothing; anything
// that is not a known tag ends the tags and is said as written.
SpeechText parseSpeechTags(const QString &text);

// One of the "|"-separated alternatives, chosen with pick (0..n-1) or at
// random when pick is negative. Empty alternatives count as choices too.
QString chooseAlternative(const QString &text, int pick = -1);

// ---------------------------------------------------------------- clips

// Mouth shapes, in the order the character files list them.
enum class Mouth { Closed = 0, Small, Open, Wide, Round };

// A piece of sound being made or read, with the times of its words and
// phonemes. The worker thread appends, the player reads: guarded by a mutex.
class SpeechClip {
public:
    static constexpr int kRate = 22050;

    struct Word { int ms; int pos; int len; };      // pos/len in characters of text
    struct Viseme { int ms; Mouth mouth; };

    // Appends audio and marks; any thread.
    void append(const short *samples, int count);
    void addWord(int ms, int pos, int len);
    void addViseme(int ms, Mouth mouth);
    void finish();

    // Reads; any thread.
    qint64 available() const;                      // samples so far
    qint64 copy(qint64 from, short *out, qint64 max) const;
    bool finished() const { return finished_.load(); }
    int durationMs() const;                        // of what is there so far
    // The word being said at ms (index into words, -1 before the first).
    int wordAt(int ms, Word *word) const;
    // The mouth at ms: from the phonemes when there are any, else from loudness.
    Mouth mouthAt(int ms) const;
    bool hasVisemes() const;
    // The player has taken the sound up to this sample: what lies well
    // before it is dropped, and the worker may make more.
    void consumed(qint64 upTo);
    // Worker side: waits while the sound made runs far ahead of the player;
    // false once cancelled.
    bool waitForRoom();
    // Player side: waits up to ms until count samples are there or the clip
    // is finished.
    void waitForSamples(qint64 count, int ms) const;
    // Called (on the worker's thread) once the first samples are there.
    void setWakeUp(std::function<void()> wake);
    // Set once the worker handed over its first samples (for measuring).
    qint64 firstSampleNs() const { return firstSampleNs_.load(); }

    std::atomic<bool> cancelled{false};
    QString text;        // what the balloon shows
    QString error;       // why nothing could be said (a bad WAV file)

private:
    mutable std::mutex mutex_;
    std::condition_variable room_;
    mutable std::condition_variable more_;
    QVector<short> samples_;   // from sample base_ on
    qint64 base_ = 0;
    qint64 total_ = 0;
    qint64 played_ = 0;
    std::function<void()> wake_;
    QVector<Word> words_;
    QVector<Viseme> visemes_;
    std::atomic<bool> finished_{false};
    std::atomic<qint64> firstSampleNs_{0};
};
using ClipPtr = std::shared_ptr<SpeechClip>;

// Reads a PCM WAV file (8, 16, 24 or 32-bit integer or 32-bit float, any
// rate, mono or more channels) into a finished clip at 22050 Hz mono.
// On failure the clip is finished, empty, and carries the reason in error.
ClipPtr readWavClip(const QString &path);

// Writes 16-bit mono PCM with a WAV header (rewritten as the data grows).
class WavWriter {
public:
    bool open(const QString &path, int rate);
    void write(const short *samples, qint64 count);
    void close();
    bool isOpen() const;
    ~WavWriter();
private:
    void fixHeader();
    std::unique_ptr<class QFile> file_;
    qint64 dataBytes_ = 0;
    int rate_ = SpeechClip::kRate;
};

// ---------------------------------------------------------------- voices

struct VoiceChoice {
    QString identifier;  // espeak voice file name, e.g. "roa/es"
    int rate = -1;
    int pitch = -1;      // espeak 0..100
    bool monotone = false;
    bool whisper = false;
};

// The espeak-ng worker. Every espeak call happens on its one thread. The
// library is one global state that does not survive being stopped and
// started again, so there is one engine for the whole run.
class SpeechEngine {
public:
    static SpeechEngine &instance();
    ~SpeechEngine();

    // The installed voices as text-to-speech modes (waits for the worker's
    // start, a few milliseconds, the first time).
    QList<TtsModeInfo> modes();
    // The voice file name for a mode id; Spanish for an unknown id.
    QString voiceForMode(const QString &modeId);
    static QString defaultModeId();   // the settings' default id: Spanish
    static QString engineId();

    // Starts synthesis of text; the clip fills while it runs.
    ClipPtr speak(const QString &text, const VoiceChoice &voice);

    // The host's pitch in Hz to espeak's 0..100.
    static int pitchFromHz(int hz);

private:
    SpeechEngine();
    void post(std::function<void()> job);
    void run();
    void startEspeak();  // worker thread only

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool quit_ = false;

    std::mutex voicesMutex_;
    std::condition_variable voicesReady_;
    bool started_ = false;
    bool voicesListed_ = false;
    bool voicesNamed_ = false;  // modes_ with the names in Spanish
    QList<TtsModeInfo> modes_;
    QStringList identifiers_;   // parallel to modes_
    QString spanish_;
    QString currentVoice_;      // worker thread only
};

// ---------------------------------------------------------------- player

// Plays one clip at a time: to the chosen sound device; to a WAV file when
// one is set (tests); or, with no device, silently at the clip's own pace,
// so the balloon, the mouth and the queue keep their timing.
class ClipPlayer : public QObject {
    Q_OBJECT
public:
    explicit ClipPlayer(QObject *parent = nullptr);
    ~ClipPlayer() override;

    // Sends the sound to this file instead of the device (nullptr: device).
    void setOutputFile(WavWriter *file) { file_ = file; }
    void setDeviceId(const QByteArray &id);
    void setVolume(int percent);               // 0..100
    int volume() const { return volume_; }

    // Opens the stream ahead of the first sentence (it is closed after the
    // quiet spell like any other), so the first one starts as fast as later ones.
    void prepare();
    void play(const ClipPtr &clip);
    void stop();
    bool playing() const { return clip_ != nullptr; }
    // Where the playback is in the clip, in ms.
    int positionMs() const;
    // When the first samples left for the device, file or silent clock.
    qint64 firstOutputNs() const { return firstOutputNs_; }
    bool usedDevice() const { return sink_ != nullptr; }
    // The stream is closed after this long without speech: an open, silent
    // stream keeps the sound server and this program busy, and a held one
    // still has its timing reported every second.
    static constexpr int kQuietMs = 3000;
    // The stream's buffer: 500 ms of sound.
    static constexpr int kBufferBytes = SpeechClip::kRate;
    // How long a new sentence waits for its first sound before the window's
    // work for it goes on; the worker makes it in a millisecond or two.
    static constexpr int kFirstSoundWaitMs = 40;
    bool streamOpen() const { return sink_ != nullptr; }

signals:
    void finished();

private:
    void pump();
    void openSink();
    QIODevice *startSink();
    void closeSink();

    ClipPtr clip_;
    QTimer *timer_ = nullptr;
    QTimer *quiet_ = nullptr;  // closes the stream after a silence
    QAudioSink *sink_ = nullptr;
    QIODevice *sinkIo_ = nullptr;
    WavWriter *file_ = nullptr;
    QByteArray deviceId_;
    int volume_ = 100;
    qint64 written_ = 0;       // samples handed over
    QElapsedTimer clock_;      // started with the first samples
    qint64 endGraceMs_ = 0;
    qint64 firstOutputNs_ = 0;
    bool noDevice_ = false;    // learnt once: the device cannot be opened
};

qint64 monotonicNs();
