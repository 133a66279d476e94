// The "Recordatorio" page: the task grid (GridTareas), a view of the task
// table that follows its changes; the editor (EditorTarea) that adds and
// changes tasks by id; the deleting and its bin (PapeleraTareas); the
// calendar files (IntercambioCalendario). The page draws the lists and ties
// the parts together; what it cannot do itself (the day list and title of
// the left column, the character's gestures, loading the task file again) it
// asks for by its signals.
#pragma once

#include "agenda/core/tablatareas.h"
#include "agenda/editortarea.h"
#include "agenda/gridtareas.h"
#include "agenda/intercambiocalendario.h"
#include "agenda/papeleratareas.h"

#include <QPointer>
#include <QWidget>

#include <functional>

class Anfitrion;
class DialogoTareaRapida;
class LineaTareaRapida;
class QLabel;
class QPushButton;

class PaginaRecordatorio : public QWidget {
    Q_OBJECT
    Anfitrion &programa_;

public:
    explicit PaginaRecordatorio(Anfitrion &programa, QWidget *parent = nullptr);

    // ---- the parts, in the order the tab key goes through them ----
    GridTareas *const grid;
    QLabel *const Label11;
    QPushButton *const Button45;  // "&Busca Tarea"
    EditorTarea *const editor;
    PapeleraTareas *const papelera;
    IntercambioCalendario *const intercambio;
    // The line above the editor: a task told in one sentence.
    LineaTareaRapida *const LineaRapida;

    // ---- lists ----
    // The list last drawn (and the next one, until another is chosen).
    Lista filtro = Lista::Todas;
    // Draws the list filtro for date d and ends the editing; lines listed.
    // Drawing saves nothing: the table's changes are saved as they come.
    int lista(const QDate &d);
    // Only draws it (grid, day list, titles); lines listed. A change of the
    // task table draws the list last drawn again once the event loop runs,
    // unless it was drawn since; the editor is left as it is.
    int dibujarlista(const QDate &d);
    // The tasks the calendar server refused, read again from the sync's
    // state (after a sync): their lines say why in the text's tooltip. The
    // state may be large (a big calendar): read off the window's thread,
    // shown when read (rechazosleidos).
    void leerrechazos() { grid->leerrechazos(); }
    IdTarea idlinea(int fila) const { return grid->idlinea(fila); }
    QVector<IdTarea> listadas() const { return grid->listadas(); }
    QVector<QDate> diaslistados() const { return grid->diaslistados(); }
    void Button45Click();  // "&Busca Tarea"
    // Asks for the search text into its argument; false when the user cancels.
    // Tests replace it; by default an input box.
    std::function<bool(QString &)> pedirbusqueda;

    // ---- the editor ----
    bool editando() const { return editor->editando(); }
    void activar(bool on) { editor->activar(on); }
    void descartarnueva() { editor->descartarnueva(); }
    QString horaeditor() const { return editor->horaeditor(); }
    void Button11Click();  // "&Nueva Tarea"
    void Button12Click();  // "&Modificar Tarea"
    void Button13Click();  // "&OK"
    void Button25Click();  // "&Cancel"
    // Loads the task of grid line row (from 1) into the editor.
    void Stringgrid2SelectCell(int col, int row);

    // ---- deleting ----
    void Button17Click();  // "&Borrar "
    void Button19Click();  // "&Eliminar las Terminadas"
    void Button20Click();  // "E&liminar tareas ya pasadas"
    void BtnDeshacerClick();  // "&Deshacer": the last deletion comes back

    // "Nueva tarea rápida…" of the tray's and the character's menus: the
    // line in a window of its own, in front.
    void tarearapida();

    // ---- the calendar files ----
    void BtnExportarClick() { intercambio->BtnExportarClick(); }
    void BtnImportarClick() { intercambio->BtnImportarClick(); }
    bool importando() const { return intercambio->importando(); }

    // ---- the parts' controls and hooks, as the program and tests reach them ----
    QTableWidget *const Stringgrid2 = grid;
    IdTarea &tareaactual = editor->tareaactual;
    bool &nuevaeneditor = editor->nuevaeneditor;
    QLineEdit *const Edit4 = editor->Edit4;
    QDateEdit *const DateTimePicker1 = editor->DateTimePicker1;
    QLineEdit *const MaskEdit1 = editor->MaskEdit1;
    QComboBox *const ComboBox4 = editor->ComboBox4;
    QCheckBox *const CheckBox1 = editor->CheckBox1, *const CheckBox2 = editor->CheckBox2;
    QSpinBox *const SpinAntelacion = editor->SpinAntelacion, *const SpinIntervalo = editor->SpinIntervalo,
                    *const SpinVeces = editor->SpinVeces, *const SpinDuracion = editor->SpinDuracion;
    QCheckBox *const CheckHasta = editor->CheckHasta;
    QDateEdit *const FechaHasta = editor->FechaHasta;
    QLineEdit *const EditExcepciones = editor->EditExcepciones;
    QComboBox *const ComboDuracion = editor->ComboDuracion;
    QCheckBox *const (&CheckDias)[7] = editor->CheckDias;
    QComboBox *const ComboMensual = editor->ComboMensual;
    QCheckBox *const CheckSoloEsta = editor->CheckSoloEsta;
    QLineEdit *const EditLugar = editor->EditLugar;
    QPlainTextEdit *const MemoNotas = editor->MemoNotas;
    QPushButton *const Button11 = editor->Button11, *const Button12 = editor->Button12,
                      *const Button13 = editor->Button13, *const Button25 = editor->Button25;
    QPushButton *const Button17 = papelera->Button17, *const Button19 = papelera->Button19,
                      *const Button20 = papelera->Button20, *const BtnDeshacer = papelera->BtnDeshacer;
    std::function<bool(const QString &pregunta)> &confirmar = papelera->confirmar;
    QPushButton *const BtnExportar = intercambio->BtnExportar;
    QPushButton *const BtnImportar = intercambio->BtnImportar;
    std::function<QString()> &pedirficheroics = intercambio->pedirficheroics;
    std::function<QString()> &pedirficheroimportar = intercambio->pedirficheroimportar;

signals:
    // A list was drawn: its title (empty: the title stays) and its day-list lines.
    void listadibujada(const QString &titulo, const QStringList &lineas);
    // A gesture of the character.
    void animar(const QString &animacion);
    // The character comes to the mouse pointer.
    void acercarpersonaje();
    // The task file was rewritten whole and the table holds what it holds:
    // the program goes on as after loading it.
    void recargar();
    // The editor was opened on a table never read: what it changes is not saved.
    void singuardar();
    // The task editor was opened (true) or closed (false).
    void editorabierto(bool abierto);
    void rechazosleidos();

private:
    // The parts in their rows, their buttons tied to the handlers.
    void colocar();
    void conectar();
    // Selects the task's line, drawing the list of all tasks when the one
    // shown lacks it.
    void mostrar(IdTarea id);
    // Removes the tasks quita picks, once the user says so, and reloads.
    void borrarvarias(const std::function<bool(const Tarea &)> &quita);
    QDate hoy() const;

    // The date of the list last drawn, and whether the table changed since.
    QDate fechalista_;
    bool redibujar_ = false;
    QPointer<DialogoTareaRapida> dialogorapida_;
};
