// Fetching a page for translation from the public web only. Every host is
// resolved once, its addresses are checked, and the connection goes to the
// checked address itself (the name still goes in the Host header and the TLS
// check), so a second lookup cannot change where it goes; redirects are
// followed by hand and checked the same way. Every failure looks alike to the
// client, so the service cannot be used to map a network. An address that
// carries a user name or password is never fetched, not even after a redirect.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QStringList>
#include <QUrl>
#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

namespace descarga {

// An address on the public internet: not loopback, link-local, private,
// shared (carrier NAT), multicast, broadcast, unspecified, reserved or
// documentation; IPv4 inside IPv6 (mapped, compatible, NAT64, 6to4) is
// judged by its IPv4 address.
bool publica(const QHostAddress &a);

// The names the operator allowed although they are not public: "host" or
// "host:port" (a name or an address, IPv6 in brackets, compared without
// letter case).
class Permitidos {
public:
    Permitidos() = default;
    explicit Permitidos(const QStringList &entradas);
    bool permite(const QUrl &u) const;
    bool vacio() const { return entradas_.isEmpty(); }

private:
    QStringList entradas_;
};

struct Pagina {
    bool ok = false;
    int estado = 0;       // the remote status; 0 when none came
    QByteArray cuerpo;    // at most the size limit
    QByteArray tipo;      // Content-Type
    QUrl url;             // where it came from at last (by name)
    bool cortada = false; // longer than the limit, cut there
};

class Descarga : public QObject {
    Q_OBJECT
public:
    using Hecho = std::function<void(const Pagina &)>;
    // Each fetch has a network manager of its own, thrown away with it: no
    // connection, cookie or credential of one client's page serves another's.
    Descarga(const Permitidos &permitidos, int ms, qint64 maximo, QObject *parent = nullptr);
    ~Descarga() override;
    // Fetches u within ms overall; hecho is called once. The object may be
    // deleted from inside hecho.
    void trae(const QUrl &u, Hecho hecho);

private:
    void paso(const QUrl &u);
    void conecta(const QUrl &u, const QHostAddress &a);
    void termina(Pagina p);

    QNetworkAccessManager *red_;
    Permitidos permitidos_;
    qint64 maximo_;
    QTimer *plazo_;
    Hecho hecho_;
    QNetworkReply *reply_ = nullptr;
    int busqueda_ = -1;
    int saltos_ = 0;
    Pagina pagina_;
};

} // namespace descarga
