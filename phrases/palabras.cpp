/*
 * Speaks the time, the date and the greeting through the host, building the texts with the frases
 * functions. The date format comes from the callback on each call, so the Personalizar choice in
 * force at that moment is used.
 */
#include "phrases/palabras.h"

#include "base/acciones.h"
#include "kit/anfitrion.h"
#include "phrases/core/frases.h"

Palabras::Palabras(Anfitrion &anfitrion, std::function<int()> formatofecha, QObject *parent)
    : QObject(parent), anfitrion_(anfitrion), formatofecha_(std::move(formatofecha))
{
}

void Palabras::registraracciones(Acciones &a)
{
    // Spoken commands reach the same handlers as the buttons.
    a.registrar(QStringLiteral("hora"), [this] { Button2Click(); });
    a.registrar(QStringLiteral("fecha"), [this] { Button3Click(); });
}

QString Palabras::horaletras(int h, int m) const
{
    return frases::frasehora(h, m);
}

QString Palabras::fechaletras(const QDate &d) const
{
    return frases::fechaletras(d, formatofecha_());
}

void Palabras::Button2Click()
{
    anfitrion_.hablar(frases::frasetiempo(anfitrion_.reloj().time()));
}

void Palabras::Button3Click()
{
    anfitrion_.hablar(QStringLiteral("Hoy es ") + fechaletras(anfitrion_.hoy()));
}

void Palabras::saludar()
{
    const QString texto = frases::saludo(anfitrion_.reloj().time());
    if (!texto.isEmpty())
        anfitrion_.hablar(texto);
}
