// The "Recordatorio" page alone, with a stand-in of the program and the real
// task table: the grid is drawn from the table, its lines carry task ids and
// the editor changes the task of its line, whatever the grid cells say.
#include "agenda/core/celdas.h"
#include "agenda/core/detalles.h"
#include "agenda/recordatorio.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/estadosync.h"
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
#include <QPlainTextEdit>
#include <QSpinBox>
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
    void ordenDelTabulador();
    void nuevaEmpiezaSinPeriodicidad();
    void reglasEnElEditor_data();
    void reglasEnElEditor();
    void soloEstaVez();
    void notasLugarYDuracion();
    void duracionTecleada_data();
    void duracionTecleada();
    void aproximadaMarcada();
    void rechazadaSenalada();
    void rechazosDeUnEstadoGrande();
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
    // One change of the table: the calendar marks follow it.
    QCOMPARE(cambios.size(), 1);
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
    // Every control of the page, in whichever of its parts, says what it is
    // to a screen reader.
    Programa prog;
    PaginaRecordatorio p(prog);
    p.show();
    QStringList sinnombre;
    for (QWidget *w : p.findChildren<QWidget *>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_"))) {
            QAccessibleInterface *i = QAccessible::queryAccessibleInterface(w);
            if (i && i->text(QAccessible::Name).trimmed().isEmpty() && w->objectName() != QLatin1String("Label11"))
                sinnombre << w->objectName();
        }
    }
    QVERIFY2(sinnombre.isEmpty(), qPrintable(sinnombre.join(QLatin1Char(' '))));
}

void TstRecordatorio::ordenDelTabulador()
{
    // The tab key goes through the page as it is laid out: the grid, the
    // search, the editor's boxes, the buttons row by row, the quick line last.
    Programa prog;
    PaginaRecordatorio p(prog);
    p.show();
    QStringList orden;
    for (QWidget *w = p.nextInFocusChain(); w != &p; w = w->nextInFocusChain())
        if (p.isAncestorOf(w) && (w->focusPolicy() & Qt::TabFocus) && !w->objectName().isEmpty()
            && !w->objectName().startsWith(QLatin1String("qt_")))
            orden << w->objectName();
    const QStringList esperado{
        "Stringgrid2",    "Button45",      "Edit4",          "DateTimePicker1", "MaskEdit1",      "ComboBox4",
        "CheckBox1",      "CheckBox2",     "SpinAntelacion", "SpinIntervalo",   "SpinVeces",      "SpinDuracion",
        "CheckHasta",     "FechaHasta",    "EditExcepciones", "ComboDuracion",  "CheckRepetir1",  "CheckRepetir2",
        "CheckRepetir3",  "CheckRepetir4", "CheckRepetir5",  "CheckRepetir6",   "CheckRepetir7",  "ComboMensual",
        "CheckSoloEsta",  "EditLugar",     "MemoNotas",      "Button11",        "Button12",       "Button13",
        "Button25",       "Button17",      "Button19",       "Button20",        "BtnDeshacer",    "BtnExportar",
        "BtnImportar"};
    QCOMPARE(orden.mid(0, esperado.size()), esperado);
}

void TstRecordatorio::nuevaEmpiezaSinPeriodicidad()
{
    // A weekly task shown, then "&Nueva Tarea": the new one is a one-off task
    // unless chosen otherwise (a trip did not become weekly).
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    Taviso basura = tarea(QStringLiteral("Basura"));
    basura.periodicidad = QStringLiteral("S");
    prog.tabla.anadir(basura);
    PaginaRecordatorio p(prog);
    p.lista(kAhora.date());
    p.Stringgrid2SelectCell(1, 1);
    QCOMPARE(p.ComboBox4->currentText(), QStringLiteral("Semanal"));
    p.Button11Click();
    QCOMPARE(p.ComboBox4->currentText(), QStringLiteral("Eventual/Pendiente"));
    p.Edit4->setText(QStringLiteral("Viaje a Lisboa"));
    p.Button13Click();
    QCOMPARE(prog.tabla.filas()[2].periodicidad, QStringLiteral("E"));
}

void TstRecordatorio::reglasEnElEditor_data()
{
    // On Wednesday 16/12/26: what the editor's choices make of a new task.
    QTest::addColumn<int>("periodicidad");   // ComboBox4's item
    QTest::addColumn<QList<int>>("dias");    // "Repetir los" boxes ticked (1 Monday .. 7 Sunday)
    QTest::addColumn<int>("mensual");        // ComboMensual's item
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("detalles");
    QTest::addColumn<QString>("repite");
    QTest::newRow("viernes y sábados") << 2 << QList<int>{5, 6} << 0 << "18/12/26" << "dias=56"
                                       << "Cada semana: los viernes y sábados";
    QTest::newRow("semanal sin días: el de su fecha") << 2 << QList<int>{} << 0 << "16/12/26" << ""
                                                     << "Cada semana";
    QTest::newRow("el primer miércoles") << 3 << QList<int>{} << 1 << "06/01/27" << "dias=3 posicion=1"
                                         << "Cada mes, el primer miércoles";
    QTest::newRow("el último miércoles") << 3 << QList<int>{} << 5 << "30/12/26" << "dias=3 posicion=-1"
                                         << "Cada mes, el último miércoles";
    QTest::newRow("el último día del mes") << 3 << QList<int>{} << 6 << "31/12/26" << "diames=-1"
                                           << "Cada mes, el último día";
    QTest::newRow("mensual, su día") << 3 << QList<int>{} << 0 << "16/12/26" << "" << "Cada mes";
    // The weekday boxes say nothing to a monthly task.
    QTest::newRow("días en una mensual") << 3 << QList<int>{1} << 0 << "16/12/26" << "" << "Cada mes";
}

void TstRecordatorio::reglasEnElEditor()
{
    QFETCH(int, periodicidad);
    QFETCH(QList<int>, dias);
    QFETCH(int, mensual);
    QFETCH(QString, fecha);
    QFETCH(QString, detalles);
    QFETCH(QString, repite);
    Programa prog;
    prog.ahora = QDateTime(QDate(2026, 12, 16), QTime(9, 0));
    prog.tabla.cargar(prog.fichero());
    PaginaRecordatorio p(prog);
    p.Button11Click();
    p.Edit4->setText(QStringLiteral("Mercado"));
    p.ComboBox4->setCurrentIndex(periodicidad);
    for (int d : dias)
        p.CheckDias[d - 1]->setChecked(true);
    p.ComboMensual->setCurrentIndex(mensual);
    p.Button13Click();
    QVERIFY2(prog.avisos.isEmpty(), qPrintable(prog.avisos.join('|')));
    QCOMPARE(prog.tabla.size(), 1);
    const Taviso &t = prog.tabla.filas()[1];
    QCOMPARE(t.fecha, fecha);
    QCOMPARE(textodetalles(t.detalles), detalles);
    QCOMPARE(celdas(prog.tabla, prog.tabla.idde(0)).value(GridTareas::kColumnaRepite), repite);
    // Shown again as it was made.
    p.Stringgrid2SelectCell(1, 1);
    for (int d = 1; d <= 7; ++d)
        QCOMPARE(p.CheckDias[d - 1]->isChecked(), periodicidad == 2 && dias.contains(d));
    QCOMPARE(p.ComboMensual->currentIndex(), periodicidad == 3 ? mensual : 0);
}

void TstRecordatorio::soloEstaVez()
{
    // A weekly class on Thursdays at 08:30: this Thursday's, chosen in the
    // day's list, is moved to Friday at 10:00 by itself.
    Programa prog;
    const QDate jueves(2026, 12, 17);
    prog.ahora = QDateTime(jueves.addDays(-1), QTime(9, 0));
    prog.tabla.cargar(prog.fichero());
    const Taviso clase{"Clase", "10/12/26", "08:30", "X", " ", "S"};
    const IdTarea id = prog.tabla.anadir(clase);
    PaginaRecordatorio p(prog);
    p.filtro = Lista::Dia;
    QCOMPARE(p.lista(jueves), 1);
    p.Stringgrid2SelectCell(1, 1);
    p.Button12Click();
    QVERIFY(p.CheckSoloEsta->isEnabled());
    p.CheckSoloEsta->setChecked(true);
    QCOMPARE(p.DateTimePicker1->date(), jueves);  // the occurrence's own day
    p.DateTimePicker1->setDate(jueves.addDays(1));
    p.MaskEdit1->setText(QStringLiteral("10:00"));
    p.Button13Click();
    // The series as it was; that occurrence moved.
    Taviso esperada = clase;
    esperada.detalles.movidas << Movida{jueves, jueves.addDays(1), QTime(10, 0), QString()};
    QCOMPARE(*prog.tabla.textos(id), esperada);
    QVERIFY(!prog.tabla.ocurre(id, jueves));
    QVERIFY(prog.tabla.ocurre(id, jueves.addDays(1)));
    QVERIFY(prog.tabla.ocurre(id, jueves.addDays(7)));
    QCOMPARE(prog.tabla.linea(id, Lista::Dia, jueves.addDays(1)), QStringLiteral("Clase a las 10:00"));

    // Chosen on its new day, it is put back on its own.
    p.filtro = Lista::Dia;
    QCOMPARE(p.lista(jueves.addDays(1)), 1);
    p.Stringgrid2SelectCell(1, 1);
    p.Button12Click();
    p.CheckSoloEsta->setChecked(true);
    QCOMPARE(p.MaskEdit1->text(), QStringLiteral("10:00"));
    p.DateTimePicker1->setDate(jueves);
    p.MaskEdit1->setText(QStringLiteral("08:30"));
    p.Button13Click();
    QCOMPARE(*prog.tabla.textos(id), clase);

    // A one-off task has no occurrence to change by itself.
    const IdTarea una = prog.tabla.anadir(Taviso{"Una", "17/12/26", "09:00", " ", " ", "E"});
    QCOMPARE(p.lista(jueves), 2);
    p.Stringgrid2SelectCell(1, 2);
    QCOMPARE(p.tareaactual, una);
    p.Button12Click();
    QVERIFY(!p.CheckSoloEsta->isEnabled());
}

void TstRecordatorio::duracionTecleada_data()
{
    QTest::addColumn<QString>("numero");   // typed in "Dura"
    QTest::addColumn<QString>("unidad");   // typed in its unit's box
    QTest::addColumn<int>("minutos");      // kept
    QTest::addColumn<int>("mostrado");     // shown again
    QTest::addColumn<QString>("unidadmostrada");
    QTest::newRow("Dura 3 días") << "3" << "d" << 3 * 24 * 60 << 3 << "días";
    QTest::newRow("Dura 2 h") << "2" << "h" << 120 << 2 << "horas";
    QTest::newRow("Dura 90 min") << "90" << "m" << 90 << 90 << "min";
    QTest::newRow("48 h: dos días") << "48" << "h" << 48 * 60 << 2 << "días";
    QTest::newRow("1510 min: ni horas ni días") << "1510" << "m" << 1510 << 1510 << "min";
    QTest::newRow("1500 min: 25 horas") << "1500" << "m" << 1500 << 25 << "horas";
}

void TstRecordatorio::duracionTecleada()
{
    // A length typed with the keyboard, its number and then its unit, in a
    // new task; shown again in the largest unit it is a whole number of.
    QFETCH(QString, numero);
    QFETCH(QString, unidad);
    QFETCH(int, minutos);
    QFETCH(int, mostrado);
    QFETCH(QString, unidadmostrada);
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    PaginaRecordatorio p(prog);
    p.show();
    QVERIFY(QTest::qWaitForWindowExposed(&p));
    p.Button11Click();
    p.Edit4->setText(QStringLiteral("Viaje"));
    p.SpinDuracion->setFocus();
    p.SpinDuracion->selectAll();
    QTest::keyClicks(p.SpinDuracion, numero);
    QTest::keyClick(p.SpinDuracion, Qt::Key_Tab);
    QTest::keyClicks(p.ComboDuracion, unidad);
    p.Button13Click();
    QCOMPARE(prog.tabla.filas().size(), 2);
    QCOMPARE(prog.tabla.filas()[1].detalles.duracion, minutos);
    p.Button11Click();  // the boxes emptied
    QCOMPARE(p.SpinDuracion->value(), 0);
    p.Stringgrid2SelectCell(1, 1);
    QCOMPARE(p.SpinDuracion->value(), mostrado);
    QCOMPARE(p.ComboDuracion->currentText(), unidadmostrada);
    QCOMPARE(p.SpinDuracion->text(), QString::number(mostrado));
}

void TstRecordatorio::notasLugarYDuracion()
{
    // A three-day trip typed in days, with where and notes of several lines.
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    PaginaRecordatorio p(prog);
    p.Button11Click();
    p.Edit4->setText(QStringLiteral("Viaje a Lisboa"));
    p.ComboDuracion->setCurrentIndex(2);
    p.SpinDuracion->setValue(3);
    p.EditLugar->setText(QStringLiteral("Lisboa, Portugal"));
    p.MemoNotas->setPlainText(QStringLiteral("Pasaporte\nCargador"));
    p.Button13Click();
    const Detalles &d = prog.tabla.filas()[1].detalles;
    QCOMPARE(d.duracion, 3 * 24 * 60);
    QCOMPARE(d.lugar, QStringLiteral("Lisboa, Portugal"));
    QCOMPARE(d.notas, QStringLiteral("Pasaporte\nCargador"));
    // Shown again in the unit it reads best in.
    p.Stringgrid2SelectCell(1, 1);
    QCOMPARE(p.ComboDuracion->currentText(), QStringLiteral("días"));
    QCOMPARE(p.SpinDuracion->value(), 3);
    QCOMPARE(p.EditLugar->text(), QStringLiteral("Lisboa, Portugal"));
    QCOMPARE(p.MemoNotas->toPlainText(), QStringLiteral("Pasaporte\nCargador"));
    // Two hours typed as such.
    p.Button12Click();
    p.ComboDuracion->setCurrentIndex(1);
    p.SpinDuracion->setValue(2);
    p.Button13Click();
    QCOMPARE(prog.tabla.filas()[1].detalles.duracion, 120);
    // What the boxes do not show (a moved occurrence, the event it came
    // from) stays through an edit.
    Taviso x = prog.tabla.filas()[1];
    x.periodicidad = QStringLiteral("S");
    x.detalles.uid = "viaje@telefono";
    x.detalles.movidas << Movida{QDate(2026, 12, 19), QDate(2026, 12, 20), QTime(), QString()};
    prog.tabla.cambiar(prog.tabla.idde(0), x);
    p.lista(kAhora.date());
    p.Stringgrid2SelectCell(1, 1);
    p.Button12Click();
    p.Edit4->setText(QStringLiteral("Viaje a Oporto"));
    p.Button13Click();
    QCOMPARE(prog.tabla.filas()[1].detalles.uid, QByteArray("viaje@telefono"));
    QCOMPARE(prog.tabla.filas()[1].detalles.movidas, x.detalles.movidas);
}

void TstRecordatorio::aproximadaMarcada()
{
    // A task an event shows only approximately says so in the grid.
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    Taviso t = tarea(QStringLiteral("Cena"));
    t.detalles.aproximada = true;
    prog.tabla.anadir(t);
    prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    PaginaRecordatorio p(prog);
    p.lista(kAhora.date());
    QCOMPARE(columna(p, GridTareas::kColumnaRepite), (QStringList{"≈", ""}));
    QVERIFY(p.Stringgrid2->item(0, GridTareas::kColumnaRepite)->toolTip().contains(QStringLiteral("aproximada")));
}

void TstRecordatorio::rechazadaSenalada()
{
    // A task the calendar server refused says so on its line, in the
    // server's words; the others say nothing.
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    prog.tabla.anadir(tarea(QStringLiteral("Leche")));
    EstadoSync st;
    st.coleccion = QStringLiteral("http://127.0.0.1:1/ana/agenda/");
    EntradaSync e;
    e.href = st.coleccion + QStringLiteral("pan.ics");
    e.uid = "pan@brunavelo";
    e.tarea = tarea(QStringLiteral("Pan"));
    e.rechazada = e.tarea;
    e.rechazo = QStringLiteral("valid-calendar-data: DTEND must occur after DTSTART");
    st.entradas << e;
    QString error;
    QVERIFY2(guardarestado(ficheroestadosync(prog.dirprograma()), st, error), qPrintable(error));
    PaginaRecordatorio p(prog);
    p.filtro = Lista::Todas;
    QCOMPARE(p.lista(kAhora.date()), 2);
    QSignalSpy leidos(&p, &PaginaRecordatorio::rechazosleidos);
    p.leerrechazos();
    QVERIFY(leidos.wait(10000));
    QCOMPARE(p.Stringgrid2->item(0, 1)->toolTip(),
             QStringLiteral("No aceptada por el servidor de calendario: «valid-calendar-data: DTEND must occur after DTSTART»"));
    QCOMPARE(p.Stringgrid2->item(1, 1)->toolTip(), QString());
    // And on the lines drawn later too.
    QCOMPARE(p.lista(kAhora.date()), 2);
    QVERIFY(p.Stringgrid2->item(0, 1)->toolTip().contains(QStringLiteral("DTEND must occur after DTSTART")));
}

void TstRecordatorio::rechazosDeUnEstadoGrande()
{
    // The end of a sync of a big calendar (15,000 events, a state of about
    // 20 MB): reading what the server refused does not hold the window.
    Programa prog;
    prog.tabla.cargar(prog.fichero());
    prog.tabla.anadir(tarea(QStringLiteral("Pan")));
    EstadoSync st;
    st.coleccion = QStringLiteral("http://127.0.0.1:1/ana/agenda/");
    const QByteArray relleno = "DESCRIPTION:" + QByteArray(1200, 'x') + "\r\n";
    for (int i = 0; i < 15000; ++i) {
        EntradaSync e;
        e.href = st.coleccion + QString::number(i) + QStringLiteral(".ics");
        e.uid = QByteArray::number(i) + "@brunavelo";
        e.etag = "\"" + QByteArray::number(i) + "\"";
        e.ics = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:" + e.uid + "\r\n" + relleno + "END:VEVENT\r\nEND:VCALENDAR\r\n";
        e.tarea = tarea(QStringLiteral("Tarea %1").arg(i));
        if (i == 14999) {
            e.tarea = tarea(QStringLiteral("Pan"));
            e.rechazada = e.tarea;
            e.rechazo = QStringLiteral("demasiado grande");
        }
        st.entradas << e;
    }
    QString error;
    const QString path = ficheroestadosync(prog.dirprograma());
    QVERIFY2(guardarestado(path, st, error), qPrintable(error));
    QVERIFY(QFileInfo(path).size() > 18 * 1024 * 1024);
    PaginaRecordatorio p(prog);
    p.filtro = Lista::Todas;
    QCOMPARE(p.lista(kAhora.date()), 1);
    QSignalSpy leidos(&p, &PaginaRecordatorio::rechazosleidos);
    p.leerrechazos();
    // Not read inside the call (the window's thread): shown when read.
    QVERIFY(p.Stringgrid2->item(0, 1)->toolTip().isEmpty());
    QVERIFY(leidos.isEmpty());
    QVERIFY(leidos.wait(30000));
    QVERIFY(p.Stringgrid2->item(0, 1)->toolTip().contains(QStringLiteral("demasiado grande")));
}

QTEST_MAIN(TstRecordatorio)
#include "tst_recordatorio.moc"
