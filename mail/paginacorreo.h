// The "Correo" page: the accounts and their files, the periodic check's
// setting, the check button, the status labels and the header list; reading
// one message into the viewer.
#pragma once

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
struct Cuenta;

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
    // The message viewer, laid over the "Report" page the first time a
    // message is shown.
    WebPane *eb1 = nullptr;
    // The POP3 client: one connection at a time.
    Pop3 *POP = nullptr;

    // ---- settings: [Correo] Automatico and Cada
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;
    // Whether the periodic check is on.
    bool automatico() const;

    // ---- accounts and their files
    // The account row last selected; 0 before the first selection.
    int filacuenta = 0;
    // The accounts file is there and was not read: it is then never written over.
    bool cuentasnoleidas = false;
    // The same for the accounts' security file.
    bool seguridadnoleida = false;
    // The account and certificate LabelCertificado shows.
    struct CertificadoPendiente {
        int fila = 0;
        QString servidor, usuario;
        QByteArray huella;
    } certificadopendiente;

    // The table's titles and the columns it shows, before the accounts load.
    void preparartabla();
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

    // ---- reading one message
    void lvHeadersDblClick();
    void eb1DocumentComplete();
    // Counts the messages put in the viewer, so a page text that arrives late
    // is read only for the message it belongs to.
    int mensajesvistos = 0;
    WebPane *visor();

    // What reading a message asks of the window, set by the shell when it
    // wires the pages. The viewer is laid over lugarvisor (a page alone keeps
    // it on a hidden place of its own); a hook left empty does nothing.
    QWidget *lugarvisor = nullptr;
    std::function<void(const QString &texto)> textoaleer;  // the reading box of "Utilidades"
    std::function<void()> mostrarvisor;                    // brings the viewer's page to the front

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

private:
    void construir();
    Anfitrion &anfitrion_;
    QList<std::function<void(std::function<void()>)>> colacorreo_;
    bool correoenmarcha_ = false;
};
