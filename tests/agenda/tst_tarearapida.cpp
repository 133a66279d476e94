// "Nueva tarea rápida…": the line above the editor on "Recordatorio" and its
// window, on a stand-in of the program with the real task table and file:
// a sentence becomes a task in the file and in the grid, the read-back is
// shown and spoken, a question adds nothing, "Deshacer" takes the task back
// for a while and never undoes a change made since.
#include "agenda/recordatorio.h"
#include "agenda/tarearapida.h"
#include "tests/support/anfitrionfalso.h"

#include <QAccessible>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>

namespace {

const QDateTime kAhora(QDate(2025, 10, 15), QTime(10, 0));
const QByteArray kUnaTarea = "Ya estaba\r\n01/12/25\r\n09:00\r\n \r\n \r\nE\r\n------------------------\r\n";

struct Programa : AnfitrionFalso {
    Programa()
    {
        ahora = kAhora;
        QFile f(fichero());
        if (f.open(QIODevice::WriteOnly))
            f.write(kUnaTarea);
        f.close();
        tabla.cargar(fichero());
    }
    QString fichero() const { return dir.filePath(QStringLiteral("brunavelo.dat")); }
    QByteArray leido() const
    {
        QFile f(fichero());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

QStringList textos(const PaginaRecordatorio &p)
{
    QStringList out;
    for (int r = 0; r < p.Stringgrid2->rowCount(); ++r)
        out << (p.Stringgrid2->item(r, 1) ? p.Stringgrid2->item(r, 1)->text() : QString());
    return out;
}

// Typed, then Enter (key events carry only ASCII: the text is put in whole).
void escribir(LineaTareaRapida *l, const QString &frase)
{
    l->EditTareaRapida->setText(frase);
    QTest::keyClick(l->EditTareaRapida, Qt::Key_Return);
}

} // namespace

class TstTareaRapida : public QObject {
    Q_OBJECT
private slots:
    void lineaDelRecordatorio();
    void preguntaNoAnade_data();
    void preguntaNoAnade();
    void deshacer();
    void deshacerCaduca();
    void deshacerNoQuitaLoCambiado();
    void dichoEntero();
    void ventana();
};

void TstTareaRapida::lineaDelRecordatorio()
{
    Programa prog;
    PaginaRecordatorio p(prog);
    p.lista(kAhora.date());
    LineaTareaRapida *l = p.LineaRapida;
    QVERIFY(l);
    // Named for screen readers by its label, and above the editor.
    QCOMPARE(l->EditTareaRapida->objectName(), QStringLiteral("EditTareaRapida"));
    QCOMPARE(QAccessible::queryAccessibleInterface(l->EditTareaRapida)->text(QAccessible::Name),
             QStringLiteral("Nueva tarea rápida:"));
    p.resize(800, 600);
    p.show();
    QVERIFY(l->mapTo(&p, QPoint()).y() < p.Edit4->mapTo(&p, QPoint()).y());

    escribir(l, QStringLiteral("el viernes a las 17:30 dentista, avísame 15 minutos antes"));
    const QString vale = QStringLiteral("Vale: viernes 17 a las 17:30, dentista; te aviso 15 minutos antes");
    QCOMPARE(l->LabelTareaRapida->text(), vale);
    QCOMPARE(prog.dicho(), QStringList{vale});
    QVERIFY(l->EditTareaRapida->text().isEmpty());
    QCOMPARE(prog.tabla.size(), 2);
    // In the file at once, its alarm ahead beside it; and in the grid.
    QVERIFY(prog.leido().endsWith("Dentista\r\n17/10/25\r\n17:30\r\nX\r\n \r\nE\r\n------------------------\r\n"));
    QVERIFY(!prog.tabla.pendiente());
    QCOMPARE(prog.tabla.tarea(l->deshacible())->detalles.antelacion, 15);
    QTRY_COMPARE(textos(p), (QStringList{"Ya estaba", "Dentista"}));
    QVERIFY(l->BtnDeshacerRapida->isVisible());
}

void TstTareaRapida::preguntaNoAnade_data()
{
    QTest::addColumn<QString>("frase");
    QTest::addColumn<QString>("pregunta");
    QTest::newRow("pasada") << "ayer llamar a Ana" << "Ayer ya ha pasado. ¿Qué día es?";
    QTest::newRow("sin texto") << "mañana a las 10" << "¿Qué tengo que recordarte?";
    QTest::newRow("vacía") << "   " << "¿Qué tengo que recordarte?";
    QTest::newRow("cada pocas horas")
        << "cada 8 horas tomar el antibiótico"
        << "Todavía no sé repetir una tarea cada pocas horas o minutos: escribe una tarea para cada hora.";
}

void TstTareaRapida::preguntaNoAnade()
{
    QFETCH(QString, frase);
    QFETCH(QString, pregunta);
    Programa prog;
    LineaTareaRapida l(prog);
    escribir(&l, frase);
    QCOMPARE(l.LabelTareaRapida->text(), pregunta);
    QCOMPARE(prog.dicho(), QStringList{pregunta});
    // The sentence stays, to be put right; nothing was written.
    QCOMPARE(l.EditTareaRapida->text(), frase);
    QCOMPARE(prog.tabla.size(), 1);
    QCOMPARE(prog.leido(), kUnaTarea);
    QVERIFY(l.BtnDeshacerRapida->isHidden());
}

void TstTareaRapida::deshacer()
{
    Programa prog;
    LineaTareaRapida l(prog);
    escribir(&l, QStringLiteral("mañana a las diez llamar a Ana"));
    QCOMPARE(prog.tabla.size(), 2);
    QVERIFY(!l.BtnDeshacerRapida->isHidden());
    QTest::mouseClick(l.BtnDeshacerRapida, Qt::LeftButton);
    QCOMPARE(prog.tabla.size(), 1);
    QCOMPARE(prog.leido(), kUnaTarea);
    QCOMPARE(l.LabelTareaRapida->text(), QStringLiteral("Hecho: la he quitado."));
    QVERIFY(l.BtnDeshacerRapida->isHidden());
    // Once: pressed again (a key held), nothing more goes.
    l.BtnDeshacerRapidaClick();
    QCOMPARE(prog.tabla.size(), 1);
}

void TstTareaRapida::deshacerCaduca()
{
    Programa prog;
    LineaTareaRapida l(prog);
    l.msdeshacer = 50;
    escribir(&l, QStringLiteral("mañana a las diez llamar a Ana"));
    QVERIFY(l.deshacible());
    QTRY_VERIFY(l.BtnDeshacerRapida->isHidden());
    QCOMPARE(l.deshacible(), IdTarea(0));
    l.BtnDeshacerRapidaClick();
    QCOMPARE(prog.tabla.size(), 2);
}

void TstTareaRapida::deshacerNoQuitaLoCambiado()
{
    Programa prog;
    LineaTareaRapida l(prog);
    escribir(&l, QStringLiteral("mañana a las diez llamar a Ana"));
    const IdTarea id = l.deshacible();
    Tarea cambiada = *prog.tabla.tarea(id);
    cambiada.texto = QStringLiteral("Llamar a Ana y a Luis");
    prog.tabla.cambiar(id, cambiada);
    l.BtnDeshacerRapidaClick();
    QCOMPARE(prog.tabla.size(), 2);
    QCOMPARE(prog.tabla.tarea(id)->texto, QStringLiteral("Llamar a Ana y a Luis"));
    QVERIFY(l.LabelTareaRapida->text().contains(QStringLiteral("ha cambiado")));
}

void TstTareaRapida::dichoEntero()
{
    // A "|" of the user's text is no choice of sentences for the character.
    Programa prog;
    LineaTareaRapida l(prog);
    escribir(&l, QStringLiteral("mañana comprar pan | leche"));
    QCOMPARE(l.LabelTareaRapida->text(), QStringLiteral("Vale: mañana, comprar pan | leche"));
    QCOMPARE(prog.dicho(), QStringList{QStringLiteral("Vale: mañana, comprar pan , leche")});
}

void TstTareaRapida::ventana()
{
    // The menus' window: it opens in front, Enter adds the task and leaves it
    // open for the next one.
    Programa prog;
    QWidget principal;
    PaginaRecordatorio p(prog, &principal);
    p.tarearapida();
    auto *d = principal.findChild<DialogoTareaRapida *>(QStringLiteral("TareaRapida"));
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowTitle(), QStringLiteral("Nueva tarea rápida"));
    escribir(d->linea, QStringLiteral("pasado mañana dentista"));
    QCOMPARE(prog.tabla.size(), 2);
    QVERIFY(d->isVisible());
    QTest::keyClick(d->linea->EditTareaRapida, Qt::Key_Escape);
    QVERIFY(!d->isVisible());
    // Asked again, the same window comes back.
    p.tarearapida();
    QCOMPARE(principal.findChildren<DialogoTareaRapida *>().size(), 1);
    QVERIFY(d->isVisible());
}

QTEST_MAIN(TstTareaRapida)
#include "tst_tarearapida.moc"
