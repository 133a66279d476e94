// A POP3 client on one socket, plain or TLS, that never blocks: every
// operation is queued and answers through its callback, in order. A failure
// closes the connection, drops what was queued and raises fallo() once.
#pragma once

#include <QByteArray>
#include <QList>
#include <QLoggingCategory>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <deque>
#include <functional>
#include <optional>
#include <utility>

class QSslSocket;
class QTimer;

// Where a server written in the account lives: "host", "host:port",
// "pop3s://host[:port]", "pop3://host[:port]", "[v6 address]:port".
// Port 995 or the pop3s scheme mean TLS from the start.
struct ServidorPop {
    QString host;
    quint16 puerto = 110;
    bool tls = false;
    bool valido = false;  // false: no host, or a port that is not a number from 1 to 65535
};
ServidorPop servidorpop(const QString &texto);
// The same for an IMAP server: "imaps://" or port 993 is TLS from the
// start; "imap://" or a bare host is port 143.
ServidorPop servidorimap(const QString &texto);

// The number the logic reads from a reply text: the first ("STAT") or the
// second ("LIST n") whole number; -1 when the text has none there.
qint64 numerorespuesta(const QByteArray &texto, int cual);

// A certificate's SHA-256 fingerprint as people compare it: "AB:CD:...".
QString huellatexto(const QByteArray &huella);
// Who issued a certificate, in words: its common name and organisation.
QString emisortexto(const QSslCertificate &c);

// Every failure of a mail server is logged here, with the server's words.
Q_DECLARE_LOGGING_CATEGORY(lcCorreo)

class ConexionCorreo;

// What a mail client takes from an account, and its connection's settings
// (the connection itself: ConexionCorreo).
class ClienteCorreo {
public:
    // The next connection uses these, exactly as given.
    QString Host, Username, Password;
    // Never log in without encryption: TLS from the start, or STLS/STARTTLS.
    bool SoloCifrado = false;
    // SHA-256 of a certificate the user trusts for this account: that very
    // certificate is accepted although the system does not trust it.
    QByteArray Huella;

    // conectarMs: connecting and TLS handshakes; respuestaMs: silence in a
    // reply; plazoMs: the whole reply to one command, the greeting too (a
    // whole message gets five times as long).
    void ponertiempos(int conectarMs, int respuestaMs, int plazoMs = 60000);
    // Certificates trusted besides the system's store.
    void ponercertificadosextra(const QList<QSslCertificate> &certificados);

    bool Connected() const;
    // Whether the connection (or the last one) is encrypted.
    bool cifrado() const;
    // The certificate the last Certificado failure refused.
    QSslCertificate certificadoRechazado() const;

protected:
    // The connection is a child of cliente.
    explicit ClienteCorreo(QObject *cliente);
    ~ClienteCorreo() = default;
    ConexionCorreo *const conexion_;
};

class Pop3 : public QObject, public ClienteCorreo {
    Q_OBJECT
public:
    enum Fallo {
        Conexion,     // refused, network down
        Certificado,  // the TLS certificate could not be trusted
        Tiempo,       // no connection or no reply in time
        Respuesta,    // "-ERR", a malformed reply, or what cannot be sent
        Demasiado,    // a line or a reply past its limit
        Cortada,      // the server closed the connection in mid-exchange
        Acceso,       // the user or the password refused
        Ocupado,      // the mailbox in use, the server busy, a login too soon
        SinCifrado,   // TLS refused, failed, or not offered when it is required
        NoEncontrado, // no such host
    };
    Q_ENUM(Fallo)

    // Why a certificate was refused, in words: untrusted, or not the one
    // trusted (a possible interception), with both fingerprints when given.
    static QString textocertificado(const QString &host, bool cambiado, const QByteArray &confiada = {},
                                    const QByteArray &presentada = {});
    // The server's words as kept for the log and the user: printable, at
    // most kMaxPalabras, the password never in them.
    static QString palabrasservidor(const QByteArray &b, const QString &password);

    // Limits that keep a hostile server from filling memory.
    static constexpr qsizetype kMaxLinea = 1 << 20;
    static constexpr qint64 kMaxCabecera = 4 << 20;
    static constexpr qint64 kMaxMensaje = 64 << 20;
    // Commands in flight at once when the server offers PIPELINING; the
    // window is refilled in batches once half of it has been answered.
    static constexpr int kVentana = 256;
    // A listing asks for the newest this many messages only: a server may
    // claim any count, and each listed message costs two commands.
    static constexpr int kMaxListado = 1000;
    // The server's own words kept for the log and the user: a POP3 reply is
    // at most 512 octets, so any honest one is whole.
    static constexpr qsizetype kMaxPalabras = 4096;

    explicit Pop3(QObject *parent = nullptr);
    ~Pop3() override;

    // Whether the server listed PIPELINING in its capabilities.
    bool pipelining() const { return pipelining_; }
    // Connects, reads the greeting, asks CAPA (a server without it just has
    // no capabilities), turns to TLS with STLS when the server offers it,
    // and logs in with USER and PASS.
    void Connect(std::function<void()> hecho);
    void Stat(std::function<void(int mensajes, qint64 octetos)> hecho);
    // The header of message i ("TOP i 0").
    void Top(int i, std::function<void(const QByteArray &cabecera)> hecho);
    // The size of message i; -1 when the reply carries none.
    void List(int i, std::function<void(qint64 octetos)> hecho);
    void Retrieve(int i, std::function<void(const QByteArray &mensaje)> hecho);
    // Header and size of the newest kMaxListado of n messages, oldest first,
    // asked a window at a time; hecho after the last.
    void Listado(int n, std::function<void(int i, const QByteArray &cabecera, qint64 octetos)> cada,
                 std::function<void()> hecho);
    // "QUIT" when connected, then closes; hecho runs in both cases.
    void Disconnect(std::function<void()> hecho = {});
    // Closes at once; nothing queued is answered and no failure is raised.
    void Abort();

signals:
    // motivo: what failed, in words for the user; servidor: what the server
    // (or the system) said about it, whole up to kMaxPalabras.
    void fallo(Pop3::Fallo tipo, const QString &motivo, const QString &servidor);

private:
    struct Orden {
        QByteArray linea;  // without the line end; empty for the greeting
        bool multilinea = false;
        bool errvale = false;  // "-ERR" is an answer, not a failure
        bool tuberia = false;  // may go out while others wait for replies
        qint64 limite = 0;
        int plazoMs = 0;  // 0: the client's own
        std::function<void(bool ok, const QByteArray &texto, QByteArray &cuerpo)> hecho;
        bool enviada = false;
        quint64 id = 0;
    };

    void encolar(Orden o);
    // Goes before everything still waiting (nothing is in flight then).
    void anteponer(Orden o);
    Orden capa();
    void rechazo(const Orden &o, const QByteArray &l);
    void enviar();
    void leer();
    bool linea(QByteArray l);  // false when the exchange ended inside
    void terminada(bool ok, const QByteArray &texto);
    void fallar(Fallo tipo, const QString &motivo, const QString &servidor = QString());
    void cerrar();
    void armar();
    void errorsocket();
    void conectado();
    // The server's words as kept: printable, the password never in them.
    QString palabras(const QByteArray &b) const;

    quint64 ultimaId_ = 0;
    bool tlsEnCamino_ = false;  // STLS accepted: the handshake starts after this line
    std::deque<Orden> cola_;
    QByteArray buf_;
    QByteArray cuerpo_;
    QByteArray estado_;  // text of the front order's status line
    bool estadoLeido_ = false;  // the front order's status line has come
    bool conectando_ = false;
    bool autenticado_ = false;
    bool pipelining_ = false;
    quint64 generacion_ = 0;
    QString host_;
};
