// Speech: the tags, the alternatives, the voices, WAV files and the mouth.
#include "servicefixture.h"

#include <QFile>

#include <atomic>
#include <thread>
#include <QtEndian>

// Test slots for speech parsing, playback and voices. The slots that need the running service each
// build their own ServiceFixture, so none of them depends on state left by another.
class TestSpeech : public QObject {
    Q_OBJECT
private slots:
    void tags_data();
    void tags();
    void alternatives();
    void rateChangesDuration();
    void stylesSoundDifferent();
    void everyAlternativeIsSaid();
    void wavFileIsPlayedWithMouth();
    void badWavFileDoesNotStopTheQueue();
    void speechWithoutDeviceRunsItsCourse();
    void voices();
    void longTextIsMadeAheadOnlySoFar();
};

// Each row gives an input and the rate, pitch, style flags and leftover text that parseSpeechTags
// must produce. A rate or pitch of -1 means the value was left unset, as in the "plain" row.
void TestSpeech::tags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("rate");
    QTest::addColumn<int>("pitch");
    QTest::addColumn<bool>("monotone");
    QTest::addColumn<bool>("whisper");
    QTest::addColumn<QString>("rest");
    QTest::newRow("plain") << "Hola" << -1 << -1 << false << false << "Hola";
    QTest::newRow("speed") << "\\Spd=163\\Hola" << 163 << -1 << false << false << "Hola";
    // As the host writes them: style, then pitch, then speed.
    QTest::newRow("all three") << "\\Chr=\"Whisper\"\\\\Pit=150\\\\Spd=163\\Hola" << 163 << 150 << false << true << "Hola";
    QTest::newRow("monotone") << "\\Chr=\"Monotone\"\\Hola" << -1 << -1 << true << false << "Hola";
    QTest::newRow("blanks in value") << "\\Pit= 170 \\Hola" << -1 << 170 << false << false << "Hola";
    // A pitch tag whose value is empty is still taken out of the text, but pitch stays -1.
    QTest::newRow("empty pitch is ignored") << "\\Pit=\\Hola" << -1 << -1 << false << false << "Hola";
    // The same holds for a value that is not a number: the tag goes and pitch stays -1.
    QTest::newRow("text pitch is ignored") << "\\Pit=alto\\Hola" << -1 << -1 << false << false << "Hola";
    QTest::newRow("tag alone") << "\\Spd=100\\" << 100 << -1 << false << false << "";
    // When the same tag comes twice, the later value wins: 100 and then 200 gives a rate of 200.
    QTest::newRow("user tags after ours") << "\\Spd=100\\\\Spd=200\\Hola" << 200 << -1 << false << false << "Hola";
    // Only the tags the parser knows are stripped. Any other tag stays in the text and is spoken
    // as written.
    QTest::newRow("unknown tag is said") << "\\Vol=3\\Hola" << -1 << -1 << false << false << "\\Vol=3\\Hola";
    // Without its closing backslash the tag is not a tag at all, so nothing is set and the whole
    // string comes back.
    QTest::newRow("unclosed tag is said") << "\\Spd=100 Hola" << -1 << -1 << false << false << "\\Spd=100 Hola";
    QTest::newRow("backslash in text") << "C:\\datos es la carpeta" << -1 << -1 << false << false << "C:\\datos es la carpeta";
    // Tags are read before the alternatives are split, so the "|" stays in the rest for
    // chooseAlternative.
    QTest::newRow("alternatives keep tags first") << "\\Spd=120\\uno|dos" << 120 << -1 << false << false << "uno|dos";
}

void TestSpeech::tags()
{
    QFETCH(QString, text);
    // QTEST compares each field with the column of the same name in the current row.
    const SpeechText t = parseSpeechTags(text);
    QTEST(t.rate, "rate");
    QTEST(t.pitch, "pitch");
    QTEST(t.monotone, "monotone");
    QTEST(t.whisper, "whisper");
    QTEST(t.text, "rest");
}

void TestSpeech::alternatives()
{
    QCOMPARE(chooseAlternative(QStringLiteral("solo una")), QStringLiteral("solo una"));
    // With an index the piece at that position is returned: index 1 of "a|b|c" is "b". In "a||c"
    // that piece is empty.
    QCOMPARE(chooseAlternative(QStringLiteral("a|b|c"), 1), QStringLiteral("b"));
    QCOMPARE(chooseAlternative(QStringLiteral("a||c"), 1), QString());
    // Without an index the pick is random. With 300 draws over five pieces, the chance that a
    // given piece is never drawn is (4/5)^300. That is about 4 in 10^29 for any of the five.
    QSet<QString> seen;
    for (int i = 0; i < 300; ++i)
        seen.insert(chooseAlternative(QStringLiteral("uno|dos|tres|cuatro|cinco")));
    QCOMPARE(seen, (QSet<QString>{"uno", "dos", "tres", "cuatro", "cinco"}));
}

void TestSpeech::rateChangesDuration()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    const QString sentence = QStringLiteral("Hoy es sábado y tienes tres tareas pendientes en la agenda.");
    // record captures what the service plays into the named file, so it must be called before the
    // Speak it should hold.
    const QString slow = f.record(QStringLiteral("slow.wav"));
    c->Speak(QStringLiteral("\\Spd=100\\") + sentence);
    QVERIFY(f.waitIdle());
    const QString fast = f.record(QStringLiteral("fast.wav"));
    c->Speak(QStringLiteral("\\Spd=250\\") + sentence);
    QVERIFY(f.waitIdle());
    // Both files share one sample rate, so their sample counts compare as durations. The speeds
    // alone would give 250/100 = 2.5, and the test asks for more than 1.8.
    const double a = samplesOf(slow).size(), b = samplesOf(fast).size();
    QVERIFY(b > SpeechClip::kRate);  // a real sentence, not silence
    QVERIFY2(a / b > 1.8, qPrintable(QStringLiteral("%1 / %2").arg(a).arg(b)));
}

namespace {
// Counts sign changes only among samples of magnitude 200 or more and divides by how many such
// samples there are. Quiet stretches therefore neither add crossings nor lower the rate. Gives 0
// when nothing is loud.
double zeroCrossings(const QVector<short> &s)
{
    int n = 0, loud = 0;
    for (int i = 1; i < s.size(); ++i) {
        if (std::abs(s[i]) < 200)
            continue;
        ++loud;
        // A crossing is a change of sign between this sample and the one before. Zero counts as
        // positive here.
        n += (s[i - 1] < 0) != (s[i] < 0);
    }
    return loud ? double(n) / loud : 0;
}

// Spread of the pitch: autocorrelation period per 40 ms voiced frame.
double pitchSpread(const QVector<short> &s)
{
    QVector<double> periods;
    const int frame = 882;
    // The loop stops 400 samples short, so a frame plus the largest lag tried (299) stays inside
    // the buffer.
    for (int at = 0; at + frame + 400 < s.size(); at += frame) {
        double energy = 0;
        for (int i = 0; i < frame; ++i)
            energy += double(s[at + i]) * s[at + i];
        // Frames whose mean square is below 1500 squared, that is an RMS under 1500, are skipped
        // as unvoiced.
        if (energy / frame < 1500.0 * 1500.0)
            continue;
        int best = 0;
        double bestCorr = 0;
        // For each lag, the frame is correlated with itself shifted by that lag. The lag with the
        // highest correlation is taken as the frame's period.
        for (int lag = 110; lag < 300; ++lag) {
            double corr = 0;
            for (int i = 0; i < frame; ++i)
                corr += double(s[at + i]) * s[at + i + lag];
            if (corr > bestCorr) {
                bestCorr = corr;
                best = lag;
            }
        }
        // A period is kept only when its correlation is more than half the frame's energy, so
        // weakly periodic frames add nothing.
        if (bestCorr > 0.5 * energy)
            periods.append(best);
    }
    // With fewer than four periods there is too little to measure, and the spread is reported as
    // 0.
    if (periods.size() < 4)
        return 0;
    double mean = 0, var = 0;
    for (double p : periods)
        mean += p;
    mean /= periods.size();
    for (double p : periods)
        var += (p - mean) * (p - mean);
    // Gives the standard deviation divided by the mean, so the result has no unit. For example,
    // periods 150 and 170 give a mean of 160, a deviation of 10 and a spread of 0.0625.
    return std::sqrt(var / periods.size()) / mean;
}
}  // namespace

void TestSpeech::stylesSoundDifferent()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    const QString sentence = QStringLiteral("¿De verdad? ¡Qué alegría verte otra vez por aquí, amigo mío!");
    QMap<QString, QVector<short>> sound;
    for (const QString &style : {QStringLiteral("Normal"), QStringLiteral("Monotone"), QStringLiteral("Whisper")}) {
        const QString path = f.record(style + QStringLiteral(".wav"));
        c->Speak(QStringLiteral("\\Chr=\"%1\"\\").arg(style) + sentence);
        QVERIFY(f.waitIdle());
        sound[style] = samplesOf(path);
        // An RMS above 300 shows that each style produced sound before the styles are compared.
        QVERIFY2(rmsOf(sound[style]) > 300, qPrintable(style));
    }
    // These two checks show that the style tag changed the output at all, before the finer
    // measures below.
    QVERIFY(sound["Normal"] != sound["Monotone"]);
    QVERIFY(sound["Normal"] != sound["Whisper"]);
    // Whispering is noise: its waveform crosses zero far more often.
    QVERIFY2(zeroCrossings(sound["Whisper"]) > 1.5 * zeroCrossings(sound["Normal"]),
             qPrintable(QStringLiteral("%1 vs %2").arg(zeroCrossings(sound["Whisper"])).arg(zeroCrossings(sound["Normal"]))));
    // A flat voice keeps its pitch.
    const double flat = pitchSpread(sound["Monotone"]), normal = pitchSpread(sound["Normal"]);
    QVERIFY2(flat < normal * 0.7, qPrintable(QStringLiteral("%1 vs %2").arg(flat).arg(normal)));
}

void TestSpeech::everyAlternativeIsSaid()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    f.record(QStringLiteral("alt.wav"));
    // The first argument of speechStarted is the text chosen by the random pick, which is what
    // fills seen.
    QSignalSpy said(c, &ServiceCharacter::speechStarted);
    // The pick is random: rounds of ten until each has been said, sixty at
    // most (one of three never picked in sixty: about 1 in 10^10).
    QSet<QString> seen;
    int asked = 0;
    while (seen.size() < 3 && asked < 60) {
        for (int i = 0; i < 10; ++i, ++asked)
            c->Speak(QStringLiteral("\\Spd=300\\sí|no|\\Spd=250\\vale"));
        QVERIFY(f.waitIdle(60000));
        // Each request raises speechStarted once, so the count equals every request made so far.
        QCOMPARE(said.size(), asked);
        for (const auto &args : said)
            seen.insert(args.at(0).toString());
    }
    QCOMPARE(seen, (QSet<QString>{"sí", "no", "vale"}));
}

namespace {
// Half a second of tone, half of silence, twice: 44.1 kHz stereo 16-bit.
QByteArray toneWav()
{
    const int rate = 44100;
    QByteArray pcm;
    // This covers two seconds of frames. i / 22050 gives the half-second index, and even halves
    // carry the tone: at i = 30000 the index is 1, so the sample is silent.
    for (int i = 0; i < rate * 2; ++i) {
        const bool on = (i / (rate / 2)) % 2 == 0;
        const qint16 v = on ? qint16(12000 * std::sin(2 * M_PI * 220 * i / rate)) : 0;
        char b[2];
        qToLittleEndian(v, b);
        // The same value is written twice, once for each of the two channels.
        pcm.append(b, 2).append(b, 2);
    }
    // Builds the 44-byte PCM header. The RIFF size is 36 plus the data size, the format is 1 with
    // 2 channels and 16 bits, and the block is 4 bytes. With 88200 frames the data is 352800
    // bytes.
    QByteArray h(44, 0);
    memcpy(h.data(), "RIFF", 4);
    qToLittleEndian<quint32>(36 + pcm.size(), h.data() + 4);
    memcpy(h.data() + 8, "WAVEfmt ", 8);
    qToLittleEndian<quint32>(16, h.data() + 16);
    qToLittleEndian<quint16>(1, h.data() + 20);
    qToLittleEndian<quint16>(2, h.data() + 22);
    qToLittleEndian<quint32>(rate, h.data() + 24);
    // The byte rate is 44100 times 4 bytes per frame, which is 176400.
    qToLittleEndian<quint32>(rate * 4, h.data() + 28);
    qToLittleEndian<quint16>(4, h.data() + 32);
    qToLittleEndian<quint16>(16, h.data() + 34);
    memcpy(h.data() + 36, "data", 4);
    qToLittleEndian<quint32>(pcm.size(), h.data() + 40);
    return h + pcm;
}
}  // namespace

void TestSpeech::wavFileIsPlayedWithMouth()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    const QString tone = f.tmp.filePath(QStringLiteral("tono.wav"));
    QFile out(tone);
    QVERIFY(out.open(QIODevice::WriteOnly));
    out.write(toneWav());
    out.close();
    const QString rec = f.record(QStringLiteral("played.wav"));
    QSignalSpy mouth(c, &ServiceCharacter::mouthMoved);
    const QImage closed = c->currentFrame();
    bool drawnOpen = false;
    // Asks not only that the mouth value moved but that the picture shown changed while it was
    // open.
    connect(c, &ServiceCharacter::mouthMoved, c, [&](int m) { drawnOpen |= m != 0 && c->currentFrame() != closed; });
    // An empty text with a file path plays that file instead of speaking.
    c->Speak(QString(), tone);
    QVERIFY(f.waitIdle());
    const QVector<short> s = samplesOf(rec);
    // Two seconds at the service's rate, the tone where it was.
    QVERIFY2(std::abs(s.size() - 2 * SpeechClip::kRate) < 100, qPrintable(QString::number(s.size())));
    // 0.1 to 0.35 s lies inside the first half-second of tone. 0.6 to 0.85 s lies in the first
    // silence, which must be exactly zero.
    QVERIFY(rmsOf(s.mid(SpeechClip::kRate / 10, SpeechClip::kRate / 4)) > 5000);
    QCOMPARE(rmsOf(s.mid(SpeechClip::kRate * 6 / 10, SpeechClip::kRate / 4)), 0.0);
    // The mouth opened with the sound and closed in the silence between.
    QSet<int> shapes;
    for (const auto &args : mouth)
        shapes.insert(args.at(0).toInt());
    QVERIFY(shapes.contains(0));
    QVERIFY(shapes.size() >= 2);
    QVERIFY(drawnOpen);
    QCOMPARE(c->mouthShape(), 0);
}

void TestSpeech::badWavFileDoesNotStopTheQueue()
{
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    const QString junk = f.tmp.filePath(QStringLiteral("roto.wav"));
    QFile out(junk);
    QVERIFY(out.open(QIODevice::WriteOnly));
    // A RIFF header followed by a broken fmt chunk.
    out.write("RIFF\x10\x00\x00\x00WAVEfmt garbage");
    out.close();
    f.record(QStringLiteral("bad.wav"));
    QSignalSpy finished(c, &ServiceCharacter::requestFinished);
    // Each bad file must log a warning naming it. ignoreMessage makes these warnings expected, so
    // one that never appears fails the test.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("roto.wav")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("nada.wav")));
    c->Speak(QString(), junk);
    c->Speak(QString(), f.tmp.filePath(QStringLiteral("nada.wav")));
    c->Play(QStringLiteral("Greet"));
    QVERIFY(f.waitIdle());
    // The broken file, the missing file and the animation after them each finish, so a failing
    // file does not block the queue.
    QCOMPARE(finished.size(), 3);
}

void TestSpeech::speechWithoutDeviceRunsItsCourse()
{
    // The tests run without a sound server: the speech is paced silently.
    ServiceFixture f;
    ServiceCharacter *c = f.load();
    c->Show(true);
    QSignalSpy mouth(c, &ServiceCharacter::mouthMoved);
    QSignalSpy words(c, &ServiceCharacter::wordSpoken);
    c->Speak(QStringLiteral("Son las diez y cuarto."));
    // The balloon already shows the text when Speak returns, before the speech has run.
    QVERIFY(!c->balloonText().isEmpty());
    QCOMPARE(c->balloonText(), QStringLiteral("Son las diez y cuarto."));
    QVERIFY(f.waitIdle());
    QVERIFY(words.size() >= 4);
    QCOMPARE(words.at(0).at(0).toInt(), 1);  // "Son" first
    bool opened = false;
    for (const auto &args : mouth)
        opened |= args.at(0).toInt() != 0;
    QVERIFY(opened);
    QCOMPARE(c->mouthShape(), 0);
}

void TestSpeech::voices()
{
    ServiceFixture f;
    const QList<TtsModeInfo> modes = f.service.TtsModes();
    QVERIFY(modes.size() > 10);
    QSet<QString> ids;
    // Each mode id must be an uppercase hexadecimal GUID in braces.
    const QRegularExpression guid(QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    const TtsModeInfo *spanish = nullptr;
    for (const TtsModeInfo &m : modes) {
        QVERIFY2(guid.match(m.modeId).hasMatch(), qPrintable(m.modeId));
        ids.insert(m.modeId);
        QCOMPARE(m.maker, QStringLiteral("espeak-ng"));
        QVERIFY(!m.modeName.isEmpty());
        // The mode with languageId 3082 is the one checked below as "Español (España)".
        if (m.languageId == 3082)
            spanish = &m;
    }
    // Each mode id is distinct.
    QCOMPARE(ids.size(), modes.size());
    QVERIFY(spanish);
    QCOMPARE(spanish->language, QStringLiteral("Español (España)"));
    QCOMPARE(spanish->modeName, QStringLiteral("Español (España)"));
    // Listed under Spanish names, each its own.
    QSet<QString> names;
    QHash<QString, QString> languages;
    for (const TtsModeInfo &m : modes) {
        names.insert(m.modeName);
        languages.insert(m.modeName, m.language);
        for (const char *english : {"English", "Spanish", "French", "German", "Portuguese", "Chinese", "Vietnamese",
                                    "America", "Britain", "Northern", "Received", "Gaelic", "Greek"})
            QVERIFY2(!m.modeName.contains(QLatin1String(english)) && !m.language.contains(QLatin1String(english)),
                     qPrintable(m.modeName + QStringLiteral(" / ") + m.language));
    }
    QCOMPARE(names.size(), modes.size());
    for (const char *name : {"Inglés (Reino Unido)", "Inglés (Estados Unidos)", "Inglés (pronunciación estándar)",
                             "Francés (Bélgica)", "Portugués (Brasil)", "Español (Latinoamérica)", "Alemán",
                             "Vietnamita (centro)", "Chino (mandarín)", "Griego antiguo", "Armenio (occidental)"})
        QVERIFY2(names.contains(QString::fromUtf8(name)), name);
    QCOMPARE(languages.value(QStringLiteral("Inglés (Estados Unidos)")), QStringLiteral("Inglés (Estados Unidos)"));
    // A mode's name and its language can differ: the standard-pronunciation voice reports the
    // United Kingdom as its language.
    QCOMPARE(languages.value(QStringLiteral("Inglés (pronunciación estándar)")), QStringLiteral("Inglés (Reino Unido)"));
    // The ids stay the same from run to run.
    CharacterService other;
    // A second, separate service lists the same first id, so ids do not depend on the instance.
    QCOMPARE(other.TtsModes().first().modeId, modes.first().modeId);
    SpeechEngine &e = f.service.engine();
    const QString es = e.voiceForMode(spanish->modeId);
    // The default mode id, and ids that match no mode, all resolve to the Spanish mode's voice.
    QCOMPARE(e.voiceForMode(SpeechEngine::defaultModeId()), es);
    QCOMPARE(e.voiceForMode(QStringLiteral("{00000000-0000-0000-0000-000000000000}")), es);
    QCOMPARE(e.voiceForMode(QString()), es);
    // The modes with languageId 1033 must map to voices of their own, not to that fallback.
    for (const TtsModeInfo &m : modes)
        if (m.languageId == 1033)
            QVERIFY(e.voiceForMode(m.modeId) != es);
}

void TestSpeech::longTextIsMadeAheadOnlySoFar()
{
    SpeechClip clip;
    const QVector<short> second(SpeechClip::kRate, 1000);
    // Appends 61 one-second blocks, each of constant value 1000.
    for (int i = 0; i < 61; ++i)
        clip.append(second.constData(), int(second.size()));
    // A minute ahead of the player: the worker waits...
    std::atomic<bool> done{false};
    std::thread worker([&] {
        // waitForRoom blocks while the clip is too far ahead of what the player has consumed. It
        // returns false for a cancelled clip, as checked at the end.
        clip.waitForRoom();
        done = true;
    });
    // The worker gets 200 ms, and it must still be blocked after that.
    QTest::qWait(200);
    QVERIFY(!done);
    // ...until the player catches up.
    clip.consumed(qint64(SpeechClip::kRate) * 30);
    QTRY_VERIFY(done.load());
    worker.join();
    // What was heard long ago is let go; the length and what follows stay.
    QCOMPARE(clip.durationMs(), 61000);
    short buf[4];
    QCOMPARE(clip.copy(0, buf, 4), qint64(4));  // from the oldest kept
    // Only 2 samples remain after the position 61 × kRate − 2, so a request for 4 copies 2.
    QCOMPARE(clip.copy(qint64(SpeechClip::kRate) * 61 - 2, buf, 4), qint64(2));
    // At 45 s the kept samples of constant value 1000 give Mouth::Small.
    QCOMPARE(clip.mouthAt(45000), Mouth::Small);
    // A cancelled clip never waits.
    SpeechClip stopped;
    for (int i = 0; i < 61; ++i)
        stopped.append(second.constData(), int(second.size()));
    // Setting cancelled makes waitForRoom return false at once, even with the clip a full 61
    // seconds ahead.
    stopped.cancelled = true;
    QVERIFY(!stopped.waitForRoom());
}

QTEST_MAIN(TestSpeech)
#include "tst_speech.moc"
