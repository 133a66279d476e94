// The user's voice on the real character service: learnt from recordings
// through the calls the training window makes, used by the listener, kept
// in the data folder, forgotten; a stored file that cannot be read is no
// enrolment, and the audio window says why.
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/enrolment.h"
#include "character/service/sheets.h"
#include "tests/listen/corpus.h"
#include "tests/service/servicefixture.h"

#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QtTest>

namespace {

std::vector<int16_t> utteranceOf(const std::vector<int16_t> &recording)
{
    const auto found = corpus::utterancesOf(recording);
    return found.size() == 1 ? found.front() : std::vector<int16_t>{};
}

}  // namespace

class TstVozServicio : public QObject {
    Q_OBJECT
private slots:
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
        QTRY_VERIFY(!f.service.trainingVoice());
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

QTEST_MAIN(TstVozServicio)
#include "tst_vozservicio.moc"
