#include "character/service/listen/scoring.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Fitted by bench/listen/fit.py on the tuning voices.
constexpr double kBias = 1.33295;
constexpr std::array<double, kFeatureCount> kWeights{
    0.028496, 0.118078, -0.00672921, -0.0187963, 1.72852, -1.83949, 3.63611, -1.86475, 0, -18.3792};
// Per command word: its offset (a stricter cut is folded in) and the
// weight of kRival for it, since some words have near words that always
// fit a little better than others'.
struct WordTerms {
    const char *word;
    double offset;
    double rival;
};
constexpr WordTerms kWords[] = {
    {"maximize", 1.20356, -0.101946},
    {"clipboard", 0.443966, -0.0703202},
    {"today", -0.905908, -0.171306},
    {"hour", 0.602506, -0.0263917},
    {"day", -1.67281, -0.0213471},
    {"mail", 0.35104, -0.121679},
    {"goodbye", -1.02197, -0.0644592},
};
// Words the fit never saw: the mean of the others'.
constexpr WordTerms kOtherWord = {"", -0.142803, -0.0824927};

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

double scoreOf(const Features &f, const QString &spokenWord)
{
    // A beep, a hum or a hiss is never a command, however well it fits.
    if (f[kTone] > kToneGate)
        return namingScore() - 1;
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
