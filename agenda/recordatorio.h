// The "Recordatorio" page: the task grid, a view of the task table whose
// lines carry their task's id and which follows the table's changes, the
// editor that adds, changes and deletes tasks by id, and the calendar export. What the page cannot do itself (the day list and title of the
// left column, the character's gestures, the calendar marks, loading the
// task file again) it asks for by its signals.
#pragma once

#include <QHash>

#include "agenda/core/tablatareas.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class Anfitrion;
class DialogoTareaRapida;
class LineaTareaRapida;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QThread;
struct LeidoImportar;

class PaginaRecordatorio : public QWidget {
    Q_OBJECT
    QHash<QString, QString> rechazos_;  // task text -> the server's words
    int leyendorechazos_ = 0;           // the last read asked: only its answer is shown
public:
    explicit PaginaRecordatorio(Anfitrion &programa, QWidget *parent = nullptr);
    // An import still being read is stopped first.
    ~PaginaRecordatorio() override;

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
    // The editor is open ("&OK" shown).
    bool editando() const;
    // The tasks the calendar server refused, read again from the sync's
    // state (after a sync): their lines say why in the text's tooltip. The
    // state may be large (a big calendar): read off the window's thread,
    // shown when read (rechazosleidos).
    void leerrechazos();
signals:
    void rechazosleidos();
public:
    // The task grid line fila (from 0) shows; 0 when none.
    IdTarea idlinea(int fila) const;
    // The task of each grid line, top to bottom (0 for an empty line).
    QVector<IdTarea> listadas() const;
    // The day each grid line is listed on (invalid: the task's own date).
    QVector<QDate> diaslistados() const;

    // ---- the editor ----
    // The task in the editor (0: none, or a new one not yet in the table).
    IdTarea tareaactual = 0;
    // The editor holds a task "&Nueva Tarea" began: it enters the table at "&OK".
    bool nuevaeneditor = false;
    void activar(bool on);
    // Forgets the task "&Nueva Tarea" began when it was never confirmed.
    void descartarnueva();
    // The editor's time as the file keeps it ("  :  " for none).
    QString horaeditor() const;
    void Button11Click();  // "&Nueva Tarea"
    void Button12Click();  // "&Modificar Tarea"
    void Button13Click();  // "&OK"
    void Button25Click();  // "&Cancel"
    void Button17Click();  // "&Borrar "
    void Button19Click();  // "&Eliminar las Terminadas"
    void Button20Click();  // "E&liminar tareas ya pasadas"
    void BtnDeshacerClick();  // "&Deshacer": the last deletion comes back
    void Button45Click();  // "&Busca Tarea"
    // Loads the task of grid line row (from 1) into the editor.
    void Stringgrid2SelectCell(int col, int row);
    // Asks for the search text into its argument; false when the user cancels.
    // Tests replace it; by default an input box.
    std::function<bool(QString &)> pedirbusqueda;
    // Asks whether to go ahead with what pregunta says; false when the user
    // says no. Tests replace it; by default a question box.
    std::function<bool(const QString &pregunta)> confirmar;
    // The question before deleting these tasks: how many and which.
    QString preguntaborrar(const QVector<IdTarea> &ids) const;

    // ---- a task told in one sentence ----
    // The line above the editor.
    LineaTareaRapida *LineaRapida = nullptr;
    // "Nueva tarea rápida…" of the tray's and the character's menus: the
    // line in a window of its own, in front.
    void tarearapida();

    // ---- the calendar export ----
    void BtnExportarClick();  // "Exportar calendario…"
    // Asks where to write the calendar; empty when the user cancels. Tests
    // replace it; by default a file dialog.
    std::function<QString()> pedirficheroics;
    // "Importar calendario…": the events of an .ics file become tasks, all or
    // none, in one change of the table. The file is read off the window's
    // thread (the button waits meanwhile); its box "MensajeImportar" says
    // what came of it.
    void BtnImportarClick();
    // A file being imported.
    bool importando() const { return importando_ != nullptr; }
    // Asks for the calendar to read; empty when the user cancels. Tests
    // replace it; by default a file dialog.
    std::function<QString()> pedirficheroimportar;

    // The task grid: the cells of TablaTareas::celdas, columns 5 and 6 (the
    // file's done and periodicity letters) hidden.
    static constexpr int kColumnasGrid = 9;
    static constexpr int kColumnaHecha = 7;
    static constexpr int kColumnaRepite = 8;
    QTableWidget *Stringgrid2 = nullptr;
    QLabel *Label11 = nullptr;
    QLineEdit *Edit4 = nullptr;
    QDateEdit *DateTimePicker1 = nullptr;
    QLineEdit *MaskEdit1 = nullptr;
    QComboBox *ComboBox4 = nullptr;
    QCheckBox *CheckBox1 = nullptr, *CheckBox2 = nullptr;
    // A task's details: its alarm ahead of time, how its series repeats and
    // ends, the occurrences taken out, how long each lasts.
    QSpinBox *SpinAntelacion = nullptr, *SpinIntervalo = nullptr, *SpinVeces = nullptr, *SpinDuracion = nullptr;
    QCheckBox *CheckHasta = nullptr;
    QDateEdit *FechaHasta = nullptr;
    QLineEdit *EditExcepciones = nullptr;
    // A length in minutes, hours or days (ComboDuracion's unit for SpinDuracion).
    QComboBox *ComboDuracion = nullptr;
    static constexpr int kMinutosUnidad[] = {1, 60, 24 * 60};
    // "Repetir los: L M X J V S D" (a weekly series' weekdays, Monday first)
    // and a monthly series' day ("el primer lunes", "el último día del mes"...).
    QCheckBox *CheckDias[7] = {};
    QComboBox *ComboMensual = nullptr;
    static constexpr int kMensualComoEsta = 7;  // a rule from elsewhere the box does not offer, kept
    // "Solo esta vez": the editor changes the occurrence of the line chosen
    // (its day, time or text), not the series.
    QCheckBox *CheckSoloEsta = nullptr;
    void CheckSoloEstaClick(bool solo);
    QLineEdit *EditLugar = nullptr;
    QPlainTextEdit *MemoNotas = nullptr;
    QPushButton *Button11 = nullptr, *Button12 = nullptr, *Button13 = nullptr, *Button25 = nullptr,
                *Button17 = nullptr, *Button19 = nullptr, *Button20 = nullptr, *Button45 = nullptr;
    QPushButton *BtnExportar = nullptr;
    QPushButton *BtnImportar = nullptr;
    QPushButton *BtnDeshacer = nullptr;

signals:
    // A list was drawn: its title (empty: the title stays) and its day-list lines.
    void listadibujada(const QString &titulo, const QStringList &lineas);
    // A gesture of the character.
    void animar(const QString &animacion);
    // The character comes to the mouse pointer.
    void acercarpersonaje();
    // The tasks changed in a way the calendar marks show.
    void marcar();
    // The task file was rewritten whole and the table holds what it holds:
    // the program goes on as after loading it.
    void recargar();
    // The editor was opened on a table never read: what it changes is not saved.
    void singuardar();
    // The task editor was opened (true) or closed (false).
    void editorabierto(bool abierto);

private:
    void marcarrechazo(int fila);
    // Task id on grid line n (from 1), its date cell dia when valid, its
    // done cell for the occurrence of diahecha when valid.
    void ponerlinea(IdTarea id, int n, const QDate &dia = {}, const QDate &diahecha = {});
    // The details as the editor shows them, and back; false (with the
    // reason said) when the exceptions are not dates.
    void ponerdetalles(const Detalles &d);
    bool leerdetalleseditor(Detalles &d);
    // The task's fields and details into the editor (an empty one for none).
    void cargareditor(const Tarea *t);
    // The monthly choices for the editor's date, item chosen.
    void ponermensual(int item);
    // The weekly or monthly rule the editor shows, set on t (its date moved
    // to the rule's first day); false when it cannot be.
    bool ponerreglaeditor(Tarea &t);
    // "Solo esta vez": the occurrence chosen moved or changed as the editor
    // says; false when the task has no such occurrence.
    bool soloestavez(IdTarea id);
    // The editor's boxes that "&Nueva Tarea" and "&Modificar Tarea" enable.
    QVector<QWidget *> editables() const;
    // The day of the series' occurrence the editor holds (invalid: none).
    QDate ocurrenciaeditor_;
    // The done and recurrence columns as wide as their words.
    void ajustarcolumnas();
    // Selects the task's line, drawing the list of all tasks when the one
    // shown lacks it.
    void mostrar(IdTarea id);
    // Removes the tasks quita picks, once the user says so: into the bin,
    // the task file, then the table.
    void borrarvarias(const std::function<bool(const Tarea &)> &quita);
    // The same for these tasks; false when the user said no (or none).
    bool borrarconpregunta(const QVector<IdTarea> &ids);
    QDate hoy() const;

    Anfitrion &programa_;
    // The details the editor was last given (what its boxes cannot show is kept).
    Detalles detallesmostrados_;
    // True while a list or a search fills the grid: selecting then loads nothing.
    bool dibujandolista_ = false;
    // The date of the list last drawn, and whether the table changed since.
    QDate fechalista_;
    bool redibujar_ = false;
    QPointer<DialogoTareaRapida> dialogorapida_;
    // The import being read, and what stops it.
    QThread *importando_ = nullptr;
    std::shared_ptr<std::atomic_bool> pararimportar_;
    // What it read, into the table and told.
    void terminarimportar(const QString &ruta, const LeidoImportar &leido);
};
