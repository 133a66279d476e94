#include "character/service/listen/lexicon.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <vector>

namespace listen {

bool Lexicon::load(const QString &path, QString *error)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        if (error)
            *error = QStringLiteral("No se puede leer el diccionario %1: %2").arg(path, f.errorString());
        return false;
    }
    entries_.clear();
    words_.clear();
    while (!f.atEnd()) {
        const QByteArray line = f.readLine().trimmed();
        const int space = line.indexOf(' ');
        if (line.isEmpty() || space <= 0)
            continue;
        QString word = QString::fromUtf8(line.left(space));
        const int paren = word.indexOf(u'(');
        if (paren > 0)
            word.truncate(paren);
        const QStringList phones = QString::fromLatin1(line.mid(space + 1)).split(u' ', Qt::SkipEmptyParts);
        if (phones.isEmpty())
            continue;
        words_[word].append(int(entries_.size()));
        entries_.append({word, phones});
    }
    if (entries_.isEmpty()) {
        if (error)
            *error = QStringLiteral("El diccionario %1 está vacío").arg(path);
        return false;
    }
    return true;
}

QString Lexicon::normalise(const QString &text)
{
    QString out;
    for (const QChar c : text.toLower())
        out.append(c.isLetter() || c == u'\'' ? c : u' ');
    return out.simplified();
}

QList<QStringList> Lexicon::pronounce(const QString &phrase) const
{
    const QStringList words = normalise(phrase).split(u' ', Qt::SkipEmptyParts);
    if (words.isEmpty())
        return {};
    QList<QStringList> result{QStringList()};
    for (const QString &w : words) {
        const QList<int> found = words_.value(w);
        if (found.isEmpty())
            return {};
        QList<QStringList> next;
        for (const QStringList &head : std::as_const(result))
            for (int e : found)
                next.append(head + entries_.at(e).phones);
        result = next;
    }
    return result;
}

int phoneDistance(const QStringList &a, const QStringList &b, int limit)
{
    const int n = int(a.size()), m = int(b.size());
    if (std::abs(n - m) > limit)
        return limit + 1;
    std::vector<int> prev(size_t(m) + 1), cur(size_t(m) + 1);
    for (int j = 0; j <= m; ++j)
        prev[size_t(j)] = j;
    for (int i = 1; i <= n; ++i) {
        cur[0] = i;
        int best = cur[0];
        for (int j = 1; j <= m; ++j) {
            const int sub = prev[size_t(j) - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            cur[size_t(j)] = std::min({sub, prev[size_t(j)] + 1, cur[size_t(j) - 1] + 1});
            best = std::min(best, cur[size_t(j)]);
        }
        if (best > limit)
            return limit + 1;
        std::swap(prev, cur);
    }
    return prev[size_t(m)];
}

QStringList Lexicon::neighbours(const QList<QStringList> &prons, const QList<QStringList> &excluded) const
{
    static const QRegularExpression plain(QStringLiteral("^[a-z]+$"));
    QStringList out;
    QSet<QString> seen, rejected;
    for (const Entry &e : entries_) {
        if (rejected.contains(e.word))
            continue;
        if (excluded.contains(e.phones)) {
            // A homophone of something listened for is never a rival.
            rejected.insert(e.word);
            out.removeAll(e.word);
            continue;
        }
        if (seen.contains(e.word) || !plain.match(e.word).hasMatch())
            continue;
        for (const QStringList &p : prons)
            if (phoneDistance(p, e.phones, 1) <= 1) {
                seen.insert(e.word);
                out.append(e.word);
                break;
            }
    }
    return out;
}

}  // namespace listen
