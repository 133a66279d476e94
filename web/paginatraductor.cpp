// The "Traductor" tab: the source text goes to the translation service inside
// a request address, wrapped in two markers; the translation is cut out of
// the answer page's text and read aloud.
#include "web/paginatraductor.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "base/inifile.h"
#include "web/core/traduccion.h"
#include "web/paginaoculta.h"
#include "web/serviciolocal.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>

namespace {

// Shown and spoken when no pair matches the caption, and returned by extraetraduccion when the
// markers are not found in the answer.
const QString kNoTraducido = QStringLiteral("No he podido traducir");

} // namespace

PaginaTraductor::PaginaTraductor(Anfitrion &anfitrion, QWidget *parent)
    : QWidget(parent), anfitrion_(anfitrion)
{
    setObjectName(QStringLiteral("TabTraductor"));
    QWidget *t = this;
    RadioGroup5 = new TRadioGroup(QStringLiteral("Metodo"),
                                  {QStringLiteral("Metodo 1"), QStringLiteral("Metodo 2")}, t);
    RadioGroup5->setObjectName(QStringLiteral("RadioGroup5"));
    // Method 1 at start; any other index means method 2, in cargaidiomas and in traduce.
    RadioGroup5->setItemIndex(0);

    auto *etiqueta = crear<QLabel>(t, "LabelIdioma", QStringLiteral("&Idiomas:"), {});
    IDIOMA = new QComboBox(t);
    IDIOMA->setObjectName(QStringLiteral("IDIOMA"));
    IDIOMA->setEditable(true);
    // A caption the user types is never added to the list; traduce rejects it when it matches no
    // item.
    IDIOMA->setInsertPolicy(QComboBox::NoInsert);
    rotular(etiqueta, IDIOMA);
    CODID = new QComboBox(t);
    CODID->setObjectName(QStringLiteral("CODID"));
    CODID->setEditable(true);
    // Kept in step with IDIOMA by position: item i here is the code of caption i there.
    CODID->hide();
    nombrar(CODID, QStringLiteral("Códigos de idioma"));

    Botontrad = crear<QPushButton>(t, "Botontrad", QStringLiteral("&Traducir"), {},
                                   QStringLiteral("Traduce el texto original"));
    Labnumconv = crear<QLabel>(t, "Labnumconv", QStringLiteral("Numero de Conversiones"), {});
    Label10 = crear<QLabel>(t, "Label10", QStringLiteral("."), {});
    envolver(Label10, 2);
    Label10->setAlignment(Qt::AlignCenter);  // a state, in the middle of its box
    Label10->setAutoFillBackground(true);
    Label10->setStyleSheet(QStringLiteral("background: silver; font-size: 12pt; font-weight: bold;"));

    QFont negrita = font();
    negrita.setBold(true);
    Label7 = crear<QLabel>(t, "Label7", QStringLiteral("Original"), {});
    Label7->setFont(negrita);
    MemoOri = new QPlainTextEdit(t);
    MemoOri->setObjectName(QStringLiteral("MemoOri"));
    Label7->setBuddy(MemoOri);
    Label8 = crear<QLabel>(t, "Label8", QStringLiteral("Traducido"), {});
    envolver(Label8, 2);  // it names the languages of the translation
    Label8->setFont(negrita);
    MemoTrad = new QPlainTextEdit(t);
    MemoTrad->setObjectName(QStringLiteral("MemoTrad"));
    MemoTrad->setReadOnly(true);
    Label8->setBuddy(MemoTrad);

    auto *servidor = crear<QLabel>(t, "LabelServidor", QStringLiteral("&Servidor de traducción:"), {});
    EditServidor = crear<QLineEdit>(t, "EditServidor", QString(), {},
                                    QStringLiteral("Vacío: el traductor de este ordenador. Si no, la dirección "
                                                   "de otro, por ejemplo http://casa:8090/"));
    EditServidor->setPlaceholderText(QStringLiteral("este ordenador"));
    servidor->setBuddy(EditServidor);

    // The method, the languages and the button across the top with the
    // state beside them; the two texts share the rest; the server below.
    auto *v = new QVBoxLayout(t);
    v->setContentsMargins(8, 4, 8, 6);
    v->setSpacing(4);
    auto *arriba = new QHBoxLayout;
    arriba->setSpacing(8);
    arriba->addWidget(RadioGroup5);
    auto *idiomas = new QVBoxLayout;
    idiomas->setSpacing(2);
    idiomas->addWidget(etiqueta);
    idiomas->addWidget(IDIOMA);
    idiomas->addWidget(Labnumconv);
    arriba->addLayout(idiomas);
    arriba->addWidget(Botontrad, 0, Qt::AlignVCenter);
    arriba->addWidget(Label10, 1);
    v->addLayout(arriba);
    v->addWidget(Label7);
    v->addWidget(MemoOri, 1);
    v->addWidget(Label8);
    v->addWidget(MemoTrad, 1);
    auto *abajo = new QHBoxLayout;
    abajo->addWidget(servidor);
    abajo->addWidget(EditServidor, 1);
    v->addLayout(abajo);
    Label10->setMinimumHeight(40);

    WB1 = new PaginaOculta(this);
    WB1->setObjectName(QStringLiteral("WB1"));
    serviciolocal = new ServicioLocal(this);
    serviciolocal->setObjectName(QStringLiteral("serviciolocal"));

    connect(RadioGroup5, &TRadioGroup::clicked, this, [this] { RadioGroup5Click(); });
    connect(IDIOMA, &QComboBox::currentTextChanged, this, [this] { IDIOMAChange(); });
    connect(Botontrad, &QPushButton::clicked, this, [this] { BotontradClick(); });
    // Every cross-site redirect reaches WB1NewWindow2, which refuses it.
    connect(WB1, &PaginaOculta::DocumentComplete, this, [this] { WB1DocumentComplete(); });
    connect(WB1, &PaginaOculta::NewWindow2, this,
            [this](const QUrl &u, bool *cancelar) { WB1NewWindow2(u, cancelar); });
}

// ---------------------------------------------------------------- settings

void PaginaTraductor::cargar(const IniFile &ini)
{
    EditServidor->setText(ini.readString(QStringLiteral("Traductor"), QStringLiteral("Servidor"), QString()));
}

void PaginaTraductor::guardar(IniFile &ini) const
{
    // Trimmed, so a server made only of spaces is saved as empty and the local service is used.
    ini.writeString(QStringLiteral("Traductor"), QStringLiteral("Servidor"), EditServidor->text().trimmed());
}

void PaginaTraductor::parar()
{
    WB1->Stop();
}

void PaginaTraductor::cargaidiomas()
{
    // Filling the list is no change of pair: the titles stay as they are.
    const QSignalBlocker quieto(IDIOMA);
    CODID->clear();
    IDIOMA->clear();
    const QList<traduccion::Par> &tabla =
        RadioGroup5->itemIndex() == 0 ? traduccion::metodo1() : traduccion::metodo2();
    CODID->addItems(traduccion::codigos(tabla));
    IDIOMA->addItems(traduccion::titulos(tabla));
    // When the counts differ, a caption whose position is past the end of CODID is refused in
    // traduce instead of taking the wrong code.
    if (CODID->count() != IDIOMA->count()) {
        // Shown once the event loop runs: start-up never waits for a click.
        const QString m = QStringLiteral("No hay coincidencia de idiomas %1/%2").arg(CODID->count()).arg(IDIOMA->count());
        QTimer::singleShot(0, this, [this, m] { anfitrion_.avisar(m); });
    }
    CODID->setCurrentIndex(0);
    IDIOMA->setCurrentIndex(0);
    Labnumconv->setText(QString::number(IDIOMA->count()) + QStringLiteral(" Conversiones"));
}

void PaginaTraductor::RadioGroup5Click()
{
    // Without a connection the lists keep the pairs they already had, whichever method is now
    // marked.
    if (anfitrion_.conectado())
        cargaidiomas();
    else
        anfitrion_.hablar(QStringLiteral("No estás conectado"));
}

void PaginaTraductor::IDIOMAChange()
{
    Label7->setText(QStringLiteral("Original"));
    Label8->setText(QStringLiteral("Traducido del ") + IDIOMA->currentText());
}

void PaginaTraductor::BotontradClick()
{
    anfitrion_.anima(QStringLiteral("Think"));
    anfitrion_.pensar(QStringLiteral("uuhhmm..."));
    Label10->setText(QStringLiteral("Traduciendo..."));
    // Label8 names the pair currently shown before the request goes out.
    IDIOMAChange();
    traduce();
}

void PaginaTraductor::traducir(const QString &texto)
{
    MemoOri->clear();
    MemoOri->setPlainText(texto);
    // Through the button, so the status, the animation and the request follow the same path as a
    // click.
    Botontrad->click();
}

void PaginaTraductor::traduce()
{
    MemoTrad->clear();
    // Stays in view until the page completes; extraetraduccion clears it.
    MemoTrad->appendPlainText(QStringLiteral("Pensando..."));
    const QString envuelto = traduccion::envuelve(MemoOri->toPlainText());
    QStringList titulos;
    for (int i = 0; i < IDIOMA->count(); ++i)
        titulos.append(IDIOMA->itemText(i));
    // Looks the caption up among the list's items; a negative result means the typed text matches
    // no pair.
    const int i = traduccion::posicion(titulos, IDIOMA->currentText());
    if (i < 0 || i >= CODID->count()) {
        // A caption typed in that is no pair of the list: nothing to ask.
        WB1->Stop();
        MemoTrad->clear();
        MemoTrad->appendPlainText(kNoTraducido);
        Label10->setText(QStringLiteral("Error..."));
        anfitrion_.hablar(MemoTrad->toPlainText());
        return;
    }
    CODID->setCurrentIndex(i);
    const int metodo = RadioGroup5->itemIndex() == 0 ? 0 : 1;
    const QString codigo = CODID->currentText();
    // A newer request replaces this one while the service starts.
    WB1->Stop();
    // Each request takes a new number, and the callback sends only if its number is still the
    // latest. Example: two clicks take turns 1 and 2; when the service answers turn 1 the counter
    // is already 2, so only turn 2 is sent.
    const int turno = ++turnotraduccion;
    conservidor([this, metodo, codigo, envuelto, turno](const QUrl &servidor) {
        if (turno != turnotraduccion)
            return;
        // Without a service the load fails at once and completes empty.
        pidetraduccion(servidor.isValid() ? traduccion::peticion(metodo, servidor, envuelto, codigo) : QUrl(),
                       traduccion::kInicio, traduccion::kFin);
    });
}

void PaginaTraductor::conservidor(std::function<void(const QUrl &)> hecho)
{
    const QString ajuste = EditServidor->text().trimmed();
    // A setting wins: fromUserInput completes an address typed without a scheme, and the callback
    // runs before conservidor returns.
    if (!ajuste.isEmpty()) {
        hecho(QUrl::fromUserInput(ajuste));
        return;
    }
    // Otherwise the callback goes to the local service and runs whenever that service answers.
    serviciolocal->pide(std::move(hecho));
}

void PaginaTraductor::pidetraduccion(const QUrl &direccion, const QString &inicio, const QString &fin)
{
    // Kept until the page completes, when extraetraduccion cuts the text between them.
    marcainicio = inicio;
    marcafin = fin;
    WB1->Navigate(direccion);
}

QString PaginaTraductor::extraetraduccion(const QString &pagina)
{
    MemoTrad->clear();
    const traduccion::Extraccion e = traduccion::extrae(pagina, marcainicio, marcafin);
    // Untranslated words are only looked for when the translation itself was found.
    const QStringList sin = e.encontrado ? traduccion::sintraducir(pagina, marcafin) : QStringList();
    if (!e.encontrado)
        Label10->setText(QStringLiteral("Error..."));
    else if (sin.isEmpty())
        Label10->setText(QStringLiteral("Traducido!!"));
    else
        Label10->setText(QStringLiteral("Traducido (con palabras sin traducir)"));
    // The tooltip lists the untranslated words, one per line, and is emptied when there are none.
    Label10->setToolTip(sin.isEmpty() ? QString()
                                      : QStringLiteral("Palabras sin traducir:\n") + sin.join(QLatin1Char('\n')));
    return e.encontrado ? e.texto : kNoTraducido;
}

void PaginaTraductor::WB1DocumentComplete()
{
    // Only a completed load has text to read.
    if (!WB1->completo())
        return;
    const QString resultado = extraetraduccion(WB1->textocuerpo());
    MemoTrad->appendPlainText(resultado);
    QTextCursor c = MemoTrad->textCursor();
    // Selects the second character, with both ends clamped to characterCount minus 1: for "Hola"
    // (count 5) that is positions 1 to 2. An empty document (count 1) gives 0 to 0.
    c.setPosition(std::min(1, MemoTrad->document()->characterCount() - 1));
    c.setPosition(std::min(2, MemoTrad->document()->characterCount() - 1), QTextCursor::KeepAnchor);
    MemoTrad->setTextCursor(c);
    MemoTrad->ensureCursorVisible();
    // The whole memo is read aloud, the kNoTraducido message included.
    anfitrion_.hablar(MemoTrad->toPlainText());
}

// The redirecting answer itself then completes as the page, and its text is searched for the
// markers.
void PaginaTraductor::WB1NewWindow2(const QUrl &, bool *cancelar)
{
    *cancelar = true;
}
