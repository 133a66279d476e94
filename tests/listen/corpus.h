// Recordings for testing and measuring the recogniser, made on the spot: words
// said in several English voices and paces (espeak-ng's, and voices built
// from recordings of people: flite's and festival's), optionally shifted in
// pitch, with a faint room noise around them (exact digital silence is not
// what a microphone gives), and noises of the house. Everything is
// deterministic.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace corpus {

constexpr int kRate = 22050;   // espeak-ng's own rate; the recogniser resamples

struct Voice {
    QString name;     // as say() takes it: "en-us+f2", "flite:slt", "festival:kal_diphone"
    bool heldOut;     // never used for tuning
};

// The English voices of the three families. Held out of all tuning: the
// whole festival family, flite's awb and two espeak-ng voices.
QList<Voice> voices();
QStringList tuningVoices();
QStringList heldOutVoices();
bool isHeldOut(const QString &voice);

// Voices are named as the synthesiser knows them: an espeak-ng voice
// ("en-us+f2"), or "flite:" and a flite voice, or "festival:" and a
// festival voice ("festival:us-slt-hts", "festival:kal_diphone").
// The family: "espeak-ng", "flite" or "festival".
QString family(const QString &voice);
// The voices built from recordings of people: flite's five and festival's two.
QStringList peopleVoices();

// The seven command words.
QStringList commandWords();
// Words that sound close to a command, for measuring (never tuned on).
QStringList nearMisses();
// "Our": the same sounds as "Hour".
QString homophone();
// Ordinary words with nothing of the commands, for measuring.
QStringList unrelatedWords();
// Other words, close and far, used only for tuning.
QStringList tuningWords();
// Everyday Spanish, which must never be taken for a command: the words and
// phrases measured, and other ones tuned on (never the same). Said by
// espeak-ng's Spanish voices (Debian packages no other Spanish voice).
QStringList spanishWords();
QStringList spanishTuningWords();
QList<Voice> spanishVoices();

// One word said at rate words per minute (about 170 is a voice's own pace)
// and the given pitch (0..100, espeak-ng voices only), shifted by cents
// (sox's pitch effect), with half a second of room noise before and after.
// Samples at kRate; empty when the synthesiser or sox failed. When the
// environment names a folder in BRUNAVELO_CORPUS_CACHE, recordings are kept
// there and read back instead of being made again.
std::vector<int16_t> say(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw,
                         int cents = 0);
// Where recordings are kept: a folder of BRUNAVELO_CORPUS_CACHE named after
// the versions of the tools that make them (empty when the variable is not
// set); and whether this one is there. With BRUNAVELO_CORPUS_LOG naming a
// file, say() appends each recording it is asked for to it (text, voice,
// rate, pitch, draw, cents, tab-separated): the list listen_corpus prepare makes.
QString cacheFolder();
bool cached(const QString &text, const QString &voice, int rate, int pitch, unsigned noiseDraw, int cents = 0);
// The text said twice at 160 words per minute, the second time starting
// seconds after the first, with room noise between. Empty when it failed or
// the first does not end by then.
std::vector<int16_t> sayTwice(const QString &text, const QString &voice, double seconds);
// A noise of the house (kind 0..kNoiseKinds-1), in room noise. The sets
// written below use the first kSetNoiseKinds, as they did when the rejection
// was fitted and measured.
constexpr int kNoiseKinds = 12;
constexpr int kSetNoiseKinds = 10;
std::vector<int16_t> noise(int kind, unsigned draw);
QString noiseName(int kind);

// Stereo at another rate, to check that any recording is taken.
std::vector<int16_t> toStereo48k(const std::vector<int16_t> &mono);

// One recording of a set, and where it is written.
struct Item {
    QString file;      // name inside the folder
    QString kind;      // command, near, our, unrelated, spanish, tuning, noise
    QString word;      // what was said (empty for noise)
    QString voice;     // the voice (empty for noise)
    int rate = 0;
    int cents = 0;     // pitch shift
    bool heldOut = false;
};

// Writes the recordings of a set into folder and returns them:
//   "bench": the seven words, near misses, "Our" and unrelated words in every
//            voice at three paces (the people-based voices also shifted up
//            in pitch), Spanish in the Spanish voices, and noises;
//   "tune":  the seven words and the tuning words in the tuning voices at
//            more paces and pitches, Spanish tuning words, other noises;
//   "test":  a small sample of the bench set.
// Only the recordings of the voices named are written when onlyVoices is not
// empty (noises and no other voice's words then); each is the same recording
// the whole set has.
QList<Item> write(const QString &set, const QString &folder, const QStringList &onlyVoices = {});

// A sound file through sox (with its effects, if any) as mono 16-bit samples
// at rate; empty when sox or the file failed.
std::vector<int16_t> throughSox(const QString &path, int rate, const QStringList &effects = {});

// A recording at rate as the decoder takes it (16 kHz), and the utterances the
// service's cutter finds in it.
std::vector<int16_t> at16k(const std::vector<int16_t> &recording, int rate = kRate);
std::vector<std::vector<int16_t>> utterancesOf(const std::vector<int16_t> &recording, int rate = kRate);

// An MLLR transform the model takes that changes nothing in it (one class,
// three streams of 13, the identity), for a stored voice whose cuts alone matter.
QByteArray identityTransform();
// A transform as mllr_solve writes it after learning a voice (every number
// with six decimals after a point, whatever the locale), close to the
// identity: the decisions stay those of the model alone.
QByteArray trainedTransform();

}  // namespace corpus
