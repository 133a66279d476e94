// The WAV reader over any file: it reads or says why not, never more sound
// than the file can hold at the slowest rate it accepts.
#include "character/service/speech.h"
#include "fuzz/fuzz.h"

#include <cmath>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ficherotemporal("sonido.wav");
    escribirfichero(path, bytesde(data, size));
    const ClipPtr clip = readWavClip(path);
    FUZZ_CHECK(clip && clip->finished(), "the clip is not finished");
    const qint64 n = clip->available();
    FUZZ_CHECK(clip->error.isEmpty() || n == 0, "a clip with an error holds sound");
    // 1000 frames a second is the slowest rate read; a frame is a byte at least.
    FUZZ_CHECK(n <= qint64(size) * SpeechClip::kRate / 1000 + 1, "%lld samples from %zu bytes", n, size);
    if (n > 0) {
        clip->durationMs();
        clip->mouthAt(0);
        clip->mouthAt(clip->durationMs() / 2);
    }
    return 0;
}
