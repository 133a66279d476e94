// Speech benchmark: from a Speak request to its first sample handed to the
// sound output, beside raw espeak-ng synthesis of the same text to its first
// sample (in a child process, so the two never share the library's state);
// from a request to its first sample heard at a PulseAudio null sink's
// monitor, beside paplay of the same first samples through the same sink;
// the service's start-up; and its memory beside a bare Qt application.
// Runs a PulseAudio null sink of its own when it can; otherwise the silent
// output is timed and nothing is heard.
#include "bench/memoria.h"
#include "bench/speech/paplay.h"
#include "character/service/service.h"
#include "tests/service/nullsink.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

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

using paplaybench::median;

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

// Speaks and waits, running the event loop, until the first sample has been
// handed over and heard (or 5 s); the two times from the request, in ms.
struct Latency { double handedMs = 0, heardMs = 0; };
Latency speakOnce(ServiceCharacter *c, MonitorTap *monitor)
{
    const qint64 t0 = monotonicNs();
    c->Speak(QString::fromUtf8(kText));
    QElapsedTimer wait;
    wait.start();
    qint64 heard = 0;
    while (wait.elapsed() < 5000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
        if (monitor && heard == 0)
            heard = monitor->firstSoundAfter(t0, 0);
        if (c->player().firstOutputNs() >= t0 && (!monitor || heard > 0))
            break;
    }
    Latency l;
    l.handedMs = (c->player().firstOutputNs() - t0) / 1e6;
    l.heardMs = heard > 0 ? (heard - t0) / 1e6 : 0;
    return l;
}

void line(const char *figure, double value, const char *unit, const char *baseline, double base)
{
    std::printf("%s: %.2f %s | baseline %s: %.2f %s | ratio %.2f\n", figure, value, unit, baseline, base, unit,
                base > 0 ? value / base : 0.0);
}

}  // namespace

int main(int argc, char **argv)
{
    QTemporaryDir tmp;
    const QString wavPath = tmp.filePath(QStringLiteral("first.wav"));
    const Raw raw = rawEspeak();
    paplaybench::speechWav(wavPath, kText);
    NullSink sink;  // sound through a real stream where no card exists
    MonitorTap monitor;
    const bool listening = sink.started() && monitor.start();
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

    MonitorTap *ears = listening ? &monitor : nullptr;
    std::vector<double> latency, heard;
    Latency first;
    bool device = false;
    for (int i = 0; i < kRuns + 1; ++i) {
        const Latency l = speakOnce(c, ears);
        device = c->player().usedDevice();
        if (i > 0) {
            latency.push_back(l.handedMs);
            heard.push_back(l.heardMs);
        } else {  // includes opening the sound device
            first = l;
        }
        QTest::qWait(150);
        c->StopAll();
        QTest::qWait(250);  // what was flushed has passed the monitor
    }
    // After a quiet spell the stream is closed: the next sentence opens one.
    std::vector<double> afterQuiet;
    for (int i = 0; ears && i < 3; ++i) {
        QTest::qWait(ClipPlayer::kQuietMs + 1000);
        afterQuiet.push_back(speakOnce(c, ears).heardMs);
        QTest::qWait(150);
        c->StopAll();
        QTest::qWait(250);
    }
    const double paplayMs = ears ? paplaybench::paplayHeard(monitor, wavPath) : 0;
    // Let one sentence run to its end for the memory figure.
    c->Speak(QString::fromUtf8(kText));
    while (c->busy())
        QTest::qWait(20);
    const double serviceMb = rssMb();

    line(device ? "speech request to first sample handed to the device" : "speech request to first sample (silent output)",
         median(latency), "ms", "raw espeak-ng synthesis to first sample", raw.firstMs);
    line("speech request to first sample, beside whole raw synthesis", median(latency), "ms",
         "raw espeak-ng synthesis of the whole sentence", raw.wholeMs);
    line("first speech after start-up to first sample handed to the device", first.handedMs, "ms",
         "raw espeak-ng start, voice and first sample", raw.initMs + raw.firstMs);
    if (ears) {
        const char *base = "paplay of the same first samples, start to first audible sample";
        line("first speech after start-up: request -> first audible sample", first.heardMs, "ms", base, paplayMs);
        line("speech request -> first audible sample", median(heard), "ms", base, paplayMs);
        line("after a quiet spell (stream closed): request -> first audible sample", median(afterQuiet), "ms", base,
             paplayMs);
    }
    line("service start-up (load Merlin, show)", startMs, "ms", "raw espeak-ng start and voice", raw.initMs);
    line("RSS with the service speaking", serviceMb, "MB", "bare Qt application", bareMb);
    service.reset();
    return 0;
}
