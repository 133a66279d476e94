// Every control a screen reader can reach has a name: the whole accessible
// tree of the main window, page by page, and of the alarm window.
#include "scheduler/unitat18.h"
#include "tests/support/formfixture.h"

#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QToolButton>
#include <QTabWidget>
#include <QtTest>

namespace {
bool interactivo(QAccessible::Role r)
{
    switch (r) {
    case QAccessible::PushButton:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::EditableText:
    case QAccessible::ComboBox:
    case QAccessible::SpinBox:
    case QAccessible::Slider:
    case QAccessible::Dial:
    case QAccessible::Table:
    case QAccessible::List:
    case QAccessible::Tree:
    case QAccessible::PageTab:
        return true;
    default:
        return false;
    }
}

// Where a control sits, by the design names of it and its parents.
QString ruta(QObject *o)
{
    QStringList partes;
    for (; o; o = o->parent())
        partes.prepend(o->objectName().isEmpty() ? QString::fromLatin1(o->metaObject()->className())
                                                 : o->objectName());
    return partes.join('/');
}

// The visible interactive controls under iface with no accessible name.
void sinNombre(QAccessibleInterface *iface, QSet<QString> &faltan, QSet<QObject *> &vistos, int nivel = 0)
{
    if (!iface || !iface->isValid() || nivel > 64)
        return;
    const QAccessible::Role rol = iface->role();
    if (interactivo(rol) && !iface->state().invisible) {
        vistos.insert(iface->object());
        if (iface->text(QAccessible::Name).trimmed().isEmpty())
            faltan.insert(ruta(iface->object()) + QStringLiteral(" (rol %1)").arg(int(rol)));
    }
    // The cells of a table or list are its content, not controls of their own.
    if (rol == QAccessible::Table || rol == QAccessible::List || rol == QAccessible::Tree)
        return;
    for (int i = 0; i < iface->childCount(); ++i)
        sinNombre(iface->child(i), faltan, vistos, nivel + 1);
}

// Shows every page of every tab area in turn (nested ones too) and walks
// the whole window at each.
void recorrer(QWidget *ventana, QSet<QString> &faltan, QSet<QObject *> &vistos)
{
    sinNombre(QAccessible::queryAccessibleInterface(ventana), faltan, vistos);
    const auto areas = ventana->findChildren<QTabWidget *>();
    for (QTabWidget *t : areas) {
        const int antes = t->currentIndex();
        for (int i = 0; i < t->count(); ++i) {
            t->setCurrentIndex(i);
            QCoreApplication::processEvents();
            sinNombre(QAccessible::queryAccessibleInterface(ventana), faltan, vistos);
        }
        t->setCurrentIndex(antes);
    }
}

QString informe(const QSet<QString> &faltan)
{
    QStringList l(faltan.begin(), faltan.end());
    l.sort();
    // The whole list goes to the log: a failure message is cut short.
    for (const QString &c : l)
        qWarning("sin nombre: %s", qPrintable(c));
    return QStringLiteral("%1 controles sin nombre").arg(l.size());
}
} // namespace

class TestAccesible : public QObject {
    Q_OBJECT
private slots:
    void ventanaPrincipal();
    void ventanaDeAviso();
    void nombres_data();
    void nombres();
    void mesesSiguenAlAno();
};

void TestAccesible::ventanaPrincipal()
{
    FormFixture f;
    TForm1 *w = f.make();  // start-up builds the planner and calendar pages
    w->show();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QSet<QString> faltan;
    QSet<QObject *> vistos;
    recorrer(w, faltan, vistos);
    qInfo("%d controles", int(vistos.size()));
    // The walk reached the pages, not only the tab bar.
    QVERIFY2(vistos.size() > 120, qPrintable(QString::number(vistos.size())));
    QVERIFY2(faltan.isEmpty(), qPrintable(informe(faltan)));
}

void TestAccesible::ventanaDeAviso()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->alarmas->postit(w->tareas().anadir(Taviso{QStringLiteral("Comprar pan"), QStringLiteral("15/12/26"),
                                        QStringLiteral("10:15"), QStringLiteral("X"), QStringLiteral(" "),
                                        QStringLiteral("E")}));
    auto avisos = w->findChildren<TForm2 *>();
    QCOMPARE(avisos.size(), 1);
    TForm2 *a = avisos.first();
    a->show();
    QVERIFY(QTest::qWaitForWindowExposed(a));
    QSet<QString> faltan;
    QSet<QObject *> vistos;
    recorrer(a, faltan, vistos);
    QVERIFY2(vistos.size() >= 4, qPrintable(QString::number(vistos.size())));  // minutes box, three buttons
    QVERIFY2(faltan.isEmpty(), qPrintable(informe(faltan)));
}

namespace {
// The name a screen reader gets for the control found by this design-name path.
// The window shown on its "Calendario" tab, as the user opens it.
void abrircalendario(TForm1 *w)
{
    w->show();
    w->controles().PageControl1->setCurrentWidget(w->controles().TabCalendario);
}

QString nombreDe(QWidget *raiz, const QString &ruta)
{
    QObject *o = raiz;
    for (const QString &parte : ruta.split('/')) {
        QObject *sig = nullptr;
        if (parte == QLatin1String("edit")) {
            if (auto *c = qobject_cast<QComboBox *>(o))
                sig = c->lineEdit();
        } else {
            sig = o->findChild<QObject *>(parte);
        }
        if (!sig)
            return QStringLiteral("<no está: %1>").arg(parte);
        o = sig;
    }
    QAccessibleInterface *i = QAccessible::queryAccessibleInterface(o);
    return i ? i->text(QAccessible::Name) : QStringLiteral("<sin interfaz>");
}
} // namespace

void TestAccesible::nombres_data()
{
    QTest::addColumn<QString>("ruta");
    QTest::addColumn<QString>("nombre");
    // An edit box inside a labelled combo takes the label's text, mnemonic mark removed.
    QTest::newRow("idioma") << "IDIOMA/edit" << "Idiomas:";
    QTest::newRow("direccion") << "IEAddress1/edit" << "Dirección:";
    QTest::newRow("personaje") << "ComboBox1/edit" << "Personaje";
    QTest::newRow("periodicidad") << "ComboBox4/edit" << "Periodicidad";
    QTest::newRow("tareas") << "Stringgrid2" << "Tareas";
    QTest::newRow("hora") << "TabRecordatorio/MaskEdit1" << "Hora de la tarea";
    QTest::newRow("enero") << "Pcalendarg1_1" << "Enero 2026";
    QTest::newRow("diciembre") << "Pcalendarg1_12" << "Diciembre 2026";
    QTest::newRow("flecha") << "YearPlannerPrev" << "Año anterior";
}

void TestAccesible::nombres()
{
    QFETCH(QString, ruta);
    QFETCH(QString, nombre);
    FormFixture f;
    TForm1 *w = f.make();
    // The month tables are made when their page is first opened.
    if (ruta.startsWith(QLatin1String("Pcalendarg1")))
        abrircalendario(w);
    QCOMPARE(nombreDe(w, ruta), nombre);
}

// The month tables are named for the months they show, after a turn of the year too.
void TestAccesible::mesesSiguenAlAno()
{
    FormFixture f;
    TForm1 *w = f.make();
    auto *siguiente = w->findChild<QToolButton *>(QStringLiteral("Pcalendarg1Next"));
    QVERIFY(siguiente);
    // The year turned before the page is first opened, and again after.
    siguiente->click();
    abrircalendario(w);
    QCOMPARE(nombreDe(w, QStringLiteral("Pcalendarg1_1")), QStringLiteral("Enero 2027"));
    siguiente->click();
    QCOMPARE(nombreDe(w, QStringLiteral("Pcalendarg1_1")), QStringLiteral("Enero 2028"));
    QCOMPARE(nombreDe(w, QStringLiteral("Pcalendarg1_12")), QStringLiteral("Diciembre 2028"));
    w->findChild<QToolButton *>(QStringLiteral("Pcalendarg1Prev"))->click();
    QCOMPARE(nombreDe(w, QStringLiteral("Pcalendarg1_12")), QStringLiteral("Diciembre 2027"));
}

QTEST_MAIN(TestAccesible)
#include "tst_accesible.moc"
