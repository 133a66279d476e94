// Speech through the real character service, its sound written to files:
// what Hablar hands over is what the voice does.
#include "app/paginapersonalizar.h"
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/paginapersonaje.h"
#include "tests/support/pulsar.h"
#include "kit/controls.h"
#include "tests/support/ventanareal.h"

#include <QCheckBox>
#include <QSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QListWidget>
#include <QtTest>

#include <cmath>

// Drives the main window against the real character service through VentanaReal. Its member s
// records speech to files and waits for the service to go idle. Every slot ends by checking that
// no error was reported.
class TstHablarReal : public QObject {
    Q_OBJECT
private slots:
    void velocidadCambiaLaDuracion();
    void vocesInstaladas();
    void tamanoLugarYOcultar();
    void ratonSobreElPersonaje();
    void vozSinPersonaje();
};

void TstHablarReal::velocidadCambiaLaDuracion()
{
    VentanaReal v;
    TForm1 *w = v.form.get();
    QVERIFY(v.mostrar());
    QVERIFY(v.s.waitIdle());
    const QString frase = QStringLiteral("Mañana a las diez tienes cita con el dentista en la calle mayor.");
    w->paginas().paginapersonaje->CheckBox3->setChecked(true);

    w->paginas().paginapersonaje->Edit5->setText(QStringLiteral("100"));
    const QString lenta = v.s.record(QStringLiteral("lenta.wav"));
    w->voz->Hablar(frase);
    // Waiting for idle between phrases keeps each recording to its own phrase.
    QVERIFY(v.s.waitIdle());

    w->paginas().paginapersonaje->Edit5->setText(QStringLiteral("250"));
    const QString rapida = v.s.record(QStringLiteral("rapida.wav"));
    w->voz->Hablar(frase);
    QVERIFY(v.s.waitIdle());
    // Hands the service an empty output path once both phrases are recorded, before the clips are
    // measured.
    v.s.service.setAudioOutputFile(QString());

    const int msLenta = readWavClip(lenta)->durationMs();
    const int msRapida = readWavClip(rapida)->durationMs();
    qInfo("La misma frase: %d ms a 100 palabras por minuto, %d ms a 250", msLenta, msRapida);
    // A fast clip of 500 ms or less is taken as missing or cut short.
    QVERIFY2(msRapida > 500, qPrintable(QString::number(msRapida)));
    // The two rates differ by 250/100 = 2.5. Requiring only 1.8 leaves room for pauses that do not
    // scale: for example, 2000 ms at 250 needs more than 3600 ms at 100.
    QVERIFY2(msLenta > 1.8 * msRapida, qPrintable(QStringLiteral("%1 ms a 100, %2 ms a 250")
                                                       .arg(msLenta).arg(msRapida)));
    QVERIFY(v.errores.isEmpty());
}

void TstHablarReal::vocesInstaladas()
{
    VentanaReal v;
    TForm1 *w = v.form.get();
    QVERIFY(v.mostrar());
    // Button49 replaces the preset list with the service's voices and selects none of them.
    QVERIFY(pulsar(w, "Button49"));
    QVERIFY(w->paginas().paginapersonaje->ComboBox2->count() > 10);
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->currentIndex(), -1);
    const QList<TtsModeInfo> modos = v.s.service.TtsModes();
    int espanol = -1;
    for (int i = 0; i < modos.size(); ++i)
        if (modos[i].languageId == 3082) {
            espanol = i;
            break;
        }
    QVERIFY(espanol >= 0);
    // Using one index for both the box and the service list checks that the box keeps the
    // service's order.
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->itemText(espanol), modos[espanol].modeName);
    // The voices listed under Spanish names, as the user reads the list.
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->itemText(espanol), QStringLiteral("Español (España)"));
    // An English voice is listed under a Spanish name, and its English name does not appear.
    QVERIFY(w->paginas().paginapersonaje->ComboBox2->findText(QStringLiteral("Inglés (Estados Unidos)")) >= 0);
    QCOMPARE(w->paginas().paginapersonaje->ComboBox2->findText(QStringLiteral("English (America)")), -1);
    // The character's animations too: every one of a shipped character has a Spanish caption.
    QListWidget *animaciones = w->paginas().paginapersonaje->ListBox1;
    QVERIFY(animaciones->count() > 10);
    // Each item's text must differ from the name kept under Qt::UserRole, which is the name that
    // gets played. An untranslated caption fails with its text shown.
    for (int i = 0; i < animaciones->count(); ++i)
        QVERIFY2(animaciones->item(i)->text() != animaciones->item(i)->data(Qt::UserRole).toString(),
                 qPrintable(animaciones->item(i)->text()));

    // Choosing a voice puts its mode ID, upper-cased, in Edit6 and gives the same ID to the loaded
    // character.
    w->paginas().paginapersonaje->ComboBox2->setCurrentIndex(espanol);
    QCOMPARE(w->paginas().paginapersonaje->Edit6->text(), modos[espanol].modeId.toUpper());
    QCOMPARE(w->voz->personaje()->TTSModeID(), w->paginas().paginapersonaje->Edit6->text());
    const QStringList lineas = w->paginas().paginapersonaje->Memo4->toPlainText().split('\n');
    // At least nine lines are expected, since the age line is left out for ages that have no word.
    QVERIFY(lineas.size() >= 9);
    QCOMPARE(lineas[0], QStringLiteral("Nombre      : ") + modos[espanol].modeName);
    QCOMPARE(lineas[4], QStringLiteral("Mode ID     : ") + w->paginas().paginapersonaje->Edit6->text());
    QVERIFY(v.errores.isEmpty());
}

void TstHablarReal::tamanoLugarYOcultar()
{
    VentanaReal v;
    TForm1 *w = v.form.get();
    // Place and size are set before the character is shown, so showing applies them. The size is a
    // percentage of the original.
    w->voz->ponertoppersonaje(150);
    w->voz->ponerleftpersonaje(210);
    w->voz->ponertamanopersonaje(50);
    ServiceCharacter *c = v.mostrar();
    QVERIFY(c);
    QCOMPARE(c->Top(), 150);
    QCOMPARE(c->Left(), 210);
    // At 50 percent, a height of 129 gives 64.5, which std::nearbyint rounds to 64 under the
    // default rounding mode.
    QCOMPARE(c->Height(), int(std::nearbyint(c->OriginalHeight() * 0.5)));
    QCOMPARE(c->Width(), int(std::nearbyint(c->OriginalWidth() * 0.5)));
    QVERIFY(v.s.waitIdle());
    QVERIFY(c->Visible());

    // Double-clicking the size label brings the original size back.
    w->paginas().personalizar->Label17DblClick();
    QCOMPARE(c->Height(), c->OriginalHeight());
    QCOMPARE(c->Width(), c->OriginalWidth());

    // The auto-hide box hides the character at once and shows it again.
    w->paginas().personalizar->CheckBox12->setChecked(true);
    QVERIFY(v.s.waitIdle());
    QVERIFY(!c->Visible());
    w->paginas().personalizar->CheckBox12->setChecked(false);
    QVERIFY(v.s.waitIdle());
    QVERIFY(c->Visible());
    QVERIFY(v.errores.isEmpty());
}

void TstHablarReal::ratonSobreElPersonaje()
{
    VentanaReal v;
    TForm1 *w = v.form.get();
    ServiceCharacter *c = v.mostrar();
    QVERIFY(c);
    QVERIFY(v.s.waitIdle());

    // A left click silences a long speech at once.
    w->voz->Hablar(QStringLiteral("Esta es una frase bastante larga que nadie quiere oir entera, de verdad."));
    // Waits until speech has actually started, so the clicks below meet a busy character.
    QTRY_VERIFY(c->busy());
    // A click with button 2 leaves the speech running; only button 1 stops it.
    c->raiseClick(2, Qt::NoModifier, QPoint(120, 120));
    QVERIFY(c->busy());
    c->raiseClick(1, Qt::NoModifier, QPoint(120, 120));
    QVERIFY(!c->busy());

    // A drag with the left button says one of the five answers.
    QSignalSpy dicho(c, &ServiceCharacter::speechStarted);
    // A drag with button 2 says nothing, so the character is not busy afterwards.
    c->raiseDragComplete(2, Qt::NoModifier, QPoint(300, 300));
    QVERIFY(!c->busy());
    c->raiseDragComplete(1, Qt::NoModifier, QPoint(300, 300));
    QTRY_COMPARE(dicho.size(), 1);
    const QStringList respuestas{"Si aquí, mucho mejor!", "aqui mejor", "si te molesto lo dices",
                                 "si quieres puedes ocultarme",
                                 "si me mueves con botón derecho, no diré nada"};
    // The spoken text is trimmed, since an answer may carry blanks, as "aqui mejor " does in the
    // list handed to the service.
    QVERIFY2(respuestas.contains(dicho.at(0).at(0).toString().trimmed()), qPrintable(dicho.at(0).at(0).toString()));
    // Stops the answer so it does not run on into the double-click step.
    c->StopAll();

    // A double click brings the main window up.
    w->hide();
    // A double click with button 1 shows the hidden main window again.
    c->raiseDblClick(1, Qt::NoModifier, QPoint(120, 120));
    QVERIFY(w->isVisible());
    QVERIFY(v.errores.isEmpty());
}

void TstHablarReal::vozSinPersonaje()
{
    // No character could be loaded: an alarm is still heard, with the voice alone.
    VentanaReal v;
    TForm1 *w = v.form.get();
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("NoExiste"));
    // Loading a name that has no character throws AgentError and leaves no character loaded.
    QVERIFY_THROWS_EXCEPTION(AgentError, w->paginas().paginapersonaje->Button1Click());
    QVERIFY(!w->voz->personajecargado());
    const QString sola = v.s.record(QStringLiteral("sola.wav"));
    w->voz->Hablar(QStringLiteral("Aviso, tienes cita con el dentista."));
    // Polls the file for up to 15 s until more than a second of sound is in it, because the speech
    // keeps going after Hablar returns.
    QTRY_VERIFY_WITH_TIMEOUT(readWavClip(sola)->durationMs() > 1000, 15000);
    // Animation and thinking without a character must pass without an error report.
    w->voz->anima(QStringLiteral("Greet"));
    w->voz->pensar(QStringLiteral("Pensando"));
    QVERIFY(v.errores.isEmpty());
}

// A full application is needed here, since the main window is shown.
QTEST_MAIN(TstHablarReal)
#include "tst_hablarreal.moc"
