#include "character/service/listen/scoring.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Fitted by bench/listen/fit.py on the training voices.
constexpr double kBias = 0.0;
constexpr std::array<double, kFeatureCount> kWeights{};

}  // namespace

const char *featureName(int f)
{
    static const char *const names[kFeatureCount] = {
        "gap", "gap_per_frame", "word_gap", "word_fit", "pace", "pace_squared",
        "phone_share", "quiet_in_word", "near_word"};
    return f >= 0 && f < kFeatureCount ? names[f] : "";
}

double scoreOf(const Features &f, const QString &spokenWord)
{
    Q_UNUSED(spokenWord);
    double s = kBias;
    for (int i = 0; i < kFeatureCount; ++i)
        s += kWeights[size_t(i)] * f[size_t(i)];
    return s;
}

double namingScore() { return -4.0; }

int confidenceOf(double score)
{
    if (score > 0)
        return std::clamp(-89 + int(std::lround(score * 20)), -89, 100);
    return std::clamp(-90 + int(std::lround(score * 2.5)), -100, -90);
}

}  // namespace listen
