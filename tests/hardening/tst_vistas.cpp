// Pages from outside shown by rich text: the translator's hidden page and the
// simple view used without the web engine load nothing a page names (a pipe
// would hang the program, /dev/zero fill its memory, a local file leak into
// the page), and the translator's answer is bounded.
#include "web/paginaoculta.h"
#include "web/pane/webpane.h"

#include <QApplication>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTextCursor>
#include <QtTest>

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

// A named pipe, and a watch that tells whether anyone opened it to read: it
// opens the writing end (which succeeds only while a reader has it open) and
// closes it again, so a reader waiting for a writer gets an empty file and
// the test goes on either way.
struct Tuberia {
    QString ruta;
    std::atomic<bool> abierta{false};
    std::atomic<bool> fin{false};
    std::thread vigia;

    explicit Tuberia(const QString &path) : ruta(path)
    {
        if (::mkfifo(QFile::encodeName(ruta).constData(), 0600) != 0)
            qFatal("mkfifo %s: %s", qPrintable(ruta), strerror(errno));
        const QByteArray nombre = QFile::encodeName(ruta);
        vigia = std::thread([this, nombre] {
            while (!fin) {
                const int fd = ::open(nombre.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    abierta = true;
                    ::close(fd);
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    ~Tuberia() { terminar(); }
    // Stops the watch; true when the pipe was opened meanwhile.
    bool terminar()
    {
        fin = true;
        if (vigia.joinable())
            vigia.join();
        return abierta;
    }
};

void escribir(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A page naming a file inside dir by its path, as a style sheet and as a
// picture.
QString pagina(const QString &que, const QString &dir)
{
    const QString ruta = dir + "/" + que;
    return QStringLiteral("<html><head><link rel=\"stylesheet\" type=\"text/css\" href=\"%1\"></head>"
                          "<body><p>Hola <img src=\"%1\"> mundo</p></body></html>")
        .arg(ruta);
}

} // namespace

class TstVistas : public QObject {
    Q_OBJECT
private slots:
    void paginaOcultaNoAbreNada();
    void vistaSencillaNoAbreNada_data();
    void vistaSencillaNoAbreNada();
    void vistaSencillaAbrePaginasLocales();
    void respuestaDemasiadoGrande();
};

void TstVistas::paginaOcultaNoAbreNada()
{
    QTemporaryDir dir;
    Tuberia t(dir.filePath("tubo"));
    const QString texto = PaginaOculta::textohtml(pagina("tubo", dir.path()));
    QVERIFY2(texto.contains("Hola") && texto.contains("mundo"), qPrintable(texto));
    QVERIFY2(!t.terminar(), "the hidden page opened a pipe its page named");
}

void TstVistas::vistaSencillaNoAbreNada_data()
{
    QTest::addColumn<bool>("comoPagina");  // the pipe as the page itself, or named by it
    QTest::newRow("named by the page") << false;
    QTest::newRow("the page itself") << true;
}

void TstVistas::vistaSencillaNoAbreNada()
{
    QFETCH(bool, comoPagina);
    QTemporaryDir dir;
    QWidget parent;
    WebPane *pane = createWebPane(&parent);
    QVERIFY(!pane->available());
    auto *view = parent.findChild<QTextBrowser *>(QStringLiteral("WebPaneText"));
    QVERIFY(view);
    QSignalSpy hecho(pane, &WebPane::loadFinished);

    Tuberia t(dir.filePath("tubo"));
    if (comoPagina) {
        pane->load(QUrl::fromLocalFile(t.ruta));
        QVERIFY(hecho.wait(5000));
        QCOMPARE(hecho.last().at(0).toBool(), false);
    } else {
        // A style sheet of a local file would turn the text red.
        escribir(dir.filePath("rojo.css"), "p { color: #ff0000 }");
        pane->setHtml(pagina("tubo", dir.path()).replace("<head>", "<head><link rel=\"stylesheet\" type=\"text/css\" href=\"rojo.css\">"),
                      QUrl::fromLocalFile(dir.path() + "/"));
        QVERIFY(hecho.wait(5000));
        QVERIFY(view->toPlainText().contains("Hola"));
        QTextCursor c(view->document());
        c.setPosition(2);
        QVERIFY(c.charFormat().foreground().color() != QColor(Qt::red));
        // A picture outside the page's folder is not shown either.
        QTemporaryDir otra;
        QImage verde(10, 8, QImage::Format_RGB32);
        verde.fill(Qt::green);
        QVERIFY(verde.save(otra.filePath("foto.png")));
        pane->setHtml(QStringLiteral("<p>Foto <img src=\"%1\"></p>").arg(otra.filePath("foto.png")),
                      QUrl::fromLocalFile(dir.path() + "/"));
        QVERIFY(hecho.wait(5000));
        QCOMPARE(view->document()
                     ->resource(QTextDocument::ImageResource, QUrl::fromLocalFile(otra.filePath("foto.png")))
                     .value<QImage>()
                     .size(),
                 QSize(1, 1));
    }
    QVERIFY2(!t.terminar(), "the simple view opened a pipe");
}

void TstVistas::vistaSencillaAbrePaginasLocales()
{
    // Sent to a local page (a link followed, the address box), it still opens it.
    QTemporaryDir dir;
    escribir(dir.filePath("a.html"), "<html><body><p>Primera <a href=\"b.html\">sigue</a></p></body></html>");
    escribir(dir.filePath("b.html"), "<html><body><p>Segunda</p></body></html>");
    QWidget parent;
    WebPane *pane = createWebPane(&parent);
    QSignalSpy hecho(pane, &WebPane::loadFinished);
    pane->load(QUrl::fromLocalFile(dir.filePath("a.html")));
    QVERIFY(hecho.wait(5000));
    QVERIFY(hecho.last().at(0).toBool());
    QString texto;
    pane->pageText([&](const QString &s) { texto = s; });
    QTRY_VERIFY(texto.contains("Primera"));
    pane->load(QUrl::fromLocalFile(dir.filePath("b.html")));
    QVERIFY(hecho.wait(5000));
    texto.clear();
    pane->pageText([&](const QString &s) { texto = s; });
    QTRY_VERIFY(texto.contains("Segunda"));
    pane->back();
    QTRY_VERIFY(parent.findChild<QTextBrowser *>(QStringLiteral("WebPaneText"))->toPlainText().contains("Primera"));
}

void TstVistas::respuestaDemasiadoGrande()
{
    // A server on loopback answering with a page of 64 MB.
    QTcpServer servidor;
    QVERIFY(servidor.listen(QHostAddress::LocalHost));
    qint64 enviado = 0;
    connect(&servidor, &QTcpServer::newConnection, this, [&] {
        QTcpSocket *s = servidor.nextPendingConnection();
        auto manda = [s, &enviado] {
            while (s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < (1 << 20)
                   && enviado < (64 << 20)) {
                s->write(QByteArray(64 << 10, 'a'));
                enviado += 64 << 10;
            }
        };
        connect(s, &QTcpSocket::readyRead, s, [s, manda] {
            s->readAll();
            s->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n<html><body>");
            manda();
        });
        connect(s, &QTcpSocket::bytesWritten, s, manda);
    });
    PaginaOculta p;
    p.ponerespera(60000);
    QSignalSpy hecho(&p, &PaginaOculta::DocumentComplete);
    p.Navigate(QUrl(QStringLiteral("http://127.0.0.1:%1/translate?q=x").arg(servidor.serverPort())));
    QVERIFY(hecho.wait(30000));
    QVERIFY(p.completo());
    QVERIFY(p.textocuerpo().isEmpty());
    // Dropped near the limit, not read to the end or kept whole.
    QVERIFY2(enviado < (32 << 20), qPrintable(QString::number(enviado)));
}

int main(int argc, char **argv)
{
    qputenv("BRUNAVELO_WEB_MODULE", "/nonexistent/libbrunavelo-web.so");
    prepareWebProcess();
    QApplication app(argc, argv);
    TstVistas t;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&t, argc, argv);
}
#include "tst_vistas.moc"
