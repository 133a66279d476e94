// The socket a mail client talks on and the limits around it, the same for
// POP3 and IMAP: TLS that also takes the very certificate the user trusted
// for the account, one timer for connecting or a server's silence, one for
// the whole answer to a command.
#pragma once

#include "mail/core/pop3.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <optional>

class QSslSocket;
class QTimer;

// What a connection's TLS made of the server's certificate: a certificate
// the system does not trust is refused, unless it is the very one the user
// trusted for the account (its SHA-256); the refused one is kept to show.
class ConfianzaTls {
public:
    void reiniciar();
    // The socket's sslErrors: ignored for the trusted certificate, else kept.
    void errores(QSslSocket *s, const QByteArray &huella, const QList<QSslError> &errores);
    bool rechazado() const { return !errores_.isEmpty(); }
    QSslCertificate certificado() const { return certificado_.value_or(QSslCertificate()); }
    // Why it was refused, for the user; and the system's words for it.
    QString motivo(const QString &host) const;
    QString detalle() const;

private:
    QList<QSslError> errores_;
    // Empty until a certificate is refused: an empty certificate would start
    // the TLS library with the program, not with the first secure connection.
    std::optional<QSslCertificate> certificado_;
    bool distinto_ = false;  // the refused certificate is not the one trusted
    QByteArray confiada_;    // then the one trusted
};

class ConexionCorreo : public QObject {
    Q_OBJECT
public:
    // huella: the client's trusted certificate, read when a server shows one.
    ConexionCorreo(QObject *cliente, const QByteArray *huella);

    void ponertiempos(int conectarMs, int respuestaMs, int plazoMs);
    void ponercertificadosextra(const QList<QSslCertificate> &certificados) { extra_ = certificados; }
    int plazoMs() const { return plazoMs_; }

    QSslSocket *socket() const { return socket_; }
    bool conectada() const;
    // Whether the connection (or the last one) is encrypted.
    bool cifrada() const { return cifrada_; }
    // The certificate the last refusal was about.
    QSslCertificate certificadoRechazado() const { return tls_.certificado(); }

    // A new socket for s (TLS from the start when s says so), not connected
    // yet; conectar() then connects it.
    void abrir(const ServidorPop &s);
    void conectar();
    // Drops the socket (nothing it does reaches the client any more) and
    // stops the timers.
    void cerrar();

    // The timers. Connecting or a TLS handshake: at most conectarMs.
    void esperarconexion();
    // A command in flight: silent at most respuestaMs at a time, answered
    // whole within ms, counted from when command id first went out.
    void esperarrespuesta(quint64 id, int ms);
    // Nothing asked: the server may stay silent.
    void sinespera();

    struct Falla {
        Pop3::Fallo tipo;
        QString motivo, servidor;
    };
    // What the socket's last error means for the user; none when the server
    // closed while nothing was asked (the connection just ends).
    std::optional<Falla> falla(const QString &host, bool pendiente, bool conectando) const;

signals:
    void llegan();    // bytes to read
    void lista();     // connected, and encrypted when TLS was asked from the start or started
    void cortada();   // the server closed
    void averia();    // see falla()
    void vencido(const QString &motivo);  // a time limit passed

private:
    QSslSocket *socket_ = nullptr;
    QTimer *reloj_ = nullptr;  // connecting, or silence in a reply
    QTimer *plazo_ = nullptr;  // the whole reply to the command in front
    quint64 plazoDe_ = 0;      // the command plazo_ runs for
    bool enconexion_ = false;  // reloj_ runs for connecting
    int conectarMs_ = 15000, respuestaMs_ = 30000, plazoMs_ = 60000;
    QList<QSslCertificate> extra_;
    ConfianzaTls tls_;
    bool cifrada_ = false;
    const QByteArray *huella_;
    ServidorPop destino_;
};
