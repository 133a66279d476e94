#include "character/service/speech.h"

#include "character/service/listen/audio.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSink>
#include <QCryptographicHash>
#include <QFile>
#include <QMediaDevices>
#include <QRandomGenerator>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>
#include <QtEndian>

#include <espeak-ng/speak_lib.h>
#include <unicode/uloc.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <malloc.h>
#include <time.h>

qint64 monotonicNs()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// ================================================================ tags

SpeechText parseSpeechTags(const QString &text)
{
    SpeechText out;
    int i = 0;
    const int n = int(text.size());
    while (i < n && text.at(i) == u'\\') {
        const int eq = int(text.indexOf(u'=', i + 1));
        if (eq < 0)
            break;
        const QString name = text.mid(i + 1, eq - i - 1).trimmed();
        int end;
        QString value;
        if (eq + 1 < n && text.at(eq + 1) == u'"') {
            const int close = int(text.indexOf(u'"', eq + 2));
            if (close < 0)
                break;
            value = text.mid(eq + 2, close - eq - 2);
            end = int(text.indexOf(u'\\', close + 1));
        } else {
            end = int(text.indexOf(u'\\', eq + 1));
            if (end >= 0)
                value = text.mid(eq + 1, end - eq - 1);
        }
        if (end < 0)
            break;
        bool ok = false;
        if (name.compare(u"Spd", Qt::CaseInsensitive) == 0) {
            const int v = value.trimmed().toInt(&ok);
            if (ok && v > 0)
                out.rate = v;
        } else if (name.compare(u"Pit", Qt::CaseInsensitive) == 0) {
            const int v = value.trimmed().toInt(&ok);
            if (ok && v > 0)
                out.pitch = v;
        } else if (name.compare(u"Chr", Qt::CaseInsensitive) == 0) {
            const QString style = value.trimmed();
            if (style.compare(u"Monotone", Qt::CaseInsensitive) == 0) {
                out.monotone = true;
                out.whisper = false;
            } else if (style.compare(u"Whisper", Qt::CaseInsensitive) == 0) {
                out.whisper = true;
                out.monotone = false;
            } else if (style.compare(u"Normal", Qt::CaseInsensitive) == 0) {
                out.whisper = out.monotone = false;
            }
        } else {
            break;  // not one of ours: say it as written
        }
        i = end + 1;
    }
    out.text = text.mid(i);
    return out;
}

QString chooseAlternative(const QString &text, int pick)
{
    const QStringList parts = text.split(u'|');
    if (parts.size() == 1)
        return text;
    if (pick < 0 || pick >= parts.size())
        pick = int(QRandomGenerator::global()->bounded(quint32(parts.size())));
    return parts.at(pick);
}

// ================================================================ clips

void SpeechClip::append(const short *samples, int count)
{
    if (count <= 0)
        return;
    std::function<void()> wake;
    {
        std::lock_guard lock(mutex_);
        if (firstSampleNs_.load() == 0) {
            firstSampleNs_ = monotonicNs();
            wake = std::move(wake_);
        }
        total_ += count;
        const qsizetype at = samples_.size();
        samples_.resize(at + count);
        std::memcpy(samples_.data() + at, samples, size_t(count) * sizeof(short));
    }
    more_.notify_all();
    if (wake)
        wake();
}

void SpeechClip::setWakeUp(std::function<void()> wake)
{
    std::lock_guard lock(mutex_);
    if (firstSampleNs_.load() == 0)
        wake_ = std::move(wake);
}

void SpeechClip::addWord(int ms, int pos, int len)
{
    std::lock_guard lock(mutex_);
    words_.append({ms, pos, len});
}

void SpeechClip::addViseme(int ms, Mouth mouth)
{
    std::lock_guard lock(mutex_);
    visemes_.append({ms, mouth});
}

void SpeechClip::finish()
{
    {
        std::lock_guard lock(mutex_);
        finished_ = true;
    }
    more_.notify_all();
}

void SpeechClip::waitForSamples(qint64 count, int ms) const
{
    std::unique_lock lock(mutex_);
    more_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return total_ >= count || finished_.load(); });
}

qint64 SpeechClip::available() const
{
    std::lock_guard lock(mutex_);
    return total_;
}

void SpeechClip::consumed(qint64 upTo)
{
    std::lock_guard lock(mutex_);
    // Keep a second before the playing point for the mouth; drop the rest.
    const qint64 keep = upTo - kRate;
    if (keep - base_ > kRate * 10) {
        samples_.remove(0, keep - base_);
        base_ = keep;
    }
    played_ = upTo;
    room_.notify_all();
}

bool SpeechClip::waitForRoom()
{
    std::unique_lock lock(mutex_);
    // A long text is made at most a minute ahead of what was heard.
    while (total_ - played_ > qint64(kRate) * 60 && !cancelled.load())
        room_.wait_for(lock, std::chrono::milliseconds(50));
    return !cancelled.load();
}

qint64 SpeechClip::copy(qint64 from, short *out, qint64 max) const
{
    std::lock_guard lock(mutex_);
    from = std::max(from, base_);
    const qint64 n = std::clamp<qint64>(total_ - from, 0, max);
    if (n > 0)
        std::memcpy(out, samples_.constData() + (from - base_), size_t(n) * sizeof(short));
    return n;
}

int SpeechClip::durationMs() const
{
    std::lock_guard lock(mutex_);
    return int(total_ * 1000 / kRate);
}

int SpeechClip::wordAt(int ms, Word *word) const
{
    std::lock_guard lock(mutex_);
    int found = -1;
    for (int i = 0; i < words_.size() && words_[i].ms <= ms; ++i)
        found = i;
    if (found >= 0 && word)
        *word = words_[found];
    return found;
}

bool SpeechClip::hasVisemes() const
{
    std::lock_guard lock(mutex_);
    return !visemes_.isEmpty();
}

Mouth SpeechClip::mouthAt(int ms) const
{
    std::lock_guard lock(mutex_);
    // Loudness over 40 ms around the moment.
    const qint64 centre = qint64(ms) * kRate / 1000 - base_;
    const qint64 from = std::max<qint64>(0, centre - kRate / 50);
    const qint64 to = std::min<qint64>(samples_.size(), centre + kRate / 50);
    double sum = 0;
    for (qint64 i = from; i < to; ++i)
        sum += double(samples_[i]) * samples_[i];
    const double rms = to > from ? std::sqrt(sum / double(to - from)) : 0.0;
    if (visemes_.isEmpty()) {
        if (rms < 250)
            return Mouth::Closed;
        if (rms < 1200)
            return Mouth::Small;
        if (rms < 3500)
            return Mouth::Open;
        return Mouth::Wide;
    }
    if (rms < 120)
        return Mouth::Closed;
    Mouth m = Mouth::Closed;
    for (const Viseme &v : visemes_) {
        if (v.ms > ms)
            break;
        m = v.mouth;
    }
    return m;
}

// ---------------------------------------------------------------- WAV files

ClipPtr readWavClip(const QString &path)
{
    auto clip = std::make_shared<SpeechClip>();
    const listen::Sound sound = listen::readWav(path);
    if (!sound.error.isEmpty()) {
        clip->error = sound.error;
        clip->finish();
        return clip;
    }
    // Linear resampling to the clip's rate: quick for long recordings.
    const qint64 frames = qint64(sound.samples.size());
    const qint64 outCount = frames * SpeechClip::kRate / sound.rate;
    QVector<short> out(outCount);
    for (qint64 i = 0; i < outCount; ++i) {
        const double src = double(i) * sound.rate / SpeechClip::kRate;
        const qint64 a = qint64(src);
        const double t = src - double(a);
        const double v = a + 1 < frames ? sound.samples[size_t(a)] * (1 - t) + sound.samples[size_t(a + 1)] * t
                                        : sound.samples[size_t(std::min(a, frames - 1))];
        out[i] = short(std::clamp(std::lround(v * 32767.0), -32768L, 32767L));
    }
    clip->append(out.constData(), int(out.size()));
    clip->finish();
    return clip;
}

WavWriter::~WavWriter() { close(); }

bool WavWriter::open(const QString &path, int rate)
{
    close();
    file_ = std::make_unique<QFile>(path);
    if (!file_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file_.reset();
        return false;
    }
    rate_ = rate;
    dataBytes_ = 0;
    fixHeader();
    return true;
}

bool WavWriter::isOpen() const { return file_ != nullptr; }

void WavWriter::write(const short *samples, qint64 count)
{
    if (!file_ || count <= 0)
        return;
    file_->seek(44 + dataBytes_);
    QByteArray buf(int(count * 2), Qt::Uninitialized);
    for (qint64 i = 0; i < count; ++i)
        qToLittleEndian<qint16>(samples[i], buf.data() + i * 2);
    file_->write(buf);
    dataBytes_ += buf.size();
    fixHeader();
}

void WavWriter::fixHeader()
{
    char h[44];
    std::memcpy(h, "RIFF", 4);
    qToLittleEndian<quint32>(quint32(36 + dataBytes_), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h + 16);
    qToLittleEndian<quint16>(1, h + 20);
    qToLittleEndian<quint16>(1, h + 22);
    qToLittleEndian<quint32>(quint32(rate_), h + 24);
    qToLittleEndian<quint32>(quint32(rate_ * 2), h + 28);
    qToLittleEndian<quint16>(2, h + 32);
    qToLittleEndian<quint16>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<quint32>(quint32(dataBytes_), h + 40);
    file_->seek(0);
    file_->write(h, 44);
    file_->flush();
}

void WavWriter::close()
{
    if (file_) {
        file_->close();
        file_.reset();
    }
}

// ================================================================ engine

namespace {

// The clip being synthesised; only the worker thread touches it.
SpeechClip *g_clip = nullptr;

Mouth mouthForPhoneme(const char *ph)
{
    switch (ph[0]) {
    case 'a': case 'A': return Mouth::Open;
    case 'e': case 'E': case 'i': case 'I': case 'j': case 'y': return Mouth::Wide;
    case 'o': case 'O': case 'u': case 'U': case 'w': return Mouth::Round;
    case 'p': case 'b': case 'm': case '_': case 0: return Mouth::Closed;
    default: return Mouth::Small;
    }
}

// espeak-ng 1.51 counts syllables to the right of some word endings (the
// Spanish plural "s", for one) by reading on until it meets a space byte, and
// can start past the word's end: it then reads its own uninitialised stack
// buffer, and when that holds no space the read runs off the top of the
// thread's stack. Its frames lie below the caller's, so the stack below is
// filled with spaces before each call into it, and again before the callback
// (called at the same depth as the synthesiser's clause work) hands back: the
// read then stops at once, as it does when the buffer happens to hold a space.
__attribute__((noinline)) void espaciarpila()
{
    char relleno[64 * 1024];
    std::memset(relleno, ' ', sizeof relleno);
    asm volatile("" : : "r"(relleno) : "memory");  // the fill must happen
}

int synthCallback(short *wav, int count, espeak_EVENT *events)
{
    struct AlVolver {
        ~AlVolver() { espaciarpila(); }
    } alvolver;
    SpeechClip *clip = g_clip;
    if (!clip)
        return 1;
    if (clip->cancelled.load())
        return 1;
    for (espeak_EVENT *e = events; e && e->type != espeakEVENT_LIST_TERMINATED; ++e) {
        if (e->type == espeakEVENT_WORD)
            clip->addWord(e->audio_position, e->text_position, e->length);
        else if (e->type == espeakEVENT_PHONEME)
            clip->addViseme(e->audio_position, mouthForPhoneme(e->id.string));
    }
    if (wav && count > 0)
        clip->append(wav, count);
    return clip->waitForRoom() ? 0 : 1;
}

QString guidText(const QByteArray &source)
{
    const QByteArray h = QCryptographicHash::hash(source, QCryptographicHash::Md5).toHex().toUpper();
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(QString::fromLatin1(h.mid(0, 8)), QString::fromLatin1(h.mid(8, 4)),
             QString::fromLatin1(h.mid(12, 4)), QString::fromLatin1(h.mid(16, 4)),
             QString::fromLatin1(h.mid(20, 12)));
}

int windowsLanguageId(const QString &code)
{
    static const QHash<QString, int> ids = {
        {QStringLiteral("es"), 3082}, {QStringLiteral("es-419"), 22538},
        {QStringLiteral("en"), 2057}, {QStringLiteral("en-gb"), 2057}, {QStringLiteral("en-us"), 1033},
        {QStringLiteral("fr"), 1036}, {QStringLiteral("fr-fr"), 1036}, {QStringLiteral("de"), 1031},
        {QStringLiteral("it"), 1040}, {QStringLiteral("pt"), 2070}, {QStringLiteral("pt-br"), 1046},
        {QStringLiteral("ca"), 1027}, {QStringLiteral("eu"), 1069}, {QStringLiteral("gl"), 1110},
        {QStringLiteral("nl"), 1043}, {QStringLiteral("ru"), 1049}, {QStringLiteral("cmn"), 2052},
        {QStringLiteral("ja"), 1041}, {QStringLiteral("el"), 1032}, {QStringLiteral("pl"), 1045}};
    return ids.value(code.toLower(), 0);
}

// A language or territory named in Spanish by ICU; empty when ICU has no name for it.
QString nombreIcu(const QByteArray &locale, bool territorio)
{
    UChar buf[128];
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = territorio ? uloc_getDisplayCountry(locale.constData(), "es", buf, 128, &e)
                                 : uloc_getDisplayLanguage(locale.constData(), "es", buf, 128, &e);
    if (U_FAILURE(e) || e == U_USING_DEFAULT_WARNING || n <= 0)
        return QString();
    return QString::fromUtf16(reinterpret_cast<const char16_t *>(buf), std::min<int32_t>(n, 128));
}

QString mayuscula(QString t)
{
    if (!t.isEmpty())
        t[0] = t[0].toUpper();
    return t;
}

// The language of a voice's code, in Spanish ("inglés"); empty when unknown.
QString idiomaEspanol(const QString &code, QByteArray *locale = nullptr)
{
    char loc[96];
    int32_t usado = 0;
    UErrorCode e = U_ZERO_ERROR;
    uloc_forLanguageTag(code.toLatin1().constData(), loc, sizeof loc, &usado, &e);
    if (U_FAILURE(e))
        return QString();
    if (locale)
        *locale = QByteArray(loc);
    // Languages ICU does not name.
    static const QHash<QString, QString> propios = {
        {QStringLiteral("bpy"), QStringLiteral("bishnupriya manipurí")}, {QStringLiteral("hyw"), QStringLiteral("armenio")},
        {QStringLiteral("ltg"), QStringLiteral("latgaliano")}, {QStringLiteral("nci"), QStringLiteral("náhuatl")},
        {QStringLiteral("piqd"), QStringLiteral("klingon")},
    };
    const QString primero = code.section(u'-', 0, 0).toLower();
    const QString propio = propios.value(primero);
    return propio.isEmpty() ? nombreIcu(loc, false) : propio;
}

// The voice's language and country in Spanish; nombre when neither is known.
QString dialectText(const QString &code, const QString &nombre)
{
    if (code == u"es")
        return QStringLiteral("Español (España)");
    QByteArray loc;
    const QString idioma = idiomaEspanol(code, &loc);
    if (idioma.isEmpty())
        return nombre;
    const QString territorio = nombreIcu(loc, true);
    return mayuscula(idioma) + (territorio.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(territorio));
}

// The voice's name as the user reads it: espeak-ng names its voices in
// English ("English (Great Britain)"); the language comes from ICU, what is
// between brackets from the table below. Names of invented languages, and
// any voice this cannot name, keep espeak-ng's.
QString voiceNameText(const QString &nombre, const QString &code)
{
    if (code == u"es")
        return QStringLiteral("Español (España)");
    static const QHash<QString, QString> matices = {
        {QStringLiteral("Spain"), QStringLiteral("España")}, {QStringLiteral("Latin America"), QStringLiteral("Latinoamérica")},
        {QStringLiteral("Brazil"), QStringLiteral("Brasil")}, {QStringLiteral("Portugal"), QStringLiteral("Portugal")},
        {QStringLiteral("France"), QStringLiteral("Francia")}, {QStringLiteral("Switzerland"), QStringLiteral("Suiza")},
        {QStringLiteral("Belgium"), QStringLiteral("Bélgica")}, {QStringLiteral("Latvia"), QStringLiteral("Letonia")},
        {QStringLiteral("America"), QStringLiteral("Estados Unidos")},
        {QStringLiteral("America, New York City"), QStringLiteral("Nueva York")},
        {QStringLiteral("Great Britain"), QStringLiteral("Reino Unido")}, {QStringLiteral("Scotland"), QStringLiteral("Escocia")},
        {QStringLiteral("West Midlands"), QStringLiteral("Midlands Occidentales")},
        {QStringLiteral("Received Pronunciation"), QStringLiteral("pronunciación estándar")},
        {QStringLiteral("Lancaster"), QStringLiteral("Lancaster")}, {QStringLiteral("Caribbean"), QStringLiteral("Caribe")},
        {QStringLiteral("Northern"), QStringLiteral("norte")}, {QStringLiteral("Southern"), QStringLiteral("sur")},
        {QStringLiteral("Central"), QStringLiteral("centro")},
        {QStringLiteral("West Armenia"), QStringLiteral("occidental")}, {QStringLiteral("East Armenia"), QStringLiteral("oriental")},
        {QStringLiteral("Pinglish"), QStringLiteral("alfabeto latino")}, {QStringLiteral("Classical"), QStringLiteral("clásico")},
        {QStringLiteral("Mandarin, latin as English"), QStringLiteral("mandarín")},
        {QStringLiteral("Mandarin, latin as Pinyin"), QStringLiteral("mandarín, pinyin")},
        {QStringLiteral("Cantonese, latin as Jyutping"), QStringLiteral("jyutping")},
        {QStringLiteral("Tai Yai"), QStringLiteral("tai yai")},
        // Said already by the language's own name.
        {QStringLiteral("Cantonese"), QString()}, {QStringLiteral("Ancient"), QString()},
        {QStringLiteral("Irish"), QString()}, {QStringLiteral("Scottish"), QString()}, {QStringLiteral("Burmese"), QString()},
    };
    const QString idioma = idiomaEspanol(code);
    if (idioma.isEmpty())
        return nombre;
    const qsizetype abre = nombre.indexOf(u'(');
    const qsizetype cierra = nombre.lastIndexOf(u')');
    QString matiz;
    if (abre >= 0 && cierra > abre) {
        const QString ingles = nombre.mid(abre + 1, cierra - abre - 1).trimmed();
        const auto it = matices.constFind(ingles);
        matiz = it != matices.constEnd() ? *it : ingles;
    }
    return mayuscula(idioma) + (matiz.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(matiz));
}

}  // namespace

QString SpeechEngine::defaultModeId() { return QStringLiteral("{2CE326E0-A935-11D1-B17B-0020AFED142E}"); }
QString SpeechEngine::engineId() { return guidText("espeak-ng engine"); }

int SpeechEngine::pitchFromHz(int hz)
{
    // espeak's 0..100 spans a median of about 75..170 Hz.
    return std::clamp(int(std::lround((hz - 75) * 100.0 / 95.0)), 0, 100);
}

SpeechEngine &SpeechEngine::instance()
{
    static SpeechEngine engine;
    return engine;
}

SpeechEngine::SpeechEngine()
{
    thread_ = std::thread([this] { run(); });
    // Start the library at once on the worker, so the first sentence is quick.
    post([this] { startEspeak(); });
}

SpeechEngine::~SpeechEngine()
{
    {
        std::lock_guard lock(mutex_);
        quit_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void SpeechEngine::post(std::function<void()> job)
{
    {
        std::lock_guard lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
}

void SpeechEngine::run()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !jobs_.empty(); });
            if (quit_ && jobs_.empty())
                break;
            job = std::move(jobs_.front());
            jobs_.pop_front();
        }
        job();
    }
    // No espeak_Terminate: the run is ending and a second start hangs in it.
}

void SpeechEngine::startEspeak()
{
    QList<TtsModeInfo> modes;
    QStringList idents;
    QString spanish;
    const int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
    if (rate > 0) {
        espeak_SetSynthCallback(synthCallback);
        const char *dataPath = nullptr;
        const QString product = QStringLiteral("espeak-ng %1").arg(QString::fromLatin1(espeak_Info(&dataPath)));
        const espeak_VOICE **voices = espeak_ListVoices(nullptr);
        for (int i = 0; voices && voices[i]; ++i) {
            const espeak_VOICE *v = voices[i];
            const QString ident = QString::fromUtf8(v->identifier);
            const QString code = v->languages ? QString::fromUtf8(v->languages + 1) : QString();
            TtsModeInfo m;
            m.modeId = guidText("espeak-ng voice " + QByteArray(v->identifier));
            m.engineId = engineId();
            // Named in Spanish when first listed (see modes()).
            m.modeName = QString::fromUtf8(v->name);
            m.language = code;
            m.languageId = windowsLanguageId(code);
            m.maker = QStringLiteral("espeak-ng");
            m.product = product;
            m.style = QStringLiteral("Normal");
            m.gender = v->gender == 1 ? 2 : v->gender == 2 ? 1 : 0;
            m.age = v->age;
            modes.append(m);
            idents.append(ident);
            if (code == u"es" && spanish.isEmpty())
                spanish = ident;
        }
    }
    if (spanish.isEmpty())
        spanish = QStringLiteral("roa/es");
    std::lock_guard lock(voicesMutex_);
    started_ = rate > 0;
    modes_ = modes;
    identifiers_ = idents;
    spanish_ = spanish;
    voicesReady_.notify_all();
    voicesListed_ = true;
}

QList<TtsModeInfo> SpeechEngine::modes()
{
    std::unique_lock lock(voicesMutex_);
    voicesReady_.wait(lock, [this] { return voicesListed_; });
    // The names in Spanish come from ICU's tables of languages and
    // countries: a megabyte and a half resident, read only when the voices
    // are first listed, never for speaking.
    if (!voicesNamed_) {
        for (TtsModeInfo &m : modes_) {
            const QString code = m.language;
            m.modeName = voiceNameText(m.modeName, code);
            m.language = dialectText(code, m.modeName);
            m.speaker = m.modeName;
        }
        voicesNamed_ = true;
    }
    return modes_;
}

QString SpeechEngine::voiceForMode(const QString &modeId)
{
    std::unique_lock lock(voicesMutex_);
    voicesReady_.wait(lock, [this] { return voicesListed_; });
    for (int i = 0; i < modes_.size(); ++i)
        if (modes_[i].modeId.compare(modeId, Qt::CaseInsensitive) == 0)
            return identifiers_[i];
    return spanish_;
}

ClipPtr SpeechEngine::speak(const QString &text, const VoiceChoice &voice)
{
    auto clip = std::make_shared<SpeechClip>();
    clip->text = text;
    post([this, clip, voice] {
        if (!started_ || clip->cancelled.load()) {
            clip->finish();
            return;
        }
        const QString name = voice.identifier + (voice.whisper ? QStringLiteral("+whisper") : QString());
        if (name != currentVoice_) {
            if (espeak_SetVoiceByName(name.toUtf8().constData()) != EE_OK)
                espeak_SetVoiceByName("es");
            currentVoice_ = name;
        }
        espeak_SetParameter(espeakRATE, voice.rate > 0 ? std::clamp(voice.rate, 80, 450) : 175, 0);
        espeak_SetParameter(espeakPITCH, voice.pitch >= 0 ? voice.pitch : 50, 0);
        espeak_SetParameter(espeakRANGE, voice.monotone ? 0 : 50, 0);
        const QByteArray utf8 = clip->text.toUtf8();
        g_clip = clip.get();
        espaciarpila();
        espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0,
                     espeakCHARS_UTF8 | espeakENDPAUSE, nullptr, nullptr);
        g_clip = nullptr;
        clip->finish();
    });
    return clip;
}

// ================================================================ player

ClipPlayer::ClipPlayer(QObject *parent) : QObject(parent)
{
    timer_ = new QTimer(this);
    timer_->setInterval(15);
    timer_->setTimerType(Qt::PreciseTimer);
    connect(timer_, &QTimer::timeout, this, &ClipPlayer::pump);
    quiet_ = new QTimer(this);
    quiet_->setSingleShot(true);
    quiet_->setInterval(kQuietMs);
    connect(quiet_, &QTimer::timeout, this, [this] {
        // Closed, not held: a held stream still has the sound server report
        // its timing every second, and keeps its buffers.
        if (sink_ && !clip_) {
            closeSink();
            // What the sentences and the stream used goes back to the system
            // now that the program is quiet.
            malloc_trim(0);
        }
    });
}

ClipPlayer::~ClipPlayer()
{
    stop();
}

void ClipPlayer::setDeviceId(const QByteArray &id)
{
    if (id == deviceId_)
        return;
    deviceId_ = id;
    noDevice_ = false;  // the new choice may work where the old did not
    if (sink_ && !clip_)
        closeSink();
}

void ClipPlayer::setVolume(int percent)
{
    volume_ = std::clamp(percent, 0, 100);
    if (sink_)
        sink_->setVolume(volume_ / 100.0);
}

void ClipPlayer::play(const ClipPtr &clip)
{
    stop();
    clip_ = clip;
    written_ = 0;
    firstOutputNs_ = 0;
    clock_.invalidate();
    // Start the sound the moment the worker has some, not at the next tick.
    clip->setWakeUp([self = QPointer<ClipPlayer>(this)] {
        QMetaObject::invokeMethod(qApp, [self] {
            if (self)
                self->pump();
        }, Qt::QueuedConnection);
    });
    quiet_->stop();
    const bool toFile = file_ && file_->isOpen();
    if (toFile && sink_)
        closeSink();
    if (!toFile && !sink_)
        openSink();
    if (sink_) {
        // Fill the device before the window's work for this sentence (the
        // balloon, the animation) holds up the event loop: the stream
        // starts once its buffer is full enough, and would wait for that
        // work to end.
        clip->waitForSamples(sink_->bytesFree() / 2, kFirstSoundWaitMs);
    }
    pump();
    if (clip_)
        timer_->start();
}

void ClipPlayer::prepare()
{
    if (sink_ || (file_ && file_->isOpen()))
        return;
    openSink();
    if (sink_)
        quiet_->start();
}

// One stream stays open between sentences, until a quiet spell: opening a
// new one for each sentence made the sound server start some of them late.
void ClipPlayer::openSink()
{
    if (noDevice_)
        return;
    QAudioDevice device = QMediaDevices::defaultAudioOutput();
    if (!deviceId_.isEmpty()) {
        for (const QAudioDevice &d : QMediaDevices::audioOutputs())
            if (d.id() == deviceId_)
                device = d;
    }
    if (device.isNull()) {
        noDevice_ = true;  // no sound server: the rest of the run is silent
        return;
    }
    QAudioFormat fmt;
    fmt.setSampleRate(SpeechClip::kRate);
    fmt.setChannelCount(1);
    fmt.setSampleFormat(QAudioFormat::Int16);
    sink_ = new QAudioSink(device, fmt, this);
    sink_->setVolume(volume_ / 100.0);
    sinkIo_ = startSink();
    if (!sinkIo_ || sink_->error() != QAudio::NoError) {
        closeSink();
    }
}

QIODevice *ClipPlayer::startSink()
{
    // Asked for on every start: the sink would otherwise ask the server for
    // the buffer it was granted last time, and the server grants less each
    // time, until the sound comes in bursts with gaps.
    sink_->setBufferSize(kBufferBytes);
    return sink_->start();
}

void ClipPlayer::closeSink()
{
    if (sink_) {
        sink_->reset();
        sink_->stop();
        sink_->deleteLater();
    }
    sink_ = nullptr;
    sinkIo_ = nullptr;
}

void ClipPlayer::stop()
{
    timer_->stop();
    if (clip_)
        clip_->cancelled = true;
    clip_.reset();
    if (sink_) {
        // Silence what is still buffered; the stream stays for the next.
        sink_->reset();
        sinkIo_ = startSink();
        if (!sinkIo_ || sink_->error() == QAudio::OpenError || sink_->error() == QAudio::FatalError)
            closeSink();
        else
            quiet_->start();
    }
}

int ClipPlayer::positionMs() const
{
    if (!clock_.isValid())
        return 0;
    if (sink_) {
        // What the device took: written, less what still waits in its buffer.
        const qint64 buffered = std::max<qint64>(0, sink_->bufferSize() - sink_->bytesFree()) / 2;
        return int(std::max<qint64>(0, written_ - buffered) * 1000 / SpeechClip::kRate);
    }
    return int(clock_.elapsed());
}

void ClipPlayer::pump()
{
    if (!clip_)
        return;
    if (sink_ && sink_->error() != QAudio::NoError && sink_->error() != QAudio::UnderrunError) {
        // The device went away mid-sentence: finish silently at the same pace.
        closeSink();
    }
    short buf[4096];
    for (;;) {
        qint64 room = 4096;
        if (sink_) {
            room = std::min<qint64>(room, sink_->bytesFree() / 2);
        } else {
            // No device to hold back: keep 200 ms ahead of the clock, as one would.
            const qint64 ahead = (clock_.isValid() ? clock_.elapsed() : 0) + 200;
            room = std::min<qint64>(room, ahead * SpeechClip::kRate / 1000 - written_);
        }
        if (room <= 0)
            break;
        const qint64 n = clip_->copy(written_, buf, room);
        if (n <= 0)
            break;
        if (!clock_.isValid()) {
            clock_.start();
            firstOutputNs_ = monotonicNs();
        }
        if (sink_)
            sinkIo_->write(reinterpret_cast<const char *>(buf), n * 2);
        else if (file_ && file_->isOpen())
            file_->write(buf, n);
        written_ += n;
    }
    clip_->consumed(std::min<qint64>(written_, qint64(positionMs()) * SpeechClip::kRate / 1000));
    if (clip_->finished() && written_ >= clip_->available()) {
        const int total = clip_->durationMs();
        // The device may fall behind the clock, never by seconds.
        const bool heard = !clock_.isValid() || positionMs() >= total
                           || clock_.elapsed() >= total + 1500;
        if (heard) {
            timer_->stop();
            clip_.reset();
            if (sink_)
                quiet_->start();
            emit finished();
        }
    }
}
