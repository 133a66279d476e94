#include "character/service/listen/scoring.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Fitted by bench/listen/fit.py on the tuning voices of espeak-ng and flite
// and on real people's speech (docs/listening.md).
constexpr double kBias = -2.58778;
constexpr std::array<double, kFeatureCount> kWeights{
    0.0257719, 0.0471491, 0.0411487, -0.0646319, 1.62092, -1.37751,
    4.28786,   -6.27909,  0,         -4.15251,   -0.763301, 0.876189};
// Per command word: its offset (its own cut folded in: each command's cut
// refuses the most other speech for the commands it loses, "Goodbye" the
// strictest, as a false one asks whether to end the program) and the
// weight of kRival for it, since some words have near words that always
// fit a little better than others'.
struct WordTerms {
    const char *word;
    double offset;
    double rival;
};
constexpr WordTerms kWords[] = {
    {"maximize", 0.0343052, -0.107663},
    {"clipboard", -0.220775, -0.16681},
    {"today", -0.383943, -0.110357},
    {"hour", 1.14287, -0.0297922},
    {"day", 0.0299722, -0.0917952},
    {"mail", 0.818509, -0.100038},
    {"goodbye", -1.42094, -0.14903},
};
// Words the fit never saw: the mean of the others'.
constexpr WordTerms kOtherWord = {"", 0, -0.107926};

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
        "phone_share", "quiet_in_word", "near_word", "tone", "phone_mismatch", "spanish_won"};
    return f >= 0 && f < kFeatureCount ? names[f] : "";
}

bool isVoice(const ToneMeasure &m)
{
    if (m.change < kStillBelow)
        return false;   // the same spectrum throughout: a beep, a hum
    const double tone = (m.share - kVoiceTone) * (m.share - kVoiceTone);
    if (tone <= kToneGate)
        return true;
    // One strong frequency that moves: a voice's when it lies in a voice's range.
    if (m.peakHz >= kVoiceLowHz && m.peakHz <= kVoiceHighHz)
        return true;
    return m.elsewhere >= kPureBelow && m.change >= kSteadyBelow;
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
