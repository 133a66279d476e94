// The named actions: the registry's refusals, and each way in (the tray, the
// spoken commands, the mouse on the character and the clock, D-Bus on a
// private bus, the command line done here and handed to the running program)
// reaching the same registered action as running it by its id.
#include "tests/desktop/busprivado.h"
#include "tests/support/formfixture.h"
#include "tests/support/pulsar.h"

#include "base/acciones.h"
#include "kit/controls.h"
#include "app/cumplidorventana.h"
#include "app/tapplication.h"
#include "character/core/comandos.h"
#include "character/paginapersonaje.h"
#include "desktop/core/cumplir.h"
#include "desktop/servicio.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QMenu>
#include <QtTest>

namespace {

const QString kHoyTexto = FormFixture::kHoy.toString(QStringLiteral("dd/MM/yy"));

// Everything an action may change that a user would notice.
struct Efecto {
    QStringList pedido;     // what the character service was asked, in order
    QStringList respuesta;  // the answer, line by line
    QString error;          // the refusal
    bool visible = false;   // the window
    bool rapida = false;    // the window of "Nueva tarea rápida…"
    bool salir = false;
    int terminado = 0;
    int tareas = 0;
    QDate elegido;          // the small calendar's day
    QByteArray fichero;     // the task file

    bool operator==(const Efecto &) const = default;
    QString texto() const
    {
        return QStringLiteral("pedido=[%1] respuesta=[%2] error=%3 visible=%4 rapida=%5 salir=%6 terminado=%7 "
                              "tareas=%8 elegido=%9 fichero=%10 bytes")
            .arg(pedido.join(u'|'), respuesta.join(u'|'), error)
            .arg(visible)
            .arg(rapida)
            .arg(salir)
            .arg(terminado)
            .arg(tareas)
            .arg(elegido.toString(Qt::ISODate))
            .arg(fichero.size());
    }
};

QStringList lineas(const QVariant &v)
{
    if (v.metaType() == QMetaType::fromType<QStringList>())
        return v.toStringList();
    const QString s = v.toString();
    return s.isEmpty() ? QStringList() : QStringList{s};
}

// A window started on a task file with one task today, its character loaded
// and shown, and the small calendar on another day.
struct Ventana {
    FormFixture f;
    TForm1 *w = nullptr;
    std::unique_ptr<QSignalSpy> fin;

    Ventana()
    {
        f.conajustes("[Personal]\r\nSaludo=Hola Ana\r\nNombre=Ana\r\n");
        QFile dat(f.dataPath(QStringLiteral("brunavelo.dat")));
        if (dat.open(QIODevice::WriteOnly))
            dat.write(QStringList{"Regar las plantas", kHoyTexto, "09:00", "X", " ", "E", "------------------------", ""}
                          .join("\r\n")
                          .toUtf8());
        dat.close();
        w = f.make(true);
        w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
        if (!pulsar(w->controles().TabPersonaje, "Button1"))
            qWarning("the character could not be shown");
        if (auto *c = f.agent.character(QStringLiteral("Merlin")))
            c->visible = true;
        w->controles().Pcalendar1->setSelectedDate(FormFixture::kHoy.addDays(3));
        // No network: a mail check says so.
        w->paginas().utilidades->hayconexion = [] { return false; };
        w->hide();
        QCoreApplication::processEvents();
        f.agent.calls.clear();
        fin = std::make_unique<QSignalSpy>(w, &TForm1::terminado);
    }

    Efecto efecto()
    {
        // What the action queued (a D-Bus mail check) runs first.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
        Efecto e;
        for (QString c : f.agent.calls)
            e.pedido << c.replace(f.chars.path(), QStringLiteral("<personajes>"));
        e.visible = w->isVisible();
        for (QWidget *t : QApplication::topLevelWidgets())
            e.rapida = e.rapida || (t->objectName() == u"TareaRapida" && t->isVisible());
        e.salir = w->estado().salir;
        e.terminado = fin->count();
        e.tareas = w->tareas().size();
        e.elegido = w->controles().Pcalendar1->selectedDate();
        QFile dat(f.dataPath(QStringLiteral("brunavelo.dat")));
        if (dat.open(QIODevice::ReadOnly))
            e.fichero = dat.readAll();
        e.error += f.errors.join(u'\n');
        return e;
    }
};

// The command line's answers, caught.
struct Escrito {
    QStringList salida, errores;
    Salidas salidas()
    {
        return {[this](const QString &t) { salida << t; }, [this](const QString &t) { errores << t; }};
    }
};

} // namespace

class TstAcciones : public QObject {
    Q_OBJECT
private slots:
    void registro();
    void desconocidaRechazada_data();
    void desconocidaRechazada();
    void rutasDentro_data();
    void rutasDentro() { comprobarruta(); }
    void rutasFuera_data();
    void rutasFuera() { comprobarruta(); }
    void desconocidaEnCadaRuta();
    void comandosYBandejaRegistrados();

private:
    // One row of rutasDentro or rutasFuera.
    void comprobarruta();
};

namespace {
void columnas()
{
    QTest::addColumn<QString>("ruta");        // bandeja, voz, raton, dbus, linea (this program), otro (the running one)
    QTest::addColumn<QString>("que");         // the menu entry, the command's name or the D-Bus method
    QTest::addColumn<QStringList>("linea");   // the command line
    QTest::addColumn<QString>("id");
    QTest::addColumn<QVariantList>("argumentos");
}

void fila(const char *ruta, const char *que, const char *id, QVariantList args = {}, QStringList linea = {})
{
    QTest::addRow("%s %s", ruta, que) << QString::fromLatin1(ruta) << QString::fromLatin1(que) << linea
                                      << QString::fromLatin1(id) << args;
}
} // namespace

void TstAcciones::registro()
{
    Acciones a;
    QStringList hecho;
    a.registrar(QStringLiteral("hora"), [&] { hecho << QStringLiteral("hora"); });
    a.registrar(QStringLiteral("doble"), [] { return 42; });
    a.registrar(QStringLiteral("suma"), 2, [&](const QVariantList &v) { return QVariant(v.at(0).toInt() + v.at(1).toInt()); });

    QVERIFY(a.ejecutar(QStringLiteral("hora")).isNull());
    QCOMPARE(hecho, QStringList{QStringLiteral("hora")});
    QCOMPARE(a.ejecutar(QStringLiteral("doble")).toInt(), 42);
    QCOMPARE(a.ejecutar(QStringLiteral("suma"), {2, 3}).toInt(), 5);
    QCOMPARE(a.ids(), (QStringList{"doble", "hora", "suma"}));

    // The wrong number of arguments runs nothing.
    QVERIFY_THROWS_EXCEPTION(AccionRechazada, a.ejecutar(QStringLiteral("hora"), {1}));
    QVERIFY_THROWS_EXCEPTION(AccionRechazada, a.ejecutar(QStringLiteral("suma"), {1}));
    QCOMPARE(hecho.size(), 1);

    // Registered once, under a plain id: anything else is the program's fault.
    QVERIFY_THROWS_EXCEPTION(std::logic_error, a.registrar(QStringLiteral("hora"), [] {}));
    for (const char *malo : {"", "Hora", "hora ", "día", "a-b", "abcdefghijklmnopqrstuvwxyz0123456"})
        QVERIFY_THROWS_EXCEPTION(std::logic_error, a.registrar(QString::fromUtf8(malo), [] {}));
    QVERIFY_THROWS_EXCEPTION(std::logic_error, a.registrar(QStringLiteral("vacia"), 0, Acciones::Hacer()));
    QCOMPARE(a.ids().size(), 3);
}

void TstAcciones::desconocidaRechazada_data()
{
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("mensaje");

    QTest::newRow("unknown") << "borrartodo" << "No hay ninguna acción «borrartodo».";
    QTest::newRow("case counts") << "Hora" << "No hay ninguna acción «Hora».";
    QTest::newRow("empty") << "" << "No hay ninguna acción «».";
    QTest::newRow("control characters escaped") << "hora\n\x1b[2J" << "No hay ninguna acción «hora\\u{a}\\u{1b}[2J».";
    QTest::newRow("a backslash escaped too") << "a\\u{a}" << "No hay ninguna acción «a\\u{5c}u{a}».";
    QTest::newRow("long, cut at 40") << QString(5000, u'x') << QStringLiteral("No hay ninguna acción «%1…».").arg(QString(40, u'x'));
    QTest::newRow("beyond the basic plane kept") << "\U0001F600" << "No hay ninguna acción «\U0001F600».";
}

void TstAcciones::desconocidaRechazada()
{
    // An id from outside is hostile: refused, quoted bounded and printable.
    QFETCH(QString, id);
    QFETCH(QString, mensaje);
    Acciones a;
    bool hecho = false;
    a.registrar(QStringLiteral("hora"), [&] { hecho = true; });
    try {
        a.ejecutar(id);
        QFAIL("not refused");
    } catch (const AccionRechazada &e) {
        QCOMPARE(QString::fromUtf8(e.what()), mensaje);
    }
    QVERIFY(!hecho);
}

void TstAcciones::rutasDentro_data()
{
    columnas();
    // The tray's menu, in its order.
    fila("bandeja", "smMostrar1", "mostrarpersonaje");
    fila("bandeja", "smPortapapels1", "portapapeles");
    fila("bandeja", "smPrograma1", "mostrar");
    fila("bandeja", "smCorreo1", "correo");
    fila("bandeja", "smTareashoy1", "tareashoy");
    fila("bandeja", "smTareaRapida1", "tarearapida");
    fila("bandeja", "smHora1", "hora");
    fila("bandeja", "smEscuchar1", "escuchar");
    fila("bandeja", "smSalirya1", "salirya");
    fila("bandeja", "smAdios1", "adios");
    // The character's commands, picked from its menu.
    fila("voz", "MAXIMIZA", "mostrar");
    fila("voz", "PORTAPAPEL", "portapapeles");
    fila("voz", "TAREASHOY", "diaelegido");
    fila("voz", "HORA", "hora");
    fila("voz", "DIA", "fecha");
    fila("voz", "CORREO", "correo");
    fila("voz", "TAREARAPIDA", "tarearapida");
    fila("voz", "ADIOS", "adios");
    fila("voz", "SALIR", "salirya");
    // The mouse: a double-click on the character, on the clock.
    fila("raton", "Agent1DblClick", "mostrar");
    fila("raton", "Label1", "hora");
}

void TstAcciones::rutasFuera_data()
{
    // D-Bus and the command line, here and handed over.
    columnas();
    const QVariantList tarea{"Comprar pan", "24/12/26", "18:30", true, "S"};
    const QStringList lineatarea{"--tarea", "Comprar pan", "--fecha", "24/12/26", "--hora", "18:30", "--avisar",
                                 "--periodicidad", "S"};
    const QVariantList mal{"Comprar pan", "31/02/26", "", false, ""};
    const QStringList lineamal{"--tarea", "Comprar pan", "--fecha", "31/02/26"};
    for (const char *r : {"dbus", "linea", "otro"}) {
        const bool bus = r[0] == 'd';
        fila(r, bus ? "Mostrar" : "--mostrar", "mostrar", {}, {"--mostrar"});
        fila(r, bus ? "Hablar" : "--decir", "decir", {"Hola, ¿qué tal?"}, {"--decir", "Hola, ¿qué tal?"});
        fila(r, bus ? "NuevaTarea" : "--tarea", "nuevatarea", tarea, lineatarea);
        fila(r, bus ? "NuevaTarea, bad date" : "--tarea, bad date", "nuevatarea", mal, lineamal);
        fila(r, bus ? "NuevaTareaDicha" : "--nueva", "nuevatareadicha", {"mañana a las 10 regar el huerto"},
             {"--nueva", "mañana a las 10 regar el huerto"});
        fila(r, bus ? "NuevaTareaDicha, bad sentence" : "--nueva, bad sentence", "nuevatareadicha",
             {"ayer regar el huerto"}, {"--nueva", "ayer regar el huerto"});
        fila(r, bus ? "TareasDelDia" : "--tareas", "tareasdeldia", {"hoy"}, {"--tareas", "hoy"});
        fila(r, bus ? "ComprobarCorreo" : "--correo", "correo", {}, {"--correo"});
        // Nothing configured: refused the same way everywhere.
        fila(r, bus ? "Sincronizar" : "--sincronizar", "sincronizar", {}, {"--sincronizar"});
    }
}

void TstAcciones::comprobarruta()
{
    QFETCH(QString, ruta);
    QFETCH(QString, que);
    QFETCH(QStringList, linea);
    QFETCH(QString, id);
    QFETCH(QVariantList, argumentos);
    QApplication::clipboard()->setText(QStringLiteral("Texto copiado"));

    // The action run by its id; that window is gone before the next one
    // opens (the character steps aside from any window on screen).
    Efecto antes, esperado;
    {
        Ventana directa;
        antes = directa.efecto();
        QVariant r;
        try {
            r = directa.w->acciones.ejecutar(id, argumentos);
        } catch (const std::exception &e) {
            directa.f.errors << QString::fromUtf8(e.what());
        }
        esperado = directa.efecto();
        esperado.respuesta = lineas(r);
    }
    QVERIFY2(!(esperado == antes), qPrintable(QStringLiteral("the action changes nothing: ") + antes.texto()));

    // The same action reached by its way in.
    Ventana v;
    BusPrivado bus;
    std::unique_ptr<ServicioEscritorio> servicio;
    QDBusConnection cliente(QStringLiteral("ninguna"));
    if (ruta == u"dbus" || ruta == u"otro") {
        QVERIFY(bus.arrancar());
        servicio = std::make_unique<ServicioEscritorio>(v.w->escritorio);
        QString porque;
        QVERIFY2(servicio->registrar(bus.conectar(QStringLiteral("servidor")), &porque), qPrintable(porque));
        cliente = bus.conectar(QStringLiteral("cliente"));
        QVERIFY(cliente.isConnected());
    }
    QCOMPARE(v.efecto(), antes);
    QStringList respuesta;
    QString error;
    if (ruta == u"bandeja") {
        QVERIFY(elegir(v.w, que.toLatin1().constData()));
    } else if (ruta == u"voz") {
        emit v.f.agent.Command(AgentUserInput{que, QString(), 100});
    } else if (ruta == u"raton") {
        if (que == u"Label1")
            QTest::mouseDClick(v.w->controles().Label1, Qt::LeftButton);
        else
            emit v.f.agent.DblClick(QStringLiteral("Merlin"), 1, 0, 10, 10);
    } else if (ruta == u"dbus") {
        const QDBusMessage m = llamarbrunavelo(cliente, que.section(u',', 0, 0), argumentos);
        if (m.type() == QDBusMessage::ReplyMessage)
            respuesta = lineas(m.arguments().value(0));
        else
            error = m.errorMessage();
    } else {
        const Orden orden = leerorden(QStringList{QStringLiteral("brunavelo")} + linea);
        QCOMPARE(orden.que, Orden::Arrancar);
        Escrito escrito;
        int rc;
        if (ruta == u"linea") {
            CumplidorVentana aqui(*v.w);
            rc = cumplirorden(orden, aqui, escrito.salidas());
        } else {
            CumplidorBus otro(cliente);
            rc = cumplirorden(orden, otro, escrito.salidas());
        }
        static const QRegularExpression guardada(QStringLiteral("^Tarea guardada para el "));
        for (QString l : escrito.salida)
            respuesta << l.remove(guardada).chopped(1);
        for (QString l : escrito.errores)
            error += l.remove(QStringLiteral("brunavelo: ")).chopped(1);
        if (ruta == u"otro")
            QCOMPARE(rc, error.isEmpty() ? 0 : 1);
    }
    Efecto visto = v.efecto();
    visto.respuesta = respuesta;
    // The character's start at a double-click is its own, before the action.
    if (que == u"Agent1DblClick")
        QVERIFY(visto.pedido.removeOne(QStringLiteral("Play Surprised")));
    // A task refused on the command line here is told in the window too.
    if (ruta == u"linea" && que.contains(u"bad"))
        QCOMPARE(v.f.errors, QStringList{error});
    if (!error.isEmpty())
        visto.error = error;
    QVERIFY2(visto == esperado, qPrintable(QStringLiteral("\nreached: %1\nexpected: %2").arg(visto.texto(), esperado.texto())));
}

void TstAcciones::desconocidaEnCadaRuta()
{
    Ventana v;
    BusPrivado bus;
    QVERIFY(bus.arrancar());
    ServicioEscritorio servicio(v.w->escritorio);
    QVERIFY(servicio.registrar(bus.conectar(QStringLiteral("servidor"))));
    QDBusConnection cliente = bus.conectar(QStringLiteral("cliente"));
    const Efecto antes = v.efecto();

    // D-Bus: a method the interface lacks.
    const QDBusMessage m = llamarbrunavelo(cliente, QStringLiteral("BorrarTodo"), {});
    QCOMPARE(m.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(m.errorName(), QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"));

    // The command line: an option nobody knows ends with exit code 2, before anything runs.
    const Orden orden = leerorden({QStringLiteral("brunavelo"), QStringLiteral("--borrartodo")});
    QCOMPARE(orden.que, Orden::Error);
    QVERIFY(orden.error.contains(QStringLiteral("borrartodo")));
    // Its dispatcher, here and handed over, refuses an id it is given.
    const Peticion p{QStringLiteral("borrar\ntodo"), {}};
    CumplidorVentana aqui(*v.w);
    CumplidorBus otro(cliente);
    for (Cumplidor *c : std::initializer_list<Cumplidor *>{&aqui, &otro}) {
        try {
            c->hacer(p);
            QFAIL("not refused");
        } catch (const AccionRechazada &e) {
            QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("No hay ninguna acción «borrar\\u{a}todo»")),
                     e.what());
        }
    }
    // The character: a name not in the table is only repeated.
    emit v.f.agent.Command(AgentUserInput{QStringLiteral("BORRAR"), QStringLiteral("Erase"), 90});
    Efecto despues = v.efecto();
    QCOMPARE(hablado(despues.pedido), QStringList{QStringLiteral("Creo que has dicho Erase Certeza 90")});
    despues.pedido = antes.pedido;
    QVERIFY2(despues == antes, qPrintable(despues.texto()));
}

void TstAcciones::comandosYBandejaRegistrados()
{
    // Every entry of the tray's menu is in the table of rutasDentro, and every
    // spoken command names a registered action.
    Ventana v;
    QStringList entradas;
    for (QAction *a : v.w->findChild<QMenu *>(QStringLiteral("PopupMenu1"))->actions())
        entradas << a->objectName();
    QCOMPARE(entradas, (QStringList{"smMostrar1", "smPortapapels1", "smPrograma1", "smCorreo1", "smTareashoy1",
                                    "smTareaRapida1", "smHora1", "smEscuchar1", "smSalirya1", "smAdios1"}));
    for (const Comando &c : tablacomandos())
        QVERIFY2(v.w->acciones.existe(c.accion), qPrintable(c.nombre));
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportarerror;  // as the program sets it
    TstAcciones t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_acciones.moc"
