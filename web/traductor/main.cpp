// brunavelo-traductor: the translation service, on the loopback interface by
// default. The program starts one when a translation is first asked for; a
// household can also run one for several machines (--address 0.0.0.0).
#include "web/traductor/servicio.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

// Room for many clients: the soft limit on open files raised to the hard one.
// The connection cap stays below it, with room for pages being fetched and
// the pipelines' own pipes.
int maximoconexiones()
{
    // When the limit cannot be read, a fixed cap of 256 connections is used and nothing is raised.
    rlimit l{};
    if (::getrlimit(RLIMIT_NOFILE, &l) != 0)
        return 256;
    // The soft limit is raised only when it is below the hard one. The request is capped at 65536,
    // so an unlimited hard limit is never asked for. If setrlimit fails, the old soft limit stays
    // in use.
    if (l.rlim_cur < l.rlim_max) {
        rlimit mas = l;
        mas.rlim_cur = std::min<rlim_t>(l.rlim_max, 65536);
        if (::setrlimit(RLIMIT_NOFILE, &mas) == 0)
            l = mas;
    }
    // Half the descriptors, less 64, go to connections, kept between 32 and 4096. For example, a
    // soft limit of 1024 gives 1024/2 - 64 = 448; 65536 gives 32704, clamped to 4096; 100 gives
    // -14, raised to 32.
    const long disponibles = long(std::min<rlim_t>(l.rlim_cur, 65536));
    return int(std::clamp<long>(disponibles / 2 - 64, 32, 4096));
}

// Each repeated option value may itself hold several comma-separated items: "--allow a,b --allow
// c" gives a, b, c. Each piece is trimmed after the split, and empty pieces between commas are
// dropped.
QStringList lista(const QStringList &valores)
{
    QStringList l;
    for (const QString &v : valores)
        for (const QString &p : v.split(QLatin1Char(','), Qt::SkipEmptyParts))
            l.append(p.trimmed());
    return l;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("brunavelo-traductor"));
    QCommandLineParser opciones;
    opciones.setApplicationDescription(QStringLiteral("Servicio de traducción de Brunavelo (Apertium)"));
    opciones.addHelpOption();
    const QCommandLineOption puerto(QStringLiteral("port"), QStringLiteral("Puerto (0: uno libre)."),
                                    QStringLiteral("N"), QStringLiteral("0"));
    const QCommandLineOption direccion(QStringLiteral("address"),
                                       QStringLiteral("Dirección donde escuchar (por omisión 127.0.0.1)."),
                                       QStringLiteral("A"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption modos(QStringLiteral("modes"), QStringLiteral("Carpeta de modos de Apertium."),
                                   QStringLiteral("DIR"), QStringLiteral("/usr/share/apertium/modes"));
    const QCommandLineOption ocioso(QStringLiteral("idle"),
                                    QStringLiteral("Segundos sin uso tras los que se cierra un par (0: nunca)."),
                                    QStringLiteral("S"), QStringLiteral("600"));
    const QCommandLineOption hijo(QStringLiteral("child"),
                                  QStringLiteral("Termina cuando se cierra la entrada estándar."));
    const QCommandLineOption permitir(
        QStringLiteral("allow"),
        QStringLiteral("Traduce también páginas de este ordenador o de la red de casa (HOST o HOST:PUERTO; "
                       "se puede repetir). Sin ella solo se traen páginas de direcciones públicas."),
        QStringLiteral("HOST"));
    const QCommandLineOption nombre(
        QStringLiteral("name"),
        QStringLiteral("Otro nombre por el que los clientes llaman a este servicio (se puede repetir)."),
        QStringLiteral("NOMBRE"));
    const QCommandLineOption esperapagina(QStringLiteral("page-timeout"),
                                          QStringLiteral("Segundos que puede tardar en llegar una página entera."),
                                          QStringLiteral("S"), QStringLiteral("20"));
    opciones.addOptions({puerto, direccion, modos, ocioso, hijo, permitir, nombre, esperapagina});
    opciones.process(app);

    // Each number must parse as well as be in range: the port at most 65535, idle seconds not
    // negative, page timeout 1 to 600 seconds. An address that does not parse gives a null
    // QHostAddress. Bad options exit with 2, a failed listen with 1.
    bool ok = false;
    const uint n = opciones.value(puerto).toUInt(&ok);
    const QHostAddress donde(opciones.value(direccion));
    bool okocio = false;
    const int segundos = opciones.value(ocioso).toInt(&okocio);
    bool okpagina = false;
    const int segundospagina = opciones.value(esperapagina).toInt(&okpagina);
    if (!ok || n > 65535 || donde.isNull() || !okocio || segundos < 0 || !okpagina || segundospagina <= 0
        || segundospagina > 600) {
        std::fprintf(stderr, "brunavelo-traductor: puerto, dirección o tiempo no válidos\n");
        return 2;
    }
    // The engine is declared before the service, so it is destroyed after it; the service keeps
    // only a pointer to it.
    apertium::Motor motor(opciones.value(modos));
    motor.ponerocioso(segundos);
    servicio::Servicio servicio(&motor);
    // The connection cap is set before listening, so it holds from the first client on.
    servicio.servidor()->ponermaximoconexiones(maximoconexiones());
    servicio.ponerpermitidos(lista(opciones.values(permitir)));
    servicio.ponernombres(lista(opciones.values(nombre)));
    // The page timeout goes in as milliseconds, and pages are cut at 1 MiB.
    servicio.ponerlimitepagina(segundospagina * 1000, 1024 * 1024);
    if (servicio.escucha(donde, quint16(n)) == 0) {
        std::fprintf(stderr, "brunavelo-traductor: no puedo escuchar en %s:%u\n",
                     qPrintable(donde.toString()), n);
        return 1;
    }
    // The first line says where the service answers.
    std::printf("%s\n", servicio.base().toString().toUtf8().constData());
    // When stdout is a pipe it is fully buffered. Without the flush, a parent waiting for the
    // address line would wait until exit.
    std::fflush(stdout);

    if (opciones.isSet(hijo)) {
        // The program that started us keeps our standard input open while it runs.
        auto *vigia = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        // Each read drains what is waiting, so the notifier does not fire again for the same
        // bytes; whatever was read is discarded.
        QObject::connect(vigia, &QSocketNotifier::activated, &app, [vigia] {
            char b[256];
            const ssize_t leidos = ::read(STDIN_FILENO, b, sizeof b);
            // A read of 0 (end of file) or an error means the parent has closed our input. The
            // notifier is disabled so it does not keep firing while the loop winds down.
            if (leidos <= 0) {
                vigia->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }
    return app.exec();
}
