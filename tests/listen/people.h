// Recordings of real people's voices, none of them a command: the prompts of
// a telephone system in French, Italian and Russian (one professional speaker
// each, 16 kHz G.722; Debian's asterisk-core-sounds-*-g722), letters and
// syllables said by people in many languages (klettres-data) and words said
// by people in many languages (ktuberling-data). What the program must take
// for a voice (never for a tone) and never act on: talk near the microphone,
// single words, Spanish.
#pragma once

#include <QList>
#include <QString>

#include <cstdint>
#include <vector>

namespace people {

struct Recording {
    QString path;       // the packaged file
    QString family;     // "asterisk-fr", "asterisk-it", "asterisk-ru", "klettres", "ktuberling"
    QString kind;       // "talk" (a prompt: sentences), "letter" (letters and syllables), "word"
    QString language;   // "fr", "en", "es"...
    QString text;       // what is said, when the package tells (a file name)
    bool heldOut;       // never fitted on: asterisk-ru, and every Spanish recording
};

// Every recording of the installed packages that holds a voice (the telephone
// sets' beeps and tones left out), in a fixed order; every step-th of each
// language of each family (1: all of them).
QList<Recording> recordings(int step = 1);
// The families fitted on, and each family's figures are reported apart.
QStringList families();

// The recording at 16 kHz, mono, with half a second of faint room noise before
// and after (as a microphone gives it); empty when it cannot be read.
std::vector<int16_t> read(const Recording &r);

// Versions of the packages the recordings come from, one line each (a cache key).
QString versions();

}  // namespace people
