// The request queue: order, visibility, stopping, and the errors a caller sees.
#include "servicefixture.h"
#include "character/service/windows.h"

class TestQueue : public QObject {
    Q_OBJECT
private slots:
    void mixedRequestsRunInOrder();
    void visibleFollowsShowAndHide();
    void stopAllEmptiesTheQueue();
    void unknownAnimationFails();
    void heldAnimationReturnsBeforeTheNextRequest();
    void windowShowsTheLastPoseAndReusesStillPictures();
    void moveAfterAHeldPose();
    void hiddenCharacterSpeaksAndStaysHidden();
    void geometry();
    void commandsAndMenuPick();
};

void TestQueue::mixedRequestsRunInOrder()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    f.record(QStringLiteral("order.wav"));
    QSignalSpy started(c, &ServiceCharacter::requestStarted);
    QSignalSpy finished(c, &ServiceCharacter::requestFinished);
    c->Show(false);
    c->Play(QStringLiteral("Greet"));
    c->Speak(QStringLiteral("Hola"));
    c->Think(QStringLiteral("Pienso"));
    c->MoveTo(300, 200, 150);
    c->Play(QStringLiteral("Decline"));
    c->Hide(true);
    QVERIFY(c->busy());
    QVERIFY(f.waitIdle());
    const QStringList expected{QStringLiteral("Show"), QStringLiteral("Play Greet"), QStringLiteral("Speak"),
                               QStringLiteral("Think"), QStringLiteral("MoveTo"), QStringLiteral("Play Decline"),
                               QStringLiteral("Hide")};
    QStringList got, done;
    for (const auto &args : started)
        got << args.at(0).toString();
    for (const auto &args : finished)
        done << args.at(0).toString();
    QCOMPARE(got, expected);
    QCOMPARE(done, expected);
    QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(300, 200));
    QVERIFY(!c->Visible());
}

void TestQueue::visibleFollowsShowAndHide()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    QVERIFY(!c->Visible());
    c->Show(false);
    c->Hide(false);
    // The showing has begun, the hiding waits its turn.
    QVERIFY(c->Visible());
    QTRY_VERIFY_WITH_TIMEOUT(!c->busy(), 10000);
    QVERIFY(!c->Visible());
    QVERIFY(!c->window()->isVisible());
    c->Show(true);
    QVERIFY(c->Visible());
    QVERIFY(c->window()->isVisible());
    c->Hide(true);
    QVERIFY(!c->Visible());
}

void TestQueue::stopAllEmptiesTheQueue()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    f.record(QStringLiteral("stop.wav"));
    c->Show(true);
    QSignalSpy started(c, &ServiceCharacter::requestStarted);
    c->Play(QStringLiteral("Read"));
    c->Speak(QStringLiteral("Esto no se llega a decir nunca, porque todo se para antes."));
    c->Play(QStringLiteral("Greet"));
    c->Hide(false);
    QCOMPARE(started.size(), 1);
    c->StopAll(QString());
    QVERIFY(!c->busy());
    QTest::qWait(300);
    QCOMPARE(started.size(), 1);
    QVERIFY(c->Visible());
    QVERIFY(samplesOf(f.wavPath(QStringLiteral("stop.wav"))).isEmpty());
    // The character takes new requests afterwards.
    c->Play(QStringLiteral("Surprised"));
    QCOMPARE(started.size(), 2);
    // Stopping speech midway cuts it short.
    c->StopAll(QString());
    c->Speak(QStringLiteral("Una frase bastante larga para que haya tiempo de pararla antes de que acabe."));
    QTest::qWait(400);
    c->StopAll(QString());
    QVERIFY(!c->busy());
    const int cut = samplesOf(f.wavPath(QStringLiteral("stop.wav"))).size();
    QTest::qWait(300);
    QCOMPARE(samplesOf(f.wavPath(QStringLiteral("stop.wav"))).size(), cut);
    QVERIFY(cut < SpeechClip::kRate * 2);
}

void TestQueue::unknownAnimationFails()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QSignalSpy started(c, &ServiceCharacter::requestStarted);
    try {
        c->Play(QStringLiteral("Bailar"));
        QFAIL("an unknown animation was queued");
    } catch (const AgentError &e) {
        QVERIFY(QString::fromUtf8(e.what()).contains(QStringLiteral("Bailar")));
    }
    QCOMPARE(started.size(), 0);
    QVERIFY(!c->busy());
    // Names are matched without regard to case.
    c->Play(QStringLiteral("greet"));
    QCOMPARE(started.size(), 1);
}

namespace {
// The figure as drawn between blinks, which come at random times.
QImage openEyed(ServiceCharacter *c)
{
    for (int i = 0; i < 300 && c->blinking(); ++i)
        QTest::qWait(10);
    return c->currentFrame();
}
}  // namespace

void TestQueue::heldAnimationReturnsBeforeTheNextRequest()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    const QImage rest = openEyed(c);
    c->Play(QStringLiteral("GetAttention"));
    QVERIFY(f.waitIdle());
    // Held: the pose stays after the request ends.
    QVERIFY(openEyed(c) != rest);
    c->Play(QStringLiteral("GetAttentionReturn"));
    QVERIFY(f.waitIdle());
    QCOMPARE(openEyed(c), rest);
    // Any other request first brings the figure back to rest.
    c->Play(QStringLiteral("Write"));
    QVERIFY(f.waitIdle());
    QVERIFY(openEyed(c) != rest);
    c->MoveTo(c->Left(), c->Top(), 0);
    QVERIFY(f.waitIdle());
    QCOMPARE(openEyed(c), rest);
}

void TestQueue::windowShowsTheLastPoseAndReusesStillPictures()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QVERIFY(f.waitIdle());
    auto *w = qobject_cast<CharacterWindow *>(c->window());
    QVERIFY(w);
    QTRY_COMPARE(w->frame(), c->currentFrame());
    const qint64 still = w->frame().cacheKey();
    // In motion, pictures are drawn only once the figure has visibly moved;
    // the pose an animation ends in is always drawn exactly.
    c->Play(QStringLiteral("GetAttention"));
    QVERIFY(f.waitIdle());
    QTRY_COMPARE(w->frame(), c->currentFrame());
    QVERIFY(w->frame().cacheKey() != still);
    c->Play(QStringLiteral("GetAttentionReturn"));
    QVERIFY(f.waitIdle());
    QTRY_COMPARE(w->frame(), c->currentFrame());
    // Standing still again: the picture drawn before is shown, not drawn
    // anew (it is the eyes-open one, or the shut one of the next blink).
    QTRY_VERIFY_WITH_TIMEOUT(w->frame().cacheKey() == still, 10000);
}

void TestQueue::moveAfterAHeldPose()
{
    // The move waits for the figure's return to rest: it was ticked during
    // the return with the last move's clock and target, jumped there, ended
    // before it began, and the character never reached its new place.
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    c->MoveTo(50, 60, 100);
    QVERIFY(f.waitIdle());
    c->Play(QStringLiteral("GetAttention"));
    QVERIFY(f.waitIdle());
    QSignalSpy started(c, &ServiceCharacter::requestStarted);
    QSignalSpy finished(c, &ServiceCharacter::requestFinished);
    c->MoveTo(400, 300, 300);
    QVERIFY(f.waitIdle());
    QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(400, 300));
    QCOMPARE(started.size(), 1);
    QCOMPARE(finished.size(), 1);
}

void TestQueue::hiddenCharacterSpeaksAndStaysHidden()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    const QString wav = f.record(QStringLiteral("hidden.wav"));
    QSignalSpy balloon(c, &ServiceCharacter::speechStarted);
    bool shownWhileSpeaking = false;
    connect(c, &ServiceCharacter::speechStarted, c, [&] { shownWhileSpeaking = c->Visible() && !c->balloonText().isEmpty(); });
    c->Speak(QStringLiteral("Hola"));
    QVERIFY(f.waitIdle());
    QVERIFY(shownWhileSpeaking);
    QVERIFY(!c->Visible());
    QVERIFY(rmsOf(samplesOf(wav)) > 300);
    // A hidden character's animation has nothing to show and is skipped.
    QSignalSpy finished(c, &ServiceCharacter::requestFinished);
    c->Play(QStringLiteral("Greet"));
    QCOMPARE(finished.size(), 1);
    QVERIFY(!c->Visible());
}

void TestQueue::geometry()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->setLeft(120);
    c->setTop(80);
    QCOMPARE(c->Left(), 120);
    QCOMPARE(c->Top(), 80);
    c->setHeight(c->OriginalHeight() * 2);
    c->setWidth(c->OriginalWidth() * 2);
    QCOMPARE(c->Height(), c->OriginalHeight() * 2);
    QCOMPARE(c->Width(), c->OriginalWidth() * 2);
    QCOMPARE(c->currentFrame().size(), QSize(c->Width(), c->Height()));
    QCOMPARE(c->window()->size(), QSize(c->Width(), c->Height()));
    c->Show(true);
    QSignalSpy done(c, &ServiceCharacter::requestFinished);
    c->MoveTo(400, 300, 300);
    // Animated: not there at once, there at the end.
    QVERIFY(QPoint(c->Left(), c->Top()) != QPoint(400, 300));
    QVERIFY(f.waitIdle());
    QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(400, 300));
    // Engine settings are kept as given.
    c->setLanguageID(1033);
    c->setSRModeID(QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}"));
    c->setTTSModeID(QStringLiteral("{2CE326E0-A935-11D1-B17B-0020AFED142E}"));
    QCOMPARE(c->LanguageID(), 1033);
    QCOMPARE(c->SRModeID(), QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}"));
    QCOMPARE(c->TTSModeID(), QStringLiteral("{2CE326E0-A935-11D1-B17B-0020AFED142E}"));
}

void TestQueue::commandsAndMenuPick()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->CommandsAdd(QStringLiteral("HORA"), QStringLiteral("Hora"), QStringLiteral("Hour"), true, true);
    c->CommandsAdd(QStringLiteral("DIA"), QStringLiteral("Dia"), QStringLiteral("Day"), true, true);
    c->CommandsAdd(QStringLiteral("HORA"), QStringLiteral("La hora"), QStringLiteral("Hour"), true, true);
    QCOMPARE(c->commands().size(), 2);
    QCOMPARE(c->commands().at(0).caption, QStringLiteral("La hora"));
    QSignalSpy command(&f.service, &Agent::Command);
    c->pickCommand(QStringLiteral("DIA"));
    QCOMPARE(command.size(), 1);
    const auto input = command.at(0).at(0).value<AgentUserInput>();
    QCOMPARE(input.Name, QStringLiteral("DIA"));
    QVERIFY(input.Voice.isEmpty());
    QCOMPARE(input.Confidence, 100);
    c->CommandsRemoveAll();
    QVERIFY(c->commands().isEmpty());
}

QTEST_MAIN(TestQueue)
#include "tst_queue.moc"
