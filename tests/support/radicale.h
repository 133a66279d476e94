// A real CalDAV server for tests: Radicale on a free loopback port, with its
// own configuration, users (a plain htpasswd file) and storage under a
// temporary folder. It can be stopped and started again on the same port and
// storage, as a server that goes away in the middle of a sync. With TLS it
// serves a self-signed certificate the fixture makes, which no client trusts,
// or one signed by an authority of its own (autoridadPem()) for a test to trust.
//
//   RadicaleFixture r;
//   QVERIFY2(r.start(), qPrintable(r.error()));
//   r.addUser("ana", "clave");
//   const QString cal = r.phone("ana", "clave", {"crear", "agenda"});
#pragma once

#include "tests/support/servidorcaldav.h"

class RadicaleFixture : public ServidorCalDav {
public:
    RadicaleFixture() = default;
    ~RadicaleFixture() override { stop(); }

    QString nombre() const override { return QStringLiteral("radicale"); }
    bool start() override { return start(false); }

    // Starts the server and waits until it answers. False with error() when
    // Radicale is missing or does not come up.
    bool start(bool tls, bool conautoridad = false)
    {
        tls_ = tls;
        conautoridad_ = conautoridad;
        if (!dir_.isValid())
            return fail(QStringLiteral("no temporary folder"));
        binary_ = QStandardPaths::findExecutable(QStringLiteral("radicale"));
        if (binary_.isEmpty())
            return fail(QStringLiteral("radicale is not installed (Debian: radicale)"));
        QFile users(path(QStringLiteral("users")));
        if (!users.exists() && !users.open(QIODevice::WriteOnly))
            return fail(QStringLiteral("cannot write the users file"));
        users.close();
        if (tls && !certificado())
            return false;
        for (int intento = 0; intento < 5; ++intento) {
            port_ = puertolibre();
            if (arrancar())
                return true;
            stop();
        }
        return false;
    }

    // Starts it again after stop(), on the same port and storage.
    bool restart() override { return arrancar(); }

    void stop() override { parar(proc_); }

    bool addUser(const QString &user, const QString &password) override
    {
        QFile f(path(QStringLiteral("users")));
        if (!f.open(QIODevice::Append))
            return fail(QStringLiteral("cannot write the users file"));
        f.write(user.toUtf8() + ':' + password.toUtf8() + '\n');
        return true;
    }

    quint16 port() const override { return port_; }
    // The server's certificate, and the authority that signed it (TLS only).
    QByteArray certificadoPem() const { return leer(path(QStringLiteral("cert.pem"))); }
    QByteArray autoridadPem() const { return leer(path(QStringLiteral("ca.pem"))); }
    QString url() const override
    {
        return QStringLiteral("%1://127.0.0.1:%2/").arg(tls_ ? QStringLiteral("https") : QStringLiteral("http")).arg(port_);
    }
protected:
    void entornotelefono(QProcessEnvironment &env) const override
    {
        // The phone trusts this server's certificate (or its authority).
        if (tls_)
            env.insert(QStringLiteral("BRUNAVELO_TELEFONO_CA"),
                       path(conautoridad_ ? QStringLiteral("ca.pem") : QStringLiteral("cert.pem")));
    }

private:
    QString path(const QString &name) const { return dir_.path() + QLatin1Char('/') + name; }

    static QByteArray leer(const QString &p)
    {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    bool openssl(const QStringList &args)
    {
        QProcess p;
        p.start(QStandardPaths::findExecutable(QStringLiteral("openssl")), args);
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return fail(QStringLiteral("openssl: ") + QString::fromUtf8(p.readAllStandardError()));
        return true;
    }

    bool certificado()
    {
        const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
        if (openssl.isEmpty())
            return fail(QStringLiteral("openssl is not installed"));
        if (conautoridad_) {
            // An authority of its own, and the server's certificate signed by it.
            QFile ext(path(QStringLiteral("ext.cnf")));
            if (!ext.open(QIODevice::WriteOnly) || ext.write("subjectAltName=DNS:localhost,IP:127.0.0.1\n") < 0)
                return fail(QStringLiteral("cannot write ext.cnf"));
            ext.close();
            return this->openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                  "-days", "2", "-subj", "/CN=Autoridad de prueba", "-keyout", path("ca.key"), "-out",
                                  path("ca.pem")})
                   && this->openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                                     "-subj", "/CN=localhost", "-keyout", path("key.pem"), "-out", path("cert.csr")})
                   && this->openssl({"x509", "-req", "-in", path("cert.csr"), "-CA", path("ca.pem"), "-CAkey",
                                     path("ca.key"), "-CAcreateserial", "-days", "2", "-extfile", path("ext.cnf"),
                                     "-out", path("cert.pem")});
        }
        QProcess p;
        p.start(openssl, {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"),
                          QStringLiteral("ec"), QStringLiteral("-pkeyopt"), QStringLiteral("ec_paramgen_curve:prime256v1"),
                          QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                          QStringLiteral("/CN=localhost"), QStringLiteral("-addext"),
                          QStringLiteral("subjectAltName=DNS:localhost,IP:127.0.0.1"), QStringLiteral("-keyout"),
                          path(QStringLiteral("key.pem")), QStringLiteral("-out"), path(QStringLiteral("cert.pem"))});
        if (!p.waitForFinished(30000) || p.exitCode() != 0)
            return fail(QStringLiteral("openssl: ") + QString::fromUtf8(p.readAllStandardError()));
        return true;
    }

    bool arrancar()
    {
        QString c;
        c += QStringLiteral("[server]\nhosts = 127.0.0.1:%1\n").arg(port_);
        if (tls_)
            c += QStringLiteral("ssl = True\ncertificate = %1\nkey = %2\n")
                     .arg(path(QStringLiteral("cert.pem")), path(QStringLiteral("key.pem")));
        c += QStringLiteral("[auth]\ntype = htpasswd\nhtpasswd_filename = %1\nhtpasswd_encryption = plain\n")
                 .arg(path(QStringLiteral("users")));
        c += QStringLiteral("[storage]\nfilesystem_folder = %1\n").arg(path(QStringLiteral("colecciones")));
        c += QStringLiteral("[rights]\ntype = owner_only\n[web]\ntype = none\n[logging]\nlevel = warning\n");
        QFile f(path(QStringLiteral("config")));
        if (!f.open(QIODevice::WriteOnly) || f.write(c.toUtf8()) < 0)
            return fail(QStringLiteral("cannot write the configuration"));
        f.close();
        proc_.setProcessChannelMode(QProcess::MergedChannels);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir_.path());  // no user configuration of ours
        proc_.setProcessEnvironment(env);
        proc_.start(binary_, {QStringLiteral("--config"), path(QStringLiteral("config"))});
        if (!proc_.waitForStarted(10000))
            return fail(QStringLiteral("radicale does not start"));
        return esperar(proc_, port_, QStringLiteral("radicale"));
    }

    QTemporaryDir dir_;
    QString binary_;
    QProcess proc_;
    quint16 port_ = 0;
    bool tls_ = false;
    bool conautoridad_ = false;
};
