// CPU time a program spends while nothing happens: started on the current X
// display (which must have a tray host) with a sound server of its own (a
// null sink, so an open sound stream costs what it costs a user), left alone
// until its start-up talk is over, then measured for a while.
//   bench_idle PROGRAM CLASS SECONDS WARMUP [hidden|shown|imap]
// hidden/shown: the program's setting that hides the character after
// start-up; imap: hidden, with two IMAP accounts on a local dovecot and the
// periodic check on, so both wait in IDLE. Prints: CPU_MS MAIN_THREAD_MS
// (all threads, and the window's).
#include "tests/service/nullsink.h"
#include "tests/support/dovecot.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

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

// Nanoseconds on the CPU of one task (/proc/PID/task/TID/schedstat).
qint64 taskNs(const QString &dir)
{
    QFile f(dir + QStringLiteral("/schedstat"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    return f.readAll().split(' ').value(0).toLongLong();
}

struct Cpu {
    QMap<QString, qint64> tasks;  // by thread id
    qint64 main = 0;
};

QString threadName(pid_t pid, const QString &tid)
{
    QFile f(QStringLiteral("/proc/%1/task/%2/comm").arg(pid).arg(tid));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

Cpu sample(pid_t pid)
{
    Cpu c;
    const QString base = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &t : QDir(base).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const qint64 ns = taskNs(base + '/' + t);
        if (ns >= 0)
            c.tasks.insert(t, ns);
    }
    c.main = c.tasks.value(QString::number(pid));
    return c;
}

int xErrors(Display *, XErrorEvent *) { return 0; }  // windows come and go

} // namespace

int main(int argc, char **argv)
{
    if (argc < 5) {
        fprintf(stderr, "usage: %s PROGRAM CLASS SECONDS WARMUP [hidden|shown]\n", argv[0]);
        return 2;
    }
    const QString mode = argc > 5 ? QString::fromLatin1(argv[5]) : QString();
    Display *d = XOpenDisplay(nullptr);
    if (!d) {
        fprintf(stderr, "no X display\n");
        return 1;
    }
    XSetErrorHandler(xErrors);
    NullSink sound;
    if (!sound.started())
        fprintf(stderr, "no sound server: measured without a sound stream\n");
    QTemporaryDir data;
    DovecotFixture dovecot;
    if (!mode.isEmpty()) {
        QDir(data.path()).mkpath(QStringLiteral("brunavelo"));
        QFile ini(data.filePath(QStringLiteral("brunavelo/brunavelo.ini")));
        const bool imap = mode == QLatin1String("imap");
        if (ini.open(QIODevice::WriteOnly))
            ini.write((imap ? QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=10\r\n") : QByteArray())
                      + "[Personal]\r\nOcultautomatico=" + (mode == QLatin1String("shown") ? "No" : "Si") + "\r\n");
        if (imap) {
            if (!dovecot.start(false, true) || !dovecot.addUser(QStringLiteral("ana"), QStringLiteral("a"))
                || !dovecot.addUser(QStringLiteral("luis"), QStringLiteral("l"))) {
                fprintf(stderr, "dovecot: %s\n", qPrintable(dovecot.error()));
                return 1;
            }
            // Two IMAP accounts that log in in clear (a loopback server), told so already.
            const QByteArray servidor = "127.0.0.1:" + QByteArray::number(dovecot.imapPort());
            QFile cuentas(data.filePath(QStringLiteral("brunavelo/cuentas.cfg")));
            QFile seguridad(data.filePath(QStringLiteral("brunavelo/cuentas-tls.cfg")));
            if (!cuentas.open(QIODevice::WriteOnly) || !seguridad.open(QIODevice::WriteOnly))
                return 1;
            cuentas.write("Ana\r\n" + servidor + "\r\nana\r\na\r\nLuis\r\n" + servidor + "\r\nluis\r\nl\r\n");
            const QByteArray codificado = QUrl::toPercentEncoding(QString::fromLatin1(servidor));
            seguridad.write("brunavelo cuentas-tls 1\r\n" + codificado + "\tana\tNo\tSi\t\tNo\tIMAP\r\n" + codificado
                            + "\tluis\tNo\tSi\t\tNo\tIMAP\r\n");
        }
    }
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the measurement
        setenv("XDG_DATA_HOME", data.path().toLocal8Bit().constData(), 1);
        execl(argv[1], argv[1], (char *)nullptr);
        _exit(127);
    }
    const auto t0 = std::chrono::steady_clock::now();
    while (!findIcon(d, DefaultRootWindow(d), argv[2])) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(60) || waitpid(pid, nullptr, WNOHANG) == pid) {
            fprintf(stderr, "%s: no tray icon\n", argv[1]);
            kill(pid, SIGKILL);
            return 1;
        }
        usleep(10000);
    }
    std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[4])));
    // The figure is only worth printing in the state it is named after.
    const int windows = bigWindows(d, DefaultRootWindow(d), argv[2]);
    if ((mode == QLatin1String("shown") && windows == 0) || (mode == QLatin1String("hidden") && windows != 0)) {
        fprintf(stderr, "%s: the character is %s\n", argv[1], windows ? "on the screen" : "not on the screen");
        printf("n/a n/a\n");
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        return 1;
    }
    // Both accounts logged in (and, the start-up check over, waiting in IDLE).
    if (mode == QLatin1String("imap")) {
        const QString log = dovecot.log();
        for (const char *u : {"user=<ana>", "user=<luis>"})
            if (!log.contains(QStringLiteral("Login: ") + QLatin1String(u))) {
                fprintf(stderr, "%s: %s never logged in\n", argv[1], u);
                printf("n/a n/a\n");
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
                return 1;
            }
    }
    const Cpu a = sample(pid);
    std::this_thread::sleep_for(std::chrono::seconds(atoi(argv[3])));
    const Cpu b = sample(pid);
    qint64 total = 0;
    for (auto it = b.tasks.begin(); it != b.tasks.end(); ++it) {
        const qint64 ns = it.value() - a.tasks.value(it.key(), 0);
        total += ns;
        // Which threads woke, on standard error: what to look at next.
        if (ns > 0)
            fprintf(stderr, "  thread %s (%s): %.2f ms\n", qPrintable(it.key()),
                    qPrintable(threadName(pid, it.key())), ns / 1e6);
    }
    for (auto it = a.tasks.begin(); it != a.tasks.end(); ++it)
        if (!b.tasks.contains(it.key()))
            fprintf(stderr, "a thread ended while measured: its last moments are not counted\n");
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XCloseDisplay(d);
    printf("%.1f %.1f\n", total / 1e6, (b.main - a.main) / 1e6);
    return 0;
}
