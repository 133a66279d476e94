// The settings file: defaults, value forms, limits, errors and round trips.
#include "kit/controls.h"
#include "base/inifile.h"
#include "character/paginapersonaje.h"
#include "mail/core/cartero.h"
#include "tests/support/formfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QSlider>
#include <QTimer>
#include <QLabel>
#include <QtTest>

namespace {
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // QVERIFY in a void helper returns from the helper only: a file that will not open records a
    // test failure, but the calling test goes on with no file written.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}
// Returns an empty array for an absent or unreadable file, so a missing save shows up as a
// mismatch in the caller's comparison rather than here.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}
} // namespace

// Each private slot is one Qt Test case, run in declaration order; a slot ending in _data fills
// the rows its namesake is run once per row with. Every case builds its own FormFixture, so no
// settings file carries over between cases.
class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void noFileGivesDefaults();
    void valueForms_data();
    void valueForms();
    void badStrictNumberStopsLoading();
    void roundTripOfEveryKey();
    void savedFileIsByteForByte();
    void windows1252FileLoads();
    void saveKeepsUnknownKeysAndWritesCrLf();
    void numberRules_data();
    void numberRules();
    void sizeSliderAndAutoHide();
};

// With no settings file in the fixture's data folder, cargaini must leave each control at its
// built-in default; these are the same values savedFileIsByteForByte expects a save to write.
void TestSettings::noFileGivesDefaults()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->cargaini();
    QCOMPARE(w->paginas().paginapersonaje->ComboBox1->currentText(), QStringLiteral("Merlin"));
    QCOMPARE(w->voz->nombrepersonaje(), QStringLiteral("Merlin"));
    QVERIFY(!w->paginas().paginapersonaje->CheckBox3->isChecked());
    QCOMPARE(w->paginas().paginapersonaje->Edit5->text(), QStringLiteral("163"));
    // The speed edit and its slider both hold 163, so a save, which writes the control, reproduces
    // the default.
    QCOMPARE(w->paginas().paginapersonaje->TrackBar3->value(), 163);
    QVERIFY(!w->paginas().paginapersonaje->CheckBox4->isChecked());
    QCOMPARE(w->paginas().paginapersonaje->Edit8->text(), QStringLiteral("150"));
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{2CE326E0-A935-11D1-B17B-0020AFED142E}"));
    QCOMPARE(w->paginas().paginapersonaje->Edit7->text(), QString());
    QCOMPARE(w->paginas().paginapersonaje->RadioGroup1->itemIndex(), 0);
    QCOMPARE(w->voz->tamanopersonaje(), 100);
    QCOMPARE(w->voz->toppersonaje(), 100);
    QCOMPARE(w->voz->leftpersonaje(), 100);
    QCOMPARE(w->paginas().personalizar->Edit9->text(), QStringLiteral("Hola Quilmo"));
    QCOMPARE(w->paginas().personalizar->Edit12->text(), QStringLiteral("Adios"));
    QCOMPARE(w->paginas().personalizar->Edit11->text(), QString());
    QCOMPARE(w->paginas().personalizar->Edit10->text(), QString());
    QVERIFY(!w->paginas().www->CheckBox5->isChecked());
    QCOMPARE(w->paginas().personalizar->RadioGroup4->itemIndex(), 0);
    QCOMPARE(w->paginas().personalizar->RadioGroup2->itemIndex(), 0);
    QVERIFY(!w->findChild<QCheckBox *>(QStringLiteral("CheckBox9"))->isChecked());
    QCOMPARE(w->findChild<QLineEdit *>(QStringLiteral("Edit1"))->text(), QStringLiteral("10"));
    // Edit1 and its up-down hold the mail interval in minutes, 10 by default; Timer2 stays stopped
    // because automatic mail defaults to off.
    QCOMPARE(w->findChild<TUpDown *>(QStringLiteral("UpDown1"))->position(), 10);
    QVERIFY(!w->cartero->findChild<QTimer *>(QStringLiteral("Timer2"))->isActive());
    QVERIFY(!w->paginas().personalizar->CheckBox12->isChecked());
    QVERIFY(w->paginas().personalizar->CheckBox10->isChecked());
    // Item 3 of RadioGroup3 is the default, written as Cuco=3.
    QCOMPARE(w->paginas().personalizar->RadioGroup3->itemIndex(), 3);
    // The data file defaults to brunavelo.dat in the fixture's own data folder.
    QCOMPARE(w->estado().fichdatos, f.dataPath(QStringLiteral("brunavelo.dat")));
}

void TestSettings::valueForms_data()
{
    // Each row gives the raw settings bytes, which control to read back, its expected value as
    // text, and one whole line the following save must contain.
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("control");  // what to look at
    QTest::addColumn<QString>("loaded");
    QTest::addColumn<QString>("savedLine"); // a line the next save writes

    // Only the exact word Si counts as yes: lower-case si and an empty value both load as
    // unchecked and are saved as No.
    QTest::newRow("lower-case si is no") << QByteArray("[Personal]\r\nBuenosdias=si\r\n")
                                         << "CheckBox10" << "0" << "Buenosdias=No";
    QTest::newRow("Si is yes") << QByteArray("[Personal]\r\nBuenosdias=Si\r\n")
                               << "CheckBox10" << "1" << "Buenosdias=Si";
    QTest::newRow("empty is no") << QByteArray("[Personal]\r\nBuenosdias=\r\n")
                                 << "CheckBox10" << "0" << "Buenosdias=No";
    // Velocidad is applied only when Activavelocidad=Si; otherwise the default 163 stays and the
    // save writes 163 over the file's 200. A value past the slider's range loads as 250, which the
    // save then writes.
    QTest::newRow("speed off ignores saved speed")
        << QByteArray("[Voz]\r\nActivavelocidad=No\r\nVelocidad=200\r\n") << "Edit5" << "163" << "Velocidad=163";
    QTest::newRow("speed on takes saved speed")
        << QByteArray("[Voz]\r\nActivavelocidad=Si\r\nVelocidad=200\r\n") << "Edit5" << "200" << "Velocidad=200";
    QTest::newRow("speed beyond the slider is limited")
        << QByteArray("[Voz]\r\nActivavelocidad=Si\r\nVelocidad=400\r\n") << "Edit5" << "250" << "Velocidad=250";
    // Pitch follows the same rule: with ActivaTono=No the default 150 stays.
    QTest::newRow("pitch off") << QByteArray("[Voz]\r\nActivaTono=No\r\nTono=90\r\n") << "Edit8" << "150" << "Tono=150";
    // Out-of-range Cuco values differ by side: 7 lands on the last item, 3, while -5 clears the
    // selection to -1, and -1 is what gets saved.
    QTest::newRow("Cuco 7 is the last item") << QByteArray("[Personal]\r\nCuco=7\r\n")
                                             << "RadioGroup3" << "3" << "Cuco=3";
    QTest::newRow("Cuco -5 is no item") << QByteArray("[Personal]\r\nCuco=-5\r\n")
                                        << "RadioGroup3" << "-1" << "Cuco=-1";
    // Formatofecha is read tolerantly: a word gives the default 0 instead of an error, unlike the
    // strict read in badStrictNumberStopsLoading.
    QTest::newRow("date format not a number") << QByteArray("[Personal]\r\nFormatofecha=abc\r\n")
                                              << "RadioGroup2" << "0" << "Formatofecha=0";
    QTest::newRow("tolerant hex") << QByteArray("[Personal]\r\nModoPortapapeles=0x2\r\n")
                                  << "RadioGroup4" << "2" << "ModoPortapapeles=2";
    // Top=0x1F reads as 31; Left=zz is not a number and falls back to 100.
    QTest::newRow("tolerant hex position") << QByteArray("[Aspecto]\r\nTop=0x1F\r\nLeft=zz\r\n")
                                           << "toppersonaje" << "31" << "Left=100";
    // The character keeps the 500 read, but the save writes the size slider's value, 100 here, not
    // the number from the file.
    QTest::newRow("size 500 kept, slider limited") << QByteArray("[Aspecto]\r\nTama\xc3\xb1o=500\r\n")
                                                   << "tamanopersonaje" << "500" << "Tama\xc3\xb1o=100";
    // Cada is in minutes: 5 gives a Timer2 interval of 5 * 60000 = 300000 ms, and the timer runs
    // because Automatico=Si.
    QTest::newRow("mail every 5 minutes") << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5\r\n")
                                          << "Timer2" << "300000" << "Cada=5";
    // Section and key names match whatever their case; the saved line keeps the upper-case
    // spelling found in the file instead of adding a second key.
    QTest::newRow("keys are not case sensitive") << QByteArray("[personal]\r\nSALUDO=Buenas\r\n")
                                                 << "Edit9" << "Buenas" << "SALUDO=Buenas";  // the key keeps its spelling
}

void TestSettings::valueForms()
{
    QFETCH(QByteArray, ini);
    QFETCH(QString, control);
    QFETCH(QString, loaded);
    QFETCH(QString, savedLine);
    FormFixture f;
    // The settings file is written before make so that cargaini finds it in the fixture's folder.
    writeFile(f.dataPath(QStringLiteral("brunavelo.ini")), ini);
    TForm1 *w = f.make(false);
    w->cargaini();
    QString got;
    // A control name not listed here leaves got empty, so a misspelt row shows as a mismatch
    // rather than passing.
    if (control == "CheckBox10") got = QString::number(w->paginas().personalizar->CheckBox10->isChecked());
    else if (control == "Edit5") got = w->paginas().paginapersonaje->Edit5->text();
    else if (control == "Edit8") got = w->paginas().paginapersonaje->Edit8->text();
    else if (control == "Edit9") got = w->paginas().personalizar->Edit9->text();
    else if (control == "RadioGroup2") got = QString::number(w->paginas().personalizar->RadioGroup2->itemIndex());
    else if (control == "RadioGroup3") got = QString::number(w->paginas().personalizar->RadioGroup3->itemIndex());
    else if (control == "RadioGroup4") got = QString::number(w->paginas().personalizar->RadioGroup4->itemIndex());
    else if (control == "toppersonaje") got = QString::number(w->voz->toppersonaje());
    else if (control == "tamanopersonaje") got = QString::number(w->voz->tamanopersonaje());
    else if (control == "Timer2") {
        const QTimer *t = w->cartero->findChild<QTimer *>(QStringLiteral("Timer2"));
        // -1 stands for a stopped timer, so a row expecting an interval fails when Automatico did
        // not start it.
        got = QString::number(t->isActive() ? t->interval() : -1);
    }
    QCOMPARE(got, loaded);

    // Saving writes the control, not the text that was read.
    w->guardaini();
    const QString saved = QString::fromUtf8(readFile(f.dataPath(QStringLiteral("brunavelo.ini"))));
    // Splitting on CRLF matches savedLine only as a complete line, so a value with extra text
    // before or after does not count; the whole file is printed on failure.
    QVERIFY2(saved.split(QStringLiteral("\r\n")).contains(savedLine), qPrintable(saved));
}

// Tamaño is read strictly: a word there throws ConversionError, whose message carries the
// offending text, and cargaini stops at that key, so keys read earlier are applied and later ones
// keep their defaults.
void TestSettings::badStrictNumberStopsLoading()
{
    FormFixture f;
    // Tamaño is read before Saludo: loading stops at it.
    writeFile(f.dataPath(QStringLiteral("brunavelo.ini")),
              "[Voz]\r\nTTS={X}\r\n[Aspecto]\r\nTama\xc3\xb1o=abc\r\n[Personal]\r\nSaludo=Nunca leido\r\n");
    TForm1 *w = f.make(false);
    try {
        w->cargaini();
        // Reached only when cargaini returns without throwing.
        QFAIL("a word where a number belongs must be an error");
    } catch (const ConversionError &e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("abc")));
    }
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{X}"));          // before the bad key
    QCOMPARE(w->paginas().personalizar->Edit9->text(), QStringLiteral("Hola Quilmo"));  // after it: untouched

    // Through start-up: reported once the event loop runs; the agenda does not
    // depend on the bad setting, so the tasks are loaded, sorted and saved;
    // the rest of start-up (the character, the greetings) is skipped.
    FormFixture g;
    // Velocidad is read strictly here because Activavelocidad=Si; the word rapido is the error
    // expected below.
    writeFile(g.dataPath(QStringLiteral("brunavelo.ini")), "[Voz]\r\nActivavelocidad=Si\r\nVelocidad=rapido\r\n");
    // Two task records of seven CRLF lines each; luego is dated one day after antes but stored
    // first, so sorting by date must swap them.
    const QByteArray tareas = "luego\r\n02/01/30\r\n  :  \r\n \r\n \r\nE\r\n------------------------\r\n"
                              "antes\r\n01/01/30\r\n  :  \r\n \r\n \r\nE\r\n------------------------\r\n";
    writeFile(g.dataPath(QStringLiteral("brunavelo.dat")), tareas);
    TForm1 *s = g.make(true);
    QVERIFY(g.errors.isEmpty());  // nothing shown before the event loop
    // QTRY_COMPARE runs the event loop until exactly one error has been reported or the timeout
    // passes.
    QTRY_COMPARE(g.errors.size(), 1);
    QVERIFY(g.errors.first().contains(QStringLiteral("rapido")));
    QVERIFY(!s->estado().arranquecompleto);
    QVERIFY(s->tareas().cargada());
    QVERIFY(!s->voz->personajecargado());
    QCOMPARE(s->tareas().size(), 2);
    const QByteArray guardado = readFile(g.dataPath(QStringLiteral("brunavelo.dat")));
    // After the sort antes comes first; the file's size is unchanged because only the order of the
    // records differs.
    QVERIFY(guardado.startsWith("antes\r\n01/01/30"));
    QCOMPARE(guardado.size(), tareas.size());
}

// Every setting is moved off its default, saved, copied to a second fixture and loaded there, so a
// key that is written but not read, or read under another name, shows up as a mismatch.
void TestSettings::roundTripOfEveryKey()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->cargaini();
    // Non-ASCII text in the name and, below, in the greetings checks that writing and reading
    // agree on the encoding.
    w->voz->ponernombrepersonaje(QStringLiteral("Búho"));
    w->findChild<QCheckBox *>(QStringLiteral("CheckBox9"))->setChecked(true);
    w->findChild<QLineEdit *>(QStringLiteral("Edit1"))->setText(QStringLiteral("25"));
    w->paginas().paginapersonaje->CheckBox3->setChecked(true);
    w->paginas().paginapersonaje->TrackBar3->setValue(210);
    w->paginas().paginapersonaje->CheckBox4->setChecked(true);
    w->paginas().paginapersonaje->TrackBar4->setValue(95);
    w->paginas().paginapersonaje->Edit6->setText(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    w->paginas().paginapersonaje->Edit7->setText(QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}"));
    w->paginas().paginapersonaje->RadioGroup1->setItemIndex(2);
    w->paginas().personalizar->TrackBar2->setValue(150);
    w->voz->ponertoppersonaje(321);
    // A negative position must come back as -12, so Left has to be read as a signed number.
    w->voz->ponerleftpersonaje(-12);
    w->paginas().personalizar->Edit11->setText(QStringLiteral("Íñigo"));
    w->paginas().personalizar->Edit9->setText(QStringLiteral("¡Buenos días, señor!"));
    w->paginas().personalizar->Edit10->setText(QStringLiteral("/tmp/hola mundo.wav"));
    w->paginas().personalizar->Edit12->setText(QStringLiteral("Hasta mañana"));
    w->paginas().personalizar->CheckBox8->setChecked(true);
    w->paginas().www->CheckBox5->setChecked(true);
    w->paginas().personalizar->RadioGroup4->setItemIndex(1);
    w->paginas().personalizar->RadioGroup2->setItemIndex(3);
    w->paginas().personalizar->CheckBox10->setChecked(false);
    w->paginas().personalizar->RadioGroup3->setItemIndex(1);
    w->paginas().personalizar->CheckBox12->setChecked(true);
    w->guardaini();

    const QByteArray bytes = readFile(f.dataPath(QStringLiteral("brunavelo.ini")));
    // FichDatos is written as the data file's full path in UTF-8, which differs per fixture.
    QVERIFY(bytes.contains("FichDatos=" + f.dataPath(QStringLiteral("brunavelo.dat")).toUtf8()));
    QVERIFY(bytes.contains("Avisos=Si\r\n"));
    QVERIFY(bytes.contains("Tama\xc3\xb1o=150\r\n"));
    // Section breaks are CRLF CRLF, which contains neither \n\n nor \r\r; either would mean a bare
    // line end slipped in.
    QVERIFY(!bytes.contains("\n\n") && !bytes.contains("\r\r"));

    FormFixture g;
    // QFile::copy does not overwrite, so this relies on g having no settings file yet.
    QFile::copy(f.dataPath(QStringLiteral("brunavelo.ini")), g.dataPath(QStringLiteral("brunavelo.ini")));
    TForm1 *r = g.make(false);
    r->cargaini();
    QCOMPARE(r->voz->nombrepersonaje(), QStringLiteral("Búho"));
    QVERIFY(r->findChild<QCheckBox *>(QStringLiteral("CheckBox9"))->isChecked());
    QCOMPARE(r->findChild<QLineEdit *>(QStringLiteral("Edit1"))->text(), QStringLiteral("25"));
    const QTimer *timer2 = r->cartero->findChild<QTimer *>(QStringLiteral("Timer2"));
    // 25 minutes in Edit1 become 25 * 60000 = 1500000 ms.
    QCOMPARE(timer2->interval(), 25 * 60000);
    QVERIFY(timer2->isActive());
    QVERIFY(r->paginas().paginapersonaje->CheckBox3->isChecked());
    QCOMPARE(r->paginas().paginapersonaje->Edit5->text(), QStringLiteral("210"));
    QVERIFY(r->paginas().paginapersonaje->CheckBox4->isChecked());
    QCOMPARE(r->paginas().paginapersonaje->Edit8->text(), QStringLiteral("95"));
    QCOMPARE(r->paginas().paginapersonaje->Edit6->text(), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    QCOMPARE(r->paginas().paginapersonaje->Edit7->text(), QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}"));
    QCOMPARE(r->paginas().paginapersonaje->RadioGroup1->itemIndex(), 2);
    QCOMPARE(r->voz->tamanopersonaje(), 150);
    QCOMPARE(r->voz->toppersonaje(), 321);
    QCOMPARE(r->voz->leftpersonaje(), -12);
    QCOMPARE(r->paginas().personalizar->Edit11->text(), QStringLiteral("Íñigo"));
    QCOMPARE(r->paginas().personalizar->Edit9->text(), QStringLiteral("¡Buenos días, señor!"));
    QCOMPARE(r->paginas().personalizar->Edit10->text(), QStringLiteral("/tmp/hola mundo.wav"));
    QCOMPARE(r->paginas().personalizar->Edit12->text(), QStringLiteral("Hasta mañana"));
    QVERIFY(r->paginas().personalizar->CheckBox8->isChecked());
    QVERIFY(r->paginas().www->CheckBox5->isChecked());
    QCOMPARE(r->paginas().personalizar->RadioGroup4->itemIndex(), 1);
    QCOMPARE(r->paginas().personalizar->RadioGroup2->itemIndex(), 3);
    QVERIFY(!r->paginas().personalizar->CheckBox10->isChecked());
    QCOMPARE(r->paginas().personalizar->RadioGroup3->itemIndex(), 1);
    QVERIFY(r->paginas().personalizar->CheckBox12->isChecked());
}

// The whole file a save writes, sections and keys in their order: a new
// folder's, and one that had a few keys of its own in another order.
void TestSettings::savedFileIsByteForByte()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->cargaini();
    w->guardaini();
    // The data path depends on the fixture's temporary folder, so the FichDatos line is built
    // rather than written out.
    const QByteArray fich = "FichDatos=" + f.dataPath(QStringLiteral("brunavelo.dat")).toUtf8() + "\r\n";
    // A fresh file lists the sections in a fixed order, each after two empty lines except the
    // first, with every key in its section's order.
    QCOMPARE(readFile(f.dataPath(QStringLiteral("brunavelo.ini"))),
             "[General]\r\nPersonaje=Merlin\r\n" + fich
                 + "\r\n\r\n[Correo]\r\nAutomatico=No\r\nCada=10\r\n"
                   "\r\n\r\n[Agenda]\r\nAvisos=Si\r\n"
                   "\r\n\r\n[Voz]\r\nActivavelocidad=No\r\nVelocidad=163\r\nActivaTono=No\r\nTono=150\r\n"
                   "TTS={2CE326E0-A935-11D1-B17B-0020AFED142E}\r\nSTT=\r\nModo=0\r\n"
                   "\r\n\r\n[Aspecto]\r\nTama\xc3\xb1o=100\r\nTop=100\r\nLeft=100\r\n"
                   "\r\n\r\n[Personal]\r\nNombre=\r\nSaludo=Hola Quilmo\r\nSonidoini=\r\nDespedida=Adios\r\n"
                   "Icontray=No\r\nModoPortapapeles=0\r\nFormatofecha=0\r\nBuenosdias=Si\r\nCuco=3\r\n"
                   "Ocultautomatico=No\r\n"
                   "\r\n\r\n[WWW]\r\nLecturautomatica=No\r\n"
                   "\r\n\r\n[Traductor]\r\nServidor=\r\n"
                   "\r\n\r\n[Sesion]\r\nArrancar=No\r\n");

    // The save keeps this file's sections first and its keys where they stand (Left before Tamaño
    // and Top, Cuco and Nombre heading Personal), adds missing keys after them, then appends
    // missing sections in the default order; Cuco is therefore not repeated at the end of
    // Personal.
    FormFixture g;
    writeFile(g.dataPath(QStringLiteral("brunavelo.ini")),
              "[Traductor]\r\nServidor=http://casa:8090/\r\n[Aspecto]\r\nLeft=7\r\n"
              "[Personal]\r\nCuco=1\r\nNombre=Ana\r\n");
    TForm1 *r = g.make(false);
    r->cargaini();
    r->guardaini();
    const QByteArray fichg = "FichDatos=" + g.dataPath(QStringLiteral("brunavelo.dat")).toUtf8() + "\r\n";
    QCOMPARE(readFile(g.dataPath(QStringLiteral("brunavelo.ini"))),
             "[Traductor]\r\nServidor=http://casa:8090/\r\n"
             "\r\n\r\n[Aspecto]\r\nLeft=7\r\nTama\xc3\xb1o=100\r\nTop=100\r\n"
             "\r\n\r\n[Personal]\r\nCuco=1\r\nNombre=Ana\r\nSaludo=Hola Quilmo\r\nSonidoini=\r\nDespedida=Adios\r\n"
             "Icontray=No\r\nModoPortapapeles=0\r\nFormatofecha=0\r\nBuenosdias=Si\r\nOcultautomatico=No\r\n"
             "\r\n\r\n[General]\r\nPersonaje=Merlin\r\n" + fichg
                 + "\r\n\r\n[Correo]\r\nAutomatico=No\r\nCada=10\r\n"
                   "\r\n\r\n[Agenda]\r\nAvisos=Si\r\n"
                   "\r\n\r\n[Voz]\r\nActivavelocidad=No\r\nVelocidad=163\r\nActivaTono=No\r\nTono=150\r\n"
                   "TTS={2CE326E0-A935-11D1-B17B-0020AFED142E}\r\nSTT=\r\nModo=0\r\n"
                   "\r\n\r\n[WWW]\r\nLecturautomatica=No\r\n"
                   "\r\n\r\n[Sesion]\r\nArrancar=No\r\n");
}

// Bytes that are not valid UTF-8 are read as Windows-1252, so the single-byte key still matches
// and the greeting and name come through whole.
void TestSettings::windows1252FileLoads()
{
    FormFixture f;
    // An older version's file: Windows-1252 bytes, "ñ" in a key and a value.
    writeFile(f.dataPath(QStringLiteral("brunavelo.ini")),
              "[Aspecto]\r\nTama\xf1o=120\r\n[Personal]\r\nSaludo=Hola se\xf1or\r\nNombre=Jos\xe9\r\n");
    TForm1 *w = f.make(false);
    w->cargaini();
    QCOMPARE(w->voz->tamanopersonaje(), 120);
    QCOMPARE(w->paginas().personalizar->Edit9->text(), QStringLiteral("Hola señor"));
    QCOMPARE(w->paginas().personalizar->Edit11->text(), QStringLiteral("José"));
    // Written back as UTF-8, one key each.
    w->guardaini();
    const QByteArray bytes = readFile(f.dataPath(QStringLiteral("brunavelo.ini")));
    QVERIFY(bytes.contains("Saludo=Hola se\xc3\xb1or\r\n"));
    // Exactly one Tamaño line: the old-encoding key is rewritten, not kept beside a new one.
    QCOMPARE(bytes.count("Tama\xc3\xb1o="), 1);
}

// The file has bare LF line ends and a section the program does not know.
void TestSettings::saveKeepsUnknownKeysAndWritesCrLf()
{
    FormFixture f;
    writeFile(f.dataPath(QStringLiteral("brunavelo.ini")), "[Extra]\nMio=42\n[Personal]\nSaludo=Hola\n");
    TForm1 *w = f.make(false);
    w->cargaini();
    // A line break inside a value must be flattened so the value cannot start a new line of its
    // own.
    w->paginas().personalizar->Edit9->setText(QStringLiteral("Dos\nlineas"));
    w->guardaini();
    const QByteArray bytes = readFile(f.dataPath(QStringLiteral("brunavelo.ini")));
    QVERIFY(bytes.contains("Mio=42\r\n"));
    QVERIFY(bytes.contains("Saludo=Dos lineas\r\n"));  // a value never spans lines
    // Each \n belongs to a \r\n, so every line, the unknown section's included, ends in CRLF.
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
}

void TestSettings::numberRules_data()
{
    // tolerantToInt returns its default, here -7, for any text it rejects; strictToInt throws
    // ConversionError for those same texts, and both accept surrounding blanks, a sign and a 0x or
    // 0X prefix.
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("strictOk");
    QTest::addColumn<int>("value");  // tolerant result with default -7
    QTest::newRow("plain") << "42" << true << 42;
    QTest::newRow("blanks") << " 42 " << true << 42;
    QTest::newRow("negative") << "-5" << true << -5;
    QTest::newRow("hex 0x") << "0x1F" << true << 31;
    QTest::newRow("hex 0X") << "0X10" << true << 16;
    QTest::newRow("empty") << "" << false << -7;
    QTest::newRow("word") << "abc" << false << -7;
    QTest::newRow("trailing junk") << "12a" << false << -7;
    QTest::newRow("decimal point") << "1.5" << false << -7;
    // 99999999999 exceeds the int range and is rejected instead of wrapping.
    QTest::newRow("too big") << "99999999999" << false << -7;
    // A digit from another script is rejected, though it is a digit.
    QTest::newRow("arabic digits") << QString::fromUtf8("\xd9\xa3") << false << -7;
}

void TestSettings::numberRules()
{
    QFETCH(QString, text);
    QFETCH(bool, strictOk);
    QFETCH(int, value);
    QCOMPARE(tolerantToInt(text, -7), value);
    bool threw = false;
    try {
        // For accepted rows the strict result must equal the tolerant one; for rejected rows the
        // throw skips this comparison.
        QCOMPARE(strictToInt(text), value);
    } catch (const ConversionError &) {
        threw = true;
    }
    // The throw must happen exactly on the rows not marked strictOk.
    QCOMPARE(threw, !strictOk);
}

// Label17's double-click and CheckBox12 act on the character only once one is loaded; before that,
// no agent call may be made.
void TestSettings::sizeSliderAndAutoHide()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    auto *etiqueta = w->controles().TabPersonalizar->findChild<QLabel *>(QStringLiteral("Label17"));
    QVERIFY(etiqueta);
    // Without a character neither acts.
    QTest::mouseDClick(etiqueta, Qt::LeftButton);
    w->paginas().personalizar->CheckBox12->setChecked(true);
    w->paginas().personalizar->CheckBox12->setChecked(false);
    QVERIFY(f.agent.calls.isEmpty());

    f.agent.CharactersLoad(QStringLiteral("Merlin"), QStringLiteral("x"));
    auto *c = f.agent.character(QStringLiteral("Merlin"));
    // originalHeight and originalWidth are the unscaled size that the slider percentage and the
    // double-click both work from.
    c->originalHeight = 125;
    c->originalWidth = 75;
    // The character and the loaded flag are both set before either control acts on it.
    w->voz->ponerpersonaje(c);
    w->voz->ponerpersonajecargado(true);
    // 125 * 0.9 = 112.5 -> 112 (halves to even), 75 * 0.9 = 67.5 -> 68
    w->paginas().personalizar->TrackBar2->setValue(90);
    QCOMPARE(c->height, 112);
    QCOMPARE(c->width, 68);
    // Double-click restores the unscaled size, also when already at 100.
    w->paginas().personalizar->TrackBar2->setValue(100);
    c->height = c->width = 1;
    QTest::mouseDClick(etiqueta, Qt::LeftButton);
    QCOMPARE(c->height, 125);
    QCOMPARE(c->width, 75);

    // CheckBox12 hides the character when checked and shows it again when cleared.
    c->visible = true;
    w->paginas().personalizar->CheckBox12->setChecked(true);
    QVERIFY(!c->visible);
    w->paginas().personalizar->CheckBox12->setChecked(false);
    QVERIFY(c->visible);
}

// QTEST_MAIN builds the application object and runs the slots; the moc include is needed because
// the Q_OBJECT class is defined in this .cpp.
QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
