// What the acoustic model alone can tell apart, given what no rejection has
// in use: the very words to refuse, and a cut set on the recordings measured.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace oracle {

// The score of each word fitted alone to each clip (16 kHz samples): the best
// path through a grammar of that one word, every senone scored in every frame
// so the scores of different words on one clip compare. A word that cannot be
// fitted scores the lowest long.
std::vector<std::vector<long>> wordScores(const QString &acoustic, const QString &dictionary,
                                          const QStringList &words,
                                          const std::vector<std::vector<int16_t>> &clips);

}  // namespace oracle
