// The pronouncing dictionary: words to phone strings, and the words that
// sound almost like a given one (one phone changed, added or left out).
// Kept as the file's own text with an index: the dictionary has over a
// hundred thousand words, and the program keeps it for as long as it listens.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <string_view>
#include <vector>

namespace listen {

class Lexicon {
public:
    // Reads a dictionary of lines "word phone phone ..." (alternatives as
    // "word(2) ..."). False, with the reason in error, when it cannot.
    bool load(const QString &path, QString *error);
    bool isEmpty() const { return lines_.empty(); }

    // The pronunciations of a word or of words separated by blanks (every
    // combination of the words' own pronunciations), or none when a word is
    // missing.
    QList<QStringList> pronounce(const QString &phrase) const;
    // Words of the dictionary one phone away from one of these
    // pronunciations, that none of the excluded pronunciations matches
    // (so homophones of a command are never taken as other words).
    QStringList neighbours(const QList<QStringList> &prons, const QList<QStringList> &excluded) const;

    // Lower case, only letters and apostrophes kept, words single-spaced.
    static QString normalise(const QString &text);

private:
    std::string_view wordOf(uint32_t line) const;
    std::string_view phonesOf(uint32_t line) const;
    QList<QStringList> pronounceWord(const QString &word) const;

    QByteArray data_;               // the file
    std::vector<uint32_t> lines_;   // where each entry starts
    std::vector<uint32_t> byWord_;  // entries in word order
};

}  // namespace listen
