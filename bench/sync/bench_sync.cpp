// Two-way sync of 1,000 tasks with a local Radicale. In the program's window
// (its task table, the sync off the window's thread): the first sync of a
// full agenda (every event written), and the longest time the window's
// event loop went without running meanwhile, beside the same window idle.
// Through the library, as the program runs it: the first sync of a second,
// empty data folder (every event read), an idle sync, one change sent, five
// received; time and HTTP requests of each, beside python3-caldav doing the
// same work in the same run.
// Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "agenda/sync/ajustessync.h"
#include "app/tapplication.h"
#include "tests/support/formfixture.h"
#include "tests/support/radicale.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>

namespace {

const int kTareas = qEnvironmentVariableIntValue("BENCH_SYNC_TAREAS") > 0 ? qEnvironmentVariableIntValue("BENCH_SYNC_TAREAS") : 1000;
constexpr int kVeces = 5;
const QString kUsuario = QStringLiteral("ana");
const QString kClave = QStringLiteral("clave");

QDateTime reloj() { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); }

double mediana(QList<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? -1 : v[v.size() / 2];
}

struct Medida {
    double ms = -1;
    int peticiones = 0;
};

Medida sincronizar(const QString &carpeta, const QString &coleccion)
{
    ClienteCalDav cliente({QUrl(coleccion), kUsuario, kClave});
    FicheroTareas fichero(carpeta + QStringLiteral("/brunavelo.dat"), reloj);
    Sincronizador s(cliente, fichero, carpeta + QStringLiteral("/sincronizacion.json"), reloj);
    s.simultaneas(ModoSync().simultaneas);
    QElapsedTimer t;
    t.start();
    const ResultadoSync r = s.sincronizar(QUrl(coleccion));
    if (!r.ok) {
        std::fprintf(stderr, "sync: %s\n", qPrintable(r.error));
        return {};
    }
    return {double(t.nsecsElapsed()) / 1e6, r.peticiones};
}

QString ratio(double a, double b) { return b > 0 && a >= 0 ? QString::number(a / b, 'f', 2) : QStringLiteral("n/a"); }

// Numbers with a point whatever the locale.
QString num(double v, int decimales = 0) { return QString::number(v, 'f', decimales); }

void linea(const QString &que, const Medida &m, double base, const QString &nombrebase)
{
    std::printf("%s\n", qPrintable(QStringLiteral("%1: %2 ms, %3 requests | baseline %4: %5 ms | ratio %6")
                                         .arg(que, num(m.ms))
                                         .arg(m.peticiones)
                                         .arg(nombrebase, num(base), ratio(m.ms, base))));
}

// The longest gap between two turns of this thread's event loop while
// mientras runs it (it returns once its work is done).
double paradamaxima(const std::function<void(QEventLoop &)> &mientras)
{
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
    mientras(bucle);
    bucle.exec();
    return double(maxima) / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    RadicaleFixture r;
    if (!r.start() || !r.addUser(kUsuario, kClave)) {
        std::fprintf(stderr, "radicale: %s\n", qPrintable(r.error()));
        return 1;
    }
    const QString col = r.phone(kUsuario, kClave, {QStringLiteral("crear"), QStringLiteral("agenda")});
    if (col.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(r.error()));
        return 1;
    }
    QVector<Taviso> t;
    const QString letras = QStringLiteral("EEEEDSMA");
    for (int i = 0; i < kTareas; ++i)
        t << Taviso{QStringLiteral("Tarea número %1 de la agenda").arg(i), textofecha(QDate(2027, 1, 1).addDays(i % 365)),
                    i % 3 ? QStringLiteral("%1:%2").arg(8 + i % 12, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))
                          : QStringLiteral("  :  "),
                    i % 2 ? QStringLiteral("X") : QStringLiteral(" "), i % 10 == 0 ? QStringLiteral("X") : QStringLiteral(" "),
                    QString(letras.at(i % letras.size()))};

    // ---- the window: its first sync of a full agenda ----
    FormFixture f;
    guardarfichero(f.dataPath(QStringLiteral("brunavelo.dat")), t.constData(), t.constData() + t.size());
    QString error;
    if (!guardarajustessync(f.dataPath(QStringLiteral("sincronizar.cfg")), {r.url(), kUsuario, kClave, col, 0}, error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    TForm1 *w = f.make(true);
    const double quieta = paradamaxima([](QEventLoop &b) { QTimer::singleShot(2000, &b, &QEventLoop::quit); });
    QString resumen;
    QElapsedTimer cuanto;
    double primera = -1;
    const double parada = paradamaxima([&](QEventLoop &b) {
        QObject::connect(w->escritorio, &Escritorio::sincronizado, &b, [&](const QString &s) {
            resumen = s;
            primera = double(cuanto.nsecsElapsed()) / 1e6;
            b.quit();
        });
        cuanto.start();
        w->escritorio->sincronizar();
    });
    if (!resumen.startsWith(QStringLiteral("Sincronizado"))) {
        std::fprintf(stderr, "window sync: %s\n", qPrintable(resumen));
        return 1;
    }
    const QString a = f.dir.path();

    // ---- through the library: a second machine, idle, changes ----
    QTemporaryDir b;
    const Medida lectora = sincronizar(b.path(), col);

    // The baseline: python3-caldav listing and reading the same calendar.
    QList<double> base;
    for (int i = 0; i < kVeces; ++i) {
        const QJsonObject o = QJsonDocument::fromJson(
                                  r.phone(kUsuario, kClave, {QStringLiteral("medir"), col}).toUtf8())
                                  .object();
        if (o.value(QLatin1String("eventos")).toInt() != kTareas) {
            std::fprintf(stderr, "python3-caldav read %d events\n", o.value(QLatin1String("eventos")).toInt());
            return 1;
        }
        base << o.value(QLatin1String("segundos")).toDouble() * 1000;
    }
    const double mbase = mediana(base);

    QList<double> quietas, cambios;
    Medida quietam, cambio;
    for (int i = 0; i < kVeces; ++i) {
        quietam = sincronizar(b.path(), col);
        quietas << quietam.ms;
        // One task changed on B, sent; then read by A.
        QVector<Taviso> l;
        cargarfichero(b.path() + QStringLiteral("/brunavelo.dat"), l);
        const Taviso antes = l[i];
        l[i].tarea += QStringLiteral(" (cambiada)");
        guardarfichero(b.path() + QStringLiteral("/brunavelo.dat"), l.constData(), l.constData() + l.size());
        anotarcambiolocal(b.path() + QStringLiteral("/sincronizacion.json"), antes, l[i], error);
        cambio = sincronizar(b.path(), col);
        cambios << cambio.ms;
    }
    quietam.ms = mediana(quietas);
    cambio.ms = mediana(cambios);
    const Medida recibida = sincronizar(a, col);

    // Writing as many events one by one with python3-caldav, into a calendar of its own.
    const QString otra = r.phone(kUsuario, kClave, {QStringLiteral("crear"), QStringLiteral("otra")});
    const double escritura = QJsonDocument::fromJson(r.phone(kUsuario, kClave, {QStringLiteral("llenar"), otra,
                                                                               QString::number(kTareas)},
                                                         30 * 60 * 1000)
                                                         .toUtf8())
                                 .object()
                                 .value(QLatin1String("segundos"))
                                 .toDouble(-0.001)
                             * 1000;

    const QString nombre = QStringLiteral("python3-caldav PROPFIND + REPORT of the calendar (2 requests)");
    std::printf("%s\n", qPrintable(QStringLiteral("sync first in the window, %1 tasks sent: %2 ms | baseline python3-caldav "
                                                  "saving %1 events one by one: %3 ms | ratio %4")
                                       .arg(kTareas)
                                       .arg(num(primera), num(escritura), ratio(primera, escritura))));
    std::printf("%s\n", qPrintable(QStringLiteral("window's longest event-loop stall during that sync: %1 ms | baseline the "
                                                  "same window idle 2 s: %2 ms | ratio %3")
                                       .arg(num(parada, 1), num(quieta, 1), ratio(parada, quieta))));
    linea(QStringLiteral("sync first, %1 events received").arg(kTareas), lectora, mbase, nombre);
    linea(QStringLiteral("sync idle, %1 events").arg(kTareas), quietam, mbase, nombre);
    linea(QStringLiteral("sync one change sent"), cambio, mbase, nombre);
    linea(QStringLiteral("sync %1 changes received").arg(kVeces), recibida, mbase, nombre);
    return lectora.ms < 0 || quietam.ms < 0 || cambio.ms < 0 || recibida.ms < 0 ? 1 : 0;
}
