// Everyday Spanish as the English model hears it. The user speaks Spanish
// all day near the microphone; a Spanish word the decoder does not know is
// forced into the nearest English one ("ahora" into "hour"). Common Spanish
// words written in the model's own phones stand among the rivals, so such a
// word fits better as itself than as a command.
#pragma once

#include <QStringList>

namespace listen {

// Common Spanish words, lower case, with their accents.
QStringList commonSpanishWords();

// A Spanish word in the English model's phones, by Spanish spelling rules
// (which say how a word sounds); empty for what is no Spanish word.
QStringList spanishPhones(const QString &word);

}  // namespace listen
