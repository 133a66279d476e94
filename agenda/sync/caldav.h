// A CalDAV client (RFC 4791, RFC 6578) over QNetworkAccessManager: finding
// the calendars from an address, listing what changed in one, reading events,
// conditional writes and deletions. The server is not trusted: every answer
// is bounded in size and time, and its XML in depth, with no DTD.
//
// Each call waits for its answers in a local event loop: run it from a
// thread of its own (see SyncEnHilo), never from the window's.
#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkAccessManager>
#include <QPair>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <QVector>
#include <QUrl>

#include <atomic>
#include <functional>

struct CuentaCalDav {
    QUrl direccion;  // where discovery starts (the server, the principal or a calendar)
    QString usuario;
    QString clave;
    QByteArray huella;                    // SHA-256 of a certificate trusted whatever the system says
    QList<QSslCertificate> autoridades;   // authorities trusted besides the system's
};

// One request to send.
struct PeticionCalDav {
    QByteArray verbo;
    QUrl url;
    QByteArray cuerpo;
    QList<QPair<QByteArray, QByteArray>> cabeceras;
};

struct LimitesCalDav {
    qint64 bytes = 32 * 1024 * 1024;  // one answer
    int milisegundos = 60000;         // one request, whole
    int profundidad = 32;             // XML nesting of an answer
    int hrefsporpeticion = 200;       // events read per calendar-multiget
    int partes = 50;                  // "more" answers (507) followed in one listing
    int peticiones = 200000;          // requests of one client, in all
    // Set from another thread to stop at once (the program is leaving).
    const std::atomic<bool> *parada = nullptr;
};

struct RespuestaCalDav {
    int estado = 0;  // HTTP status; 0 when no answer came
    QByteArray cuerpo;
    QByteArray etag;
    QByteArray ubicacion;  // Location
    QString error;  // for the user, when the request did not succeed
    QString motivo;  // a refusal (4xx) in the server's own words, when it gave any
    // The server refused this one object for what it holds (not the
    // account, the calendar or the connection).
    bool rechazada() const
    {
        return estado == 400 || estado == 403 || estado == 409 || estado == 413 || estado == 415 || estado == 422;
    }
    bool ok() const { return estado >= 200 && estado < 300 && error.isEmpty(); }
};

struct CalendarioCalDav {
    QUrl url;
    QString nombre;
    bool sincronizable = false;  // offers sync-collection
};

// One calendar object of a collection.
struct RecursoCalDav {
    QString href;  // absolute URL, fully encoded
    QByteArray etag;
    QByteArray datos;  // calendar-data, when read
    bool borrado = false;     // the server says it is gone
    bool norecibido = false;  // asked for and not given: nothing is known of it this time
};

class ClienteCalDav {
public:
    explicit ClienteCalDav(const CuentaCalDav &cuenta, const LimitesCalDav &limites = {});

    // One request, its answer read whole within the limits. A redirect on
    // the same server is followed with the same method and body; final
    // (when given) is where the answer came from.
    RespuestaCalDav pedir(const QByteArray &verbo, const QUrl &url, const QByteArray &cuerpo = {},
                          const QList<QPair<QByteArray, QByteArray>> &cabeceras = {}, QUrl *final = nullptr);
    // Several at once (each within the limits), their answers in order.
    QVector<RespuestaCalDav> pedirvarias(const QVector<PeticionCalDav> &peticiones);
    // total requests, at most simultaneas on their way: the next one goes as
    // each answer comes. preparar(i) makes request i just before it is sent
    // (an empty verbo: not sent, answered with an error); alresponder(i, r)
    // hears each answer as it comes, on this thread, and may make requests
    // of its own.
    void enventana(int total, int simultaneas, const std::function<PeticionCalDav(int)> &preparar,
                   const std::function<void(int, const RespuestaCalDav &)> &alresponder);

    // The event calendars reachable from the account's address.
    bool descubrir(QList<CalendarioCalDav> &calendarios, QString &error);
    // What a calendar offers (its name, sync-collection).
    bool propiedades(const QUrl &coleccion, CalendarioCalDav &c, QString &error);

    enum class Cambios { Hechos, TokenCaducado, Error };
    // The objects changed (with their ETags) and removed since token (all of
    // them for an empty token), and the new token.
    Cambios cambios(const QUrl &coleccion, const QByteArray &token, QList<RecursoCalDav> &recursos,
                    QByteArray &nuevotoken, QString &error);
    // Every object of the collection with its ETag (no data).
    bool etags(const QUrl &coleccion, QList<RecursoCalDav> &recursos, QString &error);
    // The data and ETags of the given objects (calendar-multiget, in batches).
    // An object the answer leaves out, or says it has not, comes back
    // norecibido: a multiget never tells that an object is gone.
    bool leer(const QUrl &coleccion, const QStringList &hrefs, QList<RecursoCalDav> &recursos, QString &error);
    // PUT: a new object when etag is empty (If-None-Match: *), else only over
    // that version (If-Match). A 412 means the server holds another version.
    RespuestaCalDav poner(const QUrl &url, const QByteArray &ics, const QByteArray &etag);
    // DELETE only that version (If-Match).
    RespuestaCalDav borrar(const QUrl &url, const QByteArray &etag);
    // The same as requests, to send several at once.
    static PeticionCalDav puesta(const QUrl &url, const QByteArray &ics, const QByteArray &etag);
    static PeticionCalDav borrado(const QUrl &url, const QByteArray &etag);

    // Requests sent so far.
    int peticiones() const { return peticiones_; }
    // The HTTP status of the last answer pedir had (0: none came).
    int ultimoestado() const { return ultimoestado_; }
    // The SHA-256 of the last certificate refused (the user may choose to trust it).
    QByteArray certificadorechazado() const { return rechazado_; }
    // An href of an answer as an absolute URL; empty when it points off the
    // server (it is then ignored: credentials go nowhere else).
    QString absoluta(const QUrl &base, const QString &href) const;

private:
    struct EnVuelo;
    bool lanzar(const PeticionCalDav &p, EnVuelo &v, RespuestaCalDav &r);
    RespuestaCalDav recoger(EnVuelo &v, const QString &servidor);

    CuentaCalDav cuenta_;
    LimitesCalDav limites_;
    QNetworkAccessManager red_;
    int peticiones_ = 0;
    int ultimoestado_ = 0;
    QByteArray rechazado_;
};

// The same resource however its URL is spelt: scheme and host in small
// letters, the default port left out, each path segment decoded and encoded
// again one way ("%40" and "@" meet; an encoded "/" stays encoded).
QString clavehref(const QString &url);

// ---- the XML of answers, for the client and its tests ----

struct PropiedadDav {
    int estado = 200;
    QString texto;        // its text, children's included
    QStringList hrefs;    // DAV:href children
    QStringList hijos;    // child elements as "namespace|name", comps as "comp|VEVENT"
};

struct RespuestaDav {
    QString href;
    int estado = 0;  // the response's own status, 0 when it has propstats
    QHash<QString, PropiedadDav> props;  // "namespace|name"
};

struct MultiestadoDav {
    QList<RespuestaDav> respuestas;
    QString token;  // sync-token
};

// Reads a 207 answer. False with error when it is not well-formed XML, holds
// a DTD, nests deeper than profundidad, or is no multistatus.
bool leermultiestado(const QByteArray &xml, int profundidad, MultiestadoDav &m, QString &error);
