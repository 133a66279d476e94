// The main window: the shell (top row, left column, tray, timers, start-up
// and shut-down), its pages and the program's rooms. A page is a class of its
// own in its folder, as is each room (the voice, the phrases, the alarms, the
// desktop); both are declared here only by name, and the shell wires them.
#pragma once

#include <QDate>
#include <QDateTime>
#include <QIcon>
#include <QMainWindow>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>

#include "agenda/core/tablatareas.h"
#include "kit/anfitrion.h"
#include "base/acciones.h"

class Agent;
class Agenda;
class Alarmas;
class Cartero;
class AnfitrionVentana;
class Apartador;
class CalendarEvents;
class Escritorio;
class GuardadoTareas;
class MarcasAgenda;
class PaginaAnuario;
class PaginaCalendario;
class PaginaCorreo;
class PaginaRecordatorio;
class PaginaPersonaje;
class PaginaPersonalizar;
class PaginaReport;
class PaginaUtilidades;
class PaginaTraductor;
class PaginaWWW;
class Palabras;
class TOpenDialog;
class QCalendarWidget;
class QCheckBox;
class QComboBox;
class QDialog;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QLayoutItem;
class QVBoxLayout;
class QLineEdit;
class QMenu;
class QAction;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class QSystemTrayIcon;
class QTabWidget;
class QTableWidget;
class QTimer;
class TLabel;
class VigiaReloj;
class TUpDown;
class Voz;

// Where the window finds its files and its character service.
struct Form1Options {
    QString dirprograma;    // the user's data folder, created if missing
    QString dirpersonajes;  // folder of "*.acs" files, with a trailing '/'
    Agent *agent = nullptr; // the character service; not owned
    bool runStartup = true; // tests may build the window without start-up
    // The clock; by default the system's. Tests give a fixed one.
    std::function<QDateTime()> reloj;
    // The tray icon, when it was put up before the window was made; the
    // window takes it as its own. Without one the window makes it.
    QSystemTrayIcon *bandeja = nullptr;
};

// The shell's controls, the helpers behind them, its pages and its state,
// each kind in a struct of its own: the window's code uses them as its
// members, other code reaches them through controles(), paginas(), estado().
struct ControlesVentana {
    QWidget *central = nullptr;
    QPushButton *Button37 = nullptr, *Button54 = nullptr, *Button39 = nullptr;
    QPushButton *Button15 = nullptr, *Button38 = nullptr, *Button44 = nullptr;
    QPushButton *BtnAcerca = nullptr;
    TLabel *Label1 = nullptr;
    QCalendarWidget *Pcalendar1 = nullptr;
    QWidget *Pcalendar1Vista = nullptr;  // its days, where the keys go
    // The marks on the small calendar Pcalendar1.
    CalendarEvents *Pcalendar1Eventos = nullptr;
    QPushButton *Button16 = nullptr, *Button18 = nullptr, *Button42 = nullptr;
    QPushButton *Button46 = nullptr, *Button28 = nullptr, *Button48 = nullptr;
    QLabel *Label12 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    // The ten tabs, in tab order ("Report" is the mail page's viewer page).
    QWidget *TabRecordatorio = nullptr, *TabAnuario = nullptr, *TabCalendario = nullptr,
            *TabCorreo = nullptr, *TabUtilidades = nullptr, *TabPersonaje = nullptr,
            *TabPersonalizar = nullptr, *TabWWW = nullptr, *TabTraductor = nullptr,
            *TabReport = nullptr;
    QTableWidget *Stringgrid2 = nullptr;  // the task grid, on "Recordatorio"
    // The clock tick (the periodic mail check's timer is the mail's, Cartero's).
    QTimer *Timer1 = nullptr;
    // Wakes the tick when the wall clock jumps (set, or a suspend ends).
    VigiaReloj *vigiareloj = nullptr;

    QSystemTrayIcon *antTaskbarIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *smMostrar1 = nullptr, *smPortapapels1 = nullptr, *smPrograma1 = nullptr,
            *smCorreo1 = nullptr, *smTareashoy1 = nullptr, *smTareaRapida1 = nullptr, *smHora1 = nullptr,
            *smSalirya1 = nullptr, *smAdios1 = nullptr, *smEscuchar1 = nullptr;
    // The one file-open dialog the pages share.
    TOpenDialog *OpenDialog1 = nullptr;
    // Keeps the character, always on top, off the dialogs and boxes while they are open.
    Apartador *apartador = nullptr;

    // The window's layout: the clock and the top row, the column (calendar,
    // list buttons, the day's tasks) and the pages beside it.
    QGridLayout *disposicion = nullptr;
    QHBoxLayout *filasuperior = nullptr;
    QVBoxLayout *columna = nullptr;
};

struct PaginasVentana {
    PaginaRecordatorio *recordatorio = nullptr;
    PaginaAnuario *anuario = nullptr;
    PaginaCalendario *calendario = nullptr;
    PaginaCorreo *correo = nullptr;
    PaginaUtilidades *utilidades = nullptr;
    PaginaPersonaje *paginapersonaje = nullptr;
    PaginaPersonalizar *personalizar = nullptr;
    PaginaWWW *www = nullptr;
    PaginaTraductor *traductor = nullptr;
    PaginaReport *report = nullptr;  // the task report: a window, no tab
};

struct EstadoVentana {
    bool salir = false;
    bool compacto = false;
    QString dirprograma;
    QString fichdatos;
    // The settings file was there and could not be read whole: it is then
    // never written over.
    bool ininoleido = false;
    // The start-up sequence ran to its end.
    bool arranquecompleto = false;
    // No settings file at start: the program's first start for this user.
    // It greets without a name and asks how to address the user, in a box
    // that waits for no one (PreguntaNombre); the answer becomes the greeting
    // and the name, saved at once. Any later start finds the file and never asks.
    bool primerarranque = false;
    bool paginasencima = false;  // "<<": the pages over the column
    // The program answers a second start on the session bus, which then
    // shows this window; set by the program once it is registered there.
    bool servicioenbus = false;
    // Whether the tray icon lives in a status-notifier host (D-Bus), where a
    // single activation stands for the double-click: -1 not asked yet. Tests set it.
    int bandejadbus_ = -1;
};

class TForm1 : public QMainWindow, private ControlesVentana, private PaginasVentana, private EstadoVentana {
    Q_OBJECT
public:
    explicit TForm1(const Form1Options &options, QWidget *parent = nullptr);
    ~TForm1() override;

    // The controls and pages, for other code (all pointers: what they point
    // to can be changed, the window's choice of them cannot).
    const ControlesVentana &controles() const { return *this; }
    const PaginasVentana &paginas() const { return *this; }
    EstadoVentana &estado() { return *this; }

    // ---- the rooms: each subsystem's part of the program, wired here ----
    // The character and speech (character/voz.*).
    Voz *voz = nullptr;
    // The time and the date in words (phrases/palabras.*).
    Palabras *palabras = nullptr;
    // The minute's chimes and alarms, the alarm windows, the day announcement
    // (scheduler/alarmas.*).
    Alarmas *alarmas = nullptr;
    // The agenda: the task table, its saving, its marks and its sync, with
    // one owner (agenda/core/agenda.*). Every part of the program reaches the
    // tasks through it and follows its signals.
    Agenda *agenda = nullptr;
    // Autostart, tasks from outside (desktop/escritorio.*).
    Escritorio *escritorio = nullptr;
    // The mail: accounts, checks, reading, certificates (mail/core/cartero.*).
    Cartero *cartero = nullptr;

    // The program's one clock: every rule that needs "now" asks it. Tests set it.
    std::function<QDateTime()> reloj = [] { return QDateTime::currentDateTime(); };
    QDate hoy() const { return reloj().date(); }

    // The tasks: the one table every part of the program reads and changes,
    // the agenda's. Saved only once the task file was read whole (see
    // TablaTareas::cargada), by the agenda's GuardadoTareas.
    TablaTareas &tareas();
    const TablaTareas &tareas() const;

    // The named actions the tray, the spoken commands, D-Bus and the command
    // line run by id (each owner registers its own: see app/registroacciones.cpp).
    Acciones acciones;

    // ---- start-up and shut-down ----
    // The session manager asks the program to commit its data: the session
    // may still go on (a checkpoint, or a log-out the user cancels), so the
    // settings are saved and the program runs on.
    void sessionCommit();
    // The session really ends (the session manager's last word, or the
    // system asking the process to terminate): leave at once, as "Salir YA!!".
    void sessionEnding();
    // Asks the user's name (the first start does), in a box that waits for
    // no one: PreguntaNombre, while it is shown.
    void preguntarnombre();
    QPointer<QDialog> PreguntaNombre;

    // ---- settings ----
    void cargaini();
    // The settings file, then the accounts (as "Guarda Config." does).
    void guardaini();
    QString fichini() const;

    // ---- tray icon, hiding ----
    void oculta();
    void muestra();
    // A desktop with no tray (neither a status-notifier host nor the classic
    // tray) shows no icon, so the icon is no way back to the window. Hosts
    // start late: this keeps asking for espera ms, then tells the user once
    // (once per user: remembered in the settings) how to open the window.
    void vigilarbandeja(int espera = 10000);
    // Whether a tray shows the icon now; tests replace it.
    std::function<bool()> haybandeja;
    // The box of that notice, while it is shown.
    QPointer<QWidget> AvisoBandeja;
    int trayImageIndex() const { return imageIndex_; }
    void setTrayImageIndex(int index);

    // Shows an error the way an escaped exception is shown.
    static void reportarerror(const QString &message);
    // Tells the user something went wrong. During start-up the messages wait
    // and are shown together, once, after the event loop has started: a
    // start-up never waits for a click.
    void avisar(const QString &message);
    // Tests replace this to see reports without a modal box.
    static std::function<void(const QString &)> errorReporter;

    // The window's width as laid out, frame included (the client area is 12 less).
    int anchoventana() const;

    // ---- the agenda: the task file, the lists of the left column ----
    // Loads fichdatos into the task table, sorts it, draws the current list and
    // marks the calendars. Without leer the table already holds the file's tasks
    // (it has just been written from them): only the rest is done.
    void cargardatos(bool leer = true);
    // The list of the current filter for date d; lines listed.
    int lista(const QDate &d);
    void ordenar();
    // Marks the tasks on the planner and the calendars now.
    void marcarfechas();

    // ---- the clock tick (app/form1_reloj.cpp); the minute's work is the alarms' ----
    void Timer1Timer();

signals:
    // The program is leaving: the goodbye ran and the window is closed.
    void terminado();

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // Whether the name question was answered (or declined), in "[Sesion]
    // NombrePreguntado": "No" while it waits, so that a program ended
    // before the answer asks again at its next start.
    void marcarnombre(bool contestado);
    inline static const QString kSesion = QStringLiteral("Sesion");
    inline static const QString kNombrePreguntado = QStringLiteral("NombrePreguntado");
    // The window's answer to the pages reaches its pages and controls.
    friend class AnfitrionVentana;
    // The window's own actions run its private handlers.
    friend void registrarventana(Acciones &a, TForm1 &f);
    friend void registraragenda(Acciones &a, TForm1 &f);

    void FormCreate();
    void Button15Click();  // "Salir YA!!"
    void Button38Click();  // "Terminar"
    // The answer: the name (empty when the box was closed without one).
    void nombreelegido(const QString &nombre);
    // The character's size in percent, and hiding it: what the
    // "Personalizar" page asks for, when a character is loaded.
    void redimensionar(int porcentaje);
    void ocultarpersonaje(bool ocultar);

    void antTaskbarIcon1DblClick();
    // Whether the tray icon lives in a status-notifier host (see bandejadbus_).
    bool bandejadbus();
    void PopupMenu1Popup();
    void PageControl1Change();
    void PageControl1Resize();
    void Label1DblClick();
    // What the box of the no-tray notice says (bus: a second start shows the
    // window; character: its double-click and its menu do).
    static QString textosinbandeja(bool bus, bool conpersonaje);
    // The clock tick's blink: pictures 1 and 2 swap, any other stays.
    void parpadeo();
    void BtnAcercaClick();  // credits

    // The pages, and what the program offers them.
    std::unique_ptr<AnfitrionVentana> anfitrion;

    // ---- the layout buttons of the top row
    void Button37Click();  // "<<"
    void Button39Click();  // ">>"
    void Button54Click();  // "||"
    void poneranchoventana(int ancho);
    void paginassobrecolumna(bool encima);

    // Tells the user that edits of a table never loaded are not saved.
    void avisonocargado();
    void Button16Click();  // "Todas las tareas"
    void Button18Click();  // "Tareas Pendientes"
    void Button42Click();  // "Tareas Pasadas"
    void Button46Click();  // "Tareas Terminadas"
    void Button28Click();  // "Hoy"
    void Button48Click();  // "Semana"
    void Pcalendar1DaySelect(const QDate &d);

    // Milliseconds to the next tick: a second while the seconds are seen (the
    // window is shown or the tray icon blinks), otherwise up to the turn of
    // the minute, kMargenReloj past it (scheduler/vigiareloj.h).
    int pausareloj() const;
    // The seconds have become visible: the clock ticks at once, then each second.
    void relojalsegundo();

    void construirventana(QSystemTrayIcon *bandeja);
    void construirfilasuperior();
    void construircolumnaizquierda();
    void construirpaginas();
    // Hands each page what it alone needs of a room or of another page.
    void unirpaginas();
    // Binds the agenda's pages to the left column, the character and the day announcement.
    void buildAgenda();
    void buildTray(QSystemTrayIcon *bandeja);
    // The sync's settings group, tray tooltip and question, tied to the agenda.
    void unirsync();
    // Makes the rooms and ties them to the pages and to each other.
    void construirsalas();
    static void ocultarenlayout(QLayoutItem *item, bool ocultar);
    // The goodbye and the rest of a real close; see closeEvent.
    void despedida();
    // The settings file alone (guardaini without the accounts).
    void guardarajustes();
    // What leaving saves: with ajustes the settings and the accounts, and
    // always the tasks. A save that fails never keeps the program from
    // ending: it is told in the tray and on standard error (avisarsalida),
    // never in a box that waits for a click, and the old file stays whole.
    void guardaralsalir(bool ajustes);
    void avisarsalida(const QString &message);
    QIcon trayPicture(int index) const;
    void sinbandeja();

    int imageIndex_ = -1;  // -1: the design picture, before the first muestra
    bool closing_ = false;
    bool arrancando_ = false;
    bool saliendo_ = false;  // in guardaralsalir: avisar goes to avisarsalida
    QStringList avisos_;  // held while starting
};
