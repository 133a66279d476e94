#include "character/service/listen/recognizer.h"

#include "character/service/listen/cnumbers.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/spanish.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>

#include <pocketsphinx.h>
#include <sphinxbase/ngram_model.h>

#include <algorithm>
#include <complex>
#include <span>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <ctime>

namespace listen {

namespace {

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// A lone consonant may stand before or after the words: a hard start or a
// click of the lips is then not forced into a command's own sounds.
const char *const kEdgePhones[] = {"B", "P", "T", "D", "K", "G"};
constexpr char kEdgePrefix[] = "edge_";

bool isFiller(const QString &w)
{
    return w.startsWith(u'<') || w.startsWith(u'[') || w == u"SIL" || w.startsWith(u'+')
           || w.startsWith(QLatin1String(kEdgePrefix));
}

// Sum of segment scores over frames [a, b], a segment cut by the edges
// counting in proportion to its frames inside.
double scoreOver(const std::vector<std::pair<std::array<int, 2>, double>> &segs, int a, int b)
{
    double sum = 0;
    for (const auto &[span, score] : segs) {
        const int from = std::max(a, span[0]), to = std::min(b, span[1]);
        if (to < from)
            continue;
        sum += score * double(to - from + 1) / double(span[1] - span[0] + 1);
    }
    return sum;
}

// spanish: Spanish words, said one or two at a time, as one more alternative.
QString jsgf(QStringList alternatives, const QStringList &spanish = {})
{
    QStringList edges;
    for (const char *p : kEdgePhones)
        edges.append(QLatin1String(kEdgePrefix) + QString::fromLatin1(p).toLower());
    QString rules = QStringLiteral("<edge> = %1;\n").arg(edges.join(QStringLiteral(" | ")));
    if (!spanish.isEmpty()) {
        rules += QStringLiteral("<es> = %1;\n").arg(spanish.join(QStringLiteral(" | ")));
        alternatives.append(QStringLiteral("<es> [<es>]"));
    }
    return QStringLiteral("#JSGF V1.0;\ngrammar listen;\n%1public <said> = [<edge>] (%2) [<edge>];")
        .arg(rules, alternatives.join(QStringLiteral(" | ")));
}

constexpr char kSpanishPrefix[] = "es_";

// A Spanish word's name in the decoder: plain letters.
QString spanishName(const QString &word)
{
    QString out = QLatin1String(kSpanishPrefix);
    for (QChar c : word.normalized(QString::NormalizationForm_D))
        if (c >= u'a' && c <= u'z')
            out.append(c);
    return out;
}

// The near-word feature when no near word came close.
constexpr double kNoRival = -40.0;
// The phone mismatch counts up to three edits per phone of the command.
constexpr double kMaxMismatch = 3.0;
// Scores are in the decoder's log units; this keeps the features near 1.
constexpr double kUnit = 1.0;
// A near word counts as a rival only if it is common enough to be said:
// its probability alone, as a base-10 logarithm, at least this.
constexpr double kCommonWord = -6.0;
// How many of the most common English words stand as rivals too.
constexpr int kCommonRivals = 1000;

// Rivals of the commands, the words a user might really say instead:
// the near words (one phone away) that the language model knows as common
// words, and the most common words of English. Words that only add a sound at
// the end of a command (plurals, past forms) are left out: saying them is
// close enough to the command.
QStringList rivalWords(const QStringList &near, const QList<QStringList> &commands, const Lexicon &lexicon,
                       const QString &languageModel)
{
    logmath_t *lmath = logmath_init(1.0001, 0, 0);
    ngram_model_t *lm = ngram_model_read(nullptr, QFile::encodeName(languageModel).constData(), NGRAM_AUTO, lmath);
    auto log10p = [&](const QByteArray &w) {
        if (!lm || ngram_wid(lm, w.constData()) == ngram_unknown_wid(lm))
            return -99.0;
        return logmath_log_to_ln(lmath, ngram_score(lm, w.constData(), nullptr)) / M_LN10;
    };
    auto suffixOnly = [&](const QString &w) {
        for (const QStringList &p : lexicon.pronounce(w))
            for (const QStringList &c : commands)
                if (p.size() == c.size() + 1 && p.mid(0, c.size()) == c)
                    return true;
        return false;
    };
    QStringList out;
    for (const QString &w : near)
        if (!suffixOnly(w) && (!lm || log10p(w.toUtf8()) >= kCommonWord))
            out.append(w);
    if (lm) {
        std::vector<std::pair<double, QString>> common;
        const int32 n = ngram_model_get_counts(lm)[0];
        for (int32 id = 0; id < n; ++id) {
            const char *w = ngram_word(lm, id);
            if (!w || !*w || !std::all_of(w, w + std::strlen(w), [](char c) { return c >= 'a' && c <= 'z'; }))
                continue;
            common.push_back({log10p(QByteArray(w)), QString::fromLatin1(w)});
        }
        std::sort(common.begin(), common.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        int taken = 0;
        for (const auto &[p, w] : common) {
            if (taken >= kCommonRivals)
                break;
            if (out.contains(w) || suffixOnly(w))
                continue;
            const QList<QStringList> prons = lexicon.pronounce(w);
            if (prons.isEmpty())
                continue;
            bool homophone = false;
            for (const QStringList &pr : prons)
                homophone = homophone || commands.contains(pr);
            if (homophone)
                continue;
            out.append(w);
            ++taken;
        }
    }
    if (lm)
        ngram_model_free(lm);
    logmath_free(lmath);
    return out;
}


// The spectrum of each 10 ms frame of an utterance, worked out once for the
// whole utterance and for the candidate word's frames.
struct SpectrumFrame {
    int at;
    double energy, share, peakHz;
    std::vector<double> spectrum;   // bins kToneLowestBin.., as shares of the energy
};

std::vector<SpectrumFrame> spectraOf(const int16_t *pcm, size_t count)
{
    constexpr int n = 512;
    static const std::array<double, n> window = [] {
        std::array<double, n> w{};
        for (int i = 0; i < n; ++i)
            w[size_t(i)] = 0.5 - 0.5 * std::cos(2 * M_PI * i / (n - 1));
        return w;
    }();
    std::vector<SpectrumFrame> frames;
    std::vector<std::complex<double>> x(n);
    for (int f = 0; f <= int(count / 160); ++f) {
        const size_t at = size_t(f) * 160;
        if (at + n > count)
            break;
        for (int i = 0; i < n; ++i)
            x[size_t(i)] = pcm[at + size_t(i)] * window[size_t(i)];
        // Iterative radix-2 FFT.
        for (int i = 1, j = 0; i < n; ++i) {
            int bit = n >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap(x[size_t(i)], x[size_t(j)]);
        }
        for (int len = 2; len <= n; len <<= 1) {
            const std::complex<double> step = std::polar(1.0, -2 * M_PI / len);
            for (int i = 0; i < n; i += len) {
                std::complex<double> w(1);
                for (int k = 0; k < len / 2; ++k) {
                    const std::complex<double> a = x[size_t(i + k)], b = x[size_t(i + k + len / 2)] * w;
                    x[size_t(i + k)] = a + b;
                    x[size_t(i + k + len / 2)] = a - b;
                    w *= step;
                }
            }
        }
        double sum = 0, peak = 0;
        int peakBin = 0;
        constexpr int kLow = kToneLowestBin;
        std::vector<double> spectrum(n / 2 - kLow);
        for (int k = kLow; k < n / 2; ++k) {
            // A bin and its two neighbours: a tone's window spreads over three.
            const double p = std::norm(x[size_t(k)]);
            spectrum[size_t(k - kLow)] = p;
            sum += p;
            if (k > kLow && k + 1 < n / 2) {
                const double three = std::norm(x[size_t(k - 1)]) + p + std::norm(x[size_t(k + 1)]);
                if (three > peak) {
                    peak = three;
                    peakBin = k;
                }
            }
        }
        if (sum <= 0)
            continue;
        for (double &p : spectrum)
            p /= sum;
        frames.push_back({f, sum, peak / sum, peakBin * 16000.0 / n, std::move(spectrum)});
    }
    return frames;
}

// The frames of [fromFrame, toFrame]. Frames are in order of time, some
// possibly missing (silent ones).
std::span<const SpectrumFrame> framesIn(const std::vector<SpectrumFrame> &all, int fromFrame, int toFrame)
{
    const auto first = std::lower_bound(all.begin(), all.end(), fromFrame,
                                        [](const SpectrumFrame &fr, int at) { return fr.at < at; });
    const auto last = std::upper_bound(first, all.end(), toFrame,
                                       [](int at, const SpectrumFrame &fr) { return at < fr.at; });
    return {all.data() + (first - all.begin()), size_t(last - first)};
}

// How a sound's spectrum sits over the loud frames of [fromFrame, toFrame]:
// the share of its strongest frequency, how much lies elsewhere, and how much
// the spectrum changes from moment to moment.
ToneMeasure measureTone(const std::vector<SpectrumFrame> &all, int fromFrame, int toFrame)
{
    constexpr int lag = 5;   // frames between the spectra compared: 50 ms
    ToneMeasure m;
    const std::span<const SpectrumFrame> frames = framesIn(all, fromFrame, toFrame);
    if (frames.empty())
        return m;
    double loudest = 0;
    for (const SpectrumFrame &fr : frames)
        loudest = std::max(loudest, fr.energy);
    auto loud = [&](const SpectrumFrame &fr) { return fr.energy > loudest / 100; };   // within 20 dB of the loudest
    std::vector<double> rest, hz;
    double total = 0;
    for (const SpectrumFrame &fr : frames)
        if (loud(fr)) {
            total += fr.share;
            rest.push_back(1 - fr.share);
            hz.push_back(fr.peakHz);
        }
    if (!hz.empty()) {
        std::nth_element(hz.begin(), hz.begin() + hz.size() / 2, hz.end());
        m.peakHz = hz[hz.size() / 2];
    }
    m.share = rest.empty() ? 0 : total / double(rest.size());
    if (!rest.empty()) {
        std::nth_element(rest.begin(), rest.begin() + rest.size() / 2, rest.end());
        m.elsewhere = std::max(0.0, rest[rest.size() / 2]);
    }
    // Frames are consecutive: frame i + lag is lag frames later.
    double change = 0;
    int pairs = 0;
    for (size_t i = 0; i + lag < frames.size(); ++i) {
        const SpectrumFrame &a = frames[i], &b = frames[i + lag];
        if (b.at != a.at + lag || !loud(a) || !loud(b))
            continue;
        double d = 0;
        for (size_t k = 0; k < a.spectrum.size(); ++k)
            d += std::abs(a.spectrum[k] - b.spectrum[k]);
        change += d / 2;
        ++pairs;
    }
    m.change = pairs ? change / pairs : 0;
    return m;
}

// How far the vowel moves over the loud frames of [fromFrame, toFrame]: the
// spectral envelope (log energy in mel-spaced bands, its mean taken off, so
// loudness does not count) of the first third of them against the last
// third's, as the root mean square of the difference in dB. "Day", "Mail"
// and "Hour" glide from one vowel to another; a Spanish vowel holds still.
double glideOf(const std::vector<SpectrumFrame> &all, int fromFrame, int toFrame)
{
    constexpr int kBands = 12;
    constexpr double kLowHz = 250, kHighHz = 4000;
    constexpr int kMinFrames = 6;   // a nucleus shorter than 60 ms says nothing
    static const std::array<int, kBands + 1> edges = [] {
        std::array<int, kBands + 1> e{};
        const auto mel = [](double hz) { return 2595 * std::log10(1 + hz / 700); };
        const double lo = mel(kLowHz), hi = mel(kHighHz);
        for (int b = 0; b <= kBands; ++b) {
            const double hz = 700 * (std::pow(10.0, (lo + (hi - lo) * b / kBands) / 2595) - 1);
            e[size_t(b)] = std::max(0, int(std::lround(hz * 512 / 16000)) - kToneLowestBin);
        }
        return e;
    }();
    const std::span<const SpectrumFrame> frames = framesIn(all, fromFrame, toFrame);
    double loudest = 0;
    for (const SpectrumFrame &fr : frames)
        loudest = std::max(loudest, fr.energy);
    std::vector<std::array<double, kBands>> nucleus;
    for (const SpectrumFrame &fr : frames) {
        if (fr.energy < loudest / 16)   // within 12 dB of the loudest: the vowel, not its consonants
            continue;
        std::array<double, kBands> v{};
        double mean = 0;
        for (int b = 0; b < kBands; ++b) {
            double sum = 0;
            for (int k = edges[size_t(b)]; k < edges[size_t(b + 1)] && k < int(fr.spectrum.size()); ++k)
                sum += fr.spectrum[size_t(k)];
            v[size_t(b)] = 10 * std::log10(sum + 1e-7);
            mean += v[size_t(b)] / kBands;
        }
        for (double &x : v)
            x -= mean;
        nucleus.push_back(v);
    }
    if (int(nucleus.size()) < kMinFrames)
        return 0;
    const size_t third = nucleus.size() / 3;
    double sq = 0;
    for (int b = 0; b < kBands; ++b) {
        double a = 0, z = 0;
        for (size_t i = 0; i < third; ++i) {
            a += nucleus[i][size_t(b)];
            z += nucleus[nucleus.size() - 1 - i][size_t(b)];
        }
        const double d = (a - z) / double(third);
        sq += d * d;
    }
    return std::sqrt(sq / kBands);
}

// The utterance's loudness in time: its frames within 20 dB of the loudest,
// and its syllables, as peaks of the smoothed level with a dip of 4 dB or
// more between them (a command is one word of one to three).
void shapeOf(const std::vector<SpectrumFrame> &all, int frames, int *loudFrames, int *syllables)
{
    *loudFrames = 0;
    *syllables = 0;
    if (all.empty() || frames <= 0)
        return;
    std::vector<double> db(size_t(frames), -100.0);
    double loudest = 0;
    for (const SpectrumFrame &fr : all)
        if (fr.at >= 0 && fr.at < frames) {
            db[size_t(fr.at)] = 10 * std::log10(fr.energy + 1);
            loudest = std::max(loudest, fr.energy);
        }
    const double top = 10 * std::log10(loudest + 1);
    std::vector<double> smooth(db.size());
    for (size_t i = 0; i < db.size(); ++i) {
        double sum = 0;
        int n = 0;
        for (size_t j = i >= 2 ? i - 2 : 0; j <= i + 2 && j < db.size(); ++j, ++n)
            sum += db[j];
        smooth[i] = sum / n;
        *loudFrames += db[i] > top - 20;
    }
    constexpr double kDip = 4, kFloor = 25;
    bool rising = true;
    double peak = -1e9, valley = 1e9;
    for (double v : smooth) {
        if (rising) {
            peak = std::max(peak, v);
            if (v < peak - kDip) {
                if (peak > top - kFloor)
                    ++*syllables;
                rising = false;
                valley = v;
            }
        } else {
            valley = std::min(valley, v);
            if (v > valley + kDip) {
                rising = true;
                peak = v;
            }
        }
    }
    if (rising && peak > top - kFloor)
        ++*syllables;
}

// How far the phones heard are from the nearest of the pronunciations, as
// edits per phone of that pronunciation.
double distanciafonemas(const QStringList &heardPhones, const QList<QStringList> &pronunciations)
{
    double bestDistance = 1e9;
    for (const QStringList &pr : pronunciations) {
        std::vector<int> row(size_t(pr.size()) + 1);
        for (size_t j = 0; j < row.size(); ++j)
            row[j] = int(j);
        for (const QString &h : heardPhones) {
            int diagonal = row[0]++;
            for (qsizetype j = 1; j <= pr.size(); ++j) {
                const int up = row[size_t(j)];
                row[size_t(j)] = std::min({up + 1, row[size_t(j - 1)] + 1, diagonal + (pr.at(j - 1) == h ? 0 : 1)});
                diagonal = up;
            }
        }
        bestDistance = std::min(bestDistance, double(row.back()) / double(pr.size()));
    }
    return bestDistance;
}

}  // namespace

ToneMeasure toneOf(const int16_t *pcm, size_t count) { return measureTone(spectraOf(pcm, count), 0, int(count / 160)); }

ModelPaths ModelPaths::installed()
{
    const QString base = QStringLiteral("/usr/share/pocketsphinx/model/en-us/");
    return {base + QStringLiteral("en-us"), base + QStringLiteral("cmudict-en-us.dict"),
            base + QStringLiteral("en-us.lm.bin")};
}

Recognizer::Recognizer(const ModelPaths &paths) : languageModel_(paths.language)
{
    const CNumbers cNumbers;
    if (!QFile::exists(paths.acoustic + QStringLiteral("/mdef"))) {
        error_ = QStringLiteral("No está instalado el modelo acústico (%1)").arg(paths.acoustic);
        return;
    }
    if (!lexicon_.load(paths.dictionary, &error_))
        return;
    // The decoder starts with a one-word dictionary; words are added as
    // commands need them.
    QTemporaryFile dict;
    if (!dict.open()) {
        error_ = QStringLiteral("No se puede crear un fichero temporal para el reconocedor");
        return;
    }
    dict.write("a AH\n");
    dict.flush();
    const QByteArray hmm = QFile::encodeName(paths.acoustic);
    const QByteArray dictName = QFile::encodeName(dict.fileName());
    // Every senone scored in every frame: the decoder's scores are relative
    // to the frame's best senone, and only then is that best the same in
    // every pass, so the passes' scores can be compared.
    // Two decoders: the phone loop's scores the audio and leaves its senone
    // scores in a file; the words' decoder reads them instead of scoring the
    // same audio again (a decoder must not do both: pocketsphinx's fast
    // scoring state does not survive reading scores).
    senones_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/brunavelo-escucha-XXXXXX"));
    if (!senones_->isValid())
        senones_.reset();
    const QByteArray senlog = senones_ ? QFile::encodeName(senones_->path()) : QByteArray();
    auto start = [&](bool writer) -> ps_decoder_t * {
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                       dictName.constData(), "-allphone_ci", "yes", "-compallsen", "yes",
                                       writer && senones_ ? "-senlogdir" : nullptr,
                                       senlog.constData(), nullptr);
        ps_decoder_t *ps = config ? ps_init(config) : nullptr;
        cmd_ln_free_r(config);
        return ps;
    };
    ps_ = start(false);
    phones_ = start(true);
    if (!ps_ || !phones_) {
        error_ = QStringLiteral("No se puede iniciar el reconocedor con el modelo %1").arg(paths.acoustic);
        if (ps_)
            ps_free(ps_);
        if (phones_)
            ps_free(phones_);
        ps_ = phones_ = nullptr;
        return;
    }
    if (!paths.mllr.isEmpty()) {
        // The user's voice: the same transform for both, as their scores
        // meet. Pocketsphinx reads the transform alone, checked and written
        // anew the C way, from a file of ours.
        QFile stored(paths.mllr);
        VoiceProfile profile;
        QByteArray forDecoder;
        if (stored.open(QIODevice::ReadOnly) && stored.size() <= kMaxProfileBytes
            && parseProfile(stored.read(kMaxProfileBytes + 1), &profile))
            forDecoder = transformForDecoder(profile.transform);
        QTemporaryFile transform(senones_ ? senones_->filePath(QStringLiteral("voz-XXXXXX"))
                                          : QDir::tempPath() + QStringLiteral("/brunavelo-voz-XXXXXX"));
        ps_mllr_t *mllr = nullptr;
        if (!forDecoder.isEmpty() && transform.open() && transform.write(forDecoder) == forDecoder.size()
            && transform.flush())
            mllr = ps_mllr_read(QFile::encodeName(transform.fileName()).constData());
        if (!mllr) {
            error_ = QStringLiteral("No se puede leer la adaptación a tu voz (%1)").arg(paths.mllr);
            // Nothing half made is ever decoded with.
            ps_free(ps_);
            ps_free(phones_);
            ps_ = phones_ = nullptr;
            return;
        }
        ps_update_mllr(ps_, ps_mllr_retain(mllr));
        ps_update_mllr(phones_, mllr);
        voiceCuts_ = profile.cuts;
    }
    ps_set_allphone(phones_, "phones", nullptr);
    ps_set_search(phones_, "phones");
    known_.insert(QStringLiteral("a"));
}

Recognizer::~Recognizer()
{
    if (ps_)
        ps_free(ps_);
    if (phones_)
        ps_free(phones_);
}

QStringList Recognizer::setCommands(const QStringList &voices)
{
    const CNumbers cNumbers;
    voices_ = voices;
    spoken_.assign(size_t(voices.size()), QString());
    QStringList missing;
    for (int i = 0; i < voices.size(); ++i) {
        const QString n = Lexicon::normalise(voices.at(i));
        if (n.isEmpty())
            continue;
        if (lexicon_.pronounce(n).isEmpty())
            missing.append(voices.at(i));
        else
            spoken_[size_t(i)] = n;
    }
    // Grammars built now, not on the first utterance, which must be quick.
    rebuild();
    return missing;
}

void Recognizer::rebuild()
{
    dirty_ = false;
    haveRivals_ = false;
    const size_t n = spoken_.size();
    shape_.assign(n, {0, 1});
    offset_.assign(n, 0);
    cut_.assign(n, 0);
    if (!ps_)
        return;
    QStringList phrases, rivals;
    QList<QStringList> all;
    for (size_t i = 0; i < n; ++i) {
        if (!spoken_[i].isEmpty() && phrases.contains(spoken_[i])) {
            shape_[i][1] = double(lexicon_.pronounce(spoken_[i]).first().size());
            cut_[i] = voiceCuts_.value(spoken_[i], 0.0);
        }
        if (spoken_[i].isEmpty() || phrases.contains(spoken_[i]))
            continue;
        phrases.append(spoken_[i]);
        cut_[i] = voiceCuts_.value(spoken_[i], 0.0);
        const QList<QStringList> p = lexicon_.pronounce(spoken_[i]);
        all += p;
        shape_[i][1] = double(p.first().size());
    }
    if (phrases.isEmpty())
        return;
    for (const QString &r : rivalWords(lexicon_.neighbours(all, all), all, lexicon_, languageModel_))
        if (!phrases.contains(r))
            rivals.append(r);
    // Every word of both grammars into the decoder's dictionary.
    QStringList words;
    for (const QString &p : std::as_const(phrases))
        words += p.split(u' ');
    words += rivals;
    // Spanish words, in the model's phones, as rivals too.
    QStringList spanish;
    if (spanish_ != SpanishRivals::None) {
        for (const QString &w : commonSpanishWords()) {
            const QString name = spanishName(w);
            const QStringList phones = spanishPhones(w);
            if (phones.isEmpty() || spanish.contains(name))
                continue;
            if (!known_.contains(name)) {
                ps_add_word(ps_, name.toUtf8().constData(), phones.join(u' ').toLatin1().constData(), FALSE);
                known_.insert(name);
            }
            spanish.append(name);
        }
    }
    for (const QString &w : std::as_const(words)) {
        if (known_.contains(w))
            continue;
        const QList<QStringList> prons = lexicon_.pronounce(w);
        for (int k = 0; k < prons.size(); ++k) {
            const QByteArray name = (k == 0 ? w : QStringLiteral("%1(%2)").arg(w).arg(k + 1)).toUtf8();
            const QByteArray phones = prons.at(k).join(u' ').toLatin1();
            ps_add_word(ps_, name.constData(), phones.constData(), FALSE);
        }
        known_.insert(w);
    }
    if (!known_.contains(QLatin1String(kEdgePrefix) + u'b')) {
        for (const char *p : kEdgePhones) {
            const QByteArray name = QByteArray(kEdgePrefix) + QByteArray(p).toLower();
            ps_add_word(ps_, name.constData(), p, FALSE);
            known_.insert(QString::fromLatin1(name));
        }
    }
    // Makes the added words usable.
    ps_add_word(ps_, "a", "AH", TRUE);
    ps_set_jsgf_string(ps_, "commands", jsgf(phrases).toUtf8().constData());
    if (!rivals.isEmpty()) {
        haveRivals_ = ps_set_jsgf_string(ps_, "others", jsgf(rivals, spanish).toUtf8().constData()) == 0;
    }
}

std::vector<Recognizer::Segment> Recognizer::pass(const char *search, const int16_t *pcm, size_t count)
{
    std::vector<Segment> segs;
    const bool phoneLoop = std::strcmp(search, "phones") == 0;
    ps_decoder_t *ps = phoneLoop ? phones_ : ps_;
    if (!phoneLoop && ps_set_search(ps, search) < 0)
        return segs;
    // A fresh stream each pass: no noise or voice state carried over.
    ps_start_stream(ps);
    FILE *scores = nullptr;
    if (!phoneLoop && !senoneFile_.isEmpty())
        scores = std::fopen(QFile::encodeName(senoneFile_).constData(), "rb");
    if (scores) {
        // The phone loop's senone scores: the same audio scores the same.
        ps_decode_senscr(ps, scores);
        std::fclose(scores);
    } else {
        ps_start_utt(ps);
        ps_process_raw(ps, pcm, count, FALSE, TRUE);
        ps_end_utt(ps);
        if (phoneLoop && senones_) {
            const QFileInfoList written =
                QDir(senones_->path()).entryInfoList({QStringLiteral("*.sen")}, QDir::Files, QDir::Time);
            if (!written.isEmpty())
                senoneFile_ = written.first().filePath();
        }
    }
    for (ps_seg_t *s = ps_seg_iter(ps); s; s = ps_seg_next(s)) {
        int sf = 0, ef = 0;
        ps_seg_frames(s, &sf, &ef);
        int32 ascr = 0, lscr = 0, lback = 0;
        ps_seg_prob(s, &ascr, &lscr, &lback);
        // Null steps of the grammar come out as words with no frames.
        const char *word = ps_seg_word(s);
        if (sf >= 0 && ef >= sf && word && word[0] != '(')
            segs.push_back({QString::fromUtf8(word), sf, ef, long(ascr)});
    }
    return segs;
}

QString Recognizer::oidoen(const std::vector<Segment> &segs)
{
    QStringList words;
    for (const Segment &s : segs)
        if (!isFiller(s.word))
            words.append(s.word.section(u'(', 0, 0));
    return words.join(u' ');
}

double Recognizer::suma(const std::vector<Segment> &segs)
{
    double sum = 0;
    for (const Segment &s : segs)
        sum += double(s.score);
    return sum;
}

void Recognizer::medirpalabra(Decision &d, const std::vector<Segment> &grammar, const std::vector<Segment> &phones,
                              int ws, int we, double wordScore) const
{
    Features &f = d.features;
    std::vector<std::pair<std::array<int, 2>, double>> g, p;
    for (const Segment &s : grammar)
        g.push_back({{s.start, s.end}, double(s.score)});
    int pa = 1 << 30, pb = -1, speechAll = 0, speechIn = 0, quietIn = 0;
    for (const Segment &s : phones) {
        p.push_back({{s.start, s.end}, double(s.score)});
        pa = std::min(pa, s.start);
        pb = std::max(pb, s.end);
        const int inside = std::max(0, std::min(we, s.end) - std::max(ws, s.start) + 1);
        if (s.word == u"SIL") {
            quietIn += inside;
        } else {
            speechAll += s.end - s.start + 1;
            speechIn += inside;
        }
    }
    const int ga = grammar.front().start, gb = grammar.back().end;
    const int a = std::max(ga, pa), b = std::min(gb, pb);
    const double wordFrames = double(we - ws + 1);
    const double covered = double(std::max(1, b - a + 1));
    const double gap = (scoreOver(g, a, b) - scoreOver(p, a, b)) * kUnit;
    const double wordGap = (wordScore - scoreOver(p, ws, we)) * kUnit;
    const double phonesInWord = shape_[size_t(d.candidate)][1];
    const double pace = std::log(wordFrames / phonesInWord) - kTypicalPace;

    f[kGap] = gap / wordFrames;
    f[kGapPerFrame] = gap / covered;
    f[kWordGap] = wordGap / wordFrames;
    f[kWordFit] = wordScore * kUnit / wordFrames;
    f[kPace] = pace;
    f[kPaceSquared] = pace * pace;
    f[kPhoneShare] = speechAll > 0 ? double(speechIn) / speechAll : 0;
    d.speechFrames = speechAll;
    d.speechOutside = speechAll - speechIn;
    // The phone loop's phones inside the word against the command's own:
    // a word of another language fits the command's path, but the free
    // phones in its place are often others.
    QStringList heardPhones;
    for (const Segment &s : phones)
        if (s.word != u"SIL" && !s.word.startsWith(u'+') && (s.start + s.end) / 2 >= ws && (s.start + s.end) / 2 <= we)
            heardPhones.append(s.word);
    f[kPhoneMismatch] =
        std::min(kMaxMismatch, distanciafonemas(heardPhones, lexicon_.pronounce(spoken_[size_t(d.candidate)])));
    f[kQuietInWord] = double(quietIn) / wordFrames;
}

void Recognizer::puntuar(Decision &d) const
{
    const Features &f = d.features;
    // A beep, a hum or a whistle is never a command, however well it fits.
    d.cut = cut_[size_t(d.candidate)];
    d.score = d.voice ? scoreOf(f, spoken_[size_t(d.candidate)]) - d.cut : namingScore() - 1;
    // Too few syllables for the word it fitted: not that word at all.
    if (d.syllables < minSyllablesOf(spoken_[size_t(d.candidate)]))
        d.score = std::min(d.score, namingScore() - 1);
    // Spanish that fits better as itself than as any command is not one.
    if (d.spanish && spanish_ == SpanishRivals::Refuse)
        d.score = std::min(d.score, namingScore() - 1);
    if (d.score >= namingScore()) {
        d.command = d.candidate;
        d.confidence = confidenceOf(d.score);
    }
}

Decision Recognizer::decide(const int16_t *pcm, size_t count)
{
    const CNumbers cNumbers;
    const double t0 = threadCpuMs();
    // Each decision scores its own audio; its senone files go with it.
    struct Forget {
        Recognizer *r;
        ~Forget()
        {
            r->senoneFile_.clear();
            if (r->senones_)
                for (const QString &f : QDir(r->senones_->path()).entryList({QStringLiteral("*.sen")}, QDir::Files))
                    QFile::remove(r->senones_->filePath(f));
        }
    } forget{this};
    Decision d;
    d.features.fill(0);
    if (dirty_)
        rebuild();
    if (!ps_ || !phones_ || count < size_t(kUtteranceMinSamples)) {
        d.cpuMs = threadCpuMs() - t0;
        return d;
    }
    // Whether the sound is a voice at all, whatever it may be taken for.
    const std::vector<SpectrumFrame> spectra = spectraOf(pcm, count);
    d.tone = measureTone(spectra, 0, int(count / 160));
    d.voice = isVoice(d.tone);
    d.frames = int(count / 160);
    shapeOf(spectra, d.frames, &d.loudFrames, &d.syllables);
    // The phone loop first: it scores the audio once for every pass. Then
    // the commands alone (which command) and the rivals alone (how well the
    // nearest other word fits): the best path of the commands among their
    // rivals is the better of the two, so that is never decoded apart.
    const std::vector<Segment> phones = pass("phones", pcm, count);
    const std::vector<Segment> grammar = pass("commands", pcm, count);
    std::vector<Segment> others;
    if (haveRivals_)
        others = pass("others", pcm, count);
    const QString rival = oidoen(others);
    int ws = -1, we = -1;
    double wordScore = 0;
    for (const Segment &s : grammar) {
        if (isFiller(s.word))
            continue;
        if (ws < 0)
            ws = s.start;
        we = s.end;
        wordScore += double(s.score);
    }
    const QString heard = oidoen(grammar);
    for (size_t i = 0; i < spoken_.size() && d.candidate < 0; ++i)
        if (!heard.isEmpty() && spoken_[i] == heard)
            d.candidate = int(i);
    if (d.candidate < 0) {
        d.cpuMs = threadCpuMs() - t0;
        return d;
    }

    medirpalabra(d, grammar, phones, ws, we, wordScore);
    Features &f = d.features;
    const double wordFrames = double(we - ws + 1);
    const ToneMeasure tone = measureTone(spectra, ws, we);
    d.wordTone = tone;
    f[kTone] = std::pow(tone.share - kVoiceTone, 2);

    // Positive when a near word fits better, negative by how far the
    // nearest one stayed behind; kNoRival when none came near at all.
    f[kRival] = kNoRival;
    bool spanishWon = false;
    if (!rival.isEmpty()) {
        d.rival = rival;
        const double margin = suma(others) - suma(grammar);
        f[kRival] = std::max(kNoRival, margin * kUnit / wordFrames);
        spanishWon = margin > 0 && rival.startsWith(QLatin1String(kSpanishPrefix));
    }

    f[kSpanishWon] = spanishWon ? 1 : 0;
    f[kGlide] = std::min(kGlideCap, glideOf(spectra, ws, we));
    d.voice = d.voice && isVoice(tone);
    d.spanish = spanishWon;
    puntuar(d);
    d.cpuMs = threadCpuMs() - t0;
    return d;
}

PlainGrammar::PlainGrammar(const QStringList &voices, const ModelPaths &paths)
{
    const CNumbers cNumbers;
    Lexicon lexicon;
    QString error;
    if (!lexicon.load(paths.dictionary, &error))
        return;
    QTemporaryFile dict;
    if (!dict.open())
        return;
    QStringList alternatives;
    for (const QString &v : voices) {
        const QString n = Lexicon::normalise(v);
        spoken_.append(n);
        if (n.isEmpty() || lexicon.pronounce(n).isEmpty() || alternatives.contains(n))
            continue;
        alternatives.append(n);
        QStringList done;
        for (const QString &w : n.split(u' ')) {
            if (done.contains(w))
                continue;
            done.append(w);
            const QList<QStringList> prons = lexicon.pronounce(w);
            for (int k = 0; k < prons.size(); ++k)
                dict.write(((k == 0 ? w : QStringLiteral("%1(%2)").arg(w).arg(k + 1)) + u' '
                            + prons.at(k).join(u' ') + u'\n').toUtf8());
        }
    }
    dict.flush();
    if (alternatives.isEmpty())
        return;
    const QByteArray hmm = QFile::encodeName(paths.acoustic);
    const QByteArray dictName = QFile::encodeName(dict.fileName());
    cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                   dictName.constData(), nullptr);
    if (config)
        ps_ = ps_init(config);
    cmd_ln_free_r(config);
    if (!ps_)
        return;
    const QString g = QStringLiteral("#JSGF V1.0;\ngrammar plain;\npublic <said> = %1;")
                          .arg(alternatives.join(QStringLiteral(" | ")));
    ps_set_jsgf_string(ps_, "plain", g.toUtf8().constData());
    ps_set_search(ps_, "plain");
}

PlainGrammar::~PlainGrammar()
{
    if (ps_)
        ps_free(ps_);
}

int PlainGrammar::decode(const int16_t *pcm, size_t count, double *cpuMs)
{
    const CNumbers cNumbers;
    const double t0 = threadCpuMs();
    int found = -1;
    if (ps_) {
        ps_start_stream(ps_);
        ps_start_utt(ps_);
        ps_process_raw(ps_, pcm, count, FALSE, TRUE);
        ps_end_utt(ps_);
        int32 best = 0;
        const char *hyp = ps_get_hyp(ps_, &best);
        const QString heard = hyp ? QString::fromUtf8(hyp).simplified() : QString();
        if (!heard.isEmpty())
            found = int(spoken_.indexOf(heard));
    }
    if (cpuMs)
        *cpuMs = threadCpuMs() - t0;
    return found;
}

}  // namespace listen
