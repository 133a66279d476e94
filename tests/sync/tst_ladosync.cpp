// The agenda's side of a sync, without any window: what changed here while a
// sync ran is merged with what the sync brings, and a sync that would delete
// many tasks asks only the user who started it in the window, whose answer
// decides. Against a real Radicale (and a go-between that can make it lose
// every event).
#include "agenda/core/agenda.h"
#include "agenda/core/guardadotareas.h"
#include "agenda/core/tablatareas.h"
#include "agenda/sync/ajustessync.h"
#include "tests/support/radicale.h"
#include "tests/sync/intermediario.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <stdexcept>

namespace {

QDateTime reloj() { return QDateTime(QDate(2026, 12, 15), QTime(10, 0)); }

Taviso tarea(const QString &texto, const QString &fecha, const QString &hora)
{
    return {texto, fecha, hora, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("E")};
}

// An agenda on a data folder of its own, synced with one calendar.
struct Banco {
    QTemporaryDir dir;
    Agenda agenda{[] { return Agenda::Reloj(reloj); }};

    bool preparar(const QString &servidor, const QString &calendario)
    {
        agenda.ponercarpeta(dir.path());
        agenda.cargar(dir.filePath(QStringLiteral("brunavelo.dat")));
        QString error;
        return guardarajustessync(ficheroajustessync(dir.path()), {servidor, "ana", "clave", calendario, 0}, error,
                                  nullptr, false);
    }
    IdTarea busca(const QString &texto) const
    {
        for (IdTarea id : agenda.tareas().ids())
            if (agenda.tareas().textos(id)->tarea == texto)
                return id;
        return 0;
    }
    // "texto hora" of every task, sorted.
    QStringList aqui() const
    {
        QStringList l;
        for (IdTarea id : agenda.tareas().ids())
            l << agenda.tareas().textos(id)->tarea + QLatin1Char(' ') + agenda.tareas().textos(id)->hora;
        l.sort();
        return l;
    }
    // Runs one sync to its end; its summary.
    QString sincronizar(const std::function<void()> &mientras = {})
    {
        QSignalSpy fin(&agenda, &Agenda::sincronizado);
        agenda.sincronizar();
        // Before the event loop runs again: the sync's thread has only a copy.
        if (mientras)
            mientras();
        if (!fin.wait(30000))
            return QStringLiteral("<sin fin>");
        // Its state is written off the thread at the end.
        for (int i = 0; i < 1000 && agenda.sincronizando(); ++i)
            QTest::qWait(10);
        return fin.last().first().toString();
    }
};

// "uid texto inicio" of every event on the phone's calendar, sorted.
QStringList enservidor(RadicaleFixture &r, const QString &cal)
{
    const QJsonObject o = QJsonDocument::fromJson(r.phone("ana", "clave", {"listar", cal}).toUtf8()).object();
    QStringList l;
    for (auto it = o.begin(); it != o.end(); ++it)
        l << QStringLiteral("%1 %2 %3")
                 .arg(it.key(), it.value().toObject().value("texto").toString(),
                      it.value().toObject().value("inicio").toString());
    l.sort();
    return l;
}

} // namespace

class TstLadoSync : public QObject {
    Q_OBJECT
private slots:
    void mezcla_data();
    void mezcla();
    void borrarMuchas_data();
    void borrarMuchas();
    void noMientrasSeEdita();
};

void TstLadoSync::mezcla_data()
{
    QTest::addColumn<QString>("servidor");  // the phone's new text of "a" before the sync, or none
    QTest::addColumn<QString>("hecho");     // what is done here while the sync runs
    QTest::addColumn<QStringList>("aqui");  // the tasks after the sync
    QTest::addColumn<QStringList>("luego"); // the events after one more sync
    const QString beta = "b Beta 2026-12-21T10:00:00";
    QTest::newRow("editada aquí, cambiada en el servidor: queda lo de aquí, en el mismo evento")
        << "Alfa servidor" << "editar" << QStringList{"Alfa aquí 09:00", "Beta 10:00"}
        << QStringList{"a Alfa aquí 2026-12-20T09:00:00", beta};
    QTest::newRow("editada aquí: la próxima la envía al mismo evento")
        << "" << "editar" << QStringList{"Alfa aquí 09:00", "Beta 10:00"}
        << QStringList{"a Alfa aquí 2026-12-20T09:00:00", beta};
    QTest::newRow("quitada aquí, cambiada en el servidor: sigue quitada")
        << "Alfa servidor" << "quitar" << QStringList{"Beta 10:00"} << QStringList{beta};
    QTest::newRow("añadida desde fuera: se queda")
        << "" << "anadir" << QStringList{"Alfa 09:00", "Beta 10:00", "Nueva 12:00"} << QStringList();
    QTest::newRow("cambio del servidor a una intacta: se aplica")
        << "Alfa servidor" << "nada" << QStringList{"Alfa servidor 09:00", "Beta 10:00"}
        << QStringList{"a Alfa servidor 2026-12-20T09:00:00", beta};
}

void TstLadoSync::mezcla()
{
    QFETCH(QString, servidor);
    QFETCH(QString, hecho);
    QFETCH(QStringList, aqui);
    QFETCH(QStringList, luego);
    RadicaleFixture radicale;
    QVERIFY2(radicale.start() && radicale.addUser("ana", "clave"), qPrintable(radicale.error()));
    const QString cal = radicale.phone("ana", "clave", {"crear", "agenda"});
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    QVERIFY(!radicale.phone("ana", "clave", {"anadir", cal, "a", "Alfa", "2026-12-20T09:00"}).isNull());
    QVERIFY(!radicale.phone("ana", "clave", {"anadir", cal, "b", "Beta", "2026-12-21T10:00"}).isNull());
    Banco b;
    QVERIFY(b.preparar(QStringLiteral("http://127.0.0.1:%1/").arg(radicale.port()), cal));
    QCOMPARE(b.sincronizar(), QStringLiteral("Sincronizado: 2 recibidas."));
    const IdTarea a = b.busca("Alfa");
    QVERIFY(a);

    if (!servidor.isEmpty())
        QVERIFY(!radicale.phone("ana", "clave", {"cambiar", cal, "a", "texto", servidor}).isNull());
    const QString resumen = b.sincronizar([&] {
        TablaTareas &t = b.agenda.tareas();
        if (hecho == "editar") {
            Taviso x = *t.textos(a);
            x.tarea = "Alfa aquí";
            QVERIFY(t.cambiar(a, x));
        } else if (hecho == "quitar") {
            QVERIFY(t.quitar(a));
        } else if (hecho == "anadir") {
            QVERIFY(t.anadir(tarea("Nueva", "22/12/26", "12:00")));
        }
    });
    QVERIFY2(resumen.startsWith("Sincronizado"), qPrintable(resumen));
    QCOMPARE(b.aqui(), aqui);
    // All of it on disk too.
    QTRY_VERIFY(!b.agenda.tareas().pendiente());

    // What changed here meanwhile goes at the next sync, to the same event.
    const QString otra = b.sincronizar();
    QVERIFY2(otra.startsWith("Sincronizado"), qPrintable(otra));
    QCOMPARE(b.aqui(), aqui);
    const QStringList eventos = enservidor(radicale, cal);
    if (luego.isEmpty()) {
        QCOMPARE(eventos.size(), aqui.size());
        QVERIFY2(eventos.filter(" Nueva 2026-12-22T12:00:00").size() == 1, qPrintable(eventos.join('\n')));
    } else {
        QCOMPARE(eventos, luego);
    }
}

void TstLadoSync::borrarMuchas_data()
{
    QTest::addColumn<QString>("como");       // who starts it: "ventana", "dbus", "periodica"
    QTest::addColumn<bool>("perdidas");      // the server lost the events (otherwise the phone deleted them)
    QTest::addColumn<int>("respuesta");      // to the question: 1 yes, 0 no
    QTest::addColumn<bool>("preguntada");
    QTest::addColumn<int>("quedan");         // tasks here at the end
    QTest::addColumn<bool>("espera");        // the deletions still wait for a yes
    QTest::newRow("en la ventana, sí: se borran") << "ventana" << false << 1 << true << 0 << false;
    QTest::newRow("en la ventana, sí, perdidas: se borran") << "ventana" << true << 1 << true << 0 << false;
    QTest::newRow("en la ventana, no, perdidas: se reenvían") << "ventana" << true << 0 << true << 4 << false;
    QTest::newRow("en la ventana, no: nada") << "ventana" << false << 0 << true << 4 << true;
    QTest::newRow("por D-Bus: sin pregunta") << "dbus" << false << 0 << false << 4 << true;
    QTest::newRow("periódica: sin pregunta") << "periodica" << true << 0 << false << 4 << true;
}

void TstLadoSync::borrarMuchas()
{
    QFETCH(QString, como);
    QFETCH(bool, perdidas);
    QFETCH(int, respuesta);
    QFETCH(bool, preguntada);
    QFETCH(int, quedan);
    QFETCH(bool, espera);
    RadicaleFixture radicale;
    QVERIFY2(radicale.start() && radicale.addUser("ana", "clave"), qPrintable(radicale.error()));
    const QString cal = radicale.phone("ana", "clave", {"crear", "agenda"});
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    // A go-between that can make the server's listing hold nothing: its
    // token refused, then an empty calendar.
    Intermediario m(radicale.port());
    std::atomic<bool> vacio{false};
    listadovacio(m, vacio);
    QUrl via(cal);
    via.setPort(m.port());
    Banco b;
    QVERIFY(b.preparar(via.toString(), via.toString()));
    for (const char *t : {"Uno", "Dos", "Tres", "Cuatro"})
        b.agenda.tareas().anadir(tarea(t, "20/12/26", "09:00"));
    QCOMPARE(b.sincronizar(), QStringLiteral("Sincronizado: 4 enviadas."));

    if (perdidas) {
        vacio = true;
    } else {
        const QJsonObject o = QJsonDocument::fromJson(radicale.phone("ana", "clave", {"listar", cal}).toUtf8()).object();
        QCOMPARE(o.size(), 4);
        for (const QString &uid : o.keys())
            QVERIFY(!radicale.phone("ana", "clave", {"borrar", cal, uid}).isNull());
    }
    QSignalSpy pregunta(&b.agenda, &Agenda::preguntarborrar);
    QSignalSpy fin(&b.agenda, &Agenda::sincronizado);
    if (como == "ventana")
        b.agenda.sincronizar(true);
    else if (como == "dbus")
        b.agenda.sincronizar();
    else
        b.agenda.sincronizarpedida(true);
    QVERIFY(fin.wait(30000));
    QVERIFY2(fin.last().first().toString().contains("borraría aquí 4 de tus 4 tareas"),
             qPrintable(fin.last().first().toString()));
    QCOMPARE(b.agenda.tareas().size(), 4);
    QCOMPARE(pregunta.size(), preguntada ? 1 : 0);
    if (preguntada) {
        QCOMPARE(pregunta.first().value(0).toInt(), 4);
        QCOMPARE(pregunta.first().value(1).toInt(), 4);
        QCOMPARE(pregunta.first().value(2).toBool(), perdidas);
        b.agenda.contestarborrar(respuesta == 1);
        if (b.agenda.sincronizando()) {
            QVERIFY(fin.wait(30000));
            QVERIFY2(fin.last().first().toString().startsWith("Sincronizado"), qPrintable(fin.last().first().toString()));
        }
    }
    QTRY_VERIFY_WITH_TIMEOUT(!b.agenda.sincronizando(), 10000);
    QCOMPARE(b.agenda.tareas().size(), quedan);
    QCOMPARE(!b.agenda.pendiente().isEmpty(), espera);
    if (espera) {
        // A caller on D-Bus is told what waits, and nothing starts.
        try {
            b.agenda.sincronizar();
            QFAIL("a sync started with deletions waiting");
        } catch (const std::runtime_error &e) {
            QVERIFY2(QString::fromUtf8(e.what()).contains("borraría aquí 4"), e.what());
        }
        QVERIFY(!b.agenda.sincronizando());
    } else if (quedan) {
        // Sent again: the server holds them.
        QTRY_COMPARE(enservidor(radicale, cal).size(), 4);
    }
}

void TstLadoSync::noMientrasSeEdita()
{
    Banco b;
    QVERIFY(b.preparar(QStringLiteral("http://127.0.0.1:9/"), {}));
    b.agenda.editorabierto(true);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, b.agenda.sincronizar());
    QVERIFY(!b.agenda.sincronizando());
    b.agenda.editorabierto(false);
    b.agenda.sincronizar();  // an unreachable server: it starts, and fails at its end
    QVERIFY(b.agenda.sincronizando());
    QSignalSpy fin(&b.agenda, &Agenda::sincronizado);
    QVERIFY(fin.wait(30000));
}

QTEST_GUILESS_MAIN(TstLadoSync)
#include "tst_ladosync.moc"
