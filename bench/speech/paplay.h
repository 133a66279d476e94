// The speech benchmarks' baseline: paplay of the first second of a sentence
// said by espeak-ng, from its start to its first sound at the sink's monitor.
#pragma once

#include "character/service/speech.h"
#include "tests/service/nullsink.h"

#include <QProcess>
#include <QThread>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace paplaybench {

inline std::vector<short> &kept()
{
    static std::vector<short> samples;
    return samples;
}

inline int keepFirstSecond(short *wav, int count, espeak_EVENT *)
{
    if (count > 0 && kept().size() < size_t(SpeechClip::kRate))
        kept().insert(kept().end(), wav, wav + count);
    return 0;
}

// The sentence's first second as a WAV file, made in a child process (the
// library keeps one global state: the caller's own engine is not touched).
inline bool speechWav(const QString &path, const char *text)
{
    const pid_t pid = fork();
    if (pid == 0) {
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
        espeak_SetSynthCallback(keepFirstSecond);
        espeak_SetVoiceByName("roa/es");
        espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakENDPAUSE,
                     nullptr, nullptr);
        WavWriter wav;
        if (!wav.open(path, SpeechClip::kRate))
            _exit(1);
        wav.write(kept().data(), qint64(std::min<size_t>(kept().size(), SpeechClip::kRate)));
        wav.close();
        _exit(0);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

inline double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// From starting paplay on the file to its first sound at the monitor; the
// median of five. 0 when nothing is heard.
inline double paplayHeard(MonitorTap &monitor, const QString &wavPath)
{
    std::vector<double> ms;
    for (int i = 0; i < 5; ++i) {
        const qint64 t0 = MonitorTap::now();
        QProcess p;
        p.start(QStringLiteral("paplay"), {wavPath});
        const qint64 heard = monitor.firstSoundAfter(t0, 5000);
        p.waitForFinished(5000);
        if (heard > 0)
            ms.push_back((heard - t0) / 1e6);
        QThread::msleep(300);
    }
    return median(ms);
}

}  // namespace paplaybench
