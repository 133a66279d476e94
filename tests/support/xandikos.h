// Xandikos (Debian: xandikos) on a free loopback port, its storage under a
// temporary folder. It asks for no password: every user is its one user,
// whose calendars live under /user/calendars/.
//
//   XandikosFixture x;
//   QVERIFY2(x.start(), qPrintable(x.error()));
//   const QString cal = x.phone("ana", "clave", {"crear", "agenda"});
#pragma once

#include "tests/support/servidorcaldav.h"

class XandikosFixture : public ServidorCalDav {
public:
    ~XandikosFixture() override { stop(); }

    QString nombre() const override { return QStringLiteral("xandikos"); }

    bool start() override
    {
        if (!dir_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        binary_ = QStandardPaths::findExecutable(QStringLiteral("xandikos"));
        if (binary_.isEmpty())
            return fail(QStringLiteral("xandikos is not installed (Debian: xandikos)"));
        for (int intento = 0; intento < 5; ++intento) {
            port_ = puertolibre();
            if (restart())
                return true;
            stop();
        }
        return false;
    }

    bool restart() override
    {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        // Its access log (one line a request) is of no use here.
        proc_.setStandardOutputFile(QProcess::nullDevice());
        proc_.start(binary_, {QStringLiteral("--defaults"), QStringLiteral("-d"), dir_.path() + QStringLiteral("/datos"),
                              QStringLiteral("-l"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
                              QString::number(port_)});
        if (!proc_.waitForStarted(10000))
            return fail(QStringLiteral("xandikos does not start"));
        return esperar(proc_, port_, QStringLiteral("xandikos"));
    }

    void stop() override { parar(proc_); }
    bool addUser(const QString &, const QString &) override { return true; }
    QString url() const override { return QStringLiteral("http://127.0.0.1:%1/").arg(port_); }
    quint16 port() const override { return port_; }

private:
    QTemporaryDir dir_;
    QString binary_;
    QProcess proc_;
    quint16 port_ = 0;
};
