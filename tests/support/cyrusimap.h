// A real Cyrus IMAP server for tests, as large mail providers run it: a
// private instance on a free loopback port (its idled too, so IDLE is told at
// once), with its own configuration, mail spool and users under a temporary
// folder, never the system's. It runs as the user "cyrus", so it needs root.
// Its imapd and idled are the installed ones, or those scripts/install-deps.sh
// unpacked beside dovecot-imapd (the two packages conflict).
//
//   CyrusImapFixture c;
//   QVERIFY2(c.start(), qPrintable(c.error()));
//   QVERIFY(c.addUser("carla", "clave"));
//   QVERIFY(c.deliver("carla", "Subject: hola\r\n\r\ncuerpo\r\n"));
#pragma once

#include "tests/support/servidorcorreo.h"

#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <pwd.h>
#include <unistd.h>

class CyrusImapFixture : public ServidorCorreo {
public:
    CyrusImapFixture() = default;

    bool start()
    {
        // Root is required because the folder is later handed to the "cyrus" user with chown,
        // which only root may do.
        if (::geteuid() != 0)
            return fail(QStringLiteral("Cyrus runs as the user \"cyrus\": the test needs root"));
        const passwd *cyrus = ::getpwnam("cyrus");
        // Both folders are tried in order and the later one wins, so an unpacked copy in the cache
        // is used over the installed one when both hold an imapd; bin_ keeps the trailing slash.
        for (const QString &d : {QStringLiteral("/usr/lib/cyrus/bin/"),
                                 QStringLiteral("/var/cache/brunavelo/cyrus-imapd/usr/lib/cyrus/bin/")})
            if (QFile::exists(d + QStringLiteral("imapd")))
                bin_ = d;
        // master and ctl_cyrusdb come only from the installed path; bin_ supplies just imapd and
        // idled.
        if (!cyrus || !QFile::exists(QStringLiteral("/usr/lib/cyrus/bin/master")) || bin_.isEmpty())
            return fail(QStringLiteral("Cyrus IMAP is not there (Debian: cyrus-common, sasl2-bin, and cyrus-imapd "
                                       "unpacked by scripts/install-deps.sh)"));
        if (!dir_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        // These subfolders are the ones escribir names in imapd.conf, and they must exist before
        // cyrus starts.
        for (const char *sub : {"conf", "part", "sock", "lock", "proc"})
            QDir(dir_.path()).mkpath(QLatin1String(sub));
        // The port is chosen before escribir because cyrus.conf writes it into the imap listen
        // address.
        port_ = puertolibre();
        // cyrusadm is the account named in "admins:" in imapd.conf; addUser logs in as it to
        // create mailboxes.
        if (!escribir() || !clave(QStringLiteral("cyrusadm"), QStringLiteral("admin")))
            return false;
        // The top folder goes to cyrus first, with its result checked; the recursive chown then
        // gives cyrus the group "mail" on everything inside, sasldb included.
        if (::chown(QFile::encodeName(dir_.path()).constData(), cyrus->pw_uid, cyrus->pw_gid) != 0)
            return fail(QStringLiteral("cannot hand the folder to cyrus"));
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("cyrus:mail"), dir_.path()});
        chown.waitForFinished(10000);
        // Mode 0755 on the top folder lets the cyrus processes traverse it whatever its group.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                               | QFileDevice::ReadGroup | QFileDevice::ExeGroup
                                               | QFileDevice::ReadOther | QFileDevice::ExeOther);
        proc_ = new QProcess;
        proc_->setProcessChannelMode(QProcess::MergedChannels);
        proc_->start(QStringLiteral("/usr/lib/cyrus/bin/master"),
                     {QStringLiteral("-C"), path(QStringLiteral("imapd.conf")), QStringLiteral("-M"),
                      path(QStringLiteral("cyrus.conf")), QStringLiteral("-p"), path(QStringLiteral("master.pid")),
                      QStringLiteral("-D")});
        if (!proc_->waitForStarted(10000))
            return fail(QStringLiteral("Cyrus did not start"));
        // Startup counts as done only when the port answers with an untagged "* OK" greeting
        // within 20 seconds.
        return esperarsaludo(port_, "* OK", QStringLiteral("Cyrus"), 20000);
    }

    void stop() { parar(); }

    quint16 port() const { return port_; }

    // A user with an empty INBOX.
    bool addUser(const QString &user, const QString &password)
    {
        // saslpasswd2 runs as root and rewrites sasldb, so the file is handed back to cyrus:mail
        // before Cyrus reads it again.
        if (!clave(user, password))
            return false;
        QProcess chown;
        chown.start(QStringLiteral("chown"), {QStringLiteral("cyrus:mail"), path(QStringLiteral("sasldb"))});
        chown.waitForFinished(10000);
        // With "unixhierarchysep: no" the separator is a dot, so "user.carla" is carla's INBOX;
        // the admin account creates it.
        return imap(QStringLiteral("cyrusadm"), QStringLiteral("admin"), "CREATE user." + user.toUtf8());
    }

    // Delivers a message into the user's INBOX (an APPEND of its own, as
    // another program would), unread.
    bool deliver(const QString &user, const QString &password, const QByteArray &raw)
    {
        // The "+}" literal is non-synchronising, so the message follows at once without waiting
        // for a continuation; for a 30-byte message this sends "APPEND INBOX {30+}\r\n" and the 30
        // bytes, and imap adds the closing CRLF. No flag list is given, so the message arrives
        // without \Seen.
        return imap(user, password, "APPEND INBOX {" + QByteArray::number(raw.size()) + "+}\r\n" + raw);
    }

    // Runs one command as a user; true on its OK.
    bool imap(const QString &user, const QString &password, const QByteArray &orden)
    {
        QTcpSocket s;
        s.connectToHost(QHostAddress::LocalHost, port_);
        // The server must first send its untagged greeting before any tagged command is sent.
        if (!s.waitForConnected(5000) || !linea(s).startsWith("* OK"))
            return fail(QStringLiteral("Cyrus does not greet"));
        // Only the password is quoted, so a user name with spaces or quotes would break the
        // command.
        s.write("a LOGIN " + user.toUtf8() + " \"" + password.toUtf8() + "\"\r\n");
        s.waitForBytesWritten(5000);
        if (!respuesta(s, "a").startsWith("a OK"))
            return fail(QStringLiteral("Cyrus refused the login of ") + user);
        // Tags a, b and c keep the three commands apart; respuesta waits for the tag of each.
        s.write("b " + orden + "\r\n");
        s.waitForBytesWritten(5000);
        const QByteArray r = respuesta(s, "b");
        // LOGOUT is sent without reading its reply; the socket closes when s leaves scope.
        s.write("c LOGOUT\r\n");
        s.waitForBytesWritten(2000);
        // r is empty when no tagged reply came in time, which also counts as a refusal.
        if (!r.startsWith("b OK"))
            return fail(QStringLiteral("Cyrus refused %1: %2").arg(QString::fromUtf8(orden.left(40)), QString::fromUtf8(r)));
        return true;
    }

private:
    // Waits up to 5 seconds in total, in 200 ms steps, for a full line; otherwise returns whatever
    // has arrived, trimmed, which may be empty.
    static QByteArray linea(QTcpSocket &s)
    {
        QElapsedTimer t;
        t.start();
        while (!s.canReadLine() && t.elapsed() < 5000)
            s.waitForReadyRead(200);
        return s.readLine().trimmed();
    }
    // Skips untagged lines such as "* ..." until the line with the given tag; an empty line, a
    // timeout or 100 untagged lines all end the wait.
    static QByteArray respuesta(QTcpSocket &s, const QByteArray &etiqueta)
    {
        for (int i = 0; i < 100; ++i) {
            const QByteArray l = linea(s);
            if (l.isEmpty() || l.startsWith(etiqueta + ' '))
                return l;
        }
        return {};
    }
    bool clave(const QString &user, const QString &password)
    {
        QProcess p;
        // -p takes the password from standard input without a prompt, -c creates the entry, and -u
        // sets the realm to localhost, matching "servername: localhost".
        p.start(QStringLiteral("saslpasswd2"), {QStringLiteral("-p"), QStringLiteral("-c"), QStringLiteral("-f"),
                                                path(QStringLiteral("sasldb")), QStringLiteral("-u"),
                                                QStringLiteral("localhost"), user});
        if (!p.waitForStarted(5000))
            return fail(QStringLiteral("saslpasswd2 is missing (Debian: sasl2-bin)"));
        p.write(password.toUtf8());
        p.closeWriteChannel();
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return fail(QStringLiteral("saslpasswd2 failed for ") + user);
        return true;
    }

    bool escribir()
    {
        const QString d = dir_.path();
        // Every %1 is the temporary folder, so no path in this configuration points at the
        // system's Cyrus data.
        const QString imapd = QStringLiteral(
                                  "configdirectory: %1/conf\npartition-default: %1/part\nproc_path: %1/proc\n"
                                  "mboxname_lockpath: %1/lock\nidlesocket: %1/sock/idle\nnotifysocket: %1/sock/notify\n"
                                  "lmtpsocket: %1/sock/lmtp\nservername: localhost\nadmins: cyrusadm\n"
                                  "allowplaintext: yes\nsasl_pwcheck_method: auxprop\nsasl_auxprop_plugin: sasldb\n"
                                  "sasl_sasldb_path: %1/sasldb\nsasl_mech_list: PLAIN LOGIN\nunixhierarchysep: no\nvirtdomains: off\nimapidlepoll: 1\n")
                                  .arg(d);
        const QString bin = QStringLiteral("/usr/lib/cyrus/bin/");
        // idled tells the IMAP processes of new mail at once; where it cannot,
        // imapidlepoll has them look every second (else every minute).
        const QString cyrus = QStringLiteral("START {\n  recover cmd=\"%1ctl_cyrusdb -r -C %2/imapd.conf\"\n}\n"
                                             "SERVICES {\n  imap cmd=\"%4imapd -C %2/imapd.conf\" listen=\"127.0.0.1:%3\" prefork=0\n}\n"
                                             "EVENTS {\n}\nDAEMON {\n  idled cmd=\"%4idled -C %2/imapd.conf\"\n}\n")
                                  .arg(bin, d)
                                  .arg(port_)
                                  .arg(bin_);
        // Both files are written into the temporary folder, where master's -C and -M arguments
        // point.
        for (const auto &[nombre, texto] : {std::pair{QStringLiteral("imapd.conf"), imapd}, std::pair{QStringLiteral("cyrus.conf"), cyrus}}) {
            QFile f(path(nombre));
            if (!f.open(QIODevice::WriteOnly) || f.write(texto.toUtf8()) < 0)
                return fail(QStringLiteral("cannot write ") + nombre);
        }
        return true;
    }

    QString bin_;
    // Stays 0 until start picks a free port.
    quint16 port_ = 0;
};
