// The translation service as the program runs it: the real executable on a
// free loopback port, ended when the fixture goes.
#pragma once

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTimer>
#include <QUrl>

struct ServicioFixture {
    QProcess proceso;
    QUrl base;

    // Starts the service; base stays invalid when it does not answer.
    bool arranca(const QStringList &mas = {})
    {
        proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        proceso.start(QStringLiteral(TRADUCTOR), QStringList{QStringLiteral("--child"), QStringLiteral("--port"),
                                                            QStringLiteral("0")} + mas);
        if (!proceso.waitForStarted(10000))
            return false;
        QByteArray linea;
        while (!linea.contains('\n') && proceso.waitForReadyRead(10000))
            linea += proceso.readAllStandardOutput();
        base = QUrl(QString::fromUtf8(linea).trimmed());
        return base.isValid() && base.port() > 0;
    }

    // Started allowed to fetch one loopback site ("host:port").
    bool arrancapermitiendo(const QString &host, quint16 puerto)
    {
        return arranca({QStringLiteral("--allow"), QStringLiteral("%1:%2").arg(host).arg(puerto)});
    }

    ~ServicioFixture()
    {
        if (proceso.state() == QProcess::NotRunning)
            return;
        proceso.closeWriteChannel();
        if (!proceso.waitForFinished(5000)) {
            proceso.kill();
            proceso.waitForFinished(2000);
        }
    }
};

struct Respuesta {
    int estado = 0;
    QByteArray cuerpo;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

// One request, waited for (with a limit, so a silent server fails the test).
inline Respuesta pedir(QNetworkAccessManager &red, const QUrl &u, const QByteArray *post = nullptr,
                       int espera = 30000)
{
    QNetworkRequest r(u);
    r.setTransferTimeout(espera);
    QNetworkReply *reply;
    if (post) {
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        reply = red.post(r, *post);
    } else {
        reply = red.get(r);
    }
    QEventLoop bucle;
    QObject::connect(reply, &QNetworkReply::finished, &bucle, &QEventLoop::quit);
    bucle.exec();
    Respuesta res;
    res.estado = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    res.cuerpo = reply->readAll();
    res.error = reply->error();
    reply->deleteLater();
    return res;
}
