// listen_corpus SET FOLDER: writes a set of recordings (bench, tune, test)
// and prints one line per recording: file, kind, word, voice, rate, pitch
// shift in cents, and whether the voice is held out of tuning (held/tuned).
// listen_corpus say TEXT VOICE FILE.wav: one recording.
// listen_corpus twice TEXT VOICE SECONDS FILE.wav: the text said twice, the
// second time starting SECONDS after the first.
#include "corpus.h"

#include "character/service/listen/audio.h"

#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 5 && args.at(1) == u"say")
        return listen::writeWav(args.at(4), corpus::say(args.at(2), args.at(3), 160, 50, 1), corpus::kRate) ? 0 : 1;
    if (args.size() == 6 && args.at(1) == u"twice") {
        bool ok = false;
        const double seconds = args.at(4).toDouble(&ok);   // the C way, whatever the locale
        const auto pcm = ok ? corpus::sayTwice(args.at(2), args.at(3), seconds) : std::vector<int16_t>{};
        return !pcm.empty() && listen::writeWav(args.at(5), pcm, corpus::kRate) ? 0 : 1;
    }
    if (args.size() != 3) {
        QTextStream(stderr) << "uso: listen_corpus bench|tune|test CARPETA\n";
        return 2;
    }
    QTextStream out(stdout);
    for (const corpus::Item &it : corpus::write(args.at(1), args.at(2)))
        out << it.file << '\t' << it.kind << '\t' << it.word << '\t' << it.voice << '\t' << it.rate << '\t' << it.cents
            << '\t' << (it.heldOut ? "held" : "tuned") << '\n';
    return 0;
}
