// A POP3 client on one socket, plain or TLS, that never blocks: every
// operation is queued and answers through its callback, in order. A failure
// closes the connection, drops what was queued and raises fallo() once.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <deque>
#include <functional>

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

// The number the logic reads from a reply text: the first ("STAT") or the
// second ("LIST n") whole number; -1 when the text has none there.
qint64 numerorespuesta(const QByteArray &texto, int cual);

class Pop3 : public QObject {
    Q_OBJECT
public:
    enum Fallo {
        Conexion,     // refused, unknown host, network down
        Certificado,  // the TLS certificate could not be trusted
        Tiempo,       // no connection or no reply in time
        Respuesta,    // "-ERR", a malformed reply, or what cannot be sent
        Demasiado,    // a line or a reply past its limit
        Cortada,      // the server closed the connection in mid-exchange
    };
    Q_ENUM(Fallo)

    // Limits that keep a hostile server from filling memory.
    static constexpr qsizetype kMaxLinea = 1 << 20;
    static constexpr qint64 kMaxCabecera = 4 << 20;
    static constexpr qint64 kMaxMensaje = 64 << 20;
    // Commands in flight at once when the server offers PIPELINING; the
    // window is refilled in batches once half of it has been answered.
    static constexpr int kVentana = 256;

    explicit Pop3(QObject *parent = nullptr);
    ~Pop3() override;

    // The next connection uses these, exactly as given.
    QString Host, Username, Password;

    void setTiempos(int conectarMs, int respuestaMs);
    // Certificates trusted besides the system's store.
    void setCertificadosExtra(const QList<QSslCertificate> &certificados);

    bool Connected() const;
    // Whether the server listed PIPELINING in its capabilities.
    bool pipelining() const { return pipelining_; }

    // Connects, reads the greeting, asks CAPA (a server without it just has
    // no capabilities) and logs in with USER and PASS.
    void Connect(std::function<void()> hecho);
    void Stat(std::function<void(int mensajes, qint64 octetos)> hecho);
    // The header of message i ("TOP i 0").
    void Top(int i, std::function<void(const QByteArray &cabecera)> hecho);
    // The size of message i; -1 when the reply carries none.
    void List(int i, std::function<void(qint64 octetos)> hecho);
    void Retrieve(int i, std::function<void(const QByteArray &mensaje)> hecho);
    // "QUIT" when connected, then closes; hecho runs in both cases.
    void Disconnect(std::function<void()> hecho = {});
    // Closes at once; nothing queued is answered and no failure is raised.
    void Abort();

signals:
    void fallo(Pop3::Fallo tipo, const QString &detalle);

private:
    struct Orden {
        QByteArray linea;  // without the line end; empty for the greeting
        bool multilinea = false;
        bool errvale = false;  // "-ERR" is an answer, not a failure
        bool tuberia = false;  // may go out while others wait for replies
        qint64 limite = 0;
        std::function<void(bool ok, const QByteArray &texto, QByteArray &cuerpo)> hecho;
        bool enviada = false;
    };

    void encolar(Orden o);
    void enviar();
    void leer();
    bool linea(QByteArray l);  // false when the exchange ended inside
    void terminada(bool ok, const QByteArray &texto);
    void fallar(Fallo tipo, const QString &detalle);
    void cerrar();
    void armar();
    void errorsocket();
    void conectado();

    QSslSocket *socket_ = nullptr;
    QTimer *reloj_ = nullptr;
    int conectarMs_ = 15000, respuestaMs_ = 30000;
    QList<QSslCertificate> extra_;
    QList<QSslError> erroresSsl_;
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
