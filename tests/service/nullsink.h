// A PulseAudio server of our own with a null sink, for playing through a real
// sound stream where no sound card exists (tests and benchmarks).
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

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
