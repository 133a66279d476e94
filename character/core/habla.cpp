/*
 * Turns the voice settings into speech tags in front of the text, and formats text-to-speech mode
 * data as display lines. etiquetar trims the typed values with recortar, and describirmodo
 * normalises its ids through textoguid.
 */
#include "character/core/habla.h"

#include "character/service/agent.h"

#include <QUuid>

// Works on UTF-16 code units. Tab, newline and every other code at or below a space are dropped
// from both ends, and an all-blank string becomes empty.
QString recortar(const QString &s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && s.at(b).unicode() <= 32)
        ++b;
    while (e > b && s.at(e - 1).unicode() <= 32)
        --e;
    return s.mid(b, e - b);
}

QString etiquetar(const QString &texto, const AjustesVoz &a)
{
    QString t = texto;
    // Speed is prepended first, so it ends up nearest the text. With pitch 100 and speed 150 on,
    // "hola" becomes \Pit=100\\Spd=150\hola.
    if (a.velocidad)
        t = QLatin1String("\\Spd=") + recortar(a.valorVelocidad) + QLatin1Char('\\') + t;
    if (a.tono)
        t = QLatin1String("\\Pit=") + recortar(a.valorTono) + QLatin1Char('\\') + t;
    // Style 0 or -1 adds no tag.
    if (a.estilo == 1)
        t = QLatin1String("\\Chr=\"Monotone\"\\") + t;
    else if (a.estilo == 2)
        t = QLatin1String("\\Chr=\"Whisper\"\\") + t;
    return t;
}

QStringList vocespredefinidas()
{
    QStringList l{QStringLiteral("*Julio           (ESPAÑOL) TTS3000"),
                  QStringLiteral("*Carmen      (ESPAÑOL) TTS3000 "),
                  QStringLiteral("*Mujer   #1,  (US English) L&H TruVoice"),
                  QStringLiteral("*Mujer    #2, (US English), L&H TruVoice")};
    // Four fixed captions plus these eight make the twelve.
    for (int i = 1; i <= 8; ++i)
        l << QStringLiteral("*Hombre #%1, (US English), L&H TruVoice").arg(i);
    return l;
}

QString textoguid(const QString &id)
{
    // Text that QUuid cannot parse comes back exactly as given, untrimmed.
    const QUuid u(id.trimmed());
    if (u.isNull())
        return id;
    return u.toString(QUuid::WithBraces).toUpper();
}

QStringList describirmodo(const TtsModeInfo &m)
{
    // A gender outside 0 to 2 still gets its line, with an empty value.
    static const char *const generos[] = {"Neutro", "Femenina", "Masculina"};
    QStringList l;
    l << QStringLiteral("Nombre      : %1").arg(m.modeName)
      << QStringLiteral("Lenguage    : %1").arg(m.language)
      << QStringLiteral("Manufacturer: %1").arg(m.maker)
      << QStringLiteral("Producto    : %1").arg(m.product)
      << QStringLiteral("Mode ID     : %1").arg(textoguid(m.modeId))
      << QStringLiteral("Motor       : %1").arg(textoguid(m.engineId))
      << QStringLiteral("Speaker     : %1").arg(m.speaker)
      << QStringLiteral("Estilo      : %1").arg(m.style)
      << QStringLiteral("Genero      : %1")
             .arg(m.gender >= 0 && m.gender <= 2 ? QString::fromLatin1(generos[m.gender]) : QString());
    const char *edad = nullptr;
    // Only these six ages have a word; any other age leaves the age line out.
    switch (m.age) {
    case 1: edad = "Bebe"; break;
    case 3: edad = "Niño"; break;
    case 6: edad = "mozalbete"; break;
    case 14: edad = "Adolescente"; break;
    case 30: edad = "Adulto"; break;
    case 70: edad = "Anciano"; break;
    default: break;
    }
    if (edad)
        l << QStringLiteral("Edad        : ") + QString::fromUtf8(edad);
    return l;
}
