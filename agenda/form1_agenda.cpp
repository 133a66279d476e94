// The agenda's handlers on the main window: loading and saving the task
// table, the lists and the search, the sort, and the task editor.
#include "app/ubrunavelo18.h"
#include "app/controls.h"

#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDateEdit>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <stdexcept>

namespace {

// The hour horaeditor writes when the mask shows nothing. It has the same shape as an untouched
// mask "__:__" once its "_" become blanks, so both cases store "  :  ".
const QString kSinHora = QStringLiteral("  :  ");
// Letter i is what ComboBox4 item i stores: 0 "Eventual/Pendiente" is 'E', 1 'D', 2 'S', 3 'M', 4
// 'A'. The switch at the end of Stringgrid2SelectCell maps the letters back, so the two must
// change together.
const char *const kPeriodicidades = "EDSMA";  // by ComboBox4's item

// Reuses an existing item, so data already stored on it (such as the id in Qt::UserRole) survives
// a text change. It only creates an item where the cell has none, for example after clearContents.
void celda(QTableWidget *grid, int fila, int col, const QString &texto)
{
    if (QTableWidgetItem *it = grid->item(fila, col))
        it->setText(texto);
    else
        grid->setItem(fila, col, new QTableWidgetItem(texto));
}

// An empty string for a cell that has no item.
QString textocelda(const QTableWidget *grid, int fila, int col)
{
    const QTableWidgetItem *it = grid->item(fila, col);
    return it ? it->text() : QString();
}

} // namespace

// ---------------------------------------------------------------- the tab

void TForm1::buildAgenda()
{
    QWidget *p = TabRecordatorio;

    // The grid: header line, row numbers in column 0, whole-line selection.
    Stringgrid2->setShowGrid(true);
    Stringgrid2->setSelectionMode(QAbstractItemView::SingleSelection);
    Stringgrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    Stringgrid2->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    Stringgrid2->horizontalHeader()->setSectionsClickable(true);
    QHeaderView *lineas = Stringgrid2->verticalHeader();
    lineas->setVisible(true);
    lineas->setSectionsMovable(true);
    lineas->setSectionResizeMode(QHeaderView::Interactive);
    lineas->setDefaultSectionSize(20);
    lineas->setMinimumSectionSize(8);
    // Only a thin handle shows, and its text is made transparent below.
    lineas->setFixedWidth(6);
    // The line handles are for dragging and resizing; their numbers would repeat column 0.
    lineas->setStyleSheet(QStringLiteral("QHeaderView { color: transparent; }"));
    // Widths as laid out, but a date and a time are never cut on a wider face.
    const QFontMetrics fm(Stringgrid2->font());
    // With a face where "00/00/00" measures 48 px, the column gets 48 + 14 = 62 px. A face
    // measuring 30 px keeps the laid-out 54.
    Stringgrid2->setColumnWidth(2, std::max(54, fm.horizontalAdvance(QStringLiteral("00/00/00")) + 14));
    Stringgrid2->setColumnWidth(3, std::max(45, fm.horizontalAdvance(QStringLiteral("00:00")) + 14));
    Stringgrid2->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Stringgrid2->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // The grid counts rows from 0 and Stringgrid2SelectCell from 1. fila is -1 when the current
    // cell is cleared, and nothing is loaded while a list is being drawn.
    connect(Stringgrid2, &QTableWidget::currentCellChanged, this, [this](int fila, int col) {
        if (fila >= 0 && !dibujandolista)
            Stringgrid2SelectCell(col, fila + 1);
    });
    // A click on the line that is already current changes no current cell, so this second
    // connection is what reloads that task.
    connect(Stringgrid2, &QTableWidget::cellClicked, this, [this](int fila, int col) {
        if (!dibujandolista)
            Stringgrid2SelectCell(col, fila + 1);
    });
    connect(Stringgrid2->horizontalHeader(), &QHeaderView::sectionClicked, this,
            [this] { Stringgrid2CaptionClick(); });

    Memo2->setToolTip(QStringLiteral("Lista de tareas del día seleccionado."));

    Label11 = new QLabel(p);
    Label11->setObjectName(QStringLiteral("Label11"));
    Label11->setGeometry(8, 250, 400, 18);
    QFont negrita = Label11->font();
    negrita.setBold(true);
    Label11->setFont(negrita);
    Button45 = crear<QPushButton>(p, "Button45", QStringLiteral("&Busca Tarea"), {452, 248, 108, 24});

    Edit4 = new QLineEdit(p);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setGeometry(8, 276, 552, 24);
    Edit4->setPlaceholderText(QStringLiteral("Tarea"));
    // The editor's boxes have no labels: each is named for screen readers.
    Edit4->setAccessibleName(QStringLiteral("Tarea"));
    Edit4->setToolTip(QStringLiteral("Texto de la tarea (hasta %1 caracteres)").arg(kMaxTextoTarea));

    DateTimePicker1 = new QDateEdit(hoy(), p);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setAccessibleName(QStringLiteral("Fecha de la tarea"));
    DateTimePicker1->setGeometry(8, 306, 112, 24);
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));

    // Two optional digits, ":", two optional digits; "_" marks a free place.
    MaskEdit1 = new QLineEdit(p);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setAccessibleName(QStringLiteral("Hora de la tarea"));
    MaskEdit1->setGeometry(126, 306, 56, 24);
    MaskEdit1->setInputMask(QStringLiteral("00:00;_"));
    MaskEdit1->setMaxLength(5);
    MaskEdit1->setText(QString());
    MaskEdit1->setToolTip(QStringLiteral("Hora (hh:mm)"));

    ComboBox4 = new QComboBox(p);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    ComboBox4->setGeometry(188, 306, 160, 24);
    ComboBox4->setEditable(true);
    nombrar(ComboBox4, QStringLiteral("Periodicidad"));
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    ComboBox4->addItems({QStringLiteral("Eventual/Pendiente"), QStringLiteral("Diaria"),
                         QStringLiteral("Semanal"), QStringLiteral("Mensual"), QStringLiteral("Anual")});
    ComboBox4->setCurrentIndex(-1);
    ComboBox4->setEditText(QStringLiteral("Eventual/Pendiente"));

    CheckBox1 = new QCheckBox(QStringLiteral("Avisar"), p);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox1->setGeometry(358, 306, 80, 24);
    CheckBox2 = new QCheckBox(QStringLiteral("Terminada"), p);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
    CheckBox2->setGeometry(442, 306, 110, 24);

    Button11 = crear<QPushButton>(p, "Button11", QStringLiteral("&Nueva Tarea"), {8, 338, 130, 26});
    Button12 = crear<QPushButton>(p, "Button12", QStringLiteral("&Modificar Tarea"), {142, 338, 130, 26});
    Button13 = crear<QPushButton>(p, "Button13", QStringLiteral("&OK"), {276, 338, 80, 26});
    Button25 = crear<QPushButton>(p, "Button25", QStringLiteral("&Cancel"), {360, 338, 80, 26});
    Button17 = crear<QPushButton>(p, "Button17", QStringLiteral("&Borrar "), {8, 370, 130, 26});
    Button19 = crear<QPushButton>(p, "Button19", QStringLiteral("&Eliminar las Terminadas"), {142, 370, 190, 26});
    Button20 = crear<QPushButton>(p, "Button20", QStringLiteral("E&liminar tareas ya pasadas"), {336, 370, 200, 26});
    // The print button of the report sits at the right of the first row of buttons.
    buildExportar();  // "Exportar calendario…" below the delete buttons

    // ComboBox4 is not in this list; the activar(false) that every lista call makes disables it
    // along with the rest.
    for (QWidget *w : std::initializer_list<QWidget *>{Edit4, DateTimePicker1, MaskEdit1, CheckBox1, CheckBox2})
        w->setEnabled(false);
    Button13->setVisible(false);
    Button25->setVisible(false);

    // Each button is paired with its handler. The member pointer is copied into the lambda because
    // the table is local and is gone once buildAgenda returns.
    const struct { QPushButton *b; void (TForm1::*h)(); } handlers[] = {
        {Button11, &TForm1::Button11Click}, {Button12, &TForm1::Button12Click},
        {Button13, &TForm1::Button13Click}, {Button25, &TForm1::Button25Click},
        {Button17, &TForm1::Button17Click}, {Button19, &TForm1::Button19Click},
        {Button20, &TForm1::Button20Click}, {Button45, &TForm1::Button45Click},
    };
    for (const auto &h : handlers) {
        auto f = h.h;
        connect(h.b, &QPushButton::clicked, this, [this, f] { (this->*f)(); });
    }

    // Returns false when the dialog is cancelled; Button45Click then leaves the grid as it was.
    pedirbusqueda = [this](QString &texto) {
        bool ok = false;
        texto = QInputDialog::getText(this, QStringLiteral("Que Desea Buscar?"),
                                      QStringLiteral("Texto a buscar:"), QLineEdit::Normal,
                                      QString(), &ok);
        return ok;
    };
}

// ---------------------------------------------------------------- table and file

void TForm1::cargardatos()
{
    // Clearing avisadonocargado lets a failed save after this load be reported once more.
    tareas().cargar(fichdatos);
    nuevaeneditor = false;
    avisadonocargado = false;

    // The marks below give an unfinished task without a date the date
    // 01/01/2000; what stays unreadable falls on no day.
    const QVector<Taviso> &filas = tareas().filas();
    // Collected before ordenar and marcarfechas run, while such tasks still have an empty fecha.
    // Row 0 of filas is skipped, here and in the loop below.
    QStringList fechadas;
    for (int r = 1; r < filas.size(); ++r)
        if (filas[r].fecha.isEmpty() && !marcado(filas[r].terminada))
            fechadas << QStringLiteral("«%1»").arg(filas[r].tarea);

    ordenar();
    lista(hoy());
    marcarfechas();

    // Checked after marcarfechas, so tasks just given 01/01/2000 are not listed again as dateless.
    const int ano = hoy().year();
    QStringList sinfecha;
    for (int r = 1; r < filas.size(); ++r)
        if (!leerfecha(filas[r].fecha, ano).isValid())
            sinfecha << QStringLiteral("«%1» (fecha «%2»)").arg(filas[r].tarea, filas[r].fecha);
    // At most five entries: with 8 tasks, the first 5 are kept and then "y 3 más", one per line.
    auto pocas = [](QStringList l) {
        const int total = int(l.size());
        if (total > 5) {
            l = l.mid(0, 5);
            l << QStringLiteral("y %1 más").arg(total - 5);
        }
        return l.join(QLatin1Char('\n'));
    };
    QStringList texto;
    if (!fechadas.isEmpty())
        texto << QStringLiteral("Estas tareas no tenían fecha; se les ha puesto el 01/01/2000 "
                                "(cámbiala en el editor si no es la que quieres):\n")
                     + pocas(fechadas);
    if (!sinfecha.isEmpty())
        texto << QStringLiteral("Estas tareas no tienen una fecha válida: no caen en ningún día "
                                "y se listan como pendientes hasta que les pongas fecha:\n")
                     + pocas(sinfecha);
    // One message for both cases, separated by a blank line; nothing is shown when both lists are
    // empty.
    if (!texto.isEmpty())
        avisar(texto.join(QStringLiteral("\n\n")));
}

void TForm1::avisonocargado()
{
    avisar(QStringLiteral("Las tareas no se han podido cargar del fichero %1: lo que cambies aquí "
                          "no se guardará, y el fichero no se toca.")
               .arg(fichdatos));
}

bool TForm1::GuardarDatos(const QString &path)
{
    return tareas().guardar(path);
}

// Clearing the flag is enough, because a begun task never enters the table before "&OK".
void TForm1::descartarnueva()
{
    // The task "&Nueva Tarea" began and nobody confirmed: it goes.
    nuevaeneditor = false;
}

// ---------------------------------------------------------------- lists

void TForm1::ponerlinea(IdTarea id, int n)
{
    // An id not in the table leaves the line as it was.
    const Taviso *t = tareas().textos(id);
    if (!t)
        return;
    // Column 0 shows fila(id) + 1, the task's place in the table, which can differ from the list
    // line n.
    celda(Stringgrid2, n - 1, 0, QString::number(tareas().fila(id) + 1));
    // The line carries its task's id: selecting it loads that task.
    Stringgrid2->item(n - 1, 0)->setData(Qt::UserRole, id);
    // Grid columns 1 to 6 in this order.
    const QString *campos[] = {&t->tarea, &t->fecha, &t->hora, &t->avisar, &t->terminada, &t->periodicidad};
    for (int c = 0; c < 6; ++c)
        celda(Stringgrid2, n - 1, c + 1, *campos[c]);
}

IdTarea TForm1::idlinea(int fila) const
{
    const QTableWidgetItem *it = Stringgrid2->item(fila, 0);
    // 0 both for a cell without an item and for one whose id was cleared by the search.
    return it ? it->data(Qt::UserRole).value<IdTarea>() : 0;
}

QString TForm1::lineamemo(IdTarea id) const
{
    const Taviso *t = tareas().textos(id);
    return t ? lineadia(*t, tipolista) : QString();
}

void TForm1::guardapunte(IdTarea id, int n)
{
    // Called with n = 1, 2, 3… in turn. The call with n = 1 trims the grid to one line, dropping
    // lines left past the found tasks.
    Stringgrid2->setRowCount(n);
    ponerlinea(id, n);
    Memo2->appendPlainText(lineamemo(id));
}

int TForm1::dibujarlista(const QDate &d)
{
    const QString titulo = titulolista(tipolista, d);
    Label12->setText(titulo);
    if (Label11)
        Label11->setText(titulo);

    const QVector<IdTarea> ids = tareas().lista(listanumero(tipolista), d);

    // The previous value is restored rather than set to false, so a draw inside another does not
    // end the outer one's protection.
    const bool dibujando = dibujandolista;
    dibujandolista = true;
    Stringgrid2->setUpdatesEnabled(false);
    Stringgrid2->clearContents();
    // At least one line even with no tasks; that empty line carries no id, so choosing it empties
    // the editor.
    Stringgrid2->setRowCount(std::max<qsizetype>(1, ids.size()));
    QStringList memo;
    memo.reserve(ids.size());
    for (int n = 1; n <= ids.size(); ++n) {
        ponerlinea(ids[n - 1], n);
        memo.append(lineamemo(ids[n - 1]));
    }
    for (int r = 0; r < Stringgrid2->rowCount(); ++r)
        Stringgrid2->setRowHeight(r, 20);
    // No line stays chosen; the currentCellChanged this emits comes with fila -1 while the flag is
    // still set, so nothing is loaded.
    Stringgrid2->setCurrentCell(-1, -1);
    Stringgrid2->setUpdatesEnabled(true);
    dibujandolista = dibujando;
    Memo2->setPlainText(memo.join(QLatin1Char('\n')));
    return int(ids.size());
}

// Every redraw drops a begun new task, closes the editor, forgets the current task and then saves.
// A failing save is reported only once until cargardatos runs again.
int TForm1::lista(const QDate &d)
{
    descartarnueva();
    const int n = dibujarlista(d);
    activar(false);
    tareaactual = 0;
    if (!GuardarDatos(fichdatos) && !avisadonocargado) {
        avisadonocargado = true;
        avisonocargado();
    }
    return n;
}

void TForm1::Button16Click()
{
    // tipolista picks the list; titulolista, listanumero and lineadia all read it.
    tipolista = 0;
    lista(hoy());
}

void TForm1::Button18Click()
{
    const QDate dia = hoy();
    tipolista = 2;
    Pcalendar1->setSelectedDate(dia);
    // n counts the drawn list; the lines spoken come from Lista::Pendientes. value() gives an
    // empty text if that list is shorter than n. For n = 3 the speech is "Hay 3 tareas
    // Pendientes." followed by "1ª, …" to "3ª, …".
    const int n = lista(dia);
    if (n == 0) {
        anima(QStringLiteral("Decline"));
        Hablar(QStringLiteral("No hay tareas pendientes"));
        return;
    }
    QStringList lineas;
    for (IdTarea id : tareas().lista(Lista::Pendientes, dia))
        lineas.append(lineadia(*tareas().textos(id), 2));
    anima(QStringLiteral("GetAttention"));
    if (n == 1) {
        Hablar(QStringLiteral("Hay una tarea Pendiente.") + lineas.value(0));
    } else {
        QString texto = QStringLiteral("Hay %1 tareas Pendientes.\r\n").arg(n);
        for (int i = 1; i <= n; ++i)
            texto += QStringLiteral("%1ª, %2.\r\n").arg(i).arg(lineas.value(i - 1));
        Hablar(texto);
    }
    anima(QStringLiteral("GetAttentionReturn"));
}

void TForm1::Button42Click()
{
    tipolista = 4;
    lista(hoy());
}

void TForm1::Button46Click()
{
    tipolista = 3;
    lista(hoy());
}

void TForm1::Button28Click()
{
    const QDate dia = hoy();
    // Selecting today and calling the day handler acts as a click on today in the calendar.
    Pcalendar1->setSelectedDate(dia);
    Pcalendar1DaySelect(dia);
}

void TForm1::Button48Click()
{
    tipolista = 6;
    lista(hoy());
}

void TForm1::Button45Click()
{
    if (personajecargado && personaje) {
        const QPoint raton = QCursor::pos();
        // A character that cannot move does not stop the search.
        try {
            personaje->MoveTo(raton.x(), raton.y(), 1000);
        } catch (const AgentError &) {
            // the character stays where it is
        }
    }
    anima(QStringLiteral("GestureRight"));
    Hablar(QStringLiteral("¿Que desea Buscar?"));

    QString buscado;
    if (!pedirbusqueda || !pedirbusqueda(buscado))
        return;

    // Items are emptied rather than removed, with the flag set so that neither this nor the
    // filling below loads a task into the editor.
    dibujandolista = true;
    for (int r = 0; r < Stringgrid2->rowCount(); ++r)
        for (int c = 0; c < Stringgrid2->columnCount(); ++c)
            if (QTableWidgetItem *it = Stringgrid2->item(r, c)) {
                it->setText(QString());
                it->setData(Qt::UserRole, QVariant());
            }
    Memo2->clear();
    // i is one past the number found: i == 1 means none, and 3 found leaves i at 4, so the answer
    // is "Encontradas 3 tareas".
    int i = 1;
    for (IdTarea id : tareas().buscar(buscado)) {
        guardapunte(id, i);
        ++i;
        // Set inside the loop, so the titles change only when something is found.
        Label12->setText(QStringLiteral("Tareas Buscadas"));
        Label11->setText(QStringLiteral("Tareas Buscadas"));
    }
    Stringgrid2->setCurrentCell(-1, -1);
    dibujandolista = false;

    if (i == 1) {
        anima(QStringLiteral("Decline"));
        Hablar(QStringLiteral("No he encontrado ninguna"));
    } else {
        Hablar(QStringLiteral("Encontradas %1 tareas").arg(i - 1));
    }
}

// ---------------------------------------------------------------- sort

void TForm1::ordenar()
{
    // lista follows the sort, so the grid shows the new order and the sorted table is saved.
    descartarnueva();
    tareas().ordenar();
    lista(hoy());
}

// ---------------------------------------------------------------- editor

void TForm1::activar(bool on)
{
    // "&OK" and "&Cancel" are shown only while the editor is open.
    Button13->setVisible(on);
    Button25->setVisible(on);
    for (QWidget *w : std::initializer_list<QWidget *>{Edit4, DateTimePicker1, MaskEdit1, CheckBox1,
                                                       CheckBox2, ComboBox4})
        w->setEnabled(on);
}

QString TForm1::horaeditor() const
{
    // The mask shows free places as "_"; the file keeps them as blanks.
    QString h = MaskEdit1->displayText();
    // Typing only "9" leaves the display "9_:__", which is stored as "9 :  ".
    h.replace(QLatin1Char('_'), QLatin1Char(' '));
    return h.isEmpty() ? kSinHora : h;
}

void TForm1::Button11Click()
{
    // A warning only: the editor still opens.
    if (!tareas().cargada())
        avisonocargado();
    descartarnueva();
    activar(true);
    Edit4->clear();
    MaskEdit1->setText(QString());
    DateTimePicker1->setDate(hoy());
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
    // The task enters the table at "&OK"; until then it is the editor's alone.
    tareaactual = 0;
    nuevaeneditor = true;
}

void TForm1::Button12Click()
{
    if (!tareas().cargada())
        avisonocargado();
    activar(true);
    Edit4->setFocus();
}

void TForm1::Button13Click()
{
    // Nothing selected, or an id that is no task: nothing to write.
    if (!nuevaeneditor && !tareas().contiene(tareaactual))
        return;
    // Refused with the reason; the editor stays open to correct it.
    if (const QString mal = textotareamal(Edit4->text()); !mal.isEmpty()) {
        reportError(mal + QStringLiteral("."));
        return;
    }
    anima(QStringLiteral("Write"));
    // An edit starts from the stored task, so fields the editor does not show are kept; a new task
    // starts empty.
    Taviso t = nuevaeneditor ? Taviso() : *tareas().textos(tareaactual);
    t.tarea = Edit4->text();
    t.fecha = textofecha(DateTimePicker1->date());
    t.hora = horaeditor();
    // "X" for checked, a blank otherwise; marcado reads these back.
    t.avisar = CheckBox1->isChecked() ? QStringLiteral("X") : QStringLiteral(" ");
    t.terminada = CheckBox2->isChecked() ? QStringLiteral("X") : QStringLiteral(" ");
    // An item counts only while the box shows its text (typing drops the choice).
    const int item = ComboBox4->currentIndex();
    // Choosing "Semanal" gives index 2 with matching text, so "S" is stored. Typing "Semanal x"
    // leaves index 2 but the text differs, so the old letter is kept, or "E" for a new task.
    if (item >= 0 && item < 5 && ComboBox4->currentText() == ComboBox4->itemText(item))
        t.periodicidad = QString(QLatin1Char(kPeriodicidades[item]));
    else if (t.periodicidad.isEmpty())
        t.periodicidad = QStringLiteral("E");
    if (nuevaeneditor) {
        nuevaeneditor = false;
        tareaactual = tareas().anadir(t);
    } else {
        tareas().cambiar(tareaactual, t);
    }
    // lista closes the editor and sets tareaactual back to 0.
    lista(hoy());
    anima(QStringLiteral("WriteReturn"));
    marcarfechas();
}

void TForm1::Button25Click()
{
    descartarnueva();
    activar(false);
}

void TForm1::Button17Click()
{
    if (nuevaeneditor) {
        // The task being begun is no task yet: dropping it ends the editing.
        lista(hoy());
        return;
    }
    // The place is taken before removing, and idde(k) is read after lista because lista sets
    // tareaactual to 0.
    const int k = tareas().fila(tareaactual);
    if (k < 0)
        return;
    tareas().quitar(tareaactual);
    lista(hoy());
    // The task that moved into its place is the one a second press deletes.
    tareaactual = tareas().idde(k);
}

void TForm1::borrarvarias(const std::function<bool(const Taviso &)> &seguarda)
{
    // Writing a file from a table that never loaded would replace the file with what the table
    // holds.
    if (!tareas().cargada())
        throw std::runtime_error("Las tareas no se han cargado: no se toca el fichero de tareas.");
    descartarnueva();
    QVector<Taviso> quedan;
    quedan.reserve(tareas().size());
    // Row 0 is skipped, as in cargardatos; a task is kept where seguarda returns true.
    for (const Taviso &t : tareas().filas().mid(1))
        if (seguarda(t))
            quedan.append(t);
    // The new file is complete before it replaces the old one.
    guardarfichero(fichdatos, quedan.constData(), quedan.constData() + quedan.size());
    // Reloading redraws the list, marks the dates and reports dateless tasks, the same as the
    // first load.
    cargardatos();
}

void TForm1::Button19Click()
{
    // Only unfinished tasks are kept.
    borrarvarias([](const Taviso &t) { return !marcado(t.terminada); });
}

void TForm1::Button20Click()
{
    const QDate dia = hoy();
    // A task without a readable date is not known to be past: it stays.
    borrarvarias([dia](const Taviso &t) {
        const QDate d = leerfecha(t.fecha, dia.year());
        // With today at 15/03, a task on 14/03 goes and one on 15/03 stays, since d >= dia.
        return !d.isValid() || d >= dia;
    });
}

void TForm1::Stringgrid2SelectCell(int col, int row)
{
    Q_UNUSED(col);
    // row counts from 1, so a row outside 1 to rowCount() is ignored.
    if (row < 1 || row > Stringgrid2->rowCount())
        return;
    // The line's task, as the table holds it now; a line without one empties the editor.
    const IdTarea id = idlinea(row - 1);
    const Taviso *t = tareas().textos(id);
    tareaactual = t ? id : 0;
    nuevaeneditor = false;
    const Taviso vacia;
    // A line without a task fills the editor from an empty task. An unreadable date leaves the
    // picker on whatever date it showed.
    const Taviso &v = t ? *t : vacia;
    Edit4->setText(v.tarea);
    const QDate d = leerfecha(v.fecha, hoy().year());
    if (d.isValid())
        DateTimePicker1->setDate(d);
    MaskEdit1->setText(v.hora);
    CheckBox1->setChecked(marcado(v.avisar));
    CheckBox2->setChecked(marcado(v.terminada));
    int item = 0;
    // The inverse of kPeriodicidades; any other letter shows item 0.
    switch (letraperiodicidad(v.periodicidad).unicode()) {
    case 'A': item = 4; break;
    case 'D': item = 1; break;
    case 'M': item = 3; break;
    case 'S': item = 2; break;
    default: break;
    }
    ComboBox4->setCurrentIndex(item);
}
