#include "character/service/listen/cutter.h"

#include <algorithm>
#include <cmath>

namespace listen {

void UtteranceCutter::feed(const int16_t *samples, size_t count)
{
    pending_.insert(pending_.end(), samples, samples + count);
    size_t at = 0;
    const unsigned resets = resets_;
    while (pending_.size() - at >= size_t(kFrame)) {
        frame(pending_.data() + at);
        // Whoever was handed an utterance may have reset the cutter (the
        // character starts speaking): the rest of this sound goes with it.
        if (resets_ != resets)
            return;
        at += kFrame;
    }
    pending_.erase(pending_.begin(), pending_.begin() + long(at));
}

void UtteranceCutter::frame(const int16_t *f)
{
    double energy = 0;
    for (int i = 0; i < kFrame; ++i)
        energy += double(f[i]) * f[i];
    const double db = 10.0 * std::log10(energy / kFrame + 1.0);
    if (floor_ < 0)
        floor_ = db;
    const bool loud = db > floor_ + kMarginDb && db > kMinLevelDb;

    if (!inUtterance_) {
        // The background: down at once, up slowly (a few seconds to follow a
        // louder room), never while something loud may be starting.
        if (db < floor_)
            floor_ = db;
        else if (!loud)
            floor_ += 0.02 * (db - floor_);
        else
            floor_ += 0.002 * (db - floor_);
        history_.insert(history_.end(), f, f + kFrame);
        loudRun_ = loud ? loudRun_ + 1 : 0;
        if (loudRun_ >= kStartFrames) {
            inUtterance_ = true;
            tooLong_ = false;
            utterance_ = history_;
            speechFrames_ = loudRun_;
            quietRun_ = 0;
            lastLoudEnd_ = int(utterance_.size());
            setSpeaking(true);
        }
        const size_t keep = size_t(kFrame) * (kBeforeFrames + kStartFrames);
        if (history_.size() > keep)
            history_.erase(history_.begin(), history_.end() - long(keep));
        return;
    }

    // Talk that goes on is not a command: it is only followed to its end.
    if (!tooLong_)
        utterance_.insert(utterance_.end(), f, f + kFrame);
    if (loud) {
        ++speechFrames_;
        quietRun_ = 0;
        lastLoudEnd_ = int(utterance_.size());
    } else {
        ++quietRun_;
    }
    if (int(utterance_.size()) / kFrame >= kMaxFrames)
        tooLong_ = true;
    if (quietRun_ >= kEndFrames)
        deliver();
}

void UtteranceCutter::deliver()
{
    const size_t end = std::min(utterance_.size(), size_t(lastLoudEnd_) + size_t(kAfterFrames) * kFrame);
    std::vector<int16_t> cut(utterance_.begin(), utterance_.begin() + long(end));
    const bool keep = !tooLong_ && speechFrames_ >= kMinSpeechFrames;
    inUtterance_ = false;
    utterance_.clear();
    history_.clear();
    loudRun_ = quietRun_ = speechFrames_ = 0;
    setSpeaking(false);
    if (keep && onUtterance)
        onUtterance(std::move(cut));
}

void UtteranceCutter::flush()
{
    if (inUtterance_)
        deliver();
    pending_.clear();
}

void UtteranceCutter::reset()
{
    const bool was = speaking_;
    ++resets_;
    pending_.clear();
    history_.clear();
    utterance_.clear();
    inUtterance_ = false;
    loudRun_ = quietRun_ = speechFrames_ = 0;
    speaking_ = false;
    if (was && onSpeech)
        onSpeech(false);
}

void UtteranceCutter::setSpeaking(bool on)
{
    if (speaking_ == on)
        return;
    speaking_ = on;
    if (onSpeech)
        onSpeech(on);
}

}  // namespace listen
