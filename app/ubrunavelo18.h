// The main window: the shell (top row, left column, tray, timers, start-up
// and shut-down) and its pages. A page is a class of its own in its folder,
// declared here only by name; the tabs not yet made pages add their members
// through the .inc file in their folder.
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
#include "app/anfitrion.h"
#include "character/core/habla.h"
#include "character/service/agent.h"

class AnfitrionVentana;
class Apartador;
class CalendarEvents;
class GrupoSincronizar;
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
struct TareaPedida;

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

class TForm1 : public QMainWindow {
    Q_OBJECT
public:
    explicit TForm1(const Form1Options &options, QWidget *parent = nullptr);
    ~TForm1() override;

    // ---- program-wide state ----
    bool salir = false;
    bool personajecargado = false;
    bool compacto = false;
    bool correoalinicio = true;
    QString dirprograma;
    QString dirpersonajes;
    QString fichdatos;
    QString nombrepersonaje;
    int tamanopersonaje = 100;
    int toppersonaje = 100;
    int leftpersonaje = 100;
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
    QPointer<QDialog> PreguntaNombre;
    void preguntarnombre();
    // The answer: the name (empty when the box was closed without one).
    void nombreelegido(const QString &nombre);

    Agent *Agent1 = nullptr;
    AgentCharacter *personaje = nullptr;
    // Keeps the character, always on top, off the dialogs and boxes while they are open.
    Apartador *apartador = nullptr;

    // The program's one clock: every rule that needs "now" asks it. Tests set it.
    std::function<QDateTime()> reloj = [] { return QDateTime::currentDateTime(); };
    QDate hoy() const { return reloj().date(); }

    // The tasks: the one table every part of the program reads and changes.
    // Saved only once the task file was read whole (see TablaTareas::cargada).
    TablaTareas &tareas() { return *tareas_; }
    const TablaTareas &tareas() const { return *tareas_; }

    // ---- start-up and shut-down ----
    void FormCreate();
    void Button15Click();  // "Salir YA!!"
    void Button38Click();  // "Terminar"
    // The session manager asks the program to commit its data: the session
    // may still go on (a checkpoint, or a log-out the user cancels), so the
    // settings are saved and the program runs on.
    void sessionCommit();
    // The session really ends (the session manager's last word, or the
    // system asking the process to terminate): leave at once, as "Salir YA!!".
    void sessionEnding();

    // ---- settings ----
    void cargaini();
    // The settings file, then the accounts (as "Guarda Config." does).
    void guardaini();
    // The character's size in percent, and hiding it: what the
    // "Personalizar" page asks for, when a character is loaded.
    void redimensionar(int porcentaje);
    void ocultarpersonaje(bool ocultar);
    QString iniPath() const;

    // ---- tray icon, hiding ----
    void oculta();
    void muestra();
    void antTaskbarIcon1DblClick();
    // Whether the tray icon lives in a status-notifier host (D-Bus), where a
    // single activation stands for the double-click. Tests set bandejadbus_.
    bool bandejadbus();
    int bandejadbus_ = -1;  // -1 not asked yet
    void PopupMenu1Popup();
    void PageControl1Change();
    void PageControl1Resize();
    void Label1DblClick();
    // A desktop with no tray (neither a status-notifier host nor the classic
    // tray) shows no icon, so the icon is no way back to the window. Hosts
    // start late: this keeps asking for espera ms, then tells the user once
    // (once per user: remembered in the settings) how to open the window.
    void vigilarbandeja(int espera = 10000);
    // Whether a tray shows the icon now; tests replace it.
    std::function<bool()> haybandeja;
    // The program answers a second start on the session bus, which then
    // shows this window; set by the program once it is registered there.
    bool servicioenbus = false;
    // The box of that notice, while it is shown.
    QPointer<QWidget> AvisoBandeja;
    // What the box says (bus: a second start shows the window; character:
    // its double-click and its menu do).
    static QString textosinbandeja(bool bus, bool conpersonaje);
    int trayImageIndex() const { return imageIndex_; }
    void setTrayImageIndex(int index);
    // The clock tick's blink: pictures 1 and 2 swap, any other stays.
    void parpadeo();

    // ---- credits ----
    void BtnAcercaClick();

    // ---- controls of the shell ----
    QWidget *central = nullptr;
    QPushButton *Button37 = nullptr, *Button54 = nullptr, *Button39 = nullptr;
    QPushButton *Button15 = nullptr, *Button38 = nullptr, *Button44 = nullptr;
    QPushButton *BtnAcerca = nullptr;
    TLabel *Label1 = nullptr;
    QCalendarWidget *Pcalendar1 = nullptr;
    QWidget *Pcalendar1Vista = nullptr;  // its days, where the keys go
    QPushButton *Button16 = nullptr, *Button18 = nullptr, *Button42 = nullptr;
    QPushButton *Button46 = nullptr, *Button28 = nullptr, *Button48 = nullptr;
    QLabel *Label12 = nullptr;
    QPlainTextEdit *Memo2 = nullptr;
    QTabWidget *PageControl1 = nullptr;
    // The ten pages, in tab order.
    QWidget *TabRecordatorio = nullptr, *TabAnuario = nullptr, *TabCalendario = nullptr,
            *TabCorreo = nullptr, *TabUtilidades = nullptr, *TabPersonaje = nullptr,
            *TabPersonalizar = nullptr, *TabWWW = nullptr, *TabTraductor = nullptr,
            *TabReport = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;

    QSystemTrayIcon *antTaskbarIcon1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *smMostrar1 = nullptr, *smPortapapels1 = nullptr, *smPrograma1 = nullptr,
            *smCorreo1 = nullptr, *smTareashoy1 = nullptr, *smHora1 = nullptr,
            *smSalirya1 = nullptr, *smAdios1 = nullptr, *smEscuchar1 = nullptr;

    // Shows an error the way an escaped exception is shown.
    static void reportError(const QString &message);
    // Tells the user something went wrong. During start-up the messages wait
    // and are shown together, once, after the event loop has started: a
    // start-up never waits for a click.
    void avisar(const QString &message);
    // Tests replace this to see reports without a modal box.
    static std::function<void(const QString &)> errorReporter;

    // ---- the pages, and what the program offers them ----
    std::unique_ptr<AnfitrionVentana> anfitrion;
    PaginaCorreo *correo = nullptr;
    PaginaUtilidades *utilidades = nullptr;
    PaginaPersonalizar *personalizar = nullptr;
    PaginaWWW *www = nullptr;
    PaginaPersonaje *paginapersonaje = nullptr;
    PaginaTraductor *traductor = nullptr;
    PaginaReport *report = nullptr;
    // The one file-open dialog the pages share.
    TOpenDialog *OpenDialog1 = nullptr;
    // The periodic mail check's timer (Timer2) ran out.
    void Timer2Timer();

    // ---- the layout buttons of the top row
    void Button37Click();  // "<<"
    void Button39Click();  // ">>"
    void Button54Click();  // "||"
    // The window's width as laid out, frame included (the client area is 12 less).
    int anchoventana() const;
    void setAnchoventana(int ancho);
    // The window's layout: the clock and the top row, the column (calendar,
    // list buttons, the day's tasks) and the pages beside it.
    QGridLayout *disposicion = nullptr;
    QHBoxLayout *filasuperior = nullptr;
    QVBoxLayout *columna = nullptr;
    bool paginasencima = false;  // "<<": the pages over the column
    void paginassobrecolumna(bool encima);

    // ---- the character: the one loaded, its events and speech ----
    // Unloads the character loaded, if any, and loads the one named (from
    // dirpersonajes); throws AgentError when it cannot.
    void carga_Agent(const QString &nombre);
    // The size read at start-up and the saved place, on the loaded character.
    void colocarpersonaje();
    // "&Mostrar" of the tray and of the "Personaje" page: load and show.
    void mostrarpersonaje();
    void anima(const QString &nombre);
    void Agent1Click(const QString &characterId, int button, int shift, int x, int y);
    void Agent1DblClick(const QString &characterId, int button, int shift, int x, int y);
    void Agent1DragComplete(const QString &characterId, int button, int shift, int x, int y);
    // Spoken commands: what is done when one is heard or picked from the
    // character's menu.
    void Agent1Command(const AgentUserInput &UserInput);
    // A heard "Goodbye" only asks: when it was asked (invalid when nothing is
    // pending). A second "Goodbye" or a click on the character within
    // kConfirmaAdiosMs ends the program.
    QDateTime adiospreguntado;
    static constexpr qint64 kConfirmaAdiosMs = 5000;
    bool adiospendiente() const;
    // Speaks with the voice settings of the "Personaje" page.
    void Hablar(const QString &texto, const QString &modo = QString());
    void cantar(const QString &fichero);
    void pensar(const QString &texto);

    // ---- the agenda: its pages, the task file, the lists of the left column ----
    PaginaRecordatorio *recordatorio = nullptr;
    PaginaAnuario *anuario = nullptr;
    PaginaCalendario *calendario = nullptr;
    QTableWidget *Stringgrid2 = nullptr;  // the task grid, on "Recordatorio"
    // The marks of the tasks on the planner, the calendar group and the small
    // calendar Pcalendar1 (whose items are Pcalendar1Eventos).
    MarcasAgenda *marcasagenda = nullptr;
    CalendarEvents *Pcalendar1Eventos = nullptr;
    // Loads fichdatos into the task table, sorts it, draws the current list and
    // marks the calendars. Without leer the table already holds the file's tasks
    // (it has just been written from them): only the rest is done.
    void cargardatos(bool leer = true);
    // The one owner of saving the task table: after each change, before a
    // sync, at exit.
    GuardadoTareas *guardado = nullptr;
    // Tells the user that edits of a table never loaded are not saved.
    void avisonocargado();
    // The list of the current filter for date d; lines listed.
    int lista(const QDate &d);
    void ordenar();
    // Marks the tasks on the planner and the calendars now.
    void marcarfechas();
    void Button16Click();  // "Todas las tareas"
    void Button18Click();  // "Tareas Pendientes"
    void Button42Click();  // "Tareas Pasadas"
    void Button46Click();  // "Tareas Terminadas"
    void Button28Click();  // "Hoy"
    void Button48Click();  // "Semana"
    void Pcalendar1DaySelect(const QDate &d);

    // ---- subsystems ----
    // ---- the clock tick and the alarms (scheduler/form1_scheduler.cpp) ----
    void Timer1Timer();
    // Milliseconds to the next tick: a second while the seconds are seen (the
    // window is shown or the tray icon blinks), otherwise up to the turn of
    // the minute. kMargenReloj past it, so a tick never falls just short of it.
    int pausareloj() const;
    static constexpr int kMargenReloj = 20;
    // Wakes the tick when the wall clock jumps (set, or a suspend ends).
    VigiaReloj *vigiareloj = nullptr;
    // The seconds have become visible: the clock ticks at once, then each second.
    void relojalsegundo();
    void anunciatareas(const QDate &d);
    // Opens an alarm window for the task id, showing t (the task as it rang).
    void postit(IdTarea id, const Tarea &t, const QDate &ocurrencia);
    void postit(IdTarea id);
    // The alarm window's buttons act on its task (nothing when it was deleted):
    // postponed by minutos from now (a recurring task's occurrence alone, see
    // avisos::aplazartoque), or marked done (a recurring task's occurrence
    // alone, see avisos::terminartoque).
    void aplazar(IdTarea id, int minutos, const QDate &ocurrencia = {});
    void terminartarea(IdTarea id, const QDate &ocurrencia = {});
    // The minute of the hour whose chimes and alarms were last handled.
    int ultimominuto = 0;
    // State of the generator that places the alarm windows (the same sequence in every run).
    quint32 estadoaleatorio = 0;

    // ---- the time and the date in words (phrases/form1_phrases.cpp) ----
    void Button2Click();  // say the time
    void Button3Click();  // say the date
    void saludar();
    // The date in words with the "Formato de Fecha" chosen on the "Personalizar" page.
    QString fechaletras(const QDate &d) const;

    // ---- the desktop: the session's autostart entry, and what the D-Bus
    // interface and the command line ask (desktop/form1_desktop.cpp) ----
    // "Arrancar al iniciar la sesión" on "Personalizar": writes or removes the
    // session's autostart entry at once. It shows whether the entry is there.
    QCheckBox *CheckBoxArranque = nullptr;
    void CheckBoxArranqueClick();
    // Sets the box from the entry on disk, without writing anything.
    void leerarranque();
    // The program the entry starts: this executable unless a test says otherwise.
    QString programaarranque;
    // Adds a task to the table as the editor's "&OK" would store it and saves
    // the task file; the current list shows it. An open editor is left as it
    // is. Answers the task's date as stored. Throws TareaNoValida for bad
    // values, std::runtime_error when the tasks were never loaded,
    // FileWriteError when the file cannot be written (the task is then not kept).
    QString tareaexterna(const TareaPedida &pedida);
    // The day list's lines for that date (empty: today); throws TareaNoValida.
    QStringList tareasdeldia(const QString &fecha) const;
    // Starts a sync of the task table with the calendar of "sincronizar.cfg"
    // (see desktop/form1_sincronizar.cpp) and returns at once: its end comes
    // as sincronizado. Throws std::runtime_error when it cannot start
    // (nothing configured, one running, deletions waiting for a yes).
    // desdelaventana: the user asked in the window, who may be asked back.
    void sincronizar(bool desdelaventana = false, bool permitirbajas = false);
    bool sincronizando() const;
    class LadoSync *ladosync = nullptr;
    // A sync stopped while writing the task file, settled once it is read.
    void abrirsincronizacion();
    // The "Sincronizar" group on "Personalizar", under the other settings.
    GrupoSincronizar *GroupSincronizar = nullptr;
    void buildSincronizar();

signals:
    // The program is leaving: the goodbye ran and the window is closed.
    void terminado();
    // A sync ended: how it went, for the user ("Sincronizado: …" when well).
    void sincronizado(const QString &resumen);

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void changeEvent(QEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void buildWindow(QSystemTrayIcon *bandeja);
    void buildTopRow();
    void buildLeftColumn();
    void buildPages();
    // Binds the agenda's pages to the left column, the character and the day announcement.
    void buildAgenda();
    void buildTray(QSystemTrayIcon *bandeja);
    static void ocultarenlayout(QLayoutItem *item, bool ocultar);
    void conectaragente();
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

    TablaTareas *tareas_ = nullptr;
    int imageIndex_ = -1;  // -1: the design picture, before the first muestra
    bool closing_ = false;
    bool arrancando_ = false;
    bool saliendo_ = false;  // in guardaralsalir: avisar goes to avisarsalida
    QStringList avisos_;  // held while starting
};
