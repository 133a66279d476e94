// The running program hearing a command: the real character service is fed
// a recording instead of the microphone, and the main window obeys it.
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/paginapersonaje.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/listener.h"
#include "character/service/sheets.h"
#include "phrases/core/frases.h"
#include "tests/service/servicefixture.h"
#include "tests/support/pulsar.h"
#include "tests/support/ventanareal.h"
#include "tests/listen/espanol.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QtTest>

namespace {

const QString kReconoce = QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}");

// The window on the real service and the shipped characters, its clock at 10:00.
struct Programa : VentanaReal {
    QStringList dicho;   // what the character started saying, in order
    bool escuchabaHablando = false;   // the listening was not paused while it spoke
    static inline const QDateTime ahora{QDate(2026, 12, 15), QTime(10, 0)};
    // relojReal: the program's clock is the real one (times between words matter).
    explicit Programa(bool relojReal = false)
        : VentanaReal([relojReal](Form1Options &o) {
              if (!relojReal)
                  o.reloj = [] { return ahora; };
          })
    {
        s.record(QStringLiteral("salida.wav"));
    }
    // "&Mostrar" with the recognition mode in Edit7; false when it failed.
    bool mostrar(const QString &modo)
    {
        if (!mostrarconmodo(modo))
            return false;
        QObject::connect(s.character, &ServiceCharacter::speechStarted, s.character, [this](const QString &t) {
            dicho << t;
            if (s.service.listener() && !s.service.listener()->paused())
                escuchabaHablando = true;
        });
        return true;
    }
    // A word said by espeak-ng, written by the corpus tool (a process of its
    // own: espeak-ng is one global state, and the service has its own).
    QString grabar(const QString &texto)
    {
        const QString path = s.tmp.filePath(texto + QStringLiteral(".wav"));
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/listen_corpus"),
                {QStringLiteral("say"), texto, QStringLiteral("en-us"), path});
        return p.waitForFinished(30000) && p.exitCode() == 0 ? path : QString();
    }
    // The word said twice, the second time starting segundos after the first.
    QString grabarDosVeces(const QString &texto, double segundos)
    {
        const QString path = s.tmp.filePath(texto + QStringLiteral("-dos.wav"));
        QProcess p;
        p.start(QCoreApplication::applicationDirPath() + QStringLiteral("/listen_corpus"),
                {QStringLiteral("twice"), texto, QStringLiteral("en-us"), QString::number(segundos), path});
        return p.waitForFinished(30000) && p.exitCode() == 0 ? path : QString();
    }
};

// Waits for the character to tell the time and returns what it said just
// before: what it heard. Empty when it never told the time.
QString oidoAntesDeLaHora(const Programa &p)
{
    const QString laHora = frases::frasetiempo(p.ahora.time());
    // A guard against hanging only: under the sanitizers, on a busy
    // machine, hearing the word and answering took almost two minutes.
    if (!QTest::qWaitFor([&] { return p.dicho.contains(laHora); }, 300000))
        return QString();
    const int i = int(p.dicho.indexOf(laHora));
    return i >= 1 ? p.dicho.at(i - 1) : QStringLiteral("(nada antes de la hora)");
}

}  // namespace

class TstEscuchaPrograma : public QObject {
    Q_OBJECT
private slots:
    void horaDiceLaHora();
    void sinModoNoEscucha();
    void sinMicrofono();
    void escucharAhora_data();
    void escucharAhora();
    void conTeclaNoOyeSinTecla();
    void hojaEligeLaTecla();
    void adiosDosVecesTermina_data();
    void adiosDosVecesTermina();
};

void TstEscuchaPrograma::adiosDosVecesTermina_data()
{
    QTest::addColumn<double>("segundos");   // from the start of the first "Goodbye" to the second's
    QTest::newRow("3.4 s apart") << 3.4;
    QTest::newRow("5.5 s apart") << 5.5;
}

void TstEscuchaPrograma::adiosDosVecesTermina()
{
    // "Goodbye" said twice by a user on a clock of their own: the recording
    // goes on while the character speaks, as a microphone does, and the
    // program's clock is the real one. The first asks "¿Quieres que me
    // vaya?" (and nothing else, so that the character is soon listening
    // again); the second, within the question's five seconds, ends the program.
    QFETCH(double, segundos);
    Programa p(true);
    const QString adios = p.grabarDosVeces(QStringLiteral("Goodbye"), segundos);
    QVERIFY(!adios.isEmpty());
    QVERIFY(p.mostrar(kReconoce));
    QTRY_VERIFY(p.s.service.listener() && p.s.service.listener()->listening());
    QTRY_VERIFY(p.s.character->Visible());
    // The user speaks once the program listens: its model loaded and its grammars built.
    QTRY_VERIFY_WITH_TIMEOUT(p.s.service.listener()->decoderReady(), 60000);
    QSignalSpy fin(p.form.get(), &TForm1::terminado);
    QElapsedTimer reloj;
    qint64 preguntada = -1, dichaEn = -1;
    QObject::connect(p.s.character, &ServiceCharacter::speechStarted, p.s.character, [&](const QString &t) {
        if (t == QStringLiteral("¿Quieres que me vaya?") && preguntada < 0)
            preguntada = reloj.elapsed();
    });
    QObject::connect(p.s.character, &AgentCharacter::SpeechFinished, p.s.character, [&](const QString &t) {
        if (t == QStringLiteral("¿Quieres que me vaya?") && dichaEn < 0)
            dichaEn = reloj.elapsed();
    });
    QStringList oidos;   // each command heard, and when
    QObject::connect(&p.s.service, &Agent::Command, p.form.get(), [&](const AgentUserInput &i) {
        oidos << QStringLiteral("%1 %2 at %3 ms").arg(i.Voice).arg(i.Confidence).arg(reloj.elapsed());
    });
    QObject::connect(p.s.service.listener(), &listen::Listener::hearing, p.form.get(), [&](bool on) {
        oidos << QStringLiteral("%1 at %2 ms (%3 s of the file)")
                     .arg(on ? u"speech" : u"quiet")
                     .arg(reloj.elapsed())
                     .arg(double(p.s.service.listener()->inputPosition()) / listen::kRate, 0, 'f', 2);
    });
    p.s.service.listener()->setInputFileLive(true);
    p.s.service.setAudioInputFile(adios);   // the file's clock starts once it is read
    reloj.start();
    const bool termino = QTest::qWaitFor([&] { return fin.count() > 0; }, 30000);
    qInfo("question started %lld ms and ended %lld ms into the recording; ended the program after %lld ms; said: %s; heard: %s",
          preguntada, dichaEn, termino ? reloj.elapsed() : -1, qPrintable(p.dicho.join(u" / ")),
          qPrintable(oidos.join(u", ")));
    QVERIFY2(p.dicho.contains(QStringLiteral("¿Quieres que me vaya?")), qPrintable(p.dicho.join(u" / ")));
    QVERIFY2(termino, qPrintable(p.dicho.join(u" / ")));
    QCOMPARE(p.dicho.count(QStringLiteral("¿Quieres que me vaya?")), 1);
    QVERIFY(!p.escuchabaHablando);
}

void TstEscuchaPrograma::hojaEligeLaTecla()
{
    // The audio window sets the listening mode and key, kept between runs;
    // a key name the settings file should not hold is not used.
    {
        CharacterService service;
        service.setListenWhileKeyHeld(false);
        QWidget *hoja = makeAudioSheet(&service);
        auto *siempre = hoja->findChild<QRadioButton *>(QStringLiteral("EscucharSiempre"));
        auto *conTecla = hoja->findChild<QRadioButton *>(QStringLiteral("EscucharConTecla"));
        auto *tecla = hoja->findChild<QComboBox *>(QStringLiteral("TeclaEscucha"));
        auto *aviso = hoja->findChild<QLabel *>(QStringLiteral("TeclaAviso"));
        QVERIFY(siempre && conTecla && tecla && aviso);
        QVERIFY(siempre->isChecked());
        QVERIFY(!tecla->isEnabled());
        QCOMPARE(tecla->currentData().toString(), QStringLiteral("Scroll_Lock"));
        QVERIFY(!tecla->accessibleName().isEmpty() && !conTecla->accessibleName().isEmpty());
        conTecla->click();
        QVERIFY(service.listenWhileKeyHeld());
        QVERIFY(tecla->isEnabled());
        tecla->setCurrentIndex(tecla->findData(QStringLiteral("F9")));
        QCOMPARE(service.listeningKey(), QStringLiteral("F9"));
        if (QGuiApplication::platformName() == u"offscreen")   // no X11: the window says so
            QVERIFY(!aviso->text().isEmpty());
        delete hoja;
    }
    {
        CharacterService again;
        QVERIFY(again.listenWhileKeyHeld());
        QCOMPARE(again.listeningKey(), QStringLiteral("F9"));
    }
    {
        QSettings s(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("brunavelo"),
                    QStringLiteral("personajes"));
        s.setValue(QStringLiteral("audio/tecla"), QStringLiteral("Control_L; rm"));
        s.setValue(QStringLiteral("audio/escucha"), QStringLiteral("quizá"));
    }
    CharacterService odd;
    QVERIFY(!odd.listenWhileKeyHeld());
    QCOMPARE(odd.listeningKey(), QStringLiteral("Scroll_Lock"));
    odd.setListeningKey(QStringLiteral("Return"));   // not one offered
    QCOMPARE(odd.listeningKey(), QStringLiteral("Scroll_Lock"));
}

void TstEscuchaPrograma::escucharAhora_data()
{
    QTest::addColumn<QString>("modo");   // the recognition mode shown with
    QTest::newRow("sin escucha") << QString();
    QTest::newRow("escuchando") << kReconoce;
}

void TstEscuchaPrograma::escucharAhora()
{
    // The tray's "Escuchar ahora": one utterance heard and obeyed, even when
    // the character is not listening, and the mark shows while it waits.
    QFETCH(QString, modo);
    Programa p;
    const QString hora = p.grabar(QStringLiteral("Hour"));
    QVERIFY(!hora.isEmpty());
    QVERIFY(p.mostrar(modo));
    if (!modo.isEmpty())
        QTRY_VERIFY(p.s.service.listener() && p.s.service.listener()->listening());
    QTRY_VERIFY(p.s.character->Visible());
    p.s.service.setAudioInputFile(hora);
    QVERIFY(elegir(p.form.get(), "smEscuchar1"));
    auto marca = [] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"ListeningMark" && w->isVisible())
                return true;
        return false;
    };
    QVERIFY(marca());
    const QString oido = oidoAntesDeLaHora(p);
    QVERIFY2(oido.startsWith(QStringLiteral("Creo que has dicho Hour Certeza ")), qPrintable(oido));
    // Heard once, answered once, even while it also listens.
    QTest::qWait(1500);
    QCOMPARE(p.dicho.count(frases::frasetiempo(p.ahora.time())), 1);
    QVERIFY(!marca());
    QVERIFY2(p.errores.isEmpty(), qPrintable(p.errores.join(u'\n')));
}

void TstEscuchaPrograma::conTeclaNoOyeSinTecla()
{
    // Listening only while the key is held: a command said without it is
    // not obeyed, and "Escuchar ahora" still hears one.
    Programa p;
    const QString hora = p.grabar(QStringLiteral("Hour"));
    QVERIFY(!hora.isEmpty());
    p.s.service.setListenWhileKeyHeld(true);
    QVERIFY(p.mostrar(kReconoce));
    QTRY_VERIFY(p.s.service.listener() && p.s.service.listener()->listening());
    QVERIFY(p.s.service.listener()->keyMode());
    if (QGuiApplication::platformName() == u"offscreen")   // no X11 to take the key from
        QVERIFY(!p.s.service.listeningKeyTrouble().isEmpty());
    p.s.service.setAudioInputFile(hora);
    const listen::Sound grabado = listen::readWav(hora);
    QVERIFY(grabado.rate > 0);
    const size_t todo = grabado.samples.size() * size_t(listen::kRate) / size_t(grabado.rate);
    QTRY_VERIFY_WITH_TIMEOUT(p.s.service.listener()->inputPosition() + listen::kRate / 50 >= todo, 60000);
    QTest::qWait(5000);   // a decision, had one been asked for, is back by now
    QVERIFY2(p.dicho.isEmpty(), qPrintable(p.dicho.join(u" / ")));

    p.s.service.setAudioInputFile(hora);
    p.s.service.ListenOnce();
    const QString oido = oidoAntesDeLaHora(p);
    QVERIFY2(oido.startsWith(QStringLiteral("Creo que has dicho Hour Certeza ")), qPrintable(oido));
    QVERIFY2(p.errores.isEmpty(), qPrintable(p.errores.join(u'\n')));
}

void TstEscuchaPrograma::horaDiceLaHora()
{
    Programa p;
    const QString hora = p.grabar(QStringLiteral("Hour"));
    QVERIFY(!hora.isEmpty());
    p.s.service.setAudioInputFile(hora);
    QVERIFY(p.mostrar(kReconoce));
    QCOMPARE(p.s.character->SRModeID(), kReconoce);
    QCOMPARE(p.s.character->LanguageID(), 1033);

    // The mark shows on the character while it hears the word.
    bool marca = false;
    QTimer mira;
    QObject::connect(&mira, &QTimer::timeout, &mira, [&marca] {
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->objectName() == u"ListeningMark" && w->isVisible())
                marca = true;
    });
    mira.start(10);
    const QString oido = oidoAntesDeLaHora(p);
    QVERIFY(marca);
    QVERIFY(!p.escuchabaHablando);
    // First what it heard, with a confidence it acts on, then the time.
    QVERIFY2(oido.startsWith(QStringLiteral("Creo que has dicho Hour Certeza ")), qPrintable(oido));
    QVERIFY(oido.section(u' ', -1).toInt() > -90);
    QVERIFY2(p.errores.isEmpty(), qPrintable(p.errores.join(u'\n')));
}

void TstEscuchaPrograma::sinModoNoEscucha()
{
    // No recognition mode: Spanish, and nothing listens.
    Programa p;
    p.s.service.setAudioInputFile(p.grabar(QStringLiteral("Hour")));
    QVERIFY(p.mostrar(QString()));
    QCOMPARE(p.s.character->LanguageID(), 3082);
    QTest::qWait(50);
    QVERIFY(!p.s.service.listener() || !p.s.service.listener()->listening());
    // Choosing the mode starts listening; choosing none stops it again.
    QComboBox *c = p.form->paginas().paginapersonaje->ComboBox3;
    auto elegir = [c](int i) {   // as the keyboard chooses on a closed box
        c->setFocus();
        while (c->currentIndex() < i)
            QTest::keyClick(c, Qt::Key_Down);
        while (c->currentIndex() > i)
            QTest::keyClick(c, Qt::Key_Up);
    };
    elegir(1);
    QTRY_VERIFY(p.s.service.listener() && p.s.service.listener()->listening());
    elegir(0);
    QTRY_VERIFY(!p.s.service.listener()->listening());
    // A mode the service does not have is refused.
    QVERIFY_THROWS_EXCEPTION(AgentError, p.s.character->setSRModeID(QStringLiteral("{00000000-0000-0000-0000-000000000000}")));
}

void TstEscuchaPrograma::sinMicrofono()
{
    // No sound server here (see main): listening is unavailable, the audio
    // settings say so, and the test button answers instead of hanging.
    Programa p;
    QVERIFY(p.mostrar(kReconoce));
    QVERIFY(!p.s.service.listeningTrouble().isEmpty());
    QVERIFY(pulsar(p.form->controles().TabPersonaje, "Button26"));
    QWidget *hoja = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"AudioSettings")
            hoja = w;
    QVERIFY(hoja);
    auto *resultado = hoja->findChild<QLabel *>(QStringLiteral("RecognitionResult"));
    QVERIFY(resultado);
    QVERIFY2(resultado->text().contains(QStringLiteral("micrófono")), qPrintable(resultado->text()));
    resultado->clear();
    auto *probar = hoja->findChild<QPushButton *>(QStringLiteral("TestRecognition"));
    QVERIFY(probar);
    probar->click();
    QTRY_VERIFY(resultado->text().contains(QStringLiteral("micrófono")));
    hoja->close();
    // The tray's "Escuchar ahora" is answered too, aloud.
    QVERIFY(elegir(p.form.get(), "smEscuchar1"));
    QTRY_VERIFY2(p.dicho.contains(QStringLiteral("No encuentro ningún micrófono.")), qPrintable(p.dicho.join(u" / ")));
}

int main(int argc, char **argv)
{
    // No sound server: the microphone is missing unless a test feeds a file.
    qputenv("PULSE_SERVER", "unix:/nonexistent/brunavelo-test");
    // The listening mode is kept in the user's settings: not the real ones.
    QTemporaryDir config;
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    espanol::comoUnUsuarioEspanol();
    QApplication app(argc, argv);
    TstEscuchaPrograma t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_escuchaprograma.moc"
