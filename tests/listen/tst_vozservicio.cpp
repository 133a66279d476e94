// The user's voice on the real character service: learnt from recordings
// through the calls the training window makes, used by the listener, kept
// in the data folder, forgotten; a stored file that cannot be read is no
// enrolment, and the audio window says why.
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/recognizer.h"
#include "character/service/sheets.h"
#include "tests/listen/corpus.h"
#include "tests/listen/espanol.h"
#include "tests/service/servicefixture.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QtTest>

#include <cmath>
#include <optional>

namespace {

std::vector<int16_t> utteranceOf(const std::vector<int16_t> &recording)
{
    const auto found = corpus::utterancesOf(recording);
    return found.size() == 1 ? found.front() : std::vector<int16_t>{};
}

const QString kReconoce = QStringLiteral("{D8905400-B5C8-11d0-B968-0020AFDB1B9C}");

// An utterance as the listener hands it on for enrolment.
QByteArray toBytes(const std::vector<int16_t> &pcm)
{
    return QByteArray(reinterpret_cast<const char *>(pcm.data()), qsizetype(pcm.size() * sizeof(int16_t)));
}

// A recording written where the service can be fed it.
QString written(const QString &path, const std::vector<int16_t> &samples)
{
    return listen::writeWav(path, samples, corpus::kRate) ? path : QString();
}

}  // namespace

// The loaded character shown, listening in English for "Hour" and "Mail".
static void listensForHourAndMail(ServiceFixture &f)
{
    f.character->setLanguageID(1033);
    f.character->setSRModeID(kReconoce);
    f.character->CommandsAdd(QStringLiteral("HORA"), QStringLiteral("Hora"), QStringLiteral("Hour"), true, true);
    f.character->CommandsAdd(QStringLiteral("CORREO"), QStringLiteral("Correo"), QStringLiteral("Mail"), true, true);
    f.character->Show(true);
    const QStringList want{QStringLiteral("Hour"), QStringLiteral("Mail")};
    QTRY_COMPARE(f.service.listenedVoices(), want);
}

class TstVozServicio : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // As a Spanish user has it (espanol.h): numbers with a decimal comma.
        QVERIFY2(espanol::comaDecimal(), "es_ES.UTF-8 is not installed (scripts/install-deps.sh generates it)");
    }
    void trainedForgottenAndKept()
    {
        ServiceFixture f;
        const QString folder = f.tmp.filePath(QStringLiteral("datos"));
        f.service.setVoiceFolder(folder);
        QList<listen::EnrolmentSample> samples;
        for (const QString &w : corpus::commandWords())
            for (unsigned take = 0; take < 3; ++take)
                samples.append({w, utteranceOf(corpus::say(w, QStringLiteral("flite:rms"), 160, 50, 40 + take))});
        // A recording of another word among them: refused, and which one said.
        samples[4] = {samples.at(4).word, utteranceOf(corpus::say(QStringLiteral("Goodbye"),
                                                                 QStringLiteral("flite:rms"), 160, 50, 7))};
        QSignalSpy done(&f.service, &CharacterService::voiceTrained);
        QSignalSpy progress(&f.service, &CharacterService::voiceTrainingProgress);
        f.service.trainVoice(samples);
        QVERIFY(f.service.trainingVoice());
        QVERIFY(done.wait(120000));
        QVERIFY(!done.last().at(0).toString().isEmpty());
        QCOMPARE(done.last().at(1).toInt(), 4);
        QVERIFY(!f.service.hasTrainedVoice());
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));

        samples[4] = {samples.at(4).word, utteranceOf(corpus::say(samples.at(4).word, QStringLiteral("flite:rms"),
                                                                 160, 50, 8))};
        QVERIFY(!f.service.trainingVoice());   // told once it is over: the window may start again
        f.service.trainVoice(samples);
        QVERIFY(done.wait(120000));
        QVERIFY2(done.last().at(0).toString().isEmpty(), qPrintable(done.last().at(0).toString()));
        QVERIFY(f.service.hasTrainedVoice());
        QVERIFY(QFile::exists(listen::enrolmentFile(folder)));
        QVERIFY(!progress.isEmpty() && progress.last().at(0).toInt() == 100);

        // Read again at the next start.
        {
            CharacterService again;
            again.setVoiceFolder(folder);
            again.loadStoredVoice();
            QVERIFY(again.hasTrainedVoice());
            QVERIFY(again.voiceTrouble().isEmpty());
        }
        QVERIFY(f.service.forgetVoice().isEmpty());
        QVERIFY(!f.service.hasTrainedVoice());
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));
    }

    void trainingWindow_data()
    {
        QTest::addColumn<int>("bad");   // the first take: 0 clipped, 1 a beep, 2 another command
        QTest::addColumn<QString>("reason");
        QTest::newRow("clipped") << 0 << QStringLiteral("saturado");
        QTest::newRow("a beep") << 1 << QStringLiteral("pitido");
        QTest::newRow("another command") << 2 << QStringLiteral("«Mail», no «Hour»");
    }

    void trainingWindow()
    {
        // "Entrenar mi voz" as a user goes through it, the microphone fed
        // from files: the character says each prompt; a bad take is refused
        // at once with the reason shown and said, and asked again (not found
        // out only at "Aprender"); a good one is then recorded. (The rest of
        // the takes: trainingWindowLearns.)
        QFETCH(int, bad);
        QFETCH(QString, reason);
        ServiceFixture f;
        f.record(QStringLiteral("salida.wav"));
        f.service.setVoiceFolder(f.tmp.filePath(QStringLiteral("datos")));
        QVERIFY(f.load());
        listensForHourAndMail(f);
        if (QTest::currentTestFailed())
            return;
        QStringList said;
        connect(f.character, &ServiceCharacter::speechStarted, this, [&](const QString &t) { said << t; });

        std::unique_ptr<QWidget> w(makeVoiceTraining(&f.service, nullptr));
        auto *prompt = w->findChild<QLabel *>(QStringLiteral("VozIndicacion"));
        auto *heard = w->findChild<QLabel *>(QStringLiteral("VozOido"));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("VozGrabaciones"));
        auto *learn = w->findChild<QPushButton *>(QStringLiteral("VozAprender"));
        QVERIFY(prompt && heard && list && learn);
        QCOMPARE(list->count(), 10);
        QCOMPARE(prompt->text(), QStringLiteral("Di «Hour» (1 de 5)"));
        QVERIFY(!learn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(said.contains(prompt->text()), 20000);

        const QString voice = QStringLiteral("flite:rms");
        int files = 0;
        auto feed = [&](const std::vector<int16_t> &samples) {
            const QString path = written(f.tmp.filePath(QStringLiteral("mic%1.wav").arg(++files)), samples);
            QVERIFY(!path.isEmpty());
            f.service.setAudioInputFile(path);
        };
        std::vector<int16_t> take;
        if (bad == 0) {
            take = corpus::say(QStringLiteral("Hour"), voice, 160, 50, 60);
            for (int16_t &v : take)
                v = int16_t(std::clamp(int(v) * 40, -32768, 32767));
        } else if (bad == 1) {
            take.assign(size_t(corpus::kRate) * 2, 0);
            for (size_t i = size_t(corpus::kRate) / 2; i < size_t(corpus::kRate) * 3 / 2; ++i)
                take[i] = int16_t(8000 * std::sin(2 * M_PI * 1000 * double(i) / corpus::kRate));
        } else {
            take = corpus::say(QStringLiteral("Mail"), voice, 160, 50, 73);
        }
        feed(take);
        QTRY_VERIFY_WITH_TIMEOUT(heard->text().contains(reason), 30000);
        QCOMPARE(prompt->text(), QStringLiteral("Di «Hour» (1 de 5)"));
        QCOMPARE(list->item(0)->text(), QStringLiteral("Hour (1 de 5): falta"));
        QTRY_VERIFY_WITH_TIMEOUT(said.last().contains(reason), 20000);

        feed(corpus::say(QStringLiteral("Hour"), voice, 150, 50, 70));
        QTRY_COMPARE_WITH_TIMEOUT(list->item(0)->text(), QStringLiteral("Hour (1 de 5): grabada"), 30000);
        QCOMPARE(prompt->text(), QStringLiteral("Di «Hour» (2 de 5)"));
        QVERIFY(!learn->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(said.contains(QStringLiteral("Di «Hour» (2 de 5)")), 20000);
    }

    void trainingWindowLearns()
    {
        // Every take recorded as the listener hands them on, one picked and
        // made again: "Aprender" stores the voice with a cut for each
        // command, and the window says it is in use.
        ServiceFixture f;
        const QString folder = f.tmp.filePath(QStringLiteral("datos"));
        f.service.setVoiceFolder(folder);
        QVERIFY(f.load());
        listensForHourAndMail(f);
        if (QTest::currentTestFailed())
            return;
        std::unique_ptr<QWidget> w(makeVoiceTraining(&f.service, nullptr));
        auto *prompt = w->findChild<QLabel *>(QStringLiteral("VozIndicacion"));
        auto *heard = w->findChild<QLabel *>(QStringLiteral("VozOido"));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("VozGrabaciones"));
        auto *redo = w->findChild<QPushButton *>(QStringLiteral("VozRepetir"));
        auto *learn = w->findChild<QPushButton *>(QStringLiteral("VozAprender"));
        QVERIFY(prompt && heard && list && redo && learn);
        const QString voice = QStringLiteral("flite:rms");
        auto take = [&](const QString &word, int pace, unsigned variante) {
            emit f.service.voiceRecorded(toBytes(utteranceOf(corpus::say(word, voice, pace, 50, variante))));
        };
        for (int row = 0; row < 10; ++row) {
            const QString word = row < 5 ? QStringLiteral("Hour") : QStringLiteral("Mail");
            QCOMPARE(prompt->text(), QStringLiteral("Di «%1» (%2 de 5)").arg(word).arg(row % 5 + 1));
            take(word, 150 + 10 * (row % 5), 70u + unsigned(row));
            QTRY_COMPARE_WITH_TIMEOUT(list->item(row)->text(),
                                      QStringLiteral("%1 (%2 de 5): grabada").arg(word).arg(row % 5 + 1), 30000);
        }
        QVERIFY(prompt->text().startsWith(QStringLiteral("Listo")));
        QVERIFY(learn->isEnabled());

        // One picked and made again.
        list->setCurrentRow(6);
        redo->click();
        QCOMPARE(prompt->text(), QStringLiteral("Di «Mail» (2 de 5)"));
        QCOMPARE(list->item(6)->text(), QStringLiteral("Mail (2 de 5): falta"));
        QVERIFY(!learn->isEnabled());
        take(QStringLiteral("Mail"), 165, 90);
        QTRY_COMPARE_WITH_TIMEOUT(list->item(6)->text(), QStringLiteral("Mail (2 de 5): grabada"), 30000);
        QVERIFY(learn->isEnabled());
        QSignalSpy done(&f.service, &CharacterService::voiceTrained);
        learn->click();
        QVERIFY(!learn->isEnabled());
        QVERIFY(done.wait(120000));
        QVERIFY2(done.last().at(0).toString().isEmpty(), qPrintable(done.last().at(0).toString()));
        QVERIFY2(heard->text().startsWith(QStringLiteral("Listo")), qPrintable(heard->text()));
        QVERIFY(f.service.hasTrainedVoice());
        QFile stored(listen::enrolmentFile(folder));
        QVERIFY(stored.open(QIODevice::ReadOnly));
        listen::VoiceProfile profile;
        QVERIFY(listen::parseProfile(stored.readAll(), &profile));
        QCOMPARE(QSet<QString>(profile.cuts.keyBegin(), profile.cuts.keyEnd()),
                 (QSet<QString>{QStringLiteral("hour"), QStringLiteral("mail")}));
    }

    void trainingWindowOffersListening()
    {
        // No character listens: the window says so and offers to have the
        // one on the screen listen; once it does, the commands are asked for.
        ServiceFixture f;
        f.service.setVoiceFolder(f.tmp.filePath(QStringLiteral("datos")));
        std::unique_ptr<QWidget> none(makeVoiceTraining(&f.service, nullptr));
        auto *offer = none->findChild<QPushButton *>(QStringLiteral("VozEscucharOrdenes"));
        QVERIFY(offer);
        QVERIFY(!offer->isHidden());
        QVERIFY(!offer->isEnabled());   // no character loaded: nothing to ask
        QVERIFY(none->findChild<QLabel *>(QStringLiteral("VozIndicacion"))->text().contains(QStringLiteral("Mostrar")));
        none.reset();

        QVERIFY(f.load());
        f.character->CommandsAdd(QStringLiteral("HORA"), QStringLiteral("Hora"), QStringLiteral("Hour"), true, true);
        f.character->CommandsAdd(QStringLiteral("CORREO"), QStringLiteral("Correo"), QStringLiteral("Mail"), true, true);
        f.character->Show(true);
        std::unique_ptr<QWidget> w(makeVoiceTraining(&f.service, nullptr));
        auto *prompt = w->findChild<QLabel *>(QStringLiteral("VozIndicacion"));
        auto *list = w->findChild<QListWidget *>(QStringLiteral("VozGrabaciones"));
        offer = w->findChild<QPushButton *>(QStringLiteral("VozEscucharOrdenes"));
        QVERIFY(prompt && list && offer);
        QVERIFY2(prompt->text().contains(QStringLiteral("Escuchar órdenes ahora")), qPrintable(prompt->text()));
        QVERIFY(prompt->text().contains(QStringLiteral("Merlin")));
        QVERIFY(!offer->isHidden() && offer->isEnabled());
        QCOMPARE(list->count(), 0);
        offer->click();
        QTRY_COMPARE(list->count(), 10);
        QCOMPARE(f.character->SRModeID(), kReconoce);
        QCOMPARE(f.character->LanguageID(), 1033);
        QVERIFY(offer->isHidden());
        QCOMPARE(prompt->text(), QStringLiteral("Di «Hour» (1 de 5)"));
    }

    void voiceLearntAgainIsUsedAtOnce()
    {
        // A voice stored before is in use; "Entrenar mi voz" learns it again
        // and saves it under the same file name. From the next utterance on
        // the listener decides with the voice learnt last, as a recogniser
        // that reads the stored file afresh does.
        ServiceFixture f;
        const QString folder = f.tmp.filePath(QStringLiteral("datos"));
        f.service.setVoiceFolder(folder);
        // The first voice changes nothing in the model, but "Hour" must
        // score as far above its cut as a stored voice can ask.
        QString why;
        QVERIFY2(listen::saveEnrolment(folder, {corpus::identityTransform(), {{QStringLiteral("hour"),
                                                                               listen::kMaxCutRaise}}},
                                       &why),
                 qPrintable(why));
        QVERIFY(f.load());
        listensForHourAndMail(f);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(f.service.hasTrainedVoice());

        // "Hour" at a pace the training below never hears.
        const QString voice = QStringLiteral("flite:rms");
        const auto hour = corpus::say(QStringLiteral("Hour"), voice, 175, 50, 48);
        const QString mic = written(f.tmp.filePath(QStringLiteral("hora.wav")), hour);
        QVERIFY(!mic.isEmpty());
        const std::vector<int16_t> said = utteranceOf(hour);
        QVERIFY(!said.empty());
        // What the program is told of it, and what a recogniser reading the
        // stored voice now makes of it: whether "Hour" is acted on.
        QSignalSpy commands(&f.service, &Agent::Command);
        auto actedOn = [&]() -> std::optional<bool> {
            const qsizetype before = commands.size();
            f.service.setAudioInputFile(mic);
            if (!QTest::qWaitFor([&] { return commands.size() > before; }, 30000))
                return std::nullopt;
            const auto input = commands.last().at(0).value<AgentUserInput>();
            return input.Voice == u"Hour" && input.Confidence > -90;
        };
        auto storedTakes = [&]() -> std::optional<bool> {
            listen::ModelPaths paths = listen::ModelPaths::installed();
            paths.mllr = listen::loadEnrolment(folder).file;
            listen::Recognizer fresh(paths);
            if (paths.mllr.isEmpty() || !fresh.ready())
                return std::nullopt;
            fresh.setCommands(f.service.listenedVoices());
            const listen::Decision d = fresh.decide(said);
            qInfo("stored voice: candidate %d, score %.2f after a cut of %.2f", d.candidate, d.score, d.cut);
            return d.command == 0 && d.confidence > -90;
        };

        QCOMPARE(storedTakes(), std::optional<bool>(false));
        QCOMPARE(actedOn(), std::optional<bool>(false));

        // Learnt from recordings of the voice, through the call the training
        // window makes: the file keeps its name, the cuts are the voice's own.
        const QString file = listen::enrolmentFile(folder);
        QList<listen::EnrolmentSample> samples;
        for (const QString &w : f.service.listenedVoices())
            for (unsigned take = 0; take < 3; ++take)
                samples.append({w, utteranceOf(corpus::say(w, voice, 160, 50, 40 + take))});
        QSignalSpy done(&f.service, &CharacterService::voiceTrained);
        f.service.trainVoice(samples);
        QVERIFY(done.wait(120000));
        QVERIFY2(done.last().at(0).toString().isEmpty(), qPrintable(done.last().at(0).toString()));
        QCOMPARE(listen::loadEnrolment(folder).file, file);
        QCOMPARE(storedTakes(), std::optional<bool>(true));
        QCOMPARE(actedOn(), std::optional<bool>(true));
    }

    void storedVoiceAtStartUp_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<bool>("used");
        const QByteArray trained = corpus::trainedTransform();
        QTest::newRow("trained, as mllr_solve writes it") << trained + "cuts\n0.5 hour\n" << true;
        QTest::newRow("the identity") << corpus::identityTransform() << true;
        QTest::newRow("written with decimal commas") << QByteArray(trained).replace('.', ',') << false;
        QTest::newRow("counts written as decimals")
            << QByteArray(trained).replace(0, 4, "1.0\n3.0\n") << false;
        QTest::newRow("a number the decoder cannot hold") << QByteArray(trained).replace("1.000000", "1e39") << false;
        QTest::newRow("cut short") << trained.left(trained.size() * 2 / 3) << false;
    }
    void storedVoiceAtStartUp()
    {
        // A voice stored in the data folder when the program starts under
        // es_ES.UTF-8: a trained one is used, a damaged one is no enrolment
        // with the usual message; the listener starts and hears "Hour"
        // either way, and never crashes (it did a second after every start).
        QFETCH(QByteArray, stored);
        QFETCH(bool, used);
        ServiceFixture f;
        const QString folder = f.tmp.filePath(QStringLiteral("datos"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(listen::enrolmentFile(folder));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(stored);
        file.close();
        f.service.setVoiceFolder(folder);
        QVERIFY(f.load());
        listensForHourAndMail(f);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(f.service.hasTrainedVoice(), used);
        QCOMPARE(f.service.voiceTrouble().isEmpty(), used);
        if (!used)
            QVERIFY(f.service.voiceTrouble().contains(QStringLiteral("se escucha sin él")));
        const QString mic = written(f.tmp.filePath(QStringLiteral("hora.wav")),
                                    corpus::say(QStringLiteral("Hour"), QStringLiteral("en-us"), 160, 50, 5));
        QVERIFY(!mic.isEmpty());
        QSignalSpy commands(&f.service, &Agent::Command);
        f.service.setAudioInputFile(mic);
        QVERIFY(commands.wait(60000));
        const auto input = commands.last().at(0).value<AgentUserInput>();
        QCOMPARE(input.Voice, QStringLiteral("Hour"));
        QVERIFY2(input.Confidence > -90, qPrintable(QString::number(input.Confidence)));
        QCOMPARE(f.service.hasTrainedVoice(), used);
    }

    void brokenStoredVoiceIsNoVoice()
    {
        ServiceFixture f;
        const QString folder = f.tmp.filePath(QStringLiteral("datos"));
        QVERIFY(QDir().mkpath(folder));
        QFile bad(listen::enrolmentFile(folder));
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("1\n3\n13\n0.5 nada\n");
        bad.close();
        f.service.setVoiceFolder(folder);
        std::unique_ptr<QWidget> sheet(makeAudioSheet(&f.service));
        QVERIFY(!f.service.hasTrainedVoice());
        QVERIFY(!f.service.voiceTrouble().isEmpty());
        auto *state = sheet->findChild<QLabel *>(QStringLiteral("EstadoVoz"));
        QVERIFY(state);
        QCOMPARE(state->text(), f.service.voiceTrouble());
        // "Olvidar mi voz" clears it.
        auto *forget = sheet->findChild<QPushButton *>(QStringLiteral("OlvidarVoz"));
        QVERIFY(forget && forget->isEnabled());
        forget->click();
        QVERIFY(f.service.voiceTrouble().isEmpty());
        QVERIFY(!QFile::exists(listen::enrolmentFile(folder)));
        QVERIFY(!forget->isEnabled());
    }
};

ESPANOL_TEST_MAIN(QApplication, TstVozServicio)
#include "tst_vozservicio.moc"
