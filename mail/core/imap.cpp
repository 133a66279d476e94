/*
 * An IMAP client built around a queue of commands. Each public call builds an Orden holding a
 * command line and callbacks (dato for untagged responses, continuar for a "+", hecho for the
 * tagged OK), and encolar appends it; enviar sends only the front command, so one is in flight at
 * a time, and only once the connection is ready. leer feeds socket bytes to the LectorImap and
 * passes each complete response to respuesta, which routes it to the front command, to general for
 * session-wide state, or to fallar. terminada pops the finished command, runs its hecho and sends
 * the next; anteponer lets a hecho put follow-ups (CAPABILITY, STARTTLS, login) ahead of what the
 * caller queued. Every close bumps generacion_, so loops and delayed callbacks from the old
 * session stop.
 */
#include "mail/core/imap.h"

#include "mail/core/conexioncorreo.h"

#include <QSslSocket>
#include <QTimer>

#include <algorithm>
#include <limits>
#include <memory>

namespace {

// True when the text has no CR, LF or NUL; Connect refuses a user or password with any of them,
// since they would split or cut the command line they are written into.
bool sinsaltos(const QString &s)
{
    return !s.contains(QLatin1Char('\r')) && !s.contains(QLatin1Char('\n')) && !s.contains(QChar(0));
}

// "1:5,8,10:12" for UIDs in ascending order.
QByteArray conjunto(QList<qint64> uids)
{
    // Sorting first lets each run be found among neighbours: {5,3,4,8,4} becomes 3,4,4,5,8; the
    // first run grows while the next value is at most one more, ending at 5, so out is "3:5", then
    // "8", giving "3:5,8". An empty list gives an empty set.
    std::sort(uids.begin(), uids.end());
    QByteArray out;
    for (qsizetype k = 0; k < uids.size();) {
        qsizetype fin = k;
        // "<=" rather than "==" keeps a repeated UID inside its run, so a duplicate neither starts
        // a new item nor breaks the range.
        while (fin + 1 < uids.size() && uids[fin + 1] <= uids[fin] + 1)
            ++fin;
        if (!out.isEmpty())
            out += ',';
        out += QByteArray::number(uids[k]);
        if (uids[fin] != uids[k])
            out += ':' + QByteArray::number(uids[fin]);
        k = fin + 1;
    }
    return out;
}

// The value after a name in a FETCH list ("UID 7 RFC822.SIZE 300 ..."); null when absent.
const ValorImap *campo(const ValorImap &lista, const char *nombre)
{
    // A FETCH list alternates names and values, so k steps by two and stops before a trailing name
    // with no value. The name must match exactly, except when the asked name ends in '[': then it
    // is a prefix, so "BODY[" finds the section the server echoes back, while "BODY[]" needs an
    // exact match.
    for (qsizetype k = 0; k + 1 < lista.lista.size(); k += 2)
        if (lista.lista[k].tipo == ValorImap::Palabra && lista.lista[k].texto.startsWith(nombre)
            && (qstrlen(nombre) == size_t(lista.lista[k].texto.size()) || nombre[qstrlen(nombre) - 1] == '['))
            return &lista.lista[k + 1];
    return nullptr;
}

// "* 4 FETCH (...)": its list; null when r is another response.
const ValorImap *fetch(const RespuestaImap &r, qint64 *secuencia = nullptr)
{
    // The shape must be number, FETCH, list; the number is the message's sequence number, stored
    // when asked for.
    if (r.datos.size() < 3 || !r.datos[1].palabra("FETCH") || r.datos[2].tipo != ValorImap::Lista)
        return nullptr;
    if (secuencia)
        *secuencia = r.datos[0].numero();
    return &r.datos[2];
}

QByteArray nombreorden(const QByteArray &linea)
{
    const QList<QByteArray> p = linea.split(' ');
    if (p.isEmpty())
        return {};
    // Only the command word, or two words for a UID command ("UID FETCH"), so an error message
    // never shows the arguments.
    return p.size() > 1 && p[0] == "UID" ? p[0] + ' ' + p[1] : p[0];
}

} // namespace

Imap::Imap(QObject *parent) : QObject(parent), ClienteCorreo(this)
{
    connect(conexion_, &ConexionCorreo::vencido, this, [this](const QString &motivo) { fallar(Pop3::Tiempo, motivo); });
    connect(conexion_, &ConexionCorreo::llegan, this, &Imap::leer);
    connect(conexion_, &ConexionCorreo::averia, this, &Imap::errorsocket);
    // A close while commands wait is a failure; with an empty queue (after LOGOUT's hecho cleared
    // it) it only tidies up.
    connect(conexion_, &ConexionCorreo::cortada, this, [this] {
        if (!cola_.empty())
            fallar(Pop3::Cortada, QStringLiteral("El servidor cortó la conexión"));
        else
            cerrar();
    });
    connect(conexion_, &ConexionCorreo::lista, this, &Imap::conectado);
}

Imap::~Imap()
{
    // Drops queued callbacks and closes without emitting fallo, so nothing calls back into a
    // half-destroyed object.
    Abort();
}

// ---------------------------------------------------------------- connecting

void Imap::Connect(std::function<void()> hecho)
{
    // Ends any previous session first: its queue is dropped and generacion_ moves on, so its
    // delayed failures cannot reach this one.
    Abort();
    const ServidorPop s = servidorimap(Host);
    host_ = s.valido ? s.host : Host;
    const quint64 gen = generacion_;
    // Early failures are delivered through a zero timer; the captured generation drops them if
    // Abort or another Connect comes first.
    auto fallarluego = [this, gen](Pop3::Fallo tipo, const QString &detalle) {
        // Answers come from the event loop, never from inside the call.
        QTimer::singleShot(0, this, [this, gen, tipo, detalle] {
            if (gen == generacion_)
                fallar(tipo, detalle);
        });
    };
    if (!s.valido) {
        fallarluego(Pop3::Conexion, QStringLiteral("El servidor \"%1\" no es válido").arg(Host));
        return;
    }
    if (!sinsaltos(Username) || !sinsaltos(Password)) {
        fallarluego(Pop3::Respuesta, QStringLiteral("El usuario o la contraseña tienen saltos de línea"));
        return;
    }
    capacidades_.clear();
    buzon_ = {};
    // A fresh reader, so no bytes from a previous session remain.
    lector_ = LectorImap(LectorImap::Limites{1 << 20, kMaxMensaje, kMaxMensaje + (1 << 20)});
    conexion_->abrir(s);

    // The greeting is queued as an already-sent command with an empty line: enviar never writes
    // it, respuesta recognises it by the empty line, and conectando_ holds every real command back
    // until conectado runs.
    conectando_ = true;
    Orden saludo;
    saludo.enviada = true;
    saludo.id = ++ultimaId_;
    saludo.hecho = [](const RespuestaImap &) {};
    cola_.push_back(std::move(saludo));
    // Queued behind the greeting, so CAPABILITY goes out once the greeting's empty hecho has run
    // and terminada calls enviar.
    encolar(pedircapacidad([this, hecho = std::move(hecho)] {
        // What was offered before TLS counts no more after it.
        if (!cifrado() && ofrece("STARTTLS")) {
            Orden tls;
            tls.linea = "STARTTLS";
            // A NO to STARTTLS reaches hecho instead of rechazo, so SoloCifrado decides whether to
            // fail or log in without TLS.
            tls.novale = true;
            tls.hecho = [this, hecho](const RespuestaImap &r) {
                if (r.estado != "OK") {
                    if (SoloCifrado)
                        fallar(Pop3::SinCifrado, QStringLiteral("El servidor rechazó el cifrado (STARTTLS)"),
                               palabras(r.texto));
                    else
                        entrar(hecho);
                    return;
                }
                // Sending stops again until conectado; tlsEnCamino_ makes leer start encryption
                // right after this answer; the pre-TLS capabilities are cleared and a new
                // CAPABILITY goes first, so login is decided on what the server offers under TLS.
                conectando_ = true;
                tlsEnCamino_ = true;
                capacidades_.clear();
                anteponer(pedircapacidad([this, hecho] { entrar(hecho); }));
            };
            // Put at the front because this runs inside the CAPABILITY's hecho, after it was
            // popped: STARTTLS must precede anything the caller queued after Connect. terminada
            // sends it once hecho returns.
            anteponer(std::move(tls));
            return;
        }
        entrar(hecho);
    }));
    armar();
    conexion_->conectar();
}

Imap::Orden Imap::pedircapacidad(std::function<void()> luego)
{
    Orden o;
    o.linea = "CAPABILITY";
    // The answer itself is not read: untagged CAPABILITY lines pass through general on the way, so
    // capacidades_ is already refreshed when luego runs.
    o.hecho = [luego = std::move(luego)](const RespuestaImap &) { luego(); };
    return o;
}

void Imap::entrar(std::function<void()> hecho)
{
    // Both refusals come before any credential is written to the socket.
    if (!cifrado() && SoloCifrado) {
        fallar(Pop3::SinCifrado, QStringLiteral("El servidor no ofrece cifrado y la cuenta es \"Solo con cifrado\": "
                                                "la contraseña no se envía"));
        return;
    }
    if (!cifrado() && ofrece("LOGINDISABLED")) {
        fallar(Pop3::SinCifrado, QStringLiteral("El servidor no deja entrar sin cifrado"));
        return;
    }
    Orden o;
    if (ofrece("AUTH=PLAIN")) {
        // SASL PLAIN is NUL, user, NUL, password, in base64: user "a" with password "b" gives
        // bytes 00 61 00 62, sent as "AGEAYg==".
        const QByteArray plano = QByteArray(1, '\0') + Username.toUtf8() + '\0' + Password.toUtf8();
        const QByteArray b64 = plano.toBase64();
        o.linea = "AUTHENTICATE PLAIN";
        // With SASL-IR the credentials ride on the command line; otherwise continuar writes them
        // when the server's "+" arrives and rearms the timer for the tagged answer.
        if (ofrece("SASL-IR"))
            o.linea += ' ' + b64;
        else
            o.continuar = [this, b64](const RespuestaImap &) {
                conexion_->socket()->write(b64 + "\r\n");
                armar();
            };
    } else {
        o.linea = "LOGIN " + cadenaimap(Username.toUtf8()) + ' ' + cadenaimap(Password.toUtf8());
    }
    // When the OK carries a CAPABILITY code, that set replaces the old one at once; otherwise the
    // set is cleared and asked for again before hecho runs.
    o.hecho = [this, hecho = std::move(hecho)](const RespuestaImap &r) {
        // The capabilities may change once logged in (IDLE among them).
        if (r.codigo.toUpper().startsWith("CAPABILITY ")) {
            capacidad(r.codigo.mid(11));
            hecho();
            return;
        }
        capacidades_.clear();
        anteponer(pedircapacidad(hecho));
    };
    anteponer(std::move(o));
}

// ---------------------------------------------------------------- commands

void Imap::abrir(const QByteArray &orden, std::function<void(const Buzon &)> hecho)
{
    Orden o;
    o.linea = orden + " INBOX";
    // buzon_ is reset when the command is queued and filled by general from the untagged EXISTS
    // and the UIDVALIDITY and UIDNEXT codes; existen is never handed back below zero.
    o.hecho = [this, hecho = std::move(hecho)](const RespuestaImap &) {
        buzon_.existen = std::max<qint64>(buzon_.existen, 0);
        hecho(buzon_);
    };
    buzon_ = {};
    encolar(std::move(o));
}

void Imap::Examinar(std::function<void(const Buzon &)> hecho)
{
    abrir("EXAMINE", std::move(hecho));
}

void Imap::Seleccionar(std::function<void(const Buzon &)> hecho)
{
    abrir("SELECT", std::move(hecho));
}

void Imap::NoLeidos(std::function<void(qint64)> hecho)
{
    // Starts at -1, so a missing STATUS line or one without UNSEEN fails in hecho rather than
    // reporting zero.
    auto n = std::make_shared<qint64>(-1);
    Orden o;
    o.linea = "STATUS INBOX (UNSEEN)";
    o.dato = [n](const RespuestaImap &r) {
        if (r.datos.size() < 3 || !r.datos[0].palabra("STATUS") || r.datos.last().tipo != ValorImap::Lista)
            return;
        if (const ValorImap *v = campo(r.datos.last(), "UNSEEN"))
            *n = v->numero();
    };
    o.hecho = [this, n, hecho = std::move(hecho)](const RespuestaImap &r) {
        // The count must also fit an int.
        if (*n < 0 || *n > std::numeric_limits<int>::max()) {
            fallar(Pop3::Respuesta, QStringLiteral("El servidor dio una cuenta de mensajes que no vale"),
                   palabras(r.texto));
            return;
        }
        hecho(*n);
    };
    encolar(std::move(o));
}

void Imap::Buscar(const QByteArray &criterio, std::function<void(const QList<qint64> &)> hecho)
{
    auto uids = std::make_shared<QList<qint64>>();
    Orden o;
    o.linea = "UID SEARCH " + criterio;
    // The UIDs may come over several SEARCH lines; values that are not positive are skipped.
    o.dato = [uids](const RespuestaImap &r) {
        if (r.datos.isEmpty() || !r.datos[0].palabra("SEARCH"))
            return;
        for (qsizetype k = 1; k < r.datos.size(); ++k)
            if (const qint64 u = r.datos[k].numero(); u > 0)
                uids->append(u);
    };
    o.hecho = [uids, hecho = std::move(hecho)](const RespuestaImap &) {
        // Sorted and deduplicated here, so hecho gets each UID once in ascending order.
        std::sort(uids->begin(), uids->end());
        uids->erase(std::unique(uids->begin(), uids->end()), uids->end());
        hecho(*uids);
    };
    encolar(std::move(o));
}

void Imap::BuscarNoLeidos(qint64 existen, std::function<void(const QList<qint64> &)> hecho)
{
    if (existen <= 0) {
        hecho({});
        return;
    }
    // The window is by sequence number: with existen 25000 and a window of 20000 the criterion is
    // "5001:* UNSEEN", the newest 20000 messages.
    Buscar(existen > kVentanaBusqueda ? QByteArray::number(existen - kVentanaBusqueda + 1) + ":* UNSEEN"
                                      : QByteArray("UNSEEN"),
           std::move(hecho));
}

void Imap::Cabeceras(const QList<qint64> &uids, std::function<void(const Cabecera &)> cada,
                     std::function<void()> hecho)
{
    if (uids.isEmpty()) {
        hecho();
        return;
    }
    // Each asked UID is removed at its first answer, so repeats and unsolicited FETCH lines for
    // other messages are skipped.
    auto faltan = std::make_shared<QSet<qint64>>(uids.cbegin(), uids.cend());
    Orden o;
    o.linea = "UID FETCH " + conjunto(uids) + " (UID RFC822.SIZE FLAGS BODY.PEEK[HEADER.FIELDS (FROM SUBJECT DATE)])";
    // One untagged FETCH per UID is expected, on top of the usual allowance: 50 UIDs allow 10050.
    o.maxsinpedir = int(uids.size()) + kMaxSinPedir;
    o.dato = [this, faltan, cada](const RespuestaImap &r) {
        Cabecera c;
        const ValorImap *l = fetch(r, &c.secuencia);
        if (!l)
            return;
        const ValorImap *uid = campo(*l, "UID");
        c.uid = uid ? uid->numero() : -1;
        // Only what was asked, once: a server may tell of flags changing meanwhile.
        if (!faltan->remove(c.uid))
            return;
        const ValorImap *cuerpo = campo(*l, "BODY[");
        if (cuerpo && cuerpo->texto.size() > kMaxCabecera) {
            fallar(Pop3::Demasiado, QStringLiteral("La respuesta del servidor es demasiado grande"));
            return;
        }
        c.crudo = cuerpo ? cuerpo->texto : QByteArray();
        const ValorImap *tam = campo(*l, "RFC822.SIZE");
        c.octetos = tam ? tam->numero() : -1;
        // leido stays false when the server sends no FLAGS.
        if (const ValorImap *f = campo(*l, "FLAGS"))
            c.leido = std::any_of(f->lista.cbegin(), f->lista.cend(), [](const ValorImap &v) { return v.palabra("\\Seen"); });
        cada(c);
    };
    o.hecho = [hecho = std::move(hecho)](const RespuestaImap &) { hecho(); };
    encolar(std::move(o));
}

void Imap::Mensaje(qint64 uid, std::function<void(const QByteArray &)> hecho)
{
    auto mensaje = std::make_shared<QByteArray>();
    Orden o;
    o.linea = "UID FETCH " + QByteArray::number(uid) + " (UID BODY.PEEK[])";
    // Only the FETCH for this UID fills the message; if none comes, hecho gets an empty array.
    o.dato = [uid, mensaje](const RespuestaImap &r) {
        const ValorImap *l = fetch(r);
        const ValorImap *u = l ? campo(*l, "UID") : nullptr;
        if (!u || u->numero() != uid)
            return;
        if (const ValorImap *cuerpo = campo(*l, "BODY[]"))
            *mensaje = cuerpo->texto;
    };
    o.hecho = [mensaje, hecho = std::move(hecho)](const RespuestaImap &) { hecho(*mensaje); };
    encolar(std::move(o));
}

void Imap::MarcarLeido(qint64 uid, std::function<void()> hecho)
{
    Orden o;
    o.linea = "UID STORE " + QByteArray::number(uid) + " +FLAGS.SILENT (\\Seen)";
    o.hecho = [hecho = std::move(hecho)](const RespuestaImap &) { hecho(); };
    encolar(std::move(o));
}

void Imap::Esperar(std::function<void()> novedad)
{
    Orden o;
    o.linea = "IDLE";
    o.sinplazo = true;
    // The "+" means the server took the IDLE: esperando_ stops the timeout. If Despertar came
    // before it, DONE goes now and the IDLE is timed again.
    o.continuar = [this](const RespuestaImap &) {
        esperando_ = true;
        if (despertar_) {
            esperando_ = false;
            conexion_->socket()->write("DONE\r\n");
            cola_.front().sinplazo = false;
        }
        armar();
    };
    o.dato = [novedad = std::move(novedad)](const RespuestaImap &r) {
        if (novedad && r.datos.size() >= 2 && r.datos[1].palabra("EXISTS"))
            novedad();
    };
    // The IDLE ended; despertar_ is emptied before the call so a callback that starts a new IDLE
    // or wakes it again begins clean.
    o.hecho = [this](const RespuestaImap &) {
        esperando_ = false;
        if (auto d = std::exchange(despertar_, {}))
            d();
    };
    encolar(std::move(o));
}

void Imap::Despertar(std::function<void()> hecho)
{
    // Not in IDLE: hecho still arrives from the event loop, never during this call.
    if (cola_.empty() || cola_.front().linea != "IDLE") {
        if (hecho)
            QTimer::singleShot(0, this, hecho);
        return;
    }
    // An empty lambda still marks DONE as asked, which continuar checks when the "+" comes later.
    despertar_ = hecho ? std::move(hecho) : [] {};
    if (!esperando_)
        return;  // DONE goes as soon as the server has taken the IDLE
    esperando_ = false;
    conexion_->socket()->write("DONE\r\n");
    // From now on a server that does not close the IDLE runs out of time.
    cola_.front().sinplazo = false;
    conexion_->sinespera();  // its whole answer counted from now
    armar();
}

void Imap::Disconnect(std::function<void()> hecho)
{
    // Not connected: nothing to log out of, so hecho runs directly.
    if (!conexion_->socket()) {
        Abort();
        if (hecho)
            hecho();
        return;
    }
    Orden o;
    o.linea = "LOGOUT";
    // Once LOGOUT is answered the queue is emptied, so the server's close finds nothing pending
    // and is not a failure.
    o.hecho = [this, hecho = std::move(hecho)](const RespuestaImap &) {
        ++generacion_;
        cola_.clear();
        cerrar();
        if (hecho)
            hecho();
    };
    encolar(std::move(o));
}

void Imap::Abort()
{
    ++generacion_;
    cola_.clear();
    cerrar();
}

// ---------------------------------------------------------------- the queue

void Imap::encolar(Orden o)
{
    // The id lets the connection tell one command's deadline from the next's.
    o.id = ++ultimaId_;
    cola_.push_back(std::move(o));
    enviar();
}

void Imap::anteponer(Orden o)
{
    // Does not send: its callers run inside a hecho, and terminada calls enviar once that returns.
    o.id = ++ultimaId_;
    cola_.push_front(std::move(o));
}

void Imap::enviar()
{
    // Only the front command is sent, and only once; a command waiting behind stays unsent until
    // the one in flight ends.
    if (!conexion_->socket() || conectando_ || cola_.empty() || cola_.front().enviada)
        return;
    Orden &o = cola_.front();
    // Tags run b1, b2, ... for the whole object; the untagged count restarts with each command.
    o.etiqueta = "b" + QByteArray::number(++siguienteEtiqueta_);
    o.enviada = true;
    sueltas_ = 0;
    conexion_->socket()->write(o.etiqueta + ' ' + o.linea + "\r\n");
    armar();
}

void Imap::leer()
{
    if (!conexion_->socket())
        return;
    // A response's callback may close the session; the generation check stops handing over what is
    // left in the buffer.
    const quint64 gen = generacion_;
    const bool ok = lector_.anadir(conexion_->socket()->readAll());
    while (lector_.hay()) {
        respuesta(lector_.siguiente());
        if (gen != generacion_)
            return;
        // Right after the STARTTLS answer the reader must be empty: anything already received came
        // in the clear.
        if (tlsEnCamino_) {
            tlsEnCamino_ = false;
            // Bytes after the STARTTLS answer came in the clear and would
            // pass for the server's words once encrypted.
            if (lector_.hay() || lector_.pendiente() > 0 || conexion_->socket()->bytesAvailable() > 0) {
                fallar(Pop3::SinCifrado, QStringLiteral("El servidor envió datos sin cifrar tras aceptar el cifrado"));
                return;
            }
            lector_.vaciar();
            armar();
            conexion_->socket()->startClientEncryption();
            return;
        }
    }
    // Responses completed before the bad bytes are handed over first; only then does the failure
    // come.
    if (!ok) {
        fallar(lector_.demasiado() ? Pop3::Demasiado : Pop3::Respuesta, lector_.error());
        return;
    }
    armar();
}

void Imap::respuesta(const RespuestaImap &r)
{
    // The command in flight, or null when nothing has been sent.
    Orden *o = !cola_.empty() && cola_.front().enviada ? &cola_.front() : nullptr;
    switch (r.clase) {
    case RespuestaImap::Continuacion:
        if (!o || !o->continuar) {
            fallar(Pop3::Respuesta, QStringLiteral("El servidor pidió más sin que se le preguntara"), palabras(r.texto));
            return;
        }
        o->continuar(r);
        return;
    case RespuestaImap::SinEtiqueta:
        general(r);
        if (!conexion_->socket())
            return;
        // PREAUTH is taken as a greeting too.
        if (o && o->linea.isEmpty()) {  // the greeting
            if (r.estado == "BYE")
                fallar(Pop3::Ocupado, QStringLiteral("El servidor no acepta conexiones ahora"), palabras(r.texto));
            else if (r.estado == "OK" || r.estado == "PREAUTH")
                terminada(r);
            else
                fallar(Pop3::Respuesta, QStringLiteral("El servidor no saluda como un servidor IMAP"), palabras(r.texto));
            return;
        }
        // With a command in flight the count runs against its own limit, otherwise against
        // kMaxSinPedir via sueltas_.
        if (++(o ? o->sinpedir : sueltas_) > (o ? o->maxsinpedir : kMaxSinPedir)) {
            fallar(Pop3::Demasiado, QStringLiteral("El servidor envió respuestas sin fin"));
            return;
        }
        if (o && o->dato)
            o->dato(r);
        return;
    case RespuestaImap::Etiquetada:
        if (!o || o->etiqueta != r.etiqueta) {
            fallar(Pop3::Respuesta, QStringLiteral("El servidor contestó a una orden que no se le dio"), palabras(r.texto));
            return;
        }
        // Any tagged state other than OK is a rejection, unless the command accepts NO as an
        // answer.
        if (r.estado == "OK" || (r.estado == "NO" && o->novale))
            terminada(r);
        else
            rechazo(*o, r);
        return;
    }
}

// What any untagged response tells, whatever command it comes with.
void Imap::general(const RespuestaImap &r)
{
    // Codes are matched in upper case but their values taken from the original text.
    const QByteArray codigo = r.codigo.toUpper();
    if (codigo.startsWith("CAPABILITY "))
        capacidad(r.codigo.mid(11));
    else if (codigo.startsWith("UIDVALIDITY "))
        buzon_.uidvalidity = ValorImap{ValorImap::Palabra, r.codigo.mid(12).trimmed(), {}}.numero();
    else if (codigo.startsWith("UIDNEXT "))
        buzon_.uidnext = ValorImap{ValorImap::Palabra, r.codigo.mid(8).trimmed(), {}}.numero();
    if (!r.datos.isEmpty() && r.datos[0].palabra("CAPABILITY")) {
        QByteArray lista;
        for (qsizetype k = 1; k < r.datos.size(); ++k)
            lista += r.datos[k].texto + ' ';
        capacidad(lista);
    }
    if (r.datos.size() >= 2 && r.datos[1].palabra("EXISTS"))
        buzon_.existen = r.datos[0].numero();
    // A BYE during a command ends it as a failure; during LOGOUT it is expected, and for the
    // greeting the branch in respuesta decides.
    if (r.estado == "BYE" && !cola_.empty() && cola_.front().enviada && cola_.front().linea != "LOGOUT"
        && !cola_.front().linea.isEmpty())
        fallar(Pop3::Cortada, QStringLiteral("El servidor cerró la sesión"), palabras(r.texto));
}

void Imap::capacidad(const QByteArray &lista)
{
    capacidades_.clear();
    // The set is kept to at most 1000 entries however long the server's list is.
    for (const QByteArray &c : lista.simplified().split(' '))
        if (!c.isEmpty() && capacidades_.size() < 1000)
            capacidades_.insert(c.toUpper());
}

void Imap::terminada(const RespuestaImap &r)
{
    // Popped before hecho runs, so hecho can put new commands at the front; if hecho ends the
    // session, nothing more is sent.
    Orden o = std::move(cola_.front());
    cola_.pop_front();
    const quint64 gen = generacion_;
    o.hecho(r);
    if (gen != generacion_)
        return;
    armar();
    enviar();
}

void Imap::rechazo(const Orden &o, const RespuestaImap &r)
{
    const QString dicho = palabras(r.texto);
    const QByteArray codigo = r.codigo.toUpper();
    // Response codes that mean "try later" are told apart from a plain rejection.
    if (codigo.startsWith("UNAVAILABLE") || codigo.startsWith("LIMIT")) {
        fallar(Pop3::Ocupado, QStringLiteral("El servidor está ocupado o tiene un problema pasajero: prueba más tarde"),
               dicho);
        return;
    }
    if (codigo.startsWith("INUSE")) {
        fallar(Pop3::Ocupado, QStringLiteral("El buzón está en uso (¿lo está leyendo otro programa?): prueba más tarde"),
               dicho);
        return;
    }
    // The login line is never named: it holds the password.
    if (o.linea.startsWith("LOGIN ") || o.linea.startsWith("AUTHENTICATE ")) {
        fallar(Pop3::Acceso, QStringLiteral("El servidor no acepta el usuario o la contraseña"), dicho);
        return;
    }
    fallar(Pop3::Respuesta,
           QStringLiteral("El servidor rechazó la orden %1").arg(QString::fromLatin1(nombreorden(o.linea))), dicho);
}

// ---------------------------------------------------------------- the socket

void Imap::fallar(Pop3::Fallo tipo, const QString &motivo, const QString &servidor)
{
    // Generation, queue and socket are reset before the signal, so a slot that reconnects at once
    // starts from a clean state.
    ++generacion_;
    cola_.clear();
    cerrar();
    qCWarning(lcCorreo).noquote() << QStringLiteral("IMAP %1 (%2): %3").arg(host_, Username, motivo)
                                  << (servidor.isEmpty() ? QString() : QStringLiteral("| el servidor dijo: ") + servidor);
    emit fallo(tipo, motivo, servidor);
}

void Imap::cerrar()
{
    // Returns every per-session flag to its idle value, so the next Connect starts from the same
    // state.
    conexion_->cerrar();
    conectando_ = false;
    tlsEnCamino_ = false;
    esperando_ = false;
    despertar_ = {};
    sueltas_ = 0;
    lector_.vaciar();
}

void Imap::armar()
{
    if (conectando_) {
        conexion_->esperarconexion();
        return;
    }
    // With nothing in flight, or an accepted IDLE, there is no deadline.
    if (cola_.empty() || !cola_.front().enviada || (cola_.front().sinplazo && esperando_)) {
        // Nothing asked, or an IDLE taken: the server may stay silent.
        conexion_->sinespera();
        return;
    }
    // A whole message gets five times as long.
    const Orden &o = cola_.front();
    // Only a full-message fetch gets five times the normal limit: with a limit of 30000 ms it
    // waits 150000 ms.
    conexion_->esperarrespuesta(o.id, o.linea.endsWith("BODY.PEEK[])") ? 5 * conexion_->plazoMs()
                                                                        : conexion_->plazoMs());
}

void Imap::conectado()
{
    // The connection is ready, plain or after TLS: the command held back by conectando_ goes out
    // now.
    conectando_ = false;
    armar();
    enviar();
}

void Imap::errorsocket()
{
    if (!conexion_->socket())
        return;
    // The connection decides whether this error is a failure to report; if not, the session is
    // only closed.
    if (const auto f = conexion_->falla(host_, !cola_.empty(), conectando_))
        fallar(f->tipo, f->motivo, f->servidor);
    else
        cerrar();
}
