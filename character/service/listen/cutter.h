// Cuts a stream of 16 kHz samples into utterances: a run of frames clearly
// louder than the background, with a little of the quiet before and after.
// The background level follows the room: it falls at once and rises slowly.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace listen {

class UtteranceCutter {
public:
    static constexpr int kFrame = 160;          // 10 ms
    static constexpr int kStartFrames = 4;      // loud frames in a row that start speech
    static constexpr int kEndFrames = 45;       // quiet frames that end it
    static constexpr int kBeforeFrames = 25;    // kept before the start
    static constexpr int kAfterFrames = 25;     // kept after the last loud frame
    static constexpr int kMinSpeechFrames = 10; // shorter bursts are clicks, not words
    static constexpr int kMaxFrames = 300;      // longer is talk, not a command
    static constexpr double kMarginDb = 11.0;   // above the background
    static constexpr double kMinLevelDb = 20.0; // never speech below this (16-bit units)

    // Called with each utterance cut.
    std::function<void(std::vector<int16_t>)> onUtterance;
    // Called when speech starts and when it ends (for the listening mark).
    std::function<void(bool)> onSpeech;

    void feed(const int16_t *samples, size_t count);
    // End of input: an utterance in progress is delivered as it is.
    void flush();
    // Forget everything heard (after the character spoke, for instance).
    void reset();
    bool inSpeech() const { return speaking_; }

private:
    void frame(const int16_t *f);
    void deliver();
    void setSpeaking(bool on);

    std::vector<int16_t> pending_;     // samples not yet a whole frame
    unsigned resets_ = 0;              // reset() calls, which may come from a callback
    std::vector<int16_t> history_;     // the last kBeforeFrames frames of quiet
    std::vector<int16_t> utterance_;
    double floor_ = -1;                // background level, dB
    int loudRun_ = 0;
    int quietRun_ = 0;
    int speechFrames_ = 0;
    int lastLoudEnd_ = 0;              // samples in utterance_ up to the last loud frame
    bool inUtterance_ = false;
    bool tooLong_ = false;
    bool speaking_ = false;
};

}  // namespace listen
