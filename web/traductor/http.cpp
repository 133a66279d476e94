/*
 * Turns bytes from TCP clients into requests and sends back one answer per request, in order.
 * Servidor accepts sockets and makes a Conexion for each, capping their number by closing the
 * oldest idle one. Each Conexion collects input in entrada_ and feeds it to its Lector, which
 * moves through the phases of a request, from the request line through the headers to a fixed or
 * chunked body. A finished request goes to the handler with a Respondedor that carries the
 * connection's turno_; only an answer with the current turno is written. One timer per connection
 * enforces every deadline, and all connections share the server's byte budget for bodies.
 */
#include "web/traductor/http.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <sys/socket.h>

namespace http {

namespace {

// How much of a client's input is held before it is parsed, and how much of
// our answers it may leave unread before we stop reading its next requests.
constexpr qint64 kBufferSocket = 64 * 1024;
// Once this many bytes of our answers are unread by the client, leer stops taking input; the
// bytesWritten handler starts it again.
constexpr qint64 kPendienteMaximo = 256 * 1024;
// A chunk's size line longer than this is a 400.
constexpr qsizetype kLineaTrozo = 1024;

// The characters of an HTTP token; an empty string is not one. Method names and header names must
// be tokens.
bool estoken(const QByteArray &t)
{
    if (t.isEmpty())
        return false;
    for (char c : t) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                        || QByteArrayView("!#$%&'*+-.^_`|~").contains(c);
        if (!ok)
            return false;
    }
    return true;
}

// At most 18 digits, so toLongLong cannot overflow a qint64, whose maximum has 19.
bool soloDigitos(const QByteArray &v)
{
    if (v.isEmpty() || v.size() > 18)
        return false;
    for (char c : v)
        if (c < '0' || c > '9')
            return false;
    return true;
}

bool eshex(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// A chunk's size line: bare hex digits, then nothing or an extension (";",
// blanks allowed before it). -1 for anything else: a sign, "0x", blanks
// around the digits alone; another reader would take them otherwise and
// see the body end somewhere else.
qint64 tamanotrozo(const QByteArray &l)
{
    // At most 15 hex digits keep the size under 2^60. Examples: "1a" and "1a;x=y" give 26; "1a "
    // gives -1, because blanks are allowed only before ';'.
    qsizetype i = 0;
    while (i < l.size() && eshex(l[i]))
        ++i;
    if (i == 0 || i > 15)
        return -1;
    qsizetype j = i;
    while (j < l.size() && (l[j] == ' ' || l[j] == '\t'))
        ++j;
    // With more text, that text must begin with ';'. At the end of the line, no blanks may come
    // between the digits and that end.
    if (j < l.size() ? l[j] != ';' : j != i)
        return -1;
    return l.left(i).toLongLong(nullptr, 16);
}

// Text for the client's error page; any status not listed gets the generic sentence.
QByteArray textoerror(int estado)
{
    switch (estado) {
    case 400: return "La petición está mal formada.";
    case 405: return "Este servicio solo atiende GET, HEAD y POST.";
    case 408: return "La petición ha tardado demasiado en llegar.";
    case 413: return "La petición es demasiado grande.";
    case 414: return "La dirección pedida es demasiado larga.";
    case 421: return "Este servicio no atiende a ese nombre.";
    case 431: return "Las cabeceras de la petición son demasiado grandes.";
    case 501: return "Esa forma de enviar la petición no está admitida.";
    case 503: return "El servicio está ocupado; prueba dentro de un momento.";
    case 504: return "La respuesta ha tardado demasiado.";
    case 505: return "Esa versión de HTTP no está admitida.";
    default: return "No se ha podido atender la petición.";
    }
}

} // namespace

// Sandboxed and with no source allowed, except inline styles and forms posting to this same
// origin.
const QByteArray kPoliticaEstricta =
    "default-src 'none'; style-src 'unsafe-inline'; base-uri 'none'; form-action 'self'; "
    "frame-ancestors 'none'; sandbox allow-forms";

QByteArray paginaerror(const QString &mensaje)
{
    // The message is HTML-escaped, so a message cannot add markup to the page.
    return QStringLiteral("<!DOCTYPE html>\n<html lang=\"es\"><head><meta charset=\"utf-8\">"
                          "<title>Sin traducción</title></head>\n<body><p>%1</p></body></html>\n")
        .arg(mensaje.toHtmlEscaped())
        .toUtf8();
}

Respuesta respuestaerror(int estado, const QString &mensaje)
{
    Respuesta r;
    r.estado = estado;
    // Error pages are never cached and must not be sniffed as another type.
    r.cabeceras = {{"Content-Type", "text/html; charset=utf-8"},
                   {"Cache-Control", "no-store"},
                   {"Content-Security-Policy", kPoliticaEstricta},
                   {"X-Content-Type-Options", "nosniff"}};
    r.cuerpo = paginaerror(mensaje.isEmpty() ? QString::fromUtf8(textoerror(estado)) : mensaje);
    return r;
}

// ---------------------------------------------------------------- Peticion

QByteArray Peticion::valor(const QByteArray &nombre) const
{
    // Linear scan with an exact comparison: the stored names are lower case, so nombre must be
    // too.
    for (const auto &[n, v] : cabeceras)
        if (n == nombre)
            return v;
    return QByteArray();
}

// HTTP/1.0 keeps the connection only when the client asks for keep-alive; 1.1 keeps it unless the
// client asks to close. Both checks look for a substring, so lists of options work.
bool Peticion::sigue() const
{
    const QByteArray c = valor("connection").toLower();
    if (version == 10)
        return c.contains("keep-alive");
    return !c.contains("close");
}

// ---------------------------------------------------------------- Lector

Lector::Estado Lector::mal(int estado)
{
    // toma never clears error_, so every later call to lee also returns Mal.
    error_ = estado;
    return Mal;
}

bool Lector::linea(QByteArray &entrada, qsizetype maximo, QByteArray *l, bool *largo)
{
    *largo = false;
    // A bare LF also ends a line. Without an LF yet, maximo+1 bytes are allowed for a CR that may
    // be waiting for its LF: with maximo 8, nine bytes are still incomplete, and ten are too long.
    const qsizetype fin = entrada.indexOf('\n');
    if (fin < 0) {
        // The line's CR may have come without its LF yet.
        *largo = entrada.size() > maximo + 1;
        return false;
    }
    qsizetype largolinea = fin;
    if (largolinea > 0 && entrada[largolinea - 1] == '\r')
        --largolinea;
    if (largolinea > maximo) {
        *largo = true;
        return false;
    }
    *l = entrada.left(largolinea);
    entrada.remove(0, fin + 1);
    return true;
}

Lector::Estado Lector::lee(QByteArray &entrada)
{
    if (error_)
        return Mal;
    if (!entrada.isEmpty())
        empezada_ = true;
    QByteArray l;
    bool largo = false;
    // Each phase either returns or moves to another and loops, so one call consumes as many
    // complete steps as entrada holds.
    for (;;) {
        switch (fase_) {
        case Fase::Linea: {
            if (!linea(entrada, limites_.linea, &l, &largo))
                return largo ? mal(414) : Faltan;
            if (l.isEmpty())
                continue;  // blank lines before a request are allowed
            // A split on single spaces: two spaces in a row make an empty part or a fourth one, so
            // the line is a 400.
            const QList<QByteArray> partes = l.split(' ');
            if (partes.size() != 3 || !estoken(partes[0]) || partes[1].isEmpty())
                return mal(400);
            // A target with a space, a control character or DEL is refused.
            for (char c : partes[1])
                if (uchar(c) <= 0x20 || c == 0x7f)
                    return mal(400);
            if (partes[2] == "HTTP/1.1")
                actual_.version = 11;
            else if (partes[2] == "HTTP/1.0")
                actual_.version = 10;
            else
                return mal(partes[2].startsWith("HTTP/") ? 505 : 400);
            actual_.metodo = partes[0];
            actual_.destino = partes[1];
            bytescabeceras_ = 0;
            fase_ = Fase::Cabeceras;
            break;
        }
        case Fase::Cabeceras: {
            // The header budget is shared by all lines, so the limit for each line is whatever the
            // earlier lines left over.
            if (!linea(entrada, limites_.cabeceras - bytescabeceras_, &l, &largo))
                return largo ? mal(431) : Faltan;
            // Each line counts two bytes for its end, even when it ended with a bare LF.
            bytescabeceras_ += l.size() + 2;
            if (l.isEmpty()) {
                const Estado e = cabecerasleidas();
                if (e != Faltan)
                    return e;
                break;
            }
            if (l[0] == ' ' || l[0] == '\t')
                return mal(400);  // folded lines are not HTTP/1.1 any more
            const qsizetype dos = l.indexOf(':');
            if (dos <= 0 || !estoken(l.left(dos)))
                return mal(400);
            if (actual_.cabeceras.size() >= limites_.numcabeceras)
                return mal(431);
            actual_.cabeceras.append({l.left(dos).toLower(), l.mid(dos + 1).trimmed()});
            break;
        }
        case Fase::Cuerpo:
        case Fase::DatosTrozo: {
            // A fixed body and a chunk's data both copy up to restan_ bytes, so the next request's
            // bytes stay in entrada.
            const qsizetype toma = qsizetype(std::min<qint64>(restan_, entrada.size()));
            actual_.cuerpo.append(entrada.constData(), toma);
            entrada.remove(0, toma);
            restan_ -= toma;
            if (restan_ > 0)
                return Faltan;
            if (fase_ == Fase::DatosTrozo) {
                fase_ = Fase::FinTrozo;
                break;
            }
            fase_ = Fase::Hecha;
            return Lista;
        }
        case Fase::Trozo: {
            if (!linea(entrada, kLineaTrozo, &l, &largo))
                return largo ? mal(400) : Faltan;
            const qint64 n = tamanotrozo(l);
            if (n < 0)
                return mal(400);
            if (n == 0) {
                fase_ = Fase::Remolque;
                break;
            }
            // The size is checked against what the body already holds before any of the chunk is
            // read.
            if (actual_.cuerpo.size() + n > limites_.cuerpo)
                return mal(413);
            restan_ = n;
            fase_ = Fase::DatosTrozo;
            break;
        }
        case Fase::FinTrozo:
            // With maximo 0, only an empty line passes: the CRLF right after a chunk's data.
            // Anything else there is a 400.
            if (!linea(entrada, 0, &l, &largo))
                return largo ? mal(400) : Faltan;
            fase_ = Fase::Trozo;
            break;
        case Fase::Remolque:
            // Trailer lines count against what the headers left of their budget, and are dropped.
            if (!linea(entrada, limites_.cabeceras - bytescabeceras_, &l, &largo))
                return largo ? mal(431) : Faltan;
            bytescabeceras_ += l.size() + 2;
            if (l.isEmpty()) {
                fase_ = Fase::Hecha;
                return Lista;
            }
            break;
        // Hecha keeps answering Lista until toma.
        case Fase::Hecha:
            return Lista;
        }
    }
}

Lector::Estado Lector::cabecerasleidas()
{
    QList<QByteArray> largos, hosts;
    QByteArray te;
    for (const auto &[n, v] : actual_.cabeceras) {
        if (n == "content-length")
            largos.append(v);
        else if (n == "transfer-encoding")
            te = te.isEmpty() ? v : te + ", " + v;
        else if (n == "host")
            hosts.append(v);
    }
    // Exactly one Host header is required on HTTP/1.1. HTTP/1.0 may have none, but never two.
    if (hosts.size() > 1 || (actual_.version == 11 && hosts.isEmpty()))
        return mal(400);
    if (!te.isEmpty()) {
        // Both would let a proxy and us disagree on where the request ends.
        if (!largos.isEmpty())
            return mal(400);
        // Repeated Transfer-Encoding headers are joined, so only a lone "chunked" passes; "gzip,
        // chunked" is a 501.
        if (te.trimmed().toLower() != "chunked")
            return mal(501);
        fase_ = Fase::Trozo;
        return Faltan;
    }
    if (!largos.isEmpty()) {
        // Every Content-Length must be the same string of digits: "10" and "010" together are a
        // 400.
        for (const QByteArray &v : largos)
            if (!soloDigitos(v) || v != largos.first())
                return mal(400);
        const qint64 n = largos.first().toLongLong();
        if (n > limites_.cuerpo)
            return mal(413);
        // A length of zero needs no body phase and falls through to Lista.
        if (n > 0) {
            restan_ = n;
            fase_ = Fase::Cuerpo;
            return Faltan;
        }
    }
    fase_ = Fase::Hecha;
    return Lista;
}

Peticion Lector::toma()
{
    // Moves the request out and resets every phase field, but error_ is left as it was.
    Peticion p = std::move(actual_);
    actual_ = Peticion();
    fase_ = Fase::Linea;
    empezada_ = false;
    bytescabeceras_ = 0;
    restan_ = 0;
    return p;
}

// ---------------------------------------------------------------- Respuesta

QByteArray razon(int estado)
{
    // The default turns any other status below 400 into "OK" and any other one into "Error".
    switch (estado) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 413: return "Content Too Large";
    case 414: return "URI Too Long";
    case 421: return "Misdirected Request";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    default: return estado < 400 ? "OK" : "Error";
    }
}

QByteArray serializa(const Respuesta &r, bool cabeza, bool cerrar)
{
    QByteArray s;
    s.reserve(r.cuerpo.size() + 512);
    s += "HTTP/1.1 " + QByteArray::number(r.estado) + ' ' + razon(r.estado) + "\r\n";
    for (const auto &[n, v] : r.cabeceras)
        s += n + ": " + v + "\r\n";
    // Content-Length is always the size of the body, and HEAD also gets it, although the body
    // itself is left out.
    s += "Content-Length: " + QByteArray::number(r.cuerpo.size()) + "\r\n";
    s += cerrar ? "Connection: close\r\n" : "Connection: keep-alive\r\n";
    s += "\r\n";
    if (!cabeza)
        s += r.cuerpo;
    return s;
}

// ---------------------------------------------------------------- Respondedor

Respondedor::Respondedor(Conexion *c, quint64 turno) : conexion_(c), turno_(turno) {}

void Respondedor::responde(const Respuesta &r) const
{
    // The QPointer is null once the Conexion is deleted, and then nothing is sent. A stale turno
    // is dropped by Conexion::responde.
    if (conexion_)
        conexion_->responde(turno_, r);
}

bool Respondedor::vivo() const
{
    // True only while the connection is still at this request, has not answered it, and its peer
    // has not closed.
    return conexion_ && conexion_->turno_ == turno_ && conexion_->ocupada_ && conexion_->presente();
}

// ---------------------------------------------------------------- Servidor

Servidor::Servidor(QObject *parent) : QObject(parent), tcp_(new QTcpServer(this))
{
    tcp_->setListenBacklogSize(1024);
    tcp_->setMaxPendingConnections(1024);
    connect(tcp_, &QTcpServer::newConnection, this, &Servidor::entra);
    // Out of descriptors for a moment: try again soon instead of never.
    connect(tcp_, &QTcpServer::acceptError, this, [this] {
        QTimer::singleShot(100, this, [this] { tcp_->resumeAccepting(); });
    });
}

Servidor::~Servidor()
{
    // Each Conexion's destructor calls sale, so the list is emptied first and is not changed while
    // it is being walked.
    const auto todas = std::exchange(conexiones_, {});
    for (Conexion *c : todas)
        delete c;
}

quint16 Servidor::escucha(const QHostAddress &direccion, quint16 puerto)
{
    // Returns the bound port, which is useful when puerto is 0, or 0 when listening fails.
    if (!tcp_->listen(direccion, puerto))
        return 0;
    return tcp_->serverPort();
}

void Servidor::ponernombres(const QStringList &nombres)
{
    nombres_.clear();
    for (const QString &n : nombres)
        nombres_.append(n.toLower());
}

bool Servidor::nombrevalido(const QByteArray &host) const
{
    // "Example.org:8080" becomes "example.org", "[::1]:80" becomes "::1", and a final dot is
    // dropped. With no names set, nothing is valid.
    QString h = QString::fromLatin1(host).trimmed().toLower();
    if (h.startsWith(QLatin1Char('['))) {
        const qsizetype fin = h.indexOf(QLatin1Char(']'));
        if (fin < 0)
            return false;
        h = h.mid(1, fin - 1);
    } else {
        const qsizetype dos = h.lastIndexOf(QLatin1Char(':'));
        if (dos >= 0)
            h.truncate(dos);
    }
    if (h.endsWith(QLatin1Char('.')))
        h.chop(1);
    return !h.isEmpty() && nombres_.contains(h);
}

void Servidor::entra()
{
    while (tcp_->hasPendingConnections()) {
        QTcpSocket *s = tcp_->nextPendingConnection();
        if (!s)
            break;
        // The list runs oldest first, so the oldest connection that is not being answered is
        // closed. If every connection is busy, the new socket is dropped instead.
        if (conexiones_.size() >= maximo_) {
            Conexion *vieja = nullptr;
            for (Conexion *c : std::as_const(conexiones_))
                if (c->desalojable()) {
                    vieja = c;
                    break;
                }
            if (!vieja) {
                s->abort();
                s->deleteLater();
                continue;
            }
            // cierra takes the old connection out of conexiones_ through sale.
            vieja->cierra();
        }
        conexiones_.append(new Conexion(s, this));
    }
}

void Servidor::sale(Conexion *c)
{
    conexiones_.removeOne(c);
}

// ---------------------------------------------------------------- Conexion

Conexion::Conexion(QTcpSocket *socket, Servidor *servidor)
    : QObject(servidor), socket_(socket), servidor_(servidor), lector_(servidor->limites_),
      reloj_(new QTimer(this))
{
    // Parented to the Conexion, so the socket is destroyed along with it.
    socket_->setParent(this);
    // What we have not parsed stays in the kernel: the client waits.
    socket_->setReadBufferSize(kBufferSocket);
    reloj_->setSingleShot(true);
    connect(reloj_, &QTimer::timeout, this, &Conexion::vence);
    connect(socket_, &QTcpSocket::readyRead, this, &Conexion::leer);
    connect(socket_, &QTcpSocket::disconnected, this, &Conexion::cierra);
    // Every write the client takes lowers pendiente_. When closing, an empty send queue starts the
    // half close; when idle, the client's progress restarts the idle deadline and lets reading go
    // on.
    connect(socket_, &QTcpSocket::bytesWritten, this, [this](qint64 n) {
        pendiente_ -= n;
        if (cerrando_) {
            if (socket_->bytesToWrite() == 0)
                mediocierre();
            return;
        }
        if (!ocupada_)
            plazo(servidor_->tiempos_.ocioso);
        if (!ocupada_ && pendiente_ < kPendienteMaximo)
            leer();
    });
    // The first request gets the header deadline even before its first byte arrives.
    plazo(servidor_->tiempos_.cabeceras);
}

Conexion::~Conexion()
{
    libera();
    if (servidor_)
        servidor_->sale(this);
}

void Conexion::plazo(int ms)
{
    // A single timer carries every deadline; each call replaces the last one, and values of 0 or
    // less become 1 ms.
    reloj_->start(std::max(ms, 1));
}

void Conexion::libera()
{
    // Gives back this connection's share of the body budget; a second call returns 0 bytes.
    if (servidor_)
        servidor_->reservado_ -= reservado_;
    reservado_ = 0;
}

void Conexion::cierra()
{
    // A null servidor_ marks a connection that is already closed, so later calls do nothing.
    if (!servidor_)
        return;
    libera();
    servidor_->sale(this);
    servidor_ = nullptr;
    ocupada_ = false;
    cerrando_ = true;
    reloj_->stop();
    // The disconnect comes before the abort, so the socket's signals cannot come back into this
    // object; deleteLater lets a caller still in a signal handler return first.
    socket_->disconnect(this);
    socket_->abort();
    deleteLater();
}

bool Conexion::presente() const
{
    if (!servidor_ || socket_->state() != QAbstractSocket::ConnectedState)
        return false;
    // The next byte, left where it is: none yet (EAGAIN) or some (a request
    // sent ahead) is a client still there; the end of the stream is one that
    // has gone.
    char c;
    // The peek neither consumes the byte nor blocks. n == 0 is the end of the stream.
    const ssize_t n = ::recv(int(socket_->socketDescriptor()), &c, 1, MSG_PEEK | MSG_DONTWAIT);
    return n > 0 || (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

void Conexion::mediocierre()
{
    // Our side is done; what the client still sends is read and dropped for
    // a moment, or closing with it unread would reset the connection and
    // the client could lose the answer.
    ::shutdown(int(socket_->socketDescriptor()), SHUT_WR);
    // This drain ends when vence runs, since a closing connection always goes to cierra.
    plazo(2000);
}

void Conexion::leer()
{
    // After the last answer, input is skipped. More than 8 MiB of it (8 × 64 KiB × 16) closes the
    // connection at once.
    if (servidor_ && cerrando_) {
        descartados_ += socket_->skip(kBufferSocket);
        if (descartados_ > 8 * kBufferSocket * 16)
            cierra();
        else if (socket_->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &Conexion::leer, Qt::QueuedConnection);
        return;
    }
    // An answer is pending or the client is reading too slowly: the input stays in the kernel.
    if (!servidor_ || ocupada_ || pendiente_ >= kPendienteMaximo)
        return;
    const Tiempos &t = servidor_->tiempos_;
    if (socket_->bytesAvailable() > 0)
        entrada_ += socket_->read(kBufferSocket);
    if (!leyendo_ && !entrada_.isEmpty()) {
        // A request's first byte: its deadlines start now.
        leyendo_ = true;
        plazo(t.cabeceras);
    }
    // Compared after lee, so the body's deadline and its budget are handled only on the read that
    // enters the body.
    const bool antes = lector_.encuerpo();
    const Lector::Estado e = lector_.lee(entrada_);
    // A request that has finished, or failed, no longer holds any body budget.
    if (e != Lector::Faltan)
        libera();
    if (e == Lector::Mal) {
        // Marked busy so that responde accepts the error under a new turno; the connection closes
        // after it.
        ocupada_ = true;
        cerrar_ = true;
        cabeza_ = false;
        responde(++turno_, respuestaerror(lector_.error()));
        return;
    }
    if (e == Lector::Faltan) {
        if (!antes && lector_.encuerpo()) {
            // The body gets the rest of the body deadline; with the defaults that is 30000 - 10000
            // = 20000 ms.
            plazo(std::max(1, t.cuerpo - t.cabeceras));
            // A body that will take several reads: room for it among all
            // the bodies on their way, or none.
            const qint64 n = lector_.cuerpoprevisto();
            // Only a body that did not arrive in the same read reserves anything. A chunked body
            // reserves the whole limit: by default, 32 MiB / 1 MiB lets 32 of them wait at once.
            if (servidor_->reservado_ + n > servidor_->presupuesto_) {
                ocupada_ = true;
                cerrar_ = true;
                cabeza_ = false;
                responde(++turno_, respuestaerror(503));
                return;
            }
            servidor_->reservado_ += n;
            reservado_ = n;
        }
        // More may already be waiting in the socket.
        if (socket_->bytesAvailable() > 0)
            QMetaObject::invokeMethod(this, &Conexion::leer, Qt::QueuedConnection);
        return;
    }
    leyendo_ = false;
    atiende(lector_.toma());
}

void Conexion::atiende(const Peticion &p)
{
    ocupada_ = true;
    cabeza_ = p.metodo == "HEAD";
    cerrar_ = !p.sigue();
    const quint64 turno = ++turno_;
    plazo(servidor_->tiempos_.peticion);
    const QByteArray host = p.valor("host");
    // An HTTP/1.0 request with no Host is let through; any Host that is given must be one of ours.
    if (!(host.isEmpty() && p.version == 10) && !servidor_->nombrevalido(host)) {
        responde(turno, respuestaerror(421));
        return;
    }
    if (p.metodo != "GET" && p.metodo != "HEAD" && p.metodo != "POST") {
        Respuesta r = respuestaerror(405);
        r.cabeceras.append(qMakePair(QByteArray("Allow"), QByteArray("GET, HEAD, POST")));
        responde(turno, r);
        return;
    }
    // The handler may answer now or later through the Respondedor; with no handler, every request
    // gets a 404.
    if (servidor_->manejador_)
        servidor_->manejador_(p, Respondedor(this, turno));
    else
        responde(turno, respuestaerror(404));
}

void Conexion::responde(quint64 turno, const Respuesta &r)
{
    // Answers with an old turno, such as a handler's reply after a 504 already went out, are
    // dropped.
    if (!servidor_ || !ocupada_ || turno != turno_ || cerrando_)
        return;
    ocupada_ = false;
    const QByteArray bytes = serializa(r, cabeza_, cerrar_);
    pendiente_ += bytes.size();
    socket_->write(bytes);
    if (cerrar_) {
        cerrando_ = true;
        plazo(servidor_->tiempos_.ocioso);
        if (socket_->bytesToWrite() == 0)
            mediocierre();
        // Starts the drain at once, with whatever the client already sent.
        leer();
        return;
    }
    plazo(servidor_->tiempos_.ocioso);
    // The next request, if the client sent it already (pipelining).
    QMetaObject::invokeMethod(this, &Conexion::leer, Qt::QueuedConnection);
}

void Conexion::vence()
{
    if (!servidor_)
        return;
    // turno_ is left unchanged, so the late answer has a turno that now fails the check in
    // responde.
    if (ocupada_) {
        // The answer is late: the client hears so; the late answer is dropped.
        cerrar_ = true;
        responde(turno_, respuestaerror(504));
        return;
    }
    // A request was partly read when its deadline passed: it gets a 408 and the connection is
    // closed.
    if (leyendo_ && !cerrando_) {
        ocupada_ = true;
        cerrar_ = true;
        cabeza_ = false;
        responde(++turno_, respuestaerror(408));
        return;
    }
    // An idle connection, or one whose drain has ended, is simply closed.
    cierra();
}

} // namespace http
