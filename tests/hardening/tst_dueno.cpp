// The user's files saved by a program run as someone else (root, say, with
// the user's data folder): each replaced file keeps its owner, group and
// rights; a runner that may not give them to the new file leaves the old one
// as it was and says why, instead of taking the file over.
#include "app/tapplication.h"
#include "desktop/core/tareanueva.h"
#include "tests/hardening/sinpermisos.h"
#include "tests/support/formfixture.h"
#include "tests/support/pulsar.h"

#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr uid_t kOtro = 4321;
constexpr gid_t kGrupo = 4322;

struct Estado {
    uid_t uid = 0;
    gid_t gid = 0;
    mode_t modo = 0;
    ino_t inodo = 0;
    QByteArray bytes;
};

Estado estado(const QString &path)
{
    Estado e;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return e;
    e.uid = st.st_uid;
    e.gid = st.st_gid;
    e.modo = st.st_mode & 07777;
    e.inodo = st.st_ino;
    QFile f(path);
    if (f.open(QIODevice::ReadOnly))
        e.bytes = f.readAll();
    return e;
}

} // namespace

class TstDueno : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void ficheroAjeno_data();
    void ficheroAjeno();
    void ficheroNuevo_data();
    void ficheroNuevo();

private:
    // Changes what the file holds and has the program save it.
    void cambiaryguardar(const QString &fichero);
    std::unique_ptr<FormFixture> f;
    TForm1 *w = nullptr;
    int vez = 0;
};

void TstDueno::initTestCase()
{
    QVERIFY2(::geteuid() == 0, "these saves are a program run as root on another user's files");
}

void TstDueno::init()
{
    f = std::make_unique<FormFixture>();
    // An account, a task and the settings ("Guarda Config.").
    QFile cuentas(f->dataPath(QStringLiteral("cuentas.cfg")));
    QVERIFY(cuentas.open(QIODevice::WriteOnly));
    cuentas.write("Casa\r\npop.example.org\r\nana\r\nsecreto\r\n");
    cuentas.close();
    QFile tareas(f->dataPath(QStringLiteral("brunavelo.dat")));
    QVERIFY(tareas.open(QIODevice::WriteOnly));
    tareas.write("Pan\r\n15/12/26\r\n  :  \r\n \r\n \r\nE\r\n------------------------\r\n");
    tareas.close();
    w = f->make();
    QVERIFY(pulsar(w, "Button44"));
    QVERIFY2(f->errors.isEmpty(), qPrintable(f->errors.join('\n')));
}

void TstDueno::cleanup()
{
    f.reset();
    w = nullptr;
}

void TstDueno::cambiaryguardar(const QString &fichero)
{
    ++vez;
    if (fichero == QLatin1String("brunavelo.dat")) {
        TareaPedida t;
        t.tarea = QStringLiteral("Regar las plantas %1").arg(vez);
        t.fecha = QStringLiteral("24/12/26");
        try {
            w->escritorio->tareaexterna(t);  // added and saved, as from the command line
        } catch (const std::exception &e) {
            f->errors.append(QString::fromUtf8(e.what()));
        }
        return;
    }
    if (fichero == QLatin1String("cuentas.cfg")) {
        w->findChild<QLineEdit *>(QStringLiteral("Edit15"))->setText(QStringLiteral("Casa %1").arg(vez));
        QVERIFY(pulsar(w, "Button50"));
    } else {
        w->paginas().personalizar->Edit9->setText(QStringLiteral("Hola %1").arg(vez));
    }
    QVERIFY(pulsar(w, "Button44"));  // "Guarda Config."
}

void TstDueno::ficheroAjeno_data()
{
    QTest::addColumn<QString>("fichero");
    QTest::addColumn<int>("modo");
    QTest::addColumn<bool>("puede");  // the runner may give a file away (root)
    for (const bool puede : {true, false}) {
        const char *como = puede ? "root" : "sin poder cambiar el dueño";
        QTest::addRow("tareas, %s", como) << "brunavelo.dat" << 0640 << puede;
        QTest::addRow("configuración, %s", como) << "brunavelo.ini" << 0664 << puede;
        QTest::addRow("cuentas, %s", como) << "cuentas.cfg" << 0600 << puede;  // the program keeps it so
    }
}

// A file of another user, saved: still theirs, with its rights; or, when the
// runner may not keep it so, left as it was, with the reason.
void TstDueno::ficheroAjeno()
{
    QFETCH(QString, fichero);
    QFETCH(int, modo);
    QFETCH(bool, puede);
    const QString path = f->dataPath(fichero);
    QCOMPARE(::chown(QFile::encodeName(path).constData(), kOtro, kGrupo), 0);
    QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(modo)), 0);
    const Estado antes = estado(path);
    const QStringList habia = QDir(f->dir.path()).entryList(QDir::Files | QDir::Hidden);
    if (puede) {
        cambiaryguardar(fichero);
    } else {
        // May write any file, may give none away.
        SinPermisos sinchown({CAP_CHOWN, CAP_FOWNER});
        cambiaryguardar(fichero);
    }
    const Estado despues = estado(path);
    QCOMPARE(despues.uid, kOtro);
    QCOMPARE(despues.gid, kGrupo);
    QCOMPARE(int(despues.modo), modo);
    if (puede) {
        QVERIFY2(f->errors.isEmpty(), qPrintable(f->errors.join('\n')));
        QVERIFY(despues.bytes != antes.bytes);  // saved anew
        return;
    }
    QVERIFY(!f->errors.isEmpty());
    QVERIFY2(f->errors.last().contains(path) && f->errors.last().contains(QStringLiteral("no lo reemplazo")),
             qPrintable(f->errors.join('\n')));
    QCOMPARE(despues.inodo, antes.inodo);
    QCOMPARE(despues.bytes, antes.bytes);
    // Nothing half written left beside it.
    QCOMPARE(QDir(f->dir.path()).entryList(QDir::Files | QDir::Hidden), habia);
}

void TstDueno::ficheroNuevo_data()
{
    QTest::addColumn<QString>("fichero");  // made anew
    QTest::addColumn<QString>("cambiado");  // by this change
    QTest::newRow("detalles de las tareas") << "brunavelo.detalles" << "brunavelo.dat";
    QTest::newRow("cuentas") << "cuentas.cfg" << "cuentas.cfg";
    QTest::newRow("configuración") << "brunavelo.ini" << "brunavelo.ini";
}

// A file the program makes in another user's folder is theirs, as the
// folder is: the user can then replace it when running the program.
void TstDueno::ficheroNuevo()
{
    QFETCH(QString, fichero);
    QFETCH(QString, cambiado);
    const QString carpeta = QFileInfo(f->dataPath(fichero)).absolutePath();
    QCOMPARE(::chown(QFile::encodeName(carpeta).constData(), kOtro, kGrupo), 0);
    const QString path = f->dataPath(fichero);
    QFile::remove(path);
    QVERIFY(!QFile::exists(path));
    cambiaryguardar(cambiado);
    QVERIFY2(f->errors.isEmpty(), qPrintable(f->errors.join('\n')));
    const Estado e = estado(path);
    QVERIFY(!e.bytes.isEmpty());
    QCOMPARE(e.uid, kOtro);
    QCOMPARE(e.gid, kGrupo);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportarerror;  // as the program sets it
    TstDueno t;
    return QTest::qExec(&t, argc, argv);
}

#include "tst_dueno.moc"
