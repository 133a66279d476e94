// Translation benchmark: one English sentence to Spanish through our service
// with its pipelines warm, beside the same sentence through a warm
// apertium-apy (Apertium's own web service) and through one apertium
// command; all measured in this run. Also the first translation of a service
// just started, which pays for the pipeline's start; and the service under
// attack, run with the usual limit of 1,024 open files: its peak memory after
// requests of 100 to 200 MB, a sentence asked beside 1,000 connections
// that send their headers slowly, and one asked right after a flood of long
// posts whose clients hung up.
#include "bench/memoria.h"
#include "web/core/traduccion.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <QTcpSocket>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace {

// The same sentence goes through all three paths, so their timings cover the same work, and their
// outputs can be compared at the end.
const QString kFrase = QStringLiteral("The weather is nice today and I want to go for a walk in the park.");
// Timed samples per warm path. Because 21 is odd, the median is the 11th sorted value, which is
// index 10.
constexpr int kVeces = 21;

// Takes the vector by value, so sorting leaves the caller's samples alone. For an even count it
// picks the upper of the two middle values, and it returns 0 for no samples.
double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The ratio is printed as 0 whenever the baseline is not positive, so an empty or failed baseline
// never divides by zero. Flushing makes each result appear before the next, slower stage runs.
void linea(const char *figura, double valor, const char *base, double vbase)
{
    std::printf("%s: %.2f ms | baseline %s: %.2f ms | ratio %.2f\n", figura, valor, base, vbase,
                vbase > 0 ? valor / vbase : 0.0);
    std::fflush(stdout);
}

// One GET, in ms; the body in *cuerpo.
double pide(QNetworkAccessManager &red, const QUrl &u, QByteArray *cuerpo, int *estado = nullptr)
{
    QElapsedTimer t;
    t.start();
    QNetworkRequest r(u);
    // Without a transfer timeout, a reply that stalls would keep the local event loop below
    // spinning forever; with it, the reply finishes with an error after 30 s.
    r.setTransferTimeout(30000);
    QNetworkReply *reply = red.get(r);
    // The local loop blocks until this one reply finishes, so requests go strictly one at a time.
    QEventLoop bucle;
    QObject::connect(reply, &QNetworkReply::finished, &bucle, &QEventLoop::quit);
    bucle.exec();
    // The time is taken before the body is read, so it measures only the wait until the reply
    // finished.
    const double ms = t.nsecsElapsed() / 1e6;
    *cuerpo = reply->readAll();
    if (estado)
        *estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return ms;
}

quint16 puertolibre()
{
    // Listening on port 0 lets the OS choose a free port. The server closes when it goes out of
    // scope, which frees the port for apertium-apy.
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void termina(QProcess &p)
{
    // Stdin is closed and a terminate signal sent first; kill is used only if the process is still
    // running after 5 s.
    p.closeWriteChannel();
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
    }
}

// Peak resident memory of a process, in MB.
double picoMb(qint64 pid)
{
    // VmHWM is the kernel's high-water mark of resident memory, so this is the peak reached so
    // far, not the current use.
    return memoriaMb(QStringLiteral("/proc/%1/status").arg(pid), "VmHWM");
}

// Sends the head, then up to total bytes of relleno in 1 MB pieces while the
// service takes them; its status, or 0.
int ataca(quint16 puerto, const QByteArray &cabeza, qint64 total, const QByteArray &pieza)
{
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, puerto);
    if (!s.waitForConnected(5000))
        return 0;
    // The head is sent once, then pieces are written until total bytes are sent or the service
    // drops the connection.
    s.write(cabeza);
    for (qint64 enviado = 0; enviado < total && s.state() == QAbstractSocket::ConnectedState;
         enviado += pieza.size()) {
        s.write(pieza);
        // Each piece is fully flushed before the next, so the service really receives the bytes
        // instead of them piling up locally.
        while (s.bytesToWrite() > 0 && s.state() == QAbstractSocket::ConnectedState)
            if (!s.waitForBytesWritten(2000))
                break;
        // Anything arriving from the service means it has answered, usually with a rejection, so
        // sending stops. A zero timeout here only polls.
        if (s.bytesAvailable() > 0 || s.waitForReadyRead(0))
            break;
    }
    QByteArray r = s.readAll();
    // Reads until the status line is complete. For "HTTP/1.1 413 Payload Too Large", mid(9, 3) is
    // "413". Anything else yields 0.
    while (!r.contains("\r\n") && s.waitForReadyRead(5000))
        r += s.readAll();
    return r.startsWith("HTTP/1.1 ") ? r.mid(9, 3).toInt() : 0;
}

// One request on a new connection, answered in full; in ms.
double directa(quint16 puerto, const QByteArray &ruta)
{
    // A raw socket makes every request pay for a new connection, which QNetworkAccessManager's
    // connection reuse would hide.
    QElapsedTimer t;
    t.start();
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, puerto);
    if (!s.waitForConnected(10000))
        return -1;
    // Connection: close makes the service end the connection after answering, which is what ends
    // the read loop below.
    s.write("GET " + ruta + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
    QByteArray r;
    while (s.state() == QAbstractSocket::ConnectedState && s.waitForReadyRead(10000))
        r += s.readAll();
    // Collects bytes that arrived together with the close.
    r += s.readAll();
    // Any answer other than 200, or no answer at all, gives -1.
    return r.startsWith("HTTP/1.1 200") ? t.nsecsElapsed() / 1e6 : -1;
}

// 200 form posts of 60 KB of text to translate, whose clients hang up as
// soon as they are sent.
void inunda(quint16 puerto)
{
    QByteArray texto;
    // Repeats the sentence until the text first reaches or passes 60 KB.
    while (texto.size() < 60 * 1024)
        texto += "La casa es grande y el perro duerme en el jardin. ";
    // The text is percent-encoded as a form field; %7C in the language pair is the encoded '|', so
    // the pair reads es|en.
    const QByteArray cuerpo = "text=" + QUrl::toPercentEncoding(QString::fromLatin1(texto)) + "&langpair=es%7Cen";
    const QByteArray post = "POST /translate_t HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                            "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: "
                            + QByteArray::number(cuerpo.size()) + "\r\n\r\n" + cuerpo;
    // Connections are opened one after another. Each writes its whole post and disconnects without
    // reading the reply, and the flood stops at the first connection that fails.
    for (int i = 0; i < 200; ++i) {
        QTcpSocket c;
        c.connectToHost(QHostAddress::LocalHost, puerto);
        if (!c.waitForConnected(5000))
            return;
        c.write(post);
        while (c.bytesToWrite() > 0 && c.waitForBytesWritten(5000)) {
        }
        c.disconnectFromHost();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QNetworkAccessManager red;

    // ---- our service: started, first translation, then warm
    QElapsedTimer arranque;
    arranque.start();
    QProcess servicio;
    // With the usual limit of open files, as a desktop session starts it.
    servicio.start(QStringLiteral("prlimit"), {QStringLiteral("--nofile=1024:1024"), QStringLiteral(TRADUCTOR),
                                               QStringLiteral("--child"), QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray primera;
    // The first line the service writes to stdout is taken as its base URL. Reading stops at a
    // newline, or when 10 s pass with no output.
    while (!primera.contains('\n') && servicio.waitForReadyRead(10000))
        primera += servicio.readAllStandardOutput();
    const QUrl base(QString::fromUtf8(primera).trimmed());
    if (!base.isValid()) {
        std::fprintf(stderr, "the translation service did not start\n");
        return 1;
    }
    const QUrl peticion = traduccion::peticion(0, base, traduccion::envuelve(kFrase), QStringLiteral("en|es"));
    QByteArray cuerpo;
    pide(red, peticion, &cuerpo);
    // The timer started before the process did, so this first time includes the service's start as
    // well as its first translation.
    const double fria = arranque.nsecsElapsed() / 1e6;
    // Three untimed warm-up requests keep first-use costs out of the samples.
    for (int i = 0; i < 3; ++i)
        pide(red, peticion, &cuerpo);
    std::vector<double> nuestras;
    for (int i = 0; i < kVeces; ++i)
        nuestras.push_back(pide(red, peticion, &cuerpo));
    // The last reply's translated text is kept to compare with apertium-apy and the apertium
    // command.
    const QString nuestra = traduccion::extrae(QString::fromUtf8(cuerpo), traduccion::kInicio, traduccion::kFin).texto;

    // ---- the service under attack
    const quint16 puertoservicio = quint16(base.port());
    const qint64 pid = servicio.processId();
    // Peak memory before the oversized requests, used as the baseline for the figure after them.
    const double antes = picoMb(pid);
    const QByteArray mega(1024 * 1024, 'a');
    const QByteArray h = "Host: 127.0.0.1\r\n";
    // A request line that never ends, streamed for up to 100 MB; 414 is expected.
    const int e1 = ataca(puertoservicio, "GET /", 100 << 20, mega);
    // A header value that never ends; 431 is expected.
    const int e2 = ataca(puertoservicio, "GET / HTTP/1.1\r\n" + h + "X-A: ", 100 << 20, mega);
    // The declared body is 200 MB (209715200 bytes), and the same amount is streamed; 413 is
    // expected.
    const int e3 = ataca(puertoservicio, "POST /translate_t HTTP/1.1\r\n" + h + "Content-Length: 209715200\r\n\r\n",
                         200 << 20, mega);
    // Each chunk size is hex 100000, which is 1,048,576 bytes, exactly the size of the 1 MB piece
    // sent after it.
    const int e4 = ataca(puertoservicio, "POST /translate_t HTTP/1.1\r\n" + h + "Transfer-Encoding: chunked\r\n\r\n",
                         100 << 20, "100000\r\n" + mega + "\r\n");
    const double despues = picoMb(pid);
    // Unexpected statuses are only noted; the run still reports the memory figures.
    if (e1 != 414 || e2 != 431 || e3 != 413 || e4 != 413)
        std::fprintf(stderr, "note: the attacks were answered %d %d %d %d (414 431 413 413 expected)\n", e1, e2, e3, e4);

    // Only the path and query remain, as the raw request line needs them.
    const QByteArray frase = peticion.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    std::vector<double> solas, conlentas;
    // Seven timings on the idle service, as the baseline for the slow-connection figure.
    for (int i = 0; i < 7; ++i)
        solas.push_back(directa(puertoservicio, frase));
    rlimit l{};
    ::getrlimit(RLIMIT_NOFILE, &l);
    // Raises this process's own soft limit to at least 4096, capped by the hard limit, so 1,000
    // open sockets fit. For example, soft 1024 with hard 524288 becomes 4096; with hard 1024 it
    // stays 1024.
    l.rlim_cur = std::max<rlim_t>(l.rlim_cur, std::min<rlim_t>(l.rlim_max, 4096));
    ::setrlimit(RLIMIT_NOFILE, &l);
    std::vector<std::unique_ptr<QTcpSocket>> lentas;
    // Each connection sends a header that is never finished, and is kept open. Opening stops at
    // the first failed connect, so the count can fall short of 1,000.
    for (int i = 0; i < 1000; ++i) {
        auto c = std::make_unique<QTcpSocket>();
        c->connectToHost(QHostAddress::LocalHost, puertoservicio);
        if (!c->waitForConnected(5000))
            break;
        c->write("GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nX-A: ");
        c->waitForBytesWritten(1000);
        lentas.push_back(std::move(c));
    }
    for (int i = 0; i < 7; ++i)
        conlentas.push_back(directa(puertoservicio, frase));
    // The number actually opened goes into the printed label.
    const size_t abiertas = lentas.size();
    // Destroying the sockets closes every slow connection before the next test.
    lentas.clear();

    // A user's short request right after a flood of long ones whose clients
    // left (a failed answer counts as the whole wait).
    const QByteArray hola = traduccion::peticion(0, base, traduccion::envuelve(QStringLiteral("Hola, ¿qué tal?")),
                                                 QStringLiteral("es|en"))
                                .toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority);
    std::vector<double> holas;
    for (int i = 0; i < 7; ++i)
        holas.push_back(directa(puertoservicio, hola));
    QElapsedTimer tras;
    inunda(puertoservicio);
    // Started after the flood, so only the single request is timed. On failure, the time until the
    // failure is what gets reported.
    tras.start();
    double trasinundar = directa(puertoservicio, hola);
    if (trasinundar < 0) {
        std::fprintf(stderr, "note: the request after the flood was not answered with 200\n");
        trasinundar = tras.nsecsElapsed() / 1e6;
    }
    // The service is stopped before apertium-apy starts.
    termina(servicio);

    // ---- apertium-apy, warm
    const quint16 puerto = puertolibre();
    QProcess apy;
    // Its output is discarded, so nothing is buffered in this process.
    apy.setStandardOutputFile(QProcess::nullDevice());
    apy.setStandardErrorFile(QProcess::nullDevice());
    apy.start(QStringLiteral("apertium-apy"), {QStringLiteral("-p"), QString::number(puerto),
                                               QStringLiteral("/usr/share/apertium/modes")});
    if (!apy.waitForStarted(10000)) {
        std::fprintf(stderr, "apertium-apy did not start (scripts/packages.txt installs it)\n");
        return 1;
    }
    QUrl apyurl(QStringLiteral("http://127.0.0.1:%1/translate").arg(puerto));
    apyurl.setQuery(QStringLiteral("langpair=eng%7Cspa&q=") + QString::fromLatin1(QUrl::toPercentEncoding(kFrase)),
                    QUrl::StrictMode);
    int estado = 0;
    QElapsedTimer listo;
    listo.start();
    // Polls every 100 ms for up to 60 s until it answers 200.
    do {
        QThread::msleep(100);
        pide(red, apyurl, &cuerpo, &estado);
    } while (estado != 200 && listo.elapsed() < 60000);
    if (estado != 200) {
        std::fprintf(stderr, "apertium-apy did not answer\n");
        termina(apy);
        return 1;
    }
    for (int i = 0; i < 3; ++i)
        pide(red, apyurl, &cuerpo);
    std::vector<double> suyas;
    for (int i = 0; i < kVeces; ++i)
        suyas.push_back(pide(red, apyurl, &cuerpo));
    termina(apy);
    // The text is read from the last timed reply's JSON, under responseData.translatedText.
    const QString suya = QJsonDocument::fromJson(cuerpo)["responseData"]["translatedText"].toString();
    if (suya != nuestra)
        std::fprintf(stderr, "note: apertium-apy says \"%s\", the service \"%s\"\n", qPrintable(suya),
                     qPrintable(nuestra));

    // ---- one apertium command per sentence
    std::vector<double> ordenes;
    // Each run starts a new apertium process, so every sample pays for the pipeline's start.
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral("apertium"), {QStringLiteral("-u"), QStringLiteral("eng-spa")});
        p.write(kFrase.toUtf8() + '\n');
        p.closeWriteChannel();
        p.waitForFinished(30000);
        ordenes.push_back(t.nsecsElapsed() / 1e6);
        // Only the first run is checked, and only against the first ten characters of the
        // service's translation.
        if (i == 0 && !QString::fromUtf8(p.readAllStandardOutput()).contains(nuestra.left(10)))
            std::fprintf(stderr, "note: the command's translation differs from the service's: %s\n",
                         qPrintable(nuestra));
    }

    const double m = mediana(nuestras);
    linea("sentence en|es through the service, warm", m, "the same through a warm apertium-apy", mediana(suyas));
    linea("sentence en|es through the service, warm", m, "one apertium command", mediana(ordenes));
    // The cold figure includes starting the service, so it is compared with one command, which
    // also starts from nothing.
    linea("first sentence from a stopped service (start included)", fria, "one apertium command", mediana(ordenes));
    std::printf("service peak memory after requests of 100-200 MB: %.1f MB | baseline the same service before them: "
                "%.1f MB | ratio %.2f\n",
                despues, antes, antes > 0 ? despues / antes : 0.0);
    char nombre[128];
    // The label carries how many slow connections were actually open.
    std::snprintf(nombre, sizeof nombre, "sentence on a new connection beside %zu slow ones", abiertas);
    linea(nombre, mediana(conlentas), "the same with none", mediana(solas));
    linea("sentence es|en after 200 posts of 60 KB whose clients left", trasinundar, "the same on the idle service",
          mediana(holas));
    return 0;
}
