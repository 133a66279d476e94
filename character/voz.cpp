// The character on the program's side: the one loaded, what its mouse events
// and spoken commands do, and speech with the voice settings of the
// "Personaje" page (character/paginapersonaje.*).
#include "character/voz.h"

#include "character/core/comandos.h"
#include "character/core/habla.h"
#include "base/acciones.h"
#include "base/decodeline.h"

namespace {

AgentError sinservicio()
{
    return AgentError(QStringLiteral("El servicio de personajes no está disponible."));
}

const QString kPreguntaAdios = QStringLiteral("¿Quieres que me vaya?");
const QString kAdios = QStringLiteral("adios");

} // namespace

Voz::Voz(Agent *agent, const QString &dirpersonajes, std::function<QDateTime()> reloj, QObject *parent)
    : QObject(parent), Agent1_(agent), dirpersonajes_(dirpersonajes), reloj_(std::move(reloj))
{
    conectaragente();
}

void Voz::atar(std::function<AjustesVoz()> ajustes, std::function<void(int)> tamano)
{
    ajustesvoz_ = std::move(ajustes);
    ponertamano_ = std::move(tamano);
}

void Voz::registraracciones(Acciones &acciones)
{
    acciones.registrar(QStringLiteral("escuchar"), [this] {
        if (Agent1_)
            Agent1_->ListenOnce();
    });
    acciones.registrar(QStringLiteral("decir"), 1, [this](const QVariantList &v) {
        Hablar(v.at(0).toString());
        return QVariant();
    });
    acciones_ = &acciones;
}

void Voz::hacer(const QString &accion)
{
    if (acciones_)
        acciones_->ejecutar(accion);
}

void Voz::conectaragente()
{
    if (Agent1_) {
        connect(Agent1_, &Agent::Click, this, &Voz::Agent1Click);
        connect(Agent1_, &Agent::DblClick, this, &Voz::Agent1DblClick);
        connect(Agent1_, &Agent::DragComplete, this, &Voz::Agent1DragComplete);
        connect(Agent1_, &Agent::Command, this, &Voz::Agent1Command);
        connect(Agent1_, &Agent::ListeningFailed, this, [this](const QString &porque) {
            Hablar(porque);
            emit sinescucha(porque);
        });
    }
}


// ---------------------------------------------------------------- loading and showing

void Voz::carga_Agent(const QString &nombre)
{
    if (!Agent1_)
        throw sinservicio();
    if (personajecargado_) {
        // Whatever happens next, the old character is gone.
        personajecargado_ = false;
        personaje_ = nullptr;
        Agent1_->CharactersUnload(nombrepersonaje_);
    }
    nombrepersonaje_ = nombre;
    Agent1_->CharactersLoad(nombrepersonaje_, dirpersonajes_ + nombrepersonaje_ + QStringLiteral(".acs"));
    personaje_ = Agent1_->CharactersItem(nombrepersonaje_);
    if (!personaje_)
        throw AgentError(QStringLiteral("No se ha podido cargar el personaje ") + nombrepersonaje_);
    personajecargado_ = true;
    // The question of a heard "Goodbye" stands for its five seconds from when
    // it has been asked: the character does not listen while it speaks.
    connect(personaje_, &AgentCharacter::SpeechFinished, this, [this](const QString &dicho) {
        if (dicho == kPreguntaAdios && adiospendiente())
            adiospreguntado_ = reloj_();
    });
}

void Voz::colocarpersonaje()
{
    // Only a change of position rescales: the size read at start-up, not the
    // slider's current value.
    if (ponertamano_)
        ponertamano_(tamanopersonaje_);
    if (personajecargado_ && personaje_) {
        personaje_->setTop(toppersonaje_);
        personaje_->setLeft(leftpersonaje_);
    }
}

void Voz::anima(const QString &nombre)
{
    if (!personajecargado_ || !personaje_)
        return;
    try {
        personaje_->Play(nombre);
    } catch (...) {
        // an animation the character lacks is not worth a word
    }
}

void Voz::Agent1Click(const QString &, int button, int, int, int)
{
    if (button == 1 && adiospendiente()) {
        adiospreguntado_ = QDateTime();
        hacer(kAdios);
        return;
    }
    if (button == 1 && personajecargado_ && personaje_)
        personaje_->StopAll(QString());
}

void Voz::Agent1DblClick(const QString &, int, int, int, int)
{
    anima(QStringLiteral("Surprised"));
    hacer(QStringLiteral("mostrar"));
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
    const bool oido = !UserInput.Voice.isEmpty();
    const Comando *fila = comandollamado(UserInput.Name);
    const QString accion = fila ? fila->accion : QString();
    const bool adios = accion == kAdios;
    // A heard goodbye is answered by the question alone, short: the second
    // one that confirms it is not heard while the character speaks.
    if (oido && !(adios && seguro))
        Hablar(QStringLiteral("Creo que has dicho ") + UserInput.Voice + QStringLiteral(" Certeza ")
                   + QString::number(UserInput.Confidence),
               QString());
    if (!seguro)
        return;
    if (!adios) {
        adiospreguntado_ = QDateTime();   // another command: the question lapses
        if (fila)
            hacer(accion);
        return;
    }
    // Picked from the menu, or heard a second time while the question
    // stands: the user means it. A single heard word may be a mishearing.
    if (!oido || adiospendiente()) {
        adiospreguntado_ = QDateTime();
        hacer(accion);
    } else {
        adiospreguntado_ = reloj_();
        Hablar(kPreguntaAdios, QString());
    }
}

bool Voz::adiospendiente() const
{
    if (!adiospreguntado_.isValid())
        return false;
    const qint64 pasado = adiospreguntado_.msecsTo(reloj_());
    return pasado >= 0 && pasado <= kConfirmaAdiosMs;
}

// ---------------------------------------------------------------- speech

void Voz::Hablar(const QString &texto, const QString &modo)
{
    const QString t = etiquetar(esModoCorreo(modo) ? decodeline(texto) : texto, ajustesvoz_ ? ajustesvoz_() : AjustesVoz{});

    if (!personajecargado_ || !personaje_) {
        // No character: the voice alone, so that an alarm is never silent.
        if (Agent1_ && !t.isEmpty())
            Agent1_->SpeakWithoutCharacter(t);
        return;
    }
    const bool oculto = !personaje_->Visible();
    if (oculto)
        personaje_->Show(false);
    if (!t.isEmpty())
        personaje_->Speak(t, QString());
    if (oculto)
        personaje_->Hide(false);
}

void Voz::cantar(const QString &fichero)
{
    if (!personajecargado_ || !personaje_) {
        if (Agent1_)
            Agent1_->SpeakWithoutCharacter(QString(), fichero);
        return;
    }
    personaje_->Speak(QString(), fichero);
}

void Voz::pensar(const QString &texto)
{
    if (personajecargado_ && personaje_)
        personaje_->Think(texto);
}

