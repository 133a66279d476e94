// Headers and parts of mail messages, as GMime reads them.
#include "mail/core/mensaje.h"

#include <QTest>

// Each slot checks one reader: cabecera and fecha pass raw header bytes to leecabecera, partes and
// sinpartes pass whole messages to leemensaje, and visor passes hand-built parts to
// documentovisor. QTest runs each slot once per row of its _data slot.
class TstMensaje : public QObject {
    Q_OBJECT
private slots:
    void cabecera_data();
    void cabecera();
    void fecha();
    void partes();
    void sinpartes_data();
    void sinpartes();
    void visor();
};

// Each row pairs raw header lines with the Subject and From expected after decoding. An empty
// expectation means the header is absent or yields nothing. The blank line that closes the header
// block is added by cabecera, not here.
void TstMensaje::cabecera_data()
{
    QTest::addColumn<QByteArray>("cabeceras");
    QTest::addColumn<QString>("asunto");
    QTest::addColumn<QString>("desde");
    // An encoded word in ISO-8859-1 quoted-printable, where the underscore stands for a space; a
    // bare address in From comes back unchanged.
    QTest::newRow("quoted-printable ISO-8859-1")
        << QByteArray("Subject: =?ISO-8859-1?Q?Informaci=F3n_del_curso?=\r\nFrom: ana@example.org\r\n")
        << "Información del curso" << "ana@example.org";
    // A base64 Subject and a quoted-printable display name; From keeps the angle-bracketed address
    // after the decoded name.
    QTest::newRow("base64 UTF-8")
        << QByteArray("Subject: =?UTF-8?B?wr9NYcOxYW5hIGEgbGFzIDk/?=\r\n"
                      "From: =?UTF-8?Q?Jos=C3=A9_P=C3=A9rez?= <jose@example.org>\r\n")
        << "¿Mañana a las 9?" << "José Pérez <jose@example.org>";
    // Two adjacent encoded words in different charsets: the whitespace that separates them in the
    // header is not kept, so their texts join. A From with only an address in angle brackets comes
    // back as the bare address.
    QTest::newRow("two encoded words")
        << QByteArray("Subject: =?ISO-8859-1?Q?Caf=E9?= =?UTF-8?B?IHkgdMOp?=\r\nFrom: <b@example.org>\r\n")
        << "Café y té" << "b@example.org";
    // Unencoded 8-bit bytes that form valid UTF-8 are read as UTF-8, and a quoted display name
    // loses its quotes.
    QTest::newRow("raw UTF-8") << QByteArray("Subject: Ni\xC3\xB1o\r\nFrom: \"Ana\" <ana@example.org>\r\n")
                               << "Niño" << "Ana <ana@example.org>";
    // Unencoded bytes that are not valid UTF-8 fall back to Windows-1252, as the expected text
    // shows.
    QTest::newRow("raw Windows-1252") << QByteArray("Subject: Ni\xF1o \x80 5\r\nFrom: x@example.org\r\n")
                                      << "Niño € 5" << "x@example.org";
    // An unknown charset in an encoded word still yields text rather than an empty field; with no
    // From line, desde is empty.
    QTest::newRow("unknown charset") << QByteArray("Subject: =?x-desconocido?Q?Ni=C3=B1o?=\r\n")
                                     << "Niño" << "";
    // Neither header present. QString treats empty and null as equal, so either result passes.
    QTest::newRow("nothing") << QByteArray("X-Otro: 1\r\n") << "" << "";
}

// The blank line appended here ends the header block, so each row need only list its header lines.
void TstMensaje::cabecera()
{
    QFETCH(QByteArray, cabeceras);
    const CabeceraCorreo c = leecabecera(cabeceras + "\r\n");
    QTEST(c.asunto, "asunto");
    QTEST(c.desde, "desde");
}

// Dates come back as dd/MM/yy in local time. A missing Date and one that cannot be parsed both
// give an empty string rather than a guess.
void TstMensaje::fecha()
{
    // Noon UTC is the same day in every time zone people live in.
    QCOMPARE(leecabecera("Date: Tue, 02 Jan 2024 12:00:00 +0000\r\n\r\n").fecha, QStringLiteral("02/01/24"));
    // A -0000 offset and a missing weekday are both accepted, and 1999 prints as a two-digit year
    // too.
    QCOMPARE(leecabecera("Date: 31 Dec 1999 12:00:00 -0000\r\n\r\n").fecha, QStringLiteral("31/12/99"));
    QCOMPARE(leecabecera("Subject: sin fecha\r\n\r\n").fecha, QString());
    QCOMPARE(leecabecera("Date: ayer por la tarde\r\n\r\n").fecha, QString());
}

// One multipart/mixed message whose first part is itself multipart/alternative. The five leaves
// are quoted-printable Latin-1 text, base64 UTF-8 HTML, text in an unknown charset, a text
// attachment and a base64 PNG.
void TstMensaje::partes()
{
    const QByteArray m =
        "From: a@example.org\r\nSubject: partes\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\n"
        "Content-Type: multipart/alternative; boundary=\"YY\"\r\n\r\n"
        "--YY\r\n"
        "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
        "Informaci=F3n <importante>\r\nl=EDnea\r\n"
        "--YY\r\n"
        "Content-Type: text/html; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n"
        "PHA+SG9sYSwgPGI+bXVuZG88L2I+PC9wPg==\r\n"
        "--YY--\r\n"
        "--XX\r\n"
        "Content-Type: text/plain; charset=x-no-existe\r\n\r\n"
        "Ni\xF1o\r\n"
        "--XX\r\n"
        "Content-Type: text/plain\r\nContent-Disposition: attachment; filename=\"notas.txt\"\r\n\r\n"
        "adjunto\r\n"
        "--XX\r\n"
        "Content-Type: image/png\r\nContent-Transfer-Encoding: base64\r\n\r\niVBORw0KGgo=\r\n"
        "--XX--\r\n";
    const MensajeCorreo r = leemensaje(m);
    QVERIFY(r.conpartes);
    // Five, not seven: the two multipart containers are not counted, only their leaves, in the
    // order they appear.
    QCOMPARE(r.partes.size(), 5);
    QStringList tipos;
    for (const ParteCorreo &p : r.partes)
        tipos << p.tipo;
    QCOMPARE(tipos, QStringList({"text/plain", "text/html", "text/plain", "text/plain", "image/png"}));
    // Decoded from its transfer encoding, then from its character set.
    QCOMPARE(r.partes[0].contenido, QStringLiteral("Información <importante>\nlínea"));
    // Plain text is neither html nor adjunto. The CRLF inside the body became one LF and the
    // trailing line end was dropped.
    QVERIFY(r.partes[0].texto && !r.partes[0].html && !r.partes[0].adjunto);
    QCOMPARE(r.partes[1].contenido, QStringLiteral("<p>Hola, <b>mundo</b></p>"));
    // The HTML alternative is flagged html; its texto flag is not checked here.
    QVERIFY(r.partes[1].html);
    // A set nobody knows: UTF-8 when valid, else Windows-1252.
    QCOMPARE(r.partes[2].contenido, QStringLiteral("Niño"));
    // A text/plain part with an attachment disposition is still flagged adjunto.
    QVERIFY(r.partes[3].adjunto);
    // An image part is not text.
    QVERIFY(!r.partes[4].texto);
}

// Messages without a multipart body. The whole body comes back in cuerpo, and html tells whether
// it was text/html.
void TstMensaje::sinpartes_data()
{
    QTest::addColumn<QByteArray>("mensaje");
    QTest::addColumn<QString>("cuerpo");
    QTest::addColumn<bool>("html");
    // No MIME headers at all: the body is taken as text, CRLF becomes LF, and here the final
    // newline is kept, unlike in the part contents above.
    QTest::newRow("plain, no MIME") << QByteArray("Subject: x\r\n\r\nHola\r\nqu\xC3\xA9 tal\r\n")
                                    << "Hola\nqué tal\n" << false;
    // Declared windows-1252 with quoted-printable: the transfer encoding is undone first, then the
    // charset.
    QTest::newRow("html, quoted-printable")
        << QByteArray("Subject: x\r\nMIME-Version: 1.0\r\nContent-Type: text/html; charset=windows-1252\r\n"
                      "Content-Transfer-Encoding: quoted-printable\r\n\r\n<p>Adi=F3s =80</p>\r\n")
        << "<p>Adiós €</p>\n" << true;
    // A single non-text part gives an empty body and html false.
    QTest::newRow("only an image") << QByteArray("Content-Type: image/gif\r\n\r\nGIF89a\r\n") << "" << false;
}

// conpartes false and an empty partes list must go together.
void TstMensaje::sinpartes()
{
    QFETCH(QByteArray, mensaje);
    const MensajeCorreo r = leemensaje(mensaje);
    QVERIFY(!r.conpartes);
    QVERIFY(r.partes.isEmpty());
    QTEST(r.cuerpo, "cuerpo");
    QTEST(r.cuerpohtml, "html");
}

// The parts are built by hand, so documentovisor is checked without any parsing.
void TstMensaje::visor()
{
    ParteCorreo texto;
    texto.texto = true;
    // Markup-like characters and a script tag, to check that they are escaped rather than run.
    texto.contenido = QStringLiteral("a<b> & <script>x</script>\nsegunda");
    ParteCorreo html;
    // An HTML part has both texto and html set.
    html.texto = html.html = true;
    html.contenido = QStringLiteral("<p>hola</p>");
    // Plain text is shown as written: nothing in it becomes markup.
    const QString d = documentovisor({texto, html});
    // The plain part's <, > and & appear as entities, and its newline survives as is.
    QVERIFY(d.contains(QStringLiteral("a&lt;b&gt; &amp; &lt;script&gt;x&lt;/script&gt;\nsegunda")));
    QVERIFY(!d.contains(QStringLiteral("<script>")));
    // Parts appear in the document in the order they are given.
    QVERIFY(d.indexOf(QStringLiteral("segunda")) < d.indexOf(QStringLiteral("<p>hola</p>")));
    // A message that is only HTML goes as it came.
    QCOMPARE(documentovisor({html}), html.contenido);
}

// Supplies main(), which runs the private slots in declaration order.
QTEST_MAIN(TstMensaje)
#include "tst_mensaje.moc"
