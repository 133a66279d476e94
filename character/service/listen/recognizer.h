// Recognition of a few command words in one buffered utterance, with
// rejection of everything else. Passes of pocketsphinx over the same audio:
// a free phone loop (how well anything at all fits; it also scores the audio
// once for all passes), the commands among the words a user might say
// instead (whether another word fits better), and, when another word wins,
// the commands alone (which command). The passes' scores become a handful of
// features; a fitted linear score and a cut decide.
// Not thread-safe: one thread owns a recogniser.
#pragma once

#include "character/service/listen/lexicon.h"
#include "character/service/listen/scoring.h"

#include <QString>
#include <QTemporaryDir>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

struct ps_decoder_s;

namespace listen {

struct ModelPaths {
    QString acoustic;     // folder of the acoustic model
    QString dictionary;   // pronouncing dictionary
    QString language;     // language model: how common each word is
    QString mllr;         // the user's voice: its stored profile, a transform of the model's
                          // means and the commands' cuts (empty: none)
    // The US English model of the pocketsphinx-en-us package.
    static ModelPaths installed();
};

struct Decision {
    int command = -1;      // index into the commands given; -1 when nothing is named
    int candidate = -1;    // the command the grammar found, before rejection (-1: none)
    double score = 0;      // fitted score of the candidate, against its own cut
    double cut = 0;        // what the user's voice added to that cut (already taken off score)
    int confidence = -100; // -100..100; above -90 the host acts on it
    QString rival;         // the rival word that fitted best, if one came near
    bool voice = true;     // false for a beep, a hum or a whistle: not speech at all
    ToneMeasure tone;      // the whole utterance's, which that was judged on (with the word's)
    ToneMeasure wordTone;  // the candidate word's
    bool spanish = false;  // a Spanish word fitted better than the commands
    Features features{};
    // More of the utterance, measured for fitting (brunavelo-escucha --rasgos).
    int frames = 0;            // its 10 ms frames
    int speechFrames = 0;      // frames the phone loop takes for speech
    int speechOutside = 0;     // of them, outside the candidate word
    int loudFrames = 0;        // frames within 20 dB of the loudest
    int syllables = 0;         // peaks of its level
    double cpuMs = 0;      // thread CPU time of the decision
};

// How the spectrum of a whole utterance (16 kHz) sits, as the tone gate measures it.
ToneMeasure toneOf(const int16_t *pcm, size_t count);

// Spanish words among the rivals: not at all, as any other rival, or one
// that fits better than the commands refuses the utterance.
enum class SpanishRivals { None, Rival, Refuse };

class Recognizer {
public:
    explicit Recognizer(const ModelPaths &paths = ModelPaths::installed());
    ~Recognizer();
    Recognizer(const Recognizer &) = delete;
    Recognizer &operator=(const Recognizer &) = delete;

    // Empty when the model loaded; the reason otherwise.
    QString error() const { return error_; }
    bool ready() const { return error_.isEmpty(); }

    // The voice texts listened for, in order; an empty text is never heard.
    // Returns the texts that cannot be listened for (a word the dictionary lacks).
    QStringList setCommands(const QStringList &voices);
    const QStringList &commands() const { return voices_; }
    void setSpanishRivals(SpanishRivals how)
    {
        spanish_ = how;
        dirty_ = true;
    }

    // Decides about one utterance of 16 kHz mono samples.
    Decision decide(const int16_t *pcm, size_t count);
    Decision decide(const std::vector<int16_t> &pcm) { return decide(pcm.data(), pcm.size()); }

private:
    struct Segment { QString word; int start, end; long score; };
    std::vector<Segment> pass(const char *search, const int16_t *pcm, size_t count);
    void rebuild();
    // The features of the candidate command heard from frame ws to we.
    void medirpalabra(Decision &d, const std::vector<Segment> &grammar, const std::vector<Segment> &phones, int ws,
                      int we, double wordScore) const;
    // The score from the features, and the command when it passes.
    void puntuar(Decision &d) const;
    // The words of a pass without its fillers, and its whole score.
    static QString oidoen(const std::vector<Segment> &segs);
    static double suma(const std::vector<Segment> &segs);

    ps_decoder_s *ps_ = nullptr;       // the words
    ps_decoder_s *phones_ = nullptr;   // the phone loop
    // The phone loop leaves the senone scores of each utterance here; the
    // words' passes read them instead of scoring the audio again.
    std::unique_ptr<QTemporaryDir> senones_;
    QString senoneFile_;
    Lexicon lexicon_;
    QString error_;
    QString languageModel_;
    QStringList voices_;                 // as given
    std::vector<QString> spoken_;        // normalised, parallel to voices_; empty when not heard
    std::vector<std::array<double, 2>> shape_;   // per command: expected ln frames, phones
    std::vector<double> offset_;         // per command score offset
    std::vector<double> cut_;            // per command: the user's voice's raise of its cut
    QHash<QString, double> voiceCuts_;   // the user's voice's, by spoken command
    QSet<QString> known_;                // words in the decoder's dictionary
    bool dirty_ = true;
    bool haveRivals_ = false;
    SpanishRivals spanish_ = SpanishRivals::Rival;
};

// Pocketsphinx as it comes: its default settings and a grammar of the
// command words alone, without rejection. The benchmark's baseline.
class PlainGrammar {
public:
    PlainGrammar(const QStringList &voices, const ModelPaths &paths = ModelPaths::installed());
    ~PlainGrammar();
    PlainGrammar(const PlainGrammar &) = delete;
    PlainGrammar &operator=(const PlainGrammar &) = delete;
    bool ready() const { return ps_ != nullptr; }
    // The index of the command heard, or -1; the thread CPU time in cpuMs.
    int decode(const int16_t *pcm, size_t count, double *cpuMs = nullptr);

private:
    ps_decoder_s *ps_ = nullptr;
    QStringList spoken_;
};

}  // namespace listen
