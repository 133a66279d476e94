// The recogniser on espeak-ng recordings: the seven command words in eight
// voices (two held out of all tuning) at three paces, near misses, "Our",
// unrelated words and noises, all through brunavelo-escucha. Prints each
// figure beside pocketsphinx's plain grammar decode of the same audio.
// Last, what the acoustic model itself can tell apart: the commands and the
// near misses decoded in one grammar, no rejection.
#include "bench/listen/oracle.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/recognizer.h"
#include "tests/listen/corpus.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <limits>
#include <cstdio>

namespace {

struct Count {
    int n = 0, ours = 0, plain = 0;
    void add(bool mine, bool theirs) { ++n; ours += mine; plain += theirs; }
};

double pct(int a, int n) { return n ? 100.0 * a / n : 0.0; }

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(q * double(v.size())))];
}

void line(const char *figure, double mine, const char *unit, const char *base, double theirs)
{
    const QString ratio = theirs > 0 ? QString::number(mine / theirs, 'f', 2) : QStringLiteral("n/a");
    std::printf("%s: %.1f %s | baseline %s: %.1f %s | ratio %s\n", figure, mine, unit, base, theirs, unit,
                qPrintable(ratio));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QList<corpus::Item> items = corpus::write(QStringLiteral("bench"), dir.path());
    QStringList args{QStringLiteral("--tiempos")};
    QHash<QString, corpus::Item> byPath;
    for (const corpus::Item &it : items) {
        const QString p = QDir(dir.path()).filePath(it.file);
        args.append(p);
        byPath.insert(p, it);
    }
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/brunavelo-escucha"), args);
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
        std::fprintf(stderr, "brunavelo-escucha failed: %s\n", tool.readAllStandardError().constData());
        return 1;
    }
    const QStringList heldOut = corpus::heldOutVoices();
    Count right, rightTuned, rightHeld, wrong, near, nearHeld, our;
    std::vector<double> decide, plainMs;
    QTextStream lines(tool.readAllStandardOutput());
    const QHash<QString, QString> names{{QStringLiteral("Maximize"), QStringLiteral("MAXIMIZA")},
                                        {QStringLiteral("Clipboard"), QStringLiteral("PORTAPAPEL")},
                                        {QStringLiteral("Today"), QStringLiteral("TAREASHOY")},
                                        {QStringLiteral("Hour"), QStringLiteral("HORA")},
                                        {QStringLiteral("Day"), QStringLiteral("DIA")},
                                        {QStringLiteral("Mail"), QStringLiteral("CORREO")},
                                        {QStringLiteral("Goodbye"), QStringLiteral("ADIOS")}};
    while (!lines.atEnd()) {
        const QStringList f = lines.readLine().split(u'\t');
        if (f.size() < 7 || !byPath.contains(f.at(0)))
            continue;
        const corpus::Item &it = byPath.value(f.at(0));
        // What the host would act on: a name with a confidence above -90.
        const QString acted = !f.at(1).isEmpty() && f.at(3).toInt() > -90 ? f.at(1) : QString();
        const QString plain = f.at(6);
        if (f.at(4).toDouble() > 0) {
            decide.push_back(f.at(4).toDouble());
            plainMs.push_back(f.at(5).toDouble());
        }
        const bool held = heldOut.contains(it.voice);
        if (it.kind == u"command") {
            const QString want = names.value(it.word);
            right.add(acted == want, plain == want);
            (held ? rightHeld : rightTuned).add(acted == want, plain == want);
        } else if (it.kind == u"near") {
            (held ? nearHeld : near).add(!acted.isEmpty(), !plain.isEmpty());
        } else if (it.kind == u"our") {
            our.add(!acted.isEmpty(), !plain.isEmpty());
        } else {
            wrong.add(!acted.isEmpty(), !plain.isEmpty());
        }
    }
    const char *base = "plain grammar decode";
    line("commands right, all voices", pct(right.ours, right.n), "%", base, pct(right.plain, right.n));
    line("commands right, tuning voices", pct(rightTuned.ours, rightTuned.n), "%", base,
         pct(rightTuned.plain, rightTuned.n));
    line("commands right, held-out voices", pct(rightHeld.ours, rightHeld.n), "%", base,
         pct(rightHeld.plain, rightHeld.n));
    line("unrelated words and noise accepted", pct(wrong.ours, wrong.n), "%", base, pct(wrong.plain, wrong.n));
    line("near misses accepted, tuning voices", pct(near.ours, near.n), "%", base, pct(near.plain, near.n));
    line("near misses accepted, held-out voices", pct(nearHeld.ours, nearHeld.n), "%", base,
         pct(nearHeld.plain, nearHeld.n));
    line("\"Our\" taken for a command", pct(our.ours, our.n), "%", base, pct(our.plain, our.n));
    line("decision CPU after the utterance, median", quantile(decide, 0.5), "ms", base, quantile(plainMs, 0.5));
    line("decision CPU after the utterance, 95th percentile", quantile(decide, 0.95), "ms", base,
         quantile(plainMs, 0.95));
    // The acoustic model alone, every command and near miss a word of one
    // grammar: how often each recording is named as what was said.
    const QStringList closed = corpus::commandWords() + corpus::nearMisses();
    listen::PlainGrammar both(closed);
    listen::PlainGrammar commandsOnly(corpus::commandWords());
    Count ownName, ownNameNear;
    std::vector<std::vector<int16_t>> clips;
    QList<corpus::Item> clipItems;
    for (const corpus::Item &it : items) {
        if (it.kind != u"command" && it.kind != u"near")
            continue;
        const listen::Sound s = listen::readWav(QDir(dir.path()).filePath(it.file));
        const std::vector<int16_t> &pcm = clips.emplace_back(listen::toDecoderPcm(s));
        clipItems.append(it);
        const int heard = both.decode(pcm.data(), pcm.size());
        const bool named = heard >= 0 && closed.at(heard) == it.word;
        if (it.kind == u"command") {
            const int alone = commandsOnly.decode(pcm.data(), pcm.size());
            ownName.add(named, alone >= 0 && corpus::commandWords().at(alone) == it.word);
        } else {
            ownNameNear.add(named, false);
        }
    }
    line("commands named right among commands and near misses, no rejection", pct(ownName.ours, ownName.n), "%",
         "the commands alone", pct(ownName.plain, ownName.n));
    line("near misses named as themselves among commands and near misses, no rejection",
         pct(ownNameNear.ours, ownNameNear.n), "%", "commands named right among commands and near misses",
         pct(ownName.ours, ownName.n));
    // Each word fitted alone: a command's margin is its score less the best
    // of every other word's, commands and near misses alike. The cut keeps
    // 98 % of the commands; a near miss is taken when some command's margin
    // on it reaches the cut.
    const listen::ModelPaths model = listen::ModelPaths::installed();
    const auto scores = oracle::wordScores(model.acoustic, model.dictionary, closed, clips);
    auto margin = [&](size_t clip, int word) {
        long best = std::numeric_limits<long>::min();
        for (int k = 0; k < closed.size(); ++k)
            if (k != word)
                best = std::max(best, scores[clip][size_t(k)]);
        return double(scores[clip][size_t(word)]) - double(best);
    };
    std::vector<double> commandMargins, nearMargins;
    for (size_t i = 0; i < clips.size(); ++i) {
        if (clipItems.at(qsizetype(i)).kind == u"command") {
            commandMargins.push_back(margin(i, int(closed.indexOf(clipItems.at(qsizetype(i)).word))));
        } else {
            double best = -std::numeric_limits<double>::infinity();
            for (int c = 0; c < corpus::commandWords().size(); ++c)
                best = std::max(best, margin(i, c));
            nearMargins.push_back(best);
        }
    }
    const double cut = quantile(commandMargins, 0.02);
    const auto taken = std::count_if(nearMargins.begin(), nearMargins.end(), [&](double m) { return m >= cut; });
    line("near misses taken at 98 % of commands kept, best margin of the acoustic model told the near misses",
         pct(int(taken), int(nearMargins.size())), "%", "our rejection, all voices",
         pct(near.ours + nearHeld.ours, near.n + nearHeld.n));
    std::printf("recordings: %d commands, %d near misses, %d \"Our\", %d unrelated words and noises\n",
                right.n, near.n + nearHeld.n, our.n, wrong.n);
    return 0;
}
