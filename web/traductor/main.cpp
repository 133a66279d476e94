// brunavelo-traductor: the translation service, on the loopback interface by
// default. The program starts one when a translation is first asked for; a
// household can also run one for several machines (--address 0.0.0.0).
#include "web/traductor/servicio.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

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
    opciones.addOptions({puerto, direccion, modos, ocioso, hijo});
    opciones.process(app);

    bool ok = false;
    const uint n = opciones.value(puerto).toUInt(&ok);
    const QHostAddress donde(opciones.value(direccion));
    bool okocio = false;
    const int segundos = opciones.value(ocioso).toInt(&okocio);
    if (!ok || n > 65535 || donde.isNull() || !okocio || segundos < 0) {
        std::fprintf(stderr, "brunavelo-traductor: puerto, dirección o tiempo no válidos\n");
        return 2;
    }
    apertium::Motor motor(opciones.value(modos));
    motor.setOcioso(segundos);
    servicio::Servicio servicio(&motor);
    if (servicio.escucha(donde, quint16(n)) == 0) {
        std::fprintf(stderr, "brunavelo-traductor: no puedo escuchar en %s:%u\n",
                     qPrintable(donde.toString()), n);
        return 1;
    }
    // The first line says where the service answers.
    std::printf("%s\n", servicio.base().toString().toUtf8().constData());
    std::fflush(stdout);

    if (opciones.isSet(hijo)) {
        // The program that started us keeps our standard input open while it runs.
        auto *vigia = new QSocketNotifier(STDIN_FILENO, QSocketNotifier::Read, &app);
        QObject::connect(vigia, &QSocketNotifier::activated, &app, [vigia] {
            char b[256];
            const ssize_t leidos = ::read(STDIN_FILENO, b, sizeof b);
            if (leidos <= 0) {
                vigia->setEnabled(false);
                QCoreApplication::quit();
            }
        });
    }
    return app.exec();
}
