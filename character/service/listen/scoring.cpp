#include "character/service/listen/scoring.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Fitted by bench/listen/fit.py on the tuning voices of espeak-ng and flite.
constexpr double kBias = -1.08793;
constexpr std::array<double, kFeatureCount> kWeights{
    0.019258, 0.112764, 0.00684104, -0.0465051, 2.37856, -0.746982, 3.56186, -2.18434, 0, -1.74319};
// Per command word: its offset (a stricter cut is folded in) and the
// weight of kRival for it, since some words have near words that always
// fit a little better than others'.
struct WordTerms {
    const char *word;
    double offset;
    double rival;
};
constexpr WordTerms kWords[] = {
    {"maximize", 0.764221, -0.0981236},
    {"clipboard", 0.709061, -0.177314},
    {"today", -0.0181125, -0.117514},
    {"hour", 0.0296441, -0.0447027},
    {"day", -1.26686, -0.0426769},
    {"mail", -0.404179, -0.0893794},
    {"goodbye", -0.762795, -0.101775},
};
// Words the fit never saw: the mean of the others'.
constexpr WordTerms kOtherWord = {"", -0.135575, -0.0959264};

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
