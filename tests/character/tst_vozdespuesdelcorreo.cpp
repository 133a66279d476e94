// Speech as heard at the sound server, fresh and after the user has read mail:
// the program's window on the real character service and web view, a real
// dovecot, and a PulseAudio null sink whose monitor is recorded.
#include "mail/core/cartero.h"
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "mail/paginacorreo.h"
#include "mail/core/cuentas.h"
#include "tests/service/nullsink.h"
#include "tests/support/dovecot.h"
#include "tests/support/pulsar.h"
#include "tests/support/ventanareal.h"

#include <QElapsedTimer>
#include <QTreeWidget>
#include <QtTest>

class TstVozDespuesDelCorreo : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void igualDespuesDeLeerCorreo();

private:
    std::unique_ptr<NullSink> sink_;
    MonitorTap monitor_;
    DovecotFixture d_;
};

void TstVozDespuesDelCorreo::initTestCase()
{
    sink_ = std::make_unique<NullSink>();
    QVERIFY2(sink_->started(), "no PulseAudio server could be started (pulseaudio, pactl)");
    QVERIFY2(monitor_.start(), "parec could not record the sink's monitor");
    QVERIFY2(d_.start(), qPrintable(d_.error()));
    QVERIFY(d_.addUser(QStringLiteral("alice"), QStringLiteral("secret")));
    for (int i = 1; i <= 3; ++i)
        QVERIFY(d_.addMessage(QStringLiteral("alice"),
                              "From: Luis <luis@example.org>\r\nTo: alice@example.org\r\nSubject: Cita "
                                  + QByteArray::number(i)
                                  + "\r\nDate: Tue, 02 Jan 2024 12:00:00 +0000\r\n\r\nNos vemos el martes.\r\n"));
}

void TstVozDespuesDelCorreo::igualDespuesDeLeerCorreo()
{
    // Reading a message speaks several sentences; speech after it must
    // sound as it did before: as long, and without holes.
    // A clock far from the quarter hours: a chime would speak the time
    // in the middle of what is measured.
    VentanaReal v([](Form1Options &o) {
        const QDateTime desde(QDate(2026, 3, 10), QTime(10, 5));
        QElapsedTimer pasado;
        pasado.start();
        o.reloj = [desde, pasado] { return desde.addMSecs(pasado.elapsed()); };
    });
    TForm1 *w = v.form.get();
    escribecuentas(v.datos.filePath(QStringLiteral("cuentas.cfg")),
                   {{QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(d_.port()), QStringLiteral("alice"),
                     QStringLiteral("secret")}});
    w->cartero->cargacuentas();
    w->show();
    QVERIFY(v.mostrar());
    QVERIFY(v.s.waitIdle());
    QSignalSpy dicho(v.s.character, &ServiceCharacter::speechStarted);

    auto oir = [&] {
        const qint64 desde = MonitorTap::now();
        const qsizetype antes = dicho.size();
        w->voz->Hablar(QStringLiteral("uno dos tres"), QString());
        // Started, then said to its end; the monitor lags the sink a little.
        // Speech that never starts is heard below as silence.
        static_cast<void>(QTest::qWaitFor([&] { return dicho.size() > antes; }, 10000));
        v.s.waitIdle(30000);
        QTest::qWait(300);
        return heardSpeech(monitor_.samplesSince(desde));
    };
    const HeardSpeech fresco = oir();
    QVERIFY2(fresco.ms > 300, qPrintable(fresco.describe()));

    QVERIFY(pulsar(w, "Button8"));
    QTRY_VERIFY_WITH_TIMEOUT(!w->cartero->ocupado(), 20000);
    auto *lvHeaders = w->findChild<QTreeWidget *>(QStringLiteral("lvHeaders"));
    QCOMPARE(lvHeaders->topLevelItemCount(), 3);
    for (int m = 0; m < 3; ++m) {
        dicho.clear();
        w->controles().PageControl1->setCurrentWidget(w->controles().TabCorreo);
        const QRect r = lvHeaders->visualItemRect(lvHeaders->topLevelItem(m));
        QTest::mouseClick(lvHeaders->viewport(), Qt::LeftButton, {}, r.center());
        QTest::mouseDClick(lvHeaders->viewport(), Qt::LeftButton, {}, r.center());
        // Read out to its end: the message's own text is said.
        auto leido = [&] {
            for (const QList<QVariant> &d : dicho)
                if (d.at(0).toString().contains(QStringLiteral("Nos vemos el martes")))
                    return true;
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(leido(), 30000);
        QVERIFY(v.s.waitIdle(30000));
        const HeardSpeech despues = oir();
        const QString ambos = QStringLiteral("fresco %1; tras leer el mensaje %2: %3")
                                  .arg(fresco.describe()).arg(m + 1).arg(despues.describe());
        QVERIFY2(std::abs(despues.ms - fresco.ms) <= fresco.ms / 10, qPrintable(ambos));
        QVERIFY2(despues.gapsMs.size() <= fresco.gapsMs.size(), qPrintable(ambos));
    }
    QVERIFY2(v.errores.isEmpty(), qPrintable(v.errores.join('\n')));
}

QTEST_MAIN(TstVozDespuesDelCorreo)
#include "tst_vozdespuesdelcorreo.moc"
