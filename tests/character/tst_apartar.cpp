// The character, always on top, never covers a dialog or a box: it steps
// aside while one is open over it and goes back when it closes. On the real
// character service, on a real X display.
#include "character/apartar.h"
#include "tests/support/ventanareal.h"

#include <QInputDialog>
#include <QMessageBox>
#include <QScreen>
#include <QtTest>

#include <limits>

namespace {

// Where the character's window is on the screen now.
QRect personajeEn(ServiceCharacter *c)
{
    return c->window()->frameGeometry();
}

// The character in the middle of the screen, and the window w over it.
void encima(ServiceCharacter *c, QWidget *w)
{
    const QRect pantalla = QGuiApplication::primaryScreen()->availableGeometry();
    c->setLeft(pantalla.center().x() - c->Width() / 2);
    c->setTop(pantalla.center().y() - c->Height() / 2);
    w->move(personajeEn(c).center() - QPoint(w->width() / 2, w->height() / 2));
}

// The character's balloon, when it shows.
QRect globoEn()
{
    for (QWidget *t : QApplication::topLevelWidgets())
        if (t->objectName() == QLatin1String("Balloon") && t->isVisible())
            return t->frameGeometry();
    return QRect();
}

bool despejado(ServiceCharacter *c, const QWidget *w)
{
    return !personajeEn(c).intersects(w->frameGeometry()) && !globoEn().intersects(w->frameGeometry());
}

const QPoint kNinguno(std::numeric_limits<int>::min(), std::numeric_limits<int>::min());

} // namespace

class TstApartar : public QObject {
    Q_OBJECT
private slots:
    void sitioLibre_data();
    void sitioLibre();
    void ventanas_data();
    void ventanas();
    void dialogoModal();
    void sinSitio();
    void movidoPorElUsuario();
};

void TstApartar::sitioLibre_data()
{
    QTest::addColumn<QRect>("casa");
    QTest::addColumn<QList<QRect>>("ventanas");
    QTest::addColumn<QPoint>("sitio");
    const QRect pantalla(0, 0, 1000, 800);
    Q_UNUSED(pantalla);
    const int m = Apartador::kMargen;
    QTest::newRow("nada que tapar") << QRect(100, 100, 50, 60) << QList<QRect>{} << QPoint(100, 100);
    QTest::newRow("ventana lejos") << QRect(100, 100, 50, 60) << QList<QRect>{{400, 400, 100, 100}} << QPoint(100, 100);
    // Over the left part of a box: out to its left, the nearer side.
    QTest::newRow("a la izquierda") << QRect(390, 420, 50, 60) << QList<QRect>{{400, 400, 300, 200}}
                                    << QPoint(400 - m - 50, 420);
    QTest::newRow("a la derecha") << QRect(660, 420, 50, 60) << QList<QRect>{{400, 400, 300, 200}}
                                  << QPoint(700 + m, 420);
    // Two boxes side by side: beside the pair, not into the other.
    QTest::newRow("entre dos") << QRect(480, 420, 50, 60)
                               << QList<QRect>{{300, 400, 200, 200}, {500, 400, 200, 200}}
                               << QPoint(480, 400 - m - 60);
    QTest::newRow("sin sitio") << QRect(480, 420, 50, 60) << QList<QRect>{{0, 0, 1000, 800}} << kNinguno;
}

void TstApartar::sitioLibre()
{
    QFETCH(QRect, casa);
    QFETCH(QList<QRect>, ventanas);
    QFETCH(QPoint, sitio);
    QCOMPARE(Apartador::sitiolibre(casa, ventanas, QRect(0, 0, 1000, 800)), sitio);
}

void TstApartar::ventanas_data()
{
    QTest::addColumn<QString>("cual");
    QTest::newRow("caja de mensaje") << "caja";
    QTest::newRow("pregunta del nombre") << "nombre";
    QTest::newRow("aviso sin bandeja") << "bandeja";
    QTest::newRow("ventana del servicio") << "servicio";
}

void TstApartar::ventanas()
{
    QFETCH(QString, cual);
    VentanaReal v;
    ServiceCharacter *c = v.mostrar();
    QVERIFY(c);
    QVERIFY(v.form->controles().apartador);
    std::unique_ptr<QMessageBox> caja;
    QWidget *w = nullptr;
    if (cual == QLatin1String("caja")) {
        caja = std::make_unique<QMessageBox>(QMessageBox::Warning, QStringLiteral("Brunavelo"),
                                             QStringLiteral("No se ha podido guardar la tarea: el disco está lleno."),
                                             QMessageBox::Ok);
        w = caja.get();
    } else if (cual == QLatin1String("nombre")) {
        v.form->preguntarnombre();
        w = v.form->PreguntaNombre;
    } else if (cual == QLatin1String("bandeja")) {
        v.form->haybandeja = [] { return false; };
        v.form->vigilarbandeja(0);
        QTRY_VERIFY(v.form->AvisoBandeja);
        w = v.form->AvisoBandeja;
    } else {
        v.s.service.ShowPropertySheet();
        for (QWidget *t : QApplication::topLevelWidgets())
            if (t->objectName() == QLatin1String("AudioSettings"))
                w = t;
    }
    QVERIFY(w);
    // Its thought balloon shows too: that is not to cover the window either.
    c->Think(QStringLiteral("A ver qué me dicen aquí"));
    QTRY_VERIFY(globoEn().isValid());
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    const QPoint antes = [&] {
        encima(c, w);
        return QPoint(c->Left(), c->Top());
    }();
    QVERIFY(QTest::qWaitForWindowExposed(c->window()));
    // Out of the way while it is open; and what it says is not covered.
    QTRY_VERIFY2(despejado(c, w), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                  .arg(personajeEn(c).x()).arg(personajeEn(c).y())
                                                  .arg(personajeEn(c).width()).arg(personajeEn(c).height())));
    QVERIFY(v.form->controles().apartador->apartado());
    QVERIFY(QGuiApplication::primaryScreen()->availableGeometry().contains(personajeEn(c)));
    // The window moved onto it again: it steps aside again.
    w->move(personajeEn(c).center() - QPoint(w->width() / 2, w->height() / 2));
    QTRY_VERIFY(despejado(c, w));
    // Back where it stood once the window has gone.
    w->close();
    QTRY_COMPARE(QPoint(c->Left(), c->Top()), antes);
    QVERIFY(!v.form->controles().apartador->apartado());
    QVERIFY(v.errores.isEmpty());
}

// A modal box: the program waits in it, and the character still steps aside.
void TstApartar::dialogoModal()
{
    VentanaReal v;
    ServiceCharacter *c = v.mostrar();
    QVERIFY(c);
    QInputDialog pregunta(v.form.get());
    pregunta.setLabelText(QStringLiteral("¿Que desea buscar?"));
    QPoint antes;
    bool apartado = false, expuesta = false;
    QTimer::singleShot(0, &pregunta, [&] {
        expuesta = QTest::qWaitForWindowExposed(&pregunta);
        encima(c, &pregunta);
        antes = QPoint(c->Left(), c->Top());
        apartado = QTest::qWaitFor([&] { return despejado(c, &pregunta); }, 5000);
        pregunta.reject();
    });
    pregunta.exec();
    QVERIFY(expuesta);
    QVERIFY(apartado);
    QTRY_COMPARE(QPoint(c->Left(), c->Top()), antes);
}

// A window that leaves no room on the screen: the character waits out of
// sight, and comes back when it closes.
void TstApartar::sinSitio()
{
    VentanaReal v;
    ServiceCharacter *c = v.mostrar();
    QVERIFY(c);
    QWidget grande(nullptr, Qt::Window);
    grande.setGeometry(QGuiApplication::primaryScreen()->availableGeometry());
    c->setLeft(200);
    c->setTop(200);
    grande.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grande));
    QTRY_VERIFY(!QGuiApplication::primaryScreen()->geometry().intersects(personajeEn(c)));
    grande.close();
    QTRY_COMPARE(QPoint(c->Left(), c->Top()), QPoint(200, 200));
}

// Moved by the user while aside: that is its place from then on.
void TstApartar::movidoPorElUsuario()
{
    VentanaReal v;
    ServiceCharacter *c = v.mostrar();
    QVERIFY(c);
    QMessageBox caja(QMessageBox::Information, QStringLiteral("Brunavelo"), QStringLiteral("Tareas guardadas."));
    caja.show();
    QVERIFY(QTest::qWaitForWindowExposed(&caja));
    encima(c, &caja);
    QTRY_VERIFY(despejado(c, &caja));
    c->setLeft(20);
    c->setTop(30);
    QTest::qWait(50);
    caja.close();
    QTest::qWait(200);
    QCOMPARE(QPoint(c->Left(), c->Top()), QPoint(20, 30));
}

QTEST_MAIN(TstApartar)
#include "tst_apartar.moc"
