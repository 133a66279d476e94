// A real POP3 (and IMAP) server for tests: dovecot on a free loopback port,
// with its own configuration, folders, users and Maildirs under a temporary
// folder, never the system's. Plain POP3 always; POP3 over TLS on a second
// port when asked, with a certificate for "localhost" and 127.0.0.1 that the
// fixture makes; IMAP (plain with STARTTLS when TLS is on, and IMAP over TLS)
// on ports of its own when asked.
//
//   DovecotFixture d;
//   QVERIFY2(d.start(), qPrintable(d.error()));
//   d.addUser("alice", "secret");
//   d.addMessage("alice", "Subject: hola\r\n\r\ncuerpo\r\n");
//   ... connect to 127.0.0.1:d.port() ...
#pragma once

#include "tests/support/servidorcorreo.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

class DovecotFixture : public ServidorCorreo {
public:
    DovecotFixture() = default;

    // Starts the server and waits until it greets. False with error() when
    // dovecot is missing or does not come up: a test then fails.
    bool start(bool tls = false, bool imap = false)
    {
        tls_ = tls;
        imap_ = imap;
        if (!dir_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        binary_ = QStandardPaths::findExecutable(QStringLiteral("dovecot"));
        if (binary_.isEmpty())
            binary_ = QStandardPaths::findExecutable(QStringLiteral("dovecot"), {QStringLiteral("/usr/sbin")});
        if (binary_.isEmpty())
            return fail(QStringLiteral("dovecot is not installed (Debian: dovecot-core, dovecot-pop3d)"));
        // The mail processes run as another user when we are root: they
        // must be able to reach their folders.
        QFile::setPermissions(dir_.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                               | QFileDevice::ExeOwner | QFileDevice::ReadGroup
                                               | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                               | QFileDevice::ExeOther);
        for (const char *sub : {"run", "state", "mail"})
            QDir(dir_.path()).mkpath(QLatin1String(sub));
        if (!usuarios())
            return false;
        if (tls && !certificado())
            return false;
        QFile passwd(path(QStringLiteral("passwd")));
        if (!passwd.exists() && !passwd.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the password file"));
        passwd.close();

        // A port found free may be taken before dovecot binds it: try again.
        for (int intento = 0; intento < 5; ++intento) {
            port_ = puertolibre();
            tlsPort_ = tls ? puertolibre({port_}) : 0;
            imapPort_ = imap ? puertolibre({port_, tlsPort_}) : 0;
            imapsPort_ = imap && tls ? puertolibre({port_, tlsPort_, imapPort_}) : 0;
            if (!escribirconf())
                return false;
            if (arrancar())
                return true;
            parar();
            if (!error_.contains(QStringLiteral("in use")))
                return false;
        }
        return false;
    }

    void stop() { parar(); }

    quint16 port() const { return port_; }
    quint16 tlsPort() const { return tlsPort_; }
    quint16 imapPort() const { return imapPort_; }
    quint16 imapsPort() const { return imapsPort_; }
    // The server's certificate in PEM, to be trusted by a client under test.
    QString certificatePath() const { return path(QStringLiteral("cert.pem")); }
    // Its SHA-256 fingerprint, as a client sees it; empty without TLS.
    QByteArray certificateSha256() const
    {
        const QList<QSslCertificate> c = QSslCertificate::fromPath(certificatePath());
        return c.isEmpty() ? QByteArray() : c.first().digest(QCryptographicHash::Sha256);
    }
    QString folder() const { return dir_.path(); }
    QString log() const
    {
        QFile f(path(QStringLiteral("dovecot.log")));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }

    // Users may be added while the server runs; each gets an empty Maildir.
    bool addUser(const QString &user, const QString &password)
    {
        QFile f(path(QStringLiteral("passwd")));
        if (!f.open(QIODevice::Append))
            return fail(QStringLiteral("cannot write the password file"));
        f.write(user.toUtf8() + ":{PLAIN}" + password.toUtf8() + "\n");
        f.close();
        return clearMailbox(user);
    }

    // Messages are numbered in the order they are added (1, 2, ...).
    bool addMessage(const QString &user, const QByteArray &raw)
    {
        const QString name = QStringLiteral("%1.M%2P1.brunavelo")
                                 .arg(1700000000 + ++serial_)
                                 .arg(serial_, 6, 10, QLatin1Char('0'));
        const QString file = maildir(user) + QStringLiteral("/new/") + name;
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(raw) != raw.size())
            return fail(QStringLiteral("cannot write ") + file);
        f.close();
        return propio(file);
    }

    // Delivers a message as the mail system would, while the server runs
    // (doveadm save): a client waiting in IDLE hears of it.
    bool deliver(const QString &user, const QByteArray &raw)
    {
        return doveadm({QStringLiteral("save"), QStringLiteral("-u"), user}, raw);
    }

    // The flags of every message in the user's INBOX, in order, as another
    // client sees them ("\\Seen", "" ...); empty with error() on failure.
    QStringList flags(const QString &user)
    {
        if (!doveadm({QStringLiteral("fetch"), QStringLiteral("-u"), user, QStringLiteral("flags"),
                      QStringLiteral("mailbox"), QStringLiteral("INBOX"), QStringLiteral("all")}))
            return {};
        QStringList out;
        for (const QString &l : salida_.split(QLatin1Char('\n')))
            if (l.startsWith(QStringLiteral("flags:")))  // \\Recent is the server's, not the user's
                out << l.mid(6).split(QLatin1Char(' '), Qt::SkipEmptyParts).filter(QRegularExpression(QStringLiteral("^(?!\\\\Recent$)"))).join(QLatin1Char(' '));
        return out;
    }

    // Empties a user's mailbox (the server's index of it goes too).
    bool clearMailbox(const QString &user)
    {
        QDir(maildir(user)).removeRecursively();
        for (const char *sub : {"new", "cur", "tmp"})
            if (!QDir().mkpath(maildir(user) + '/' + QLatin1String(sub)))
                return fail(QStringLiteral("cannot make the Maildir of ") + user);
        return propio(path(QStringLiteral("mail/")) + user, true);
    }

private:
    QString maildir(const QString &user) const { return path(QStringLiteral("mail/")) + user + QStringLiteral("/Maildir"); }

    // Who runs the server's inner processes and owns the mail.
    bool usuarios()
    {
        if (::geteuid() == 0) {
            // Root: dovecot's own users for its processes, "nobody" for the mail.
            const passwd *n = ::getpwnam("nobody");
            if (!n)
                return fail(QStringLiteral("no user \"nobody\""));
            mailUid_ = n->pw_uid;
            mailGid_ = n->pw_gid;
            internalUser_ = QStringLiteral("dovecot");
            loginUser_ = QStringLiteral("dovenull");
        } else {
            const passwd *me = ::getpwuid(::geteuid());
            if (!me)
                return fail(QStringLiteral("who am I?"));
            mailUid_ = me->pw_uid;
            mailGid_ = me->pw_gid;
            internalUser_ = loginUser_ = QString::fromLocal8Bit(me->pw_name);
            const group *g = ::getgrgid(me->pw_gid);
            if (!g)
                return fail(QStringLiteral("no group %1").arg(me->pw_gid));
            internalGroup_ = QString::fromLocal8Bit(g->gr_name);
        }
        return true;
    }

    // The mail belongs to the mail user.
    bool propio(const QString &p, bool recursive = false)
    {
        if (::geteuid() != 0)
            return true;
        if (::chown(QFile::encodeName(p).constData(), mailUid_, mailGid_) != 0)
            return fail(QStringLiteral("cannot hand ") + p + QStringLiteral(" to the mail user"));
        if (recursive)
            for (const QString &e : QDir(p).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
                if (!propio(p + '/' + e, true))
                    return false;
        return true;
    }

    bool certificado()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            return fail(QStringLiteral("openssl is not installed"));
        QProcess p;
        p.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("ec"),
                          QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                          QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"),
                          QStringLiteral("-subj"), QStringLiteral("/CN=localhost"),
                          QStringLiteral("-addext"), QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"),
                          QStringLiteral("-keyout"), path(QStringLiteral("key.pem")),
                          QStringLiteral("-out"), certificatePath()});
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(QStringLiteral("openssl could not make the test certificate: ")
                        + QString::fromLocal8Bit(p.readAllStandardError()));
        return true;
    }

    bool doveadm(const QStringList &args, const QByteArray &entrada = QByteArray())
    {
        QString programa = QStandardPaths::findExecutable(QStringLiteral("doveadm"));
        if (programa.isEmpty())
            programa = QStandardPaths::findExecutable(QStringLiteral("doveadm"), {QStringLiteral("/usr/sbin")});
        if (programa.isEmpty())
            return fail(QStringLiteral("doveadm is not installed (Debian: dovecot-core)"));
        QProcess p;
        p.start(programa, QStringList{QStringLiteral("-c"), path(QStringLiteral("dovecot.conf"))} + args);
        if (!p.waitForStarted(10000))
            return fail(QStringLiteral("doveadm did not start"));
        p.write(entrada);
        p.closeWriteChannel();
        if (!p.waitForFinished(30000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
            return fail(QStringLiteral("doveadm %1 failed: %2").arg(args.join(QLatin1Char(' ')),
                                                                    QString::fromLocal8Bit(p.readAllStandardError())));
        salida_ = QString::fromUtf8(p.readAllStandardOutput());
        return true;
    }

    bool escribirconf()
    {
        const QString d = dir_.path();
        QString c;
        c += QStringLiteral("base_dir = %1/run\nstate_dir = %1/state\n").arg(d);
        c += QStringLiteral("log_path = %1/dovecot.log\ninfo_log_path = %1/dovecot.log\n").arg(d);
        c += QStringLiteral("instance_name = brunavelo-test-%1\n").arg(port_);
        c += QStringLiteral("listen = 127.0.0.1\nprotocols = %1\n").arg(imap_ ? QStringLiteral("imap pop3") : QStringLiteral("pop3"));
        c += QStringLiteral("default_internal_user = %1\ndefault_login_user = %2\n").arg(internalUser_, loginUser_);
        if (!internalGroup_.isEmpty())
            c += QStringLiteral("default_internal_group = %1\n").arg(internalGroup_);
        c += QStringLiteral("first_valid_uid = %1\nfirst_valid_gid = %2\n").arg(mailUid_).arg(mailGid_);
        c += QStringLiteral("disable_plaintext_auth = no\nauth_mechanisms = plain\n");
        // A wrong password must not slow every later login.
        c += QStringLiteral("auth_failure_delay = 0\n");
        c += QStringLiteral("mail_location = maildir:%1/mail/%u/Maildir\n").arg(d);
        c += QStringLiteral("passdb {\n  driver = passwd-file\n  args = scheme=PLAIN %1/passwd\n}\n").arg(d);
        c += QStringLiteral("userdb {\n  driver = static\n  args = uid=%1 gid=%2 home=%3/mail/%u\n}\n")
                 .arg(mailUid_).arg(mailGid_).arg(d);
        c += QStringLiteral("service anvil {\n  unix_listener anvil-auth-penalty {\n    mode = 0\n  }\n");
        if (::geteuid() != 0)
            c += QStringLiteral("  chroot =\n");
        c += QStringLiteral("}\n");
        c += QStringLiteral("service pop3-login {\n  inet_listener pop3 {\n    port = %1\n  }\n").arg(port_);
        if (tls_)
            c += QStringLiteral("  inet_listener pop3s {\n    port = %1\n    ssl = yes\n  }\n").arg(tlsPort_);
        else
            c += QStringLiteral("  inet_listener pop3s {\n    port = 0\n  }\n");
        if (::geteuid() != 0)
            c += QStringLiteral("  chroot =\n");
        c += QStringLiteral("}\n");
        if (imap_) {
            c += QStringLiteral("service imap-login {\n  inet_listener imap {\n    port = %1\n  }\n").arg(imapPort_);
            c += QStringLiteral("  inet_listener imaps {\n    port = %1\n%2  }\n")
                     .arg(imapsPort_)
                     .arg(tls_ ? QStringLiteral("    ssl = yes\n") : QString());
            if (::geteuid() != 0)
                c += QStringLiteral("  chroot =\n");
            c += QStringLiteral("}\n");
        }
        if (tls_)
            c += QStringLiteral("ssl = yes\nssl_cert = <%1\nssl_key = <%2\n").arg(certificatePath(), path(QStringLiteral("key.pem")));
        else
            c += QStringLiteral("ssl = no\n");
        QFile f(path(QStringLiteral("dovecot.conf")));
        if (!f.open(QIODevice::WriteOnly) || f.write(c.toUtf8()) < 0)
            return fail(QStringLiteral("cannot write dovecot.conf"));
        return true;
    }

    bool arrancar()
    {
        proc_ = new QProcess;
        proc_->setProcessChannelMode(QProcess::MergedChannels);
        proc_->start(binary_, {QStringLiteral("-F"), QStringLiteral("-c"), path(QStringLiteral("dovecot.conf"))});
        if (!proc_->waitForStarted(10000))
            return fail(QStringLiteral("dovecot did not start: ") + proc_->errorString());
        // Ready when the plain port greets.
        return esperarsaludo(port_, "+OK", QStringLiteral("dovecot"), 15000, [this] { return log(); });
    }

    QString binary_, internalUser_, loginUser_, internalGroup_;
    uid_t mailUid_ = 0;
    gid_t mailGid_ = 0;
    quint16 port_ = 0, tlsPort_ = 0, imapPort_ = 0, imapsPort_ = 0;
    bool tls_ = false, imap_ = false;
    QString salida_;
    int serial_ = 0;
};
