/*
 * Each abrir() builds a fresh QSslSocket whose signals become the connection's own lista, llegan,
 * cortada and averia, while ConfianzaTls rules on certificate errors during the handshake. Two
 * single-shot timers watch it: reloj_ for connecting or silence, plazo_ for one command's whole
 * answer, and sinespera() stops both. When the socket fails, falla() turns its error into a Pop3
 * failure kind with words for the user plus the socket's own text for detail, a refused
 * certificate taking precedence.
 */
#include "mail/core/conexioncorreo.h"

#include <QCryptographicHash>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

namespace {

// What Qt reads from the socket at once: with it the buffer of a line still
// coming never grows far past the line limit.
constexpr qint64 kTrozo = 256 * 1024;

// What a socket's error means for the user: its kind and the words for it
// (a refused certificate aside).
std::pair<Pop3::Fallo, QString> fallosocket(const QSslSocket &s, const QString &host, bool conectando)
{
    // Only the errors a user can act on get their own words; while connecting, a network or
    // unknown error counts as a failed connection, afterwards as a cut one.
    switch (s.error()) {
    case QAbstractSocket::ConnectionRefusedError:
        return {Pop3::Conexion,
                QStringLiteral("El servidor %1 rechazó la conexión (puerto cerrado o servicio parado)").arg(host)};
    case QAbstractSocket::HostNotFoundError:
        return {Pop3::NoEncontrado, QStringLiteral("No se encuentra el servidor %1").arg(host)};
    case QAbstractSocket::SocketTimeoutError:
        return {Pop3::Tiempo, QStringLiteral("El servidor no contesta a la conexión")};
    case QAbstractSocket::NetworkError:
        return {conectando ? Pop3::Conexion : Pop3::Cortada,
                QStringLiteral("No hay red para llegar al servidor %1").arg(host)};
    case QAbstractSocket::SslHandshakeFailedError:
    case QAbstractSocket::SslInternalError:
    case QAbstractSocket::SslInvalidUserDataError:
        return {Pop3::SinCifrado, QStringLiteral("No se pudo cifrar la conexión con %1").arg(host)};
    default:
        return {conectando ? Pop3::Conexion : Pop3::Cortada,
                QStringLiteral("No se pudo hablar con el servidor %1").arg(host)};
    }
}

} // namespace

// ---------------------------------------------------------------- the certificate

void ConfianzaTls::reiniciar()
{
    errores_.clear();
    certificado_.reset();
    distinto_ = false;
    confiada_.clear();
}

void ConfianzaTls::errores(QSslSocket *s, const QByteArray &huella, const QList<QSslError> &errores)
{
    const QSslCertificate c = s->peerCertificate();
    // A missing peer certificate gives an empty digest, which never equals a non-empty trusted
    // one, so it is refused as usual.
    const QByteArray suya = c.isNull() ? QByteArray() : c.digest(QCryptographicHash::Sha256);
    // The very certificate the user trusted for this account: whatever the
    // system thinks of it (its own signer, another name), it is the one.
    if (!huella.isEmpty() && suya == huella) {
        // Called from within the sslErrors handler, which lets the handshake go on; only the
        // errors just reported are ignored.
        s->ignoreSslErrors(errores);
        return;
    }
    errores_ = errores;
    certificado_ = c;
    // distinto_ is set only when some certificate was trusted for the account, so the user hears
    // that the certificate changed rather than only that it is untrusted.
    distinto_ = !huella.isEmpty();
    confiada_ = huella;
}

QString ConfianzaTls::motivo(const QString &host) const
{
    const QSslCertificate c = certificado();
    return Pop3::textocertificado(host, distinto_, confiada_,
                                  c.isNull() ? QByteArray() : c.digest(QCryptographicHash::Sha256));
}

QString ConfianzaTls::detalle() const
{
    QStringList motivos;
    for (const QSslError &x : errores_)
        motivos.append(x.errorString());
    return motivos.join(QStringLiteral("; "));
}

// ---------------------------------------------------------------- the connection

ConexionCorreo::ConexionCorreo(QObject *cliente, const QByteArray *huella)
    : QObject(cliente), reloj_(new QTimer(this)), plazo_(new QTimer(this)), huella_(huella)
{
    reloj_->setSingleShot(true);
    plazo_->setSingleShot(true);
    connect(reloj_, &QTimer::timeout, this, [this] {
        // One timer serves two phases; enconexion_ picks which words its timeout gives.
        emit vencido(enconexion_ ? QStringLiteral("El servidor no contesta a la conexión")
                                 : QStringLiteral("El servidor dejó de responder"));
    });
    // Data that trickles in keeps the silence timer quiet, never this one.
    connect(plazo_, &QTimer::timeout, this,
            [this] { emit vencido(QStringLiteral("El servidor tarda demasiado en contestar")); });
}

void ConexionCorreo::ponertiempos(int conectarMs, int respuestaMs, int plazoMs)
{
    conectarMs_ = conectarMs;
    respuestaMs_ = respuestaMs;
    plazoMs_ = plazoMs;
}

bool ConexionCorreo::conectada() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void ConexionCorreo::abrir(const ServidorPop &s)
{
    // Any earlier socket is dropped first, so its late signals never mix with the new one's.
    cerrar();
    destino_ = s;
    cifrada_ = false;
    tls_.reiniciar();
    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(kTrozo);
    if (!extra_.isEmpty()) {
        QSslConfiguration c = socket_->sslConfiguration();
        c.addCaCertificates(extra_);
        socket_->setSslConfiguration(c);
    }
    connect(socket_, &QSslSocket::readyRead, this, &ConexionCorreo::llegan);
    connect(socket_, &QSslSocket::errorOccurred, this, &ConexionCorreo::averia);
    connect(socket_, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError> &errores) { tls_.errores(socket_, *huella_, errores); });
    connect(socket_, &QSslSocket::disconnected, this, &ConexionCorreo::cortada);
    // From the start (pop3s, imaps) or after STLS or STARTTLS.
    connect(socket_, &QSslSocket::encrypted, this, [this] {
        cifrada_ = true;
        emit lista();
    });
    // With TLS from the start, lista waits for encrypted; a plain socket reports ready on
    // connected, and a later STLS or STARTTLS makes encrypted emit lista a second time.
    if (!s.tls)
        connect(socket_, &QSslSocket::connected, this, &ConexionCorreo::lista);
}

void ConexionCorreo::conectar()
{
    if (!socket_)
        return;
    if (destino_.tls)
        socket_->connectToHostEncrypted(destino_.host, destino_.puerto);
    else
        socket_->connectToHost(destino_.host, destino_.puerto);
}

void ConexionCorreo::cerrar()
{
    sinespera();
    if (socket_) {
        // Our slots are disconnected before abort(), so the abort's own error and disconnected
        // signals never reach the client.
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
}

void ConexionCorreo::esperarconexion()
{
    enconexion_ = true;
    reloj_->start(conectarMs_);
    plazo_->stop();
    plazoDe_ = 0;
}

void ConexionCorreo::esperarrespuesta(quint64 id, int ms)
{
    enconexion_ = false;
    reloj_->start(respuestaMs_);
    // The whole-answer timer starts only when a new command id shows up: calling again for id 7 as
    // its data trickles in restarts the silence timer but leaves plazo_ counting from the first
    // call.
    if (id != plazoDe_) {
        plazoDe_ = id;
        plazo_->start(ms);
    }
}

void ConexionCorreo::sinespera()
{
    enconexion_ = false;
    reloj_->stop();
    plazo_->stop();
    // plazoDe_ back to 0 so the next command's deadline starts fresh.
    plazoDe_ = 0;
}

std::optional<ConexionCorreo::Falla> ConexionCorreo::falla(const QString &host, bool pendiente, bool conectando) const
{
    if (!socket_)
        return std::nullopt;
    // A server close with no command pending is a normal end and yields nothing; with one pending
    // it is a cut connection.
    if (socket_->error() == QAbstractSocket::RemoteHostClosedError) {
        if (!pendiente)
            return std::nullopt;
        return Falla{Pop3::Cortada, QStringLiteral("El servidor cortó la conexión"), socket_->errorString()};
    }
    // A refused certificate outranks the socket's own error kind, so the user hears about the
    // certificate rather than a bare handshake failure.
    if (tls_.rechazado())
        return Falla{Pop3::Certificado, tls_.motivo(host), tls_.detalle()};
    const auto [tipo, motivo] = fallosocket(*socket_, host, conectando);
    return Falla{tipo, motivo, socket_->errorString()};
}
