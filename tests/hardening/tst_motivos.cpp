// The reasons a file could not be written or read, as the user reads them:
// on a read-only folder, a full disk, a folder that is not there, a file
// without rights, under any locale. Qt and the C library give them in
// English under C (and Qt a few under any locale); none of that may reach
// the user. The folders are file systems of this process's own mount
// namespace (a read-only bind mount and a 64 KB tmpfs), gone when it ends.
#include "agenda/core/tablatareas.h"
#include "agenda/core/tareas.h"
#include "app/tapplication.h"
#include "base/guardar.h"
#include "base/inifile.h"
#include "base/motivos.h"
#include "base/textos.h"
#include "character/service/agent.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/enrolment.h"
#include "character/service/listen/lexicon.h"
#include "character/service/puppet.h"
#include "desktop/core/arranque.h"
#include "tests/hardening/sinpermisos.h"
#include "tests/support/espaciopropio.h"
#include "utilities/core/lineas.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QtTest>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <locale.h>

namespace {

QString lleno;     // a full tmpfs
QString sololect;  // a folder mounted read-only
QString raiz;      // where both are

// A mount namespace of this process (a user namespace too when not root);
// in it a 64 KB tmpfs, filled, and a read-only bind mount. Before any thread.
bool montar()
{
    if (!espaciopropio::entrar())
        return false;
    char plantilla[] = "/tmp/brunavelo-motivos-XXXXXX";
    if (!::mkdtemp(plantilla))
        return false;
    raiz = QString::fromLocal8Bit(plantilla);
    lleno = raiz + QStringLiteral("/lleno");
    sololect = raiz + QStringLiteral("/sololectura");
    const QByteArray s = QFile::encodeName(sololect);
    if (!QDir().mkpath(lleno) || !QDir().mkpath(sololect))
        return false;
    if (!espaciopropio::discopequeno(lleno, "0755"))
        return false;
    // What was there before each went full or read-only.
    for (const QString &d : {lleno, sololect}) {
        QFile f(d + QStringLiteral("/brunavelo.dat"));
        if (!f.open(QIODevice::WriteOnly)
            || f.write("Cita con el dentista\r\n24/12/26\r\n18:30\r\nX\r\n \r\nE\r\n------------------------\r\n") < 0)
            return false;
    }
    for (const QString &p : {sololect + QStringLiteral("/brunavelo.desktop"), listen::enrolmentFile(sololect)}) {
        QFile quitar(p);
        if (!quitar.open(QIODevice::WriteOnly))
            return false;
    }
    const QByteArray pagina(4096, 'x');
    for (int i = 0;; ++i) {
        QFile f(lleno + QStringLiteral("/relleno%1").arg(i));
        if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(pagina) != pagina.size())
            break;
    }
    if (::mount(s.constData(), s.constData(), nullptr, MS_BIND, nullptr) != 0
        || ::mount(nullptr, s.constData(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
        std::fprintf(stderr, "mount -o bind,ro: %s\n", std::strerror(errno));
        return false;
    }
    return true;
}

// The English a reason must not hold: the C library's words for every
// system error in the C locale (Qt passes them on), and Qt's own.
QStringList ingles()
{
    static QStringList palabras;
    if (palabras.isEmpty()) {
        const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
        for (int e = 1; e < 134; ++e) {
            const QString w = QString::fromLocal8Bit(::strerror_l(e, c));
            if (!w.startsWith(QLatin1String("Unknown error")))
                palabras << w;
        }
        ::freelocale(c);
        palabras << QStringLiteral("Unknown error") << QStringLiteral("is not writable")
                 << QStringLiteral("refers to a directory") << QStringLiteral("Cannot ")
                 << QStringLiteral("device not open") << QStringLiteral("Failure to");
    }
    return palabras;
}

// The English words found in texto; empty when there are none.
QString inglesen(const QString &texto)
{
    for (const QString &w : ingles())
        if (texto.contains(w, Qt::CaseInsensitive))
            return w;
    return {};
}

QByteArray leer(const QString &p)
{
    QFile f(p);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What the user reads when the piece named cannot read ruta.
QString leidopor(const QString &pieza, const QString &ruta)
{
    try {
        if (pieza == QLatin1String("personaje")) {
            Puppet::load(ruta);
        } else if (pieza == QLatin1String("diccionario")) {
            listen::Lexicon l;
            QString dicho;
            return l.load(ruta, &dicho) ? QString() : dicho;
        } else if (pieza == QLatin1String("sonido")) {
            return listen::readWav(ruta).error;
        } else if (pieza == QLatin1String("lineas")) {
            leerlineas(ruta);
        }
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class TstMotivos : public QObject {
    Q_OBJECT
private slots:
    void guardar_data();
    void guardar();
    void leerfichero_data();
    void leerfichero();
    void tareas_data();
    void tareas();
    void leidoporpiezas_data();
    void leidoporpiezas();
    void olvidarvoz();
    void arranque();
    void cualquiererror();
};

// The one save every file goes through.
void TstMotivos::guardar_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("solo lectura, nuevo") << sololect + QStringLiteral("/nuevo.cfg")
                                        << QStringLiteral("el disco es de solo lectura");
    QTest::newRow("solo lectura, reemplaza") << sololect + QStringLiteral("/brunavelo.dat")
                                            << QStringLiteral("el disco es de solo lectura");
    QTest::newRow("disco lleno, nuevo") << lleno + QStringLiteral("/nuevo.cfg")
                                       << QStringLiteral("no queda espacio en el disco");
    QTest::newRow("disco lleno, reemplaza") << lleno + QStringLiteral("/brunavelo.dat")
                                           << QStringLiteral("no queda espacio en el disco");
    QTest::newRow("sin carpeta") << raiz + QStringLiteral("/no/hay/nada.cfg") << QStringLiteral("no existe");
    QTest::newRow("es una carpeta") << lleno << QStringLiteral("es una carpeta");
}

void TstMotivos::guardar()
{
    QFETCH(QString, ruta);
    QFETCH(QString, motivo);
    const QByteArray antes = leer(ruta);
    QString dicho;
    QVERIFY(!guardarentero(ruta, QByteArray(20000, 'n'), &dicho));
    QVERIFY2(dicho.contains(motivo), qPrintable(dicho));
    QVERIFY2(inglesen(dicho).isEmpty(), qPrintable(dicho));
    QCOMPARE(leer(ruta), antes);
}

// A file that cannot be read, as the user is told.
void TstMotivos::leerfichero_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("sin derechos") << QStringLiteral("sinderechos") << QStringLiteral("no tienes permiso");
}

void TstMotivos::leerfichero()
{
    QFETCH(QString, ruta);
    QFETCH(QString, motivo);
    QTemporaryDir d;
    const QString p = d.filePath(ruta);
    QFile f(p);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hola\r\n") == 6);
    f.close();
    QVERIFY(f.setPermissions({}));
    Lectura l;
    {
        SinPermisos sin;
        l = ::leerfichero(p);
    }
    QCOMPARE(l.estado, Lectura::Error);
    QVERIFY2(l.motivo.contains(motivo), qPrintable(l.motivo));
    QVERIFY2(inglesen(l.motivo).isEmpty(), qPrintable(l.motivo));
}

// The task table saved where it cannot be: the message the window shows.
void TstMotivos::tareas_data()
{
    QTest::addColumn<QString>("carpeta");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("solo lectura") << sololect << QStringLiteral("el disco es de solo lectura");
    QTest::newRow("disco lleno") << lleno << QStringLiteral("no queda espacio en el disco");
}

void TstMotivos::tareas()
{
    QFETCH(QString, carpeta);
    QFETCH(QString, motivo);
    const QString fichero = carpeta + QStringLiteral("/brunavelo.dat");
    const QByteArray antes = leer(fichero);
    TablaTareas t([] { return QDateTime(QDate(2026, 12, 1), QTime(10, 0)); });
    QVERIFY(t.cargar(fichero));
    Tarea nueva;
    nueva.texto = QStringLiteral("Comprar pan");
    nueva.fecha = QDate(2026, 12, 25);
    QString dicho;
    try {
        t.anadirconfichero(nueva);
    } catch (const std::exception &e) {
        dicho = QString::fromUtf8(e.what());
    }
    QVERIFY2(dicho.contains(motivo), qPrintable(dicho));
    QVERIFY2(inglesen(dicho).isEmpty(), qPrintable(dicho));
    QCOMPARE(leer(fichero), antes);
}

// The character, its dictionary and sounds, and the lines utilities read:
// a file without rights, missing, or a folder.
void TstMotivos::leidoporpiezas_data()
{
    QTest::addColumn<QString>("pieza");
    QTest::addColumn<QString>("caso");
    QTest::addColumn<QString>("motivo");
    for (const char *pieza : {"personaje", "diccionario", "sonido", "lineas"})
        QTest::addRow("%s, sin derechos", pieza) << pieza << "sinderechos" << "no tienes permiso";
    // The character names these itself, before opening.
    for (const char *pieza : {"diccionario", "sonido", "lineas"}) {
        QTest::addRow("%s, no existe", pieza) << pieza << "noexiste" << "no existe";
        QTest::addRow("%s, es una carpeta", pieza) << pieza << "carpeta" << "es una carpeta";
    }
}

void TstMotivos::leidoporpiezas()
{
    QFETCH(QString, pieza);
    QFETCH(QString, caso);
    QFETCH(QString, motivo);
    QTemporaryDir d;
    QString p = d.filePath(QStringLiteral("fichero"));
    if (caso == QLatin1String("sinderechos")) {
        QFile f(p);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write("hola\r\n") == 6);
        f.close();
        QVERIFY(f.setPermissions({}));
    } else if (caso == QLatin1String("carpeta")) {
        QVERIFY(QDir().mkpath(p));
    }
    QString dicho;
    {
        SinPermisos sin;
        dicho = leidopor(pieza, p);
    }
    QVERIFY2(dicho.contains(motivo), qPrintable(dicho));
    QVERIFY2(inglesen(dicho).isEmpty(), qPrintable(dicho));
}

// The voice's training forgotten on a read-only disk: the reason follows
// "No se pudo olvidar: ".
void TstMotivos::olvidarvoz()
{
    QString dicho;
    QVERIFY(!listen::forgetEnrolment(sololect, &dicho));
    QCOMPARE(dicho, QStringLiteral("el disco es de solo lectura"));
    QVERIFY(QFile::exists(listen::enrolmentFile(sololect)));
}

// The autostart entry written and taken away on a read-only folder.
void TstMotivos::arranque()
{
    for (const bool escribir : {true, false}) {
        const QString p = sololect + QStringLiteral("/brunavelo.desktop");
        QString dicho;
        try {
            if (escribir)
                escribirarranque(p, QStringLiteral("/usr/bin/brunavelo"));
            else
                quitararranque(p);
        } catch (const FileWriteError &e) {
            dicho = QString::fromUtf8(e.what());
        }
        QVERIFY2(dicho.contains(QStringLiteral("el disco es de solo lectura")), qPrintable(dicho));
        QVERIFY2(inglesen(dicho).isEmpty(), qPrintable(dicho));
    }
}

// Whatever a file's failure or the system's error, the words are Spanish:
// every error number, as the program names it and as read back from the
// words Qt and the C library give for it in this locale and in C.
void TstMotivos::cualquiererror()
{
    const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    for (int e = 1; e < 134; ++e) {
        const QString porsunumero = motivoerrno(e);
        QVERIFY2(!porsunumero.isEmpty() && inglesen(porsunumero).isEmpty(), qPrintable(porsunumero));
        for (const QString &w : {qt_error_string(e), QString::fromLocal8Bit(std::strerror(e)),
                                 QString::fromLocal8Bit(::strerror_l(e, c))}) {
            const QString leido = motivotexto(QStringLiteral("/tmp/x: ") + w);
            QVERIFY2(!leido.isEmpty() && inglesen(leido).isEmpty(), qPrintable(w + QStringLiteral(" → ") + leido));
        }
    }
    ::freelocale(c);
    // Qt's own failures, which name no system error.
    QSaveFile s(QStringLiteral("/"));
    QVERIFY(!s.open(QIODevice::WriteOnly));
    QVERIFY2(inglesen(motivofichero(s)).isEmpty(), qPrintable(motivofichero(s)));
    QCOMPARE(motivofichero(s), QStringLiteral("es una carpeta"));
    QFile f;
    QCOMPARE(motivofichero(f), QString());
}

int main(int argc, char **argv)
{
    if (!montar())
        return 1;
    QCoreApplication app(argc, argv);
    // Qt's words in Spanish where its catalogue has them, as in the program.
    traducirqt(app);
    TstMotivos t;
    const int r = QTest::qExec(&t, argc, argv);
    const QByteArray s = QFile::encodeName(sololect), l = QFile::encodeName(lleno);
    ::umount2(s.constData(), MNT_DETACH);
    ::umount2(l.constData(), MNT_DETACH);
    QDir(raiz).removeRecursively();
    return r;
}

#include "tst_motivos.moc"
