/*
 * Builds the quick-task line and its dialog. The line parses one sentence with anadirdicha into
 * the program's task table, marks the agenda, shows and speaks what was understood, and offers
 * undo for msdeshacer milliseconds. The undo state is ultima_ (the added id, 0 for none) together
 * with anadida_ (the task as it was added), and sindeshacer clears it, including on plazo_'s
 * timeout. Undo removes the task only while it still equals the kept copy. The dialog holds one
 * line and a Close button and stays open between tasks.
 */
#include "agenda/tarearapida.h"

#include "agenda/core/entender.h"
#include "agenda/core/marcas.h"
#include "kit/anfitrion.h"
#include "kit/controls.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

LineaTareaRapida::LineaTareaRapida(Anfitrion &programa, QWidget *parent) : QWidget(parent), programa_(programa)
{
    setObjectName(QStringLiteral("LineaTareaRapida"));
    setAccessibleName(QStringLiteral("Nueva tarea rápida"));
    EditTareaRapida = new QLineEdit(this);
    EditTareaRapida->setObjectName(QStringLiteral("EditTareaRapida"));
    EditTareaRapida->setPlaceholderText(QStringLiteral("Dime la tarea: «mañana a las diez llamar a Ana»"));
    // kMaxFrase caps what can be typed, so anadirdicha never receives a longer sentence.
    EditTareaRapida->setMaxLength(kMaxFrase);
    EditTareaRapida->setToolTip(QStringLiteral("Una frase con la tarea, el día, la hora, si se repite y cuánto "
                                               "antes te aviso; Intro la añade"));
    BtnTareaRapida = crear<QPushButton>(this, "BtnTareaRapida", QStringLiteral("&Añadir"), {},
                                        QStringLiteral("Añade la tarea que dice la frase"));
    BtnDeshacerRapida = crear<QPushButton>(this, "BtnDeshacerRapida", QStringLiteral("Des&hacer"), {},
                                           QStringLiteral("Quita la tarea que acabo de añadir"));
    // The button shows only while an undo is on offer; sindeshacer hides it again.
    BtnDeshacerRapida->setVisible(false);
    LabelTareaRapida = new QLabel(this);
    LabelTareaRapida->setObjectName(QStringLiteral("LabelTareaRapida"));
    // What was understood (or the question) is read with the line it answers.
    envolver(LabelTareaRapida, 2);
    LabelTareaRapida->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto *rotulo = new QLabel(QStringLiteral("&Nueva tarea rápida:"), this);
    rotulo->setObjectName(QStringLiteral("RotuloTareaRapida"));
    rotular(rotulo, EditTareaRapida);
    LabelTareaRapida->setAccessibleName(QStringLiteral("Lo que he entendido"));

    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 0);
    auto *linea = new QHBoxLayout;
    linea->addWidget(rotulo);
    linea->addWidget(EditTareaRapida, 1);
    linea->addWidget(BtnTareaRapida);
    linea->addWidget(BtnDeshacerRapida);
    v->addLayout(linea);
    v->addWidget(LabelTareaRapida);

    plazo_ = new QTimer(this);
    plazo_->setSingleShot(true);
    // Once the time is up the id is forgotten, so a late click on the hidden button's action does
    // nothing.
    connect(plazo_, &QTimer::timeout, this, [this] { sindeshacer(); });
    connect(EditTareaRapida, &QLineEdit::returnPressed, this, [this] { BtnTareaRapidaClick(); });
    connect(BtnTareaRapida, &QPushButton::clicked, this, [this] { BtnTareaRapidaClick(); });
    connect(BtnDeshacerRapida, &QPushButton::clicked, this, [this] { BtnDeshacerRapidaClick(); });
}

void LineaTareaRapida::decir(const QString &texto)
{
    LabelTareaRapida->setText(texto);
    // To the character "|" separates sentences it picks one of: the user's
    // text is said whole.
    programa_.hablar(QString(texto).replace(u'|', u','));
}

void LineaTareaRapida::sindeshacer()
{
    plazo_->stop();
    ultima_ = 0;
    BtnDeshacerRapida->setVisible(false);
}

void LineaTareaRapida::BtnTareaRapidaClick()
{
    const QString frase = EditTareaRapida->text();
    // A line of only spaces counts as empty: the question is spoken and the text is left as it is.
    if (frase.trimmed().isEmpty()) {
        decir(QStringLiteral("¿Qué tengo que recordarte?"));
        return;
    }
    try {
        const TareaDicha d = anadirdicha(programa_.tareas(), frase, programa_.reloj());
        // This runs only after anadirdicha returns; when it throws, everything down to the emit is
        // skipped, so the sentence and the earlier undo offer stay as they were.
        programa_.marcas().marcar();
        // The line is ready for the next task; "Deshacer" takes this one back.
        EditTareaRapida->clear();
        ultima_ = d.id;
        anadida_ = d.tarea;
        BtnDeshacerRapida->setVisible(true);
        // start restarts a running timer, so each new task gets the full msdeshacer (10000 ms by
        // default) even if an earlier offer was still open.
        plazo_->start(msdeshacer);
        decir(d.lectura);
        emit anadida(d.id);
    } catch (const std::exception &e) {
        // A question, or why it cannot be kept: the sentence stays to be put right.
        decir(QString::fromUtf8(e.what()));
        EditTareaRapida->setFocus();
    }
}

void LineaTareaRapida::BtnDeshacerRapidaClick()
{
    // The id is copied before sindeshacer zeroes ultima_; the offer ends whatever the outcome, so
    // a second click finds 0 and returns.
    const IdTarea id = ultima_;
    sindeshacer();
    if (!id)
        return;
    TablaTareas &tabla = programa_.tareas();
    // Null means the id is no longer in the table, for example after the user deleted it.
    const Tarea *t = tabla.tarea(id);
    if (!t) {
        decir(QStringLiteral("Esa tarea ya no está."));
        return;
    }
    // Changed meanwhile (in the editor, by a sync): the user's change is not undone behind their back.
    if (!(*t == anadida_)) {
        decir(QStringLiteral("La tarea ha cambiado desde que la añadí; si no la quieres, bórrala en la lista."));
        return;
    }
    try {
        CambioTabla baja;
        baja.tipo = CambioTabla::Baja;
        baja.id = id;
        // The removal goes through cambiarconfichero like any other table change; if it throws,
        // its message is spoken and the task stays.
        tabla.cambiarconfichero({baja});
        programa_.marcas().marcar();
        decir(QStringLiteral("Hecho: la he quitado."));
    } catch (const std::exception &e) {
        decir(QString::fromUtf8(e.what()));
    }
}

DialogoTareaRapida::DialogoTareaRapida(Anfitrion &programa, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("TareaRapida"));
    setWindowTitle(QStringLiteral("Nueva tarea rápida"));
    setAccessibleName(QStringLiteral("Nueva tarea rápida"));
    setModal(false);
    linea = new LineaTareaRapida(programa, this);
    BtnCerrarRapida = crear<QPushButton>(this, "BtnCerrarRapida", QStringLiteral("&Cerrar"), {});
    // Enter adds the task; it must not close the window.
    BtnCerrarRapida->setAutoDefault(false);
    linea->BtnTareaRapida->setAutoDefault(false);
    linea->BtnDeshacerRapida->setAutoDefault(false);
    connect(BtnCerrarRapida, &QPushButton::clicked, this, &QDialog::close);
    auto *v = new QVBoxLayout(this);
    v->addWidget(linea);
    v->addLayout(fila({BtnCerrarRapida}, false));
    // Item 1 is the row built by fila, added after the line.
    v->itemAt(1)->layout()->setAlignment(Qt::AlignRight);
    // The width is the larger of 480 and what anchotitulo gives for the title in this font.
    setMinimumWidth(std::max(480, anchotitulo(windowTitle(), font())));
}

void DialogoTareaRapida::abrir()
{
    show();
    raise();
    activateWindow();
    // Selecting everything lets the next sentence replace whatever an earlier one left in the
    // line.
    linea->EditTareaRapida->setFocus();
    linea->EditTareaRapida->selectAll();
}
