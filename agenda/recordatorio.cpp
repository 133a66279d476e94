#include "agenda/recordatorio.h"
#include "agenda/tarearapida.h"

#include "agenda/ical/icalendario.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/estadosync.h"
#include "agenda/sync/tareaslocales.h"
#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "base/guardar.h"
#include "base/motivos.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QThread>

#include <memory>
#include <QTimer>
#include <QTableWidget>
#include <QVBoxLayout>

#include <QThread>

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QString kSinHora = QStringLiteral("  :  ");
// By ComboBox4's item.
const Periodicidad kPeriodicidades[] = {Periodicidad::Eventual, Periodicidad::Diaria, Periodicidad::Semanal,
                                        Periodicidad::Mensual, Periodicidad::Anual};

void celda(QTableWidget *grid, int fila, int col, const QString &texto)
{
    if (QTableWidgetItem *it = grid->item(fila, col))
        it->setText(texto);
    else
        grid->setItem(fila, col, new QTableWidgetItem(texto));
}

} // namespace

PaginaRecordatorio::PaginaRecordatorio(Anfitrion &programa, QWidget *parent)
    : QWidget(parent), programa_(programa)
{
    setObjectName(QStringLiteral("TabRecordatorio"));
    QWidget *p = this;

    // The task grid; its first column follows the page width (see the window's resize).
    Stringgrid2 = new QTableWidget(1, kColumnasGrid, p);
    Stringgrid2->setObjectName(QStringLiteral("Stringgrid2"));
    Stringgrid2->setAccessibleName(QStringLiteral("Tareas"));
    Stringgrid2->verticalHeader()->setVisible(false);
    Stringgrid2->setSelectionBehavior(QAbstractItemView::SelectRows);
    Stringgrid2->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {32, 340, 54, 45, 42};
    for (int c = 0; c < 5; ++c)
        Stringgrid2->setColumnWidth(c, widths[c]);
    Stringgrid2->setColumnHidden(5, true);
    Stringgrid2->setColumnHidden(6, true);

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
    lineas->setFixedWidth(6);
    // The line handles are for dragging and resizing; their numbers would repeat column 0.
    lineas->setStyleSheet(QStringLiteral("QHeaderView { color: transparent; }"));
    // Widths as laid out, but a date and a time are never cut on a wider face.
    const QFontMetrics fm(Stringgrid2->font());
    Stringgrid2->setColumnWidth(2, std::max(54, fm.horizontalAdvance(QStringLiteral("00/00/00")) + 14));
    Stringgrid2->setColumnWidth(3, std::max(45, fm.horizontalAdvance(QStringLiteral("00:00")) + 14));
    // Done and recurring state in words, after the file's columns.
    Stringgrid2->setHorizontalHeaderItem(kColumnaHecha, new QTableWidgetItem(QStringLiteral("Hecha")));
    Stringgrid2->setHorizontalHeaderItem(kColumnaRepite, new QTableWidgetItem(QStringLiteral("Repite")));
    Stringgrid2->setColumnWidth(kColumnaHecha, fm.horizontalAdvance(QStringLiteral("✓ 00/00/00")) + 14);
    Stringgrid2->setColumnWidth(kColumnaRepite, fm.horizontalAdvance(QStringLiteral("Cada semana")) + 14);
    Stringgrid2->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    Stringgrid2->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(Stringgrid2, &QTableWidget::currentCellChanged, this, [this](int fila, int col) {
        if (fila >= 0 && !dibujandolista_)
            Stringgrid2SelectCell(col, fila + 1);
    });
    connect(Stringgrid2, &QTableWidget::cellClicked, this, [this](int fila, int col) {
        if (!dibujandolista_)
            Stringgrid2SelectCell(col, fila + 1);
    });
    // Clicking a header does nothing.

    Label11 = new QLabel(p);
    Label11->setObjectName(QStringLiteral("Label11"));
    // The list's title changes with the list: on two lines when it must.
    envolver(Label11, 2);
    QFont negrita = Label11->font();
    negrita.setBold(true);
    Label11->setFont(negrita);
    Button45 = crear<QPushButton>(p, "Button45", QStringLiteral("&Busca Tarea"), {});

    Edit4 = new QLineEdit(p);
    Edit4->setObjectName(QStringLiteral("Edit4"));
    Edit4->setPlaceholderText(QStringLiteral("Tarea"));
    // The editor's boxes have no labels: each is named for screen readers.
    Edit4->setAccessibleName(QStringLiteral("Tarea"));
    Edit4->setToolTip(QStringLiteral("Texto de la tarea (hasta %1 caracteres)").arg(kMaxTextoTarea));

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
    ComboBox4->setInsertPolicy(QComboBox::NoInsert);
    ComboBox4->addItems({QStringLiteral("Eventual/Pendiente"), QStringLiteral("Diaria"),
                         QStringLiteral("Semanal"), QStringLiteral("Mensual"), QStringLiteral("Anual")});
    ComboBox4->setCurrentIndex(-1);
    ComboBox4->setEditText(QStringLiteral("Eventual/Pendiente"));

    CheckBox1 = new QCheckBox(QStringLiteral("Avisar"), p);
    CheckBox1->setObjectName(QStringLiteral("CheckBox1"));
    CheckBox2 = new QCheckBox(QStringLiteral("Terminada"), p);
    CheckBox2->setObjectName(QStringLiteral("CheckBox2"));

    auto numero = [p](const char *nombre, int minimo, int maximo, const QString &sufijo, const QString &ayuda) {
        auto *n = new QSpinBox(p);
        n->setObjectName(QLatin1String(nombre));
        n->setRange(minimo, maximo);
        n->setSuffix(sufijo);
        n->setToolTip(ayuda);
        return n;
    };
    auto etiqueta = [p](const QString &texto, QWidget *w) {
        auto *l = new QLabel(texto, p);
        rotular(l, w);
        return l;
    };
    SpinAntelacion = numero("SpinAntelacion", 0, kMaxAntelacion, QStringLiteral(" min"),
                            QStringLiteral("Minutos antes de la hora en que suena el aviso"));
    SpinIntervalo = numero("SpinIntervalo", 1, kMaxIntervalo, QString(),
                           QStringLiteral("Cada cuántos días, semanas, meses o años se repite"));
    SpinVeces = numero("SpinVeces", 0, kMaxVeces, QString(), QStringLiteral("Cuántas veces se repite en total"));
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
    QLabel *lantelacion = etiqueta(QStringLiteral("Avisar antes"), SpinAntelacion);
    QLabel *lintervalo = etiqueta(QStringLiteral("Cada"), SpinIntervalo);
    QLabel *lveces = etiqueta(QStringLiteral("Veces"), SpinVeces);
    QLabel *lduracion = etiqueta(QStringLiteral("Dura"), SpinDuracion);
    QLabel *lexcepciones = etiqueta(QStringLiteral("Excepto"), EditExcepciones);
    // A length in minutes, hours or days.
    ComboDuracion = new QComboBox(p);
    ComboDuracion->setObjectName(QStringLiteral("ComboDuracion"));
    ComboDuracion->addItems({QStringLiteral("min"), QStringLiteral("horas"), QStringLiteral("días")});
    nombrar(ComboDuracion, QStringLiteral("Unidad de la duración"));
    SpinDuracion->setSuffix(QString());
    connect(ComboDuracion, &QComboBox::currentIndexChanged, this, [this](int) {
        SpinDuracion->setMaximum(kMaxDuracion / kMinutosUnidad[std::max(0, ComboDuracion->currentIndex())]);
    });
    // The weekdays of a weekly series, and the day of a monthly one.
    auto *lrepetir = new QLabel(QStringLiteral("Repetir los:"), p);
    lrepetir->setObjectName(QStringLiteral("LabelRepetir"));
    const char *const letras[] = {"L", "M", "X", "J", "V", "S", "D"};
    const char *const nombres[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábados", "domingos"};
    for (int i = 0; i < 7; ++i) {
        CheckDias[i] = new QCheckBox(QString::fromLatin1(letras[i]), p);
        CheckDias[i]->setObjectName(QStringLiteral("CheckRepetir%1").arg(i + 1));
        nombrar(CheckDias[i], QStringLiteral("Repetir los ") + QString::fromUtf8(nombres[i]));
    }
    lrepetir->setBuddy(CheckDias[0]);
    ComboMensual = new QComboBox(p);
    ComboMensual->setObjectName(QStringLiteral("ComboMensual"));
    nombrar(ComboMensual, QStringLiteral("Día del mes en que se repite"));
    auto *lmensual = etiqueta(QStringLiteral("Cada mes"), ComboMensual);
    connect(DateTimePicker1, &QDateEdit::dateChanged, this, [this] { ponermensual(ComboMensual->currentIndex()); });
    CheckSoloEsta = new QCheckBox(QStringLiteral("Solo esta vez"), p);
    CheckSoloEsta->setObjectName(QStringLiteral("CheckSoloEsta"));
    CheckSoloEsta->setToolTip(QStringLiteral("Cambia solo la vez elegida de la serie (su día, su hora o su texto)"));
    connect(CheckSoloEsta, &QCheckBox::toggled, this, [this](bool on) { CheckSoloEstaClick(on); });
    EditLugar = new QLineEdit(p);
    EditLugar->setObjectName(QStringLiteral("EditLugar"));
    QLabel *llugar = etiqueta(QStringLiteral("Lugar"), EditLugar);
    MemoNotas = new QPlainTextEdit(p);
    MemoNotas->setObjectName(QStringLiteral("MemoNotas"));
    MemoNotas->setTabChangesFocus(true);
    MemoNotas->setFixedHeight(QFontMetrics(MemoNotas->font()).lineSpacing() * 2 + 12);
    QLabel *lnotas = etiqueta(QStringLiteral("Notas"), MemoNotas);
    ponermensual(0);

    Button11 = crear<QPushButton>(p, "Button11", QStringLiteral("&Nueva Tarea"), {});
    Button12 = crear<QPushButton>(p, "Button12", QStringLiteral("&Modificar Tarea"), {});
    Button13 = crear<QPushButton>(p, "Button13", QStringLiteral("&OK"), {});
    Button25 = crear<QPushButton>(p, "Button25", QStringLiteral("&Cancel"), {});
    Button17 = crear<QPushButton>(p, "Button17", QStringLiteral("&Borrar "), {});
    Button19 = crear<QPushButton>(p, "Button19", QStringLiteral("&Eliminar las Terminadas"), {});
    Button20 = crear<QPushButton>(p, "Button20", QStringLiteral("E&liminar tareas ya pasadas"), {});
    BtnDeshacer = crear<QPushButton>(p, "BtnDeshacer", QStringLiteral("&Deshacer"), {},
                                     QStringLiteral("Devuelve las tareas del último borrado"));
    BtnExportar = crear<QPushButton>(p, "BtnExportar", QStringLiteral("Exportar calendario…"), {},
                                     QStringLiteral("Guarda las tareas como calendario (.ics) para otros programas"));
    BtnImportar = crear<QPushButton>(p, "BtnImportar", QStringLiteral("Importar calendario…"), {},
                                     QStringLiteral("Añade como tareas los eventos de un calendario (.ics)"));

    // The grid takes the height the editor leaves. The report's print button
    // goes at the right of the first row of buttons ("FilaImprimir"): the
    // report puts it there.
    auto *v = new QVBoxLayout(p);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(6);
    v->addWidget(Stringgrid2, 1);
    auto *titulo = fila({Label11, Button45}, false);
    titulo->setStretch(0, 1);
    v->addLayout(titulo);
    LineaRapida = new LineaTareaRapida(programa_, p);
    v->addWidget(LineaRapida);
    v->addWidget(Edit4);
    v->addLayout(fila({DateTimePicker1, MaskEdit1, ComboBox4, CheckBox1, CheckBox2}));
    v->addLayout(fila({lantelacion, SpinAntelacion, lduracion, SpinDuracion, ComboDuracion, lintervalo, SpinIntervalo}));
    v->addLayout(fila({lrepetir, CheckDias[0], CheckDias[1], CheckDias[2], CheckDias[3], CheckDias[4], CheckDias[5],
                       CheckDias[6], CheckSoloEsta}));
    auto *serie = fila({lveces, SpinVeces, CheckHasta, FechaHasta, lexcepciones, EditExcepciones}, false);
    serie->setStretch(5, 1);
    v->addLayout(serie);
    auto *donde = fila({lmensual, ComboMensual, llugar, EditLugar}, false);
    donde->setStretch(3, 1);
    v->addLayout(donde);
    auto *notas = fila({lnotas, MemoNotas}, false);
    notas->setStretch(1, 1);
    v->addLayout(notas);
    auto *primera = fila({Button11, Button12, Button13, Button25});
    primera->setObjectName(QStringLiteral("FilaImprimir"));
    v->addLayout(primera);
    v->addLayout(fila({Button17, Button19, Button20, BtnDeshacer}));
    v->addLayout(fila({BtnExportar, BtnImportar}));
    // A time box as wide as a time.
    MaskEdit1->setFixedWidth(QFontMetrics(MaskEdit1->font()).horizontalAdvance(QStringLiteral("00:00")) + 16);

    // The periodicity box stays enabled until the first list (as laid out).
    for (QWidget *w : editables())
        w->setEnabled(w == ComboBox4);
    Button13->setVisible(false);
    Button25->setVisible(false);

    const struct { QPushButton *b; void (PaginaRecordatorio::*h)(); } handlers[] = {
        {Button11, &PaginaRecordatorio::Button11Click}, {Button12, &PaginaRecordatorio::Button12Click},
        {Button13, &PaginaRecordatorio::Button13Click}, {Button25, &PaginaRecordatorio::Button25Click},
        {Button17, &PaginaRecordatorio::Button17Click}, {Button19, &PaginaRecordatorio::Button19Click},
        {Button20, &PaginaRecordatorio::Button20Click}, {Button45, &PaginaRecordatorio::Button45Click},
        {BtnExportar, &PaginaRecordatorio::BtnExportarClick},
        {BtnImportar, &PaginaRecordatorio::BtnImportarClick},
        {BtnDeshacer, &PaginaRecordatorio::BtnDeshacerClick},
    };
    for (const auto &h : handlers) {
        auto f = h.h;
        connect(h.b, &QPushButton::clicked, this, [this, f] { (this->*f)(); });
    }

    // "Deshacer" while there is something to bring back.
    const auto papelera = [this] { BtnDeshacer->setEnabled(!programa_.tareas().papelera().tareas.isEmpty()); };
    connect(&programa_.tareas(), &TablaTareas::papeleracambiada, this, papelera);
    connect(&programa_.tareas(), &TablaTareas::recargada, this, papelera);
    papelera();

    confirmar = [this](const QString &pregunta) {
        QMessageBox caja(QMessageBox::Question, QStringLiteral("Borrar tareas"), pregunta,
                         QMessageBox::Yes | QMessageBox::No, this);
        caja.setObjectName(QStringLiteral("PreguntaBorrar"));
        caja.button(QMessageBox::Yes)->setText(QStringLiteral("&Borrar"));
        caja.button(QMessageBox::No)->setText(QStringLiteral("&No borrar"));
        caja.setDefaultButton(QMessageBox::No);
        return caja.exec() == QMessageBox::Yes;
    };

    pedirbusqueda = [this](QString &texto) {
        QInputDialog caja(this);
        caja.setObjectName(QStringLiteral("PreguntaBusqueda"));
        caja.setWindowTitle(QStringLiteral("Que Desea Buscar?"));
        caja.setLabelText(QStringLiteral("Texto a buscar:"));
        caja.setTextEchoMode(QLineEdit::Normal);
        // The dialog keeps to its layout's size: its box makes it wide enough
        // for the title.
        if (auto *e = caja.findChild<QLineEdit *>()) {
            const QMargins m = caja.layout() ? caja.layout()->contentsMargins() : QMargins();
            e->setMinimumWidth(anchotitulo(caja.windowTitle(), caja.font()) - m.left() - m.right());
        }
        if (caja.exec() != QDialog::Accepted)
            return false;
        texto = caja.textValue();
        return true;
    };
    pedirficheroics = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exportar calendario"),
                                            QDir::homePath() + QStringLiteral("/brunavelo.ics"),
                                            QStringLiteral("Calendario (*.ics)"));
    };
    pedirficheroimportar = [this] {
        return QFileDialog::getOpenFileName(this, QStringLiteral("Importar calendario"), QDir::homePath(),
                                            QStringLiteral("Calendario (*.ics *.ical *.ifb)"));
    };

    // The grid is a view of the table: whoever changes it (the editor, an
    // alarm window, a task from outside, a sync), the list follows. Many
    // changes in a row draw once, after them.
    connect(&programa_.tareas(), &TablaTareas::cambiada, this, [this] {
        if (redibujar_)
            return;
        redibujar_ = true;
        QTimer::singleShot(0, this, [this] {
            if (redibujar_)
                dibujarlista(fechalista_.isValid() ? fechalista_ : hoy());
        });
    });
}

void PaginaRecordatorio::tarearapida()
{
    if (!dialogorapida_)
        dialogorapida_ = new DialogoTareaRapida(programa_, window());
    dialogorapida_->abrir();
}

// ---------------------------------------------------------------- lists

void PaginaRecordatorio::marcarrechazo(int fila)
{
    QTableWidgetItem *it = Stringgrid2->item(fila, 1);
    const Taviso *t = programa_.tareas().textos(idlinea(fila));
    if (!it || !t)
        return;
    const auto r = rechazos_.constFind(t->tarea);
    it->setToolTip(r == rechazos_.cend() ? QString()
                                         : QStringLiteral("No aceptada por el servidor de calendario: «%1»").arg(*r));
}

void PaginaRecordatorio::leerrechazos()
{
    const QString path = ficheroestadosync(programa_.dirprograma());
    auto leidos = std::make_shared<QHash<QString, QString>>();
    // Its object outlives the page if need be: a thread still running is never destroyed.
    QThread *hilo = QThread::create([path, leidos] { *leidos = rechazosdesync(path); });
    hilo->setObjectName(QStringLiteral("rechazos"));
    connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
    connect(hilo, &QThread::finished, this, [this, leidos, turno = ++leyendorechazos_] {
        if (turno != leyendorechazos_)
            return;
        rechazos_ = std::move(*leidos);
        for (int f = 0; f < Stringgrid2->rowCount(); ++f)
            marcarrechazo(f);
        emit rechazosleidos();
    });
    hilo->start();
}

QDate PaginaRecordatorio::hoy() const
{
    return programa_.hoy();
}

void PaginaRecordatorio::ponerlinea(IdTarea id, int n, const QDate &dia, const QDate &diahecha)
{
    QStringList celdas = programa_.tareas().celdas(id, dia);
    if (celdas.isEmpty())
        return;
    // A line of a day's occurrence: whether that occurrence was done.
    if (diahecha.isValid())
        celdas[kColumnaHecha] = programa_.tareas().celdahecha(id, diahecha);
    // The state columns are mostly empty: an empty one gets no item (a
    // large list draws faster).
    for (int c = 0; c < kColumnasGrid; ++c)
        if (c < kColumnaHecha || !celdas[c].isEmpty() || Stringgrid2->item(n - 1, c))
            celda(Stringgrid2, n - 1, c, celdas[c]);
    // The recurrence whole, where the column is too narrow for it; and what
    // an event shown approximately holds that the agenda does not show.
    if (QTableWidgetItem *it = Stringgrid2->item(n - 1, kColumnaRepite)) {
        QString ayuda = celdas[kColumnaRepite];
        if (const Taviso *t = programa_.tareas().textos(id); t && t->detalles.aproximada)
            ayuda += QStringLiteral("\n≈ Se muestra aproximada: el evento de origen tiene lo que la agenda no "
                                    "muestra (zona horaria, varios avisos…); se guarda entero.");
        it->setToolTip(ayuda);
    }
    // The line carries its task's id: selecting it loads that task; and the
    // day it is listed on.
    Stringgrid2->item(n - 1, 0)->setData(Qt::UserRole, id);
    Stringgrid2->item(n - 1, 0)->setData(Qt::UserRole + 1, dia);
    Stringgrid2->item(n - 1, 0)->setData(Qt::UserRole + 2, diahecha);
    marcarrechazo(n - 1);
}

QVector<QDate> PaginaRecordatorio::diaslistados() const
{
    QVector<QDate> dias;
    for (int r = 0; r < Stringgrid2->rowCount(); ++r) {
        const QTableWidgetItem *it = Stringgrid2->item(r, 0);
        dias.append(it ? it->data(Qt::UserRole + 1).toDate() : QDate());
    }
    return dias;
}

IdTarea PaginaRecordatorio::idlinea(int fila) const
{
    const QTableWidgetItem *it = Stringgrid2->item(fila, 0);
    return it ? it->data(Qt::UserRole).value<IdTarea>() : 0;
}

QVector<IdTarea> PaginaRecordatorio::listadas() const
{
    QVector<IdTarea> ids;
    for (int r = 0; r < Stringgrid2->rowCount(); ++r)
        ids.append(idlinea(r));
    return ids;
}

int PaginaRecordatorio::dibujarlista(const QDate &d)
{
    redibujar_ = false;
    fechalista_ = d;
    const QString titulo = titulolista(filtro, d);
    Label11->setText(titulo);

    const TablaTareas &tareas = programa_.tareas();
    // A list of days shows each occurrence on its own date.
    const QVector<QPair<IdTarea, QDate>> ids = tareas.listadias(filtro, d);

    const bool dibujando = dibujandolista_;
    dibujandolista_ = true;
    Stringgrid2->setUpdatesEnabled(false);
    Stringgrid2->clearContents();
    Stringgrid2->setRowCount(std::max<qsizetype>(1, ids.size()));
    QStringList memo;
    memo.reserve(ids.size());
    for (int n = 1; n <= ids.size(); ++n) {
        ponerlinea(ids[n - 1].first, n, filtro == Lista::Semana ? ids[n - 1].second : QDate(), ids[n - 1].second);
        // An occurrence already finished stays in the day's list, ticked as in the grid.
        const QDate dia = ids[n - 1].second;
        const bool hecha = dia.isValid() && tareas.hecha(ids[n - 1].first, dia);
        memo.append((hecha ? QStringLiteral("✓ ") : QString()) + tareas.linea(ids[n - 1].first, filtro, dia));
    }
    for (int r = 0; r < Stringgrid2->rowCount(); ++r)
        Stringgrid2->setRowHeight(r, 20);
    ajustarcolumnas();
    Stringgrid2->setCurrentCell(-1, -1);
    Stringgrid2->setUpdatesEnabled(true);
    dibujandolista_ = dibujando;
    emit listadibujada(titulo, memo);
    return int(ids.size());
}

void PaginaRecordatorio::ajustarcolumnas()
{
    // The state columns' words whole, at whatever size the font is (the
    // recurrence up to a limit: the rest is in its tool tip).
    const QFontMetrics fm(Stringgrid2->font());
    for (const int c : {kColumnaHecha, kColumnaRepite}) {
        const QTableWidgetItem *cabecera = Stringgrid2->horizontalHeaderItem(c);
        // At least a done day and a plain recurrence, whatever the list shows now.
        int ancho = std::max(cabecera ? fm.horizontalAdvance(cabecera->text()) : 0,
                             fm.horizontalAdvance(c == kColumnaHecha ? QStringLiteral("✓ 00/00/00")
                                                                     : QStringLiteral("Cada semana")));
        for (int r = 0; r < Stringgrid2->rowCount(); ++r)
            if (const QTableWidgetItem *it = Stringgrid2->item(r, c); it && !it->text().isEmpty())
                ancho = std::max(ancho, fm.horizontalAdvance(it->text()));
        ancho = std::min(ancho, fm.averageCharWidth() * 48);
        Stringgrid2->setColumnWidth(c, ancho + 2 * fm.averageCharWidth() + 8);
    }
}

int PaginaRecordatorio::lista(const QDate &d)
{
    descartarnueva();
    const int n = dibujarlista(d);
    activar(false);
    tareaactual = 0;
    return n;
}

bool PaginaRecordatorio::editando() const
{
    return !Button13->isHidden();
}

void PaginaRecordatorio::Button45Click()
{
    emit acercarpersonaje();
    emit animar(QStringLiteral("GestureRight"));
    programa_.hablar(QStringLiteral("¿Que desea Buscar?"));

    QString buscado;
    if (!pedirbusqueda || !pedirbusqueda(buscado))
        return;

    // The lines found replace the first ones; the rest are emptied, not removed.
    redibujar_ = false;
    dibujandolista_ = true;
    for (int r = 0; r < Stringgrid2->rowCount(); ++r)
        for (int c = 0; c < Stringgrid2->columnCount(); ++c)
            if (QTableWidgetItem *it = Stringgrid2->item(r, c)) {
                it->setText(QString());
                it->setToolTip(QString());
                it->setData(Qt::UserRole, QVariant());
            }
    const TablaTareas &tareas = programa_.tareas();
    const QVector<IdTarea> halladas = tareas.buscar(buscado);
    QStringList memo;
    for (int n = 1; n <= halladas.size(); ++n) {
        Stringgrid2->setRowCount(n);
        ponerlinea(halladas[n - 1], n);
        memo.append(tareas.linea(halladas[n - 1], filtro));
    }
    Stringgrid2->setCurrentCell(-1, -1);
    dibujandolista_ = false;
    if (!halladas.isEmpty())
        Label11->setText(QStringLiteral("Tareas Buscadas"));
    emit listadibujada(halladas.isEmpty() ? QString() : QStringLiteral("Tareas Buscadas"), memo);

    if (halladas.isEmpty()) {
        emit animar(QStringLiteral("Decline"));
        programa_.hablar(QStringLiteral("No he encontrado ninguna"));
    } else {
        programa_.hablar(QStringLiteral("Encontradas %1 tareas").arg(halladas.size()));
    }
}

// ---------------------------------------------------------------- editor

void PaginaRecordatorio::descartarnueva()
{
    // The task "&Nueva Tarea" began and nobody confirmed: it goes.
    nuevaeneditor = false;
}

QVector<QWidget *> PaginaRecordatorio::editables() const
{
    QVector<QWidget *> l{Edit4,         DateTimePicker1, MaskEdit1,  CheckBox1, CheckBox2, ComboBox4,
                         SpinAntelacion, SpinIntervalo,  SpinVeces,  SpinDuracion, ComboDuracion, CheckHasta,
                         FechaHasta,     EditExcepciones, ComboMensual, EditLugar, MemoNotas};
    for (QCheckBox *c : CheckDias)
        l << c;
    return l;
}

void PaginaRecordatorio::activar(bool on)
{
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

void PaginaRecordatorio::ponermensual(int item)
{
    // The choices name the weekday of the date in the editor.
    static const char *const dias[] = {"lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
    const QString dia = QString::fromUtf8(dias[DateTimePicker1->date().dayOfWeek() - 1]);
    const QStringList items{QStringLiteral("el día de la fecha"), QStringLiteral("el primer ") + dia,
                            QStringLiteral("el segundo ") + dia, QStringLiteral("el tercer ") + dia,
                            QStringLiteral("el cuarto ") + dia, QStringLiteral("el último ") + dia,
                            QStringLiteral("el último día del mes")};
    const QSignalBlocker quieto(ComboMensual);
    if (ComboMensual->count() != items.size()) {
        ComboMensual->clear();
        ComboMensual->addItems(items);
    } else {
        for (int i = 0; i < items.size(); ++i)
            ComboMensual->setItemText(i, items[i]);
    }
    ComboMensual->setCurrentIndex(std::clamp(item, 0, int(items.size()) - 1));
}

QString PaginaRecordatorio::horaeditor() const
{
    // The mask shows free places as "_"; the file keeps them as blanks.
    QString h = MaskEdit1->displayText();
    h.replace(QLatin1Char('_'), QLatin1Char(' '));
    return h.isEmpty() ? kSinHora : h;
}

void PaginaRecordatorio::Button11Click()
{
    if (!programa_.tareas().cargada())
        emit singuardar();
    descartarnueva();
    ocurrenciaeditor_ = QDate();
    activar(true);
    Edit4->clear();
    MaskEdit1->setText(QString());
    DateTimePicker1->setDate(hoy());
    CheckBox1->setChecked(false);
    CheckBox2->setChecked(false);
    // A new task starts as a one-off one: nothing of the task shown before stays.
    ComboBox4->setCurrentIndex(0);
    ocurrenciaeditor_ = QDate();
    ponerdetalles({});
    // The task enters the table at "&OK"; until then it is the editor's alone.
    tareaactual = 0;
    nuevaeneditor = true;
}

void PaginaRecordatorio::Button12Click()
{
    if (!programa_.tareas().cargada())
        emit singuardar();
    activar(true);
    Edit4->setFocus();
}

void PaginaRecordatorio::Button13Click()
{
    // Nothing selected, or an id that is no task: nothing to write.
    if (!nuevaeneditor && !programa_.tareas().contiene(tareaactual))
        return;
    // Refused with the reason; the editor stays open to correct it.
    if (const QString mal = textotareamal(Edit4->text()); !mal.isEmpty()) {
        programa_.avisar(mal + QStringLiteral("."));
        return;
    }
    emit animar(QStringLiteral("Write"));
    Tarea t = nuevaeneditor ? Tarea() : *programa_.tareas().tarea(tareaactual);
    t.texto = Edit4->text();
    t.fecha = DateTimePicker1->date();
    t.hora = leerhoratarea(horaeditor());
    t.avisar = CheckBox1->isChecked();
    t.terminada = CheckBox2->isChecked();
    // An item counts only while the box shows its text (typing drops the
    // choice, and the task keeps its periodicity; a new one is Eventual).
    const int item = ComboBox4->currentIndex();
    if (item >= 0 && item < 5 && ComboBox4->currentText() == ComboBox4->itemText(item))
        t.periodicidad = kPeriodicidades[item];
    // One occurrence of a series changed by itself: the series stays.
    if (!nuevaeneditor && CheckSoloEsta->isChecked() && soloestavez(tareaactual)) {
        lista(hoy());
        emit animar(QStringLiteral("WriteReturn"));
        emit marcar();
        return;
    }
    if (!leerdetalleseditor(t.detalles))
        return;
    if (!ponerreglaeditor(t)) {
        programa_.avisar(QStringLiteral("La regla de repetición no cabe en la fecha de la tarea."));
        return;
    }
    IdTarea nueva = 0;
    if (nuevaeneditor) {
        nuevaeneditor = false;
        nueva = tareaactual = programa_.tareas().anadir(t);
    } else {
        programa_.tareas().cambiar(tareaactual, t);
    }
    lista(hoy());
    if (nueva)
        mostrar(nueva);
    emit animar(QStringLiteral("WriteReturn"));
    emit marcar();
}

void PaginaRecordatorio::mostrar(IdTarea id)
{
    int fila = int(listadas().indexOf(id));
    if (fila < 0) {
        // The list shown lacks it: all the tasks hold it.
        filtro = Lista::Todas;
        dibujarlista(hoy());
        fila = int(listadas().indexOf(id));
    }
    if (fila >= 0) {
        Stringgrid2->setCurrentCell(fila, 1);
        Stringgrid2->scrollToItem(Stringgrid2->item(fila, 1));
    }
}

void PaginaRecordatorio::Button25Click()
{
    descartarnueva();
    activar(false);
}

void PaginaRecordatorio::Button17Click()
{
    if (nuevaeneditor) {
        // The task being begun is no task yet: dropping it ends the editing.
        lista(hoy());
        return;
    }
    const int k = programa_.tareas().fila(tareaactual);
    if (k < 0)
        return;
    if (!borrarconpregunta({tareaactual}))
        return;
    lista(hoy());
    // The task that moved into its place is the one a second press deletes.
    tareaactual = programa_.tareas().idde(k);
}

void PaginaRecordatorio::borrarvarias(const std::function<bool(const Tarea &)> &quita)
{
    TablaTareas &tareas = programa_.tareas();
    if (!tareas.cargada())
        throw std::runtime_error("Las tareas no se han cargado: no se toca el fichero de tareas.");
    descartarnueva();
    QVector<IdTarea> ids;
    for (IdTarea id : tareas.ids())
        if (const Tarea *t = tareas.tarea(id); t && quita(*t))
            ids.append(id);
    // Nothing to delete asks nothing.
    if (!ids.isEmpty() && !borrarconpregunta(ids))
        return;
    emit recargar();
}

QString PaginaRecordatorio::preguntaborrar(const QVector<IdTarea> &ids) const
{
    constexpr int kNombradas = 10;
    const TablaTareas &tareas = programa_.tareas();
    QString texto = ids.size() == 1 ? QStringLiteral("¿Borrar esta tarea?")
                                    : QStringLiteral("¿Borrar estas %1 tareas?").arg(ids.size());
    for (qsizetype i = 0; i < ids.size() && i < kNombradas; ++i)
        if (const Taviso *t = tareas.textos(ids.at(i)))
            texto += QStringLiteral("\n• ") + t->tarea + QStringLiteral(" (") + t->fecha + QLatin1Char(')');
    if (ids.size() > kNombradas)
        texto += QStringLiteral("\n… y %1 más").arg(ids.size() - kNombradas);
    return texto + QStringLiteral("\n\n\"Deshacer\" las devuelve.");
}

bool PaginaRecordatorio::borrarconpregunta(const QVector<IdTarea> &ids)
{
    if (ids.isEmpty() || !confirmar || !confirmar(preguntaborrar(ids)))
        return false;
    // The other tasks keep their ids: an open alarm window still finds its task.
    programa_.tareas().borrar(ids);
    return true;
}

void PaginaRecordatorio::BtnDeshacerClick()
{
    TablaTareas &tareas = programa_.tareas();
    if (!tareas.cargada())
        throw std::runtime_error("Las tareas no se han cargado: no se toca el fichero de tareas.");
    descartarnueva();
    const int n = tareas.deshacer();
    programa_.hablar(n == 1 ? QStringLiteral("Ha vuelto una tarea.")
                            : QStringLiteral("Han vuelto %1 tareas.").arg(n));
    emit recargar();
}

void PaginaRecordatorio::Button19Click()
{
    borrarvarias([](const Tarea &t) { return t.terminada; });
}

void PaginaRecordatorio::Button20Click()
{
    const QDate dia = hoy();
    // A task without a readable date is not known to be past, nor is a series
    // with occurrences from today on: they stay.
    borrarvarias([dia](const Tarea &t) { return pasada(textosdetarea(t), dia, dia.year()); });
}

void PaginaRecordatorio::Stringgrid2SelectCell(int col, int row)
{
    Q_UNUSED(col);
    if (row < 1 || row > Stringgrid2->rowCount())
        return;
    // The line's task, as the table holds it now; a line without one empties the editor.
    const IdTarea id = idlinea(row - 1);
    const Tarea *t = programa_.tareas().tarea(id);
    tareaactual = t ? id : 0;
    nuevaeneditor = false;
    // A line of one day of a series: that occurrence can be changed by itself.
    const QTableWidgetItem *it = Stringgrid2->item(row - 1, 0);
    ocurrenciaeditor_ = t && t->repite() && it ? it->data(Qt::UserRole + 2).toDate() : QDate();
    {
        const QSignalBlocker quieto(CheckSoloEsta);
        CheckSoloEsta->setChecked(false);
    }
    CheckSoloEsta->setEnabled(Button13->isVisible() && ocurrenciaeditor_.isValid());
    cargareditor(t);
}

void PaginaRecordatorio::cargareditor(const Tarea *t)
{
    const Tarea vacia;
    const Tarea &v = t ? *t : vacia;
    Edit4->setText(v.texto);
    if (v.fecha.isValid())
        DateTimePicker1->setDate(v.fecha);
    MaskEdit1->setText(v.hora.isValid() ? v.hora.toString(QStringLiteral("HH:mm")) : QString());
    CheckBox1->setChecked(v.avisar);
    CheckBox2->setChecked(v.terminada);
    int item = 0;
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

void PaginaRecordatorio::CheckSoloEstaClick(bool solo)
{
    const Tarea *t = programa_.tareas().tarea(tareaactual);
    if (!t)
        return;
    if (!solo || !ocurrenciaeditor_.isValid()) {
        cargareditor(t);
        return;
    }
    // The occurrence as it is now (moved already, maybe).
    const Taviso &x = *programa_.tareas().textos(tareaactual);
    Edit4->setText(textoocurrencia(x, ocurrenciaeditor_));
    DateTimePicker1->setDate(ocurrenciaeditor_);
    const QTime h = leerhoratarea(horaocurrencia(x, ocurrenciaeditor_));
    MaskEdit1->setText(h.isValid() ? h.toString(QStringLiteral("HH:mm")) : QString());
}

namespace {

// The unit a length in minutes reads best in: days or hours when it is a
// whole number of them.
int unidadde(int minutos)
{
    if (minutos > 0 && minutos % (24 * 60) == 0)
        return 2;
    if (minutos > 0 && minutos % 60 == 0)
        return 1;
    return 0;
}

} // namespace

void PaginaRecordatorio::ponerdetalles(const Detalles &d)
{
    SpinAntelacion->setValue(std::max(0, d.antelacion));
    SpinIntervalo->setValue(d.intervalo);
    SpinVeces->setValue(d.veces);
    const int unidad = unidadde(d.duracion);
    ComboDuracion->setCurrentIndex(unidad);
    SpinDuracion->setMaximum(kMaxDuracion / kMinutosUnidad[unidad]);
    SpinDuracion->setValue(d.duracion / kMinutosUnidad[unidad]);
    CheckHasta->setChecked(d.hasta.isValid());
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
    ponermensual(std::min(mensual, 6));
    if (mensual == kMensualComoEsta) {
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
    detallesmostrados_ = d;
}

bool PaginaRecordatorio::leerdetalleseditor(Detalles &d)
{
    // An alarm after the start (from elsewhere) is kept while the box says 0.
    d.antelacion = SpinAntelacion->value() == 0 && detallesmostrados_.antelacion < 0 ? detallesmostrados_.antelacion
                                                                                   : SpinAntelacion->value();
    d.intervalo = SpinIntervalo->value();
    d.veces = SpinVeces->value();
    d.duracion = std::min(kMaxDuracion, SpinDuracion->value() * kMinutosUnidad[std::max(0, ComboDuracion->currentIndex())]);
    d.hasta = CheckHasta->isChecked() ? FechaHasta->date() : QDate();
    d.excepciones.clear();
    static const QRegularExpression separador(QStringLiteral("[,;\\s]+"));
    for (const QString &x : EditExcepciones->text().split(separador, Qt::SkipEmptyParts)) {
        const QDate f = leerfecha(x, hoy().year());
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
    d.dias = 0;
    for (int i = 0; i < 7; ++i)
        if (CheckDias[i]->isChecked())
            d.dias |= diabit(i + 1);
    d.posicion = 0;
    d.diames = 0;
    d = acotar(d);
    return true;
}

bool PaginaRecordatorio::ponerreglaeditor(Tarea &t)
{
    if (t.periodicidad == Periodicidad::Semanal) {
        const int dias = t.detalles.dias;
        t.detalles.dias = 0;
        return dias == 0 || repetirsemanal(t, dias);
    }
    const int mensual = ComboMensual->currentIndex();
    if (t.periodicidad != Periodicidad::Mensual || mensual <= 0) {
        t.detalles.dias = 0;
        return true;
    }
    if (mensual == kMensualComoEsta) {
        t.detalles.dias = detallesmostrados_.dias;
        t.detalles.posicion = detallesmostrados_.posicion;
        t.detalles.diames = detallesmostrados_.diames;
        return true;
    }
    if (mensual == 6)
        return repetirmensualdia(t, -1);
    return repetirmensualsemana(t, mensual == 5 ? -1 : mensual, t.fecha.dayOfWeek());
}

bool PaginaRecordatorio::soloestavez(IdTarea id)
{
    TablaTareas &tareas = programa_.tareas();
    const Tarea *serie = tareas.tarea(id);
    const Taviso *x = tareas.textos(id);
    if (!serie || !x || !serie->repite() || !ocurrenciaeditor_.isValid())
        return false;
    // The day of the rule this occurrence stands for.
    const Movida *ya = movidaen(*x, ocurrenciaeditor_);
    Movida m;
    m.original = ya ? ya->original : ocurrenciaeditor_;
    m.fecha = DateTimePicker1->date();
    const QTime h = leerhoratarea(horaeditor());
    if (h != serie->hora)
        m.hora = h;
    if (Edit4->text() != serie->texto)
        m.tarea = Edit4->text();
    Tarea t = *serie;
    t.detalles.movidas.removeIf([&m](const Movida &o) { return o.original == m.original; });
    // Back on its own day as the series has it: no longer moved.
    if (m.fecha != m.original || m.hora.isValid() || !m.tarea.isEmpty())
        t.detalles.movidas.append(m);
    t.detalles = acotar(t.detalles);
    tareas.cambiar(id, t);
    return true;
}

// ---------------------------------------------------------------- calendar export

void PaginaRecordatorio::BtnExportarClick()
{
    QString ruta = pedirficheroics ? pedirficheroics() : QString();
    if (ruta.isEmpty())
        return;
    if (QFileInfo(ruta).suffix().isEmpty())
        ruta += QStringLiteral(".ics");

    // A task the editor began is not in the table until "&OK".
    // Each with its finished occurrences, as the sync sends it.
    const TablaTareas &tabla = programa_.tareas();
    QVector<Taviso> filas;
    filas.reserve(tabla.size());
    for (IdTarea id : tabla.ids())
        filas.append(*paralasync(tabla, id));
    // A synced task keeps its event's UID: imported into that calendar, it is the same event.
    const Calendario c = calendarioics(filas.constData(), filas.constData() + filas.size(), hoy().year(),
                                       programa_.reloj(), uidsdesync(ficheroestadosync(programa_.dirprograma())));

    QString motivo;
    if (!guardarentero(ruta, c.texto, &motivo))
        throw std::runtime_error(QStringLiteral("No se puede escribir %1: %2").arg(ruta, motivo).toStdString());

    QString texto = c.eventos == 1 ? QStringLiteral("He exportado 1 tarea a %1.").arg(ruta)
                                   : QStringLiteral("He exportado %1 tareas a %2.").arg(c.eventos).arg(ruta);
    if (c.sinfecha == 1)
        texto += QStringLiteral("\n1 tarea sin fecha no se ha exportado.");
    else if (c.sinfecha > 1)
        texto += QStringLiteral("\n%1 tareas sin fecha no se han exportado.").arg(c.sinfecha);
    // Told without waiting for a click.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Exportar calendario"), texto,
                                QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("MensajeExportar"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

// What an import read off the window's thread brings back.
struct LeidoImportar {
    Importacion im;
    QString error;
    int yaestaban = 0;
};

namespace {

// The bytes of the calendar at ruta, one past kMaxImportar at most; false
// with why. Only a regular file: a pipe named *.ics would wait for a writer
// (it is opened without waiting, and looked at before anything is read).
bool leerics(const QString &ruta, QByteArray &bytes, QString &error)
{
    const int fd = ::open(QFile::encodeName(ruta).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        error = motivoerrno(errno);
        return false;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        error = S_ISDIR(st.st_mode) ? QStringLiteral("es una carpeta") : QStringLiteral("no es un fichero normal");
        return false;
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = motivofichero(f);
        return false;
    }
    // One byte past the limit is enough to refuse it.
    bytes = f.read(kMaxImportar + 1);
    if (f.error() != QFileDevice::NoError) {
        error = motivofichero(f);
        return false;
    }
    return true;
}

// The import whole, off the window's thread: the file read, its events made
// tasks, and those already here (by UID, of a task in filas or of the sync's
// state) left out.
LeidoImportar leerimportacion(const QString &ruta, int anoactual, const QVector<Taviso> &filas,
                              const QString &ficheroestado, const std::atomic_bool &parar)
{
    LeidoImportar r;
    QByteArray bytes;
    if (!leerics(ruta, bytes, r.error))
        return r;
    const bool leido = importarics(bytes, anoactual, r.im, &parar);
    bytes = QByteArray();  // no longer needed while the rest is done
    if (!leido) {
        r.error = r.im.error;
        return r;
    }
    if (r.im.tareas.isEmpty())
        return r;
    QSet<QByteArray> uids;
    const auto uidsync = uidsdesync(ficheroestado);
    for (const Taviso &t : filas)
        for (const QByteArray &u : {t.detalles.uid, uidsync ? uidsync(t) : QByteArray()})
            if (!u.isEmpty())
                uids.insert(u);
    r.im.tareas.removeIf([&](const Taviso &t) {
        if (t.detalles.uid.isEmpty())
            return false;
        const bool esta = uids.contains(t.detalles.uid);
        uids.insert(t.detalles.uid);
        r.yaestaban += esta;
        return esta;
    });
    return r;
}

} // namespace

PaginaRecordatorio::~PaginaRecordatorio()
{
    if (importando_) {
        pararimportar_->store(true);
        importando_->wait();  // it stops at its next event
        delete importando_;
    }
}

void PaginaRecordatorio::BtnImportarClick()
{
    if (importando_)
        return;
    const QString ruta = pedirficheroimportar ? pedirficheroimportar() : QString();
    if (ruta.isEmpty() || importando_)
        return;
    // The thread reads its own copy of the table's lines (shared until the table changes).
    const QVector<Taviso> filas = programa_.tareas().filas();
    const QString estado = ficheroestadosync(programa_.dirprograma());
    const int ano = hoy().year();
    auto parar = std::make_shared<std::atomic_bool>(false);
    auto leido = std::make_shared<LeidoImportar>();
    importando_ = QThread::create([=] { *leido = leerimportacion(ruta, ano, filas, estado, *parar); });
    importando_->setObjectName(QStringLiteral("Importar calendario"));
    pararimportar_ = parar;
    BtnImportar->setEnabled(false);
    // Queued to this page: gone with it.
    connect(importando_, &QThread::finished, this, [this, ruta, leido] {
        importando_->wait();
        delete importando_;
        importando_ = nullptr;
        pararimportar_.reset();
        BtnImportar->setEnabled(true);
        terminarimportar(ruta, *leido);
    });
    importando_->start();
}

void PaginaRecordatorio::terminarimportar(const QString &ruta, const LeidoImportar &leido)
{
    Importacion im = leido.im;
    QString error = leido.error;
    int yaestaban = leido.yaestaban;
    // A task that came meanwhile (a sync) may be one of these.
    if (error.isEmpty() && !im.tareas.isEmpty()) {
        QSet<QByteArray> uids;
        for (const Taviso &t : std::as_const(programa_.tareas().filas()))
            if (!t.detalles.uid.isEmpty())
                uids.insert(t.detalles.uid);
        im.tareas.removeIf([&](const Taviso &t) {
            const bool esta = !t.detalles.uid.isEmpty() && uids.contains(t.detalles.uid);
            yaestaban += esta;
            return esta;
        });
    }
    if (error.isEmpty() && !im.tareas.isEmpty()) {
        // All of them in one change, the file first: a failure adds none.
        QVector<CambioTabla> altas;
        altas.reserve(im.tareas.size());
        // The finished occurrences go with the alarm's state.
        for (const Taviso &t : std::as_const(im.tareas))
            altas.append(paratabla(CambioLocal{CambioLocal::Alta, 0, {}, t}));
        try {
            programa_.tareas().cambiarconfichero(altas);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
    }

    QString texto;
    if (!error.isEmpty()) {
        texto = QStringLiteral("No he importado nada de %1: %2").arg(ruta, error);
    } else {
        const int n = int(im.tareas.size());
        texto = n == 1 ? QStringLiteral("He importado 1 tarea de %1.").arg(ruta)
                       : QStringLiteral("He importado %1 tareas de %2.").arg(n).arg(ruta);
        if (im.inexactas == 1)
            texto += QStringLiteral("\n1 evento tiene lo que la agenda no muestra (zona horaria, varios avisos…): se muestra aproximado (≈ en la lista) y se guarda entero.");
        else if (im.inexactas > 1)
            texto += QStringLiteral("\n%1 eventos tienen lo que la agenda no muestra (zona horaria, varios avisos…): se muestran aproximados (≈ en la lista) y se guardan enteros.").arg(im.inexactas);
        if (yaestaban == 1)
            texto += QStringLiteral("\n1 evento ya estaba en la agenda.");
        else if (yaestaban > 1)
            texto += QStringLiteral("\n%1 eventos ya estaban en la agenda.").arg(yaestaban);
        if (im.omitidos == 1)
            texto += QStringLiteral("\n1 elemento sin fecha o que no es un evento no se ha importado.");
        else if (im.omitidos > 1)
            texto += QStringLiteral("\n%1 elementos sin fecha o que no son eventos no se han importado.").arg(im.omitidos);
    }
    // Told without waiting for a click.
    auto *box = new QMessageBox(error.isEmpty() ? QMessageBox::Information : QMessageBox::Warning,
                                QStringLiteral("Importar calendario"), texto, QMessageBox::Ok, window());
    box->setObjectName(QStringLiteral("MensajeImportar"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
