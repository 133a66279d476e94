// The "Correo" page built alone, on a stand-in of the program: its accounts
// files, its settings, and what it asks of the program while it checks and
// reads mail.
#include "base/inifile.h"
#include "mail/core/cuentas.h"
#include "mail/core/pop3.h"
#include "mail/paginacorreo.h"
#include "tests/mail/hostil.h"
#include "tests/support/anfitrionfalso.h"
#include "web/pane/webpane.h"

#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTreeWidget>
#include <QTimer>
#include <QtTest>

namespace {
void escribir(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray leer(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A server that logs anyone in in clear and holds one message.
Hostil::Guion unmensaje(const QByteArray &mensaje)
{
    return [mensaje](Hostil::Conexion &c) {
        bool ok = true;
        c.send("+OK\r\n");
        while (ok) {
            const QByteArray o = c.line(&ok, 5000);
            if (!ok)
                return;
            if (o == "CAPA")
                c.send("+OK\r\nUSER\r\n.\r\n");
            else if (o.startsWith("RETR "))
                c.send("+OK\r\n" + mensaje + "\r\n.\r\n");
            else
                c.send("+OK\r\n");
            if (o == "QUIT")
                return;
        }
    };
}
} // namespace

class TstPaginaCorreo : public QObject {
    Q_OBJECT
private slots:
    void cuentasDelFichero();
    void cuentasIlegiblesNoSeTocan();
    void ajustes_data();
    void ajustes();
    void sinRed();
    void leerMensaje();
};

void TstPaginaCorreo::cuentasDelFichero()
{
    AnfitrionFalso a;
    const QString cfg = a.dirprograma() + QStringLiteral("cuentas.cfg");
    Cuenta casa{QStringLiteral("Casa"), QStringLiteral("pop.casa"), QStringLiteral("ana"), QStringLiteral("x")};
    casa.solocifrado = true;
    escribecuentas(cfg, {casa});
    escribeseguridad(a.dirprograma() + kFicheroSeguridad, {casa});

    PaginaCorreo p(a);
    QCOMPARE(p.objectName(), QStringLiteral("TabCorreo"));
    p.cargacuentas();
    QCOMPARE(p.stringgrid3->rowCount(), 2);  // the account and an empty row
    p.stringgrid3->setCurrentCell(0, 1);
    QCOMPARE(p.filacuenta, 1);
    QCOMPARE(p.Edit15->text(), QStringLiteral("Casa"));
    QCOMPARE(p.Edit3->text(), QStringLiteral("pop.casa"));
    QVERIFY(p.SoloCifrado->isChecked());

    p.Edit15->setText(QStringLiteral("Casa nueva"));
    p.Button50->click();
    p.salvacuentas();
    QList<Cuenta> leidas;
    QVERIFY(leecuentas(cfg, leidas));
    QCOMPARE(leidas.size(), 1);
    QCOMPARE(leidas[0].descripcion, QStringLiteral("Casa nueva"));
    // No secret store here (tst_deposito has one): the password stays in the
    // file, and that is said once.
    QCOMPARE(leidas[0].password, QStringLiteral("x"));
    QVERIFY2(p.Label4->text().startsWith(QStringLiteral("Las contraseñas de correo quedan en ") + cfg), qPrintable(p.Label4->text()));
    p.Label4->clear();
    p.salvacuentas();
    QVERIFY(p.Label4->text().isEmpty());
    QVERIFY(a.pedidos.isEmpty());
}

void TstPaginaCorreo::cuentasIlegiblesNoSeTocan()
{
    AnfitrionFalso a;
    const QString cfg = a.dirprograma() + QStringLiteral("cuentas.cfg");
    const QByteArray roto("Casa\r\npop.casa\0\r\n", 17);  // not text
    escribir(cfg, roto);
    PaginaCorreo p(a);
    p.cargacuentas();
    QCOMPARE(a.pedidos.size(), 1);
    QVERIFY(a.pedidos[0].startsWith(QStringLiteral("avisar No se pueden leer las cuentas de correo de ") + cfg));
    QVERIFY(p.cuentas.noleidas());
    p.salvacuentas();
    QCOMPARE(a.pedidos.size(), 2);
    QVERIFY(a.pedidos[1].startsWith(QStringLiteral("avisar Las cuentas de correo no se guardan")));
    QCOMPARE(leer(cfg), roto);
}

void TstPaginaCorreo::ajustes_data()
{
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("automatico");
    QTest::addColumn<QList<int>>("periodos");  // the minutes the page asked for
    QTest::addColumn<QByteArray>("guardado");

    QTest::newRow("none: off, ten minutes") << QByteArray() << false << QList<int>{}
                                            << QByteArray("[Correo]\r\nAutomatico=No\r\nCada=10\r\n");
    QTest::newRow("on every 5") << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5\r\n") << true << QList<int>{5}
                                << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5\r\n");
    QTest::newRow("off keeps its minutes") << QByteArray("[Correo]\r\nAutomatico=No\r\nCada=30\r\n") << false
                                           << QList<int>{} << QByteArray("[Correo]\r\nAutomatico=No\r\nCada=30\r\n");
    QTest::newRow("beyond the arrows is limited")
        << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=5000\r\n") << true << QList<int>{1000}
        << QByteArray("[Correo]\r\nAutomatico=Si\r\nCada=1000\r\n");
}

void TstPaginaCorreo::ajustes()
{
    QFETCH(QByteArray, ini);
    QFETCH(bool, automatico);
    QFETCH(QList<int>, periodos);
    QFETCH(QByteArray, guardado);
    AnfitrionFalso a;
    const QString path = a.dirprograma() + QStringLiteral("brunavelo.ini");
    if (!ini.isEmpty())
        escribir(path, ini);
    PaginaCorreo p(a);
    QSignalSpy periodo(&p, &PaginaCorreo::periodo);
    {
        const IniFile f(path);
        p.cargar(f);
    }
    QCOMPARE(p.automatico(), automatico);
    QList<int> pedidos;
    for (const QList<QVariant> &s : periodo)
        pedidos << s.at(0).toInt();
    // Loading may pass through the arrows' own change: the last word counts.
    QCOMPARE(pedidos.isEmpty() ? QList<int>{} : QList<int>{pedidos.last()}, periodos);
    // The page's own timer follows the minutes.
    QCOMPARE(p.Timer2->interval(), (periodos.isEmpty() ? 1 : periodos.last()) * 60000);

    QFile::remove(path);
    IniFile g(path);
    p.guardar(g);
    g.save();
    QCOMPARE(leer(path), guardado);

    // Switching the check off and on asks to stop and start it.
    QSignalSpy periodico(&p, &PaginaCorreo::periodico);
    p.CheckBox9->click();
    p.CheckBox9->click();
    QCOMPARE(periodico.size(), 2);
    QCOMPARE(periodico[0].at(0).toBool(), !automatico);
    QCOMPARE(periodico[1].at(0).toBool(), automatico);
    QCOMPARE(p.Timer2->isActive(), automatico);
}

void TstPaginaCorreo::sinRed()
{
    AnfitrionFalso a;
    a.red = false;
    PaginaCorreo p(a);
    p.Button8->click();
    QCOMPARE(a.dicho(), QStringList{QStringLiteral("No estás conectado")});
    QVERIFY(!p.correoocupado());

    // Nor is a message read.
    new QTreeWidgetItem(p.lvHeaders, {QStringLiteral("Asunto"), QStringLiteral("Desde"), QString(), QString(),
                                      QString(), QStringLiteral("1"), QStringLiteral("1")});
    p.lvHeaders->topLevelItem(0)->setSelected(true);
    p.lvHeadersDblClick();
    QCOMPARE(a.dicho().last(), QStringLiteral("Para poder leer el mensaje, debes de estar conectado"));
    QVERIFY(!p.correoocupado());
}

void TstPaginaCorreo::leerMensaje()
{
    const QByteArray mixto =
        "From: Luis <luis@example.org>\r\nSubject: Informe\r\nMIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"XX\"\r\n\r\n"
        "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nPrimera parte.\r\n"
        "--XX\r\nContent-Type: text/plain; charset=utf-8\r\n\r\nSegunda parte.\r\n"
        "--XX\r\nContent-Type: text/plain\r\nContent-Disposition: attachment; filename=\"a.txt\"\r\n\r\n"
        "No se lee.\r\n--XX--";
    Hostil h(unmensaje(mixto));
    AnfitrionFalso a;
    Cuenta c{QStringLiteral("Casa"), QStringLiteral("127.0.0.1:%1").arg(h.port()), QStringLiteral("ana"),
             QStringLiteral("x")};
    c.solocifrado = false;
    c.avisado = true;
    escribecuentas(a.dirprograma() + QStringLiteral("cuentas.cfg"), {c});
    escribeseguridad(a.dirprograma() + kFicheroSeguridad, {c});
    PaginaCorreo p(a);
    QString textoleer;
    p.textoaleer = [&](const QString &t) {
        textoleer = t;
        a.pedidos << QStringLiteral("textoaleer");
    };
    connect(&p, &PaginaCorreo::mostrarvisor, &p, [&a] { a.pedidos << QStringLiteral("mostrarreport"); });
    p.POP->setTiempos(3000, 3000);
    p.cargacuentas();
    new QTreeWidgetItem(p.lvHeaders, {QStringLiteral("Informe"), QStringLiteral("Luis"), QString(), QString(),
                                      QString(), QStringLiteral("1"), QStringLiteral("1")});
    p.lvHeaders->topLevelItem(0)->setSelected(true);
    p.lvHeadersDblClick();
    QTRY_VERIFY_WITH_TIMEOUT(a.pedidos.contains(QStringLiteral("mostrarreport")), 10000);
    QTRY_VERIFY(!p.correoocupado());
    // The text parts, a paragraph each, go to the reading box; the viewer
    // fills the page's own "Report" page, which alone stays hidden in it.
    QCOMPARE(textoleer, QStringLiteral("Primera parte.\nSegunda parte."));
    QVERIFY(a.pedidos.contains(QStringLiteral("anima Read")));
    QVERIFY(a.pedidos.indexOf(QStringLiteral("textoaleer")) < a.pedidos.indexOf(QStringLiteral("mostrarreport")));
    QVERIFY(p.eb1);
    QCOMPARE(p.eb1->widget()->parentWidget(), p.paginavisor);
    QCOMPARE(p.paginavisor->objectName(), QStringLiteral("TabReport"));
    QCOMPARE(p.paginavisor->parentWidget(), &p);
    QVERIFY(p.paginavisor->isHidden());
    QVERIFY(p.isEnabled());
    QVERIFY(!p.POP->Connected());
    QCOMPARE(a.dicho().mid(0, 2), (QStringList{QStringLiteral("Intentaré leer el mensaje,"),
                                               QStringLiteral("Mensaje de : Luis, Asunto:Informe.")}));
    QVERIFY(h.lines().contains(QStringLiteral("RETR 1")));
}

QTEST_MAIN(TstPaginaCorreo)
#include "tst_paginacorreo.moc"
