// Two-way sync of 1,000 tasks with a local Radicale: the first sync from a
// full agenda (every event written), the first sync of a second, empty data
// folder (every event read), an idle sync, and a sync of one change; time
// and HTTP requests of each, beside python3-caldav doing a plain PROPFIND of
// the calendar and a REPORT of all its events in the same run.
// Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "agenda/sync/sincronizador.h"
#include "tests/support/radicale.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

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

void linea(const QString &que, const Medida &m, double base, const QString &nombrebase)
{
    std::printf("%s: %.0f ms, %d requests | baseline %s: %.0f ms | ratio %s\n", qPrintable(que), m.ms, m.peticiones,
                qPrintable(nombrebase), base, qPrintable(ratio(m.ms, base)));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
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
    QTemporaryDir a, b;
    QVector<Taviso> t;
    const QString letras = QStringLiteral("EEEEDSMA");
    for (int i = 0; i < kTareas; ++i)
        t << Taviso{QStringLiteral("Tarea número %1 de la agenda").arg(i), textofecha(QDate(2027, 1, 1).addDays(i % 365)),
                    i % 3 ? QStringLiteral("%1:%2").arg(8 + i % 12, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))
                          : QStringLiteral("  :  "),
                    i % 2 ? QStringLiteral("X") : QStringLiteral(" "), i % 10 == 0 ? QStringLiteral("X") : QStringLiteral(" "),
                    QString(letras.at(i % letras.size()))};
    guardarfichero(a.path() + QStringLiteral("/brunavelo.dat"), t.constData(), t.constData() + t.size());

    const Medida primera = sincronizar(a.path(), col);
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
    Medida quieta, cambio;
    for (int i = 0; i < kVeces; ++i) {
        quieta = sincronizar(a.path(), col);
        quietas << quieta.ms;
        // One task changed on A, sent; then read by B.
        QVector<Taviso> l;
        cargarfichero(a.path() + QStringLiteral("/brunavelo.dat"), l);
        l[i].tarea += QStringLiteral(" (cambiada)");
        guardarfichero(a.path() + QStringLiteral("/brunavelo.dat"), l.constData(), l.constData() + l.size());
        cambio = sincronizar(a.path(), col);
        cambios << cambio.ms;
    }
    quieta.ms = mediana(quietas);
    cambio.ms = mediana(cambios);
    const Medida recibida = sincronizar(b.path(), col);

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
    linea(QStringLiteral("sync first, %1 tasks sent").arg(kTareas), primera, escritura,
          QStringLiteral("python3-caldav saving %1 events one by one").arg(kTareas));
    linea(QStringLiteral("sync first, %1 events received").arg(kTareas), lectora, mbase, nombre);
    linea(QStringLiteral("sync idle, %1 events").arg(kTareas), quieta, mbase, nombre);
    linea(QStringLiteral("sync one change sent"), cambio, mbase, nombre);
    linea(QStringLiteral("sync %1 changes received").arg(kVeces), recibida, mbase, nombre);
    return primera.ms < 0 || lectora.ms < 0 || quieta.ms < 0 || cambio.ms < 0 ? 1 : 0;
}
