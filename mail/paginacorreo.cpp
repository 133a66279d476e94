// The "Correo" page: its controls, its settings, the account table and
// what a check shows.
#include "mail/paginacorreo.h"

#include "base/inifile.h"
#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "mail/core/cartero.h"
#include "mail/core/cuentas.h"
#include "mail/core/pop3.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalBlocker>
#include <QPushButton>
#include <QSslCertificate>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// The desktop address books looked for on the PATH, in order of preference.
const char *const kAgendas[] = {"gnome-contacts", "kaddressbook", "evolution", "thunderbird"};

// Row r of the account table (row 1 is the first account) is the widget's row r - 1.
QString celda(const QTableWidget *t, int fila, int col)
{
    // Account row r is the widget's row r - 1; a missing item, including one on a row of 0 or past
    // the end, reads as an empty string.
    const QTableWidgetItem *it = t->item(fila - 1, col);
    return it ? it->text() : QString();
}

// Changes the text of an existing item, or else creates a new item that the table takes over.
void ponercelda(QTableWidget *t, int fila, int col, const QString &texto)
{
    if (QTableWidgetItem *it = t->item(fila - 1, col))
        it->setText(texto);
    else
        t->setItem(fila - 1, col, new QTableWidgetItem(texto));
}

} // namespace

// The five callbacks capture the host by reference, so the host must outlive the returned value
// and every copy of it.
ProgramaCorreo programacorreo(Anfitrion &a)
{
    return {[&a](const QString &texto, const QString &modo) { a.hablar(texto, modo); },
            [&a](const QString &texto) { a.pensar(texto); }, [&a](const QString &nombre) { a.anima(nombre); },
            [&a](const QString &mensaje) { a.avisar(mensaje); }, [&a] { return a.conectado(); }};
}

// The widgets are built before any connection is made, and the page's own controls are connected
// before the cartero's signals.
PaginaCorreo::PaginaCorreo(Anfitrion &anfitrion, Cartero &cartero, QWidget *parent)
    : QWidget(parent), anfitrion_(anfitrion), cartero_(cartero)
{
    setObjectName(QStringLiteral("TabCorreo"));
    construir();
    unircontroles();
    unircartero();
}

// Builds the account table and the boxes for the chosen account inside the group box and lays them
// out in a grid.
void PaginaCorreo::construircuentas()
{
    QWidget *c = this;
    GroupBox1 = crear<QGroupBox>(c, "GroupBox1", QStringLiteral("Configuración del Correo e-mail"), {});
    QWidget *g = GroupBox1;
    stringgrid3 = new QTableWidget(4, 5, g);
    stringgrid3->setObjectName(QStringLiteral("stringgrid3"));
    stringgrid3->setAccessibleName(QStringLiteral("Cuentas de correo"));
    // The header and four rows in view.
    stringgrid3->verticalHeader()->setDefaultSectionSize(19);
    stringgrid3->verticalHeader()->setVisible(false);
    stringgrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stringgrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    stringgrid3->setSelectionMode(QAbstractItemView::SingleSelection);
    stringgrid3->horizontalHeader()->setStretchLastSection(true);
    // The header plus four rows of 19 pixels plus 6 pixels: a 24-pixel header gives 24 + 76 + 6 =
    // 106.
    stringgrid3->setMinimumHeight(stringgrid3->horizontalHeader()->sizeHint().height() + 4 * 19 + 6);

    Edit2 = crear<QLineEdit>(g, "Edit2", QString(), {});
    Edit2->setReadOnly(true);
    // Four characters, with the box just wide enough for "0000" plus 12 pixels of padding.
    Edit2->setMaxLength(4);  // the row's number
    Edit2->setStyleSheet(QStringLiteral("background: silver;"));
    Edit2->setFixedWidth(QFontMetrics(Edit2->font()).horizontalAdvance(QStringLiteral("0000")) + 12);
    Edit15 = crear<QLineEdit>(g, "Edit15", QString(), {});
    Edit3 = crear<QLineEdit>(g, "Edit3", QString(), {});
    Edit13 = crear<QLineEdit>(g, "Edit13", QString(), {});
    Edit14 = crear<QLineEdit>(g, "Edit14", QString(), {});
    Edit14->setEchoMode(QLineEdit::Password);
    auto *titulo = crearetiqueta(g, "LabelTitulo", QStringLiteral("Titulo:"), {}, Edit15);
    auto *pop3 = crearetiqueta(g, "LabelPop3", QStringLiteral("POP3:"), {}, Edit3);
    auto *cuentaetq = crearetiqueta(g, "LabelCuenta", QStringLiteral("Cuenta:"), {}, Edit13);
    auto *clave = crearetiqueta(g, "LabelPassword", QStringLiteral("Password:"), {}, Edit14);
    // New accounts never send their password in clear; "Guarda" stores it
    // with the rest of the boxes.
    SoloCifrado = crear<QCheckBox>(g, "SoloCifrado", QStringLiteral("Solo con cifrado"), {},
                                   QStringLiteral("No entra en el servidor si la conexión no va cifrada (TLS)"));
    SoloCifrado->setAccessibleName(QStringLiteral("Solo con cifrado"));
    // Ticked at start; choosing a row sets the box from that account's own setting.
    SoloCifrado->setChecked(true);
    // The kind of account with its server: POP3 as ever, or IMAP.
    ComboTipo = new QComboBox(g);
    ComboTipo->setObjectName(QStringLiteral("ComboTipo"));
    // Index 1 means IMAP wherever the box is read or set (Button50Click, StringGrid3SelectCell);
    // any other index means POP3.
    ComboTipo->addItems({QStringLiteral("POP3"), QStringLiteral("IMAP")});
    ComboTipo->setAccessibleName(QStringLiteral("Tipo de cuenta"));
    ComboTipo->setToolTip(QStringLiteral("POP3 o IMAP; imaps:// o el puerto 993 cifran desde el principio"));
    auto *tipo = crearetiqueta(g, "LabelTipo", QStringLiteral("Tipo:"), {}, ComboTipo);
    Button50 = crear<QPushButton>(g, "Button50", QStringLiteral("Guarda"), {},
                                  QStringLiteral("Guarda los datos en la fila elegida"));
    Button51 = crear<QPushButton>(g, "Button51", QStringLiteral("Añade"), {},
                                  QStringLiteral("Añade una fila vacía"));
    Button52 = crear<QPushButton>(g, "Button52", QStringLiteral("&Borra"), {},
                                  QStringLiteral("Borra la fila elegida"));
    {
        // Row 0 holds the table across all three columns, rows 1 to 5 hold labels in column 1 and
        // boxes in column 2, and rows 6 and 7 hold the check box and the buttons; column 2 takes
        // the extra width and row 0 the extra height.
        auto *lay = new QGridLayout(g);
        lay->setContentsMargins(8, 4, 8, 6);
        lay->setVerticalSpacing(2);
        lay->addWidget(stringgrid3, 0, 0, 1, 3);
        lay->addWidget(Edit2, 1, 0);
        lay->addWidget(titulo, 1, 1);
        lay->addWidget(Edit15, 1, 2);
        lay->addWidget(pop3, 2, 1);
        lay->addWidget(Edit3, 2, 2);
        // The kind right under its server, leaving the server's box its width.
        lay->addWidget(tipo, 3, 1);
        lay->addLayout(fila({ComboTipo}), 3, 2);
        lay->addWidget(cuentaetq, 4, 1);
        lay->addWidget(Edit13, 4, 2);
        lay->addWidget(clave, 5, 1);
        lay->addWidget(Edit14, 5, 2);
        lay->addWidget(SoloCifrado, 6, 2);
        auto *botones = new QHBoxLayout;
        for (QWidget *b : {Button50, Button51, Button52})
            botones->addWidget(b);
        lay->addLayout(botones, 7, 0, 1, 3);
        lay->setColumnStretch(2, 1);
        lay->setRowStretch(0, 1);
    }

}

void PaginaCorreo::construirlista()
{
    QWidget *c = this;
    // Column 4 holds the UIDL or UID, column 5 the account's row and column 6 a number; columns 4
    // and 5 are what the mark-as-read handlers read and match.
    lvHeaders = new QTreeWidget(c);
    lvHeaders->setObjectName(QStringLiteral("lvHeaders"));
    lvHeaders->setAccessibleName(QStringLiteral("Mensajes en el servidor"));
    lvHeaders->setRootIsDecorated(false);
    lvHeaders->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHeaders->setHeaderLabels({QStringLiteral("Asunto"), QStringLiteral("Desde"), QStringLiteral("Fecha"),
                                QStringLiteral("Byte(s)"), QStringLiteral("UIDL"), QStringLiteral("Cuenta"),
                                QStringLiteral("Cont")});
    const int anchos[] = {200, 150, 80, 60, 150};
    for (int i = 0; i < 5; ++i)
        lvHeaders->setColumnWidth(i, anchos[i]);
    lvHeaders->setIconSize(QSize(16, 16));
    // Keeps some messages in view however small the page gets.
    lvHeaders->setMinimumHeight(120);

}

// Builds the whole page; the account group, the list and the hidden viewer page are all made here.
void PaginaCorreo::construir()
{
    QWidget *c = this;

    // The accounts (their table and the boxes of the chosen one) at the left,
    // the check at the right, the messages below across the page.
    construircuentas();
    // The periodic check.
    CheckBox9 = crear<QCheckBox>(c, "CheckBox9", QStringLiteral("Comprobar correo cada"), {});
    Edit1 = crear<QLineEdit>(c, "Edit1", QStringLiteral("10"), {});
    Edit1->setReadOnly(true);
    Edit1->setMaxLength(4);
    Edit1->setFixedWidth(QFontMetrics(Edit1->font()).horizontalAdvance(QStringLiteral("0000")) + 12);
    // Bounded to 1..1000 minutes and starting at 10, the same default that cargar() uses.
    UpDown1 = new TUpDown(Edit1, 1, 1000, c);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setFixedWidth(16);
    UpDown1->setPosition(10);
    auto *minutos = crearetiqueta(c, "LabelMinutos", QStringLiteral("Minutos"), {}, Edit1);

    Button8 = crear<QPushButton>(c, "Button8", QStringLiteral("Mirar si hay correo de todas las cuentas"), {});
    Label3 = crear<QLabel>(c, "Label3", QStringLiteral("Nº de Mensajes:"), {});
    envolver(Label3, 2);  // "Mensaje 12 de 340" and the like, whole
    Label4 = crear<QLabel>(c, "Label4", QString(), {});
    Label4->setAutoFillBackground(true);
    Label4->setStyleSheet(QStringLiteral("background: grey; color: white; padding-left: 3px;"));
    // The status text is never taken as markup.
    Label4->setTextFormat(Qt::PlainText);
    // Why a login was refused is told whole: on as many lines as it takes.
    envolver(Label4, 3);
    LabelCertificado = crear<QLabel>(c, "LabelCertificado", QString(), {});
    LabelCertificado->setTextFormat(Qt::PlainText);  // a certificate's names are the server's words
    LabelCertificado->setTextInteractionFlags(Qt::TextSelectableByMouse);
    envolver(LabelCertificado, 4);
    QFont fija = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // A fixed-width font at 7/9 of the page's size: a 9-point page font gives 7 points.
    fija.setPointSizeF(font().pointSizeF() * 7 / 9);
    LabelCertificado->setFont(fija);
    LabelCertificado->setAccessibleName(QStringLiteral("Certificado rechazado"));
    LabelCertificado->hide();
    ButtonConfiar = crear<QPushButton>(c, "ButtonConfiar", QStringLiteral("Confiar en este certificado para esta cuenta"),
                                       {},
                                       QStringLiteral("Acepta este mismo certificado para esta cuenta; otro distinto se rechazará"));
    ButtonConfiar->setAccessibleName(QStringLiteral("Confiar en este certificado para esta cuenta"));
    {
        // The whole caption in the column's width.
        QFont f = ButtonConfiar->font();
        // 85% of the button's size: 10 points becomes 8.5.
        f.setPointSizeF(f.pointSizeF() * 0.85);
        ButtonConfiar->setFont(f);
    }
    // Both stay hidden until the cartero reports a doubtful certificate, and are hidden again when
    // it forgets that certificate.
    ButtonConfiar->hide();
    Button33 = crear<QPushButton>(c, "Button33", QStringLiteral("&Agenda de Contactos improvisada"), {});
    // The one change the program makes to a mailbox, on the message chosen in the list.
    ButtonMarcarLeido = crear<QPushButton>(c, "ButtonMarcarLeido", QStringLiteral("Marcar como leído"), {},
                                           QStringLiteral("Marca en el servidor IMAP el mensaje elegido como leído"));
    ButtonMarcarLeido->setAccessibleName(QStringLiteral("Marcar como leído"));
    // Stays off until a list item whose UID is a positive number is selected.
    ButtonMarcarLeido->setEnabled(false);

    construirlista();

    // The accounts sit at the top left and the check controls at the top right; the list takes row
    // 1 across both columns and all the extra height, and the two columns share the width equally.
    auto *pagina = new QGridLayout(c);
    pagina->setContentsMargins(4, 4, 4, 4);
    pagina->setSpacing(6);
    pagina->addWidget(GroupBox1, 0, 0);
    auto *derecha = new QVBoxLayout;
    derecha->setSpacing(4);
    derecha->addWidget(CheckBox9);
    auto *cada = new QHBoxLayout;
    cada->setSpacing(0);
    cada->addSpacing(18);
    cada->addWidget(Edit1);
    cada->addWidget(UpDown1);
    cada->addSpacing(6);
    cada->addWidget(minutos);
    cada->addStretch(1);
    derecha->addLayout(cada);
    derecha->addWidget(Button8);
    derecha->addWidget(Label3);
    derecha->addWidget(Label4);
    derecha->addWidget(LabelCertificado);
    derecha->addWidget(ButtonConfiar);
    derecha->addWidget(ButtonMarcarLeido);
    derecha->addWidget(Button33);
    derecha->addStretch(1);
    pagina->addLayout(derecha, 0, 1);
    pagina->addWidget(lvHeaders, 1, 0, 1, 2);
    pagina->setRowStretch(1, 1);
    pagina->setColumnStretch(0, 1);
    pagina->setColumnStretch(1, 1);

    // The viewer's page: the window makes it its "Report" tab; alone, it
    // stays hidden here.
    paginavisor_ = new QWidget(this);
    paginavisor_->setObjectName(QStringLiteral("TabReport"));
    paginavisor_->hide();
    auto *hoja = new QVBoxLayout(paginavisor_);
    hoja->setContentsMargins(0, 0, 0, 0);
}

void PaginaCorreo::unircontroles()
{
    // The widget's row plus one gives the account row; -1 means no current cell and is ignored.
    connect(stringgrid3, &QTableWidget::currentCellChanged, this, [this](int fila, int, int, int) {
        if (fila >= 0)
            StringGrid3SelectCell(fila + 1);
    });
    connect(stringgrid3, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid3DblClick(); });
    connect(Button50, &QPushButton::clicked, this, [this] { Button50Click(); });
    connect(Button51, &QPushButton::clicked, this, [this] { Button51Click(); });
    connect(Button52, &QPushButton::clicked, this, [this] { Button52Click(); });
    connect(Button33, &QPushButton::clicked, this, [this] { Button33Click(); });
    // The page sends no certificate: the cartero trusts the certificate it reported last.
    connect(ButtonConfiar, &QPushButton::clicked, this, [this] { cartero_.confiar(); });
    connect(Button8, &QPushButton::clicked, this, [this] { cartero_.comprobartodas(); });
    connect(CheckBox9, &QCheckBox::toggled, this, [this] { cartero_.periodico(CheckBox9->isChecked()); });
    // A new number of minutes reaches the cartero only while the periodic check is on.
    connect(UpDown1, &TUpDown::changed, this, [this](int minutos) {
        if (CheckBox9->isChecked())
            cartero_.cadaminutos(minutos);
    });
    connect(lvHeaders, &QTreeWidget::itemDoubleClicked, this, [this] { lvHeadersDblClick(); });
    connect(lvHeaders, &QTreeWidget::itemSelectionChanged, this, [this] {
        // Only an IMAP message (its UID in "UIDL") can be marked on its server.
        const QList<QTreeWidgetItem *> sel = lvHeaders->selectedItems();
        // toLongLong() gives 0 for text that is not a number, so "17" turns the button on, while
        // "abc" or an empty cell keeps it off.
        ButtonMarcarLeido->setEnabled(!sel.isEmpty() && sel.first()->text(4).toLongLong() > 0);
    });
    connect(ButtonMarcarLeido, &QPushButton::clicked, this, [this] {
        const QList<QTreeWidgetItem *> sel = lvHeaders->selectedItems();
        if (!sel.isEmpty())
            cartero_.marcarleido(sel.first()->text(5).toInt(), sel.first()->text(4));
    });
}

void PaginaCorreo::unircartero()
{
    Cartero *c = &cartero_;
    // Status text goes to Label4, and progress text to Label3.
    connect(c, &Cartero::estado, Label4, &QLabel::setText);
    connect(c, &Cartero::explicacion, Label4, [this](const QString &servidor) {
        // Whole, and shown as the plain text it is.
        Label4->setToolTip(servidor.isEmpty() ? QString() : Qt::convertFromPlainText(servidor, Qt::WhiteSpaceNormal));
    });
    connect(c, &Cartero::progreso, Label3, &QLabel::setText);
    // No account is edited nor checked from here while a check's connection is open.
    connect(c, &Cartero::enlinea, this, [this](bool abierta) { setEnabled(!abierta); });
    connect(c, &Cartero::cuentasleidas, this, [this] { mostrarcuentas(); });
    connect(c, &Cartero::cabecerasvaciadas, lvHeaders, &QTreeWidget::clear);
    connect(c, &Cartero::cabecera, this, [this](const CabeceraListada &h) { mostrarcabecera(h); });
    connect(c, &Cartero::certificadodudoso, this,
            [this](const QSslCertificate &cert, const QString &d) { mostrarcertificado(cert, d); });
    connect(c, &Cartero::certificadoolvidado, this, [this] {
        LabelCertificado->hide();
        ButtonConfiar->hide();
    });
    // A message marked as read leaves the list of those waiting.
    connect(c, &Cartero::marcado, this, [this](int fila, const QString &uidl) {
        // The loop runs backwards so that removing an item does not shift the ones not yet
        // checked; every item that matches both the row and the UIDL is removed.
        for (int i = lvHeaders->topLevelItemCount() - 1; i >= 0; --i) {
            const QTreeWidgetItem *it = lvHeaders->topLevelItem(i);
            if (it->text(5).toInt() == fila && it->text(4) == uidl)
                delete lvHeaders->takeTopLevelItem(i);
        }
    });
    connect(c, &Cartero::mensaje, this,
            [this](const QString &texto, const QString &documento) { mostrarmensaje(texto, documento); });
}

// ---------------------------------------------------------------- settings

void PaginaCorreo::cargar(const IniFile &ini)
{
    // The settings are read once, at start: the first check follows, once
    // the program runs, also when a bad number stops the reading below.
    cartero_.arrancar();
    // The toggled signal is already connected, so ticking the box here switches the cartero's
    // periodic check on.
    CheckBox9->setChecked(ini.readYesNo(QStringLiteral("Correo"), QStringLiteral("Automatico"), QStringLiteral("No")));
    const QString cada = ini.readString(QStringLiteral("Correo"), QStringLiteral("Cada"), QStringLiteral("10"));
    // The box shows the stored text as it was read, before the strict reading of the number below.
    Edit1->setText(cada);
    const int n = ini.readStrictInteger(QStringLiteral("Correo"), QStringLiteral("Cada"), QStringLiteral("10"));
    UpDown1->setPosition(n);
    // The cartero gets the position UpDown1 holds, not n itself.
    if (CheckBox9->isChecked())
        cartero_.cadaminutos(UpDown1->position());
}

void PaginaCorreo::guardar(IniFile &ini) const
{
    // The minutes are saved from Edit1's text, the same text cargar() puts back.
    ini.writeYesNo(QStringLiteral("Correo"), QStringLiteral("Automatico"), CheckBox9->isChecked());
    ini.writeString(QStringLiteral("Correo"), QStringLiteral("Cada"), Edit1->text());
}

// ---------------------------------------------------------------- accounts

void PaginaCorreo::preparartabla()
{
    // Every account field keeps its column, but only the number and the description are visible;
    // the width of column 0 fits the wider of "Nº" and the widest number, plus 8 pixels, and is
    // never under 15.
    stringgrid3->setHorizontalHeaderLabels({QStringLiteral("Nº"), QStringLiteral("Descripcion"),
                                            QStringLiteral("Cuenta POP"), QStringLiteral("ID Usuario"),
                                            QStringLiteral("Password")});
    // The account table shows its numbers and descriptions only.
    const QFontMetrics fm(stringgrid3->font());
    int w = fm.horizontalAdvance(QStringLiteral("Nº"));
    for (int r = 0; r < stringgrid3->rowCount(); ++r)
        if (auto *it = stringgrid3->item(r, 0))
            w = std::max(w, fm.horizontalAdvance(it->text()));
    stringgrid3->setColumnWidth(0, std::max(15, w + 8));
    for (int c : {4, 3, 2})
        stringgrid3->setColumnHidden(c, true);
}

void PaginaCorreo::mostrarfila(int fila)
{
    // Fills columns 1 to 4 from the cartero's copy of the account and leaves the row's number
    // alone.
    const Cuenta c = cartero_.cuenta(fila);
    ponercelda(stringgrid3, fila, 1, c.descripcion);
    ponercelda(stringgrid3, fila, 2, c.servidor);
    ponercelda(stringgrid3, fila, 3, c.usuario);
    ponercelda(stringgrid3, fila, 4, c.password);
}

void PaginaCorreo::mostrarcuentas()
{
    // Filling the table is not a selection by the user.
    const QSignalBlocker bloqueo(stringgrid3);
    // The count includes the empty row after the accounts: with 3 accounts it is 4, rows 1 to 3
    // get numbers, and row 4 is still filled, with empty fields.
    const int filas = cartero_.cuentas().filas();
    stringgrid3->clearContents();
    stringgrid3->setRowCount(filas);
    for (int r = 1; r <= filas; ++r) {
        // The empty row after the accounts read has no number yet.
        if (r < filas)
            ponercelda(stringgrid3, r, 0, QString::number(r));
        mostrarfila(r);
    }
}

// Only the number is read from the table; every other box is set from the cartero's account,
// including its encryption and type settings.
void PaginaCorreo::StringGrid3SelectCell(int fila)
{
    filacuenta_ = fila;
    const Cuenta c = cartero_.cuenta(fila);
    Edit2->setText(celda(stringgrid3, fila, 0));
    Edit15->setText(c.descripcion);
    Edit3->setText(c.servidor);
    Edit13->setText(c.usuario);
    Edit14->setText(c.password);
    // When the password is kept in the password store, the empty box says so through its
    // placeholder.
    Edit14->setPlaceholderText(c.endeposito ? QStringLiteral("guardada en el depósito de contraseñas") : QString());
    SoloCifrado->setChecked(c.solocifrado);
    ComboTipo->setCurrentIndex(c.imap ? 1 : 0);
}

void PaginaCorreo::StringGrid3DblClick()
{
    // Checks the row last chosen in the table.
    cartero_.comprobarcuenta(filacuenta_);
}

void PaginaCorreo::Button50Click()
{
    const QList<QTableWidgetSelectionRange> sel = stringgrid3->selectedRanges();
    // With nothing selected, row 1 is used; widget row 0 is account row 1.
    const int fila = sel.isEmpty() ? 1 : sel.first().topRow() + 1;
    CuentasCorreo &cuentas = cartero_.cuentas();
    // A row past those the cartero holds is ignored.
    if (fila > cuentas.filas())
        return;
    Cuenta c = cuentas.cuenta(fila);
    c.descripcion = Edit15->text();
    c.servidor = Edit3->text();
    c.usuario = Edit13->text();
    c.password = Edit14->text();
    // Unticking the box is choosing logins in clear: no warning for that later.
    if (!SoloCifrado->isChecked() && c.solocifrado)
        c.avisado = true;
    c.solocifrado = SoloCifrado->isChecked();
    c.imap = ComboTipo->currentIndex() == 1;
    // The account is stored in the cartero first, then the table is updated from it, and then the
    // cartero is told the accounts changed.
    cuentas.poner(fila, c);
    ponercelda(stringgrid3, fila, 0, Edit2->text());
    mostrarfila(fila);
    cartero_.cuentaseditadas();
}

void PaginaCorreo::Button51Click()
{
    CuentasCorreo &cuentas = cartero_.cuentas();
    // The table's row count follows the cartero's, and every row is numbered again.
    cuentas.anadir();
    stringgrid3->setRowCount(cuentas.filas());
    for (int r = 1; r <= stringgrid3->rowCount(); ++r)
        ponercelda(stringgrid3, r, 0, QString::number(r));
}

void PaginaCorreo::Button52Click()
{
    const QList<QTableWidgetSelectionRange> sel = stringgrid3->selectedRanges();
    const int fila = sel.isEmpty() ? 1 : sel.first().topRow() + 1;
    CuentasCorreo &cuentas = cartero_.cuentas();
    // The first account can be blanked, never deleted.
    if (fila <= 1 || fila > cuentas.filas())
        return;
    // The cartero and the table lose the same row, so their row numbers stay aligned; the rows
    // below keep their old numbers in column 0.
    cuentas.borrar(fila);
    stringgrid3->removeRow(fila - 1);
    cartero_.cuentaseditadas();
}

void PaginaCorreo::Button33Click()
{
    // The first address book found is started, detached, and the search stops; if none is found,
    // nothing happens.
    for (const char *nombre : kAgendas) {
        const QString programa = QStandardPaths::findExecutable(QLatin1String(nombre));
        if (programa.isEmpty())
            continue;
        QProcess::startDetached(programa, {});
        return;
    }
}

// ---------------------------------------------------------------- what a check shows

void PaginaCorreo::mostrarcertificado(const QSslCertificate &cert, const QString &descripcion)
{
    // The label shows the fingerprint split over three lines: characters 0 to 31, then 33 to 64,
    // then 66 to the end, with characters 32 and 65 between the groups left out.
    const QString huella = huellatexto(cert.digest(QCryptographicHash::Sha256));
    // Eleven bytes a line: the fingerprint fits the column.
    LabelCertificado->setText(QStringLiteral("Huella SHA-256:\n%1\n%2\n%3\nEmisor: %4")
                                  .arg(huella.left(32), huella.mid(33, 32), huella.mid(66), emisortexto(cert)));
    // The tooltip holds the account, the whole fingerprint, the issuer, the subject and the expiry
    // date as dd/MM/yyyy.
    LabelCertificado->setToolTip(Qt::convertFromPlainText(
        QStringLiteral("Cuenta: %1\nHuella SHA-256: %2\nEmisor: %3\nPara: %4\nVálido hasta: %5")
            .arg(descripcion, huella, cert.issuerDisplayName(), cert.subjectDisplayName(),
                 cert.expiryDate().toString(QStringLiteral("dd/MM/yyyy")))));
    // Both stay visible until the cartero sends certificadoolvidado.
    LabelCertificado->show();
    ButtonConfiar->show();
}

void PaginaCorreo::mostrarcabecera(const CabeceraListada &c)
{
    // Every item of the header list shows this picture.
    static const QIcon icono(QStringLiteral(":/icons/alerta1.svg"));
    // Giving the list as parent appends the item at the bottom, and the list owns it.
    auto *it = new QTreeWidgetItem(lvHeaders);
    it->setIcon(0, icono);
    it->setText(0, c.asunto);
    it->setText(1, c.desde);
    it->setText(2, c.fecha);
    it->setText(3, QString::number(c.octetos));
    it->setText(4, c.uidl);
    // The account's row and the UIDL in column 4 are what the marcado handler compares to remove
    // this item.
    it->setText(5, QString::number(c.fila));
    it->setText(6, QString::number(c.numero));
}
