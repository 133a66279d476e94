// Cyrus IMAP's CalDAV (Debian: cyrus-common, cyrus-caldav, sasl2-bin): a
// private instance of its master process on free loopback ports (its web
// service, and LMTP, through which a user's mailbox is made), configured and
// stored under a temporary folder, with users in a SASL database of its own.
// It runs as the user "cyrus", so the tests that use it run as root. Cyrus
// refuses timed events without a positive length, so the phone writes an
// end an hour after each timed start here, as phones do.
//
//   CyrusFixture c;
//   QVERIFY2(c.start(), qPrintable(c.error()));
//   c.addUser("ana", "clave");
#pragma once

#include "tests/support/servidorcaldav.h"

#include <unistd.h>

// Start checks what Cyrus needs, makes the folders and draws two ports; configurar writes
// imapd.conf and cyrus.conf with those ports and restart launches master on them. addUser and url
// only work after a successful start, as they use http_ and lmtp_.
class CyrusFixture : public ServidorCalDav {
public:
    // stop() runs in the body, before the members are destroyed: proc_ goes before dir_, being
    // declared after it.
    ~CyrusFixture() override { stop(); }

    QString nombre() const override { return QStringLiteral("cyrus"); }

    bool start() override
    {
        // The master process drops to the user cyrus, which only root can do.
        if (::geteuid() != 0)
            return fail(QStringLiteral("Cyrus runs as the user cyrus: the test must run as root"));
        if (!QFile::exists(binario(QStringLiteral("master"))) || !QFile::exists(binario(QStringLiteral("httpd"))))
            return fail(QStringLiteral("Cyrus is not installed (Debian: cyrus-common, cyrus-caldav)"));
        if (QStandardPaths::findExecutable(QStringLiteral("saslpasswd2")).isEmpty())
            return fail(QStringLiteral("saslpasswd2 is not installed (Debian: sasl2-bin)"));
        if (!dir_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // QTemporaryDir makes its folder for its owner alone; read and search rights for group and
        // others let the user cyrus reach the files inside it.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup);
        // These are the folders configurar names in imapd.conf; they must exist before master
        // starts.
        for (const char *d : {"conf", "part", "lock", "proc", "sock"})
            QDir().mkpath(path(QLatin1String(d)));
        // Up to five draws of ports: two ports found free may be taken before master binds them,
        // or the two draws may coincide. Equal ports use up a try, and each failed start stops the
        // master before the next.
        for (int intento = 0; intento < 5; ++intento) {
            http_ = puertolibre();
            lmtp_ = puertolibre();
            if (http_ == lmtp_)
                continue;
            if (configurar() && restart())
                return true;
            stop();
        }
        return false;
    }

    bool restart() override
    {
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        proc_.start(binario(QStringLiteral("master")),
                    {QStringLiteral("-C"), path(QStringLiteral("imapd.conf")), QStringLiteral("-M"),
                     path(QStringLiteral("cyrus.conf")), QStringLiteral("-p"), path(QStringLiteral("master.pid")),
                     QStringLiteral("-D")});
        if (!proc_.waitForStarted(10000))
            return fail(QStringLiteral("cyrus master does not start"));
        // The web port first, then LMTP; start succeeds only once both answer. A later restart
        // reuses the same ports and configuration.
        return esperar(proc_, http_, QStringLiteral("cyrus")) && esperar(proc_, lmtp_, QStringLiteral("cyrus lmtp"));
    }

    void stop() override { parar(proc_); }

    // The user in the SASL database, and its mailbox (made by delivering it
    // one message: the calendar home appears on first use).
    bool addUser(const QString &user, const QString &password) override
    {
        QProcess p;
        p.start(QStringLiteral("saslpasswd2"), {QStringLiteral("-p"), QStringLiteral("-c"), QStringLiteral("-f"),
                                                path(QStringLiteral("conf/sasldb2")), QStringLiteral("-u"),
                                                QStringLiteral("localhost"), user});
        // With -p, saslpasswd2 reads the password as one line from standard input instead of
        // prompting for it.
        p.write(password.toUtf8() + '\n');
        p.closeWriteChannel();
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return fail(QStringLiteral("saslpasswd2: ") + QString::fromUtf8(p.readAllStandardError()));
        // saslpasswd2 runs as root, so the database it writes belongs to root until chown hands it
        // back to cyrus.
        if (!chown())
            return false;
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, lmtp_);
        if (!s.waitForConnected(5000))
            return fail(QStringLiteral("cyrus lmtp does not answer"));
        // Sends one command, or none for the greeting, and reads lines until the last one of the
        // reply, whose code must begin with the one expected. For example, "250-PIPELINING" has
        // '-' at index 3 and is skipped, while "250 OK" ends the reply.
        auto linea = [&](const QByteArray &enviar, const QByteArray &esperado) {
            if (!enviar.isEmpty()) {
                s.write(enviar);
                s.waitForBytesWritten(5000);
            }
            // Multi-line answers end with a line "NNN text".
            for (;;) {
                while (!s.canReadLine())
                    if (!s.waitForReadyRead(10000))
                        return fail(QStringLiteral("cyrus lmtp: no answer to ") + QString::fromLatin1(enviar));
                const QByteArray l = s.readLine();
                if (l.size() > 3 && l.at(3) == '-')
                    continue;
                return l.startsWith(esperado) || fail(QStringLiteral("cyrus lmtp: ") + QString::fromUtf8(l));
            }
        };
        // The LMTP exchange in its required order. Delivery to the user's address makes the
        // mailbox, since configurar sets autocreate_post.
        return linea({}, "220") && linea("LHLO localhost\r\n", "250") && linea("MAIL FROM:<prueba@localhost>\r\n", "250")
               && linea("RCPT TO:<" + user.toUtf8() + "@localhost>\r\n", "250") && linea("DATA\r\n", "354")
               && linea("Subject: hola\r\n\r\nhola\r\n.\r\n", "250") && linea("QUIT\r\n", "221");
    }

    QString url() const override { return QStringLiteral("http://127.0.0.1:%1/").arg(http_); }
    quint16 port() const override { return http_; }

protected:
    // The root answers no PROPFIND: the phone starts at the user's principal.
    QString urltelefono(const QString &user) const override
    {
        return url() + QStringLiteral("dav/principals/user/") + user + QLatin1Char('/');
    }
    void entornotelefono(QProcessEnvironment &env) const override
    {
        env.insert(QStringLiteral("BRUNAVELO_TELEFONO_FIN"), QStringLiteral("60"));
    }

private:
    static QString binario(const QString &n) { return QStringLiteral("/usr/lib/cyrus/bin/") + n; }
    QString path(const QString &name) const { return dir_.path() + QLatin1Char('/') + name; }

    // Gives the whole tree to cyrus:mail. It must follow every file that root writes under dir_,
    // or the services cannot read it.
    bool chown()
    {
        QProcess p;
        p.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("cyrus:mail"), dir_.path()});
        return (p.waitForFinished(10000) && p.exitCode() == 0)
               || fail(QStringLiteral("chown: ") + QString::fromUtf8(p.readAllStandardError()));
    }

    bool configurar()
    {
        QString c;
        // Every store Cyrus keeps points into the temporary folder, so nothing outside it is
        // touched.
        c += QStringLiteral("configdirectory: %1\npartition-default: %2\nproc_path: %3\nmboxname_lockpath: %4\n")
                 .arg(path(QStringLiteral("conf")), path(QStringLiteral("part")), path(QStringLiteral("proc")),
                      path(QStringLiteral("lock")));
        c += QStringLiteral("idlesocket: %1/idle\nnotifysocket: %1/notify\nlmtpsocket: %1/lmtp\n").arg(path(QStringLiteral("sock")));
        c += QStringLiteral("servername: localhost\nadmins: cyrusadm\nallowplaintext: yes\n"
                            "sasl_pwcheck_method: auxprop\nsasl_auxprop_plugin: sasldb\nsasl_mech_list: PLAIN LOGIN\n");
        c += QStringLiteral("sasl_sasldb_path: %1\n").arg(path(QStringLiteral("conf/sasldb2")));
        // autocreate_post lets the first delivery create the mailbox, which addUser relies on.
        c += QStringLiteral("httpmodules: caldav\nhttpallowcompress: no\nautocreate_quota: 0\nautocreate_post: 1\n");
        QString m = QStringLiteral("SERVICES {\n");
        // The service listens on loopback only, on the port drawn in start; prefork=0 starts no
        // httpd until a connection comes.
        m += QStringLiteral("  http cmd=\"%1 -C %2\" listen=\"127.0.0.1:%3\" prefork=0\n")
                 .arg(binario(QStringLiteral("httpd")), path(QStringLiteral("imapd.conf")))
                 .arg(http_);
        m += QStringLiteral("  lmtp cmd=\"%1 -a -C %2\" listen=\"127.0.0.1:%3\" prefork=0\n}\n")
                 .arg(binario(QStringLiteral("lmtpd")), path(QStringLiteral("imapd.conf")))
                 .arg(lmtp_);
        // Both files are written as root, and chown then hands them to cyrus.
        if (!escribir(path(QStringLiteral("imapd.conf")), c.toUtf8()) || !escribir(path(QStringLiteral("cyrus.conf")), m.toUtf8()))
            return fail(QStringLiteral("cannot write the configuration"));
        return chown();
    }

    QTemporaryDir dir_;
    QProcess proc_;
    // Zero until start draws them; restart and addUser need the drawn values.
    quint16 http_ = 0, lmtp_ = 0;
};
