// The alarm window: the text of a task that rang, and buttons to postpone it,
// mark it done or just dismiss it. It acts on its task by the task's id.
#pragma once

#include <QWidget>

#include "agenda/core/tablatareas.h"

class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class Alarmas;
class TUpDown;

class TForm2 : public QWidget {
    Q_OBJECT
public:
    // alarmas: the alarms its buttons act through; parent: the window it belongs to.
    TForm2(Alarmas &alarmas, QWidget *parent);

    // The task's id and its texts when it rang.
    void Set_DATOS(IdTarea id, const QString &texto, const QString &fecha, const QString &hora);
    // Puts the window at p, moved into view when its frame would stick out of its screen.
    void colocar(const QPoint &p);

    void FormCreate();
    void Button2Click();  // "&Aplazar"
    void Button1Click();  // "&Terminar"
    void Button3Click();  // "&Períodica"
    // Postpones by n minutes and closes, as "&Aplazar" with n in the box.
    void aplazarminutos(int n);

    IdTarea id() const { return id_; }
    QString texto() const { return texto_; }
    QString fecha() const { return fecha_; }
    QString hora() const { return hora_; }
    // The occurrence that rang (a recurring task's snooze moves only it).
    QDate ocurrencia;

    QLabel *Label1 = nullptr;
    QFrame *Panel1 = nullptr;
    QLabel *Label2 = nullptr;
    QLineEdit *MaskEdit1 = nullptr;
    TUpDown *UpDown1 = nullptr;
    QPushButton *Button2 = nullptr, *Button1 = nullptr, *Button3 = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    Alarmas &alarmas_;
    IdTarea id_ = 0;
    QString texto_, fecha_, hora_;
    bool cerrando_ = false;
    // Where colocar put it; placed again once its frame is known (looked
    // for every 50 ms, kEsperasMarco times at most).
    QPoint deseado_;
    int esperas_ = 0;
    static constexpr int kEsperasMarco = 40;
    void enmarcar();
    void cerrar();
};
