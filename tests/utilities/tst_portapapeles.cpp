// The clipboard watcher under a real X server: texts copied by another
// program (xclip) are read aloud, translated by the real local service, or
// left alone, as "Portapapeles ¿que hacer?" says.
#include "kit/controls.h"
#include "tests/support/formfixture.h"

#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProcess>
#include <QRadioButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Copies as another program does; the clipboard then changes hands.
bool copia(const QByteArray &datos, const QString &tipo = QString())
{
    // The spy is created before xclip starts, so the dataChanged caused by its copy cannot be
    // missed. copia returns true only when xclip starts and exits with code 0, each within 5
    // seconds, and the application then sees the clipboard change within 5 seconds.
    QSignalSpy cambio(QApplication::clipboard(), &QClipboard::dataChanged);
    QProcess xclip;
    QStringList args{QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-i")};
    if (!tipo.isEmpty())
        args << QStringLiteral("-t") << tipo;
    xclip.start(QStringLiteral("xclip"), args);
    if (!xclip.waitForStarted(5000))
        return false;
    xclip.write(datos);
    // Closing the write channel ends xclip's input; xclip reads until end of input, so without
    // this waitForFinished would run out of time.
    xclip.closeWriteChannel();
    if (!xclip.waitForFinished(5000) || xclip.exitCode() != 0)
        return false;
    return cambio.wait(5000);
}

// Clicks the button at index modo in "RadioGroup4", which must hold exactly three buttons, then
// checks that the group reports that index. The rows of modos_data use 0 for leaving texts alone,
// 1 for reading and 2 for translating.
void eligemodo(TForm1 *w, int modo)
{
    auto *grupo = w->findChild<TRadioGroup *>(QStringLiteral("RadioGroup4"));
    QVERIFY(grupo);
    const QList<QRadioButton *> botones = grupo->findChildren<QRadioButton *>();
    QCOMPARE(botones.size(), 3);
    QTest::mouseClick(botones[modo], Qt::LeftButton);
    QCOMPARE(grupo->itemIndex(), modo);
}

// Keeps only the recorded calls that start with "Speak ", in call order, with that six-character
// prefix cut off, so the entries can be compared with the copied text.
QStringList hablado(const FormFixture &f)
{
    QStringList l;
    for (const QString &c : f.agent.calls)
        if (c.startsWith(QLatin1String("Speak ")))
            l.append(c.mid(6));
    return l;
}

} // namespace

class TstPortapapeles : public QObject {
    Q_OBJECT
private slots:
    void modos_data();
    void modos();
    void sinPersonaje();
    void imagen();
    void dejarDeMirar();
};

void TstPortapapeles::modos_data()
{
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("actua");
    QTest::newRow("nada") << 0 << "Hola, buenos días" << false;
    QTest::newRow("leer") << 1 << "Hola, buenos días" << true;
    QTest::newRow("leer http://") << 1 << "http://ejemplo.es/" << false;
    QTest::newRow("leer HTTP://") << 1 << "HTTP://EJEMPLO.ES/" << true;
    QTest::newRow("leer con blanco delante") << 1 << " http://ejemplo.es/" << true;
    QTest::newRow("leer https://") << 1 << "https://ejemplo.es/" << true;
    QTest::newRow("traducir") << 2 << "The house is big." << true;
    QTest::newRow("traducir http://") << 2 << "http://ejemplo.es/" << false;
    QTest::newRow("traducir https://") << 2 << "https://house.example/" << true;
    QTest::newRow("nada http://") << 0 << "http://ejemplo.es/" << false;
}

void TstPortapapeles::modos()
{
    QFETCH(int, modo);
    QFETCH(QString, texto);
    QFETCH(bool, actua);
    FormFixture f;
    f.conajustes();  // a later start: the first one asks the user's name aloud
    TForm1 *w = f.make(true);
    QVERIFY(w->voz->personajecargado());
    eligemodo(w, modo);
    // MemoOri is set to "antes" so that a translation shows up as the copied text replacing it,
    // and no translation shows up as "antes" left in place.
    w->paginas().traductor->MemoOri->setPlainText(QStringLiteral("antes"));
    // Clearing after the mode is chosen leaves only the calls caused by the copy.
    f.agent.calls.clear();
    QVERIFY2(copia(texto.toUtf8()), "xclip could not copy");
    // A text counts as read only when some Speak call carries exactly that text, which must happen
    // only in mode 1 with a text that is acted on.
    const bool leido = hablado(f).contains(texto);
    QCOMPARE(leido, actua && modo == 1);
    if (modo == 2 && actua) {
        QCOMPARE(w->paginas().traductor->MemoOri->toPlainText(), texto);
        QVERIFY(f.agent.calls.contains(QStringLiteral("Think uuhhmm...")));
        // Translated by the service, then read.
        QVERIFY(QTest::qWaitFor([w] { return w->paginas().traductor->MemoTrad->toPlainText() != QLatin1String("Pensando..."); }, 30000));
        QCOMPARE(w->paginas().traductor->Label10->text(), QStringLiteral("Traducido!!"));
        // The last Speak call must end with the translated text, so the translation is read after
        // it arrives.
        QVERIFY(hablado(f).last().endsWith(w->paginas().traductor->MemoTrad->toPlainText()));
        // Only the English sentence has a word whose translation can be checked; the https row is
        // checked only for being translated and read.
        if (texto.startsWith(QLatin1String("The house")))
            QVERIFY2(w->paginas().traductor->MemoTrad->toPlainText().contains(QLatin1String("casa")), qPrintable(w->paginas().traductor->MemoTrad->toPlainText()));
    } else {
        QCOMPARE(w->paginas().traductor->MemoOri->toPlainText(), QStringLiteral("antes"));
        QVERIFY(!f.agent.calls.contains(QStringLiteral("Think uuhhmm...")));
    }
    if (!actua)
        QVERIFY2(hablado(f).isEmpty(), qPrintable(hablado(f).join('|')));
}

void TstPortapapeles::sinPersonaje()
{
    FormFixture f;
    // With "Merlin" in failingLoads, the window starts without a loaded character, as the check
    // after make confirms. Errors from that start are cleared. In translate mode the copied
    // sentence must then leave MemoOri untouched.
    f.agent.failingLoads = {QStringLiteral("Merlin")};
    f.conajustes();
    TForm1 *w = f.make(true);
    f.errors.clear();
    QVERIFY(!w->voz->personajecargado());
    eligemodo(w, 2);
    w->paginas().traductor->MemoOri->setPlainText(QStringLiteral("antes"));
    QVERIFY(copia("The house is big."));
    QCOMPARE(w->paginas().traductor->MemoOri->toPlainText(), QStringLiteral("antes"));
}

void TstPortapapeles::imagen()
{
    FormFixture f;
    f.conajustes();  // a later start: the first one asks the user's name aloud
    TForm1 *w = f.make(true);
    eligemodo(w, 1);
    // A 4 by 4 red PNG is copied with type image/png while read mode is on; no Speak call may
    // follow.
    QImage punto(4, 4, QImage::Format_RGB32);
    punto.fill(Qt::red);
    QByteArray png;
    QBuffer b(&png);
    b.open(QIODevice::WriteOnly);
    QVERIFY(punto.save(&b, "PNG"));
    f.agent.calls.clear();
    QVERIFY(copia(png, QStringLiteral("image/png")));
    QVERIFY(hablado(f).isEmpty());
}

void TstPortapapeles::dejarDeMirar()
{
    FormFixture f;
    f.conajustes();  // a later start: the first one asks the user's name aloud
    TForm1 *w = f.make(true);
    eligemodo(w, 1);
    // After dejarvisor, a copy in read mode must speak nothing.
    w->paginas().utilidades->dejarvisor();
    f.agent.calls.clear();
    QVERIFY(copia("Hola"));
    QVERIFY(hablado(f).isEmpty());
    // Joining again watches again, once.
    w->paginas().utilidades->unirsevisor();
    w->paginas().utilidades->unirsevisor();
    QVERIFY(copia("Adiós"));
    // unirsevisor was called twice, and "Adiós" must be spoken exactly once, not once for each
    // call.
    QCOMPARE(hablado(f).count(QStringLiteral("Adiós")), 1);
}

QTEST_MAIN(TstPortapapeles)
#include "tst_portapapeles.moc"
