// The "Correo" tab: its controls, the account table and the accounts file.
#include "app/ubrunavelo18.h"

#include "app/controls.h"
#include "mail/core/cuentas.h"
#include "mail/core/pop3.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QSignalBlocker>
#include <QPushButton>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTreeWidget>

namespace {

// The desktop address books looked for on the PATH, in order of preference.
const char *const kAgendas[] = {"gnome-contacts", "kaddressbook", "evolution", "thunderbird"};

// Row r of the account table (row 1 is the first account) is the widget's row r - 1.
QString celda(const QTableWidget *t, int fila, int col)
{
    // A row number of 0 or less, or past the end, and a cell never filled all give no item, so the
    // result is an empty string; for example row 1, column 2 reads the widget's row 0, column 2.
    const QTableWidgetItem *it = t->item(fila - 1, col);
    return it ? it->text() : QString();
}

// An existing item only gets its text changed; a cell without one gets a new item, which the table
// then owns and deletes.
void ponercelda(QTableWidget *t, int fila, int col, const QString &texto)
{
    if (QTableWidgetItem *it = t->item(fila - 1, col))
        it->setText(texto);
    else
        t->setItem(fila - 1, col, new QTableWidgetItem(texto));
}

} // namespace

// Builds every control of the tab at fixed positions, makes the POP3 object and wires each signal
// to its handler; the handlers rely on all of these widgets existing.
void TForm1::buildCorreo()
{
    QWidget *c = TabCorreo;

    // The account table lies over the group box; the rest sits inside it.
    GroupBox1 = crear<QGroupBox>(c, "GroupBox1", QStringLiteral("Configuración del Correo e-mail"),
                                 {4, 4, 300, 262});
    // Column 0 holds the row's number, and columns 1 to 4 hold the description, server, user and
    // password, in the order cuenta() and cargacuentas() use.
    stringgrid3 = new QTableWidget(4, 5, c);
    stringgrid3->setObjectName(QStringLiteral("stringgrid3"));
    stringgrid3->setGeometry(12, 24, 284, 102);
    // The header and four rows in view.
    stringgrid3->verticalHeader()->setDefaultSectionSize(19);
    stringgrid3->verticalHeader()->setVisible(false);
    // Cells are never edited in place: a change goes through the boxes below and the "Guarda"
    // button.
    stringgrid3->setEditTriggers(QAbstractItemView::NoEditTriggers);
    stringgrid3->setSelectionBehavior(QAbstractItemView::SelectRows);
    stringgrid3->setSelectionMode(QAbstractItemView::SingleSelection);
    stringgrid3->horizontalHeader()->setStretchLastSection(true);

    QWidget *g = GroupBox1;
    // Edit2 shows column 0, the row's number, and Button50Click writes it back unchanged, so the
    // user cannot edit it.
    Edit2 = crear<QLineEdit>(g, "Edit2", QString(), {8, 128, 36, 22});
    Edit2->setReadOnly(true);
    Edit2->setStyleSheet(QStringLiteral("background: silver;"));
    Edit15 = crear<QLineEdit>(g, "Edit15", QString(), {120, 128, 172, 22});
    Edit3 = crear<QLineEdit>(g, "Edit3", QString(), {120, 154, 172, 22});
    Edit13 = crear<QLineEdit>(g, "Edit13", QString(), {120, 180, 172, 22});
    Edit14 = crear<QLineEdit>(g, "Edit14", QString(), {120, 206, 172, 22});
    Edit14->setEchoMode(QLineEdit::Password);
    crearetiqueta(g, "LabelTitulo", QStringLiteral("Titulo:"), {50, 130, 68, 18}, Edit15);
    crearetiqueta(g, "LabelPop3", QStringLiteral("POP3:"), {50, 156, 68, 18}, Edit3);
    crearetiqueta(g, "LabelCuenta", QStringLiteral("Cuenta:"), {50, 182, 68, 18}, Edit13);
    crearetiqueta(g, "LabelPassword", QStringLiteral("Password:"), {50, 208, 68, 18}, Edit14);
    Button50 = crear<QPushButton>(g, "Button50", QStringLiteral("Guarda"), {8, 232, 90, 24},
                                  QStringLiteral("Guarda los datos en la fila elegida"));
    Button51 = crear<QPushButton>(g, "Button51", QStringLiteral("Añade"), {104, 232, 90, 24},
                                  QStringLiteral("Añade una fila vacía"));
    Button52 = crear<QPushButton>(g, "Button52", QStringLiteral("&Borra"), {200, 232, 92, 24},
                                  QStringLiteral("Borra la fila elegida"));
    // The table shares its area with the group box, so it is put on top to stay visible and
    // clickable.
    stringgrid3->raise();

    // The periodic check.
    CheckBox9 = crear<QCheckBox>(c, "CheckBox9", QStringLiteral("Comprobar correo cada"), {312, 8, 250, 22});
    // Read-only: the minutes change only through UpDown1, which is bounded to 1..1000 and starts
    // at 10.
    Edit1 = crear<QLineEdit>(c, "Edit1", QStringLiteral("10"), {330, 32, 48, 22});
    Edit1->setReadOnly(true);
    UpDown1 = new TUpDown(Edit1, 1, 1000, c);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    UpDown1->setGeometry(378, 32, 16, 22);
    UpDown1->setPosition(10);
    crearetiqueta(c, "LabelMinutos", QStringLiteral("Minutos"), {400, 34, 120, 18}, Edit1);

    Button8 = crear<QPushButton>(c, "Button8", QStringLiteral("Mirar si hay correo de todas las cuentas"),
                                 {312, 66, 254, 28});
    Label3 = crear<QLabel>(c, "Label3", QStringLiteral("Nº de Mensajes:"), {312, 102, 254, 18});
    Label4 = crear<QLabel>(c, "Label4", QString(), {312, 124, 254, 20});
    Label4->setAutoFillBackground(true);
    Label4->setStyleSheet(QStringLiteral("background: grey; color: white; padding-left: 3px;"));
    Button33 = crear<QPushButton>(c, "Button33", QStringLiteral("&Agenda de Contactos improvisada"),
                                  {312, 238, 254, 28});

    lvHeaders = new QTreeWidget(c);
    lvHeaders->setObjectName(QStringLiteral("lvHeaders"));
    lvHeaders->setGeometry(4, 272, 562, 206);
    lvHeaders->setRootIsDecorated(false);
    lvHeaders->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvHeaders->setSelectionMode(QAbstractItemView::SingleSelection);
    lvHeaders->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvHeaders->setHeaderLabels({QStringLiteral("Asunto"), QStringLiteral("Desde"), QStringLiteral("Fecha"),
                                QStringLiteral("Byte(s)"), QStringLiteral("UIDL"), QStringLiteral("Cuenta"),
                                QStringLiteral("Cont")});
    // Only the first five columns get a width; "Cuenta" and "Cont" keep the default.
    const int anchos[] = {200, 150, 80, 60, 150};
    for (int i = 0; i < 5; ++i)
        lvHeaders->setColumnWidth(i, anchos[i]);
    lvHeaders->setIconSize(QSize(16, 16));

    // Parented to the form, so it is deleted with the form.
    POP = new Pop3(this);
    POP->setObjectName(QStringLiteral("POP"));

    // The signal gives the widget's 0-based row, and adding one turns it into the account row; -1,
    // sent when no cell is current, is ignored.
    connect(stringgrid3, &QTableWidget::currentCellChanged, this, [this](int fila, int, int, int) {
        if (fila >= 0)
            StringGrid3SelectCell(fila + 1);
    });
    connect(stringgrid3, &QTableWidget::cellDoubleClicked, this, [this] { StringGrid3DblClick(); });
    connect(Button50, &QPushButton::clicked, this, [this] { Button50Click(); });
    connect(Button51, &QPushButton::clicked, this, [this] { Button51Click(); });
    connect(Button52, &QPushButton::clicked, this, [this] { Button52Click(); });
    connect(Button33, &QPushButton::clicked, this, [this] { Button33Click(); });
    connect(Button8, &QPushButton::clicked, this, [this] { Button8Click(); });
    connect(CheckBox9, &QCheckBox::toggled, this, [this] { CheckBox9Click(); });
    connect(UpDown1, &TUpDown::changed, this, [this](int minutos) { UpDown1Changing(minutos); });
    connect(lvHeaders, &QTreeWidget::itemDoubleClicked, this, [this] { lvHeadersDblClick(); });
}

// ---------------------------------------------------------------- accounts

Cuenta TForm1::cuenta(int fila) const
{
    // Columns 1 to 4 of the row fill the account in that order; a missing cell gives an empty
    // field.
    return {celda(stringgrid3, fila, 1), celda(stringgrid3, fila, 2), celda(stringgrid3, fila, 3),
            celda(stringgrid3, fila, 4)};
}

void TForm1::cargacuentas()
{
    QList<Cuenta> cuentas;
    QString motivo;
    const QString path = dirprograma + QStringLiteral("/cuentas.cfg");
    // A false result with an empty reason means there is no file yet; with a reason, the file
    // exists but could not be read.
    if (!leecuentas(path, cuentas, &motivo)) {
        // None yet: the table stays as it was. One that cannot be read stays
        // as it is, and so does the table.
        cuentasnoleidas = !motivo.isEmpty();
        if (cuentasnoleidas)
            avisar(QStringLiteral("No se pueden leer las cuentas de correo de %1: %2. El fichero no se toca: "
                                  "las cuentas que cambies no se guardarán.")
                       .arg(path, motivo));
        return;
    }
    cuentasnoleidas = false;
    // Filling the table is not a selection by the user.
    const QSignalBlocker bloqueo(stringgrid3);
    // clearContents() keeps the rows and drops their items, and the count is then set to the
    // accounts plus one; with 3 accounts there are 4 rows, and row 4 stays empty and has no
    // number.
    stringgrid3->clearContents();
    stringgrid3->setRowCount(int(cuentas.size()) + 1);
    for (int r = 1; r <= cuentas.size(); ++r) {
        const Cuenta &c = cuentas.at(r - 1);
        ponercelda(stringgrid3, r, 0, QString::number(r));
        ponercelda(stringgrid3, r, 1, c.descripcion);
        ponercelda(stringgrid3, r, 2, c.servidor);
        ponercelda(stringgrid3, r, 3, c.usuario);
        ponercelda(stringgrid3, r, 4, c.password);
    }
}

// Writes the table to the accounts file, unless the file could not be read at start.
void TForm1::salvacuentas()
{
    if (cuentasnoleidas) {
        avisar(QStringLiteral("Las cuentas de correo no se guardan en %1: no se pudieron leer al empezar y se "
                              "perderían las que tiene.")
                   .arg(dirprograma + QStringLiteral("/cuentas.cfg")));
        return;
    }
    QList<Cuenta> cuentas;
    // Rows 1 up to the lower of the row count and kMaxCuentas are written in table order; with 9
    // rows and a limit of 8, only rows 1 to 8 are written.
    for (int r = 1; r <= stringgrid3->rowCount() && r <= kMaxCuentas; ++r)
        cuentas.append(cuenta(r));
    escribecuentas(dirprograma + QStringLiteral("/cuentas.cfg"), cuentas);
}

// Keeps the chosen row for the double-click and copies all five columns, the number among them,
// into the boxes.
void TForm1::StringGrid3SelectCell(int fila)
{
    filacuenta = fila;
    QLineEdit *const cajas[] = {Edit2, Edit15, Edit3, Edit13, Edit14};
    for (int col = 0; col < 5; ++col)
        cajas[col]->setText(celda(stringgrid3, fila, col));
}

void TForm1::StringGrid3DblClick()
{
    // Nothing is done without a chosen row that has a description, or while disconnected.
    if (filacuenta <= 0 || celda(stringgrid3, filacuenta, 1).isEmpty())
        return;
    if (!estoyconectado()) {
        Hablar(QStringLiteral("No estás conectado"), QString());
        return;
    }
    // The headers are added to those already listed.
    const int fila = filacuenta;
    // The row is copied into the job so a later selection cannot change which account is read; the
    // job ends by calling fin once resumencorreo reports back, and its number is ignored.
    turnocorreo([this, fila](std::function<void()> fin) {
        resumencorreo(fila, false, [fin](int) { fin(); });
    });
}

void TForm1::Button50Click()
{
    const QList<QTableWidgetSelectionRange> sel = stringgrid3->selectedRanges();
    // With nothing selected, row 1 is used; a selected widget row 2 is account row 3.
    const int fila = sel.isEmpty() ? 1 : sel.first().topRow() + 1;
    QLineEdit *const cajas[] = {Edit2, Edit15, Edit3, Edit13, Edit14};
    // Only the table changes here; the file is written by salvacuentas().
    for (int col = 0; col < 5; ++col)
        ponercelda(stringgrid3, fila, col, cajas[col]->text());
}

void TForm1::Button51Click()
{
    // Every row is numbered again, the new one included: going from 4 rows to 5 gives the numbers
    // 1 to 5.
    stringgrid3->setRowCount(stringgrid3->rowCount() + 1);
    for (int r = 1; r <= stringgrid3->rowCount(); ++r)
        ponercelda(stringgrid3, r, 0, QString::number(r));
}

void TForm1::Button52Click()
{
    const QList<QTableWidgetSelectionRange> sel = stringgrid3->selectedRanges();
    const int fila = sel.isEmpty() ? 1 : sel.first().topRow() + 1;
    // The first account can be blanked, never deleted.
    if (fila <= 1)
        return;
    // The rows below keep the numbers they already had in column 0.
    stringgrid3->removeRow(fila - 1);
}

void TForm1::Button33Click()
{
    // The first program found on the PATH is started; if none is found, nothing happens and no
    // message is shown.
    for (const char *nombre : kAgendas) {
        const QString programa = QStandardPaths::findExecutable(QLatin1String(nombre));
        if (programa.isEmpty())
            continue;
        // Started detached, so it is not a child of this program and keeps running after it exits.
        QProcess::startDetached(programa, {});
        return;
    }
}
