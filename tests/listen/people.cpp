/*
 * Collects real people's recordings from installed sound packages and turns each into 16 kHz
 * microphone-like PCM. A fixed table of telephone prompt folders and the language folders found on
 * disk form the sources. recordings walks each source's files in sorted order and skips tone
 * prompts, and read then decodes one file and wraps it in generated room noise. versions reports
 * the package versions behind these files.
 */
#include "people.h"
#include "corpus.h"

#include "character/service/listen/audio.h"
#include "character/service/listen/cnumbers.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <spandsp.h>

#include <algorithm>
#include <cmath>
#include <random>

namespace people {

namespace {

// The rate G.722 decodes to and the rate asked of sox, so both paths give the same rate.
constexpr int kRate = 16000;

struct Source {
    QString family, kind, folder, language;
    bool heldOut;
};

// Three fixed telephone sources, then one entry per language subfolder of the two game packages; a
// missing folder lists nothing and adds nothing. Spanish folders are held out.
QList<Source> sources()
{
    QList<Source> s{
        {QStringLiteral("asterisk-fr"), QStringLiteral("talk"), QStringLiteral("/usr/share/asterisk/sounds/fr_CA_f_June"),
         QStringLiteral("fr"), false},
        {QStringLiteral("asterisk-it"), QStringLiteral("talk"), QStringLiteral("/usr/share/asterisk/sounds/it_IT_m_Carlo"),
         QStringLiteral("it"), false},
        {QStringLiteral("asterisk-ru"), QStringLiteral("talk"),
         QStringLiteral("/usr/share/asterisk/sounds/ru_RU_f_IvrvoiceRU"), QStringLiteral("ru"), true},
    };
    for (const QString &lang :
         QDir(QStringLiteral("/usr/share/klettres")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        if (lang != u"icons" && lang != u"pics")
            s.append({QStringLiteral("klettres"), QStringLiteral("letter"),
                      QStringLiteral("/usr/share/klettres/") + lang, lang, lang == u"es"});
    for (const QString &lang :
         QDir(QStringLiteral("/usr/share/ktuberling/sounds")).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
        s.append({QStringLiteral("ktuberling"), QStringLiteral("word"),
                  QStringLiteral("/usr/share/ktuberling/sounds/") + lang, lang, lang == u"es"});
    return s;
}

std::vector<int16_t> g722(const QString &path)
{
    QFile f(path);
    // Files over 16 MiB are refused before reading.
    if (!f.open(QIODevice::ReadOnly) || f.size() > 16 * 1024 * 1024)
        return {};
    const QByteArray data = f.readAll();
    g722_decode_state_t *s = g722_decode_init(nullptr, 64000, 0);
    if (!s)
        return {};
    // G.722 at 64 kbit/s yields two 16 kHz samples per byte: 1000 bytes give up to 2000 samples,
    // plus a little slack.
    std::vector<int16_t> out(size_t(data.size()) * 2 + 16);
    const int n = g722_decode(s, out.data(), reinterpret_cast<const uint8_t *>(data.constData()), int(data.size()));
    g722_decode_free(s);
    // A negative return from the decoder leaves an empty vector, which callers take as unreadable.
    out.resize(size_t(std::max(n, 0)));
    return out;
}

}  // namespace

QStringList families()
{
    return {QStringLiteral("asterisk-fr"), QStringLiteral("asterisk-it"), QStringLiteral("asterisk-ru"),
            QStringLiteral("klettres"), QStringLiteral("ktuberling")};
}

QList<Recording> recordings(int step)
{
    QList<Recording> out;
    for (const Source &s : sources()) {
        QStringList files;
        QDirIterator it(s.folder, {QStringLiteral("*.g722"), QStringLiteral("*.ogg")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files.append(it.next());
        files.sort();
        // i counts every file of the source, tones included, so with step 3 only indices 0, 3, 6…
        // are kept, minus any tone among them.
        for (qsizetype i = 0; i < files.size(); ++i) {
            // The telephone sets hold a few tones among the prompts: no voice.
            const QString name = QFileInfo(files.at(i)).completeBaseName();
            if (name == u"beep" || name.endsWith(QStringLiteral("-2tone")) || name == u"confbridge-join"
                || name == u"confbridge-leave")
                continue;
            if (step > 1 && i % step != 0)
                continue;
            out.append({files.at(i), s.family, s.kind, s.language, QFileInfo(files.at(i)).completeBaseName(),
                        s.heldOut, int(i)});
        }
    }
    return out;
}

std::vector<int16_t> read(const Recording &r)
{
    const std::vector<int16_t> raw = r.path.endsWith(QStringLiteral(".g722")) ? g722(r.path) : corpus::throughSox(r.path, kRate);
    if (raw.empty())
        return {};
    // Faint room noise (about -62 dBFS) throughout, half a second around.
    std::mt19937 rng(uint32_t(qHash(r.path)));
    std::normal_distribution<double> g(0.0, 1.0);
    // Half a second each side: a one-second file of 16000 samples becomes 32000.
    const size_t pad = kRate / 2, n = raw.size() + 2 * pad;
    std::vector<int16_t> out(n);
    double b0 = 0, b1 = 0, b2 = 0;
    for (size_t i = 0; i < n; ++i) {
        const double w = g(rng);
        // Three leaky one-pole filters plus a white term tilt the noise toward low frequencies;
        // the factor 9 sets its faint level.
        b0 = 0.99765 * b0 + w * 0.0990460;
        b1 = 0.96300 * b1 + w * 0.2965164;
        b2 = 0.57000 * b2 + w * 1.0526913;
        double v = (b0 + b1 + b2 + w * 0.1848) * 9.0;
        if (i >= pad && i < pad + raw.size())
            v += raw[i - pad];
        // Speech plus noise may exceed 16 bits, so the sum is clamped before narrowing.
        out[i] = int16_t(std::clamp(std::lround(v), -32768L, 32767L));
    }
    return out;
}

QString versions()
{
    QProcess p;
    // A C locale keeps dpkg-query's output the same whatever the user's language.
    p.setProcessEnvironment(listen::cLocaleEnvironment());
    p.start(QStringLiteral("dpkg-query"),
            {QStringLiteral("-W"), QStringLiteral("asterisk-core-sounds-fr-g722"), QStringLiteral("asterisk-core-sounds-it-g722"),
             QStringLiteral("asterisk-core-sounds-ru-g722"), QStringLiteral("klettres-data"),
             QStringLiteral("ktuberling-data"), QStringLiteral("libspandsp2"), QStringLiteral("sox")});
    // After at most 30 s, whatever was printed is returned; a failed start gives an empty string.
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

}  // namespace people
