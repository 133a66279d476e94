// The first press heard, where the user hears it: the real program started
// on the current X display (which must have a tray host) with a sound server
// of its own (a null sink); once its start-up talk is over, the tray menu is
// opened and "&Hora" picked with its key, as a user does, and the time from
// the key to the first audible sample at the sink's monitor is taken. Then
// the presses after it. Also the first press after the program has been
// idle a while (a fresh start each time), and paplay of a sentence's first
// second through the same sink, start to first audible sample.
//   bench_firstpress PROGRAM STARTS IDLE_SECONDS
// Prints one line per figure, as bench/run does.
#include "bench/speech/paplay.h"
#include "tests/service/nullsink.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>

// X11 after Qt: its macros clash with Qt's names.
#include "bench/startup/trayicon.h"

#include <chrono>
#include <cstdio>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

const char *kClass = "brunavelo";

// Waits until the monitor has been quiet for quietMs after sound was
// heard (or nothing came within waitMs); false when the sound never stops.
bool talkOver(const MonitorTap &monitor, int quietMs, int waitMs)
{
    const qint64 start = MonitorTap::now();
    qint64 lastLoud = 0;
    for (;;) {
        const qint64 now = MonitorTap::now();
        const qint64 loud = monitor.firstSoundAfter(std::max(lastLoud + 1, now - qint64(quietMs) * 1000000), 0);
        if (loud > 0)
            lastLoud = loud;
        const qint64 since = lastLoud > 0 ? lastLoud : start;
        if (now - since > qint64(quietMs) * 1000000)
            return true;
        if (now - start > qint64(waitMs) * 1000000)
            return false;
        usleep(50000);
    }
}

int xErrors(Display *, XErrorEvent *) { return 0; }  // windows come and go

class Program {
public:
    Program(const char *path, Display *d) : d_(d)
    {
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the measurement
            setenv("XDG_DATA_HOME", data_.path().toLocal8Bit().constData(), 1);
            execl(path, path, (char *)nullptr);
            _exit(127);
        }
        const auto t0 = std::chrono::steady_clock::now();
        while (!(icon_ = iconWindow(d, DefaultRootWindow(d), kClass))) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60)
                || waitpid(pid_, nullptr, WNOHANG) == pid_)
                return;
            usleep(10000);
        }
        // The key goes through one xdotool that is already running.
        keys_.start(QStringLiteral("xdotool"), {QStringLiteral("-")});
        keys_.waitForStarted();
    }
    ~Program()
    {
        keys_.closeWriteChannel();
        keys_.waitForFinished(2000);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool up() const { return icon_ != 0; }

    // Opens the tray menu, then picks "&Hora" with its key; when that key
    // went out (0 when the menu never opened).
    qint64 pressHora()
    {
        const int before = bigWindows(d_, DefaultRootWindow(d_), kClass);
        QProcess::execute(QStringLiteral("xdotool"),
                          {QStringLiteral("mousemove"), QStringLiteral("--window"), QString::number(icon_),
                           QStringLiteral("6"), QStringLiteral("6"), QStringLiteral("click"), QStringLiteral("3")});
        const auto t0 = std::chrono::steady_clock::now();
        while (bigWindows(d_, DefaultRootWindow(d_), kClass) <= before) {
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(5))
                return 0;
            usleep(5000);
        }
        usleep(200000);  // the menu drawn and holding the keyboard
        const qint64 t = MonitorTap::now();
        keys_.write("key h\n");
        keys_.waitForBytesWritten(1000);
        return t;
    }

private:
    Display *d_;
    QTemporaryDir data_;
    pid_t pid_ = -1;
    Window icon_ = 0;
    QProcess keys_;
};

// The presses of one kind: from the key to the first sound, in ms, and how
// many were not heard within 5 s.
struct Presses {
    std::vector<double> ms;
    int unheard = 0;
    void add(const MonitorTap &monitor, qint64 pressed)
    {
        const qint64 heard = pressed > 0 ? monitor.firstSoundAfter(pressed, 5000) : 0;
        if (heard > 0)
            ms.push_back((heard - pressed) / 1e6);
        else
            ++unheard;
    }
};

void line(const char *what, const Presses &p, double base)
{
    char figure[200];
    std::snprintf(figure, sizeof figure, "%s, key -> first audible sample (median of %zu%s)", what, p.ms.size(),
                  p.unheard ? qPrintable(QStringLiteral(", %1 not heard").arg(p.unheard)) : "");
    const double v = paplaybench::median(p.ms);
    std::printf("%s: %s ms | baseline paplay, start to first audible sample: %s ms | ratio %s\n", figure,
                p.ms.empty() ? "n/a" : qPrintable(QString::number(v, 'f', 1)), qPrintable(QString::number(base, 'f', 1)),
                p.ms.empty() || base <= 0 ? "n/a" : qPrintable(QString::number(v / base, 'f', 2)));
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s PROGRAM STARTS IDLE_SECONDS\n", argv[0]);
        return 2;
    }
    QCoreApplication app(argc, argv);
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(xErrors);
    NullSink sink;
    MonitorTap monitor;
    if (!sink.started() || !monitor.start()) {
        fprintf(stderr, "no sound server: nothing can be heard\n");
        return 1;
    }
    QTemporaryDir tmp;
    const QString wav = tmp.filePath(QStringLiteral("hora.wav"));
    paplaybench::speechWav(wav, "Son las diez y cuarto.");

    const int starts = std::max(1, atoi(argv[2]));
    const int idle = atoi(argv[3]);
    Presses first, later, afterIdle;
    for (int s = 0; s < starts; ++s) {
        // As soon as the start-up talk is over; then the presses after it.
        {
            Program p(argv[1], d);
            if (!p.up() || !talkOver(monitor, 3000, 60000)) {
                fprintf(stderr, "the program did not start, or never stopped talking\n");
                continue;
            }
            first.add(monitor, p.pressHora());
            for (int i = 0; i < 3; ++i) {
                talkOver(monitor, 1000, 10000);
                later.add(monitor, p.pressHora());
            }
        }
        // After the program has been idle a while.
        if (idle > 0) {
            Program p(argv[1], d);
            if (!p.up() || !talkOver(monitor, 3000, 60000))
                continue;
            std::this_thread::sleep_for(std::chrono::seconds(idle));
            afterIdle.add(monitor, p.pressHora());
        }
    }
    const double paplay = paplaybench::paplayHeard(monitor, wav);
    line("program's first \"Hora\" once its start-up talk is over", first, paplay);
    if (idle > 0)
        line(qPrintable(QStringLiteral("program's first \"Hora\" after %1 s idle").arg(idle)), afterIdle, paplay);
    line("program's later \"Hora\" presses", later, paplay);
    XCloseDisplay(d);
    return 0;
}
