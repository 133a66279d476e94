// The utility commands on the main window, against the recording stand-in of
// the character service; file dialogs answered by a chooser.
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/paginapersonaje.h"
#include "tests/support/pulsar.h"
#include "kit/controls.h"
#include "tests/support/formfixture.h"
#include "utilities/core/red.h"
#include "utilities/opendialog.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QNetworkInformation>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QtTest>

namespace {

// A window with "Merlin" loaded and on the screen, the calls so far forgotten.
TForm1 *ventana(FormFixture &f)
{
    // Makes the window, types "Merlin" into ComboBox1 and presses Button1 on TabPersonaje. It
    // returns nullptr if that press fails. It then marks the recorded character visible and clears
    // the calls, so each test sees only its own.
    TForm1 *w = f.make(false);
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    if (!pulsar(w->controles().TabPersonaje, "Button1"))
        return nullptr;
    f.agent.character(QStringLiteral("Merlin"))->visible = true;
    f.agent.calls.clear();
    return w;
}

// Writes the bytes to nombre inside dir and returns the full path, or an empty string if the file
// cannot be opened. The QFile closes when it leaves scope, so the bytes are on disk before the
// caller uses the path.
QString escribir(const QTemporaryDir &dir, const QString &nombre, const QByteArray &bytes)
{
    const QString path = dir.filePath(nombre);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    f.write(bytes);
    return path;
}

} // namespace

class TstUtilidades : public QObject {
    Q_OBJECT
private slots:
    void leerFichero_data();
    void leerFichero();
    void ficheroIlegible();
    void dialogoYFiltros();
    void leerTexto();
    void portapapeles_data();
    void portapapeles();
    void conectadoEIp();
    void conexion_data();
    void conexion();
    void sinInformeDeRed();
    void calculadora();
    void disposicion();
};

// Each line of the file becomes one Speak call, prefixed with the speed tag "\Spd=120\" set in
// Edit5. The empty middle line still gives a call holding only the tag. An empty file gives no
// call. windows-1252 bytes are decoded to the same text as UTF-8.
void TstUtilidades::leerFichero_data()
{
    QTest::addColumn<QByteArray>("contenido");
    QTest::addColumn<QStringList>("esperado");
    QTest::newRow("tres lineas, la del medio vacia")
        << QByteArray("Primera\r\n\r\nTercera\r\n")
        << QStringList{"Speak \\Spd=120\\Primera", "Speak \\Spd=120\\", "Speak \\Spd=120\\Tercera"};
    QTest::newRow("vacio") << QByteArray() << QStringList{};
    QTest::newRow("windows-1252") << QByteArray("Ma\xf1" "ana\n") << QStringList{"Speak \\Spd=120\\Mañana"};
}

void TstUtilidades::leerFichero()
{
    QFETCH(QByteArray, contenido);
    QFETCH(QStringList, esperado);
    FormFixture f;
    TForm1 *w = ventana(f);
    // The speed tag makes every request visible, even an empty line.
    w->paginas().paginapersonaje->CheckBox3->setChecked(true);
    w->paginas().paginapersonaje->Edit5->setText(QStringLiteral("120"));
    const QString path = escribir(f.dir, QStringLiteral("leer.txt"), contenido);
    // The chooser takes the place of the file dialog. It ignores the filter it is given and
    // returns the written path, so Button23 reads that file.
    w->controles().OpenDialog1->chooser = [path](const QString &) { return path; };
    QVERIFY(pulsar(w, "Button23"));
    QCOMPARE(f.agent.calls, esperado);
    // No error may be reported, not even for the empty file.
    QVERIFY(f.errors.isEmpty());
}

void TstUtilidades::ficheroIlegible()
{
    FormFixture f;
    TForm1 *w = ventana(f);
    const QString path = f.dir.filePath(QStringLiteral("no-existe.txt"));
    w->controles().OpenDialog1->chooser = [path](const QString &) { return path; };
    // For a path that does not exist, Button23Click must throw std::runtime_error, and nothing may
    // be spoken before the throw.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w->paginas().utilidades->Button23Click());
    QVERIFY(f.agent.calls.isEmpty());
}

void TstUtilidades::dialogoYFiltros()
{
    FormFixture f;
    TForm1 *w = ventana(f);
    // Filter separates descriptions and patterns with "|". The chooser receives a converted form:
    // each description followed by its pattern in parentheses, with pairs joined by ";;", as
    // vistos shows below.
    QCOMPARE(w->controles().OpenDialog1->Filter, QStringLiteral("Ficheros de texto|*.txt|Todos los ficheros |*.*"));
    QStringList vistos;
    QString respuesta;
    // The chooser records every filter it is handed and returns respuesta. While respuesta is
    // empty, each button acts as if the dialog was cancelled.
    w->controles().OpenDialog1->chooser = [&](const QString &filtro) {
        vistos << filtro;
        return respuesta;
    };

    // Cancelling does nothing, and the filter stays as set.
    w->paginas().personalizar->Edit10->setText(QStringLiteral("antes.wav"));
    // Button23, Button4 and Button14 each open the dialog with their own filter. After the last
    // press, Filter holds Button14's filter, and Edit10 keeps "antes.wav" because nothing was
    // chosen.
    QVERIFY(pulsar(w, "Button23"));
    QVERIFY(pulsar(w, "Button4"));
    QVERIFY(pulsar(w, "Button14"));
    QVERIFY(f.agent.calls.isEmpty());
    QCOMPARE(w->paginas().personalizar->Edit10->text(), QStringLiteral("antes.wav"));
    QCOMPARE(w->controles().OpenDialog1->Filter,
             QStringLiteral("Ficheros de texto (*.wav)|*.wav|Ficheros de Sonido |*.wav"));
    // Button14's first description already holds "(*.wav)", and the converted form does not add
    // the pattern to it a second time.
    QCOMPARE(vistos, (QStringList{"Ficheros de texto (*.txt);;Todos los ficheros (*.*)",
                                  "Ficheros de Audio (*.wav)",
                                  "Ficheros de texto (*.wav);;Ficheros de Sonido (*.wav)"}));

    // Once a path is returned, Button4 hands it to the character as a single SpeakFile call and
    // leaves its audio filter in Filter.
    respuesta = f.dir.filePath(QStringLiteral("sonido.wav"));
    QVERIFY(pulsar(w, "Button4"));
    QCOMPARE(f.agent.calls, QStringList{"SpeakFile " + respuesta});
    QCOMPARE(w->controles().OpenDialog1->Filter, QStringLiteral("Ficheros de Audio (*.wav)|*.wav"));

    f.agent.calls.clear();
    // Button14 puts the chosen path into Edit10 and speaks nothing.
    QVERIFY(pulsar(w, "Button14"));
    QCOMPARE(w->paginas().personalizar->Edit10->text(), respuesta);
    QVERIFY(f.agent.calls.isEmpty());
}

void TstUtilidades::leerTexto()
{
    FormFixture f;
    TForm1 *w = ventana(f);
    QVERIFY(pulsar(w, "Button5"));  // empty box: nothing
    QVERIFY(f.agent.calls.isEmpty());
    // A box holding only "\n" counts as not empty and is spoken as it is. Memo1's text goes out in
    // one Speak call with its line breaks, not one call per line as a file does.
    w->paginas().utilidades->Memo1->setPlainText(QStringLiteral("\n"));
    QVERIFY(pulsar(w, "Button5"));
    w->paginas().utilidades->Memo1->setPlainText(QStringLiteral("Uno\nDos"));
    QVERIFY(pulsar(w, "Button5"));
    QCOMPARE(f.agent.calls, (QStringList{"Speak \n", "Speak Uno\nDos"}));
}

void TstUtilidades::portapapeles_data()
{
    QTest::addColumn<QString>("texto");
    QTest::addColumn<bool>("leido");
    QTest::newRow("texto") << "Hola, mundo" << true;
    QTest::newRow("http no") << "http://ejemplo.org" << false;
    QTest::newRow("https si") << "https://ejemplo.org" << true;
    QTest::newRow("HTTP mayusculas si") << "HTTP://ejemplo.org" << true;
    QTest::newRow("vacio") << "" << false;
}

void TstUtilidades::portapapeles()
{
    QFETCH(QString, texto);
    QFETCH(bool, leido);
    FormFixture f;
    TForm1 *w = ventana(f);
    QApplication::clipboard()->setText(texto);
    QVERIFY(pulsar(w, "Button9"));
    // A text that is read goes out as exactly one Speak call carrying the clipboard text.
    QCOMPARE(f.agent.calls, leido ? QStringList{"Speak " + texto} : QStringList{});
    // The tray's item runs the same command.
    f.agent.calls.clear();
    QVERIFY(elegir(w, "smPortapapels1"));
    QCOMPARE(f.agent.calls.size(), leido ? 1 : 0);
}

void TstUtilidades::conectadoEIp()
{
    FormFixture f;
    TForm1 *w = ventana(f);
    QVERIFY(pulsar(w, "Button7"));
    QCOMPARE(f.agent.calls, QStringList{"Speak Estás conectado"});
    f.agent.calls.clear();
    QVERIFY(pulsar(w, "Button22"));
    w->paginas().utilidades->Label2Click();
    QVERIFY(f.agent.calls.isEmpty());
    QCOMPARE(w->paginas().utilidades->Label2->text(), QStringLiteral("Tu IP : 0.0.0.0"));
}

// What the network state decides: the online test speaks it, and the mail
// check does not start without a network.
void TstUtilidades::conexion_data()
{
    QTest::addColumn<QByteArray>("boton");
    QTest::addColumn<bool>("red");
    QTest::addColumn<QString>("dicho");
    QTest::newRow("prueba con red") << QByteArray("Button7") << true << QStringLiteral("Estás conectado");
    QTest::newRow("prueba sin red") << QByteArray("Button7") << false << QStringLiteral("No estás conectado");
    QTest::newRow("correo sin red") << QByteArray("Button8") << false << QStringLiteral("No estás conectado");
}

void TstUtilidades::conexion()
{
    QFETCH(QByteArray, boton);
    QFETCH(bool, red);
    QFETCH(QString, dicho);
    FormFixture f;
    TForm1 *w = ventana(f);
    int preguntas = 0;
    // hayconexion is replaced by a lambda that counts each call and returns red; the comma
    // operator does the increment and then yields red. Each button must ask exactly once and speak
    // the answer given by dicho.
    w->paginas().utilidades->hayconexion = [&] { return ++preguntas, red; };
    QVERIFY(pulsar(w, boton.constData()));
    QCOMPARE(preguntas, 1);
    QCOMPARE(f.agent.calls, QStringList{"Speak " + dicho});
}

// Without a report from the system nothing says the network is down.
void TstUtilidades::sinInformeDeRed()
{
    QVERIFY(hayredsegun(nullptr));
    // When a backend loads, hayred must give what hayredsegun gives for its instance. Otherwise
    // there is no instance to ask, and hayred must be true.
    if (QNetworkInformation::loadDefaultBackend())
        QCOMPARE(hayred(), hayredsegun(QNetworkInformation::instance()));
    else
        QVERIFY(hayred());
}

void TstUtilidades::calculadora()
{
    FormFixture f;
    TForm1 *w = ventana(f);
    // PATH is saved so it can be restored. xcalc is looked up on PATH when the button is pressed,
    // so changing PATH between presses decides whether any program is found.
    const QByteArray path = qgetenv("PATH");
    QTemporaryDir bin;
    // A stand-in calculator that leaves a mark when started.
    const QString marca = bin.filePath(QStringLiteral("arrancada"));
    // The script creates the file marca when it runs, so marca existing proves the program was
    // started. The path is single-quoted inside the script.
    const QString prog = escribir(bin, QStringLiteral("xcalc"),
                                  "#!/bin/sh\n/usr/bin/touch '" + marca.toUtf8() + "'\n");
    // Only the owner bits are set, execute included, which makes the script runnable.
    QFile(prog).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    QTemporaryDir vacio;
    // With an empty directory as the only PATH entry, no xcalc can be found; the press must still
    // report no error.
    qputenv("PATH", vacio.path().toUtf8());
    QVERIFY(pulsar(w, "Button32"));  // none on the PATH: nothing, no error
    QVERIFY(f.errors.isEmpty());

    qputenv("PATH", bin.path().toUtf8());
    QVERIFY(pulsar(w, "Button32"));
    // PATH is restored right after the press. The program may start after the press returns, so
    // QTRY_VERIFY keeps polling until marca appears.
    qputenv("PATH", path);
    QTRY_VERIFY(QFile::exists(marca));
    QVERIFY(f.agent.calls.isEmpty());
}

void TstUtilidades::disposicion()
{
    FormFixture f;
    TForm1 *w = ventana(f);
    w->muestra();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    // The window opens 808 wide, and the pages sit beside the calendar column.
    QCOMPARE(w->anchoventana(), 808);
    // True when Pcalendar1 is shown, PageControl1 starts to its right, and PageControl1 ends
    // within 12 pixels of central's right edge.
    auto alLado = [w] {
        // The pages beside the column, to the window's right edge.
        return w->controles().Pcalendar1->isVisible() && w->controles().PageControl1->x() > w->controles().Pcalendar1->geometry().right()
               && w->controles().central->width() - w->controles().PageControl1->geometry().right() <= 12;
    };
    QVERIFY(alLado());

    // "<<": the pages over the column, the whole width.
    QVERIFY(pulsar(w, "Button37"));
    // After Button37, PageControl1 moves left to Label1's x or beyond, Pcalendar1 and Memo2 are
    // hidden, and the pages take all of central's width but 20 pixels. Button39 puts them back
    // beside the column.
    QTRY_VERIFY(w->controles().PageControl1->x() <= w->controles().Label1->x());
    QVERIFY(!w->controles().Pcalendar1->isVisible() && !w->controles().Memo2->isVisible());
    QVERIFY(w->controles().PageControl1->width() >= w->controles().central->width() - 20);
    QVERIFY(pulsar(w, "Button39"));
    QTRY_VERIFY(alLado());

    // "||" narrows to the calendar column, and stays there to widen it again.
    w->resize(700 - 12, w->height());  // 700 wide, frame included
    // Button54 switches estado().compacto. In compact mode the window is Pcalendar1's width plus
    // 20, PageControl1 is hidden, and Button54 must stay inside the window so it can be pressed
    // again.
    QVERIFY(pulsar(w, "Button54"));
    QVERIFY(w->estado().compacto);
    QTRY_COMPARE(w->anchoventana(), w->controles().Pcalendar1->width() + 20);
    QVERIFY(w->controles().Pcalendar1->geometry().right() < w->controles().central->width());
    QVERIFY(!w->controles().PageControl1->isVisible());
    QVERIFY(w->controles().Button54->isVisible());
    // Button54's rectangle is mapped into window coordinates before testing it against w->rect().
    // On failure the message shows its corner and the window size.
    const QRect boton(w->controles().Button54->mapTo(w, QPoint(0, 0)), w->controles().Button54->size());
    QVERIFY2(w->rect().contains(boton), qPrintable(QStringLiteral("%1,%2 in %3x%4").arg(boton.x()).arg(boton.y())
                                                        .arg(w->width()).arg(w->height())));
    QVERIFY(pulsar(w, "Button54"));
    QVERIFY(!w->estado().compacto);
    // Leaving compact mode restores 808 even though the window was 688 wide before, with central
    // 12 pixels narrower, at 796.
    QTRY_COMPARE(w->anchoventana(), 808);
    QCOMPARE(w->controles().central->width(), 796);
    QVERIFY(w->controles().Button15->isVisible() && w->controles().PageControl1->isVisible());
    QTRY_VERIFY(alLado());
    // And again: it can be undone as often as it is done.
    QVERIFY(pulsar(w, "Button54"));
    QTRY_VERIFY(w->estado().compacto && !w->controles().PageControl1->isVisible() && w->controles().Button54->isVisible());
    QVERIFY(pulsar(w, "Button54"));
    QTRY_VERIFY(!w->estado().compacto && w->controles().PageControl1->isVisible());
}

QTEST_MAIN(TstUtilidades)
#include "tst_utilidades.moc"
