// A scripted POP3 server on a free loopback port, in a thread of its own with
// plain blocking sockets: it says exactly what a test wants (stalls, huge
// lines, garbage, a close in mid-reply) and records every line it is sent.
#pragma once

#include <QByteArray>
#include <QMutex>
#include <QStringList>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class Hostil {
public:
    // One connection seen from the server's side.
    class Conexion {
    public:
        Conexion(int fd, Hostil *h) : fd_(fd), h_(h) {}
        // False once the client has gone.
        bool send(const QByteArray &b)
        {
            qsizetype hecho = 0;
            while (hecho < b.size()) {
                const ssize_t n = ::send(fd_, b.constData() + hecho, size_t(b.size() - hecho), MSG_NOSIGNAL);
                if (n <= 0)
                    return false;
                hecho += n;
            }
            return true;
        }
        // One line without its end; empty with ok false on close or time-out.
        QByteArray line(bool *ok = nullptr, int timeoutMs = 5000)
        {
            for (;;) {
                const qsizetype nl = buf_.indexOf('\n');
                if (nl >= 0) {
                    QByteArray l = buf_.left(nl);
                    buf_.remove(0, nl + 1);
                    if (l.endsWith('\r'))
                        l.chop(1);
                    h_->anotar(l);
                    if (ok)
                        *ok = true;
                    return l;
                }
                if (recibir(timeoutMs) <= 0) {
                    if (ok)
                        *ok = false;
                    return {};
                }
            }
        }
        // n bytes (fewer when the peer closes or the time runs out); all
        // until the peer closes when n < 0.
        QByteArray read(qsizetype n, int timeoutMs = 5000)
        {
            while ((n < 0 || buf_.size() < n) && recibir(timeoutMs) > 0) {
            }
            const QByteArray b = n < 0 ? buf_ : buf_.left(n);
            buf_.remove(0, b.size());
            return b;
        }
        // Waits until the client closes (or the time runs out); true if it did.
        bool closed(int timeoutMs = 5000)
        {
            int r;
            while ((r = recibir(timeoutMs)) > 0) {
            }
            return r == 0;
        }

    private:
        // 1: data came, 0: the client closed, -1: the time ran out.
        int recibir(int timeoutMs)
        {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, timeoutMs) <= 0)
                return -1;
            char tmp[4096];
            const ssize_t n = ::recv(fd_, tmp, sizeof tmp, 0);
            if (n <= 0)
                return 0;
            buf_.append(tmp, n);
            return 1;
        }
        int fd_;
        Hostil *h_;
        QByteArray buf_;
    };

    using Guion = std::function<void(Conexion &)>;

    explicit Hostil(Guion guion) : guion_(std::move(guion))
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr *>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr *>(&a), &len);
        port_ = ntohs(a.sin_port);
        hilo_ = std::thread([this] { bucle(); });
    }
    ~Hostil()
    {
        fin_ = true;
        hilo_.join();
        ::close(fd_);
    }

    quint16 port() const { return port_; }
    int connections() const { return conexiones_; }
    // Every line received, in order, on every connection.
    QStringList lines() const
    {
        QMutexLocker l(&m_);
        return lineas_;
    }

private:
    void anotar(const QByteArray &l)
    {
        QMutexLocker k(&m_);
        lineas_.append(QString::fromUtf8(l));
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
            ++conexiones_;
            Conexion con(c, this);
            guion_(con);
            ::close(c);
        }
    }

    Guion guion_;
    int fd_ = -1;
    quint16 port_ = 0;
    std::thread hilo_;
    std::atomic<bool> fin_{false};
    std::atomic<int> conexiones_{0};
    mutable QMutex m_;
    QStringList lineas_;
};
