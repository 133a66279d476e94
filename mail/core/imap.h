// An IMAP client on one socket, plain, STARTTLS or TLS from the start, that
// never blocks: every command is queued and answers through its callback,
// in order, one in flight at a time. It reads the INBOX without changing it
// (EXAMINE, BODY.PEEK); only MarcarLeido writes (\Seen). A failure closes the
// connection, drops what was queued and raises fallo() once, as Pop3 does.
#pragma once

#include "mail/core/lectorimap.h"
#include "mail/core/pop3.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSet>
#include <QSslCertificate>
#include <QSslError>
#include <QString>

#include <deque>
#include <functional>
#include <optional>

class QSslSocket;
class QTimer;

class Imap : public QObject, public ClienteCorreo {
    Q_OBJECT
public:
    // A whole message, and a header, at most (as the POP3 client).
    static constexpr qint64 kMaxMensaje = Pop3::kMaxMensaje;
    static constexpr qint64 kMaxCabecera = Pop3::kMaxCabecera;
    // A listing fetches the newest this many unread messages.
    static constexpr int kMaxListado = Pop3::kMaxListado;
    // The unread are looked for among the newest this many messages: a
    // search answer stays one bounded line whatever the mailbox holds.
    static constexpr int kVentanaBusqueda = 20000;
    // Untagged responses one command may bring besides those it asked for.
    static constexpr int kMaxSinPedir = 10000;

    struct Buzon {
        qint64 existen = 0;       // EXISTS
        qint64 uidvalidity = 0;   // 0: the server gave none
        qint64 uidnext = 0;       // 0: the server gave none
    };
    struct Cabecera {
        qint64 uid = 0;
        qint64 secuencia = 0;  // the message's number in the mailbox now
        QByteArray crudo;      // From, Subject and Date header lines
        qint64 octetos = -1;   // RFC822.SIZE
        bool leido = false;    // \Seen
    };

    explicit Imap(QObject *parent = nullptr);
    ~Imap() override;

    // What the server offers, upper case ("IDLE", "STARTTLS", "AUTH=PLAIN").
    bool ofrece(const QByteArray &capacidad) const { return capacidades_.contains(capacidad); }
    // Whether the connection waits in IDLE now.
    bool esperando() const { return esperando_; }
    // The messages in the open mailbox, as the server last told.
    qint64 existen() const { return buzon_.existen; }

    // Connects, reads the greeting, asks the capabilities, turns to TLS with
    // STARTTLS when offered, and logs in (AUTHENTICATE PLAIN, or LOGIN).
    void Connect(std::function<void()> hecho);
    // STATUS INBOX (UNSEEN): how many unread (before the INBOX is opened).
    void NoLeidos(std::function<void(qint64 n)> hecho);
    // EXAMINE INBOX (read-only) or SELECT INBOX (to mark).
    void Examinar(std::function<void(const Buzon &)> hecho);
    void Seleccionar(std::function<void(const Buzon &)> hecho);
    // UID SEARCH with a criterion of ours ("UNSEEN", "UID 8:* UNSEEN"): the UIDs, ascending.
    void Buscar(const QByteArray &criterio, std::function<void(const QList<qint64> &uids)> hecho);
    // The unread among the newest kVentanaBusqueda of existen messages.
    void BuscarNoLeidos(qint64 existen, std::function<void(const QList<qint64> &uids)> hecho);
    // Headers and sizes of these messages, never setting \Seen; cada in the server's order.
    void Cabeceras(const QList<qint64> &uids, std::function<void(const Cabecera &)> cada, std::function<void()> hecho);
    // The whole message, never setting \Seen; empty when the server has it no more.
    void Mensaje(qint64 uid, std::function<void(const QByteArray &mensaje)> hecho);
    // Sets \Seen on the message (the INBOX must be SELECTed).
    void MarcarLeido(qint64 uid, std::function<void()> hecho);
    // IDLE: novedad whenever the server tells of a message come (EXISTS).
    // The command stays open, with no time limit, until Despertar.
    void Esperar(std::function<void()> novedad);
    // DONE: hecho when the server has closed the IDLE.
    void Despertar(std::function<void()> hecho);
    // LOGOUT when connected, then closes; hecho runs in both cases.
    void Disconnect(std::function<void()> hecho = {});
    // Closes at once; nothing queued is answered and no failure is raised.
    void Abort();

signals:
    void fallo(Pop3::Fallo tipo, const QString &motivo, const QString &servidor);

private:
    struct Orden {
        QByteArray linea;  // without tag and line end; empty for the greeting
        QByteArray etiqueta;
        bool enviada = false;
        bool sinplazo = false;  // IDLE: no time limit while it waits
        int maxsinpedir = kMaxSinPedir;
        int sinpedir = 0;
        std::function<void(const RespuestaImap &)> dato;          // untagged, while it runs
        std::function<void(const RespuestaImap &)> continuar;     // a "+" for it
        std::function<void(const RespuestaImap &)> hecho;         // its tagged OK (the greeting: any OK)
        bool novale = false;  // NO is an answer for it, not a failure
        quint64 id = 0;
    };

    void encolar(Orden o);
    void anteponer(Orden o);
    void enviar();
    void leer();
    void respuesta(const RespuestaImap &r);
    void general(const RespuestaImap &r);
    void terminada(const RespuestaImap &r);
    void rechazo(const Orden &o, const RespuestaImap &r);
    void fallar(Pop3::Fallo tipo, const QString &motivo, const QString &servidor = QString());
    void cerrar();
    void armar();
    void conectado();
    void errorsocket();
    void capacidad(const QByteArray &lista);
    Orden pedircapacidad(std::function<void()> luego);
    void entrar(std::function<void()> hecho);
    void abrir(const QByteArray &orden, std::function<void(const Buzon &)> hecho);
    QString palabras(const QByteArray &b) const { return Pop3::palabrasservidor(b, Password); }

    quint64 ultimaId_ = 0;
    bool tlsEnCamino_ = false;
    bool conectando_ = false;
    bool esperando_ = false;  // IDLE accepted: the server may stay silent
    std::function<void()> despertar_;  // DONE asked: called once the IDLE is closed
    int sueltas_ = 0;  // untagged responses since the last command went out
    QSet<QByteArray> capacidades_;
    Buzon buzon_;
    std::deque<Orden> cola_;
    LectorImap lector_;
    quint64 generacion_ = 0;
    int siguienteEtiqueta_ = 0;
    QString host_;
};
