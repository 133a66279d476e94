/*
 * Turns the account's server text into host, port and TLS, and runs a POP3 session over the shared
 * ConexionCorreo. Each command is an Orden in cola_: enviar() writes the ones that may go out,
 * leer() cuts the incoming bytes into lines, linea() matches each line to the front order, and
 * terminada() hands the reply to that order's callback, then sends more. Connect() queues the
 * greeting, CAPA, USER and PASS before the socket is up, and CAPA may put STLS and a second CAPA
 * in front of the login. generacion_ is raised by every abort or failure, so callbacks and
 * deferred work from an older session see the change and stop.
 */
#include "mail/core/pop3.h"

#include "mail/core/conexioncorreo.h"

#include <QSslSocket>
#include <QTimer>

#include <limits>
#include <memory>

Q_LOGGING_CATEGORY(lcCorreo, "brunavelo.correo")

namespace {

// True when s has no CR, LF or NUL, any of which would split or end a command line sent to the
// server.
bool sinsaltos(const QString &s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

} // namespace

namespace {

ServidorPop servidor(const QString &texto, const char *seguro, const char *plano, quint16 puertoplano,
                     quint16 puertoseguro)
{
    ServidorPop s;
    s.puerto = puertoplano;
    QString t = texto.trimmed();
    bool puertoDado = false;
    const QString tls = QLatin1String(seguro), claro = QLatin1String(plano);
    if (t.startsWith(tls, Qt::CaseInsensitive)) {
        t = t.mid(tls.size());
        s.tls = true;
        s.puerto = puertoseguro;
    } else if (t.startsWith(claro, Qt::CaseInsensitive)) {
        t = t.mid(claro.size());
    }
    // Anything from the first slash on, a path for instance, is dropped before the port is looked
    // for.
    if (const qsizetype barra = t.indexOf(QLatin1Char('/')); barra >= 0)
        t.truncate(barra);
    QString puerto;
    // A bracketed IPv6 address: "[::1]:995" gives host "::1" and port 995. A missing ']' or junk
    // after it that is not ":port" makes the text invalid.
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype cierre = t.indexOf(QLatin1Char(']'));
        if (cierre < 0)
            return s;
        const QString resto = t.mid(cierre + 1);
        if (!resto.isEmpty()) {
            if (!resto.startsWith(QLatin1Char(':')))
                return s;
            puerto = resto.mid(1);
            puertoDado = true;
        }
        t = t.mid(1, cierre - 1);
    } else if (t.count(QLatin1Char(':')) == 1) {
        puerto = t.section(QLatin1Char(':'), 1);
        t = t.section(QLatin1Char(':'), 0, 0);
        puertoDado = true;
    }
    // "0", "65536" and non-numbers are refused. Since valido is still false at that point, the
    // result is invalid.
    if (puertoDado) {
        bool ok = false;
        const uint p = puerto.toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return s;
        s.puerto = quint16(p);
        if (p == puertoseguro)
            s.tls = true;
    }
    s.host = t;
    s.valido = !t.isEmpty();
    return s;
}

} // namespace

ServidorPop servidorpop(const QString &texto)
{
    return servidor(texto, "pop3s://", "pop3://", 110, 995);
}

ServidorPop servidorimap(const QString &texto)
{
    return servidor(texto, "imaps://", "imap://", 143, 993);
}

// Example: bytes 0xab 0xcd become "AB:CD".
QString huellatexto(const QByteArray &huella)
{
    return QString::fromLatin1(huella.toHex(':').toUpper());
}

// The issuer's common names come first, then its organisations, each value once. When none is set
// the text is "(sin nombre)".
QString emisortexto(const QSslCertificate &c)
{
    QStringList partes;
    for (const auto campo : {QSslCertificate::CommonName, QSslCertificate::Organization})
        for (const QString &v : c.issuerInfo(campo))
            if (!v.isEmpty() && !partes.contains(v))
                partes.append(v);
    return partes.isEmpty() ? QStringLiteral("(sin nombre)") : partes.join(QStringLiteral(", "));
}

// Whitespace is collapsed before the split, so "3   1200" with cual 2 gives 1200. An empty text
// splits into one empty part, which does not parse, so the result is -1. Negative numbers also
// give -1.
qint64 numerorespuesta(const QByteArray &texto, int cual)
{
    const QList<QByteArray> partes = texto.simplified().split(' ');
    if (cual < 1 || cual > partes.size())
        return -1;
    bool ok = false;
    const qint64 n = partes.at(cual - 1).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

// ---------------------------------------------------------------- what both clients share

ClienteCorreo::ClienteCorreo(QObject *cliente) : conexion_(new ConexionCorreo(cliente, &Huella)) {}

void ClienteCorreo::ponertiempos(int conectarMs, int respuestaMs, int plazoMs)
{
    conexion_->ponertiempos(conectarMs, respuestaMs, plazoMs);
}

void ClienteCorreo::ponercertificadosextra(const QList<QSslCertificate> &certificados)
{
    conexion_->ponercertificadosextra(certificados);
}

bool ClienteCorreo::Connected() const
{
    return conexion_->conectada();
}

bool ClienteCorreo::cifrado() const
{
    return conexion_->cifrada();
}

QSslCertificate ClienteCorreo::certificadoRechazado() const
{
    return conexion_->certificadoRechazado();
}

// ---------------------------------------------------------------- POP3

Pop3::Pop3(QObject *parent) : QObject(parent), ClienteCorreo(this)
{
    connect(conexion_, &ConexionCorreo::vencido, this, [this](const QString &motivo) { fallar(Tiempo, motivo); });
    connect(conexion_, &ConexionCorreo::llegan, this, &Pop3::leer);
    connect(conexion_, &ConexionCorreo::averia, this, &Pop3::errorsocket);
    // A close from the server while replies are still owed is a failure. An idle close, after QUIT
    // for instance, only resets the state.
    connect(conexion_, &ConexionCorreo::cortada, this, [this] {
        if (!cola_.empty())
            fallar(Cortada, QStringLiteral("El servidor cortó la conexión"));
        else
            cerrar();
    });
    connect(conexion_, &ConexionCorreo::lista, this, &Pop3::conectado);
}

Pop3::~Pop3()
{
    Abort();
}

// Run on the plain connection and again after STLS. The first run may put STLS, and through it a
// second CAPA, in front of USER and PASS, which are still queued.
Pop3::Orden Pop3::capa()
{
    Orden o;
    o.linea = "CAPA";
    o.multilinea = true;
    o.errvale = true;
    o.limite = 64 * 1024;
    o.hecho = [this](bool ok, const QByteArray &, QByteArray &cuerpo) {
        // What was offered before TLS counts no more after it.
        pipelining_ = false;
        bool stls = false;
        if (ok)
            for (const QByteArray &l : cuerpo.split('\n')) {
                const QByteArray c = l.trimmed().toUpper();
                pipelining_ = pipelining_ || c == "PIPELINING";
                stls = stls || c == "STLS";
            }
        // Once encrypted, the second CAPA only refreshes pipelining_ and never asks for STLS
        // again.
        if (cifrado())
            return;
        if (stls) {
            Orden o;
            o.linea = "STLS";
            o.errvale = true;
            o.hecho = [this](bool ok, const QByteArray &texto, QByteArray &) {
                if (!ok) {
                    // Offered, then refused: a plain login only where the
                    // account allows one.
                    if (SoloCifrado)
                        fallar(SinCifrado, QStringLiteral("El servidor rechazó el cifrado (STLS)"), palabras(texto));
                    return;
                }
                // Nothing more is sent in the clear; leer() starts the handshake.
                conectando_ = true;
                tlsEnCamino_ = true;
                // This CAPA goes ahead of USER and PASS, which stay queued until conectado() runs
                // after the handshake.
                anteponer(capa());
            };
            anteponer(std::move(o));
        } else if (SoloCifrado) {
            fallar(SinCifrado, QStringLiteral("El servidor no ofrece cifrado y la cuenta es \"Solo con cifrado\": "
                                              "la contraseña no se envía"));
        }
    };
    return o;
}

void Pop3::Connect(std::function<void()> hecho)
{
    // Abort() raises generacion_, so deferred failures and callbacks of a previous session are
    // ignored.
    Abort();
    const ServidorPop s = servidorpop(Host);
    host_ = s.valido ? s.host : Host;
    // A deferred failure fires only if neither Connect() nor Abort() nor another failure happened
    // in between.
    const quint64 gen = generacion_;
    auto fallarluego = [this, gen](Fallo tipo, const QString &detalle) {
        // Answers come from the event loop, never from inside the call.
        QTimer::singleShot(0, this, [this, gen, tipo, detalle] {
            if (gen == generacion_)
                fallar(tipo, detalle);
        });
    };
    if (!s.valido) {
        fallarluego(Conexion, QStringLiteral("El servidor \"%1\" no es válido").arg(Host));
        return;
    }
    if (!sinsaltos(Username) || !sinsaltos(Password)) {
        fallarluego(Respuesta, QStringLiteral("El usuario o la contraseña tienen saltos de línea"));
        return;
    }
    conexion_->abrir(s);
    // Set before anything is queued, so enviar() writes nothing until the connection reports it is
    // ready.
    conectando_ = true;
    // The greeting is an answer nobody asked for in words.
    Orden saludo;
    // Marked as sent so that linea() takes the server's first line as this order's reply. Its
    // empty linea makes rechazo() read a "-ERR" greeting as "not accepting connections".
    saludo.enviada = true;
    saludo.id = ++ultimaId_;
    saludo.hecho = [](bool, const QByteArray &, QByteArray &) {};
    cola_.push_back(std::move(saludo));

    encolar(capa());

    Orden user;
    user.linea = "USER " + Username.toUtf8();
    user.hecho = [](bool, const QByteArray &, QByteArray &) {};
    encolar(std::move(user));

    Orden pass;
    pass.linea = "PASS " + Password.toUtf8();
    // Runs only after "+OK" to PASS, because an "-ERR" there goes to rechazo() and fails the
    // session.
    pass.hecho = [this, hecho = std::move(hecho)](bool, const QByteArray &, QByteArray &) {
        autenticado_ = true;
        if (hecho)
            hecho();
    };
    encolar(std::move(pass));

    armar();
    conexion_->conectar();
}

void Pop3::Stat(std::function<void(int, qint64)> hecho)
{
    Orden o;
    o.linea = "STAT";
    o.tuberia = true;
    // STAT replies "+OK count octets". A missing or out-of-range count fails the session, while a
    // missing size reaches hecho as -1.
    o.hecho = [this, hecho = std::move(hecho)](bool, const QByteArray &texto, QByteArray &) {
        const qint64 n = numerorespuesta(texto, 1);
        if (n < 0 || n > std::numeric_limits<int>::max()) {
            fallar(Respuesta, QStringLiteral("El servidor dio una cuenta de mensajes que no vale"), palabras(texto));
            return;
        }
        hecho(int(n), numerorespuesta(texto, 2));
    };
    encolar(std::move(o));
}

void Pop3::Top(int i, std::function<void(const QByteArray &)> hecho)
{
    Orden o;
    o.linea = "TOP " + QByteArray::number(i) + " 0";
    o.multilinea = true;
    o.tuberia = true;
    o.limite = kMaxCabecera;
    o.hecho = [hecho = std::move(hecho)](bool, const QByteArray &, QByteArray &cuerpo) { hecho(cuerpo); };
    encolar(std::move(o));
}

void Pop3::List(int i, std::function<void(qint64)> hecho)
{
    Orden o;
    o.linea = "LIST " + QByteArray::number(i);
    o.tuberia = true;
    o.hecho = [hecho = std::move(hecho)](bool, const QByteArray &texto, QByteArray &) {
        hecho(numerorespuesta(texto, 2));
    };
    encolar(std::move(o));
}

void Pop3::Retrieve(int i, std::function<void(const QByteArray &)> hecho)
{
    Orden o;
    o.linea = "RETR " + QByteArray::number(i);
    o.multilinea = true;
    o.tuberia = true;
    o.limite = kMaxMensaje;
    // A whole message is allowed five times the usual reply deadline.
    o.plazoMs = 5 * conexion_->plazoMs();
    o.hecho = [hecho = std::move(hecho)](bool, const QByteArray &, QByteArray &cuerpo) { hecho(cuerpo); };
    encolar(std::move(o));
}

namespace {

// A listing in progress: the orders of at most kLote messages wait in the
// client's queue at once, whatever count the server claimed.
struct Listando {
    // With kVentana 256 this is 128 messages, that is 256 commands, since each message is asked
    // with TOP and LIST.
    static constexpr int kLote = Pop3::kVentana / 2;
    int siguiente = 1, ultimo = 0, pendientes = 0;
    std::function<void(int, const QByteArray &, qint64)> cada;
    std::function<void()> hecho;
};

void pedirlote(Pop3 *p, const std::shared_ptr<Listando> &e)
{
    // Refilled when half the batch is answered, so a pipelining server
    // never runs dry.
    if (e->pendientes > Listando::kLote / 2)
        return;
    while (e->pendientes < Listando::kLote && e->siguiente <= e->ultimo) {
        const int i = e->siguiente++;
        ++e->pendientes;
        auto cabecera = std::make_shared<QByteArray>();
        p->Top(i, [cabecera](const QByteArray &c) { *cabecera = c; });
        // TOP is answered before LIST, so the header is already stored when this callback reads
        // it.
        p->List(i, [p, e, i, cabecera](qint64 octetos) {
            --e->pendientes;
            e->cada(i, *cabecera, octetos);
            // The last message's answer ends the listing and asks for nothing more.
            if (i == e->ultimo) {
                if (e->hecho)
                    e->hecho();
                return;
            }
            pedirlote(p, e);
        });
    }
}

} // namespace

void Pop3::Listado(int n, std::function<void(int, const QByteArray &, qint64)> cada, std::function<void()> hecho)
{
    if (n <= 0) {
        if (hecho)
            hecho();
        return;
    }
    auto e = std::make_shared<Listando>();
    e->ultimo = n;
    // Example: n = 1500 starts at 501, listing messages 501 to 1500, the newest 1000.
    e->siguiente = n > kMaxListado ? n - kMaxListado + 1 : 1;
    e->cada = std::move(cada);
    e->hecho = std::move(hecho);
    pedirlote(this, e);
}

void Pop3::Disconnect(std::function<void()> hecho)
{
    // With no socket there is nothing to say QUIT to, so hecho runs right after the reset.
    if (!conexion_->socket()) {
        Abort();
        if (hecho)
            hecho();
        return;
    }
    Orden o;
    o.linea = "QUIT";
    // Raising generacion_ here makes terminada() return without sending anything left in the
    // queue.
    o.hecho = [this, hecho = std::move(hecho)](bool, const QByteArray &, QByteArray &) {
        ++generacion_;
        cola_.clear();
        cerrar();
        if (hecho)
            hecho();
    };
    encolar(std::move(o));
}

void Pop3::Abort()
{
    ++generacion_;
    cola_.clear();
    cerrar();
}

void Pop3::encolar(Orden o)
{
    o.id = ++ultimaId_;
    cola_.push_back(std::move(o));
    enviar();
}

void Pop3::anteponer(Orden o)
{
    o.id = ++ultimaId_;
    cola_.push_front(std::move(o));
}

void Pop3::enviar()
{
    if (!conexion_->socket() || conectando_)
        return;
    // Sent orders always form a prefix of the queue, since replies come back in order. enVuelo
    // counts that prefix.
    std::size_t enVuelo = 0;
    while (enVuelo < cola_.size() && cola_[enVuelo].enviada)
        ++enVuelo;
    // Few large writes rather than one per answer.
    if (enVuelo > std::size_t(kVentana / 2))
        return;
    QByteArray salida;
    for (std::size_t k = enVuelo; k < cola_.size(); ++k) {
        Orden &o = cola_[k];
        // Pipelined only after the login, only what may go in a row, and
        // never more than the window.
        const bool puede = enVuelo == 0
                           || (pipelining_ && autenticado_ && o.tuberia && cola_[enVuelo - 1].tuberia
                               && enVuelo < std::size_t(kVentana));
        if (!puede)
            break;
        salida += o.linea;
        salida += "\r\n";
        o.enviada = true;
        ++enVuelo;
    }
    if (salida.isEmpty())
        return;
    // All allowed lines go out in one write, then the reply timer is set for the front order.
    conexion_->socket()->write(salida);
    armar();
}

void Pop3::leer()
{
    if (!conexion_->socket())
        return;
    // A line's callback may abort or fail the session, and this captured generation shows it.
    const quint64 gen = generacion_;
    buf_ += conexion_->socket()->readAll();
    armar();
    qsizetype inicio = 0;
    for (;;) {
        // Lines end at LF, and a CR just before it is dropped. A partial line stays in buf_ for
        // the next read.
        const qsizetype nl = buf_.indexOf('\n', inicio);
        if (nl < 0)
            break;
        qsizetype fin = nl;
        if (fin > inicio && buf_.at(fin - 1) == '\r')
            --fin;
        QByteArray l = buf_.mid(inicio, fin - inicio);
        inicio = nl + 1;
        if (!linea(std::move(l)) || gen != generacion_)
            return;
        if (tlsEnCamino_) {
            tlsEnCamino_ = false;
            // Bytes after the STLS answer came in the clear and would pass
            // for the server's words once encrypted.
            if (inicio < buf_.size() || conexion_->socket()->bytesAvailable() > 0) {
                fallar(SinCifrado, QStringLiteral("El servidor envió datos sin cifrar tras aceptar el cifrado"));
                return;
            }
            buf_.clear();
            armar();
            conexion_->socket()->startClientEncryption();
            return;
        }
    }
    // Only consumed lines are removed. An unterminated remainder longer than kMaxLinea fails at
    // once.
    buf_.remove(0, inicio);
    if (buf_.size() > kMaxLinea)
        fallar(Demasiado, QStringLiteral("El servidor envió una línea demasiado larga"));
}

QString Pop3::palabrasservidor(const QByteArray &b, const QString &password)
{
    // Example: a 5000-byte reply keeps its first 4096 bytes and gets "…" at the end. Non-printable
    // characters become '?'.
    QString s = QString::fromUtf8(b.left(kMaxPalabras));
    for (QChar &c : s)
        if (!c.isPrint())
            c = QLatin1Char('?');
    // A server that echoes the password does not get it shown or logged.
    if (password.trimmed().size() >= 3)
        s.replace(password, QStringLiteral("****"));
    return b.size() > kMaxPalabras ? s + QStringLiteral("…") : s;
}

QString Pop3::palabras(const QByteArray &b) const
{
    return palabrasservidor(b, Password);
}

void Pop3::rechazo(const Orden &o, const QByteArray &l)
{
    if (!l.startsWith("-ERR")) {
        fallar(Respuesta, QStringLiteral("El servidor contestó algo que no es POP3"), palabras(l));
        return;
    }
    const QByteArray texto = l.mid(4).trimmed();
    const QString dicho = palabras(texto);
    // "[IN-USE] busy" gives the code "[IN-USE]". Text with no ']' gives an empty code, because
    // indexOf returns -1 and left(0) takes nothing.
    const QByteArray codigo = texto.startsWith('[') ? texto.left(texto.indexOf(']') + 1).toUpper() : QByteArray();
    if (o.linea.isEmpty()) {
        fallar(Respuesta, QStringLiteral("El servidor no acepta conexiones ahora"), dicho);
        return;
    }
    // Response codes of RFC 2449 and 3206 say why a login failed.
    static const struct {
        const char *codigo;
        Fallo tipo;
        const char *motivo;
    } kCodigos[] = {
        {"[IN-USE", Ocupado, "El buzón está en uso (¿lo está leyendo otro programa?): prueba más tarde"},
        {"[LOGIN-DELAY", Ocupado, "El servidor pide esperar más entre dos consultas"},
        {"[SYS/TEMP", Ocupado, "El servidor está ocupado o tiene un problema pasajero: prueba más tarde"},
        {"[SYS/PERM", Respuesta, "El servidor tiene un problema y no deja entrar"},
    };
    // The table entries lack the closing bracket, so a code such as "[SYS/TEMP]" matches by
    // prefix.
    for (const auto &k : kCodigos)
        if (codigo.startsWith(k.codigo)) {
            fallar(k.tipo, QString::fromUtf8(k.motivo), dicho);
            return;
        }
    // An "-ERR" without a known code counts as refused credentials only for USER and PASS.
    if (o.linea.startsWith("USER ") || o.linea.startsWith("PASS ")) {
        fallar(Acceso, QStringLiteral("El servidor no acepta el usuario o la contraseña"), dicho);
        return;
    }
    fallar(Respuesta, QStringLiteral("El servidor rechazó la orden %1").arg(QString::fromLatin1(o.linea)), dicho);
}

bool Pop3::linea(QByteArray l)
{
    // A line with no sent order to answer means the server and the queue are out of step.
    if (cola_.empty() || !cola_.front().enviada) {
        fallar(Respuesta, QStringLiteral("El servidor habló sin que se le preguntara"), palabras(l));
        return false;
    }
    if (l.size() > kMaxLinea) {
        fallar(Demasiado, QStringLiteral("El servidor envió una línea demasiado larga"));
        return false;
    }
    Orden &o = cola_.front();
    // The first line of each reply is its status. For a multiline order this branch only records
    // it, and the lines that follow are body until ".".
    if (!estadoLeido_) {
        if (l.startsWith("+OK")) {
            const QByteArray texto = l.mid(3).trimmed();
            if (o.multilinea) {
                estadoLeido_ = true;
                estado_ = texto;
                cuerpo_.clear();
                return true;
            }
            terminada(true, texto);
            return true;
        }
        if (l.startsWith("-ERR") && o.errvale) {
            terminada(false, l.mid(4).trimmed());
            return true;
        }
        rechazo(o, l);
        return false;
    }
    if (l == ".") {
        terminada(true, estado_);
        return true;
    }
    // Dot-stuffing: a body line that starts with '.' loses that first dot, so ".." becomes ".".
    if (l.startsWith('.'))
        l.remove(0, 1);
    // The check counts the CRLF appended below, so cuerpo_ never passes o.limite.
    if (cuerpo_.size() + l.size() + 2 > o.limite) {
        fallar(Demasiado, QStringLiteral("La respuesta del servidor es demasiado grande"));
        return false;
    }
    cuerpo_ += l;
    cuerpo_ += "\r\n";
    return true;
}

void Pop3::terminada(bool ok, const QByteArray &texto)
{
    // The order is taken off the queue before its callback, so the callback can queue or put
    // orders in front of the rest.
    Orden o = std::move(cola_.front());
    cola_.pop_front();
    estadoLeido_ = false;
    QByteArray cuerpo = std::move(cuerpo_);
    cuerpo_ = QByteArray();
    const quint64 gen = generacion_;
    o.hecho(ok, texto, cuerpo);
    // If the callback aborted, failed or quit, nothing more is sent for that session.
    if (gen != generacion_)
        return;
    armar();
    enviar();
}

void Pop3::fallar(Fallo tipo, const QString &motivo, const QString &servidor)
{
    // The generation is raised and the state cleared before fallo() is emitted, so a handler may
    // call Connect() again right away.
    ++generacion_;
    cola_.clear();
    cerrar();
    qCWarning(lcCorreo).noquote() << QStringLiteral("%1 (%2): %3").arg(host_, Username, motivo)
                                  << (servidor.isEmpty() ? QString() : QStringLiteral("| el servidor dijo: ") + servidor);
    emit fallo(tipo, motivo, servidor);
}

void Pop3::cerrar()
{
    // Resets everything tied to one connection. cola_ and generacion_ are left to the callers.
    conexion_->cerrar();
    buf_.clear();
    cuerpo_.clear();
    estado_.clear();
    estadoLeido_ = false;
    conectando_ = false;
    tlsEnCamino_ = false;
    autenticado_ = false;
    pipelining_ = false;
}

void Pop3::armar()
{
    // Three waits are possible: the connection or handshake, the front order's reply deadline
    // using its own plazoMs when set, or none.
    if (conectando_) {
        conexion_->esperarconexion();
    } else if (!cola_.empty() && cola_.front().enviada) {
        const Orden &o = cola_.front();
        conexion_->esperarrespuesta(o.id, o.plazoMs > 0 ? o.plazoMs : conexion_->plazoMs());
    } else {
        conexion_->sinespera();
    }
}

void Pop3::conectado()
{
    // Reached after the TCP connect or a TLS handshake. After STLS this sends the queued CAPA,
    // USER and PASS over the encrypted link.
    conectando_ = false;
    armar();
    enviar();
}

void Pop3::errorsocket()
{
    if (!conexion_->socket())
        return;
    // ConexionCorreo decides from the host, any pending replies and the connection phase whether
    // the error is a failure. Otherwise the connection only closes.
    if (const auto f = conexion_->falla(host_, !cola_.empty(), conectando_))
        fallar(f->tipo, f->motivo, f->servidor);
    else
        cerrar();
}

QString Pop3::textocertificado(const QString &host, bool cambiado, const QByteArray &confiada,
                               const QByteArray &presentada)
{
    if (!cambiado)
        return QStringLiteral("El certificado de %1 no es de fiar").arg(host);
    QString t = QStringLiteral("El certificado de %1 ha cambiado: no es el que confiaste para esta cuenta, y puede "
                               "que alguien se esté haciendo pasar por el servidor")
                    .arg(host);
    // Both fingerprints are added only when both were given.
    if (!confiada.isEmpty() && !presentada.isEmpty())
        t += QStringLiteral(". Huella SHA-256 del que confiaste: %1; del que presenta ahora: %2")
                 .arg(huellatexto(confiada), huellatexto(presentada));
    return t;
}

