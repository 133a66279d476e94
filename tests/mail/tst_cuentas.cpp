// The accounts file and the texts a mail check speaks.
#include "base/inifile.h"
#include "mail/core/cuentas.h"
#include "mail/core/anunciados.h"
#include "mail/core/cuentascorreo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// The file's rights as the system keeps them (0600, 0644...).
int derechos(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

QByteArray contenidofichero(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void escribir(const QString &path, const QByteArray &b)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(b);
}

QList<Cuenta> cuentas(int n)
{
    QList<Cuenta> c;
    for (int i = 1; i <= n; ++i)
        c.append({QStringLiteral("Cuenta %1").arg(i), QStringLiteral("pop%1.example.org").arg(i),
                  QStringLiteral("u%1").arg(i), QStringLiteral("p%1").arg(i)});
    return c;
}

} // namespace

class TstCuentas : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void leer_data();
    void leer();
    void ilegible();
    void guardar();
    void guardarLimites();
    void permisos();
    void seguridad();
    void seguridadIlegible_data();
    void seguridadIlegible();
    void falta_data();
    void falta();
    void textos();
    void datosIdaYVuelta();
    void datosEditados();
    void datosDanados_data();
    void datosDanados();
    void anunciados();
    void sinCuentas_data();
    void sinCuentas();
    void duenoDeLaCarpeta();
    void errorConMotivo();
};

void TstCuentas::initTestCase()
{
    // No secret store answers here: a password stays in the file, as it
    // does on a desktop without one.
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
}

void TstCuentas::leer_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<QStringList>("campos");  // four a account
    QTest::newRow("two accounts") << QByteArray("A\r\npop.a\r\nua\r\npa\r\nB\r\npop.b\r\nub\r\npb\r\n")
                                  << QStringList{"A", "pop.a", "ua", "pa", "B", "pop.b", "ub", "pb"};
    QTest::newRow("cut short") << QByteArray("A\r\npop.a\r\nua\r\npa\r\nB\r\npop.b")
                               << QStringList{"A", "pop.a", "ua", "pa", "B", "pop.b", "", ""};
    QTest::newRow("blanks kept") << QByteArray("A\r\npop.a\r\n ua\r\n  pa \r\n")
                                 << QStringList{"A", "pop.a", " ua", "  pa "};
    QTest::newRow("LF only") << QByteArray("A\npop.a\nua\npa\n") << QStringList{"A", "pop.a", "ua", "pa"};
    QTest::newRow("Windows-1252") << QByteArray("Informaci\xF3n\r\npop\r\nJos\xE9\r\nca\xF1\x61\r\n")
                                  << QStringList{"Información", "pop", "José", "caña"};
    QTest::newRow("UTF-8") << QByteArray("Informaci\xC3\xB3n\r\npop\r\nu\r\np\r\n")
                           << QStringList{"Información", "pop", "u", "p"};
    QTest::newRow("empty") << QByteArray() << QStringList{};
}

void TstCuentas::leer()
{
    QFETCH(QByteArray, fichero);
    QFETCH(QStringList, campos);
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("cuentas.cfg"));
    escribir(p, fichero);
    QList<Cuenta> c{{QStringLiteral("vieja"), {}, {}, {}}};
    QVERIFY(leecuentas(p, c));
    QStringList leidos;
    for (const Cuenta &x : c)
        leidos << x.descripcion << x.servidor << x.usuario << x.password;
    QCOMPARE(leidos, campos);
}

void TstCuentas::ilegible()
{
    QTemporaryDir d;
    QList<Cuenta> c = cuentas(2);
    QVERIFY(!leecuentas(d.filePath(QStringLiteral("no-existe.cfg")), c));
    QVERIFY(!leecuentas(d.path(), c));  // a folder
    QCOMPARE(c.size(), 2);              // untouched
}

void TstCuentas::guardar()
{
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("cuentas.cfg"));
    QList<Cuenta> c = cuentas(2);
    c[0].password = QStringLiteral(" con blancos ");
    c[1].descripcion = QStringLiteral("Información");
    escribecuentas(p, c);
    QCOMPARE(contenidofichero(p), QByteArray("Cuenta 1\r\npop1.example.org\r\nu1\r\n con blancos \r\n"
                                 "Informaci\xC3\xB3n\r\npop2.example.org\r\nu2\r\np2\r\n"));
    QList<Cuenta> vuelta;
    QVERIFY(leecuentas(p, vuelta));
    QCOMPARE(vuelta.size(), 2);
    QCOMPARE(vuelta[0].password, QStringLiteral(" con blancos "));
    QCOMPARE(vuelta[1].descripcion, QStringLiteral("Información"));
}

void TstCuentas::guardarLimites()
{
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("cuentas.cfg"));
    // Only the first ten reach the file.
    escribecuentas(p, cuentas(11));
    QList<Cuenta> c;
    QVERIFY(leecuentas(p, c));
    QCOMPARE(c.size(), 10);
    QCOMPARE(c.last().descripcion, QStringLiteral("Cuenta 10"));
    // An empty description hides every later account.
    QList<Cuenta> hueco = cuentas(4);
    hueco[2].descripcion.clear();
    escribecuentas(p, hueco);
    QVERIFY(leecuentas(p, c));
    QCOMPARE(c.size(), 2);
}

void TstCuentas::permisos()
{
    QTemporaryDir d;
    const QString p = d.filePath(QStringLiteral("cuentas.cfg"));
    escribecuentas(p, cuentas(1));
    QCOMPARE(derechos(p), 0600);
    // An older file readable by everyone is tightened by the next save.
    QVERIFY(::chmod(QFile::encodeName(p).constData(), 0644) == 0);
    escribecuentas(p, cuentas(2));
    QCOMPARE(derechos(p), 0600);
    // A file that cannot be written is an error the caller reports.
    QVERIFY_THROWS_EXCEPTION(FileWriteError, escribecuentas(d.filePath(QStringLiteral("no/hay/carpeta.cfg")), cuentas(1)));
}

void TstCuentas::seguridad()
{
    QTemporaryDir d;
    const QString pc = d.filePath(QStringLiteral("cuentas.cfg"));
    const QString ps = d.filePath(kFicheroSeguridad);
    QList<Cuenta> c = cuentas(3);
    // Server and user id as typed, with what a line format could trip on.
    c[0].servidor = QStringLiteral("pop3s://casa.lan:995");
    c[0].usuario = QStringLiteral("ana\t%41 José");
    c[0].solocifrado = true;
    c[0].huella = QByteArray(32, '\xAB');
    c[1].avisado = true;
    c[2].usuario = QStringLiteral("u3\tSi\tSi");
    c[2].solocifrado = true;
    escribecuentas(pc, c);
    escribeseguridad(ps, c);
    QCOMPARE(derechos(ps), 0600);
    // The accounts file stays as older versions read it: four lines an account.
    QCOMPARE(contenidofichero(pc).count("\r\n"), 12);

    QList<Cuenta> v;
    QVERIFY(leecuentas(pc, v));
    QCOMPARE(v.size(), 3);
    QVERIFY(leeseguridad(ps, v));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(v[i].usuario, c[i].usuario);
        QCOMPARE(v[i].solocifrado, c[i].solocifrado);
        QCOMPARE(v[i].avisado, c[i].avisado);
        QCOMPARE(v[i].huella, c[i].huella);
    }
    // Settings follow server and user id, not the place in the table: an
    // account moved keeps its own, one changed elsewhere gets none.
    QList<Cuenta> otra{v[1], v[0], v[2]};
    for (Cuenta &x : otra)
        x.solocifrado = x.avisado = false, x.huella.clear();
    otra[2].servidor = QStringLiteral("otro.example.org");
    QVERIFY(leeseguridad(ps, otra));
    QCOMPARE(otra[1].huella, c[0].huella);
    QVERIFY(otra[1].solocifrado);
    QVERIFY(otra[0].avisado && !otra[0].solocifrado);
    QVERIFY(!otra[2].solocifrado && otra[2].huella.isEmpty());

    // A missing file is no error: every account is one from before it.
    QList<Cuenta> viejas = cuentas(2);
    QVERIFY(leeseguridad(d.filePath(QStringLiteral("no-hay.cfg")), viejas));
    QVERIFY(!viejas[0].solocifrado && !viejas[1].solocifrado);
}

void TstCuentas::seguridadIlegible_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<bool>("legible");
    QTest::addColumn<QByteArray>("huella");  // of account 1, in hex
    const QByteArray h64 = QByteArray(64, 'a');
    QTest::newRow("another file") << QByteArray("Cuenta 1\r\npop1\r\n") << false << QByteArray();
    QTest::newRow("cut fingerprint") << QByteArray("brunavelo cuentas-tls 1\r\npop1.example.org\tu1\tSi\tNo\t"
                                                   + h64.left(63) + "\r\n")
                                     << true << QByteArray();
    QTest::newRow("fingerprint not hex") << QByteArray("brunavelo cuentas-tls 1\r\npop1.example.org\tu1\tSi\tNo\t"
                                                       + QByteArray(64, 'z') + "\r\n")
                                         << true << QByteArray();
    QTest::newRow("short line skipped") << QByteArray("brunavelo cuentas-tls 1\r\npop1.example.org\tu1\r\n") << true
                                        << QByteArray();
    QTest::newRow("whole") << QByteArray("brunavelo cuentas-tls 1\r\npop1.example.org\tu1\tSi\tNo\t" + h64 + "\r\n")
                           << true << h64;
}

void TstCuentas::seguridadIlegible()
{
    QFETCH(QByteArray, fichero);
    QTemporaryDir d;
    const QString p = d.filePath(kFicheroSeguridad);
    escribir(p, fichero);
    QList<Cuenta> c = cuentas(1);
    QString motivo;
    QTEST(leeseguridad(p, c, &motivo), "legible");
    QTEST(c[0].huella.toHex(), "huella");
}

void TstCuentas::falta_data()
{
    QTest::addColumn<QStringList>("campos");
    QTest::addColumn<QString>("texto");
    QTest::newRow("complete") << QStringList{"A", "pop", "u", "p"} << "";
    QTest::newRow("description first") << QStringList{"", "", "", ""} << "Te falta la descripcion de la cuenta";
    QTest::newRow("server") << QStringList{"A", " \t", "u", "p"} << "Te falta el nombre de la cuenta POP";
    QTest::newRow("user") << QStringList{"A", "pop", "\x01\x02", "p"} << "Te falta el ID usuario";
    QTest::newRow("blank password") << QStringList{"A", "pop", "u", "   "} << "Te falta la contraseña";
    QTest::newRow("password with blanks") << QStringList{"A", "pop", "u", " p "} << "";
}

void TstCuentas::falta()
{
    QFETCH(QStringList, campos);
    QTEST(faltacuenta({campos[0], campos[1], campos[2], campos[3]}), "texto");
}

void TstCuentas::textos()
{
    QCOMPARE(textomensajes(0), QStringLiteral("No tienes mensajes"));
    QCOMPARE(textomensajes(1), QStringLiteral("Tienes un mensaje"));
    QCOMPARE(textomensajes(2), QStringLiteral("Tienes 2 mensajes"));
    // The quiet announcement is plural even for one message; a line feed then
    // a carriage return before the account.
    QCOMPARE(textoaviso(1, QStringLiteral("Casa")),
             QStringLiteral("Lamento interrumpirte pero tienes 1 mensajes, \n\r de la cuenta Casa"));
    QCOMPARE(textoprogreso(3, 7), QStringLiteral("Mensaje 3 de 7"));
}

namespace {
// Files as an earlier version left them: two accounts, the first with blanks
// around its password and an accent, the second trusting a certificate.
const QByteArray kCuentasViejas("Informaci\xC3\xB3n\r\npop.casa\r\nyo\r\n clave \r\n"
                                "Trabajo\r\npop3s://pop.trabajo\r\nella\r\notra\r\n");
QByteArray seguridadvieja()
{
    return "brunavelo cuentas-tls 1\r\npop.casa\tyo\tNo\tSi\t\tNo\r\n"
           "pop3s%3A%2F%2Fpop.trabajo\tella\tSi\tNo\t"
           + QByteArray(64, 'b') + "\tNo\r\n";
}
} // namespace

void TstCuentas::datosIdaYVuelta()
{
    QTemporaryDir d;
    CuentasCorreo datos(d.path() + '/');
    escribir(datos.fichero(), kCuentasViejas);
    escribir(datos.ficheroseguridad(), seguridadvieja());
    QCOMPARE(datos.filas(), 4);  // before any load: four empty rows
    QString aviso;
    QVERIFY(datos.cargar(&aviso));
    QCOMPARE(aviso, QString());
    QCOMPARE(datos.filas(), 3);  // two accounts and an empty row
    QCOMPARE(datos.cuenta(1).descripcion, QStringLiteral("Información"));
    QCOMPARE(datos.cuenta(1).password, QStringLiteral(" clave "));
    QVERIFY(!datos.cuenta(1).solocifrado);
    QVERIFY(datos.cuenta(1).avisado);
    QCOMPARE(datos.cuenta(2).servidor, QStringLiteral("pop3s://pop.trabajo"));
    QVERIFY(datos.cuenta(2).solocifrado);
    QCOMPARE(datos.cuenta(2).huella, QByteArray::fromHex(QByteArray(64, 'b')));
    QVERIFY(datos.cuenta(3).descripcion.isEmpty());
    QVERIFY(datos.cuenta(3).solocifrado);  // a new account is never in clear

    QCOMPARE(datos.clavesporguardar(), QList<int>({1, 2}));
    QCOMPARE(datos.guardar(), QStringList());  // no store kept a password: they stay in the file
    // Byte for byte what was there.
    QCOMPARE(contenidofichero(datos.fichero()), kCuentasViejas);
    QCOMPARE(contenidofichero(datos.ficheroseguridad()), seguridadvieja());
    QCOMPARE(derechos(datos.fichero()), 0600);

    // A password the secret store now keeps leaves the file (its line stays,
    // empty) and stays in the row for this run; one it refused stays in the file.
    QCOMPARE(datos.guardar({{1, true}, {2, false}}), QStringList());
    QCOMPARE(contenidofichero(datos.fichero()),
             QByteArray("Informaci\xC3\xB3n\r\npop.casa\r\nyo\r\n\r\nTrabajo\r\npop3s://pop.trabajo\r\nella\r\notra\r\n"));
    QCOMPARE(datos.cuenta(1).password, QStringLiteral(" clave "));
    QVERIFY(datos.cuenta(1).endeposito && !datos.cuenta(2).endeposito);
    QVERIFY(contenidofichero(datos.ficheroseguridad()).contains("pop.casa\tyo\tNo\tSi\t\tSi\r\n"));
}

void TstCuentas::datosEditados()
{
    // What the table does to the rows reaches the files: rows changed,
    // added and taken out; the first without a description ends the accounts.
    QTemporaryDir d;
    CuentasCorreo datos(d.path() + '/');
    escribir(datos.fichero(), kCuentasViejas);
    QVERIFY(datos.cargar());
    Cuenta c = datos.cuenta(3);
    c.descripcion = QStringLiteral("Club");
    c.servidor = QStringLiteral("pop.club");
    c.usuario = QStringLiteral("socio");
    c.password = QStringLiteral("s");
    datos.poner(3, c);
    datos.anadir();
    datos.anadir();
    QCOMPARE(datos.filas(), 5);
    datos.poner(5, {QStringLiteral("Oculta"), QStringLiteral("pop.o"), QStringLiteral("o"), QStringLiteral("o")});
    datos.borrar(2);
    QCOMPARE(datos.filas(), 4);
    QCOMPARE(datos.cuenta(2).descripcion, QStringLiteral("Club"));
    datos.poner(9, c);  // no such row: nothing
    QCOMPARE(datos.filas(), 4);
    datos.guardar();
    QCOMPARE(contenidofichero(datos.fichero()),
             QByteArray("Informaci\xC3\xB3n\r\npop.casa\r\nyo\r\n clave \r\nClub\r\npop.club\r\nsocio\r\ns\r\n"));
    // The new account asks for encryption; the one from before the security
    // file keeps logging in as it did.
    QCOMPARE(contenidofichero(datos.ficheroseguridad()),
             QByteArray("brunavelo cuentas-tls 1\r\npop.casa\tyo\tNo\tNo\t\tNo\r\npop.club\tsocio\tSi\tNo\t\tNo\r\n"));
    CuentasCorreo otra(d.path() + '/');
    QVERIFY(otra.cargar());
    QCOMPARE(otra.filas(), 3);
    QVERIFY(otra.cuenta(2).solocifrado);
}

void TstCuentas::datosDanados_data()
{
    QTest::addColumn<QByteArray>("cuentas");
    QTest::addColumn<QByteArray>("seguridad");   // empty: none
    QTest::addColumn<QString>("leido");          // the message at load, its start
    QTest::addColumn<QString>("guardado");       // the message at save, its start
    QTest::addColumn<bool>("cuentasescritas");   // the accounts file is written
    const QByteArray binario("Casa\r\npop.casa\0\r\n", 17);
    QTest::newRow("accounts not text")
        << binario << seguridadvieja() << "No se pueden leer las cuentas de correo de "
        << "Las cuentas de correo no se guardan en " << false;
    QTest::newRow("security file of another kind")
        << kCuentasViejas << QByteArray("Casa\r\npop.casa\r\n")
        << "No se puede leer el cifrado de las cuentas de correo de "
        << "El cifrado de las cuentas de correo no se guarda en " << true;
    QTest::newRow("security file not text")
        << kCuentasViejas << binario << "No se puede leer el cifrado de las cuentas de correo de "
        << "El cifrado de las cuentas de correo no se guarda en " << true;
}

void TstCuentas::datosDanados()
{
    // A file that cannot be read is said, at load and at every save, and is
    // never written over; the accounts that can be read are kept.
    QFETCH(QByteArray, cuentas);
    QFETCH(QByteArray, seguridad);
    QFETCH(QString, leido);
    QFETCH(QString, guardado);
    QFETCH(bool, cuentasescritas);
    QTemporaryDir d;
    CuentasCorreo datos(d.path() + '/');
    escribir(datos.fichero(), cuentas);
    escribir(datos.ficheroseguridad(), seguridad);
    QString aviso;
    QCOMPARE(datos.cargar(&aviso), cuentasescritas);
    QVERIFY2(aviso.startsWith(leido), qPrintable(aviso));
    QVERIFY2(aviso.contains(cuentasescritas ? datos.ficheroseguridad() : datos.fichero()), qPrintable(aviso));
    if (cuentasescritas) {
        // Every account is then treated as "Solo con cifrado": never a quiet
        // step down to a login in clear.
        QCOMPARE(datos.filas(), 3);
        QVERIFY(datos.cuenta(1).solocifrado && datos.cuenta(2).solocifrado);
        QVERIFY(datos.seguridadnoleida());
    } else {
        QCOMPARE(datos.filas(), 4);  // the rows as they were
        QVERIFY(datos.noleidas());
    }
    Cuenta c = datos.cuenta(1);
    c.descripcion = QStringLiteral("Cambiada");
    datos.poner(1, c);
    const QStringList avisos = datos.guardar();
    QCOMPARE(avisos.size(), 1);
    QVERIFY2(avisos.first().startsWith(guardado), qPrintable(avisos.first()));
    QCOMPARE(datos.guardarseguridad().isEmpty(), !cuentasescritas);
    QCOMPARE(contenidofichero(datos.ficheroseguridad()), seguridad);
    QCOMPARE(contenidofichero(datos.fichero()) == cuentas, !cuentasescritas);
    if (cuentasescritas)
        QVERIFY(contenidofichero(datos.fichero()).startsWith("Cambiada\r\n"));
}

void TstCuentas::anunciados()
{
    // What an IMAP account announced is kept by UIDVALIDITY and UID: a
    // restart announces nothing again, a new mailbox (another UIDVALIDITY)
    // brings no flood of old messages, an account seen for the first time
    // tells of its unread once.
    QTemporaryDir d;
    const Cuenta casa{QStringLiteral("Casa"), QStringLiteral("imap.casa"), QStringLiteral("yo"), QStringLiteral("x")};
    const Cuenta otra{QStringLiteral("Otra"), QStringLiteral("imap.casa"), QStringLiteral("tu"), QStringLiteral("x")};
    {
        AnunciadosCorreo a(d.path() + '/');
        QVERIFY(a.cargar());
        QCOMPARE(a.nuevos(casa, 7, 11, {3, 9}), QList<qint64>({3, 9}));  // first sight
        QCOMPARE(a.nuevos(casa, 7, 11, {3, 9}), QList<qint64>());         // a reconnect
        QCOMPARE(a.nuevos(casa, 7, 13, {3, 9, 12}), QList<qint64>({12}));
        QCOMPARE(a.nuevos(otra, 2, 5, {4}), QList<qint64>({4}));
        a.guardar();
    }
    AnunciadosCorreo b(d.path() + '/');
    QVERIFY(b.cargar());
    QCOMPARE(b.nuevos(casa, 7, 13, {3, 9, 12}), QList<qint64>());  // a restart
    QCOMPARE(b.marca(otra).ultimo, 4);
    QCOMPARE(b.nuevos(casa, 8, 40, {1, 2, 39}), QList<qint64>());  // a new mailbox
    QCOMPARE(b.marca(casa).uidvalidity, 8);
    QCOMPARE(b.nuevos(casa, 8, 42, {1, 2, 39, 41}), QList<qint64>({41}));
    // A message read elsewhere is no longer unread: the mark moves past it all the same.
    QCOMPARE(b.nuevos(casa, 8, 45, {1}), QList<qint64>());
    QCOMPARE(b.nuevos(casa, 8, 46, {1, 45}), QList<qint64>({45}));
    b.guardar();
    QCOMPARE(derechos(b.fichero()), 0600);

    // A file that cannot be read is said and never written over.
    escribir(b.fichero(), QByteArray("otra cosa\r\n"));
    AnunciadosCorreo c(d.path() + '/');
    QString motivo;
    QVERIFY(!c.cargar(&motivo));
    QVERIFY(!motivo.isEmpty());
    c.nuevos(casa, 8, 50, {49});
    c.guardar();
    QCOMPARE(contenidofichero(c.fichero()), QByteArray("otra cosa\r\n"));
}

void TstCuentas::sinCuentas_data()
{
    QTest::addColumn<QString>("antes");     // the accounts file before: "" none, "leido" read at the load,
                                            // "despues" made after the load
    QTest::addColumn<bool>("escrito");      // the save writes it (empty)
    QTest::addColumn<bool>("aviso");        // and says why it did not
    QTest::newRow("no file, nothing typed") << "" << false << false;
    QTest::newRow("every account taken out") << "leido" << true << false;
    QTest::newRow("a file made after the load") << "despues" << false << true;
}

// With no account to write, a save makes no file (a full disk at start got an
// empty one), and never puts empty rows in place of accounts it did not read.
void TstCuentas::sinCuentas()
{
    QFETCH(QString, antes);
    QFETCH(bool, escrito);
    QFETCH(bool, aviso);
    QTemporaryDir d;
    CuentasCorreo datos(d.path() + '/');
    if (antes == QLatin1String("leido"))
        escribir(datos.fichero(), kCuentasViejas);
    QCOMPARE(datos.cargar(), antes == QLatin1String("leido"));
    if (antes == QLatin1String("leido")) {
        datos.borrar(1);
        datos.borrar(1);
    }
    if (antes == QLatin1String("despues"))
        escribir(datos.fichero(), kCuentasViejas);
    const QStringList avisos = datos.guardar();
    QCOMPARE(avisos.size(), aviso ? 1 : 0);
    if (aviso)
        QVERIFY2(avisos.first().contains(datos.fichero()), qPrintable(avisos.first()));
    QCOMPARE(datos.guardarseguridad(), QString());
    if (antes.isEmpty()) {
        QCOMPARE(QDir(d.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
        return;
    }
    QCOMPARE(contenidofichero(datos.fichero()), escrito ? QByteArray() : kCuentasViejas);
    QVERIFY(!QFileInfo::exists(datos.ficheroseguridad()));  // nothing to keep there either
}

// Run as root in a user's folder (the program started with sudo), each file
// mail writes is the folder owner's, new or replaced: the user can then still
// save their accounts.
void TstCuentas::duenoDeLaCarpeta()
{
    if (::geteuid() != 0)
        QSKIP("giving a file away needs root");
    constexpr uid_t kOtro = 4321;
    constexpr gid_t kGrupo = 4322;
    QTemporaryDir d;
    QCOMPARE(::chown(QFile::encodeName(d.path()).constData(), kOtro, kGrupo), 0);
    const QString dir = d.path() + '/';
    const Cuenta casa{QStringLiteral("Casa"), QStringLiteral("imap.casa"), QStringLiteral("yo"), QStringLiteral("x")};
    auto deldueno = [](const QString &path) {
        struct stat st {};
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 && st.st_uid == kOtro && st.st_gid == kGrupo;
    };
    for (int vez = 1; vez <= 2; ++vez) {  // made, then replaced
        CuentasCorreo datos(dir);
        datos.cargar();
        Cuenta c = casa;
        c.descripcion += QString::number(vez);
        datos.poner(1, c);
        QCOMPARE(datos.guardar(), QStringList());
        AnunciadosCorreo a(dir);
        QVERIFY(a.cargar());
        a.nuevos(casa, 7, 10 + vez, {9 + vez});
        a.guardar();
        for (const QString &f : {datos.fichero(), datos.ficheroseguridad(), a.fichero()}) {
            QVERIFY2(deldueno(f), qPrintable(f));
            QCOMPARE(derechos(f), 0600);
        }
    }
}

// A file that cannot be written names itself and the system's reason.
void TstCuentas::errorConMotivo()
{
    QTemporaryDir d;
    // A folder where the file should be: nothing can take its place.
    const QString p = d.filePath(QStringLiteral("cuentas.cfg"));
    QVERIFY(QDir().mkpath(p + QStringLiteral("/dentro")));
    try {
        escribecuentas(p, cuentas(1));
        QFAIL("a folder was written over");
    } catch (const FileWriteError &e) {
        const QString m = QString::fromUtf8(e.what());
        const QString cabeza = QStringLiteral("No se pudo escribir %1 (el anterior queda como estaba): ").arg(p);
        QVERIFY2(m.startsWith(cabeza) && m.size() > cabeza.size() + 3, qPrintable(m));
    }
    QVERIFY(QFileInfo(p).isDir());
}

QTEST_MAIN(TstCuentas)
#include "tst_cuentas.moc"
