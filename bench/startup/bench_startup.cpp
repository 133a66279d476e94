// Time from starting a program to its tray icon being drawn in the tray
// (its window taken in by the tray host and showing a picture); then, once
// its start-up is over and it has been quiet a while (its threads, all
// together, have used under 5 ms of CPU in each of the last four seconds;
// 40 s at most), its resident memory and the heap it has in use (mallinfo2,
// through the preloaded HEAPSHIM). Runs on the current X display, which must
// have a tray host, with a sound server of its own (a null sink) as a user
// has one. Prints the median of several runs:
//   bench_startup PROGRAM CLASS RUNS HEAPSHIM
//   -> TIME_MS RSS_MB HEAP_MB SETTLED_S
// The time alone, of a program and a baseline started in turn (which goes
// first alternates), each ended once its icon is drawn: the median and the
// quartiles of each, and the median of the rounds' ratios (a round's two
// starts share the machine's load of the moment):
//   bench_startup icon RUNS PROGRAM CLASS BASELINE BASELINE_CLASS
//   -> MEDIAN Q1 Q3 BASE_MEDIAN BASE_Q1 BASE_Q3 RATIO
#include "tests/service/nullsink.h"

#include "bench/startup/trayicon.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <charconv>
#include <initializer_list>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <string>
#include <vector>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Figures with a decimal point whatever the locale, separated by blanks.
void imprimir(std::initializer_list<std::pair<double, int>> cifras)
{
    std::string linea;
    for (const auto &[v, decimales] : cifras) {
        char b[64];
        const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, decimales);
        if (!linea.empty())
            linea += ' ';
        linea.append(b, r.ptr);
    }
    std::puts(linea.c_str());
}

long rssKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

// Nanoseconds on the CPU of all the process's threads (those that ended are
// not counted: a settled program keeps its threads).
long long cpuNs(pid_t pid)
{
    const std::string base = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    if (DIR *d = opendir(base.c_str())) {
        while (dirent *e = readdir(d)) {
            if (e->d_name[0] == '.')
                continue;
            std::ifstream f(base + '/' + e->d_name + "/schedstat");
            long long ns = 0;
            if (f >> ns)
                total += ns;
        }
        closedir(d);
    }
    return total;
}

// Waits until the program has been quiet for kQuietSeconds; seconds waited.
constexpr int kQuietSeconds = 4;
double settle(pid_t pid)
{
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<long long> window;  // CPU at each second
    for (;;) {
        window.push_back(cpuNs(pid));
        if (window.size() > kQuietSeconds + 1)
            window.erase(window.begin());
        bool quiet = window.size() == kQuietSeconds + 1;
        for (size_t i = 1; quiet && i < window.size(); ++i)
            quiet = window[i] - window[i - 1] < 5'000'000;
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (quiet || s > 40)
            return s;
        sleep(1);
    }
}

// The heap in use, in bytes, asked over the shim's socket; -1 without an answer.
long long heapBytes(int fd)
{
    if (write(fd, "?", 1) != 1)
        return -1;
    char line[64] = {};
    size_t got = 0;
    while (got < sizeof line - 1) {
        const ssize_t n = read(fd, line + got, 1);
        if (n <= 0)
            return -1;
        if (line[got++] == '\n')
            break;
    }
    return std::strtoll(line, nullptr, 10);
}

int xErrors(Display *, XErrorEvent *) { return 0; }  // windows come and go

template <class T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

template <class T> T quantile(std::vector<T> v, int quarter)
{
    std::sort(v.begin(), v.end());
    return v[v.size() * quarter / 4];
}

// Waits for the icon of the program started at t0 to be drawn; milliseconds,
// or -1 when the program ends first or a minute passes.
double untilDrawn(Display *d, const char *cls, pid_t pid, std::chrono::steady_clock::time_point t0)
{
    for (;;) {
        const Window w = iconWindow(d, DefaultRootWindow(d), cls);
        if (w && drawn(d, w))
            return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60))
            return -1;
        int status;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return -1;
        usleep(1000);
    }
}

// One start of the program on a data folder of its own, ended (with all it
// started) once its icon is drawn; milliseconds, -1 without an icon.
double oneStart(Display *d, const char *program, const char *cls)
{
    char tmpl[] = "/tmp/bench-startup-XXXXXX";
    const std::string data = mkdtemp(tmpl);
    const auto t0 = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        setpgid(0, 0);
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        execl(program, program, (char *)nullptr);
        _exit(127);
    }
    const double ms = untilDrawn(d, cls, pid, t0);
    kill(-pid, SIGKILL);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    std::string rm = "rm -rf '" + data + "'";
    if (system(rm.c_str()) != 0) {}
    // The tray takes the icon out before the next start.
    usleep(300'000);
    return ms;
}

int iconRounds(Display *d, int runs, char **argv)
{
    std::vector<double> program, baseline, ratio;
    for (int r = 0; r < runs; ++r) {
        double a, b;
        if (r % 2 == 0) {
            a = oneStart(d, argv[0], argv[1]);
            b = oneStart(d, argv[2], argv[3]);
        } else {
            b = oneStart(d, argv[2], argv[3]);
            a = oneStart(d, argv[0], argv[1]);
        }
        if (a < 0 || b < 0) {
            fprintf(stderr, "%s: no tray icon drawn\n", a < 0 ? argv[0] : argv[2]);
            return 1;
        }
        program.push_back(a);
        baseline.push_back(b);
        ratio.push_back(a / b);
    }
    imprimir({{median(program), 1}, {quantile(program, 1), 1}, {quantile(program, 3), 1}, {median(baseline), 1},
              {quantile(baseline, 1), 1}, {quantile(baseline, 3), 1}, {median(ratio), 2}});
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    const bool icon = argc >= 2 && strcmp(argv[1], "icon") == 0;
    if (icon ? argc < 7 : argc < 5) {
        fprintf(stderr, "usage: %s PROGRAM CLASS RUNS HEAPSHIM\n"
                        "       %s icon RUNS PROGRAM CLASS BASELINE BASELINE_CLASS\n", argv[0], argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(xErrors);
    if (icon) {
        const int rc = iconRounds(d, std::max(1, std::atoi(argv[2])), argv + 3);
        XCloseDisplay(d);
        return rc;
    }
    NullSink sound;
    if (!sound.started())
        fprintf(stderr, "no sound server: measured without one\n");
    const int runs = std::atoi(argv[3]);
    std::vector<double> times, settled;
    std::vector<long long> heap;
    std::vector<long> rss;
    for (int r = 0; r < runs; ++r) {
        char tmpl[] = "/tmp/bench-startup-XXXXXX";
        const std::string data = mkdtemp(tmpl);
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
            return 1;
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the measurement
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            setenv("LD_PRELOAD", argv[4], 1);
            const int child = dup(pair[1]);  // without close-on-exec
            setenv("BENCH_HEAP_FD", std::to_string(child).c_str(), 1);
            execl(argv[1], argv[1], (char *)nullptr);
            _exit(127);
        }
        close(pair[1]);
        const double ms = untilDrawn(d, argv[2], pid, t0);
        if (ms < 0) {
            fprintf(stderr, "%s: no tray icon\n", argv[1]);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
        settled.push_back(settle(pid));
        rss.push_back(rssKb(pid));
        heap.push_back(heapBytes(pair[0]));
        times.push_back(ms);
        close(pair[0]);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::string rm = "rm -rf '" + data + "'";
        if (system(rm.c_str()) != 0) {}
    }
    imprimir({{median(times), 1}, {median(rss) / 1024.0, 1}, {median(heap) / 1048576.0, 1}, {median(settled), 1}});
    XCloseDisplay(d);
    return 0;
}
