// The desktop's notifications of the alarms, on a session bus of the test's
// own with a small notification service of the test's: the program's real
// D-Bus path, from a ring of the clock to the alarm window's buttons.
#include "kit/controls.h"
#include "app/paginapersonalizar.h"
#include "scheduler/notificacionesescritorio.h"
#include "tests/desktop/busprivado.h"
#include "tests/scheduler/servicionotificaciones.h"
#include "tests/scheduler/schedulerfixture.h"
#include "tests/support/pulsar.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QPushButton>
#include <QtTest>

namespace {

const QDate kHoy(2026, 12, 14);

// The bus, the service on it (once registrar is called) and a main window
// whose alarms use the bus. A daily "Pastillas" at 09:00 from today.
struct Escena {
    BusPrivado bus;
    ServicioNotificaciones servicio;
    std::unique_ptr<SchedulerFixture> s;
    IdTarea id = 0;
    QDBusConnection conexionservicio{QString()};

    bool arrancar(const QString &tarea = QStringLiteral("Pastillas"))
    {
        if (!bus.arrancar())
            return false;
        s = std::make_unique<SchedulerFixture>(QDateTime(kHoy, QTime(8, 59, 59)));
        s->w->paginas().personalizar->RadioGroup3->setItemIndex(0);
        new NotificacionesEscritorio(bus.conectar(QStringLiteral("programa")), s->w);
        s->w->tareas().cargar(s->f.dataPath(QStringLiteral("brunavelo.dat")));
        s->w->tareas().anadir(Taviso{tarea, textofecha(kHoy), QStringLiteral("09:00"), QStringLiteral("X"),
                                     QStringLiteral(" "), QStringLiteral("D")});
        id = s->w->tareas().idde(0);
        return true;
    }
    bool registrar()
    {
        conexionservicio = bus.conectar(QStringLiteral("servicio"));
        return servicio.registrar(conexionservicio);
    }
    // The clock across the minute of day d's ring.
    void sonar(const QDate &d)
    {
        s->ticks(QDateTime(d, QTime(8, 59, 59)), QDateTime(d, QTime(9, 0, 1)));
    }
    NotificacionesEscritorio *notificaciones() const { return NotificacionesEscritorio::de(s->w); }
    // With the service there, today's alarm rung and its notification shown: its id.
    void avisada(uint &id)
    {
        QVERIFY(arrancar());
        QVERIFY(registrar());
        sonar(kHoy);
        QTRY_COMPARE(notificaciones()->abiertas().size(), 1);
        id = servicio.enviadas.first().id;
    }
};

} // namespace

class TstNotificaciones : public QObject {
    Q_OBJECT
private slots:
    void accionComoBoton_data();
    void accionComoBoton();
    void botonCierraLaNotificacion_data();
    void botonCierraLaNotificacion();
    void ajenosNoCuentan();
    void salirCierraLasNotificaciones();
    void sinServicioLaVentanaSola();
};

void TstNotificaciones::accionComoBoton_data()
{
    QTest::addColumn<QString>("accion");
    QTest::newRow("Aplazar 5 min") << QStringLiteral("aplazar");
    QTest::newRow("Terminada") << QStringLiteral("terminada");
}

void TstNotificaciones::accionComoBoton()
{
    QFETCH(QString, accion);
    Escena e;
    QVERIFY(e.arrancar(QStringLiteral("Pastillas & <b>agua</b>")));
    QVERIFY(e.registrar());
    e.sonar(kHoy);
    QCOMPARE(e.s->ventanas().size(), 1);
    QTRY_COMPARE(e.servicio.enviadas.size(), 1);
    const ServicioNotificaciones::Notificacion n = e.servicio.enviadas.first();
    QCOMPARE(n.app, QStringLiteral("Brunavelo"));
    QCOMPARE(n.summary, QStringLiteral("Aviso"));
    // The service reads markup: the task's text is text; then when it starts.
    QCOMPARE(n.body, QStringLiteral("Pastillas &amp; &lt;b&gt;agua&lt;/b&gt;, a las 09:00, ahora"));
    QCOMPARE(n.actions, (QStringList{"aplazar", "Aplazar 5 min", "terminada", "Terminada"}));
    QTRY_COMPARE(e.notificaciones()->abiertas(), QList<uint>{n.id});

    e.s->ahora = QDateTime(kHoy, QTime(9, 0, 20));
    emit e.servicio.ActionInvoked(n.id, accion);
    // The window goes as its button would have it, and the notification is closed.
    QTRY_VERIFY(e.s->ventanas().isEmpty());
    QTRY_COMPARE(e.servicio.cerradas, QList<uint>{n.id});
    QVERIFY(e.notificaciones()->abiertas().isEmpty());
    const TablaTareas &tabla = e.s->w->tareas();
    QCOMPARE(tabla.textos(e.id)->terminada, QStringLiteral(" "));
    if (accion == QLatin1String("aplazar")) {
        QCOMPARE(tabla.aviso(e.id).aplazada, QDateTime(kHoy, QTime(9, 5)));
        e.s->ticks(QDateTime(kHoy, QTime(9, 4, 59)), QDateTime(kHoy, QTime(9, 5, 1)));
        QCOMPARE(e.s->ventanas().size(), 1);
        QTRY_COMPARE(e.servicio.enviadas.size(), 2);
    } else {
        QVERIFY(tabla.hecha(e.id, kHoy));
        QVERIFY(!tabla.aviso(e.id).aplazada.isValid());
    }
    // Twice the same action: nothing more.
    emit e.servicio.ActionInvoked(n.id, accion);
    QTest::qWait(100);
    QCOMPARE(e.servicio.cerradas, QList<uint>{n.id});
    QCOMPARE(e.s->ventanas().size(), accion == QLatin1String("aplazar") ? 1 : 0);
}

void TstNotificaciones::botonCierraLaNotificacion_data()
{
    QTest::addColumn<QByteArray>("boton");
    QTest::newRow("&Aplazar") << QByteArray("Button2");
    QTest::newRow("&Terminar") << QByteArray("Button1");
    QTest::newRow("&Períodica") << QByteArray("Button3");
}

void TstNotificaciones::botonCierraLaNotificacion()
{
    QFETCH(QByteArray, boton);
    Escena e;
    uint id = 0;
    e.avisada(id);
    if (QTest::currentTestFailed())
        return;
    QVERIFY(pulsar(e.s->ventanas().first(), boton.constData()));
    QTRY_COMPARE(e.servicio.cerradas, QList<uint>{id});
    QVERIFY(e.notificaciones()->abiertas().isEmpty());
    QCOMPARE(e.servicio.enviadas.size(), 1);
}

void TstNotificaciones::ajenosNoCuentan()
{
    Escena e;
    uint id = 0;
    e.avisada(id);
    if (QTest::currentTestFailed())
        return;

    // An id never sent, an action never offered, and another peer speaking
    // as the service: all ignored.
    emit e.servicio.ActionInvoked(id + 7, QStringLiteral("terminada"));
    emit e.servicio.ActionInvoked(id, QStringLiteral("default"));
    QDBusConnection otro = e.bus.conectar(QStringLiteral("otro"));
    QDBusMessage falso = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                                    QStringLiteral("org.freedesktop.Notifications"),
                                                    QStringLiteral("ActionInvoked"));
    falso << id << QStringLiteral("terminada");
    QVERIFY(otro.send(falso));
    QTest::qWait(300);
    QCOMPARE(e.s->ventanas().size(), 1);
    QVERIFY(!e.s->w->tareas().hecha(e.id, kHoy));

    // Dismissed on the desktop: the window stays, and answers alone.
    emit e.servicio.NotificationClosed(id, 2);
    QTRY_VERIFY(e.notificaciones()->abiertas().isEmpty());
    emit e.servicio.ActionInvoked(id, QStringLiteral("terminada"));
    QTest::qWait(100);
    QCOMPARE(e.s->ventanas().size(), 1);
    QVERIFY(pulsar(e.s->ventanas().first(), "Button1"));
    QVERIFY(e.s->w->tareas().hecha(e.id, kHoy));
    QTest::qWait(100);
    QVERIFY(e.servicio.cerradas.isEmpty());
}

void TstNotificaciones::salirCierraLasNotificaciones()
{
    // The program ends with an alarm unanswered: its notification goes too.
    Escena e;
    uint id = 0;
    e.avisada(id);
    if (QTest::currentTestFailed())
        return;
    e.s.reset();
    QTRY_COMPARE(e.servicio.cerradas, QList<uint>{id});
}

void TstNotificaciones::sinServicioLaVentanaSola()
{
    // No notification service on the bus: the window alone, nothing said.
    Escena e;
    QVERIFY(e.arrancar());
    e.sonar(kHoy);
    QCOMPARE(e.s->ventanas().size(), 1);
    QTest::qWait(300);
    QVERIFY(e.notificaciones()->abiertas().isEmpty());
    QVERIFY2(e.s->f.errors.isEmpty(), qPrintable(e.s->f.errors.join('|')));
    QVERIFY(pulsar(e.s->ventanas().first(), "Button1"));

    // The service comes: tomorrow's alarm goes to it too, once; a service
    // without actions or markup gets the plain text.
    e.servicio.capacidades = {QStringLiteral("body")};
    QVERIFY(e.registrar());
    e.sonar(kHoy.addDays(1));
    QCOMPARE(e.s->ventanas().size(), 1);
    QTRY_COMPARE(e.servicio.enviadas.size(), 1);
    QCOMPARE(e.servicio.enviadas.first().body, QStringLiteral("Pastillas, a las 09:00, ahora"));
    QVERIFY(e.servicio.enviadas.first().actions.isEmpty());
    QTest::qWait(100);
    QCOMPARE(e.servicio.enviadas.size(), 1);
}

QTEST_MAIN(TstNotificaciones)
#include "tst_notificaciones.moc"
