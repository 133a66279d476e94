// Speech through a real sound stream (a PulseAudio null sink): it plays,
// ends, and stops when told.
#include "servicefixture.h"
#include "nullsink.h"

class TestSoundDevice : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void speechPlaysThroughTheDevice();
    void stopAllSilencesTheDevice();

private:
    std::unique_ptr<NullSink> sink_;
};

void TestSoundDevice::initTestCase()
{
    // PulseAudio comes with the project's packages: without it this fails.
    sink_ = std::make_unique<NullSink>();
    QVERIFY2(sink_->started(), "no PulseAudio server could be started (pulseaudio, pactl)");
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

QTEST_MAIN(TestSoundDevice)
#include "tst_sounddevice.moc"
