// The desktop's rules without a window: the command line, the checking of a
// task handed in from outside, the autostart entry and the instance lock.
#include "agenda/core/entender.h"
#include "desktop/core/arranque.h"
#include "desktop/core/cumplir.h"
#include "desktop/core/instancia.h"
#include "desktop/core/orden.h"
#include "desktop/core/tareanueva.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSysInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

// Each slot with a matching _data slot is run by QtTest once per row added there, and reads that
// row's columns by name through QFETCH; the slots without one run once.
class TestOrdenes : public QObject {
    Q_OBJECT
private slots:
    void lineaDeOrdenes_data();
    void lineaDeOrdenes();
    void opcionRepetida_data();
    void opcionRepetida();
    void cumplir_data();
    void cumplir();
    void sincronizadoMasTarde_data();
    void sincronizadoMasTarde();
    void ayudaYVersion();
    void entender_data();
    void entender();
    void tareaValida_data();
    void tareaValida();
    void tareaRechazada_data();
    void tareaRechazada();
    void argumentoExec_data();
    void argumentoExec();
    void entradaArranque();
    void arranqueApagado_data();
    void arranqueApagado();
    void unaSolaInstancia();
    void candadoQueNoEsDeNadie_data();
    void candadoQueNoEsDeNadie();
    void candadoCarpeta();
};

namespace {
// A fixed day handed to tareavalida, so an empty date and words such as mañana or ayer resolve the
// same way whatever the clock says.
const QDate hoy(2026, 12, 15);

// Where the command line's requests go, recorded; each answers as told.
struct Grabador : Cumplidor {
    bool remoto = true;
    // Answers by action id; an action not listed gets an invalid QVariant, which the dispatcher
    // must print as nothing.
    QMap<QString, QVariant> respuestas;
    QMap<QString, QString> rechazos;  // the refusal's text, by id
    QString resumen;                  // how the sync ends; empty: it never does
    QStringList hechas;               // "id arg|arg"
    QStringList rechazadas;
    // Set only through oirsincronizado, so it is empty unless the dispatcher subscribed, or it
    // subscribed again with an empty function.
    std::function<void(const QString &)> fin;

    // Records before it throws, so a refused request still shows in hechas. The arguments go
    // through toString, so a bool comes out as "true" or "false". The trim keeps a request with no
    // arguments free of a trailing space, e.g. "mostrar" rather than "mostrar ".
    QVariant hacer(const Peticion &p) override
    {
        QStringList a;
        for (const QVariant &v : p.argumentos)
            a << v.toString();
        hechas << (p.accion + u' ' + a.join(u'|')).trimmed();
        // A thrown std::runtime_error is how a refusal reaches cumplirorden; its text becomes the
        // line written to the error sink.
        if (rechazos.contains(p.accion))
            throw std::runtime_error(rechazos.value(p.accion).toStdString());
        return respuestas.value(p.accion);
    }
    void oirsincronizado(std::function<void(const QString &)> f) override { fin = std::move(f); }
    // Fires the listener synchronously, inside the wait, so the summary arrives before the
    // dispatcher returns. With resumen empty nothing fires, which is the sync that never ends.
    // Returning false says nothing was waited for.
    bool esperarsincronizado() override
    {
        if (remoto && fin && !resumen.isEmpty())
            fin(resumen);
        return remoto;
    }
    // Keeps only the action name, compared in cumplir with the id part of the row's rechazo.
    void rechazada(const Peticion &p, const QString &) override { rechazadas << p.accion; }
    // Tied to remoto: with remoto true a start with no requests still yields "mostrar", with false
    // it yields nothing.
    bool mostrarsinpeticiones() const override { return remoto; }
};
}

// Rows give argv without the program name, the Orden::Que expected, and a summary that
// lineaDeOrdenes rebuilds from the parsed fields.
void TestOrdenes::lineaDeOrdenes_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("que");
    QTest::addColumn<QString>("resumen");  // what was asked, in a few words

    // leerorden takes an argv-style list whose first entry is the program, so every row gets one
    // prepended.
    auto fila = [](const char *name, QStringList a, Orden::Que q, const QString &r) {
        a.prepend(QStringLiteral("brunavelo"));
        QTest::newRow(name) << a << int(q) << r;
    };
    fila("nada", {}, Orden::Arrancar, "");
    fila("mostrar", {"--mostrar"}, Orden::Arrancar, "mostrar");
    fila("mostrar corto", {"-m"}, Orden::Arrancar, "mostrar");
    fila("decir", {"--decir", "Hola, ¿qué tal?"}, Orden::Arrancar, "decir=Hola, ¿qué tal?");
    // The task summary is text|fecha|hora|avisar mark|periodicidad; with only the text given the
    // other fields are empty and avisar is a space, hence "||| |".
    fila("tarea sola", {"--tarea", "Llamar a Ana"}, Orden::Arrancar, "tarea=Llamar a Ana||| |");
    fila("tarea completa",
         {"--tarea", "Pagar el gas", "--fecha", "05/03/26", "--hora", "20:30", "--avisar", "--periodicidad", "M"},
         Orden::Arrancar, "tarea=Pagar el gas|05/03/26|20:30|X|M");
    // Task options may come before --tarea and still belong to it.
    fila("opciones antes de la tarea", {"--hora", "08:00", "--tarea", "Pan"}, Orden::Arrancar, "tarea=Pan||08:00| |");
    // The day is trimmed: " hoy " is kept as "hoy".
    fila("tareas de hoy", {"--tareas", " hoy "}, Orden::Arrancar, "tareas=hoy");
    fila("tareas de un día", {"--tareas", "24/12/26"}, Orden::Arrancar, "tareas=24/12/26");
    fila("correo", {"--correo"}, Orden::Arrancar, "correo");
    fila("sincronizar", {"--sincronizar"}, Orden::Arrancar, "sincronizar");
    // The summary order is fixed by lineaDeOrdenes, not by argv, so --decir before --mostrar still
    // reads "mostrar decir=Hola".
    fila("varias", {"--decir", "Hola", "--mostrar"}, Orden::Arrancar, "mostrar decir=Hola");
    // Qt's own options reach Qt: the session manager restarts programs so.
    fila("sesión", {"-session", "1234abcd"}, Orden::Arrancar, "");
    fila("ayuda", {"--help"}, Orden::Ayuda, "");
    fila("ayuda corta", {"-h"}, Orden::Ayuda, "");
    fila("versión", {"--version"}, Orden::Version, "");
    fila("desconocida", {"--volar"}, Orden::Error, "");
    // --decir needs a non-empty value: a missing one and "" are both errors.
    fila("decir sin texto", {"--decir"}, Orden::Error, "");
    fila("decir vacío", {"--decir", ""}, Orden::Error, "");
    // Task options without --tarea are errors rather than being ignored.
    fila("fecha sin tarea", {"--fecha", "05/03/26"}, Orden::Error, "");
    fila("avisar sin tarea", {"--avisar"}, Orden::Error, "");
    // A positional argument left over after the options is an error.
    fila("texto suelto", {"--tarea", "Pan", "leche"}, Orden::Error, "");
    // Refused before the running program is asked: the agenda would refuse it.
    fila("tarea demasiado larga", {"--tarea", QString(kMaxTextoTarea + 1, QChar(u'é'))}, Orden::Error, "");
    fila("tarea del largo máximo", {"--tarea", QString(kMaxTextoTarea, QChar(u'é'))}, Orden::Arrancar,
         "tarea=" + QString(kMaxTextoTarea, QChar(u'é')) + "||| |");
    fila("nueva", {"--nueva", "mañana a las diez llamar a Ana"}, Orden::Arrancar, "nueva=mañana a las diez llamar a Ana");
    // A sentence made only of blanks counts as empty and is refused.
    fila("nueva vacía", {"--nueva", "  "}, Orden::Error, "");
    fila("nueva demasiado larga", {"--nueva", QString(kMaxFrase + 1, QChar(u'a'))}, Orden::Error, "");
    fila("entender", {"--entender", "mañana pan"}, Orden::Entender, "");
    // --fecha-de-hoy and --hora-de-ahora are accepted only alongside --entender, and must be a
    // real day and time (31/02 and 25:00 are refused below).
    fila("entender con el momento", {"--entender", "mañana pan", "--fecha-de-hoy", "15/10/2025", "--hora-de-ahora", "10:00"},
         Orden::Entender, "");
    // Understanding starts nothing and asks the running program nothing.
    fila("entender con otra cosa", {"--entender", "mañana pan", "--mostrar"}, Orden::Error, "");
    fila("entender y texto suelto", {"--entender", "mañana", "pan"}, Orden::Error, "");
    fila("el momento sin entender", {"--nueva", "mañana pan", "--fecha-de-hoy", "15/10/2025"}, Orden::Error, "");
    fila("fecha de hoy mala", {"--entender", "mañana pan", "--fecha-de-hoy", "31/02/2025"}, Orden::Error, "");
    fila("hora de ahora mala", {"--entender", "mañana pan", "--hora-de-ahora", "25:00"}, Orden::Error, "");
}

// Error rows only need a non-empty message. For the rest the summary is rebuilt field by field in
// a fixed order and compared as one string.
void TestOrdenes::lineaDeOrdenes()
{
    QFETCH(QStringList, args);
    QFETCH(int, que);
    QFETCH(QString, resumen);
    const Orden o = leerorden(args);
    QCOMPARE(int(o.que), que);
    if (o.que == Orden::Error) {
        QVERIFY(!o.error.isEmpty());
        return;
    }
    QStringList partes;
    if (o.mostrar)
        partes << QStringLiteral("mostrar");
    if (!o.decir.isEmpty())
        partes << QStringLiteral("decir=") + o.decir;
    // tarea, nueva and tareasdia are optional: each part is added only when the option was given.
    if (o.tarea)
        partes << QStringLiteral("tarea=%1|%2|%3|%4|%5")
                      .arg(o.tarea->tarea, o.tarea->fecha, o.tarea->hora,
                           o.tarea->avisar ? QStringLiteral("X") : QStringLiteral(" "), o.tarea->periodicidad);
    if (o.nueva)
        partes << QStringLiteral("nueva=") + *o.nueva;
    if (o.tareasdia)
        partes << QStringLiteral("tareas=") + *o.tareasdia;
    if (o.correo)
        partes << QStringLiteral("correo");
    if (o.sincronizar)
        partes << QStringLiteral("sincronizar");
    QCOMPARE(partes.join(QLatin1Char(' ')), resumen);
    // sinpeticiones must be true exactly when nothing was asked. That includes the Ayuda, Version
    // and Entender rows, whose summary is empty.
    QCOMPARE(o.sinpeticiones(), resumen.isEmpty());
}

void TestOrdenes::opcionRepetida_data()
{
    QTest::addColumn<QStringList>("args");
    // The error names the long form of the option even when the short form, the = form or Qt's
    // single-dash -session was repeated.
    QTest::addColumn<QString>("nombre");  // the option the error names
    QTest::newRow("dos tareas") << QStringList{"--tarea", "A", "--tarea", "B"} << "--tarea";
    // -t and --tarea are the same option, so using each once is already a repeat.
    QTest::newRow("corta y larga") << QStringList{"-t", "A", "--tarea", "B"} << "--tarea";
    QTest::newRow("la misma fecha dos veces")
        << QStringList{"--tarea", "A", "--fecha", "01/01/27", "--fecha", "01/01/27"} << "--fecha";
    QTest::newRow("con igual") << QStringList{"--decir=Hola", "--decir=Adiós"} << "--decir";
    QTest::newRow("sin valor") << QStringList{"--mostrar", "-m"} << "--mostrar";
    QTest::newRow("de Qt") << QStringList{"-session", "a", "-session", "b"} << "--session";
}

// Only the last of a repeated option used to count: "--tarea A --tarea B"
// saved B alone and said the task was saved.
void TestOrdenes::opcionRepetida()
{
    QFETCH(QStringList, args);
    QFETCH(QString, nombre);
    args.prepend(QStringLiteral("brunavelo"));
    // Every row must fail as a whole.
    const Orden o = leerorden(args);
    QCOMPARE(int(o.que), int(Orden::Error));
    QVERIFY2(o.error.contains(nombre), qPrintable(o.error));
    // Neither value of a repeated --tarea survives the error.
    QVERIFY(!o.tarea);
}

// Each row drives cumplirorden once. It gives the requests recorded, the lines written to stdout
// and stderr, and the return code.
void TestOrdenes::cumplir_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("remoto");       // handed to the running program, or done here
    QTest::addColumn<QString>("rechazo");   // "id:text" of a request refused
    QTest::addColumn<QString>("resumen");   // how a sync ends ("" never)
    QTest::addColumn<QStringList>("hechas");
    QTest::addColumn<QStringList>("salida");
    QTest::addColumn<QStringList>("errores");
    QTest::addColumn<int>("rc");

    // Every kind of request at once, in an order unlike the one they are sent in.
    const QStringList todo{"--sincronizar", "--mostrar", "--correo", "--tareas", "hoy", "--decir", "Hola", "--nueva",
                           "mañana leche", "--tarea", "Pan", "--fecha", "24/12/26", "--hora", "18:30", "--avisar",
                           "--periodicidad", "S"};
    // The order cumplirorden sends them in, whatever argv said: task, sentence, decir, day's
    // tasks, correo, sincronizar, and mostrar last. --avisar arrives as the bool true.
    const QStringList orden{"nuevatarea Pan|24/12/26|18:30|true|S", "nuevatareadicha mañana leche", "decir Hola",
                            "tareasdeldia hoy", "correo", "sincronizar", "mostrar"};
    // One line per answer, each ending in a newline. The task answer is worded around the day
    // returned, and the day's list gives one line per task. decir, correo, mostrar and the
    // "Sincronizando…" answer print nothing.
    const QStringList respuestas{"Tarea guardada para el 24/12/26\n", "Vale: mañana, leche\n", "Pan a las 18:30\n",
                                 "Otra\n"};

    // The same empty command line shows the window only when remoto is true, through
    // mostrarsinpeticiones.
    QTest::newRow("a plain start shows the running one") << QStringList{} << true << "" << "" << QStringList{"mostrar"}
                                                         << QStringList{} << QStringList{} << 0;
    QTest::newRow("a plain start stays in the tray") << QStringList{} << false << "" << "" << QStringList{}
                                                     << QStringList{} << QStringList{} << 0;
    // An explicit --mostrar is sent even when remoto is false.
    QTest::newRow("--mostrar") << QStringList{"-m"} << false << "" << "" << QStringList{"mostrar"} << QStringList{}
                               << QStringList{} << 0;
    // The sync summary comes last, after every answer, because it is written during
    // esperarsincronizado.
    QTest::newRow("everything, in one order") << todo << true << "" << "Sincronizado: 1 enviadas, 0 recibidas." << orden
                                              << respuestas + QStringList{"Sincronizado: 1 enviadas, 0 recibidas.\n"}
                                              << QStringList{} << 0;
    // Only the "hoy" day is given tasks in cumplir, so another day gets an invalid answer and
    // prints nothing.
    QTest::newRow("--tareas with no tasks prints nothing") << QStringList{"--tareas", "25/12/26"} << true << "" << ""
                                                           << QStringList{"tareasdeldia 25/12/26"} << QStringList{}
                                                           << QStringList{} << 0;
    // A refusal is told and the rest still done.
    QTest::newRow("a task refused") << QStringList{"--tarea", "Pan", "--fecha", "31/02/26", "--decir", "Hola"} << true
                                    << "nuevatarea:Fecha no válida: 31/02/26" << ""
                                    << QStringList{"nuevatarea Pan|31/02/26||false|", "decir Hola"} << QStringList{}
                                    << QStringList{"brunavelo: Fecha no válida: 31/02/26\n"} << 1;
    // With remoto false the same refusal gives the same output and code.
    QTest::newRow("a task refused here") << QStringList{"--tarea", "Pan", "--fecha", "31/02/26"} << false
                                         << "nuevatarea:Fecha no válida: 31/02/26" << ""
                                         << QStringList{"nuevatarea Pan|31/02/26||false|"} << QStringList{}
                                         << QStringList{"brunavelo: Fecha no válida: 31/02/26\n"} << 1;
    QTest::newRow("a sentence asked about") << QStringList{"--nueva", "ayer pan"} << true
                                            << "nuevatareadicha:Ayer ya ha pasado. ¿Qué día es?" << ""
                                            << QStringList{"nuevatareadicha ayer pan"} << QStringList{}
                                            << QStringList{"brunavelo: Ayer ya ha pasado. ¿Qué día es?\n"} << 1;
    QTest::newRow("a day that is none") << QStringList{"--tareas", "ayerno"} << true << "tareasdeldia:Fecha no válida: ayerno"
                                        << "" << QStringList{"tareasdeldia ayerno"} << QStringList{}
                                        << QStringList{"brunavelo: Fecha no válida: ayerno\n"} << 1;
    // A refusal's text is passed through unchanged, whatever it says.
    QTest::newRow("the running program away") << QStringList{"--correo"} << true
                                               << "correo:The name is not activatable" << "" << QStringList{"correo"}
                                               << QStringList{} << QStringList{"brunavelo: The name is not activatable\n"} << 1;
    // A failed sync ending goes to stderr with code 1. A successful one goes to stdout. fin
    // carries only the text, so the two are told apart by that text.
    QTest::newRow("a sync that fails") << QStringList{"--sincronizar"} << true << ""
                                       << "No se pudo sincronizar: el servidor no responde." << QStringList{"sincronizar"}
                                       << QStringList{}
                                       << QStringList{"brunavelo: No se pudo sincronizar: el servidor no responde.\n"} << 1;
    // No summary ever comes, so once the wait returns the dispatcher reports that the sync did not
    // end.
    QTest::newRow("a sync that never ends") << QStringList{"--sincronizar"} << true << "" << "" << QStringList{"sincronizar"}
                                            << QStringList{} << QStringList{"brunavelo: la sincronización no terminó\n"} << 1;
    // A sync refused when asked is a plain refusal; nothing is waited for and, as checked below,
    // no listener is left.
    QTest::newRow("a sync that cannot start") << QStringList{"--sincronizar"} << true
                                              << "sincronizar:No hay servidor de calendario configurado." << ""
                                              << QStringList{"sincronizar"} << QStringList{}
                                              << QStringList{"brunavelo: No hay servidor de calendario configurado.\n"} << 1;
}

void TestOrdenes::cumplir()
{
    // One dispatcher for a command line handed over and one done here: the
    // same requests in the same order, the same answers and exit codes.
    QFETCH(QStringList, args);
    QFETCH(bool, remoto);
    QFETCH(QString, rechazo);
    QFETCH(QString, resumen);
    QFETCH(QStringList, hechas);
    QFETCH(QStringList, salida);
    QFETCH(QStringList, errores);
    QFETCH(int, rc);

    // Every row here must parse as a start; cumplirorden is never given an error or help Orden.
    const Orden o = leerorden(QStringList{QStringLiteral("brunavelo")} + args);
    QCOMPARE(int(o.que), int(Orden::Arrancar));
    Grabador g;
    g.remoto = remoto;
    g.resumen = resumen;
    // The answers are set for all rows; a row that never sends an action does not use its answer.
    g.respuestas.insert(QStringLiteral("nuevatarea"), QStringLiteral("24/12/26"));
    g.respuestas.insert(QStringLiteral("nuevatareadicha"), QStringLiteral("Vale: mañana, leche"));
    g.respuestas.insert(QStringLiteral("sincronizar"), QStringLiteral("Sincronizando…"));
    // Only "hoy" has tasks, which is what lets the 25/12/26 row print nothing.
    if (o.tareasdia && *o.tareasdia == u"hoy")
        g.respuestas.insert(QStringLiteral("tareasdeldia"), QStringList{"Pan a las 18:30", "Otra"});
    if (!rechazo.isEmpty())
        g.rechazos.insert(rechazo.section(u':', 0, 0), rechazo.section(u':', 1));
    QStringList out, err;
    // The third argument is the pair of sinks, stdout first, then stderr; each call gets one whole
    // line with its newline.
    const int r = cumplirorden(o, g, {[&](const QString &t) { out << t; }, [&](const QString &t) { err << t; }});
    QCOMPARE(g.hechas, hechas);
    QCOMPARE(out, salida);
    QCOMPARE(err, errores);
    QCOMPARE(r, rc);
    // rechazada is called exactly once for the single refused request, and never when nothing is
    // refused.
    QCOMPARE(g.rechazadas, rechazo.isEmpty() ? QStringList() : QStringList{rechazo.section(u':', 0, 0)});
    // Nothing is left listening for a sync that did not start, or was waited for.
    if (remoto || !rechazo.isEmpty())
        QVERIFY(!g.fin);
}

// Both ways a sync can end when it is done locally: success goes to stdout, failure to stderr with
// the program prefix.
void TestOrdenes::sincronizadoMasTarde_data()
{
    QTest::addColumn<QString>("resumen");
    QTest::addColumn<QString>("salida");
    QTest::addColumn<QString>("errores");
    QTest::newRow("well") << "Sincronizado: 2 enviadas, 1 recibidas." << "Sincronizado: 2 enviadas, 1 recibidas.\n" << "";
    QTest::newRow("failed") << "No se pudo sincronizar: el servidor no responde." << ""
                            << "brunavelo: No se pudo sincronizar: el servidor no responde.\n";
}

void TestOrdenes::sincronizadoMasTarde()
{
    // Done here, the program runs on: the sync's end is written when it
    // comes, long after the dispatcher returned.
    QFETCH(QString, resumen);
    QFETCH(QString, salida);
    QFETCH(QString, errores);
    // remoto false means esperarsincronizado returns at once without firing, so the dispatcher
    // cannot wait for the ending.
    Grabador g;
    g.remoto = false;
    QString out, err;
    const Orden o = leerorden({QStringLiteral("brunavelo"), QStringLiteral("--sincronizar")});
    // Returns 0 with nothing written yet; the sync has only been started.
    QCOMPARE(cumplirorden(o, g, {[&](const QString &t) { out += t; }, [&](const QString &t) { err += t; }}), 0);
    QVERIFY(out.isEmpty() && err.isEmpty());
    // The listener must outlive cumplirorden, since the ending comes later.
    QVERIFY(g.fin);
    // Calling the kept listener stands for the sync ending after the dispatcher returned, and must
    // write to the same sinks.
    g.fin(resumen);
    QCOMPARE(out, salida);
    QCOMPARE(err, errores);
}

void TestOrdenes::ayudaYVersion()
{
    // Every option must be listed in the help. The first line must be the usage line, and Qt's
    // -session is not shown.
    const QString ayuda = textoayuda();
    for (const char *o : {"--mostrar", "--decir", "--tarea", "--fecha", "--hora", "--avisar", "--periodicidad",
                          "--nueva", "--entender", "--fecha-de-hoy", "--hora-de-ahora", "--tareas", "--correo",
                          "--sincronizar", "--help", "--version"})
        QVERIFY2(ayuda.contains(QLatin1String(o)), o);
    QVERIFY(ayuda.startsWith(QStringLiteral("Uso: brunavelo [opciones]\n")));
    QVERIFY(!ayuda.contains(QStringLiteral("-session")));
    // The version text is compared exactly, newline included.
    QCOMPARE(textoversion(), QStringLiteral("brunavelo 1.4H\n"));
}

// rc 0 means understood, and the output is tab-separated: text with a capital, day, time, minutes
// of warning and repetition, with blanks where absent. rc 1 means a question, printed instead.
void TestOrdenes::entender_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("rc");
    QTest::addColumn<QString>("salida");
    // Fixing today and now makes the rows independent of the clock given in entender.
    const QStringList momento{"--fecha-de-hoy", "15/10/2025", "--hora-de-ahora", "10:00"};
    QTest::newRow("entendida") << QStringList{"--entender", "el viernes a las 17:30 dentista, avísame 15 minutos antes"} + momento
                               << 0 << "Dentista\t17/10/2025\t17:30\t15\t";
    QTest::newRow("se repite") << QStringList{"--entender", "todos los lunes a las 9 reunión"} + momento << 0
                               << "Reunión\t20/10/2025\t09:00\t\tCada semana";
    QTest::newRow("pregunta") << QStringList{"--entender", "el viernes 18 dentista"} + momento << 1
                              << "El 18 es sábado, no viernes. ¿Qué día es?";
    // The day alone is taken at 00:00: "a las 5" is then 05:00.
    QTest::newRow("solo el día") << QStringList{"--entender", "a las 5 pan", "--fecha-de-hoy", "1/2/2026"} << 0
                                 << "Pan\t01/02/2026\t05:00\t\t";
    // The time alone, on the clock's day (here the 20th of June 2026).
    QTest::newRow("solo la hora") << QStringList{"--entender", "a las 5 pan", "--hora-de-ahora", "14:00"} << 0
                                  << "Pan\t20/06/2026\t17:00\t\t";
    // Neither option given: the clock passed to cumplirentender is used, 18:40 plus 20 minutes
    // giving 19:00.
    QTest::newRow("sin momento: el reloj") << QStringList{"--entender", "dentro de 20 minutos pan"} << 0
                                           << "Pan\t20/06/2026\t19:00\t\t";
}

void TestOrdenes::entender()
{
    QFETCH(QStringList, args);
    QFETCH(int, rc);
    QFETCH(QString, salida);
    const Orden o = leerorden(QStringList{QStringLiteral("brunavelo")} + args);
    QCOMPARE(int(o.que), int(Orden::Entender));
    QString dicho;
    // The second argument is the clock, used for whatever --fecha-de-hoy and --hora-de-ahora leave
    // unset; dicho receives the output.
    QCOMPARE(cumplirentender(o, QDateTime(QDate(2026, 6, 20), QTime(18, 40)), dicho), rc);
    QCOMPARE(dicho, salida);
}

// registro holds text, day as dd/MM/yy, time as HH:mm or "  :  " for none, avisar as X or space,
// terminada, and periodicidad as one capital letter. terminada is a space in every row.
void TestOrdenes::tareaValida_data()
{
    QTest::addColumn<QString>("tarea");
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("hora");
    QTest::addColumn<bool>("avisar");
    QTest::addColumn<QString>("periodicidad");
    QTest::addColumn<QStringList>("registro");  // the six fields as stored

    QTest::newRow("todo") << "Pagar el gas" << "05/03/26" << "20:30" << true << "M"
                          << QStringList{"Pagar el gas", "05/03/26", "20:30", "X", " ", "M"};
    // No date means hoy, no time means "  :  " and no periodicidad means E.
    QTest::newRow("sin fecha es hoy") << "Pan" << "" << "" << false << ""
                                      << QStringList{"Pan", "15/12/26", "  :  ", " ", " ", "E"};
    // Day, month and hour are padded with zeros; the lower-case letter d is taken as D.
    QTest::newRow("hora sin cero") << "Pan" << "1/2/27" << "8:05" << false << "d"
                                   << QStringList{"Pan", "01/02/27", "08:05", " ", " ", "D"};
    // A four-digit year is cut to two digits, a single blank is no time, and the editor's word
    // "Anual" becomes A.
    QTest::newRow("año de cuatro cifras") << "Pan" << "24/12/2030" << " " << false << "Anual"
                                          << QStringList{"Pan", "24/12/30", "  :  ", " ", " ", "A"};
    QTest::newRow("hora vacía del editor") << "Pan" << "24/12/26" << "  :  " << false << "Semanal"
                                           << QStringList{"Pan", "24/12/26", "  :  ", " ", " ", "S"};
    // The editor's full names map to the stored letter, here Eventual/Pendiente to E.
    QTest::newRow("nombre del editor") << "Pan" << "24/12/26" << "" << false << "Eventual/Pendiente"
                                       << QStringList{"Pan", "24/12/26", "  :  ", " ", " ", "E"};
    // Two-digit years lie within 50 years before and 49 after this year.
    QTest::newRow("año 76 es 2076") << "Pan" << "01/01/76" << "" << false << "E"
                                    << QStringList{"Pan", "01/01/76", "  :  ", " ", " ", "E"};
    // Days named by a word, as --tareas and D-Bus take them.
    QTest::newRow("mañana") << "Pan" << " Mañana " << "" << false << ""
                            << QStringList{"Pan", "16/12/26", "  :  ", " ", " ", "E"};
    QTest::newRow("manana sin tilde") << "Pan" << "MANANA" << "" << false << ""
                                      << QStringList{"Pan", "16/12/26", "  :  ", " ", " ", "E"};
    QTest::newRow("pasado mañana") << "Pan" << "pasado  mañana" << "" << false << ""
                                   << QStringList{"Pan", "17/12/26", "  :  ", " ", " ", "E"};
    QTest::newRow("ayer") << "Pan" << "ayer" << "" << false << ""
                                << QStringList{"Pan", "14/12/26", "  :  ", " ", " ", "E"};
    // Punctuation and letters outside ASCII pass through untouched; only the characters refused
    // below are special.
    QTest::newRow("texto con acentos y signos") << "Cita: ñandú, «árbol»; 50%" << "24/12/26" << "23:59" << true << "E"
                                                << QStringList{"Cita: ñandú, «árbol»; 50%", "24/12/26", "23:59", "X", " ", "E"};
}

void TestOrdenes::tareaValida()
{
    QFETCH(QString, tarea);
    QFETCH(QString, fecha);
    QFETCH(QString, hora);
    QFETCH(bool, avisar);
    QFETCH(QString, periodicidad);
    QFETCH(QStringList, registro);
    // tareavalida checks and normalises against hoy, and textosdetarea turns the result into the
    // six strings stored.
    const Taviso t = textosdetarea(tareavalida({tarea, fecha, hora, avisar, periodicidad}, hoy));
    QCOMPARE((QStringList{t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad}), registro);
}

void TestOrdenes::tareaRechazada_data()
{
    QTest::addColumn<QString>("tarea");
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("hora");
    QTest::addColumn<QString>("periodicidad");
    // The check is a substring, so only the distinguishing part of each message is pinned down.
    QTest::addColumn<QString>("mensaje");  // a piece of the message

    QTest::newRow("fecha imposible") << "Pan" << "31/02/26" << "" << "" << "Fecha no válida";
    // Only '/' separates a day; the day words accepted are the relative ones above, not weekday
    // names.
    QTest::newRow("fecha con guiones") << "Pan" << "24-12-26" << "" << "" << "Fecha no válida";
    QTest::newRow("día de la semana") << "Pan" << "jueves" << "" << "" << "Fecha no válida";
    QTest::newRow("año de tres cifras") << "Pan" << "24/12/202" << "" << "" << "Fecha no válida";
    // The file keeps two digits: 1950 would come back as 2050.
    QTest::newRow("año fuera de la agenda") << "Pan" << "24/12/1950" << "" << "" << "fuera de los años";
    QTest::newRow("hora 24") << "Pan" << "24/12/26" << "24:00" << "" << "Hora no válida";
    QTest::newRow("minutos 60") << "Pan" << "24/12/26" << "10:60" << "" << "Hora no válida";
    QTest::newRow("hora sin minutos") << "Pan" << "24/12/26" << "10" << "" << "Hora no válida";
    // An hour and minutes must each be two digits or one digit. A mix of digits and blanks is
    // refused, while all blanks ("  :  ") is the empty time.
    QTest::newRow("hora a medias") << "Pan" << "24/12/26" << "1 :3 " << "" << "Hora no válida";
    QTest::newRow("periodicidad rara") << "Pan" << "24/12/26" << "" << "X" << "Periodicidad no válida";
    // An editor name is matched whole, not by its first letter: "Semanalmente" is refused though
    // "Semanal" is taken.
    QTest::newRow("periodicidad larga") << "Pan" << "24/12/26" << "" << "Semanalmente" << "Periodicidad no válida";
    QTest::newRow("texto vacío") << "" << "24/12/26" << "" << "" << "no tiene texto";
    QTest::newRow("texto en blanco") << "   " << "24/12/26" << "" << "" << "no tiene texto";
    // A line break would shift every field of the task file after it.
    QTest::newRow("salto de línea") << "Pan\nleche" << "24/12/26" << "" << "" << "saltos de línea";
    QTest::newRow("retorno") << "Pan\r" << "24/12/26" << "" << "" << "saltos de línea";
    // Character 26 and U+2028 count as line breaks too, besides \n and \r.
    QTest::newRow("fin de fichero") << QString("Pan") + QChar(26) << "24/12/26" << "" << "" << "saltos de línea";
    QTest::newRow("separador de línea") << QString("Pan") + QChar(0x2028) << "24/12/26" << "" << "" << "saltos de línea";
    QTest::newRow("texto demasiado largo") << QString(kMaxTextoTarea + 1, QChar(u'a')) << "24/12/26" << "" << ""
                                           << "demasiado largo";
}

void TestOrdenes::tareaRechazada()
{
    QFETCH(QString, tarea);
    QFETCH(QString, fecha);
    QFETCH(QString, hora);
    QFETCH(QString, periodicidad);
    QFETCH(QString, mensaje);
    try {
        // Reaching QFAIL means the task was accepted. The message is read from what(), which
        // carries UTF-8.
        tareavalida({tarea, fecha, hora, true, periodicidad}, hoy);
        QFAIL("accepted");
    } catch (const TareaNoValida &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(mensaje), e.what());
    }
}

// Rows give a path and the Exec value expected for it, as a C++ literal.
void TestOrdenes::argumentoExec_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("exec");
    // A path with no special characters is written as it is, without quotes.
    QTest::newRow("sencilla") << "/usr/bin/brunavelo" << "/usr/bin/brunavelo";
    QTest::newRow("espacio") << "/home/ana/mis programas/brunavelo" << "\"/home/ana/mis programas/brunavelo\"";
    // Inside quotes $ and " each get a backslash, and every backslash is then doubled for the
    // file's own string escaping. a$b"c becomes a\\$b\\\"c between the quotes.
    QTest::newRow("dólar y comillas") << "/opt/a$b\"c/brunavelo" << "\"/opt/a\\\\$b\\\\\"c/brunavelo\"";
    QTest::newRow("barra invertida") << "/opt/a\\b/brunavelo" << "\"/opt/a\\\\\\\\b/brunavelo\"";
    // % is doubled even in an unquoted path; letters outside ASCII need nothing.
    QTest::newRow("por ciento") << "/opt/100%/brunavelo" << "/opt/100%%/brunavelo";
    QTest::newRow("acentos") << "/home/josé/brunavelo" << "/home/josé/brunavelo";
}

void TestOrdenes::argumentoExec()
{
    QFETCH(QString, ruta);
    QFETCH(QString, exec);
    QCOMPARE(argumentoexec(ruta), exec);
}

void TestOrdenes::entradaArranque()
{
    QTemporaryDir dir;
    // The entry goes under autostart/ in the folder given, with a fixed file name.
    const QString ruta = rutaarranque(dir.path());
    QCOMPARE(ruta, dir.path() + "/autostart/org.brunavelo.Brunavelo.desktop");
    // An entry that does not exist counts as off.
    QVERIFY(!arranqueactivo(ruta));
    // Quoting goes through the same rules as argumentoexec, as the Exec line checked below shows.
    escribirarranque(ruta, "/opt/mis cosas/brunavelo");
    QVERIFY(arranqueactivo(ruta));
    QFile f(ruta);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    QVERIFY(texto.startsWith("[Desktop Entry]\n"));
    QVERIFY(texto.contains("\nExec=\"/opt/mis cosas/brunavelo\"\n"));
    QVERIFY(texto.contains("\nType=Application\n"));
    f.close();
    // The desktop's own validator agrees.
    QProcess v;
    v.start("desktop-file-validate", {ruta});
    // Needs desktop-file-validate installed; the check fails if it does not finish within 10
    // seconds.
    QVERIFY2(v.waitForFinished(10000), "desktop-file-validate (desktop-file-utils) did not run");
    QVERIFY2(v.exitStatus() == QProcess::NormalExit && v.exitCode() == 0,
             qPrintable(v.readAllStandardOutput() + v.readAllStandardError()));
    quitararranque(ruta);
    QVERIFY(!QFile::exists(ruta));
    // Removing an entry that is already gone must not fail.
    quitararranque(ruta);  // gone already: nothing to do
}

// Hidden=true or X-GNOME-Autostart-enabled=false in the [Desktop Entry] group turn an entry off.
// The same keys in another group do not.
void TestOrdenes::arranqueApagado_data()
{
    QTest::addColumn<QByteArray>("texto");
    QTest::addColumn<bool>("activo");
    const QByteArray base = "[Desktop Entry]\nType=Application\nName=Brunavelo\nExec=brunavelo\n";
    QTest::newRow("encendida") << base << true;
    QTest::newRow("oculta") << base + "Hidden=true\n" << false;
    QTest::newRow("apagada en GNOME") << base + "X-GNOME-Autostart-enabled=false\n" << false;
    QTest::newRow("encendida en GNOME") << base + "X-GNOME-Autostart-enabled=true\n" << true;
    QTest::newRow("oculta en otro grupo") << base + "[Desktop Action x]\nHidden=true\n" << true;
}

void TestOrdenes::arranqueApagado()
{
    QFETCH(QByteArray, texto);
    QFETCH(bool, activo);
    QTemporaryDir dir;
    QFile f(dir.filePath("e.desktop"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(texto);
    f.close();
    // arranqueactivo works on any path, not only the one rutaarranque gives.
    QCOMPARE(arranqueactivo(f.fileName()), activo);
}

void TestOrdenes::unaSolaInstancia()
{
    QTemporaryDir dir;
    // The folder is not created here; tomar must create it, since the lock file is found
    // afterwards.
    const QString carpeta = dir.filePath("datos");
    const QString ruta = carpeta + "/brunavelo.lock";
    {
        Instancia a(carpeta), b(carpeta);
        // tomar returns Mio for the holder, even when it asks again, and Otro for anyone else.
        // That includes a second Instancia in the same process, whose pid is then the holder's.
        QCOMPARE(a.tomar(), Instancia::Mio);
        QCOMPARE(a.tomar(), Instancia::Mio);  // asked again: still this one's
        QCOMPARE(b.tomar(), Instancia::Otro);
        QCOMPARE(b.pid(), QCoreApplication::applicationPid());
        // Read as Qt's own lock files are read (earlier versions took the
        // lock that way): a live program's, never stale.
        QLockFile qt(ruta);
        qint64 pid = 0;
        QString host, programa;
        // getLockInfo reads the pid, host and program name lines that Instancia writes. tryLock(0)
        // fails because that pid is alive on this host.
        QVERIFY(qt.getLockInfo(&pid, &host, &programa));
        QCOMPARE(pid, QCoreApplication::applicationPid());
        QCOMPARE(host, QSysInfo::machineHostName());
        QCOMPARE(programa, QFileInfo(QCoreApplication::applicationFilePath()).fileName());
        QVERIFY(!qt.tryLock(0));
        QVERIFY(QFileInfo::exists(ruta));
    }
    // Let go when the program ends.
    QVERIFY(!QFileInfo::exists(ruta));
    // A lock left by a process that was killed is taken over.
    QProcess muerto;
    muerto.start("sleep", {"30"});
    QVERIFY(muerto.waitForStarted());
    const qint64 pid = muerto.processId();
    // Waiting for the killed child ensures its pid no longer runs when the lock is taken.
    muerto.kill();
    QVERIFY(muerto.waitForFinished());
    {
        QFile f(ruta);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // Writes the lock by hand in the same format: pid, program name and host, one per line.
        f.write(QByteArray::number(pid) + "\nbrunavelo\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    }
    Instancia c(carpeta);
    QCOMPARE(c.tomar(), Instancia::Mio);
    QCOMPARE(c.pid(), QCoreApplication::applicationPid());
}

// Each row names how the lock path is prepared. Everything except a live lock of this very program
// must be taken over.
void TestOrdenes::candadoQueNoEsDeNadie_data()
{
    // What is found where the lock goes, made by a small script of steps.
    QTest::addColumn<QString>("que");
    QTest::addColumn<int>("resultado");
    QTest::newRow("bytes al azar") << "azar" << int(Instancia::Mio);
    QTest::newRow("vacío y viejo") << "vacio" << int(Instancia::Mio);
    QTest::newRow("20 MB sin saltos") << "grande" << int(Instancia::Mio);
    QTest::newRow("tubería") << "fifo" << int(Instancia::Mio);
    QTest::newRow("enlace a /dev/zero") << "zero" << int(Instancia::Mio);
    QTest::newRow("proceso vivo de otro programa") << "ajeno" << int(Instancia::Mio);
    QTest::newRow("proceso 0") << "cero" << int(Instancia::Mio);
    // This very program, named as a lock names it: a live one of ours.
    QTest::newRow("proceso vivo nuestro") << "nuestro" << int(Instancia::Otro);
}

void TestOrdenes::candadoQueNoEsDeNadie()
{
    QFETCH(QString, que);
    QFETCH(int, resultado);
    QTemporaryDir dir;
    const QString carpeta = dir.filePath("datos");
    QVERIFY(QDir().mkpath(carpeta));
    const QString ruta = carpeta + "/brunavelo.lock";
    const QByteArray host = QSysInfo::machineHostName().toUtf8();
    // Writing through QFile, whose destructor closes it before tomar looks at the file.
    auto escribir = [&](const QByteArray &bytes) {
        QFile f(ruta);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    if (que == "azar") {
        QByteArray b(4096, Qt::Uninitialized);
        for (char &c : b)
            c = char(QRandomGenerator::global()->bounded(256));
        b[0] = 'x';  // never a number by chance
        escribir(b);
    } else if (que == "vacio" || que == "grande") {
        escribir(que == "vacio" ? QByteArray() : QByteArray(20 << 20, 'a'));
        QFile f(ruta);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(-60), QFileDevice::FileModificationTime));
    } else if (que == "fifo") {
        // A FIFO with no writer, which would block a plain open for reading.
        QCOMPARE(::mkfifo(QFile::encodeName(ruta).constData(), 0600), 0);
    } else if (que == "zero") {
        // A link to an endless device, which must be replaced, not read or written through.
        QVERIFY(QFile::link("/dev/zero", ruta));
    } else if (que == "ajeno") {
        QProcess otro;
        otro.start("sleep", {"30"});
        QVERIFY(otro.waitForStarted());
        escribir(QByteArray::number(otro.processId()) + "\n" + QCoreApplication::applicationName().toUtf8()
                 + "\n" + host + "\n");
        Instancia i(carpeta);
        QCOMPARE(int(i.tomar()), resultado);
        otro.kill();
        otro.waitForFinished();
        return;
    } else if (que == "cero") {
        // Pid 0 is never taken as a live owner.
        escribir("0\n" + QCoreApplication::applicationName().toUtf8() + "\n" + host + "\n");
    } else if (que == "nuestro") {
        escribir(QByteArray::number(QCoreApplication::applicationPid()) + "\n"
                 + QCoreApplication::applicationName().toUtf8() + "\n" + host + "\n");
    }
    Instancia i(carpeta);
    QCOMPARE(int(i.tomar()), resultado);
    // Taken over means the path now holds a small regular file written afresh. It is not written
    // through a link, nor is it left at 20 MB. A second Instancia then sees the lock as held.
    if (resultado == Instancia::Mio) {
        QCOMPARE(i.pid(), QCoreApplication::applicationPid());
        const QFileInfo fi(ruta);
        QVERIFY(fi.isFile() && !fi.isSymLink());
        QVERIFY(fi.size() < 4096);
        QVERIFY(QFileInfo::exists("/dev/zero"));  // the link went, not what it named
        // Held now: a second start sees this one.
        Instancia otra(carpeta);
        QCOMPARE(otra.tomar(), Instancia::Otro);
        QCOMPARE(otra.pid(), QCoreApplication::applicationPid());
    } else {
        QCOMPARE(i.pid(), QCoreApplication::applicationPid());
    }
    // None of these cases leaves a notice; only a folder in the lock's place does, as in
    // candadoCarpeta.
    QVERIFY(i.aviso().isEmpty());
}

void TestOrdenes::candadoCarpeta()
{
    // A folder is moved aside whole, said, and the lock made in its place.
    QTemporaryDir dir;
    const QString carpeta = dir.filePath("datos");
    const QString ruta = carpeta + "/brunavelo.lock";
    // A folder with content sits where the lock file goes.
    QVERIFY(QDir().mkpath(ruta + "/dentro"));
    // The first name to move it to is taken, so Instancia must pick ".carpeta.1".
    QVERIFY(QDir().mkpath(ruta + ".carpeta"));  // that name is taken: the next one
    {
        QFile f(ruta + "/dentro/nota.txt");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("mío");
    }
    Instancia i(carpeta);
    QCOMPARE(i.tomar(), Instancia::Mio);
    // The folder is gone from the lock's path and a file is there instead. The notice names where
    // the folder went, and its content is kept.
    QVERIFY(QFileInfo(ruta).isFile());
    QVERIFY(i.aviso().contains(ruta + ".carpeta.1"));
    QFile f(ruta + ".carpeta.1/dentro/nota.txt");
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("mío"));
    Instancia otra(carpeta);
    // The lock made over the moved folder is a real one: another start sees it as held.
    QCOMPARE(otra.tomar(), Instancia::Otro);
}

// Runs the tests under a QCoreApplication with no GUI. The moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestOrdenes)
#include "tst_ordenes.moc"
