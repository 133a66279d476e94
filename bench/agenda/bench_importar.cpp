// The calendar import on files built to cost: a 32 MB file of 20,000 events,
// events in a zone of 298 yearly rules from 1601, and 2,000 events among 20
// zones; each beside its floor measured in the same run. Each figure is
// taken in a process of its own (its peak memory is its own).
// Prints: FIGURE: VALUE UNIT | baseline NAME: VALUE UNIT | ratio R
#include "agenda/ical/icalendario.h"
#include "bench/memoria.h"
#include "tests/support/zonaanual.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <clocale>
#include <cstdio>

namespace {

// n events; each names one of zonas zones of partes parts (none when 0),
// with a description of relleno bytes.
QByteArray fichero(int n, int zonas, int partes, int relleno)
{
    QByteArray b = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Banco//ES\r\n";
    for (int z = 0; z < zonas; ++z)
        b += zonaanual("Z" + QByteArray::number(z), partes);
    const QByteArray descripcion = "DESCRIPTION:" + QByteArray(relleno, 'x') + "\r\n";
    for (int i = 0; i < n; ++i) {
        b += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "@banco\r\nDTSTAMP:20261201T000000Z\r\nSUMMARY:Evento "
             + QByteArray::number(i) + "\r\nDTSTART";
        if (zonas)
            b += ";TZID=Z" + QByteArray::number(i % zonas);
        b += ":20270101T090000\r\nDURATION:PT1H\r\n" + (relleno ? descripcion : QByteArray())
             + "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:Aviso\r\nTRIGGER:-PT15M\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    }
    return b + "END:VCALENDAR\r\n";
}

QByteArray prueba(const QString &caso)
{
    if (caso == QLatin1String("grande"))
        return fichero(20000, 0, 0, 1400);
    if (caso == QLatin1String("bomba"))
        return fichero(200, 1, 298, 0);
    if (caso == QLatin1String("bomba-base"))
        return fichero(200, 1, 2, 0);
    if (caso == QLatin1String("zonas"))
        return fichero(2000, 20, 2, 0);
    return fichero(2000, 0, 0, 0);  // "zonas-base"
}

// In a process of its own: the import of caso (or only its bytes, with
// solobytes), its time in ms and the peak memory it added in MB.
int medir(const QString &caso, bool solobytes)
{
    const double antes = rssMb();
    QElapsedTimer t;
    t.start();
    QByteArray bytes = prueba(caso);
    const qint64 hecho = t.nsecsElapsed();
    double ms = hecho / 1e6;
    if (!solobytes) {
        Importacion im;
        t.restart();
        if (!importarics(bytes, 2026, im))
            std::fprintf(stderr, "%s: %s\n", qPrintable(caso), qPrintable(im.error));
        ms = t.nsecsElapsed() / 1e6;
    }
    std::printf("%.2f %.1f\n", ms, memoriaMb(QStringLiteral("/proc/self/status"), "VmHWM") - antes);
    return 0;
}

void figura(const QString &nombre, const QString &caso, const QString &base, const QString &casobase,
            bool memoria)
{
    auto hijo = [](const QStringList &args) {
        QProcess p;
        p.start(QCoreApplication::applicationFilePath(), args);
        p.waitForFinished(-1);
        const QList<QByteArray> v = p.readAllStandardOutput().trimmed().split(' ');
        return v.size() == 2 ? std::make_pair(v[0].toDouble(), v[1].toDouble()) : std::make_pair(0.0, 0.0);
    };
    const auto [ms, mb] = hijo({caso});
    const auto [msb, mbb] = hijo(casobase == caso ? QStringList{caso, QStringLiteral("bytes")} : QStringList{casobase});
    std::printf("%s: %.2f ms | baseline %s: %.2f ms | ratio %.2f\n", qPrintable(nombre), ms, qPrintable(base), msb,
                msb > 0 ? ms / msb : 0.0);
    if (memoria)
        std::printf("%s, peak memory added: %.1f MB | baseline %s: %.1f MB | ratio %.2f\n", qPrintable(nombre), mb,
                    qPrintable(base), mbb, mbb > 0 ? mb / mbb : 0.0);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The figures pass from child to parent with a decimal point whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty())
        return medir(args[0], args.size() > 1);
    figura(QStringLiteral("import of 20,000 events (32 MB)"), QStringLiteral("grande"),
           QStringLiteral("the same file made in memory"), QStringLiteral("grande"), true);
    figura(QStringLiteral("import of 200 events in a zone of 298 yearly rules from 1601"), QStringLiteral("bomba"),
           QStringLiteral("the same in a zone of 2 rules from 1601"), QStringLiteral("bomba-base"), false);
    figura(QStringLiteral("import of 2,000 events among 20 zones"), QStringLiteral("zonas"),
           QStringLiteral("the same without zones"), QStringLiteral("zonas-base"), false);
    return 0;
}
