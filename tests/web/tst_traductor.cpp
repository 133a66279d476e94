// The "Traductor" tab in the window: controls found by their names and
// pressed; the real local service for English and Spanish; a small server of
// our own for what a service may answer (or not answer at all).
#include "kit/controls.h"
#include "tests/support/formfixture.h"
#include "web/paginaoculta.h"
#include "web/serviciolocal.h"

#include <QComboBox>
#include <QHttpServer>
#include <QHttpServerRequest>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

#include <csignal>

namespace {

// Answers every translation path with the page it is given, and remembers
// what it was asked.
struct Servidor {
    QHttpServer http;
    // Filled in by listen below: port 0 asks the system for a free port, so tests never collide on
    // a fixed one; if listen fails it stays 0.
    quint16 puerto = 0;
    QByteArray pagina;
    // Status code sent with pagina; the rows of paginas use 400 and 500 alongside pages that hold
    // no translation.
    int estado = 200;
    QString ruta;
    QUrlQuery consulta;
    // Counts requests to either path, so a test can assert that the form asked exactly once, or
    // never.
    int pedidas = 0;
    QString redirige;  // when set, the answer is a redirect there

    Servidor()
    {
        // Both translation paths get the same handler, since the form picks the path by method and
        // the tests then read ruta to see which one was used.
        for (const char *r : {"/translate_t", "/babelfish/tr"})
            http.route(QLatin1String(r), [this](const QHttpServerRequest &p) {
                ++pedidas;
                ruta = p.url().path();
                // The query is stored fully encoded so that each value can later be decoded on its
                // own without separators inside the text splitting it.
                consulta = QUrlQuery(p.url().query(QUrl::FullyEncoded));
                // When redirige is set, it takes precedence over pagina and estado: every request
                // gets a 302 with that Location.
                if (!redirige.isEmpty()) {
                    QHttpServerResponse res(QByteArray("text/html"), QByteArray("<p>movida</p>"),
                                            QHttpServerResponse::StatusCode::Found);
                    res.addHeader("Location", redirige.toUtf8());
                    return res;
                }
                return QHttpServerResponse(QByteArray("text/html; charset=utf-8"), pagina,
                                           QHttpServerResponse::StatusCode(estado));
            });
        // The routes are added before listening, so no request can arrive at a server that does
        // not yet know its paths.
        puerto = http.listen(QHostAddress::LocalHost, 0);
    }
    QString direccion() const { return QStringLiteral("http://127.0.0.1:%1/").arg(puerto); }
    // Only the "text" item is read, which /translate_t uses; a /babelfish/tr request carries
    // "urltext" instead, so the tests read that from consulta directly.
    QString texto() const { return consulta.queryItemValue(QStringLiteral("text"), QUrl::FullyDecoded); }
};

// Finds a child of the form by object name and stops the whole run with qFatal when it is missing,
// so a renamed control fails at once with its name instead of crashing on a null pointer.
template <class T> T *control(TForm1 *w, const char *nombre)
{
    auto *c = w->findChild<T *>(QLatin1String(nombre));
    if (!c)
        qFatal("no control %s", nombre);
    return c;
}

// Clicks every radio button under RadioGroup5 whose text equals titulo exactly; when none matches,
// nothing happens and the method stays as it was.
void eligemetodo(TForm1 *w, const QString &titulo)
{
    for (auto *b : control<TRadioGroup>(w, "RadioGroup5")->findChildren<QRadioButton *>())
        if (b->text() == titulo)
            b->click();
}

// The form writes "Pensando..." to MemoTrad while a translation runs, so waiting for any other
// text waits for the end; the result is false on timeout. Called when no translation was started,
// it returns at once.
bool espera(TForm1 *w, int ms = 30000)
{
    auto *memo = control<QPlainTextEdit>(w, "MemoTrad");
    return QTest::qWaitFor([memo] { return memo->toPlainText() != QLatin1String("Pensando..."); }, ms);
}

// The last text spoken, or a note of what was asked instead.
QString hablado(const FormFixture &f)
{
    // Walks the agent calls from newest to oldest, so the first "Speak " entry found is the last
    // thing spoken; mid(6) removes that six-character prefix.
    for (auto it = f.agent.calls.crbegin(); it != f.agent.calls.crend(); ++it)
        if (it->startsWith(QLatin1String("Speak ")))
            return it->mid(6);
    // When nothing was spoken, all calls are joined into the result so that a failing QVERIFY2
    // prints them.
    return QStringLiteral("(nothing spoken: ") + f.agent.calls.join(QStringLiteral(" | ")) + QLatin1Char(')');
}

} // namespace

class TstTraductor : public QObject {
    Q_OBJECT
private slots:
    void alEmpezar();
    void metodo2();
    void inglesYEspanolDeVerdad();
    void palabrasSinTraducirDeVerdad();
    void puntuacionFinalDeVerdad_data();
    void puntuacionFinalDeVerdad();
    void paginas_data();
    void paginas();
    void textoCodificado();
    void metodo2PideBabelfish();
    void textoVacio();
    void idiomaEscritoQueNoEsta();
    void sinRespuesta();
    void otraVentanaSeCancela();
    void sinServicio();
};

void TstTraductor::alEmpezar()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    // At start the first method is chosen and IDIOMA holds 12 pairs, as many as metodo1 returns.
    QCOMPARE(control<TRadioGroup>(w, "RadioGroup5")->itemIndex(), 0);
    QCOMPARE(control<QComboBox>(w, "IDIOMA")->currentText(), QStringLiteral("inglés a español"));
    QCOMPARE(control<QComboBox>(w, "IDIOMA")->count(), 12);
    QCOMPARE(control<QComboBox>(w, "CODID")->currentText(), QStringLiteral("en|es"));
    // CODID stays hidden; it holds the code that goes with the pair shown in IDIOMA.
    QVERIFY(control<QComboBox>(w, "CODID")->isHidden());
    QCOMPARE(control<QLabel>(w, "Labnumconv")->text(), QStringLiteral("12 Conversiones"));
    QCOMPARE(control<QLabel>(w, "Label7")->text(), QStringLiteral("Original"));
    QCOMPARE(control<QLabel>(w, "Label8")->text(), QStringLiteral("Traducido del inglés a español"));
    QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("."));
    QCOMPARE(control<QPushButton>(w, "Botontrad")->text(), QStringLiteral("&Traducir"));
    QVERIFY(control<QPlainTextEdit>(w, "MemoTrad")->isReadOnly());
    // Inputs have their labels.
    QCOMPARE(control<QLabel>(w, "Label7")->buddy(), control<QPlainTextEdit>(w, "MemoOri"));
    QCOMPARE(control<QLabel>(w, "LabelIdioma")->buddy(), control<QComboBox>(w, "IDIOMA"));
    QCOMPARE(control<QLabel>(w, "LabelServidor")->buddy(), control<QLineEdit>(w, "EditServidor"));
    // Nothing started before a translation is asked for.
    QVERIFY(!w->paginas().traductor->serviciolocal->enmarcha());
}

void TstTraductor::metodo2()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    auto *idioma = control<QComboBox>(w, "IDIOMA");
    idioma->setCurrentIndex(3);  // inglés a francés
    QCOMPARE(control<QLabel>(w, "Label8")->text(), QStringLiteral("Traducido del inglés a francés"));
    // Switching to the second method refills both lists with 35 entries and goes back to the first
    // pair, whose code uses "_".
    eligemetodo(w, QStringLiteral("Metodo 2"));
    QCOMPARE(idioma->count(), 35);
    QCOMPARE(control<QComboBox>(w, "CODID")->count(), 35);
    QCOMPARE(idioma->currentText(), QStringLiteral("inglés a español"));
    QCOMPARE(control<QComboBox>(w, "CODID")->currentText(), QStringLiteral("en_es"));
    QCOMPARE(idioma->itemText(23), QStringLiteral(" Francés a Dutch"));
    QCOMPARE(control<QLabel>(w, "Labnumconv")->text(), QStringLiteral("35 Conversiones"));
    // The titles wait for the next translation or change of pair.
    QCOMPARE(control<QLabel>(w, "Label8")->text(), QStringLiteral("Traducido del inglés a francés"));
    // Switching back refills the first table, and the code returns to the "|" form.
    eligemetodo(w, QStringLiteral("Metodo 1"));
    QCOMPARE(idioma->count(), 12);
    QCOMPARE(control<QComboBox>(w, "CODID")->currentText(), QStringLiteral("en|es"));
}

void TstTraductor::inglesYEspanolDeVerdad()
{
    FormFixture f;
    // Declared outside the block so that the process id is still at hand once the form is gone.
    qint64 servicio = 0;
    {
        TForm1 *w = f.make(true);
        // The start-up calls are cleared so that only the calls made by this translation are
        // looked for.
        f.agent.calls.clear();
        control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("The house is big."));
        QTest::mouseClick(control<QPushButton>(w, "Botontrad"), Qt::LeftButton);
        // These hold right after the click, before the event loop runs, so the busy state is set
        // at once and the answer arrives later.
        QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Traduciendo..."));
        QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("Pensando..."));
        QVERIFY(f.agent.calls.contains(QStringLiteral("Play Think")));
        QVERIFY(f.agent.calls.contains(QStringLiteral("Think uuhhmm...")));
        QVERIFY(espera(w));
        const QString es = control<QPlainTextEdit>(w, "MemoTrad")->toPlainText();
        QVERIFY2(es.contains(QLatin1String("casa")), qPrintable(es));
        QVERIFY(!es.contains(QLatin1String("(((")));
        QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Traducido!!"));
        // What is spoken must end with the translation shown in the memo.
        QVERIFY2(hablado(f).endsWith(es), qPrintable(hablado(f)));
        servicio = w->paginas().traductor->serviciolocal->pid();
        // A positive id shows that the first translation started a local process.
        QVERIFY(servicio > 0);
        QVERIFY(w->paginas().traductor->serviciolocal->base().host() == QLatin1String("127.0.0.1"));

        // And back, with the pair chosen from the list.
        auto *idioma = control<QComboBox>(w, "IDIOMA");
        idioma->setCurrentIndex(idioma->findText(QStringLiteral("español a inglés")));
        QCOMPARE(control<QLabel>(w, "Label8")->text(), QStringLiteral("Traducido del español a inglés"));
        control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("El perro es pequeño.\nLa casa es grande."));
        QTest::mouseClick(control<QPushButton>(w, "Botontrad"), Qt::LeftButton);
        QVERIFY(espera(w));
        const QString en = control<QPlainTextEdit>(w, "MemoTrad")->toPlainText();
        // The line break of the original survives, so the second sentence starts on its own line.
        QVERIFY2(en.contains(QLatin1String("dog")) && en.contains(QLatin1String("\nThe house")), qPrintable(en));
        QCOMPARE(control<QComboBox>(w, "CODID")->currentText(), QStringLiteral("es|en"));
        // One service for both.
        QCOMPARE(w->paginas().traductor->serviciolocal->pid(), servicio);
    }
    // Resetting the form destroys it; kill with signal 0 only checks whether the process still
    // exists, and is retried for up to 5 s until it no longer does.
    f.form.reset();
    // Ended with the program.
    QTRY_VERIFY_WITH_TIMEOUT(::kill(pid_t(servicio), 0) != 0, 5000);
}

void TstTraductor::palabrasSinTraducirDeVerdad()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    auto *rotulo = control<QLabel>(w, "Label10");
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("I have the book grumbleflop."));
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    const QString es = control<QPlainTextEdit>(w, "MemoTrad")->toPlainText();
    // Apertium drops "I": no blank is left where it was.
    QVERIFY2(es.contains(QLatin1String("libro grumbleflop")) && !es.startsWith(QLatin1Char(' '))
                 && !es.contains(QLatin1String("  ")),
             qPrintable(es));
    // An unknown word changes the status text, and the tip names the words.
    QCOMPARE(rotulo->text(), QStringLiteral("Traducido (con palabras sin traducir)"));
    QVERIFY2(rotulo->toolTip().contains(QLatin1String("grumbleflop")), qPrintable(rotulo->toolTip()));
    // A translation without unknown words clears the tip.
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("The house is big."));
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    QCOMPARE(rotulo->text(), QStringLiteral("Traducido!!"));
    // The next clean translation must empty the tip left by the previous one, not keep it.
    QVERIFY(rotulo->toolTip().isEmpty());
}

void TstTraductor::puntuacionFinalDeVerdad_data()
{
    QTest::addColumn<QString>("original");
    QTest::addColumn<QString>("traduccion");  // as Apertium's own command gives it
    QTest::newRow("una frase") << "The cat is sleeping in the kitchen." << "El gato está durmiendo en la cocina.";
    QTest::newRow("dos frases") << "It is late. I go home." << "Es tarde. Voy casa.";
}

void TstTraductor::puntuacionFinalDeVerdad()
{
    // The real service: the whole translation, to its last full stop, and
    // the first word a sentence's first.
    QFETCH(QString, original);
    QFETCH(QString, traduccion);
    FormFixture f;
    TForm1 *w = f.make(true);
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(original);
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    // The whole translation is compared, so a cut-off last sentence or a lost full stop fails
    // here.
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), traduccion);
    QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Traducido!!"));
    QVERIFY2(hablado(f).endsWith(traduccion), qPrintable(hablado(f)));
}

void TstTraductor::paginas_data()
{
    QTest::addColumn<QByteArray>("pagina");
    QTest::addColumn<int>("estado");
    QTest::addColumn<QString>("traduccion");
    QTest::addColumn<QString>("rotulo");
    // The page is decoded by its UTF-8 header, its tags are dropped and "&amp;" becomes "&".
    QTest::newRow("normal") << QByteArray("<html><body><h1>T</h1><pre>(((1))) Hola &amp; adi\xc3\xb3s (((2)))</pre></body></html>")
                            << 200 << "Hola & adiós" << "Traducido!!";
    // Text split across two paragraphs arrives as two lines.
    QTest::newRow("en parrafos") << QByteArray("<p>(((1))) uno</p><p>dos (((2)))</p>") << 200 << "uno\ndos" << "Traducido!!";
    // Status 400 and no markers: the memo shows the error text and the status text shows
    // "Error...".
    QTest::newRow("sin marcas") << QByteArray("<p>No sé traducir.</p>") << 400 << "No he podido traducir" << "Error...";
    // Markers in the wrong order give an empty but successful translation, as extrae does with
    // found true.
    QTest::newRow("al reves") << QByteArray("<p>x (((2))) y (((1))) z</p>") << 200 << "" << "Traducido!!";
    // Without the blanks the markers are not found, so this counts as an error.
    QTest::newRow("blancos cambiados") << QByteArray("<p>(((1)))Hola(((2)))</p>") << 200 << "No he podido traducir"
                                       << "Error...";
    QTest::newRow("pagina vacia") << QByteArray() << 500 << "No he podido traducir" << "Error...";
    // The words line after the end marker reaches the tip as a heading followed by one word per
    // line.
    QTest::newRow("palabras sin traducir")
        << QByteArray("<pre>(((1))) hola grumbleflop (((2)))</pre><p>Palabras sin traducir: grumbleflop, Zo\xc3\xab</p>")
        << 200 << "hola grumbleflop" << "Traducido (con palabras sin traducir)";
}

void TstTraductor::paginas()
{
    QFETCH(QByteArray, pagina);
    QFETCH(int, estado);
    QFETCH(QString, traduccion);
    QFETCH(QString, rotulo);
    Servidor s;
    s.pagina = pagina;
    s.estado = estado;
    FormFixture f;
    TForm1 *w = f.make(true);
    // Pointing EditServidor at the fake server means the local service is not needed, which is
    // checked at the end.
    control<QLineEdit>(w, "EditServidor")->setText(s.direccion());
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("lo que sea"));
    f.agent.calls.clear();
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), traduccion);
    QCOMPARE(control<QLabel>(w, "Label10")->text(), rotulo);
    // The words are listed in the tip, and only they.
    const QString aviso = control<QLabel>(w, "Label10")->toolTip();
    if (rotulo.contains(QLatin1String("sin traducir")))
        QCOMPARE(aviso, QStringLiteral("Palabras sin traducir:\ngrumbleflop\nZoë"));
    else
        QVERIFY2(aviso.isEmpty(), qPrintable(aviso));
    QVERIFY2(hablado(f).endsWith(traduccion), qPrintable(hablado(f)));
    // Exactly one request: nothing is retried, whatever the status.
    QCOMPARE(s.pedidas, 1);
    QVERIFY(!w->paginas().traductor->serviciolocal->enmarcha());
}

void TstTraductor::textoCodificado()
{
    Servidor s;
    s.pagina = "<p>(((1))) ok (((2)))</p>";
    FormFixture f;
    TForm1 *w = f.make(true);
    control<QLineEdit>(w, "EditServidor")->setText(s.direccion());
    const QString texto = QStringLiteral("Tom & Jerry #1 + 50% = sí?\nañadido");
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(texto);
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    QCOMPARE(s.ruta, QStringLiteral("/translate_t"));
    // The text arrives wrapped between the markers with one blank each, and "&", "#", "+", "%",
    // the accent and the line break all intact.
    QCOMPARE(s.texto(), QStringLiteral("(((1))) ") + texto + QStringLiteral(" (((2)))"));
    QCOMPARE(s.consulta.queryItemValue(QStringLiteral("langpair"), QUrl::FullyDecoded), QStringLiteral("en|es"));
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("ok"));
}

void TstTraductor::metodo2PideBabelfish()
{
    Servidor s;
    s.pagina = "<p>(((1))) ok (((2)))</p>";
    FormFixture f;
    TForm1 *w = f.make(true);
    control<QLineEdit>(w, "EditServidor")->setText(s.direccion());
    eligemetodo(w, QStringLiteral("Metodo 2"));
    auto *idioma = control<QComboBox>(w, "IDIOMA");
    // Typed in another letter case: the caption is still found.
    idioma->setEditText(QStringLiteral("ESPAÑOL A INGLÉS"));
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("hola"));
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    QCOMPARE(s.ruta, QStringLiteral("/babelfish/tr"));
    // lp is compared without decoding because "es_en" has nothing that needs encoding.
    QCOMPARE(s.consulta.queryItemValue(QStringLiteral("lp")), QStringLiteral("es_en"));
    QCOMPARE(s.consulta.queryItemValue(QStringLiteral("urltext"), QUrl::FullyDecoded),
             QStringLiteral("(((1))) hola (((2)))"));
    QCOMPARE(control<QComboBox>(w, "CODID")->currentText(), QStringLiteral("es_en"));
}

void TstTraductor::textoVacio()
{
    Servidor s;
    s.pagina = "<p>(((1)))  (((2)))</p>";
    FormFixture f;
    TForm1 *w = f.make(true);
    control<QLineEdit>(w, "EditServidor")->setText(s.direccion());
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    // An empty original is still sent, as the two markers with two blanks between them.
    QCOMPARE(s.texto(), QStringLiteral("(((1)))  (((2)))"));
    QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Traducido!!"));
}

void TstTraductor::idiomaEscritoQueNoEsta()
{
    Servidor s;
    s.pagina = "<p>(((1))) ok (((2)))</p>";
    FormFixture f;
    TForm1 *w = f.make(true);
    control<QLineEdit>(w, "EditServidor")->setText(s.direccion());
    control<QComboBox>(w, "IDIOMA")->setEditText(QStringLiteral("klingon a español"));
    // The typed caption shows in Label8 even though it is in no table.
    QCOMPARE(control<QLabel>(w, "Label8")->text(), QStringLiteral("Traducido del klingon a español"));
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("hola"));
    f.agent.calls.clear();
    control<QPushButton>(w, "Botontrad")->click();
    // Checked without espera: the failure is already in place when the click returns.
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("No he podido traducir"));
    QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Error..."));
    QVERIFY(hablado(f).endsWith(QLatin1String("No he podido traducir")));
    // The short wait gives any stray request time to reach the server before pedidas is checked.
    QTest::qWait(200);
    QCOMPARE(s.pedidas, 0);
}

void TstTraductor::sinRespuesta()
{
    // A server that takes the connection and never answers.
    QTcpServer mudo;
    QVERIFY(mudo.listen(QHostAddress::LocalHost, 0));
    FormFixture f;
    TForm1 *w = f.make(true);
    w->paginas().traductor->WB1->ponerespera(500);
    control<QLineEdit>(w, "EditServidor")->setText(QStringLiteral("http://127.0.0.1:%1/").arg(mudo.serverPort()));
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("hola"));
    f.agent.calls.clear();
    control<QPushButton>(w, "Botontrad")->click();
    // Straight after the click the request is still pending.
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("Pensando..."));
    QVERIFY(espera(w, 10000));
    // A pending connection shows that the request did reach the listener, so the error comes from
    // the missing answer and not from a refused connection.
    QVERIFY(mudo.hasPendingConnections());
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("No he podido traducir"));
    QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Error..."));
    QVERIFY(hablado(f).endsWith(QLatin1String("No he podido traducir")));
}

void TstTraductor::otraVentanaSeCancela()
{
    Servidor otro;
    otro.pagina = "<p>(((1))) de otro sitio (((2)))</p>";
    Servidor s;
    // The redirect points to the second server under the name "localhost" rather than the address
    // the form was given.
    s.redirige = QStringLiteral("http://localhost:%1/translate_t?text=x").arg(otro.puerto);
    FormFixture f;
    TForm1 *w = f.make(true);
    control<QLineEdit>(w, "EditServidor")->setText(s.direccion());
    control<QPlainTextEdit>(w, "MemoOri")->setPlainText(QStringLiteral("hola"));
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w));
    // The redirect is not followed: the second server gets no request and the form reports an
    // error.
    QCOMPARE(s.pedidas, 1);
    QCOMPARE(otro.pedidas, 0);
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("No he podido traducir"));
}

void TstTraductor::sinServicio()
{
    // Nothing listens there: the translation ends at once, it does not hang.
    QTcpServer cerrado;
    QVERIFY(cerrado.listen(QHostAddress::LocalHost, 0));
    const quint16 puerto = cerrado.serverPort();
    // The port is taken from a listener that is closed right away, so the test gets a port on
    // which nothing listens.
    cerrado.close();
    FormFixture f;
    TForm1 *w = f.make(true);
    // The address is given without a scheme, and the translation must still end in an error within
    // 5 s.
    control<QLineEdit>(w, "EditServidor")->setText(QStringLiteral("127.0.0.1:%1").arg(puerto));
    control<QPushButton>(w, "Botontrad")->click();
    QVERIFY(espera(w, 5000));
    QCOMPARE(control<QPlainTextEdit>(w, "MemoTrad")->toPlainText(), QStringLiteral("No he podido traducir"));
    QCOMPARE(control<QLabel>(w, "Label10")->text(), QStringLiteral("Error..."));
}

// QTEST_MAIN creates a full application object, which the widgets of the form need.
QTEST_MAIN(TstTraductor)
#include "tst_traductor.moc"
