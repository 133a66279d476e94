// The mail, without widgets: the accounts and their files, the passwords,
// the check queue (one piece of mail work at a time), the POP3 flow, the
// periodic and first checks, reading one message and the certificates the
// user trusts. The "Correo" page, the tray, the voice, D-Bus and the command
// line all come in here and follow its signals; the page only shows and edits.
#pragma once

#include "mail/core/anunciados.h"
#include "mail/core/cuentascorreo.h"
#include "mail/core/imap.h"
#include "mail/core/pop3.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QString>

#include <functional>

class Acciones;
class Imap;
class NotificacionesCorreo;
class VigiaImap;
class QTimer;

// One header listed: the columns of the header list.
struct CabeceraListada {
    QString asunto, desde, fecha;
    qint64 octetos = -1;
    QString uidl;  // the IMAP UID; "n/a" for POP3
    int fila = 0;    // the account's row
    int numero = 0;  // the message's number on its server (IMAP: in the INBOX now)
};

// What the mail asks of the rest of the program, set once by whoever makes
// the controller; a hook left empty does nothing (conectado: always online).
struct ProgramaCorreo {
    std::function<void(const QString &texto, const QString &modo)> hablar;
    std::function<void(const QString &texto)> pensar;
    std::function<void(const QString &nombre)> anima;
    std::function<void(const QString &mensaje)> avisar;
    std::function<bool()> conectado;
};

class Cartero : public QObject {
    Q_OBJECT
public:
    // dir: the data folder, with a trailing '/'.
    explicit Cartero(const QString &dir, QObject *parent = nullptr);
    ~Cartero() override;

    ProgramaCorreo programa;

    // ---- the accounts
    CuentasCorreo &cuentas() { return cuentas_; }
    const CuentasCorreo &cuentas() const { return cuentas_; }
    Cuenta cuenta(int fila) const { return cuentas_.cuenta(fila); }
    // Loads both files; what cannot be read is told. True when the rows are the file's.
    bool cargacuentas();
    // Writes both files at once (a password the secret store does not keep
    // yet in the file, readable by the user only), then hands the passwords
    // to the store and, once it has answered, writes them again without
    // those it keeps; what could not be kept is told, once a run. Throws
    // FileWriteError when a file cannot be written.
    void salvacuentas();
    // The same without asking the store (the program is ending).
    void salvacuentasahora();

    // ---- the checks; each waits its turn behind the mail work already asked for
    void comprobartodas();                                    // every account, announced
    void comprobarcuenta(int fila);                           // one account, announced, added to the list
    void compruebacorreo(std::function<void(bool hubo)> hecho = {});  // every account, quietly
    // Reads a listed message aloud: desde and asunto as listed; an IMAP
    // message by its UID (uidl), a POP3 one by its number.
    void leermensaje(int fila, int numero, const QString &uidl, const QString &desde, const QString &asunto);
    // Sets \Seen on an IMAP message: the one change the program makes to a mailbox.
    void marcarleido(int fila, const QString &uidl);
    // Trusts the certificate the last check of its account refused, and checks that account again.
    void confiar();
    // Registers the mail's named actions ("correo").
    void registraracciones(Acciones &a);
    // The accounts were edited: the IMAP accounts watched follow them.
    void cuentaseditadas() { vigilar(); }
    // The IMAP accounts watched in IDLE now (tests, the benchmark).
    QList<VigiaImap *> vigias() const { return vigias_; }

    // ---- the periodic check ("Comprobar correo cada" N minutes)
    void periodico(bool encendido);
    void cadaminutos(int minutos);
    // The periodic timer's turn: stopped while its own quiet check runs.
    void Timer2Timer();
    bool automatico() const { return automatico_; }
    // The first check after start, a second later; quiet, when the periodic check is on by then.
    void arrancar();
    // The program is leaving: no check starts any more.
    void parar();

    // Mail work runs one piece at a time; a piece asked for while another
    // runs waits its turn. A piece calls its argument when it is done.
    void turnocorreo(std::function<void(std::function<void()> fin)> trabajo);
    bool ocupado() const { return enmarcha_; }
    // Whether a check's connection is open now.
    bool conexionabierta() const;

    // Time limits and extra trusted certificates of every connection, and
    // the pauses of the watched accounts' reconnections (tests).
    void ponertiempos(int conectarMs, int respuestaMs);
    void ponercertificadosextra(const QList<QSslCertificate> &certificados);
    void ponerpausas(int pausaMs, int pausaMaxMs, int renovarMs);

signals:
    void estado(const QString &texto);       // how the connection goes, in words
    void explicacion(const QString &texto);  // what the server said of it, whole
    void progreso(const QString &texto);     // the count, and the header being listed
    // A check's connection opened or closed: the page takes no new account meanwhile.
    void enlinea(bool abierta);
    // The accounts were read from their files: the rows are new.
    void cuentasleidas();
    void cabecerasvaciadas();
    // An IMAP message was marked as read.
    void marcado(int fila, const QString &uidl);
    void cabecera(const CabeceraListada &c);
    // A certificate refused for the account descripcion, which the user may trust; and forgotten.
    void certificadodudoso(const QSslCertificate &c, const QString &descripcion);
    void certificadoolvidado();
    // A message read: its text parts for the reading box, and the viewer's
    // document (empty: the viewer stays as it is).
    void mensaje(const QString &texto, const QString &documento);
    // The periodic check, or a watched account, found mail.
    void hubocorreo();
    // A new message announced as it came: its header, for a notification.
    void llegado(const CabeceraListada &c);

private:
    void resumencorreo(int fila, bool callado, std::function<void(int mensajes)> hecho);
    void comprobarpop(int fila, bool callado, const Cuenta &c, std::function<void(int)> acabar);
    void comprobarimap(int fila, bool callado, const Cuenta &c, std::function<void(int)> acabar);
    void cabecerasimap(int fila, int n, const QList<qint64> &uids, std::function<void()> hecho);
    void fallocomprobacion(int fila, Pop3::Fallo tipo, const QString &motivo, const QString &servidor,
                           const QSslCertificate &rechazado);
    void finconexion(bool callado);
    // The unread of an IMAP mailbox to announce (never announced before);
    // all of them count as announced from now on.
    QList<qint64> anunciar(const Cuenta &c, const Imap::Buzon &b, const QList<qint64> &noleidos);
    // The IMAP accounts watched in IDLE: those complete, while the periodic
    // check is on; a watch whose account changed is made again.
    void vigilar();
    void vigiar(const QList<std::pair<Cuenta, QString>> &cuentas);
    void avisarllegado(const Cuenta &c, int n, const QList<Imap::Cabecera> &cabeceras);
    // The row of an account now (0: gone).
    int filade(const Cuenta &c) const;
    void recorrer(int fila, bool callado, std::function<void(int fila, int n)> cada, std::function<void()> fin);
    void cargacabeceras(int n, int fila, std::function<void()> hecho);
    void fallocorreo(int fila, const QString &motivo, const QString &servidor, const QSslCertificate &rechazado);
    void avisarenclaro(int fila);
    void salvaseguridad();
    void TimerInicioTimer();
    // The account's server, user, encryption rule and trusted certificate
    // into its protocol's client, and its password, read where it is kept; then listo.
    void preparar(const Cuenta &c, std::function<void()> listo);
    void leerpop(int fila, int numero, std::function<void()> fin);
    void leerimap(int fila, qint64 uid, std::function<void()> fin);
    // The failure of reading or marking: told once the connection is closed.
    void falloleer(const QString &detalle);
    void hablar(const QString &texto, const QString &modo = QString());
    void avisar(const QString &mensaje);
    bool enred() const;

    // Every password of mail passes through these two (the desktop's secret
    // store); each answers through its callback, now or later.
    void leerclave(const Cuenta &c, std::function<void(bool ok, const QString &clave, const QString &error)> hecho);
    void guardarclave(const Cuenta &c, const QString &clave, std::function<void(bool ok, const QString &error)> hecho);
    // The files as the rows are, with what the store keeps this run out of
    // them: what the user must be told.
    QStringList escribirsindeposito();

    CuentasCorreo cuentas_;
    Pop3 *POP = nullptr;
    Imap *IMAP = nullptr;
    AnunciadosCorreo anunciados_;
    QList<VigiaImap *> vigias_;
    NotificacionesCorreo *notificaciones_ = nullptr;
    struct Tiempos {
        int conectar = 0, respuesta = 0;  // 0: the clients' own
        int pausa = 0, pausamax = 0, renovar = 0;
        QList<QSslCertificate> extra;
    } tiempos_;
    QTimer *Timer2 = nullptr;
    QTimer *TimerInicio = nullptr;
    bool automatico_ = false;
    bool dichosindeposito_ = false;  // said once a run
    int salvando_ = 0;               // the last save started: only its answers write
    int vigilando_ = 0;              // the same for the watches' passwords
    QHash<QString, QString> guardadas_;  // passwords the store took this run, by its account name
    struct CertificadoPendiente {
        int fila = 0;
        QString servidor, usuario;
        QByteArray huella;
    } pendiente_;
    QList<std::function<void(std::function<void()>)>> cola_;
    bool enmarcha_ = false;
};
