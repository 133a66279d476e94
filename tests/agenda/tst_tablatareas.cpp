// The task table with ids: typed reading, the file kept byte for byte,
// changes by id and their signals, lists and the sort; the file written
// first, and the one owner of saving.
#include "agenda/core/celdas.h"
#include "agenda/core/guardadotareas.h"
#include "agenda/core/tablatareas.h"
#include "base/inifile.h"

#include <sys/stat.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

Q_DECLARE_METATYPE(EntradaDetalles)

namespace {

const QDateTime kAhora(QDate(2026, 3, 10), QTime(9, 0));

QByteArray registro(const QString &texto, const QString &fecha, const QString &hora, const QString &avisar,
                    const QString &terminada, const QString &per)
{
    return QStringList{texto, fecha, hora, avisar, terminada, per, QStringLiteral("------------------------"), {}}
        .join(QStringLiteral("\r\n"))
        .toUtf8();
}

QByteArray leer(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void escribir(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// A table on the fixed clock, loaded from a file of the given bytes.
struct Fichero {
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("brunavelo.dat"));
    TablaTareas tabla{[] { return kAhora; }};
    explicit Fichero(const QByteArray &bytes)
    {
        escribir(path, bytes);
        tabla.cargar(path);
    }
};

// The file's inode: a save puts a new file in place, so an unchanged inode
// means nothing was written.
quint64 nodo(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? quint64(st.st_ino) : 0;
}

Tarea tarea(const QString &texto, QDate fecha, QTime hora = {}, bool avisar = false,
            Periodicidad per = Periodicidad::Eventual)
{
    Tarea t;
    t.texto = texto;
    t.fecha = fecha;
    t.hora = hora;
    t.avisar = avisar;
    t.periodicidad = per;
    return t;
}

} // namespace

class TstTablaTareas : public QObject {
    Q_OBJECT
private slots:
    void tipada_data();
    void tipada();
    void guardaIgualLoQueNoCambia();
    void cambiarConservaLosTextos();
    void idsEstables();
    void senales();
    void ficheroQueNoSeLee();
    void sinFichero();
    void listas_data();
    void listas();
    void textosDeTarea();
    void conFichero();
    void conFicheroQueFalla_data();
    void conFicheroQueFalla();
    void guardadoTrasCambio();
    void guardadoQueFalla();
    void guardadoSinCargar();
    void detallesYIdsDeUnaVezAOtra();
    void hechasEnElFichero_data();
    void hechasEnElFichero();
    void detallesDanados_data();
    void detallesDanados();
    void reglasEnUnaTarea();
    void papeleraTrasPerderDetalles();
    void papeleraHostil_data();
    void papeleraHostil();
    void numerosAlLimite_data();
    void numerosAlLimite();
    void idAlLimite();
    void danadoDosVeces();
    void detallesGrandes_data();
    void detallesGrandes();
    void detallesQueNoCabrian();
    void tablaGrandeSinAnteriores_data();
    void tablaGrandeSinAnteriores();
};

void TstTablaTareas::tipada_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<QDate>("fecha");
    QTest::addColumn<QTime>("hora");
    QTest::addColumn<bool>("avisar");
    QTest::addColumn<bool>("terminada");
    QTest::addColumn<Periodicidad>("per");

    QTest::newRow("corriente") << registro("Pan", "05/03/26", "20:30", "X", " ", "S") << QDate(2026, 3, 5)
                               << QTime(20, 30) << true << false << Periodicidad::Semanal;
    QTest::newRow("sin hora") << registro("Pan", "05/03/26", "  :  ", " ", "X", "E") << QDate(2026, 3, 5) << QTime()
                              << false << true << Periodicidad::Eventual;
    QTest::newRow("medianoche") << registro("Pan", "05/03/26", "00:00", " ", " ", "D") << QDate(2026, 3, 5)
                                << QTime(0, 0) << false << false << Periodicidad::Diaria;
    QTest::newRow("hora a medias") << registro("Pan", "05/03/26", "9 :3 ", " ", " ", "M") << QDate(2026, 3, 5)
                                   << QTime(9, 3) << false << false << Periodicidad::Mensual;
    QTest::newRow("hora imposible") << registro("Pan", "05/03/26", "99:99", "X", " ", "A") << QDate(2026, 3, 5)
                                    << QTime() << true << false << Periodicidad::Anual;
    QTest::newRow("fecha corta") << registro("Pan", "5/3/26", "10:00", "x", "", "Sem") << QDate(2026, 3, 5)
                                 << QTime(10, 0) << false << false << Periodicidad::Semanal;
    QTest::newRow("año de cuatro cifras")
        << registro("Pan", "05/03/1999", "10:00", "X", " ", "Q") << QDate(1999, 3, 5) << QTime(10, 0) << true << false
        << Periodicidad::Eventual;
    QTest::newRow("año del otro siglo") << registro("Pan", "05/03/80", "10:00", " ", " ", "E") << QDate(1980, 3, 5)
                                       << QTime(10, 0) << false << false << Periodicidad::Eventual;
    QTest::newRow("fecha ilegible") << registro("Pan", "mañana", "10:00", " ", " ", "E") << QDate() << QTime(10, 0)
                                    << false << false << Periodicidad::Eventual;
    QTest::newRow("fecha vacía") << registro("Pan", "", "", " ", " ", "") << QDate() << QTime() << false << false
                                 << Periodicidad::Eventual;
}

void TstTablaTareas::tipada()
{
    QFETCH(QByteArray, fichero);
    Fichero f(fichero);
    QCOMPARE(f.tabla.size(), 1);
    const Tarea *t = f.tabla.tarea(f.tabla.idde(0));
    QVERIFY(t);
    QCOMPARE(t->texto, QStringLiteral("Pan"));
    QTEST(t->fecha, "fecha");
    QTEST(t->hora, "hora");
    QTEST(t->avisar, "avisar");
    QTEST(t->terminada, "terminada");
    QTEST(t->periodicidad, "per");
}

void TstTablaTareas::guardaIgualLoQueNoCambia()
{
    // Odd but readable texts, an unreadable date, flags that are not "X":
    // saved unchanged, the file is the same byte for byte.
    const QByteArray raros = registro("a", "5/3/26", "9 :3 ", "x", "", "Sem") + registro("b", "mañana", "99:99", "X", " ", "E")
                             + registro("c", "05/03/1999", "  :  ", " ", "X", "A");
    Fichero f(raros);
    QCOMPARE(f.tabla.size(), 3);
    QVERIFY(f.tabla.guardar());
    QCOMPARE(leer(f.path), raros);

    // A change of one task leaves the others' bytes alone.
    const IdTarea b = f.tabla.idde(1);
    Tarea t = *f.tabla.tarea(b);
    t.terminada = true;
    QVERIFY(f.tabla.cambiar(b, t));
    QVERIFY(f.tabla.guardar());
    QCOMPARE(leer(f.path), registro("a", "5/3/26", "9 :3 ", "x", "", "Sem") + registro("b", "mañana", "99:99", "X", "X", "E")
                               + registro("c", "05/03/1999", "  :  ", " ", "X", "A"));
}

void TstTablaTareas::cambiarConservaLosTextos()
{
    Fichero f(registro("a", "5/3/26", "9 :3 ", "x", "", "Sem"));
    const IdTarea id = f.tabla.idde(0);

    // A new date is written the program's way; the time keeps its text.
    Tarea t = *f.tabla.tarea(id);
    t.fecha = QDate(2026, 3, 6);
    QVERIFY(f.tabla.cambiar(id, t));
    QCOMPARE(*f.tabla.textos(id), (Taviso{"a", "06/03/26", "9 :3 ", "x", "", "Sem"}));

    // A new time and rule, likewise; "x" is not set, so setting it writes "X".
    t.hora = QTime(7, 5);
    t.periodicidad = Periodicidad::Diaria;
    t.avisar = true;
    QVERIFY(f.tabla.cambiar(id, t));
    QCOMPARE(*f.tabla.textos(id), (Taviso{"a", "06/03/26", "07:05", "X", "", "D"}));

    // Texts given as they are stay so.
    QVERIFY(f.tabla.cambiar(id, Taviso{"b", "7/3/26", "1 :  ", "X", " ", "E"}));
    QCOMPARE(f.tabla.tarea(id)->hora, QTime(1, 0));
    QVERIFY(!f.tabla.cambiar(id + 1000, t));
    QVERIFY(!f.tabla.cambiar(0, t));
}

void TstTablaTareas::idsEstables()
{
    Fichero f(registro("tarde", "05/03/26", "20:00", " ", " ", "E") + registro("pronto", "05/03/26", "08:00", " ", " ", "E")
              + registro("igual", "05/03/26", "20:00", " ", " ", "E"));
    const QVector<IdTarea> antes = f.tabla.ids();
    QCOMPARE(antes.size(), 3);
    QCOMPARE(QSet<IdTarea>(antes.begin(), antes.end()).size(), 3);
    QVERIFY(!antes.contains(0));

    // Sorting moves the tasks with their ids; the two alike stay apart.
    f.tabla.ordenar();
    QCOMPARE(f.tabla.ids(), (QVector<IdTarea>{antes[1], antes[0], antes[2]}));
    QCOMPARE(f.tabla.textos(antes[0])->tarea, QStringLiteral("tarde"));
    QCOMPARE(f.tabla.textos(antes[2])->tarea, QStringLiteral("igual"));
    QCOMPARE(f.tabla.fila(antes[1]), 0);

    // Removed ids are not given again, not even by another table or a reload.
    QVERIFY(f.tabla.quitar(antes[1]));
    QVERIFY(!f.tabla.contiene(antes[1]));
    QVERIFY(!f.tabla.quitar(antes[1]));
    QCOMPARE(f.tabla.fila(antes[0]), 0);
    QCOMPARE(f.tabla.idde(2), 0);
    const IdTarea nueva = f.tabla.anadir(tarea("nueva", QDate(2026, 3, 7)));
    TablaTareas otra([] { return kAhora; });
    const IdTarea deotra = otra.anadir(tarea("otra", QDate(2026, 3, 7)));
    f.tabla.cargar(f.path);
    QSet<IdTarea> vistos(antes.begin(), antes.end());
    for (IdTarea id : QVector<IdTarea>{nueva, deotra} + f.tabla.ids()) {
        QVERIFY(!vistos.contains(id));
        vistos.insert(id);
    }
}

void TstTablaTareas::senales()
{
    Fichero f(registro("a", "05/03/26", "20:00", " ", " ", "E"));
    QSignalSpy cambiada(&f.tabla, &TablaTareas::cambiada);
    QSignalSpy anadida(&f.tabla, &TablaTareas::anadida);
    QSignalSpy modificada(&f.tabla, &TablaTareas::modificada);
    QSignalSpy quitada(&f.tabla, &TablaTareas::quitada);
    QSignalSpy recargada(&f.tabla, &TablaTareas::recargada);

    const IdTarea a = f.tabla.idde(0);
    const IdTarea b = f.tabla.anadir(tarea("b", QDate(2026, 3, 1)));
    QCOMPARE(anadida.size(), 1);
    QCOMPARE(anadida[0][0].value<IdTarea>(), b);
    QVERIFY(f.tabla.cambiar(a, *f.tabla.textos(a)));  // the same texts: no change
    QCOMPARE(modificada.size(), 0);
    Tarea t = *f.tabla.tarea(a);
    t.terminada = true;
    QVERIFY(f.tabla.cambiar(a, t));
    QCOMPARE(modificada.size(), 1);
    QCOMPARE(modificada[0][0].value<IdTarea>(), a);
    f.tabla.ordenar();  // b goes first
    QCOMPARE(recargada.size(), 1);
    f.tabla.ordenar();  // already in order: nothing happens
    QCOMPARE(recargada.size(), 1);
    QCOMPARE(f.tabla.quitarconfichero([](const Tarea &x) { return x.terminada; }), 1);
    QCOMPARE(f.tabla.ids(), QVector<IdTarea>{b});
    QCOMPARE(quitada.size(), 1);
    QCOMPARE(quitada[0][0].value<IdTarea>(), a);
    QVERIFY(f.tabla.quitar(b));
    QCOMPARE(quitada.size(), 2);
    QCOMPARE(quitada[1][0].value<IdTarea>(), b);
    QCOMPARE(f.tabla.quitarconfichero([](const Tarea &) { return true; }), 0);
    // One cambiada for each change: add, modify, sort, remove several, remove one.
    QCOMPARE(cambiada.size(), 5);
}

void TstTablaTareas::ficheroQueNoSeLee()
{
    // A folder where the file should be cannot be read: the table is never
    // saved over it, and the tasks already held stay.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brunavelo.dat"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("brunavelo.dat")));
    TablaTareas tabla([] { return kAhora; });
    const IdTarea id = tabla.anadir(tarea("a", QDate(2026, 3, 1)));
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tabla.cargar(path));
    QVERIFY(!tabla.cargada());
    QVERIFY(tabla.contiene(id));
    QVERIFY(!tabla.guardar());
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tabla.anadirconfichero(tarea("b", QDate(2026, 3, 1))));
    QCOMPARE(tabla.size(), 1);

    // A table read whole that cannot be saved says so, the old file whole.
    Fichero f(registro("vieja", "05/03/26", "20:00", " ", " ", "E"));
    const QByteArray antes = leer(f.path);
    f.tabla.cambiar(f.tabla.idde(0), Taviso{"dos\nlíneas", "05/03/26", "20:00", " ", " ", "E"});
    QVERIFY_THROWS_EXCEPTION(FileWriteError, f.tabla.guardar());
    QCOMPARE(leer(f.path), antes);
}

void TstTablaTareas::sinFichero()
{
    // No file: nothing read, the table as it was, and the first save makes the file.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brunavelo.dat"));
    TablaTareas tabla([] { return kAhora; });
    QVERIFY(!tabla.cargar(path));
    QVERIFY(tabla.cargada());
    QVERIFY(tabla.isEmpty());
    QVERIFY(tabla.guardar());
    QCOMPARE(leer(path), QByteArray());
    QVERIFY(QFile::exists(path));
}

void TstTablaTareas::listas_data()
{
    QTest::addColumn<Lista>("lista");
    QTest::addColumn<QDate>("fecha");
    QTest::addColumn<QStringList>("textos");
    QTest::newRow("todas") << Lista::Todas << QDate(2026, 3, 10) << QStringList{"hoy", "ayer", "hecha", "martes", "sin fecha"};
    QTest::newRow("día") << Lista::Dia << QDate(2026, 3, 10) << QStringList{"hoy", "martes"};
    QTest::newRow("pendientes") << Lista::Pendientes << QDate(2026, 3, 10) << QStringList{"hoy", "ayer", "sin fecha"};
    QTest::newRow("terminadas") << Lista::Terminadas << QDate(2026, 3, 10) << QStringList{"hecha"};
    // A weekly series without an end is never past.
    QTest::newRow("pasadas") << Lista::Pasadas << QDate(2026, 3, 10) << QStringList{"ayer"};
    // The week of today (the clock's 10 March, a Tuesday), day by day: the weekly task once.
    QTest::newRow("semana") << Lista::Semana << QDate(2000, 1, 1) << QStringList{"ayer", "hoy", "martes"};
}

void TstTablaTareas::listas()
{
    QFETCH(Lista, lista);
    QFETCH(QDate, fecha);
    QFETCH(QStringList, textos);
    Fichero f(registro("hoy", "10/03/26", "  :  ", " ", " ", "E") + registro("ayer", "09/03/26", "  :  ", " ", " ", "E")
              + registro("hecha", "10/03/26", "  :  ", " ", "X", "E") + registro("martes", "03/03/26", "  :  ", " ", " ", "S")
              + registro("sin fecha", "", "  :  ", " ", " ", "E"));
    QStringList vistos;
    for (IdTarea id : f.tabla.lista(lista, fecha))
        vistos << f.tabla.textos(id)->tarea;
    QCOMPARE(vistos, textos);
}

void TstTablaTareas::textosDeTarea()
{
    QCOMPARE(textosdetarea(tarea("a", QDate(2026, 3, 5), QTime(8, 5), true, Periodicidad::Anual)),
             (Taviso{"a", "05/03/26", "08:05", "X", " ", "A"}));
    QCOMPARE(textosdetarea(tarea("a", QDate(), QTime())), (Taviso{"a", "", "  :  ", " ", " ", "E"}));
}

// The file first, then the table: the file holds the table as it ends up
// (changes pending before included), every task keeps its id, and nothing
// is left to save.
void TstTablaTareas::conFichero()
{
    Fichero f(registro("a", "5/3/26", "9 :3 ", "x", "", "Sem") + registro("b", "05/03/26", "20:00", " ", " ", "E")
              + registro("c", "06/03/26", "20:00", " ", " ", "E"));
    const QVector<IdTarea> antes = f.tabla.ids();
    const IdTarea d = f.tabla.anadir(tarea("d", QDate(2026, 3, 7)));  // pending, not saved
    QVERIFY(f.tabla.pendiente());
    QSignalSpy cambiada(&f.tabla, &TablaTareas::cambiada);

    const QVector<IdTarea> nuevas = f.tabla.cambiarconfichero({
        {CambioTabla::Cambio, antes[1], Taviso{"b2", "05/03/26", "21:00", "X", " ", "E"}},
        {CambioTabla::Baja, antes[2], {}},
        {CambioTabla::Alta, 0, Taviso{"e", "08/03/26", "  :  ", " ", " ", "A"}},
    });
    QCOMPARE(nuevas.size(), 1);
    QCOMPARE(f.tabla.ids(), (QVector<IdTarea>{antes[0], antes[1], d, nuevas[0]}));
    QCOMPARE(f.tabla.tarea(antes[1])->texto, QStringLiteral("b2"));
    QVERIFY(!f.tabla.pendiente());
    QCOMPARE(cambiada.size(), 1);
    // The untouched task keeps its bytes.
    QCOMPARE(leer(f.path), registro("a", "5/3/26", "9 :3 ", "x", "", "Sem") + registro("b2", "05/03/26", "21:00", "X", " ", "E")
                               + registro("d", "07/03/26", "  :  ", " ", " ", "E") + registro("e", "08/03/26", "  :  ", " ", " ", "A"));

    // One task added that way: written once, nothing pending after it.
    const IdTarea g = f.tabla.anadirconfichero(tarea("g", QDate(2026, 3, 9)));
    QVERIFY(f.tabla.contiene(g));
    QVERIFY(!f.tabla.pendiente());
    QVERIFY(leer(f.path).endsWith(registro("g", "09/03/26", "  :  ", " ", " ", "E")));
}

// A change that cannot be kept changes nothing, neither the file nor the table.
void TstTablaTareas::conFicheroQueFalla_data()
{
    QTest::addColumn<int>("caso");
    QTest::newRow("una tarea que no está") << 0;
    QTest::newRow("la misma tarea quitada dos veces") << 1;
    QTest::newRow("un texto que el fichero no puede guardar") << 2;
    QTest::newRow("un fichero que no se puede escribir") << 3;
}

void TstTablaTareas::conFicheroQueFalla()
{
    QFETCH(int, caso);
    Fichero f(registro("a", "05/03/26", "20:00", " ", " ", "E") + registro("b", "06/03/26", "20:00", " ", " ", "E"));
    const QVector<IdTarea> ids = f.tabla.ids();
    const QByteArray antes = leer(f.path);
    QVector<CambioTabla> cambios{{CambioTabla::Baja, ids[0], {}}};
    switch (caso) {
    case 0: cambios.append({CambioTabla::Cambio, ids[1] + 1000, Taviso{"x", "", "  :  ", " ", " ", "E"}}); break;
    case 1: cambios.append({CambioTabla::Baja, ids[0], {}}); break;
    case 2: cambios.append({CambioTabla::Alta, 0, Taviso{"dos\nlíneas", "", "  :  ", " ", " ", "E"}}); break;
    case 3: QVERIFY(QFile::remove(f.path) && QDir().mkdir(f.path)); break;
    }
    QSignalSpy cambiada(&f.tabla, &TablaTareas::cambiada);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.tabla.cambiarconfichero(cambios));
    QCOMPARE(f.tabla.ids(), ids);
    QCOMPARE(cambiada.size(), 0);
    if (caso != 3)
        QCOMPARE(leer(f.path), antes);
}

// The owner of saving: changes in a row are one write, once the event loop
// runs; volcar writes at once; a change the table already wrote is not
// written again.
void TstTablaTareas::detallesYIdsDeUnaVezAOtra()
{
    Fichero f(registro("Clase de inglés", "14/12/26", "18:00", "X", " ", "D") + registro("Pan", "05/03/26", "20:00", " ", " ", "E")
              + registro("Pan", "05/03/26", "20:00", " ", " ", "E"));
    const QVector<IdTarea> ids = f.tabla.ids();
    Detalles d;
    d.hasta = QDate(2026, 12, 18);
    d.antelacion = 30;
    d.excepciones = {QDate(2026, 12, 16)};
    Taviso clase = *f.tabla.textos(ids[0]);
    clase.detalles = d;
    QVERIFY(f.tabla.cambiar(ids[0], clase));
    f.tabla.aplazar(ids[0], QDateTime(QDate(2026, 12, 14), QTime(17, 35)), QDate(2026, 12, 14));
    f.tabla.terminarocurrencia(ids[0], QDate(2026, 12, 15));
    f.tabla.terminarocurrencia(ids[0], QDate(2026, 12, 13));
    QVERIFY(f.tabla.guardar());
    const QByteArray fichero = leer(f.path);
    // The task file keeps its seven lines a task.
    QCOMPARE(fichero.count("\r\n"), 3 * 7);

    // Another run: the same ids, details and snooze; the lists honour the end and the exception.
    TablaTareas otra([] { return kAhora; });
    otra.cargar(f.path);
    QCOMPARE(otra.aviso(), QString());
    QCOMPARE(otra.ids(), ids);
    QCOMPARE(otra.textos(ids[0])->detalles, d);
    QCOMPARE(otra.aviso(ids[0]).aplazada, QDateTime(QDate(2026, 12, 14), QTime(17, 35)));
    QCOMPARE(otra.aviso(ids[0]).hechas, (QVector<QDate>{QDate(2026, 12, 13), QDate(2026, 12, 15)}));
    QVERIFY(otra.ocurre(ids[0], QDate(2026, 12, 15)));
    QVERIFY(!otra.ocurre(ids[0], QDate(2026, 12, 16)));
    QVERIFY(otra.ocurre(ids[0], QDate(2026, 12, 18)));
    QVERIFY(!otra.ocurre(ids[0], QDate(2026, 12, 19)));
    QVERIFY(!otra.ocurre(ids[0], QDate(2026, 12, 13)));

    // The task file changed by hand (a task added at the top): each task
    // still finds its details by its lines.
    escribir(f.path, registro("Nueva", "01/01/27", "  :  ", " ", " ", "E") + fichero);
    TablaTareas mano([] { return kAhora; });
    mano.cargar(f.path);
    QCOMPARE(mano.aviso(), QString());
    QCOMPARE(mano.size(), 4);
    QCOMPARE(mano.ids().mid(1), ids);
    QCOMPARE(mano.textos(ids[0])->detalles, d);
    QVERIFY(!ids.contains(mano.ids().at(0)));

    // Deleted and brought back: its snooze and done occurrences come back with it.
    QCOMPARE(mano.borrar({ids[0]}), 1);
    QVERIFY(!mano.hecha(ids[0], QDate(2026, 12, 15)));
    QCOMPARE(mano.deshacer(), 1);
    QCOMPARE(mano.aviso(ids[0]).hechas, (QVector<QDate>{QDate(2026, 12, 13), QDate(2026, 12, 15)}));
    QCOMPARE(mano.aviso(ids[0]).aplazada, QDateTime(QDate(2026, 12, 14), QTime(17, 35)));
}

void TstTablaTareas::hechasEnElFichero_data()
{
    QTest::addColumn<QByteArray>("hechas");
    QTest::addColumn<bool>("leido");
    QStringList muchas;
    for (int i = 0; i <= kMaxHechas; ++i)
        muchas << QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate);
    QTest::newRow("in order") << QByteArray("2026-12-12,2026-12-13") << true;
    QTest::newRow("one") << QByteArray("2026-12-12") << true;
    QTest::newRow("out of order") << QByteArray("2026-12-13,2026-12-12") << false;
    QTest::newRow("twice") << QByteArray("2026-12-12,2026-12-12") << false;
    QTest::newRow("not a date") << QByteArray("2026-12-12,ayer") << false;
    QTest::newRow("no such day") << QByteArray("2026-02-30") << false;
    QTest::newRow("short month") << QByteArray("2026-1-05") << false;
    QTest::newRow("empty") << QByteArray("") << false;
    QTest::newRow("too many") << muchas.join(',').toLatin1() << false;
    QTest::newRow("as many as kept") << muchas.mid(1).join(',').toLatin1() << true;
}

void TstTablaTareas::hechasEnElFichero()
{
    // The done occurrences in a details file: read as written, or the file
    // is not read at all (and never half).
    QFETCH(QByteArray, hechas);
    QFETCH(bool, leido);
    const QByteArray bytes = "brunavelo-detalles 1\nhuella " + huellabytes("x").toHex()
                             + "\nsiguiente 2\ntareas 1\n1 00000000000000aa hechas=" + hechas + "\nfin\n";
    FicheroDetalles f;
    QString error;
    QCOMPARE(leerdetalles(bytes, f, error), leido);
    QCOMPARE(error.isEmpty(), leido);
    if (!leido) {
        QCOMPARE(f, FicheroDetalles());
        return;
    }
    QCOMPARE(qsizetype(f.tareas.first().aviso.hechas.size()), hechas.count(',') + 1);
    QCOMPARE(textodetalles(f), bytes);
}

void TstTablaTareas::detallesDanados_data()
{
    QTest::addColumn<QByteArray>("detalles");
    QTest::newRow("not ours") << QByteArray("hola\n");
    QTest::newRow("cut short") << QByteArray("brunavelo-detalles 1\nhuella ");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("binary") << QByteArray("\0\1\2", 3);
}

void TstTablaTareas::detallesDanados()
{
    QFETCH(QByteArray, detalles);
    const QByteArray tareas = registro("a", "05/03/26", "20:00", "X", " ", "S") + registro("b", "06/03/26", "  :  ", " ", " ", "E");
    Fichero f(tareas);
    QVERIFY(f.tabla.guardar());
    const QString ruta = ficherodetalles(f.path);
    QVERIFY(QFile::exists(ruta));
    escribir(ruta, detalles);
    TablaTareas otra([] { return kAhora; });
    otra.cargar(f.path);
    // Every task loads; the user is told, the damaged file kept aside.
    QCOMPARE(otra.size(), 2);
    QCOMPARE(otra.textos(otra.idde(0))->tarea, QStringLiteral("a"));
    QCOMPARE(otra.textos(otra.idde(1))->tarea, QStringLiteral("b"));
    QVERIFY2(otra.aviso().contains(ruta), qPrintable(otra.aviso()));
    QCOMPARE(leer(ruta + QStringLiteral(".dañado")), detalles);
    QCOMPARE(leer(f.path), tareas);
    // The next save writes a whole details file again.
    QVERIFY(otra.guardar());
    TablaTareas tercera([] { return kAhora; });
    tercera.cargar(f.path);
    QCOMPARE(tercera.aviso(), QString());
    QCOMPARE(tercera.ids(), otra.ids());
}

void TstTablaTareas::guardadoTrasCambio()
{
    Fichero f(registro("a", "05/03/26", "20:00", " ", " ", "E"));
    GuardadoTareas g(f.tabla);
    const quint64 cargado = nodo(f.path);
    const IdTarea a = f.tabla.idde(0);
    Tarea t = *f.tabla.tarea(a);
    t.hora = QTime(21, 0);
    f.tabla.cambiar(a, t);
    f.tabla.anadir(tarea("b", QDate(2026, 3, 6)));
    QCOMPARE(nodo(f.path), cargado);  // not yet
    QTRY_VERIFY(!f.tabla.pendiente());
    QCOMPARE(leer(f.path), registro("a", "05/03/26", "21:00", " ", " ", "E") + registro("b", "06/03/26", "  :  ", " ", " ", "E"));

    // Asked to, it writes at once.
    t.terminada = true;
    f.tabla.cambiar(a, t);
    QVERIFY(g.volcar());
    QVERIFY(leer(f.path).startsWith(registro("a", "05/03/26", "21:00", " ", "X", "E")));
    QVERIFY(!g.volcar());  // nothing left

    // Written first by the table: once.
    f.tabla.anadirconfichero(tarea("c", QDate(2026, 3, 7)));
    const quint64 escrito = nodo(f.path);
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QCOMPARE(nodo(f.path), escrito);
}

// A save that fails is told, keeps the change, and is tried again.
void TstTablaTareas::guardadoQueFalla()
{
    Fichero f(registro("a", "05/03/26", "20:00", " ", " ", "E"));
    GuardadoTareas g(f.tabla);
    QSignalSpy fallido(&g, &GuardadoTareas::fallido);
    const QByteArray antes = leer(f.path);
    f.tabla.anadir(Taviso{"dos\nlíneas", "06/03/26", "  :  ", " ", " ", "E"});
    QTRY_COMPARE(fallido.size(), 1);
    QVERIFY(fallido[0][0].toString().contains(f.path));
    QVERIFY(f.tabla.pendiente());
    QCOMPARE(leer(f.path), antes);
    QVERIFY_THROWS_EXCEPTION(FileWriteError, g.volcar());
    // Mended, the next change saves both.
    const IdTarea mala = f.tabla.idde(1);
    f.tabla.cambiar(mala, Taviso{"una línea", "06/03/26", "  :  ", " ", " ", "E"});
    QTRY_VERIFY(!f.tabla.pendiente());
    QVERIFY(leer(f.path).endsWith(registro("una línea", "06/03/26", "  :  ", " ", " ", "E")));
}

// A table never read is never saved: its first lost change is told, once.
void TstTablaTareas::guardadoSinCargar()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brunavelo.dat"));
    QVERIFY(QDir().mkdir(path));
    TablaTareas tabla([] { return kAhora; });
    GuardadoTareas g(tabla);
    QSignalSpy singuardar(&g, &GuardadoTareas::singuardar);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, tabla.cargar(path));
    tabla.anadir(tarea("a", QDate(2026, 3, 1)));
    QTRY_COMPARE(singuardar.size(), 1);
    tabla.anadir(tarea("b", QDate(2026, 3, 1)));
    QTest::qWait(20);
    QCOMPARE(singuardar.size(), 1);
    QVERIFY(!g.volcar());
    QVERIFY(QFileInfo(path).isDir());
}

void TstTablaTareas::reglasEnUnaTarea()
{
    // Each rule moves the date to its first day on or after it, and the table
    // rings and lists the task on the rule's days.
    const QDateTime ahora(QDate(2026, 12, 16), QTime(9, 0));  // a Wednesday
    Tarea t = tarea("Mercado", QDate(2026, 12, 16), QTime(10, 0), true);
    t.detalles.intervalo = 1;
    QVERIFY(repetirsemanal(t, diabit(5) | diabit(6)));
    QCOMPARE(t.periodicidad, Periodicidad::Semanal);
    QCOMPARE(t.fecha, QDate(2026, 12, 18));
    QCOMPARE(t.detalles.dias, diabit(5) | diabit(6));
    TablaTareas tabla([&] { return ahora; });
    const IdTarea id = tabla.anadir(t);
    QStringList dias;
    for (QDate d(2026, 12, 14); d <= QDate(2026, 12, 27); d = d.addDays(1))
        if (tabla.ocurre(id, d))
            dias << textofecha(d);
    QCOMPARE(dias, (QStringList{"18/12/26", "19/12/26", "25/12/26", "26/12/26"}));
    QVERIFY(tabla.lista(Lista::Dia, QDate(2026, 12, 19)).contains(id));
    QVERIFY(!tabla.lista(Lista::Dia, QDate(2026, 12, 20)).contains(id));
    QCOMPARE(celdas(tabla, id).value(8), QStringLiteral("Cada semana: los viernes y sábados"));

    Tarea m = tarea("Reunión", QDate(2026, 12, 16), QTime(18, 0));
    QVERIFY(repetirmensualsemana(m, 1, 1));
    QCOMPARE(m.fecha, QDate(2027, 1, 4));
    QCOMPARE(m.periodicidad, Periodicidad::Mensual);
    QVERIFY(repetirmensualsemana(m, -1, 5));
    QCOMPARE(m.fecha, QDate(2027, 1, 29));  // from the date it has now
    QCOMPARE(m.detalles.dias, diabit(5));

    Tarea r = tarea("Recibo", QDate(2026, 12, 16));
    QVERIFY(repetirmensualdia(r, -1));
    QCOMPARE(r.fecha, QDate(2026, 12, 31));
    QVERIFY(repetirmensualdia(r, 15));
    QCOMPARE(r.fecha, QDate(2027, 1, 15));
    QCOMPARE(r.detalles.diames, 15);

    // Out of range, or no date: nothing changes.
    const Tarea antes = r;
    QVERIFY(!repetirsemanal(r, 0));
    QVERIFY(!repetirsemanal(r, 0x80));
    QVERIFY(!repetirmensualsemana(r, 6, 1));
    QVERIFY(!repetirmensualsemana(r, 1, 8));
    QVERIFY(!repetirmensualdia(r, 32));
    QCOMPARE(r, antes);
    Tarea sinfecha = tarea("Algún día", QDate());
    QVERIFY(!repetirsemanal(sinfecha, diabit(1)));
    QCOMPARE(sinfecha.periodicidad, Periodicidad::Eventual);

    // Kept beside the task file from run to run.
    Fichero f{QByteArray()};
    f.tabla.anadir(t);
    QVERIFY(f.tabla.guardar());
    TablaTareas b([&] { return ahora; });
    QVERIFY(b.cargar(f.path));
    QCOMPARE(b.tarea(b.idde(0))->detalles.dias, diabit(5) | diabit(6));
}

QTEST_GUILESS_MAIN(TstTablaTareas)
#include "tst_tablatareas.moc"

namespace {

// A bin file as the table writes it, deleted at kAhora.
QByteArray papelerade(const QList<QJsonObject> &tareas)
{
    QJsonArray a;
    for (const QJsonObject &t : tareas)
        a.append(t);
    QJsonObject o;
    o.insert(QLatin1String("cuando"), kAhora.toString(Qt::ISODate));
    o.insert(QLatin1String("tareas"), a);
    return QJsonDocument(o).toJson();
}

QJsonObject entradapapelera(const QString &id, const QString &texto, const QString &fecha = QStringLiteral("07/03/26"),
                            const QString &hora = QStringLiteral("10:00"))
{
    QJsonObject t;
    t.insert(QLatin1String("id"), id);
    t.insert(QLatin1String("tarea"), texto);
    t.insert(QLatin1String("fecha"), fecha);
    t.insert(QLatin1String("hora"), hora);
    t.insert(QLatin1String("avisar"), QStringLiteral("X"));
    t.insert(QLatin1String("terminada"), QStringLiteral(" "));
    t.insert(QLatin1String("periodicidad"), QStringLiteral("E"));
    return t;
}

QString rutapapelera(const QString &dat)
{
    return QFileInfo(dat).dir().filePath(QStringLiteral("brunavelo.papelera"));
}

} // namespace

// The details file lost after a deletion: ids started again from 1, and the
// bin names ids the tasks now have. Undoing brings every task back, each
// with an id of its own, and new ids never take one the bin holds.
void TstTablaTareas::papeleraTrasPerderDetalles()
{
    Fichero f(registro("c", "05/03/26", "20:00", " ", " ", "E"));
    // As after a start that found no details file: "c" has id 1 now.
    FicheroDetalles fd;
    fd.huellatareas = huellabytes(leer(f.path));
    fd.siguiente = 2;
    EntradaDetalles e;
    e.id = 1;
    e.huella = huellaregistro(f.tabla.filas().at(1));
    fd.tareas = {e};
    escribir(ficherodetalles(f.path), textodetalles(fd));
    // The bin holds the tasks deleted before, with ids 1 and 2, and one with
    // an id far above.
    escribir(rutapapelera(f.path), papelerade({entradapapelera(QStringLiteral("1"), QStringLiteral("a")),
                                               entradapapelera(QStringLiteral("2"), QStringLiteral("b")),
                                               entradapapelera(QStringLiteral("5000000"), QStringLiteral("z"))}));
    TablaTareas t([] { return kAhora; });
    t.cargar(f.path);
    QCOMPARE(t.ids(), QVector<IdTarea>{1});
    const IdTarea nueva = t.anadir(tarea("d", QDate(2026, 3, 8)));
    QVERIFY2(nueva > 5000000, qPrintable(QString::number(nueva)));
    QCOMPARE(t.deshacer(), 3);
    QCOMPARE(t.size(), 5);
    QStringList textos;
    for (IdTarea id : t.ids())
        textos << t.textos(id)->tarea;
    textos.sort();
    QCOMPARE(textos, (QStringList{"a", "b", "c", "d", "z"}));
    const QVector<IdTarea> ids = t.ids();
    QCOMPARE(QSet<IdTarea>(ids.cbegin(), ids.cend()).size(), 5);
    QVERIFY(t.contiene(5000000));
    QVERIFY(t.papelera().tareas.isEmpty());
    // Saved and read again: the same tasks with the same ids.
    QVERIFY(t.guardar());
    TablaTareas otra([] { return kAhora; });
    otra.cargar(f.path);
    QCOMPARE(otra.aviso(), QString());
    QCOMPARE(otra.ids(), ids);
}

// A bin entry is input as any other: what the task file could not hold or
// the program could not read is mended; the task still comes back.
void TstTablaTareas::papeleraHostil_data()
{
    QTest::addColumn<QJsonObject>("entrada");
    QTest::addColumn<QString>("texto");
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("hora");
    const QString largo(1000000, QLatin1Char('x'));
    QTest::newRow("1,000,000 characters") << entradapapelera("1", largo) << largo.left(kMaxTextoTarea)
                                          << "07/03/26" << "10:00";
    QTest::newRow("date 99/99/99") << entradapapelera("1", "a", "99/99/99") << "a" << "" << "10:00";
    QTest::newRow("time 25:61") << entradapapelera("1", "a", "07/03/26", "25:61") << "a" << "07/03/26" << "  :  ";
    QTest::newRow("line end in the text") << entradapapelera("1", "a\r\nb") << "a  b" << "07/03/26" << "10:00";
    QTest::newRow("id past the largest") << entradapapelera("9223372036854775807", "a") << "a" << "07/03/26"
                                         << "10:00";
    QTest::newRow("negative id") << entradapapelera("-4", "a") << "a" << "07/03/26" << "10:00";
    QTest::newRow("no id") << entradapapelera("uno", "a") << "a" << "07/03/26" << "10:00";
    QJsonObject raro = entradapapelera("1", "a");
    raro.insert(QLatin1String("avisar"), QStringLiteral("\n\nX"));
    raro.insert(QLatin1String("periodicidad"), QStringLiteral("Q\r\n"));
    QTest::newRow("flags with line ends") << raro << "a" << "07/03/26" << "10:00";
}

void TstTablaTareas::papeleraHostil()
{
    QFETCH(QJsonObject, entrada);
    QFETCH(QString, texto);
    QFETCH(QString, fecha);
    QFETCH(QString, hora);
    Fichero f(registro("c", "05/03/26", "20:00", " ", " ", "E"));
    escribir(rutapapelera(f.path), papelerade({entrada}));
    QCOMPARE(f.tabla.deshacer(), 1);
    QCOMPARE(f.tabla.size(), 2);
    const Taviso &t = *f.tabla.textos(f.tabla.idde(1));
    QCOMPARE(t.tarea, texto);
    QCOMPARE(t.fecha, fecha);
    QCOMPARE(t.hora, hora);
    QVERIFY(t.avisar == QLatin1String("X") || t.avisar == QLatin1String(" "));
    QCOMPARE(t.periodicidad.size(), 1);
    QVERIFY(f.tabla.idde(1) > 0 && f.tabla.idde(1) <= kMaxIdTarea);
    // What was written reads back whole.
    TablaTareas otra([] { return kAhora; });
    otra.cargar(f.path);
    QCOMPARE(otra.aviso(), QString());
    QCOMPARE(otra.ids(), f.tabla.ids());
    QCOMPARE(*otra.textos(f.tabla.idde(1)), t);
}

// What the writer writes at the reader's limits, the reader reads back.
void TstTablaTareas::numerosAlLimite_data()
{
    QTest::addColumn<EntradaDetalles>("entrada");
    QTest::addColumn<IdTarea>("siguiente");
    EntradaDetalles e;
    e.id = kMaxIdTarea;
    e.huella = ~quint64(0);
    QTest::newRow("largest id") << e << kMaxIdTarea + 1;
    e.id = 1;
    e.huella = 0;
    QTest::newRow("smallest id") << e << IdTarea(2);
    EntradaDetalles d;
    d.id = 7;
    d.detalles.antelacion = kMaxAntelacion;
    d.detalles.intervalo = kMaxIntervalo;
    d.detalles.veces = kMaxVeces;
    d.detalles.duracion = kMaxDuracion;
    d.detalles.posicion = -kMaxPosicion;
    d.detalles.diames = -kMaxDiaMes;
    d.detalles.dias = 0x7f;
    for (int i = 0; i < kMaxExcepciones; ++i)
        d.detalles.excepciones << QDate(2026, 1, 1).addDays(i);
    for (int i = 0; i < kMaxMovidas; ++i)
        d.detalles.movidas << Movida{QDate(2027, 1, 1).addDays(i), QDate(2027, 1, 2).addDays(i), QTime(23, 59),
                                     QString(10, QChar(0x00f1))};
    d.detalles.notas = QString(kMaxNotas, QChar(0x20ac));
    d.detalles.lugar = QString(kMaxLugar, QChar(0x00e9));
    d.detalles.uid = QByteArray(kMaxUid, 'u');
    d.detalles.evento = QByteArray(kMaxEvento, '\xff');
    for (int i = 0; i < kMaxHechas; ++i)
        d.aviso.hechas << QDate(2025, 1, 1).addDays(i);
    d.aviso.sonada = QDateTime(QDate(2026, 12, 31), QTime(23, 59));
    d.aviso.aplazada = QDateTime(QDate(2026, 12, 31), QTime(23, 59));
    d.aviso.ocurrencia = QDate(2026, 12, 31);
    QTest::newRow("every detail at its largest") << d << IdTarea(8);
    d.detalles.antelacion = -kMaxAntelacion;
    d.detalles.posicion = kMaxPosicion;
    d.detalles.diames = kMaxDiaMes;
    QTest::newRow("the negative ends") << d << IdTarea(8);
}

void TstTablaTareas::numerosAlLimite()
{
    QFETCH(EntradaDetalles, entrada);
    QFETCH(IdTarea, siguiente);
    FicheroDetalles f;
    f.huellatareas = huellabytes("x");
    f.siguiente = siguiente;
    f.tareas = {entrada};
    f.huellaanterior = huellabytes("y");
    f.anteriores = {entrada};
    const QByteArray bytes = textodetalles(f);
    FicheroDetalles leido;
    QString error;
    QVERIFY2(leerdetalles(bytes, leido, error), qPrintable(error));
    QCOMPARE(leido, f);
    QVERIFY(bytes.size() <= kMaxDetalles);
}

// A task holding the largest id: the table's next save is one the next
// start reads, and its next new id is still one the file can hold.
void TstTablaTareas::idAlLimite()
{
    Fichero f(registro("c", "05/03/26", "20:00", " ", " ", "E"));
    FicheroDetalles fd;
    fd.huellatareas = huellabytes(leer(f.path));
    fd.siguiente = kMaxIdTarea;
    EntradaDetalles e;
    e.id = kMaxIdTarea;
    e.huella = huellaregistro(f.tabla.filas().at(1));
    fd.tareas = {e};
    escribir(ficherodetalles(f.path), textodetalles(fd));
    TablaTareas t([] { return kAhora; });
    t.cargar(f.path);
    QCOMPARE(t.aviso(), QString());
    QCOMPARE(t.ids(), QVector<IdTarea>{kMaxIdTarea});
    QVERIFY(t.guardar());
    const IdTarea nueva = t.anadirconfichero(tarea("d", QDate(2026, 3, 8)));
    QVERIFY(nueva > 0 && nueva <= kMaxIdTarea && nueva != kMaxIdTarea);
    TablaTareas otra([] { return kAhora; });
    otra.cargar(f.path);
    QCOMPARE(otra.aviso(), QString());
    QCOMPARE(otra.ids(), (QVector<IdTarea>{kMaxIdTarea, nueva}));
}

// Each damaged details file is kept: a second one does not take the place
// of the first.
void TstTablaTareas::danadoDosVeces()
{
    Fichero f(registro("c", "05/03/26", "20:00", " ", " ", "E"));
    QVERIFY(f.tabla.guardar());
    const QString ruta = ficherodetalles(f.path);
    for (const QByteArray &malo : {QByteArray("primero dañado\n"), QByteArray("segundo dañado\n")}) {
        escribir(ruta, malo);
        TablaTareas t([] { return kAhora; });
        t.cargar(f.path);
        QVERIFY(!t.aviso().isEmpty());
        QCOMPARE(t.size(), 1);
        QVERIFY(t.guardar());
    }
    QCOMPARE(leer(ruta + QStringLiteral(".dañado")), QByteArray("primero dañado\n"));
    QCOMPARE(leer(ruta + QStringLiteral(".dañado.2")), QByteArray("segundo dañado\n"));
}

// Details files past the bound are set aside unread, kept whole; a line of
// done occurrences far past its bound is refused before it is split.
void TstTablaTareas::detallesGrandes_data()
{
    QTest::addColumn<QByteArray>("cola");
    // Entries of a task file before added; negative: as many, the file
    // staying under 16 MB.
    QTest::addColumn<int>("anteriores");
    // Whole and well formed, only too large: 900,000 entries of a task file before.
    QTest::newRow("20 MB") << QByteArray() << 900000;
    QByteArray hechas = " hechas=";
    for (int i = 0; i < 1000000; ++i)
        hechas += "2026-01-01,";
    hechas.chop(1);
    QTest::newRow("an 11 MB hechas= line") << hechas << 0;
    // Under 16 MB, but each entry read costs far more than its line.
    QTest::newRow("100,001 entries") << QByteArray() << -kMaxEntradasDetalles;
}

void TstTablaTareas::detallesGrandes()
{
    QFETCH(QByteArray, cola);
    QFETCH(int, anteriores);
    Fichero f(registro("c", "05/03/26", "20:00", " ", " ", "E"));
    QVERIFY(f.tabla.guardar());
    const QString ruta = ficherodetalles(f.path);
    QByteArray bytes = leer(ruta);
    const QByteArray entrada = QByteArray::number(f.tabla.idde(0)) + ' '
                               + QByteArray::number(huellaregistro(f.tabla.filas().at(1)), 16).rightJustified(16, '0');
    QVERIFY(bytes.contains("\n" + entrada));
    bytes.replace("\n" + entrada, "\n" + entrada + cola);
    if (anteriores != 0) {
        const bool grande = anteriores > 0;
        anteriores = std::abs(anteriores);
        QVERIFY(bytes.endsWith("fin\n"));
        bytes.chop(4);
        bytes += "anterior " + huellabytes("antes").toHex() + ' ' + QByteArray::number(anteriores) + '\n';
        for (int i = 0; i < anteriores; ++i)
            bytes += QByteArray::number(i + 1000) + " 0123456789abcdef\n";
        bytes += "fin\n";
        QCOMPARE(bytes.size() > kMaxDetalles, grande);
    }
    escribir(ruta, bytes);
    TablaTareas t([] { return kAhora; });
    t.cargar(f.path);
    QCOMPARE(t.size(), 1);
    QVERIFY2(t.aviso().contains(ruta), qPrintable(t.aviso()));
    QCOMPARE(leer(ruta + QStringLiteral(".dañado")), bytes);
}

// A table whose details would pass the bound is not saved: the next start
// would set the file aside and every task would lose its details.
void TstTablaTareas::detallesQueNoCabrian()
{
    Fichero f(registro("c", "05/03/26", "20:00", " ", " ", "E"));
    QVERIFY(f.tabla.guardar());
    const QByteArray antes = leer(ficherodetalles(f.path));
    Tarea n = tarea("n", QDate(2026, 3, 8));
    n.detalles.notas = QString(kMaxNotas, QChar(0x20ac));  // 9 bytes each, written
    for (int i = 0; i * qint64(kMaxNotas) * 9 <= kMaxDetalles; ++i)
        f.tabla.anadir(n);
    QVERIFY_THROWS_EXCEPTION(FileWriteError, f.tabla.guardar());
    QCOMPARE(leer(ficherodetalles(f.path)), antes);
    QVERIFY(f.tabla.pendiente());
}

void TstTablaTareas::tablaGrandeSinAnteriores_data()
{
    QTest::addColumn<int>("tareas");
    QTest::addColumn<int>("notas");  // bytes of each task's notes
    QTest::newRow("más entradas de las que se leen") << kMaxEntradasDetalles / 2 + 10 << 0;
    QTest::newRow("más bytes de los que se leen") << int(kMaxDetalles / 2 / kMaxNotas) + 10 << kMaxNotas;
}

// A table so large that its entries and the previous file's together pass
// what the reader takes: saved without the previous ones, and read back.
void TstTablaTareas::tablaGrandeSinAnteriores()
{
    QFETCH(int, tareas);
    QFETCH(int, notas);
    QByteArray bytes;
    for (int i = 0; i < tareas; ++i)
        bytes += registro(QStringLiteral("t%1").arg(i), "05/03/26", "  :  ", " ", " ", "E");
    Fichero f(bytes);
    if (notas > 0)
        for (const IdTarea id : f.tabla.ids()) {
            Tarea t = *f.tabla.tarea(id);
            t.detalles.notas = QString(notas, QLatin1Char('x'));
            QVERIFY(f.tabla.cambiar(id, t));
        }
    QVERIFY(f.tabla.guardar());
    const IdTarea id = f.tabla.idde(0);
    Tarea t = *f.tabla.tarea(id);
    t.texto = QStringLiteral("cambiada");
    t.detalles.antelacion = 30;
    QVERIFY(f.tabla.cambiar(id, t));
    QVERIFY(f.tabla.guardar());
    TablaTareas otra([] { return kAhora; });
    otra.cargar(f.path);
    QCOMPARE(otra.aviso(), QString());
    QCOMPARE(otra.ids(), f.tabla.ids());
    QCOMPARE(otra.tarea(id)->detalles.antelacion, 30);
    QCOMPARE(otra.tarea(f.tabla.idde(tareas - 1))->detalles.notas.size(), notas);
}
