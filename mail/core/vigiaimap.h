// One IMAP account watched while the periodic check is on: a connection of
// its own that waits in IDLE (no polling: the socket sleeps until the server
// speaks), looks for new unread mail whenever the server tells of a message
// come, and enters IDLE again before the server's 29-minute limit. A dropped
// connection is made again after a pause that grows; a server without IDLE
// is left to the periodic check.
#pragma once

#include "mail/core/cuentas.h"
#include "mail/core/imap.h"

#include <QList>
#include <QObject>

#include <functional>

class QTimer;

class VigiaImap : public QObject {
    Q_OBJECT
public:
    // IDLE is left and entered again this often (servers end it at 29 minutes).
    static constexpr int kRenovarMs = 25 * 60 * 1000;
    // The first pause before connecting again, and the longest.
    static constexpr int kPausaMs = 5000;
    static constexpr int kPausaMaxMs = 5 * 60 * 1000;
    // New messages whose headers are fetched for one announcement.
    static constexpr int kMaxAvisados = 5;

    VigiaImap(const Cuenta &c, const QString &clave, QObject *parent = nullptr);
    ~VigiaImap() override;

    // What to announce of the unread seen: the controller keeps what was
    // announced (the same rule as its checks).
    std::function<QList<qint64>(const Imap::Buzon &b, const QList<qint64> &noleidos)> nuevos;

    const Cuenta &cuenta() const { return cuenta_; }
    // Same account, same settings: nothing to make again.
    bool mismo(const Cuenta &c, const QString &clave) const;

    void arrancar();
    // Whether the connection waits in IDLE now.
    bool esperando() const;
    // The server offers no IDLE: this account is left to the periodic check.
    bool sinidle() const { return sinidle_; }
    void ponertiempos(int conectarMs, int respuestaMs) { imap_->ponertiempos(conectarMs, respuestaMs); }
    void ponercertificadosextra(const QList<QSslCertificate> &c) { imap_->ponercertificadosextra(c); }
    // The pauses between connections, and the renewal of IDLE (tests).
    void ponerpausas(int pausaMs, int pausaMaxMs, int renovarMs);

signals:
    // New unread messages: how many, and the headers of the newest of them.
    void llegado(int n, const QList<Imap::Cabecera> &cabeceras);
    // The account cannot be watched as it is (refused login, certificate, encryption).
    void detenida(const QString &motivo, const QString &servidor);
    // The connection failed and is made again in pausaMs.
    void otravez(int pausaMs);

private:
    void conectar();
    void revisar();
    void esperar();
    void despertar();
    void caida(Pop3::Fallo tipo, const QString &motivo, const QString &servidor);

    Cuenta cuenta_;
    QString clave_;
    Imap *imap_ = nullptr;
    QTimer *renovar_ = nullptr;
    QTimer *volver_ = nullptr;
    Imap::Buzon buzon_;
    int pausa_ = 0;
    int pausaMs_ = kPausaMs, pausaMaxMs_ = kPausaMaxMs;
    bool sinidle_ = false;
    bool despertando_ = false;  // DONE sent, its answer awaited
};
