// The "Sincronizar" group of settings: the server, the user and password, the
// calendar chosen from those the server lists, the interval, and
// "Sincronizar ahora". Its settings are sincronizar.cfg (see ajustessync.h).
// The sync itself is the agenda's (sincronizar): the group only asks for it,
// on the button and every Intervalo minutes, and shows how it goes.
#pragma once

#include "agenda/sync/ajustessync.h"

#include <QGroupBox>
#include <QThread>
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
    ~GrupoSincronizar() override;

    // Starts one sync (periodica: asked by the interval) and returns at
    // once; throws std::runtime_error saying why it cannot start. Its end
    // comes to terminada.
    std::function<void(bool periodica)> sincronizar;
    // A sync ended: shown, and a periodic one's failure told once.
    void terminada(const QString &resumen, bool ok, bool periodica);
    // The server's certificate was refused: the user may trust it by its
    // fingerprint (SHA-256, hex), as a mail account's.
    void ofrecerconfianza(const QString &huella);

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
    QPushButton *BtnBuscarCalendarios, *BtnSincronizar, *BtnConfiarCertificado;
    QLabel *LabelEstado;

signals:
    // A periodic sync failed after one that did not: said once, not on every try.
    void sinservidor(const QString &porque);

private:
    void BtnBuscarCalendariosClick();
    void encontrados(const QList<CalendarioCalDav> &cals, bool ok, const QString &error, const QString &antes,
                     const QString &rechazado);
    void BtnConfiarCertificadoClick();
    void BtnSincronizarClick();
    void programar();

    QString carpeta_;
    QString huella_;  // a certificate trusted for the server: kept as read
    bool endeposito_ = false;  // the password is in the desktop's secret store
    QString ofrecida_;  // the refused certificate's fingerprint the button would trust
    QString aviso_;   // said once after the next result
    QTimer reloj_;
    bool fallaba_ = false;
    QThread *buscando_ = nullptr;
    std::atomic<bool> parada_{false};  // set when the group goes: the search stops waiting
};
