// The character and its balloon as the display shows them, run by
// repintado.sh in three sessions: an X server with a compositor (which
// writes the reference picture, REPINTADO_REFERENCIA), then weston with
// XWayland and weston alone (which compare what the screen shows with it,
// REPINTADO_COMPARAR). Between them the figure waves its arms and the balloon
// shrinks twice while shown: nothing of an earlier picture may stay on the
// screen, and the balloon must stand where it stands under X, beside the
// character. The screen is black around them in every session.
#include "character/service/service.h"
#include "tests/support/plataforma.h"

#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// What the screen shows now.
QImage pantalla()
{
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        // The compositor's own picture of its output (weston --debug).
        QTemporaryDir dir;
        QProcess p;
        p.setWorkingDirectory(dir.path());
        p.start(QStringLiteral("weston-screenshooter"), QStringList());
        if (!p.waitForFinished(10000) || p.exitCode() != 0)
            return QImage();
        const QStringList png = QDir(dir.path()).entryList({QStringLiteral("*.png")});
        return png.isEmpty() ? QImage() : QImage(dir.filePath(png.first())).convertToFormat(QImage::Format_RGB32);
    }
    return QGuiApplication::primaryScreen()->grabWindow(0).toImage().convertToFormat(QImage::Format_RGB32);
}

bool oscuro(QRgb c)
{
    return std::max({qRed(c), qGreen(c), qBlue(c)}) <= 16;
}

// What stands on the black screen: the smallest rectangle around it.
QImage recorte(const QImage &img)
{
    QRect r;
    for (int y = 0; y < img.height(); ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if (!oscuro(row[x]))
                r |= QRect(x, y, 1, 1);
    }
    return r.isEmpty() ? QImage() : img.copy(r);
}

} // namespace

class TestRepintado : public QObject {
    Q_OBJECT
private slots:
    void mismaImagenQueEnX();
};

void TestRepintado::mismaImagenQueEnX()
{
    const QString referencia = qEnvironmentVariable("REPINTADO_REFERENCIA");
    const QString comparar = qEnvironmentVariable("REPINTADO_COMPARAR");
    QVERIFY2(!referencia.isEmpty() || !comparar.isEmpty(), "run by repintado.sh");

    // Under X nothing draws the screen black: a window does, under the rest.
    QWidget fondo;
    if (qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        fondo.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        fondo.setAutoFillBackground(true);
        fondo.setPalette(QPalette(Qt::black));
        fondo.setGeometry(QGuiApplication::primaryScreen()->geometry());
        fondo.show();
        QVERIFY(QTest::qWaitForWindowExposed(&fondo));
    }

    QTemporaryDir tmp;
    CharacterService service;
    service.setAudioOutputFile(tmp.filePath(QStringLiteral("voz.wav")));
    service.CharactersLoad(QStringLiteral("Merlin"), QString());
    auto *c = static_cast<ServiceCharacter *>(service.CharactersItem(QStringLiteral("Merlin")));
    c->setIdleLife(false);  // the same still figure in every session
    c->setLeft(500);
    c->setTop(400);
    c->Show(true);
    QVERIFY(QTest::qWaitForWindowExposed(c->window()));
    QSignalSpy empezado(c, &ServiceCharacter::requestStarted);
    c->Play(QStringLiteral("Greet"));
    c->Play(QStringLiteral("GetAttention"));
    c->Speak(QStringLiteral("Esta es una frase larga, tan larga que el globo necesita varias líneas para "
                            "decirla entera y se hace grande."));
    c->Speak(QStringLiteral("Corta."));
    c->Think(QStringLiteral("Pienso en ello"));
    QTRY_VERIFY_WITH_TIMEOUT(empezado.contains({QStringLiteral("Think")}), 30000);
    // The figure back at rest, the thought shown.
    QTest::qWait(1200);
    QVERIFY(c->busy());
    const QImage visto = recorte(pantalla());
    QVERIFY2(!visto.isNull(), "nothing on the screen");

    if (!referencia.isEmpty()) {
        QVERIFY(visto.save(referencia));
        return;
    }
    const QImage x(comparar);
    QVERIFY2(!x.isNull(), qPrintable(comparar));
    const QString donde = QDir(QFileInfo(comparar).absolutePath())
                              .filePath(QGuiApplication::platformName() + QStringLiteral(".png"));
    visto.save(donde);  // left beside the reference, for whoever looks into a failure
    QVERIFY2(std::abs(visto.width() - x.width()) <= 2 && std::abs(visto.height() - x.height()) <= 2,
             qPrintable(QStringLiteral("%1x%2 on the screen, %3x%4 under X (%5)")
                            .arg(visto.width()).arg(visto.height()).arg(x.width()).arg(x.height()).arg(donde)));
    // Pixel by pixel, what differs by more than a compositor's rounding.
    int distintos = 0;
    const int w = std::min(visto.width(), x.width()), h = std::min(visto.height(), x.height());
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w; ++i) {
            const QRgb a = visto.pixel(i, y), b = x.pixel(i, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                          std::abs(qBlue(a) - qBlue(b))}) > 48)
                ++distintos;
        }
    QVERIFY2(distintos <= w * h / 200,
             qPrintable(QStringLiteral("%1 of %2 pixels differ from X (%3)").arg(distintos).arg(w * h).arg(donde)));
}

int main(int argc, char **argv)
{
    plataformadelprograma();
    QApplication app(argc, argv);
    TestRepintado t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_repintado.moc"
