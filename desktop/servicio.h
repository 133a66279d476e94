// The running program on the session bus: the window's commands that scripts
// and desktop shortcuts need, each method running one of the window's named
// actions. Each runs on the window's thread, as a menu entry does;
// refusals come back as D-Bus errors.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <optional>

class Escritorio;

class ServicioEscritorio : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.brunavelo.Brunavelo")
    // Written out so that the answers carry names too.
    Q_CLASSINFO("D-Bus Introspection",
                "  <interface name=\"org.brunavelo.Brunavelo\">\n"
                "    <method name=\"Mostrar\"/>\n"
                "    <method name=\"Hablar\">\n"
                "      <arg name=\"texto\" type=\"s\" direction=\"in\"/>\n"
                "    </method>\n"
                "    <method name=\"NuevaTarea\">\n"
                "      <arg name=\"tarea\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"fecha\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"hora\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"avisar\" type=\"b\" direction=\"in\"/>\n"
                "      <arg name=\"periodicidad\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"guardada\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"NuevaTareaDicha\">\n"
                "      <arg name=\"frase\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"entendido\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"TareasDelDia\">\n"
                "      <arg name=\"fecha\" type=\"s\" direction=\"in\"/>\n"
                "      <arg name=\"tareas\" type=\"as\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <method name=\"ComprobarCorreo\"/>\n"
                "    <method name=\"Sincronizar\">\n"
                "      <arg name=\"resumen\" type=\"s\" direction=\"out\"/>\n"
                "    </method>\n"
                "    <signal name=\"Sincronizado\">\n"
                "      <arg name=\"resumen\" type=\"s\"/>\n"
                "    </signal>\n"
                "  </interface>\n")
public:
    explicit ServicioEscritorio(Escritorio *escritorio, QObject *parent = nullptr);
    // Puts the object on the connection and asks for the service name. False,
    // with the reason in error, when either is refused (another program owns
    // the name, or there is no bus).
    bool registrar(QDBusConnection bus, QString *error = nullptr);

public slots:
    // Shows the main window, as the tray's "&Programa".
    Q_SCRIPTABLE void Mostrar();
    // The character says the text, with the user's voice settings.
    Q_SCRIPTABLE void Hablar(const QString &texto);
    // Adds a task and saves the task file, as the editor's "&OK" does. fecha
    // "dd/mm/yy" (empty: today), hora "hh:mm" (empty: none), periodicidad
    // E, D, S, M or A (empty: E). Answers the task's date as stored.
    Q_SCRIPTABLE QString NuevaTarea(const QString &tarea, const QString &fecha, const QString &hora,
                                    bool avisar, const QString &periodicidad);
    // Adds the task one sentence tells ("mañana a las diez llamar a Ana") and
    // saves the task file; answers what was understood ("Vale: mañana a las
    // 10:00, llamar a Ana"). A sentence it would have to ask about adds nothing
    // and comes back as InvalidArgs with the question.
    Q_SCRIPTABLE QString NuevaTareaDicha(const QString &frase);
    // The lines of the day list for that date ("dd/mm/yy", empty: today):
    // the tasks not done that fall on it.
    Q_SCRIPTABLE QStringList TareasDelDia(const QString &fecha);
    // Checks the mail of every account, as "Mirar si hay correo de todas las cuentas".
    Q_SCRIPTABLE void ComprobarCorreo();
    // Starts a sync of the tasks with the calendar server and answers at
    // once ("Sincronizando…"); Sincronizado says how it went. A D-Bus error
    // when it cannot start: nothing configured, one running, or deletions
    // waiting for the user's yes in the window.
    Q_SCRIPTABLE QString Sincronizar();

signals:
    // A sync ended: "Sincronizado: …", or why it did not.
    Q_SCRIPTABLE void Sincronizado(const QString &resumen);

private:
    // False, with an error sent, while the program is leaving.
    bool disponible();
    // Runs the program's named action; nothing, with the refusal sent as a
    // D-Bus error (InvalidArgs for a bad task or date, Failed otherwise).
    std::optional<QVariant> ejecutar(const QString &accion, const QVariantList &argumentos = {});
    Escritorio *escritorio_;
};
