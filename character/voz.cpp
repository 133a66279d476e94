// The character on the program's side: the one loaded, what its mouse events
// and spoken commands do, and speech with the voice settings of the
// "Personaje" page (character/paginapersonaje.*).
#include "character/voz.h"

#include "character/core/habla.h"
#include "base/decodeline.h"

namespace {

AgentError sinservicio()
{
    return AgentError(QStringLiteral("El servicio de personajes no está disponible."));
}

const QString kPreguntaAdios = QStringLiteral("¿Quieres que me vaya?");

} // namespace

Voz::Voz(Agent *agent, const QString &dirpersonajes, std::function<QDateTime()> reloj, QObject *parent)
    : QObject(parent), Agent1(agent), dirpersonajes(dirpersonajes), reloj_(std::move(reloj))
{
    conectaragente();
}

void Voz::conectaragente()
{
    if (Agent1) {
        connect(Agent1, &Agent::Click, this, &Voz::Agent1Click);
        connect(Agent1, &Agent::DblClick, this, &Voz::Agent1DblClick);
        connect(Agent1, &Agent::DragComplete, this, &Voz::Agent1DragComplete);
        connect(Agent1, &Agent::Command, this, &Voz::Agent1Command);
        connect(Agent1, &Agent::ListeningFailed, this, [this](const QString &porque) {
            Hablar(porque);
            emit sinescucha(porque);
        });
    }
}


// ---------------------------------------------------------------- loading and showing

void Voz::carga_Agent(const QString &nombre)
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
            adiospreguntado = reloj_();
    });
}

void Voz::colocarpersonaje()
{
    // Only a change of position rescales: the size read at start-up, not the
    // slider's current value.
    if (ponertamano)
        ponertamano(tamanopersonaje);
    if (personajecargado && personaje) {
        personaje->setTop(toppersonaje);
        personaje->setLeft(leftpersonaje);
    }
}

void Voz::anima(const QString &nombre)
{
    if (!personajecargado || !personaje)
        return;
    try {
        personaje->Play(nombre);
    } catch (...) {
        // an animation the character lacks is not worth a word
    }
}

void Voz::Agent1Click(const QString &, int button, int, int, int)
{
    if (button == 1 && adiospendiente()) {
        adiospreguntado = QDateTime();
        emit adios();
        return;
    }
    if (button == 1 && personajecargado && personaje)
        personaje->StopAll(QString());
}

void Voz::Agent1DblClick(const QString &, int, int, int, int)
{
    anima(QStringLiteral("Surprised"));
    emit mostrar();
}

void Voz::Agent1DragComplete(const QString &, int button, int, int, int)
{
    if (button != 1)
        return;
    Hablar(QStringLiteral("Si aquí, mucho mejor!|aqui mejor |si te molesto lo dices |si quieres puedes "
                          "ocultarme|si me mueves con botón derecho, no diré nada"),
           QString());
    anima(QStringLiteral("Lookright"));
}

// ---------------------------------------------------------------- spoken commands

void Voz::Agent1Command(const AgentUserInput &UserInput)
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
    if (n != u"ADIOS" && seguro)
        emit orden(n);
    if (n == u"ADIOS" && seguro) {
        // Picked from the menu, or heard a second time while the question
        // stands: the user means it. A single heard word may be a mishearing.
        if (UserInput.Voice.isEmpty() || adiospendiente()) {
            adiospreguntado = QDateTime();
            emit adios();
        } else {
            adiospreguntado = reloj_();
            Hablar(kPreguntaAdios, QString());
        }
    } else if (seguro) {
        adiospreguntado = QDateTime();   // another command: the question lapses
    }
}

bool Voz::adiospendiente() const
{
    if (!adiospreguntado.isValid())
        return false;
    const qint64 pasado = adiospreguntado.msecsTo(reloj_());
    return pasado >= 0 && pasado <= kConfirmaAdiosMs;
}

// ---------------------------------------------------------------- speech

void Voz::Hablar(const QString &texto, const QString &modo)
{
    const QString t = etiquetar(esModoCorreo(modo) ? decodeline(texto) : texto, ajustesvoz ? ajustesvoz() : AjustesVoz{});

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

void Voz::cantar(const QString &fichero)
{
    if (!personajecargado || !personaje) {
        if (Agent1)
            Agent1->SpeakWithoutCharacter(QString(), fichero);
        return;
    }
    personaje->Speak(QString(), fichero);
}

void Voz::pensar(const QString &texto)
{
    if (personajecargado && personaje)
        personaje->Think(texto);
}

