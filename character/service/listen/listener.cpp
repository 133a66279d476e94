#include "character/service/listen/listener.h"

#include "character/service/listen/audio.h"
#include "character/service/listen/cnumbers.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/recognizer.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QMediaDevices>
#include <QThread>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <utility>

namespace listen {

// Owns the recogniser on the listening thread. The model loads there, on
// first use, so the window never waits for it.
class DecideWorker : public QObject {
    Q_OBJECT
public:
    void setCommands(const QStringList &voices, int generation)
    {
        voices_ = voices;
        generation_ = generation;
        if (recognizer_) {
            recognizer_->setCommands(voices_);
            emit prepared(generation_);
        }
    }
    void decide(const QByteArray &pcm, int generation, bool once)
    {
        if (generation != generation_)
            return;   // said while the commands were being changed
        prepare();
        const Decision d = recognizer_->decide(reinterpret_cast<const int16_t *>(pcm.constData()),
                                               size_t(pcm.size()) / sizeof(int16_t));
        // A sound that is no voice is not answered, not even with "what?".
        if (d.voice || once)
            emit decided(d.command, d.confidence, generation, once);
    }
    void prepare()
    {
        if (!recognizer_) {
            recognizer_ = std::make_unique<Recognizer>(paths_);
            if (!recognizer_->ready() && !paths_.mllr.isEmpty()) {
                // A stored voice the decoder cannot take is no enrolment:
                // listening goes on without it, and the service is told.
                const QString file = paths_.mllr;
                paths_.mllr.clear();
                recognizer_ = std::make_unique<Recognizer>(paths_);
                emit adaptationRefused(file);
            }
            recognizer_->setCommands(voices_);
            emit prepared(generation_);
        }
    }
    void checkTake(const QString &word, const QByteArray &pcm, int tag)
    {
        prepare();
        EnrolmentSample s{word, {}};
        s.pcm.resize(size_t(pcm.size()) / sizeof(int16_t));
        std::memcpy(s.pcm.data(), pcm.constData(), s.pcm.size() * sizeof(int16_t));
        emit takeChecked(tag, refusalOf(s, recognizer_->ready() ? recognizer_.get() : nullptr));
    }
    void setAdaptation(const QString &mllr)
    {
        // Always loaded again: a voice learnt anew is saved under the same name.
        paths_.mllr = mllr;
        recognizer_.reset();   // loaded again, with it, when next needed
    }
signals:
    void decided(int command, int confidence, int generation, bool once);
    void adaptationRefused(const QString &file);
    void takeChecked(int tag, const QString &why);
    void prepared(int generation);

private:
    std::unique_ptr<Recognizer> recognizer_;
    ModelPaths paths_ = ModelPaths::installed();
    QStringList voices_;
    int generation_ = 0;
};

namespace {
constexpr int kResumeMs = 400;      // after the character's own voice
constexpr int kFileChunkMs = 20;
constexpr int kInputWatchMs = 2000;   // how soon a microphone gone or back is noticed
}  // namespace

Listener::Listener(QObject *parent) : QObject(parent)
{
    cutter_ = new UtteranceCutter;
    cutter_->onUtterance = [this](std::vector<int16_t> pcm) { utterance(std::move(pcm)); };
    cutter_->onSpeech = [this](bool on) {
        speech_ = on;
        if (on)
            speechWithKey_ = keyDown();
        emit hearing(on);
        updateAttending();
    };
    thread_ = new QThread(this);
    thread_->setObjectName(QStringLiteral("escucha"));
    worker_ = new DecideWorker;
    worker_->moveToThread(thread_);
    connect(thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(worker_, &DecideWorker::decided, this, &Listener::decided, Qt::QueuedConnection);
    connect(worker_, &DecideWorker::adaptationRefused, this, &Listener::adaptationRefused, Qt::QueuedConnection);
    connect(worker_, &DecideWorker::takeChecked, this, &Listener::takeChecked, Qt::QueuedConnection);
    connect(worker_, &DecideWorker::prepared, this, [this](int g) { preparedGeneration_ = g; }, Qt::QueuedConnection);
    thread_->start();
    // pocketsphinx reads numbers with the C library: the C way on this thread,
    // whatever the user's locale (see cnumbers.h).
    QMetaObject::invokeMethod(worker_, [] { useCNumbersOnThisThread(); }, Qt::QueuedConnection);
    resume_ = new QTimer(this);
    resume_->setSingleShot(true);
    connect(resume_, &QTimer::timeout, this, [this] {
        holding_ = false;
        cutter_->reset();
        updateAttending();
    });
    onceTimer_ = new QTimer(this);
    onceTimer_->setSingleShot(true);
    connect(onceTimer_, &QTimer::timeout, this, [this] {
        if (!once_)
            return;
        once_ = false;
        updateInput();
        updateAttending();
        emit onceSilent();
    });
    keyTail_ = new QTimer(this);
    keyTail_->setSingleShot(true);
    connect(keyTail_, &QTimer::timeout, this, [this] {
        // The key is up: what it was held for is complete.
        if (cutter_->inSpeech() && speechWithKey_)
            cutter_->flush();
        updateAttending();
    });
    fileTimer_ = new QTimer(this);
    fileTimer_->setInterval(kFileChunkMs);
    connect(fileTimer_, &QTimer::timeout, this, &Listener::feedFile);
    inputWatch_ = new QTimer(this);
    inputWatch_->setInterval(kInputWatchMs);
    connect(inputWatch_, &QTimer::timeout, this, &Listener::checkInput);
}

Listener::~Listener()
{
    closeInput();
    thread_->quit();
    thread_->wait();
    delete cutter_;
}

void Listener::setCommands(const QStringList &voices)
{
    ++generation_;
    QMetaObject::invokeMethod(worker_, [w = worker_, voices, g = generation_] { w->setCommands(voices, g); },
                              Qt::QueuedConnection);
}

void Listener::setListening(bool on)
{
    if (listening_ == on)
        return;
    listening_ = on;
    if (on)   // the model loads while the input opens
        QMetaObject::invokeMethod(worker_, [w = worker_] { w->prepare(); }, Qt::QueuedConnection);
    updateInput();
    updateAttending();
}

void Listener::listenOnce()
{
    once_ = true;
    onceTimer_->start(kOnceMs);
    updateInput();
    updateAttending();
}

void Listener::setAdaptation(const QString &mllrFile)
{
    QMetaObject::invokeMethod(worker_, [w = worker_, mllrFile] { w->setAdaptation(mllrFile); },
                              Qt::QueuedConnection);
}

void Listener::checkTake(const QString &word, const QByteArray &pcm, int tag)
{
    QMetaObject::invokeMethod(worker_, [w = worker_, word, pcm, tag] { w->checkTake(word, pcm, tag); },
                              Qt::QueuedConnection);
}

void Listener::setRecording(bool on)
{
    if (recording_ == on)
        return;
    recording_ = on;
    if (on)   // each take is heard as decisions hear it: the model loads now
        QMetaObject::invokeMethod(worker_, [w = worker_] { w->prepare(); }, Qt::QueuedConnection);
    cutter_->reset();
    updateInput();
    updateAttending();
}

void Listener::setKeyMode(bool onlyWhileHeld)
{
    if (keyMode_ == onlyWhileHeld)
        return;
    keyMode_ = onlyWhileHeld;
    // Whatever was being cut started under the other mode.
    cutter_->reset();
    updateAttending();
}

void Listener::setKeyHeld(bool held)
{
    if (keyHeld_ == held)
        return;
    keyHeld_ = held;
    if (held) {
        const bool tail = keyTail_->isActive();
        keyTail_->stop();
        // Speech already going on was not meant for us: drop it and start afresh.
        if (keyMode_ && !tail && cutter_->inSpeech() && !speechWithKey_)
            cutter_->reset();
    } else {
        keyTail_->start(kKeyTailMs);
    }
    updateAttending();
}

bool Listener::keyDown() const
{
    return keyHeld_ || keyTail_->isActive();
}

bool Listener::attending() const
{
    if (once_ || (recording_ && !paused_ && !holding_))
        return true;
    if (!listening_ || paused_ || holding_)
        return false;
    return keyMode_ ? keyDown() : speech_;
}

void Listener::updateAttending()
{
    const bool now = attending();
    if (now == attending_)
        return;
    attending_ = now;
    emit attendingChanged(now);
}

void Listener::setPaused(bool paused)
{
    if (paused_ == paused)
        return;
    paused_ = paused;
    if (paused) {
        resume_->stop();
        holding_ = true;
        cutter_->reset();
    } else {
        resume_->start(kResumeMs);
    }
    updateAttending();
}

void Listener::setInputFile(const QString &wavPath)
{
    closeInput();
    inputFile_ = wavPath;
    failedId_.clear();
    updateInput();
}

bool Listener::available() const
{
    return !inputFile_.isEmpty() || !QMediaDevices::defaultAudioInput().isNull();
}

QString Listener::unavailableReason() const
{
    return available() ? QString() : QStringLiteral("No encuentro ningún micrófono.");
}

void Listener::fail(const QString &why, bool lost)
{
    closeInput();
    if (once_) {
        once_ = false;
        onceTimer_->stop();
    }
    updateAttending();
    emit inputFailed(why, lost);
}

void Listener::checkInput()
{
    if (!inputFile_.isEmpty())
        return;
    const QAudioDevice porDefecto = QMediaDevices::defaultAudioInput();
    if (source_) {
        const QList<QAudioDevice> entradas = QMediaDevices::audioInputs();
        if (std::any_of(entradas.begin(), entradas.end(), [this](const QAudioDevice &d) { return d.id() == sourceId_; }))
            return;
        // Unplugged, or its sound server gone: the system's microphone now,
        // if one is left, takes over.
        closeInput();
        if (porDefecto.isNull())
            fail(unavailableReason(), true);
        else
            openInput();
        return;
    }
    // A microphone (again): listening goes on. One that failed is not tried
    // over and over; asking to listen tries it again.
    if (!porDefecto.isNull() && porDefecto.id() != failedId_)
        updateInput();
}

void Listener::updateInput()
{
    const bool wanted = listening_ || once_ || recording_;
    if (wanted)
        openInput();
    else
        closeInput();
    // Qt's sound devices do not tell when a microphone comes or goes:
    // looked at while one is wanted.
    if (wanted && inputFile_.isEmpty())
        inputWatch_->start();
    else
        inputWatch_->stop();
}

void Listener::openInput()
{
    if (source_ || fileTimer_->isActive())
        return;
    cutter_->reset();
    leftover_.clear();
    if (!inputFile_.isEmpty()) {
        const Sound s = readWav(inputFile_);
        if (!s.error.isEmpty()) {
            fail(s.error, false);
            return;
        }
        fileSamples_ = toDecoderPcm(s);
        filePos_ = 0;
        fileClock_.start();
        fileTimer_->start();
        return;
    }
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) {
        failedId_.clear();
        fail(unavailableReason(), false);
        return;
    }
    QAudioFormat format;
    format.setSampleRate(kRate);
    format.setChannelCount(1);
    format.setSampleFormat(QAudioFormat::Int16);
    source_ = new QAudioSource(device, format, this);
    source_->setBufferSize(kRate / 5 * 2);   // a fifth of a second
    sourceIo_ = source_->start();
    if (!sourceIo_ || source_->error() != QAudio::NoError) {
        failedId_ = device.id();
        fail(QStringLiteral("No se puede abrir el micrófono %1.").arg(device.description()), false);
        return;
    }
    failedId_.clear();
    sourceId_ = device.id();
    connect(sourceIo_, &QIODevice::readyRead, this, &Listener::readDevice);
    connect(source_, &QAudioSource::stateChanged, this, [this](QAudio::State) {
        if (source_ && source_->error() != QAudio::NoError && source_->error() != QAudio::UnderrunError) {
            failedId_ = sourceId_;
            fail(QStringLiteral("El micrófono ha dejado de funcionar."), true);
        }
    });
}

void Listener::closeInput()
{
    fileTimer_->stop();
    // The sound system's stop may run events: this listener lets go of the
    // source before, so nothing reached from there finds it half closed.
    if (QAudioSource *s = std::exchange(source_, nullptr)) {
        sourceIo_ = nullptr;
        sourceId_.clear();
        s->disconnect(this);
        s->stop();
        s->deleteLater();
    }
    cutter_->reset();
}

void Listener::readDevice()
{
    if (!sourceIo_)
        return;
    leftover_ += sourceIo_->readAll();
    const qsizetype whole = leftover_.size() / 2 * 2;
    if (whole == 0)
        return;
    feed(reinterpret_cast<const int16_t *>(leftover_.constData()), size_t(whole / 2));
    leftover_.remove(0, whole);
}

void Listener::feedFile()
{
    // The file's time stands still while the character speaks, unless it
    // stands for a live microphone: then it keeps the wall clock's pace, and
    // what it holds meanwhile is dropped (feed() drops it).
    if ((paused_ || holding_) && !fileLive_)
        return;
    if (filePos_ >= fileSamples_.size()) {
        fileTimer_->stop();
        cutter_->flush();
        return;
    }
    size_t n = std::min(fileSamples_.size() - filePos_, size_t(kRate * kFileChunkMs / 1000));
    if (fileLive_) {
        const size_t due = std::min(fileSamples_.size(), size_t(fileClock_.elapsed()) * size_t(kRate) / 1000);
        n = due > filePos_ ? due - filePos_ : 0;
    }
    feed(fileSamples_.data() + filePos_, n);
    filePos_ += n;
}

void Listener::feed(const int16_t *samples, size_t count)
{
    if (paused_ || holding_)
        return;
    if (recording_ && count > 0) {
        double peak = 0;
        for (size_t i = 0; i < count; ++i)
            peak = std::max(peak, std::abs(double(samples[i])));
        // -60 dBFS and below is 0, full scale 100.
        const double db = 20 * std::log10(std::max(peak, 1.0) / 32768.0);
        emit level(int(std::clamp((db + 60) / 60 * 100, 0.0, 100.0)));
    }
    cutter_->feed(samples, count);
}

void Listener::utterance(std::vector<int16_t> pcm)
{
    if (recording_) {
        emit recorded(QByteArray(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * sizeof(int16_t))));
        return;
    }
    // In key mode, speech that started with the key up is never decided on.
    if (keyMode_ && !speechWithKey_ && !once_)
        return;
    const bool once = once_;
    once_ = false;
    onceTimer_->stop();
    updateAttending();
    if (!listening_ && !once)
        return;
    QByteArray bytes(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * sizeof(int16_t)));
    QMetaObject::invokeMethod(worker_, [w = worker_, bytes, g = generation_, once] { w->decide(bytes, g, once); },
                              Qt::QueuedConnection);
    if (once && !listening_)
        QTimer::singleShot(0, this, &Listener::updateInput);
}

void Listener::decided(int command, int confidence, int generation, bool once)
{
    if (generation != generation_)
        return;
    emit heard(command, confidence, once);
}

}  // namespace listen

#include "listener.moc"
