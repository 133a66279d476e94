/*
 * Loads a pronouncing dictionary as its raw bytes, plus the offset of each usable entry line and
 * an index of those entries sorted by headword. Lookups are binary searches over string views into
 * that text. pronounce normalises a phrase, looks up each word and builds every combination of the
 * words' pronunciations. neighbours scans all entries for plain lowercase words within one phone
 * edit of a wanted pronunciation, then drops any word with an entry equal to an excluded
 * pronunciation. Views from wordOf and phonesOf point into data_, so a later load makes them
 * invalid.
 */
#include "character/service/listen/lexicon.h"

#include "base/motivos.h"

#include <QFile>

#include <algorithm>
#include <set>
#include <string>

namespace listen {

namespace {

using Phones = std::vector<std::string_view>;

// Splits on runs of spaces, so leading, trailing or repeated spaces give no empty phones. out is
// cleared first, so one vector can be reused for every entry.
void split(std::string_view text, Phones *out)
{
    out->clear();
    size_t at = 0;
    while (at < text.size()) {
        while (at < text.size() && text[at] == ' ')
            ++at;
        size_t end = at;
        while (end < text.size() && text[end] != ' ')
            ++end;
        if (end > at)
            out->push_back(text.substr(at, end - at));
        at = end;
    }
}

// Edit distance between two phone strings, stopping early above limit.
int phoneDistance(const Phones &a, const Phones &b, int limit)
{
    const int n = int(a.size()), m = int(b.size());
    // The length difference is a lower bound on the edits: 3 phones against 5 with limit 1 returns
    // 2 at once.
    if (std::abs(n - m) > limit)
        return limit + 1;
    // Two-row edit distance: prev holds the previous row of a, and cur the row being built.
    // Substituting equal phones costs 0.
    std::vector<int> prev(size_t(m) + 1), cur(size_t(m) + 1);
    for (int j = 0; j <= m; ++j)
        prev[size_t(j)] = j;
    for (int i = 1; i <= n; ++i) {
        cur[0] = i;
        int best = cur[0];
        for (int j = 1; j <= m; ++j) {
            const int sub = prev[size_t(j) - 1] + (a[size_t(i) - 1] == b[size_t(j) - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({sub, prev[size_t(j)] + 1, cur[size_t(j) - 1] + 1});
            best = std::min(best, cur[size_t(j)]);
        }
        // The row minimum never falls from one row to the next, so once every cell is above limit
        // the result must be too. Callers only compare against limit, so the exact value returned
        // above it does not matter.
        if (best > limit)
            return limit + 1;
        std::swap(prev, cur);
    }
    return prev[size_t(m)];
}

bool plainWord(std::string_view w)
{
    // Only words made of a–z alone can be rivals, so entries with apostrophes, digits or other
    // marks are skipped.
    return !w.empty() && std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; });
}

}  // namespace

bool Lexicon::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("No se puede leer el diccionario %1: %2").arg(path, motivofichero(f));
        return false;
    }
    data_ = f.readAll();
    lines_.clear();
    const char *d = data_.constData();
    // Offsets are uint32_t, so the file must be under 4 GiB.
    const uint32_t size = uint32_t(data_.size());
    for (uint32_t at = 0; at < size;) {
        uint32_t end = at;
        while (end < size && d[end] != '\n')
            ++end;
        const std::string_view line(d + at, end - at);
        const size_t space = line.find(' ');
        // A line is indexed only if a non-empty word comes before its first space and something
        // other than spaces or '\r' comes after it. Blank lines and words without phones are
        // dropped.
        if (space != std::string_view::npos && space > 0 && line.find_first_not_of(" \r", space) != std::string_view::npos)
            lines_.push_back(at);
        // For a last line without a newline this gives size + 1, which ends the loop.
        at = end + 1;
    }
    if (lines_.empty()) {
        if (error)
            *error = QStringLiteral("El diccionario %1 está vacío").arg(path);
        return false;
    }
    byWord_.assign(lines_.size(), 0);
    for (uint32_t i = 0; i < byWord_.size(); ++i)
        byWord_[i] = i;
    // wordOf stops at '(', so "read" and "read(2)" share the key "read". stable_sort keeps such
    // entries in file order.
    std::stable_sort(byWord_.begin(), byWord_.end(),
                     [this](uint32_t a, uint32_t b) { return wordOf(a) < wordOf(b); });
    return true;
}

std::string_view Lexicon::wordOf(uint32_t line) const
{
    const char *d = data_.constData() + lines_[line];
    size_t n = 0;
    // There is no end bound here: load only indexed lines that contain a space, so the scan stops
    // there at the latest.
    while (d[n] != ' ' && d[n] != '(')
        ++n;
    return {d, n};
}

std::string_view Lexicon::phonesOf(uint32_t line) const
{
    const char *start = data_.constData() + lines_[line];
    const char *end = data_.constData() + data_.size();
    const char *space = std::find(start, end, ' ');
    const char *eol = std::find(space, end, '\n');
    // Trailing '\r' and spaces are trimmed, so files with CRLF line endings give the same phones.
    while (eol > space && (eol[-1] == '\r' || eol[-1] == ' '))
        --eol;
    return {space + 1, size_t(std::max<ptrdiff_t>(0, eol - space - 1))};
}

QString Lexicon::normalise(const QString &text)
{
    QString out;
    for (const QChar c : text.toLower())
        out.append(c.isLetter() || c == u'\'' ? c : u' ');
    return out.simplified();
}

QList<QStringList> Lexicon::pronounceWord(const QString &word) const
{
    const QByteArray key = word.toUtf8();
    const std::string_view k(key.constData(), size_t(key.size()));
    // equal_range calls the comparator both ways round. if constexpr tells the entry index from
    // the key. Both sides compare as UTF-8 bytes, the same order the index was sorted in.
    auto [from, to] = std::equal_range(byWord_.begin(), byWord_.end(), k, [this](auto a, auto b) {
        if constexpr (std::is_same_v<decltype(a), uint32_t>)
            return wordOf(a) < b;
        else
            return a < wordOf(b);
    });
    QList<QStringList> out;
    Phones phones;
    for (auto it = from; it != to; ++it) {
        split(phonesOf(*it), &phones);
        QStringList p;
        for (std::string_view ph : phones)
            p.append(QString::fromLatin1(ph.data(), qsizetype(ph.size())));
        out.append(p);
    }
    return out;
}

QList<QStringList> Lexicon::pronounce(const QString &phrase) const
{
    const QStringList words = normalise(phrase).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    // Starts from one empty pronunciation, and each word multiplies the count: words with 2 and 3
    // pronunciations give 6. Any word that is not found makes the whole phrase unpronounceable.
    QList<QStringList> result{QStringList()};
    for (const QString &w : words) {
        const QList<QStringList> found = pronounceWord(w);
        if (found.isEmpty())
            return {};
        QList<QStringList> next;
        for (const QStringList &head : std::as_const(result))
            for (const QStringList &p : found)
                next.append(head + p);
        result = next;
    }
    return result;
}

QStringList Lexicon::neighbours(const QList<QStringList> &prons, const QList<QStringList> &excluded) const
{
    // The phones as text the dictionary's own views can be compared with.
    auto keep = [](const QList<QStringList> &in, std::vector<std::vector<std::string>> *store) {
        for (const QStringList &p : in) {
            std::vector<std::string> s;
            for (const QString &ph : p)
                s.push_back(ph.toStdString());
            store->push_back(std::move(s));
        }
    };
    // Owned strings are kept first and views over them made later, so wanted and avoided must
    // outlive want and avoid.
    std::vector<std::vector<std::string>> wanted, avoided;
    keep(prons, &wanted);
    keep(excluded, &avoided);
    auto asViews = [](const std::vector<std::vector<std::string>> &in) {
        std::vector<Phones> out;
        for (const auto &p : in)
            out.emplace_back(p.begin(), p.end());
        return out;
    };
    const std::vector<Phones> want = asViews(wanted), avoid = asViews(avoided);

    std::set<std::string_view> found, homophones;
    std::vector<std::string_view> order;
    Phones phones;
    for (uint32_t i = 0; i < lines_.size(); ++i) {
        const std::string_view word = wordOf(i);
        split(phonesOf(i), &phones);
        // The whole phone sequence must match. This test comes before the found check, so an
        // excluded entry marks its word even after another entry of that word has matched.
        if (std::find(avoid.begin(), avoid.end(), phones) != avoid.end()) {
            // A homophone of something listened for is never a rival.
            homophones.insert(word);
            continue;
        }
        if (found.count(word) || !plainWord(word))
            continue;
        for (const Phones &p : want)
            if (phoneDistance(p, phones, 1) <= 1) {
                found.insert(word);
                order.push_back(word);
                break;
            }
    }
    // Homophones are filtered out only here, because an excluded entry such as "word(2)" can come
    // after the entry that matched. The result keeps the file's order, with each word once.
    QStringList out;
    for (std::string_view w : order)
        if (!homophones.count(w))
            out.append(QString::fromLatin1(w.data(), qsizetype(w.size())));
    return out;
}

}  // namespace listen
