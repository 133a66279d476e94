// The "Sincronizar" group of settings against a real Radicale: the calendars
// found and chosen, the settings file written (user-only) and read back,
// "Sincronizar ahora", and a periodic sync's failure told once.
#include "agenda/sync/gruposincronizar.h"
#include "tests/support/radicale.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QSslCertificate>
#include <QtTest>

#include <stdexcept>

class TstGrupoSincronizar : public QObject {
    Q_OBJECT
private slots:
    void buscarGuardarYSincronizar();
    void fallosPeriodicosDichosUnaVez();
    void direccionSinEsquema();
    void confiarEnUnCertificado();
};

void TstGrupoSincronizar::confiarEnUnCertificado()
{
    // A server with a certificate of its own: refused, its fingerprint
    // offered; trusted with the button, it is found.
    RadicaleFixture r;
    QVERIFY2(r.start(true), qPrintable(r.error()));
    QVERIFY(r.addUser("ana", "clave"));
    QVERIFY2(!r.phone("ana", "clave", {"crear", "casa"}).isEmpty(), qPrintable(r.error()));
    QTemporaryDir dir;
    GrupoSincronizar g(dir.path());
    g.EditServidor->setText(r.url());
    g.EditUsuario->setText("ana");
    g.EditClave->setText("clave");
    QVERIFY(g.BtnConfiarCertificado->isHidden());
    g.BtnBuscarCalendarios->click();
    QTRY_VERIFY(g.BtnBuscarCalendarios->isEnabled());
    QVERIFY2(g.LabelEstado->text().contains("firmado por sí mismo"), qPrintable(g.LabelEstado->text()));
    QVERIFY(!g.BtnConfiarCertificado->isHidden());
    // Shown over nothing (it once covered the password).
    g.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g));
    for (QWidget *otro : g.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        if (otro != g.BtnConfiarCertificado && otro->isVisible())
            QVERIFY2(!otro->geometry().intersects(g.BtnConfiarCertificado->geometry()), qPrintable(otro->objectName()));
    const QString huella = QString::fromLatin1(
        QSslCertificate::fromData(r.certificadoPem()).value(0).digest(QCryptographicHash::Sha256).toHex().toUpper());
    QVERIFY2(g.BtnConfiarCertificado->toolTip().remove(':').endsWith(huella), qPrintable(g.BtnConfiarCertificado->toolTip()));
    g.BtnConfiarCertificado->click();
    QVERIFY(g.BtnConfiarCertificado->isHidden());
    AjustesSync a;
    QString error;
    QVERIFY(leerajustessync(ficheroajustessync(dir.path()), a, error));
    QCOMPARE(a.huella, huella.toLower());
    g.BtnBuscarCalendarios->click();
    QTRY_VERIFY(g.BtnBuscarCalendarios->isEnabled());
    QCOMPARE(g.LabelEstado->text(), QStringLiteral("1 calendario encontrado."));
}

void TstGrupoSincronizar::direccionSinEsquema()
{
    // Typed without a scheme, the password goes encrypted.
    QCOMPARE(direccionservidor(" cal.example.org/dav/ "), QUrl("https://cal.example.org/dav/"));
    QCOMPARE(direccionservidor("http://127.0.0.1:5232/"), QUrl("http://127.0.0.1:5232/"));
}

void TstGrupoSincronizar::buscarGuardarYSincronizar()
{
    RadicaleFixture r;
    QVERIFY2(r.start(), qPrintable(r.error()));
    QVERIFY(r.addUser("ana", "clave"));
    const QString casa = r.phone("ana", "clave", {"crear", "casa"});
    const QString trabajo = r.phone("ana", "clave", {"crear", "trabajo"});
    QVERIFY2(!casa.isEmpty() && !trabajo.isEmpty(), qPrintable(r.error()));

    QTemporaryDir dir;
    GrupoSincronizar g(dir.path());
    // Every control named, every input labelled.
    for (QWidget *w : g.findChildren<QWidget *>()) {
        if (qobject_cast<QLabel *>(w) || w->objectName().startsWith(QLatin1String("qt_")) || w->parent() != &g)
            continue;
        QVERIFY2(!w->objectName().isEmpty(), w->metaObject()->className());
        QVERIFY2(!w->accessibleName().isEmpty() || qobject_cast<QPushButton *>(w), qPrintable(w->objectName()));
    }
    QCOMPARE(g.findChild<QLabel *>("LabelClave")->buddy(), g.EditClave);

    g.EditServidor->setText(r.url());
    g.EditUsuario->setText("ana");
    g.EditClave->setText("otra");
    g.BtnBuscarCalendarios->click();
    // The server is asked off the window's thread: the button comes back at the end.
    QTRY_VERIFY(g.BtnBuscarCalendarios->isEnabled());
    QVERIFY2(g.LabelEstado->text().contains("contraseña"), qPrintable(g.LabelEstado->text()));
    QCOMPARE(g.ComboCalendario->count(), 0);

    g.EditClave->setText("clave");
    g.BtnBuscarCalendarios->click();
    QVERIFY(!g.BtnBuscarCalendarios->isEnabled());
    QTRY_VERIFY(g.BtnBuscarCalendarios->isEnabled());
    QCOMPARE(g.LabelEstado->text(), QStringLiteral("2 calendarios encontrados."));
    QCOMPARE(g.ComboCalendario->count(), 2);
    g.ComboCalendario->setCurrentIndex(g.ComboCalendario->findData(trabajo));
    QCOMPARE(g.ComboCalendario->currentText(), QStringLiteral("trabajo"));
    g.SpinIntervalo->setValue(15);

    // "Sincronizar ahora" saves first, then syncs with what it saved.
    QString calendario;
    g.sincronizar = [&](bool) {
        AjustesSync a;
        QString error;
        if (!leerajustessync(ficheroajustessync(dir.path()), a, error))
            throw std::runtime_error(error.toStdString());
        calendario = a.calendario;
        g.terminada(QStringLiteral("Sincronizado: sin cambios."), true, false);
    };
    g.BtnSincronizar->click();
    QCOMPARE(calendario, trabajo);
    // No secret store here (tst_deposito has one): the password stays in the
    // user-only file, and that is said once, when the store has answered.
    QTRY_VERIFY2(g.LabelEstado->text().startsWith(QStringLiteral("Sincronizado: sin cambios.\nLa contraseña queda en")),
             qPrintable(g.LabelEstado->text()));
    g.BtnSincronizar->click();
    QCOMPARE(g.LabelEstado->text(), QStringLiteral("Sincronizado: sin cambios."));
    QCOMPARE(QFile::permissions(ficheroajustessync(dir.path())) & 0x0077, QFileDevice::Permissions());

    GrupoSincronizar otra(dir.path());
    QString error;
    QVERIFY2(otra.leer(error), qPrintable(error));
    QCOMPARE(otra.ajustes(), (AjustesSync{r.url(), "ana", "clave", trabajo, 15}));

    // What would not read back is not written.
    g.EditUsuario->setText(" ana");
    g.BtnSincronizar->click();
    QVERIFY2(g.LabelEstado->text().contains("Usuario"), qPrintable(g.LabelEstado->text()));
    QVERIFY(otra.leer(error));
    QCOMPARE(otra.ajustes().usuario, QStringLiteral("ana"));
}

void TstGrupoSincronizar::fallosPeriodicosDichosUnaVez()
{
    QTemporaryDir dir;
    GrupoSincronizar g(dir.path());
    bool va = false;
    // A sync that ends badly, or one that cannot even start.
    g.sincronizar = [&](bool periodica) {
        if (!va)
            g.terminada(QStringLiteral("No se puede conectar con el servidor x: no acepta conexiones."), false, periodica);
        else
            g.terminada(QStringLiteral("Sincronizado: sin cambios."), true, periodica);
    };
    QSignalSpy dicho(&g, &GrupoSincronizar::sinservidor);
    g.periodica();
    g.periodica();
    g.periodica();
    QCOMPARE(dicho.size(), 1);
    QVERIFY(dicho.first().first().toString().contains("no acepta conexiones"));
    va = true;
    g.periodica();
    va = false;
    g.periodica();
    QCOMPARE(dicho.size(), 2);
}

QTEST_MAIN(TstGrupoSincronizar)
#include "tst_gruposincronizar.moc"
