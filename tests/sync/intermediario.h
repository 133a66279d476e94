// A scripted HTTP go-between for the sync tests: it listens on a free
// loopback port and passes every request to a real server (Radicale), one
// connection at a time in a thread of its own, so a test can make that server
// say what it never would: refuse one write, leave events out of an answer,
// spell its hrefs otherwise.
//
//   Intermediario m(radicale.port());
//   m.respuesta = [](const Peticion &p, Respuesta &r) { if (p.metodo == "REPORT") r.cuerpo = ...; };
//   sync against m.url() + path
#pragma once

#include <QByteArray>
#include <QList>
#include <QMutex>
#include <QPair>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <optional>
#include <thread>

class Intermediario {
public:
    struct Peticion {
        QByteArray metodo, ruta, cabeceras, cuerpo;  // cabeceras: the raw lines, CR LF ended
    };
    struct Respuesta {
        int estado = 0;
        QByteArray linea;       // "HTTP/1.1 207 Multi-Status"
        QByteArray cabeceras;   // the raw lines without Content-Length, Connection and Transfer-Encoding
        QByteArray cuerpo;
    };

    // Before the request goes on: an answer here is sent instead.
    std::function<std::optional<Respuesta>(const Peticion &)> peticion;
    // The server's answer, to be changed at will before it goes back.
    std::function<void(const Peticion &, Respuesta &)> respuesta;

    explicit Intermediario(quint16 destino) : destino_(destino)
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 16);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        hilo_ = std::thread([this] { bucle(); });
    }
    ~Intermediario()
    {
        fin_ = true;
        hilo_.join();
        ::close(fd_);
    }
    Intermediario(const Intermediario &) = delete;
    Intermediario &operator=(const Intermediario &) = delete;

    quint16 port() const { return port_; }
    // Requests passed on or answered so far, as "METHOD path".
    QList<QByteArray> vistas() const
    {
        QMutexLocker l(&m_);
        return vistas_;
    }

private:
    static bool enviar(int fd, const QByteArray &b)
    {
        qsizetype hecho = 0;
        while (hecho < b.size()) {
            const ssize_t n = ::send(fd, b.constData() + hecho, size_t(b.size() - hecho), MSG_NOSIGNAL);
            if (n <= 0)
                return false;
            hecho += n;
        }
        return true;
    }
    // Reads until pred says the buffer is whole, the peer closes or 10 s pass.
    static bool leer(int fd, QByteArray &buf, const std::function<bool(const QByteArray &)> &completo)
    {
        while (!completo(buf)) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10000) <= 0)
                return false;
            char tmp[65536];
            const ssize_t n = ::recv(fd, tmp, sizeof tmp, 0);
            if (n <= 0)
                return completo(buf) || n == 0;
            buf.append(tmp, n);
        }
        return true;
    }
    static qsizetype longitud(const QByteArray &cabeceras)
    {
        for (const QByteArray &l : cabeceras.split('\n'))
            if (l.toLower().startsWith("content-length:"))
                return l.mid(15).trimmed().toLongLong();
        return 0;
    }
    // Header and body split at the blank line; false until the body is whole.
    static bool partido(const QByteArray &buf, QByteArray &cabeza, QByteArray &cuerpo)
    {
        const qsizetype fin = buf.indexOf("\r\n\r\n");
        if (fin < 0)
            return false;
        cabeza = buf.left(fin + 2);
        cuerpo = buf.mid(fin + 4);
        return cuerpo.size() >= longitud(cabeza);
    }

    void atender(int c)
    {
        QByteArray buf, cabeza, cuerpo;
        if (!leer(c, buf, [&](const QByteArray &b) { return partido(b, cabeza, cuerpo); }))
            return;
        Peticion p;
        const qsizetype eol = cabeza.indexOf("\r\n");
        const QList<QByteArray> primera = cabeza.left(eol).split(' ');
        p.metodo = primera.value(0);
        p.ruta = primera.value(1);
        for (const QByteArray &l : cabeza.mid(eol + 2).split('\n')) {
            const QByteArray t = l.trimmed();
            const QByteArray b = t.toLower();
            // Plain answers, so that a test can change them.
            if (!t.isEmpty() && !b.startsWith("connection:") && !b.startsWith("keep-alive")
                && !b.startsWith("accept-encoding:"))
                p.cabeceras += t + "\r\n";
        }
        p.cuerpo = cuerpo.left(longitud(cabeza));
        {
            QMutexLocker l(&m_);
            vistas_ << p.metodo + ' ' + p.ruta;
        }
        std::optional<Respuesta> r;
        if (peticion)
            r = peticion(p);
        if (!r) {
            r = pasar(p);
            if (!r)
                return;
            if (respuesta)
                respuesta(p, *r);
        }
        enviar(c, r->linea + "\r\n" + r->cabeceras + "Content-Length: " + QByteArray::number(r->cuerpo.size())
                      + "\r\nConnection: close\r\n\r\n" + r->cuerpo);
    }

    std::optional<Respuesta> pasar(const Peticion &p)
    {
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(destino_);
        if (::connect(s, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0) {
            ::close(s);
            return std::nullopt;
        }
        enviar(s, p.metodo + ' ' + p.ruta + " HTTP/1.1\r\n" + p.cabeceras + "Connection: close\r\n\r\n" + p.cuerpo);
        QByteArray buf;
        leer(s, buf, [](const QByteArray &) { return false; });  // to the close
        ::close(s);
        QByteArray cabeza, cuerpo;
        partido(buf, cabeza, cuerpo);
        if (cabeza.isEmpty())
            return std::nullopt;
        Respuesta r;
        const qsizetype eol = cabeza.indexOf("\r\n");
        r.linea = cabeza.left(eol);
        r.estado = r.linea.split(' ').value(1).toInt();
        for (const QByteArray &l : cabeza.mid(eol + 2).split('\n')) {
            const QByteArray t = l.trimmed(), b = t.toLower();
            if (!t.isEmpty() && !b.startsWith("content-length:") && !b.startsWith("connection:")
                && !b.startsWith("transfer-encoding:"))
                r.cabeceras += t + "\r\n";
        }
        r.cuerpo = cuerpo.left(longitud(cabeza));
        return r;
    }

    void bucle()
    {
        while (!fin_) {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            const int c = ::accept(fd_, nullptr, nullptr);
            if (c < 0)
                continue;
            atender(c);
            ::close(c);
        }
    }

    quint16 destino_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread hilo_;
    std::atomic<bool> fin_{false};
    mutable QMutex m_;
    QList<QByteArray> vistas_;
};
