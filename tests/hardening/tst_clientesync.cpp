// `brunavelo --sincronizar` waits for the running program to say how its
// sync ended. A program ended mid-sync never says it: the wait must end
// when its name leaves the session bus, not at the hour's bound.
#include "desktop/core/cumplir.h"
#include "desktop/core/nombres.h"
#include "desktop/core/orden.h"
#include "tests/desktop/busprivado.h"

#include <QDBusVirtualObject>
#include <QtTest>

#include <atomic>

namespace {

// The running program, as far as the client sees it: it answers
// "Sincronizar" as the program does, and never sends "Sincronizado".
class Programa : public QDBusVirtualObject {
public:
    bool handleMessage(const QDBusMessage &m, const QDBusConnection &c) override
    {
        if (m.member() == QLatin1String("Sincronizar")) {
            c.send(m.createReply(QVariantList{QStringLiteral("Sincronizando…")}));
            pedida = true;
            if (alcontestar)  // on the main thread, whichever this is
                QMetaObject::invokeMethod(QCoreApplication::instance(), alcontestar, Qt::QueuedConnection);
            return true;
        }
        return false;
    }
    QString introspect(const QString &) const override { return {}; }
    std::atomic<bool> pedida{false};
    std::function<void()> alcontestar;
};

} // namespace

class TstClienteSync : public QObject {
    Q_OBJECT
private slots:
    void programaTerminado_data();
    void programaTerminado();
};

void TstClienteSync::programaTerminado_data()
{
    QTest::addColumn<int>("tras");  // ms after the call that the program ends; -1: before the wait starts
    QTest::newRow("durante la sincronización") << 500;
    QTest::newRow("nada más contestar") << -1;
}

void TstClienteSync::programaTerminado()
{
    QFETCH(int, tras);
    BusPrivado bus;
    QVERIFY(bus.arrancar());
    Programa programa;
    {
        QDBusConnection p = bus.conectar(QStringLiteral("programa"));
        QVERIFY(p.registerVirtualObject(QLatin1String(kObjetoDBus), &programa));
        QVERIFY(p.registerService(QLatin1String(kServicioDBus)));
    }
    const auto terminar = [&bus] {
        // As a killed program: its connection closes, its name goes.
        QDBusConnection::disconnectFromBus(QStringLiteral("programa"));
        bus.nombres.removeAll(QStringLiteral("programa"));
    };
    CumplidorBus cliente(bus.conectar(QStringLiteral("cliente")));
    // Far beyond the program's leaving: a wait that ends at this bound says
    // "no terminó", not that the program went.
    cliente.esperams = 20000;
    Orden o;
    o.sincronizar = true;
    QString salida, errores;
    Salidas s{[&](const QString &t) { salida += t; }, [&](const QString &t) { errores += t; }};
    if (tras < 0)
        programa.alcontestar = terminar;  // gone right after its answer: perhaps before the wait starts
    else
        QTimer::singleShot(tras, &programa, terminar);
    const int rc = cumplirorden(o, cliente, s);
    QVERIFY(programa.pedida);
    QCOMPARE(rc, 1);
    QVERIFY2(errores.contains(QStringLiteral("terminó antes de acabar la sincronización")), qPrintable(errores));
    QVERIFY(salida.isEmpty());
}

QTEST_GUILESS_MAIN(TstClienteSync)
#include "tst_clientesync.moc"
