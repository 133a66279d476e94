// The "Correo" page: the account table and its editor, the periodic check's
// setting, the check button, the status labels and the header list; and the
// viewer a message is read into, the "Report" page, which the mail page makes
// and owns. The page only shows and edits: the mail itself (the accounts'
// data, the checks, the protocols, the certificates) is the controller's,
// Cartero, whose signals it follows.
#pragma once

#include <QByteArray>
#include <QString>
#include <QWidget>
#include <functional>

class Anfitrion;
class Cartero;
class IniFile;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSslCertificate;
class QTableWidget;
class QTreeWidget;
class TUpDown;
class WebPane;
struct CabeceraListada;
struct ProgramaCorreo;

// What the mail controller asks of the program, answered by a page's host.
ProgramaCorreo programacorreo(Anfitrion &anfitrion);

class PaginaCorreo : public QWidget {
    Q_OBJECT
public:
    PaginaCorreo(Anfitrion &anfitrion, Cartero &cartero, QWidget *parent = nullptr);

    // ---- settings: [Correo] Automatico and Cada; reading them starts the
    // controller's first check after start.
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;
    // The table's titles and the columns it shows, before the accounts load.
    void preparartabla();

    // The viewer's page, the window's "Report" tab: made with the mail page,
    // kept hidden in it until the window shows it as a tab. The viewer eb1
    // fills it the first time a message is shown.
    QWidget *paginavisor() const { return paginavisor_; }

signals:
    // A message read: its text parts, for the reading box of "Utilidades".
    void textoaleer(const QString &texto);
    // A message is in the viewer: its page comes to the front.
    void mostrarvisor();

private:
    void construir();
    void construircuentas();
    void construirlista();
    void unircontroles();
    void unircartero();
    // The table shows the rows of a load: the accounts numbered 1, 2...,
    // then the empty row.
    void mostrarcuentas();
    // Row fila of the table (row 1 is the first account) shows the data's
    // row; its number cell is left as it is.
    void mostrarfila(int fila);
    void mostrarcabecera(const CabeceraListada &c);
    void mostrarcertificado(const QSslCertificate &c, const QString &descripcion);
    void mostrarmensaje(const QString &texto, const QString &documento);
    void StringGrid3SelectCell(int fila);
    void StringGrid3DblClick();
    void Button50Click();  // "Guarda"
    void Button51Click();  // "Añade"
    void Button52Click();  // "&Borra"
    void Button33Click();  // the desktop's address book
    void lvHeadersDblClick();
    void eb1DocumentComplete();
    WebPane *visor();

    Anfitrion &anfitrion_;
    Cartero &cartero_;
    // The account row last selected; 0 before the first selection.
    int filacuenta_ = 0;
    // Counts the messages put in the viewer, so a page text that arrives late
    // is read only for the message it belongs to.
    int mensajesvistos_ = 0;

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
    QComboBox *ComboTipo = nullptr;    // "POP3" or "IMAP", of the selected account
    QPushButton *ButtonMarcarLeido = nullptr;  // "Marcar como leído", the message chosen
    QPushButton *Button8 = nullptr;   // "Mirar si hay correo de todas las cuentas"
    QLabel *Label3 = nullptr;  // message count and progress
    QLabel *Label4 = nullptr;  // connection state; its tooltip: what the server said
    // A certificate refused by the last check: its fingerprint and issuer, and
    // "Confiar en este certificado para esta cuenta".
    QLabel *LabelCertificado = nullptr;
    QPushButton *ButtonConfiar = nullptr;
    QTreeWidget *lvHeaders = nullptr;
    QWidget *paginavisor_ = nullptr;
    WebPane *eb1 = nullptr;
};
