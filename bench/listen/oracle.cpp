/*
 * Scores how well each word, taken alone, fits each audio clip, using pocketsphinx. Every worker
 * thread builds its own decoder with one single-word grammar search per word. It decodes its share
 * of the clips against each search in turn. Each thread writes only its own rows of the shared
 * result.
 */
#include "bench/listen/oracle.h"

#include <QFile>

#include <pocketsphinx.h>

#include <limits>
#include <thread>

namespace oracle {

std::vector<std::vector<long>> wordScores(const QString &acoustic, const QString &dictionary,
                                          const QStringList &words,
                                          const std::vector<std::vector<int16_t>> &clips)
{
    // Every entry starts at the lowest long, so a word that yields no hypothesis keeps that score.
    std::vector<std::vector<long>> out(clips.size(),
                                       std::vector<long>(size_t(words.size()), std::numeric_limits<long>::min()));
    const QByteArray hmm = QFile::encodeName(acoustic), dict = QFile::encodeName(dictionary);
    auto work = [&](size_t first, size_t step) {
        cmd_ln_t *config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.constData(), "-dict",
                                       dict.constData(), "-compallsen", "yes", nullptr);
        ps_decoder_t *ps = config ? ps_init(config) : nullptr;
        cmd_ln_free_r(config);
        if (!ps)
            return;
        QList<QByteArray> names;
        for (const QString &w : words) {
            names.append(w.toLower().toUtf8());
            const QByteArray g = "#JSGF V1.0;\ngrammar one;\npublic <w> = " + names.last() + ";\n";
            // The search is named by the lowercased word itself, so the name selects it below.
            ps_set_jsgf_string(ps, names.last().constData(), g.constData());
        }
        // Clips are strided: with four threads, thread 1 takes clips 1, 5, 9 and so on, so no row
        // is written twice.
        for (size_t i = first; i < clips.size(); i += step)
            for (int k = 0; k < names.size(); ++k) {
                ps_set_search(ps, names.at(k).constData());
                ps_start_utt(ps);
                // The whole clip is passed as one complete utterance.
                ps_process_raw(ps, clips[i].data(), clips[i].size(), FALSE, TRUE);
                ps_end_utt(ps);
                int32 score = 0;
                if (ps_get_hyp(ps, &score))
                    out[i][size_t(k)] = score;
            }
        ps_free(ps);
    };
    // hardware_concurrency can report 0, hence the floor of one thread.
    const size_t n = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::thread> threads;
    for (size_t t = 0; t < n; ++t)
        threads.emplace_back(work, t, n);
    for (std::thread &t : threads)
        t.join();
    return out;
}

}  // namespace oracle
