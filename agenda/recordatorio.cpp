#include "agenda/recordatorio.h"
#include "agenda/tarearapida.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"

#include <QInputDialog>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// The list's title; it changes with the list: on two lines when it must.
QLabel *creartitulo(QWidget *p)
{
    auto *l = new QLabel(p);
    l->setObjectName(QStringLiteral("Label11"));
    envolver(l, 2);
    QFont negrita = l->font();
    negrita.setBold(true);
    l->setFont(negrita);
    return l;
}

} // namespace

PaginaRecordatorio::PaginaRecordatorio(Anfitrion &programa, QWidget *parent)
    : QWidget(parent), programa_(programa), grid(new GridTareas(programa, this)), Label11(creartitulo(this)),
      Button45(crear<QPushButton>(this, "Button45", QStringLiteral("&Busca Tarea"), {})),
      editor(new EditorTarea(programa, this)), papelera(new PapeleraTareas(programa, this)),
      intercambio(new IntercambioCalendario(programa, this)), LineaRapida(new LineaTareaRapida(programa, this))
{
    setObjectName(QStringLiteral("TabRecordatorio"));
    colocar();
    conectar();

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

void PaginaRecordatorio::colocar()
{
    // The grid takes the height the editor leaves. The report's print button
    // goes at the right of the editor's first row of buttons ("FilaImprimir").
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(4, 4, 4, 4);
    v->setSpacing(6);
    v->addWidget(grid, 1);
    auto *titulo = fila({Label11, Button45}, false);
    titulo->setStretch(0, 1);
    v->addLayout(titulo);
    v->addWidget(LineaRapida);
    v->addWidget(editor);
    v->addWidget(papelera);
    v->addWidget(intercambio);
}

void PaginaRecordatorio::conectar()
{
    const struct { QPushButton *b; void (PaginaRecordatorio::*h)(); } handlers[] = {
        {Button11, &PaginaRecordatorio::Button11Click}, {Button12, &PaginaRecordatorio::Button12Click},
        {Button13, &PaginaRecordatorio::Button13Click}, {Button25, &PaginaRecordatorio::Button25Click},
        {Button17, &PaginaRecordatorio::Button17Click}, {Button19, &PaginaRecordatorio::Button19Click},
        {Button20, &PaginaRecordatorio::Button20Click}, {Button45, &PaginaRecordatorio::Button45Click},
        {BtnDeshacer, &PaginaRecordatorio::BtnDeshacerClick},
    };
    for (const auto &h : handlers) {
        auto f = h.h;
        connect(h.b, &QPushButton::clicked, this, [this, f] { (this->*f)(); });
    }
    connect(grid, &GridTareas::elegida, this, &PaginaRecordatorio::Stringgrid2SelectCell);
    connect(grid, &GridTareas::rechazosleidos, this, &PaginaRecordatorio::rechazosleidos);
    connect(editor, &EditorTarea::animar, this, &PaginaRecordatorio::animar);
    connect(editor, &EditorTarea::editorabierto, this, &PaginaRecordatorio::editorabierto);
}

void PaginaRecordatorio::tarearapida()
{
    if (!dialogorapida_)
        dialogorapida_ = new DialogoTareaRapida(programa_, window());
    dialogorapida_->abrir();
}

QDate PaginaRecordatorio::hoy() const
{
    return programa_.hoy();
}

// ---------------------------------------------------------------- lists

int PaginaRecordatorio::dibujarlista(const QDate &d)
{
    redibujar_ = false;
    fechalista_ = d;
    const QString titulo = titulolista(filtro, d);
    Label11->setText(titulo);

    const TablaTareas &tareas = programa_.tareas();
    // A list of days shows each occurrence on its own date.
    const QVector<QPair<IdTarea, QDate>> ids = tareas.listadias(filtro, d);
    grid->dibujar(ids, filtro == Lista::Semana);
    QStringList memo;
    memo.reserve(ids.size());
    for (const auto &[id, dia] : ids) {
        // An occurrence already finished stays in the day's list, ticked as in the grid.
        const bool hecha = dia.isValid() && tareas.hecha(id, dia);
        memo.append((hecha ? QStringLiteral("✓ ") : QString()) + tareas.linea(id, filtro, dia));
    }
    emit listadibujada(titulo, memo);
    return int(ids.size());
}

int PaginaRecordatorio::lista(const QDate &d)
{
    descartarnueva();
    const int n = dibujarlista(d);
    activar(false);
    tareaactual = 0;
    return n;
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
    const TablaTareas &tareas = programa_.tareas();
    const QVector<IdTarea> halladas = tareas.buscar(buscado);
    grid->ponerhalladas(halladas);
    QStringList memo;
    for (IdTarea id : halladas)
        memo.append(tareas.linea(id, filtro));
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

void PaginaRecordatorio::Button11Click()
{
    if (!programa_.tareas().cargada())
        emit singuardar();
    editor->empezarnueva();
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
    IdTarea nueva = 0;
    if (!editor->escribir(nueva))
        return;
    lista(hoy());
    if (nueva)
        mostrar(nueva);
    emit animar(QStringLiteral("WriteReturn"));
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
        grid->setCurrentCell(fila, 1);
        grid->scrollToItem(grid->item(fila, 1));
    }
}

void PaginaRecordatorio::Button25Click()
{
    descartarnueva();
    activar(false);
}

void PaginaRecordatorio::Stringgrid2SelectCell(int col, int row)
{
    Q_UNUSED(col);
    if (row < 1 || row > grid->rowCount())
        return;
    editor->cargarlinea(grid->idlinea(row - 1), grid->ocurrencia(row - 1));
}

// ---------------------------------------------------------------- deleting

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
    if (!papelera->borrarconpregunta({tareaactual}))
        return;
    lista(hoy());
    // The task that moved into its place is the one a second press deletes.
    tareaactual = programa_.tareas().idde(k);
}

void PaginaRecordatorio::borrarvarias(const std::function<bool(const Tarea &)> &quita)
{
    papelera->exigircargada();
    descartarnueva();
    if (papelera->borrarvarias(quita))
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

void PaginaRecordatorio::BtnDeshacerClick()
{
    papelera->exigircargada();
    descartarnueva();
    papelera->deshacer();
    emit recargar();
}
