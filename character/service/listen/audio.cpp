/*
 * Reads a RIFF/WAVE file into mono float samples, resamples float sound with a Hann-windowed sinc
 * filter, turns a Sound into 16-bit samples at kRate for the decoder, and writes 16-bit PCM WAV
 * files. readWav walks the chunks, keeps the last "fmt " and "data" it finds, and averages each
 * frame's channels. toDecoderPcm chains resample and rounding. The little-endian helpers are
 * shared by the reader and the writer.
 */
#include "character/service/listen/audio.h"

#include "base/guardar.h"
#include "base/motivos.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace listen {

namespace {

// Builds the value from bytes, least significant first, whatever the host's byte order; the quint8
// casts keep a char above 127 from sign-extending into the higher bits.
quint32 le32(const char *p)
{
    return quint32(quint8(p[0])) | quint32(quint8(p[1])) << 8 | quint32(quint8(p[2])) << 16
           | quint32(quint8(p[3])) << 24;
}

quint16 le16(const char *p) { return quint16(quint8(p[0]) | quint8(p[1]) << 8); }

// Appends the least significant byte first, matching le32.
void put32(QByteArray &b, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b.append(char(v >> (8 * i)));
}

void put16(QByteArray &b, quint16 v)
{
    b.append(char(v));
    b.append(char(v >> 8));
}

// Normalised sinc; near zero it returns the limit 1 rather than dividing 0 by 0.
double sinc(double x)
{
    if (std::abs(x) < 1e-9)
        return 1.0;
    return std::sin(M_PI * x) / (M_PI * x);
}

}  // namespace

// On any failure the Sound has rate 0, no samples and error set, so callers test error rather than
// the sample count.
Sound readWav(const QString &path)
{
    Sound s;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        s.error = QStringLiteral("No se puede abrir el sonido %1: %2").arg(path, motivofichero(f));
        return s;
    }
    const QByteArray data = f.readAll();
    if (data.size() < 12 || !data.startsWith("RIFF") || data.mid(8, 4) != "WAVE") {
        s.error = QStringLiteral("%1 no es un fichero WAV").arg(path);
        return s;
    }
    int format = 0, channels = 0, rate = 0, bits = 0;
    const char *pcm = nullptr;
    qint64 pcmBytes = 0;
    qint64 pos = 12;
    // Each chunk is a 4-byte id, a 4-byte little-endian size and its body; unknown ids are stepped
    // over.
    while (pos + 8 <= data.size()) {
        const QByteArray id = data.mid(pos, 4);
        const qint64 size = le32(data.constData() + pos + 4);
        const qint64 body = pos + 8;
        // A declared size that runs past the end of the file is cut to the bytes present, so a
        // truncated data chunk still yields the whole frames it holds.
        const qint64 avail = std::min<qint64>(size, data.size() - body);
        if (id == "fmt " && avail >= 16) {
            const char *p = data.constData() + body;
            format = le16(p);
            channels = le16(p + 2);
            rate = int(le32(p + 4));
            bits = le16(p + 14);
            if (format == 0xFFFE && avail >= 26)  // extensible: the sub-format's first word
                format = le16(p + 24);
        } else if (id == "data") {
            pcm = data.constData() + body;
            pcmBytes = avail;
        }
        // Odd-sized chunks carry one pad byte: a 15-byte chunk at 12 puts the next at 12 + 8 + 15
        // + 1 = 36.
        pos = body + size + (size & 1);
    }
    const bool intPcm = format == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool floatPcm = format == 3 && bits == 32;
    // Without a "fmt " chunk the format stays 0 and the file is refused, as it is without a "data"
    // chunk.
    if (!pcm || channels < 1 || channels > 16 || rate < 1000 || rate > 384000 || !(intPcm || floatPcm)) {
        s.error = QStringLiteral("El sonido %1 no está en un formato WAV que se pueda leer").arg(path);
        return s;
    }
    const int sampleBytes = bits / 8;
    const int frameBytes = channels * sampleBytes;
    // A trailing partial frame is dropped: stereo 16-bit with 1001 bytes gives 1001 / 4 = 250
    // frames.
    const qint64 frames = pcmBytes / frameBytes;
    auto sampleAt = [&](const char *p) -> double {
        if (floatPcm) {
            float v;
            std::memcpy(&v, p, 4);
            return std::isfinite(v) ? std::clamp(double(v), -1.0, 1.0) : 0.0;
        }
        switch (bits) {
        // 8-bit WAV is unsigned around 128: 0 gives -1.0, 128 gives 0 and 255 gives about 0.992.
        case 8: return (quint8(*p) - 128) / 128.0;
        case 16: return qint16(le16(p)) / 32768.0;
        // The three bytes go into the top of a 32-bit word, and shifting back down by 8 carries
        // the sign.
        case 24: return (qint32(quint32(quint8(p[0])) << 8 | quint32(quint8(p[1])) << 16
                                | quint32(quint8(p[2])) << 24) >> 8) / 8388608.0;
        default: return qint32(le32(p)) / 2147483648.0;
        }
    };
    s.rate = rate;
    s.samples.resize(size_t(frames));
    for (qint64 i = 0; i < frames; ++i) {
        const char *frame = pcm + i * frameBytes;
        double sum = 0;
        for (int c = 0; c < channels; ++c)
            sum += sampleAt(frame + c * sampleBytes);
        // Channels are averaged, so a stereo frame of 0.5 and -0.5 becomes 0.
        s.samples[size_t(i)] = float(sum / channels);
    }
    return s;
}

std::vector<float> resample(const std::vector<float> &in, int fromRate, int toRate)
{
    if (fromRate == toRate || in.empty() || fromRate <= 0 || toRate <= 0)
        return in;
    // Example, 22050 to 16000: ratio 0.7256, cutoff 0.682 of the input's Nyquist, reach 24 / 0.682
    // ≈ 35.2 input samples each side, and one second of input gives floor(22050 · 0.7256) = 16000
    // outputs.
    const double ratio = double(toRate) / fromRate;
    // Cut-off a little below the lower Nyquist frequency, relative to the input.
    const double cutoff = 0.94 * std::min(1.0, ratio);
    const int half = 24;   // taps each side, in units of the slower rate
    const double reach = half / cutoff;
    const size_t outCount = size_t(std::floor(double(in.size()) * ratio));
    std::vector<float> out(outCount);
    const long n = long(in.size());
    // Scaling by cutoff makes the weights sum to about 1, so steady levels pass unchanged.
    auto tap = [&](double x) {
        const double w = 0.5 + 0.5 * std::cos(M_PI * x / reach);   // Hann window
        return cutoff * sinc(cutoff * x) * w;
    };
    // Output i sits at input position i·M/L (the rates over their greatest
    // common divisor): its taps depend only on the phase (i·M) mod L, so with
    // few phases (22050 to 16000: 320) they are worked out once per phase.
    const long g = std::gcd(long(fromRate), long(toRate));
    const long L = toRate / g, M = fromRate / g;
    // For 22050 to 16000, g = 50, L = 320 and M = 441: output 1 sits at 441 / 320, whole part 1
    // and phase 121.
    if (L <= 4096) {
        struct Phase {
            long first;                  // offset of the first tap from the position's whole part
            std::vector<double> weights;
        };
        std::vector<Phase> phases(static_cast<size_t>(L));
        for (long p = 0; p < L; ++p) {
            const double frac = double(p) / double(L);
            Phase &ph = phases[size_t(p)];
            // For phase 121, frac = 0.378, so the taps run from ceil(0.378 - 35.19) = -34 to 35,
            // that is 70 weights.
            ph.first = long(std::ceil(frac - reach));
            for (long k = ph.first; double(k) <= frac + reach; ++k)
                ph.weights.push_back(tap(double(k) - frac));
        }
        for (size_t i = 0; i < outCount; ++i) {
            // The product is taken in long long, since i · M can exceed a long on long inputs.
            const long long at = (long long)i * M;
            const long base = long(at / L);
            const Phase &ph = phases[size_t(at % L)];
            double acc = 0;
            for (size_t j = 0; j < ph.weights.size(); ++j) {
                const long k = base + ph.first + long(j);
                // Taps that fall before the start or past the end count as silence.
                if (k >= 0 && k < n)
                    acc += in[size_t(k)] * ph.weights[j];
            }
            out[i] = float(acc);
        }
        return out;
    }
    // With many phases (unrelated rates) each output's taps are computed directly, and the range
    // is clamped to the input instead of being skipped per tap.
    for (size_t i = 0; i < outCount; ++i) {
        const double centre = double(i) / ratio;
        const long from = std::max(0L, long(std::ceil(centre - reach)));
        const long to = std::min(n - 1, long(std::floor(centre + reach)));
        double acc = 0;
        for (long k = from; k <= to; ++k)
            acc += in[size_t(k)] * tap(double(k) - centre);
        out[i] = float(acc);
    }
    return out;
}

std::vector<int16_t> toDecoderPcm(const Sound &sound)
{
    // Resampled samples are scaled by 32767 and rounded: 0.5 gives 16384, and anything past ±1 is
    // clamped.
    const std::vector<float> at16k = resample(sound.samples, sound.rate, kRate);
    std::vector<int16_t> pcm(at16k.size());
    std::transform(at16k.begin(), at16k.end(), pcm.begin(), [](float v) {
        return int16_t(std::clamp(std::lround(double(v) * 32767.0), -32768L, 32767L));
    });
    return pcm;
}

bool writeWav(const QString &path, const std::vector<int16_t> &samples, int rate, int channels)
{
    QByteArray b;
    // Counts every interleaved sample, two bytes each, whatever the channel count.
    const quint32 dataBytes = quint32(samples.size() * 2);
    b.append("RIFF");
    // A fixed 44-byte header: the RIFF size counts everything after its own field, 36 header bytes
    // plus the data.
    put32(b, 36 + dataBytes);
    b.append("WAVEfmt ");
    put32(b, 16);
    put16(b, 1);
    put16(b, quint16(channels));
    put32(b, quint32(rate));
    // Byte rate and block align follow from 16-bit samples: 16000 Hz mono gives 32000 bytes a
    // second and 2 bytes a frame.
    put32(b, quint32(rate) * 2 * quint32(channels));
    put16(b, quint16(2 * channels));
    put16(b, 16);
    b.append("data");
    put32(b, dataBytes);
    for (int16_t v : samples)
        put16(b, quint16(v));
    // The result is that of guardarentero, which receives the whole file built in memory.
    return guardarentero(path, b);
}

}  // namespace listen
