// The "Correo" page: the account table, the periodic check's setting, the
// check button, the status labels and the header list; the checks, the first
// one after start and the periodic one; reading one message into its viewer,
// the "Report" page, which the mail page makes and owns.
#pragma once

#include "mail/core/cuentascorreo.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>

class Anfitrion;
class IniFile;
class Pop3;
class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class QTableWidget;
class QTreeWidget;
class TUpDown;
class WebPane;

class PaginaCorreo : public QWidget {
    Q_OBJECT
public:
    explicit PaginaCorreo(Anfitrion &anfitrion, QWidget *parent = nullptr);

    // ---- controls
    QGroupBox *GroupBox1 = nullptr;   // "Configuración del Correo e-mail"
    QTableWidget *stringgrid3 = nullptr;  // the accounts
    QCheckBox *CheckBox9 = nullptr;   // "Comprobar correo cada"
    QLineEdit *Edit1 = nullptr;       // minutes between checks
    TUpDown *UpDown1 = nullptr;
    QLineEdit *Edit2 = nullptr;   // number of the selected row
    QLineEdit *Edit15 = nullptr;  // description
    QLineEdit *Edit3 = nullptr;   // POP3 server
    QLineEdit *Edit13 = nullptr;  // user id
    QLineEdit *Edit14 = nullptr;  // password
    QPushButton *Button50 = nullptr;  // "Guarda"
    QPushButton *Button51 = nullptr;  // "Añade"
    QPushButton *Button52 = nullptr;  // "&Borra"
    QPushButton *Button33 = nullptr;  // "&Agenda de Contactos improvisada"
    QCheckBox *SoloCifrado = nullptr;  // "Solo con cifrado", of the selected account
    QPushButton *Button8 = nullptr;   // "Mirar si hay correo de todas las cuentas"
    QLabel *Label3 = nullptr;  // message count and progress
    QLabel *Label4 = nullptr;  // connection state; its tooltip: what the server said
    // A certificate refused by the last check: its fingerprint and issuer, and
    // "Confiar en este certificado para esta cuenta".
    QLabel *LabelCertificado = nullptr;
    QPushButton *ButtonConfiar = nullptr;
    QTreeWidget *lvHeaders = nullptr;
    // The viewer's page, the window's "Report" tab: made with the mail page,
    // kept hidden in it until the window shows it as a tab. The viewer eb1
    // fills it the first time a message is shown.
    QWidget *paginavisor = nullptr;
    WebPane *eb1 = nullptr;
    // The POP3 client: one connection at a time.
    Pop3 *POP = nullptr;

    // ---- settings: [Correo] Automatico and Cada
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;
    // Whether the periodic check is on.
    bool automatico() const;

    // ---- accounts: the data, which the table shows and edits
    CuentasCorreo cuentas;
    // The account row last selected; 0 before the first selection.
    int filacuenta = 0;
    // The account and certificate LabelCertificado shows.
    struct CertificadoPendiente {
        int fila = 0;
        QString servidor, usuario;
        QByteArray huella;
    } certificadopendiente;

    // The table's titles and the columns it shows, before the accounts load.
    void preparartabla();
    // Loads the accounts and shows them; what cannot be read is told.
    void cargacuentas();
    void salvacuentas();
    void salvaseguridad();
    Cuenta cuenta(int fila) const;  // row 1 is the first account
    // The account's server, user, password, encryption rule and trusted certificate into POP.
    void prepararpop(const Cuenta &c);
    // Where no secret store keeps the passwords: said once a run.
    bool dichosindeposito = false;
    void StringGrid3SelectCell(int fila);
    void StringGrid3DblClick();
    void Button50Click();  // "Guarda"
    void Button51Click();  // "Añade"
    void Button52Click();  // "&Borra"
    void Button33Click();  // the desktop's address book
    void ButtonConfiarClick();

    // ---- the check. Each answers when its work is done: the exchange with
    // the server never blocks the window.
    void resumencorreo(int fila, bool callado, std::function<void(int mensajes)> hecho = {});
    void cargacabeceras(int n, int fila, std::function<void()> hecho);
    // Shows why a check failed: in words on Label4, the server's own in its
    // tooltip, and a refused certificate with the offer to trust it.
    void fallocorreo(int fila, const QString &motivo, const QString &servidor, bool certificado);
    // Says once an account that its password travels in clear, and remembers it.
    void avisarenclaro(int fila);
    void Button8Click();  // check the mail of every account
    // The quiet check of every account; answers whether any had mail.
    void compruebacorreo(std::function<void(bool hubo)> hecho = {});
    void CheckBox9Click();
    void UpDown1Changing(int minutos);
    // The periodic check's timer: on while "automático" is ticked, every
    // UpDown1 minutes; stopped while a check runs, so none overlaps its own.
    QTimer *Timer2 = nullptr;
    void Timer2Timer();
    // The first check after start: the settings read (cargar), a second
    // later, when the periodic check is on by then. Its answer leaves the
    // tray icon alone.
    QTimer *TimerInicio = nullptr;
    void TimerInicioTimer();
    // The program is leaving: no check starts any more.
    void parar();

    // ---- reading one message
    void lvHeadersDblClick();
    void eb1DocumentComplete();
    // Counts the messages put in the viewer, so a page text that arrives late
    // is read only for the message it belongs to.
    int mensajesvistos = 0;
    WebPane *visor();

    // What reading a message asks of the window, set by the shell when it
    // wires the pages; left empty it does nothing.
    std::function<void(const QString &texto)> textoaleer;  // the reading box of "Utilidades"

    // Mail work runs one piece at a time; a piece asked for while another
    // runs waits its turn. A piece calls its argument when it is done.
    void turnocorreo(std::function<void(std::function<void()> fin)> trabajo);
    bool correoocupado() const { return correoenmarcha_; }

signals:
    // The periodic check was switched on or off (the minutes unchanged).
    void periodico(bool encendido);
    // The periodic check runs every so many minutes, from now.
    void periodo(int minutos);
    // The periodic check found mail.
    void hubocorreo();
    // A message is in the viewer: its page comes to the front.
    void mostrarvisor();

private:
    void construir();
    // The table shows the rows of a load: the accounts numbered 1, 2...,
    // then the empty row.
    void mostrarcuentas();
    // Row fila of the table (row 1 is the first account) shows the data's
    // row; its number cell is left as it is.
    void mostrarfila(int fila);
    Anfitrion &anfitrion_;
    QList<std::function<void(std::function<void()>)>> colacorreo_;
    bool correoenmarcha_ = false;
};
