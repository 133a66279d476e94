// Enrolment to one voice: recordings of the commands adapt the acoustic
// model (sphinxtrain's tools, the same code the audio window runs), and the
// recogniser then hears other recordings of that voice better; what is
// stored in the data folder and how a broken file is met; which recordings
// are refused.
#include "corpus.h"

#include "character/core/comandos.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/recognizer.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The one utterance the cutter finds, as the service would hand it on.
std::vector<int16_t> utteranceOf(const std::vector<int16_t> &recording)
{
    const auto found = corpus::utterancesOf(recording);
    return found.size() == 1 ? found.front() : std::vector<int16_t>{};
}

struct Heard {
    int right = 0, n = 0;
    double score = 0;   // summed score of the right command where it was the candidate
};

QByteArray validTransform()
{
    QByteArray t = "1\n3\n";
    for (int s = 0; s < 3; ++s) {
        t += "13\n";
        for (int row = 0; row < 13; ++row) {
            for (int c = 0; c < 13; ++c)
                t += row == c ? "1.0 " : "0.0 ";
            t += '\n';
        }
        t += QByteArray("0.0 ").repeated(13) + '\n' + QByteArray("1.0 ").repeated(13) + '\n';
    }
    return t;
}

}  // namespace

class TestEnrolment : public QObject {
    Q_OBJECT

    Heard hear(listen::Recognizer &rec, const QList<std::pair<QString, std::vector<int16_t>>> &tests)
    {
        Heard h;
        for (const auto &[word, pcm] : tests) {
            const int want = int(rec.commands().indexOf(word));
            const listen::Decision d = rec.decide(pcm);
            ++h.n;
            h.right += d.command == want && d.confidence > -90;
            if (d.candidate == want)
                h.score += d.score;
        }
        return h;
    }

private slots:
    void enrolledVoiceIsHeardBetter_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::newRow("flite slt") << QStringLiteral("flite:slt");
        QTest::newRow("festival kal") << QStringLiteral("festival:kal_diphone");
    }
    void enrolledVoiceIsHeardBetter()
    {
        // Five recordings of each command at one pace and pitch teach the
        // voice; other paces and pitches of it measure, before and after.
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
        QList<std::pair<QString, std::vector<int16_t>>> tests;
        for (const QString &w : words)
            for (const auto &[rate, cents] : {std::pair{120, 0}, std::pair{200, 0}, std::pair{160, 250}}) {
                tests.append({w, utteranceOf(corpus::say(w, voice, rate, 50, unsigned(rate + cents), cents))});
                QVERIFY(!tests.last().second.empty());
            }

        listen::Recognizer plain;
        QVERIFY2(plain.ready(), qPrintable(plain.error()));
        plain.setCommands(vocescomandos());
        const Heard before = hear(plain, tests);

        QList<int> progress;
        const listen::Adaptation a = listen::adaptToVoice(samples, listen::ModelPaths::installed(),
                                                          [&](int p) { progress.append(p); });
        QVERIFY2(a.error.isEmpty(), qPrintable(a.error));
        QVERIFY(listen::isValidTransform(a.transform));
        QVERIFY(!progress.isEmpty() && progress.last() == 100);
        QVERIFY(std::is_sorted(progress.begin(), progress.end()));
        QTemporaryDir data;
        QString why;
        QVERIFY2(listen::saveEnrolment(data.path(), a.transform, &why), qPrintable(why));
        const listen::StoredEnrolment stored = listen::loadEnrolment(data.path());
        QVERIFY(stored.message.isEmpty());
        QVERIFY(!stored.file.isEmpty());

        listen::ModelPaths paths = listen::ModelPaths::installed();
        paths.mllr = stored.file;
        listen::Recognizer adapted(paths);
        QVERIFY2(adapted.ready(), qPrintable(adapted.error()));
        adapted.setCommands(vocescomandos());
        const Heard after = hear(adapted, tests);
        qInfo("%s: commands right %d -> %d of %d, summed score %.1f -> %.1f, adaptation %.1f s",
              qPrintable(voice), before.right, after.right, before.n, before.score, after.score, a.seconds);
        QVERIFY2(after.score > before.score, "the adapted model fits the voice no better");
        QVERIFY(after.right >= before.right);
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
            QVERIFY(a.transform.isEmpty());
        }
    }

    void storedEnrolment_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("used");
        const QByteArray good = validTransform();
        QTest::newRow("none") << QByteArray() << false << false;
        QTest::newRow("valid") << good << true << true;
        QTest::newRow("empty") << QByteArray() << true << false;
        QTest::newRow("cut short") << good.left(good.size() / 2) << true << false;
        QTest::newRow("a number too many") << good + "1.0\n" << true << false;
        QTest::newRow("not a number") << QByteArray(good).replace("1.0", "uno") << true << false;
        QTest::newRow("infinite") << QByteArray(good).replace("0.0", "inf") << true << false;
        QTest::newRow("two classes") << QByteArray(good).replace(0, 1, "2") << true << false;
        QTest::newRow("binary") << QByteArray(3000, '\0') << true << false;
        QTest::newRow("huge") << good + QByteArray(200000, ' ') << true << false;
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
        QVERIFY(!listen::saveEnrolment(folder, "1\n3\n13\n", &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));
        QVERIFY(listen::saveEnrolment(folder, validTransform(), &why));
        QVERIFY(!listen::loadEnrolment(folder).file.isEmpty());
        // A bad one leaves the good one in place.
        QVERIFY(!listen::saveEnrolment(folder, "basura", &why));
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

QTEST_GUILESS_MAIN(TestEnrolment)
#include "tst_enrolment.moc"
