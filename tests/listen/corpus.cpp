/*
 * Makes deterministic test recordings for the recogniser. Words are synthesised by espeak-ng in
 * process, or by flite, festival or a pitch-shifted espeak-ng voice through temporary files and
 * sox; the result is trimmed of its synthetic silence, scaled, and laid into generated room noise.
 * say() wraps this with an optional disk cache, keyed by a SHA-1 of all its arguments inside a
 * folder named after the installed tool versions, and logs each request when asked. write() walks
 * the word, voice, pace and pitch grids of a named set, giving each recording its own noise draw,
 * and writes WAV files alongside synthetic household noises. The other helpers convert recordings
 * for the decoder and produce MLLR transform texts.
 */
#include "corpus.h"

#include "character/service/listen/audio.h"
#include "character/service/listen/cnumbers.h"
#include "character/service/listen/cutter.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <charconv>
#include <random>

namespace corpus {

namespace {

// Where the espeak-ng callback appends samples. It is pointed at a local vector only during one
// espeakSay call, under that function's mutex, and is null otherwise, so callbacks arriving
// outside a call are dropped.
std::vector<int16_t> *collecting = nullptr;

// Synthesis callback: appends each chunk to the vector that collecting points at; returning 0 lets
// espeak-ng carry on synthesising.
int collect(short *wav, int count, espeak_EVENT *)
{
    if (wav && count > 0 && collecting)
        collecting->insert(collecting->end(), wav, wav + count);
    return 0;
}

void startEspeak()
{
    static std::once_flag once;
    // call_once makes initialisation happen once per process even with concurrent callers; in
    // synchronous mode all audio comes through collect before espeak_Synchronize returns.
    std::call_once(once, [] {
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        espeak_SetSynthCallback(collect);
    });
}

// Faint pink-ish room noise, about -62 dBFS.
std::vector<double> room(size_t n, std::mt19937 &rng)
{
    std::normal_distribution<double> g(0.0, 1.0);
    std::vector<double> out(n);
    double b0 = 0, b1 = 0, b2 = 0;
    // Each white Gaussian sample feeds three one-pole filters with different decays, which are
    // summed with a little of the raw sample so that lower frequencies carry more power; the final
    // factor sets the level.
    for (size_t i = 0; i < n; ++i) {
        const double w = g(rng);
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        out[i] = (b0 + b1 + b2 + w * 0.1848) * 9.0;
    }
    return out;
}

std::vector<int16_t> mixInRoom(const std::vector<double> &sound, unsigned draw, double lead = 0.5, double tail = 0.5)
{
    // Seeding from draw makes equal draws give identical noise. With the default lead and tail at
    // kRate 22050, the result is 11025 + sound.size() + 11025 samples.
    std::mt19937 rng(draw);
    const size_t before = size_t(lead * kRate), after = size_t(tail * kRate);
    const size_t n = before + sound.size() + after;
    std::vector<double> mix = room(n, rng);
    for (size_t i = 0; i < sound.size(); ++i)
        mix[before + i] += sound[i];
    std::vector<int16_t> out(n);
    for (size_t i = 0; i < n; ++i)
        out[i] = int16_t(std::clamp(std::lround(mix[i]), -32768L, 32767L));
    return out;
}

// Runs a tool to its end; false when it could not run or failed.
bool run(const QString &program, const QStringList &args, const QByteArray &input = QByteArray())
{
    QProcess p;
    p.setProcessEnvironment(listen::cLocaleEnvironment());   // numbers in their arguments the C way
    p.start(program, args);
    // A tool gets 10 s to start and 60 s to finish; one that hangs is killed and reaped before
    // failure is reported.
    if (!p.waitForStarted(10000))
        return false;
    p.write(input);
    // Closing the write channel after the input gives a tool reading standard input its end of
    // input, even when the input is empty.
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return false;
    }
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The raw words of an espeak-ng voice, at its own rate (kRate).
std::vector<int16_t> espeakSay(const QString &text, const QString &voice, int rate, int pitch)
{
    startEspeak();
    // The mutex serialises synthesis because collecting and the espeak-ng voice settings are
    // process-wide. Voice, rate and pitch are set on every call, so an earlier call's settings
    // never carry over.
    static std::mutex m;
    std::lock_guard lock(m);
    std::vector<int16_t> raw;
    collecting = &raw;
    espeak_SetVoiceByName(voice.toUtf8().constData());
    espeak_SetParameter(espeakRATE, rate, 0);
    espeak_SetParameter(espeakPITCH, pitch, 0);
    const QByteArray utf8 = text.toUtf8();
    // The size passed includes the terminating NUL of the UTF-8 text.
    espeak_Synth(utf8.constData(), size_t(utf8.size()) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr,
                 nullptr);
    espeak_Synchronize();
    // Reset before returning so that no later callback writes into this local vector after it is
    // gone.
    collecting = nullptr;
    return raw;
}

// The words of a flite or festival voice, or of an espeak-ng voice shifted in
// pitch, through files and sox; at kRate. Empty on failure.
std::vector<int16_t> toolSay(const QString &text, const QString &voice, int rate, int pitch, int cents)
{
    QTemporaryDir dir;
    if (!dir.isValid())
        return {};
    const QString said = dir.filePath(QStringLiteral("said.wav"));
    // The duration stretch is 170 over the rate, with the rate held at 40 or more. For example,
    // rate 120 gives "1.417" (longer sounds, slower speech) and rate 200 gives "0.850".
    const QString stretch = QString::number(170.0 / std::max(rate, 40), 'f', 3);
    QStringList effects;
    const QString fam = family(voice);
    // The part after the first colon; with no colon, indexOf returns -1 and mid(0) keeps the whole
    // name.
    const QString name = voice.mid(voice.indexOf(u':') + 1);
    bool ok = false;
    if (fam == u"flite") {
        ok = run(QStringLiteral("flite"), {QStringLiteral("-voice"), name, QStringLiteral("--setf"),
                                           QStringLiteral("duration_stretch=") + stretch, QStringLiteral("-t"),
                                           text, said});
    } else if (fam == u"festival") {
        // The HTS voice's Scheme function has a name of its own; other festival voices are called
        // by their given name.
        const QString scheme = name == u"us-slt-hts" ? QStringLiteral("cmu_us_slt_arctic_hts") : name;
        // The HTS voice keeps its own durations: its pace is changed by sox.
        if (name == u"us-slt-hts")
            effects << QStringLiteral("tempo") << QStringLiteral("-s") << QString::number(rate / 170.0, 'f', 3);
        // The two -eval expressions select the voice and the stretch, and the text is passed as
        // standard input.
        ok = run(QStringLiteral("text2wave"),
                 {QStringLiteral("-eval"), QStringLiteral("(voice_%1)").arg(scheme), QStringLiteral("-eval"),
                  QStringLiteral("(Parameter.set 'Duration_Stretch %1)").arg(stretch), QStringLiteral("-o"), said},
                 text.toUtf8());
    } else {
        // espeak-ng voices arrive here only with a nonzero cents (see makeSay), so they are
        // written to a file for sox to shift.
        ok = listen::writeWav(said, espeakSay(text, voice, rate, pitch), kRate);
    }
    if (!ok)
        return {};
    // The pitch effect is appended after any tempo effect, and sox applies effects in the order
    // given.
    if (cents != 0)
        effects << QStringLiteral("pitch") << QString::number(cents);
    // sox also brings every family to kRate, mono and 16-bit, whatever rate the synthesiser wrote.
    return throughSox(said, kRate, effects);
}

}  // namespace

std::vector<int16_t> throughSox(const QString &path, int rate, const QStringList &effects)
{
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("out.wav"));
    // -R: the same dither every run, so a recording decoded twice is the
    // same recording, and two runs of the benchmark decide the same pieces.
    if (!dir.isValid()
        || !run(QStringLiteral("sox"), QStringList{QStringLiteral("-R"), path, QStringLiteral("-r"), QString::number(rate),
                                                   QStringLiteral("-c"), QStringLiteral("1"), QStringLiteral("-b"),
                                                   QStringLiteral("16"), out}
                                           + effects))
        return {};
    const listen::Sound s = listen::readWav(out);
    // A read error, or output at a rate other than the one asked for, counts as failure.
    if (!s.error.isEmpty() || s.rate != rate)
        return {};
    std::vector<int16_t> pcm(s.samples.size());
    for (size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = int16_t(std::clamp(std::lround(double(s.samples[i]) * 32767), -32768L, 32767L));
    return pcm;
}

// Anything without a flite: or festival: prefix, the empty string included, counts as espeak-ng.
QString family(const QString &voice)
{
    if (voice.startsWith(QStringLiteral("flite:")))
        return QStringLiteral("flite");
    if (voice.startsWith(QStringLiteral("festival:")))
        return QStringLiteral("festival");
    return QStringLiteral("espeak-ng");
}

QStringList peopleVoices()
{
    return {QStringLiteral("flite:kal"),          QStringLiteral("flite:kal16"),
            QStringLiteral("flite:awb"),          QStringLiteral("flite:rms"),
            QStringLiteral("flite:slt"),          QStringLiteral("festival:us-slt-hts"),
            QStringLiteral("festival:kal_diphone")};
}

QList<Voice> voices()
{
    // Order matters: write() walks voices in this order and each add() advances the noise draw, so
    // reordering changes the noise and gain of every later recording.
    return {{QStringLiteral("en-us"), false},
            {QStringLiteral("en-us+f2"), false},
            {QStringLiteral("en+m3"), false},
            {QStringLiteral("en-gb-x-rp+f4"), false},
            {QStringLiteral("en-029+m1"), false},
            {QStringLiteral("en-us-nyc+m7"), false},
            {QStringLiteral("en-gb-scotland+m4"), true},
            {QStringLiteral("en-us+f5"), true},
            {QStringLiteral("flite:kal"), false},
            {QStringLiteral("flite:kal16"), false},
            {QStringLiteral("flite:rms"), false},
            {QStringLiteral("flite:slt"), false},
            {QStringLiteral("flite:awb"), true},
            {QStringLiteral("festival:us-slt-hts"), true},
            {QStringLiteral("festival:kal_diphone"), true}};
}

QList<Voice> spanishVoices()
{
    return {{QStringLiteral("es"), false},     {QStringLiteral("es-419+f2"), false},
            {QStringLiteral("es+m3"), false},  {QStringLiteral("es-419"), true},
            {QStringLiteral("es+f4"), true},   {QStringLiteral("es-419+m7"), true}};
}

QStringList tuningVoices()
{
    QStringList v;
    // Only voices() is filtered, so Spanish voices never appear here; write() picks the Spanish
    // tuning voices itself.
    for (const Voice &x : voices())
        if (!x.heldOut)
            v.append(x.name);
    return v;
}

QStringList heldOutVoices()
{
    QStringList v;
    // Spanish held-out voices are included, so isHeldOut marks their items in write().
    for (const Voice &x : voices() + spanishVoices())
        if (x.heldOut)
            v.append(x.name);
    return v;
}

bool isHeldOut(const QString &voice) { return heldOutVoices().contains(voice); }

QStringList commandWords()
{
    return {QStringLiteral("Maximize"), QStringLiteral("Clipboard"), QStringLiteral("Today"),
            QStringLiteral("Hour"), QStringLiteral("Day"), QStringLiteral("Mail"), QStringLiteral("Goodbye")};
}

QStringList nearMisses()
{
    // Split on spaces because every entry is one word; the Spanish lists use '|' because their
    // entries contain spaces.
    return QStringLiteral("Nail Date May Power Tonight Mile Meal Tower Dave Pay Goodnight Maximum Keyboard "
                          "Mall Tomorrow Flower").split(u' ');
}

QString homophone() { return QStringLiteral("Our"); }

QStringList unrelatedWords()
{
    return QStringLiteral("Window Table Yellow Computer Banana Music Water Kitchen Seven Hello Thanks Coffee "
                          "Garden Paper Monkey Sister Open Listen Number Picture Sugar Orange Pencil Morning")
        .split(u' ');
}

QStringList tuningWords()
{
    return QStringLiteral("Fail Sail Hay Way Shower Sour Gray Daily Wait Minimize Clipper Buy Dial Mild Bay "
                          "Gate Hi Tuesday Maxim Clip Good Goodbyes Hours Days Mailing Okay Flour Pale Deal "
                          "Apple River Basket Doctor Elephant Forest Guitar Honey Island Jacket Lemon "
                          "Mountain Napkin Ocean Pillow Rabbit Silver Tiger Umbrella Violin Wallet Zebra "
                          "Button Candle Dinner")
        .split(u' ');
}

QStringList spanishWords()
{
    return QStringLiteral("Ahora|Vale|Adiós|Buenas noches|Hola|Oye|Sí|No|Gracias|Buenos días|Hasta luego|"
                          "Por favor|De nada|Claro|Bueno|Mira|Venga|Vamos|Perdón|Espera|Mañana|Hoy|Ayer|"
                          "Tarde|Noche|Día|Hora|Correo|Casa|Comida|Agua|Café|Mesa|Mayo|Dime|Nada|Todo|"
                          "Ya está|Qué tal|Cómo estás|Muy bien|Otra vez|Un momento|Hasta mañana")
        .split(u'|');
}

QStringList spanishTuningWords()
{
    return QStringLiteral("Oiga|Perfecto|Genial|Entonces|Pues|Bien|Mal|Quizás|Siempre|Nunca|Tengo hambre|"
                          "Escucha|Llama|Luego|Primero|Después|Dónde|Cuándo|Porque|Cuánto|Semana|Domingo|"
                          "Lunes|Martes|Teléfono|Trabajo|Cena|Desayuno|Abre|Cierra|Apaga|Enciende|"
                          "Buenas tardes|Hasta pronto|Me voy|Ten cuidado|Gato|Perro|Mira esto|Date prisa")
        .split(u'|');
}

namespace {

// What the recordings are made with, one line per tool: a new version of any
// of them makes every recording anew (in a folder of its own).
QString toolVersions()
{
    // Built once per process; the first call runs dpkg-query and keeps whatever it printed within
    // 30 s, possibly nothing.
    static const QString v = [] {
        QProcess p;
        p.setProcessEnvironment(listen::cLocaleEnvironment());
        p.start(QStringLiteral("dpkg-query"),
                {QStringLiteral("-W"), QStringLiteral("espeak-ng-data"), QStringLiteral("libespeak-ng1"),
                 QStringLiteral("flite"), QStringLiteral("festival"), QStringLiteral("festvox-us-slt-hts"),
                 QStringLiteral("festvox-kallpc16k"), QStringLiteral("sox")});
        p.waitForFinished(30000);
        // The recipe's own version: raise it when say() changes what it makes.
        return QStringLiteral("corpus 2\n") + QString::fromUtf8(p.readAllStandardOutput());
    }();
    return v;
}

// A recording kept from an earlier run, or made now and kept.
QString cachePath(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw, int cents)
{
    const QString dir = cacheFolder();
    // An empty folder means no cache, which say() and cached() take as "nothing kept".
    if (dir.isEmpty())
        return {};
    // The key holds all six arguments, so changing any one of them names another file.
    const QByteArray key = QStringLiteral("%1|%2|%3|%4|%5|%6")
                               .arg(text, voice)
                               .arg(rate)
                               .arg(pitch)
                               .arg(noiseDraw)
                               .arg(cents)
                               .toUtf8();
    // The folder is created on first use, including by cached().
    QDir().mkpath(dir);
    // The file is named by the 40 hex digits of the key's SHA-1.
    return QDir(dir).filePath(QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha1).toHex())
                              + QStringLiteral(".wav"));
}

// Every recording asked for, one line each, when BRUNAVELO_CORPUS_LOG names a file.
void logAsked(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw, int cents)
{
    // The variable is read once, on the first call.
    static const QString path = qEnvironmentVariable("BRUNAVELO_CORPUS_LOG");
    if (path.isEmpty())
        return;
    static std::mutex m;
    // The mutex keeps lines from concurrent callers from interleaving; if the file cannot be
    // opened, the line is silently skipped.
    std::lock_guard lock(m);
    QFile f(path);
    if (f.open(QIODevice::Append))
        f.write(QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6\n").arg(text, voice).arg(rate).arg(pitch).arg(noiseDraw).arg(cents).toUtf8());
}

std::vector<int16_t> makeSay(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw,
                             int cents)
{
    // Unshifted espeak-ng voices are synthesised in process; every other case goes through files
    // and sox.
    const std::vector<int16_t> raw = family(voice) == u"espeak-ng" && cents == 0
                                         ? espeakSay(text, voice, rate, pitch)
                                         : toolSay(text, voice, rate, pitch, cents);
    if (raw.empty())
        return {};
    // Synthesisers pad with their own digital silence: cut it, the room goes there.
    size_t a = 0, b = raw.size();
    // Samples below 40 in magnitude are trimmed from both ends. If every sample is that quiet, a
    // meets b, speech is empty, and the result is one second of room noise alone.
    while (a < b && std::abs(raw[a]) < 40)
        ++a;
    while (b > a && std::abs(raw[b - 1]) < 40)
        --b;
    // A speaker a little nearer or further from the microphone.
    const double gain = 0.5 + 0.5 * double(noiseDraw % 7) / 6.0;
    std::vector<double> speech(b - a);
    for (size_t i = a; i < b; ++i)
        speech[i - a] = raw[i] * gain;
    // The same draw seeds the room noise, so the gain and the noise always come together.
    return mixInRoom(speech, noiseDraw);
}

}  // namespace

QString cacheFolder()
{
    const QString dir = qEnvironmentVariable("BRUNAVELO_CORPUS_CACHE");
    if (dir.isEmpty())
        return {};
    // The subfolder is the first 12 hex digits of the SHA-1 of toolVersions(), so a change in any
    // tool version, or in the recipe line, starts an empty folder.
    return QDir(dir).filePath(QString::fromLatin1(
        QCryptographicHash::hash(toolVersions().toUtf8(), QCryptographicHash::Sha1).toHex().left(12)));
}

bool cached(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw, int cents)
{
    const QString path = cachePath(text, voice, rate, pitch, noiseDraw, cents);
    // Only checks that the file exists, not that it reads back well.
    return !path.isEmpty() && QFileInfo::exists(path);
}

std::vector<int16_t> say(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw,
                         int cents)
{
    logAsked(text, voice, rate, pitch, noiseDraw, cents);
    const QString cached = cachePath(text, voice, rate, pitch, noiseDraw, cents);
    // A kept file is used only if it reads without error, is at kRate and is not empty; otherwise
    // the recording is made again.
    if (!cached.isEmpty() && QFileInfo::exists(cached)) {
        const listen::Sound s = listen::readWav(cached);
        if (s.error.isEmpty() && s.rate == kRate && !s.samples.empty()) {
            std::vector<int16_t> pcm(s.samples.size());
            for (size_t i = 0; i < pcm.size(); ++i)
                pcm[i] = int16_t(std::clamp(std::lround(double(s.samples[i]) * 32768), -32768L, 32767L));
            return pcm;
        }
    }
    std::vector<int16_t> made = makeSay(text, voice, rate, pitch, noiseDraw, cents);
    // A failed or empty recording is never kept, so it is tried again on the next run.
    if (!cached.isEmpty() && !made.empty()) {
        // Written whole under another name first, so a run stopped half way leaves no half file.
        const QString part = cached + QStringLiteral(".part");
        // The file gets its final name only after writeWav has written it completely.
        if (listen::writeWav(part, made, kRate))
            QFile::rename(part, cached);
    }
    return made;
}

std::vector<int16_t> sayTwice(const QString &text, const QString &voice, double seconds)
{
    // Draws 1 and 2 give two differently scaled takes with different noise, both at 160 words per
    // minute and pitch 50.
    const std::vector<int16_t> first = say(text, voice, 160, 50, 1), second = say(text, voice, 160, 50, 2);
    // The second take's start in samples; for example, 1.5 s gives 33075.
    const size_t at = size_t(seconds * kRate);
    // The first take must fit entirely before the second begins.
    if (first.empty() || second.empty() || first.size() > at)
        return {};
    // Room noise throughout, and each recording (its own noise around the word) in its place.
    std::vector<int16_t> out = mixInRoom({}, 3, double(at + second.size()) / kRate, 0);
    // The floating round trip through seconds in mixInRoom can fall a sample short, so the length
    // is set exactly here.
    out.resize(at + second.size());
    // The copies overwrite the background where the takes lie, since each carries its own noise;
    // the gap between them keeps the draw-3 noise.
    std::copy(first.begin(), first.end(), out.begin());
    std::copy(second.begin(), second.end(), out.begin() + std::ptrdiff_t(at));
    return out;
}

QString noiseName(int kind)
{
    static const char *const names[kNoiseKinds] = {"white", "pink",  "rumble", "hum",   "typing",  "clap",
                                                    "knock", "beep",  "sweep",  "breath", "whistle", "door"};
    // An out-of-range kind is clamped, naming "white" below 0 and "door" above the last kind.
    return QString::fromLatin1(names[std::clamp(kind, 0, kNoiseKinds - 1)]);
}

std::vector<int16_t> noise(int kind, unsigned draw)
{
    // Each pair of draw and kind seeds its own generator; the unsigned arithmetic wraps on
    // overflow.
    std::mt19937 rng(draw * 7919u + unsigned(kind));
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::normal_distribution<double> g(0.0, 1.0);
    // Level 1500 to 5500 and length 0.35 to 1.15 s; for example, u = 0.5 for both gives level 3500
    // and 16537 samples.
    const double level = 1500.0 + 4000.0 * u(rng);
    const double seconds = 0.35 + 0.8 * u(rng);
    const size_t n = size_t(seconds * kRate);
    std::vector<double> s(n, 0.0);
    // A linear ramp over the first and last 30 ms (about 661 samples), used by kinds 0 to 3, 7, 8
    // and 10.
    auto envelope = [&](size_t i) {  // 30 ms in and out
        const double t = double(i) / kRate, rest = double(n - i) / kRate;
        return std::min({1.0, t / 0.03, rest / 0.03});
    };
    switch (kind) {
    case 0:
        for (size_t i = 0; i < n; ++i)
            s[i] = g(rng) * level * envelope(i);
        break;
    case 1: {
        std::vector<double> p = room(n, rng);
        for (size_t i = 0; i < n; ++i)
            s[i] = p[i] / 9.0 * level * 0.6 * envelope(i);
        break;
    }
    case 2: {
        double b = 0;
        for (size_t i = 0; i < n; ++i) {
            // A leaky sum of white noise keeps mostly the lowest frequencies, giving a rumble.
            b = 0.995 * b + g(rng);
            s[i] = b * level * 0.12 * envelope(i);
        }
        break;
    }
    case 3: {
        // Mains frequency, 50 or 60 Hz, with six harmonics at 1/h of the amplitude.
        const double f = u(rng) < 0.5 ? 50.0 : 60.0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            double v = 0;
            for (int h = 1; h <= 6; ++h)
                v += std::sin(2 * M_PI * f * h * t) / h;
            s[i] = v * level * 0.5 * envelope(i);
        }
        break;
    }
    case 4:   // typing: short clicks at uneven times
    case 5:   // a clap: one sharp burst
    case 6: { // knocks: low thumps
        // Typing has 5 to 10 hits (int(u * 6) is 0 to 5), a clap has 1 and knocks have 3.
        const int hits = kind == 4 ? 5 + int(u(rng) * 6) : kind == 5 ? 1 : 3;
        for (int h = 0; h < hits; ++h) {
            // Each hit starts within the first 80% of the clip.
            const size_t at = size_t(u(rng) * double(n) * 0.8);
            const double decay = kind == 4 ? 0.004 : kind == 5 ? 0.03 : 0.05;
            double lp = 0;
            // Each burst lasts six decay constants (for example, 0.18 s for a clap) or until the
            // clip ends; overlapping bursts add.
            for (size_t i = at; i < n && double(i - at) / kRate < decay * 6; ++i) {
                const double e = std::exp(-double(i - at) / kRate / decay);
                const double w = g(rng);
                // Knocks low-pass the noise and add a 90 Hz tone; typing and claps use the raw
                // noise.
                lp = kind == 6 ? 0.97 * lp + 0.03 * w * 8 : w;
                s[i] += (kind == 6 ? lp + 0.4 * std::sin(2 * M_PI * 90 * double(i - at) / kRate) : lp)
                        * level * 2.5 * e;
            }
        }
        break;
    }
    case 7: {
        const double f = 600 + 1400 * u(rng);
        for (size_t i = 0; i < n; ++i)
            s[i] = std::sin(2 * M_PI * f * double(i) / kRate) * level * envelope(i);
        break;
    }
    case 8: {
        const double f0 = 200 + 300 * u(rng), f1 = 1500 + 2000 * u(rng);
        double phase = 0;
        for (size_t i = 0; i < n; ++i) {
            // Phase is accumulated from a frequency moving linearly from f0 to f1, so the sweep
            // has no phase jumps.
            phase += 2 * M_PI * (f0 + (f1 - f0) * double(i) / double(n)) / kRate;
            s[i] = std::sin(phase) * level * envelope(i);
        }
        break;
    }
    case 10: { // someone whistling: a pure tone that wavers and glides, a little breath
        // Base frequency 900 to 2100 Hz, drifting up to ±25% over the clip, with 2% vibrato at 4
        // to 7 Hz.
        const double f0 = 900 + 1200 * u(rng), glide = (u(rng) - 0.5) * 0.5, vibrato = 4 + 3 * u(rng);
        double phase = 0, a = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate, frac = double(i) / double(n);
            const double f = f0 * (1 + glide * frac) * (1 + 0.02 * std::sin(2 * M_PI * vibrato * t));
            phase += 2 * M_PI * f / kRate;
            a = 0.6 * a + 0.4 * g(rng);
            s[i] = (std::sin(phase) + 0.03 * a) * level * envelope(i);
        }
        break;
    }
    case 11: { // a door closing: a slam that rings in the door and the wall, then the latch
        // The latch comes 80 to 130 ms in, never past the last sample.
        const size_t latch = std::min(n - 1, size_t(0.08 * kRate + u(rng) * 0.05 * kRate));
        const double modes[] = {70 + 30 * u(rng), 140 + 60 * u(rng), 260 + 120 * u(rng), 900 + 400 * u(rng)};
        double lp = 0;
        for (size_t i = 0; i < n; ++i) {
            const double t = double(i) / kRate;
            double v = 0;
            for (int m = 0; m < 4; ++m)
                v += std::sin(2 * M_PI * modes[m] * t) * std::exp(-t / (0.12 / (m + 1))) / (m + 1);
            lp = 0.8 * lp + 0.2 * g(rng);
            // Smoothed noise fading within about 20 ms gives the impact of the slam.
            v += lp * std::exp(-t / 0.02) * 2;
            if (i >= latch)
                v += g(rng) * std::exp(-double(i - latch) / kRate / 0.004) * 0.8;
            s[i] = v * level * 1.5;
        }
        break;
    }
    // Reached by kind 9 and any kind without a case of its own; a half-sine over the whole clip
    // replaces the 30 ms envelope.
    default: { // breath: band-limited noise, slowly in and out
        double a = 0, b = 0;
        for (size_t i = 0; i < n; ++i) {
            a = 0.7 * a + 0.3 * g(rng);
            // Subtracting the previous output shifts energy upward from the smoothed noise in a,
            // so the two steps together leave a band.
            b = a - 0.85 * b;
            s[i] = b * level * 0.5 * std::sin(M_PI * double(i) / double(n));
        }
        break;
    }
    }
    // The draw is offset by 1000 times the kind, so different kinds with the same draw get
    // different room noise; the clip also gains half a second before and after.
    return mixInRoom(s, draw + 1000u * unsigned(kind));
}

std::vector<int16_t> toStereo48k(const std::vector<int16_t> &mono)
{
    std::vector<float> f(mono.size());
    std::transform(mono.begin(), mono.end(), f.begin(), [](int16_t v) { return float(v) / 32768.0f; });
    // Samples become floats in [-1, 1) and are resampled from kRate to 48 kHz.
    const std::vector<float> up = listen::resample(f, kRate, 48000);
    std::vector<int16_t> out(up.size() * 2);
    for (size_t i = 0; i < up.size(); ++i)
        out[2 * i] = out[2 * i + 1] = int16_t(std::clamp(std::lround(double(up[i]) * 32767), -32768L, 32767L));
    return out;
}

QList<Item> write(const QString &set, const QString &folder, const QStringList &onlyVoices)
{
    QDir().mkpath(folder);
    QList<Item> items;
    // Tuning draws start far from the small draws of the other sets, so tuning recordings get
    // other noise and gain.
    unsigned draw = set == u"tune" ? 500000u : 1u;
    // espeak-ng sets a voice's pitch itself; the others are shifted by sox.
    auto add = [&](const QString &kind, const QString &word, const QString &voice, int rate, int pitch,
                   int cents = 0) {
        Item it;
        it.kind = kind;
        it.word = word;
        it.voice = voice;
        it.rate = rate;
        it.cents = cents;
        it.heldOut = isHeldOut(voice);
        QString safe = word.toLower();
        safe.replace(u' ', u'_');
        // For example, command "Hour" in "flite:slt" at 170, pitch 50 and +300 cents gives
        // "command-hour-flite_slt-170-50+300c.wav"; -200 cents gives "...-50-200c.wav", and zero
        // cents gives no suffix.
        it.file = QStringLiteral("%1-%2-%3-%4-%5%6.wav")
                      .arg(kind, safe, QString(voice).replace(u'+', u'_').replace(u':', u'_'))
                      .arg(rate)
                      .arg(pitch)
                      .arg(cents ? QStringLiteral("%1%2c").arg(cents > 0 ? u"+" : u"").arg(cents) : QString());
        // The draw advances before the voice filter, so a filtered run gives each kept recording
        // the same draw, and therefore the same audio, as the full set.
        ++draw;
        if (!onlyVoices.isEmpty() && !onlyVoices.contains(voice))
            return;
        listen::writeWav(QDir(folder).filePath(it.file), say(word, voice, rate, pitch, draw, cents), kRate);
        items.append(it);
    };
    auto addNoise = [&](int kind, unsigned s) {
        // With a voice filter, noises are not written at all.
        if (!onlyVoices.isEmpty())
            return;
        Item it;
        it.kind = QStringLiteral("noise");
        it.word = noiseName(kind);
        it.file = QStringLiteral("noise-%1-%2.wav").arg(noiseName(kind)).arg(s);
        listen::writeWav(QDir(folder).filePath(it.file), noise(kind, s), kRate);
        items.append(it);
    };
    if (set == u"tune") {
        for (const QString &v : tuningVoices()) {
            if (family(v) == u"espeak-ng") {
                // 4 paces × 2 pitches × 7 words gives 56 command recordings per espeak-ng tuning
                // voice.
                for (int rate : {120, 150, 180, 210})
                    for (int pitch : {35, 60})
                        for (const QString &w : commandWords())
                            add(QStringLiteral("command"), w, v, rate, pitch);
                for (int rate : {135, 195})
                    for (const QString &w : tuningWords())
                        add(QStringLiteral("tuning"), w, v, rate, rate == 135 ? 40 : 55);
                continue;
            }
            // People-based voices have one pitch of their own: from a deep
            // voice to a child's by sox.
            for (int rate : {120, 160, 200})
                for (int cents : {-200, 0, 200, 400})
                    for (const QString &w : commandWords())
                        add(QStringLiteral("command"), w, v, rate, 50, cents);
            for (int rate : {135, 195})
                for (const QString &w : tuningWords())
                    add(QStringLiteral("tuning"), w, v, rate, 50, rate == 135 ? -100 : 300);
        }
        // Only the Spanish voices not held out take part in tuning.
        for (const Voice &v : spanishVoices())
            if (!v.heldOut)
                for (int rate : {140, 190})
                    for (const QString &w : spanishTuningWords())
                        add(QStringLiteral("spanish"), w, v.name, rate, rate == 140 ? 40 : 60);
        // Tuning noises use draws 100 to 109, unlike the bench (1 to 4) and test (1) draws.
        for (int k = 0; k < kSetNoiseKinds; ++k)
            for (unsigned s = 100; s < 110; ++s)
                addNoise(k, s);
        return items;
    }
    // The test set uses two voices and one take at 160 with no shift, with command words only in
    // the per-voice loop.
    const bool small = set == u"test";
    const QStringList vs = small ? QStringList{QStringLiteral("en-us"), QStringLiteral("en-gb-scotland+m4")}
                                 : QStringList([] {
                                       QStringList all;
                                       for (const Voice &v : voices())
                                           all.append(v.name);
                                       return all;
                                   }());
    // Paces, and for the people-based voices one more at a higher pitch.
    struct Take {
        int rate, cents;
    };
    for (const QString &v : vs) {
        // The bench set uses three paces; non-espeak voices get a fourth take at 170 shifted up
        // 300 cents.
        QList<Take> takes = small ? QList<Take>{{160, 0}} : QList<Take>{{130, 0}, {170, 0}, {210, 0}};
        if (!small && family(v) != u"espeak-ng")
            takes.append({170, 300});
        for (const Take &t : takes) {
            for (const QString &w : commandWords())
                add(QStringLiteral("command"), w, v, t.rate, 50, t.cents);
            if (small)
                continue;
            for (const QString &w : nearMisses())
                add(QStringLiteral("near"), w, v, t.rate, 50, t.cents);
            add(QStringLiteral("our"), homophone(), v, t.rate, 50, t.cents);
            for (const QString &w : unrelatedWords())
                add(QStringLiteral("unrelated"), w, v, t.rate, 50, t.cents);
        }
    }
    if (small) {
        // A few of each kind of wrong input.
        for (const QString &w : {QStringLiteral("Window"), QStringLiteral("Banana"), QStringLiteral("Coffee"),
                                 QStringLiteral("Picture")})
            add(QStringLiteral("unrelated"), w, QStringLiteral("en-us"), 160, 50);
        for (const QString &w : {QStringLiteral("Power"), QStringLiteral("Tonight"), QStringLiteral("Mile")})
            add(QStringLiteral("near"), w, QStringLiteral("en-gb-scotland+m4"), 160, 50);
        // Every third kind: 0, 3, 6 and 9.
        for (int k = 0; k < kSetNoiseKinds; k += 3)
            addNoise(k, 1);
        return items;
    }
    // The bench set says Spanish in every Spanish voice, held out or not.
    for (const Voice &v : spanishVoices())
        for (int rate : {150, 200})
            for (const QString &w : spanishWords())
                add(QStringLiteral("spanish"), w, v.name, rate, 50);
    // Ten kinds with four draws each give 40 noise recordings.
    for (int k = 0; k < kSetNoiseKinds; ++k)
        for (unsigned s = 1; s <= 4; ++s)
            addNoise(k, s);
    return items;
}

std::vector<int16_t> at16k(const std::vector<int16_t> &recording, int rate)
{
    listen::Sound s;
    s.rate = rate;
    // Samples are scaled into floats in [-1, 1) before listen::toDecoderPcm produces the decoder's
    // 16 kHz samples.
    for (int16_t v : recording)
        s.samples.push_back(float(v) / 32768.0f);
    return listen::toDecoderPcm(s);
}

std::vector<std::vector<int16_t>> utterancesOf(const std::vector<int16_t> &recording, int rate)
{
    const std::vector<int16_t> pcm = at16k(recording, rate);
    std::vector<std::vector<int16_t>> found;
    listen::UtteranceCutter cutter;
    // The callback must be set before feeding; the whole recording is fed at once, and flush()
    // hands over an utterance still open at the end.
    cutter.onUtterance = [&](std::vector<int16_t> u) { found.push_back(std::move(u)); };
    cutter.feed(pcm.data(), pcm.size());
    cutter.flush();
    return found;
}

QByteArray identityTransform()
{
    // One class and three streams; each stream holds 13, a 13×13 identity matrix, then a row of
    // zeros and a row of ones.
    QByteArray t = "1\n3\n";
    for (int s = 0; s < 3; ++s) {
        t += "13\n";
        for (int row = 0; row < 13; ++row) {
            for (int c = 0; c < 13; ++c)
                t += row == c ? "1.0 " : "0.0 ";
            t += '\n';
        }
        t += QByteArray("0.0 ").repeated(13) + '\n' + QByteArray("1.0 ").repeated(13) + '\n';
    }
    return t;
}

QByteArray trainedTransform()
{
    QByteArray t = "1\n3\n";
    // A fixed seed gives the same text on every run.
    std::mt19937 rng(31);
    // Matrix entries move from the identity by at most ±0.0005; the zero row is scaled by 10, to
    // at most ±0.005.
    std::uniform_real_distribution<double> small(-0.0005, 0.0005);
    auto put = [&](double v) {
        char number[32];
        // to_chars ignores the locale, always writing '.' with six decimals; for example, 1.0002
        // becomes "1.000200".
        const auto r = std::to_chars(number, number + sizeof number, v, std::chars_format::fixed, 6);
        t += QByteArray(number, r.ptr - number) + ' ';
    };
    for (int s = 0; s < 3; ++s) {
        t += "13\n";
        for (int row = 0; row < 13; ++row) {
            for (int c = 0; c < 13; ++c)
                put((row == c ? 1.0 : 0.0) + small(rng));
            t += '\n';
        }
        for (int c = 0; c < 13; ++c)
            put(small(rng) * 10);
        t += '\n';
        for (int c = 0; c < 13; ++c)
            put(1.0);
        t += '\n';
    }
    return t;
}

}  // namespace corpus
