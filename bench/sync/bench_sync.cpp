// Two-way sync of 1,000 tasks with each calendar server the tests use
// (Radicale, Xandikos, Cyrus IMAP's CalDAV), each figure beside a floor
// measured in the same run: the same protocol work done by a bare HTTP
// client (the least any client must do), and python3-caldav where it does
// the same work.
//   - first sync in the program's window, every task sent; and the longest
//     time the window's event loop went without running meanwhile
//   - first sync of a second, empty data folder (every event received)
//   - an idle sync (nothing changed since the last); the sync after one's
//     own change (the server lists it back); one change sent (median of 5)
// BENCH_SYNC_TAREAS sets the number of tasks, BENCH_SYNC_SERVIDORES the servers.
// Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "agenda/core/agenda.h"
#include "agenda/ical/evento.h"
#include "agenda/sync/ajustessync.h"
#include "app/tapplication.h"
#include "tests/support/cyrus.h"
#include "tests/support/formfixture.h"
#include "tests/support/radicale.h"
#include "tests/support/xandikos.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Falls back to 1,000 tasks when BENCH_SYNC_TAREAS is unset, not a number or not positive, since
// qEnvironmentVariableIntValue gives 0 in those cases.
const int kTareas = qEnvironmentVariableIntValue("BENCH_SYNC_TAREAS") > 0 ? qEnvironmentVariableIntValue("BENCH_SYNC_TAREAS") : 1000;
// Rounds for the idle, echo and one-change figures; each of those prints the median of its rounds.
constexpr int kVeces = 5;
const QString kUsuario = QStringLiteral("ana");
const QString kClave = QStringLiteral("clave");

// A fixed moment, handed as a callable to the task file and the syncer and used in place of the
// current time when events are built, so every run works against the same date.
QDateTime reloj() { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); }

// Upper middle for an even count: {3, 1, 2, 5} sorts to {1, 2, 3, 5} and gives v[2] = 3. An empty
// list gives -1, read as a failed measure.
double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

// A default Medida, with ms at -1, marks a failed sync; ratio() then prints "n/a" for it.
struct Medida {
    double ms = -1;
    int peticiones = 0;
};

double ms(const QElapsedTimer &t) { return double(t.nsecsElapsed()) / 1e6; }

Medida sincronizar(const QString &carpeta, const QString &coleccion)
{
    ClienteCalDav cliente({QUrl(coleccion), kUsuario, kClave});
    FicheroTareas fichero(carpeta + QStringLiteral("/brunavelo.dat"), reloj);
    Sincronizador s(cliente, fichero, carpeta + QStringLiteral("/sincronizacion.json"), reloj);
    // Same number of requests in flight as the sync's default mode, so that floor and sync are
    // compared like for like.
    s.simultaneas(ModoSync().simultaneas);
    QElapsedTimer t;
    t.start();
    const ResultadoSync r = s.sincronizar(QUrl(coleccion));
    if (!r.ok) {
        std::fprintf(stderr, "sync: %s\n", qPrintable(r.error));
        return {};
    }
    return {ms(t), r.peticiones};
}

// Example: 300 ms against 120 ms gives "2.50". A baseline of zero or less, or a failed measure,
// gives "n/a" rather than a meaningless quotient.
QString ratio(double a, double b) { return b > 0 && a >= 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("n/a"); }

// Numbers with a point whatever the locale.
QString num(double v, int decimales = 0) { return QString::number(v, 'f', decimales); }

void linea(const QString &que, const Medida &m, double base, const QString &nombrebase)
{
    std::printf("%s\n", qPrintable(QStringLiteral("%1: %2 ms, %3 requests | baseline %4: %5 ms | ratio %6")
                                         .arg(que, num(m.ms))
                                         .arg(m.peticiones)
                                         .arg(nombrebase, num(base), ratio(m.ms, base))));
    // Flushed so that each server's lines appear as soon as it is measured, even when stdout is a
    // pipe.
    std::fflush(stdout);
}

// The longest gap between two turns of this thread's event loop while
// mientras runs it (it returns once its work is done).
double paradamaxima(const std::function<void(QEventLoop &)> &mientras)
{
    // A 1 ms precise timer notes the time of each of its timeouts. The largest gap between two
    // timeouts is the longest time the loop ran nothing else, since a timeout can only fire
    // between other work.
    QElapsedTimer t;
    t.start();
    qint64 ultimo = t.nsecsElapsed(), maxima = 0;
    QTimer latido;
    latido.setTimerType(Qt::PreciseTimer);
    QObject::connect(&latido, &QTimer::timeout, [&] {
        const qint64 ahora = t.nsecsElapsed();
        maxima = std::max(maxima, ahora - ultimo);
        ultimo = ahora;
    });
    latido.start(1);
    QEventLoop bucle;
    // mientras must arrange for the loop to quit; otherwise exec never returns.
    mientras(bucle);
    bucle.exec();
    return double(maxima) / 1e6;
}

// The floor: the protocol's requests from a bare HTTP client (Qt's), the
// writes four on their way at a time, as the sync sends them.
class Desnudo {
public:
    // The collection URL is used as a prefix, so it must end in '/' for puesta's names to land
    // inside it.
    explicit Desnudo(const QString &coleccion) : col_(coleccion) {}

    struct Pedido {
        QByteArray verbo;
        QUrl url;
        QByteArray cuerpo;
        QList<QPair<QByteArray, QByteArray>> cabeceras;
    };
    // Every request sent and answered; false when one failed.
    bool enviar(const QVector<Pedido> &pedidos, QList<QByteArray> *respuestas = nullptr, int simultaneas = 4)
    {
        QEventLoop bucle;
        int siguiente = 0, envuelo = 0;
        bool bien = true;
        // A std::function, so the finished handler can call it again to refill the window.
        std::function<void()> llenar = [&] {
            while (envuelo < simultaneas && siguiente < pedidos.size()) {
                const Pedido &p = pedidos.at(siguiente++);
                QNetworkRequest q(p.url);
                q.setRawHeader("Authorization", "Basic " + (kUsuario + QLatin1Char(':') + kClave).toUtf8().toBase64());
                for (const auto &[k, v] : p.cabeceras)
                    q.setRawHeader(k, v);
                QNetworkReply *r = red_.sendCustomRequest(q, p.verbo, p.cuerpo);
                ++envuelo;
                QObject::connect(r, &QNetworkReply::finished, &bucle, [&, r] {
                    const int estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                    // Any status outside 2xx, including 0 for a network error, makes the whole
                    // batch count as failed.
                    bien = bien && estado >= 200 && estado < 300;
                    if (respuestas)
                        *respuestas << r->readAll();
                    r->deleteLater();
                    --envuelo;
                    llenar();
                    // Checked after refilling, so zero here means nothing is left to send.
                    if (envuelo == 0)
                        bucle.quit();
                });
            }
        };
        llenar();
        if (envuelo)
            bucle.exec();
        return bien;
    }
    // Without an etag it sends If-None-Match: *, so the server only creates the resource and never
    // overwrites one; with an etag it sends If-Match, an update of that version only.
    Pedido puesta(const QByteArray &ics, const QString &nombre, const QByteArray &etag = {}) const
    {
        Pedido p{"PUT", QUrl(col_ + nombre), ics, {{"Content-Type", "text/calendar; charset=utf-8"}}};
        p.cabeceras.append(etag.isEmpty() ? qMakePair(QByteArray("If-None-Match"), QByteArray("*"))
                                          : qMakePair(QByteArray("If-Match"), etag));
        return p;
    }
    // An empty token asks for the whole collection and a fresh token; a token asks for changes
    // since it.
    Pedido lista(const QByteArray &token) const
    {
        return {"REPORT", QUrl(col_),
                "<?xml version=\"1.0\"?><D:sync-collection xmlns:D=\"DAV:\"><D:sync-token>" + token
                    + "</D:sync-token><D:sync-level>1</D:sync-level><D:prop><D:getetag/></D:prop></D:sync-collection>",
                {{"Content-Type", "application/xml"}, {"Depth", "0"}}};
    }
    // One REPORT that fetches every listed href's etag and calendar data at once.
    Pedido multiget(const QStringList &hrefs) const
    {
        QByteArray b = "<?xml version=\"1.0\"?><C:calendar-multiget xmlns:D=\"DAV:\" xmlns:C=\"urn:ietf:params:xml:ns:caldav\">"
                       "<D:prop><D:getetag/><C:calendar-data/></D:prop>";
        for (const QString &h : hrefs)
            b += "<D:href>" + h.toUtf8() + "</D:href>";
        b += "</C:calendar-multiget>";
        return {"REPORT", QUrl(col_), b, {{"Content-Type", "application/xml"}, {"Depth", "1"}}};
    }
    // Text of the first sync-token element found; empty when the answer has none.
    static QByteArray token(const QByteArray &xml)
    {
        const auto m = QRegularExpression(QStringLiteral("sync-token>([^<]*)<")).match(QString::fromUtf8(xml));
        return m.hasMatch() ? m.captured(1).toUtf8() : QByteArray();
    }
    // Only hrefs ending in .ics, which leaves out the collection's own href.
    static QStringList hrefs(const QByteArray &xml)
    {
        QStringList l;
        auto it = QRegularExpression(QStringLiteral("href>([^<]*\\.ics)<")).globalMatch(QString::fromUtf8(xml));
        while (it.hasNext())
            l << it.next().captured(1);
        return l;
    }

private:
    QString col_;
    QNetworkAccessManager red_;
};

// Three collections keep the measures apart: "agenda" for the window and library syncs, "suelo"
// for the bare client's PUTs, "python" for python3-caldav's saves. Any failed step prints to
// stderr and returns before this server's lines are printed.
void medirservidor(ServidorCalDav &s, const QVector<Taviso> &t)
{
    const QString n = s.nombre();
    const QString col = s.phone(kUsuario, kClave, {QStringLiteral("crear"), QStringLiteral("agenda")});
    const QString suelo = s.phone(kUsuario, kClave, {QStringLiteral("crear"), QStringLiteral("suelo")});
    if (col.isEmpty() || suelo.isEmpty()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(n), qPrintable(s.error()));
        return;
    }

    // ---- the window: its first sync of a full agenda, and its stalls ----
    FormFixture f;
    // Tasks and sync settings are written before the window is made, so its first sync has every
    // task to send to the agenda collection.
    guardarfichero(f.dataPath(QStringLiteral("brunavelo.dat")), t.constData(), t.constData() + t.size());
    QString error;
    if (!guardarajustessync(f.dataPath(QStringLiteral("sincronizar.cfg")), {s.url(), kUsuario, kClave, col, 0}, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return;
    }
    TForm1 *w = f.make(true);
    // The floor for stalls: the same window left idle for 2 s.
    const double quieta = paradamaxima([](QEventLoop &b) { QTimer::singleShot(2000, &b, &QEventLoop::quit); });
    QString resumen;
    QElapsedTimer cuanto;
    double primera = -1;
    // The time stops at the sincronizado signal, but the loop keeps running until sincronizando()
    // is false, polled every 5 ms, so stalls while the state is written are counted too.
    const double parada = paradamaxima([&](QEventLoop &b) {
        QObject::connect(w->agenda, &Agenda::sincronizado, &b, [&](const QString &x) {
            resumen = x;
            primera = ms(cuanto);
            // Until the state is on disk too.
            QTimer *espera = new QTimer(&b);
            QObject::connect(espera, &QTimer::timeout, &b, [&b, w] {
                if (!w->agenda->sincronizando())
                    b.quit();
            });
            espera->start(5);
        });
        cuanto.start();
        w->agenda->sincronizar();
    });
    // Anything not starting "Sincronizado" is taken as a failed window sync and this server is
    // skipped.
    if (!resumen.startsWith(QStringLiteral("Sincronizado"))) {
        std::fprintf(stderr, "%s window sync: %s\n", qPrintable(n), qPrintable(resumen));
        return;
    }

    // ---- the floors ----
    Desnudo d(suelo);
    QVector<Desnudo::Pedido> puestas;
    for (const Taviso &x : t) {
        // A new UUID per task gives each PUT a new resource name.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        puestas << d.puesta(eventotarea(x, id.toLatin1(), 2026, reloj()), id + QStringLiteral(".ics"));
    }
    QElapsedTimer c;
    c.start();
    const bool bien = d.enviar(puestas);
    // The upload floor only counts if every PUT got a 2xx.
    const double sueloenvio = bien ? ms(c) : -1;
    QList<QByteArray> r;
    c.start();
    // A full listing: its token serves the later idle floors, and its hrefs feed the one multiget.
    d.enviar({d.lista({})}, &r);
    const QByteArray token = Desnudo::token(r.value(0));
    const QStringList hrefs = Desnudo::hrefs(r.value(0));
    r.clear();
    d.enviar({d.multiget(hrefs)}, &r);
    // Valid only if the listing found exactly kTareas events, the PUTs just made; the time covers
    // both the listing and the multiget.
    const double suelorecibo = hrefs.size() == kTareas ? ms(c) : -1;
    QList<double> quietos;
    // Idle floor: the same token each time, so nothing has changed.
    for (int i = 0; i < kVeces; ++i) {
        c.start();
        d.enviar({d.lista(token)});
        quietos << ms(c);
    }

    // python3-caldav: the same saves one by one, and its listing and reading.
    const QString otra = s.phone(kUsuario, kClave, {QStringLiteral("crear"), QStringLiteral("python")});
    // Thirty minutes allowed for python's one-by-one saves. A missing "segundos" field gives
    // -0.001 × 1000 = -1 ms.
    const double python = QJsonDocument::fromJson(s.phone(kUsuario, kClave, {QStringLiteral("llenar"), otra,
                                                                           QString::number(kTareas)},
                                                       30 * 60 * 1000)
                                                      .toUtf8())
                              .object()
                              .value(QLatin1String("segundos"))
                              .toDouble(-0.001)
                          * 1000;
    // Reads the agenda collection, which the window filled with kTareas events.
    const double pythonlee = QJsonDocument::fromJson(s.phone(kUsuario, kClave, {QStringLiteral("medir"), col}).toUtf8())
                                 .object()
                                 .value(QLatin1String("segundos"))
                                 .toDouble(-0.001)
                             * 1000;

    // ---- through the library: a second machine, idle, one change ----
    QTemporaryDir b;
    // Starting from an empty folder, the first sync receives every event.
    const Medida lectora = sincronizar(b.path(), col);
    QList<double> idles, ecos, cambios, suelocambios;
    Medida quietam, ecom, cambio;
    for (int i = 0; i < kVeces; ++i) {
        // The sync after a change lists that change again (the token was
        // taken before it was written): the server's echo, then idle.
        if (i > 0) {
            ecom = sincronizar(b.path(), col);
            ecos << ecom.ms;
        }
        quietam = sincronizar(b.path(), col);
        idles << quietam.ms;
        QVector<Taviso> l;
        cargarfichero(b.path() + QStringLiteral("/brunavelo.dat"), l);
        // The old task is kept so the change can be noted from it to the new one.
        const Taviso antes = l[i];
        // Task i is changed in round i, so each round changes a different task.
        l[i].tarea += QStringLiteral(" (cambiada)");
        guardarfichero(b.path() + QStringLiteral("/brunavelo.dat"), l.constData(), l.constData() + l.size());
        anotarcambiolocal(b.path() + QStringLiteral("/sincronizacion.json"), antes, l[i], error);
        cambio = sincronizar(b.path(), col);
        cambios << cambio.ms;
        // The floor of one change: that PUT, and the listing after it.
        const QString id = QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Always the token from the first full listing, so later rounds' listings also report the
        // PUTs of earlier rounds.
        c.start();
        d.enviar({d.puesta(eventotarea(l[i], id.toLatin1(), 2026, reloj()), id + QStringLiteral(".ics"))});
        d.enviar({d.lista(token)});
        suelocambios << ms(c);
    }
    // Medians replace the last round's times; the request counts stay those of the last round.
    quietam.ms = mediana(idles);
    ecom.ms = mediana(ecos);
    cambio.ms = mediana(cambios);

    const QString desnudo = QStringLiteral("bare HTTP client, same requests");
    // The python3-caldav time is printed alongside but takes no part in the ratio.
    std::printf("%s\n", qPrintable(QStringLiteral("%1: sync first in the window, %2 tasks sent: %3 ms | baseline %4 (%2 PUTs, "
                                                  "4 on their way): %5 ms | ratio %6 (python3-caldav saving them one by one: %7 ms)")
                                       .arg(n)
                                       .arg(kTareas)
                                       .arg(num(primera), desnudo, num(sueloenvio), ratio(primera, sueloenvio), num(python))));
    std::printf("%s\n", qPrintable(QStringLiteral("%1: window's longest event-loop stall during that sync (its state written "
                                                  "too): %2 ms | baseline the same window idle 2 s: %3 ms | ratio %4")
                                       .arg(n, num(parada, 1), num(quieta, 1), ratio(parada, quieta))));
    linea(QStringLiteral("%1: sync first, %2 events received").arg(n).arg(kTareas), lectora, suelorecibo,
          desnudo + QStringLiteral(" (sync-collection + one multiget; python3-caldav listing and reading: ") + num(pythonlee)
              + QStringLiteral(" ms)"));
    // Idle and echo syncs are both set against the same idle floor.
    linea(QStringLiteral("%1: sync idle, %2 events").arg(n).arg(kTareas), quietam, mediana(quietos),
          desnudo + QStringLiteral(" (one sync-collection REPORT)"));
    linea(QStringLiteral("%1: sync after one's own change (its echo listed), %2 events").arg(n).arg(kTareas), ecom,
          mediana(quietos), desnudo + QStringLiteral(" (one sync-collection REPORT, nothing changed)"));
    linea(QStringLiteral("%1: sync one change sent").arg(n), cambio, mediana(suelocambios),
          desnudo + QStringLiteral(" (one PUT, one REPORT)"));
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    QVector<Taviso> t;
    // Example: task 5 gets 5 % 8 = letter 'S'.
    const QString letras = QStringLiteral("EEEEDSMA");
    // Dates cycle through 365 days from 2027-01-01. Every third task (i % 3 == 0) has no time, "
    // :  ". The others get hour 8 + i % 12 and minute i % 60; task 5 gives "13:05". Odd tasks get
    // "X" in the fourth field and every tenth task in the fifth.
    for (int i = 0; i < kTareas; ++i)
        t << Taviso{QStringLiteral("Tarea número %1 de la agenda").arg(i), textofecha(QDate(2027, 1, 1).addDays(i % 365)),
                    i % 3 ? QStringLiteral("%1:%2").arg(8 + i % 12, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))
                          : QStringLiteral("  :  "),
                    i % 2 ? QStringLiteral("X") : QStringLiteral(" "), i % 10 == 0 ? QStringLiteral("X") : QStringLiteral(" "),
                    QString(letras.at(i % letras.size()))};
    std::vector<std::unique_ptr<ServidorCalDav>> servidores;
    servidores.push_back(std::make_unique<RadicaleFixture>());
    servidores.push_back(std::make_unique<XandikosFixture>());
    servidores.push_back(std::make_unique<CyrusFixture>());
    // BENCH_SYNC_SERVIDORES: the servers measured ("radicale,cyrus"); all by default.
    const QStringList elegidos = qEnvironmentVariable("BENCH_SYNC_SERVIDORES").split(QLatin1Char(','), Qt::SkipEmptyParts);
    int medidos = 0;
    for (auto &s : servidores) {
        if (!elegidos.isEmpty() && !elegidos.contains(s->nombre()))
            continue;
        // A server that fails to start or take the user is skipped and not counted.
        if (!s->start() || !s->addUser(kUsuario, kClave)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(s->nombre()), qPrintable(s->error()));
            continue;
        }
        medirservidor(*s, t);
        s->stop();
        ++medidos;
    }
    // Fails only when no server got as far as being measured, as when the list names none of them.
    return medidos ? 0 : 1;
}
