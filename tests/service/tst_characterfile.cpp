// Character files: the shipped characters, and files that cannot be used.
#include "servicefixture.h"

#include <QFile>

class TestCharacterFile : public QObject {
    Q_OBJECT
private slots:
    void shippedCharactersHaveEveryAnimation_data();
    void shippedCharactersHaveEveryAnimation();
    void missingFileFailsClearly();
    void damagedFileFails_data();
    void damagedFileFails();
    void unloadAndItem();
    void keyFramesBuildOnEachOther();
};

void TestCharacterFile::shippedCharactersHaveEveryAnimation_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("Merlin") << QStringLiteral("Merlin");
    QTest::newRow("Chispa") << QStringLiteral("Chispa");
}

void TestCharacterFile::shippedCharactersHaveEveryAnimation()
{
    QFETCH(QString, name);
    ServiceFixture f;
    ServiceCharacter *c = f.load(name);
    QVERIFY(c);
    const QStringList names = c->AnimationNames();
    for (const char *a : {"Greet", "Announce", "GetAttention", "GetAttentionReturn", "Decline", "GestureRight",
                          "Write", "WriteReturn", "Search", "Read", "Think", "Surprised", "Lookright"})
        QVERIFY2(names.contains(QLatin1String(a)), a);
    // What the service plays by itself is there too, but not offered by name.
    for (const char *a : {"Showing", "Hiding", "Speaking"}) {
        QVERIFY2(c->puppet().animation(QLatin1String(a)), a);
        QVERIFY(!names.contains(QLatin1String(a)));
    }
    QVERIFY(c->puppet().mouthPart > 0);
    QVERIFY(c->puppet().eyesPart > 0);
    // Every mouth shape is a drawing of its own.
    QSet<int> shapes;
    for (int m : c->puppet().mouthState)
        shapes.insert(m);
    QCOMPARE(shapes.size(), 5);
    QVERIFY(c->OriginalWidth() > 50 && c->OriginalHeight() > 50);
    QCOMPARE(c->Width(), c->OriginalWidth());
    // The figure is drawn: a fair share of the picture is opaque, not all of it.
    const QImage img = c->currentFrame();
    int opaque = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            opaque += qAlpha(img.pixel(x, y)) > 128;
    const double share = double(opaque) / (img.width() * img.height());
    QVERIFY2(share > 0.2 && share < 0.8, qPrintable(QString::number(share)));
}

void TestCharacterFile::missingFileFailsClearly()
{
    ServiceFixture f;
    const QString path = f.tmp.filePath(QStringLiteral("Nadie.acs"));
    try {
        f.service.CharactersLoad(QStringLiteral("Nadie"), path);
        QFAIL("loading a missing file succeeded");
    } catch (const AgentError &e) {
        const QString msg = QString::fromUtf8(e.what());
        QVERIFY2(msg.contains(path) && msg.contains(QStringLiteral("No se encuentra")), qPrintable(msg));
    }
    QVERIFY_THROWS_EXCEPTION(AgentError, f.service.CharactersItem(QStringLiteral("Nadie")));
}

void TestCharacterFile::damagedFileFails_data()
{
    QTest::addColumn<QByteArray>("content");
    QFile good(CharacterService::defaultCharactersDir() + QStringLiteral("/Merlin.acs"));
    QVERIFY(good.open(QIODevice::ReadOnly));
    const QByteArray merlin = good.readAll();
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("cut in half") << merlin.left(merlin.size() / 2);
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe RIFF garbage \x01\x02", 20);
    QTest::newRow("other json") << QByteArray("{\"name\": \"x\"}");
    QTest::newRow("newer version") << QByteArray(merlin).replace("\"version\": 1", "\"version\": 7");
    QTest::newRow("no parts") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,"parts":[]})");
    QTest::newRow("bad size") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":-5,"height":1e9,"parts":[{"id":"a","box":[0,0,1,1],"svg":"<g/>"}]})");
    QTest::newRow("broken drawing") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,"parts":[{"id":"a","box":[0,0,10,10],"svg":"<g><rect</g>"}]})");
    QTest::newRow("box not numbers") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,"parts":[{"id":"a","box":"big","svg":"<g/>"}]})");
    QTest::newRow("unknown parent") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,"parts":[{"id":"a","parent":"b","box":[0,0,10,10],"svg":"<g/>"}]})");
    QTest::newRow("animation of a missing part") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,"parts":[{"id":"a","box":[0,0,10,10],"svg":"<g/>"}],"animations":[{"name":"Greet","frames":[{"ms":100,"pose":{"arm":{"rot":5}}}]}]})");
    QTest::newRow("animation without frames") << QByteArray(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,"parts":[{"id":"a","box":[0,0,10,10],"svg":"<g/>"}],"animations":[{"name":"Greet","frames":[]}]})");
}

void TestCharacterFile::damagedFileFails()
{
    QFETCH(QByteArray, content);
    ServiceFixture f;
    const QString path = f.tmp.filePath(QStringLiteral("Roto.acs"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    try {
        f.service.CharactersLoad(QStringLiteral("Roto"), path);
        QFAIL("a damaged file loaded");
    } catch (const AgentError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
    }
    QVERIFY_THROWS_EXCEPTION(AgentError, f.service.CharactersItem(QStringLiteral("Roto")));
}

void TestCharacterFile::unloadAndItem()
{
    ServiceFixture f;
    // Unloading what is not loaded is harmless (the host does it after a failed load).
    f.service.CharactersUnload(QStringLiteral("Nadie"));
    f.load();
    // A bare name is looked for in the characters folder; names ignore case.
    f.service.CharactersLoad(QStringLiteral("Otro"), QStringLiteral("Merlin.acs"));
    QVERIFY(f.service.CharactersItem(QStringLiteral("otro")));
    f.service.CharactersUnload(QStringLiteral("Otro"));
    QVERIFY_THROWS_EXCEPTION(AgentError, f.service.CharactersItem(QStringLiteral("Otro")));
    QVERIFY(f.service.CharactersItem(QStringLiteral("Merlin")));
}

void TestCharacterFile::keyFramesBuildOnEachOther()
{
    const QByteArray json = R"({"format":"brunavelo-character","version":1,"width":100,"height":100,
      "parts":[{"id":"arm","box":[0,0,10,10],"svg":"<rect width='10' height='10'/>"},
               {"id":"book","parent":"arm","box":[0,0,10,10],"hidden":true,
                "states":[{"name":"shut","svg":"<g/>"},{"name":"open","svg":"<g/>"}]}],
      "animations":[
        {"name":"Read","returnMs":100,"frames":[
          {"ms":100,"pose":{"book":{"op":1,"rot":90}},"state":{"book":"open"}},
          {"ms":100,"pose":{"book":{"x":5},"arm":{"s":2}}}]},
        {"name":"Hold","hold":true,"frames":[{"ms":100,"pose":{"arm":{"rot":30}}}]}]})";
    const PuppetPtr p = Puppet::fromJson(json, QStringLiteral("prueba"));
    const Animation *read = p->animation(QStringLiteral("read"));
    QVERIFY(read);
    QCOMPARE(read->durationMs(), 300);
    const Pose rest = p->restPose();
    QCOMPARE(rest.parts[2].op, 0.0);  // hidden until shown
    // Halfway through the first frame.
    Pose half = p->poseAt(*read, rest, 50);
    QCOMPARE(half.parts[2].op, 0.5);
    QCOMPARE(half.parts[2].rot, 45.0);
    QCOMPARE(half.states[2], 1);
    // The second frame names only x: the book stays shown and turned.
    const Pose second = p->poseAt(*read, rest, 200);
    QCOMPARE(second.parts[2].op, 1.0);
    QCOMPARE(second.parts[2].rot, 90.0);
    QCOMPARE(second.parts[2].x, 5.0);
    QCOMPARE(second.parts[1].sx, 2.0);
    QCOMPARE(second.parts[1].sy, 2.0);
    // Then back to rest.
    const Pose after = p->poseAt(*read, rest, 300);
    QVERIFY(after.parts == rest.parts);
    QCOMPARE(after.states[2], 0);
    // A held animation stays in its last pose.
    const Animation *hold = p->animation(QStringLiteral("Hold"));
    QCOMPARE(p->poseAt(*hold, rest, 5000).parts[1].rot, 30.0);
}

QTEST_MAIN(TestCharacterFile)
#include "tst_characterfile.moc"
