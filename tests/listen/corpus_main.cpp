// listen_corpus SET FOLDER: writes a set of recordings (bench, tune, test)
// and prints one line per recording: file, kind, word, voice, rate, pitch
// shift in cents, and whether the voice is held out of tuning (held/tuned).
// listen_corpus say TEXT VOICE FILE.wav: one recording.
// listen_corpus prepare LIST.tsv: makes every recording of the list that the
// cache (BRUNAVELO_CORPUS_CACHE) lacks, two at a time: the build step that
// makes the listening tests' recordings once.
// listen_corpus people FOLDER [STEP]: real people's recordings (people.h),
// every STEP-th prompt of each telephone voice, as WAV files at 16 kHz, and a
// line each as for a set (the voice is "people:FAMILY:LANGUAGE"; the kind
// "people", or "spanish-people" for Spanish).
// listen_corpus noises FOLDER: every kind of household noise, four draws each.
// listen_corpus twice TEXT VOICE SECONDS FILE.wav: the text said twice, the
// second time starting SECONDS after the first.
#include "corpus.h"
#include "people.h"

#include "character/service/listen/audio.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFile>
#include <QSet>
#include <QTextStream>

#include <atomic>
#include <thread>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == u"say")
        return listen::writeWav(args.at(4), corpus::say(args.at(2), args.at(3), 160, 50, 1), corpus::kRate) ? 0 : 1;
    if ((args.size() == 3 || args.size() == 4) && args.at(1) == u"people") {
        const QString folder = args.at(2);
        QDir().mkpath(folder);
        QTextStream out(stdout);
        int n = 0, failed = 0;
        for (const people::Recording &r : people::recordings(args.size() == 4 ? args.at(3).toInt() : 1)) {
            const QString file = QStringLiteral("people-%1-%2-%3.wav").arg(r.family, r.language).arg(++n, 5, 10, QChar(u'0'));
            const std::vector<int16_t> pcm = people::read(r);
            if (pcm.empty() || !listen::writeWav(QDir(folder).filePath(file), pcm, 16000)) {
                ++failed;
                continue;
            }
            out << file << '\t' << (r.language == u"es" ? "spanish-people" : "people") << '\t' << r.text
                << "\tpeople:" << r.family << ':' << r.language << "\t0\t0\t" << (r.heldOut ? "held" : "tuned")
                << '\n';
        }
        return failed ? 1 : 0;
    }
    if (args.size() == 3 && args.at(1) == u"noises") {
        // Every kind of household noise, four draws each: what the tone gate must refuse.
        QDir().mkpath(args.at(2));
        QTextStream out(stdout);
        for (int k = 0; k < corpus::kNoiseKinds; ++k)
            for (unsigned d = 200; d < 204; ++d) {
                const QString file = QStringLiteral("noise-%1-%2.wav").arg(corpus::noiseName(k)).arg(d);
                listen::writeWav(QDir(args.at(2)).filePath(file), corpus::noise(k, d), corpus::kRate);
                out << file << "\tnoise\t" << corpus::noiseName(k) << "\t\t0\t0\ttuned\n";
            }
        return 0;
    }
    if (args.size() == 3 && args.at(1) == u"prepare") {
        if (corpus::cacheFolder().isEmpty()) {
            QTextStream(stderr) << "listen_corpus prepare: BRUNAVELO_CORPUS_CACHE is not set\n";
            return 2;
        }
        QFile list(args.at(2));
        if (!list.open(QIODevice::ReadOnly)) {
            QTextStream(stderr) << "listen_corpus prepare: cannot read " << args.at(2) << '\n';
            return 2;
        }
        struct Ask {
            QString text, voice;
            int rate, pitch, cents;
            unsigned draw;
        };
        std::vector<Ask> missing;
        int total = 0;
        QSet<QByteArray> seen;
        for (const QByteArray &line : list.readAll().split('\n')) {
            const QStringList f = QString::fromUtf8(line).split(u'\t');
            if (f.size() != 6 || f.at(0).startsWith(u'#') || seen.contains(line))
                continue;
            seen.insert(line);
            ++total;
            const Ask a{f.at(0), f.at(1), f.at(2).toInt(), f.at(3).toInt(), f.at(5).toInt(), f.at(4).toUInt()};
            if (!corpus::cached(a.text, a.voice, a.rate, a.pitch, a.draw, a.cents))
                missing.push_back(a);
        }
        QElapsedTimer clock;
        clock.start();
        std::atomic<size_t> next{0};
        std::atomic<int> failed{0};
        auto work = [&] {
            for (size_t i = next++; i < missing.size(); i = next++) {
                const Ask &a = missing[i];
                if (corpus::say(a.text, a.voice, a.rate, a.pitch, a.draw, a.cents).empty())
                    ++failed;
            }
        };
        std::vector<std::thread> threads;
        for (unsigned t = 0; t < std::max(2u, std::thread::hardware_concurrency()); ++t)
            threads.emplace_back(work);
        for (std::thread &t : threads)
            t.join();
        QTextStream(stdout) << "listen corpus: " << total << " recordings in " << corpus::cacheFolder() << ", "
                            << missing.size() << " made now in " << clock.elapsed() / 1000 << " s"
                            << (failed ? QStringLiteral(", %1 failed").arg(int(failed)) : QString()) << '\n';
        return failed ? 1 : 0;
    }
    if (args.size() == 6 && args.at(1) == u"twice") {
        bool ok = false;
        const double seconds = args.at(4).toDouble(&ok);   // the C way, whatever the locale
        const auto pcm = ok ? corpus::sayTwice(args.at(2), args.at(3), seconds) : std::vector<int16_t>{};
        return !pcm.empty() && listen::writeWav(args.at(5), pcm, corpus::kRate) ? 0 : 1;
    }
    if (args.size() != 3) {
        QTextStream(stderr) << "uso: listen_corpus bench|tune|test CARPETA\n";
        return 2;
    }
    QTextStream out(stdout);
    for (const corpus::Item &it : corpus::write(args.at(1), args.at(2)))
        out << it.file << '\t' << it.kind << '\t' << it.word << '\t' << it.voice << '\t' << it.rate << '\t' << it.cents
            << '\t' << (it.heldOut ? "held" : "tuned") << '\n';
    return 0;
}
