// The "Correo" page: its controls, its settings, the account table and the accounts file.
#include "mail/paginacorreo.h"

#include "agenda/sync/deposito.h"
#include "kit/anfitrion.h"

#include "kit/controls.h"
#include "base/inifile.h"
#include "mail/core/cuentas.h"
#include "mail/core/pop3.h"

#include <QCheckBox>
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
#include <QTimer>
#include <QTreeWidget>

namespace {

// The desktop address books looked for on the PATH, in order of preference.
const char *const kAgendas[] = {"gnome-contacts", "kaddressbook", "evolution", "thunderbird"};

// Row r of the account table (row 1 is the first account) is the widget's row r - 1.
QString celda(const QTableWidget *t, int fila, int col)
{
    const QTableWidgetItem *it = t->item(fila - 1, col);
    return it ? it->text() : QString();
}

void ponercelda(QTableWidget *t, int fila, int col, const QString &texto)
{
    if (QTableWidgetItem *it = t->item(fila - 1, col))
        it->setText(texto);
    else
        t->setItem(fila - 1, col, new QTableWidgetItem(texto));
}

} // namespace

PaginaCorreo::PaginaCorreo(Anfitrion &anfitrion, QWidget *parent)
    : QWidget(parent), cuentas(anfitrion.dirprograma()), anfitrion_(anfitrion)
{
    setObjectName(QStringLiteral("TabCorreo"));
    construir();
    TimerInicio = new QTimer(this);
    TimerInicio->setObjectName(QStringLiteral("TimerInicio"));
    TimerInicio->setSingleShot(true);
    TimerInicio->setInterval(1000);
    connect(TimerInicio, &QTimer::timeout, this, [this] { TimerInicioTimer(); });
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(60000);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
    // The setting drives the periodic check.
    connect(this, &PaginaCorreo::periodico, this, [this](bool encendido) {
        if (encendido)
            Timer2->start();
        else
            Timer2->stop();
    });
    connect(this, &PaginaCorreo::periodo, this, [this](int minutos) {
        Timer2->setInterval(minutos * 60000);
        Timer2->start();
    });
}

void PaginaCorreo::Timer2Timer()
{
    Timer2->stop();
    compruebacorreo([this](bool hubo) {
        if (hubo)
            emit hubocorreo();
        if (automatico())
            Timer2->start();
    });
}

void PaginaCorreo::TimerInicioTimer()
{
    // Only the check itself: its answer does not touch the tray icon.
    if (automatico())
        compruebacorreo();
}

void PaginaCorreo::parar()
{
    TimerInicio->stop();
    Timer2->stop();
}

void PaginaCorreo::construir()
{
    QWidget *c = this;

    // The accounts (their table and the boxes of the chosen one) at the left,
    // the check at the right, the messages below across the page.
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
    stringgrid3->setMinimumHeight(stringgrid3->horizontalHeader()->sizeHint().height() + 4 * 19 + 6);

    Edit2 = crear<QLineEdit>(g, "Edit2", QString(), {});
    Edit2->setReadOnly(true);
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
    SoloCifrado->setChecked(true);
    Button50 = crear<QPushButton>(g, "Button50", QStringLiteral("Guarda"), {},
                                  QStringLiteral("Guarda los datos en la fila elegida"));
    Button51 = crear<QPushButton>(g, "Button51", QStringLiteral("Añade"), {},
                                  QStringLiteral("Añade una fila vacía"));
    Button52 = crear<QPushButton>(g, "Button52", QStringLiteral("&Borra"), {},
                                  QStringLiteral("Borra la fila elegida"));
    {
        auto *lay = new QGridLayout(g);
        lay->setContentsMargins(8, 4, 8, 6);
        lay->setVerticalSpacing(2);
        lay->addWidget(stringgrid3, 0, 0, 1, 3);
        lay->addWidget(Edit2, 1, 0);
        lay->addWidget(titulo, 1, 1);
        lay->addWidget(Edit15, 1, 2);
        lay->addWidget(pop3, 2, 1);
        lay->addWidget(Edit3, 2, 2);
        lay->addWidget(cuentaetq, 3, 1);
        lay->addWidget(Edit13, 3, 2);
        lay->addWidget(clave, 4, 1);
        lay->addWidget(Edit14, 4, 2);
        lay->addWidget(SoloCifrado, 5, 2);
        auto *botones = new QHBoxLayout;
        for (QWidget *b : {Button50, Button51, Button52})
            botones->addWidget(b);
        lay->addLayout(botones, 6, 0, 1, 3);
        lay->setColumnStretch(2, 1);
        lay->setRowStretch(0, 1);
    }

    // The periodic check.
    CheckBox9 = crear<QCheckBox>(c, "CheckBox9", QStringLiteral("Comprobar correo cada"), {});
    Edit1 = crear<QLineEdit>(c, "Edit1", QStringLiteral("10"), {});
    Edit1->setReadOnly(true);
    Edit1->setMaxLength(4);
    Edit1->setFixedWidth(QFontMetrics(Edit1->font()).horizontalAdvance(QStringLiteral("0000")) + 12);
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
    Label4->setTextFormat(Qt::PlainText);
    // Why a login was refused is told whole: on as many lines as it takes.
    envolver(Label4, 3);
    LabelCertificado = crear<QLabel>(c, "LabelCertificado", QString(), {});
    LabelCertificado->setTextFormat(Qt::PlainText);  // a certificate's names are the server's words
    LabelCertificado->setTextInteractionFlags(Qt::TextSelectableByMouse);
    envolver(LabelCertificado, 4);
    QFont fija = QFontDatabase::systemFont(QFontDatabase::FixedFont);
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
        f.setPointSizeF(f.pointSizeF() * 0.85);
        ButtonConfiar->setFont(f);
    }
    ButtonConfiar->hide();
    Button33 = crear<QPushButton>(c, "Button33", QStringLiteral("&Agenda de Contactos improvisada"), {});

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
    lvHeaders->setMinimumHeight(120);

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
    derecha->addWidget(Button33);
    derecha->addStretch(1);
    pagina->addLayout(derecha, 0, 1);
    pagina->addWidget(lvHeaders, 1, 0, 1, 2);
    pagina->setRowStretch(1, 1);
    pagina->setColumnStretch(0, 1);
    pagina->setColumnStretch(1, 1);

    POP = new Pop3(this);
    POP->setObjectName(QStringLiteral("POP"));

    // The viewer's page: the window makes it its "Report" tab; alone, it
    // stays hidden here.
    paginavisor = new QWidget(c);
    paginavisor->setObjectName(QStringLiteral("TabReport"));
    paginavisor->hide();
    auto *hoja = new QVBoxLayout(paginavisor);
    hoja->setContentsMargins(0, 0, 0, 0);

    connect(stringgrid3, &QTableWidget::currentCellChanged, this, [this](int fila, int, int, int) {
        if (fila >= 0)
            StringGrid3SelectCell(fila + 1);
    });
    connect(stringgrid3, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid3DblClick(); });
    connect(Button50, &QPushButton::clicked, this, [this] { Button50Click(); });
    connect(Button51, &QPushButton::clicked, this, [this] { Button51Click(); });
    connect(Button52, &QPushButton::clicked, this, [this] { Button52Click(); });
    connect(Button33, &QPushButton::clicked, this, [this] { Button33Click(); });
    connect(ButtonConfiar, &QPushButton::clicked, this, [this] { ButtonConfiarClick(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(CheckBox9, &QCheckBox::toggled, this, [this] { CheckBox9Click(); });
    connect(UpDown1, &TUpDown::changed, this, [this](int minutos) { UpDown1Changing(minutos); });
    connect(lvHeaders, &QTreeWidget::itemDoubleClicked, this, [this] { lvHeadersDblClick(); });
}

// ---------------------------------------------------------------- settings

void PaginaCorreo::cargar(const IniFile &ini)
{
    // The settings are read once, at start: the first check follows, once
    // the program runs, also when a bad number stops the reading below.
    TimerInicio->start();
    CheckBox9->setChecked(ini.readYesNo(QStringLiteral("Correo"), QStringLiteral("Automatico"), QStringLiteral("No")));
    const QString cada = ini.readString(QStringLiteral("Correo"), QStringLiteral("Cada"), QStringLiteral("10"));
    Edit1->setText(cada);
    const int n = ini.readStrictInteger(QStringLiteral("Correo"), QStringLiteral("Cada"), QStringLiteral("10"));
    UpDown1->setPosition(n);
    if (CheckBox9->isChecked())
        emit periodo(UpDown1->position());
}

void PaginaCorreo::guardar(IniFile &ini) const
{
    ini.writeYesNo(QStringLiteral("Correo"), QStringLiteral("Automatico"), CheckBox9->isChecked());
    ini.writeString(QStringLiteral("Correo"), QStringLiteral("Cada"), Edit1->text());
}

bool PaginaCorreo::automatico() const
{
    return CheckBox9->isChecked();
}

// ---------------------------------------------------------------- accounts

Cuenta PaginaCorreo::cuenta(int fila) const
{
    return cuentas.cuenta(fila);
}

void PaginaCorreo::prepararpop(const Cuenta &c)
{
    POP->Host = c.servidor;
    POP->Username = c.usuario;
    POP->Password = c.password;
    if (c.password.isEmpty() && c.endeposito) {
        // Read from the secret store when it is needed; a store that cannot
        // give it leaves the login to fail as a wrong password would.
        QString porque;
        if (!deposito::leer(cuentadeposito(cuentas.fichero(), c), POP->Password, porque))
            Label4->setToolTip(QStringLiteral("No se pudo leer la contraseña: ") + porque);
    }
    POP->SoloCifrado = c.solocifrado;
    POP->Huella = c.huella;
}

void PaginaCorreo::preparartabla()
{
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
    const Cuenta c = cuentas.cuenta(fila);
    ponercelda(stringgrid3, fila, 1, c.descripcion);
    ponercelda(stringgrid3, fila, 2, c.servidor);
    ponercelda(stringgrid3, fila, 3, c.usuario);
    ponercelda(stringgrid3, fila, 4, c.password);
}

void PaginaCorreo::mostrarcuentas()
{
    // Filling the table is not a selection by the user.
    const QSignalBlocker bloqueo(stringgrid3);
    stringgrid3->clearContents();
    stringgrid3->setRowCount(cuentas.filas());
    for (int r = 1; r <= cuentas.filas(); ++r) {
        // The empty row after the accounts read has no number yet.
        if (r < cuentas.filas())
            ponercelda(stringgrid3, r, 0, QString::number(r));
        mostrarfila(r);
    }
}

void PaginaCorreo::cargacuentas()
{
    QString aviso;
    if (cuentas.cargar(&aviso))
        mostrarcuentas();
    if (!aviso.isEmpty())
        anfitrion_.avisar(aviso);
}

void PaginaCorreo::salvacuentas()
{
    QString sindeposito;
    const QStringList avisos = cuentas.guardar(&sindeposito);
    // Said where the page says how mail went, not in a box, once a run.
    if (!sindeposito.isEmpty() && !dichosindeposito) {
        Label4->setText(QStringLiteral("Las contraseñas de correo quedan en %1, legible solo por ti: %2.")
                            .arg(cuentas.fichero(), sindeposito));
        dichosindeposito = true;
    }
    for (const QString &m : avisos)
        anfitrion_.avisar(m);
}

void PaginaCorreo::salvaseguridad()
{
    const QString aviso = cuentas.guardarseguridad();
    if (!aviso.isEmpty())
        anfitrion_.avisar(aviso);
}

void PaginaCorreo::StringGrid3SelectCell(int fila)
{
    filacuenta = fila;
    const Cuenta c = cuentas.cuenta(fila);
    Edit2->setText(celda(stringgrid3, fila, 0));
    Edit15->setText(c.descripcion);
    Edit3->setText(c.servidor);
    Edit13->setText(c.usuario);
    Edit14->setText(c.password);
    Edit14->setPlaceholderText(c.endeposito ? QStringLiteral("guardada en el depósito de contraseñas") : QString());
    SoloCifrado->setChecked(c.solocifrado);
}

void PaginaCorreo::StringGrid3DblClick()
{
    if (filacuenta <= 0 || cuentas.cuenta(filacuenta).descripcion.isEmpty())
        return;
    if (!anfitrion_.conectado()) {
        anfitrion_.hablar(QStringLiteral("No estás conectado"));
        return;
    }
    // The headers are added to those already listed.
    const int fila = filacuenta;
    turnocorreo([this, fila](std::function<void()> fin) {
        resumencorreo(fila, false, [fin](int) { fin(); });
    });
}

void PaginaCorreo::Button50Click()
{
    const QList<QTableWidgetSelectionRange> sel = stringgrid3->selectedRanges();
    const int fila = sel.isEmpty() ? 1 : sel.first().topRow() + 1;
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
    cuentas.poner(fila, c);
    ponercelda(stringgrid3, fila, 0, Edit2->text());
    mostrarfila(fila);
}

void PaginaCorreo::Button51Click()
{
    cuentas.anadir();
    stringgrid3->setRowCount(cuentas.filas());
    for (int r = 1; r <= stringgrid3->rowCount(); ++r)
        ponercelda(stringgrid3, r, 0, QString::number(r));
}

void PaginaCorreo::Button52Click()
{
    const QList<QTableWidgetSelectionRange> sel = stringgrid3->selectedRanges();
    const int fila = sel.isEmpty() ? 1 : sel.first().topRow() + 1;
    // The first account can be blanked, never deleted.
    if (fila <= 1 || fila > cuentas.filas())
        return;
    cuentas.borrar(fila);
    stringgrid3->removeRow(fila - 1);
}

void PaginaCorreo::Button33Click()
{
    for (const char *nombre : kAgendas) {
        const QString programa = QStandardPaths::findExecutable(QLatin1String(nombre));
        if (programa.isEmpty())
            continue;
        QProcess::startDetached(programa, {});
        return;
    }
}

void PaginaCorreo::avisarenclaro(int fila)
{
    // Once an account: it keeps working as it always did.
    Cuenta c = cuentas.cuenta(fila);
    anfitrion_.hablar(QStringLiteral("Cuidado: la contraseña de la cuenta %1 viaja sin cifrar").arg(c.descripcion));
    c.avisado = true;
    cuentas.poner(fila, c);
    if (cuentas.seguridadnoleida())
        return;  // that file is left as it is
    try {
        salvaseguridad();
    } catch (const FileWriteError &e) {
        // Told from the event loop, not from inside the exchange.
        const QString m = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, m] { anfitrion_.avisar(m); });
    }
}

void PaginaCorreo::fallocorreo(int fila, const QString &motivo, const QString &servidor, bool certificado)
{
    Label4->setText(motivo);
    // Whole, and shown as the plain text it is.
    Label4->setToolTip(servidor.isEmpty() ? QString() : Qt::convertFromPlainText(servidor, Qt::WhiteSpaceNormal));
    const QSslCertificate cert = POP->certificadoRechazado();
    if (!certificado || cert.isNull())
        return;
    const Cuenta c = cuenta(fila);
    certificadopendiente = {fila, c.servidor, c.usuario, cert.digest(QCryptographicHash::Sha256)};
    const QString huella = huellatexto(certificadopendiente.huella);
    // Eleven bytes a line: the fingerprint fits the column.
    LabelCertificado->setText(QStringLiteral("Huella SHA-256:\n%1\n%2\n%3\nEmisor: %4")
                                  .arg(huella.left(32), huella.mid(33, 32), huella.mid(66), emisortexto(cert)));
    LabelCertificado->setToolTip(Qt::convertFromPlainText(
        QStringLiteral("Cuenta: %1\nHuella SHA-256: %2\nEmisor: %3\nPara: %4\nVálido hasta: %5")
            .arg(c.descripcion, huella, cert.issuerDisplayName(), cert.subjectDisplayName(),
                 cert.expiryDate().toString(QStringLiteral("dd/MM/yyyy")))));
    LabelCertificado->show();
    ButtonConfiar->show();
}

void PaginaCorreo::ButtonConfiarClick()
{
    const CertificadoPendiente p = certificadopendiente;
    certificadopendiente = {};
    LabelCertificado->hide();
    ButtonConfiar->hide();
    // The row must still be the account whose certificate was shown.
    const Cuenta c = cuenta(p.fila);
    if (p.fila <= 0 || p.huella.isEmpty() || c.servidor != p.servidor || c.usuario != p.usuario)
        return;
    Cuenta confiada = c;
    confiada.huella = p.huella;
    cuentas.poner(p.fila, confiada);
    Label4->setText(QStringLiteral("Certificado aceptado para la cuenta ") + c.descripcion);
    Label4->setToolTip(QString());
    // A trust given is kept at once, not at the next "Guarda Config.".
    salvaseguridad();
    const int fila = p.fila;
    turnocorreo([this, fila](std::function<void()> fin) {
        resumencorreo(fila, false, [fin](int) { fin(); });
    });
}
