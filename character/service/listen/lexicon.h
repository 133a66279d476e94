// The pronouncing dictionary: words to phone strings, and the words that
// sound almost like a given one (one phone changed, added or left out).
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>

namespace listen {

class Lexicon {
public:
    // Reads a dictionary of lines "word phone phone ..." (alternatives as
    // "word(2) ..."). False, with the reason in error, when it cannot.
    bool load(const QString &path, QString *error);
    bool isEmpty() const { return words_.isEmpty(); }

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
    struct Entry { QString word; QStringList phones; };
    QList<Entry> entries_;                 // in file order
    QHash<QString, QList<int>> words_;     // word → its entries
};

// Edit distance between two phone strings, stopping early above limit.
int phoneDistance(const QStringList &a, const QStringList &b, int limit);

}  // namespace listen
