// The microphone on a sound server of the test's own (PulseAudio with a null
// sink), with the running program on the real character service: "Escuchar
// ahora" where the only input is the sink's monitor, which is no microphone,
// and a microphone (a pipe source) that goes away while the character
// listens and comes back. The user is told aloud and in the character's
// balloon, and on standard error.
#include "character/service/listen/listener.h"
#include "character/service/windows.h"
#include "tests/service/nullsink.h"
#include "tests/support/pulsar.h"
#include "tests/support/ventanareal.h"

#include <QAudioDevice>
#include <QMediaDevices>
#include <QProcess>
#include <QtTest>

namespace {

const QString kReconoce = QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}");
const QString kSinMicrofono = QStringLiteral("No encuentro ningún micrófono.");

// Runs pactl; false when it fails. salida: what it printed.
bool pactl(const QStringList &argumentos, QString *salida = nullptr)
{
    QProcess p;
    p.start(QStringLiteral("pactl"), argumentos);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return false;
    if (salida)
        *salida = QString::fromUtf8(p.readAllStandardOutput()).trimmed();
    return true;
}

QString lista(const QString &que)
{
    QString l;
    pactl({QStringLiteral("list"), QStringLiteral("short"), que}, &l);
    return l;
}

// Recording streams open on the server now.
int grabando()
{
    return int(lista(QStringLiteral("source-outputs")).split(u'\n', Qt::SkipEmptyParts).size());
}

bool globo(const QString &texto)
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *b = qobject_cast<Balloon *>(w); b && b->isVisible() && b->text() == texto)
            return true;
    return false;
}

bool marca()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (w->objectName() == u"ListeningMark" && w->isVisible())
            return true;
    return false;
}

// The window on the real service and the shipped characters.
struct Programa : VentanaReal {
    QStringList dicho;   // what the character started saying, in order
    Programa() { s.record(QStringLiteral("salida.wav")); }
    bool mostrar(const QString &modo)
    {
        if (!mostrarconmodo(modo))
            return false;
        QObject::connect(s.character, &ServiceCharacter::speechStarted, s.character,
                         [this](const QString &t) { dicho << t; });
        return true;
    }
};

NullSink *sonido = nullptr;

}  // namespace

class TstMicrofono : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void escucharAhoraSinMicrofono();
    void microfonoQueSeVa();
};

void TstMicrofono::initTestCase()
{
    QVERIFY2(sonido && sonido->started(), "no PulseAudio server could be started (pulseaudio, pactl)");
    // The null sink's monitor is the server's only source.
    QVERIFY(lista(QStringLiteral("sources")).contains(u".monitor"));
    QVERIFY(QMediaDevices::defaultAudioInput().isNull());
}

void TstMicrofono::escucharAhoraSinMicrofono()
{
    Programa p;
    QVERIFY(p.mostrar(QString()));
    QTRY_VERIFY(p.s.character->Visible());
    QTest::ignoreMessage(QtWarningMsg, qPrintable(kSinMicrofono));
    QVERIFY(elegir(p.form.get(), "smEscuchar1"));
    QTRY_VERIFY2(p.dicho.contains(kSinMicrofono), qPrintable(p.dicho.join(u" / ")));
    QTRY_VERIFY(globo(kSinMicrofono));
    // It does not look as if it were waiting for a word.
    QVERIFY(!marca());
    QCOMPARE(grabando(), 0);
    QVERIFY2(p.errores.isEmpty(), qPrintable(p.errores.join(u'\n')));
}

void TstMicrofono::microfonoQueSeVa()
{
    // A microphone: a pipe source (the server makes its pipe, a new one each time).
    QTemporaryDir dir;
    auto cargar = [&dir](const QString &tubo) {
        return QStringList{QStringLiteral("load-module"), QStringLiteral("module-pipe-source"),
                           QStringLiteral("source_name=brunavelomic"), QStringLiteral("file=") + dir.filePath(tubo),
                           QStringLiteral("format=s16le"), QStringLiteral("rate=16000"), QStringLiteral("channels=1")};
    };
    QString modulo;
    QVERIFY(pactl(cargar(QStringLiteral("mic1")), &modulo));
    QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("brunavelomic")}));
    QTRY_VERIFY(!QMediaDevices::defaultAudioInput().isNull());

    Programa p;
    QVERIFY(p.mostrar(kReconoce));
    QTRY_VERIFY(p.s.service.listener() && p.s.service.listener()->listening());
    QTRY_COMPARE(grabando(), 1);
    QVERIFY(p.dicho.isEmpty());

    // Gone while it listens.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(kSinMicrofono));
    QVERIFY(pactl({QStringLiteral("unload-module"), modulo}));
    QTRY_VERIFY2_WITH_TIMEOUT(p.dicho.contains(kSinMicrofono), qPrintable(p.dicho.join(u" / ")), 15000);
    QTRY_VERIFY(globo(kSinMicrofono));
    QCOMPARE(grabando(), 0);
    QVERIFY(p.s.service.listener()->listening());

    // Back: it listens again, and nothing more is said.
    p.dicho.clear();
    QVERIFY(pactl(cargar(QStringLiteral("mic2")), &modulo));
    QVERIFY(pactl({QStringLiteral("set-default-source"), QStringLiteral("brunavelomic")}));
    QTRY_COMPARE_WITH_TIMEOUT(grabando(), 1, 15000);
    QVERIFY(p.s.service.listeningTrouble().isEmpty());
    QVERIFY2(p.dicho.isEmpty(), qPrintable(p.dicho.join(u" / ")));
    QVERIFY2(p.errores.isEmpty(), qPrintable(p.errores.join(u'\n')));
    pactl({QStringLiteral("unload-module"), modulo});
}

int main(int argc, char **argv)
{
    // A sound server of our own, never the user's: found by nothing else,
    // and none started on demand.
    QTemporaryDir privado;
    qunsetenv("PULSE_SERVER");
    qunsetenv("DISPLAY");
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(privado.path()));
    QFile conf(privado.filePath(QStringLiteral("client.conf")));
    if (conf.open(QIODevice::WriteOnly))
        conf.write("autospawn = no\n");
    conf.close();
    qputenv("PULSE_CLIENTCONFIG", QFile::encodeName(conf.fileName()));
    // The listening mode is kept in the user's settings: not the real ones.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(privado.path()));
    NullSink servidor;
    sonido = &servidor;
    QApplication app(argc, argv);
    TstMicrofono t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_microfono.moc"
