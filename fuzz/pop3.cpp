// The POP3 client's reply reader, fed by a server that says whatever the
// input holds, in pieces of the size its first byte gives, over a real
// loopback connection. The client logs in, asks the count, some headers,
// sizes and a message, and leaves; whatever comes back, it ends (every
// answer given in order, or one failure and nothing after it) and never
// hangs or keeps more than its limits.
#include "fuzz/fuzz.h"
#include "mail/core/pop3.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

namespace {

int escucha = -1;
quint16 puerto = 0;

void preparar()
{
    escucha = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (escucha < 0 || ::bind(escucha, reinterpret_cast<sockaddr *>(&a), sizeof a) != 0
        || ::listen(escucha, 16) != 0) {
        std::perror("listen");
        std::abort();
    }
    socklen_t len = sizeof a;
    ::getsockname(escucha, reinterpret_cast<sockaddr *>(&a), &len);
    puerto = ntohs(a.sin_port);
}

// What the client sends is read and dropped.
void vaciar(int fd)
{
    char basura[4096];
    while (::recv(fd, basura, sizeof basura, MSG_DONTWAIT) > 0) {
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv)
{
    new QCoreApplication(*argc, *argv);
    preparar();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const qsizetype trozo = data[0] ? data[0] : qsizetype(size);
    const QByteArray flujo = bytesde(data + 1, size - 1);

    Pop3 pop;
    pop.Host = QStringLiteral("127.0.0.1:%1").arg(puerto);
    pop.Username = QStringLiteral("ana");
    pop.Password = QStringLiteral("secreto");
    pop.ponertiempos(5000, 5000);

    int fallos = 0;
    bool fin = false;
    int respuestas = 0;
    auto respuesta = [&](const char *que) {
        FUZZ_CHECK(fallos == 0, "%s answered after a failure", que);
        FUZZ_CHECK(!fin, "%s answered after the end", que);
        ++respuestas;
    };
    QObject::connect(&pop, &Pop3::fallo, [&](Pop3::Fallo, const QString &) {
        FUZZ_CHECK(fallos == 0 && !fin, "a second end");
        ++fallos;
        FUZZ_CHECK(!pop.Connected(), "still connected after a failure");
    });
    pop.Connect([&] {
        respuesta("login");
        pop.Stat([&](int n, qint64) {
            respuesta("STAT");
            FUZZ_CHECK(n >= 0, "a count of %d", n);
            for (int i = 1; i <= std::min(n, 3); ++i) {
                pop.Top(i, [&](const QByteArray &c) {
                    respuesta("TOP");
                    FUZZ_CHECK(c.size() <= Pop3::kMaxCabecera, "a header of %lld bytes", qlonglong(c.size()));
                });
                pop.List(i, [&](qint64 octetos) {
                    respuesta("LIST");
                    FUZZ_CHECK(octetos >= -1, "a size of %lld", qlonglong(octetos));
                });
            }
            if (n > 0)
                pop.Retrieve(1, [&](const QByteArray &m) {
                    respuesta("RETR");
                    FUZZ_CHECK(m.size() <= Pop3::kMaxMensaje, "a message of %lld bytes", qlonglong(m.size()));
                });
            pop.Disconnect([&] {
                respuesta("QUIT");
                fin = true;
            });
        });
    });

    QElapsedTimer reloj;
    reloj.start();
    int fd = -1;
    while (fd < 0) {
        QCoreApplication::processEvents();
        fd = ::accept4(escucha, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) {
            if (fallos > 0)
                return 0;  // it gave up before connecting: nothing was said
            FUZZ_CHECK(reloj.elapsed() < 5000, "the client never connected");
            pollfd p{escucha, POLLIN, 0};
            ::poll(&p, 1, 10);
        }
    }
    // Each piece reaches the client before the next is sent.
    for (qsizetype at = 0; at < flujo.size() && !fin && fallos == 0; at += trozo) {
        const QByteArray pieza = flujo.mid(at, trozo);
        if (::send(fd, pieza.constData(), size_t(pieza.size()), MSG_NOSIGNAL) != pieza.size())
            break;
        vaciar(fd);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
    }
    // The server is done talking: the client must end.
    ::shutdown(fd, SHUT_WR);
    while (!fin && fallos == 0) {
        vaciar(fd);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        FUZZ_CHECK(reloj.elapsed() < 4000, "the client hangs after the server closed (%d answers)", respuestas);
    }
    ::close(fd);
    FUZZ_CHECK(!pop.Connected(), "still connected at the end");
    return 0;
}
