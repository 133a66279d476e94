// The "WWW" tab: a small browser whose page the character reads, whole or
// the marked part, and which the translation service shows in English.
#include "web/paginawww.h"

#include "kit/anfitrion.h"
#include "kit/controls.h"
#include "base/inifile.h"
#include "web/core/traduccion.h"
#include "web/pane/webpane.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// The height of the strip of controls above the page.
constexpr int kFranja = 105;

// The news page's name in the address box: the service's own address
// changes with every start.
const QString kNoticias = QStringLiteral("brunavelo:noticias");

// Spaces around it and letter case do not count: " Brunavelo:Noticias " matches.
bool esnoticias(const QString &direccion)
{
    return direccion.trimmed().compare(kNoticias, Qt::CaseInsensitive) == 0;
}

// A page the translation service translated for us.
bool estraducida(const QUrl &u)
{
    // Judged by the path alone, whatever the host.
    return u.path().endsWith(QLatin1String("/translate_c"));
}

// A few places to start from.
const char *const kPresets[] = {"https://www.debian.org/index.es.html", "https://es.wikipedia.org/",
                                "https://www.rae.es/"};

} // namespace

// The widgets are built here, but the web view is not: navegador creates it on first use, into the
// stretch left at the bottom of the layout.
PaginaWWW::PaginaWWW(Anfitrion &anfitrion, QWidget *parent) : QWidget(parent), anfitrion_(anfitrion)
{
    setObjectName(QStringLiteral("TabWWW"));
    QWidget *t = this;
    StatusBar1 = new QStatusBar(t);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setSizeGripEnabled(false);
    // The status bar is the background of the strip: at least kFranja tall, lowered beneath the
    // controls.
    StatusBar1->setMinimumHeight(kFranja);
    StatusBar1->lower();

    Button29 = crear<QPushButton>(t, "Button29", QStringLiteral("Noticias Brunavelo"), {},
                                  QStringLiteral("Las noticias del programa"));
    Button31 = crear<QPushButton>(t, "Button31", QStringLiteral("<<"), {}, QStringLiteral("Atrás"));
    Button34 = crear<QPushButton>(t, "Button34", QStringLiteral(">>"), {}, QStringLiteral("Adelante"));
    Button35 = crear<QPushButton>(t, "Button35", QStringLiteral("Refres"), {},
                                  QStringLiteral("Vuelve a cargar la página"));
    Button36 = crear<QPushButton>(t, "Button36", QStringLiteral("Stop"), {},
                                  QStringLiteral("Para la carga"));
    Button47 = crear<QPushButton>(t, "Button47", QStringLiteral("Fav"), {}, QStringLiteral("Favoritos"));
    for (QPushButton *b : {Button31, Button34, Button35, Button36, Button47})
        anchojusto(b);
    // The short captions in whole words, for a screen reader.
    Button35->setAccessibleName(QStringLiteral("Volver a cargar"));
    Button36->setAccessibleName(QStringLiteral("Parar"));
    Button47->setAccessibleName(QStringLiteral("Favoritos"));
    CheckBox5 = crear<QCheckBox>(t, "CheckBox5", QStringLiteral("Lectura Automática"), {},
                                 QStringLiteral("Lee cada página en cuanto termina de cargarse"));

    auto *direccion = crear<QLabel>(t, "LabelDireccion", QStringLiteral("&Dirección:"), {});
    IEAddress1 = new QComboBox(t);
    IEAddress1->setObjectName(QStringLiteral("IEAddress1"));
    IEAddress1->setEditable(true);
    // A typed address goes to the top of the list and is not added twice; at most 25 entries are
    // kept, the presets included.
    IEAddress1->setInsertPolicy(QComboBox::InsertAtTop);
    IEAddress1->setDuplicatesEnabled(false);
    IEAddress1->setMaxCount(25);
    for (const char *p : kPresets)
        IEAddress1->addItem(QLatin1String(p));
    // The presets stay in the list, but the box starts empty.
    IEAddress1->setEditText(QString());
    rotular(direccion, IEAddress1);
    anchocaracteres(IEAddress1, 20);
    Button41 = crear<QPushButton>(t, "Button41", QStringLiteral("Navegar"), {}, QStringLiteral("Abre la dirección"));

    auto *idiomas = crear<QLabel>(t, "LabelComboBox5", QStringLiteral("Id&iomas:"), {});
    ComboBox5 = new QComboBox(t);
    ComboBox5->setObjectName(QStringLiteral("ComboBox5"));
    ComboBox5->addItems({QStringLiteral("English/Spanish"), QStringLiteral("Spanish/English")});
    rotular(idiomas, ComboBox5);
    Button40 = crear<QPushButton>(t, "Button40", QStringLiteral("Traducir"), {},
                                  QStringLiteral("Muestra esta página traducida al inglés"));
    Button10 = crear<QPushButton>(t, "Button10", QStringLiteral("Lee Todo"), {},
                                  QStringLiteral("Lee la página entera"));
    Button30 = crear<QPushButton>(t, "Button30", QStringLiteral("Lee Marcado"), {},
                                  QStringLiteral("Lee el texto marcado"));
    RadioButton1 = crear<QRadioButton>(t, "RadioButton1", QStringLiteral("RadioButton1"), {});
    RadioButton1->setStyleSheet(QStringLiteral("color: red;"));
    // Not exclusive, so setChecked can turn it on and off freely while a page loads.
    RadioButton1->setAutoExclusive(false);
    // Its text changes as a page loads: its room is that of the longest one,
    // so the page's width does not change with it.
    RadioButton1->setMinimumWidth(RadioButton1->fontMetrics().horizontalAdvance(QStringLiteral("Descargando..."))
                                  + style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth)
                                  + style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing) + 8);

    // Three rows of controls on the strip, the browser under it taking the rest.
    auto *franja = new QGridLayout;
    franja->setContentsMargins(6, 4, 6, 6);
    franja->setSpacing(4);
    franja->addLayout(fila({Button29, Button31, Button34, Button35, Button36, Button47, CheckBox5}), 0, 0);
    auto *direccionfila = fila({direccion, IEAddress1, Button41, RadioButton1}, false);
    // The address box takes the spare width of its row.
    direccionfila->setStretch(1, 1);
    franja->addLayout(direccionfila, 1, 0);
    franja->addLayout(fila({idiomas, ComboBox5, Button40, Button10, Button30}), 2, 0);
    // Across all three rows, behind the controls, and lowered again after being added to the grid.
    franja->addWidget(StatusBar1, 0, 0, 3, 1);
    StatusBar1->lower();
    disposicion = new QVBoxLayout(t);
    disposicion->setContentsMargins(0, 0, 0, 0);
    disposicion->setSpacing(0);
    disposicion->addLayout(franja);
    disposicion->addStretch(1);  // where the browser goes once it is made

    connect(Button29, &QPushButton::clicked, this, [this] { Button29Click(); });
    connect(Button31, &QPushButton::clicked, this, [this] { Button31Click(); });
    connect(Button34, &QPushButton::clicked, this, [this] { Button34Click(); });
    connect(Button35, &QPushButton::clicked, this, [this] { Button35Click(); });
    connect(Button36, &QPushButton::clicked, this, [this] { Button36Click(); });
    connect(Button41, &QPushButton::clicked, this, [this] { Button41Click(); });
    // Choosing an address from the list announces the change and navigates at once.
    connect(IEAddress1, &QComboBox::activated, this, [this] { IEAddress1UrlSelected(); });
    connect(Button40, &QPushButton::clicked, this, [this] { Button40Click(); });
    connect(Button10, &QPushButton::clicked, this, [this] { Button10Click(); });
    connect(Button30, &QPushButton::clicked, this, [this] { Button30Click(); });
}

// ---------------------------------------------------------------- settings

void PaginaWWW::cargar(const IniFile &ini)
{
    // The checkbox starts unchecked when the setting is missing.
    CheckBox5->setChecked(ini.readYesNo(QStringLiteral("WWW"), QStringLiteral("Lecturautomatica"), QStringLiteral("No")));
}

void PaginaWWW::guardar(IniFile &ini) const
{
    ini.writeYesNo(QStringLiteral("WWW"), QStringLiteral("Lecturautomatica"), CheckBox5->isChecked());
}

WebPane *PaginaWWW::navegador()
{
    // Created only once: every later call returns the same pane.
    if (webbrowser1)
        return webbrowser1;
    webbrowser1 = createWebPane(this);
    webbrowser1->setObjectName(QStringLiteral("webbrowser1"));
    webbrowser1->widget()->setObjectName(QStringLiteral("webbrowser1"));
    connect(webbrowser1, &WebPane::loadStarted, this, [this] { webbrowser1DownloadBegin(); });
    // The pane reports a percentage, so the maximum is always 100.
    connect(webbrowser1, &WebPane::loadProgress, this, [this](int p) { webbrowser1ProgressChange(p, 100); });
    connect(webbrowser1, &WebPane::loadFinished, this, [this] {
        webbrowser1DownloadComplete();
        webbrowser1DocumentComplete();
    });
    connect(webbrowser1, &WebPane::urlChanged, this, [this](const QUrl &u) {
        // The address is not overwritten while the user is typing in the box.
        if (!IEAddress1->lineEdit()->hasFocus())
            IEAddress1->setEditText(muestradireccion(u));
    });
    // A link for another window opens here: this browser has one view.
    connect(webbrowser1, &WebPane::newWindowRequested, this,
            [this](const QUrl &u) { navega(u.toString()); });
    // In the place kept for it under the strip.
    delete disposicion->takeAt(1);
    disposicion->addWidget(webbrowser1->widget(), 1);
    webbrowser1->widget()->show();
    return webbrowser1;
}

QString PaginaWWW::muestradireccion(const QUrl &u) const
{
    // Before the news has been opened direccionnoticias is empty, and every address shows as it
    // is. The news page with the fragment "#hoy" shows as "brunavelo:noticias#hoy".
    if (!direccionnoticias.isEmpty() && u.adjusted(QUrl::RemoveFragment).toString() == direccionnoticias)
        return kNoticias + (u.hasFragment() ? QLatin1Char('#') + u.fragment() : QString());
    return u.toString();
}

void PaginaWWW::navega(const QString &direccion)
{
    // The news name is no address: Button29Click asks the service for the real one.
    if (esnoticias(direccion)) {
        Button29Click();
        return;
    }
    WebPane *p = navegador();
    p->stop();
    // fromUserInput turns "es.wikipedia.org" into a full http address.
    const QUrl u = QUrl::fromUserInput(direccion.trimmed());
    // A translated page is shown without its scripts, whoever translated it.
    p->setScriptsEnabled(!estraducida(u));
    p->load(u);
}

void PaginaWWW::preguntarservidor(std::function<void(const QUrl &)> hecho)
{
    // Without a server getter, the callback gets an invalid address at once, which each caller
    // treats as a service that does not start.
    if (conservidor)
        conservidor(std::move(hecho));
    else
        hecho(QUrl());
}

void PaginaWWW::Button29Click()
{
    WebPane *p = navegador();
    // Stops the current load at once, since the service may answer later.
    p->stop();
    // The news come from the translation service: this computer's, or the
    // one the user set.
    preguntarservidor([this](const QUrl &servidor) {
        if (!servidor.isValid()) {
            navegador()->setHtml(QStringLiteral(
                "<html><body><h2>Noticias de Brunavelo</h2><p>No he podido abrir las noticias: "
                "el traductor de este ordenador no arranca.</p></body></html>"));
            return;
        }
        // Resolved against the server's path: "/a/" gives "/a/noticias", but "/a" gives
        // "/noticias".
        const QUrl noticias = servidor.resolved(QUrl(QStringLiteral("noticias")));
        // Kept so muestradireccion can show the news under its own name.
        direccionnoticias = noticias.toString();
        navegador()->stop();
        // A translated page may have left scripts off.
        navegador()->setScriptsEnabled(true);
        navegador()->load(noticias);
        IEAddress1->setEditText(kNoticias);
    });
}

void PaginaWWW::Button31Click()
{
    // Back, forward, reload and stop each create the pane when it is missing.
    navegador()->back();
}

void PaginaWWW::Button34Click()
{
    navegador()->forward();
}

void PaginaWWW::Button35Click()
{
    navegador()->reload();
}

void PaginaWWW::Button36Click()
{
    navegador()->stop();
}

void PaginaWWW::Button41Click()
{
    navega(IEAddress1->currentText());
}

void PaginaWWW::IEAddress1UrlSelected()
{
    anfitrion_.hablar(QStringLiteral("cambiando"));
    Button41Click();
}

void PaginaWWW::Button40Click()
{
    // Always Spanish to English; the address goes encoded, "&" and all.
    const QString direccion = IEAddress1->currentText().trimmed();
    preguntarservidor([this, direccion](const QUrl &servidor) {
        if (!servidor.isValid()) {
            navegador()->setHtml(QStringLiteral("<html><body><p>No he podido traducir: el traductor de "
                                                "este ordenador no arranca.</p></body></html>"));
            return;
        }
        // Through navega, so an address whose path ends in /translate_c is loaded without scripts.
        navega(traduccion::paginatraducida(servidor, direccion).toString(QUrl::FullyEncoded));
    });
}

void PaginaWWW::Button10Click()
{
    // The pane hands over its text through a callback, which reads it aloud when it comes.
    navegador()->pageText([this](const QString &texto) { anfitrion_.hablar(texto); });
}

void PaginaWWW::Button30Click()
{
    // Through the clipboard, as a copy would: with nothing marked the
    // clipboard keeps what it had, and that is read.
    const QString marcado = navegador()->selectedText();
    if (!marcado.isEmpty())
        QApplication::clipboard()->setText(marcado);
    anfitrion_.hablar(QApplication::clipboard()->text());
}

void PaginaWWW::webbrowser1DownloadBegin()
{
    RadioButton1->setText(QStringLiteral("Descargando..."));
}

void PaginaWWW::webbrowser1DownloadComplete()
{
    RadioButton1->setText(QStringLiteral("Listo."));
}

void PaginaWWW::webbrowser1ProgressChange(int progreso, int maximo)
{
    // Shows, for example, "37/100".
    RadioButton1->setText(QStringLiteral("%1/%2").arg(progreso).arg(maximo));
    // It blinks while the page loads.
    RadioButton1->setChecked(!RadioButton1->isChecked());
    RadioButton1->repaint();
}

void PaginaWWW::webbrowser1DocumentComplete()
{
    RadioButton1->setText(QStringLiteral("Terminado"));
    RadioButton1->setChecked(false);
    RadioButton1->setStyleSheet(QStringLiteral("color: black;"));
    if (CheckBox5->isChecked())
        navegador()->pageText([this](const QString &texto) { anfitrion_.hablar(texto); });
}

void PaginaWWW::pararnavegador()
{
    // Unlike Button36Click, this never creates the pane: before any page has loaded it does
    // nothing.
    if (webbrowser1)
        webbrowser1->stop();
}
