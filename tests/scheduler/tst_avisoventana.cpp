// The alarm window under a window manager that decorates windows (openbox,
// started by the test on the test's own display): the whole window, title
// bar included, is on the screen wherever the draws put it.
#include "schedulerfixture.h"

#include <QGuiApplication>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QDate kHoy(2026, 12, 17);
} // namespace

class TstAvisoVentana : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void marcoEnPantalla();

private:
    QTemporaryDir dir_;
    QProcess gestor_;
};

void TstAvisoVentana::initTestCase()
{
    QCOMPARE(QGuiApplication::platformName(), QStringLiteral("xcb"));
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    QVERIFY2(!openbox.isEmpty(), "openbox is not installed (scripts/packages.txt)");
    // Its configuration, the test's own.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), dir_.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir_.path());
    gestor_.setProcessEnvironment(env);
    gestor_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    gestor_.start(openbox, {QStringLiteral("--sm-disable")});
    QVERIFY(gestor_.waitForStarted());
    // Managing once a window of ours gets a frame.
    QWidget prueba;
    prueba.setWindowTitle(QStringLiteral("prueba"));
    prueba.resize(100, 50);
    QTest::qWait(500);
    prueba.show();
    QVERIFY(QTest::qWaitForWindowExposed(&prueba));
    QTRY_VERIFY2_WITH_TIMEOUT(prueba.frameGeometry() != prueba.geometry(),
                              qPrintable(QStringLiteral("%1 %2").arg(prueba.frameGeometry().y()).arg(prueba.geometry().y())),
                              10000);
}

void TstAvisoVentana::cleanupTestCase()
{
    gestor_.terminate();
    gestor_.waitForFinished(5000);
}

void TstAvisoVentana::marcoEnPantalla()
{
    SchedulerFixture s(QDateTime(kHoy, QTime(10, 15)));
    s.fila(QStringLiteral("Llamar al médico"), textofecha(kHoy), QStringLiteral("16:04"));
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    // The first draws put windows at the top edge (top 0) and further down.
    for (int i = 0; i < 6; ++i) {
        s.w->alarmas->postit(s.w->tareas().idde(0));
        TForm2 *v = s.ventanas().last();
        QTRY_VERIFY_WITH_TIMEOUT(v->frameGeometry() != v->geometry(), 15000);
        QTRY_VERIFY2_WITH_TIMEOUT(pantalla.contains(v->frameGeometry()),
                                  qPrintable(QStringLiteral("ventana %1: marco %2,%3 %4x%5 en %6x%7")
                                                 .arg(i)
                                                 .arg(v->frameGeometry().x())
                                                 .arg(v->frameGeometry().y())
                                                 .arg(v->frameGeometry().width())
                                                 .arg(v->frameGeometry().height())
                                                 .arg(pantalla.width())
                                                 .arg(pantalla.height())),
                                  15000);
        // A title bar above it.
        // The window manager may decorate it in two steps on a busy machine.
        QTRY_VERIFY2_WITH_TIMEOUT(v->geometry().top() > v->frameGeometry().top(),
                                  qPrintable(QStringLiteral("ventana %1: %2 y %3 (marco %4,%5 %6x%7)")
                                                 .arg(i)
                                                 .arg(v->geometry().top())
                                                 .arg(v->frameGeometry().top())
                                                 .arg(v->frameGeometry().x())
                                                 .arg(v->frameGeometry().y())
                                                 .arg(v->frameGeometry().width())
                                                 .arg(v->frameGeometry().height())),
                                  15000);
    }
}

QTEST_MAIN(TstAvisoVentana)
#include "tst_avisoventana.moc"
