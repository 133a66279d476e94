#include "desktop/core/orden.h"

#include "desktop/core/nombres.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

void opciones(QCommandLineParser &p)
{
    p.setApplicationDescription(QStringLiteral(
        "Brunavelo, tu asistente personal: agenda con avisos, un personaje que habla, correo, "
        "navegador y traductor.\n"
        "Sin opciones arranca en la bandeja; si ya está en marcha, muestra su ventana.\n"
        "Con opciones, se las pide al Brunavelo que está en marcha (o al que arranca)."));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    p.addOption({{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda.")});
    p.addOption({{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Muestra la versión.")});
    p.addOption({{QStringLiteral("m"), QStringLiteral("mostrar")}, QStringLiteral("Muestra la ventana principal.")});
    p.addOption({{QStringLiteral("d"), QStringLiteral("decir")},
                 QStringLiteral("El personaje dice el texto."), QStringLiteral("texto")});
    p.addOption({{QStringLiteral("t"), QStringLiteral("tarea")},
                 QStringLiteral("Añade una tarea con este texto y la guarda, como el editor."),
                 QStringLiteral("texto")});
    p.addOption({QStringLiteral("fecha"), QStringLiteral("Fecha de la tarea: dd/mm/aa, hoy, mañana, pasado mañana o ayer (si no, hoy)."),
                 QStringLiteral("dd/mm/aa")});
    p.addOption({QStringLiteral("hora"), QStringLiteral("Hora de la tarea, hh:mm (si no, sin hora)."),
                 QStringLiteral("hh:mm")});
    p.addOption({QStringLiteral("avisar"), QStringLiteral("Avisa de la tarea a su hora.")});
    p.addOption({QStringLiteral("periodicidad"),
                 QStringLiteral("E eventual (si no se dice), D diaria, S semanal, M mensual, A anual."),
                 QStringLiteral("letra")});
    p.addOption({QStringLiteral("tareas"),
                 QStringLiteral("Escribe las tareas de ese día (dd/mm/aa, hoy, mañana…), una por línea."),
                 QStringLiteral("día")});
    p.addOption({QStringLiteral("correo"), QStringLiteral("Mira si hay correo en todas las cuentas.")});
    p.addOption({QStringLiteral("sincronizar"),
                 QStringLiteral("Sincroniza las tareas con el servidor de calendario y dice cómo ha ido.")});
    // Qt's own, read by the application object; the session manager restarts
    // a program with -session.
    for (const char *o : {"session", "display", "platform", "platformpluginpath", "platformtheme", "plugin",
                          "style", "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "name"}) {
        QCommandLineOption op(QLatin1String(o), QString(), QStringLiteral("valor"));
        op.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(op);
    }
    for (const char *o : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption op{QLatin1String(o), QString()};
        op.setFlags(QCommandLineOption::HiddenFromHelp);
        p.addOption(op);
    }
}

} // namespace

Orden leerorden(const QStringList &argumentos)
{
    QCommandLineParser p;
    opciones(p);
    Orden o;
    if (!p.parse(argumentos)) {
        o.que = Orden::Error;
        o.error = p.errorText();
        return o;
    }
    if (p.isSet(QStringLiteral("help"))) {
        o.que = Orden::Ayuda;
        return o;
    }
    if (p.isSet(QStringLiteral("version"))) {
        o.que = Orden::Version;
        return o;
    }
    if (!p.positionalArguments().isEmpty()) {
        o.que = Orden::Error;
        o.error = QStringLiteral("Argumento de más: «%1» (los textos con espacios van entre comillas)")
                      .arg(p.positionalArguments().first());
        return o;
    }
    o.mostrar = p.isSet(QStringLiteral("mostrar"));
    if (p.isSet(QStringLiteral("decir"))) {
        o.decir = p.value(QStringLiteral("decir"));
        if (o.decir.isEmpty()) {
            o.que = Orden::Error;
            o.error = QStringLiteral("--decir necesita un texto");
            return o;
        }
    }
    const bool detalles = p.isSet(QStringLiteral("fecha")) || p.isSet(QStringLiteral("hora"))
                          || p.isSet(QStringLiteral("avisar")) || p.isSet(QStringLiteral("periodicidad"));
    if (p.isSet(QStringLiteral("tarea"))) {
        TareaPedida t;
        t.tarea = p.value(QStringLiteral("tarea"));
        // Told here, before the running program is asked for anything.
        if (const QString largo = textotareademasiado(t.tarea); !largo.isEmpty()) {
            o.que = Orden::Error;
            o.error = QStringLiteral("--tarea: ") + largo;
            return o;
        }
        t.fecha = p.value(QStringLiteral("fecha"));
        t.hora = p.value(QStringLiteral("hora"));
        t.avisar = p.isSet(QStringLiteral("avisar"));
        t.periodicidad = p.value(QStringLiteral("periodicidad"));
        o.tarea = t;
    } else if (detalles) {
        o.que = Orden::Error;
        o.error = QStringLiteral("--fecha, --hora, --avisar y --periodicidad van con --tarea");
        return o;
    }
    if (p.isSet(QStringLiteral("tareas"))) {
        // The day as typed: the program reads it as D-Bus callers' days are read (fechapedida).
        o.tareasdia = p.value(QStringLiteral("tareas")).trimmed();
    }
    o.correo = p.isSet(QStringLiteral("correo"));
    o.sincronizar = p.isSet(QStringLiteral("sincronizar"));
    return o;
}

QString textoayuda()
{
    QCommandLineParser p;
    opciones(p);
    QString t = p.helpText();
    // Without an application object the parser knows no program name; its
    // two headings are in English.
    t.replace(QRegularExpression(QStringLiteral("^Usage: \\S+ \\[options\\]")),
              QStringLiteral("Uso: brunavelo [opciones]"));
    t.replace(QStringLiteral("Options:"), QStringLiteral("Opciones:"));
    t += QStringLiteral("\nEjemplo:\n  brunavelo --tarea \"Llamar a Ana\" --fecha 05/03/26 --hora 20:30 "
                        "--avisar --periodicidad S\n");
    return t;
}

QString textoversion()
{
    return QStringLiteral("brunavelo %1\n").arg(QLatin1String(kVersionPrograma));
}
