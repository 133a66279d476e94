// A PulseAudio server of our own with a null sink, for playing through a real
// sound stream where no sound card exists (tests and benchmarks).
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <QVector>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

inline bool soundServerUp()
{
    QProcess p;
    p.start(QStringLiteral("pactl"), {QStringLiteral("info")});
    return p.waitForFinished(3000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

class NullSink {
public:
    // Starts one unless a server answers already; call before anything
    // touches the sound devices. started() tells whether sound can be played.
    NullSink()
    {
        if (soundServerUp()) {
            up_ = true;
            return;
        }
        if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty() || !dir_.isValid())
            return;
        qputenv("XDG_RUNTIME_DIR", dir_.path().toLocal8Bit());
        server_ = std::make_unique<QProcess>();
        server_->setStandardOutputFile(QProcess::nullDevice());
        server_->setStandardErrorFile(QProcess::nullDevice());
        server_->start(QStringLiteral("pulseaudio"),
                       {QStringLiteral("--daemonize=no"), QStringLiteral("-n"), QStringLiteral("--exit-idle-time=-1"),
                        QStringLiteral("--disallow-exit"), QStringLiteral("--load=module-native-protocol-unix"),
                        QStringLiteral("--load=module-null-sink sink_name=brunavelosink")});
        for (int i = 0; i < 50 && !up_; ++i) {
            up_ = soundServerUp();
            if (!up_)
                QThread::msleep(100);
        }
    }
    ~NullSink()
    {
        if (server_) {
            server_->terminate();
            server_->waitForFinished(2000);
        }
    }
    bool started() const { return up_; }

private:
    QTemporaryDir dir_;
    std::unique_ptr<QProcess> server_;
    bool up_ = false;
};

// What reaches the default sink's monitor, recorded with parec (mono, 16-bit)
// on a thread of its own, each sample with the moment it passed (the
// CLOCK_MONOTONIC time its block arrived, less the samples after it).
class MonitorTap {
public:
    static constexpr int kRate = 22050;

    ~MonitorTap() { stop(); }

    // Starts recording; true once sound (silence) flows.
    bool start()
    {
        int fds[2];
        if (pipe(fds) != 0)
            return false;
        pid_ = fork();
        if (pid_ == 0) {
            // Ends with us, and never holds a test runner's output open.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            dup2(fds[1], 1);
            const int null = open("/dev/null", O_WRONLY);
            if (null >= 0)
                dup2(null, 2);
            close(fds[0]);
            close(fds[1]);
            execlp("parec", "parec", "--device=@DEFAULT_MONITOR@", "--raw", "--format=s16le", "--rate=22050",
                   "--channels=1", "--latency-msec=5", static_cast<char *>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        if (pid_ < 0) {
            close(fds[0]);
            return false;
        }
        fd_ = fds[0];
        reader_ = std::thread([this] { read(); });
        for (int i = 0; i < 300 && count() == 0 && !ended_; ++i)
            usleep(10000);
        return count() > 0;
    }

    void stop()
    {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
            pid_ = -1;
        }
        if (reader_.joinable())
            reader_.join();
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

    static qint64 now()
    {
        timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        return qint64(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
    }

    qint64 count() const
    {
        std::lock_guard lock(mutex_);
        return qint64(samples_.size());
    }

    // When the first sample louder than level passed at or after since;
    // waits up to waitMs for it. 0 when none came.
    qint64 firstSoundAfter(qint64 since, int waitMs, int level = 300) const
    {
        const qint64 until = now() + qint64(waitMs) * 1000000;
        qint64 from = 0;
        for (;;) {
            {
                std::lock_guard lock(mutex_);
                for (qint64 i = from; i < qint64(samples_.size()); ++i)
                    if (std::abs(samples_[size_t(i)]) > level && timeOf(i) >= since)
                        return timeOf(i);
                from = qint64(samples_.size());
            }
            if (now() > until || ended_)
                return 0;
            usleep(2000);
        }
    }

    // The samples that passed from since on.
    QVector<short> samplesSince(qint64 since) const
    {
        std::lock_guard lock(mutex_);
        QVector<short> out;
        for (qint64 i = 0; i < qint64(samples_.size()); ++i)
            if (timeOf(i) >= since)
                out.append(samples_[size_t(i)]);
        return out;
    }

private:
    struct Block { qint64 end; qint64 ns; };  // samples before end arrived at ns

    // Caller holds mutex_.
    qint64 timeOf(qint64 i) const
    {
        const auto b = std::upper_bound(blocks_.begin(), blocks_.end(), i,
                                        [](qint64 v, const Block &k) { return v < k.end; });
        if (b == blocks_.end())
            return 0;
        return b->ns - (b->end - i) * 1000000000LL / kRate;
    }

    void read()
    {
        char buf[4096];
        char odd = 0;
        bool haveOdd = false;
        for (;;) {
            const ssize_t n = ::read(fd_, buf, sizeof buf);
            if (n <= 0)
                break;
            const qint64 t = now();
            std::lock_guard lock(mutex_);
            ssize_t i = 0;
            if (haveOdd) {
                const unsigned char lo = static_cast<unsigned char>(odd);
                samples_.push_back(short(lo | (static_cast<unsigned char>(buf[0]) << 8)));
                haveOdd = false;
                i = 1;
            }
            for (; i + 1 < n; i += 2)
                samples_.push_back(short(static_cast<unsigned char>(buf[i]) | (static_cast<unsigned char>(buf[i + 1]) << 8)));
            if (i < n) {
                odd = buf[i];
                haveOdd = true;
            }
            blocks_.push_back({qint64(samples_.size()), t});
        }
        ended_ = true;
    }

    pid_t pid_ = -1;
    int fd_ = -1;
    std::thread reader_;
    mutable std::mutex mutex_;
    std::vector<short> samples_;
    std::vector<Block> blocks_;
    std::atomic<bool> ended_{false};
};

// Speech in a recording from the monitor: the span from its first to its last
// loud sample, and the silent stretches longer than 5 ms within it (the
// pauses between words, and any hole in the sound).
struct HeardSpeech {
    int ms = 0;
    QVector<int> gapsMs;

    QString describe() const
    {
        QStringList g;
        for (int ms : gapsMs)
            g << QString::number(ms);
        return QStringLiteral("%1 ms, silences over 5 ms: [%2]").arg(ms).arg(g.join(QStringLiteral(", ")));
    }
};

inline HeardSpeech heardSpeech(const QVector<short> &s)
{
    constexpr int kLoud = 300, kSilent = 4;
    HeardSpeech h;
    qsizetype first = -1, last = -1;
    for (qsizetype i = 0; i < s.size(); ++i)
        if (std::abs(s[i]) > kLoud) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return h;
    h.ms = int((last - first) * 1000 / MonitorTap::kRate);
    qsizetype run = 0;
    for (qsizetype i = first; i <= last; ++i) {
        if (std::abs(s[i]) <= kSilent) {
            ++run;
            continue;
        }
        if (run > MonitorTap::kRate * 5 / 1000)
            h.gapsMs.append(int(run * 1000 / MonitorTap::kRate));
        run = 0;
    }
    return h;
}
