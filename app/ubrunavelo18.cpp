#include "app/ubrunavelo18.h"

#include "app/anfitrionventana.h"
#include "kit/controls.h"
#include "agenda/core/agenda.h"
#include "agenda/core/guardadotareas.h"
#include "agenda/marks/paginaanuario.h"
#include "agenda/marks/paginacalendario.h"
#include "agenda/recordatorio.h"
#include "app/paginapersonalizar.h"
#include "app/registroacciones.h"
#include "base/inifile.h"
#include "character/apartar.h"
#include "character/paginapersonaje.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "agenda/sync/gruposincronizar.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "mail/core/cartero.h"
#include "mail/paginacorreo.h"
#include "report/paginareport.h"
#include "utilities/opendialog.h"
#include "utilities/paginautilidades.h"
#include "web/paginatraductor.h"
#include "web/paginawww.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QThread>
#include <QTimer>

#include <cstdio>
#include <functional>
#include <utility>

std::function<void(const QString &)> TForm1::errorReporter;

namespace {
const char *const kCaption = "Brunavelo Version 1.4H Quilmo Ardenvol";
// The application's title: the error report's box carries it. (Not Qt's
// display name, which the platform would append to every window's title.)
const char *const kTitulo = "BRUNAVELO 1.4";

// The window's width as laid out, and its client area's height.
constexpr int kAnchoCompleto = 808;
constexpr int kAltoCliente = 537;
// The window's frame as laid out: outer width less client width.
constexpr int kMarco = 12;
// Room around the window's contents (left, top, right, bottom).
constexpr int kMargenes[4] = {8, 2, 8, 6};

// How long the goodbye may take before the program leaves anyway: a service
// that never reports the character hidden must not keep the program alive.
constexpr int kGoodbyeLimitMs = 30000;
} // namespace

namespace {
// The window's contents fill the window, and never get smaller than they
// can be laid out: a smaller window shows them in part, with scroll bars.
// (A resizable scroll area would give them their preferred height for the
// width instead, which the wrapped labels make taller than they need.)
class VistaVentana : public QScrollArea {
public:
    using QScrollArea::QScrollArea;
    void ajustar()
    {
        QWidget *w = widget();
        if (!w)
            return;
        const QSize min = w->minimumSizeHint().expandedTo(w->minimumSize());
        QSize area = maximumViewportSize();
        const bool ancho = area.width() < min.width();
        const bool alto = area.height() < min.height()
                          || (ancho && area.height() - horizontalScrollBar()->sizeHint().height() < min.height());
        if (alto)
            area.rwidth() -= verticalScrollBar()->sizeHint().width();
        if (ancho || area.width() < min.width())
            area.rheight() -= horizontalScrollBar()->sizeHint().height();
        w->resize(area.expandedTo(min));
    }

protected:
    void resizeEvent(QResizeEvent *e) override
    {
        QScrollArea::resizeEvent(e);
        ajustar();
    }
    bool eventFilter(QObject *o, QEvent *e) override
    {
        // A page shown or a font changed may change what the contents need.
        if (o == widget() && e->type() == QEvent::LayoutRequest)
            QTimer::singleShot(0, this, [this] { ajustar(); });
        return QScrollArea::eventFilter(o, e);
    }
};
} // namespace

// The window's pictures live in a static library: register them once.
static void initResources()
{
    Q_INIT_RESOURCE(icons);
}

void TForm1::reportarerror(const QString &message)
{
    if (errorReporter) {
        errorReporter(message);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QString::fromLatin1(kTitulo), message, QMessageBox::Ok);
    box.setWindowFlag(Qt::WindowStaysOnTopHint);
    box.exec();
}

TForm1::TForm1(const Form1Options &options, QWidget *parent)
    : QMainWindow(parent)
{
    dirprograma = options.dirprograma;
    if (options.reloj)
        reloj = options.reloj;
    // The agenda asks the window's clock, which tests may set later.
    agenda = new Agenda([this] { return reloj; }, this);
    agenda->ponercarpeta(dirprograma);
    connect(&agenda->guardado(), &GuardadoTareas::fallido, this, [this](const QString &m) { avisar(m); });
    connect(&agenda->guardado(), &GuardadoTareas::singuardar, this, [this] { avisonocargado(); });
    connect(agenda, &Agenda::aviso, this, [this](const QString &m) { avisar(m); });
    voz = new Voz(options.agent, options.dirpersonajes, [this] { return reloj(); }, this);
    setObjectName(QStringLiteral("Form1"));
    initResources();
    construirventana(options.bandeja);
    registraracciones(acciones, *this);
    if (options.runStartup) {
        arrancando_ = true;
        try {
            FormCreate();
        } catch (const std::exception &e) {
            // A failing step skips the rest of start-up; the program runs on.
            avisos_.append(QString::fromUtf8(e.what()));
        }
        arrancando_ = false;
        // What went wrong is told once the event loop runs, so the tray icon
        // is there before the user is asked to read it.
        if (!avisos_.isEmpty()) {
            const QString message = avisos_.join(QStringLiteral("\n\n"));
            avisos_.clear();
            QTimer::singleShot(0, this, [message] { reportarerror(message); });
        }
    }
}

void TForm1::avisar(const QString &message)
{
    if (saliendo_)
        avisarsalida(message);
    else if (arrancando_)
        avisos_.append(message);
    else
        reportarerror(message);
}

TablaTareas &TForm1::tareas()
{
    return agenda->tareas();
}

const TablaTareas &TForm1::tareas() const
{
    return agenda->tareas();
}

TForm1::~TForm1()
{
    delete AvisoBandeja;  // a top-level box of its own
}

// ---------------------------------------------------------------- layout

void TForm1::construirventana(QSystemTrayIcon *bandeja)
{
    // The contents follow the window's size; a window smaller than they
    // can be shows them in part, with scroll bars.
    auto *vista = new VistaVentana(this);
    vista->setObjectName(QStringLiteral("vistaventana"));
    vista->setFrameShape(QFrame::NoFrame);
    central = new QWidget;
    central->setObjectName(QStringLiteral("central"));
    disposicion = new QGridLayout(central);
    disposicion->setObjectName(QStringLiteral("disposicion"));
    disposicion->setContentsMargins(kMargenes[0], kMargenes[1], kMargenes[2], kMargenes[3]);
    disposicion->setHorizontalSpacing(8);
    disposicion->setVerticalSpacing(4);
    setWindowIcon(QIcon(QStringLiteral(":/icons/brunavelo.svg")));
    anfitrion = std::make_unique<AnfitrionVentana>(*this);
    construirsalas();
    construirfilasuperior();
    construircolumnaizquierda();
    construirpaginas();
    vista->setWidget(central);
    central->installEventFilter(vista);
    setCentralWidget(vista);
    // Client area as laid out: 796 x 537, or what the contents need at the
    // user's font size.
    const QSize necesita = central->minimumSizeHint();
    resize(std::max(kAnchoCompleto - kMarco, necesita.width()), std::max(kAltoCliente, necesita.height()));
    buildTray(bandeja);
    apartador = new Apartador([this] { return voz->cargado(); }, this, this);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
    // Mail found by the periodic check blinks the tray icon.
    connect(cartero, &Cartero::hubocorreo, this, [this] { setTrayImageIndex(1); });
    // A message read comes up in the mail's viewer, the "Report" tab.
    connect(correo, &PaginaCorreo::mostrarvisor, this, [this] { PageControl1->setCurrentWidget(TabReport); });
    Timer1->start();
}

void TForm1::construirsalas()
{
    // The voice: the page's voice settings, the size slider (the registry
    // its commands run from is given with the actions).
    voz->atar([this] { return paginapersonaje->ajustesvoz(); },
              [this](int porcentaje) { personalizar->ponertamano(porcentaje); });
    // Said by the character and shown where "Escuchar ahora" was picked.
    connect(voz, &Voz::sinescucha, this, [this](const QString &porque) {
        if (antTaskbarIcon1 && antTaskbarIcon1->isVisible())
            antTaskbarIcon1->showMessage(QStringLiteral("Brunavelo"), porque, QSystemTrayIcon::Warning);
    });

    palabras = new Palabras(*anfitrion, [this] { return personalizar->formatofecha(); }, this);

    alarmas = new Alarmas(*anfitrion, this, this);
    alarmas->senaleshorarias = [this] { return personalizar->senaleshorarias(); };
    alarmas->fechaletras = [this](const QDate &d) { return palabras->fechaletras(d); };
    alarmas->horaletras = [this](int h, int m) { return palabras->horaletras(h, m); };
    alarmas->listar = [this](Lista l, const QDate &d) {
        recordatorio->filtro = l;
        return lista(d);
    };
    alarmas->callar = [this] {
        if (AgentCharacter *p = voz->cargado())
            p->StopAll(QString());
    };
    // Only a click raises the day selection, so this does not announce twice.
    connect(alarmas, &Alarmas::diaanunciado, this, [this](const QDate &d) { Pcalendar1->setSelectedDate(d); });

    escritorio = new Escritorio(*agenda, *anfitrion, this);
    escritorio->acciones = &acciones;
    escritorio->saliendo = [this] { return salir; };

    cartero = new Cartero(anfitrion->dirprograma(), this);
    cartero->programa = programacorreo(*anfitrion);
}

void TForm1::construirfilasuperior()
{
    Button37 = crear<QPushButton>(central, "Button37", QStringLiteral("<<"), {},
                      QStringLiteral("Amplía las páginas sobre la columna del calendario"));
    Button54 = crear<QPushButton>(central, "Button54", QStringLiteral("||"), {},
                      QStringLiteral("Ventana ancha o estrecha"));
    Button39 = crear<QPushButton>(central, "Button39", QStringLiteral(">>"), {},
                      QStringLiteral("Pone las páginas junto al calendario"));
    Button15 = crear<QPushButton>(central, "Button15", QStringLiteral("Salir YA!!"), {},
                      QStringLiteral("Sale del programa sin despedirse"));
    Button38 = crear<QPushButton>(central, "Button38", QStringLiteral("Terminar"), {},
                      QStringLiteral("Sale del programa despidiéndose"));
    Button44 = crear<QPushButton>(central, "Button44", QStringLiteral("Guarda Config."), {},
                      QStringLiteral("Guarda la configuración"));
    BtnAcerca = crear<QPushButton>(central, "BtnAcerca", QStringLiteral("Acerca de"), {},
                       QStringLiteral("Créditos del programa"));
    // Buttons of the row, named for screen readers by what they do.
    nombrar(Button37, QStringLiteral("Páginas sobre el calendario"));
    nombrar(Button54, QStringLiteral("Ventana ancha o estrecha"));
    nombrar(Button39, QStringLiteral("Páginas junto al calendario"));
    filasuperior = new QHBoxLayout;
    filasuperior->setObjectName(QStringLiteral("filasuperior"));
    filasuperior->setSpacing(2);
    for (QPushButton *b : {Button37, Button54, Button39}) {
        // Small buttons, as wide as their arrows need.
        anchojusto(b);
        filasuperior->addWidget(b);
    }
    filasuperior->addSpacing(14);
    for (QPushButton *b : {Button15, Button38, Button44})
        filasuperior->addWidget(b);
    filasuperior->addStretch(1);
    filasuperior->addWidget(BtnAcerca);
    disposicion->addLayout(filasuperior, 0, 1);
    connect(Button15, &QPushButton::clicked, this, [this] { Button15Click(); });
    connect(Button38, &QPushButton::clicked, this, [this] { Button38Click(); });
    connect(Button44, &QPushButton::clicked, this, [this] { guardaini(); });
    connect(BtnAcerca, &QPushButton::clicked, this, [this] { BtnAcercaClick(); });
    connect(Button37, &QPushButton::clicked, this, [this] { Button37Click(); });
    connect(Button39, &QPushButton::clicked, this, [this] { Button39Click(); });
    connect(Button54, &QPushButton::clicked, this, [this] { Button54Click(); });
}

void TForm1::construircolumnaizquierda()
{
    Label1 = new TLabel(QStringLiteral("00:00:00"), central);
    Label1->setObjectName(QStringLiteral("Label1"));
    QFont f = Label1->font();
    f.setPointSize(22);
    f.setBold(true);
    Label1->setFont(f);
    Label1->setStyleSheet(QStringLiteral("color: navy;"));
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setToolTip(QStringLiteral("Doble click: te digo la hora"));
    connect(Label1, &TLabel::doubleClicked, this, [this] { Label1DblClick(); });

    Pcalendar1 = new QCalendarWidget(central);
    Pcalendar1->setObjectName(QStringLiteral("Pcalendar1"));
    Pcalendar1->setAccessibleName(QStringLiteral("Calendario"));
    Pcalendar1->setGridVisible(false);
    Pcalendar1->setVerticalHeaderFormat(QCalendarWidget::NoVerticalHeader);
    Pcalendar1->setFirstDayOfWeek(Qt::Monday);
    {
        QFont small = Pcalendar1->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        Pcalendar1->setFont(small);
    }
    // As laid out, 208 x 176; more when the font needs it.
    Pcalendar1->setMinimumSize(Pcalendar1->minimumSizeHint().expandedTo(QSize(208, 176)));
    Pcalendar1->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    Pcalendar1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(Pcalendar1, &QCalendarWidget::clicked, this,
            [this](QDate d) { Pcalendar1DaySelect(d); });
    Pcalendar1Vista = Pcalendar1->findChild<QAbstractItemView *>();
    if (Pcalendar1Vista)
        Pcalendar1Vista->installEventFilter(this);

    struct B { QPushButton **p; const char *name; const char *caption; const char *hint; void (TForm1::*h)(); };
    const B bs[] = {
        {&Button16, "Button16", "Todas las tareas", "Muestra todas las tareas (pendientes y no pendientes)", &TForm1::Button16Click},
        {&Button18, "Button18", "Tareas Pendientes", "Muestra solamente las tareas pendientes.", &TForm1::Button18Click},
        {&Button42, "Button42", "Tareas Pasadas", "", &TForm1::Button42Click},
        {&Button46, "Button46", "Tareas Terminadas", "", &TForm1::Button46Click},
        {&Button28, "Button28", "Hoy", "", &TForm1::Button28Click},
        {&Button48, "Button48", "Semana", "", &TForm1::Button48Click},
    };
    auto *botones = new QGridLayout;
    botones->setSpacing(2);
    for (int i = 0; i < 6; ++i) {
        *bs[i].p = crear<QPushButton>(central, bs[i].name, QString::fromUtf8(bs[i].caption), {},
                          QString::fromUtf8(bs[i].hint));
        QFont small = (*bs[i].p)->font();
        small.setPointSizeF(small.pointSizeF() * 0.85);
        (*bs[i].p)->setFont(small);
        botones->addWidget(*bs[i].p, i / 2, i % 2);
        auto h = bs[i].h;
        connect(*bs[i].p, &QPushButton::clicked, this, [this, h] { (this->*h)(); });
    }

    Label12 = new QLabel(central);
    Label12->setObjectName(QStringLiteral("Label12"));
    QFont bf = Label12->font();
    bf.setBold(true);
    Label12->setFont(bf);
    // "Tareas pendientes hasta el 13/12/26" is wider than the column: two lines.
    envolver(Label12, 2);

    Memo2 = new QPlainTextEdit(central);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setReadOnly(true);
    Memo2->setMinimumHeight(60);
    // The title above changes with the day shown: a fixed name reads better.
    Memo2->setAccessibleName(QStringLiteral("Tareas del día"));

    // The clock beside the top row, the rest of the column beside the pages.
    disposicion->addWidget(Label1, 0, 0, 2, 1);
    columna = new QVBoxLayout;
    columna->setObjectName(QStringLiteral("columna"));
    columna->setSpacing(4);
    columna->addWidget(Pcalendar1);
    columna->addLayout(botones);
    columna->addWidget(Label12);
    columna->addWidget(Memo2, 1);
    disposicion->addLayout(columna, 2, 0);
    disposicion->setRowStretch(2, 1);
    disposicion->setColumnStretch(1, 1);
    // The column keeps its width (the calendar's, or what the list buttons
    // need at a bigger font): the pages take what the window grows.
    const int ancho = std::max({Pcalendar1->minimumWidth(), botones->minimumSize().width(),
                                Label1->minimumSizeHint().width()});
    for (QWidget *w : std::initializer_list<QWidget *>{Label1, Pcalendar1, Label12, Memo2})
        w->setFixedWidth(ancho);
}

// The "Sincronizar" group, asking the agenda's sync and showing how it goes;
// the tray's tooltip during a sync; the question before a sync deletes tasks.
void TForm1::unirsync()
{
    Agenda *a = agenda;
    auto *g = new GrupoSincronizar(dirprograma, TabPersonalizar);
    QString error;
    if (!g->leer(error))
        g->LabelEstado->setText(error);
    // The group asks the agenda itself.
    g->sincronizar = std::bind_front(&Agenda::sincronizarpedida, a);
    // A server out of reach is told once in the tray, not on every try.
    connect(g, &GrupoSincronizar::sinservidor, this, [this](const QString &porque) {
        if (antTaskbarIcon1 && antTaskbarIcon1->isVisible())
            antTaskbarIcon1->showMessage(QStringLiteral("Brunavelo"), porque, QSystemTrayIcon::Warning);
    });
    connect(a, &Agenda::syncempezada, g, [g] {
        g->BtnSincronizar->setEnabled(false);
        g->LabelEstado->setText(QStringLiteral("Sincronizando…"));
    });
    connect(a, &Agenda::syncprogreso, g->LabelEstado, &QLabel::setText);
    connect(a, &Agenda::syncfallo, g->LabelEstado, &QLabel::setText);
    connect(a, &Agenda::syncterminada, g,
            [g](const QString &resumen, bool ok, bool periodica, const QString &certificado) {
                g->terminada(resumen, ok, periodica);
                if (!certificado.isEmpty())
                    g->ofrecerconfianza(certificado);
            });
    personalizar->anadirabajo(g);

    // The tray's tooltip says a sync runs and how far it got, then is what it was.
    auto antes = std::make_shared<QString>();
    connect(a, &Agenda::syncempezada, this, [this, antes] {
        if (!antTaskbarIcon1)
            return;
        *antes = antTaskbarIcon1->toolTip();
        antTaskbarIcon1->setToolTip(QStringLiteral("Brunavelo: sincronizando…"));
    });
    connect(a, &Agenda::syncprogreso, this, [this](const QString &p) {
        if (antTaskbarIcon1)
            antTaskbarIcon1->setToolTip(QStringLiteral("Brunavelo: ") + p);
    });
    connect(a, &Agenda::syncterminada, this, [this, antes] {
        if (antTaskbarIcon1)
            antTaskbarIcon1->setToolTip(*antes);
    });

    // Asked without holding the window, once at a time: the answer goes back
    // to the agenda, which starts the sync again or leaves things as they are.
    connect(a, &Agenda::preguntarborrar, this, [this, a](int aborrar, int total, bool perdidas) {
        if (findChild<QMessageBox *>(QStringLiteral("PreguntaBorrarSync"), Qt::FindDirectChildrenOnly))
            return;
        auto *m = new QMessageBox(QMessageBox::Question, QStringLiteral("Sincronizar"),
                                  QStringLiteral("La sincronización borraría aquí %1 de tus %2 tareas, que no "
                                                 "están en el servidor%3. ¿Las borro?%4")
                                      .arg(aborrar)
                                      .arg(total)
                                      .arg(perdidas ? QStringLiteral(" (puede que las haya perdido)") : QString(),
                                           perdidas ? QStringLiteral(" Si no, se le envían otra vez.") : QString()),
                                  QMessageBox::Yes | QMessageBox::No, this);
        m->setObjectName(QStringLiteral("PreguntaBorrarSync"));
        m->setDefaultButton(QMessageBox::No);
        m->setAttribute(Qt::WA_DeleteOnClose);
        connect(m, &QMessageBox::finished, a, [m, a](int respuesta) {
            // Closed: no longer the open question, even before it is deleted.
            m->setObjectName(QString());
            a->contestarborrar(respuesta == QMessageBox::Yes);
        });
        m->open();
    });
}

void TForm1::construirpaginas()
{
    PageControl1 = new QTabWidget(central);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    // Beside the calendar column, under the top row, taking what is left.
    PageControl1->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    disposicion->addWidget(PageControl1, 1, 1, 2, 1);
    TabAnuario = anuario = new PaginaAnuario(*anfitrion);
    TabCalendario = calendario = new PaginaCalendario(*anfitrion);
    TabCorreo = correo = new PaginaCorreo(*anfitrion, *cartero);
    TabUtilidades = utilidades = new PaginaUtilidades(*anfitrion);
    TabPersonalizar = personalizar = new PaginaPersonalizar(*anfitrion);
    // The sync's group, under the other settings.
    unirsync();
    // The autostart entry is the desktop's to keep; its box is on this page.
    escritorio->unirarranque(personalizar->CheckBoxArranque);
    TabPersonaje = paginapersonaje = new PaginaPersonaje(*anfitrion, *voz);
    TabWWW = www = new PaginaWWW(*anfitrion);
    TabTraductor = traductor = new PaginaTraductor(*anfitrion);
    // The "Report" tab is the mail's viewer; the task report is a window.
    TabReport = correo->paginavisor();
    report = new PaginaReport(*anfitrion, this);
    OpenDialog1 = new TOpenDialog(this);
    OpenDialog1->setObjectName(QStringLiteral("OpenDialog1"));
    unirpaginas();
    const struct { QWidget **p; const char *name; const char *caption; } tabs[] = {
        {&TabRecordatorio, "TabRecordatorio", "Recordatorio"},
        {&TabAnuario, "TabAnuario", "Anuario"},
        {&TabCalendario, "TabCalendario", "Calendario"},
        {&TabCorreo, "TabCorreo", "Correo"},
        {&TabUtilidades, "TabUtilidades", "Utilidades"},
        {&TabPersonaje, "TabPersonaje", "Personaje"},
        {&TabPersonalizar, "TabPersonalizar", "Personalizar"},
        {&TabWWW, "TabWWW", "WWW"},
        {&TabTraductor, "TabTraductor", "Traductor"},
        {&TabReport, "TabReport", "Report"},
    };
    for (const auto &t : tabs) {
        // The pages that are classes of their own are made by them.
        if (t.p == &TabRecordatorio)
            *t.p = recordatorio = new PaginaRecordatorio(*anfitrion);
        if (!*t.p) {
            *t.p = new QWidget;
            (*t.p)->setObjectName(QLatin1String(t.name));
        }
        PageControl1->addTab(*t.p, QString::fromUtf8(t.caption));
    }
    // Ten tabs in the width of the pages: a tighter tab bar, in a smaller
    // type than the window's (7.5 points beside 9), shows them all. The tab
    // bar alone is styled: a style sheet on the page control styles every
    // widget of every page.
    {
        QFont pestanas = PageControl1->font();
        pestanas.setPointSizeF(pestanas.pointSizeF() * 7.5 / 9);
        PageControl1->tabBar()->setFont(pestanas);
        PageControl1->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 3px 2px; }"));
    }
    connect(PageControl1, &QTabWidget::currentChanged, this, [this] { PageControl1Change(); });

    // A task the calendar server refused says so on its line.
    connect(agenda, &Agenda::syncterminada, recordatorio, [this] { recordatorio->leerrechazos(); });
    // The task grid: its first column follows the grid's width.
    Stringgrid2 = recordatorio->Stringgrid2;
    Stringgrid2->installEventFilter(this);
    buildAgenda();  // the pages bound to the window
}

// What one page needs of a room or of another page is handed to that page
// alone; each hook looks its target up when it runs.
void TForm1::unirpaginas()
{
    utilidades->decirhora = [this] { palabras->Button2Click(); };
    utilidades->decirfecha = [this] { palabras->Button3Click(); };
    utilidades->cantar = [this](const QString &fichero) { voz->cantar(fichero); };
    utilidades->conpersonaje = [this] { return voz->personajecargado(); };
    utilidades->modoportapapeles = [this] { return personalizar->modoportapapeles(); };
    utilidades->traducir = [this](const QString &texto) { traductor->traducir(texto); };
    personalizar->redimensionar = [this](int porcentaje) { redimensionar(porcentaje); };
    personalizar->ocultarpersonaje = [this](bool ocultar) { ocultarpersonaje(ocultar); };
    www->conservidor = [this](std::function<void(const QUrl &)> hecho) { traductor->conservidor(std::move(hecho)); };
    connect(correo, &PaginaCorreo::textoaleer, utilidades, [this](const QString &texto) { utilidades->ponertexto(texto); });
    report->tareaslistadas = [this] { return recordatorio->listadas(); };
    report->diaslistados = [this] { return recordatorio->diaslistados(); };
    report->calendariovisto = [this] {
        // The grab is in device pixels: the picture keeps the calendar's size.
        QImage img = Pcalendar1->grab().toImage();
        if (img.size() != Pcalendar1->size())
            img = img.scaled(Pcalendar1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return img;
    };
}

void TForm1::PageControl1Resize()
{
    // Column 1 ("Tarea") takes what the other columns leave of the grid, as
    // the page follows the width of the tab area. Wider date and time
    // columns (for a larger font) and the line handles are taken from it, so
    // the other columns always fit.
    int others = 0;
    for (int c = 0; c < Stringgrid2->columnCount(); ++c)
        if (c != 1 && !Stringgrid2->isColumnHidden(c))
            others += Stringgrid2->columnWidth(c);
    int extra = 2 * Stringgrid2->frameWidth();
    if (!Stringgrid2->verticalHeader()->isHidden())
        extra += Stringgrid2->verticalHeader()->sizeHint().width();
    if (Stringgrid2->verticalScrollBar()->isVisible())
        extra += Stringgrid2->verticalScrollBar()->width();
    Stringgrid2->setColumnWidth(1, std::max(40, Stringgrid2->width() - others - extra));
}

// ---------------------------------------------------------------- window layout

int TForm1::anchoventana() const
{
    return width() + kMarco;
}

void TForm1::poneranchoventana(int ancho)
{
    resize(std::max(ancho - kMarco, 1), height());
}

void TForm1::Button37Click()
{
    paginassobrecolumna(true);
}

void TForm1::Button39Click()
{
    paginassobrecolumna(false);
}

void TForm1::paginassobrecolumna(bool encima)
{
    // Over the column, the column steps back; the clock stays.
    if (paginasencima == encima)
        return;
    paginasencima = encima;
    disposicion->removeWidget(PageControl1);
    disposicion->addWidget(PageControl1, 1, encima ? 0 : 1, 2, encima ? 2 : 1);
    for (int i = 0; i < columna->count(); ++i)
        ocultarenlayout(columna->itemAt(i), encima);
}

void TForm1::ocultarenlayout(QLayoutItem *item, bool ocultar)
{
    if (QWidget *w = item->widget())
        w->setVisible(!ocultar);
    else if (QLayout *l = item->layout())
        for (int i = 0; i < l->count(); ++i)
            ocultarenlayout(l->itemAt(i), ocultar);
}

void TForm1::Button54Click()
{
    compacto = !compacto;
    // Narrow, the column alone is left, with "||" under it to widen again;
    // the rest of the top row and the pages wait for the full width.
    for (QPushButton *b : {Button37, Button39, Button15, Button38, Button44, BtnAcerca})
        b->setVisible(!compacto);
    PageControl1->setVisible(!compacto);
    if (compacto) {
        filasuperior->removeWidget(Button54);
        columna->addWidget(Button54, 0, Qt::AlignLeft);
    } else {
        columna->removeWidget(Button54);
        filasuperior->insertWidget(1, Button54);
    }
    if (compacto && paginasencima)
        Button39Click();
    disposicion->setContentsMargins(kMargenes[0], kMargenes[1], compacto ? 0 : kMargenes[2], kMargenes[3]);
    disposicion->activate();
    const int lleno = std::max(kAnchoCompleto, central->minimumSizeHint().width() + kMarco);
    poneranchoventana(compacto ? Pcalendar1->width() + 20 : lleno);
}

void TForm1::BtnAcercaClick()
{
    QMessageBox box(this);
    box.setObjectName(QStringLiteral("AcercaDe"));
    box.setWindowTitle(QStringLiteral("Acerca de Brunavelo"));
    box.setIconPixmap(QIcon(QStringLiteral(":/icons/brunavelo.svg")).pixmap(64, 64));
    box.setText(QStringLiteral("<b>Brunavelo</b> versión %1").arg(QApplication::applicationVersion()));
    box.setInformativeText(QStringLiteral(
        "Tu asistente personal: agenda con avisos, un personaje que habla y escucha, "
        "correo, navegador, traductor e informes de tareas.\n\nHecho con cariño por Quilmo Ardenvol."));
    box.exec();
}

// ---------------------------------------------------------------- start-up

void TForm1::FormCreate()
{
    setWindowTitle(QString::fromUtf8(kCaption));
    compacto = false;
    // Dates are "dd/MM/yy" everywhere; the agenda's date helpers use it.
    salir = false;
    utilidades->unirsevisor();  // watch the clipboard
    voz->ponerpersonajecargado(false);
    // Minimising hides to the tray: see changeEvent.
    QDir().mkpath(dirprograma);
    PageControl1->setCurrentIndex(0);
    anuario->inicio();  // the year planner on this year
    Stringgrid2->setHorizontalHeaderLabels({QStringLiteral("Nº"), QStringLiteral("Tarea"),
                                            QStringLiteral("Fecha"), QStringLiteral("Hora"),
                                            QStringLiteral("Avisar"), QStringLiteral("Terminada"),
                                            QStringLiteral("Periodicidad")});
    correo->preparartabla();
    recordatorio->tareaactual = 0;
    // The character list, by name up to the first dot.
    paginapersonaje->listarpersonajes(voz->dirpersonajes());
    voz->ponerpersonajecargado(false);
    primerarranque = !QFileInfo::exists(fichini());
    try {
        cargaini();
    } catch (const std::exception &) {
        // A bad number in the settings must not cost the agenda nor the mail
        // accounts: neither file depends on a setting, so both are loaded (and
        // kept saved) before the rest of start-up is skipped.
        fichdatos = dirprograma + QStringLiteral("/brunavelo.dat");
        cartero->cargacuentas();
        cargardatos();
        throw;
    }
    cargardatos();  // load, sort, list and save the tasks; mark the calendars
    recordatorio->leerrechazos();
    try {
        paginapersonaje->Button1Click();  // load and show the character
    } catch (const AgentError &e) {
        // A file that cannot be used (damaged, or more than a character may
        // hold) is said, and the usual character comes instead: the program
        // greets and announces the day as ever.
        const QString elegido = paginapersonaje->ComboBox1->currentText();
        if (!voz->Agent1() || elegido.compare(PaginaPersonaje::porOmision(), Qt::CaseInsensitive) == 0)
            throw;
        avisar(QStringLiteral("%1\n\nEn su lugar sale %2.").arg(QString::fromUtf8(e.what()), PaginaPersonaje::porOmision()));
        paginapersonaje->ComboBox1->setEditText(PaginaPersonaje::porOmision());
        paginapersonaje->Button1Click();
    }
    Pcalendar1->setSelectedDate(hoy());
    calendario->inicio();  // the calendar group from January of this year
    if (primerarranque) {
        // Nobody has said yet how to be addressed: no name of anyone else's.
        personalizar->Edit9->setText(QStringLiteral("Hola"));
        QTimer::singleShot(0, this, [this] { preguntarnombre(); });
    } else if (IniFile(fichini()).readString(kSesion, kNombrePreguntado, QStringLiteral("Si")) == QLatin1String("No")) {
        // Asked before and never answered (the program ended meanwhile): asked again.
        if (personalizar->Edit11->text().isEmpty())
            personalizar->Edit9->setText(QStringLiteral("Hola"));
        QTimer::singleShot(0, this, [this] { preguntarnombre(); });
    }
    if (!personalizar->saludo().isEmpty())
        voz->Hablar(personalizar->saludo(), QString());
    if (!personalizar->sonidoinicial().isEmpty())
        voz->cantar(personalizar->sonidoinicial());
    if (personalizar->saludar())
        palabras->saludar();
    palabras->Button3Click();  // today's date
    Pcalendar1DaySelect(hoy());  // list and announce today's tasks
    if (personalizar->ocultarauto() && voz->personajecargado() && voz->personaje())
        voz->personaje()->Hide(false);
    traductor->cargaidiomas();
    traductor->IDIOMAChange();
    marcarfechas();
    paginapersonaje->cargaanims();
    arranquecompleto = true;
}

void TForm1::preguntarnombre()
{
    if (salir || PreguntaNombre)
        return;
    auto *caja = new QInputDialog(this);
    caja->setObjectName(QStringLiteral("PreguntaNombre"));
    caja->setAttribute(Qt::WA_DeleteOnClose);
    caja->setWindowTitle(QStringLiteral("Brunavelo"));
    caja->setLabelText(QStringLiteral("¡Hola! ¿Cómo quieres que te llame?"));
    caja->setInputMode(QInputDialog::TextInput);
    caja->setTextEchoMode(QLineEdit::Normal);
    if (auto *e = caja->findChild<QLineEdit *>()) {
        e->setObjectName(QStringLiteral("EditPreguntaNombre"));
        e->setMaxLength(100);
        nombrar(e, QStringLiteral("Tu nombre"));
    }
    caja->setWindowModality(Qt::NonModal);
    connect(caja, &QInputDialog::finished, this, [this, caja](int r) {
        // Closed because the program ends: not answered, asked again at the next start.
        if (salir || closing_)
            return;
        nombreelegido(r == QDialog::Accepted ? caja->textValue() : QString());
    });
    PreguntaNombre = caja;
    // Remembered at once as asked and not answered: the program may end before an answer.
    marcarnombre(false);
    caja->show();
    voz->Hablar(QStringLiteral("¿Cómo quieres que te llame?"), QString());
}

void TForm1::marcarnombre(bool contestado)
{
    if (ininoleido)
        return;
    IniFile ini(fichini());
    if (!ini.leido() && QFileInfo::exists(fichini()))
        return;
    ini.writeString(kSesion, kNombrePreguntado, contestado ? QStringLiteral("Si") : QStringLiteral("No"));
    try {
        QDir().mkpath(dirprograma);
        ini.save();
    } catch (const FileWriteError &) {
        // the settings' own save says why, at its turn
    }
}

void TForm1::nombreelegido(const QString &nombre)
{
    marcarnombre(true);
    const QString limpio = nombre.simplified();
    if (!limpio.isEmpty()) {
        personalizar->Edit11->setText(limpio);
        personalizar->Edit9->setText(QStringLiteral("Hola ") + limpio);
        voz->Hablar(personalizar->saludo(), QString());
    }
    // On disk now, answered or not: the next start finds the file and does not ask.
    guardaini();
}

// ---------------------------------------------------------------- leaving

void TForm1::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    // Minimising by any means hides the program to the tray.
    if (event->type() == QEvent::WindowStateChange && (windowState() & Qt::WindowMinimized)
        && !closing_)
        QTimer::singleShot(0, this, [this] {
            if (windowState() & Qt::WindowMinimized)
                oculta();
        });
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    relojalsegundo();  // the window's clock
}

void TForm1::closeEvent(QCloseEvent *event)
{
    if (!salir) {
        // An ordinary close only hides.
        event->ignore();
        oculta();
        return;
    }
    if (closing_) {
        event->accept();
        return;
    }
    // Whatever fails in the goodbye is told, and the program ends anyway:
    // the system, the session and the user asked it to.
    try {
        despedida();
    } catch (const std::exception &e) {
        avisarsalida(QString::fromUtf8(e.what()));
    }
    closing_ = true;
    event->accept();
    // The main window is the program: once it is gone, the program ends.
    emit terminado();
}

void TForm1::despedida()
{
    utilidades->dejarvisor();
    www->pararnavegador();
    traductor->parar();
    Timer1->stop();
    cartero->parar();
    oculta();
    // The settings only with the goodbye, as ever; the tasks in any case.
    guardaralsalir(voz->personajecargado() && voz->personaje());
    if (voz->personajecargado() && voz->personaje()) {
        voz->personaje()->StopAll(QString());
        voz->Hablar(QStringLiteral("Encantado de servirle"), QString());
        voz->anima(QStringLiteral("Greet"));
        voz->Hablar(personalizar->despedida(), QString());
        voz->personaje()->Hide(false);
        QElapsedTimer waited;
        waited.start();
        while (voz->personaje()->Visible() && waited.elapsed() < kGoodbyeLimitMs) {
            QApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(5);
        }
        try {
            voz->Agent1()->CharactersUnload(voz->nombrepersonaje());
        } catch (...) {
            // leaving anyway
        }
        voz->ponerpersonaje(nullptr);
    }
}

void TForm1::Button15Click()
{
    guardaralsalir(true);
    oculta();
    if (voz->personajecargado()) {
        try {
            voz->Agent1()->CharactersUnload(voz->nombrepersonaje());
        } catch (...) {
            // the character is going away with the program anyway
        }
        voz->ponerpersonaje(nullptr);
        voz->ponerpersonajecargado(false);
    }
    // Without a character the program must end too: the session's end relies on it.
    salir = true;
    close();
}

void TForm1::Button38Click()
{
    salir = true;
    close();
}

void TForm1::sessionCommit()
{
    // The session may end right after: a failed save is no box to click.
    guardaralsalir(true);
}

void TForm1::guardaralsalir(bool ajustes)
{
    const bool antes = std::exchange(saliendo_, true);
    auto intenta = [this](const std::function<void()> &guarda) {
        try {
            guarda();
        } catch (const std::exception &e) {
            avisarsalida(QString::fromUtf8(e.what()));
        }
    };
    if (ajustes) {
        intenta([this] { guardarajustes(); });
        // Each file on its own: settings that cannot be written must not
        // cost the accounts.
        intenta([this] { cartero->salvacuentasahora(); });
    }
    // Changes not saved yet (a save that failed before, one still waiting).
    intenta([this] { agenda->guardado().volcar(); });
    saliendo_ = antes;
}

void TForm1::avisarsalida(const QString &message)
{
    std::fputs(QStringLiteral("brunavelo: %1\n").arg(message).toLocal8Bit().constData(), stderr);
    std::fflush(stderr);
    if (antTaskbarIcon1 && antTaskbarIcon1->isVisible())
        antTaskbarIcon1->showMessage(QStringLiteral("Brunavelo"), message, QSystemTrayIcon::Warning);
}

void TForm1::sessionEnding()
{
    if (salir)
        return;  // already leaving
    Button15Click();
}
