// Speech benchmark: from a Speak request to its first sample reaching the
// sound output, beside raw espeak-ng synthesis of the same text to its first
// sample (in a child process, so the two never share the library's state);
// the service's start-up; and its memory beside a bare Qt application.
// Runs a PulseAudio null sink of its own when it can, so the figure includes
// the sound device; otherwise the silent output is timed.
#include "bench/memoria.h"
#include "character/service/service.h"
#include "tests/service/nullsink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

const char *kText = "Son las diez y cuarto. Tienes tres tareas pendientes para hoy.";
constexpr int kRuns = 15;

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// ---- raw espeak-ng, in a child process

qint64 g_first = 0;
int rawCallback(short *, int count, espeak_EVENT *)
{
    if (count > 0 && g_first == 0)
        g_first = monotonicNs();
    return 0;
}

struct Raw { double initMs, firstMs, wholeMs; };

Raw rawEspeak()
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Raw r{};
        const qint64 t0 = monotonicNs();
        espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, espeakINITIALIZE_PHONEME_EVENTS);
        espeak_SetSynthCallback(rawCallback);
        espeak_SetVoiceByName("roa/es");
        r.initMs = (monotonicNs() - t0) / 1e6;
        std::vector<double> first, whole;
        for (int i = 0; i < kRuns; ++i) {
            g_first = 0;
            const qint64 s = monotonicNs();
            espeak_Synth(kText, std::strlen(kText) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8 | espeakENDPAUSE,
                         nullptr, nullptr);
            const qint64 e = monotonicNs();
            first.push_back((g_first - s) / 1e6);
            whole.push_back((e - s) / 1e6);
        }
        r.firstMs = median(first);
        r.wholeMs = median(whole);
        (void)!write(fds[1], &r, sizeof r);
        _exit(0);
    }
    close(fds[1]);
    Raw r{};
    (void)!read(fds[0], &r, sizeof r);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return r;
}

void line(const char *figure, double value, const char *unit, const char *baseline, double base)
{
    std::printf("%s: %.2f %s | baseline %s: %.2f %s | ratio %.2f\n", figure, value, unit, baseline, base, unit,
                base > 0 ? value / base : 0.0);
}

}  // namespace

int main(int argc, char **argv)
{
    const Raw raw = rawEspeak();
    NullSink sink;  // sound through a real stream where no card exists
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const double bareMb = rssMb();

    QElapsedTimer start;
    start.start();
    auto service = std::make_unique<CharacterService>();
    service->CharactersLoad(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"));
    auto *c = static_cast<ServiceCharacter *>(service->CharactersItem(QStringLiteral("Merlin")));
    c->Show(true);
    const double startMs = start.nsecsElapsed() / 1e6;

    std::vector<double> latency;
    double firstLatency = 0;
    bool device = false;
    for (int i = 0; i < kRuns + 1; ++i) {
        const qint64 t0 = monotonicNs();
        c->Speak(QString::fromUtf8(kText));
        QElapsedTimer wait;
        wait.start();
        while (c->player().firstOutputNs() < t0 && wait.elapsed() < 5000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        device = c->player().usedDevice();
        const double ms = (c->player().firstOutputNs() - t0) / 1e6;
        if (i > 0)
            latency.push_back(ms);
        else  // includes opening the sound device
            firstLatency = ms;
        QTest::qWait(150);
        c->StopAll();
    }
    // Let one sentence run to its end for the memory figure.
    c->Speak(QString::fromUtf8(kText));
    while (c->busy())
        QTest::qWait(20);
    const double serviceMb = rssMb();

    line(device ? "speech request to first sample at the sound device" : "speech request to first sample (silent output)",
         median(latency), "ms", "raw espeak-ng synthesis to first sample", raw.firstMs);
    line("speech request to first sample, beside whole raw synthesis", median(latency), "ms",
         "raw espeak-ng synthesis of the whole sentence", raw.wholeMs);
    line("first speech after start-up to first sample", firstLatency, "ms",
         "raw espeak-ng start, voice and first sample", raw.initMs + raw.firstMs);
    line("service start-up (load Merlin, show)", startMs, "ms", "raw espeak-ng start and voice", raw.initMs);
    line("RSS with the service speaking", serviceMb, "MB", "bare Qt application", bareMb);
    service.reset();
    return 0;
}
