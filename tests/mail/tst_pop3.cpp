// The POP3 client against a real dovecot (plain and TLS) and against a
// scripted server that misbehaves on purpose.
#include "mail/core/mensaje.h"
#include "mail/core/pop3.h"
#include "tests/mail/hostil.h"
#include "tests/support/dovecot.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QSslCertificate>
#include <QTcpServer>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

// Builds a small message with fixed From, To and Date. The subject is inserted raw, so callers can
// pass encoded words, and the body defaults to one line.
QByteArray correo(const QByteArray &asunto, const QByteArray &cuerpo = "Hola.\r\n")
{
    return "From: Ana <ana@example.org>\r\nTo: alice@example.org\r\nSubject: " + asunto
           + "\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n" + cuerpo;
}

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer keeps freed memory aside to catch late uses (its
// quarantine); the peak that lineaEnorme measures would count it.
extern "C" const char *__asan_default_options()
{
    return "quarantine_size_mb=0";
}
#endif

// Peak resident memory of this process since the last reset, in kB.
qint64 picomemoria()
{
    // VmHWM in /proc/self/status is the peak resident set in kB. Where the file cannot be opened,
    // -1 is returned.
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &l : f.readAll().split('\n'))
        if (l.startsWith("VmHWM:"))
            return l.mid(6).trimmed().split(' ').first().toLongLong();
    return -1;
}
// Writing 5 to /proc/self/clear_refs resets the peak resident figure, so a later reading covers
// only what follows.
bool reiniciarpico()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // True only if the file opened and its one byte was written.
    return f.open(QIODevice::WriteOnly) && f.write("5") == 1;
}

// What one exchange ended with.
struct Final {
    // Set from the fallo signal; tipo and both texts mean something only when it is true.
    bool fallo = false;
    Pop3::Fallo tipo = Pop3::Conexion;
    QString detalle;   // in words for the user
    QString servidor;  // what the server said
    // Set by the test's own Disconnect callback when the exchange ends cleanly.
    bool hecho = false;
    // Each fallo signal overwrites the fields, so the last reason reported is the one kept.
    void escuchar(Pop3 &p)
    {
        QObject::connect(&p, &Pop3::fallo, [this](Pop3::Fallo t, const QString &d, const QString &s) {
            fallo = true;
            tipo = t;
            detalle = d;
            servidor = s;
        });
    }
    bool terminado() const { return fallo || hecho; }
};

// A well-behaved server for one login, until the script takes over.
bool saludo(Hostil::Conexion &c, bool pipelining = false)
{
    // Sends the greeting, answers CAPA with PIPELINING only when asked (otherwise -ERR), then +OK
    // to USER and to PASS. It returns false if the first command is not CAPA, or if the client
    // left before the final reply.
    bool ok = false;
    c.send("+OK listo\r\n");
    if (c.line(&ok) != "CAPA")
        return false;
    c.send(pipelining ? "+OK\r\nUSER\r\nPIPELINING\r\n.\r\n" : "-ERR no\r\n");
    c.line(&ok);
    c.send("+OK\r\n");
    c.line(&ok);
    return ok && c.send("+OK dentro\r\n");
}

// Logs in, asks the count and the first header, and leaves.
void statytop(Pop3 &p, Final &f)
{
    // Each command is queued from the previous one's callback: STAT once logged in, then TOP of
    // message 1 and QUIT once STAT has answered. f.hecho is set only if QUIT completes, so a
    // failure on the way shows up through fallo.
    p.Connect([&p, &f] {
        p.Stat([&p, &f](int, qint64) {
            p.Top(1, [](const QByteArray &) {});
            p.Disconnect([&f] { f.hecho = true; });
        });
    });
}

// Sends b a byte at a time, one every pausaMs; false once the client has gone.
bool gotear(Hostil::Conexion &c, const QByteArray &b, int pausaMs)
{
    // Stops at the first failed send, which means the client has closed.
    for (char x : b) {
        if (!c.send(QByteArray(1, x)))
            return false;
        // The sleep is in the server's thread, so the client keeps running meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(pausaMs));
    }
    return true;
}

// A loopback port nothing listens on.
quint16 puertocerrado()
{
    // Listening on port 0 gets a free port from the system; it is closed at once, so a connection
    // there is expected to be refused.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    const quint16 p = s.serverPort();
    s.close();
    return p;
}

} // namespace

class TstPop3 : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void servidor_data();
    void servidor();
    void cuenta_data();
    void cuenta();
    void cabecerasYTamanos();
    void mensajeEntero();
    void contrasenaMala();
    void tls();
    void tlsSinConfianza();
    void ordenesExactas();
    void tuberia();
    void sinTuberiaUnaCadaVez();
    void hostil_data();
    void hostil();
    void lineaEnorme();
    void tlsMudo();
    void saltosEnContrasena();
    void motivos_data();
    void motivos();
    void plazoTotal_data();
    void plazoTotal();
    void stls_data();
    void stls();
    void stlsDovecot();
    void huella();
    void listadoAcotado();

private:
    // The server used by the slots that need no TLS; initTestCase starts it with the user alice.
    DovecotFixture d_;
    // Parented to the test object, so each client lasts as long as it. Host is given as
    // "address:port" text, parsed by the rules that servidor checks.
    Pop3 *cliente(quint16 port, const QString &user = QStringLiteral("alice"),
                  const QString &pass = QStringLiteral("secret"))
    {
        auto *p = new Pop3(this);
        p->Host = QStringLiteral("127.0.0.1:%1").arg(port);
        p->Username = user;
        p->Password = pass;
        // Limits of 5000 each; the slots that test time-outs set tighter ones.
        p->ponertiempos(5000, 5000);
        return p;
    }
};

// If the server or its user cannot be set up, the reason comes from the fixture's error text.
void TstPop3::initTestCase()
{
    QVERIFY2(d_.start(), qPrintable(d_.error()));
    QVERIFY2(d_.addUser(QStringLiteral("alice"), QStringLiteral("secret")), qPrintable(d_.error()));
}

// Rules for the server text: blanks are trimmed, the default port is 110 in plain text, and port
// 995 or a pop3s scheme means TLS. IPv6 is written in brackets with a port, or bare without one.
void TstPop3::servidor_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("valido");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("puerto");
    QTest::addColumn<bool>("tls");
    QTest::newRow("plain") << "pop.example.org" << true << "pop.example.org" << 110 << false;
    QTest::newRow("blanks") << "  pop.example.org " << true << "pop.example.org" << 110 << false;
    QTest::newRow("port") << "pop.example.org:2110" << true << "pop.example.org" << 2110 << false;
    // Port 995 alone turns TLS on, with no scheme needed.
    QTest::newRow("995 is TLS") << "pop.example.org:995" << true << "pop.example.org" << 995 << true;
    QTest::newRow("pop3s") << "pop3s://pop.example.org" << true << "pop.example.org" << 995 << true;
    // The scheme is matched regardless of case, a trailing slash is ignored, and an explicit port
    // keeps the TLS that the scheme gave.
    QTest::newRow("pop3s port") << "POP3S://pop.example.org:1995/" << true << "pop.example.org" << 1995 << true;
    QTest::newRow("pop3") << "pop3://pop.example.org" << true << "pop.example.org" << 110 << false;
    // The brackets are removed from an IPv6 literal.
    QTest::newRow("v6") << "[::1]:1110" << true << "::1" << 1110 << false;
    // A bare IPv6 literal has colons but no port, so the whole text is the host.
    QTest::newRow("bare v6") << "::1" << true << "::1" << 110 << false;
    // The port must be numeric and from 1 to 65535; otherwise the whole text is invalid.
    QTest::newRow("port 0") << "pop.example.org:0" << false << "" << 110 << false;
    QTest::newRow("port text") << "pop.example.org:pop" << false << "" << 110 << false;
    QTest::newRow("port too big") << "pop.example.org:70000" << false << "" << 110 << false;
    QTest::newRow("empty") << "   " << false << "" << 110 << false;
}

// Host, port and TLS are compared only for valid text, so the other columns of invalid rows are
// not checked.
void TstPop3::servidor()
{
    QFETCH(QString, texto);
    const ServidorPop s = servidorpop(texto);
    QTEST(s.valido, "valido");
    if (!s.valido)
        return;
    QTEST(s.host, "host");
    QTEST(int(s.puerto), "puerto");
    QTEST(s.tls, "tls");
}

void TstPop3::cuenta_data()
{
    QTest::addColumn<int>("mensajes");
    QTest::newRow("none") << 0;
    QTest::newRow("one") << 1;
    QTest::newRow("two") << 2;
}

// Stat and Disconnect are queued right after Connect, before the login finishes, so the client
// must run them in order once logged in.
void TstPop3::cuenta()
{
    QFETCH(int, mensajes);
    QVERIFY(d_.clearMailbox(QStringLiteral("alice")));
    for (int i = 0; i < mensajes; ++i)
        QVERIFY(d_.addMessage(QStringLiteral("alice"), correo("n" + QByteArray::number(i))));
    Pop3 *p = cliente(d_.port());
    Final f;
    f.escuchar(*p);
    int n = -1;
    bool conectado = false;
    // Connected() is read inside the login callback, where it must already be true.
    p->Connect([&] { conectado = p->Connected(); });
    p->Stat([&](int c, qint64) { n = c; });
    p->Disconnect([&] { f.hecho = true; });
    QTRY_VERIFY(f.terminado());
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QVERIFY(conectado);
    QCOMPARE(n, mensajes);
    // After QUIT the client reports itself disconnected.
    QVERIFY(!p->Connected());
}

// Three messages, one with a 5000-byte body. TOP must return headers only, and LIST the exact
// stored size.
void TstPop3::cabecerasYTamanos()
{
    QVERIFY(d_.clearMailbox(QStringLiteral("alice")));
    const QList<QByteArray> mensajes = {
        correo("=?ISO-8859-1?Q?Informaci=F3n_del_curso?="),
        correo("=?UTF-8?B?wr9NYcOxYW5hIGEgbGFzIDk/?=", QByteArray(5000, 'x') + "\r\n"),
        correo("sin codificar"),
    };
    for (const QByteArray &m : mensajes)
        QVERIFY(d_.addMessage(QStringLiteral("alice"), m));
    Pop3 *p = cliente(d_.port());
    Final f;
    f.escuchar(*p);
    QStringList asuntos;
    QList<qint64> tamanos;
    bool tuberia = false;
    // All six commands plus QUIT are queued from inside the login callback, before any answer
    // arrives.
    p->Connect([&] {
        tuberia = p->pipelining();
        for (int i = 1; i <= 3; ++i) {
            p->Top(i, [&](const QByteArray &c) {
                // QVERIFY inside a callback returns only from the lambda, but a failure still
                // marks the test failed.
                QVERIFY(!c.contains("xxxx"));  // headers only
                asuntos.append(leecabecera(c).asunto);
            });
            p->List(i, [&](qint64 t) { tamanos.append(t); });
        }
        p->Disconnect([&] { f.hecho = true; });
    });
    QTRY_VERIFY(f.terminado());
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QVERIFY(tuberia);  // dovecot offers it
    QCOMPARE(asuntos, QStringList({QStringLiteral("Información del curso"), QStringLiteral("¿Mañana a las 9?"),
                                   QStringLiteral("sin codificar")}));
    // LIST sizes equal the stored bytes, CRLF included.
    QCOMPARE(tamanos, QList<qint64>({mensajes[0].size(), mensajes[1].size(), mensajes[2].size()}));
}

void TstPop3::mensajeEntero()
{
    // Lines that start with a dot travel stuffed; a lone dot inside the text
    // must not end the message.
    QVERIFY(d_.clearMailbox(QStringLiteral("alice")));
    // The body has a dot-led line, a double-dot line and a lone dot. On the wire these become
    // "..oculto", "...dos" and "..", and the client must undo each.
    const QByteArray m = correo("puntos", ".oculto\r\n..dos\r\n.\r\nfin\r\n");
    QVERIFY(d_.addMessage(QStringLiteral("alice"), m));
    Pop3 *p = cliente(d_.port());
    Final f;
    f.escuchar(*p);
    QByteArray recibido;
    p->Connect([&] {
        p->Retrieve(1, [&](const QByteArray &b) { recibido = b; });
        p->Disconnect([&] { f.hecho = true; });
    });
    QTRY_VERIFY(f.terminado());
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    // The exact bytes: unstuffed, with no terminating dot line.
    QCOMPARE(recibido, m);
}

void TstPop3::contrasenaMala()
{
    Pop3 *p = cliente(d_.port(), QStringLiteral("alice"), QStringLiteral("mala"));
    Final f;
    f.escuchar(*p);
    bool entro = false;
    p->Connect([&] { entro = true; });
    QTRY_VERIFY(f.terminado());
    QVERIFY(!entro);
    QVERIFY(f.fallo);
    // A login the server rejects is an Acceso failure.
    QCOMPARE(f.tipo, Pop3::Acceso);
    QCOMPARE(f.detalle, QStringLiteral("El servidor no acepta el usuario o la contraseña"));
    // dovecot's own words, whole.
    QVERIFY2(f.servidor.startsWith(QStringLiteral("[AUTH] Authentication failed")), qPrintable(f.servidor));
    // The password is never shown.
    QVERIFY(!f.detalle.contains(QStringLiteral("mala")) && !f.servidor.contains(QStringLiteral("mala")));
    // The client is disconnected after the rejection.
    QVERIFY(!p->Connected());
}

// A second server with TLS. Both the name and the address must log in with the fixture's
// certificate.
void TstPop3::tls()
{
    DovecotFixture d;
    QVERIFY2(d.start(true), qPrintable(d.error()));
    QVERIFY(d.addUser(QStringLiteral("bob"), QStringLiteral("clave")));
    QVERIFY(d.addMessage(QStringLiteral("bob"), correo("cifrado")));
    for (const QString &host : {QStringLiteral("pop3s://localhost:%1").arg(d.tlsPort()),
                                QStringLiteral("pop3s://127.0.0.1:%1").arg(d.tlsPort())}) {
        Pop3 p;
        p.Host = host;
        p.Username = QStringLiteral("bob");
        p.Password = QStringLiteral("clave");
        // The fixture's certificate is added as extra trust; tlsSinConfianza shows the login
        // failing without it.
        p.ponercertificadosextra(QSslCertificate::fromPath(d.certificatePath()));
        Final f;
        f.escuchar(p);
        QString asunto;
        p.Connect([&] {
            p.Top(1, [&](const QByteArray &c) { asunto = leecabecera(c).asunto; });
            p.Disconnect([&] { f.hecho = true; });
        });
        QTRY_VERIFY(f.terminado());
        QVERIFY2(!f.fallo, qPrintable(host + ": " + f.detalle));
        QCOMPARE(asunto, QStringLiteral("cifrado"));
    }
}

// The same kind of server without the extra certificate: the login callback never runs, and the
// failure is Certificado.
void TstPop3::tlsSinConfianza()
{
    DovecotFixture d;
    QVERIFY2(d.start(true), qPrintable(d.error()));
    QVERIFY(d.addUser(QStringLiteral("bob"), QStringLiteral("clave")));
    Pop3 p;
    p.Host = QStringLiteral("pop3s://127.0.0.1:%1").arg(d.tlsPort());
    p.Username = QStringLiteral("bob");
    p.Password = QStringLiteral("clave");
    Final f;
    f.escuchar(p);
    bool entro = false;
    p.Connect([&] { entro = true; });
    QTRY_VERIFY(f.terminado());
    QVERIFY(!entro);
    QCOMPARE(f.tipo, Pop3::Certificado);
    QVERIFY(!p.Connected());
}

void TstPop3::ordenesExactas()
{
    // A plain account: these commands and no others, the password as typed.
    Hostil h([](Hostil::Conexion &c) {
        if (!saludo(c))
            return;
        bool ok = false;
        c.line(&ok);  // STAT
        c.send("+OK 1 120\r\n");
        c.line(&ok);  // TOP
        c.send("+OK\r\nSubject: x\r\n\r\n.\r\n");
        c.line(&ok);  // LIST
        c.send("+OK 1 120\r\n");
        c.line(&ok);  // RETR
        c.send("+OK\r\nSubject: x\r\n\r\nhola\r\n.\r\n");
        c.line(&ok);  // QUIT
        c.send("+OK adios\r\n");
        c.closed();
    });
    // Blanks at either end of the password are sent as typed, so the PASS line shows two spaces
    // after the command.
    Pop3 *p = cliente(h.port(), QStringLiteral("ana"), QStringLiteral(" dos blancos "));
    Final f;
    f.escuchar(*p);
    qint64 tamano = 0;
    p->Connect([&] {
        // This script answers CAPA with -ERR, so PIPELINING is not offered and the client sends
        // these one at a time.
        p->Stat([&](int, qint64) {});
        p->Top(1, [](const QByteArray &) {});
        p->List(1, [&](qint64 t) { tamano = t; });
        p->Retrieve(1, [](const QByteArray &) {});
        p->Disconnect([&] { f.hecho = true; });
    });
    QTRY_VERIFY(f.terminado());
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QCOMPARE(tamano, 120);
    // TOP asks for zero body lines, i.e. the header only. QTRY is used because the server thread
    // records QUIT a little later.
    QTRY_COMPARE(h.lines(), QStringList({"CAPA", "USER ana", "PASS  dos blancos ", "STAT", "TOP 1 0", "LIST 1",
                                         "RETR 1", "QUIT"}));
}

void TstPop3::tuberia()
{
    // The server reads every TOP and LIST before it answers any: only a
    // client that pipelines gets its headers.
    constexpr int n = 5;
    // The script reads all ten commands, with a 2 s limit for each, before it replies; a client
    // that waits for answers stalls, and the script gives up.
    Hostil h([](Hostil::Conexion &c) {
        if (!saludo(c, true))
            return;
        bool ok = false;
        c.line(&ok);
        c.send("+OK 5 500\r\n");
        QList<QByteArray> ordenes;
        // 2*n: one TOP and one LIST per message.
        for (int k = 0; k < 2 * n && ok; ++k)
            ordenes.append(c.line(&ok, 2000));
        if (!ok)
            return;  // the client waited for answers: it did not pipeline
        for (const QByteArray &o : ordenes)
            c.send(o.startsWith("TOP") ? "+OK\r\nSubject: s" + o.mid(4, 1) + "\r\n\r\n.\r\n" : "+OK 1 100\r\n");
        c.line(&ok);
        c.send("+OK\r\n");
        c.closed();
    });
    Pop3 *p = cliente(h.port());
    Final f;
    f.escuchar(*p);
    QStringList asuntos;
    p->Connect([&] {
        p->Stat([&](int m, qint64) {
            // The loop runs on the count STAT gave, 5, and queues all ten commands before any
            // reply.
            for (int i = 1; i <= m; ++i) {
                p->Top(i, [&](const QByteArray &c) { asuntos.append(leecabecera(c).asunto); });
                p->List(i, [](qint64) {});
            }
            p->Disconnect([&] { f.hecho = true; });
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    // Headers come back in the order they were asked for.
    QCOMPARE(asuntos, QStringList({"s1", "s2", "s3", "s4", "s5"}));
}

void TstPop3::sinTuberiaUnaCadaVez()
{
    // Without PIPELINING in CAPA, a command waits for the reply to the last.
    std::atomic<bool> adelantado{false};
    // After each command the script waits 150 ms for another. A line arriving then means the
    // client sent ahead, which sets the flag instead of failing inside the server thread.
    Hostil h([&adelantado](Hostil::Conexion &c) {
        if (!saludo(c))
            return;
        bool ok = true;
        // Five commands: STAT, then TOP and LIST for each of two messages.
        for (int k = 0; k < 5 && ok; ++k) {
            const QByteArray o = c.line(&ok);
            if (!ok)
                return;
            // Nothing more may be on its way before this is answered.
            bool otra = false;
            c.line(&otra, 150);
            if (otra)
                adelantado = true;
            if (o.startsWith("STAT"))
                c.send("+OK 2 200\r\n");
            else if (o.startsWith("TOP"))
                c.send("+OK\r\nSubject: t\r\n\r\n.\r\n");
            else
                c.send("+OK 1 100\r\n");
        }
        // The sixth line is QUIT.
        c.line(&ok);
        c.send("+OK\r\n");
        c.closed();
    });
    Pop3 *p = cliente(h.port());
    Final f;
    f.escuchar(*p);
    p->Connect([&] {
        p->Stat([](int, qint64) {});
        for (int i = 1; i <= 2; ++i) {
            p->Top(i, [](const QByteArray &) {});
            p->List(i, [](qint64) {});
        }
        p->Disconnect([&] { f.hecho = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QVERIFY(!p->pipelining());
    QVERIFY(!adelantado);
}

// Each script is paired with the failure it must cause. Silence is Tiempo and a cut reply is
// Cortada. A non-POP3 or -ERR greeting, an -ERR to STAT or TOP, and a STAT without numbers are
// Respuesta. A refused USER is Acceso, and an oversized header is Demasiado.
void TstPop3::hostil_data()
{
    QTest::addColumn<QString>("guion");
    QTest::addColumn<int>("tipo");
    QTest::newRow("silent after greeting") << "mudo" << int(Pop3::Tiempo);
    QTest::newRow("closes mid-reply") << "corta" << int(Pop3::Cortada);
    QTest::newRow("garbage greeting") << "basura" << int(Pop3::Respuesta);
    QTest::newRow("-ERR greeting") << "errsaludo" << int(Pop3::Respuesta);
    QTest::newRow("-ERR to USER") << "erruser" << int(Pop3::Acceso);
    QTest::newRow("-ERR to STAT") << "errstat" << int(Pop3::Respuesta);
    QTest::newRow("-ERR to TOP") << "errtop" << int(Pop3::Respuesta);
    QTest::newRow("STAT without a number") << "statmal" << int(Pop3::Respuesta);
    QTest::newRow("header past its limit") << "enorme" << int(Pop3::Demasiado);
}

void TstPop3::hostil()
{
    QFETCH(QString, guion);
    Hostil h([guion](Hostil::Conexion &c) {
        bool ok = false;
        // Greets like an IMAP server, which a POP3 client must reject.
        if (guion == QLatin1String("basura")) {
            c.send("* OK IMAP4rev1 ready\r\n");
            c.closed();
            return;
        }
        if (guion == QLatin1String("errsaludo")) {
            c.send("-ERR go away\r\n");
            c.closed();
            return;
        }
        // Greets, then keeps the connection for 10 s without reading; the client's limits set
        // below end it first.
        if (guion == QLatin1String("mudo")) {
            c.send("+OK\r\n");
            c.closed(10000);
            return;
        }
        // Answers CAPA with -ERR and USER with -ERR; a refusal at USER counts as an access
        // failure.
        if (guion == QLatin1String("erruser")) {
            c.send("+OK\r\n");
            c.line(&ok);
            c.send("-ERR\r\n");
            c.line(&ok);
            c.send("-ERR no such user\r\n");
            c.closed();
            return;
        }
        if (!saludo(c))
            return;
        c.line(&ok);  // STAT
        if (guion == QLatin1String("errstat")) {
            c.send("-ERR mailbox locked\r\n");
        } else if (guion == QLatin1String("statmal")) {
            c.send("+OK many\r\n");
        } else {
            c.send("+OK 1 10\r\n");
            c.line(&ok);  // TOP
            if (guion == QLatin1String("corta")) {
                // Sends part of the TOP reply with no line end and no terminating dot, then
                // returns.
                c.send("+OK\r\nSubject: medio\r\nFrom: a");
                return;  // closed by the caller
            }
            if (guion == QLatin1String("errtop")) {
                c.send("-ERR no such message\r\n");
            } else if (guion == QLatin1String("enorme")) {
                c.send("+OK\r\n");
                // Each line is 11 + 1000 + 2 = 1013 bytes, and 8192 of them make about 8.3 MB.
                // Sending stops early once the client has hung up.
                const QByteArray l = "X-Relleno: " + QByteArray(1000, 'a') + "\r\n";
                for (int k = 0; k < 8 * 1024 && c.send(l); ++k) {
                }
            }
        }
        c.closed();
    });
    Pop3 *p = cliente(h.port());
    // Tighter limits than cliente's 5000, so the silent case ends well within the 10 s wait.
    p->ponertiempos(2000, 400);
    Final f;
    f.escuchar(*p);
    statytop(*p, f);
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY(f.fallo);
    QTEST(int(f.tipo), "tipo");
    QVERIFY(!f.detalle.isEmpty());
    // Every failure also leaves the client disconnected.
    QVERIFY(!p->Connected());
}

void TstPop3::lineaEnorme()
{
    // A 10 MB line: the client gives up past its line limit, and memory
    // never holds the whole line.
    constexpr qsizetype total = 10 << 20;
    // After login, the reply to STAT is "+OK " followed by 10 << 20 = 10485760 bytes, sent in 160
    // chunks of 64 KiB with no line end.
    Hostil h([](Hostil::Conexion &c) {
        if (!saludo(c))
            return;
        bool ok = false;
        c.line(&ok);
        c.send("+OK ");
        const QByteArray trozo(64 * 1024, 'z');
        for (qsizetype enviado = 0; enviado < total && c.send(trozo); enviado += trozo.size()) {
        }
        c.closed();
    });
    // A first exchange loads what any exchange needs (the TLS backend too).
    {
        Pop3 *w = cliente(d_.port());
        Final f;
        f.escuchar(*w);
        w->Connect([&] { w->Disconnect([&] { f.hecho = true; }); });
        QTRY_VERIFY(f.terminado());
    }
    Pop3 *p = cliente(h.port());
    Final f;
    f.escuchar(*p);
    // The peak is reset after the warm-up exchange, so the reading below covers only this one.
    QVERIFY(reiniciarpico());
    const qint64 antes = picomemoria();
    p->Connect([&] { p->Stat([](int, qint64) {}); });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    const qint64 crecio = picomemoria() - antes;
    // Growth under 6 × 1024 kB while 10 MB arrive means the client drops bytes past its limit
    // instead of keeping them.
    QVERIFY2(crecio < 6 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(crecio)));
    // The overlong line is reported as Demasiado.
    QCOMPARE(f.tipo, Pop3::Demasiado);
}

void TstPop3::tlsMudo()
{
    // Accepts the connection and never starts TLS: the connect time-out ends it.
    Hostil h([](Hostil::Conexion &c) { c.closed(5000); });
    // The pop3s scheme makes the client start TLS on connect, which this server never answers.
    Pop3 p;
    p.Host = QStringLiteral("pop3s://127.0.0.1:%1").arg(h.port());
    p.Username = QStringLiteral("a");
    p.Password = QStringLiteral("b");
    // Both limits are 400, far below the server's 5 s hold and the 5 s wait.
    p.ponertiempos(400, 400);
    Final f;
    f.escuchar(p);
    p.Connect([] {});
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 5000);
    // The stalled handshake is reported as Tiempo.
    QCOMPARE(f.tipo, Pop3::Tiempo);
}

void TstPop3::saltosEnContrasena()
{
    // A line end in the password would smuggle in a command: nothing is sent.
    Hostil h([](Hostil::Conexion &c) {
        // The server only greets and waits; it is there to count connections.
        c.send("+OK\r\n");
        c.closed(2000);
    });
    // A password holding CR LF is refused as Respuesta before any connection is made.
    Pop3 *p = cliente(h.port(), QStringLiteral("ana"), QStringLiteral("x\r\nDELE 1"));
    Final f;
    f.escuchar(*p);
    p->Connect([] {});
    QTRY_VERIFY(f.terminado());
    QCOMPARE(f.tipo, Pop3::Respuesta);
    // Gives the server thread time to notice a connection, if one had been made.
    QTest::qWait(100);
    // Zero connections: the client never connected.
    QCOMPARE(h.connections(), 0);
}

void TstPop3::motivos_data()
{
    // What a server says to a login, and what the user is told of it.
    QTest::addColumn<QByteArray>("respuesta");  // to PASS; empty: no server at all
    QTest::addColumn<int>("tipo");
    QTest::addColumn<QString>("motivo");
    // A reason longer than 300 characters, ending in 200 'z', to check that the server's words are
    // kept whole.
    const QByteArray largo = "[AUTH] Authentication failed for this account because the credentials you supplied "
                             "did not match any user that this server knows about; " + QByteArray(200, 'z') + " end.";
    QTest::newRow("wrong password, long words") << QByteArray("-ERR " + largo) << int(Pop3::Acceso)
                                                << "El servidor no acepta el usuario o la contraseña";
    // A bracketed response code picks the wording: IN-USE, SYS/TEMP and LOGIN-DELAY all give
    // Ocupado, each with its own text.
    QTest::newRow("in use") << QByteArray("-ERR [IN-USE] Mailbox locked by another session") << int(Pop3::Ocupado)
                            << "El buzón está en uso";
    QTest::newRow("busy") << QByteArray("-ERR [SYS/TEMP] Try again later") << int(Pop3::Ocupado)
                          << "El servidor está ocupado";
    QTest::newRow("too soon") << QByteArray("-ERR [LOGIN-DELAY] wait 900 seconds") << int(Pop3::Ocupado)
                              << "El servidor pide esperar";
    // Here the server repeats the password, which must not reach what the client reports.
    QTest::newRow("echoes the password") << QByteArray("-ERR [AUTH] bad password s3creto!") << int(Pop3::Acceso)
                                         << "El servidor no acepta el usuario o la contraseña";
    // An empty reply means connecting to a closed port; servidor then holds the system's error
    // text.
    QTest::newRow("refused connection") << QByteArray() << int(Pop3::Conexion) << "rechazó la conexión";
}

void TstPop3::motivos()
{
    QFETCH(QByteArray, respuesta);
    std::unique_ptr<Hostil> h;
    quint16 puerto = 0;
    if (respuesta.isEmpty()) {
        puerto = puertocerrado();
    } else {
        // The script answers CAPA with -ERR, accepts USER, and sends the row's reply to PASS.
        h = std::make_unique<Hostil>([respuesta](Hostil::Conexion &c) {
            bool ok = false;
            c.send("+OK\r\n");
            c.line(&ok);  // CAPA
            c.send("-ERR\r\n");
            c.line(&ok);  // USER
            c.send("+OK\r\n");
            c.line(&ok);  // PASS
            c.send(respuesta + "\r\n");
            c.closed();
        });
        puerto = h->port();
    }
    Pop3 *p = cliente(puerto, QStringLiteral("ana"), QStringLiteral("s3creto!"));
    Final f;
    f.escuchar(*p);
    // The server's words reach the log whole (the password masked).
    const QString esperado = respuesta.isEmpty() ? QString()
                                                 : QString::fromUtf8(respuesta.mid(5)).replace(QStringLiteral("s3creto!"),
                                                                                              QStringLiteral("****"));
    QFETCH(QString, motivo);
    // The client logs a warning with the reason and then the server's words, with the "-ERR "
    // prefix cut by mid(5). ignoreMessage hides that warning, and the test fails if it never
    // appears.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QRegularExpression::escape(motivo) + ".*"
                                                          + QRegularExpression::escape(esperado)));
    p->Connect([] {});
    QTRY_VERIFY(f.terminado());
    QTEST(int(f.tipo), "tipo");
    QVERIFY2(f.detalle.contains(motivo), qPrintable(f.detalle));
    if (!respuesta.isEmpty())
        QCOMPARE(f.servidor, esperado);
    else
        QVERIFY(!f.servidor.isEmpty());  // the system's words
    // In no row does the password reach servidor.
    QVERIFY(!f.servidor.contains(QStringLiteral("s3creto")));
}

void TstPop3::plazoTotal_data()
{
    // A server that keeps sending, a byte at a time, never goes silent:
    // only a deadline for the whole reply ends it.
    QTest::addColumn<QString>("cuando");
    QTest::newRow("greeting") << "saludo";
    QTest::newRow("STAT reply") << "stat";
    QTest::newRow("TOP header, a line at a time") << "top";
}

void TstPop3::plazoTotal()
{
    QFETCH(QString, cuando);
    // Written by the server thread and read here, hence atomic.
    std::atomic<bool> colgo{false};
    Hostil h([cuando, &colgo](Hostil::Conexion &c) {
        bool ok = false;
        bool sigue = true;
        if (cuando == QLatin1String("saludo")) {
            // A 66-byte greeting, one byte per 100 ms: about 6.6 s.
            sigue = gotear(c, "+OK " + QByteArray(60, 'g') + "\r\n", 100);
        } else {
            if (!saludo(c))
                return;
            c.line(&ok);  // STAT
            if (cuando == QLatin1String("stat")) {
                // A STAT reply with a 61-digit size, 69 bytes at one per 100 ms: about 6.9 s.
                sigue = gotear(c, "+OK 1 " + QByteArray(60, '0') + "1\r\n", 100);
            } else {
                c.send("+OK 1 10\r\n");
                c.line(&ok);  // TOP
                c.send("+OK\r\n");
                // Sixty whole header lines, one per 100 ms. Data keeps arriving, so only a
                // deadline for the whole reply can end it.
                for (int k = 0; k < 60 && sigue; ++k) {
                    sigue = c.send("X-Goteo: " + QByteArray::number(k) + "\r\n");
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
            }
        }
        // colgo is true when a send failed, i.e. the client had closed while the trickle was still
        // running.
        colgo = !sigue;
        c.closed(2000);
    });
    Pop3 *p = cliente(h.port());
    // The third value, 1500, is the whole-reply deadline; bytes arrive every 100 ms, well inside
    // the other two limits.
    p->ponertiempos(2000, 1000, 1500);
    Final f;
    f.escuchar(*p);
    statytop(*p, f);
    // Each trickle lasts 6 s; the deadline ends it at 1.5 s.
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 4500);
    QVERIFY(f.fallo);
    QCOMPARE(f.tipo, Pop3::Tiempo);
    QVERIFY(!p->Connected());
    // The server found the connection closed while still trickling.
    QTRY_VERIFY_WITH_TIMEOUT(colgo.load(), 5000);
}

void TstPop3::stls_data()
{
    QTest::addColumn<QByteArray>("capa");   // the CAPA reply
    QTest::addColumn<QByteArray>("stls");   // the reply to STLS, if asked
    QTest::addColumn<bool>("solo");         // "Solo con cifrado"
    QTest::addColumn<QStringList>("ordenes");  // what the client sends
    QTest::addColumn<int>("tipo");          // -1: logs in
    QTest::addColumn<QString>("motivo");    // part of what the user is told
    // A CAPA reply that advertises STLS.
    const QByteArray conStls = "+OK\r\nUSER\r\nSTLS\r\n.\r\n";
    // STLS refused and encryption optional: the client goes on in plain text, logs in and quits.
    QTest::newRow("offered, refused, plain allowed")
        << conStls << QByteArray("-ERR not now\r\n") << false
        << QStringList{"CAPA", "STLS", "USER ana", "PASS clave", "QUIT"} << -1 << "";
    // Encryption required: the refusal ends the session before USER, so the password is never
    // sent.
    QTest::newRow("offered, refused, encryption required")
        << conStls << QByteArray("-ERR not now\r\n") << true << QStringList{"CAPA", "STLS"} << int(Pop3::SinCifrado)
        << "rechazó el cifrado";
    QTest::newRow("not offered, encryption required")
        << QByteArray("+OK\r\nUSER\r\n.\r\n") << QByteArray() << true << QStringList{"CAPA"} << int(Pop3::SinCifrado)
        << "no ofrece cifrado";
    // An -ERR to CAPA means STLS is not known to be offered.
    QTest::newRow("no CAPA, encryption required")
        << QByteArray("-ERR what\r\n") << QByteArray() << true << QStringList{"CAPA"} << int(Pop3::SinCifrado)
        << "no ofrece cifrado";
    QTest::newRow("not offered, plain allowed")
        << QByteArray("+OK\r\nUSER\r\n.\r\n") << QByteArray() << false
        << QStringList{"CAPA", "USER ana", "PASS clave", "QUIT"} << -1 << "";
    // A reply smuggled after "+OK" in the clear would be read as if it had
    // come encrypted.
    QTest::newRow("plain text after STLS")
        << conStls << QByteArray("+OK begin\r\n+OK dentro\r\n") << false << QStringList{"CAPA", "STLS"}
        << int(Pop3::SinCifrado) << "datos sin cifrar";
}

void TstPop3::stls()
{
    QFETCH(QByteArray, capa);
    QFETCH(QByteArray, stls);
    // Answers the greeting and CAPA, then replies line by line: the row's text to STLS and +OK to
    // anything else, until QUIT or 3 s of silence.
    Hostil h([capa, stls](Hostil::Conexion &c) {
        bool ok = false;
        c.send("+OK\r\n");
        c.line(&ok);
        c.send(capa);
        for (;;) {
            const QByteArray o = c.line(&ok, 3000);
            if (!ok)
                return;
            if (o == "STLS")
                c.send(stls);
            else
                c.send("+OK\r\n");
            if (o == "QUIT")
                return;
        }
    });
    Pop3 *p = cliente(h.port(), QStringLiteral("ana"), QStringLiteral("clave"));
    QFETCH(bool, solo);
    p->SoloCifrado = solo;
    Final f;
    f.escuchar(*p);
    bool entro = false;
    p->Connect([&] {
        entro = true;
        p->Disconnect([&] { f.hecho = true; });
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 8000);
    QFETCH(int, tipo);
    if (tipo < 0) {
        QVERIFY2(!f.fallo, qPrintable(f.detalle));
        QVERIFY(entro);
        // Logged in, but not encrypted.
        QVERIFY(!p->cifrado());
    } else {
        QVERIFY(f.fallo);
        QVERIFY(!entro);
        QCOMPARE(int(f.tipo), tipo);
        QFETCH(QString, motivo);
        QVERIFY2(f.detalle.contains(motivo), qPrintable(f.detalle));
    }
    // The server's thread notes the last command a moment after the client is done.
    QFETCH(QStringList, ordenes);
    QTRY_COMPARE(h.lines(), ordenes);
}

void TstPop3::stlsDovecot()
{
    // dovecot offers STLS on its plain port: the login goes encrypted.
    DovecotFixture d;
    QVERIFY2(d.start(true), qPrintable(d.error()));
    QVERIFY(d.addUser(QStringLiteral("bob"), QStringLiteral("clave")));
    QVERIFY(d.addMessage(QStringLiteral("bob"), correo("por STLS")));
    // STLS is used when offered, whether or not encryption is required.
    for (const bool solo : {false, true}) {
        Pop3 *p = cliente(d.port(), QStringLiteral("bob"), QStringLiteral("clave"));
        p->SoloCifrado = solo;
        p->ponercertificadosextra(QSslCertificate::fromPath(d.certificatePath()));
        Final f;
        f.escuchar(*p);
        QString asunto;
        bool cifrado = false;
        p->Connect([&] {
            cifrado = p->cifrado();
            p->Top(1, [&](const QByteArray &c) { asunto = leecabecera(c).asunto; });
            p->Disconnect([&] { f.hecho = true; });
        });
        QTRY_VERIFY(f.terminado());
        QVERIFY2(!f.fallo, qPrintable(f.detalle + " | " + f.servidor));
        // The session was encrypted before the login callback ran.
        QVERIFY(cifrado);
        QCOMPARE(asunto, QStringLiteral("por STLS"));
    }
}

void TstPop3::huella()
{
    // Two servers with their own self-signed certificates; the client
    // trusts neither through the system, only by the fingerprint it is given.
    DovecotFixture a, b;
    QVERIFY2(a.start(true), qPrintable(a.error()));
    QVERIFY2(b.start(true), qPrintable(b.error()));
    for (DovecotFixture *d : {&a, &b})
        QVERIFY(d->addUser(QStringLiteral("bob"), QStringLiteral("clave")));
    // The fixture's digests are raw SHA-256 bytes, 32 of them, not hex.
    const QByteArray ha = a.certificateSha256(), hb = b.certificateSha256();
    QCOMPARE(ha.size(), 32);
    QVERIFY(ha != hb);

    // stls selects the plain port with STLS instead of the TLS port. pin is the fingerprint given
    // to the client (empty means none), and rechazado is the digest of the certificate that must
    // be refused.
    struct Caso {
        const char *nombre;
        DovecotFixture *d;
        bool stls;
        QByteArray pin;
        bool entra;
        QByteArray rechazado;  // the certificate refused
        const char *motivo;
    };
    const Caso casos[] = {
        {"pinned, pop3s", &a, false, ha, true, {}, ""},
        {"pinned, STLS", &a, true, ha, true, {}, ""},
        {"not pinned", &a, false, {}, false, ha, "no es de fiar"},
        {"pinned to another", &b, false, ha, false, hb, "ha cambiado"},
        {"pinned to another, STLS", &b, true, ha, false, hb, "ha cambiado"},
    };
    for (const Caso &k : casos) {
        Pop3 p;
        p.Host = k.stls ? QStringLiteral("127.0.0.1:%1").arg(k.d->port())
                        : QStringLiteral("pop3s://127.0.0.1:%1").arg(k.d->tlsPort());
        p.Username = QStringLiteral("bob");
        p.Password = QStringLiteral("clave");
        // Encryption is required, so a refused certificate cannot fall back to plain text.
        p.SoloCifrado = true;
        // An empty Huella means no pin, and the self-signed certificate is then not trusted.
        p.Huella = k.pin;
        Final f;
        f.escuchar(p);
        p.Connect([&] { p.Disconnect([&] { f.hecho = true; }); });
        QTRY_VERIFY(f.terminado());
        // A case logs in exactly when no failure was reported.
        QVERIFY2(f.fallo != k.entra, k.nombre);
        if (k.entra) {
            QVERIFY2(p.cifrado(), k.nombre);
            continue;
        }
        QVERIFY2(f.tipo == Pop3::Certificado, k.nombre);
        QVERIFY2(f.detalle.contains(QLatin1String(k.motivo)), qPrintable(f.detalle));
        // Only the pinned cases name two fingerprints.
        if (!k.pin.isEmpty()) {
            // Another certificate than the one trusted: both fingerprints, to compare.
            QVERIFY2(f.detalle.contains(huellatexto(k.pin)), qPrintable(f.detalle));
            QVERIFY2(f.detalle.contains(huellatexto(k.rechazado)), qPrintable(f.detalle));
        }
        QVERIFY2(!f.servidor.isEmpty(), k.nombre);  // the TLS library's reasons
        // The refused certificate is kept; its SHA-256 must be the one the case expects.
        QCOMPARE(p.certificadoRechazado().digest(QCryptographicHash::Sha256), k.rechazado);
        // The fixture's certificates are issued for localhost.
        QCOMPARE(emisortexto(p.certificadoRechazado()), QStringLiteral("localhost"));
    }
    // Bytes become upper-case hex pairs joined by colons: the three bytes 00, ff and 10 give
    // 00:FF:10.
    QCOMPARE(huellatexto(QByteArray::fromHex("00ff10")), QStringLiteral("00:FF:10"));
}

void TstPop3::listadoAcotado()
{
    // A server claiming two thousand million messages: only the newest
    // kMaxListado are listed, and the commands wait in small windows, so
    // memory stays flat.
    constexpr qint64 kTodos = 2000000000;
    // How many TOP commands arrived, and the number named in the first one.
    std::atomic<int> tops{0};
    std::atomic<qint64> primero{0};
    // Replies are built from the command itself: TOP k puts k into the Subject, and LIST k reports
    // 100 bytes.
    Hostil h([&](Hostil::Conexion &c) {
        if (!saludo(c, true))
            return;
        bool ok = true;
        while (ok) {
            const QByteArray o = c.line(&ok, 5000);
            if (!ok)
                return;
            if (o == "STAT") {
                c.send("+OK " + QByteArray::number(kTodos) + " 100\r\n");
            } else if (o.startsWith("TOP ")) {
                // Post-increment: only the first TOP records its number.
                if (tops++ == 0)
                    primero = o.split(' ').value(1).toLongLong();
                // o.mid(4) is "k 0", so the Subject reads "k 0", which the callback checks against
                // its own index.
                c.send("+OK\r\nSubject: " + o.mid(4) + "\r\n\r\n.\r\n");
            } else if (o.startsWith("LIST ")) {
                c.send("+OK " + o.mid(5) + " 100\r\n");
            } else {
                c.send("+OK\r\n");
                if (o == "QUIT")
                    return;
            }
        }
    });
    Pop3 *p = cliente(h.port());
    Final f;
    f.escuchar(*p);
    QList<int> numeros;
    bool emparejados = true;  // each header and size are those of its message
    QVERIFY(reiniciarpico());
    const qint64 antes = picomemoria();
    p->Connect([&] {
        p->Stat([&](int n, qint64) {
            // 2000000000 is below the largest int, so the count comes through uncut.
            QCOMPARE(n, int(kTodos));
            // Listado takes the count and two callbacks: one per message, with its header and
            // size, and one when the listing ends, which closes the session.
            p->Listado(
                n,
                [&](int i, const QByteArray &cabecera, qint64 octetos) {
                    if (!cabecera.contains("Subject: " + QByteArray::number(i) + " 0") || octetos != 100)
                        emparejados = false;
                    numeros.append(i);
                },
                [&] { p->Disconnect([&] { f.hecho = true; }); });
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 30000);
    const qint64 crecio = picomemoria() - antes;
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QCOMPARE(numeros.size(), Pop3::kMaxListado);
    // The newest messages are the ones kept: with K = kMaxListado, the first is kTodos − K + 1 and
    // the last is kTodos.
    QCOMPARE(numeros.first(), int(kTodos - Pop3::kMaxListado + 1));
    QCOMPARE(numeros.last(), int(kTodos));
    QVERIFY(std::is_sorted(numeros.begin(), numeros.end()));
    QVERIFY(emparejados);
    // No TOP was sent for a message outside the kept window.
    QCOMPARE(tops.load(), Pop3::kMaxListado);
    QCOMPARE(primero.load(), kTodos - Pop3::kMaxListado + 1);
    // Under 16 × 1024 kB of growth for the whole listing, despite the claimed count.
    QVERIFY2(crecio < 16 * 1024, qPrintable(QStringLiteral("peak grew by %1 kB").arg(crecio)));
}

QTEST_MAIN(TstPop3)
#include "tst_pop3.moc"
