// The character on the program's side: the one loaded, what its mouse events
// and spoken commands do, and speech with the voice settings of the
// "Personaje" page (character/paginapersonaje.*).
#include "app/ubrunavelo18.h"

#include "app/paginapersonalizar.h"
#include "character/core/comandos.h"
#include "character/core/habla.h"
#include "character/paginapersonaje.h"
#include "mail/core/decodeline.h"
#include "mail/paginacorreo.h"
#include "utilities/paginautilidades.h"

#include <QCalendarWidget>

namespace {

AgentError sinservicio()
{
    return AgentError(QStringLiteral("El servicio de personajes no está disponible."));
}

const QString kPreguntaAdios = QStringLiteral("¿Quieres que me vaya?");

} // namespace

void TForm1::conectaragente()
{
    if (Agent1) {
        connect(Agent1, &Agent::Click, this, &TForm1::Agent1Click);
        connect(Agent1, &Agent::DblClick, this, &TForm1::Agent1DblClick);
        connect(Agent1, &Agent::DragComplete, this, &TForm1::Agent1DragComplete);
        connect(Agent1, &Agent::Command, this, &TForm1::Agent1Command);
    }
}


// ---------------------------------------------------------------- loading and showing

void TForm1::carga_Agent(const QString &nombre)
{
    if (!Agent1)
        throw sinservicio();
    if (personajecargado) {
        // Whatever happens next, the old character is gone.
        personajecargado = false;
        personaje = nullptr;
        Agent1->CharactersUnload(nombrepersonaje);
    }
    nombrepersonaje = nombre;
    Agent1->CharactersLoad(nombrepersonaje, dirpersonajes + nombrepersonaje + QStringLiteral(".acs"));
    personaje = Agent1->CharactersItem(nombrepersonaje);
    if (!personaje)
        throw AgentError(QStringLiteral("No se ha podido cargar el personaje ") + nombrepersonaje);
    personajecargado = true;
    // The question of a heard "Goodbye" stands for its five seconds from when
    // it has been asked: the character does not listen while it speaks.
    connect(personaje, &AgentCharacter::SpeechFinished, this, [this](const QString &dicho) {
        if (dicho == kPreguntaAdios && adiospendiente())
            adiospreguntado = reloj();
    });
}

void TForm1::mostrarpersonaje()
{
    paginapersonaje->Button1Click();
}

void TForm1::colocarpersonaje()
{
    // Only a change of position rescales: the size read at start-up, not the
    // slider's current value.
    personalizar->ponertamano(tamanopersonaje);
    if (personajecargado && personaje) {
        personaje->setTop(toppersonaje);
        personaje->setLeft(leftpersonaje);
    }
}

void TForm1::anima(const QString &nombre)
{
    if (!personajecargado || !personaje)
        return;
    try {
        personaje->Play(nombre);
    } catch (...) {
        // an animation the character lacks is not worth a word
    }
}

void TForm1::Agent1Click(const QString &, int button, int, int, int)
{
    if (button == 1 && adiospendiente()) {
        adiospreguntado = QDateTime();
        Button38Click();
        return;
    }
    if (button == 1 && personajecargado && personaje)
        personaje->StopAll(QString());
}

void TForm1::Agent1DblClick(const QString &, int, int, int, int)
{
    anima(QStringLiteral("Surprised"));
    muestra();
}

void TForm1::Agent1DragComplete(const QString &, int button, int, int, int)
{
    if (button != 1)
        return;
    Hablar(QStringLiteral("Si aquí, mucho mejor!|aqui mejor |si te molesto lo dices |si quieres puedes "
                          "ocultarme|si me mueves con botón derecho, no diré nada"),
           QString());
    anima(QStringLiteral("Lookright"));
}

// ---------------------------------------------------------------- spoken commands

void TForm1::Agent1Command(const AgentUserInput &UserInput)
{
    if (UserInput.Name.isEmpty()) {
        Hablar(QStringLiteral("No he entendido nada|¿Que dices?|A ver si hablas mejor"), QString());
        return;
    }
    // Confidence -90 or lower: heard, repeated, but not obeyed.
    const bool seguro = UserInput.Confidence > -90;
    const QString &n = UserInput.Name;
    // A heard "Goodbye" is answered by the question alone, short: the second
    // "Goodbye" that confirms it is not heard while the character speaks.
    const bool adiosoido = n == u"ADIOS" && seguro && !UserInput.Voice.isEmpty();
    if (!UserInput.Voice.isEmpty() && !adiosoido)
        Hablar(QStringLiteral("Creo que has dicho ") + UserInput.Voice + QStringLiteral(" Certeza ")
                   + QString::number(UserInput.Confidence),
               QString());
    // The goodbye asks first (below); the others run their action at once.
    if (seguro && n != u"ADIOS")
        for (const Comando &c : tablacomandos())
            if (n == c.nombre)
                acciones.ejecutar(c.accion);
    if (n == u"ADIOS" && seguro) {
        // Picked from the menu, or heard a second time while the question
        // stands: the user means it. A single heard word may be a mishearing.
        if (UserInput.Voice.isEmpty() || adiospendiente()) {
            adiospreguntado = QDateTime();
            acciones.ejecutar(QStringLiteral("adios"));
        } else {
            adiospreguntado = reloj();
            Hablar(kPreguntaAdios, QString());
        }
    } else if (seguro) {
        adiospreguntado = QDateTime();   // another command: the question lapses
    }
}

bool TForm1::adiospendiente() const
{
    if (!adiospreguntado.isValid())
        return false;
    const qint64 pasado = adiospreguntado.msecsTo(reloj());
    return pasado >= 0 && pasado <= kConfirmaAdiosMs;
}

// ---------------------------------------------------------------- speech

void TForm1::Hablar(const QString &texto, const QString &modo)
{
    const QString t = etiquetar(esModoCorreo(modo) ? decodeline(texto) : texto, paginapersonaje->ajustesvoz());

    if (!personajecargado || !personaje) {
        // No character: the voice alone, so that an alarm is never silent.
        if (Agent1 && !t.isEmpty())
            Agent1->SpeakWithoutCharacter(t);
        return;
    }
    const bool oculto = !personaje->Visible();
    if (oculto)
        personaje->Show(false);
    if (!t.isEmpty())
        personaje->Speak(t, QString());
    if (oculto)
        personaje->Hide(false);
}

void TForm1::cantar(const QString &fichero)
{
    if (!personajecargado || !personaje) {
        if (Agent1)
            Agent1->SpeakWithoutCharacter(QString(), fichero);
        return;
    }
    personaje->Speak(QString(), fichero);
}

void TForm1::pensar(const QString &texto)
{
    if (personajecargado && personaje)
        personaje->Think(texto);
}

