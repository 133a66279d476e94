// Translation benchmark: one English sentence to Spanish through our service
// with its pipelines warm, beside the same sentence through a warm
// apertium-apy (Apertium's own web service) and through one apertium
// command; all measured in this run. Also the first translation of a service
// just started, which pays for the pipeline's start.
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

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QString kFrase = QStringLiteral("The weather is nice today and I want to go for a walk in the park.");
constexpr int kVeces = 21;

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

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
    r.setTransferTimeout(30000);
    QNetworkReply *reply = red.get(r);
    QEventLoop bucle;
    QObject::connect(reply, &QNetworkReply::finished, &bucle, &QEventLoop::quit);
    bucle.exec();
    const double ms = t.nsecsElapsed() / 1e6;
    *cuerpo = reply->readAll();
    if (estado)
        *estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    reply->deleteLater();
    return ms;
}

quint16 puertolibre()
{
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return s.serverPort();
}

void termina(QProcess &p)
{
    p.closeWriteChannel();
    p.terminate();
    if (!p.waitForFinished(5000)) {
        p.kill();
        p.waitForFinished(2000);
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
    servicio.start(QStringLiteral(TRADUCTOR), {QStringLiteral("--child"), QStringLiteral("--port"), QStringLiteral("0")});
    QByteArray primera;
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
    const double fria = arranque.nsecsElapsed() / 1e6;
    for (int i = 0; i < 3; ++i)
        pide(red, peticion, &cuerpo);
    std::vector<double> nuestras;
    for (int i = 0; i < kVeces; ++i)
        nuestras.push_back(pide(red, peticion, &cuerpo));
    const QString nuestra = traduccion::extrae(QString::fromUtf8(cuerpo), traduccion::kInicio, traduccion::kFin).texto;
    termina(servicio);

    // ---- apertium-apy, warm
    const quint16 puerto = puertolibre();
    QProcess apy;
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
    const QString suya = QJsonDocument::fromJson(cuerpo)["responseData"]["translatedText"].toString();
    if (suya != nuestra)
        std::fprintf(stderr, "note: apertium-apy says \"%s\", the service \"%s\"\n", qPrintable(suya),
                     qPrintable(nuestra));

    // ---- one apertium command per sentence
    std::vector<double> ordenes;
    for (int i = 0; i < 7; ++i) {
        QElapsedTimer t;
        t.start();
        QProcess p;
        p.start(QStringLiteral("apertium"), {QStringLiteral("-u"), QStringLiteral("eng-spa")});
        p.write(kFrase.toUtf8() + '\n');
        p.closeWriteChannel();
        p.waitForFinished(30000);
        ordenes.push_back(t.nsecsElapsed() / 1e6);
        if (i == 0 && !QString::fromUtf8(p.readAllStandardOutput()).contains(nuestra.left(10)))
            std::fprintf(stderr, "note: the command's translation differs from the service's: %s\n",
                         qPrintable(nuestra));
    }

    const double m = mediana(nuestras);
    linea("sentence en|es through the service, warm", m, "the same through a warm apertium-apy", mediana(suyas));
    linea("sentence en|es through the service, warm", m, "one apertium command", mediana(ordenes));
    linea("first sentence from a stopped service (start included)", fria, "one apertium command", mediana(ordenes));
    return 0;
}
