// The "Utilidades" page: reading texts, files and the clipboard aloud,
// playing a sound, the online test and the calculator.
#include "utilities/paginautilidades.h"

#include "base/acciones.h"
#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "utilities/core/lineas.h"
#include "utilities/core/portapapeles.h"
#include "utilities/core/red.h"
#include "utilities/opendialog.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QVBoxLayout>

namespace {

// The desktop calculators looked for on the PATH, in order of preference.
const char *const kCalculadoras[] = {"gnome-calculator", "kcalc", "galculator", "qalculate-gtk",
                                     "qalculate-qt", "mate-calc", "xcalc", "calc"};

} // namespace

// Builds the page's widgets and layout and connects each one to its handler. The time and date
// buttons call functions the shell sets; they are checked at click time, so the shell may wire
// them after the page exists.
PaginaUtilidades::PaginaUtilidades(Anfitrion &anfitrion, QWidget *parent)
    : QWidget(parent), anfitrion_(anfitrion)
{
    setObjectName(QStringLiteral("TabUtilidades"));
    QWidget *u = this;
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
    Label2 = new TLabel(QStringLiteral("Tu IP : 0.0.0.0"), u);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    Button32 = crear<QPushButton>(u, "Button32", QStringLiteral("&Calculadora"), {});
    Button2 = crear<QPushButton>(u, "Button2", QStringLiteral("¿&Que hora es?"), {},
                         QStringLiteral("Te dice que hora es."));
    Button3 = crear<QPushButton>(u, "Button3", QStringLiteral("¿Que día es?"), {});
    // The box grows with the page; the buttons keep to the bottom, in three rows.
    auto *v = new QVBoxLayout(u);
    v->setContentsMargins(8, 8, 8, 8);
    v->setSpacing(6);
    // Stretch factor 1 gives all extra height to the text box, and the three button rows keep
    // their natural height.
    v->addWidget(Memo1, 1);
    v->addLayout(fila({Button5, Button23, Button9, Button4}));
    v->addLayout(fila({Button7, Button22, Label2}));
    v->addLayout(fila({Button32, Button2, Button3}));

    connect(Button5, &QPushButton::clicked, this, [this] { Button5Click(); });
    connect(Button23, &QPushButton::clicked, this, [this] { Button23Click(); });
    connect(Button9, &QPushButton::clicked, this, [this] { Button9Click(); });
    connect(Button4, &QPushButton::clicked, this, [this] { Button4Click(); });
    connect(Button7, &QPushButton::clicked, this, [this] { Button7Click(); });
    connect(Button22, &QPushButton::clicked, this, [this] { Button22Click(); });
    // A click on the IP label does what the "Tu IP" button does.
    connect(Label2, &TLabel::clicked, this, [this] { Label2Click(); });
    connect(Button32, &QPushButton::clicked, this, [this] { Button32Click(); });
    connect(Button2, &QPushButton::clicked, this, [this] {
        if (decirhora)
            decirhora();
    });
    connect(Button3, &QPushButton::clicked, this, [this] {
        if (decirfecha)
            decirfecha();
    });
}

// ---------------------------------------------------------------- reading aloud

void PaginaUtilidades::ponertexto(const QString &texto)
{
    Memo1->setPlainText(texto);
}

void PaginaUtilidades::Button5Click()
{
    // An empty box sends nothing to be spoken.
    const QString texto = Memo1->toPlainText();
    if (!texto.isEmpty())
        anfitrion_.hablar(texto);
}

void PaginaUtilidades::Button23Click()
{
    // This is the dialog the host shares. Setting Filter here replaces whatever the last command
    // left, and FileName still holds the previous choice, which sets the starting folder.
    TOpenDialog &dialogo = anfitrion_.dialogoabrir();
    dialogo.Filter = QStringLiteral("Ficheros de texto (*.txt)|*.txt|Todos los ficheros |*.*");
    // A cancel returns before anything is read.
    if (!dialogo.Execute(window()))
        return;
    // One request per line, empty lines too.
    for (const QString &linea : leerlineas(dialogo.FileName))
        anfitrion_.hablar(linea);
}

void PaginaUtilidades::registraracciones(Acciones &a)
{
    // The "portapapeles" action runs the same code as the button, so both skip empty text and
    // addresses alike.
    a.registrar(QStringLiteral("portapapeles"), [this] { Button9Click(); });
}

void PaginaUtilidades::Button9Click()
{
    const QString texto = QApplication::clipboard()->text();
    // Text that esdireccionhttp accepts is not spoken, so a copied web address is not read aloud.
    if (!texto.isEmpty() && !esdireccionhttp(texto))
        anfitrion_.hablar(texto);
}

void PaginaUtilidades::Button4Click()
{
    TOpenDialog &dialogo = anfitrion_.dialogoabrir();
    dialogo.Filter = QStringLiteral("Ficheros de Audio (*.wav)|*.wav");
    // The sound plays only when a file was chosen and the shell set cantar. Otherwise the choice
    // only updates the shared dialog's FileName.
    if (dialogo.Execute(window()) && cantar)
        cantar(dialogo.FileName);
}

// ---------------------------------------------------------------- small commands

bool PaginaUtilidades::estoyconectado() const
{
    // A function set by a test wins; otherwise the answer is the system's network state from
    // hayred.
    return hayconexion ? hayconexion() : hayred();
}

void PaginaUtilidades::Button7Click()
{
    anfitrion_.hablar(estoyconectado() ? QStringLiteral("Estás conectado") : QStringLiteral("No estás conectado"));
}

void PaginaUtilidades::Button22Click() {}
void PaginaUtilidades::Label2Click() { Button22Click(); }

void PaginaUtilidades::Button32Click()
{
    // The names are tried in the array's order, and the first one findExecutable resolves on the
    // PATH is started as a separate process. The return means only one calculator starts.
    for (const char *nombre : kCalculadoras) {
        const QString programa = QStandardPaths::findExecutable(QLatin1String(nombre));
        if (programa.isEmpty())
            continue;
        QProcess::startDetached(programa, {});
        return;
    }
    // No calculator on this desktop: nothing to say.
}
