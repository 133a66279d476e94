#include "mail/core/pop3.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTimer>

#include <limits>

namespace {

// What Qt reads from the socket at once: with it the buffer of a line still
// coming never grows far past the line limit.
constexpr qint64 kTrozo = 256 * 1024;

// A server's text made safe to show: printable, short.
QString mostrable(const QByteArray &b)
{
    QString s = QString::fromUtf8(b.left(120));
    for (QChar &c : s)
        if (!c.isPrint())
            c = QLatin1Char('?');
    return b.size() > 120 ? s + QStringLiteral("…") : s;
}

bool sinsaltos(const QString &s)
{
    for (QChar c : s)
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0))
            return false;
    return true;
}

} // namespace

ServidorPop servidorpop(const QString &texto)
{
    ServidorPop s;
    QString t = texto.trimmed();
    bool puertoDado = false;
    if (t.startsWith(QStringLiteral("pop3s://"), Qt::CaseInsensitive)) {
        t = t.mid(8);
        s.tls = true;
        s.puerto = 995;
    } else if (t.startsWith(QStringLiteral("pop3://"), Qt::CaseInsensitive)) {
        t = t.mid(7);
    }
    if (const qsizetype barra = t.indexOf(QLatin1Char('/')); barra >= 0)
        t.truncate(barra);
    QString puerto;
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
    if (puertoDado) {
        bool ok = false;
        const uint p = puerto.toUInt(&ok);
        if (!ok || p == 0 || p > 65535)
            return s;
        s.puerto = quint16(p);
        if (p == 995)
            s.tls = true;
    }
    s.host = t;
    s.valido = !t.isEmpty();
    return s;
}

qint64 numerorespuesta(const QByteArray &texto, int cual)
{
    const QList<QByteArray> partes = texto.simplified().split(' ');
    if (cual < 1 || cual > partes.size())
        return -1;
    bool ok = false;
    const qint64 n = partes.at(cual - 1).toLongLong(&ok);
    return ok && n >= 0 ? n : -1;
}

Pop3::Pop3(QObject *parent) : QObject(parent), reloj_(new QTimer(this))
{
    reloj_->setSingleShot(true);
    connect(reloj_, &QTimer::timeout, this, [this] {
        fallar(Tiempo, conectando_ ? QStringLiteral("El servidor no contesta a la conexión")
                                   : QStringLiteral("El servidor dejó de responder"));
    });
}

Pop3::~Pop3()
{
    Abort();
}

void Pop3::setTiempos(int conectarMs, int respuestaMs)
{
    conectarMs_ = conectarMs;
    respuestaMs_ = respuestaMs;
}

void Pop3::setCertificadosExtra(const QList<QSslCertificate> &certificados)
{
    extra_ = certificados;
}

bool Pop3::Connected() const
{
    return socket_ && socket_->state() == QAbstractSocket::ConnectedState;
}

void Pop3::Connect(std::function<void()> hecho)
{
    Abort();
    const ServidorPop s = servidorpop(Host);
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
    host_ = s.host;
    socket_ = new QSslSocket(this);
    socket_->setReadBufferSize(kTrozo);
    if (!extra_.isEmpty()) {
        QSslConfiguration c = socket_->sslConfiguration();
        c.addCaCertificates(extra_);
        socket_->setSslConfiguration(c);
    }
    connect(socket_, &QSslSocket::readyRead, this, &Pop3::leer);
    connect(socket_, &QSslSocket::errorOccurred, this, &Pop3::errorsocket);
    connect(socket_, &QSslSocket::sslErrors, this,
            [this](const QList<QSslError> &e) { erroresSsl_ = e; });
    connect(socket_, &QSslSocket::disconnected, this, [this] {
        if (!cola_.empty())
            fallar(Cortada, QStringLiteral("El servidor cerró la conexión"));
        else
            cerrar();
    });
    if (s.tls)
        connect(socket_, &QSslSocket::encrypted, this, &Pop3::conectado);
    else
        connect(socket_, &QSslSocket::connected, this, &Pop3::conectado);

    conectando_ = true;
    erroresSsl_.clear();
    // The greeting is an answer nobody asked for in words.
    Orden saludo;
    saludo.enviada = true;
    saludo.hecho = [](bool, const QByteArray &, QByteArray &) {};
    cola_.push_back(std::move(saludo));

    Orden capa;
    capa.linea = "CAPA";
    capa.multilinea = true;
    capa.errvale = true;
    capa.limite = 64 * 1024;
    capa.hecho = [this](bool ok, const QByteArray &, QByteArray &cuerpo) {
        if (!ok)
            return;
        for (const QByteArray &l : cuerpo.split('\n'))
            if (l.trimmed().toUpper() == "PIPELINING")
                pipelining_ = true;
    };
    encolar(std::move(capa));

    Orden user;
    user.linea = "USER " + Username.toUtf8();
    user.hecho = [](bool, const QByteArray &, QByteArray &) {};
    encolar(std::move(user));

    Orden pass;
    pass.linea = "PASS " + Password.toUtf8();
    pass.hecho = [this, hecho = std::move(hecho)](bool, const QByteArray &, QByteArray &) {
        autenticado_ = true;
        if (hecho)
            hecho();
    };
    encolar(std::move(pass));

    armar();
    if (s.tls)
        socket_->connectToHostEncrypted(s.host, s.puerto);
    else
        socket_->connectToHost(s.host, s.puerto);
}

void Pop3::Stat(std::function<void(int, qint64)> hecho)
{
    Orden o;
    o.linea = "STAT";
    o.tuberia = true;
    o.hecho = [this, hecho = std::move(hecho)](bool, const QByteArray &texto, QByteArray &) {
        const qint64 n = numerorespuesta(texto, 1);
        if (n < 0 || n > std::numeric_limits<int>::max()) {
            fallar(Respuesta, QStringLiteral("Respuesta a STAT no válida: ") + mostrable(texto));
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
    o.hecho = [hecho = std::move(hecho)](bool, const QByteArray &, QByteArray &cuerpo) { hecho(cuerpo); };
    encolar(std::move(o));
}

void Pop3::Disconnect(std::function<void()> hecho)
{
    if (!socket_) {
        Abort();
        if (hecho)
            hecho();
        return;
    }
    Orden o;
    o.linea = "QUIT";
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
    cola_.push_back(std::move(o));
    enviar();
}

void Pop3::enviar()
{
    if (!socket_ || conectando_)
        return;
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
    socket_->write(salida);
    armar();
}

void Pop3::leer()
{
    if (!socket_)
        return;
    const quint64 gen = generacion_;
    buf_ += socket_->readAll();
    armar();
    qsizetype inicio = 0;
    for (;;) {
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
    }
    buf_.remove(0, inicio);
    if (buf_.size() > kMaxLinea)
        fallar(Demasiado, QStringLiteral("El servidor envió una línea demasiado larga"));
}

bool Pop3::linea(QByteArray l)
{
    if (cola_.empty() || !cola_.front().enviada) {
        fallar(Respuesta, QStringLiteral("El servidor habló sin que se le preguntara: ") + mostrable(l));
        return false;
    }
    if (l.size() > kMaxLinea) {
        fallar(Demasiado, QStringLiteral("El servidor envió una línea demasiado larga"));
        return false;
    }
    Orden &o = cola_.front();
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
        const QString orden = o.linea.startsWith("PASS ") ? QStringLiteral("PASS")
                              : o.linea.isEmpty()         ? QStringLiteral("el saludo")
                                                          : QString::fromLatin1(o.linea);
        if (l.startsWith("-ERR"))
            fallar(Respuesta, QStringLiteral("El servidor rechazó %1: %2").arg(orden, mostrable(l.mid(4).trimmed())));
        else
            fallar(Respuesta, QStringLiteral("Respuesta no válida a %1: %2").arg(orden, mostrable(l)));
        return false;
    }
    if (l == ".") {
        terminada(true, estado_);
        return true;
    }
    if (l.startsWith('.'))
        l.remove(0, 1);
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
    Orden o = std::move(cola_.front());
    cola_.pop_front();
    estadoLeido_ = false;
    QByteArray cuerpo = std::move(cuerpo_);
    cuerpo_ = QByteArray();
    armar();
    const quint64 gen = generacion_;
    o.hecho(ok, texto, cuerpo);
    if (gen == generacion_)
        enviar();
}

void Pop3::fallar(Fallo tipo, const QString &detalle)
{
    ++generacion_;
    cola_.clear();
    cerrar();
    emit fallo(tipo, detalle);
}

void Pop3::cerrar()
{
    reloj_->stop();
    buf_.clear();
    cuerpo_.clear();
    estado_.clear();
    estadoLeido_ = false;
    conectando_ = false;
    autenticado_ = false;
    pipelining_ = false;
    if (socket_) {
        socket_->disconnect(this);
        socket_->abort();
        socket_->deleteLater();
        socket_ = nullptr;
    }
}

void Pop3::armar()
{
    if (conectando_)
        reloj_->start(conectarMs_);
    else if (!cola_.empty() && cola_.front().enviada)
        reloj_->start(respuestaMs_);
    else
        reloj_->stop();
}

void Pop3::conectado()
{
    conectando_ = false;
    armar();
    enviar();
}

void Pop3::errorsocket()
{
    if (!socket_)
        return;
    const auto e = socket_->error();
    if (e == QAbstractSocket::RemoteHostClosedError) {
        if (cola_.empty())
            cerrar();
        else
            fallar(Cortada, QStringLiteral("El servidor cerró la conexión"));
        return;
    }
    if (!erroresSsl_.isEmpty()) {
        QStringList motivos;
        for (const QSslError &x : erroresSsl_)
            motivos.append(x.errorString());
        fallar(Certificado, QStringLiteral("El certificado de %1 no es de fiar: %2").arg(host_, motivos.join(QStringLiteral("; "))));
        return;
    }
    fallar(conectando_ ? Conexion : Cortada, socket_->errorString());
}
