// Start-up of the real program (to its joining the session bus, which it
// does once start-up is over) and its peak memory, with the character the
// settings name in a hostile file: defs holding 200,000 gradient stops
// (unused, then used by a drawing) and a million key frames (40 MB); beside
// its start-up with the usual character, measured in the same run. The
// program and its library are linked into a folder of their own, so that
// the files can sit beside the shipped characters. Each figure is the median
// of five starts; a start that takes over a minute counts as the minute.
#include "bench/memoria.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kVeces = 5;
constexpr int kLimiteMs = 60000;

double mediana(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// A hard link when it can be, else a copy.
bool enlaza(const QString &de, const QString &a)
{
    return ::link(QFile::encodeName(de).constData(), QFile::encodeName(a).constData()) == 0 || QFile::copy(de, a);
}

QJsonObject merlin()
{
    QFile f(QStringLiteral(PERSONAJES "/Merlin.acs"));
    return f.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(f.readAll()).object() : QJsonObject();
}

QString paradas(int n)
{
    QString g = QStringLiteral("<linearGradient id='mucho'>");
    for (int i = 0; i < n; ++i)
        g += QStringLiteral("<stop offset='%1'/>").arg(i % 10);
    return g + QStringLiteral("</linearGradient>");
}

bool escribe(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

struct Medida {
    double ms;
    double mb;
};

// One start with the character of that name, to the bus; then it is ended.
Medida arranca(const QString &programa, const QString &bus, const QString &personaje)
{
    QTemporaryDir datos;
    QDir().mkpath(datos.filePath(QStringLiteral("data/brunavelo")));
    QDir().mkpath(datos.filePath(QStringLiteral("home")));
    escribe(datos.filePath(QStringLiteral("data/brunavelo/brunavelo.ini")),
            "[General]\r\nPersonaje=" + personaje.toUtf8() + "\r\n[Personal]\r\nBuenosdias=No\r\nSaludo=\r\n");
    QDBusConnection conexion = QDBusConnection::connectToBus(bus, QStringLiteral("bench-%1").arg(personaje));
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_DATA_HOME"), datos.filePath(QStringLiteral("data")));
    env.insert(QStringLiteral("HOME"), datos.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus);
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    QElapsedTimer t;
    t.start();
    p.start(programa, {});
    Medida m{-1, 0};
    while (t.elapsed() < kLimiteMs && p.state() != QProcess::NotRunning) {
        if (conexion.interface()->isServiceRegistered(QStringLiteral("org.brunavelo.Brunavelo"))) {
            m.ms = t.nsecsElapsed() / 1e6;
            break;
        }
        QThread::msleep(2);
    }
    m.mb = memoriaMb(QStringLiteral("/proc/%1/status").arg(p.processId()), "VmHWM");
    if (m.ms < 0)
        m.ms = t.nsecsElapsed() / 1e6;
    p.terminate();
    if (!p.waitForFinished(20000)) {
        p.kill();
        p.waitForFinished(5000);
    }
    QDBusConnection::disconnectFromBus(conexion.name());
    return m;
}

void linea(const char *figura, double v, const char *unidad, const char *base, double b)
{
    std::printf("%s: %.1f %s | baseline %s: %.1f %s | ratio %.2f\n", figura, v, unidad, base, b, unidad,
                b > 0 ? v / b : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program beside its own characters folder, on the build's file system.
    const QString exe = QStringLiteral(BRUNAVELO);
    QTemporaryDir carpeta(QFileInfo(exe).absolutePath() + QStringLiteral("/bench-personaje-XXXXXX"));
    const QDir bin(carpeta.path());
    for (const QFileInfo &f : QDir(QFileInfo(exe).absolutePath()).entryInfoList({QStringLiteral("brunavelo"),
                                                                                 QStringLiteral("*.so")},
                                                                                QDir::Files))
        if (!enlaza(f.absoluteFilePath(), bin.filePath(f.fileName()))) {
            std::fprintf(stderr, "cannot place %s\n", qPrintable(f.fileName()));
            return 1;
        }
    bin.mkpath(QStringLiteral("characters"));
    for (const QString &n : {QStringLiteral("Merlin.acs"), QStringLiteral("Chispa.acs")})
        enlaza(QStringLiteral(PERSONAJES "/") + n, bin.filePath(QStringLiteral("characters/") + n));

    QJsonObject m = merlin();
    if (m.isEmpty()) {
        std::fprintf(stderr, "no shipped character\n");
        return 1;
    }
    // 200,000 stops in the defs (2.4 MB), used by no drawing...
    QJsonObject sinusar = m;
    sinusar.insert(QStringLiteral("defs"), m.value(QStringLiteral("defs")).toString().replace(
                                               QStringLiteral("</defs>"), paradas(200000) + QStringLiteral("</defs>")));
    escribe(bin.filePath(QStringLiteral("characters/Paradas.acs")), QJsonDocument(sinusar).toJson(QJsonDocument::Compact));
    // ...and by the body.
    QJsonObject usadas = sinusar;
    QJsonArray partes = m.value(QStringLiteral("parts")).toArray();
    QJsonObject cuerpo = partes[0].toObject();
    cuerpo.insert(QStringLiteral("svg"), cuerpo.value(QStringLiteral("svg")).toString()
                                            + QStringLiteral("<rect width='1' height='1' fill='url(#mucho)'/>"));
    partes.replace(0, cuerpo);
    usadas.insert(QStringLiteral("parts"), partes);
    escribe(bin.filePath(QStringLiteral("characters/Usadas.acs")), QJsonDocument(usadas).toJson(QJsonDocument::Compact));
    // A million key frames, written as text (a JSON document that large
    // would take this program gigabytes too).
    QJsonObject sinanimaciones = m;
    sinanimaciones.remove(QStringLiteral("animations"));
    QByteArray animaciones = QJsonDocument(m.value(QStringLiteral("animations")).toArray()).toJson(QJsonDocument::Compact);
    animaciones.chop(1);  // its "]"
    QByteArray larga = ",{\"name\":\"Larga\",\"frames\":[";
    const QByteArray paso = "{\"ms\":40,\"pose\":{\"body\":{\"rot\":1.5,\"x\":2}}},";
    larga.reserve(paso.size() * 1000000 + 64);
    for (int i = 0; i < 1000000; ++i)
        larga += paso;
    larga.chop(1);
    larga += "]}]";
    const QByteArray resto = QJsonDocument(sinanimaciones).toJson(QJsonDocument::Compact).mid(1);  // after its "{"
    escribe(bin.filePath(QStringLiteral("characters/Fotogramas.acs")),
            "{\"animations\":" + animaciones + larga + "," + resto);

    QProcess dbus;
    dbus.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                               QStringLiteral("--print-address=1")});
    QByteArray direccion;
    while (!direccion.contains('\n') && dbus.waitForReadyRead(10000))
        direccion += dbus.readAllStandardOutput();
    const QString bus = QString::fromUtf8(direccion).trimmed();
    if (bus.isEmpty()) {
        std::fprintf(stderr, "no private session bus (dbus-daemon)\n");
        return 1;
    }

    const QString programa = bin.filePath(QStringLiteral("brunavelo"));
    const QStringList casos{QStringLiteral("Merlin"), QStringLiteral("Paradas"), QStringLiteral("Usadas"),
                            QStringLiteral("Fotogramas")};
    QHash<QString, std::vector<double>> ms, mb;
    arranca(programa, bus, QStringLiteral("Merlin"));  // the disk's caches warm
    for (int i = 0; i < kVeces; ++i)
        for (const QString &c : casos) {
            const Medida r = arranca(programa, bus, c);
            ms[c].push_back(r.ms);
            mb[c].push_back(r.mb);
        }
    dbus.terminate();
    dbus.waitForFinished(5000);

    const double base = mediana(ms[QStringLiteral("Merlin")]), basemb = mediana(mb[QStringLiteral("Merlin")]);
    const char *usual = "start-up with the usual character";
    linea("start-up, a character whose defs hold 200,000 gradient stops no drawing uses",
          mediana(ms[QStringLiteral("Paradas")]), "ms", usual, base);
    linea("start-up, a character whose body uses 200,000 gradient stops (refused, the usual one shown)",
          mediana(ms[QStringLiteral("Usadas")]), "ms", usual, base);
    linea("start-up, a character of a million key frames, 40 MB (refused, the usual one shown)",
          mediana(ms[QStringLiteral("Fotogramas")]), "ms", usual, base);
    linea("peak memory of that start-up", mediana(mb[QStringLiteral("Fotogramas")]), "MB", usual, basemb);
    linea("peak memory of the start-up with 200,000 gradient stops no drawing uses",
          mediana(mb[QStringLiteral("Paradas")]), "MB", usual, basemb);
    return 0;
}
