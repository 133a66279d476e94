// The IMAP client and its response reader: against a real dovecot (plain,
// STARTTLS and TLS from the start; mail delivered while the client waits in
// IDLE) and against a scripted server that misbehaves on purpose.
#include "mail/core/imap.h"
#include "mail/core/lectorimap.h"
#include "mail/core/mensaje.h"
#include "mail/core/vigiaimap.h"
#include "tests/mail/hostil.h"
#include "tests/support/cyrusimap.h"
#include "tests/support/dovecot.h"

#include <QElapsedTimer>
#include <QSslCertificate>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Exercises the IMAP client Imap, its response reader LectorImap and the account watcher
// VigiaImap; correo builds the fixed message the real servers store. Reader tests push byte
// strings through leertodo in chunks and print each parsed response with escribir, so one expected
// string covers a response's whole structure; limit tests check that the reader stops and stays
// stopped. Client tests log in to a dovecot started once for the class, or to a Cyrus fixture, and
// chain commands through nested callbacks. Each exchange ends through Final, whose fallo or hecho
// flag the QTRY waits poll. Scripted Hostil servers use entrada and orden to answer with the
// client's own tags, make the client fail in set ways, and let the watcher's reconnect pauses and
// IDLE renewals be counted.
QByteArray correo(const QByteArray &asunto, const QByteArray &cuerpo = "Hola.\r\n")
{
    return "From: Ana <ana@example.org>\r\nTo: alice@example.org\r\nSubject: " + asunto
           + "\r\nDate: Tue, 02 Jan 2024 10:00:00 +0000\r\n\r\n" + cuerpo;
}

// What one exchange ended with.
struct Final {
    // Set only from the fallo signal; tipo keeps its Conexion default until a failure arrives, so
    // it means something only when fallo is true.
    bool fallo = false;
    Pop3::Fallo tipo = Pop3::Conexion;
    QString detalle, servidor;
    // Set by the test's own final callback, never by the client; terminado() treats either flag as
    // the end of the exchange.
    bool hecho = false;
    // The connection holds this, so the Final must outlive every fallo the client can still emit;
    // each call adds one more connection.
    void escuchar(Imap &c)
    {
        QObject::connect(&c, &Imap::fallo, [this](Pop3::Fallo t, const QString &d, const QString &s) {
            fallo = true;
            tipo = t;
            detalle = d;
            servidor = s;
        });
    }
    bool terminado() const { return fallo || hecho; }
};

// Reads every response of these bytes, fed in pieces of n bytes.
QList<RespuestaImap> leertodo(const QByteArray &bytes, int n, QString *error = nullptr,
                              LectorImap::Limites l = LectorImap::Limites{})
{
    LectorImap lector(l);
    QList<RespuestaImap> out;
    // Example: ten bytes with n = 7 go in as two chunks, bytes 0 to 6 and then 7 to 9; mid() clips
    // the last one.
    for (qsizetype k = 0; k < bytes.size(); k += n) {
        const bool ok = lector.anadir(bytes.mid(k, n));
        // Responses completed by this chunk are drained before the error check, so those parsed
        // ahead of a failure are still returned.
        while (lector.hay())
            out << lector.siguiente();
        // The first refused chunk ends reading; no later bytes are offered to the broken reader.
        if (!ok) {
            if (error)
                *error = lector.error();
            break;
        }
    }
    return out;
}

// A scripted IMAP server's well-behaved start: greeting, capabilities
// (without STARTTLS), and a LOGIN taken; false once the client has gone.
bool entrada(Hostil::Conexion &c, const QByteArray &capacidades = "IMAP4rev1 IDLE")
{
    bool ok = false;
    c.send("* OK listo\r\n");
    // The client's first command; its tag is whatever precedes the first space.
    QByteArray l = c.line(&ok);
    if (!ok)
        return false;
    // Untagged CAPABILITY and the tagged OK go out in one send, using the tag just read.
    c.send("* CAPABILITY " + capacidades + "\r\n" + l.split(' ').first() + " OK\r\n");
    l = c.line(&ok);
    // A second command without LOGIN in it ends the script with false, as does a client that has
    // hung up.
    if (!ok || !l.contains("LOGIN"))
        return false;
    // The capabilities are repeated as a response code on the LOGIN OK.
    c.send(l.split(' ').first() + " OK [CAPABILITY " + capacidades + "] dentro\r\n");
    return true;
}

// The tag of the client's next command, and the command itself.
QByteArray orden(Hostil::Conexion &c, QByteArray *linea = nullptr, int esperaMs = 5000)
{
    bool ok = false;
    // Waits up to esperaMs for one line from the client.
    const QByteArray l = c.line(&ok, esperaMs);
    if (linea)
        *linea = l.mid(l.indexOf(' ') + 1);
    // An empty tag means no line came, which the loop in vigiaRenueva uses to stop.
    return ok ? l.split(' ').first() : QByteArray();
}

} // namespace

// QTest runs the private slots in declaration order, with initTestCase first, so the shared
// dovecot is up before any client test.
class TstImap : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void lector_data();
    void lector();
    void lectorLimites_data();
    void lectorLimites();
    void dovecot_data();
    void dovecot();
    void idle();
    void hostil_data();
    void hostil();
    void muchosMensajes();
    void soloCifrado();
    void cyrus();
    void vigiaVuelve();
    void vigiaRechazada();
    void vigiaRenueva();

private:
    // One dovecot for the whole class; dovecot() and idle() each clear the mailbox they use before
    // filling it.
    DovecotFixture d_;
    // Runs f on a client logged in to dovecot as alice, until f calls listo.
    void conectado(Imap &c, Final &f, const std::function<void(std::function<void()> listo)> &hacer, int ms = 15000);
};

void TstImap::initTestCase()
{
    // Fails the whole class, with the fixture's error text, if the server does not start.
    QVERIFY2(d_.start(true, true), qPrintable(d_.error()));
    // alice serves dovecot() and bob serves idle(), so neither test's mailbox is touched by the
    // other.
    QVERIFY(d_.addUser(QStringLiteral("alice"), QStringLiteral("secret")));
    QVERIFY(d_.addUser(QStringLiteral("bob"), QStringLiteral("otra")));
}

void TstImap::lector_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("visto");  // each response, as lector() writes it
    QTest::newRow("greeting with a code")
        << QByteArray("* OK [CAPABILITY IMAP4rev1 IDLE] listo\r\n") << "* OK [CAPABILITY IMAP4rev1 IDLE] listo";
    QTest::newRow("tagged") << QByteArray("a1 NO [AUTHENTICATIONFAILED] mal\r\n") << "a1 NO [AUTHENTICATIONFAILED] mal";
    QTest::newRow("continuation") << QByteArray("+ idling\r\n") << "+ idling";
    // Untagged data with no status: each atom prints as (word), with no separators.
    QTest::newRow("exists") << QByteArray("* 23 EXISTS\r\n") << "* (23)(EXISTS)";
    // {12} announces exactly the twelve bytes "Subject: x\r\n", which come back as one quoted
    // string with the CRLF inside; the bracketed section, spaces and all, stays one word.
    QTest::newRow("fetch with a literal and a section")
        << QByteArray("* 2 FETCH (UID 7 RFC822.SIZE 120 BODY[HEADER.FIELDS (FROM SUBJECT)] {12}\r\nSubject: x\r\n)\r\n")
        << "* (2)(FETCH)[(UID)(7)(RFC822.SIZE)(120)(BODY[HEADER.FIELDS (FROM SUBJECT)])\"Subject: x\r\n\"]";
    QTest::newRow("quoted, escaped and NIL")
        << QByteArray("* LIST (\\HasNoChildren) \"/\" \"a \\\"b\\\\\" NIL\r\n")
        << "* (LIST)[(\\HasNoChildren)]\"/\"\"a \"b\\\"NIL";
    // Both responses in one buffer come back, joined here by '|'.
    QTest::newRow("two responses")
        << QByteArray("* 1 EXISTS\r\n* SEARCH 3 9\r\n") << "* (1)(EXISTS)|* (SEARCH)(3)(9)";
}

namespace {
// Prints one value so nesting shows: Palabra as (text), Cadena as "text", Nada as NIL, Lista as
// [children] with no separators; fromLatin1 maps each byte to one character.
QString escribir(const ValorImap &v)
{
    switch (v.tipo) {
    case ValorImap::Palabra:
        return QLatin1Char('(') + QString::fromLatin1(v.texto) + QLatin1Char(')');
    case ValorImap::Cadena:
        return QLatin1Char('"') + QString::fromLatin1(v.texto) + QLatin1Char('"');
    case ValorImap::Nada:
        return QStringLiteral("NIL");
    case ValorImap::Lista: {
        QString s = QStringLiteral("[");
        for (const ValorImap &h : v.lista)
            s += escribir(h);
        return s + QLatin1Char(']');
    }
    }
    // Reached only for a tipo outside the four cases, giving an empty string.
    return {};
}

// A continuation prints as "+ text"; a status response as tag or '*', status, optional [code] and
// text; anything else as tag or '*', one space, then its values.
QString escribir(const RespuestaImap &r)
{
    if (r.clase == RespuestaImap::Continuacion)
        return QStringLiteral("+ ") + QString::fromLatin1(r.texto);
    QString s = r.clase == RespuestaImap::SinEtiqueta ? QStringLiteral("*") : QString::fromLatin1(r.etiqueta);
    // A non-empty estado marks a status response; its datos are not printed.
    if (!r.estado.isEmpty())
        return s + QLatin1Char(' ') + QString::fromLatin1(r.estado)
               + (r.codigo.isEmpty() ? QString() : QStringLiteral(" [") + QString::fromLatin1(r.codigo) + QLatin1Char(']'))
               + QLatin1Char(' ') + QString::fromLatin1(r.texto);
    s += QLatin1Char(' ');
    for (const ValorImap &v : r.datos)
        s += escribir(v);
    return s;
}
} // namespace

void TstImap::lector()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, visto);
    // Whole, and a byte at a time: the same responses.
    for (int trozo : {int(bytes.size()), 1, 7}) {
        QString error;
        QStringList leidas;
        for (const RespuestaImap &r : leertodo(bytes, trozo, &error))
            leidas << escribir(r);
        // Any reader error fails the row, with the reader's message.
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(leidas.join(QLatin1Char('|')), visto);
    }
}

void TstImap::lectorLimites_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("demasiado");  // a limit passed, not a malformed response
    // Announces 4294967295 bytes and sends only three; the announcement alone must be refused as
    // too much.
    QTest::newRow("a literal of 4 GB announced") << QByteArray("* 1 FETCH (BODY[] {4294967295}\r\nabc") << true;
    // A length that fits no integer type must also count as a limit passed.
    QTest::newRow("a literal past any number") << QByteArray("* 1 FETCH (BODY[] {99999999999999999999999}\r\n") << true;
    // 3 << 20 is 3 MiB of 'x' with no CRLF.
    QTest::newRow("a line without end") << QByteArray(3 << 20, 'x') << true;
    // 100 nested '(' closed by 100 ')': expected to break the reader, but not as a limit passed.
    QByteArray hondo = "* 1 FETCH " + QByteArray(100, '(') + QByteArray(100, ')') + "\r\n";
    QTest::newRow("lists a hundred deep") << hondo << false;
    QTest::newRow("a list left open") << QByteArray("* 1 FETCH (BODYSTRUCTURE (\"TEXT\" \"PLAIN\"\r\n") << false;
    QTest::newRow("a parenthesis too many") << QByteArray("* 1 FETCH (UID 3))\r\n") << false;
    QTest::newRow("a string left open") << QByteArray("* 1 FETCH (ENVELOPE (\"Mon, 1 Jan\r\n") << false;
    // A tag followed by FETCH where a status belongs.
    QTest::newRow("tagged without status") << QByteArray("a1 FETCH hola\r\n") << false;
    // "* SEARCH" then 250000 copies of " 1", about 500 KB on one line; expected to break the
    // reader without counting as a limit passed.
    QByteArray muchos = "* SEARCH";
    for (int i = 0; i < 250000; ++i)
        muchos += " 1";
    QTest::newRow("a quarter million values") << muchos + "\r\n" << false;
}

void TstImap::lectorLimites()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, demasiado);
    LectorImap lector;
    bool ok = true;
    // 64 KiB pieces, stopping at the first refused one; the 3 MiB row is at most 48 pieces.
    for (qsizetype k = 0; k < bytes.size() && ok; k += 65536)
        ok = lector.anadir(bytes.mid(k, 65536));
    QVERIFY(!ok);
    QVERIFY(lector.roto());
    QCOMPARE(lector.demasiado(), demasiado);
    // No response is left pending once the reader is broken.
    QVERIFY(!lector.hay());
    // Nothing more is read once broken.
    QVERIFY(!lector.anadir("* 1 EXISTS\r\n"));
}

void TstImap::conectado(Imap &c, Final &f, const std::function<void(std::function<void()>)> &hacer, int ms)
{
    f.escuchar(c);
    // hacer runs only from Connect's callback, that is once logged in; the listo it receives only
    // sets f.hecho.
    c.Connect([&] { hacer([&] { f.hecho = true; }); });
    // Polls the flags up to ms milliseconds while the event loop runs.
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), ms);
    // A failed QVERIFY here returns from conectado only, so the caller's later checks still run
    // after the test is marked failed.
    QVERIFY2(!f.fallo, qPrintable(f.detalle + QStringLiteral(" | ") + f.servidor));
}

void TstImap::dovecot_data()
{
    // The plain port offers STARTTLS, which the client always takes.
    QTest::addColumn<int>("modo");  // 1 STARTTLS, 2 TLS from the start
    QTest::newRow("STARTTLS") << 1;
    QTest::newRow("imaps") << 2;
}

void TstImap::dovecot()
{
    QFETCH(int, modo);
    // Cleared first so the counts below see only the two messages added here.
    QVERIFY(d_.clearMailbox(QStringLiteral("alice")));
    QVERIFY(d_.addMessage(QStringLiteral("alice"), correo("uno")));
    // An encoded-word subject the header reader has to decode, and a distinct body so Mensaje's
    // result can be told apart from the first message.
    QVERIFY(d_.addMessage(QStringLiteral("alice"), correo("=?ISO-8859-1?Q?Informaci=F3n?=", "Texto del dos.\r\n")));
    Imap c;
    c.ponertiempos(5000, 5000);
    c.Host = modo == 2 ? QStringLiteral("imaps://localhost:%1").arg(d_.imapsPort())
                       : QStringLiteral("127.0.0.1:%1").arg(d_.imapPort());
    c.Username = QStringLiteral("alice");
    c.Password = QStringLiteral("secret");
    // With SoloCifrado set the session has to be encrypted, which cifrado() confirms below.
    c.SoloCifrado = true;
    if (modo == 1)
        c.Huella = d_.certificateSha256();  // the certificate trusted by its fingerprint, as the user would
    else if (modo == 2)
        c.ponercertificadosextra(QSslCertificate::fromPath(d_.certificatePath()));
    Final f;
    qint64 noleidos = -1;
    Imap::Buzon buzon;
    QList<qint64> uids;
    QStringList asuntos;
    QByteArray mensaje;
    // The commands are issued back to back; the checks below assume their callbacks fire in the
    // order the commands were given.
    conectado(c, f, [&](std::function<void()> listo) {
        c.NoLeidos([&](qint64 n) { noleidos = n; });
        c.Examinar([&](const Imap::Buzon &b) { buzon = b; });
        // Given 2, the number of messages added above; the UIDs found drive both the header fetch
        // and the full fetch.
        c.BuscarNoLeidos(2, [&, listo](const QList<qint64> &u) {
            uids = u;
            c.Cabeceras(u, [&](const Imap::Cabecera &h) { asuntos << leecabecera(h.crudo).asunto; }, [] {});
            // value(1) yields 0 rather than crashing when fewer than two UIDs were found.
            c.Mensaje(u.value(1), [&, listo](const QByteArray &m) {
                mensaje = m;
                c.Disconnect(listo);
            });
        });
    });
    QVERIFY(c.cifrado());
    QCOMPARE(noleidos, 2);
    QCOMPARE(buzon.existen, 2);
    QVERIFY(buzon.uidvalidity > 0);
    QCOMPARE(uids.size(), 2);
    // The subjects arrive in mailbox order, the second decoded.
    QCOMPARE(asuntos, QStringList({QStringLiteral("uno"), QStringLiteral("Información")}));
    QVERIFY2(mensaje.endsWith("Texto del dos.\r\n"), mensaje.constData());
    // Disconnect's callback has run and the client no longer reports a connection.
    QVERIFY(!c.Connected());
    // Read, and still unread for any other client.
    QCOMPARE(d_.flags(QStringLiteral("alice")), QStringList({QString(), QString()}));

    // Marked as read: the only change the client makes.
    Final g;
    // A second client on the plain port, without SoloCifrado, still given the fingerprint.
    Imap m;
    m.ponertiempos(5000, 5000);
    m.Host = QStringLiteral("127.0.0.1:%1").arg(d_.imapPort());
    m.Username = QStringLiteral("alice");
    m.Password = QStringLiteral("secret");
    m.Huella = d_.certificateSha256();
    conectado(m, g, [&](std::function<void()> listo) {
        // The mailbox is opened through Seleccionar before the second UID is marked; the first is
        // left alone.
        m.Seleccionar([&, listo](const Imap::Buzon &) { m.MarcarLeido(uids.value(1), [&, listo] { m.Disconnect(listo); }); });
    });
    // Only the marked message carries \Seen.
    QCOMPARE(d_.flags(QStringLiteral("alice")), QStringList({QString(), QStringLiteral("\\Seen")}));
}

void TstImap::idle()
{
    // Waiting in IDLE, the client hears of a message delivered meanwhile;
    // DONE closes the IDLE and the new message is fetched by its UID.
    QVERIFY(d_.clearMailbox(QStringLiteral("bob")));
    Imap c;
    c.ponertiempos(5000, 5000);
    c.Host = QStringLiteral("127.0.0.1:%1").arg(d_.imapPort());
    c.Username = QStringLiteral("bob");
    c.Password = QStringLiteral("otra");
    c.Huella = d_.certificateSha256();
    Final f;
    f.escuchar(c);
    // Mailbox state before waiting; its uidnext bounds the later search.
    Imap::Buzon antes;
    bool esperando = false;
    int novedades = 0;
    c.Connect([&] {
        c.Examinar([&](const Imap::Buzon &b) {
            antes = b;
            // Runs for each notice of news while waiting; it only counts them.
            c.Esperar([&] { ++novedades; });
            esperando = true;
        });
    });
    // Both the test's flag and the client's own state, so delivery waits until the client reports
    // that it is waiting.
    QTRY_VERIFY_WITH_TIMEOUT(esperando && c.esperando(), 10000);
    QVERIFY(c.ofrece("IDLE"));
    QVERIFY(d_.deliver(QStringLiteral("bob"), correo("recien llegado")));
    // Also stops early on a failure, whose detail is then shown.
    QTRY_VERIFY_WITH_TIMEOUT(novedades > 0 || f.fallo, 20000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QStringList asuntos;
    // Despertar leaves IDLE first; new commands are sent only from its callback.
    c.Despertar([&] {
        // max() turns a uidnext of 0 or less into 1; e.g. uidnext 5 gives "UID 5:* UNSEEN", only
        // what arrived since Examinar.
        c.Buscar("UID " + QByteArray::number(std::max<qint64>(antes.uidnext, 1)) + ":* UNSEEN",
                 [&](const QList<qint64> &u) {
            // The second callback runs after the last header and ends the session.
            c.Cabeceras(u, [&](const Imap::Cabecera &h) { asuntos << leecabecera(h.crudo).asunto; },
                        [&] { c.Disconnect([&] { f.hecho = true; }); });
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QCOMPARE(asuntos, QStringList{QStringLiteral("recien llegado")});
}

void TstImap::hostil_data()
{
    // caso picks the server's misbehaviour in hostil(); tipo is the Pop3::Fallo the client has to
    // report, stored as an int.
    QTest::addColumn<int>("caso");
    QTest::addColumn<int>("tipo");
    QTest::newRow("a literal of 4 GB") << 0 << int(Pop3::Demasiado);
    QTest::newRow("untagged responses without end") << 1 << int(Pop3::Demasiado);
    QTest::newRow("DONE never answered") << 2 << int(Pop3::Tiempo);
    QTest::newRow("malformed BODYSTRUCTURE") << 3 << int(Pop3::Respuesta);
    QTest::newRow("an answer to a command not given") << 4 << int(Pop3::Respuesta);
    QTest::newRow("clear bytes after STARTTLS") << 5 << int(Pop3::SinCifrado);
    QTest::newRow("a login refused") << 6 << int(Pop3::Acceso);
}

void TstImap::hostil()
{
    QFETCH(int, caso);
    QFETCH(int, tipo);
    Hostil h([caso](Hostil::Conexion &c) {
        // Case 5: STARTTLS offered and accepted, but a clear untagged response follows the OK in
        // the same write; the client has to refuse it as unencrypted.
        if (caso == 5) {
            c.send("* OK listo\r\n");
            const QByteArray t = orden(c);
            c.send("* CAPABILITY IMAP4rev1 STARTTLS\r\n" + t + " OK\r\n");
            const QByteArray s = orden(c);
            c.send(s + " OK empieza\r\n* OK [CAPABILITY IMAP4rev1] inyectado\r\n");
            c.closed(3000);
            return;
        }
        // Case 6 answers the second command, the LOGIN, with AUTHENTICATIONFAILED.
        if (caso == 6) {
            c.send("* OK listo\r\n");
            const QByteArray t = orden(c);
            c.send("* CAPABILITY IMAP4rev1\r\n" + t + " OK\r\n");
            c.send(orden(c) + " NO [AUTHENTICATIONFAILED] Authentication failed.\r\n");
            c.closed(3000);
            return;
        }
        if (!entrada(c))
            return;
        // The first command after login: Buscar's search or, in case 2, IDLE.
        const QByteArray t = orden(c);
        switch (caso) {
        case 0:
            // A literal far past any limit, then 64 KiB of its bytes.
            c.send("* 1 FETCH (UID 1 BODY[] {4294967295}\r\n");
            c.send(QByteArray(1 << 16, 'x'));
            break;
        case 1:
            // Up to 12000 untagged lines, stopping once send fails because the client has hung up.
            for (int i = 0; i < 12000 && c.send("* OK sigo aqui\r\n"); ++i) {
            }
            break;
        case 2: {
            // IDLE accepted; DONE is read and left unanswered, so the client has to give up with
            // Tiempo.
            c.send("+ idling\r\n");
            c.line();  // DONE, never answered
            break;
        }
        case 3:
            // One ')' more than the lists opened, then the command completed with OK.
            c.send("* 1 FETCH (UID 1 BODYSTRUCTURE ((\"TEXT\" \"PLAIN\" NIL) \"MIXED\")))\r\n" + t + " OK\r\n");
            break;
        case 4:
            // A tagged OK under a tag the client never sent, while t stays unanswered.
            c.send("zz9 OK otra\r\n");
            break;
        }
        // Waits up to 5000 ms for the client to close.
        c.closed(5000);
    });
    Imap c;
    c.ponertiempos(2000, 800, 3000);
    c.Host = QStringLiteral("127.0.0.1:%1").arg(h.port());
    c.Username = QStringLiteral("yo");
    c.Password = QStringLiteral("clave");
    Final f;
    f.escuchar(c);
    c.Connect([&] {
        if (caso == 2) {
            // An empty callback: only leaving IDLE 300 ms later matters.
            c.Esperar({});
            QTimer::singleShot(300, &c, [&] { c.Despertar([&] { f.hecho = true; }); });
        } else {
            // If the search ever completes, hecho ends the wait and the QVERIFY below fails the
            // row.
            c.Buscar("UNSEEN", [&](const QList<qint64> &) { f.hecho = true; });
        }
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY2(f.fallo, "the exchange ended well");
    QCOMPARE(int(f.tipo), tipo);
    QVERIFY(!c.Connected());
    // Nothing the server sent is kept past its limit, and the password never shows.
    QVERIFY(!f.servidor.contains(QStringLiteral("clave")));
    if (caso == 6)
        QVERIFY2(!h.lines().filter(QStringLiteral("LOGIN")).isEmpty(), qPrintable(h.lines().join('|')));
}

void TstImap::muchosMensajes()
{
    // A mailbox claiming two thousand million messages: the unread are
    // looked for among the newest only, and the answer stays one bounded line.
    Hostil h([](Hostil::Conexion &c) {
        if (!entrada(c))
            return;
        QByteArray l;
        // Answered with 2000000000 EXISTS, UIDVALIDITY 5 and UIDNEXT 2000000001.
        QByteArray t = orden(c, &l);
        c.send("* 2000000000 EXISTS\r\n* OK [UIDVALIDITY 5] v\r\n* OK [UIDNEXT 2000000001] n\r\n" + t + " OK\r\n");
        // The search gets the two highest numbers back.
        t = orden(c, &l);
        c.send("* SEARCH 1999999999 2000000000\r\n" + t + " OK\r\n");
        // The third command, sent by Disconnect, is simply acknowledged.
        t = orden(c, &l);
        c.send(t + " OK\r\n");
        c.closed(3000);
    });
    Imap c;
    c.ponertiempos(3000, 3000);
    c.Host = QStringLiteral("127.0.0.1:%1").arg(h.port());
    c.Username = QStringLiteral("yo");
    c.Password = QStringLiteral("x");
    Final f;
    QList<qint64> uids;
    Imap::Buzon buzon;
    conectado(c, f, [&](std::function<void()> listo) {
        c.Examinar([&, listo](const Imap::Buzon &b) {
            buzon = b;
            // Given the whole 2000000000 count.
            c.BuscarNoLeidos(b.existen, [&, listo](const QList<qint64> &u) {
                uids = u;
                c.Disconnect(listo);
            });
        });
    });
    QCOMPARE(buzon.existen, 2000000000);
    QCOMPARE(buzon.uidvalidity, 5);
    QCOMPARE(uids, QList<qint64>({1999999999, 2000000000}));
    const QStringList busca = h.lines().filter(QStringLiteral("SEARCH"));
    QCOMPARE(busca.size(), 1);
    // 1999980001 = 2000000000 − 20000 + 1, so the search covers only the newest 20000 messages, in
    // one short command.
    QVERIFY2(busca.first().endsWith(QStringLiteral("UID SEARCH 1999980001:* UNSEEN")), qPrintable(busca.first()));
}

void TstImap::soloCifrado()
{
    // "Solo con cifrado" and a server without STARTTLS: the password never goes.
    Hostil h([](Hostil::Conexion &c) {
        c.send("* OK listo\r\n");
        const QByteArray t = orden(c);
        // AUTH=PLAIN but no STARTTLS.
        c.send("* CAPABILITY IMAP4rev1 AUTH=PLAIN\r\n" + t + " OK\r\n");
        c.closed(3000);
    });
    Imap c;
    c.ponertiempos(3000, 3000);
    c.Host = QStringLiteral("127.0.0.1:%1").arg(h.port());
    c.Username = QStringLiteral("yo");
    c.Password = QStringLiteral("secreto");
    c.SoloCifrado = true;
    Final f;
    f.escuchar(c);
    // hecho would be set only if connecting succeeded.
    c.Connect([&] { f.hecho = true; });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY(f.fallo);
    QCOMPARE(f.tipo, Pop3::SinCifrado);
    // Leaves time for any command sent after CAPABILITY to be recorded before counting.
    QTest::qWait(100);
    QCOMPARE(h.lines().size(), 1);  // CAPABILITY alone
}

void TstImap::cyrus()
{
    // A second real server, so nothing is tuned to one: what it offers
    // (IDLE, its login), a message delivered while the client waits in IDLE,
    // and the UIDs it is fetched by, left unread.
    CyrusImapFixture y;
    // Started here, in this test alone, unlike the class's dovecot.
    QVERIFY2(y.start(), qPrintable(y.error()));
    QVERIFY2(y.addUser(QStringLiteral("carla"), QStringLiteral("clave")), qPrintable(y.error()));
    // One message is in the box before the client connects.
    QVERIFY2(y.deliver(QStringLiteral("carla"), QStringLiteral("clave"), correo("antes")), qPrintable(y.error()));
    Imap c;
    c.ponertiempos(5000, 5000);
    c.Host = QStringLiteral("imap://127.0.0.1:%1").arg(y.port());
    c.Username = QStringLiteral("carla");
    c.Password = QStringLiteral("clave");
    Final f;
    f.escuchar(c);
    Imap::Buzon antes;
    QList<qint64> noleidos;
    int novedades = 0;
    c.Connect([&] {
        c.Examinar([&](const Imap::Buzon &b) {
            antes = b;
            // Records the unread found before waiting, so the first UID can be compared later.
            c.BuscarNoLeidos(b.existen, [&](const QList<qint64> &u) {
                noleidos = u;
                c.Esperar([&] { ++novedades; });
            });
        });
    });
    // Waiting, or failed, whichever comes first.
    QTRY_VERIFY_WITH_TIMEOUT(c.esperando() || f.fallo, 10000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle + QStringLiteral(" | ") + f.servidor));
    QVERIFY(c.ofrece("IDLE"));
    QVERIFY(antes.uidvalidity > 0);
    QCOMPARE(antes.existen, 1);
    QCOMPARE(noleidos.size(), 1);
    // Delivered during IDLE, with a UTF-8 encoded-word subject.
    QVERIFY2(y.deliver(QStringLiteral("carla"), QStringLiteral("clave"), correo("=?UTF-8?Q?Reci=C3=A9n?=", "Nuevo.\r\n")),
             qPrintable(y.error()));
    QTRY_VERIFY_WITH_TIMEOUT(novedades > 0 || f.fallo, 20000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QStringList asuntos;
    QList<qint64> uids;
    QByteArray mensaje;
    c.Despertar([&] {
        // The box now holds two messages.
        c.BuscarNoLeidos(2, [&](const QList<qint64> &u) {
            uids = u;
            c.Cabeceras(u, [&](const Imap::Cabecera &h) { asuntos << leecabecera(h.crudo).asunto; }, [] {});
            c.Mensaje(u.value(1), [&](const QByteArray &m) { mensaje = m; });
            // Still unread once read: BODY.PEEK set nothing.
            c.Buscar("UNSEEN", [&](const QList<qint64> &otra) {
                // A failed QCOMPARE returns from this lambda only: Disconnect is then skipped and
                // the wait below times out.
                QCOMPARE(otra, uids);
                c.Disconnect([&] { f.hecho = true; });
            });
        });
    });
    QTRY_VERIFY_WITH_TIMEOUT(f.terminado(), 10000);
    QVERIFY2(!f.fallo, qPrintable(f.detalle));
    QCOMPARE(uids.size(), 2);
    // The message delivered before keeps its UID.
    QCOMPARE(uids.first(), noleidos.first());
    // The new message's UID is at or above the UIDNEXT seen before IDLE.
    QVERIFY(uids[1] >= antes.uidnext);
    QCOMPARE(asuntos, QStringList({QStringLiteral("antes"), QStringLiteral("Recién")}));
    QVERIFY2(mensaje.endsWith("Nuevo.\r\n"), mensaje.constData());
}

void TstImap::vigiaVuelve()
{
    // A watched account whose server drops the connection, or never
    // answers DONE, is connected again after a pause that doubles, up to
    // its longest; an IDLE is left and entered again before the server's limit.
    std::atomic<int> veces{0};  // IDLEs taken
    // veces counts IDLEs across connections: odd ones are dropped at once, even ones get an EXISTS
    // and an unanswered DONE before the server waits for the close.
    Hostil h([&veces](Hostil::Conexion &c) {
        if (!entrada(c))
            return;
        QByteArray l;
        QByteArray t = orden(c, &l);  // EXAMINE
        c.send("* 0 EXISTS\r\n* OK [UIDVALIDITY 3] v\r\n* OK [UIDNEXT 1] n\r\n" + t + " OK\r\n");
        t = orden(c, &l);  // EXAMINE again, for the first look
        c.send("* 0 EXISTS\r\n* OK [UIDVALIDITY 3] v\r\n* OK [UIDNEXT 1] n\r\n" + t + " OK\r\n");
        t = orden(c, &l);  // IDLE
        // Anything other than IDLE here ends the script for this connection.
        if (!l.startsWith("IDLE"))
            return;
        c.send("+ idling\r\n");
        if (++veces % 2 == 0) {
            c.send("* 1 EXISTS\r\n");
            c.line(nullptr, 3000);  // DONE: never answered
            c.closed(3000);
        }
        // else: dropped at once
    });
    VigiaImap v(Cuenta{QStringLiteral("X"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
                       QStringLiteral("x")},
                QStringLiteral("x"));
    v.ponertiempos(2000, 300);
    // Starting at 50 ms and doubling up to 400 gives 50, 100, 200, 400, 400, 400.
    v.ponerpausas(50, 400, 100000);
    // The first argument of each otravez is read as the pause.
    QSignalSpy otravez(&v, &VigiaImap::otravez);
    QSignalSpy detenida(&v, &VigiaImap::detenida);
    v.arrancar();
    QTRY_VERIFY_WITH_TIMEOUT(otravez.size() >= 6, 15000);
    QList<int> pausas;
    for (int k = 0; k < 6; ++k)
        pausas << otravez[k][0].toInt();
    QCOMPARE(pausas, QList<int>({50, 100, 200, 400, 400, 400}));
    // Each reconnect got as far as IDLE again.
    QVERIFY(veces >= 6);
    // The watcher never gave up.
    QVERIFY(detenida.isEmpty());
}

void TstImap::vigiaRechazada()
{
    // A refused login is not tried again: the user has to change something.
    Hostil h([](Hostil::Conexion &c) {
        c.send("* OK listo\r\n");
        const QByteArray t = orden(c);
        c.send("* CAPABILITY IMAP4rev1 IDLE\r\n" + t + " OK\r\n");
        // The LOGIN is refused.
        c.send(orden(c) + " NO [AUTHENTICATIONFAILED] no\r\n");
        c.closed(2000);
    });
    VigiaImap v(Cuenta{QStringLiteral("X"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
                       QStringLiteral("x")},
                QStringLiteral("x"));
    v.ponertiempos(2000, 1000);
    // Pauses this short would allow several reconnects during the 300 ms wait if any were tried.
    v.ponerpausas(20, 40, 1000);
    QSignalSpy detenida(&v, &VigiaImap::detenida);
    v.arrancar();
    QTRY_COMPARE_WITH_TIMEOUT(detenida.size(), 1, 10000);
    QTest::qWait(300);
    // Only the first connection ever reached the server.
    QCOMPARE(h.connections(), 1);
}

void TstImap::vigiaRenueva()
{
    // An IDLE is left (DONE) and entered again on the same connection
    // before the server would end it; a look at the INBOX comes between.
    Hostil h([](Hostil::Conexion &c) {
        if (!entrada(c))
            return;
        // Answers every command on one connection until the client stops sending.
        for (;;) {
            QByteArray l;
            const QByteArray t = orden(c, &l);
            // No line within 5 s, or the client has gone.
            if (t.isEmpty())
                return;
            if (l.startsWith("IDLE")) {
                c.send("+ idling\r\n");
                bool ok = false;
                // Anything but DONE, or no line, ends the connection, which the checks below would
                // see.
                if (c.line(&ok, 5000) != "DONE" || !ok)
                    return;
            } else if (l.startsWith("EXAMINE")) {
                // EXAMINE gets an empty box; its tagged OK follows below.
                c.send("* 0 EXISTS\r\n* OK [UIDVALIDITY 3] v\r\n* OK [UIDNEXT 1] n\r\n");
            }
            // Every command, including an IDLE closed by DONE, ends with a tagged OK.
            c.send(t + " OK\r\n");
        }
    });
    VigiaImap v(Cuenta{QStringLiteral("X"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("yo"),
                       QStringLiteral("x")},
                QStringLiteral("x"));
    v.ponertiempos(2000, 1000);
    v.ponerpausas(50, 400, 150);
    QSignalSpy otravez(&v, &VigiaImap::otravez);
    v.arrancar();
    // " IDLE$" matches the client's tagged IDLE commands only, not DONE.
    QTRY_VERIFY_WITH_TIMEOUT(h.lines().filter(QRegularExpression(QStringLiteral(" IDLE$"))).size() >= 3, 10000);
    // Every IDLE went over the single connection.
    QCOMPARE(h.connections(), 1);
    // No reconnect was scheduled.
    QVERIFY(otravez.isEmpty());
    // Every IDLE but the one going on was closed by DONE.
    const QStringList l = h.lines();
    const qsizetype idles = l.filter(QRegularExpression(QStringLiteral(" IDLE$"))).size();
    // The lines are read once, so both counts see the same snapshot; the last IDLE may still be
    // open, so DONE numbers idles or idles − 1.
    QVERIFY2(l.count(QStringLiteral("DONE")) >= idles - 1 && l.count(QStringLiteral("DONE")) <= idles, qPrintable(l.join('|')));
}

// Builds main() for this QObject test class; the moc include below supplies the meta-object code
// that Q_OBJECT needs.
QTEST_MAIN(TstImap)
#include "tst_imap.moc"
