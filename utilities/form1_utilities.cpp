// The utility commands on the main window: reading texts, files and the
// clipboard aloud, playing a sound, the calculator and the window layout.
#include "app/ubrunavelo18.h"

#include "app/controls.h"
#include "utilities/core/lineas.h"
#include "utilities/core/portapapeles.h"
#include "utilities/core/red.h"
#include "utilities/opendialog.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QEvent>
#include <QFontDatabase>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QTabWidget>

namespace {

// The tab pages beside the calendar column start here.
constexpr int kColumna = 224;
// The window width that Button54Click restores when it leaves the compact layout.
constexpr int kAnchoCompleto = 808;
// The window's frame as laid out: outer width less client width.
constexpr int kMarco = 12;

// The desktop calculators looked for on the PATH, in order of preference.
const char *const kCalculadoras[] = {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk",
                                     "qalculate-qt", "mate-calc", "xcalc", "calc"};

// Keeps the reading box growing with its page.
class Crecer : public QObject {
public:
    // Keeps the window without owning it; the filter itself is owned by its parent.
    Crecer(TForm1 *f, QObject *parent) : QObject(parent), form_(f) {}
    // Each resize of the watched tab lays its controls out again; the base class's answer (false)
    // lets the resize go on to the tab.
    bool eventFilter(QObject *o, QEvent *e) override
    {
        if (e->type() == QEvent::Resize)
            form_->colocarutilidades();
        return QObject::eventFilter(o, e);
    }
private:
    TForm1 *form_;
};

} // namespace

// Creates and names the utilities tab's controls, lays them out once and connects the clicks.
// Button37, Button39 and Button54 are connected here but not created here, so they must already
// exist when this runs.
void TForm1::buildUtilidades()
{
    QWidget *u = TabUtilidades;
    Memo1 = new QPlainTextEdit(u);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setAccessibleName(QStringLiteral("Texto para leer"));
    Button5 = crear<QPushButton>(u, "Button5", QStringLiteral("&Leer Texto"), {},
                         QStringLiteral("Lee el texto que está en la Caja anterior."));
    Button23 = crear<QPushButton>(u, "Button23", QStringLiteral("Leer &Fichero"), {},
                          QStringLiteral("Lee un fichero de texto"));
    Button9 = crear<QPushButton>(u, "Button9", QStringLiteral("Leer &Portapapeles"), {});
    Button4 = crear<QPushButton>(u, "Button4", QStringLiteral("&Cantar"), {},
                         QStringLiteral("\"Canta\", reproduce un fichero de sonido WAV"));
    Button7 = crear<QPushButton>(u, "Button7", QStringLiteral("Mirar si estoy conectado a internet"), {},
                         QStringLiteral("Comprueba si estás conectado a internet"));
    Button22 = crear<QPushButton>(u, "Button22", QStringLiteral("Tu IP"), {}, QStringLiteral("Te dice tu direccion IP"));
    // Label2 starts with placeholder text; clicking it does the same as Button22.
    Label2 = new TLabel(QStringLiteral("Tu IP : 0.0.0.0"), u);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Button32 = crear<QPushButton>(u, "Button32", QStringLiteral("&Calculadora"), {});
    Button2 = crear<QPushButton>(u, "Button2", QStringLiteral("¿&Que hora es?"), {},
                         QStringLiteral("Te dice que hora es."));
    Button3 = crear<QPushButton>(u, "Button3", QStringLiteral("¿Que día es?"), {});
    // The filter is parented to the tab, so it goes away with the tab; the explicit call that
    // follows gives the first layout before any resize arrives.
    u->installEventFilter(new Crecer(this, u));
    colocarutilidades();


    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));

    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button23, &QPushButton::clicked, this, [this] { Button23Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button22, &QPushButton::clicked, this, [this] { Button22Click(); });
    connect(Label2, &TLabel::clicked, this, [this] { Label2Click(); });
    connect(Button32, &QPushButton::clicked, this, [this] { Button32Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });
    connect(Button37, &QPushButton::clicked, this, [this] { Button37Click(); });
    connect(Button39, &QPushButton::clicked, this, [this] { Button39Click(); });
    connect(Button54, &QPushButton::clicked, this, [this] { Button54Click(); });
}

void TForm1::colocarutilidades()
{
    // The box takes what the buttons leave; the buttons keep to the bottom.
    const int w = std::max(TabUtilidades->width(), 568);
    // Sizes below 568×480 are treated as 568×480. The three button rows sit 100, 68 and 36 pixels
    // above the bottom; for h = 480 they are at y 380, 412 and 444.
    const int h = std::max(TabUtilidades->height(), 480);
    const int y1 = h - 100, y2 = h - 68, y3 = h - 36;
    // The box ends 8 pixels above the first row: it starts at 8 and is y1 - 16 high, so with h =
    // 480 it is 364 pixels high.
    Memo1->setGeometry(8, 8, w - 16, y1 - 16);
    Button5->setGeometry(8, y1, 120, 26);
    Button23->setGeometry(132, y1, 120, 26);
    Button9->setGeometry(256, y1, 150, 26);
    Button4->setGeometry(410, y1, 100, 26);
    Button7->setGeometry(8, y2, 244, 26);
    Button22->setGeometry(256, y2, 80, 26);
    Label2->setGeometry(344, y2 + 4, 200, 20);
    Button32->setGeometry(8, y3, 120, 26);
    Button2->setGeometry(132, y3, 130, 26);
    Button3->setGeometry(266, y3, 130, 26);
}

// ---------------------------------------------------------------- reading aloud

void TForm1::Button5Click()
{
    const QString texto = Memo1->toPlainText();
    // An empty box is not spoken.
    if (!texto.isEmpty())
        Hablar(texto, QString());
}

void TForm1::Button23Click()
{
    // The filter is written as description|pattern pairs.
    OpenDialog1->Filter = QStringLiteral("Ficheros de texto (*.txt)|*.txt|Todos los ficheros |*.*");
    // On cancel nothing is read. leerlineas reads the whole file before returning, so any
    // std::runtime_error it throws comes before a single line is spoken.
    if (!OpenDialog1->Execute(this))
        return;
    // One request per line, empty lines too.
    for (const QString &linea : leerlineas(OpenDialog1->FileName))
        Hablar(linea, QString());
}

void TForm1::Button9Click()
{
    const QString texto = QApplication::clipboard()->text();
    if (!texto.isEmpty() && !esdireccionhttp(texto))
        Hablar(texto, QString());
}

void TForm1::Button4Click()
{
    OpenDialog1->Filter = QStringLiteral("Ficheros de Audio (*.wav)|*.wav");
    if (OpenDialog1->Execute(this))
        cantar(OpenDialog1->FileName);
}

void TForm1::Button14Click()
{
    OpenDialog1->Filter = QStringLiteral("Ficheros de texto (*.wav)|*.wav|Ficheros de Sonido |*.wav");
    if (OpenDialog1->Execute(this))
        Edit10->setText(OpenDialog1->FileName);
}

// ---------------------------------------------------------------- small commands

bool TForm1::estoyconectado() const
{
    // When hayconexion is set, its answer replaces the system's network report.
    return hayconexion ? hayconexion() : hayred();
}

void TForm1::Button7Click()
{
    Hablar(estoyconectado() ? QStringLiteral("Estás conectado") : QStringLiteral("No estás conectado"),
           QString());
}

void TForm1::Button22Click() {}
void TForm1::Label2Click() { Button22Click(); }

void TForm1::Button32Click()
{
    // The first calculator found on the PATH, in kCalculadoras order, is started detached from
    // this program, and none after it are tried.
    for (const char *nombre : kCalculadoras) {
        const QString programa = QStandardPaths::findExecutable(QLatin1String(nombre));
        if (programa.isEmpty())
            continue;
        QProcess::startDetached(programa, {});
        return;
    }
    // No calculator on this desktop: nothing to say.
}

// ---------------------------------------------------------------- window layout

int TForm1::anchoventana() const
{
    // Client width plus the frame; for example, a client width of 796 gives 808.
    return central->width() + kMarco;
}

void TForm1::setAnchoventana(int ancho)
{
    // The client width is never set below 1; adjustSize then fits the window to it.
    central->setFixedWidth(std::max(ancho - kMarco, 1));
    adjustSize();
}

void TForm1::Button37Click()
{
    // Stretches PageControl1 across the window, 10 pixels short of its width, keeping its top and
    // height.
    PageControl1->setGeometry(0, PageControl1->y(), anchoventana() - 10, PageControl1->height());
}

void TForm1::Button39Click()
{
    // Starts PageControl1 at the calendar column; at a window width of 808 it is 808 - 10 - 224 =
    // 574 wide.
    PageControl1->setGeometry(kColumna, PageControl1->y(), anchoventana() - 10 - kColumna,
                              PageControl1->height());
}

void TForm1::Button54Click()
{
    // compacto is true while the window is compact: a compact window goes back to 808, otherwise
    // it shrinks to the calendar's width plus 20, and the flag flips afterwards.
    setAnchoventana(compacto ? kAnchoCompleto : Pcalendar1->width() + 20);
    compacto = !compacto;
}
