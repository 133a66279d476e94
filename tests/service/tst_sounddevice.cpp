// Speech through a real sound stream (a PulseAudio null sink): it plays,
// ends, and stops when told.
#include "servicefixture.h"
#include "nullsink.h"

#include <QThread>

class TestSoundDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void speechPlaysThroughTheDevice();
    void stopAllSilencesTheDevice();
    void quietStreamIsClosedAndOpenedAgain();
    void soundStaysWholeAfterManyStops();
    void soundStartsBeforeTheWindowsWork_data();
    void soundStartsBeforeTheWindowsWork();

private:
    std::unique_ptr<NullSink> sink_;
    MonitorTap monitor_;
};

void TestSoundDevice::initTestCase()
{
    // PulseAudio comes with the project's packages: without it this fails.
    sink_ = std::make_unique<NullSink>();
    QVERIFY2(sink_->started(), "no PulseAudio server could be started (pulseaudio, pactl)");
    QVERIFY2(monitor_.start(), "parec could not record the sink's monitor");
}

void TestSoundDevice::speechPlaysThroughTheDevice()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QSignalSpy mouth(c, &ServiceCharacter::mouthMoved);
    bool onDevice = false;
    connect(c, &ServiceCharacter::mouthMoved, c, [&] { onDevice |= c->player().usedDevice(); });
    for (int i = 0; i < 2; ++i) {  // the stream stays open between sentences
        c->Speak(QStringLiteral("Son las diez."));
        QVERIFY(f.waitIdle(15000));
    }
    QVERIFY(onDevice);
    QVERIFY(mouth.size() > 4);
    QCOMPARE(c->mouthShape(), 0);
}

void TestSoundDevice::stopAllSilencesTheDevice()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    c->Speak(QStringLiteral("Esta frase es larga y se corta por la mitad antes de que termine de decirse."));
    QTRY_VERIFY(c->player().firstOutputNs() > 0);
    c->StopAll();
    QVERIFY(!c->busy());
    QVERIFY(!c->player().playing());
    c->Speak(QStringLiteral("Sigo aquí."));
    QVERIFY(f.waitIdle(15000));
}

void TestSoundDevice::quietStreamIsClosedAndOpenedAgain()
{
    // A silent stream left open costs CPU all day: after a quiet spell it is
    // closed, and the next sentence opens one and is heard whole.
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    c->Speak(QStringLiteral("Uno."));
    QVERIFY(f.waitIdle(15000));
    QVERIFY(c->player().usedDevice());
    QVERIFY(c->player().streamOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!c->player().streamOpen(), ClipPlayer::kQuietMs + 5000);
    QSignalSpy mouth(c, &ServiceCharacter::mouthMoved);
    const qint64 before = c->player().firstOutputNs();
    const qint64 asked = MonitorTap::now();
    c->Speak(QStringLiteral("Son las diez y cuarto."));
    QVERIFY(c->player().streamOpen());
    QVERIFY2(monitor_.firstSoundAfter(asked, 5000) > 0, "nothing was heard");
    QVERIFY(f.waitIdle(15000));
    QVERIFY(c->player().firstOutputNs() > before);
    QVERIFY(c->player().usedDevice());
    QVERIFY(mouth.size() > 4);
    // A stop leaves the stream open, and it is closed again after the silence.
    c->Speak(QStringLiteral("Esta frase se corta antes de terminar de decirse, porque la paro."));
    QTRY_VERIFY(c->player().firstOutputNs() > 0 && c->player().playing());
    c->StopAll();
    QVERIFY(c->player().streamOpen());
    QTRY_VERIFY_WITH_TIMEOUT(!c->player().streamOpen(), ClipPlayer::kQuietMs + 5000);
}

void TestSoundDevice::soundStaysWholeAfterManyStops()
{
    // Every stop starts the stream afresh; the buffer it gets must not
    // dwindle, or speech comes in bursts with gaps and takes far longer.
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    const QString text = QStringLiteral("uno dos tres");
    auto say = [&] {
        const qint64 from = MonitorTap::now();
        c->Speak(text);
        f.waitIdle(30000);
        QTest::qWait(300);
        return heardSpeech(monitor_.samplesSince(from));
    };
    const HeardSpeech fresh = say();
    QVERIFY2(fresh.ms > 300, qPrintable(fresh.describe()));
    for (int i = 0; i < 12; ++i) {
        c->Speak(QStringLiteral("Esta frase se corta antes de terminar."));
        QTRY_VERIFY(c->player().firstOutputNs() > 0 && c->player().playing());
        c->StopAll();
        if (i % 3 == 0) {
            c->Speak(QStringLiteral("Sí."));
            QVERIFY(f.waitIdle(15000));
        }
    }
    const HeardSpeech later = say();
    const QString both = QStringLiteral("fresh %1; after the stops %2").arg(fresh.describe(), later.describe());
    QVERIFY2(std::abs(later.ms - fresh.ms) <= fresh.ms / 10, qPrintable(both));
    QVERIFY2(later.gapsMs.size() <= fresh.gapsMs.size(), qPrintable(both));
}

void TestSoundDevice::soundStartsBeforeTheWindowsWork_data()
{
    QTest::addColumn<bool>("afterQuiet");
    QTest::newRow("first sentence") << false;
    QTest::newRow("stream opened again after a quiet spell") << true;
}

void TestSoundDevice::soundStartsBeforeTheWindowsWork()
{
    // What the window does for a sentence (the balloon, the animation; slow
    // the first time on a real desktop) must not hold the sound back: it is
    // heard while the event loop is still busy.
    QFETCH(bool, afterQuiet);
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QVERIFY(f.waitIdle(15000));
    if (afterQuiet) {
        c->Speak(QStringLiteral("Uno."));
        QVERIFY(f.waitIdle(15000));
        QTRY_VERIFY_WITH_TIMEOUT(!c->player().streamOpen(), ClipPlayer::kQuietMs + 5000);
    }
    qint64 busyUntil = 0;
    connect(c, &ServiceCharacter::speechStarted, c, [&] {
        QThread::msleep(800);
        busyUntil = MonitorTap::now();
    });
    const qint64 asked = MonitorTap::now();
    c->Speak(QStringLiteral("Son las diez y cuarto."));
    QVERIFY(busyUntil > 0);
    const qint64 heard = monitor_.firstSoundAfter(asked, 5000);
    QVERIFY2(heard > 0, "nothing was heard");
    QVERIFY2(heard < busyUntil, qPrintable(QStringLiteral("heard %1 ms after the request, the event loop was busy until %2 ms")
                                               .arg((heard - asked) / 1000000).arg((busyUntil - asked) / 1000000)));
    QVERIFY(f.waitIdle(15000));
}

QTEST_MAIN(TestSoundDevice)
#include "tst_sounddevice.moc"
