// Time from starting a program to its tray icon being in the tray, and the
// program's resident memory a second later. Runs on the current X display,
// which must have a tray host. Prints the median of several runs.
//   bench_startup PROGRAM CLASS RUNS
#include "bench/startup/trayicon.h"

#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

long rssKb(pid_t pid)
{
    std::ifstream f("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(f, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::atol(line.c_str() + 6);
    return -1;
}

int xErrors(Display *, XErrorEvent *) { return 0; }  // windows come and go

template <class T> T median(std::vector<T> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s PROGRAM CLASS RUNS\n", argv[0]);
        return 2;
    }
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(xErrors);
    const int runs = std::atoi(argv[3]);
    std::vector<double> times;
    std::vector<long> rss;
    for (int r = 0; r < runs; ++r) {
        char tmpl[] = "/tmp/bench-startup-XXXXXX";
        const std::string data = mkdtemp(tmpl);
        const auto t0 = std::chrono::steady_clock::now();
        const pid_t pid = fork();
        if (pid == 0) {
            setenv("XDG_DATA_HOME", data.c_str(), 1);
            execl(argv[1], argv[1], (char *)nullptr);
            _exit(127);
        }
        bool seen = false;
        while (!seen) {
            seen = findIcon(d, DefaultRootWindow(d), argv[2]);
            if (seen)
                break;
            if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60))
                break;
            int status;
            if (waitpid(pid, &status, WNOHANG) == pid)
                break;
            usleep(1000);
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (!seen) {
            fprintf(stderr, "%s: no tray icon\n", argv[1]);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            return 1;
        }
        sleep(1);
        rss.push_back(rssKb(pid));
        times.push_back(ms);
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        std::string rm = "rm -rf '" + data + "'";
        if (system(rm.c_str()) != 0) {}
    }
    printf("%.1f %.1f\n", median(times), median(rss) / 1024.0);
    XCloseDisplay(d);
    return 0;
}
