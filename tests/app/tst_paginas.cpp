// Pages built alone on a stand-in of the program: what they ask of it, and
// the settings they keep ("Personalizar", "Utilidades", "Personaje").
#include "kit/controls.h"
#include "base/inifile.h"
#include "app/paginapersonalizar.h"
#include "character/paginapersonaje.h"
#include "character/voz.h"
#include "tests/support/anfitrionfalso.h"
#include "tests/support/pulsar.h"
#include "tests/support/recordingagent.h"
#include "utilities/paginautilidades.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

namespace {
// A settings file with exactly these bytes.
bool escribir(const QString &path, const QByteArray &bytes)
{
    // Returns false when the file cannot be opened or takes fewer bytes than given; with && the
    // write is tried only after a successful open, and the file is closed when f leaves scope.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
// The character's hooks of "Personalizar", written down with the host's requests.
void apuntar(PaginaPersonalizar &p, AnfitrionFalso &a)
{
    // Both hooks hold the host by reference and turn each call into one line in its requests, so a
    // test compares what the page asked as plain strings; the host must outlive the page while the
    // hooks can fire.
    p.redimensionar = [&a](int n) { a.pedidos << QStringLiteral("redimensionar %1").arg(n); };
    p.ocultarpersonaje = [&a](bool o) { a.pedidos << QStringLiteral("ocultarpersonaje %1").arg(o); };
}
}  // namespace

// Each slot builds its own fake host, page and settings file, so no state carries from one slot to
// the next.
class TstPaginas : public QObject {
    Q_OBJECT
private slots:
    void personalizarAjustes();
    void personalizarPideAlPersonaje();
    void portapapeles_data();
    void portapapeles();
    void utilidadesPideAlPrograma();
    void personajeAjustes();
    void personajePideAlPrograma();
};

void TstPaginas::personalizarAjustes()
{
    AnfitrionFalso a;
    const QString path = a.dirprograma() + QStringLiteral("brunavelo.ini");
    // The lines end in CRLF, as the files the pages save are expected to.
    QVERIFY(escribir(path, "[Personal]\r\nSaludo=Buenas\r\nCuco=1\r\nModoPortapapeles=2\r\nFormatofecha=3\r\n"
                           "Ocultautomatico=Si\r\nBuenosdias=No\r\nDespedida=Chao\r\n"));
    PaginaPersonalizar p(a);
    // Wired before loading, so the hide request that loading the Ocultautomatico key triggers
    // lands in the host's list and can be checked below.
    apuntar(p, a);
    QCOMPARE(p.objectName(), QStringLiteral("TabPersonalizar"));
    {
        // The reader is scoped so it is gone before the file is removed and written again.
        const IniFile ini(path);
        p.cargar(ini);
    }
    QCOMPARE(p.saludo(), QStringLiteral("Buenas"));
    QCOMPARE(p.despedida(), QStringLiteral("Chao"));
    QCOMPARE(p.senaleshorarias(), 1);
    QCOMPARE(p.modoportapapeles(), 2);
    QCOMPARE(p.formatofecha(), 3);
    QVERIFY(p.ocultarauto());
    QVERIFY(!p.saludar());
    QVERIFY(a.pedidos.contains(QStringLiteral("ocultarpersonaje 1")));  // the box was ticked by loading

    // Its keys only, in [Aspecto] and [Personal], each in its place.
    p.ponertamano(150);
    // Removing the file first means the saved bytes are only what guardar writes: keys never
    // loaded, such as Nombre and Sonidoini, come out empty, and the order is the page's own, so
    // Cuco, second when read, is written near the end.
    QFile::remove(path);
    IniFile ini(path);
    p.guardar(ini);
    ini.save();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Aspecto]\r\nTama\xc3\xb1o=150\r\n\r\n\r\n[Personal]\r\nNombre=\r\nSaludo=Buenas\r\n"
                                     "Sonidoini=\r\nDespedida=Chao\r\nIcontray=No\r\nModoPortapapeles=2\r\n"
                                     "Formatofecha=3\r\nBuenosdias=No\r\nCuco=1\r\nOcultautomatico=Si\r\n"));

    // A word where the chimes' number belongs stops the loading at it.
    PaginaPersonalizar q(a);
    QFile::remove(path);
    {
        QFile g(path);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("[Personal]\r\nCuco=a menudo\r\nSaludo=Hola\r\n");
    }
    const IniFile malo(path);
    // Cuco precedes Saludo in this file, yet Saludo still comes through, so the page reads its
    // keys in its own order rather than the file's.
    QVERIFY_THROWS_EXCEPTION(ConversionError, q.cargar(malo));
    QCOMPARE(q.saludo(), QStringLiteral("Hola"));  // read before it
    QCOMPARE(q.senaleshorarias(), 3);              // the default stays
}

void TstPaginas::personalizarPideAlPersonaje()
{
    AnfitrionFalso a;
    PaginaPersonalizar p(a);
    // Unwired, the slider and the box ask nothing.
    p.TrackBar2->setValue(80);
    p.CheckBox12->setChecked(true);
    p.CheckBox12->setChecked(false);
    QVERIFY(a.pedidos.isEmpty());
    apuntar(p, a);
    p.TrackBar2->setValue(90);
    // One change of value gives exactly one request carrying the new size.
    QCOMPARE(a.pedidos, QStringList{QStringLiteral("redimensionar 90")});
    // A double-click on the caption restores 100, also when already there.
    p.TrackBar2->setValue(100);
    a.pedidos.clear();
    QTest::mouseDClick(p.Label17, Qt::LeftButton);
    QCOMPARE(a.pedidos, QStringList{QStringLiteral("redimensionar 100")});
    a.pedidos.clear();
    // Ticking and then unticking gives two requests, in that order, with 1 and 0.
    p.CheckBox12->setChecked(true);
    p.CheckBox12->setChecked(false);
    QCOMPARE(a.pedidos, (QStringList{QStringLiteral("ocultarpersonaje 1"), QStringLiteral("ocultarpersonaje 0")}));

    // ".wav" fills the box through the window's one file dialog.
    a.dialogo.chooser = [](const QString &) { return QStringLiteral("/tmp/hola.wav"); };
    p.Button14->click();
    QCOMPARE(p.sonidoinicial(), QStringLiteral("/tmp/hola.wav"));
}

void TstPaginas::portapapeles_data()
{
    QTest::addColumn<bool>("personaje");
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("copia");
    QTest::addColumn<QStringList>("pedidos");
    const QString t = QStringLiteral("Buenos días");
    // Mode 0 asks nothing, 1 asks to speak the copy, 2 to translate it; without a character, or
    // for an http address, nothing is asked even in mode 1.
    QTest::newRow("nothing") << true << 0 << t << QStringList{};
    QTest::newRow("read") << true << 1 << t << QStringList{QStringLiteral("hablar ") + t};
    QTest::newRow("translate") << true << 2 << t << QStringList{QStringLiteral("traducir ") + t};
    QTest::newRow("no character: nothing") << false << 1 << t << QStringList{};
    QTest::newRow("an http address is left alone") << true << 1 << QStringLiteral("http://example.org/") << QStringList{};
}

void TstPaginas::portapapeles()
{
    QFETCH(bool, personaje);
    QFETCH(int, modo);
    QFETCH(QString, copia);
    QFETCH(QStringList, pedidos);
    AnfitrionFalso a;
    PaginaUtilidades p(a);
    // The row's values are copied into the hooks; only traducir is wired, so the expected "hablar"
    // line is recorded by the host itself.
    p.conpersonaje = [personaje] { return personaje; };
    p.modoportapapeles = [modo] { return modo; };
    p.traducir = [&a](const QString &t) { a.pedidos << QStringLiteral("traducir ") + t; };
    // A text already on the clipboard before joining must not count as a copy, and "después", set
    // after leaving, must ask nothing; processEvents lets each clipboard change reach the page
    // before the next step.
    QApplication::clipboard()->setText(QStringLiteral("antes"));
    p.unirsevisor();
    QApplication::clipboard()->setText(copia);
    QCoreApplication::processEvents();
    p.dejarvisor();
    QApplication::clipboard()->setText(QStringLiteral("después"));
    QCoreApplication::processEvents();
    QCOMPARE(a.pedidos, pedidos);
}

void TstPaginas::utilidadesPideAlPrograma()
{
    AnfitrionFalso a;
    PaginaUtilidades p(a);
    QCOMPARE(p.objectName(), QStringLiteral("TabUtilidades"));
    // The time and the date buttons do nothing until the shell wires them.
    p.Button2->click();
    p.Button3->click();
    QVERIFY(a.pedidos.isEmpty());
    p.decirhora = [&a] { a.pedidos << QStringLiteral("decirhora"); };
    p.decirfecha = [&a] { a.pedidos << QStringLiteral("decirfecha"); };
    p.cantar = [&a](const QString &f) { a.pedidos << QStringLiteral("cantar ") + f; };
    p.Button2->click();
    p.Button3->click();
    // The newline in the text reaches the speech request unchanged.
    p.ponertexto(QStringLiteral("Uno\nDos"));
    p.Button5->click();
    a.dialogo.chooser = [](const QString &) { return QStringLiteral("/tmp/canto.wav"); };
    // The chosen file goes straight to the singing hook with its full path.
    p.Button4->click();
    // With no connection, this button is expected to speak a notice instead of doing its work.
    p.hayconexion = [] { return false; };
    p.Button7->click();
    QCOMPARE(a.pedidos, (QStringList{QStringLiteral("decirhora"), QStringLiteral("decirfecha"),
                                     QStringLiteral("hablar Uno\nDos"), QStringLiteral("cantar /tmp/canto.wav"),
                                     QStringLiteral("hablar No estás conectado")}));
}

void TstPaginas::personajeAjustes()
{
    AnfitrionFalso a;
    const QString path = a.dirprograma() + QStringLiteral("brunavelo.ini");
    // Velocidad=400 is above the slider's range, so the box shows 250, and 250 is also what gets
    // saved.
    QVERIFY(escribir(path, "[General]\r\nPersonaje=Genio\r\n[Voz]\r\nActivavelocidad=Si\r\nVelocidad=400\r\n"
                           "ActivaTono=Si\r\nTono=90\r\nTTS={T}\r\nSTT={S}\r\nModo=2\r\n"));
    // No agent here: only the settings are exercised, with the host's clock.
    Voz voz(nullptr, a.dirprograma(), [&a] { return a.reloj(); });
    PaginaPersonaje p(a, voz);
    QCOMPARE(p.objectName(), QStringLiteral("TabPersonaje"));
    {
        const IniFile ini(path);
        p.cargar(ini);
    }
    QCOMPARE(p.elegido(), QStringLiteral("Genio"));
    QCOMPARE(p.Edit5->text(), QStringLiteral("250"));  // the slider's limit
    QCOMPARE(p.Edit8->text(), QStringLiteral("90"));
    QCOMPARE(p.Edit6->text(), QStringLiteral("{T}"));
    QCOMPARE(p.Edit7->text(), QStringLiteral("{S}"));
    // What speech uses follows the boxes as they change, not as they were built.
    QVERIFY(p.ajustesvoz().velocidad);
    QCOMPARE(p.ajustesvoz().valorVelocidad, QStringLiteral("250"));
    QVERIFY(p.ajustesvoz().tono);
    QCOMPARE(p.ajustesvoz().valorTono, QStringLiteral("90"));
    QCOMPARE(p.ajustesvoz().estilo, 2);
    // Unticking the pitch box and picking the second mode change what speech uses at once, and the
    // saved file then has ActivaTono=No and Modo=1.
    p.CheckBox4->setChecked(false);
    p.RadioGroup1->setItemIndex(1);
    QVERIFY(!p.ajustesvoz().tono);
    QCOMPARE(p.ajustesvoz().estilo, 1);

    // Its [Voz] keys only, in their order; [General] Personaje is the
    // program's (the character loaded), not the box's.
    QFile::remove(path);
    IniFile ini(path);
    p.guardar(ini);
    ini.save();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Voz]\r\nActivavelocidad=Si\r\nVelocidad=250\r\nActivaTono=No\r\nTono=90\r\n"
                                     "TTS={T}\r\nSTT={S}\r\nModo=1\r\n"));
}

void TstPaginas::personajePideAlPrograma()
{
    AnfitrionFalso a;
    RecordingAgent agente;
    // The characters' folder with a trailing slash, used to build file paths; the listing below is
    // given it without the slash.
    const QString carpeta = a.dirprograma() + QStringLiteral("pj/");
    Voz voz(&agente, carpeta, [&a] { return a.reloj(); });
    // The saved place is set on the voice before the page exists and is expected on the character
    // once loaded.
    voz.ponertoppersonaje(120);
    voz.ponerleftpersonaje(140);
    PaginaPersonaje p(a, voz);
    QDir(a.dirprograma()).mkpath(QStringLiteral("pj"));
    // Three empty files; only the two .acs ones are listed, and the choice expected is Merlin,
    // which sorts before Zorro.
    for (const char *n : {"Zorro.acs", "Merlin.acs", "nota.txt"}) {
        QFile f(carpeta + QLatin1String(n));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    p.listarpersonajes(a.dirprograma() + QStringLiteral("pj"));
    QCOMPARE(p.ComboBox1->count(), 2);
    QCOMPARE(p.elegido(), QStringLiteral("Merlin"));

    p.Memo3->setPlainText(QStringLiteral("Probando"));
    // The button is pressed through pulsar, and its result is checked so a press that fails fails
    // here.
    QVERIFY(pulsar(&p, "Button27"));
    QCOMPARE(a.pedidos, QStringList{QStringLiteral("hablar Probando")});
    // "Mostrar" loads the one chosen through the voice, then puts it at the saved place.
    p.Button1Click();
    // The first agent call names the character and its file inside the folder.
    QCOMPARE(agente.calls.value(0), QStringLiteral("Load Merlin ") + carpeta + QStringLiteral("Merlin.acs"));
    QVERIFY(voz.cargado());
    QCOMPARE(voz.nombrepersonaje(), QStringLiteral("Merlin"));
    QCOMPARE(voz.cargado()->Top(), 120);
    QCOMPARE(voz.cargado()->Left(), 140);

    // Without the character service the page's buttons say so.
    Voz sinservicio(nullptr, carpeta, [&a] { return a.reloj(); });
    PaginaPersonaje q(a, sinservicio);
    q.listarpersonajes(a.dirprograma() + QStringLiteral("pj"));
    // Each of these buttons throws AgentError when the voice has no agent; the character list
    // stays empty while the presets' list keeps its 12 entries.
    QVERIFY_THROWS_EXCEPTION(AgentError, q.Button1Click());
    QVERIFY(!sinservicio.cargado());
    QCOMPARE(q.ListBox1->count(), 0);
    QVERIFY_THROWS_EXCEPTION(AgentError, q.Button49Click());
    QVERIFY_THROWS_EXCEPTION(AgentError, q.Button24Click());
    QVERIFY_THROWS_EXCEPTION(AgentError, q.Button26Click());
    QCOMPARE(q.ComboBox2->count(), 12);  // the presets stay
}

// The pages are widgets and the clipboard test needs a QApplication, hence QTEST_MAIN rather than
// a GUI-less main.
QTEST_MAIN(TstPaginas)
#include "tst_paginas.moc"
