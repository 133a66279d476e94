// Character files: the shipped characters, and files that cannot be used.
#include "servicefixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>

#include <cmath>
#include <limits>

class TestCharacterFile : public QObject {
    Q_OBJECT
private slots:
    void shippedCharactersHaveEveryAnimation_data();
    void shippedCharactersHaveEveryAnimation();
    void missingFileFailsClearly();
    void damagedFileFails_data();
    void damagedFileFails();
    void drawingsBeyondTheBudgetRefused_data();
    void drawingsBeyondTheBudgetRefused();
    void beyondTheLimitsRefused_data();
    void beyondTheLimitsRefused();
    void definitionsGoWhereTheyAreUsed();
    void unloadAndItem();
    void keyFramesBuildOnEachOther();
    void poseDifference_data();
    void poseDifference();
    void outlineIsSmoothWithoutSmoothingTheEdges();
    void partialRepaintMatchesWhole_data();
    void partialRepaintMatchesWhole();
    void renderedDrawingsStayWithinTheirBudget();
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
        const QString msg = QString::fromUtf8(e.what());
        QVERIFY2(msg.contains(path), e.what());
        // Qt's words for what is wrong in the JSON are English under any locale.
        for (int n = QJsonParseError::UnterminatedObject; n <= QJsonParseError::GarbageAtEnd; ++n) {
            QJsonParseError je;
            je.error = QJsonParseError::ParseError(n);
            QVERIFY2(!msg.contains(je.errorString(), Qt::CaseInsensitive), e.what());
        }
    }
    QVERIFY_THROWS_EXCEPTION(AgentError, f.service.CharactersItem(QStringLiteral("Roto")));
}

void TestCharacterFile::drawingsBeyondTheBudgetRefused_data()
{
    // A canvas and its parts, each part a box and how many drawings it has.
    QTest::addColumn<int>("size");
    QTest::addColumn<QList<QList<int>>>("parts");  // x, y, w, h, drawings
    QTest::addColumn<QString>("reason");           // a piece of the message; empty: it loads
    QList<QList<int>> twelve;
    for (int i = 0; i < 12; ++i)
        twelve.append({0, 0, 9999, 9999, 1});
    QTest::newRow("twelve parts of 9999 x 9999") << 4000 << twelve << "se sale del lienzo";
    QTest::newRow("box past the right edge") << 100 << QList<QList<int>>{{90, 10, 20, 20, 1}} << "se sale del lienzo";
    QTest::newRow("box above the top") << 100 << QList<QList<int>>{{10, -1, 20, 20, 1}} << "se sale del lienzo";
    QTest::newRow("two states of the whole canvas") << 4000 << QList<QList<int>>{{0, 0, 4000, 4000, 2}}
                                                   << "millones de píxeles";
    QTest::newRow("many parts inside") << 4000 << QList<QList<int>>(12, {0, 0, 2000, 2000, 1})
                                       << "millones de píxeles";
    QTest::newRow("the whole canvas once") << 4000 << QList<QList<int>>{{0, 0, 4000, 4000, 1}} << "";
    QTest::newRow("four quarters") << 4000 << QList<QList<int>>(4, {0, 0, 2000, 2000, 1}) << "";
}

void TestCharacterFile::drawingsBeyondTheBudgetRefused()
{
    QFETCH(int, size);
    QFETCH(QList<QList<int>>, parts);
    QFETCH(QString, reason);
    QJsonArray list;
    for (int i = 0; i < parts.size(); ++i) {
        const QList<int> &p = parts[i];
        QJsonObject o{{"id", QStringLiteral("p%1").arg(i)}, {"box", QJsonArray{p[0], p[1], p[2], p[3]}}};
        QJsonArray states;
        for (int s = 0; s < p[4]; ++s)
            states.append(QJsonObject{{"name", QStringLiteral("s%1").arg(s)}, {"svg", "<g/>"}});
        o.insert("states", states);
        list.append(o);
    }
    const QJsonObject root{{"format", "brunavelo-character"}, {"version", 1}, {"width", size},
                           {"height", size}, {"parts", list}};
    ServiceFixture f;
    const QString path = f.tmp.filePath(QStringLiteral("Grande.acs"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    out.close();
    if (reason.isEmpty()) {
        f.service.CharactersLoad(QStringLiteral("Grande"), path);
        QVERIFY(f.service.CharactersItem(QStringLiteral("Grande")));
        return;
    }
    try {
        f.service.CharactersLoad(QStringLiteral("Grande"), path);
        QFAIL("a character beyond the limits loaded");
    } catch (const AgentError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
    }
}

namespace {

QJsonObject merlin()
{
    QFile f(CharacterService::defaultCharactersDir() + QStringLiteral("/Merlin.acs"));
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// A gradient of n stops, as SVG.
QString degradado(const QString &id, int n)
{
    QString g = QStringLiteral("<linearGradient id='%1'>").arg(id);
    for (int i = 0; i < n; ++i)
        g += QStringLiteral("<stop offset='%1' stop-color='#%2'/>").arg(double(i) / n).arg(i % 2 ? "ff0000" : "0000ff");
    return g + QStringLiteral("</linearGradient>");
}

} // namespace

void TestCharacterFile::beyondTheLimitsRefused_data()
{
    // The shipped character with one thing grown past what a file may hold.
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("reason");  // a piece of the message
    const QJsonObject m = merlin();
    QVERIFY(!m.isEmpty());
    auto con = [&m](const char *key, const QJsonValue &v) {
        QJsonObject o = m;
        o.insert(QLatin1String(key), v);
        return QJsonDocument(o).toJson(QJsonDocument::Compact);
    };
    const QJsonObject paso{{"ms", 1}, {"pose", QJsonObject{{"body", QJsonObject{{"rot", 1}}}}}};
    QJsonArray pasos;
    for (int i = 0; i < 9000; ++i)
        pasos.append(paso);
    QJsonArray animaciones = m.value("animations").toArray();
    animaciones.append(QJsonObject{{"name", "Largo"}, {"frames", pasos}});
    QTest::newRow("9,000 key frames") << con("animations", animaciones) << "fotogramas";
    QJsonArray partes = m.value("parts").toArray();
    for (int i = 0; i < 300; ++i)
        partes.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"box", QJsonArray{0, 0, 1, 1}},
                                  {"svg", "<g/>"}});
    QTest::newRow("300 parts") << con("parts", partes) << "partes";
    QJsonArray muchas = m.value("animations").toArray();
    for (int i = 0; i < 300; ++i)
        muchas.append(QJsonObject{{"name", QStringLiteral("A%1").arg(i)}, {"frames", QJsonArray{paso}}});
    QTest::newRow("300 animations") << con("animations", muchas) << "animaciones";
    QJsonArray estados;
    for (int i = 0; i < 1100; ++i)
        estados.append(QJsonObject{{"name", QStringLiteral("s%1").arg(i)}, {"svg", "<g/>"}});
    QJsonArray conestados = m.value("parts").toArray();
    conestados.append(QJsonObject{{"id", "cara"}, {"box", QJsonArray{0, 0, 10, 10}}, {"states", estados}});
    QTest::newRow("1,100 drawings") << con("parts", conestados) << "dibujos";
    {
        // Frames that each move every one of 100 small parts.
        QJsonObject o = m;
        QJsonArray cien = m.value("parts").toArray();
        for (int i = 0; i < 100; ++i)
            cien.append(QJsonObject{{"id", QStringLiteral("p%1").arg(i)}, {"box", QJsonArray{0, 0, 1, 1}},
                                    {"svg", "<g/>"}});
        QJsonObject mueve;
        for (int i = 0; i < 100; ++i)
            mueve.insert(QStringLiteral("p%1").arg(i), QJsonObject{{"x", 1}});
        QJsonArray cuadros;
        for (int i = 0; i < 700; ++i)
            cuadros.append(QJsonObject{{"ms", 1}, {"pose", mueve}});
        QJsonArray an = m.value("animations").toArray();
        an.append(QJsonObject{{"name", "Baile"}, {"frames", cuadros}});
        o.insert("parts", cien);
        o.insert("animations", an);
        QTest::newRow("70,000 moves") << QJsonDocument(o).toJson(QJsonDocument::Compact) << "cambios";
    }
    // A gradient a drawing uses, with more stops than the SVG reader takes
    // in reasonable time.
    QJsonObject pesado = m;
    pesado.insert("defs", QStringLiteral("<defs>") + degradado(QStringLiteral("robe"), 1100) + QStringLiteral("</defs>"));
    QTest::newRow("a gradient of 1,100 stops in use") << QJsonDocument(pesado).toJson(QJsonDocument::Compact)
                                                       << "paradas de degradado";
    // 600 KB of definitions the drawings use: more SVG than is read.
    QJsonObject grueso = m;
    grueso.insert("defs", QStringLiteral("<defs><g id='todo'><desc>%1</desc></g></defs>").arg(QString(600000, 'a')));
    QJsonArray usan = m.value("parts").toArray();
    for (int i = 0; i < usan.size(); ++i) {
        QJsonObject o = usan[i].toObject();
        if (o.contains("svg"))
            o.insert("svg", o.value("svg").toString() + QStringLiteral("<use href='#todo'/>"));
        usan.replace(i, o);
    }
    grueso.insert("parts", usan);
    QTest::newRow("8 MB of drawings") << QJsonDocument(grueso).toJson(QJsonDocument::Compact) << "ocupan";
    QTest::newRow("5 MB file") << con("description", QString(5 << 20, 'a')) << "demasiado grande";
}

// A file past what a character may hold is refused at once, with the
// reason, before anything of it is built: a million key frames took 4 GB,
// 200,000 gradient stops minutes.
void TestCharacterFile::beyondTheLimitsRefused()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, reason);
    ServiceFixture f;
    const QString path = f.tmp.filePath(QStringLiteral("Hostil.acs"));
    QFile out(path);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(content);
    out.close();
    try {
        f.service.CharactersLoad(QStringLiteral("Hostil"), path);
        QFAIL("a character beyond the limits loaded");
    } catch (const AgentError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(reason), e.what());
    }
}

// Each drawing gets the definitions it uses, and what those use, however
// many others the defs hold.
void TestCharacterFile::definitionsGoWhereTheyAreUsed()
{
    // "usado" takes its stops from "base" (href); "sobra" is large and unused.
    const QString defs = QStringLiteral("<defs>") + degradado(QStringLiteral("sobra"), 20000)
                         + QStringLiteral("<linearGradient id='base'><stop offset='0' stop-color='#00ff00'/>"
                                          "<stop offset='1' stop-color='#00ff00'/></linearGradient>"
                                          "<linearGradient id='usado' xlink:href='#base'/></defs>");
    const QJsonObject root{
        {"format", "brunavelo-character"}, {"version", 1}, {"width", 20}, {"height", 20}, {"defs", defs},
        {"parts", QJsonArray{QJsonObject{{"id", "a"}, {"box", QJsonArray{0, 0, 20, 20}},
                                         {"svg", "<rect width='20' height='20' fill='url(#usado)'/>"}}}}};
    const PuppetPtr p = Puppet::fromJson(QJsonDocument(root).toJson(QJsonDocument::Compact), QStringLiteral("prueba"));
    const QImage img = p->frame(p->restPose(), 1.0);
    QCOMPARE(img.pixelColor(10, 10), QColor(0, 255, 0));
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

namespace {
// A 10 x 10 arm turning about its corner at (0, 0), a hand on it, and a
// hidden hat with two drawings.
PuppetPtr smallPuppet()
{
    return Puppet::fromJson(R"({"format":"brunavelo-character","version":1,"width":100,"height":100,
      "parts":[{"id":"arm","box":[0,0,10,10],"pivot":[0,0],"svg":"<rect width='10' height='10'/>"},
               {"id":"hand","parent":"arm","box":[10,0,4,4],"svg":"<rect x='10' width='4' height='4'/>"},
               {"id":"hat","box":[50,50,10,10],"hidden":true,
                "states":[{"name":"a","svg":"<g/>"},{"name":"b","svg":"<g/>"}]}]})",
                            QStringLiteral("prueba"));
}
} // namespace

void TestCharacterFile::poseDifference_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("expected");  // device pixels
    // The hand's far corner (14, 4) is the farthest from the pivot.
    const double far = std::hypot(14.0, 4.0);
    QTest::newRow("same pose") << "" << 1.0 << 0.0;
    QTest::newRow("moved 3 px") << "x3" << 1.0 << 3.0;
    QTest::newRow("moved 3 px at 200 %") << "x3" << 2.0 << 6.0;
    QTest::newRow("turned 1 degree: the child goes along") << "rot1" << 1.0
                                                          << 2 * far * std::sin(M_PI / 360);
    QTest::newRow("faded a tenth") << "op0.9" << 1.0 << 25.5;
    QTest::newRow("hidden part changed") << "hat" << 1.0 << 0.0;
    QTest::newRow("drawing switched") << "state" << 1.0 << std::numeric_limits<double>::infinity();
    QTest::newRow("part shown") << "show" << 1.0 << std::numeric_limits<double>::infinity();
}

void TestCharacterFile::poseDifference()
{
    QFETCH(QString, change);
    QFETCH(double, scale);
    QFETCH(double, expected);
    const PuppetPtr p = smallPuppet();
    Pose a = p->restPose();
    if (change == QLatin1String("state"))
        a.parts[3].op = 1;  // the hat shown, in its first drawing
    Pose b = a;
    if (change == QLatin1String("x3"))
        b.parts[1].x = 3;
    else if (change == QLatin1String("rot1"))
        b.parts[1].rot = 1;
    else if (change == QLatin1String("op0.9"))
        b.parts[1].op = 0.9;
    else if (change == QLatin1String("hat"))
        b.parts[3].x = 20;
    else if (change == QLatin1String("state"))
        b.states[3] = 1;
    else if (change == QLatin1String("show"))
        b.parts[3].op = 1;
    const double d = p->difference(a, b, scale);
    if (std::isinf(expected))
        QVERIFY2(std::isinf(d), qPrintable(QString::number(d)));
    else
        QVERIFY2(qAbs(d - expected) < 1e-6, qPrintable(QString::number(d)));
    // The same either way round.
    QCOMPARE(p->difference(b, a, scale), d);
}

void TestCharacterFile::outlineIsSmoothWithoutSmoothingTheEdges()
{
    // Drawings carry a clear border, so a turned part's outline is smooth
    // from the picture itself: a square turned 30 degrees has partly covered
    // pixels along its edges, like one drawn with a smoothed outline.
    const PuppetPtr p = Puppet::fromJson(R"({"format":"brunavelo-character","version":1,"width":60,"height":60,
      "parts":[{"id":"sq","box":[20,20,20,20],"pivot":[30,30],
                "svg":"<rect x='20' y='20' width='20' height='20' fill='black'/>"}]})",
                                         QStringLiteral("prueba"));
    Pose pose = p->restPose();
    pose.parts[1].rot = 30;
    for (double scale : {1.0, 2.0}) {
        const QImage f = p->frame(pose, scale);
        int partial = 0, solid = 0;
        for (int y = 0; y < f.height(); ++y)
            for (int x = 0; x < f.width(); ++x) {
                const int a = qAlpha(f.pixel(x, y));
                partial += a > 20 && a < 235;
                solid += a >= 235;
            }
        QVERIFY2(partial > 40 * scale, qPrintable(QString::number(partial)));
        // All of the square is there (400 square units, turned).
        QVERIFY(qAbs(solid + partial / 2 - 400 * scale * scale) < 40 * scale * scale);
        // And nothing of it strays outside where the turned square can reach.
        QCOMPARE(qAlpha(f.pixel(int(5 * scale), int(5 * scale))), 0);
    }
}

namespace {
// How far apart two pictures are: the largest difference of a channel, and
// how many pixels differ by more than two levels.
std::pair<int, int> differences(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return {256, int(a.width() * a.height())};
    int most = 0, count = 0;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb *p = reinterpret_cast<const QRgb *>(a.constScanLine(y));
        const QRgb *q = reinterpret_cast<const QRgb *>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x) {
            const int d = std::max({std::abs(qRed(p[x]) - qRed(q[x])), std::abs(qGreen(p[x]) - qGreen(q[x])),
                                    std::abs(qBlue(p[x]) - qBlue(q[x])), std::abs(qAlpha(p[x]) - qAlpha(q[x]))});
            most = std::max(most, d);
            count += d > 2;
        }
    }
    return {most, count};
}
} // namespace

void TestCharacterFile::partialRepaintMatchesWhole_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<double>("scale");
    QTest::addColumn<double>("stretch");  // a figure made wider than tall
    QTest::newRow("Merlin") << QStringLiteral("Merlin") << 1.0 << 1.0;
    QTest::newRow("Merlin 150 %, stretched") << QStringLiteral("Merlin") << 1.5 << 0.8;
    QTest::newRow("Chispa") << QStringLiteral("Chispa") << 1.0 << 1.0;
    QTest::newRow("Chispa 200 %") << QStringLiteral("Chispa") << 2.0 << 1.0;
}

void TestCharacterFile::partialRepaintMatchesWhole()
{
    // Each frame of every animation, brought up from the one before by
    // drawing only where they differ, is the frame drawn whole; and the area
    // is empty only when nothing moved.
    QFETCH(QString, name);
    QFETCH(double, scale);
    QFETCH(double, stretch);
    ServiceFixture f;
    const Puppet &p = f.load(name)->puppet();
    const QSize px(int(std::ceil(p.size.width() * scale)), int(std::ceil(p.size.height() * scale * stretch)));
    const QTransform outer = QTransform::fromScale(1, stretch);
    const auto whole = [&](const Pose &pose) {
        QImage img(px, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter painter(&img);
        painter.setTransform(outer);
        p.paint(painter, pose, scale);
        return img;
    };
    int partial = 0;
    for (const Animation &a : p.animations) {
        Pose was = p.restPose();
        QImage shown = whole(was);
        for (int ms = 0; ms <= a.durationMs() + a.returnMs + 60; ms += 60) {
            const Pose pose = p.poseAt(a, p.restPose(), ms);
            const QRect area = p.repaint(shown, was, pose, outer, scale);
            // The painter's fast paths round differently along a cut: a few
            // pixels a frame differ slightly, nothing more.
            const auto [most, count] = differences(shown, whole(pose));
            QVERIFY2(most <= 20 && count < shown.width() * shown.height() / 200,
                     qPrintable(QStringLiteral("%1 at %2 ms: %3 levels, %4 pixels").arg(a.name).arg(ms).arg(most).arg(count)));
            if (pose == was)
                QVERIFY(area.isEmpty());
            partial += !area.isEmpty() && area != shown.rect();
            was = pose;
        }
    }
    // Most changes are smaller than the whole figure.
    QVERIFY(partial > 20);
}

QTEST_MAIN(TestCharacterFile)
#include "tst_characterfile.moc"

void TestCharacterFile::renderedDrawingsStayWithinTheirBudget()
{
    // At a large size every drawing rendered would take far more than the
    // budget: the least recently drawn go, and a frame drawn again after
    // they went is the same picture.
    ServiceFixture f;
    const Puppet &p = f.load(QStringLiteral("Merlin"))->puppet();
    const double scale = 6;
    const Pose rest = p.restPose();
    const QImage first = p.frame(rest, scale);
    QVERIFY(p.renderedBytes() > 0);
    for (const Animation &a : p.animations)
        for (int ms = 0; ms <= a.durationMs(); ms += 150)
            p.frame(p.poseAt(a, rest, ms), scale);
    QVERIFY2(p.renderedBytes() <= 4 * 1024 * 1024, qPrintable(QString::number(p.renderedBytes())));
    const auto [most, count] = differences(first, p.frame(rest, scale));
    QCOMPARE(count, 0);
    QCOMPARE(most, 0);
}
