// What the character is handed to say: the user's voice settings become
// speech tags in front of the text. No widgets here.
#pragma once

#include <QString>
#include <QStringList>

struct TtsModeInfo;

// The voice settings the character tab shows.
struct AjustesVoz {
    bool velocidad = false;   // speed tag on
    QString valorVelocidad;   // words per minute, as typed
    bool tono = false;        // pitch tag on
    QString valorTono;
    int estilo = 0;           // 0 normal, 1 monotone, 2 whisper; -1 none chosen
};

// Removes leading and trailing blanks and control characters (codes 32 and below).
QString recortar(const QString &s);

// The text with the tags in front: style, then pitch, then speed, then the text.
// The values are used as text, never parsed.
QString etiquetar(const QString &texto, const AjustesVoz &a);

// The one-character mode that asks for header escapes to be decoded first.
inline bool esModoCorreo(const QString &modo) { return modo == QLatin1String("@"); }

// The twelve voice captions the list shows before the first search.
QStringList vocespredefinidas();

// A mode id as a GUID text: capital hex digits 8-4-4-4-12 between braces.
// A text that is not a GUID is kept as it is.
QString textoguid(const QString &id);

// The description of a text-to-speech mode, one line per field; the age line
// only for the ages that have a word.
QStringList describirmodo(const TtsModeInfo &m);
