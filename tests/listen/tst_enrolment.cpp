// Enrolment to one voice: recordings of the commands adapt the acoustic
// model (sphinxtrain's tools, the same code the audio window runs), and the
// recogniser then hears other recordings of that voice better; what is
// stored in the data folder and how a broken file is met; which recordings
// are refused.
#include "corpus.h"
#include "espanol.h"

#include "character/core/comandos.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/recognizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <thread>

namespace {

// The one utterance the cutter finds, as the service would hand it on.
std::vector<int16_t> utteranceOf(const std::vector<int16_t> &recording)
{
    const auto found = corpus::utterancesOf(recording);
    return found.size() == 1 ? found.front() : std::vector<int16_t>{};
}

struct Heard {
    int right = 0, n = 0;       // commands acted on as themselves, of n
    int taken = 0, near = 0;    // near misses acted on as any command, of near
    double fit = 0;             // summed score of the right command where it was the candidate, before any voice's cut
};

// A recording of the enrolled voice that enrolment never heard: a command
// (its voice text) or a near miss (word empty).
struct Test {
    QString command;
    std::vector<int16_t> pcm;
};

}  // namespace

class TestEnrolment : public QObject {
    Q_OBJECT

    // Near misses over the voices enrolled: taken before enrolment, with the
    // transform alone, and with the voice's cuts.
    struct {
        int voices = 0, n = 0, before = 0, alone = 0, after = 0;
    } near_;

    Heard hear(listen::Recognizer &rec, const QList<Test> &tests)
    {
        Heard h;
        for (const Test &t : tests) {
            const listen::Decision d = rec.decide(t.pcm);
            const bool acted = d.command >= 0 && d.confidence > -90;
            if (t.command.isEmpty()) {
                ++h.near;
                h.taken += acted;
                continue;
            }
            const int want = int(rec.commands().indexOf(t.command));
            ++h.n;
            h.right += acted && d.command == want;
            if (d.candidate == want)
                h.fit += d.score + d.cut;
        }
        return h;
    }

private slots:
    void initTestCase()
    {
        // As a Spanish user has it (espanol.h): numbers with a decimal comma.
        QVERIFY2(espanol::comaDecimal(), "es_ES.UTF-8 is not installed (scripts/install-deps.sh generates it)");
    }
    void enrolledVoiceIsHeardBetter_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::newRow("flite slt") << QStringLiteral("flite:slt");
        QTest::newRow("festival kal") << QStringLiteral("festival:kal_diphone");
    }
    void enrolledVoiceIsHeardBetter()
    {
        // Five recordings of each command at one pace and pitch teach the
        // voice; other paces and pitches of it measure, before and after:
        // the commands, and words near them that enrolment never heard.
        QFETCH(QString, voice);
        QList<listen::EnrolmentSample> samples;
        const QStringList words = corpus::commandWords();
        for (const QString &w : words)
            for (unsigned take = 0; take < 5; ++take) {
                listen::EnrolmentSample s{w, utteranceOf(corpus::say(w, voice, 160, 50, 900 + take))};
                QVERIFY2(!s.pcm.empty(), qPrintable(w));
                QVERIFY2(listen::refusalOf(s).isEmpty(), qPrintable(w + QStringLiteral(": ") + listen::refusalOf(s)));
                samples.append(s);
            }
        QList<Test> tests;
        const QStringList near = corpus::nearMisses();
        for (const auto &[rate, cents] : {std::pair{120, 0}, std::pair{200, 0}, std::pair{160, 250}}) {
            for (const QString &w : words + near) {
                const auto pcm = utteranceOf(corpus::say(w, voice, rate, 50, unsigned(rate + cents), cents));
                QVERIFY2(!pcm.empty() || near.contains(w), qPrintable(w));
                if (!pcm.empty())
                    tests.append({near.contains(w) ? QString() : w, pcm});
            }
        }

        // The recordings heard before enrolment on a thread of their own,
        // while sphinxtrain's tools adapt the model (a recogniser per thread).
        Heard before;
        QString plainError;
        std::thread beforeThread([&] {
            listen::Recognizer plain;
            plainError = plain.error();
            if (plain.ready()) {
                plain.setCommands(vocescomandos());
                before = hear(plain, tests);
            }
        });
        QList<int> progress;
        const listen::Adaptation a = listen::adaptToVoice(samples, listen::ModelPaths::installed(),
                                                          [&](int p) { progress.append(p); });
        beforeThread.join();
        QVERIFY2(plainError.isEmpty(), qPrintable(plainError));
        QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
        QVERIFY(listen::isValidTransform(a.profile.transform));
        QVERIFY(!progress.isEmpty() && progress.last() == 100);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        // A cut for every command, within what a stored profile may hold.
        for (const QString &w : words) {
            const QString spoken = w.toLower();
            QVERIFY2(a.profile.cuts.contains(spoken), qPrintable(w));
            QVERIFY(std::abs(a.profile.cuts.value(spoken)) <= listen::kMaxCutRaise);
        }
        QTemporaryDir data, transformOnly;
        QString why;
        QVERIFY2(listen::saveEnrolment(data.path(), a.profile, &why), qPrintable(why));
        QVERIFY2(listen::saveEnrolment(transformOnly.path(), {a.profile.transform, {}}, &why), qPrintable(why));
        const listen::StoredEnrolment stored = listen::loadEnrolment(data.path());
        QVERIFY(stored.message.isEmpty());
        QVERIFY(!stored.file.isEmpty());

        // With the voice's cuts, and with the transform alone: two threads.
        auto heardWith = [&](const QString &mllr, Heard *h, QString *error) {
            listen::ModelPaths paths = listen::ModelPaths::installed();
            paths.mllr = mllr;
            listen::Recognizer rec(paths);
            *error = mllr.isEmpty() ? QStringLiteral("no stored voice") : rec.error();
            if (!error->isEmpty())
                return;
            rec.setCommands(vocescomandos());
            *h = hear(rec, tests);
        };
        Heard after, alone;
        QString afterError, aloneError;
        std::thread aloneThread(heardWith, listen::loadEnrolment(transformOnly.path()).file, &alone, &aloneError);
        heardWith(stored.file, &after, &afterError);
        aloneThread.join();
        QVERIFY2(afterError.isEmpty(), qPrintable(afterError));
        QVERIFY2(aloneError.isEmpty(), qPrintable(aloneError));
        qInfo("%s: commands right %d -> %d of %d (%d with the transform alone), near misses taken %d -> %d of %d "
              "(%d), summed fit %.1f -> %.1f, adaptation %.1f s",
              qPrintable(voice), before.right, after.right, before.n, alone.right, before.taken, after.taken,
              before.near, alone.taken, before.fit, after.fit, a.seconds);
        QVERIFY2(after.fit > before.fit, "the adapted model fits the voice no better");
        QVERIFY2(after.right >= before.right, "enrolment lost commands");
        QVERIFY2(after.right >= alone.right, "the voice's cuts lost commands");
        // The adapted model alone takes more near misses than before (with
        // the cuts about as many as before: see docs/listening.md); over
        // the voices the cuts refuse some of them (below), losing no command.
        QVERIFY2(after.taken <= alone.taken, "the voice's cuts take near misses the transform alone refuses");
        ++near_.voices;
        near_.n += before.near;
        near_.before += before.taken;
        near_.alone += alone.taken;
        near_.after += after.taken;
    }

    void enrolmentCutsRefuseNearMisses()
    {
        // Over both voices above, by a few recordings each: the cuts' effect
        // on one voice is too small to ask of every voice. The figures are
        // those enrolledVoiceIsHeardBetter gathered, so it must have run whole.
        QVERIFY2(near_.voices == 2, "enrolledVoiceIsHeardBetter did not run on both its voices first");
        qInfo("near misses taken of %d: %d before enrolment, %d with the transform alone, %d with the cuts",
              near_.n, near_.before, near_.alone, near_.after);
        QVERIFY2(near_.after < near_.alone, "the voices' cuts refuse nothing the transform alone takes");
    }

    void adaptationFailsWithAReason()
    {
        // Nothing to learn from, or a word no command has: a reason, no transform.
        const auto hour = utteranceOf(corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us"), 160, 50, 3));
        for (const QList<listen::EnrolmentSample> &samples :
             {QList<listen::EnrolmentSample>{}, QList<listen::EnrolmentSample>{{QStringLiteral("Hour; rm"), hour}},
              QList<listen::EnrolmentSample>{{QString(), hour}}}) {
            const listen::Adaptation a = listen::adaptToVoice(samples);
            QVERIFY(!a.error.isEmpty());
            QVERIFY(a.profile.transform.isEmpty());
        }
    }

    void storedEnrolment_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("used");
        const QByteArray good = corpus::identityTransform();
        QTest::newRow("none") << QByteArray() << false << false;
        QTest::newRow("valid") << good << true << true;
        const QByteArray trained = corpus::trainedTransform();
        QTest::newRow("trained, as mllr_solve writes it") << trained << true << true;
        QTest::newRow("decimal commas") << QByteArray(trained).replace('.', ',') << true << false;
        QTest::newRow("counts as decimals") << QByteArray(trained).replace(0, 4, "1.0\n3.0\n") << true << false;
        QTest::newRow("too large for the decoder") << QByteArray(trained).replace("1.000000", "1e39") << true
                                                   << false;
        QTest::newRow("empty") << QByteArray() << true << false;
        QTest::newRow("cut short") << good.left(good.size() / 2) << true << false;
        QTest::newRow("a number too many") << good + "1.0\n" << true << false;
        QTest::newRow("not a number") << QByteArray(good).replace("1.0", "uno") << true << false;
        QTest::newRow("infinite") << QByteArray(good).replace("0.0", "inf") << true << false;
        QTest::newRow("two classes") << QByteArray(good).replace(0, 1, "2") << true << false;
        QTest::newRow("binary") << QByteArray(3000, '\0') << true << false;
        QTest::newRow("huge") << good + QByteArray(200000, ' ') << true << false;
        // The commands' cuts after the transform.
        QTest::newRow("with cuts") << good + "cuts\n1.5 hour\n-0.25 mail\n" << true << true;
        QTest::newRow("cuts, none listed") << good + "cuts\n" << true << true;
        QTest::newRow("cut not a number") << good + "cuts\nalto hour\n" << true << false;
        QTest::newRow("cut without a word") << good + "cuts\n1.5\n" << true << false;
        QTest::newRow("cut out of range") << good + "cuts\n400 hour\n" << true << false;
        QTest::newRow("cut not finite") << good + "cuts\nnan hour\n" << true << false;
        QTest::newRow("cut twice") << good + "cuts\n1 hour\n2 hour\n" << true << false;
        QTest::newRow("cut of a word unwritten") << good + "cuts\n1 Hour!\n" << true << false;
        QByteArray many = good + "cuts\n";
        for (char a = 'a'; a <= 'z'; ++a)
            for (char b = 'a'; b <= 'c'; ++b)
                many += QByteArray("1 ") + a + b + '\n';
        QTest::newRow("too many cuts") << many << true << false;
    }
    void storedEnrolment()
    {
        // A stored transform is used only when it can be read whole; any
        // other is no enrolment, with a message, and the recogniser starts.
        QFETCH(QByteArray, content);
        QFETCH(bool, exists);
        QFETCH(bool, used);
        QTemporaryDir data;
        if (exists) {
            QFile f(listen::enrolmentFile(data.path()));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(content);
        }
        const listen::StoredEnrolment s = listen::loadEnrolment(data.path());
        QCOMPARE(!s.file.isEmpty(), used);
        QCOMPARE(!s.message.isEmpty(), exists && !used);
        if (used) {
            listen::ModelPaths paths = listen::ModelPaths::installed();
            paths.mllr = s.file;
            listen::Recognizer rec(paths);
            QVERIFY2(rec.ready(), qPrintable(rec.error()));
        }
    }

    void saveAndForget()
    {
        QTemporaryDir data;
        const QString folder = data.filePath(QStringLiteral("sub/datos"));
        QString why;
        // Nothing that could not be read back is ever written.
        QVERIFY(!listen::saveEnrolment(folder, {"1\n3\n13\n", {}}, &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));
        QVERIFY(!listen::saveEnrolment(folder, {corpus::identityTransform(), {{QStringLiteral("hour"), 1e9}}}, &why));
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));
        const listen::VoiceProfile good{corpus::identityTransform(),
                                        {{QStringLiteral("hour"), 1.25}, {QStringLiteral("mail"), -0.5}}};
        QVERIFY(listen::saveEnrolment(folder, good, &why));
        QVERIFY(!listen::loadEnrolment(folder).file.isEmpty());
        // What is stored reads back as it was.
        QFile stored(listen::enrolmentFile(folder));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        listen::VoiceProfile back;
        QVERIFY(listen::parseProfile(stored.readAll(), &back));
        QCOMPARE(back.cuts, good.cuts);
        stored.close();
        // A bad one leaves the good one in place.
        QVERIFY(!listen::saveEnrolment(folder, {"basura", {}}, &why));
        QVERIFY(!listen::loadEnrolment(folder).file.isEmpty());
        QVERIFY(listen::forgetEnrolment(folder, &why));
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));
        const listen::StoredEnrolment none = listen::loadEnrolment(folder);
        QVERIFY(none.file.isEmpty() && none.message.isEmpty());
        QVERIFY(listen::forgetEnrolment(folder, &why));   // nothing to forget is no failure
    }

    void refusedRecordings_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("what");
        QTest::addColumn<bool>("refused");
        QTest::newRow("the word") << QStringLiteral("Hour") << QStringLiteral("Hour") << false;
        QTest::newRow("another command") << QStringLiteral("Hour") << QStringLiteral("Mail") << true;
        QTest::newRow("silence") << QStringLiteral("Hour") << QStringLiteral("silence") << true;
        QTest::newRow("clipped") << QStringLiteral("Hour") << QStringLiteral("clipped") << true;
        QTest::newRow("too short") << QStringLiteral("Hour") << QStringLiteral("short") << true;
        QTest::newRow("a beep") << QStringLiteral("Hour") << QStringLiteral("beep") << true;
    }
    void refusedRecordings()
    {
        QFETCH(QString, word);
        QFETCH(QString, what);
        QFETCH(bool, refused);
        listen::Recognizer rec;
        QVERIFY2(rec.ready(), qPrintable(rec.error()));
        rec.setCommands(vocescomandos());
        std::vector<int16_t> pcm;
        if (what == u"silence") {
            pcm = corpus::at16k(corpus::noise(0, 1));
            std::fill(pcm.begin(), pcm.end(), int16_t(3));
        } else if (what == u"clipped") {
            pcm = utteranceOf(corpus::say(word, QStringLiteral("en-us"), 160, 50, 3));
            for (int16_t &v : pcm)
                v = int16_t(std::clamp(int(v) * 40, -32768, 32767));
        } else if (what == u"short") {
            pcm.assign(2000, 0);
        } else if (what == u"beep") {
            pcm = corpus::at16k(corpus::noise(7, 2));
        } else {
            pcm = utteranceOf(corpus::say(what, QStringLiteral("en-us"), 160, 50, 3));
        }
        const QString why = listen::refusalOf({word, pcm}, &rec);
        QCOMPARE(!why.isEmpty(), refused);
    }

    void cutsFromRecordings_data()
    {
        QTest::addColumn<QList<double>>("scores");   // one command's recordings, through the adapted model
        QTest::addColumn<double>("cut");
        QTest::newRow("all well above") << QList<double>{7.0, 5.0, 6.0} << 0.8;
        QTest::newRow("the lowest decides") << QList<double>{9.0, 9.5, 4.0, 9.0} << 0.4;
        QTest::newRow("near the fitted cut") << QList<double>{3.0} << 0.0;
        QTest::newRow("below it: a little more lenient") << QList<double>{1.0, 3.0} << -0.8;
        QTest::newRow("never far below") << QList<double>{-4.0, 8.0} << -listen::kMaxCutDrop;
        QTest::newRow("never far above") << QList<double>{40.0, 50.0} << listen::kMaxCutRaise;
    }
    void cutsFromRecordings()
    {
        // Each command's cut sits below the lowest of the voice's own
        // recordings (its other paces score lower), within bounds.
        QFETCH(QList<double>, scores);
        QFETCH(double, cut);
        const QHash<QString, double> cuts =
            listen::cutsFromScores({{QStringLiteral("hour"), scores}, {QStringLiteral("mail"), {}}});
        QCOMPARE(cuts.keys(), QList<QString>{QStringLiteral("hour")});
        QVERIFY2(std::abs(cuts.value(QStringLiteral("hour")) - cut) < 1e-9,
                 qPrintable(QString::number(cuts.value(QStringLiteral("hour")))));
        QVERIFY(cuts.value(QStringLiteral("hour")) < *std::min_element(scores.begin(), scores.end())
                || cut == -listen::kMaxCutDrop);
    }

    void voiceCutsRaiseTheBar()
    {
        // A stored cut is taken off the command's score, that command's
        // only; the transform here changes nothing in the model.
        QTemporaryDir data;
        QString why;
        QVERIFY2(listen::saveEnrolment(data.path(), {corpus::identityTransform(), {{QStringLiteral("hour"), 2.5}}},
                                       &why),
                 qPrintable(why));
        listen::ModelPaths paths = listen::ModelPaths::installed();
        paths.mllr = listen::loadEnrolment(data.path()).file;
        QVERIFY(!paths.mllr.isEmpty());
        listen::Recognizer plain, enrolled(paths);
        QVERIFY2(enrolled.ready(), qPrintable(enrolled.error()));
        plain.setCommands(vocescomandos());
        enrolled.setCommands(vocescomandos());
        for (const QString &word : {QStringLiteral("Hour"), QStringLiteral("Mail")}) {
            const auto pcm = utteranceOf(corpus::say(word, QStringLiteral("en-us"), 160, 50, 11));
            QVERIFY(!pcm.empty());
            const listen::Decision a = plain.decide(pcm), b = enrolled.decide(pcm);
            QCOMPARE(b.candidate, a.candidate);
            QCOMPARE(vocescomandos().at(b.candidate), word);
            const double cut = word == u"Hour" ? 2.5 : 0.0;
            QCOMPARE(b.cut, cut);
            QVERIFY2(std::abs(b.score - (a.score - cut)) < 1e-3,
                     qPrintable(QStringLiteral("%1: %2 then %3").arg(word).arg(a.score).arg(b.score)));
        }
    }

    void brokenSendump()
    {
        QTemporaryDir dir;
        const QString bad = dir.filePath(QStringLiteral("sendump"));
        QFile f(bad);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("\x05\0\0\0abcd\0\0\0\0\0\x10\0\0\0\0\0\0", 20));
        f.close();
        QString why;
        QVERIFY(!listen::writeMixtureWeights(bad, dir.filePath(QStringLiteral("out")), &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!listen::writeMixtureWeights(dir.filePath(QStringLiteral("none")), dir.filePath(QStringLiteral("out")),
                                             &why));
    }
};

ESPANOL_TEST_MAIN(QCoreApplication, TestEnrolment)
#include "tst_enrolment.moc"
