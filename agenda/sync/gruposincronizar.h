// The "Sincronizar" group of settings: the server, the user and password, the
// calendar chosen from those the server lists, the interval, and
// "Sincronizar ahora". Its settings are sincronizar.cfg (see ajustessync.h).
// The sync itself is the window's (sincronizar): the group only asks for it,
// on the button and every Intervalo minutes.
#pragma once

#include "agenda/sync/ajustessync.h"

#include <QGroupBox>
#include <QTimer>

#include <functional>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSpinBox;

class GrupoSincronizar : public QGroupBox {
    Q_OBJECT
public:
    // carpeta: the data folder (sincronizar.cfg is there).
    explicit GrupoSincronizar(const QString &carpeta, QWidget *parent = nullptr);

    // One sync; answers how it went, throws std::runtime_error saying why it failed.
    std::function<QString()> sincronizar;

    // Shows the settings file; false with error when it cannot be read.
    bool leer(QString &error);
    // The settings as the controls hold them.
    AjustesSync ajustes() const;
    // Writes them; false with error.
    bool guardar(QString &error);
    // What the interval's timer runs: a sync, its failure told once.
    void periodica();

    QLineEdit *EditServidor, *EditUsuario, *EditClave;
    QComboBox *ComboCalendario;
    QSpinBox *SpinIntervalo;
    QPushButton *BtnBuscarCalendarios, *BtnSincronizar;
    QLabel *LabelEstado;

signals:
    // A periodic sync failed after one that did not: said once, not on every try.
    void sinservidor(const QString &porque);

private:
    void BtnBuscarCalendariosClick();
    void BtnSincronizarClick();
    void programar();

    QString carpeta_;
    QTimer reloj_;
    bool fallaba_ = false;
};
