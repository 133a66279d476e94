// The rejection score: features of one decision, the fitted weights that
// combine them, and the mapping from score to the confidence the host sees.
// The weights come from bench/listen/fit.py (see docs/listening.md).
#pragma once

#include <QString>

#include <array>

namespace listen {

enum Feature {
    kGap,            // grammar path − phone loop, over the frames both cover, per word frame
    kGapPerFrame,    // the same difference per covered frame
    kWordGap,        // grammar − phone loop inside the word only, per word frame
    kWordFit,        // the word's acoustic score per frame
    kPace,           // ln(word frames / phones) − typical
    kPaceSquared,    // its square: too quick and too slow both count against
    kPhoneShare,     // share of the phone loop's speech inside the word
    kQuietInWord,    // share of the word's frames the phone loop takes for silence
    kRival,          // how much better a near word fits, per word frame (negative: how far behind)
    kTone,           // (share of the strongest frequency − a voice's) squared: a beep, a hum, a hiss
    kPhoneMismatch,  // edit distance of the phone loop's phones in the word to the command's, per phone
    kSpanishWon,     // 1 when a Spanish word fits better than the commands
    kGlide,          // how far the word's vowel moves, dB, up to kGlideCap: a diphthong, not a held vowel
    kFeatureCount
};

using Features = std::array<double, kFeatureCount>;

// Typical ln(frames per phone) of a command said at an ordinary pace.
constexpr double kTypicalPace = 2.5;
// A voice's share of its strongest frequency in its loud frames.
constexpr double kVoiceTone = 0.33;
// Above this kTone a sound may be no voice at all: a beep, a hum, a whistle.
constexpr double kToneGate = 0.12;
// What the tone gate looks at besides kTone. Some voices put most of their
// energy in one harmonic (a high or a soft voice: three quarters of it at
// the fundamental), so a strong peak alone does not make a tone: a tone is
// also pure (almost nothing elsewhere: a beep, a whistle) or steady (the
// same spectrum from moment to moment: a beep, a hum).
struct ToneMeasure {
    double share = 0;       // mean share of the strongest frequency in the loud frames
    double elsewhere = 1;   // median share of everything else
    double peakHz = 0;      // median frequency of the strongest bin in the loud frames
    double change = 1;      // mean change of the spectrum over 50 ms (0 same .. 1 nothing in common)
};
constexpr double kPureBelow = 0.08;     // synthetic voices: 0.18 and up; beeps and whistles: below 0.05
constexpr double kSteadyBelow = 0.14;   // synthetic voices: 0.15 and up; hums and beeps: below 0.08
// Fitted on real people's speech (tests/listen/people.h; docs/listening.md):
// many real voices are as pure as a whistle (a nasal "m" or "n", a
// telephone prompt: the strongest harmonic with 95 % of the energy), but
// their strongest frequency lies where a voice's harmonics do and moves;
// beeps, whistles and sweeps peak higher, hums lower, and beeps and hums do
// not move at all.
constexpr double kVoiceLowHz = 110, kVoiceHighHz = 700;   // people: 125-560 Hz; beeps 719 Hz and up
constexpr double kStillBelow = 0.06;    // beeps and hums: 0.04 and below; people: 0.07 and up
// The gate's spectrum starts at this FFT bin (512 points at 16 kHz: 94 Hz):
// below it lie a microphone's DC offset and mains hum, which made real
// recordings look like a pure tone at 62 Hz.
constexpr int kToneLowestBin = 3;
bool isVoice(const ToneMeasure &m);
// The glide counts up to this many dB: a sweeping noise moves further than
// any vowel, and must gain nothing by it.
constexpr double kGlideCap = 10.0;
// Shorter utterances (a quarter of a second) are never decided on.
constexpr int kUtteranceMinSamples = 4000;

const char *featureName(int f);

// The fitted score of a candidate command: above 0 is above its cut.
double scoreOf(const Features &f, const QString &spokenWord);
// The fewest syllables an utterance taken for the command must have: a
// "Goodbye" with one of its two missing is no "Goodbye".
int minSyllablesOf(const QString &spokenWord);
// The score at which a candidate is still named (with a confidence of -100).
double namingScore();
// -100..100; a score of 0 maps to -89, the lowest confidence the host acts on.
int confidenceOf(double score);

}  // namespace listen
