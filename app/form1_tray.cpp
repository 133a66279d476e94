// The tray icon and its menu, hiding and showing the window.
#include "app/ubrunavelo18.h"

#include "base/inifile.h"
#include "character/core/comandos.h"
#include "character/voz.h"
#include "phrases/palabras.h"
#include "app/paginapersonalizar.h"
#include "mail/paginacorreo.h"
#include "utilities/paginautilidades.h"
#include "web/paginawww.h"

#include <QAction>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QDBusConnection>
#include <QDialog>
#include <QTableWidget>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDeadlineTimer>
#include <QDir>
#include <QEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>

QIcon TForm1::trayPicture(int index) const
{
    static const char *const files[] = {":/icons/brunavelo.svg", ":/icons/alerta1.svg",
                                        ":/icons/alerta2.svg"};
    if (index < 0 || index > 2)
        index = 0;
    return QIcon(QLatin1String(files[index]));
}

void TForm1::buildTray(QSystemTrayIcon *bandeja)
{
    if (bandeja) {
        antTaskbarIcon1 = bandeja;
        antTaskbarIcon1->setParent(this);
    } else {
        antTaskbarIcon1 = new QSystemTrayIcon(trayPicture(0), this);
    }
    antTaskbarIcon1->setObjectName(QStringLiteral("antTaskbarIcon1"));
    haybandeja = [] { return QSystemTrayIcon::isSystemTrayAvailable(); };
    antTaskbarIcon1->setToolTip(QStringLiteral("(Pulsa el boton de la derecha, (Propiedades) o bien Doble click"));

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    // An item runs a named action.
    auto add = [this](QAction **slot, const char *name, const char *caption, const char *accion) {
        *slot = PopupMenu1->addAction(QString::fromUtf8(caption));
        (*slot)->setObjectName(QLatin1String(name));
        const QString id = QLatin1String(accion);
        connect(*slot, &QAction::triggered, this, [this, id] { acciones.ejecutar(id); });
    };
    add(&smMostrar1, "smMostrar1", "&Mostrar", "mostrarpersonaje");
    add(&smPortapapels1, "smPortapapels1", "&Leer Portapapeles", "portapapeles");
    add(&smPrograma1, "smPrograma1", "&Programa", "mostrar");
    add(&smCorreo1, "smCorreo1", "&Correo", "correo");
    add(&smTareashoy1, "smTareashoy1", "&Tareas hoy", "tareashoy");
    add(&smTareaRapida1, "smTareaRapida1", "&Nueva tarea rápida…", "tarearapida");
    add(&smHora1, "smHora1", "&Hora", "hora");
    // One spoken command now, whatever the listening mode.
    add(&smEscuchar1, "smEscuchar1", "&Escuchar ahora", "escuchar");
    add(&smSalirya1, "smSalirya1", "&Salir ya!!", "salirya");
    add(&smAdios1, "smAdios1", "&Adios", "adios");
    connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(); });
    antTaskbarIcon1->setContextMenu(PopupMenu1);
    connect(antTaskbarIcon1, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason r) {
                // A tray host speaking the status-notifier protocol never
                // sends a double-click: there, activating the icon is the way in.
                if (r == QSystemTrayIcon::DoubleClick
                    || (r == QSystemTrayIcon::Trigger && bandejadbus()))
                    antTaskbarIcon1DblClick();
            });

    // The small calendar offers the same menu on its right button.
    connect(Pcalendar1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(Pcalendar1->mapToGlobal(pos)); });
}

bool TForm1::bandejadbus()
{
    // Asked once, at the first activation: the bus daemon answers at once.
    if (bandejadbus_ < 0) {
        bandejadbus_ = 0;
        QDBusConnectionInterface *bus = QDBusConnection::sessionBus().interface();
        const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
        if (bus && bus->isServiceRegistered(watcher)) {
            QDBusInterface w(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher);
            bandejadbus_ = w.property("IsStatusNotifierHostRegistered").toBool() ? 1 : 0;
        }
    }
    return bandejadbus_ == 1;
}

void TForm1::vigilarbandeja(int espera)
{
    auto *t = new QTimer(this);
    t->setInterval(250);
    const QDeadlineTimer limite(espera);
    connect(t, &QTimer::timeout, this, [this, t, limite] {
        if (haybandeja()) {
            t->deleteLater();
        } else if (limite.hasExpired()) {
            t->deleteLater();
            sinbandeja();
        }
    });
    t->start();
}

namespace {
const QString kAvisoSeccion = QStringLiteral("Sesion");
const QString kAvisoClave = QStringLiteral("AvisoSinBandeja");

QString titulomaximiza()
{
    for (const Comando &c : tablacomandos())
        if (c.nombre == u"MAXIMIZA")
            return c.titulo;
    return QString();
}
} // namespace

QString TForm1::textosinbandeja(bool bus, bool conpersonaje)
{
    QString t = QStringLiteral("Este escritorio no tiene bandeja del sistema, así que el icono de Brunavelo "
                               "no se ve en ninguna parte.\n\n");
    if (!bus && !conpersonaje)
        return t + QStringLiteral("Ahora no hay otro camino hasta la ventana del programa, así que se queda "
                                  "abierta. Si la cierras, el programa sigue en marcha sin que se vea.");
    t += QStringLiteral("Para abrir la ventana del programa:");
    if (bus)
        t += QStringLiteral("\n• arranca Brunavelo otra vez desde el menú de aplicaciones: se abre la "
                            "ventana del que ya está en marcha;");
    if (conpersonaje)
        t += QStringLiteral("\n• %1haz doble clic sobre el personaje, o púlsalo con el botón derecho y elige "
                            "«%2» en su menú.")
                 .arg(bus ? QStringLiteral("o ") : QString(), titulomaximiza());
    return t + QStringLiteral("\n\nEste aviso no se repite.");
}

void TForm1::sinbandeja()
{
    if (salir)
        return;
    IniFile ini(fichini());
    if (ini.readYesNo(kAvisoSeccion, kAvisoClave, QStringLiteral("No")))
        return;
    // Remembered at once: the program may not end the way that saves the settings.
    if (!ininoleido && ini.leido()) {
        ini.writeYesNo(kAvisoSeccion, kAvisoClave, true);
        try {
            QDir().mkpath(dirprograma);
            ini.save();
        } catch (const FileWriteError &) {
            // told again on the next start, then
        }
    }
    // A character that hides itself after start-up is no way in, but it still speaks.
    const bool conpersonaje = voz->personajecargado() && voz->personaje() && !personalizar->ocultarauto();
    if (voz->personajecargado() && voz->personaje()) {
        QStringList caminos;
        if (servicioenbus)
            caminos << QStringLiteral("vuelve a arrancarme desde el menú de aplicaciones");
        if (conpersonaje)
            caminos << QStringLiteral("haz doble clic sobre mí, o elige Maximiza en mi menú del botón derecho");
        voz->Hablar(QStringLiteral("No encuentro la bandeja del sistema, así que no verás mi icono. ")
                   + (caminos.isEmpty() ? QStringLiteral("Te dejo abierta mi ventana.")
                                        : QStringLiteral("Para abrir mi ventana, ")
                                              + caminos.join(QStringLiteral(", o ")) + u'.'),
               QString());
    }
    // Not modal, and shown from the event loop: nothing waits for the click.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("BRUNAVELO 1.4"),
                                textosinbandeja(servicioenbus, conpersonaje), QMessageBox::Ok);
    box->setObjectName(QStringLiteral("AvisoBandeja"));
    box->setAccessibleName(QStringLiteral("Aviso: no hay bandeja del sistema"));
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->setWindowFlag(Qt::WindowStaysOnTopHint);
    AvisoBandeja = box;
    box->show();
    if (!servicioenbus && !conpersonaje)
        muestra();
}

void TForm1::setTrayImageIndex(int index)
{
    imageIndex_ = index;
    antTaskbarIcon1->setIcon(trayPicture(index));
    if (index == 1 || index == 2)
        relojalsegundo();  // the blink
}

void TForm1::parpadeo()
{
    if (imageIndex_ == 1)
        setTrayImageIndex(2);
    else if (imageIndex_ == 2)
        setTrayImageIndex(1);
}

void TForm1::oculta()
{
    // Only the tray icon is left: no window and no taskbar button.
    if (!(windowState() & Qt::WindowMinimized))
        setWindowState(windowState() | Qt::WindowMinimized);
    antTaskbarIcon1->show();
    hide();
}

void TForm1::muestra()
{
    setTrayImageIndex(0);
    setWindowState(windowState() & ~Qt::WindowMinimized);
    showNormal();
    raise();
    activateWindow();
    // The first start's question stays in front of the window it belongs to.
    if (PreguntaNombre) {
        PreguntaNombre->raise();
        PreguntaNombre->activateWindow();
    }
}

void TForm1::antTaskbarIcon1DblClick()
{
    muestra();
}

void TForm1::PopupMenu1Popup()
{
    // With no character loaded "&Mostrar" is how to get one: keep it on.
    smMostrar1->setEnabled(!(voz->personajecargado() && voz->personaje() && voz->personaje()->Visible()));
}

void TForm1::PageControl1Change()
{
    if (PageControl1->currentWidget() == TabWWW)
        www->Button29Click();
}

void TForm1::Label1DblClick()
{
    acciones.ejecutar(QStringLiteral("hora"));
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // The task grid follows the tab area's size through the page's layout.
    if (watched == Stringgrid2 && event->type() == QEvent::Resize)
        PageControl1Resize();
    // Choosing a day of the small calendar with the keyboard (moving to it,
    // then Enter or Space) announces it as a click does.
    if (watched == Pcalendar1Vista && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
            Pcalendar1DaySelect(Pcalendar1->selectedDate());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}
