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

QTEST_MAIN(TestCharacterFile)
#include "tst_characterfile.moc"
