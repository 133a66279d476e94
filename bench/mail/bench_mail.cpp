// Listing 1,000 headers from a local dovecot (STAT, then TOP n 0 and LIST n
// for each, and QUIT) with our POP3 client, beside python3's poplib running
// the same commands against the same server in the same run, and beside the
// same commands all sent at once on a raw socket (the server's own pace);
// then the same with every header's subject, sender and date read (GMime
// here, the email package there); and the listing as the program asks it,
// a window of commands at a time. Then IMAP: the same 1,000 headers listed
// by our IMAP client (EXAMINE, UID SEARCH UNSEEN, one UID FETCH with
// BODY.PEEK) beside python3's imaplib doing the same on one connection; and a
// message delivered while an account waits in IDLE, to the moment the mail
// controller asks for its announcement (median of 10), beside a POP3 quiet
// check's start to its announcement.
// Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "mail/core/cartero.h"
#include "mail/core/imap.h"
#include "mail/core/mensaje.h"
#include "mail/core/pop3.h"
#include "mail/core/vigiaimap.h"
#include "tests/support/dovecot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

constexpr int kMensajes = 1000;
constexpr int kVeces = 5;

QByteArray mensaje(int i)
{
    QByteArray m;
    m += "Return-Path: <boletin@example.org>\r\n";
    m += "Received: from mx" + QByteArray::number(i % 7) + ".example.org (mx.example.org [192.0.2.7])\r\n"
         "\tby pop.example.net with ESMTPS id " + QByteArray::number(1000000 + i) + "\r\n"
         "\tfor <alice@example.net>; Tue, 02 Jan 2024 12:00:00 +0000\r\n";
    m += "DKIM-Signature: v=1; a=rsa-sha256; d=example.org; s=s1; h=from:to:subject:date;\r\n"
         "\tbh=" + QByteArray(44, 'A') + ";\r\n\tb=" + QByteArray(172, 'B') + "\r\n";
    m += "From: =?UTF-8?Q?Jos=C3=A9_P=C3=A9rez?= <jose" + QByteArray::number(i) + "@example.org>\r\n";
    m += "To: alice@example.net\r\n";
    m += "Subject: =?ISO-8859-1?Q?Informaci=F3n_n=FAmero_" + QByteArray::number(i) + "?=\r\n";
    m += "Date: Tue, 02 Jan 2024 12:" + QByteArray::number(10 + i % 50) + ":00 +0100\r\n";
    m += "Message-ID: <" + QByteArray::number(i) + ".bench@example.org>\r\n";
    m += "MIME-Version: 1.0\r\nContent-Type: text/plain; charset=utf-8\r\n\r\n";
    for (int k = 0; k < 30; ++k)
        m += "Una l\xC3\xADnea del cuerpo del mensaje, que el listado de cabeceras no trae.\r\n";
    return m;
}

double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// One listing with our client, every command queued at once or (listado)
// through the windowed listing the program uses; -1 on failure.
double nuestro(quint16 puerto, bool leer, bool listado = false)
{
    Pop3 p;
    p.Host = QStringLiteral("127.0.0.1:%1").arg(puerto);
    p.Username = QStringLiteral("alice");
    p.Password = QStringLiteral("secret");
    QEventLoop bucle;
    bool ok = true;
    int vistos = 0;
    QObject::connect(&p, &Pop3::fallo, &bucle, [&](Pop3::Fallo, const QString &d) {
        std::fprintf(stderr, "fallo: %s\n", qPrintable(d));
        ok = false;
        bucle.quit();
    });
    QElapsedTimer t;
    t.start();
    p.Connect([&] {
        p.Stat([&](int n, qint64) {
            if (listado) {
                p.Listado(
                    n,
                    [&](int, const QByteArray &c, qint64) {
                        if (leer) {
                            const CabeceraCorreo h = leecabecera(c);
                            vistos += !h.asunto.isEmpty() + !h.desde.isEmpty() + !h.fecha.isEmpty();
                        }
                    },
                    [&] { p.Disconnect([&] { bucle.quit(); }); });
                return;
            }
            for (int i = 1; i <= n; ++i) {
                p.Top(i, [&](const QByteArray &c) {
                    if (leer) {
                        const CabeceraCorreo h = leecabecera(c);
                        vistos += !h.asunto.isEmpty() + !h.desde.isEmpty() + !h.fecha.isEmpty();
                    }
                });
                p.List(i, [](qint64) {});
            }
            p.Disconnect([&] { bucle.quit(); });
        });
    });
    bucle.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    if (leer && vistos != 3 * kMensajes)
        ok = false;
    return ok ? ms : -1;
}

// Python: poplib ("" or "--parse"), or the raw floor ("--raw").
double python(const QString &script, quint16 puerto, const QString &modo)
{
    const bool leer = modo == QLatin1String("--parse");
    QProcess py;
    QStringList args{script, QStringLiteral("127.0.0.1"), QString::number(puerto), QStringLiteral("alice"),
                     QStringLiteral("secret")};
    if (!modo.isEmpty())
        args << modo;
    py.start(QStringLiteral("python3"), args);
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        std::fprintf(stderr, "python3: %s\n", py.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> r = py.readAllStandardOutput().trimmed().split(' ');
    if (r.size() < 3 || r[1].toInt() != kMensajes || (leer && r[2].toInt() != 3 * kMensajes))
        return -1;
    return r[0].toDouble();
}

// One IMAP listing with our client; -1 on failure.
double imap(quint16 puerto)
{
    Imap c;
    c.Host = QStringLiteral("127.0.0.1:%1").arg(puerto);
    c.Username = QStringLiteral("alice");
    c.Password = QStringLiteral("secret");
    QEventLoop bucle;
    bool ok = true;
    int vistos = 0;
    QObject::connect(&c, &Imap::fallo, &bucle, [&](Pop3::Fallo, const QString &d) {
        std::fprintf(stderr, "fallo: %s\n", qPrintable(d));
        ok = false;
        bucle.quit();
    });
    QElapsedTimer t;
    t.start();
    c.Connect([&] {
        c.Examinar([&](const Imap::Buzon &b) {
            c.BuscarNoLeidos(b.existen, [&](const QList<qint64> &uids) {
                c.Cabeceras(uids, [&](const Imap::Cabecera &) { ++vistos; }, [&] { c.Disconnect([&] { bucle.quit(); }); });
            });
        });
    });
    bucle.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    return ok && vistos == kMensajes ? ms : -1;
}

double imaplib(const QString &script, quint16 puerto)
{
    QProcess py;
    py.start(QStringLiteral("python3"), {script, QStringLiteral("127.0.0.1"), QString::number(puerto),
                                         QStringLiteral("alice"), QStringLiteral("secret")});
    if (!py.waitForFinished(120000) || py.exitCode() != 0) {
        std::fprintf(stderr, "python3: %s\n", py.readAllStandardError().constData());
        return -1;
    }
    const QList<QByteArray> r = py.readAllStandardOutput().trimmed().split(' ');
    return r.size() >= 2 && r[1].toInt() == kMensajes ? r[0].toDouble() : -1;
}

// A message delivered to bob while his account waits in IDLE, to the
// controller's request to speak; imap false: a POP3 quiet check's start to it.
QList<double> anuncios(DovecotFixture &d, bool imap, int veces)
{
    QTemporaryDir dir;
    Cartero cartero(dir.path() + QLatin1Char('/'));
    Cuenta c{QStringLiteral("Bob"), QStringLiteral("127.0.0.1:%1").arg(imap ? d.imapPort() : d.port()),
             QStringLiteral("bob"), QStringLiteral("clave")};
    c.imap = imap;
    c.avisado = true;
    cartero.cuentas().poner(1, c);
    QElapsedTimer t;
    QList<double> out;
    bool dicho = false;
    cartero.programa.hablar = [&](const QString &, const QString &) {
        out << t.nsecsElapsed() / 1e6;
        dicho = true;
    };
    auto esperar = [&](auto cond) {
        QElapsedTimer e;
        e.start();
        while (!cond() && e.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        return cond();
    };
    if (imap) {
        cartero.periodico(true);
        if (!esperar([&] { return cartero.vigias().size() == 1 && cartero.vigias()[0]->esperando(); }))
            return {};
    }
    for (int k = 0; k < veces; ++k) {
        dicho = false;
        if (!imap)
            d.clearMailbox(QStringLiteral("bob"));
        const QByteArray m = "From: ana@example.org\r\nSubject: anuncio " + QByteArray::number(k) + "\r\n\r\nHola.\r\n";
        if (imap) {
            // Timed from the delivery's end: doveadm itself is not the client's time.
            if (!d.deliver(QStringLiteral("bob"), m))
                return {};
            t.start();
        } else {
            d.addMessage(QStringLiteral("bob"), m);
            t.start();
            cartero.compruebacorreo();
        }
        if (!esperar([&] { return dicho && !cartero.ocupado(); }))
            return {};
    }
    cartero.parar();
    return out;
}

void linea(const char *figura, double v, const char *base, double b)
{
    std::printf("%s: %.1f ms | baseline %s: %.1f ms | ratio %.2f\n", figura, v, base, b, b > 0 ? v / b : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString script = QStringLiteral(BENCH_MAIL_DIR "/poplib_lista.py");
    DovecotFixture d;
    if (!d.start(false, true) || !d.addUser(QStringLiteral("alice"), QStringLiteral("secret"))
        || !d.addUser(QStringLiteral("bob"), QStringLiteral("clave"))) {
        std::fprintf(stderr, "%s\n", qPrintable(d.error()));
        return 1;
    }
    for (int i = 1; i <= kMensajes; ++i)
        if (!d.addMessage(QStringLiteral("alice"), mensaje(i))) {
            std::fprintf(stderr, "%s\n", qPrintable(d.error()));
            return 1;
        }
    // A first pass of each warms the server's index and both clients.
    if (nuestro(d.port(), true) < 0 || python(script, d.port(), QStringLiteral("--parse")) < 0) {
        std::fprintf(stderr, "the warm-up listing failed\n");
        return 1;
    }
    QList<double> a, b, c, e, f, g;
    for (int k = 0; k < kVeces; ++k) {
        a << nuestro(d.port(), false);
        g << nuestro(d.port(), false, true);
        b << python(script, d.port(), QString());
        c << python(script, d.port(), QStringLiteral("--raw"));
        e << nuestro(d.port(), true);
        f << python(script, d.port(), QStringLiteral("--parse"));
    }
    for (const QList<double> *l : {&a, &b, &c, &e, &f, &g})
        if (l->contains(-1.0)) {
            std::fprintf(stderr, "a listing failed\n");
            return 1;
        }
    linea("1,000 headers listed (STAT, TOP, LIST), our POP3 client", mediana(a), "python3 poplib", mediana(b));
    linea("1,000 headers listed (STAT, TOP, LIST), our POP3 client", mediana(a),
          "every command at once on a raw socket (the server's pace)", mediana(c));
    linea("1,000 headers listed in windows (the program's listing), our POP3 client", mediana(g),
          "every command at once on a raw socket (the server's pace)", mediana(c));
    linea("1,000 headers listed and read (subject, sender, date), our POP3 + GMime", mediana(e),
          "python3 poplib + email", mediana(f));

    // IMAP: the same mailbox, every message unread.
    const QString imaplibscript = QStringLiteral(BENCH_MAIL_DIR "/imaplib_lista.py");
    if (imap(d.imapPort()) < 0 || imaplib(imaplibscript, d.imapPort()) < 0) {
        std::fprintf(stderr, "the IMAP warm-up listing failed\n");
        return 1;
    }
    QList<double> h, i;
    for (int k = 0; k < kVeces; ++k) {
        h << imap(d.imapPort());
        i << imaplib(imaplibscript, d.imapPort());
    }
    if (h.contains(-1.0) || i.contains(-1.0)) {
        std::fprintf(stderr, "an IMAP listing failed\n");
        return 1;
    }
    linea("1,000 unread headers listed over IMAP (EXAMINE, UID SEARCH, one UID FETCH), our IMAP client", mediana(h),
          "python3 imaplib, the same commands on one connection", mediana(i));
    const QList<double> idle = anuncios(d, true, 10), pop = anuncios(d, false, 10);
    if (idle.size() != 10 || pop.size() != 10) {
        std::fprintf(stderr, "an announcement did not come\n");
        return 1;
    }
    linea("a message delivered to its announcement asked for, IMAP IDLE (median of 10)", mediana(idle),
          "a POP3 quiet check, its start to the announcement", mediana(pop));
    return 0;
}
