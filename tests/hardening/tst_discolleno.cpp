// A full disk: the program's folder on a small file system of its own (a
// 64 KB tmpfs in a mount namespace of this process, gone when it ends).
// Saving the settings, the accounts, the task file, the calendar export, the
// autostart entry or a sound there says which file could not be written and
// why, and the old file stays whole; nothing half written is left beside it.
#include "base/guardar.h"
#include "base/inifile.h"
#include "app/tapplication.h"
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/service/listen/audio.h"
#include "desktop/core/arranque.h"
#include "tests/support/espaciopropio.h"
#include "tests/support/formfixture.h"
#include "tests/support/pulsar.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryFile>
#include <QTableWidget>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

QString montaje;  // the small file system

// The program's words for a full disk, whatever the locale (Qt's and the C
// library's are English under C).
QString sinsitio()
{
    return QStringLiteral("no queda espacio en el disco");
}

// A mount namespace of this process (a user namespace too when not root),
// and a 64 KB tmpfs mounted in it. Before any thread exists.
bool montar()
{
    if (!espaciopropio::entrar())
        return false;
    char plantilla[] = "/tmp/brunavelo-disco-XXXXXX";
    if (!::mkdtemp(plantilla))
        return false;
    montaje = QString::fromLocal8Bit(plantilla);
    return espaciopropio::discopequeno(montaje);
}

// Fills the file system with 4 KB files (its pages), then frees libres of
// them again.
void llenar(const QString &dir, int libres = 0)
{
    const QByteArray pagina(4096, 'x');
    QStringList hechos;
    for (int i = 0;; ++i) {
        const QString p = QStringLiteral("%1/relleno%2").arg(dir).arg(i);
        QFile f(p);
        if (!f.open(QIODevice::WriteOnly))
            break;
        const bool lleno = f.write(pagina) != pagina.size() || !f.flush();
        f.close();
        if (lleno) {
            QFile::remove(p);
            break;
        }
        hechos << p;
    }
    QVERIFY(hechos.size() > libres);
    for (int i = 0; i < libres; ++i)
        QFile::remove(hechos.takeLast());
}

void vaciar(const QString &dir)
{
    for (const QString &f : QDir(dir).entryList({QStringLiteral("relleno*")}, QDir::Files))
        QFile::remove(dir + QLatin1Char('/') + f);
}

// What this process writes on standard error while one of these lives.
class Captura {
public:
    Captura()
    {
        fichero_.open();
        std::fflush(stderr);
        guardado_ = ::dup(STDERR_FILENO);
        ::dup2(fichero_.handle(), STDERR_FILENO);
    }
    ~Captura() { texto(); }
    QByteArray texto()
    {
        if (guardado_ >= 0) {
            std::fflush(stderr);
            ::dup2(guardado_, STDERR_FILENO);
            ::close(guardado_);
            guardado_ = -1;
        }
        fichero_.seek(0);
        return fichero_.readAll();
    }

private:
    QTemporaryFile fichero_;
    int guardado_ = -1;
};

QByteArray leer(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(cannot read)");
}

} // namespace

class TstDiscoLleno : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void ajustesYCuentas();
    void tareas();
    void salir_data();
    void salir();
    void guardar_data();
    void guardar();
    void otrosficheros_data();
    void otrosficheros();

private:
    std::unique_ptr<FormFixture> f;
    TForm1 *w = nullptr;
    QString datos;
    QString ini() const { return datos + QStringLiteral("/brunavelo.ini"); }
    QString cuentas() const { return datos + QStringLiteral("/cuentas.cfg"); }
    QString tareasf() const { return datos + QStringLiteral("/brunavelo.dat"); }
    // Only the program's files and the filler: nothing half written left over.
    void sinrestos()
    {
        const QStringList hay = QDir(datos).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
        for (const QString &n : hay)
        {
            const QStringList nuestros{QStringLiteral("brunavelo.ini"), QStringLiteral("cuentas.cfg"),
                                       QStringLiteral("cuentas-tls.cfg"), QStringLiteral("brunavelo.dat"),
                                       QStringLiteral("prueba.cfg"), QStringLiteral("brunavelo.desktop"),
                                       QStringLiteral("tareas.ics"), QStringLiteral("voz.wav"),
                                       QStringLiteral("brunavelo.detalles"), QStringLiteral("brunavelo.papelera")};
            QVERIFY2(n.startsWith(QLatin1String("relleno")) || nuestros.contains(n), qPrintable(n));
        }
    }
};

void TstDiscoLleno::init()
{
    datos = montaje + QStringLiteral("/brunavelo");
    QVERIFY(QDir().mkpath(datos));
    // The files as a user has them: settings, two accounts, a few tasks.
    QFile t(tareasf());
    QVERIFY(t.open(QIODevice::WriteOnly));
    for (int i = 0; i < 20; ++i)
        t.write(QStringLiteral("Tarea número %1\r\n%2/12/26\r\n09:00\r\n \r\n \r\nE\r\n------------------------\r\n")
                    .arg(i)
                    .arg(i + 1, 2, 10, QLatin1Char('0'))
                    .toUtf8());
    t.close();
    f = std::make_unique<FormFixture>();
    // The fixture's folder stands for the program's; this one is on the small disk.
    Form1Options o;
    o.dirprograma = datos;
    o.dirpersonajes = f->chars.path() + QLatin1Char('/');
    o.agent = &f->agent;
    o.reloj = [] { return QDateTime(FormFixture::kHoy, QTime(10, 0)); };
    f->form = std::make_unique<TForm1>(o);
    w = f->form.get();
    QTest::qWait(10);
    f->errors.clear();
    w->findChild<QLineEdit *>(QStringLiteral("Edit15"))->setText(QStringLiteral("Casa"));
    w->findChild<QLineEdit *>(QStringLiteral("Edit3"))->setText(QStringLiteral("pop.example.org"));
    w->findChild<QLineEdit *>(QStringLiteral("Edit13"))->setText(QStringLiteral("ana"));
    w->findChild<QLineEdit *>(QStringLiteral("Edit14"))->setText(QStringLiteral("secreto"));
    QVERIFY(pulsar(w, "Button50"));
    QVERIFY(pulsar(w, "Button44"));
    QVERIFY2(f->errors.isEmpty(), qPrintable(f->errors.join('\n')));
    QVERIFY(QFile::exists(ini()) && QFile::exists(cuentas()));
}

void TstDiscoLleno::cleanup()
{
    f.reset();
    w = nullptr;
    QDir(datos).removeRecursively();
}

void TstDiscoLleno::ajustesYCuentas()
{
    const QByteArray viejoini = leer(ini()), viejascuentas = leer(cuentas());
    // Changes that make both files larger than what is left.
    w->paginas().personalizar->Edit9->setText(QString(1500, QLatin1Char('s')));
    w->findChild<QLineEdit *>(QStringLiteral("Edit15"))->setText(QString(10000, QLatin1Char('c')));
    QVERIFY(pulsar(w, "Button50"));

    llenar(datos);
    QVERIFY(pulsar(w, "Button44"));
    QCOMPARE(f->errors.size(), 1);
    QVERIFY2(f->errors[0].contains(ini()) && f->errors[0].contains(sinsitio()),
             qPrintable(f->errors[0]));
    QVERIFY2(f->errors[0].contains(QStringLiteral("el anterior queda como estaba")), qPrintable(f->errors[0]));
    QCOMPARE(leer(ini()), viejoini);
    QCOMPARE(leer(cuentas()), viejascuentas);
    sinrestos();

    // Room for the settings, not for the accounts.
    vaciar(datos);
    llenar(datos, 2);
    QVERIFY(pulsar(w, "Button44"));
    QCOMPARE(f->errors.size(), 2);
    QVERIFY2(f->errors[1].contains(cuentas()), qPrintable(f->errors[1]));
    QVERIFY(leer(ini()).contains(QString(1500, QLatin1Char('s')).toUtf8()));
    QCOMPARE(leer(cuentas()), viejascuentas);
    sinrestos();

    // With room again, both are saved.
    vaciar(datos);
    QVERIFY(pulsar(w, "Button44"));
    QCOMPARE(f->errors.size(), 2);
    QVERIFY(leer(cuentas()).startsWith(QString(10000, QLatin1Char('c')).toUtf8()));
}

void TstDiscoLleno::tareas()
{
    const QByteArray viejas = leer(tareasf());
    QVERIFY(pulsar(w, "Button11"));  // "&Nueva Tarea"
    w->paginas().recordatorio->Edit4->setText(QString(6000, QLatin1Char('t')));
    llenar(datos);
    QVERIFY(pulsar(w, "Button13"));  // confirmed: the table is saved once the event loop runs
    QTRY_VERIFY(!f->errors.isEmpty());
    QVERIFY2(f->errors.last().contains(tareasf()) && f->errors.last().contains(sinsitio()),
             qPrintable(f->errors.last()));
    QCOMPARE(leer(tareasf()), viejas);
    sinrestos();
    // The table keeps the new task, saved with the next change once there is room.
    vaciar(datos);
    QVERIFY(pulsar(w, "Button11"));
    w->paginas().recordatorio->Edit4->setText(QStringLiteral("Otra"));
    QVERIFY(pulsar(w, "Button13"));
    QTRY_VERIFY(leer(tareasf()).contains(QString(6000, QLatin1Char('t')).toUtf8()));
    QVERIFY(leer(tareasf()).contains("Otra"));
}

void TstDiscoLleno::salir_data()
{
    QTest::addColumn<QString>("como");
    QTest::newRow("SIGTERM") << "SIGTERM";
    QTest::newRow("Salir YA!!") << "Button15";
    QTest::newRow("Terminar") << "Button38";
    QTest::newRow("fin de sesión") << "sesion";
}

// Leaving with a disk that takes nothing: every save fails, each is told on
// standard error (and in the tray), and the program ends all the same, its
// old files whole. It used to stop at the first failed save with a box that
// waited for a click, and a SIGTERM never ended it.
void TstDiscoLleno::salir()
{
    QFETCH(QString, como);
    // Changes to save: a setting, an account, a task not saved yet.
    w->paginas().personalizar->Edit9->setText(QStringLiteral("Buenos días"));
    w->findChild<QLineEdit *>(QStringLiteral("Edit15"))->setText(QStringLiteral("Casa de Íñigo"));
    QVERIFY(pulsar(w, "Button50"));
    Taviso t;
    t.tarea = QStringLiteral("Sin guardar aún");
    t.fecha = QStringLiteral("24/12/26");
    w->tareas().anadir(t);
    const QByteArray viejoini = leer(ini()), viejascuentas = leer(cuentas()), viejas = leer(tareasf());
    QSignalSpy fin(w, &TForm1::terminado);

    llenar(datos);
    Captura log;
    if (como == QLatin1String("SIGTERM")) {
        w->sessionEnding();  // what the signal runs
    } else if (como == QLatin1String("sesion")) {
        w->sessionCommit();
        w->sessionEnding();
    } else {
        QVERIFY(pulsar(w, como.toLatin1().constData()));
    }
    QTRY_COMPARE_WITH_TIMEOUT(fin.count(), 1, 5000);
    const QString dicho = QString::fromLocal8Bit(log.texto());
    QVERIFY(w->estado().salir);
    QVERIFY2(f->errors.isEmpty(), qPrintable(f->errors.join('\n')));
    for (const QString &p : {ini(), cuentas(), tareasf()})
        QVERIFY2(dicho.contains(p), qPrintable(QStringLiteral("%1 not in: %2").arg(p, dicho)));
    QVERIFY2(dicho.contains(sinsitio()), qPrintable(dicho));
    QCOMPARE(leer(ini()), viejoini);
    QCOMPARE(leer(cuentas()), viejascuentas);
    QCOMPARE(leer(tareasf()), viejas);
    sinrestos();
}

// The one save every file goes through, on its own.
void TstDiscoLleno::guardar_data()
{
    QTest::addColumn<bool>("habia");
    QTest::addColumn<int>("permisos");  // asked for; 0 for none
    QTest::addColumn<int>("esperados");
    QTest::newRow("nuevo") << false << 0 << 0644;
    QTest::newRow("nuevo, solo el dueño") << false << 0600 << 0600;
    QTest::newRow("reemplaza, conserva sus derechos") << true << 0 << 0640;
    QTest::newRow("reemplaza, solo el dueño") << true << 0600 << 0600;
}

void TstDiscoLleno::guardar()
{
    QFETCH(bool, habia);
    QFETCH(int, permisos);
    QFETCH(int, esperados);
    const QString p = datos + QStringLiteral("/prueba.cfg");
    const QByteArray viejo("lo que había\n"), nuevo(10000, 'n');
    const QFileDevice::Permissions pedidos = permisos ? QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                      : QFileDevice::Permissions();
    if (habia) {
        QFile v(p);
        QVERIFY(v.open(QIODevice::WriteOnly) && v.write(viejo) == viejo.size());
        v.close();
        QVERIFY(v.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup));
    }
    const mode_t mascara = ::umask(022);

    llenar(datos);
    QString motivo;
    QVERIFY(!guardarentero(p, nuevo, &motivo, pedidos));
    QVERIFY2(motivo.contains(sinsitio()), qPrintable(motivo));
    QCOMPARE(QFile::exists(p), habia);
    if (habia)
        QCOMPARE(leer(p), viejo);
    sinrestos();

    vaciar(datos);
    motivo.clear();
    QVERIFY2(guardarentero(p, nuevo, &motivo, pedidos), qPrintable(motivo));
    ::umask(mascara);
    QCOMPARE(leer(p), nuevo);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(p).constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 0777), esperados);
    sinrestos();
}

// The saves that once committed a file whose last bytes never reached the disk.
void TstDiscoLleno::otrosficheros_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::newRow("entrada de arranque") << QStringLiteral("brunavelo.desktop");
    QTest::newRow("calendario exportado") << QStringLiteral("tareas.ics");
    QTest::newRow("sonido") << QStringLiteral("voz.wav");
}

void TstDiscoLleno::otrosficheros()
{
    QFETCH(QString, nombre);
    const QString p = datos + QLatin1Char('/') + nombre;
    const QByteArray viejo("el fichero de antes\n");
    QFile v(p);
    QVERIFY(v.open(QIODevice::WriteOnly) && v.write(viejo) == viejo.size());
    v.close();
    w->paginas().recordatorio->pedirficheroics = [p] { return p; };
    // True when saved; otherwise why not.
    const auto guardar = [&](QString *motivo) {
        f->errors.clear();
        if (nombre.endsWith(QLatin1String(".desktop"))) {
            try {
                escribirarranque(p, QStringLiteral("/usr/bin/brunavelo") + QString(6000, QLatin1Char('x')));
            } catch (const FileWriteError &e) {
                *motivo = QString::fromStdString(e.what());
                return false;
            }
            return true;
        }
        if (nombre.endsWith(QLatin1String(".ics"))) {
            if (!pulsar(w, "BtnExportar"))
                return *motivo = QStringLiteral("no export button"), false;
            *motivo = f->errors.join(QLatin1Char('\n'));
            return f->errors.isEmpty();
        }
        *motivo = p;  // writeWav only answers yes or no
        return listen::writeWav(p, std::vector<int16_t>(8000, 1000), 16000);
    };

    llenar(datos);
    QString motivo;
    QVERIFY(!guardar(&motivo));
    QVERIFY2(motivo.contains(p), qPrintable(motivo));
    if (!nombre.endsWith(QLatin1String(".wav")))
        QVERIFY2(motivo.contains(sinsitio()), qPrintable(motivo));
    QCOMPARE(leer(p), viejo);
    sinrestos();

    vaciar(datos);
    QVERIFY2(guardar(&motivo), qPrintable(motivo));
    QVERIFY(leer(p) != viejo && leer(p).size() > 1000);
    sinrestos();
}

int main(int argc, char **argv)
{
    if (!montar())
        return 1;
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportarerror;  // as the program sets it
    TstDiscoLleno t;
    const int r = QTest::qExec(&t, argc, argv);
    ::umount2(QFile::encodeName(montaje).constData(), MNT_DETACH);
    ::rmdir(QFile::encodeName(montaje).constData());
    return r;
}

#include "tst_discolleno.moc"
