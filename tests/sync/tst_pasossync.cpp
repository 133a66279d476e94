// The steps of a sync on their own, without a server: which task each synced
// event is (emparejar), what each side then needs (decidir), and the record
// at the end (registrarsync), a sync stopped while writing the task file
// included. Listing and writing meet real servers in tst_sincronizacion*.
#include "agenda/sync/sincronizador.h"
#include "tests/support/espaciopropio.h"

#include <QDir>
#include <QMap>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <optional>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QtTest>

namespace {

QDateTime reloj() { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); }

Taviso tarea(const QString &texto, const QString &fecha, const QString &hora = QStringLiteral("  :  "))
{
    return {texto, fecha, hora, QStringLiteral(" "), QStringLiteral(" "), QStringLiteral("E")};
}

EntradaSync entrada(const Taviso &t, const QString &href, const QVector<Taviso> &otras = {})
{
    EntradaSync e;
    e.href = QStringLiteral("http://s/c/") + href;
    e.uid = href.toUtf8();
    e.etag = "\"1\"";
    e.ics = eventotarea(t, e.uid, 2026, reloj());
    e.tarea = t;
    e.otras = otras;
    return e;
}

// The server's version of an event.
EnServidor cambiado(const Taviso &t)
{
    EnServidor s;
    s.estado = EnServidor::Cambiado;
    s.etag = "\"2\"";
    s.ics = eventotarea(t, "x", 2026, reloj());
    s.legible = leerevento(s.ics, s.ev, 2026);
    return s;
}

// Tasks whose file is kept in memory; aplicar may stop as a killed program would.
class Tareas : public TareasLocales {
public:
    QVector<Taviso> t;
    QByteArray bytes() const { return textotareas(t.constData(), t.constData() + t.size()); }
    std::function<void()> alescribir;  // after the state is written, before the tasks are
    bool leer(QVector<TareaLocal> &out, QString &) override
    {
        out.clear();
        for (qsizetype i = 0; i < t.size(); ++i)
            out << TareaLocal{i + 1, t.at(i)};
        return true;
    }
    bool aplicar(const QVector<CambioLocal> &cambios, QString &error, const AntesDeEscribir &antes) override
    {
        QVector<Taviso> final;
        if (!concambios(t, cambios, final, error))
            return false;
        if (antes && !antes(huella(), huellatareas(textotareas(final.constData(), final.constData() + final.size())), error))
            return false;
        if (alescribir)
            alescribir();
        t = final;
        return true;
    }
    QByteArray huella() const override { return huellatareas(bytes()); }
};

// A state of one synced event, "Cita".
EstadoSync unacita()
{
    EstadoSync e;
    e.coleccion = QStringLiteral("http://s/c/");
    e.entradas = {entrada(tarea("Cita", "10/01/27"), "a")};
    return e;
}

} // namespace

class TstPasosSync : public QObject {
    Q_OBJECT
private slots:
    void emparejar_data();
    void emparejar();
    void decidir_data();
    void decidir();
    void nuevosPorContenidoSoloLaPrimeraVez();
    void registrarDetenidoAlEscribir_data();
    void registrarDetenidoAlEscribir();
    void diarioSinEspacio();
    void diarioNoSeCorta();
    void carpetaQueNoSeEscribe_data();
    void carpetaQueNoSeEscribe();
    void estadoSinEspacio();
    void duenoDeLaCarpeta();
    void finComoLinea_data();
    void finComoLinea();
    void ficheroLeidoOtraVez();
};

void TstPasosSync::emparejar_data()
{
    QTest::addColumn<QVector<EntradaSync>>("entradas");
    QTest::addColumn<QVector<Taviso>>("locales");
    QTest::addColumn<QVector<int>>("pareja");
    const Taviso pan = tarea("Pan", "10/01/27"), pan2 = tarea("Pan", "11/01/27"), x = tarea("X", "10/01/27", "10:00"),
                 y = tarea("Y", "10/01/27", "10:00");
    QTest::newRow("como la última vez") << QVector<EntradaSync>{entrada(pan, "a")} << QVector<Taviso>{x, pan}
                                        << QVector<int>{1};
    QTest::newRow("como se enviaba o se editó") << QVector<EntradaSync>{entrada(x, "a", {y})} << QVector<Taviso>{y}
                                                << QVector<int>{0};
    QTest::newRow("el mismo texto, una sola") << QVector<EntradaSync>{entrada(pan, "a")} << QVector<Taviso>{pan2}
                                              << QVector<int>{0};
    QTest::newRow("el mismo texto, dos") << QVector<EntradaSync>{entrada(pan, "a"), entrada(tarea("Pan", "12/01/27"), "b")}
                                         << QVector<Taviso>{pan2, tarea("Pan", "13/01/27")} << QVector<int>{-1, -1};
    QTest::newRow("misma fecha y hora, otro texto") << QVector<EntradaSync>{entrada(x, "a")} << QVector<Taviso>{y}
                                                    << QVector<int>{-1};
}

void TstPasosSync::emparejar()
{
    QFETCH(QVector<EntradaSync>, entradas);
    QFETCH(QVector<Taviso>, locales);
    QFETCH(QVector<int>, pareja);
    ClienteCalDav cliente({QUrl("http://s/c/"), {}, {}});
    Tareas t;
    Sincronizador s(cliente, t, {}, reloj);
    RondaSync r;
    r.estado.entradas = entradas;
    r.servidor = QVector<EnServidor>(entradas.size());
    for (qsizetype j = 0; j < locales.size(); ++j)
        r.locales << TareaLocal{j + 1, locales.at(j)};
    s.emparejar(r);
    QCOMPARE(r.pareja, pareja);
}

void TstPasosSync::decidir_data()
{
    QTest::addColumn<int>("servidor");     // EnServidor::Estado, or -1: changed to "Otra"
    // 0 none, 1 as synced, 2 changed (its time), 3 as was being sent, 4 its
    // text changed, 5 its alarm offset changed
    QTest::addColumn<int>("local");
    // the writes: P put (N new), B delete; c: the task here takes what is
    // written once it is on the server; t: written once the one before is
    QTest::addColumn<QString>("escrito");
    QTest::addColumn<QString>("aqui");     // the local changes: A add, C change, B delete
    QTest::addColumn<int>("entradas");     // entries kept without a write
    QTest::newRow("no recibido, igual aquí") << int(EnServidor::NoRecibido) << 1 << "" << "" << 1;
    QTest::newRow("no recibido, cambiado aquí") << int(EnServidor::NoRecibido) << 2 << "" << "" << 1;
    QTest::newRow("borrado allí, igual aquí") << int(EnServidor::Borrado) << 1 << "" << "B" << 0;
    QTest::newRow("borrado allí, cambiado aquí") << int(EnServidor::Borrado) << 2 << "N" << "" << 0;
    QTest::newRow("borrado aquí") << int(EnServidor::Igual) << 0 << "B" << "" << 0;
    QTest::newRow("cambiado aquí") << int(EnServidor::Igual) << 2 << "P" << "" << 0;
    QTest::newRow("envío que no llegó") << int(EnServidor::Ausente) << 3 << "N" << "" << 0;
    QTest::newRow("envío que no llegó, borrada después") << int(EnServidor::Ausente) << 0 << "" << "" << 0;
    QTest::newRow("envío que llegó, borrada después") << int(EnServidor::Cambiado) << 0 << "B" << "" << 0;
    QTest::newRow("cambiado allí, borrado aquí") << -1 << 0 << "" << "A" << 1;
    QTest::newRow("cambiado allí, igual aquí") << -1 << 1 << "" << "C" << 1;
    // The server changed the text: a change here elsewhere merges into one
    // task on both sides; the text changed here too is a conflict copy. What
    // changes here waits for its write: a failed write changes nothing here.
    QTest::newRow("cambiado en los dos, otra hora aquí") << -1 << 2 << "Pc" << "" << 0;
    QTest::newRow("cambiado en los dos, otro aviso aquí") << -1 << 5 << "Pc" << "" << 0;
    QTest::newRow("cambiado en los dos, el texto también aquí") << -1 << 4 << "PNt" << "" << 0;
}

void TstPasosSync::decidir()
{
    QFETCH(int, servidor);
    QFETCH(int, local);
    QFETCH(QString, escrito);
    QFETCH(QString, aqui);
    QFETCH(int, entradas);
    const Taviso sincronizada = tarea("Cita", "10/01/27", "10:00"), aqui2 = tarea("Cita", "10/01/27", "11:00"),
                 enviada = tarea("Cita enviada", "10/01/27", "10:00"), otra = tarea("Otra", "10/01/27", "10:00");
    EntradaSync e = entrada(sincronizada, "a", {enviada});
    if (servidor == int(EnServidor::Ausente))
        e.etag.clear();
    ClienteCalDav cliente({QUrl("http://s/c/"), {}, {}});
    Tareas t;
    Sincronizador s(cliente, t, {}, reloj);
    RondaSync r;
    r.estado.coleccion = QStringLiteral("http://s/c/");
    r.estado.entradas = {e};
    EnServidor es;
    if (servidor == -1)
        es = cambiado(otra);
    else if (servidor == int(EnServidor::Cambiado))
        es = cambiado(enviada);
    else
        es.estado = EnServidor::Estado(servidor);
    r.servidor = {es};
    Taviso movida = tarea("Cita movida", "10/01/27", "10:00"), avisada = sincronizada;
    avisada.detalles.antelacion = 30;
    avisada.avisar = QStringLiteral("X");
    const Taviso locales[] = {{}, sincronizada, aqui2, enviada, movida, avisada};
    if (local)
        r.locales << TareaLocal{1, locales[local]};
    r.pareja = {local ? 0 : -1};
    r.usada = QVector<bool>(r.locales.size(), true);
    s.decidir(r);
    QString w, c;
    for (const EscrituraSync &x : r.escrituras) {
        w += x.tipo == EscrituraSync::Borrar ? QLatin1Char('B') : x.etag.isEmpty() ? QLatin1Char('N') : QLatin1Char('P');
        if (x.id && x.aqui != x.tarea)
            w += QLatin1Char('c');
        if (x.tras >= 0) {
            QCOMPARE(x.tras, 0);
            QVERIFY(x.entrada.faltaaqui);
            QCOMPARE(x.tarea.tarea, QStringLiteral("Otra (conflicto)"));
            w += QLatin1Char('t');
        }
    }
    for (const CambioLocal &x : r.cambios)
        c += x.tipo == CambioLocal::Alta ? QLatin1Char('A') : x.tipo == CambioLocal::Cambio ? QLatin1Char('C') : QLatin1Char('B');
    QCOMPARE(w, escrito);
    QCOMPARE(c, aqui);
    QCOMPARE(int(r.final.size()), entradas);
    // A merge brings the server's text here and sends this side's change there.
    if (servidor == -1 && (local == 2 || local == 5)) {
        QCOMPARE(r.escrituras.first().tarea.tarea, QStringLiteral("Otra"));
        QCOMPARE(r.escrituras.first().aqui, locales[local]);
        QCOMPARE(r.escrituras.first().tarea.hora, locales[local].hora);
        QCOMPARE(r.escrituras.first().tarea.detalles, locales[local].detalles);
    }
}

void TstPasosSync::nuevosPorContenidoSoloLaPrimeraVez()
{
    // An event new on the server and a task not yet synced of the same
    // content: the same task on a first sync, two tasks afterwards.
    for (bool primera : {true, false}) {
        ClienteCalDav cliente({QUrl("http://s/c/"), {}, {}});
        Tareas t;
        Sincronizador s(cliente, t, {}, reloj);
        RondaSync r;
        r.estado.coleccion = QStringLiteral("http://s/c/");
        const Taviso pan = tarea("Pan", "10/01/27");
        r.locales << TareaLocal{1, pan};
        r.usada = {false};
        EventoNuevo n;
        n.href = QStringLiteral("http://s/c/n.ics");
        n.ics = eventotarea(pan, "n", 2026, reloj());
        n.legible = leerevento(n.ics, n.ev, 2026);
        r.nuevos << n;
        r.primera = primera;
        s.decidir(r);
        QCOMPARE(r.cambios.size(), primera ? 0 : 1);
        QCOMPARE(r.escrituras.size(), primera ? 0 : 1);
    }
}

void TstPasosSync::registrarDetenidoAlEscribir_data()
{
    QTest::addColumn<bool>("escrito");  // the task file was written before the program stopped
    QTest::newRow("antes de escribir las tareas") << false;
    QTest::newRow("después") << true;
}

void TstPasosSync::registrarDetenidoAlEscribir()
{
    // A change from the server and a deletion there, the program killed
    // around the task file's write: the state read at the next start is
    // the one that matches the file.
    QFETCH(bool, escrito);
    QTemporaryDir dir;
    const QString estado = dir.path() + QStringLiteral("/sincronizacion.json");
    const Taviso uno = tarea("Uno", "01/01/27"), dos = tarea("Dos", "02/01/27"), uno2 = tarea("Uno cambiado", "01/01/27");
    Tareas t;
    t.t = {uno, dos};
    RondaSync r;
    r.estado.coleccion = QStringLiteral("http://s/c/");
    r.estado.token = "viejo";
    r.estado.entradas = {entrada(uno, "u"), entrada(dos, "d")};
    r.token = "nuevo";
    EntradaSync u2 = entrada(uno2, "u");
    u2.etag = "\"2\"";
    r.final = {u2};
    r.cambios = {CambioLocal{CambioLocal::Cambio, 1, uno, uno2}, CambioLocal{CambioLocal::Baja, 2, dos, {}}};
    r.cambiadas.insert(0, uno2);
    // The state as the sync found it on disk.
    QString error;
    QVERIFY(guardarestado(estado, r.estado, error));
    // The state file and its journal as a killed program left them.
    auto leer = [](const QString &p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? std::optional<QByteArray>(f.readAll()) : std::nullopt;
    };
    std::optional<QByteArray> quedo, diario;
    t.alescribir = [&] {
        quedo = leer(estado);
        diario = leer(diariode(estado));
    };
    const ResultadoSync res = registrarsync(r, t, estado);
    QVERIFY2(res.ok, qPrintable(res.error));
    QCOMPARE(t.t, (QVector<Taviso>{uno2}));
    if (!escrito)
        t.t = {uno, dos};
    QVERIFY(diario);  // the write announced in the journal, not in a copy of the whole state
    for (const auto &[p, b] : {std::pair{estado, quedo}, std::pair{diariode(estado), diario}}) {
        QFile::remove(p);
        QFile f(p);
        if (b) {
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(*b);
        }
    }

    QVERIFY2(abrirestado(estado, t.huella(), error), qPrintable(error));
    EstadoSync e;
    QVERIFY(cargarestado(estado, e, error));
    QVERIFY(e.huellaantes.isEmpty());
    // Written or not, the state before that sync's local part, which the
    // next one does again: its task found by either version, the old token
    // (so the server's changes are listed again), and, when the task file
    // was written, the events it brought found there by content.
    QCOMPARE(e.recuperar, escrito);
    QCOMPARE(e.token, QByteArray("viejo"));
    QCOMPARE(e.entradas.size(), 2);
    QCOMPARE(e.entradas.first().tarea, uno);
    QVERIFY(e.entradas.first().otras.contains(uno2));
}

void TstPasosSync::diarioSinEspacio()
{
    // A full disk: the edit is not journalled, and the user is told why in
    // words, not "Error desconocido".
    QTemporaryDir dir;
    const QString estado = dir.path() + QStringLiteral("/sincronizacion.json");
    QString error;
    QVERIFY(guardarestado(estado, unacita(), error));
    QVERIFY(QFile::link(QStringLiteral("/dev/full"), diariode(estado)));
    QVERIFY(!anotarcambiolocal(estado, tarea("Cita", "10/01/27"), tarea("Cita", "11/01/27"), error));
    QVERIFY2(error.contains(QStringLiteral("no queda espacio en el disco")), qPrintable(error));
}

void TstPasosSync::diarioNoSeCorta()
{
    // The disk fills in the middle of a line: the line is taken back, and
    // the journal still reads to its end with what it held.
    QTemporaryDir dir;
    const QString estado = dir.path() + QStringLiteral("/sincronizacion.json");
    QString error;
    QVERIFY(guardarestado(estado, unacita(), error));
    QVERIFY(anotarcambiolocal(estado, tarea("Cita", "10/01/27"), tarea("Cita", "11/01/27"), error));
    const QByteArray antes = [&] {
        QFile f(diariode(estado));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    QVERIFY(antes.endsWith('\n'));
    // Room for a few more bytes only (as a disk about to fill).
    rlimit viejo {};
    QCOMPARE(::getrlimit(RLIMIT_FSIZE, &viejo), 0);
    rlimit poco = viejo;
    poco.rlim_cur = rlim_t(antes.size() + 10);
    const auto senal = std::signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &poco), 0);
    const bool ok = anotarcambiolocal(estado, tarea("Cita", "11/01/27"), tarea(QString(200, QLatin1Char('x')), "12/01/27"), error);
    ::setrlimit(RLIMIT_FSIZE, &viejo);
    std::signal(SIGXFSZ, senal);
    QVERIFY(!ok);
    QVERIFY2(error.contains(QStringLiteral("no puede crecer")), qPrintable(error));
    QFile f(diariode(estado));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), antes);
    EstadoSync leido;
    QVERIFY2(cargarestado(estado, leido, error), qPrintable(error));
    QCOMPARE(leido.entradas.first().otras, QVector<Taviso>{tarea("Cita", "11/01/27")});
}

namespace {

// A 64 KB file system of this thread's own (a mount namespace: nothing
// mounted here reaches the rest of the system). Empty when it cannot be
// made (root only).
struct Desmontar {
    QString donde;
    ~Desmontar()
    {
        if (!donde.isEmpty())
            ::umount2(QFile::encodeName(donde).constData(), MNT_DETACH);
    }
};

QString discopequeno(const QString &donde)
{
    if (::geteuid() != 0 || !espaciopropio::entrar() || !espaciopropio::discopequeno(donde))
        return {};
    return donde;
}

// Fills the file system at dir with 4 KB files to its last page.
int llenar(const QString &dir)
{
    const QByteArray pagina(4096, 'x');
    int n = 0;
    for (;; ++n) {
        QFile f(QStringLiteral("%1/relleno%2").arg(dir).arg(n));
        if (!f.open(QIODevice::WriteOnly) || f.write(pagina) != pagina.size() || !f.flush())
            break;
    }
    return n;
}

} // namespace

void TstPasosSync::carpetaQueNoSeEscribe_data()
{
    QTest::addColumn<bool>("sololectura");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("solo lectura") << true << QStringLiteral("el disco es de solo lectura");
    QTest::newRow("llena") << false << QStringLiteral("no queda espacio en el disco");
}

void TstPasosSync::carpetaQueNoSeEscribe()
{
    // A data folder the sync could not write its journal or state in: the
    // sync is refused before any request, with the reason, and the folder
    // is left as it was (not a failed save for each event).
    QFETCH(bool, sololectura);
    QFETCH(QString, motivo);
    QTemporaryDir dir;
    const QString carpeta = dir.path() + QStringLiteral("/datos");
    QVERIFY(QDir().mkpath(carpeta));
    if (::geteuid() != 0)
        QSKIP("a small file system of the test's own needs root");
    const Desmontar montada{discopequeno(carpeta)};
    QVERIFY2(!montada.donde.isEmpty(), "root could not mount a tmpfs in a mount namespace of its own");
    const QString estado = carpeta + QStringLiteral("/sincronizacion.json");
    const QString fichero = carpeta + QStringLiteral("/brunavelo.dat");
    QString error;
    QVERIFY(guardarestado(estado, unacita(), error));
    const Taviso cita = tarea("Cita", "10/01/27");
    guardarfichero(fichero, &cita, &cita + 1);
    if (sololectura)
        QCOMPARE(::mount("tmpfs", QFile::encodeName(carpeta).constData(), "tmpfs", MS_REMOUNT | MS_RDONLY, nullptr), 0);
    else
        QVERIFY(llenar(carpeta) > 0);
    const QStringList antes = QDir(carpeta).entryList(QDir::Files | QDir::Hidden);

    ClienteCalDav cliente({QUrl(QStringLiteral("http://127.0.0.1:9/c/")), QStringLiteral("ana"), QStringLiteral("x")});
    FicheroTareas locales(fichero, reloj);
    Sincronizador s(cliente, locales, estado, reloj);
    RondaSync r;
    QVERIFY(!s.preparar(QUrl(QStringLiteral("http://127.0.0.1:9/c/")), r));
    QVERIFY(!r.registrar);
    QCOMPARE(r.res.peticiones, 0);
    QVERIFY2(r.res.error.startsWith(QStringLiteral("No se sincroniza")), qPrintable(r.res.error));
    QVERIFY2(r.res.error.contains(motivo), qPrintable(r.res.error));
    QCOMPARE(QDir(carpeta).entryList(QDir::Files | QDir::Hidden), antes);
}

void TstPasosSync::estadoSinEspacio()
{
    // The state file itself on a full disk: the old one stays whole and the
    // error says why in the program's words (not the system's, in English).
    QTemporaryDir dir;
    const QString carpeta = dir.path() + QStringLiteral("/datos");
    QVERIFY(QDir().mkpath(carpeta));
    if (::geteuid() != 0)
        QSKIP("a small file system of the test's own needs root");
    const Desmontar montada{discopequeno(carpeta)};
    QVERIFY2(!montada.donde.isEmpty(), "root could not mount a tmpfs in a mount namespace of its own");
    const QString estado = carpeta + QStringLiteral("/sincronizacion.json");
    QString error;
    QVERIFY(guardarestado(estado, unacita(), error));
    const QByteArray antes = [&] {
        QFile f(estado);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    llenar(carpeta);
    EstadoSync grande = unacita();
    for (int i = 0; i < 200; ++i)
        grande.entradas << entrada(tarea(QStringLiteral("Tarea %1").arg(i), "11/01/27"), QStringLiteral("t%1").arg(i));
    QVERIFY(!guardarestado(estado, grande, error));
    QVERIFY2(error.contains(QStringLiteral("no queda espacio en el disco")), qPrintable(error));
    QFile f(estado);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), antes);
}

void TstPasosSync::duenoDeLaCarpeta()
{
    // Run as root in the user's folder, the state and its journal begun
    // there are the user's: otherwise the user's own program could no
    // longer add a line to the journal.
    if (::geteuid() != 0)
        QSKIP("giving a file to another user needs root");
    constexpr uid_t kOtro = 4321;
    constexpr gid_t kGrupo = 4322;
    QTemporaryDir dir;
    QCOMPARE(::chown(QFile::encodeName(dir.path()).constData(), kOtro, kGrupo), 0);
    const QString estado = dir.path() + QStringLiteral("/sincronizacion.json");
    QString error;
    QVERIFY2(guardarestado(estado, unacita(), error), qPrintable(error));
    QVERIFY2(anotarcambiolocal(estado, tarea("Cita", "10/01/27"), tarea("Cita", "11/01/27"), error), qPrintable(error));
    for (const QString &p : {estado, diariode(estado)}) {
        struct stat st {};
        QCOMPARE(::stat(QFile::encodeName(p).constData(), &st), 0);
        QCOMPARE(st.st_uid, kOtro);
        QCOMPARE(st.st_gid, kGrupo);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
    }
}

namespace {

// The entries by their address: what a state holds, whatever their order.
QMap<QString, EntradaSync> porhref(const QVector<EntradaSync> &es)
{
    QMap<QString, EntradaSync> m;
    for (const EntradaSync &e : es)
        m.insert(e.href, e);
    return m;
}

QByteArray bytesde(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

void TstPasosSync::finComoLinea_data()
{
    QTest::addColumn<QVector<EntradaSync>>("final");
    const Taviso uno = tarea("Uno", "01/01/27"), dos = tarea("Dos", "02/01/27");
    EntradaSync uno2 = entrada(tarea("Uno cambiado", "01/01/27"), "u");
    uno2.etag = "\"2\"";
    EntradaSync uno3 = entrada(tarea("Uno otra vez", "03/01/27"), "u");
    uno3.etag = "\"3\"";
    QTest::newRow("nada más que el token") << QVector<EntradaSync>{entrada(uno, "u"), entrada(dos, "d")};
    QTest::newRow("una cambiada") << QVector<EntradaSync>{entrada(dos, "d"), uno2};
    QTest::newRow("una borrada") << QVector<EntradaSync>{entrada(uno, "u")};
    QTest::newRow("una nueva") << QVector<EntradaSync>{entrada(uno, "u"), entrada(dos, "d"), entrada(tarea("Tres", "03/01/27"), "t")};
    QTest::newRow("todo a la vez") << QVector<EntradaSync>{uno3, entrada(tarea("Tres", "03/01/27"), "t")};
}

void TstPasosSync::finComoLinea()
{
    // A sync that changed a few events leaves the state file as it was and
    // says what changed in one line of the journal; read again, state and
    // journal give exactly what the sync ended with. A state written whole
    // later (its journal kept until it is, as the program does) is never
    // taken back by that line.
    QFETCH(QVector<EntradaSync>, final);
    QTemporaryDir dir;
    const QString estado = dir.path() + QStringLiteral("/sincronizacion.json");
    const Taviso uno = tarea("Uno", "01/01/27"), dos = tarea("Dos", "02/01/27");
    EstadoSync inicial;
    inicial.coleccion = QStringLiteral("http://s/c/");
    inicial.token = "viejo";
    inicial.conocido = inicial.sincronizable = inicial.condetalles = true;
    inicial.entradas = {entrada(uno, "u"), entrada(dos, "d")};
    // Other events the sync leaves as they are (a state that small is
    // written whole).
    QVector<EntradaSync> otras;
    for (int i = 0; i < 40; ++i)
        otras << entrada(tarea(QStringLiteral("Otra %1").arg(i), "05/01/27"), QStringLiteral("o%1").arg(i));
    inicial.entradas += otras;
    final += otras;
    QString error;
    QVERIFY(guardarestado(estado, inicial, error));
    const QByteArray fichero = bytesde(estado);

    Tareas t;
    RondaSync r;
    r.estado = inicial;
    r.inicial = inicial;
    r.final = final;
    r.token = "nuevo";
    r.comprobado = QDate(2026, 12, 13);
    const ResultadoSync res = registrarsync(r, t, estado);
    QVERIFY2(res.ok, qPrintable(res.error));
    QCOMPARE(bytesde(estado), fichero);
    EstadoSync leido;
    QVERIFY2(cargarestado(estado, leido, error), qPrintable(error));
    QCOMPARE(porhref(leido.entradas), porhref(final));
    QCOMPARE(leido.token, QByteArray("nuevo"));
    QCOMPARE(leido.comprobado, QDate(2026, 12, 13));
    QVERIFY(leido.huellaantes.isEmpty());

    // The next sync writes the state whole (the program: off its thread,
    // the journal cut only once it is on disk) and is stopped before the cut.
    RondaSync otra;
    otra.estado = leido;
    EntradaSync cuatro = entrada(tarea("Cuatro", "04/01/27"), "u");
    cuatro.etag = "\"4\"";
    otra.final = {cuatro};
    otra.token = "otro";
    const ResultadoSync res2 = registrarsync(otra, t, estado, [&](const EstadoSync &st) {
        QString e;
        QVERIFY2(guardarestado(estado, st, e, false), qPrintable(e));
    });
    QVERIFY2(res2.ok, qPrintable(res2.error));
    QVERIFY(QFile::exists(diariode(estado)));
    QVERIFY2(cargarestado(estado, leido, error), qPrintable(error));
    QCOMPARE(porhref(leido.entradas), porhref({cuatro}));
    QCOMPARE(leido.token, QByteArray("otro"));
}

void TstPasosSync::ficheroLeidoOtraVez()
{
    // A task file this process read before, unchanged, is not parsed again;
    // the changes then go to the right tasks (their ids may differ from one
    // read to the next), and a file changed under the sync is never
    // written over, nor one changed before it (read again, not remembered).
    QTemporaryDir dir;
    const QString path = dir.path() + QStringLiteral("/brunavelo.dat");
    const QVector<Taviso> tres{tarea("Uno", "01/01/27"), tarea("Dos", "02/01/27"), tarea("Tres", "03/01/27")};
    guardarfichero(path, tres.constData(), tres.constData() + tres.size());
    QVector<TareaLocal> primera, segunda;
    QString error;
    QVERIFY(FicheroTareas(path, reloj).leer(primera, error));
    FicheroTareas f(path, reloj);
    QVERIFY(f.leer(segunda, error));
    QCOMPARE(segunda, primera);
    const Taviso dos2 = tarea("Dos cambiada", "02/01/27");
    QVERIFY2(f.aplicar({CambioLocal{CambioLocal::Cambio, segunda.at(1).id, tres.at(1), dos2}}, error), qPrintable(error));
    QVector<Taviso> leidas;
    cargarfichero(path, leidas);
    QCOMPARE(leidas, (QVector<Taviso>{tres.at(0), dos2, tres.at(2)}));

    // Changed on disk since: read again.
    const QVector<Taviso> otra{tarea("Cuatro", "04/01/27")};
    guardarfichero(path, otra.constData(), otra.constData() + otra.size());
    FicheroTareas g(path, reloj);
    QVERIFY(g.leer(segunda, error));
    QCOMPARE(segunda.size(), 1);
    QCOMPARE(segunda.first().tarea, otra.first());
    // Read as before, changed before the sync writes it: refused.
    FicheroTareas h(path, reloj);
    QVERIFY(h.leer(segunda, error));
    guardarfichero(path, tres.constData(), tres.constData() + 1);
    QVERIFY(!h.aplicar({CambioLocal{CambioLocal::Baja, segunda.first().id, otra.first(), {}}}, error));
    cargarfichero(path, leidas);
    QCOMPARE(leidas, (QVector<Taviso>{tres.at(0)}));
}

QTEST_GUILESS_MAIN(TstPasosSync)
#include "tst_pasossync.moc"
