// The voice: the character loaded from the character service, its mouse
// events and spoken commands, and speech with the voice settings of the
// "Personaje" page. The program makes one and ties in what it needs of the
// rest (the page's voice settings, the size slider, the action registry); a
// command heard or picked runs its row's action from the registry, by id.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

#include "character/core/habla.h"
#include "character/service/agent.h"

class Acciones;

class Voz : public QObject {
    Q_OBJECT
public:
    // agent: the character service (not owned; null when there is none);
    // dirpersonajes: the folder of "*.acs" files, with a trailing '/'.
    Voz(Agent *agent, const QString &dirpersonajes, std::function<QDateTime()> reloj, QObject *parent = nullptr);

    // ---- what the program ties in ----
    // ajustes: the voice settings in force (the "Personaje" page's);
    // tamano: sets the size slider of "Personalizar" without rescaling.
    void atar(std::function<AjustesVoz()> ajustes, std::function<void(int)> tamano);
    // Registers the voice's own actions, "escuchar" (one spoken command now)
    // and "decir" (texto), and from then on runs the actions of the
    // character's commands, double-click and goodbye from acciones, which
    // must outlive this voice's events. Before it, they run nothing.
    void registraracciones(Acciones &acciones);

    // The character service (null when there is none), the character loaded
    // (null before one is), the folder of character files.
    Agent *Agent1() const { return Agent1_; }
    AgentCharacter *personaje() const { return personaje_; }
    bool personajecargado() const { return personajecargado_; }
    const QString &dirpersonajes() const { return dirpersonajes_; }
    // The character's name, size and place, as read from the settings until
    // one is loaded and placed.
    const QString &nombrepersonaje() const { return nombrepersonaje_; }
    int tamanopersonaje() const { return tamanopersonaje_; }
    int toppersonaje() const { return toppersonaje_; }
    int leftpersonaje() const { return leftpersonaje_; }
    void ponernombrepersonaje(const QString &nombre) { nombrepersonaje_ = nombre; }
    void ponertamanopersonaje(int tamano) { tamanopersonaje_ = tamano; }
    void ponertoppersonaje(int top) { toppersonaje_ = top; }
    void ponerleftpersonaje(int left) { leftpersonaje_ = left; }
    // A character the program no longer speaks through (unloaded on leaving),
    // or one given by a test in place of the service's.
    void ponerpersonaje(AgentCharacter *personaje) { personaje_ = personaje; }
    void ponerpersonajecargado(bool cargado) { personajecargado_ = cargado; }

    // Unloads the character loaded, if any, and loads the one named (from
    // dirpersonajes); throws AgentError when it cannot.
    void carga_Agent(const QString &nombre);
    // The size read at start-up and the saved place, on the loaded character.
    void colocarpersonaje();
    void anima(const QString &nombre);
    void Agent1Click(const QString &characterId, int button, int shift, int x, int y);
    void Agent1DblClick(const QString &characterId, int button, int shift, int x, int y);
    void Agent1DragComplete(const QString &characterId, int button, int shift, int x, int y);
    // Spoken commands: what is done when one is heard or picked from the
    // character's menu. A name not in the command table is only repeated.
    void Agent1Command(const AgentUserInput &UserInput);
    // The command whose action is "adios", heard, only asks: hearing it again
    // or a click on the character within kConfirmaAdiosMs runs "adios".
    static constexpr qint64 kConfirmaAdiosMs = 5000;
    bool adiospendiente() const;
    // Speaks with the voice settings of the "Personaje" page.
    void Hablar(const QString &texto, const QString &modo = QString());
    void cantar(const QString &fichero);
    void pensar(const QString &texto);
    // The character loaded, or null.
    AgentCharacter *cargado() const { return personajecargado_ ? personaje_ : nullptr; }

signals:
    // Listening asked for cannot be done (no microphone): said already, to be
    // shown as well.
    void sinescucha(const QString &porque);

private:
    std::function<AjustesVoz()> ajustesvoz_;
    std::function<void(int)> ponertamano_;
    Agent *Agent1_ = nullptr;
    AgentCharacter *personaje_ = nullptr;
    bool personajecargado_ = false;
    QString dirpersonajes_;
    QString nombrepersonaje_;
    int tamanopersonaje_ = 100;
    int toppersonaje_ = 100;
    int leftpersonaje_ = 100;
    // When a heard "Goodbye" asked (invalid when nothing is pending).
    QDateTime adiospreguntado_;
    std::function<QDateTime()> reloj_;
    // The registry the commands' actions run from (null until given).
    Acciones *acciones_ = nullptr;
    void conectaragente();
    // Runs the action by id; the last thing a handler does, as the action
    // may end the program.
    void hacer(const QString &accion);
};
