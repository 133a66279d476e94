// A scripted HTTP go-between for the sync tests: it listens on a free
// loopback port (a Hostil server) and passes every request to a real server
// (Radicale), one connection at a time, so a test can make that server say
// what it never would: refuse one write, leave events out of an answer,
// spell its hrefs otherwise.
//
//   Intermediario m(radicale.port());
//   m.respuesta = [](const Peticion &p, Respuesta &r) { if (p.metodo == "REPORT") r.cuerpo = ...; };
//   sync against the calendar's URL with m.port()
#pragma once

#include "tests/mail/hostil.h"

#include <QByteArray>
#include <QList>
#include <QUrl>
#include <QMutex>

#include <algorithm>
#include <atomic>
#include <functional>
#include <optional>

class Intermediario {
public:
    struct Peticion {
        QByteArray metodo, ruta, cabeceras, cuerpo;  // cabeceras: the raw lines, CR LF ended
    };
    struct Respuesta {
        int estado = 0;  // -1: the connection is closed without an answer
        QByteArray linea;       // "HTTP/1.1 207 Multi-Status"
        QByteArray cabeceras;   // the raw lines without Content-Length, Connection and Transfer-Encoding
        QByteArray cuerpo;
    };

    // Before the request goes on: an answer here is sent instead.
    std::function<std::optional<Respuesta>(const Peticion &)> peticion;
    // The server's answer, to be changed at will before it goes back.
    std::function<void(const Peticion &, Respuesta &)> respuesta;

    explicit Intermediario(quint16 destino) : destino_(destino) {}

    // An answer of the test's own.
    static Respuesta propia(int estado, const QByteArray &cuerpo = {})
    {
        Respuesta r;
        r.estado = estado;
        r.linea = "HTTP/1.1 " + QByteArray::number(estado) + " Prueba";
        r.cabeceras = "Content-Type: application/xml; charset=utf-8\r\n";
        r.cuerpo = cuerpo;
        return r;
    }
    // A collection's URL through this go-between.
    QString por(const QString &coleccion) const
    {
        QUrl u(coleccion);
        u.setPort(port());
        return u.toString();
    }

    quint16 port() const { return h_.port(); }
    // Requests passed on or answered so far, as "METHOD path".
    QList<QByteArray> vistas() const
    {
        QMutexLocker l(&m_);
        return vistas_;
    }

private:
    // Content-Length; ninguna when there is none.
    static qsizetype longitud(const QByteArray &cabeceras, qsizetype ninguna = 0)
    {
        for (const QByteArray &l : cabeceras.split('\n'))
            if (l.toLower().startsWith("content-length:"))
                return l.mid(15).trimmed().toLongLong();
        return ninguna;
    }
    // The header lines that go on: not those about the connection or its
    // encoding (plain answers, so that a test can change them).
    static QByteArray sin(const QList<QByteArray> &lineas, std::initializer_list<const char *> fuera)
    {
        QByteArray out;
        for (const QByteArray &l : lineas) {
            const QByteArray t = l.trimmed(), b = t.toLower();
            if (!t.isEmpty() && std::none_of(fuera.begin(), fuera.end(), [&](const char *f) { return b.startsWith(f); }))
                out += t + "\r\n";
        }
        return out;
    }

    void atender(Hostil::Conexion &c)
    {
        bool ok = true;
        const QList<QByteArray> primera = c.line(&ok).split(' ');
        QList<QByteArray> lineas;
        for (QByteArray l = c.line(&ok); ok && !l.isEmpty(); l = c.line(&ok))
            lineas << l;
        if (!ok)
            return;
        Peticion p{primera.value(0), primera.value(1), sin(lineas, {"connection:", "keep-alive", "accept-encoding:"}), {}};
        p.cuerpo = c.read(longitud(p.cabeceras));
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
        if (r->estado < 0)
            return;  // dropped: the client sees the connection closed
        c.send(r->linea + "\r\n" + r->cabeceras + "Content-Length: " + QByteArray::number(r->cuerpo.size())
               + "\r\nConnection: close\r\n\r\n" + r->cuerpo);
    }

    // A chunked body, whole.
    static QByteArray sintrozos(const QByteArray &b)
    {
        QByteArray out;
        qsizetype i = 0;
        while (i < b.size()) {
            const qsizetype fin = b.indexOf("\r\n", i);
            if (fin < 0)
                break;
            bool ok = false;
            const qsizetype n = b.mid(i, fin - i).split(';').first().trimmed().toLongLong(&ok, 16);
            if (!ok || n <= 0)
                break;
            out += b.mid(fin + 2, n);
            i = fin + 2 + n + 2;
        }
        return out;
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
        Hostil::Conexion destino(s, nullptr);
        destino.send(p.metodo + ' ' + p.ruta + " HTTP/1.1\r\n" + p.cabeceras + "Connection: close\r\n\r\n" + p.cuerpo);
        const QByteArray todo = destino.read(-1, 10000);
        ::close(s);
        const qsizetype fin = todo.indexOf("\r\n\r\n");
        if (fin < 0)
            return std::nullopt;
        QList<QByteArray> lineas = todo.left(fin).split('\n');
        Respuesta r;
        r.linea = lineas.takeFirst().trimmed();
        r.estado = r.linea.split(' ').value(1).toInt();
        r.cabeceras = sin(lineas, {"content-length:", "connection:", "transfer-encoding:"});
        r.cuerpo = todo.mid(fin + 4);
        if (todo.left(fin).toLower().contains("transfer-encoding: chunked"))
            r.cuerpo = sintrozos(r.cuerpo);
        else
            r.cuerpo.truncate(longitud(todo.left(fin), r.cuerpo.size()));
        return r;
    }

    quint16 destino_;
    mutable QMutex m_;
    QList<QByteArray> vistas_;
    Hostil h_{[this](Hostil::Conexion &c) { atender(c); }};  // last: its thread uses the rest
};

// While vacio holds, the server's listing holds nothing: its sync token is
// refused, then the whole calendar is listed empty (a server that lost
// everything, or says so).
inline void listadovacio(Intermediario &m, const std::atomic<bool> &vacio)
{
    m.peticion = [&vacio](const Intermediario::Peticion &p) -> std::optional<Intermediario::Respuesta> {
        if (!vacio || p.metodo != "REPORT" || !p.cuerpo.contains("sync-collection"))
            return std::nullopt;
        Intermediario::Respuesta r;
        r.cabeceras = "Content-Type: application/xml; charset=utf-8\r\n";
        if (p.cuerpo.contains("<D:sync-token></D:sync-token>") || p.cuerpo.contains("<D:sync-token/>")) {
            r.estado = 207;
            r.linea = "HTTP/1.1 207 Multi-Status";
            r.cuerpo = "<D:multistatus xmlns:D=\"DAV:\"><D:sync-token>http://vacio/1</D:sync-token></D:multistatus>";
        } else {
            r.estado = 403;
            r.linea = "HTTP/1.1 403 Forbidden";
            r.cuerpo = "<D:error xmlns:D=\"DAV:\"><D:valid-sync-token/></D:error>";
        }
        return r;
    };
}

