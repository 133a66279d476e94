// The user's own voice: recordings of the commands adapt the acoustic model
// to it with sphinxtrain's tools (features by sphinx_fe, statistics by bw, an
// MLLR transform of the model's means by mllr_solve), which the recogniser
// loads at every start. The transform is one small text file in the data
// folder, saved whole or not at all; one that cannot be read is no
// enrolment, with a message saying so.
#pragma once

#include "character/service/listen/recognizer.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>

#include <cstdint>
#include <functional>
#include <vector>

class QThread;

namespace listen {

struct EnrolmentSample {
    QString word;                // the command's voice text, as the dictionary knows it
    std::vector<int16_t> pcm;    // one utterance, 16 kHz mono
};

// Why a recording must not be learnt from (empty: it may): silence, clipped,
// too short or too long, or heard as another word (recognizer given).
QString refusalOf(const EnrolmentSample &sample, Recognizer *recognizer = nullptr);

// What enrolment keeps of a voice: the transform of the model's means, and
// for each command how far above the fitted cut its score must now be (the
// adapted model raises every score of the voice, other words' too).
struct VoiceProfile {
    QByteArray transform;            // the MLLR transform, as mllr_solve writes it
    QHash<QString, double> cuts;     // by the command's words as the recogniser says them ("hour")
};
// The stored text: the transform, then a line "cuts" and one line
// "<value> <words>" per command.
QByteArray profileText(const VoiceProfile &profile);
// False when text is not what profileText writes: the transform invalid, a
// cut garbled, out of range or repeated, too many of them. A transform alone
// is a profile without cuts.
bool parseProfile(const QByteArray &text, VoiceProfile *profile);
// A stored profile is no larger: one class of transform is about 5 KB.
constexpr qint64 kMaxProfileBytes = 64 * 1024;
// The largest raise of a cut enrolment sets, and the most it lowers one.
constexpr double kMaxCutRaise = 6.0;
constexpr double kMaxCutDrop = 1.0;

struct Adaptation {
    QString error;          // empty on success
    VoiceProfile profile;   // the transform, and the cuts set from the recordings
    double seconds = 0;     // wall time the tools and the scoring took
    QList<Decision> heard;  // the recordings, in order, as the adapted model heard them before the cuts
};

// Adapts the model to the voice of the samples. Blocking (seconds): call it
// off the window's thread. progress gets 0..100; cancelled, when it returns
// true, stops at the next step with an error.
Adaptation adaptToVoice(const QList<EnrolmentSample> &samples, const ModelPaths &model = ModelPaths::installed(),
                        const std::function<void(int)> &progress = {},
                        const std::function<bool()> &cancelled = {});

// True when text is an MLLR transform this model can take: one class, three
// streams of 13 values, every number written the C way and within
// kMaxTransformValue.
bool isValidTransform(const QByteArray &text);
// The transform written anew for the decoder, every number the C way; empty
// when it is not valid.
QByteArray transformForDecoder(const QByteArray &text);
// No value of a usable transform is larger (mllr_solve's are within a few
// units; the decoder holds them in single precision).
constexpr double kMaxTransformValue = 1e4;

// Each command's cut for a voice, from its own recordings scored by the
// adapted model (scores: per command word, the recordings' scores against
// the fitted cut).
QHash<QString, double> cutsFromScores(const QHash<QString, QList<double>> &scores);

// The stored enrolment in a data folder.
QString enrolmentFile(const QString &dataFolder);
// Saves atomically; false with the reason when it cannot be written or the
// profile could not be read back.
bool saveEnrolment(const QString &dataFolder, const VoiceProfile &profile, QString *error);
struct StoredEnrolment {
    QString file;      // the transform to load; empty when there is no usable enrolment
    QString message;   // why a stored one is not used (empty when there is none, or it is used)
};
StoredEnrolment loadEnrolment(const QString &dataFolder);
// What the user is told of a stored voice that cannot be used.
QString unusableEnrolmentMessage(const QString &file);
// Removes it; false with the reason when it cannot be removed.
bool forgetEnrolment(const QString &dataFolder, QString *error);

// The model's mixture weights as sphinxtrain's tools read them
// (mixture_weights), from pocketsphinx's compressed sendump. False with the
// reason when the sendump cannot be read.
bool writeMixtureWeights(const QString &sendump, const QString &out, QString *error);

// Checks the recordings, adapts and saves, on a thread of its own: the
// window's thread only gets the signals.
class VoiceTrainer : public QObject {
    Q_OBJECT
public:
    explicit VoiceTrainer(QObject *parent = nullptr);
    ~VoiceTrainer() override;   // cancels and waits
    bool busy() const { return thread_ != nullptr; }
    // Nothing happens while busy.
    void start(const QList<EnrolmentSample> &samples, const QString &dataFolder);
    void cancel() { cancelled_ = true; }

signals:
    void progress(int percent);
    // error empty: the transform is saved in file. refused: the index of a
    // recording that must be made again (-1: none). Sent once busy() is false.
    void finished(const QString &error, int refused, const QString &file, double seconds);

private:
    QThread *thread_ = nullptr;
    std::atomic<bool> cancelled_{false};
    struct Result {
        QString error;
        int refused = -1;
        QString file;
        double seconds = 0;
    } result_;   // written by the thread, read once it has finished
};

}  // namespace listen
