// The "Recordatorio" page alone, with a stand-in of the program and the real
// task table: the grid is drawn from the table, its lines carry task ids and
// the editor changes the task of its line, whatever the grid cells say.
#include "agenda/recordatorio.h"
#include "tests/support/anfitrionfalso.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

const QDateTime kAhora(QDate(2026, 12, 12), QTime(10, 0));

// The program as far as the page sees it: a fixed clock, what was said and
// told, and a task table on a file of its own.
struct Programa : AnfitrionFalso {
    QStringList dicho, avisos;
    Programa() { ahora = kAhora; }
    void hablar(const QString &texto, const QString &) override { dicho << texto; }
    void avisar(const QString &mensaje) override { avisos << mensaje; }
    QString fichero() const { return dir.filePath(QStringLiteral("brunavelo.dat")); }
    QByteArray leido() const
    {
        QFile f(fichero());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

Taviso tarea(const QString &texto, const QString &fecha = QStringLiteral("12/12/26"),
             const QString &hora = QStringLiteral("10:15"))
{
    return {texto, fecha, hora, QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("E")};
}

QStringList columna(const PaginaRecordatorio &p, int col)
{
    QStringList out;
    for (int r = 0; r < p.Stringgrid2->rowCount(); ++r)
        out << (p.Stringgrid2->item(r, col) ? p.Stringgrid2->item(r, col)->text() : QString());
    return out;
}

} // namespace

class TstRecordatorio : public QObject {
    Q_OBJECT
private slots:
    void rejillaDeLaTabla();
    void editorPorId();
    void nuevaEntraAlConfirmar();
    void borrarUnaDeDosIguales();
    void preguntaAntesDeBorrar_data();
    void preguntaAntesDeBorrar();
    void busqueda();
    void rejillaSigueLaTabla_data();
    void rejillaSigueLaTabla();
    void nombresAccesibles();
};

void TstRecordatorio::rejillaDeLaTabla()
{
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    const IdTarea a = prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    const IdTarea b = prog.tabla.anadir(tarea(QStringLiteral("Leche"), QStringLiteral("13/12/26")));
    PaginaRecordatorio p(prog);
    QCOMPARE(p.objectName(), QStringLiteral("TabRecordatorio"));
    QSignalSpy dibujada(&p, &PaginaRecordatorio::listadibujada);
    p.filtro = Lista::Todas;
    QCOMPARE(p.lista(kAhora.date()), 2);
    QCOMPARE(columna(p, 1), (QStringList{"Pan", "Leche"}));
    QCOMPARE(columna(p, 0), (QStringList{"1", "2"}));
    QCOMPARE(p.idlinea(0), a);
    QCOMPARE(p.idlinea(1), b);
    QCOMPARE(p.idlinea(2), IdTarea(0));
    QCOMPARE(p.Label11->text(), QStringLiteral("Todas las Tareas"));
    QCOMPARE(dibujada.size(), 1);
    QCOMPARE(dibujada[0][0].toString(), QStringLiteral("Todas las Tareas"));
    QCOMPARE(dibujada[0][1].toStringList(), (QStringList{"Pan", "Leche"}));
    // Drawing a list writes nothing: the table's changes wait for their saver.
    QCOMPARE(prog.leido(), QByteArray());
    QVERIFY(prog.tabla.pendiente());
    // The day's list: its title and the time of armed tasks.
    p.filtro = Lista::Dia;
    QCOMPARE(p.lista(kAhora.date()), 1);
    QCOMPARE(dibujada.last()[1].toStringList(), QStringList{"Pan a las 10:15"});
}

void TstRecordatorio::editorPorId()
{
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    const IdTarea b = prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    PaginaRecordatorio p(prog);
    p.lista(kAhora.date());

    // The task changed since the list was drawn: the editor loads it as it is now.
    Taviso cambiada = *prog.tabla.textos(b);
    cambiada.tarea = QStringLiteral("Pan integral");
    cambiada.hora = QStringLiteral("11:30");
    prog.tabla.cambiar(b, cambiada);
    p.Stringgrid2SelectCell(1, 2);
    QCOMPARE(p.tareaactual, b);
    QCOMPARE(p.Edit4->text(), QStringLiteral("Pan integral"));
    QCOMPARE(p.MaskEdit1->text(), QStringLiteral("11:30"));
    QVERIFY(p.CheckBox1->isChecked());

    // "&OK" writes that task, whatever its line's cells say.
    p.Stringgrid2->item(1, 1)->setText(QStringLiteral("otra cosa"));
    p.Button12Click();
    p.Edit4->setText(QStringLiteral("Pan de centeno"));
    p.CheckBox2->setChecked(true);
    p.Button13Click();
    QCOMPARE(*prog.tabla.textos(b), (Taviso{"Pan de centeno", "12/12/26", "11:30", "X", "X", "E"}));
    QCOMPARE(*prog.tabla.textos(prog.tabla.idde(0)), tarea(QStringLiteral("Pan")));
    QVERIFY(prog.tabla.pendiente());
    QVERIFY(prog.avisos.isEmpty());

    // A text the file cannot hold is refused with the reason; the editor stays open.
    p.Stringgrid2SelectCell(1, 1);
    p.Button12Click();
    p.Edit4->setText(QStringLiteral("dos\u2028líneas"));
    p.Button13Click();
    QCOMPARE(prog.avisos.size(), 1);
    QVERIFY(!p.Button13->isHidden());
    QCOMPARE(prog.tabla.textos(prog.tabla.idde(0))->tarea, QStringLiteral("Pan"));
}

void TstRecordatorio::nuevaEntraAlConfirmar()
{
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    PaginaRecordatorio p(prog);
    QSignalSpy cambios(&prog.tabla, &TablaTareas::cambiada);
    QSignalSpy marcar(&p, &PaginaRecordatorio::marcar);
    p.Button11Click();
    QVERIFY(p.nuevaeneditor);
    QCOMPARE(p.DateTimePicker1->date(), kAhora.date());
    QCOMPARE(prog.tabla.size(), 0);
    QCOMPARE(cambios.size(), 0);
    p.Edit4->setText(QStringLiteral("Dentista"));
    p.ComboBox4->setCurrentIndex(4);
    p.Button13Click();
    QCOMPARE(prog.tabla.size(), 1);
    QCOMPARE(prog.tabla.filas()[1], (Taviso{"Dentista", "12/12/26", "  :  ", " ", " ", "A"}));
    QCOMPARE(marcar.size(), 1);
    QVERIFY(!p.nuevaeneditor && p.Button13->isHidden());

    // Begun and dropped by a list: nothing enters the table.
    p.Button11Click();
    p.Edit4->setText(QStringLiteral("a medias"));
    p.lista(kAhora.date());
    p.Button13Click();
    QCOMPARE(prog.tabla.size(), 1);
}

void TstRecordatorio::borrarUnaDeDosIguales()
{
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    const IdTarea a = prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    const IdTarea b = prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    const IdTarea c = prog.tabla.anadir(tarea(QStringLiteral("Leche")));
    PaginaRecordatorio p(prog);
    p.confirmar = [](const QString &) { return true; };
    p.lista(kAhora.date());
    p.Stringgrid2SelectCell(0, 2);
    p.Button17Click();
    QCOMPARE(prog.tabla.ids(), (QVector<IdTarea>{a, c}));
    // A second press deletes the task that moved into its place.
    QCOMPARE(p.tareaactual, c);
    p.Button17Click();
    QCOMPARE(prog.tabla.ids(), QVector<IdTarea>{a});
    QCOMPARE(p.tareaactual, IdTarea(0));
    p.Button17Click();
    QCOMPARE(prog.tabla.ids(), QVector<IdTarea>{a});
}

void TstRecordatorio::preguntaAntesDeBorrar_data()
{
    QTest::addColumn<bool>("borrar");  // the answer: "&Borrar" or "&No borrar"
    QTest::newRow("borrar") << true;
    QTest::newRow("no borrar") << false;
}

void TstRecordatorio::preguntaAntesDeBorrar()
{
    // The page's own question, answered with its buttons.
    QFETCH(bool, borrar);
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    const IdTarea a = prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    PaginaRecordatorio p(prog);
    p.lista(kAhora.date());
    p.Stringgrid2SelectCell(0, 1);
    QCOMPARE(p.tareaactual, a);
    QStringList botones;
    QString porDefecto;
    QTimer mira;
    connect(&mira, &QTimer::timeout, &mira, [&] {
        auto *caja = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!caja || caja->objectName() != u"PreguntaBorrar")
            return;
        mira.stop();
        for (QAbstractButton *b : caja->buttons())
            botones << b->text();
        porDefecto = caja->defaultButton() ? caja->defaultButton()->text() : QString();
        caja->button(borrar ? QMessageBox::Yes : QMessageBox::No)->click();
    });
    mira.start(10);
    p.Button17Click();
    botones.sort();
    QCOMPARE(botones, (QStringList{"&Borrar", "&No borrar"}));
    QCOMPARE(porDefecto, QStringLiteral("&No borrar"));
    QCOMPARE(prog.tabla.ids(), borrar ? QVector<IdTarea>{} : QVector<IdTarea>{a});
}

void TstRecordatorio::busqueda()
{
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    prog.tabla.anadir(tarea(QStringLiteral("Llamar al MEDICO")));
    prog.tabla.anadir(tarea(QStringLiteral("pan")));
    const IdTarea c = prog.tabla.anadir(tarea(QStringLiteral("el medico")));
    PaginaRecordatorio p(prog);
    p.lista(kAhora.date());
    QSignalSpy animar(&p, &PaginaRecordatorio::animar);
    QSignalSpy dibujada(&p, &PaginaRecordatorio::listadibujada);
    p.pedirbusqueda = [](QString &t) { t = QStringLiteral("medico"); return true; };
    p.Button45Click();
    QCOMPARE(columna(p, 1), (QStringList{"Llamar al MEDICO", "el medico"}));
    QCOMPARE(p.idlinea(1), c);
    QCOMPARE(p.idlinea(2), IdTarea(0));
    QCOMPARE(dibujada.last()[0].toString(), QStringLiteral("Tareas Buscadas"));
    QCOMPARE(dibujada.last()[1].toStringList(), (QStringList{"Llamar al MEDICO", "el medico"}));
    QCOMPARE(prog.dicho, (QStringList{"¿Que desea Buscar?", "Encontradas 2 tareas"}));
    QCOMPARE(animar[0][0].toString(), QStringLiteral("GestureRight"));

    p.pedirbusqueda = [](QString &t) { t = QStringLiteral("nada"); return true; };
    p.Button45Click();
    QCOMPARE(columna(p, 1), (QStringList{"", ""}));  // emptied, their number kept
    QCOMPARE(dibujada.last()[0].toString(), QString());  // the title stays
    QCOMPARE(prog.dicho.last(), QStringLiteral("No he encontrado ninguna"));
    QCOMPARE(animar.last()[0].toString(), QStringLiteral("Decline"));
}

void TstRecordatorio::rejillaSigueLaTabla_data()
{
    QTest::addColumn<Lista>("filtro");
    QTest::addColumn<QDate>("fecha");
    QTest::addColumn<QString>("cambio");  // made straight in the table
    QTest::addColumn<QStringList>("antes");
    QTest::addColumn<QStringList>("despues");
    const QDate hoy = kAhora.date();
    const QStringList ambas{"Pan", "Cena"};
    QTest::newRow("todas, añadida") << Lista::Todas << hoy << "anadir" << ambas << QStringList{"Pan", "Cena", "Leche"};
    QTest::newRow("todas, cambiada") << Lista::Todas << hoy << "cambiar" << ambas << QStringList{"Pan integral", "Cena"};
    QTest::newRow("todas, quitada") << Lista::Todas << hoy << "quitar" << ambas << QStringList{"Cena"};
    QTest::newRow("pendientes, terminada") << Lista::Pendientes << hoy << "terminar" << QStringList{"Pan"} << QStringList{""};
    // The list drawn was another day's: that day's list is drawn again.
    QTest::newRow("otro día, añadida") << Lista::Dia << QDate(2026, 12, 20) << "anadir" << QStringList{"Cena"}
                                       << QStringList{"Cena", "Leche"};
}

void TstRecordatorio::rejillaSigueLaTabla()
{
    QFETCH(Lista, filtro);
    QFETCH(QDate, fecha);
    QFETCH(QString, cambio);
    QFETCH(QStringList, antes);
    QFETCH(QStringList, despues);
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    const IdTarea pan = prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    const IdTarea cena = prog.tabla.anadir(tarea(QStringLiteral("Cena"), QStringLiteral("20/12/26")));
    PaginaRecordatorio p(prog);
    p.filtro = filtro;
    p.lista(fecha);
    QCOMPARE(columna(p, 1), antes);

    // The user is changing a task and has not confirmed yet.
    p.Stringgrid2SelectCell(1, 1);
    const IdTarea editada = p.tareaactual;
    QVERIFY(editada == pan || editada == cena);
    p.Button12Click();
    p.Edit4->setText(QStringLiteral("a medias"));
    p.MaskEdit1->setText(QStringLiteral("18:45"));
    QSignalSpy dibujada(&p, &PaginaRecordatorio::listadibujada);

    Taviso t = *prog.tabla.textos(pan);
    if (cambio == QLatin1String("anadir")) {
        prog.tabla.anadir(tarea(QStringLiteral("Leche"), textofecha(fecha)));
    } else if (cambio == QLatin1String("cambiar")) {
        t.tarea = QStringLiteral("Pan integral");
        prog.tabla.cambiar(pan, t);
    } else if (cambio == QLatin1String("terminar")) {
        t.terminada = QStringLiteral("X");
        prog.tabla.cambiar(pan, t);
    } else {
        prog.tabla.quitar(pan);
    }
    QTRY_COMPARE(columna(p, 1), despues);
    // The grid's lines carry the tasks now listed.
    for (int r = 0; r < p.Stringgrid2->rowCount(); ++r)
        QCOMPARE(p.idlinea(r) != 0, !despues.at(r).isEmpty());
    // The left column's list was drawn again with it, once.
    QCOMPARE(dibujada.size(), 1);
    // The editor is left alone: its task, its unconfirmed input, still open.
    QCOMPARE(p.tareaactual, editada);
    QCOMPARE(p.Edit4->text(), QStringLiteral("a medias"));
    QCOMPARE(p.MaskEdit1->text(), QStringLiteral("18:45"));
    QVERIFY(!p.Button13->isHidden());
    QVERIFY(p.Edit4->isEnabled());
}

void TstRecordatorio::nombresAccesibles()
{
    // Every control of the page says what it is to a screen reader.
    Programa prog;
    PaginaRecordatorio p(prog);
    p.show();
    QStringList sinnombre;
    for (QWidget *w : p.findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && w->parentWidget() == &p) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
            if (i && i->text(QAccessible::Name).trimmed().isEmpty() && w->objectName() != QLatin1String("Label11"))
                sinnombre << w->objectName();
        }
    }
    QVERIFY2(sinnombre.isEmpty(), qPrintable(sinnombre.join(QLatin1Char(' '))));
}

QTEST_MAIN(TstRecordatorio)
#include "tst_recordatorio.moc"
