// What the sync tests need of a calendar server on loopback, whichever it
// is: start it on a free port under a temporary folder, add a user, stop it
// (and start it again on the same port and storage), and run the phone's
// client (tests/sync/telefono.py) against it. Each server's set-up is in a
// file of its own: radicale.h, xandikos.h, cyrus.h.
#pragma once

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <memory>

#ifndef BRUNAVELO_TELEFONO
#error "BRUNAVELO_TELEFONO: the path of tests/sync/telefono.py"
#endif

class ServidorCalDav {
public:
    ServidorCalDav() = default;
    ServidorCalDav(const ServidorCalDav &) = delete;
    ServidorCalDav &operator=(const ServidorCalDav &) = delete;
    virtual ~ServidorCalDav() = default;

    // Its name in test rows ("radicale", "xandikos", "cyrus").
    virtual QString nombre() const = 0;
    // Starts it and waits until it answers; false with error().
    virtual bool start() = 0;
    virtual void stop() = 0;
    // Starts it again after stop(), on the same port and storage.
    virtual bool restart() = 0;
    virtual bool addUser(const QString &user, const QString &password) = 0;
    // The address a user would type: scheme, host and port.
    virtual QString url() const = 0;
    virtual quint16 port() const = 0;

    QString error() const { return error_; }

    // Runs the phone client as user; its standard output, trimmed. A
    // failure sets error() and gives a null string.
    QString phone(const QString &user, const QString &password, const QStringList &args, int timeoutMs = 60000)
    {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        entornotelefono(env);
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/usr/bin/python3"),
                QStringList{QStringLiteral(BRUNAVELO_TELEFONO), urltelefono(user), user, password} + args);
        if (!p.waitForFinished(timeoutMs) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
            error_ = QStringLiteral("telefono.py %1: %2").arg(args.join(QLatin1Char(' ')),
                                                              QString::fromUtf8(p.readAllStandardError()));
            return {};
        }
        const QString out = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
        return out.isNull() ? QStringLiteral("") : out;
    }

protected:
    // Where the phone starts looking for the user's calendars.
    virtual QString urltelefono(const QString &user) const
    {
        Q_UNUSED(user);
        return url();
    }
    virtual void entornotelefono(QProcessEnvironment &env) const { Q_UNUSED(env); }

    bool fail(const QString &m)
    {
        error_ = m;
        return false;
    }

    static quint16 puertolibre()
    {
        for (;;) {
            QTcpServer s;
            if (s.listen(QHostAddress::LocalHost, 0))
                return s.serverPort();
        }
    }

    // Waits until port answers while proc runs.
    bool esperar(QProcess &proc, quint16 port, const QString &quien, int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (proc.state() == QProcess::NotRunning)
                return fail(quien + QStringLiteral(" ended: ") + QString::fromUtf8(proc.readAll()));
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(200))
                return true;
            QThread::msleep(50);
        }
        return fail(QStringLiteral("%1 does not answer on port %2").arg(quien).arg(port));
    }

    static void parar(QProcess &proc)
    {
        if (proc.state() != QProcess::NotRunning) {
            proc.terminate();
            if (!proc.waitForFinished(5000)) {
                proc.kill();
                proc.waitForFinished(5000);
            }
        }
    }

    static bool escribir(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    QString error_;
};
