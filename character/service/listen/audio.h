// Sound for the recogniser: WAV files read into mono samples at any rate,
// and a band-limited resampler down (or up) to the recogniser's 16 kHz.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace listen {

constexpr int kRate = 16000;   // what the acoustic model was trained on

struct Sound {
    int rate = 0;
    std::vector<float> samples;   // mono, -1..1
    QString error;                // why the file could not be read
};

// Reads a PCM WAV file (8, 16, 24 or 32-bit integer, 32-bit float; any rate,
// any number of channels, mixed down to mono).
Sound readWav(const QString &path);

// Windowed-sinc resampling; the band above the lower rate's Nyquist
// frequency is filtered out first.
std::vector<float> resample(const std::vector<float> &in, int fromRate, int toRate);

// To 16-bit samples at kRate, ready for the decoder.
std::vector<int16_t> toDecoderPcm(const Sound &sound);

// Writes 16-bit PCM (channels interleaved). False when the file cannot be written.
bool writeWav(const QString &path, const std::vector<int16_t> &samples, int rate, int channels = 1);

}  // namespace listen
