// The "Recordatorio" page's task editor: the fields of one task and its
// details, "&Nueva Tarea", "&Modificar Tarea", "&OK" and "&Cancel". It
// writes the task it holds into the task table by id; what follows a
// write (the list drawn again) is the page's.
#pragma once

#include "agenda/core/detalles.h"
#include "agenda/core/tablatareas.h"

#include <QWidget>

class Anfitrion;
class QCheckBox;
class QComboBox;
class QDateEdit;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class EditorTarea : public QWidget {
    Q_OBJECT
public:
    explicit EditorTarea(Anfitrion &programa, QWidget *parent = nullptr);

    // The task in the editor (0: none, or a new one not yet in the table).
    IdTarea tareaactual = 0;
    // The editor holds a task "&Nueva Tarea" began: it enters the table at "&OK".
    bool nuevaeneditor = false;
    // Opens or closes the editing ("&OK" shown, the boxes enabled).
    void activar(bool on);
    bool editando() const;
    // Forgets the task "&Nueva Tarea" began when it was never confirmed.
    void descartarnueva();
    // The editor's time as the file keeps it ("  :  " for none).
    QString horaeditor() const;
    // "&Nueva Tarea": empty boxes for a one-off task, open.
    void empezarnueva();
    // The task id (0: none) into the editor, as the table holds it now;
    // ocurrencia: the day of its line's occurrence (invalid: none).
    void cargarlinea(IdTarea id, const QDate &ocurrencia);
    // "&OK": the task the editor holds written into the table. False, with
    // the reason said, when there is nothing to write or the boxes cannot be
    // written; nueva: the id of a task that entered the table.
    bool escribir(IdTarea &nueva);
    void CheckSoloEstaClick(bool solo);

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
    QLineEdit *EditLugar = nullptr;
    QPlainTextEdit *MemoNotas = nullptr;
    QPushButton *Button11 = nullptr, *Button12 = nullptr, *Button13 = nullptr, *Button25 = nullptr;

signals:
    // A gesture of the character.
    void animar(const QString &animacion);
    // The editor was opened (true) or closed (false).
    void editorabierto(bool abierto);

private:
    // The boxes, each row of them, and the row of buttons.
    void crearcampos();
    void crearseries();
    void colocar();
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
    QDate hoy() const;

    Anfitrion &programa_;
    // The day of the series' occurrence the editor holds (invalid: none).
    QDate ocurrenciaeditor_;
    // The details the editor was last given (what its boxes cannot show is kept).
    Detalles detallesmostrados_;
};
