// Pages built alone on a stand-in of the program: what they ask of it, and
// the settings they keep ("Personalizar", "Utilidades").
#include "app/controls.h"
#include "app/core/inifile.h"
#include "app/paginapersonalizar.h"
#include "tests/support/anfitrionfalso.h"
#include "utilities/paginautilidades.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QtTest>

class TstPaginas : public QObject {
    Q_OBJECT
private slots:
    void personalizarAjustes();
    void personalizarPideAlPersonaje();
    void portapapeles_data();
    void portapapeles();
    void utilidadesPideAlPrograma();
};

void TstPaginas::personalizarAjustes()
{
    AnfitrionFalso a;
    const QString path = a.dirprograma() + QStringLiteral("brunavelo.ini");
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("[Personal]\r\nSaludo=Buenas\r\nCuco=1\r\nModoPortapapeles=2\r\nFormatofecha=3\r\n"
                "Ocultautomatico=Si\r\nBuenosdias=No\r\nDespedida=Chao\r\n");
    }
    PaginaPersonalizar p(a);
    QCOMPARE(p.objectName(), QStringLiteral("TabPersonalizar"));
    {
        const IniFile ini(path);
        p.cargar(ini);
    }
    QCOMPARE(p.saludo(), QStringLiteral("Buenas"));
    QCOMPARE(p.despedida(), QStringLiteral("Chao"));
    QCOMPARE(p.senaleshorarias(), 1);
    QCOMPARE(p.modoportapapeles(), 2);
    QCOMPARE(p.formatofecha(), 3);
    QVERIFY(p.ocultarauto());
    QVERIFY(!p.saludar());
    QVERIFY(a.pedidos.contains(QStringLiteral("ocultarpersonaje 1")));  // the box was ticked by loading

    // Its keys only, in [Aspecto] and [Personal], each in its place.
    p.ponertamano(150);
    QFile::remove(path);
    IniFile ini(path);
    p.guardar(ini);
    ini.save();
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("[Aspecto]\r\nTama\xc3\xb1o=150\r\n\r\n\r\n[Personal]\r\nNombre=\r\nSaludo=Buenas\r\n"
                                     "Sonidoini=\r\nDespedida=Chao\r\nIcontray=No\r\nModoPortapapeles=2\r\n"
                                     "Formatofecha=3\r\nBuenosdias=No\r\nCuco=1\r\nOcultautomatico=Si\r\n"));

    // A word where the chimes' number belongs stops the loading at it.
    PaginaPersonalizar q(a);
    QFile::remove(path);
    {
        QFile g(path);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("[Personal]\r\nCuco=a menudo\r\nSaludo=Hola\r\n");
    }
    const IniFile malo(path);
    QVERIFY_THROWS_EXCEPTION(ConversionError, q.cargar(malo));
    QCOMPARE(q.saludo(), QStringLiteral("Hola"));  // read before it
    QCOMPARE(q.senaleshorarias(), 3);              // the default stays
}

void TstPaginas::personalizarPideAlPersonaje()
{
    AnfitrionFalso a;
    PaginaPersonalizar p(a);
    p.TrackBar2->setValue(90);
    QCOMPARE(a.pedidos, QStringList{QStringLiteral("redimensionar 90")});
    // A double-click on the caption restores 100, also when already there.
    p.TrackBar2->setValue(100);
    a.pedidos.clear();
    QTest::mouseDClick(p.Label17, Qt::LeftButton);
    QCOMPARE(a.pedidos, QStringList{QStringLiteral("redimensionar 100")});
    a.pedidos.clear();
    p.CheckBox12->setChecked(true);
    p.CheckBox12->setChecked(false);
    QCOMPARE(a.pedidos, (QStringList{QStringLiteral("ocultarpersonaje 1"), QStringLiteral("ocultarpersonaje 0")}));

    // ".wav" fills the box through the window's one file dialog.
    a.dialogo.chooser = [](const QString &) { return QStringLiteral("/tmp/hola.wav"); };
    p.Button14->click();
    QCOMPARE(p.sonidoinicial(), QStringLiteral("/tmp/hola.wav"));
}

void TstPaginas::portapapeles_data()
{
    QTest::addColumn<bool>("personaje");
    QTest::addColumn<int>("modo");
    QTest::addColumn<QString>("copia");
    QTest::addColumn<QStringList>("pedidos");
    const QString t = QStringLiteral("Buenos días");
    QTest::newRow("nothing") << true << 0 << t << QStringList{};
    QTest::newRow("read") << true << 1 << t << QStringList{QStringLiteral("hablar ") + t};
    QTest::newRow("translate") << true << 2 << t << QStringList{QStringLiteral("traducir ") + t};
    QTest::newRow("no character: nothing") << false << 1 << t << QStringList{};
    QTest::newRow("an http address is left alone") << true << 1 << QStringLiteral("http://example.org/") << QStringList{};
}

void TstPaginas::portapapeles()
{
    QFETCH(bool, personaje);
    QFETCH(int, modo);
    QFETCH(QString, copia);
    QFETCH(QStringList, pedidos);
    AnfitrionFalso a;
    a.personaje = personaje;
    a.portapapeles = modo;
    PaginaUtilidades p(a);
    QApplication::clipboard()->setText(QStringLiteral("antes"));
    p.unirsevisor();
    QApplication::clipboard()->setText(copia);
    QCoreApplication::processEvents();
    p.dejarvisor();
    QApplication::clipboard()->setText(QStringLiteral("después"));
    QCoreApplication::processEvents();
    QCOMPARE(a.pedidos, pedidos);
}

void TstPaginas::utilidadesPideAlPrograma()
{
    AnfitrionFalso a;
    PaginaUtilidades p(a);
    QCOMPARE(p.objectName(), QStringLiteral("TabUtilidades"));
    p.Button2->click();
    p.Button3->click();
    p.ponertexto(QStringLiteral("Uno\nDos"));
    p.Button5->click();
    a.dialogo.chooser = [](const QString &) { return QStringLiteral("/tmp/canto.wav"); };
    p.Button4->click();
    p.hayconexion = [] { return false; };
    p.Button7->click();
    QCOMPARE(a.pedidos, (QStringList{QStringLiteral("decirhora"), QStringLiteral("decirfecha"),
                                     QStringLiteral("hablar Uno\nDos"), QStringLiteral("cantar /tmp/canto.wav"),
                                     QStringLiteral("hablar No estás conectado")}));
}

QTEST_MAIN(TstPaginas)
#include "tst_paginas.moc"
