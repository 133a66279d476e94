// The recogniser on synthetic recordings of three families of voices
// (espeak-ng; flite and festival, built from recordings of people): the
// seven command words at three paces (the people-based voices also shifted
// up in pitch), near misses, "Our", unrelated words, everyday Spanish and
// noises, all through brunavelo-escucha. Each figure is printed per family,
// the voices held out of tuning apart, beside pocketsphinx's plain grammar
// decode of the same audio; near misses also beside what the acoustic model
// itself tells apart at the same share of commands kept (the oracle).
// Then the same after enrolment: for each English voice, the model adapted
// to it from five recordings of each command at one pace and pitch that the
// benchmark never uses, and that voice's benchmark recordings decided again.
// Recordings are kept between runs in BRUNAVELO_CORPUS_CACHE (by default the
// listening tests' cache, ~/.cache/brunavelo/listen-corpus, in a folder named
// after the versions of the tools that make them). BENCH_LISTEN_ONLY=enrolment runs only the
// last part, against the plain recogniser in the same process;
// BENCH_LISTEN_ONLY=spanish decides the Spanish speech and the commands with
// and without Spanish words among the rivals (BENCH_LISTEN_SPANISH names the
// one way to run alone);
// BENCH_LISTEN_ONLY=people decides real people's recordings (none a
// command), also run after the synthetic sets in a whole run;
// BENCH_LISTEN_ONLY=decisions decides the synthetic sets and then real
// people's, without the oracle and the enrolment (to compare two weightings);
// BENCH_LISTEN_ONLY=oracle stops after the oracle;
// BENCH_LISTEN_VOICES (comma-separated) keeps to the voices named, and
// BENCH_LISTEN_SCORES names a file for every decision's scores, one line each
// (for choosing how enrolment sets the cuts).
#include "bench/listen/oracle.h"
#include "character/core/comandos.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/recognizer.h"
#include "character/service/listen/spanish.h"
#include "tests/listen/corpus.h"
#include "tests/listen/people.h"

#include <QCoreApplication>
#include <QFile>
#include <QDir>
#include <QHash>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>
#include <cstdio>
#include <functional>
#include <limits>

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

void line(const QString &figure, double mine, const char *unit, const char *base, double theirs)
{
    const QString ratio = theirs > 0 ? QString::number(mine / theirs, 'f', 2) : QStringLiteral("n/a");
    // A decimal point under any locale, as the other benchmarks print their figures.
    const QString one = QString::number(mine, 'f', 1), other = QString::number(theirs, 'f', 1);
    std::printf("%s: %s %s | baseline %s: %s %s | ratio %s\n", qPrintable(figure), qPrintable(one), unit, base,
                qPrintable(other), unit, qPrintable(ratio));
    std::fflush(stdout);
}

// What a recording is counted in: its family and whether its voice was tuned on.
struct Group {
    QString name;
    std::function<bool(const corpus::Item &)> has;
};

// Every decision's scores, when asked for.
QFile *scoreLog = nullptr;
void logScore(const QString &what, const listen::Decision &d)
{
    if (!scoreLog)
        return;
    QString features;
    for (double f : d.features)
        features += QStringLiteral("\t%1").arg(f, 0, 'g', 6);
    scoreLog->write(QStringLiteral("%1\t%2\t%3\t%4\t%5%6\t%7\n")
                        .arg(what)
                        .arg(d.candidate)
                        .arg(d.voice ? 1 : 0)
                        .arg(d.score + d.cut, 0, 'f', 4)
                        .arg(d.cut, 0, 'f', 4)
                        .arg(features)
                        .arg(d.spanish ? 1 : 0)
                        .toUtf8());
}

// What the host would act on for a recording: the most confident command
// above -90, as brunavelo-escucha reports it; empty for none.
QString actedOn(listen::Recognizer &rec, const std::vector<int16_t> &pcm16k, const QString &what = {})
{
    std::vector<std::vector<int16_t>> utterances;
    listen::UtteranceCutter cutter;
    cutter.onUtterance = [&](std::vector<int16_t> u) { utterances.push_back(std::move(u)); };
    cutter.feed(pcm16k.data(), pcm16k.size());
    cutter.flush();
    int best = -1, bestConfidence = -1000;
    for (const auto &u : utterances) {
        const listen::Decision d = rec.decide(u);
        logScore(what, d);
        if (d.command >= 0 && d.confidence > -90 && d.confidence > bestConfidence) {
            best = d.command;
            bestConfidence = d.confidence;
        }
    }
    return best >= 0 ? tablacomandos().at(best).nombre : QString();
}

std::vector<int16_t> at16k(const std::vector<int16_t> &recording)
{
    listen::Sound s;
    s.rate = corpus::kRate;
    for (int16_t v : recording)
        s.samples.push_back(float(v) / 32768.0f);
    return listen::toDecoderPcm(s);
}

// Each English voice enrolled and its benchmark recordings decided again,
// beside the same recordings decided without enrolment.
void enrolmentPart(const QList<corpus::Item> &items, const QString &folder, const QHash<QString, QString> &names)
{
    struct Tally {
        Count right, near, unrelated;
    };
    QMap<QString, Tally> byFamily;   // "family" and "family, held out"
    Tally all;
    std::vector<double> adaptSeconds;
    listen::Recognizer plain;
    plain.setCommands(vocescomandos());
    QTemporaryDir transforms;
    const QStringList only = qEnvironmentVariable("BENCH_LISTEN_VOICES").split(u',', Qt::SkipEmptyParts);
    for (const corpus::Voice &v : corpus::voices()) {
        if (!only.isEmpty() && !only.contains(v.name))
            continue;
        QList<listen::EnrolmentSample> samples;
        for (const QString &w : corpus::commandWords())
            for (unsigned take = 0; take < 5; ++take) {
                const auto rec = corpus::say(w, v.name, 150, 50, 70000u + take * 31u + unsigned(w.size()));
                std::vector<std::vector<int16_t>> found;
                listen::UtteranceCutter cutter;
                cutter.onUtterance = [&](std::vector<int16_t> u) { found.push_back(std::move(u)); };
                const auto pcm = at16k(rec);
                cutter.feed(pcm.data(), pcm.size());
                cutter.flush();
                if (found.size() == 1)
                    samples.append({w, found.front()});
            }
        const listen::Adaptation a = listen::adaptToVoice(samples);
        if (!a.error.isEmpty()) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(v.name), qPrintable(a.error));
            continue;
        }
        adaptSeconds.push_back(a.seconds);
        for (qsizetype i = 0; i < a.heard.size() && i < samples.size(); ++i)
            logScore(QStringLiteral("%1\tenrol\t%2\t150\t0\tafter").arg(v.name, samples.at(i).word), a.heard.at(i));
        const QString file = transforms.filePath(QString(v.name).replace(u':', u'_') + QStringLiteral(".mllr"));
        QFile out(file);
        const QByteArray text = listen::profileText(a.profile);
        if (!out.open(QIODevice::WriteOnly) || out.write(text) != text.size())
            continue;
        out.close();
        listen::ModelPaths paths = listen::ModelPaths::installed();
        paths.mllr = file;
        listen::Recognizer adapted(paths);
        adapted.setCommands(vocescomandos());
        const QString fam = corpus::family(v.name) + (v.heldOut ? QStringLiteral(", held-out voices") : QString());
        for (const corpus::Item &it : items) {
            if (it.voice != v.name || it.kind == u"our")
                continue;
            const auto pcm = listen::toDecoderPcm(listen::readWav(QDir(folder).filePath(it.file)));
            const QString what =
                QStringLiteral("%1\t%2\t%3\t%4\t%5").arg(v.name, it.kind, it.word).arg(it.rate).arg(it.cents);
            const QString after = actedOn(adapted, pcm, what + QStringLiteral("\tafter")),
                          before = actedOn(plain, pcm, what + QStringLiteral("\tbefore"));
            for (Tally *t : {&byFamily[fam], &all}) {
                if (it.kind == u"command")
                    t->right.add(after == names.value(it.word), before == names.value(it.word));
                else if (it.kind == u"near")
                    t->near.add(!after.isEmpty(), !before.isEmpty());
                else
                    t->unrelated.add(!after.isEmpty(), !before.isEmpty());
            }
        }
    }
    const char *base = "without enrolment";
    auto print = [&](const QString &name, const Tally &t) {
        line(name + QStringLiteral(", enrolled: commands right"), pct(t.right.ours, t.right.n), "%", base,
             pct(t.right.plain, t.right.n));
        line(name + QStringLiteral(", enrolled: near misses accepted"), pct(t.near.ours, t.near.n), "%", base,
             pct(t.near.plain, t.near.n));
        line(name + QStringLiteral(", enrolled: unrelated words accepted"), pct(t.unrelated.ours, t.unrelated.n),
             "%", base, pct(t.unrelated.plain, t.unrelated.n));
    };
    for (auto f = byFamily.cbegin(); f != byFamily.cend(); ++f)
        print(f.key(), f.value());
    print(QStringLiteral("all voices"), all);
    line(QStringLiteral("adaptation from 35 recordings, median"), quantile(adaptSeconds, 0.5), "s",
         "the longest", quantile(adaptSeconds, 1.0));
}

// Spanish speech and the commands, decided with no Spanish rivals, with
// Spanish words as rivals, and with a winning Spanish word refusing. The
// Spanish words the rivals list and the Spanish voices tuned on are counted
// apart from the others.
void spanishPart(const QList<corpus::Item> &items, const QString &folder, const QHash<QString, QString> &names)
{
    const QStringList listed = listen::commonSpanishWords();
    auto isListed = [&](const QString &phrase) {
        for (const QString &w : phrase.toLower().split(u' ', Qt::SkipEmptyParts))
            if (!listed.contains(w))
                return false;
        return true;
    };
    const std::pair<const char *, listen::SpanishRivals> modes[] = {
        {"no Spanish rivals", listen::SpanishRivals::None},
        {"Spanish rivals", listen::SpanishRivals::Rival},
        {"Spanish rivals refusing", listen::SpanishRivals::Refuse}};
    const QString only = qEnvironmentVariable("BENCH_LISTEN_SPANISH");
    for (const auto &[label, mode] : modes) {
        if (!only.isEmpty() && only != QLatin1String(label))
            continue;
        listen::Recognizer rec;
        rec.setSpanishRivals(mode);
        rec.setCommands(vocescomandos());
        QMap<QString, Count> counts;
        for (const corpus::Item &it : items) {
            const auto pcm = listen::toDecoderPcm(listen::readWav(QDir(folder).filePath(it.file)));
            const QString acted = actedOn(
                rec, pcm,
                QStringLiteral("%1\t%2\t%3\t%4\t%5\t%6")
                    .arg(it.voice, it.kind, it.word)
                    .arg(it.rate)
                    .arg(it.cents)
                    .arg(isListed(it.word) ? u"listed" : u"unlisted"));
            if (it.kind == u"spanish") {
                counts[QStringLiteral("Spanish, %1 words, %2 voices")
                           .arg(isListed(it.word) ? u"listed" : u"unlisted", it.heldOut ? u"held-out" : u"tuning")]
                    .add(!acted.isEmpty(), false);
                counts[QStringLiteral("Spanish, all")].add(!acted.isEmpty(), false);
            } else if (it.kind == u"command") {
                counts[corpus::family(it.voice) + QStringLiteral(": commands right")].add(
                    acted == names.value(it.word), false);
                counts[QStringLiteral("all: commands right")].add(acted == names.value(it.word), false);
            } else if (it.kind == u"near") {
                counts[QStringLiteral("near misses accepted")].add(!acted.isEmpty(), false);
            } else if (it.kind == u"unrelated") {
                counts[QStringLiteral("unrelated words accepted")].add(!acted.isEmpty(), false);
            }
        }
        for (auto c = counts.cbegin(); c != counts.cend(); ++c)
            std::printf("%s: %s: %s %% of %d\n", label, qPrintable(c.key()),
                        qPrintable(QString::number(pct(c->ours, c->n), 'f', 1)), c->n);
        std::fflush(stdout);
    }
}

// Real people's voices (tests/listen/people.h), none of them a command: each
// recording goes through the service's cutter and every piece it hands on is
// decided, as side talk reaches the program. Per set: the pieces acted on
// (beside pocketsphinx's plain grammar decode, which names a command for
// nearly anything), refused as no voice (beside the share of the household
// noises refused so), and taken for "Goodbye" above the question's threshold.
// Sets held out of every fit: asterisk-ru and all Spanish; the reviewers hold
// out others. Only every third recording of each folder is decided: the fit
// takes the others (bench/listen/fit.py), so none of these was fitted on.
// BENCH_LISTEN_PEOPLE_STEP=N keeps every N-th recording instead.
void peoplePart()
{
    const int step = qEnvironmentVariableIsSet("BENCH_LISTEN_PEOPLE_STEP")
                         ? std::max(1, qEnvironmentVariableIntValue("BENCH_LISTEN_PEOPLE_STEP"))
                         : 3;
    const QList<people::Recording> recs = people::recordings(step);
    struct Tally {
        int recordings = 0, pieces = 0, acted = 0, plain = 0, tone = 0, goodbye = 0;
        std::vector<double> cpu;
    };
    QMap<QString, Tally> sets;
    Tally noises;
    std::mutex m;
    std::atomic<qsizetype> next{0};
    const int goodbye = int(vocescomandos().indexOf(QStringLiteral("Goodbye")));
    auto setsOf = [](const people::Recording &r) {
        QStringList out;
        const QString held = r.heldOut ? QStringLiteral(", held out") : QString();
        out << (r.family + (r.language == u"es" ? QStringLiteral(" (es)") : QString()) + held);
        if (r.language == u"en" || r.language == u"en_GB")
            out << (r.family + QStringLiteral(" (English)"));
        out << QStringLiteral("all real people");
        if (r.language == u"es")
            out << QStringLiteral("all real Spanish");
        return out;
    };
    auto work = [&] {
        listen::Recognizer rec;
        rec.setCommands(vocescomandos());
        listen::PlainGrammar plain(vocescomandos());
        for (qsizetype i = next++; i < recs.size() + corpus::kSetNoiseKinds * 4; i = next++) {
            const bool isNoise = i >= recs.size();
            std::vector<int16_t> pcm;
            int rate = 16000;
            if (isNoise) {
                const qsizetype k = i - recs.size();
                pcm = corpus::noise(int(k / 4), unsigned(200 + k % 4));
                rate = corpus::kRate;
            } else {
                pcm = people::read(recs.at(i));
            }
            Tally t;
            t.recordings = 1;
            for (const auto &u : corpus::utterancesOf(pcm, rate)) {
                const listen::Decision d = rec.decide(u);
                ++t.pieces;
                t.acted += d.command >= 0 && d.confidence > -90;
                t.tone += !d.voice;
                t.goodbye += d.command == goodbye && d.confidence > -90;
                t.plain += plain.decode(u.data(), u.size()) >= 0;
                t.cpu.push_back(d.cpuMs);
            }
            std::lock_guard lock(m);
            auto add = [&](Tally &to) {
                to.recordings += t.recordings;
                to.pieces += t.pieces;
                to.acted += t.acted;
                to.plain += t.plain;
                to.tone += t.tone;
                to.goodbye += t.goodbye;
                to.cpu.insert(to.cpu.end(), t.cpu.begin(), t.cpu.end());
            };
            if (isNoise)
                add(noises);
            else
                for (const QString &name : setsOf(recs.at(i)))
                    add(sets[name]);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t)
        threads.emplace_back(work);
    for (std::thread &t : threads)
        t.join();
    const double noiseTone = pct(noises.tone, noises.pieces);
    for (auto s = sets.cbegin(); s != sets.cend(); ++s) {
        const Tally &t = s.value();
        line(QStringLiteral("real people, %1: pieces acted on (%2 recordings, %3 pieces)")
                 .arg(s.key()).arg(t.recordings).arg(t.pieces),
             pct(t.acted, t.pieces), "%", "plain grammar decode", pct(t.plain, t.pieces));
        line(QStringLiteral("real people, %1: refused as no voice").arg(s.key()), pct(t.tone, t.pieces), "%",
             "household noises refused as no voice", noiseTone);
        line(QStringLiteral("real people, %1: taken for \"Goodbye\" above -90").arg(s.key()), t.goodbye, "pieces",
             "pieces acted on", t.acted);
    }
    std::vector<double> cpu = sets.value(QStringLiteral("all real people")).cpu;
    line(QStringLiteral("real people: decision CPU, 95th percentile"), quantile(cpu, 0.95), "ms", "median",
         quantile(cpu, 0.5));
    line(QStringLiteral("household noises acted on (%1 pieces)").arg(noises.pieces), pct(noises.acted, noises.pieces),
         "%", "plain grammar decode", pct(noises.plain, noises.pieces));
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The tests' cache (tests/listen/CMakeLists.txt): the same recordings are made once.
    if (qEnvironmentVariableIsEmpty("BRUNAVELO_CORPUS_CACHE"))
        qputenv("BRUNAVELO_CORPUS_CACHE",
                QFile::encodeName(QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation)
                                  + QStringLiteral("/brunavelo/listen-corpus")));
    if (qEnvironmentVariable("BENCH_LISTEN_ONLY") == u"people") {   // no synthetic set needed
        peoplePart();
        return 0;
    }
    QTemporaryDir dir;
    QFile scoreFile(qEnvironmentVariable("BENCH_LISTEN_SCORES"));
    if (!scoreFile.fileName().isEmpty() && scoreFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        scoreLog = &scoreFile;
    const QList<corpus::Item> items = corpus::write(
        QStringLiteral("bench"), dir.path(),
        qEnvironmentVariable("BENCH_LISTEN_VOICES").split(u',', Qt::SkipEmptyParts));
    const QHash<QString, QString> names{{QStringLiteral("Maximize"), QStringLiteral("MAXIMIZA")},
                                        {QStringLiteral("Clipboard"), QStringLiteral("PORTAPAPEL")},
                                        {QStringLiteral("Today"), QStringLiteral("TAREASHOY")},
                                        {QStringLiteral("Hour"), QStringLiteral("HORA")},
                                        {QStringLiteral("Day"), QStringLiteral("DIA")},
                                        {QStringLiteral("Mail"), QStringLiteral("CORREO")},
                                        {QStringLiteral("Goodbye"), QStringLiteral("ADIOS")}};
    if (qEnvironmentVariable("BENCH_LISTEN_ONLY") == u"spanish") {
        spanishPart(items, dir.path(), names);
        return 0;
    }
    if (qEnvironmentVariable("BENCH_LISTEN_ONLY") == u"enrolment") {
        enrolmentPart(items, dir.path(), names);
        return 0;
    }
    QStringList args{QStringLiteral("--tiempos")};
    QHash<QString, qsizetype> byPath;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const QString p = QDir(dir.path()).filePath(items.at(i).file);
        args.append(p);
        byPath.insert(p, i);
    }
    QProcess tool;
    tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/brunavelo-escucha"), args);
    if (!tool.waitForFinished(-1) || tool.exitCode() != 0) {
        std::fprintf(stderr, "brunavelo-escucha failed: %s\n", tool.readAllStandardError().constData());
        return 1;
    }
    // Per recording: acted on by us (a name with a confidence above -90), named by the plain decode.
    std::vector<QString> acted(size_t(items.size())), plainNamed(size_t(items.size()));
    std::vector<double> decide, plainMs;
    QTextStream lines(tool.readAllStandardOutput());
    while (!lines.atEnd()) {
        const QStringList f = lines.readLine().split(u'\t');
        if (f.size() < 7 || !byPath.contains(f.at(0)))
            continue;
        const size_t i = size_t(byPath.value(f.at(0)));
        acted[i] = !f.at(1).isEmpty() && f.at(3).toInt() > -90 ? f.at(1) : QString();
        plainNamed[i] = f.at(6);
        if (f.at(4).toDouble() > 0) {
            decide.push_back(f.at(4).toDouble());
            plainMs.push_back(f.at(5).toDouble());
        }
    }

    auto fam = [](const corpus::Item &it) { return corpus::family(it.voice); };
    const QList<Group> groups{
        {QStringLiteral("espeak-ng, tuning voices"), [&](const corpus::Item &it) { return fam(it) == u"espeak-ng" && !it.heldOut; }},
        {QStringLiteral("espeak-ng, held-out voices"), [&](const corpus::Item &it) { return fam(it) == u"espeak-ng" && it.heldOut; }},
        {QStringLiteral("flite, tuning voices"), [&](const corpus::Item &it) { return fam(it) == u"flite" && !it.heldOut; }},
        {QStringLiteral("flite, held-out voice"), [&](const corpus::Item &it) { return fam(it) == u"flite" && it.heldOut; }},
        {QStringLiteral("festival, held out"), [&](const corpus::Item &it) { return fam(it) == u"festival"; }},
        {QStringLiteral("all held-out voices"), [&](const corpus::Item &it) { return it.heldOut; }},
        {QStringLiteral("all voices"), [&](const corpus::Item &it) { return !it.voice.isEmpty(); }},
    };
    const char *base = "plain grammar decode";
    for (const Group &g : groups) {
        Count right, unrelated, near, our, spanish;
        QMap<QString, Count> byVoice;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const corpus::Item &it = items.at(i);
            if (!g.has(it))
                continue;
            const bool ours = !acted[size_t(i)].isEmpty(), plain = !plainNamed[size_t(i)].isEmpty();
            if (it.kind == u"command") {
                const QString want = names.value(it.word);
                right.add(acted[size_t(i)] == want, plainNamed[size_t(i)] == want);
                byVoice[it.voice].add(acted[size_t(i)] == want, plainNamed[size_t(i)] == want);
            } else if (it.kind == u"near") {
                near.add(ours, plain);
            } else if (it.kind == u"our") {
                our.add(ours, plain);
            } else if (it.kind == u"spanish") {
                spanish.add(ours, plain);
            } else {
                unrelated.add(ours, plain);
            }
        }
        if (right.n) {
            line(g.name + QStringLiteral(": commands right"), pct(right.ours, right.n), "%", base,
                 pct(right.plain, right.n));
            QString worst;
            double worstPct = 101;
            for (auto v = byVoice.cbegin(); v != byVoice.cend(); ++v)
                if (pct(v->ours, v->n) < worstPct) {
                    worstPct = pct(v->ours, v->n);
                    worst = v.key();
                }
            line(g.name + QStringLiteral(": commands right, lowest voice (") + worst + u')', worstPct, "%", base,
                 pct(byVoice.value(worst).plain, byVoice.value(worst).n));
            line(g.name + QStringLiteral(": unrelated words accepted"), pct(unrelated.ours, unrelated.n), "%", base,
                 pct(unrelated.plain, unrelated.n));
            line(g.name + QStringLiteral(": \"Our\" taken for a command"), pct(our.ours, our.n), "%", base,
                 pct(our.plain, our.n));
            line(g.name + QStringLiteral(": near misses accepted"), pct(near.ours, near.n), "%", base,
                 pct(near.plain, near.n));
        }
        if (spanish.n)
            line(g.name + QStringLiteral(": Spanish speech accepted"), pct(spanish.ours, spanish.n), "%", base,
                 pct(spanish.plain, spanish.n));
    }
    Count noise;
    for (qsizetype i = 0; i < items.size(); ++i)
        if (items.at(i).kind == u"noise")
            noise.add(!acted[size_t(i)].isEmpty(), !plainNamed[size_t(i)].isEmpty());
    line(QStringLiteral("noises accepted"), pct(noise.ours, noise.n), "%", base, pct(noise.plain, noise.n));
    line(QStringLiteral("decision CPU after the utterance, median"), quantile(decide, 0.5), "ms", base,
         quantile(plainMs, 0.5));
    line(QStringLiteral("decision CPU after the utterance, 95th percentile"), quantile(decide, 0.95), "ms", base,
         quantile(plainMs, 0.95));
    std::printf("recordings: %lld\n", qlonglong(items.size()));
    std::fflush(stdout);
    if (qEnvironmentVariable("BENCH_LISTEN_ONLY") == u"decisions") {   // no oracle, no enrolment
        peoplePart();
        return 0;
    }

    // The oracle: every command and near miss fitted alone to every such
    // recording (every senone scored, so the scores compare); a command's
    // margin is its score less the best of every other word's. For a group,
    // the cut is set on its own commands' margins to keep the share of them
    // our rejection kept; a near miss is taken when some command's margin
    // on it reaches that cut. No rejection can know these words in use.
    const QStringList closed = corpus::commandWords() + corpus::nearMisses();
    std::vector<std::vector<int16_t>> clips;
    std::vector<size_t> clipItem;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const corpus::Item &it = items.at(i);
        if (it.kind != u"command" && it.kind != u"near")
            continue;
        clips.push_back(listen::toDecoderPcm(listen::readWav(QDir(dir.path()).filePath(it.file))));
        clipItem.push_back(size_t(i));
    }
    const listen::ModelPaths model = listen::ModelPaths::installed();
    const auto scores = oracle::wordScores(model.acoustic, model.dictionary, closed, clips);
    auto margin = [&](size_t clip, int word) {
        long best = std::numeric_limits<long>::min();
        for (int k = 0; k < closed.size(); ++k)
            if (k != word)
                best = std::max(best, scores[clip][size_t(k)]);
        return double(scores[clip][size_t(word)]) - double(best);
    };
    std::vector<double> oracleMargin(size_t(items.size()), 0.0);   // commands: own; near misses: best command's
    for (size_t c = 0; c < clips.size(); ++c) {
        const corpus::Item &it = items.at(qsizetype(clipItem[c]));
        double m = -std::numeric_limits<double>::infinity();
        if (it.kind == u"command")
            m = margin(c, int(closed.indexOf(it.word)));
        else
            for (int k = 0; k < corpus::commandWords().size(); ++k)
                m = std::max(m, margin(c, k));
        oracleMargin[clipItem[c]] = m;
    }

    // The same with one cut for every voice, set on all of them at the share
    // of commands our rejection kept over all: the oracle above sets its cut
    // on each group's own commands, which nothing can do for a voice it has
    // never heard (enrolment comes nearest).
    double allCut = 0;
    {
        std::vector<double> margins;
        int kept = 0;
        for (qsizetype i = 0; i < items.size(); ++i)
            if (items.at(i).kind == u"command") {
                margins.push_back(oracleMargin[size_t(i)]);
                kept += acted[size_t(i)] == names.value(items.at(i).word) ? 1 : 0;
            }
        allCut = margins.empty() ? 0 : quantile(margins, 1.0 - double(kept) / double(margins.size()));
    }

    for (const Group &g : groups) {
        Count right, near;
        std::vector<double> commandMargins, nearMargins;
        for (qsizetype i = 0; i < items.size(); ++i) {
            const corpus::Item &it = items.at(i);
            if (!g.has(it))
                continue;
            if (it.kind == u"command") {
                right.add(acted[size_t(i)] == names.value(it.word), false);
                commandMargins.push_back(oracleMargin[size_t(i)]);
            } else if (it.kind == u"near") {
                near.add(!acted[size_t(i)].isEmpty(), false);
                nearMargins.push_back(oracleMargin[size_t(i)]);
            }
        }
        if (!right.n)
            continue;
        // The oracle at the share of commands our rejection kept here.
        const double cut = quantile(commandMargins, 1.0 - double(right.ours) / right.n);
        const auto taken = std::count_if(nearMargins.begin(), nearMargins.end(), [&](double m) { return m >= cut; });
        line(g.name + QStringLiteral(": near misses accepted"), pct(near.ours, near.n), "%",
             "acoustic model alone at the same share of commands kept", pct(int(taken), int(nearMargins.size())));
        const auto takenAll =
            std::count_if(nearMargins.begin(), nearMargins.end(), [&](double m) { return m >= allCut; });
        const auto keptAll =
            std::count_if(commandMargins.begin(), commandMargins.end(), [&](double m) { return m >= allCut; });
        line(g.name + QStringLiteral(": acoustic model alone, one cut for all voices: near misses accepted"),
             pct(int(takenAll), int(nearMargins.size())), "%", "its commands kept at that cut",
             pct(int(keptAll), int(commandMargins.size())));
    }
    std::fflush(stdout);
    if (qEnvironmentVariable("BENCH_LISTEN_ONLY") == u"oracle")   // no real people, no enrolment
        return 0;
    peoplePart();
    enrolmentPart(items, dir.path(), names);
    return 0;
}
