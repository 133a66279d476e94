// The recogniser on recordings made by espeak-ng: the seven words named,
// other words and noises turned away, any recording format taken, and the
// pieces under it (resampling, the utterance cutter, the confidence scale).
#include "corpus.h"
#include "espanol.h"
#include "people.h"

#include "character/core/comandos.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/listener.h"
#include "character/service/listen/recognizer.h"
#include "character/service/listen/spanish.h"

#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sphinxbase/err.h>

#include <atomic>
#include <cmath>
#include <thread>

namespace {

double rmsOf(const std::vector<float> &v, size_t from, size_t to)
{
    double e = 0;
    for (size_t i = from; i < to; ++i)
        e += double(v[i]) * v[i];
    return std::sqrt(e / double(to - from));
}

}  // namespace

class TestListen : public QObject {
    Q_OBJECT

    listen::Recognizer *rec = nullptr;

    // The command the recogniser would have the host act on, or -1.
    int acted(const std::vector<int16_t> &recording)
    {
        int best = -1, bestConfidence = -1000;
        for (const auto &u : corpus::utterancesOf(recording)) {
            const listen::Decision d = rec->decide(u);
            if (d.command >= 0 && d.confidence > -90 && d.confidence > bestConfidence) {
                best = d.command;
                bestConfidence = d.confidence;
            }
        }
        return best;
    }

    // A real person's recording (people.h), or null when its package is missing.
    static const people::Recording *realRecording(const QString &family, const QString &language, const QString &text)
    {
        static const QList<people::Recording> all = people::recordings();
        const auto it = std::find_if(all.begin(), all.end(), [&](const people::Recording &r) {
            return r.family == family && r.language == language && r.text == text;
        });
        return it == all.end() ? nullptr : &*it;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(espanol::comaDecimal(), "es_ES.UTF-8 is not installed (scripts/install-deps.sh generates it)");
        rec = new listen::Recognizer;
        QVERIFY2(rec->ready(), qPrintable(rec->error()));
        QVERIFY(rec->setCommands(vocescomandos()).isEmpty());
    }
    void cleanupTestCase() { delete rec; }

    void commandWords_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("command");
        // One voice used in tuning, one held out of it.
        for (const QString &voice : {QStringLiteral("en-us"), QStringLiteral("en-gb-scotland+m4")})
            for (int i = 0; i < tablacomandos().size(); ++i)
                if (!tablacomandos().at(i).voz.isEmpty())
                    QTest::addRow("%s %s", qPrintable(tablacomandos().at(i).voz), qPrintable(voice)) << voice << i;
    }
    void commandWords()
    {
        QFETCH(QString, voice);
        QFETCH(int, command);
        const auto rec16 = corpus::say(tablacomandos().at(command).voz, voice, 160, 50, unsigned(command) + 7);
        const auto utterances = corpus::utterancesOf(rec16);
        QCOMPARE(int(utterances.size()), 1);
        const listen::Decision d = rec->decide(utterances.front());
        QCOMPARE(d.candidate, command);
        QCOMPARE(d.command, command);
        QVERIFY(d.confidence >= -100 && d.confidence <= 100);
        // In a voice the cut was set on, every command is acted on.
        if (voice == u"en-us")
            QVERIFY2(d.confidence > -90, qPrintable(QString::number(d.confidence)));
    }

    void decisionsDoNotCarryOver()
    {
        // The passes of a decision share the scores of its own audio only:
        // deciding other sounds in between changes nothing.
        const auto mail = corpus::utterancesOf(corpus::say(QStringLiteral("Mail"), QStringLiteral("en-us"), 160, 50, 4));
        const auto hour = corpus::utterancesOf(corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us+f2"), 190, 50, 6));
        const auto hum = corpus::utterancesOf(corpus::noise(3, 2));
        QCOMPARE(int(mail.size()), 1);
        QCOMPARE(int(hour.size()), 1);
        const int mailIndex = int(vocescomandos().indexOf(QStringLiteral("Mail")));
        const int hourIndex = int(vocescomandos().indexOf(QStringLiteral("Hour")));
        const listen::Decision first = rec->decide(mail.front());
        QCOMPARE(rec->decide(hour.front()).candidate, hourIndex);
        for (const auto &u : hum)
            rec->decide(u);
        const listen::Decision again = rec->decide(mail.front());
        QCOMPARE(first.candidate, mailIndex);
        QCOMPARE(again.candidate, mailIndex);
        QCOMPARE(again.score, first.score);
        QCOMPARE(again.rival, first.rival);
        for (int f = 0; f < listen::kFeatureCount; ++f)
            QCOMPARE(again.features[size_t(f)], first.features[size_t(f)]);
    }

    void decodersOnSeveralThreads()
    {
        // The library writes no log of its own: a decoder started with a log
        // file closes the process's one under any other thread writing to it.
        QCOMPARE(err_get_logfp(), static_cast<FILE *>(nullptr));
        // Decoders made, used and freed on three threads at once, while this
        // thread goes on deciding with its own.
        const auto mail = corpus::utterancesOf(corpus::say(QStringLiteral("Mail"), QStringLiteral("en-us"), 160, 50, 4));
        QCOMPARE(int(mail.size()), 1);
        const int mailIndex = int(vocescomandos().indexOf(QStringLiteral("Mail")));
        constexpr int kThreads = 3, kRounds = 2;
        std::atomic<int> running{kThreads}, heard{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&] {
                for (int round = 0; round < kRounds; ++round) {
                    listen::Recognizer other;
                    if (other.ready() && other.setCommands(vocescomandos()).isEmpty()
                        && other.decide(mail.front()).candidate == mailIndex)
                        ++heard;
                }
                --running;
            });
        int here = 0, rightHere = 0;
        do {
            rightHere += rec->decide(mail.front()).candidate == mailIndex ? 1 : 0;
            ++here;
        } while (running.load() > 0);
        for (std::thread &t : threads)
            t.join();
        QCOMPARE(heard.load(), kThreads * kRounds);
        QCOMPARE(rightHere, here);
    }

    void voiceIsNeverATone_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("cents");
        QTest::addColumn<int>("rate");
        QTest::addColumn<QString>("word");
        // Voices that put most of their energy in one harmonic (flite's slt
        // three quarters at its fundamental) among others, from a child's
        // pitch down to a deep one, slow and fast.
        const QStringList voices = QStringList{QStringLiteral("en-us"), QStringLiteral("en-us+f2")}
                                   + corpus::peopleVoices();
        const QStringList words = corpus::commandWords();
        int n = 0;
        for (const QString &voice : voices)
            for (int cents : {400, 200, 0, -200})
                for (int rate : {120, 220}) {
                    const QString &word = words.at(n++ % words.size());
                    QTest::addRow("%s %+d cents %d wpm %s", qPrintable(voice), cents, rate, qPrintable(word))
                        << voice << cents << rate << word;
                }
    }
    void voiceIsNeverATone()
    {
        QFETCH(QString, voice);
        QFETCH(int, cents);
        QFETCH(int, rate);
        QFETCH(QString, word);
        const auto recording = corpus::say(word, voice, rate, 50, unsigned(rate + cents), cents);
        QVERIFY2(!recording.empty(), "the synthesiser or sox failed");
        const auto utterances = corpus::utterancesOf(recording);
        QVERIFY(!utterances.empty());
        for (const auto &u : utterances) {
            const listen::Decision d = rec->decide(u);
            QVERIFY(d.candidate >= 0);   // so the word's own frames were judged too
            QVERIFY2(d.voice, qPrintable(QStringLiteral("share %1, elsewhere %2, change %3")
                                             .arg(d.tone.share).arg(d.tone.elsewhere).arg(d.tone.change)));
        }
    }

    void realVoiceIsNeverATone_data()
    {
        // Real people (people.h) whose strongest harmonic holds most of the
        // energy, as pure as a whistle: nasal letters, a telephone prompt,
        // a child's-game word. The gate refused these before it was fitted
        // on people.
        QTest::addColumn<QString>("family");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("klettres de m") << "klettres" << "de" << "m";
        QTest::newRow("klettres de n") << "klettres" << "de" << "n";
        QTest::newRow("klettres de q") << "klettres" << "de" << "q";
        QTest::newRow("klettres en_GB d") << "klettres" << "en_GB" << "d";
        QTest::newRow("klettres cs ad-7") << "klettres" << "cs" << "ad-7";
        QTest::newRow("klettres da ad-23 (a low hum in it)") << "klettres" << "da" << "ad-23";
        QTest::newRow("asterisk-fr hello-world") << "asterisk-fr" << "fr" << "hello-world";
        QTest::newRow("asterisk-fr spy-mobile") << "asterisk-fr" << "fr" << "spy-mobile";
        QTest::newRow("asterisk-it confbridge-muted") << "asterisk-it" << "it" << "confbridge-muted";
    }
    void realVoiceIsNeverATone()
    {
        QFETCH(QString, family);
        QFETCH(QString, language);
        QFETCH(QString, text);
        const people::Recording *said = realRecording(family, language, text);
        QVERIFY2(said, "not installed (scripts/packages.txt, test side)");
        const auto pieces = corpus::utterancesOf(people::read(*said), 16000);
        QVERIFY(!pieces.empty());
        for (const auto &u : pieces) {
            const listen::Decision d = rec->decide(u);
            QVERIFY2(d.voice, qPrintable(QStringLiteral("share %1, elsewhere %2, change %3, %4 Hz; word: %5, %6, %7, %8 Hz")
                                             .arg(d.tone.share).arg(d.tone.elsewhere).arg(d.tone.change)
                                             .arg(d.tone.peakHz).arg(d.wordTone.share).arg(d.wordTone.elsewhere)
                                             .arg(d.wordTone.change).arg(d.wordTone.peakHz)));
        }
    }

    void goodbyeKeepsBothSyllables_data()
    {
        QTest::addColumn<QString>("voice");
        QTest::addColumn<int>("rate");
        // Voices tuned on and held out, slow and quick: a "Goodbye" heard as
        // one syllable is refused, so a real one must never count as one.
        for (const char *voice : {"en-us", "en-gb-scotland+m4", "flite:awb", "festival:kal_diphone"})
            for (int rate : {120, 220})
                QTest::addRow("%s %d wpm", voice, rate) << QString::fromLatin1(voice) << rate;
    }
    void goodbyeKeepsBothSyllables()
    {
        QFETCH(QString, voice);
        QFETCH(int, rate);
        const int goodbye = int(vocescomandos().indexOf(QStringLiteral("Goodbye")));
        const auto pieces = corpus::utterancesOf(corpus::say(QStringLiteral("Goodbye"), voice, rate, 50, 9));
        QCOMPARE(int(pieces.size()), 1);
        const listen::Decision d = rec->decide(pieces.front());
        QCOMPARE(d.candidate, goodbye);
        QVERIFY2(d.syllables >= 2, qPrintable(QString::number(d.syllables)));
        QCOMPARE(d.command, goodbye);
    }

    void oneSyllableIsNoGoodbye_data()
    {
        // Real people's letters of one syllable that fit "Goodbye" best
        // (one of them, German "oel", above its cut before the rule).
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("klettres de oel") << "de" << "oel";
        QTest::newRow("klettres fr ad-19") << "fr" << "ad-19";
        QTest::newRow("klettres ml te") << "ml" << "te";
        QTest::newRow("klettres ml zho") << "ml" << "zho";
    }
    void oneSyllableIsNoGoodbye()
    {
        QFETCH(QString, language);
        QFETCH(QString, text);
        const people::Recording *said = realRecording(QStringLiteral("klettres"), language, text);
        QVERIFY2(said, "not installed (scripts/packages.txt, test side)");
        const int goodbye = int(vocescomandos().indexOf(QStringLiteral("Goodbye")));
        const auto pieces = corpus::utterancesOf(people::read(*said), 16000);
        QCOMPARE(int(pieces.size()), 1);
        const listen::Decision d = rec->decide(pieces.front());
        QCOMPARE(d.candidate, goodbye);
        QCOMPARE(d.syllables, 1);
        QCOMPARE(d.command, -1);
        QCOMPARE(d.confidence, -100);
    }

    void glideTellsADiphthongFromAHeldVowel_data()
    {
        // "Hour" glides from one vowel to another in every voice; a Spanish
        // vowel said alone holds still.
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("voice");
        QTest::addColumn<bool>("glides");
        for (const char *voice : {"en-us", "en-gb-scotland+m4", "flite:kal"})
            QTest::addRow("Hour %s", voice) << "Hour" << QString::fromLatin1(voice) << true;
        for (const char *vowel : {"a", "e", "o"})
            QTest::addRow("%s es", vowel) << QString::fromLatin1(vowel) << "es" << false;
    }
    void glideTellsADiphthongFromAHeldVowel()
    {
        QFETCH(QString, word);
        QFETCH(QString, voice);
        QFETCH(bool, glides);
        const auto pieces = corpus::utterancesOf(corpus::say(word, voice, 160, 50, 1));
        QCOMPARE(int(pieces.size()), 1);
        const listen::Decision d = rec->decide(pieces.front());
        QVERIFY(d.candidate >= 0);   // the glide is measured over the candidate word
        const double glide = d.features[listen::kGlide];
        QVERIFY(glide >= 0 && glide <= listen::kGlideCap);
        if (glides)
            QVERIFY2(glide >= 7, qPrintable(QString::number(glide)));
        else
            QVERIFY2(glide <= 3.5, qPrintable(QString::number(glide)));
    }

    void voiceWithMicrophoneHumIsHeard()
    {
        // A microphone's mains hum under a command: still a voice, and acted on.
        auto said = corpus::at16k(corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us"), 160, 50, 21));
        for (size_t i = 0; i < said.size(); ++i)
            said[i] = int16_t(std::clamp(int(said[i]) + int(150 * std::sin(2 * M_PI * 50 * double(i) / 16000)),
                                         -32768, 32767));
        const auto pieces = corpus::utterancesOf(said, 16000);
        QVERIFY2(pieces.size() == 1, qPrintable(QString::number(pieces.size())));
        const listen::Decision d = rec->decide(pieces.front());
        QVERIFY(d.voice);
        QCOMPARE(d.command, int(vocescomandos().indexOf(QStringLiteral("Hour"))));
        QVERIFY2(d.confidence > -90, qPrintable(QString::number(d.confidence)));
    }

    void toneIsNoVoice_data()
    {
        QTest::addColumn<QString>("kind");
        for (const char *name : {"beep", "hum", "whistle"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }
    void toneIsNoVoice()
    {
        // A tone is refused as no voice, whatever it resembles or is taken
        // for: the service does not even answer it.
        QFETCH(QString, kind);
        int k = 0;
        while (corpus::noiseName(k) != kind)
            ++k;
        for (unsigned draw = 1; draw <= 5; ++draw)
            for (const auto &u : corpus::utterancesOf(corpus::noise(k, draw))) {
                const listen::Decision d = rec->decide(u);
                QVERIFY(d.confidence <= -90);
                QVERIFY2(!d.voice, qPrintable(QStringLiteral("draw %1: share %2, elsewhere %3, change %4")
                                                  .arg(draw).arg(d.tone.share).arg(d.tone.elsewhere)
                                                  .arg(d.tone.change)));
            }
    }

    void noiseIsNeverACommand()
    {
        // Beeps, hums, clicks, hisses, whistles, doors: nothing named, nothing done.
        for (int k = 0; k < corpus::kNoiseKinds; ++k)
            for (unsigned draw : {3u, 4u})
                for (const auto &u : corpus::utterancesOf(corpus::noise(k, draw)))
                    QVERIFY2(rec->decide(u).confidence <= -90, qPrintable(corpus::noiseName(k)));
    }

    void otherWordsMostlyTurnedAway()
    {
        QStringList taken;
        int n = 0;
        for (const QString &w : corpus::unrelatedWords().mid(0, 8)) {
            for (const QString &voice : {QStringLiteral("en-us"), QStringLiteral("en-us+f5")}) {
                ++n;
                if (acted(corpus::say(w, voice, 160, 50, 11)) >= 0)
                    taken << w + u' ' + voice;
            }
        }
        // At most one in five of these sixteen.
        QVERIFY2(taken.size() * 5 <= n, qPrintable(taken.join(u", ")));
    }

    void nearMissesMostlyTurnedAway()
    {
        QStringList taken;
        int n = 0;
        for (const QString &w : corpus::nearMisses()) {
            ++n;
            if (acted(corpus::say(w, QStringLiteral("en-us"), 170, 50, 5)) >= 0)
                taken << w;
        }
        // At most ten of the sixteen (the plain grammar takes all of them).
        QVERIFY2(taken.size() <= 10, qPrintable(taken.join(u", ")));
    }

    void toolTakesAnyRecording()
    {
        // The same word as mono 22 kHz and as stereo 48 kHz, and a file
        // that is not a recording.
        QTemporaryDir dir;
        const auto mono = corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us"), 160, 50, 3);
        const QString a = dir.filePath(QStringLiteral("hora.wav"));
        const QString b = dir.filePath(QStringLiteral("hora estéreo.wav"));
        const QString c = dir.filePath(QStringLiteral("ruido.wav"));
        QVERIFY(listen::writeWav(a, mono, corpus::kRate));
        QVERIFY(listen::writeWav(b, corpus::toStereo48k(mono), 48000, 2));
        QVERIFY(listen::writeWav(c, corpus::noise(0, 9), corpus::kRate));
        const QString bad = dir.filePath(QStringLiteral("no.wav"));
        {
            QFile f(bad);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("esto no es un sonido");
        }
        QProcess tool;
        tool.start(QCoreApplication::applicationDirPath() + QStringLiteral("/brunavelo-escucha"), {a, b, c, bad});
        QVERIFY(tool.waitForFinished(60000));
        QCOMPARE(tool.exitCode(), 1);   // the bad file
        const QStringList out = QString::fromUtf8(tool.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(out.size(), 3);
        for (int i = 0; i < 2; ++i) {
            const QStringList f = out.at(i).split(u'\t');
            QCOMPARE(f.size(), 4);
            QCOMPARE(f.at(0), i == 0 ? a : b);
            QCOMPARE(f.at(1), QStringLiteral("HORA"));
            QCOMPARE(f.at(2), QStringLiteral("Hour"));
            QVERIFY(f.at(3).toInt() > -90);
        }
        const QStringList noise = out.at(2).split(u'\t');
        QCOMPARE(noise.size(), 4);
        QVERIFY(noise.at(1).isEmpty() || noise.at(3).toInt() <= -90);
        QVERIFY(QString::fromUtf8(tool.readAllStandardError()).contains(QStringLiteral("no es un fichero WAV")));
    }

    void commandsOutsideTheDictionary()
    {
        listen::Recognizer r;
        QVERIFY(r.ready());
        const QStringList missing = r.setCommands({QStringLiteral("Hour"), QString(), QStringLiteral("Zzxqwv")});
        QCOMPARE(missing, QStringList{QStringLiteral("Zzxqwv")});
        const auto u = corpus::utterancesOf(corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us"), 160, 50, 1));
        QCOMPARE(int(u.size()), 1);
        QCOMPARE(r.decide(u.front()).candidate, 0);
        // Nothing to listen for: nothing is named.
        r.setCommands({QString()});
        QCOMPARE(r.decide(u.front()).command, -1);
    }

    void cutterFindsWordsNotClicksNorTalk()
    {
        // A word in digital silence is still found.
        std::vector<int16_t> word = corpus::say(QStringLiteral("Today"), QStringLiteral("en-us"), 160, 50, 2);
        std::vector<int16_t> silent(corpus::kRate / 2, 0);
        std::vector<int16_t> quiet = silent;
        quiet.insert(quiet.end(), word.begin() + corpus::kRate / 2, word.end() - corpus::kRate / 2);
        quiet.insert(quiet.end(), silent.begin(), silent.end());
        QCOMPARE(int(corpus::utterancesOf(quiet).size()), 1);
        // Two words a second apart are two utterances.
        std::vector<int16_t> two = word;
        two.insert(two.end(), word.begin(), word.end());
        QCOMPARE(int(corpus::utterancesOf(two).size()), 2);
        // A click is not a word.
        QCOMPARE(int(corpus::utterancesOf(corpus::noise(5, 4)).size()) <= 1, true);
        std::vector<int16_t> click(corpus::kRate, 0);
        for (int i = 0; i < 40; ++i)
            click[size_t(corpus::kRate / 2 + i)] = int16_t(i % 2 ? 20000 : -20000);
        QCOMPARE(int(corpus::utterancesOf(click).size()), 0);
        // Talk going on for seconds is not a command.
        std::vector<int16_t> talk;
        for (const QString &w : corpus::unrelatedWords().mid(0, 6)) {
            const auto s = corpus::say(w, QStringLiteral("en-us"), 200, 50, 8);
            talk.insert(talk.end(), s.begin() + corpus::kRate * 4 / 10, s.end() - corpus::kRate * 4 / 10);
        }
        QVERIFY(talk.size() > size_t(corpus::kRate) * 3);
        QCOMPARE(int(corpus::utterancesOf(talk).size()), 0);
    }

    void spanishInEnglishPhones_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QString>("phones");
        QTest::newRow("plain vowels") << QStringLiteral("ahora") << QStringLiteral("AA OW R AA");
        QTest::newRow("b and v alike") << QStringLiteral("vale") << QStringLiteral("B AA L EY");
        QTest::newRow("c before e, ch") << QStringLiteral("noche") << QStringLiteral("N OW CH EY");
        QTest::newRow("qu, silent u") << QStringLiteral("quiero") << QStringLiteral("K Y EY R OW");
        QTest::newRow("g before i, j") << QStringLiteral("gente") << QStringLiteral("HH EY N T EY");
        QTest::newRow("gue keeps g") << QStringLiteral("luego") << QStringLiteral("L W EY G OW");
        QTest::newRow("ll, ñ") << QStringLiteral("llaño") << QStringLiteral("Y AA N Y OW");
        QTest::newRow("accents, rr") << QStringLiteral("perró") << QStringLiteral("P EY R OW");
        QTest::newRow("y at the end") << QStringLiteral("hoy") << QStringLiteral("OW IY");
        QTest::newRow("not Spanish") << QStringLiteral("año2") << QString();
    }
    void spanishInEnglishPhones()
    {
        QFETCH(QString, word);
        QFETCH(QString, phones);
        QCOMPARE(listen::spanishPhones(word).join(u' '), phones);
    }

    void spanishRivalsLowerSpanishNotCommands()
    {
        // With Spanish words among the rivals, Spanish said near the
        // microphone scores lower than without them, and the commands are
        // acted on as before.
        listen::Recognizer with, without;
        QVERIFY2(with.ready(), qPrintable(with.error()));
        without.setSpanishRivals(listen::SpanishRivals::None);
        with.setCommands(vocescomandos());
        without.setCommands(vocescomandos());
        double withScore = 0, withoutScore = 0;
        int named = 0;
        for (const QString &w : {QStringLiteral("Ahora"), QStringLiteral("Vale"), QStringLiteral("Mayo"),
                                 QStringLiteral("Hora"), QStringLiteral("Día"), QStringLiteral("Todo")})
            for (const QString &voice : {QStringLiteral("es"), QStringLiteral("es-419")}) {
                const auto u = corpus::utterancesOf(corpus::say(w, voice, 160, 50, 5));
                QVERIFY2(u.size() == 1, qPrintable(w));
                const listen::Decision a = with.decide(u.front()), b = without.decide(u.front());
                if (a.candidate < 0 || b.candidate < 0)
                    continue;
                ++named;
                withScore += a.score;
                withoutScore += b.score;
            }
        QVERIFY(named > 0);
        qInfo("Spanish, summed score of %d named: %.1f without Spanish rivals, %.1f with them", named, withoutScore,
              withScore);
        QVERIFY(withScore < withoutScore);
        for (const QString &w : corpus::commandWords())
            for (const QString &voice : {QStringLiteral("en-us"), QStringLiteral("flite:rms")}) {
                const auto u = corpus::utterancesOf(corpus::say(w, voice, 170, 50, 6));
                QVERIFY(u.size() == 1);
                const listen::Decision a = with.decide(u.front()), b = without.decide(u.front());
                QCOMPARE(a.confidence > -90 ? a.command : -1, b.confidence > -90 ? b.command : -1);
            }
    }

    void cutterResetByItsListener()
    {
        // Whoever is handed an utterance may reset the cutter (the character
        // starts speaking): the rest of the sound fed with it is dropped,
        // and the cutter goes on with the next sound as new.
        const std::vector<int16_t> word =
            corpus::at16k(corpus::say(QStringLiteral("Today"), QStringLiteral("en-us"), 160, 50, 2));
        std::vector<int16_t> two = word;
        two.insert(two.end(), word.begin(), word.end());
        listen::UtteranceCutter cutter;
        int found = 0;
        cutter.onUtterance = [&](std::vector<int16_t>) {
            ++found;
            cutter.reset();
        };
        cutter.feed(two.data(), two.size());
        cutter.flush();
        QCOMPARE(found, 1);
        cutter.feed(word.data(), word.size());
        cutter.flush();
        QCOMPARE(found, 2);
    }

    void resamplingKeepsSpeechAndDropsWhatCannotBeKept()
    {
        auto tone = [](double hz, int rate) {
            std::vector<float> v(static_cast<size_t>(rate));
            for (size_t i = 0; i < v.size(); ++i)
                v[i] = float(0.5 * std::sin(2 * M_PI * hz * double(i) / rate));
            return v;
        };
        const auto kept = listen::resample(tone(1000, 48000), 48000, 16000);
        QCOMPARE(int(kept.size()), 16000);
        QVERIFY(std::abs(rmsOf(kept, 1000, 15000) - 0.5 / std::sqrt(2.0)) < 0.01);
        // 10 kHz cannot exist at 16 kHz: filtered out, not folded down to 6 kHz.
        const auto dropped = listen::resample(tone(10000, 48000), 48000, 16000);
        QVERIFY(rmsOf(dropped, 1000, 15000) < 0.01);
        const auto up = listen::resample(tone(1000, 8000), 8000, 16000);
        QCOMPARE(int(up.size()), 16000);
        QVERIFY(std::abs(rmsOf(up, 1000, 15000) - 0.5 / std::sqrt(2.0)) < 0.01);
    }

    void keyModeDropsSpeechWithoutTheKey_data()
    {
        QTest::addColumn<bool>("keyMode");
        QTest::addColumn<QList<int>>("heldFor");   // the words said with the key down
        QTest::addColumn<QList<int>>("heard");     // the words decided on
        QTest::newRow("always") << false << QList<int>{} << QList<int>{0, 1, 2};
        QTest::newRow("key mode, never pressed") << true << QList<int>{} << QList<int>{};
        QTest::newRow("key mode, held for the second word") << true << QList<int>{1} << QList<int>{1};
        QTest::newRow("key mode, held for the first and last") << true << QList<int>{0, 2} << QList<int>{0, 2};
    }
    void keyModeDropsSpeechWithoutTheKey()
    {
        // Three words a second apart, played as the microphone; the key goes
        // down just before a word and up just after it, as a user does.
        QFETCH(bool, keyMode);
        QFETCH(QList<int>, heldFor);
        QFETCH(QList<int>, heard);
        const QStringList words{QStringLiteral("Hour"), QStringLiteral("Mail"), QStringLiteral("Day")};
        std::vector<int16_t> all;
        QList<std::pair<size_t, size_t>> spans;   // each word's recording, at listen::kRate
        for (int i = 0; i < words.size(); ++i) {
            const auto w = corpus::say(words.at(i), QStringLiteral("en-us"), 160, 50, unsigned(20 + i));
            const size_t from = all.size() * listen::kRate / corpus::kRate;
            all.insert(all.end(), w.begin(), w.end());
            spans.append({from, all.size() * listen::kRate / corpus::kRate});
        }
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("tres.wav"));
        QVERIFY(listen::writeWav(file, all, corpus::kRate));
        const size_t lead = listen::kRate / 5;   // the words start half a second into their recordings
        const size_t total = all.size() * listen::kRate / corpus::kRate;

        listen::Listener l;
        QSignalSpy decided(&l, &listen::Listener::heard);
        l.setCommands(vocescomandos());
        l.setKeyMode(keyMode);
        l.setInputFile(file);
        QTimer key;   // the same calls the key grab makes
        QObject::connect(&key, &QTimer::timeout, &l, [&] {
            const size_t at = l.inputPosition();
            bool down = false;
            for (int i : heldFor)
                down = down || (at >= spans.at(i).first + lead && at + lead < spans.at(i).second);
            l.setKeyHeld(down);
        });
        key.start(2);
        l.setListening(true);
        QTRY_VERIFY_WITH_TIMEOUT(l.inputPosition() >= total, 60000);
        // Every decision asked for has come back by now, or will shortly.
        QTRY_VERIFY_WITH_TIMEOUT(decided.size() >= heard.size(), 60000);
        QTest::qWait(1500);
        QList<int> named;
        for (const QList<QVariant> &args : decided) {
            QCOMPARE(args.at(2).toBool(), false);
            named.append(args.at(0).toInt());
        }
        QList<int> expected;
        for (int i : heard)
            expected.append(int(vocescomandos().indexOf(words.at(i))));
        QCOMPARE(named, expected);
    }

    void voiceTheDecoderCannotTake()
    {
        // A stored voice read as valid that the decoder cannot take when the
        // listener loads it (changed on disk since, or garbled): listening
        // goes on without it, the listener says so, and "Hour" is heard.
        QTemporaryDir dir;
        const QString voice = dir.filePath(QStringLiteral("voz.mllr"));
        QFile f(voice);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(corpus::trainedTransform()).replace('.', ','));
        f.close();
        const QString mic = dir.filePath(QStringLiteral("hora.wav"));
        QVERIFY(listen::writeWav(mic, corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us"), 160, 50, 5),
                                 corpus::kRate));
        listen::Listener l;
        QSignalSpy refused(&l, &listen::Listener::adaptationRefused);
        QSignalSpy decided(&l, &listen::Listener::heard);
        l.setCommands(vocescomandos());
        l.setAdaptation(voice);
        l.setInputFile(mic);
        l.setListening(true);
        QTRY_COMPARE_WITH_TIMEOUT(decided.size(), 1, 60000);
        QCOMPARE(refused.size(), 1);
        QCOMPARE(refused.first().at(0).toString(), voice);
        QCOMPARE(decided.first().at(0).toInt(), int(vocescomandos().indexOf(QStringLiteral("Hour"))));
        QVERIFY(decided.first().at(1).toInt() > -90);
    }

    void confidenceScale()
    {
        // Above the cut the host acts (-89 and up); at or below it, it does not.
        QCOMPARE(listen::confidenceOf(0.0), -90);
        QVERIFY(listen::confidenceOf(0.001) >= -89);
        QCOMPARE(listen::confidenceOf(listen::namingScore()), -100);
        QCOMPARE(listen::confidenceOf(1e6), 100);
        int last = -100;
        for (double s = listen::namingScore(); s < 20; s += 0.05) {
            const int c = listen::confidenceOf(s);
            QVERIFY(c >= last);
            last = c;
        }
    }
};

ESPANOL_TEST_MAIN(QCoreApplication, TestListen)
#include "tst_listen.moc"
