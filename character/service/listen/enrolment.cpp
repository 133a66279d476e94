/*
 * Adapts the acoustic model to one voice and stores the result. Recordings are first checked one
 * by one (refusalOf). adaptToVoice writes them to a temporary folder, runs the sphinxtrain tools
 * in order to get an MLLR transform, validates it, and decodes each recording again through the
 * adapted model to set a score cut per command. A VoiceProfile is that transform plus the cuts;
 * profileText and parseProfile turn it into text and back, and the save, load and forget functions
 * keep it in the data folder. VoiceTrainer runs the checks and the adaptation on a worker thread,
 * reporting progress and then a single finished signal.
 */
#include "character/service/listen/enrolment.h"

#include "base/guardar.h"
#include "base/motivos.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/cnumbers.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/lexicon.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QThread>
#include <QTemporaryDir>
#include <QtEndian>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace listen {

namespace {

// A transform file larger than a whole profile may be is refused before it is read.
constexpr qint64 kMaxTransformBytes = kMaxProfileBytes;
// parseProfile refuses a profile with more cut lines than this.
constexpr int kMaxCuts = 64;
// A command's cut for the voice: this share of its lowest recording's score,
// less a margin (bench/listen, BENCH_LISTEN_ONLY=enrolment: see
// docs/listening.md). The voice's other recordings, at other paces and
// pitches, score lower than those it was taught with.
constexpr double kCutFraction = 0.4;
// Example: a lowest score of -20 gives 0.4 · -20 - 1.2 = -9.2, before the clamp to the allowed
// range.
constexpr double kCutMargin = 1.2;
// adaptToVoice accepts between 1 and this many recordings.
constexpr int kMaxSamples = 200;
constexpr int kStreams = 3, kVectorLength = 13;    // the model's 1s_c_d_dd, svspec 0-12/13-25/26-38
// A larger sendump is refused before readAll.
constexpr qint64 kMaxSendumpBytes = 64 * 1024 * 1024;
// The profile's name inside the data folder.
const QString kFile = QStringLiteral("voz.mllr");

// Runs one of the tools to its end within a minute; empty, or why it failed.
QString runTool(const QString &program, const QStringList &args, const QString &logFile)
{
    // Checked first so that a missing tool gives a message naming the packages rather than a start
    // failure.
    if (!QFileInfo(program).isExecutable())
        return QStringLiteral("Falta %1 (paquetes sphinxtrain, sphinxbase-utils y pocketsphinx)").arg(program);
    QProcess p;
    // The tools read and write numbers with the C library: the C locale's,
    // whatever the user's (a decimal comma would garble what they hand on).
    p.setProcessEnvironment(cLocaleEnvironment());
    // Every tool appends to the same log; the step after bw counts skipped utterances in it.
    p.setStandardOutputFile(logFile, QIODevice::Append);
    p.setStandardErrorFile(logFile, QIODevice::Append);
    p.start(program, args);
    // Ten seconds to start and a minute to finish; a tool still running is killed and waited for
    // before the error returns.
    if (!p.waitForStarted(10000))
        return QStringLiteral("No se pudo ejecutar %1").arg(program);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        return QStringLiteral("%1 tardó más de un minuto").arg(QFileInfo(program).fileName());
    }
    // A crash counts as failure as well as a non-zero exit code.
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return QStringLiteral("%1 falló (código %2)").arg(QFileInfo(program).fileName()).arg(p.exitCode());
    return {};
}

// The first directory holding an executable of that name wins; with none, the sphinxtrain path is
// returned, so runTool's message names it.
QString toolPath(const char *name)
{
    for (const QString &dir : {QStringLiteral("/usr/lib/sphinxtrain"), QStringLiteral("/usr/bin")}) {
        const QString p = dir + u'/' + QLatin1String(name);
        if (QFileInfo(p).isExecutable())
            return p;
    }
    return QStringLiteral("/usr/lib/sphinxtrain/") + QLatin1String(name);
}

}  // namespace

// Checks run from cheapest to dearest and the first failure is the answer: length, clipping,
// loudness, whether the cutter finds an utterance, then the recognizer. An empty string means the
// recording is accepted.
QString refusalOf(const EnrolmentSample &sample, Recognizer *recognizer)
{
    const size_t n = sample.pcm.size();
    if (n < size_t(kUtteranceMinSamples))
        return QStringLiteral("La grabación es demasiado corta");
    // Four seconds at kRate is 64000 samples.
    if (n > size_t(kRate) * 4)
        return QStringLiteral("La grabación es demasiado larga: di solo la orden");
    size_t clipped = 0;
    double energy = 0;
    for (int16_t v : sample.pcm) {
        clipped += v >= 32700 || v <= -32700;
        energy += double(v) * v;
    }
    // More than one sample in a thousand near full scale is clipping: of 16000 samples, 17 is
    // refused and 16 is not.
    if (clipped * 1000 > n)
        return QStringLiteral("El sonido llega saturado: habla más bajo o aleja el micrófono");
    // RMS level in 16-bit units.
    if (std::sqrt(energy / double(n)) < 30)
        return QStringLiteral("No se oye nada");
    std::vector<std::vector<int16_t>> found;
    UtteranceCutter cutter;
    cutter.onUtterance = [&](std::vector<int16_t> u) { found.push_back(std::move(u)); };
    // flush delivers an utterance still open at the end; the cutter itself drops bursts under
    // kMinSpeechFrames loud frames and talk past kMaxFrames, so found can stay empty.
    cutter.feed(sample.pcm.data(), sample.pcm.size());
    cutter.flush();
    if (found.empty())
        return QStringLiteral("No se oye ninguna palabra");
    // With no recognizer only the signal checks run.
    if (recognizer) {
        // A word that is not among the commands gives -1, which skips the mismatch check.
        const int want = int(recognizer->commands().indexOf(sample.word));
        const Decision d = recognizer->decide(sample.pcm);
        if (!d.voice)
            return QStringLiteral("Suena a un pitido, no a una voz");
        if (d.candidate < 0)
            return QStringLiteral("No se reconoce ninguna orden");
        if (want >= 0 && d.candidate != want)
            return QStringLiteral("Se oyó «%1», no «%2»").arg(recognizer->commands().at(d.candidate), sample.word);
    }
    return {};
}

// Expands a sendump's byte-coded mixture weights into a mixture_weights file of floats for bw. The
// header is read first for the counts, then the bytes are turned into weights and reordered.
bool writeMixtureWeights(const QString &sendump, const QString &out, QString *error)
{
    QFile in(sendump);
    if (!in.open(QIODevice::ReadOnly) || in.size() > kMaxSendumpBytes) {
        *error = QStringLiteral("No se puede leer %1").arg(sendump);
        return false;
    }
    const QByteArray all = in.readAll();
    qsizetype at = 0;
    bool swap = false;
    // Reads one 32-bit word at the cursor, byte-swapped once swap is set; false at the end of the
    // data.
    auto readInt = [&](quint32 *v) {
        if (at + 4 > all.size())
            return false;
        quint32 x;
        std::memcpy(&x, all.constData() + at, 4);
        at += 4;
        *v = swap ? qFromBigEndian(x) : x;
        return true;
    };
    // A header of strings, each after its length; a length of 0 ends it.
    quint32 len = 0;
    if (!readInt(&len))
        return *error = QStringLiteral("sendump vacío"), false;
    // A first length above 65536 is taken to mean the file is in the other byte order, and from
    // then on words are read as big-endian.
    if (len > 65536) {
        swap = true;
        len = qFromBigEndian(len);
    }
    long features = 0, clusters = 0, mixtures = 0, models = 0;
    int shift = 10;
    // Each header string's length includes a final terminator byte, which chopped(1) drops; only
    // "name value" pairs with known names are kept, and more than 1000 strings is refused.
    for (int strings = 0; len != 0; ++strings) {
        if (len > 65536 || at + qsizetype(len) > all.size() || strings > 1000)
            return *error = QStringLiteral("Cabecera de sendump no válida"), false;
        const QByteArray s = all.mid(at, qsizetype(len)).chopped(1);
        at += qsizetype(len);
        const QList<QByteArray> f = s.split(' ');
        if (f.size() == 2) {
            if (f[0] == "feature_count") features = f[1].toLong();
            else if (f[0] == "cluster_count") clusters = f[1].toLong();
            else if (f[0] == "mixw_shift") shift = f[1].toInt();
            else if (f[0] == "mixture_count") mixtures = f[1].toLong();
            else if (f[0] == "model_count") models = f[1].toLong();
        }
        if (!readInt(&len))
            return *error = QStringLiteral("Cabecera de sendump cortada"), false;
    }
    // Without cluster_count, two words follow the header with the codeword and senone counts.
    if (clusters == 0) {
        quint32 a = 0, b = 0;
        if (!readInt(&a) || !readInt(&b))
            return *error = QStringLiteral("sendump cortado"), false;
        models = a;     // codewords (Gaussians per codebook)
        mixtures = b;   // senones
    }
    // The counts must be in range and the remaining bytes must hold one byte per feature, codeword
    // and senone; clustered files are refused.
    if (clusters != 0 || features <= 0 || features > 8 || models <= 0 || models > 4096 || mixtures <= 0
        || mixtures > 200000 || shift < 0 || shift > 16
        || all.size() - at < qsizetype(features * models * mixtures))
        return *error = QStringLiteral("sendump de un formato que no se conoce"), false;
    // Weight = 1.0001^-(byte << shift), stored per feature and codeword for
    // every senone; written per senone, feature and codeword.
    std::array<float, 256> table{};
    // With shift 10, byte 0 gives weight 1.0 and byte 1 gives 1.0001^-1024 ≈ 0.903.
    for (int b = 0; b < 256; ++b)
        table[size_t(b)] = float(std::pow(1.0001, -double(b << shift)));
    const size_t total = size_t(features * models * mixtures);
    std::vector<float> w(total);
    const auto *bytes = reinterpret_cast<const unsigned char *>(all.constData() + at);
    for (long f = 0; f < features; ++f)
        for (long m = 0; m < models; ++m) {
            // The source is one row of senones per feature and codeword; each weight goes to the
            // position for its senone, then feature, then codeword.
            const unsigned char *row = bytes + (f * models + m) * mixtures;
            for (long s = 0; s < mixtures; ++s)
                w[size_t((s * features + f) * models + m)] = table[row[s]];
        }
    QByteArray file("s3\nversion 1.0\n");
    const qsizetype pad = (file.size() + 7) & 3;
    if (pad)
        file += QByteArray(4 - pad, ' ');
    file += "endhdr\n";
    auto put = [&](quint32 v) { file.append(reinterpret_cast<const char *>(&v), 4); };
    // This word and the counts after it are written in the machine's own byte order, as are the
    // floats.
    put(0x11223344);
    put(quint32(mixtures));
    put(quint32(features));
    put(quint32(models));
    // The total float count precedes the floats.
    put(quint32(total));
    file.append(reinterpret_cast<const char *>(w.data()), qsizetype(total * sizeof(float)));
    QFile o(out);
    // An open failure, a short write or a failed flush all count as not written.
    if (!o.open(QIODevice::WriteOnly) || o.write(file) != file.size() || !o.flush()) {
        *error = QStringLiteral("No se puede escribir %1").arg(out);
        return false;
    }
    return true;
}

namespace {

// The recordings as the training tools read them: a WAV file each, their
// list and what each one says. Why not, or empty.
QString escribirentrada(const QTemporaryDir &dir, const QList<EnrolmentSample> &samples)
{
    // Each recording becomes uN.wav at kRate; fileids lists the ids and transcription holds "<s>
    // word </s> (uN)" per line. Words must be only a to z once lowered: "Abre" becomes "abre",
    // while "ábrelo" or two words are refused.
    QByteArray fileids, transcription;
    for (qsizetype i = 0; i < samples.size(); ++i) {
        const QString word = samples.at(i).word.toLower();
        if (word.isEmpty() || !std::all_of(word.begin(), word.end(), [](QChar c) { return c >= u'a' && c <= u'z'; }))
            return QStringLiteral("«%1» no es una orden que se pueda aprender").arg(samples.at(i).word);
        const QByteArray id = "u" + QByteArray::number(i);
        if (!writeWav(dir.filePath(QString::fromLatin1(id) + QStringLiteral(".wav")), samples.at(i).pcm, kRate))
            return QStringLiteral("No se puede escribir en la carpeta temporal");
        fileids += id + '\n';
        transcription += "<s> " + word.toLatin1() + " </s> (" + id + ")\n";
    }
    auto writeText = [&](const QString &name, const QByteArray &text) {
        QFile f(dir.filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(text) == text.size() && f.flush();
    };
    if (!writeText(QStringLiteral("fileids"), fileids) || !writeText(QStringLiteral("transcription"), transcription))
        return QStringLiteral("No se puede escribir en la carpeta temporal");
    return {};
}

// The training tools, each after the one before; stops at the first that
// fails or when step says to. Why it stopped, or empty.
QString ejecutarpasos(const QTemporaryDir &dir, const QList<EnrolmentSample> &samples, const ModelPaths &model,
                      const std::function<bool(int)> &step)
{
    // All tool output goes to tools.log in the temporary folder, which disappears with it.
    const QString log = dir.filePath(QStringLiteral("tools.log"));
    const QString hmm = model.acoustic;
    auto inModel = [&](const char *name) { return hmm + u'/' + QLatin1String(name); };
    auto here = [&](const char *name) { return dir.filePath(QLatin1String(name)); };
    // pct is the progress reported before the step runs.
    struct Step {
        int pct;
        std::function<QString()> run;
    };
    const QList<Step> steps{
        {5, [&] {
             // Features from the WAV files into .mfc files in the same folder, with the model's
             // own feat.params.
             return runTool(toolPath("sphinx_fe"),
                            {QStringLiteral("-argfile"), inModel("feat.params"), QStringLiteral("-samprate"),
                             QString::number(kRate), QStringLiteral("-c"), here("fileids"), QStringLiteral("-di"),
                             dir.path(), QStringLiteral("-do"), dir.path(), QStringLiteral("-ei"),
                             QStringLiteral("wav"), QStringLiteral("-eo"), QStringLiteral("mfc"),
                             QStringLiteral("-mswav"), QStringLiteral("yes")},
                            log);
         }},
        {20, [&] {
             // bw reads the model definition as text, so the installed mdef is converted first.
             return runTool(toolPath("pocketsphinx_mdef_convert"),
                            {QStringLiteral("-text"), inModel("mdef"), here("mdef.txt")}, log);
         }},
        {35, [&] {
             QString why;
             return writeMixtureWeights(inModel("sendump"), here("mixture_weights"), &why) ? QString() : why;
         }},
        {45, [&] {
             // bw gathers alignment statistics into the folder, starting from the installed means,
             // variances and transitions with the mixture weights just written.
             return runTool(toolPath("bw"),
                            {QStringLiteral("-moddeffn"), here("mdef.txt"), QStringLiteral("-meanfn"),
                             inModel("means"), QStringLiteral("-varfn"), inModel("variances"),
                             QStringLiteral("-mixwfn"), here("mixture_weights"), QStringLiteral("-tmatfn"),
                             inModel("transition_matrices"), QStringLiteral("-ts2cbfn"), QStringLiteral(".ptm."),
                             QStringLiteral("-feat"), QStringLiteral("1s_c_d_dd"), QStringLiteral("-svspec"),
                             QStringLiteral("0-12/13-25/26-38"), QStringLiteral("-cmn"), QStringLiteral("batch"),
                             QStringLiteral("-agc"), QStringLiteral("none"), QStringLiteral("-dictfn"),
                             model.dictionary, QStringLiteral("-fdictfn"), inModel("noisedict"), QStringLiteral("-ctlfn"), here("fileids"), QStringLiteral("-cepdir"),
                             dir.path(), QStringLiteral("-lsnfn"), here("transcription"), QStringLiteral("-accumdir"),
                             dir.path()},
                            log);
         }},
        {80, [&] {
             // bw skips an utterance it cannot align with its words; with none
             // left the transform would change nothing.
             QFile f(log);
             // The log also holds the earlier tools' output; with 5 recordings and 5 "Skipped
             // utterance" lines the adaptation stops here.
             const QByteArray text = f.open(QIODevice::ReadOnly) ? f.read(16 * 1024 * 1024) : QByteArray();
             const qsizetype skipped = text.count("Skipped utterance");
             return skipped >= samples.size()
                        ? QStringLiteral("Ninguna grabación se pudo alinear con sus palabras")
                        : QString();
         }},
        {85, [&] {
             // mllr_solve turns the statistics bw left into mllr_matrix.
             return runTool(toolPath("mllr_solve"),
                            {QStringLiteral("-meanfn"), inModel("means"), QStringLiteral("-varfn"),
                             inModel("variances"), QStringLiteral("-outmllrfn"), here("mllr_matrix"),
                             QStringLiteral("-accumdir"), dir.path()},
                            log);
         }},
    };
    // Cancelling is honoured between tools, not during one, so it can take up to a running tool's
    // minute.
    for (const Step &s : steps) {
        if (!step(s.pct))
            return QStringLiteral("Cancelado");
        if (const QString why = s.run(); !why.isEmpty())
            return why;
    }
    return {};
}

// The recordings heard again through the model adapted by transform: where
// this voice's commands score now sets each one's cut. Why not, or empty.
QString medircortes(Adaptation &r, const QList<EnrolmentSample> &samples, const ModelPaths &model,
                    const QString &transform)
{
    // The recognizer is built with the new transform file, which must still exist at this point.
    ModelPaths adapted = model;
    adapted.mllr = transform;
    Recognizer rec(adapted);
    if (!rec.ready())
        return rec.error();
    // The commands are the recordings' distinct words in first-seen order, so want is the index a
    // right answer has.
    QStringList words;
    for (const EnrolmentSample &s : samples)
        if (!words.contains(s.word))
            words.append(s.word);
    rec.setCommands(words);
    QHash<QString, QList<double>> scores;
    for (const EnrolmentSample &s : samples) {
        const Decision d = rec.decide(s.pcm);
        // Every recording's decision is kept, in recording order.
        r.heard.append(d);
        const int want = int(words.indexOf(s.word));
        // One heard as another command, or as no voice, counts as low as
        // can be named: the cut must not rise past the voice's own words.
        scores[Lexicon::normalise(s.word)].append(d.candidate == want && d.voice ? d.score : namingScore());
    }
    r.profile.cuts = cutsFromScores(scores);
    return {};
}

}  // namespace

// Progress runs 5, 20, 35, 45, 80, 85 through the tools, then 90 and 100; a false return from
// cancelled stops at the next step. On any error the returned profile has no transform.
Adaptation adaptToVoice(const QList<EnrolmentSample> &samples, const ModelPaths &model,
                        const std::function<void(int)> &progress, const std::function<bool()> &cancelled)
{
    Adaptation r;
    QElapsedTimer clock;
    clock.start();
    auto step = [&](int pct) {
        if (progress)
            progress(pct);
        return !(cancelled && cancelled());
    };
    if (samples.isEmpty() || samples.size() > kMaxSamples) {
        r.error = QStringLiteral("Hacen falta entre 1 y %1 grabaciones").arg(kMaxSamples);
        return r;
    }
    // The folder and everything in it are removed when dir goes out of scope.
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/brunavelo-voz-XXXXXX"));
    if (!dir.isValid()) {
        r.error = QStringLiteral("No se puede crear una carpeta temporal");
        return r;
    }
    // The tools run only when the input was written.
    r.error = escribirentrada(dir, samples);
    if (r.error.isEmpty())
        r.error = ejecutarpasos(dir, samples, model, step);
    if (!r.error.isEmpty())
        return r;
    QFile out(dir.filePath(QStringLiteral("mllr_matrix")));
    // A missing or oversized matrix is reported as mllr_solve leaving none.
    if (!out.open(QIODevice::ReadOnly) || out.size() > kMaxTransformBytes) {
        r.error = QStringLiteral("mllr_solve no dejó una transformación");
        return r;
    }
    r.profile.transform = out.readAll();
    if (!isValidTransform(r.profile.transform)) {
        r.error = QStringLiteral("La transformación obtenida no es válida");
        r.profile.transform.clear();
        return r;
    }
    // A cancelled or failed cut measurement clears the transform, so no half-made profile is
    // returned.
    if (!step(90))
        r.error = QStringLiteral("Cancelado");
    else
        r.error = medircortes(r, samples, model, out.fileName());
    if (!r.error.isEmpty()) {
        r.profile.transform.clear();
        return r;
    }
    step(100);
    r.seconds = double(clock.elapsed()) / 1000.0;
    return r;
}

namespace {

// The transform's numbers, in the order pocketsphinx reads them (per stream:
// A row by row, b, the variances' scale); false when text is not one class
// of three streams of 13, with counts written as whole numbers and every
// value a number written the C way ("0.98", never "0,98") that the decoder's
// single precision holds within kMaxTransformValue.
bool readTransform(const QByteArray &text, std::vector<double> *values)
{
    // The tokens must be 1, kStreams, then per stream 13 and 13·13 + 2·13 = 195 values: 590 tokens
    // in all, with nothing after them.
    if (text.isEmpty() || text.size() > kMaxTransformBytes)
        return false;
    const QList<QByteArray> tokens = text.simplified().split(' ');
    qsizetype at = 0;
    // Reads the next token as a whole number and checks it equals want.
    auto count = [&](int want) {
        bool ok = false;
        return at < tokens.size() && tokens.at(at++).toInt(&ok) == want && ok;
    };
    if (!count(1) || !count(kStreams))
        return false;
    std::vector<double> v;
    v.reserve(size_t(kStreams * (kVectorLength * kVectorLength + 2 * kVectorLength)));
    for (int s = 0; s < kStreams; ++s) {
        if (!count(kVectorLength))
            return false;
        for (int i = 0; i < kVectorLength * kVectorLength + 2 * kVectorLength; ++i) {
            if (at >= tokens.size())
                return false;
            bool ok = false;
            const double x = tokens.at(at++).toDouble(&ok);   // the C way, whatever the locale
            if (!ok || !std::isfinite(x) || std::abs(x) > kMaxTransformValue)
                return false;
            v.push_back(x);
        }
    }
    if (at != tokens.size())
        return false;
    if (values)
        *values = std::move(v);
    return true;
}

}  // namespace

bool isValidTransform(const QByteArray &text) { return readTransform(text, nullptr); }

// Empty when the text fails readTransform; otherwise each stream is written as 13 and 15 rows of
// 13 values (13 of A, then b, then the variance scale) with 9 significant digits.
QByteArray transformForDecoder(const QByteArray &text)
{
    std::vector<double> v;
    if (!readTransform(text, &v))
        return {};
    // Written anew, each number the C way (QByteArray::number ignores the
    // locale), so that what the decoder reads is what was checked.
    QByteArray out = "1\n" + QByteArray::number(kStreams) + '\n';
    size_t at = 0;
    for (int s = 0; s < kStreams; ++s) {
        out += QByteArray::number(kVectorLength) + '\n';
        for (int row = 0; row < kVectorLength + 2; ++row) {
            for (int c = 0; c < kVectorLength; ++c)
                out += QByteArray::number(v[at++], 'g', 9) + ' ';
            out += '\n';
        }
    }
    return out;
}

// Each word's cut comes from its lowest score: scores -20 and -8 give 0.4 · -20 - 1.2 = -9.2, then
// clamped to [-kMaxCutDrop, kMaxCutRaise]. A word with no scores gets no cut.
QHash<QString, double> cutsFromScores(const QHash<QString, QList<double>> &scores)
{
    QHash<QString, double> cuts;
    for (auto w = scores.cbegin(); w != scores.cend(); ++w) {
        if (w.value().isEmpty())
            continue;
        QList<double> v = w.value();
        std::sort(v.begin(), v.end());
        const double lowest = v.first();
        cuts.insert(w.key(), std::clamp(kCutFraction * lowest - kCutMargin, -kMaxCutDrop, kMaxCutRaise));
    }
    return cuts;
}

// The transform ends in a newline; any cuts follow a "cuts" line as "value word" lines sorted by
// word, values with 6 significant digits, so parseProfile finds "\ncuts\n".
QByteArray profileText(const VoiceProfile &profile)
{
    QByteArray text = profile.transform;
    if (!text.endsWith('\n'))
        text += '\n';
    if (profile.cuts.isEmpty())
        return text;
    text += "cuts\n";
    QStringList words = profile.cuts.keys();
    words.sort();
    for (const QString &w : words)
        text += QByteArray::number(profile.cuts.value(w), 'g', 6) + ' ' + w.toUtf8() + '\n';
    return text;
}

// The transform is the text up to and including the newline before "cuts". A cut line is refused
// for a bad or out-of-range number, an empty word, a word that normalising would change, a repeat
// or more than kMaxCuts; on refusal profile is left as it was.
bool parseProfile(const QByteArray &text, VoiceProfile *profile)
{
    if (text.size() > kMaxProfileBytes)
        return false;
    VoiceProfile p;
    const qsizetype marker = text.indexOf("\ncuts\n");
    p.transform = marker < 0 ? text : text.left(marker + 1);
    if (!isValidTransform(p.transform))
        return false;
    if (marker >= 0) {
        const QList<QByteArray> lines = text.mid(marker + 6).split('\n');
        for (const QByteArray &raw : lines) {
            const QByteArray line = raw.trimmed();
            if (line.isEmpty())
                continue;
            const qsizetype space = line.indexOf(' ');
            bool ok = false;
            // A line with no space, or starting with one, leaves ok false and is refused.
            const double cut = space > 0 ? line.left(space).toDouble(&ok) : 0;
            const QString word = QString::fromUtf8(line.mid(space + 1)).simplified();
            if (!ok || !std::isfinite(cut) || cut < -kMaxCutDrop || cut > kMaxCutRaise || word.isEmpty()
                || word != Lexicon::normalise(word) || p.cuts.contains(word) || p.cuts.size() >= kMaxCuts)
                return false;
            p.cuts.insert(word, cut);
        }
    }
    *profile = std::move(p);
    return true;
}

QString enrolmentFile(const QString &dataFolder) { return QDir(dataFolder).filePath(kFile); }

bool saveEnrolment(const QString &dataFolder, const VoiceProfile &profile, QString *error)
{
    // The text is parsed back before it is written, so a saved file passes the same checks
    // loadEnrolment applies.
    const QByteArray text = profileText(profile);
    VoiceProfile back;
    if (!parseProfile(text, &back)) {
        *error = QStringLiteral("La adaptación a tu voz no es válida");
        return false;
    }
    if (!QDir().mkpath(dataFolder)) {
        *error = QStringLiteral("No se puede crear la carpeta %1").arg(dataFolder);
        return false;
    }
    return guardarentero(enrolmentFile(dataFolder), text, error);
}

QString unusableEnrolmentMessage(const QString &file)
{
    return QStringLiteral("El entrenamiento de tu voz guardado (%1) no se puede leer: se escucha sin él. "
                          "Entrena tu voz de nuevo o usa «Olvidar mi voz».")
        .arg(file);
}

// No file gives neither file nor message; an unreadable, oversized or invalid one gives a message
// and no file; only a valid one sets file.
StoredEnrolment loadEnrolment(const QString &dataFolder)
{
    StoredEnrolment s;
    QFile f(enrolmentFile(dataFolder));
    if (!f.exists())
        return s;
    VoiceProfile profile;
    // At most one byte past the limit is read, after the size check.
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxProfileBytes || !parseProfile(f.read(kMaxProfileBytes + 1), &profile)) {
        s.message = unusableEnrolmentMessage(f.fileName());
        return s;
    }
    s.file = f.fileName();
    return s;
}

bool forgetEnrolment(const QString &dataFolder, QString *error)
{
    QFile f(enrolmentFile(dataFolder));
    // A file that does not exist counts as forgotten.
    if (!f.exists() || f.remove())
        return true;
    *error = motivofichero(f);
    return false;
}

VoiceTrainer::VoiceTrainer(QObject *parent) : QObject(parent) {}

// The refusal loop and adaptToVoice's steps watch cancelled_, but a tool already running is waited
// for, up to its minute.
VoiceTrainer::~VoiceTrainer()
{
    cancelled_ = true;
    if (thread_)
        thread_->wait();
}

// Ignored while a training thread exists; samples and the folder are copied into the thread.
void VoiceTrainer::start(const QList<EnrolmentSample> &samples, const QString &dataFolder)
{
    if (thread_)
        return;
    cancelled_ = false;
    thread_ = QThread::create([this, samples, dataFolder] {
        QString error, file;
        int refused = -1;
        double seconds = 0;
        {
            // Each recording heard as the program hears it: another word is not learnt.
            QStringList words;
            for (const EnrolmentSample &s : samples)
                if (!words.contains(s.word))
                    words.append(s.word);
            // If the recognizer is not ready, refusalOf runs only its signal checks.
            Recognizer rec;
            if (rec.ready())
                rec.setCommands(words);
            // Stops at the first refused recording, whose index becomes refused.
            for (qsizetype i = 0; i < samples.size() && error.isEmpty() && !cancelled_; ++i) {
                const QString why = refusalOf(samples.at(i), rec.ready() ? &rec : nullptr);
                if (!why.isEmpty()) {
                    error = QStringLiteral("«%1»: %2").arg(samples.at(i).word, why);
                    refused = int(i);
                }
                // The checks fill 0 to 5: with 4 recordings, 1, 2, 3 and 5; adaptToVoice's 0 to
                // 100 then maps to 5 to 95.
                emit progress(int(5 * (i + 1) / samples.size()));
            }
        }
        if (error.isEmpty()) {
            const Adaptation a = adaptToVoice(
                samples, ModelPaths::installed(), [this](int p) { emit progress(5 + p * 90 / 100); },
                [this] { return cancelled_.load(); });
            error = a.error;
            seconds = a.seconds;
            if (error.isEmpty() && saveEnrolment(dataFolder, a.profile, &error))
                file = enrolmentFile(dataFolder);
        }
        emit progress(100);
        // Written on the worker thread; the finished handler reads it after the thread has ended.
        result_ = {error, refused, file, seconds};
    });
    thread_->setParent(this);
    // Told once the thread is over, so that a window answering it may start again.
    connect(thread_, &QThread::finished, this, [this] {
        thread_->deleteLater();
        // Cleared before finished is emitted, so a handler may call start again at once.
        thread_ = nullptr;
        const Result r = result_;
        emit finished(r.error, r.refused, r.file, r.seconds);
    });
    thread_->start();
}

}  // namespace listen
