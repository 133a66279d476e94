// A small HTTP/1.1 server of our own on QTcpServer: every part of a request is
// bounded before it is read (the request line, the headers, the body), every
// connection has deadlines, their number is capped, requests on one
// connection are answered one at a time and in order, and only requests
// naming one of our own hosts are served.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPair>
#include <QPointer>
#include <QStringList>
#include <functional>

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace http {

struct Limites {
    qsizetype linea = 8 * 1024;        // the request line (414 beyond)
    qsizetype cabeceras = 16 * 1024;   // all header lines together (431 beyond)
    int numcabeceras = 100;            // (431 beyond)
    qint64 cuerpo = 1024 * 1024;       // the body (413 beyond)
};

struct Peticion {
    QByteArray metodo;
    QByteArray destino;  // as sent: path and query
    int version = 11;    // 10 or 11
    QList<QPair<QByteArray, QByteArray>> cabeceras;  // names in lower case
    QByteArray cuerpo;
    // The first header of that name (lower case), or empty.
    QByteArray valor(const QByteArray &nombre) const;
    bool sigue() const;  // the client keeps the connection open
};

// Reads requests from bytes as they come. It takes from the front of its
// input only what it needs, and never holds more of a request than the
// limits allow.
class Lector {
public:
    enum Estado { Faltan, Lista, Mal };
    explicit Lector(const Limites &l = {}) : limites_(l) {}
    // Consumes what it can of entrada.
    Estado lee(QByteArray &entrada);
    // The request read (after Lista); the reader is ready for the next one.
    Peticion toma();
    // After Mal: the status to answer (400, 413, 414, 431, 501, 505).
    int error() const { return error_; }
    // Some of a request has been read.
    bool empezada() const { return fase_ != Fase::Linea || empezada_; }
    // The body still to come as announced (the whole limit for chunks).
    qint64 cuerpoprevisto() const { return fase_ == Fase::Cuerpo ? restan_ : limites_.cuerpo; }
    // The headers are read and the body is being read.
    bool encuerpo() const { return fase_ != Fase::Linea && fase_ != Fase::Cabeceras && fase_ != Fase::Hecha; }

private:
    enum class Fase { Linea, Cabeceras, Cuerpo, Trozo, DatosTrozo, FinTrozo, Remolque, Hecha };
    Estado mal(int estado);
    // One line from entrada (without its end), or false when it is not
    // complete; longer than maximo: *largo.
    bool linea(QByteArray &entrada, qsizetype maximo, QByteArray *l, bool *largo);
    Estado cabecerasleidas();

    Limites limites_;
    Fase fase_ = Fase::Linea;
    bool empezada_ = false;
    Peticion actual_;
    qsizetype bytescabeceras_ = 0;
    qint64 restan_ = 0;
    int error_ = 0;
};

struct Respuesta {
    int estado = 200;
    QList<QPair<QByteArray, QByteArray>> cabeceras;
    QByteArray cuerpo;
};

// For pages of our own: no scripts, no frames, nothing loaded from elsewhere.
extern const QByteArray kPoliticaEstricta;
// A page that says what went wrong (escaped).
QByteArray paginaerror(const QString &mensaje);
// An error answer: that page, with our usual headers; an empty message says
// what the status means.
Respuesta respuestaerror(int estado, const QString &mensaje = QString());

// The status line's words.
QByteArray razon(int estado);
// A whole response as it goes on the wire.
QByteArray serializa(const Respuesta &r, bool cabeza, bool cerrar);

class Conexion;

// Answers one request, once. Kept after the connection went, it does nothing.
class Respondedor {
public:
    Respondedor() = default;
    Respondedor(Conexion *c, quint64 turno);
    void responde(const Respuesta &r) const;
    // Someone waits for this answer: the connection is there, at this
    // request, and its client has not hung up.
    bool vivo() const;

private:
    QPointer<Conexion> conexion_;
    quint64 turno_ = 0;
};

struct Tiempos {
    int cabeceras = 10000;  // from a request's first byte to its last header
    int cuerpo = 30000;     // from a request's first byte to the end of its body
    int ocioso = 15000;     // a kept connection with no request, or a reader that stops reading
    int peticion = 90000;   // from a request read to its answer (504 beyond)
};

class Servidor : public QObject {
    Q_OBJECT
public:
    using Manejador = std::function<void(const Peticion &, Respondedor)>;
    explicit Servidor(QObject *parent = nullptr);
    ~Servidor() override;
    quint16 escucha(const QHostAddress &direccion, quint16 puerto);
    void ponermanejador(Manejador m) { manejador_ = std::move(m); }
    // The host names (and addresses) a request may name in its Host header;
    // compared without the port and without letter case.
    void ponernombres(const QStringList &nombres);
    void ponerlimites(const Limites &l) { limites_ = l; }
    void ponertiempos(const Tiempos &t) { tiempos_ = t; }
    // How many connections at once; beyond it the oldest one that is not
    // being answered makes room.
    void ponermaximoconexiones(int n) { maximo_ = n; }
    // How many bytes of bodies may be on their way at once, all connections
    // together; a body beyond it is refused with 503.
    void ponerpresupuesto(qint64 bytes) { presupuesto_ = bytes; }
    int conexiones() const { return int(conexiones_.size()); }
    // Bytes of the bodies on their way now, all connections together.
    qint64 reservado() const { return reservado_; }
    bool nombrevalido(const QByteArray &host) const;

private:
    friend class Conexion;
    void entra();
    void sale(Conexion *c);

    QTcpServer *tcp_ = nullptr;
    Manejador manejador_;
    QStringList nombres_;
    Limites limites_;
    Tiempos tiempos_;
    int maximo_ = 512;
    QList<Conexion *> conexiones_;  // oldest first
    qint64 presupuesto_ = 32 * 1024 * 1024;
    qint64 reservado_ = 0;
};

// One client's connection.
class Conexion : public QObject {
    Q_OBJECT
public:
    Conexion(QTcpSocket *socket, Servidor *servidor);
    ~Conexion() override;
    // Not being answered now: may be closed to make room.
    bool desalojable() const { return !ocupada_; }
    void cierra();
    // The client has not closed its end: asked of the system, which knows
    // before our event loop has read the connection's end.
    bool presente() const;

private:
    friend class Respondedor;
    void leer();
    void atiende(const Peticion &p);
    void responde(quint64 turno, const Respuesta &r);
    void vence();
    void plazo(int ms);
    void mediocierre();

    QTcpSocket *socket_;
    Servidor *servidor_;
    Lector lector_;
    QByteArray entrada_;
    QTimer *reloj_;
    bool ocupada_ = false;
    bool cabeza_ = false;   // a HEAD request: headers only
    bool cerrar_ = false;   // close after this answer
    bool cerrando_ = false;
    bool leyendo_ = false;  // in the middle of reading a request
    quint64 turno_ = 0;
    qint64 pendiente_ = 0;  // bytes of answers not yet taken by the client
    qint64 descartados_ = 0;  // read and dropped after the last answer
    qint64 reservado_ = 0;    // of the server's budget for bodies
    void libera();
};

} // namespace http
