/*
 * Builds the task editor's boxes, lays them out in rows, and moves one task between those boxes
 * and the task table held by the Anfitrion. Data comes in through cargarlinea, which calls
 * cargareditor and then ponerdetalles and ponermensual. It goes back out through escribir, which
 * fills a Tarea, then calls leerdetalleseditor and ponerreglaeditor, and then adds the task or
 * changes it in the table. Four members carry state between calls: tareaactual, nuevaeneditor,
 * ocurrenciaeditor_ and detallesmostrados_; the last keeps what the boxes cannot show, so a write
 * carries it back unchanged. Whether the editor is open depends only on Button13's visibility,
 * which activar sets and reports through editorabierto. With "Solo esta vez" checked, escribir
 * hands the work to soloestavez, which records a Movida and leaves the series' own fields
 * unchanged.
 */
#include "agenda/editortarea.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// Returned by horaeditor when the display text is empty: blanks where the digits go, around the
// colon.
const QString kSinHora = QStringLiteral("  :  ");
// By ComboBox4's item.
const Periodicidad kPeriodicidades[] = {Periodicidad::Eventual, Periodicidad::Diaria, Periodicidad::Semanal,
                                        Periodicidad::Mensual, Periodicidad::Anual};

// The unit a length in minutes reads best in: days or hours when it is a
// whole number of them.
int unidadde(int minutos)
{
    // The result indexes kMinutosUnidad and ComboDuracion's items. For example, 2880 gives 2
    // (days), 120 gives 1 (hours), and 90 gives 0. The `> 0` test keeps 0 in minutes, because 0
    // divides evenly by any unit.
    if (minutos > 0 && minutos % (24 * 60) == 0)
        return 2;
    if (minutos > 0 && minutos % 60 == 0)
        return 1;
    return 0;
}

// Makes a label owned by p with texto and passes it to rotular together with w; the caller places
// the label in a row.
QLabel *etiqueta(QWidget *p, const QString &texto, QWidget *w)
{
    auto *l = new QLabel(texto, p);
    rotular(l, w);
    return l;
}

} // namespace

// The order of these calls matters: crearseries connects to DateTimePicker1, which crearcampos
// makes, and colocar places the widgets both of them create. The enabling loop then needs every
// box to exist.
EditorTarea::EditorTarea(Anfitrion &programa, QWidget *parent) : QWidget(parent), programa_(programa)
{
    crearcampos();
    crearseries();
    Button11 = crear<QPushButton>(this, "Button11", QStringLiteral("&Nueva Tarea"), {});
    Button12 = crear<QPushButton>(this, "Button12", QStringLiteral("&Modificar Tarea"), {});
    Button13 = crear<QPushButton>(this, "Button13", QStringLiteral("&OK"), {});
    Button25 = crear<QPushButton>(this, "Button25", QStringLiteral("&Cancel"), {});
    colocar();
    // The periodicity box stays enabled until the first list (as laid out).
    for (QWidget *w : editables())
        w->setEnabled(w == ComboBox4);
    // With OK and Cancel hidden, editando() reads false, so the editor starts closed.
    Button13->setVisible(false);
    Button25->setVisible(false);
}

void EditorTarea::crearcampos()
{
    QWidget *p = this;
    Edit4 = new QLineEdit(p);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setPlaceholderText(QStringLiteral("Tarea"));
    // The editor's boxes have no labels: each is named for screen readers.
    Edit4->setAccessibleName(QStringLiteral("Tarea"));
    Edit4->setToolTip(QStringLiteral("Texto de la tarea (hasta %1 caracteres)").arg(kMaxTextoTarea));

    // The date starts at the host's today.
    DateTimePicker1 = new QDateEdit(hoy(), p);
    DateTimePicker1->setObjectName(QStringLiteral("DateTimePicker1"));
    DateTimePicker1->setAccessibleName(QStringLiteral("Fecha de la tarea"));
    DateTimePicker1->setCalendarPopup(true);
    DateTimePicker1->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));

    // Two optional digits, ":", two optional digits; "_" marks a free place.
    MaskEdit1 = new QLineEdit(p);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    MaskEdit1->setAccessibleName(QStringLiteral("Hora de la tarea"));
    MaskEdit1->setInputMask(QStringLiteral("00:00;_"));
    MaskEdit1->setMaxLength(5);
    MaskEdit1->setText(QString());
    MaskEdit1->setToolTip(QStringLiteral("Hora (hh:mm)"));

    ComboBox4 = new QComboBox(p);
    ComboBox4->setObjectName(QStringLiteral("ComboBox4"));
    ComboBox4->setEditable(true);
    nombrar(ComboBox4, QStringLiteral("Periodicidad"));
    // NoInsert keeps typed text from ever becoming an item, so the indices stay aligned with
    // kPeriodicidades.
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    ComboBox4->addItems({QStringLiteral("Eventual/Pendiente"), QStringLiteral("Diaria"),
                         QStringLiteral("Semanal"), QStringLiteral("Mensual"), QStringLiteral("Anual")});
    // Index -1 with the first item's text showing means escribir does not treat the box as a
    // choice: a task written before anything is picked keeps its periodicity.
    ComboBox4->setCurrentIndex(-1);
    ComboBox4->setEditText(QStringLiteral("Eventual/Pendiente"));

    CheckBox1 = new QCheckBox(QStringLiteral("Avisar"), p);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("Terminada"), p);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));
}

void EditorTarea::crearseries()
{
    QWidget *p = this;
    auto numero = [p](const char *nombre, int minimo, int maximo, const QString &sufijo, const QString &ayuda) {
        auto *n = new QSpinBox(p);
        n->setObjectName(QLatin1String(nombre));
        n->setRange(minimo, maximo);
        n->setSuffix(sufijo);
        n->setToolTip(ayuda);
        return n;
    };
    SpinAntelacion = numero("SpinAntelacion", 0, kMaxAntelacion, QStringLiteral(" min"),
                            QStringLiteral("Minutos antes de la hora en que suena el aviso"));
    // The minimum is 1, so an interval is never zero.
    SpinIntervalo = numero("SpinIntervalo", 1, kMaxIntervalo, QString(),
                           QStringLiteral("Cada cuántos días, semanas, meses o años se repite"));
    SpinVeces = numero("SpinVeces", 0, kMaxVeces, QString(), QStringLiteral("Cuántas veces se repite en total"));
    // The special text shows at the minimum, so 0 repetitions reads "sin fin".
    SpinVeces->setSpecialValueText(QStringLiteral("sin fin"));
    SpinDuracion = numero("SpinDuracion", 0, kMaxDuracion, QStringLiteral(" min"),
                          QStringLiteral("Cuánto dura cada vez (más de un día: varios días)"));
    CheckHasta = new QCheckBox(QStringLiteral("Hasta"), p);
    CheckHasta->setObjectName(QStringLiteral("CheckHasta"));
    FechaHasta = new QDateEdit(hoy(), p);
    FechaHasta->setObjectName(QStringLiteral("FechaHasta"));
    nombrar(FechaHasta, QStringLiteral("Último día de la serie"));
    FechaHasta->setCalendarPopup(true);
    FechaHasta->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    EditExcepciones = new QLineEdit(p);
    EditExcepciones->setObjectName(QStringLiteral("EditExcepciones"));
    EditExcepciones->setToolTip(QStringLiteral("Días en que no ocurre, separados por comas (dd/mm/aa)"));
    // A length in minutes, hours or days.
    ComboDuracion = new QComboBox(p);
    ComboDuracion->setObjectName(QStringLiteral("ComboDuracion"));
    ComboDuracion->addItems({QStringLiteral("min"), QStringLiteral("horas"), QStringLiteral("días")});
    nombrar(ComboDuracion, QStringLiteral("Unidad de la duración"));
    // This clears the " min" suffix set just above, because ComboDuracion now shows the unit.
    SpinDuracion->setSuffix(QString());
    // Only the ceiling changes, never the number. For example, 90 stays 90 when the unit moves
    // from minutes to hours, unless the new maximum is lower, in which case the spin box clamps
    // it. std::max guards against index -1.
    connect(ComboDuracion, &QComboBox::currentIndexChanged, this, [this](int) {
        SpinDuracion->setMaximum(kMaxDuracion / kMinutosUnidad[std::max(0, ComboDuracion->currentIndex())]);
    });
    // The weekdays of a weekly series, and the day of a monthly one.
    const char *const letras[] = {"L", "M", "X", "J", "V", "S", "D"};
    const char *const nombres[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábados", "domingos"};
    // The boxes run Monday first. Box i stands for the bit diabit(i + 1) in ponerdetalles and
    // leerdetalleseditor.
    for (int i = 0; i < 7; ++i) {
        CheckDias[i] = new QCheckBox(QString::fromLatin1(letras[i]), p);
        CheckDias[i]->setObjectName(QStringLiteral("CheckRepetir%1").arg(i + 1));
        nombrar(CheckDias[i], QStringLiteral("Repetir los ") + QString::fromUtf8(nombres[i]));
    }
    ComboMensual = new QComboBox(p);
    ComboMensual->setObjectName(QStringLiteral("ComboMensual"));
    nombrar(ComboMensual, QStringLiteral("Día del mes en que se repite"));
    // The monthly texts name the date's weekday, so a new date rewrites them and keeps the chosen
    // item.
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { ponermensual(ComboMensual->currentIndex()); });
    CheckSoloEsta = new QCheckBox(QStringLiteral("Solo esta vez"), p);
    CheckSoloEsta->setObjectName(QStringLiteral("CheckSoloEsta"));
    CheckSoloEsta->setToolTip(QStringLiteral("Cambia solo la vez elegida de la serie (su día, su hora o su texto)"));
    // Checking shows the chosen occurrence; unchecking shows the series again.
    connect(CheckSoloEsta, &QCheckBox::toggled, this, [this](bool on) { CheckSoloEstaClick(on); });
    EditLugar = new QLineEdit(p);
    EditLugar->setObjectName(QStringLiteral("EditLugar"));
    MemoNotas = new QPlainTextEdit(p);
    MemoNotas->setObjectName(QStringLiteral("MemoNotas"));
    MemoNotas->setTabChangesFocus(true);
    // The height fits two lines of text plus 12 pixels.
    MemoNotas->setFixedHeight(QFontMetrics(MemoNotas->font()).lineSpacing() * 2 + 12);
    // This fills the monthly box for the starting date. DateTimePicker1 must already exist,
    // because ponermensual reads its weekday.
    ponermensual(0);
}

void EditorTarea::colocar()
{
    QWidget *p = this;
    QLabel *lantelacion = etiqueta(p, QStringLiteral("Avisar antes"), SpinAntelacion);
    QLabel *lintervalo = etiqueta(p, QStringLiteral("Cada"), SpinIntervalo);
    QLabel *lveces = etiqueta(p, QStringLiteral("Veces"), SpinVeces);
    QLabel *lduracion = etiqueta(p, QStringLiteral("Dura"), SpinDuracion);
    QLabel *lexcepciones = etiqueta(p, QStringLiteral("Excepto"), EditExcepciones);
    auto *lrepetir = new QLabel(QStringLiteral("Repetir los:"), p);
    lrepetir->setObjectName(QStringLiteral("LabelRepetir"));
    // The weekday boxes have no label of their own, so the row's label points to the first one.
    lrepetir->setBuddy(CheckDias[0]);
    QLabel *lmensual = etiqueta(p, QStringLiteral("Cada mes"), ComboMensual);
    QLabel *llugar = etiqueta(p, QStringLiteral("Lugar"), EditLugar);
    QLabel *lnotas = etiqueta(p, QStringLiteral("Notas"), MemoNotas);

    // Rows as the page lays them: no margins of its own.
    auto *v = new QVBoxLayout(p);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(6);
    v->addWidget(Edit4);
    v->addLayout(fila({DateTimePicker1, MaskEdit1, ComboBox4, CheckBox1, CheckBox2}));
    v->addLayout(fila({lantelacion, SpinAntelacion, lduracion, SpinDuracion, ComboDuracion, lintervalo, SpinIntervalo}));
    v->addLayout(fila({lrepetir, CheckDias[0], CheckDias[1], CheckDias[2], CheckDias[3], CheckDias[4], CheckDias[5],
                       CheckDias[6], CheckSoloEsta}));
    auto *serie = fila({lveces, SpinVeces, CheckHasta, FechaHasta, lexcepciones, EditExcepciones}, false);
    // Stretch index 5 is EditExcepciones in the list given, so it takes the row's spare width. The
    // next two rows do the same for EditLugar and MemoNotas.
    serie->setStretch(5, 1);
    v->addLayout(serie);
    auto *donde = fila({lmensual, ComboMensual, llugar, EditLugar}, false);
    donde->setStretch(3, 1);
    v->addLayout(donde);
    auto *notas = fila({lnotas, MemoNotas}, false);
    notas->setStretch(1, 1);
    v->addLayout(notas);
    // The report's print button goes at the right of this row: the report puts it there.
    auto *primera = fila({Button11, Button12, Button13, Button25});
    primera->setObjectName(QStringLiteral("FilaImprimir"));
    v->addLayout(primera);
    // A time box as wide as a time.
    MaskEdit1->setFixedWidth(QFontMetrics(MaskEdit1->font()).horizontalAdvance(QStringLiteral("00:00")) + 16);
}

QDate EditorTarea::hoy() const
{
    return programa_.hoy();
}
// Only the flag is cleared; tareaactual keeps whatever value it had.
void EditorTarea::descartarnueva()
{
    // The task "&Nueva Tarea" began and nobody confirmed: it goes.
    nuevaeneditor = false;
}

// CheckSoloEsta and the buttons are not in this list: activar enables CheckSoloEsta itself, and
// the buttons stay enabled throughout.
QVector<QWidget *> EditorTarea::editables() const
{
    QVector<QWidget *> l{Edit4,         DateTimePicker1, MaskEdit1,  CheckBox1, CheckBox2, ComboBox4,
                         SpinAntelacion, SpinIntervalo,  SpinVeces,  SpinDuracion, ComboDuracion, CheckHasta,
                         FechaHasta,     EditExcepciones, ComboMensual, EditLugar, MemoNotas};
    for (QCheckBox *c : CheckDias)
        l << c;
    return l;
}

void EditorTarea::activar(bool on)
{
    // The state is taken before Button13 changes, so editorabierto is emitted only when editing
    // really opens or closes.
    const bool antes = editando();
    Button13->setVisible(on);
    Button25->setVisible(on);
    for (QWidget *w : editables())
        w->setEnabled(on);
    // Only an occurrence of a series can be changed by itself.
    CheckSoloEsta->setEnabled(on && ocurrenciaeditor_.isValid());
    if (!on)
        CheckSoloEsta->setChecked(false);
    if (editando() != antes)
        emit editorabierto(editando());
}

void EditorTarea::ponermensual(int item)
{
    // The choices name the weekday of the date in the editor.
    static const char *const dias[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
    // dayOfWeek runs from 1 (Monday) to 7, so a Wednesday gives "miércoles".
    const QString dia = QString::fromUtf8(dias[DateTimePicker1->date().dayOfWeek() - 1]);
    const QStringList items{QStringLiteral("el día de la fecha"), QStringLiteral("el primer ") + dia,
                            QStringLiteral("el segundo ") + dia, QStringLiteral("el tercer ") + dia,
                            QStringLiteral("el cuarto ") + dia, QStringLiteral("el último ") + dia,
                            QStringLiteral("el último día del mes")};
    // Blocked so that rebuilding or renaming the items emits no index changes.
    const QSignalBlocker quieto(ComboMensual);
    // A count other than seven, for example an eighth "como está" item, leads to a full rebuild
    // with the seven standard texts.
    if (ComboMensual->count() != items.size()) {
        ComboMensual->clear();
        ComboMensual->addItems(items);
    } else {
        for (int i = 0; i < items.size(); ++i)
            ComboMensual->setItemText(i, items[i]);
    }
    // The clamp keeps the index within the seven items, so 7 (kMensualComoEsta) selects item 6.
    ComboMensual->setCurrentIndex(std::clamp(item, 0, int(items.size()) - 1));
}

QString EditorTarea::horaeditor() const
{
    // The mask shows free places as "_"; the file keeps them as blanks.
    QString h = MaskEdit1->displayText();
    // For example, "9_:__" after typing one digit becomes "9 :  ".
    h.replace(QLatin1Char('_'), QLatin1Char(' '));
    return h.isEmpty() ? kSinHora : h;
}

bool EditorTarea::editando() const
{
    // isHidden reflects setVisible itself, so the answer holds even while the window is not on
    // screen.
    return !Button13->isHidden();
}

void EditorTarea::empezarnueva()
{
    descartarnueva();
    // Cleared before activar, so activar leaves CheckSoloEsta disabled.
    ocurrenciaeditor_ = QDate();
    activar(true);
    Edit4->clear();
    MaskEdit1->setText(QString());
    DateTimePicker1->setDate(hoy());
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
    // A new task starts as a one-off one: nothing of the task shown before stays.
    ComboBox4->setCurrentIndex(0);
    // An empty Detalles also becomes detallesmostrados_, so nothing hidden from the previous task
    // is written with the new one.
    ponerdetalles({});
    // The task enters the table at "&OK"; until then it is the editor's alone.
    tareaactual = 0;
    nuevaeneditor = true;
}

bool EditorTarea::escribir(IdTarea &nueva)
{
    // The caller sees 0 unless this call adds a task.
    nueva = 0;
    // Nothing selected, or an id that is no task: nothing to write.
    if (!nuevaeneditor && !programa_.tareas().contiene(tareaactual))
        return false;
    // Refused with the reason; the editor stays open to correct it.
    if (const QString mal = textotareamal(Edit4->text()); !mal.isEmpty()) {
        programa_.avisar(mal + QStringLiteral("."));
        return false;
    }
    emit animar(QStringLiteral("Write"));
    // An existing task is copied, so fields the editor does not touch keep their values.
    Tarea t = nuevaeneditor ? Tarea() : *programa_.tareas().tarea(tareaactual);
    t.texto = Edit4->text();
    t.fecha = DateTimePicker1->date();
    t.hora = leerhoratarea(horaeditor());
    t.avisar = CheckBox1->isChecked();
    t.terminada = CheckBox2->isChecked();
    // An item counts only while the box shows its text (typing drops the
    // choice, and the task keeps its periodicity; a new one is Eventual).
    const int item = ComboBox4->currentIndex();
    // For example, index 2 with the text "Semanal" sets Semanal, but after typing "Sem" the text
    // no longer matches the item, so the periodicity does not change.
    if (item >= 0 && item < 5 && ComboBox4->currentText() == ComboBox4->itemText(item))
        t.periodicidad = kPeriodicidades[item];
    // One occurrence of a series changed by itself: the series stays.
    if (!nuevaeneditor && CheckSoloEsta->isChecked() && soloestavez(tareaactual))
        return true;
    // leerdetalleseditor has already said why it failed.
    if (!leerdetalleseditor(t.detalles))
        return false;
    if (!ponerreglaeditor(t)) {
        programa_.avisar(QStringLiteral("La regla de repetición no cabe en la fecha de la tarea."));
        return false;
    }
    // The flag is cleared and tareaactual takes the new id, so the next write changes this task
    // instead of adding it again.
    if (nuevaeneditor) {
        nuevaeneditor = false;
        nueva = tareaactual = programa_.tareas().anadir(t);
    } else {
        programa_.tareas().cambiar(tareaactual, t);
    }
    return true;
}

void EditorTarea::cargarlinea(IdTarea id, const QDate &ocurrencia)
{
    // The line's task, as the table holds it now; a line without one empties the editor.
    const Tarea *t = programa_.tareas().tarea(id);
    tareaactual = t ? id : 0;
    // Loading a line drops any new task not yet confirmed.
    nuevaeneditor = false;
    // A line of one day of a series: that occurrence can be changed by itself.
    ocurrenciaeditor_ = t && t->repite() ? ocurrencia : QDate();
    {
        // Blocked so that unchecking does not call CheckSoloEstaClick on the previous task before
        // the new one loads.
        const QSignalBlocker quieto(CheckSoloEsta);
        CheckSoloEsta->setChecked(false);
    }
    // The box is enabled only while the editor is open (Button13 shown) and the line is one
    // occurrence of a series.
    CheckSoloEsta->setEnabled(Button13->isVisible() && ocurrenciaeditor_.isValid());
    cargareditor(t);
}

void EditorTarea::cargareditor(const Tarea *t)
{
    const Tarea vacia;
    // With no task, a default Tarea empties the boxes.
    const Tarea &v = t ? *t : vacia;
    Edit4->setText(v.texto);
    // An invalid date leaves the picker where it was.
    if (v.fecha.isValid())
        DateTimePicker1->setDate(v.fecha);
    MaskEdit1->setText(v.hora.isValid() ? v.hora.toString(QStringLiteral("HH:mm")) : QString());
    CheckBox1->setChecked(v.avisar);
    CheckBox2->setChecked(v.terminada);
    int item = 0;
    // If nothing matches, the item stays 0 (Eventual); setting the index below also replaces any
    // typed text.
    for (int i = 0; i < 5; ++i)
        if (kPeriodicidades[i] == v.periodicidad)
            item = i;
    ComboBox4->setCurrentIndex(item);
    ponerdetalles(v.detalles);
    // The weekday boxes are a weekly series' (a monthly one's weekday is in its box).
    if (v.periodicidad != Periodicidad::Semanal)
        for (QCheckBox *c : CheckDias)
            c->setChecked(false);
}

void EditorTarea::CheckSoloEstaClick(bool solo)
{
    const Tarea *t = programa_.tareas().tarea(tareaactual);
    if (!t)
        return;
    // Unchecking, or having no occurrence, brings back the whole series.
    if (!solo || !ocurrenciaeditor_.isValid()) {
        cargareditor(t);
        return;
    }
    // The occurrence as it is now (moved already, maybe).
    const Taviso &x = *programa_.tareas().textos(tareaactual);
    // Only the text, date and time are replaced; the detail boxes keep the series' values.
    Edit4->setText(textoocurrencia(x, ocurrenciaeditor_));
    DateTimePicker1->setDate(ocurrenciaeditor_);
    const QTime h = leerhoratarea(horaocurrencia(x, ocurrenciaeditor_));
    MaskEdit1->setText(h.isValid() ? h.toString(QStringLiteral("HH:mm")) : QString());
}

void EditorTarea::ponerdetalles(const Detalles &d)
{
    // A negative lead shows as 0; leerdetalleseditor restores it from detallesmostrados_ while the
    // box stays at 0.
    SpinAntelacion->setValue(std::max(0, d.antelacion));
    SpinIntervalo->setValue(d.intervalo);
    SpinVeces->setValue(d.veces);
    // For example, a duration of 1440 gives unit 2, so the box shows 1 with a ceiling of
    // kMaxDuracion / 1440.
    const int unidad = unidadde(d.duracion);
    ComboDuracion->setCurrentIndex(unidad);
    // Set again here because ComboDuracion's slot runs only when the index actually changes. The
    // ceiling must come before the value so the old maximum does not clamp it.
    SpinDuracion->setMaximum(kMaxDuracion / kMinutosUnidad[unidad]);
    SpinDuracion->setValue(d.duracion / kMinutosUnidad[unidad]);
    CheckHasta->setChecked(d.hasta.isValid());
    // With no end date, the picker shows today.
    FechaHasta->setDate(d.hasta.isValid() ? d.hasta : hoy());
    QStringList x;
    for (const QDate &f : d.excepciones)
        x << textofecha(f);
    EditExcepciones->setText(x.join(QStringLiteral(", ")));
    for (int i = 0; i < 7; ++i)
        CheckDias[i]->setChecked(d.dias & diabit(i + 1));
    // The monthly choices the box offers; another rule stays as it is (its last item).
    const int wd = DateTimePicker1->date().dayOfWeek();
    int mensual = 0;
    if (d.diames == -1)
        mensual = 6;
    else if (d.posicion != 0 && (d.dias == 0 || d.dias == diabit(wd)) && (d.posicion == -1 || d.posicion <= 4))
        mensual = d.posicion == -1 ? 5 : d.posicion;
    else if (d.posicion != 0 || d.diames != 0)
        mensual = kMensualComoEsta;
    // An item outside the seven is first shown as item 6, then replaced below by the added eighth
    // item.
    ponermensual(std::min(mensual, 6));
    if (mensual == kMensualComoEsta) {
        // A sample monthly Taviso carrying only the rule and the date is turned into words, and
        // the text before the first ", " is dropped.
        Taviso muestra;
        muestra.periodicidad = QStringLiteral("M");
        muestra.detalles.posicion = d.posicion;
        muestra.detalles.dias = d.dias;
        muestra.detalles.diames = d.diames;
        muestra.fecha = textofecha(DateTimePicker1->date());
        ComboMensual->addItem(QStringLiteral("como está: ")
                              + repeticionenpalabras(muestra, hoy().year()).section(QStringLiteral(", "), 1));
        ComboMensual->setCurrentIndex(kMensualComoEsta);
    }
    EditLugar->setText(d.lugar);
    MemoNotas->setPlainText(d.notas);
    // Remembered so the write can carry back what the boxes cannot show, and so ponerreglaeditor
    // can keep a "como está" rule.
    detallesmostrados_ = d;
}

bool EditorTarea::leerdetalleseditor(Detalles &d)
{
    // An alarm after the start (from elsewhere) is kept while the box says 0.
    d.antelacion = SpinAntelacion->value() == 0 && detallesmostrados_.antelacion < 0 ? detallesmostrados_.antelacion
                                                                                   : SpinAntelacion->value();
    d.intervalo = SpinIntervalo->value();
    d.veces = SpinVeces->value();
    // For example, 3 in hours gives 180 minutes; the product is capped at kMaxDuracion, and
    // std::max guards against index -1.
    d.duracion = std::min(kMaxDuracion, SpinDuracion->value() * kMinutosUnidad[std::max(0, ComboDuracion->currentIndex())]);
    d.hasta = CheckHasta->isChecked() ? FechaHasta->date() : QDate();
    d.excepciones.clear();
    // Commas, semicolons and whitespace all separate dates, so "01/02/24; 15/03/24" gives two
    // dates.
    static const QRegularExpression separador(QStringLiteral("[,;\\s]+"));
    for (const QString &x : EditExcepciones->text().split(separador, Qt::SkipEmptyParts)) {
        const QDate f = leerfecha(x, hoy().year());
        // The first entry that is not a date stops the read with a message, and the task is not
        // written.
        if (!f.isValid()) {
            programa_.avisar(QStringLiteral("«%1» no es una fecha (dd/mm/aa): las excepciones son días.").arg(x));
            return false;
        }
        d.excepciones << f;
    }
    d.lugar = EditLugar->text();
    d.notas = MemoNotas->toPlainText();
    // What the boxes cannot show stays as it came.
    d.movidas = detallesmostrados_.movidas;
    d.uid = detallesmostrados_.uid;
    d.evento = detallesmostrados_.evento;
    d.aproximada = detallesmostrados_.aproximada;
    // The days come from the boxes, and the monthly position is zeroed here; ponerreglaeditor sets
    // the rule afterwards.
    d.dias = 0;
    for (int i = 0; i < 7; ++i)
        if (CheckDias[i]->isChecked())
            d.dias |= diabit(i + 1);
    d.posicion = 0;
    d.diames = 0;
    d = acotar(d);
    return true;
}

bool EditorTarea::ponerreglaeditor(Tarea &t)
{
    // For a weekly task, the checked days are taken out of the field and passed to repetirsemanal;
    // with no day checked, no weekday rule is set and the result is true.
    if (t.periodicidad == Periodicidad::Semanal) {
        const int dias = t.detalles.dias;
        t.detalles.dias = 0;
        return dias == 0 || repetirsemanal(t, dias);
    }
    const int mensual = ComboMensual->currentIndex();
    // Any other periodicity, or the item "el día de la fecha", keeps no weekday bits.
    if (t.periodicidad != Periodicidad::Mensual || mensual <= 0) {
        t.detalles.dias = 0;
        return true;
    }
    // A rule the box cannot offer is written back exactly as it was loaded.
    if (mensual == kMensualComoEsta) {
        t.detalles.dias = detallesmostrados_.dias;
        t.detalles.posicion = detallesmostrados_.posicion;
        t.detalles.diames = detallesmostrados_.diames;
        return true;
    }
    if (mensual == 6)
        return repetirmensualdia(t, -1);
    // Items 1 to 4 are the position itself and item 5 is the last (-1), always on the weekday of
    // the task's date.
    return repetirmensualsemana(t, mensual == 5 ? -1 : mensual, t.fecha.dayOfWeek());
}

bool EditorTarea::soloestavez(IdTarea id)
{
    TablaTareas &tareas = programa_.tareas();
    const Tarea *serie = tareas.tarea(id);
    const Taviso *x = tareas.textos(id);
    // Fails for an unknown id, a task that does not repeat, or a line that is not an occurrence.
    if (!serie || !x || !serie->repite() || !ocurrenciaeditor_.isValid())
        return false;
    // The day of the rule this occurrence stands for.
    const Movida *ya = movidaen(*x, ocurrenciaeditor_);
    Movida m;
    // Taken from an existing Movida, so the rule day does not drift when an occurrence is moved
    // more than once. For example, an occurrence on the 10th moved to the 12th and edited again
    // there still has the 10th as its original.
    m.original = ya ? ya->original : ocurrenciaeditor_;
    m.fecha = DateTimePicker1->date();
    const QTime h = leerhoratarea(horaeditor());
    // Only what differs from the series is recorded; an equal time or text is left unset.
    if (h != serie->hora)
        m.hora = h;
    if (Edit4->text() != serie->texto)
        m.tarea = Edit4->text();
    Tarea t = *serie;
    // Any earlier change for the same rule day is removed, so each original has at most one
    // Movida.
    t.detalles.movidas.removeIf([&m](const Movida &o) { return o.original == m.original; });
    // Back on its own day as the series has it: no longer moved.
    if (m.fecha != m.original || m.hora.isValid() || !m.tarea.isEmpty())
        t.detalles.movidas.append(m);
    t.detalles = acotar(t.detalles);
    tareas.cambiar(id, t);
    return true;
}
