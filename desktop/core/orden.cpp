#include "desktop/core/orden.h"

#include "desktop/core/nombres.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// Every option the program takes, Qt's own included.
QList<QCommandLineOption> listaopciones()
{
    QList<QCommandLineOption> l{
        {{QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Muestra esta ayuda.")},
        {{QStringLiteral("v"), QStringLiteral("version")}, QStringLiteral("Muestra la versión.")},
        {{QStringLiteral("m"), QStringLiteral("mostrar")}, QStringLiteral("Muestra la ventana principal.")},
        {{QStringLiteral("d"), QStringLiteral("decir")}, QStringLiteral("El personaje dice el texto."),
         QStringLiteral("texto")},
        {{QStringLiteral("t"), QStringLiteral("tarea")},
         QStringLiteral("Añade una tarea con este texto y la guarda, como el editor."), QStringLiteral("texto")},
        {QStringLiteral("fecha"), QStringLiteral("Fecha de la tarea: dd/mm/aa, hoy, mañana, pasado mañana o ayer (si no, hoy)."),
         QStringLiteral("dd/mm/aa")},
        {QStringLiteral("hora"), QStringLiteral("Hora de la tarea, hh:mm (si no, sin hora)."),
         QStringLiteral("hh:mm")},
        {QStringLiteral("avisar"), QStringLiteral("Avisa de la tarea a su hora.")},
        {QStringLiteral("periodicidad"),
         QStringLiteral("E eventual (si no se dice), D diaria, S semanal, M mensual, A anual."),
         QStringLiteral("letra")},
        {QStringLiteral("tareas"), QStringLiteral("Escribe las tareas de ese día (dd/mm/aa, hoy, mañana…), una por línea."),
         QStringLiteral("día")},
        {QStringLiteral("correo"), QStringLiteral("Mira si hay correo en todas las cuentas.")},
        {QStringLiteral("sincronizar"),
         QStringLiteral("Sincroniza las tareas con el servidor de calendario y dice cómo ha ido.")},
    };
    // Qt's own, read by the application object; the session manager restarts
    // a program with -session.
    for (const char *o : {"session", "display", "platform", "platformpluginpath", "platformtheme", "plugin",
                          "style", "stylesheet", "qwindowgeometry", "qwindowtitle", "qwindowicon", "name"}) {
        QCommandLineOption op(QLatin1String(o), QString(), QStringLiteral("valor"));
        op.setFlags(QCommandLineOption::HiddenFromHelp);
        l.append(op);
    }
    for (const char *o : {"reverse", "nograb", "dograb", "sync"}) {
        QCommandLineOption op{QLatin1String(o), QString()};
        op.setFlags(QCommandLineOption::HiddenFromHelp);
        l.append(op);
    }
    return l;
}

void opciones(QCommandLineParser &p)
{
    p.setApplicationDescription(QStringLiteral(
        "Brunavelo, tu asistente personal: agenda con avisos, un personaje que habla, correo, "
        "navegador y traductor.\n"
        "Sin opciones arranca en la bandeja; si ya está en marcha, muestra su ventana.\n"
        "Con opciones, se las pide al Brunavelo que está en marcha (o al que arranca)."));
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    p.addOptions(listaopciones());
}

// The first option given more than once (by any of its names), as the
// help writes it ("--tarea"); empty when none is.
QString repetida(const QCommandLineParser &p)
{
    const QStringList vistas = p.optionNames();
    for (const QCommandLineOption &o : listaopciones()) {
        // By all its names: "-t A --tarea B" is the same option twice.
        qsizetype veces = 0;
        for (const QString &v : vistas)
            veces += o.names().contains(v) ? 1 : 0;
        if (veces > 1)
            return QStringLiteral("--") + o.names().last();
    }
    return {};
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
    // The parser keeps only the last of a repeated option: "--tarea A --tarea
    // B" would save B alone and say the task was saved.
    if (const QString r = repetida(p); !r.isEmpty()) {
        o.que = Orden::Error;
        o.error = QStringLiteral("%1 va una sola vez y aparece repetida").arg(r);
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
