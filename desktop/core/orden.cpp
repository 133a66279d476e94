/*
 * Turns a command line into an Orden, and gives the texts of --help and --version and the answer
 * of --entender. One parser is set up by opciones both for reading and for the help, so the two
 * always agree on the options. leerorden checks in a fixed order: parse errors, then repeated
 * options, then help and version, then --entender with its moment, then stray arguments and each
 * request's own rules. Only when every check passes does it return an Orden with the requests set.
 * cumplirentender builds the moment taken as now and hands the sentence to entender.
 */
#include "desktop/core/orden.h"

#include "desktop/core/nombres.h"
#include "agenda/core/entender.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace {

// Every option the program takes, Qt's own included.
QList<QCommandLineOption> listaopciones()
{
    // Built anew on each call; repetida walks this same list, so an option added here is also
    // checked for repeats.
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
        {QStringLiteral("nueva"),
         QStringLiteral("Añade la tarea que dice la frase («mañana a las diez llamar a Ana, avísame 15 minutos "
                        "antes») y escribe lo que ha entendido."),
         QStringLiteral("frase")},
        {QStringLiteral("entender"),
         QStringLiteral("Escribe lo que entiende de la frase, sin añadir nada: texto, fecha, hora, minutos antes y "
                        "repetición, separados por tabuladores."),
         QStringLiteral("frase")},
        {QStringLiteral("fecha-de-hoy"), QStringLiteral("Con --entender: toma ese día por hoy (a las 0:00, salvo --hora-de-ahora)."),
         QStringLiteral("dd/mm/aaaa")},
        {QStringLiteral("hora-de-ahora"), QStringLiteral("Con --entender: toma esa hora por la de ahora."),
         QStringLiteral("hh:mm")},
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
        // Qt's options are declared with a value, so "-style fusion" takes "fusion" as its value
        // instead of leaving it as a stray argument that leerorden would refuse.
        QCommandLineOption op(QLatin1String(o), QString(), QStringLiteral("valor"));
        op.setFlags(QCommandLineOption::HiddenFromHelp);
        l.append(op);
    }
    // These take no value, so a word after them stays a positional argument.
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
    // A single dash before a word reads it as a long option, as Qt writes "-session" and
    // "-display"; one letter after a dash, as in "-t", is still the short name.
    p.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    // "brunavelo hola --mostrar" still reads --mostrar, and "hola" is then refused as an argument
    // of more.
    p.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsOptions);
    p.addOptions(listaopciones());
}

// The first option given more than once (by any of its names), as the
// help writes it ("--tarea"); empty when none is.
QString repetida(const QCommandLineParser &p)
{
    // The parser lists one name for each time an option appears, as it was typed, so a repeat
    // shows up here twice.
    const QStringList vistas = p.optionNames();
    for (const QCommandLineOption &o : listaopciones()) {
        // By all its names: "-t A --tarea B" is the same option twice.
        qsizetype veces = 0;
        for (const QString &v : vistas)
            veces += o.names().contains(v) ? 1 : 0;
        // The long name is listed last: {"t", "tarea"} gives "--tarea"; an option with one name
        // gives that one.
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
    // Fails on an unknown option or one missing its value; the parser's own text is kept as the
    // reason.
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
    // The moment taken as now, for --entender (scripts, tests): the running
    // program understands --nueva with its own clock.
    const QString fechadehoy = QStringLiteral("fecha-de-hoy"), horadeahora = QStringLiteral("hora-de-ahora");
    // For "--entender X --fecha-de-hoy 15/10/2025", momento is 1 and the parser lists 2 names,
    // which matches 1 + momento.
    const int momento = (p.isSet(fechadehoy) ? 1 : 0) + (p.isSet(horadeahora) ? 1 : 0);
    if (p.isSet(QStringLiteral("entender"))) {
        // Set before the checks so that every early return below is an error; only a sentence that
        // passes them becomes Entender.
        o.que = Orden::Error;
        if (p.optionNames().size() != 1 + momento || !p.positionalArguments().isEmpty()) {
            o.error = QStringLiteral("--entender va solo (con --fecha-de-hoy y --hora-de-ahora, si hacen falta)");
            return o;
        }
        // Each part given must be one.
        const auto mal = [&p, &o](const QString &opcion, const char *forma) {
            o.error = QStringLiteral("--%1 no válida: «%2» (se escribe %3)")
                          .arg(opcion, p.value(opcion).trimmed(), QLatin1String(forma));
            return o;
        };
        // "d/M/yyyy" takes "5/3/2026" or "05/03/2026", but not a two-digit year.
        if (p.isSet(fechadehoy)
            && !(o.fechadehoy = QDate::fromString(p.value(fechadehoy).trimmed(), QStringLiteral("d/M/yyyy"))).isValid())
            return mal(fechadehoy, "dd/mm/aaaa");
        // "H:mm" takes "9:05" or "09:05"; minutes must have two digits.
        if (p.isSet(horadeahora)
            && !(o.horadeahora = QTime::fromString(p.value(horadeahora).trimmed(), QStringLiteral("H:mm"))).isValid())
            return mal(horadeahora, "hh:mm");
        o.que = Orden::Entender;
        o.entender = p.value(QStringLiteral("entender"));
        return o;
    }
    // Reached only without --entender, so either moment option on its own is refused.
    if (momento) {
        o.que = Orden::Error;
        o.error = QStringLiteral("--fecha-de-hoy y --hora-de-ahora van con --entender (el programa en marcha "
                                 "entiende --nueva con su propio reloj)");
        return o;
    }
    if (!p.positionalArguments().isEmpty()) {
        o.que = Orden::Error;
        o.error = QStringLiteral("Argumento de más: «%1» (los textos con espacios van entre comillas)")
                      .arg(p.positionalArguments().first());
        return o;
    }
    // --mostrar may come with any other request; each one is kept and none replaces another.
    o.mostrar = p.isSet(QStringLiteral("mostrar"));
    if (p.isSet(QStringLiteral("decir"))) {
        o.decir = p.value(QStringLiteral("decir"));
        // An empty decir means nothing to say in Orden, so "--decir ''" would otherwise be dropped
        // without a word.
        if (o.decir.isEmpty()) {
            o.que = Orden::Error;
            o.error = QStringLiteral("--decir necesita un texto");
            return o;
        }
    }
    // Without --tarea these details have no task to go to, and are refused below rather than
    // ignored.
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
        // Options left out give empty strings here; --avisar alone is a flag.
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
    if (p.isSet(QStringLiteral("nueva"))) {
        const QString frase = p.value(QStringLiteral("nueva"));
        // Told here, before the running program is asked for anything.
        if (frase.trimmed().isEmpty() || frase.size() > kMaxFrase) {
            o.que = Orden::Error;
            o.error = frase.trimmed().isEmpty()
                          ? QStringLiteral("--nueva necesita una frase")
                          : QStringLiteral("--nueva: la frase pasa de %1 caracteres").arg(kMaxFrase);
            return o;
        }
        o.nueva = frase;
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
    t += QStringLiteral("\nEjemplos:\n  brunavelo --tarea \"Llamar a Ana\" --fecha 05/03/26 --hora 20:30 "
                        "--avisar --periodicidad S\n"
                        "  brunavelo --nueva \"el viernes a las 17:30 dentista, avísame 15 minutos antes\"\n"
                        "  brunavelo --entender \"todos los lunes a las 9 reunión\" --fecha-de-hoy 15/10/2025 "
                        "--hora-de-ahora 10:00\n");
    return t;
}

QString textoversion()
{
    return QStringLiteral("brunavelo %1\n").arg(QLatin1String(kVersionPrograma));
}

int cumplirentender(const Orden &orden, const QDateTime &reloj, QString &salida)
{
    // With --fecha-de-hoy 15/10/2025 alone, now is 15/10/2025 at 0:00; with --hora-de-ahora 10:00
    // alone, it is reloj's date at 10:00; with neither, it is reloj itself.
    const QDateTime ahora(orden.fechadehoy.isValid() ? orden.fechadehoy : reloj.date(),
                          orden.horadeahora.isValid() ? orden.horadeahora
                                                      : (orden.fechadehoy.isValid() ? QTime(0, 0) : reloj.time()));
    const Entendido e = entender(orden.entender, ahora);
    // A sentence not understood yields entender's question as the output, with exit code 1.
    if (!e.entendida()) {
        salida = e.pregunta;
        return 1;
    }
    salida = lineaentendida(e);
    return 0;
}
