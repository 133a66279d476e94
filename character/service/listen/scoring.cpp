#include "character/service/listen/scoring.h"

#include <algorithm>
#include <cmath>

namespace listen {

namespace {

// Fitted by bench/listen/fit.py on the tuning voices of espeak-ng and flite
// and on real people's speech (docs/listening.md).
constexpr double kBias = -3.37227;
constexpr std::array<double, kFeatureCount> kWeights{
    0.0250204, 0.0394223, 0.0400108, -0.0504166, 1.25284, -1.32298,  4.28017,
    -6.64972,  0,         -3.82298,  -0.610948,  0.852698, 0};
// Per command word: its offset (its own cut folded in: each command's cut
// refuses the most other speech for the commands it loses, "Goodbye" the
// strictest, as a false one asks whether to end the program), the weight
// of kRival for it, since some words have near words that always fit a
// little better than others', and the weight of kGlide, since "Hour" moves
// from one vowel to another far more than "Maximize" does; and the fewest
// syllables it is heard with.
struct WordTerms {
    const char *word;
    double offset;
    double rival;
    double glide;
    int minSyllables = 1;
};
constexpr WordTerms kWords[] = {
    {"maximize", 1.03409, -0.0986751, 0.0557786},
    {"clipboard", -0.216877, -0.168794, 0.231045},
    {"today", 0.690122, -0.100192, 0.0236026},
    {"hour", -0.875876, -0.0312846, 0.408325},
    {"day", 0.554119, -0.080809, 0.15024},
    {"mail", -0.184538, -0.107113, 0.255243},
    {"goodbye", -2.203, -0.157166, 0.261926, 2},
};
// Words the fit never saw: the mean of the others'.
constexpr WordTerms kOtherWord = {"", -0.171709, -0.106291, 0.198023};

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
        "phone_share", "quiet_in_word", "near_word", "tone", "phone_mismatch", "spanish_won", "glide"};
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
    double s = kBias + t.offset + t.rival * f[kRival] + t.glide * f[kGlide];
    for (int i = 0; i < kFeatureCount; ++i)
        s += kWeights[size_t(i)] * f[size_t(i)];
    return s;
}

int minSyllablesOf(const QString &spokenWord) { return termsOf(spokenWord).minSyllables; }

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
