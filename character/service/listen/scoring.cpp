#include "character/service/listen/scoring.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Fitted by bench/listen/fit.py on the tuning voices.
constexpr double kBias = 1.34558;
constexpr std::array<double, kFeatureCount> kWeights{
    0.0288942, 0.0977005, -0.00656325, -0.0186941, 1.36547, -1.42984, 4.14346, -0.368063, 0, -22.1471};
// Per command word: its offset (a stricter cut is folded in) and the
// weight of kRival for it, since some words have near words that always
// fit a little better than others'.
struct WordTerms {
    const char *word;
    double offset;
    double rival;
};
constexpr WordTerms kWords[] = {
    {"maximize", 1.31454, -0.176961},
    {"clipboard", 0.536002, -0.176738},
    {"today", -0.606423, -0.248283},
    {"hour", 0.352956, -0.0303917},
    {"day", -1.75735, -0.0244989},
    {"mail", 0.137009, -0.127048},
    {"goodbye", -1.41686, -0.134894},
};
// Words the fit never saw: the mean of the others'.
constexpr WordTerms kOtherWord = {"", -0.205732, -0.131259};

const WordTerms &termsOf(const QString &word)
{
    for (const WordTerms &t : kWords)
        if (word == QLatin1String(t.word))
            return t;
    return kOtherWord;
}

}  // namespace

const char *featureName(int f)
{
    static const char *const names[kFeatureCount] = {
        "gap", "gap_per_frame", "word_gap", "word_fit", "pace", "pace_squared",
        "phone_share", "quiet_in_word", "near_word", "tone"};
    return f >= 0 && f < kFeatureCount ? names[f] : "";
}

bool isVoice(const ToneMeasure &m)
{
    const double tone = (m.share - kVoiceTone) * (m.share - kVoiceTone);
    return tone <= kToneGate || (m.elsewhere >= kPureBelow && m.change >= kSteadyBelow);
}

double scoreOf(const Features &f, const QString &spokenWord)
{
    const WordTerms &t = termsOf(spokenWord);
    double s = kBias + t.offset + t.rival * f[kRival];
    for (int i = 0; i < kFeatureCount; ++i)
        s += kWeights[size_t(i)] * f[size_t(i)];
    return s;
}

double namingScore() { return -4.0; }

int confidenceOf(double score)
{
    // Above the cut: 25 points per unit of log-odds, from -89 up to 100.
    // Below it, down to the naming score: -90 to -100.
    if (score > 0)
        return std::clamp(-89 + int(std::floor(score * 25)), -89, 100);
    return std::clamp(-90 + int(std::ceil(score * 10 / -namingScore())), -100, -90);
}

}  // namespace listen
