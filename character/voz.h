// The voice: the character loaded from the character service, its mouse
// events and spoken commands, and speech with the voice settings of the
// "Personaje" page. The program makes one and ties in what it needs of the
// rest (the page's voice settings, the size slider); what the character's
// events ask of the rest of the program comes out as signals.
#pragma once

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>

#include "character/core/habla.h"
#include "character/service/agent.h"

class Voz : public QObject {
    Q_OBJECT
public:
    // agent: the character service (not owned; null when there is none);
    // dirpersonajes: the folder of "*.acs" files, with a trailing '/'.
    Voz(Agent *agent, const QString &dirpersonajes, std::function<QDateTime()> reloj, QObject *parent = nullptr);

    // ---- what the program ties in ----
    // The voice settings in force (the "Personaje" page's).
    std::function<AjustesVoz()> ajustesvoz;
    // Sets the size slider of "Personalizar" without rescaling.
    std::function<void(int)> ponertamano;

    Agent *Agent1 = nullptr;
    AgentCharacter *personaje = nullptr;
    bool personajecargado = false;
    QString dirpersonajes;
    QString nombrepersonaje;
    int tamanopersonaje = 100;
    int toppersonaje = 100;
    int leftpersonaje = 100;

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
    // The character loaded, or null.
    AgentCharacter *cargado() const { return personajecargado ? personaje : nullptr; }

signals:
    // The character was double-clicked: the window comes up.
    void mostrar();
    // The goodbye was confirmed: the program ends, saying goodbye.
    void adios();
    // A spoken command heard with confidence (other than "Goodbye"), for the
    // program to carry out: "CORREO", "TAREASHOY", "DIA", "HORA", "SALIR",
    // "MAXIMIZA", "PORTAPAPEL".
    void orden(const QString &nombre);
    // Listening asked for cannot be done (no microphone): said already, to be
    // shown as well.
    void sinescucha(const QString &porque);

private:
    std::function<QDateTime()> reloj_;
    void conectaragente();
};
