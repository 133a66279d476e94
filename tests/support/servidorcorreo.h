// What the mail servers the tests start (dovecot.h, cyrusimap.h) share: a
// temporary folder of their own, the server's process, a free loopback
// port, the wait for its greeting and its stop.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <functional>
#include <initializer_list>

class ServidorCorreo {
public:
    ServidorCorreo(const ServidorCorreo &) = delete;
    ServidorCorreo &operator=(const ServidorCorreo &) = delete;

    QString error() const { return error_; }

protected:
    ServidorCorreo() = default;
    ~ServidorCorreo() { parar(); }

    QString path(const QString &name) const { return dir_.path() + '/' + name; }
    bool fail(const QString &m)
    {
        error_ = m;
        return false;
    }

    // A loopback port nobody listens on now, none of tomados.
    static quint16 puertolibre(std::initializer_list<quint16> tomados = {})
    {
        for (;;) {
            QTcpServer s;
            if (!s.listen(QHostAddress::LocalHost, 0))
                continue;
            bool libre = true;
            for (quint16 t : tomados)
                libre = libre && s.serverPort() != t;
            if (libre)
                return s.serverPort();
        }
    }

    // Waits up to ms for proc_ (named quien in errors) to greet on port with
    // a line starting saludo; registro adds what the server logged to an error.
    bool esperarsaludo(quint16 port, const QByteArray &saludo, const QString &quien, int ms,
                       const std::function<QString()> &registro = {})
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (proc_->state() != QProcess::Running) {
                proc_->waitForFinished(1000);
                return fail(quien + QStringLiteral(" stopped at start: ") + QString::fromLocal8Bit(proc_->readAll())
                            + (registro ? registro() : QString()));
            }
            QTcpSocket s;
            s.connectToHost(QHostAddress::LocalHost, port);
            if (s.waitForConnected(200) && s.waitForReadyRead(2000) && s.readAll().startsWith(saludo))
                return true;
            QThread::msleep(20);
        }
        return fail(QStringLiteral("%1 did not greet on port %2").arg(quien).arg(port)
                    + (registro ? QStringLiteral(": ") + registro() : QString()));
    }

    // Ends the server (its master stops its children) and forgets it.
    void parar()
    {
        if (!proc_)
            return;
        if (proc_->state() != QProcess::NotRunning) {
            proc_->terminate();
            if (!proc_->waitForFinished(10000)) {
                proc_->kill();
                proc_->waitForFinished(5000);
            }
        }
        delete proc_;
        proc_ = nullptr;
    }

    QTemporaryDir dir_;
    QProcess *proc_ = nullptr;
    QString error_;
};
