// brunavelo-escucha FILE.wav...
// Runs the program's recogniser, rejection included, on recordings and
// prints one line per file: path, command name (empty when none), the voice
// text heard and the confidence, separated by tabs. A file may be at any
// sample rate, mono or stereo. With several utterances in a file, the most
// confident command is reported.
//   --detalle   adds the best candidate, its score and the near word that
//               fitted better, if any
//   --rasgos    prints one line per utterance with the features instead, and
//               whether the tone gate took it for a voice
//   --tono      prints the tone gate's measures of each utterance alone (share,
//               elsewhere, change, peak frequency, voice or not), deciding nothing
//   --tiempos   adds the CPU time of the decision and of the plain grammar
//               decode, in ms, and the command the plain decode would name
#include "character/core/comandos.h"
#include "character/service/listen/audio.h"
#include "character/service/listen/cutter.h"
#include "character/service/listen/recognizer.h"

#include <QCoreApplication>
#include <QStringList>
#include <QTextStream>

#include <clocale>
#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Qt set the process's locale from the environment; pocketsphinx reads
    // numbers with the C library, the C way only (see cnumbers.h).
    std::setlocale(LC_NUMERIC, "C");
    QStringList files;
    bool detail = false, features = false, times = false, toneOnly = false;
    for (const QString &a : app.arguments().mid(1)) {
        if (a == u"--detalle")
            detail = true;
        else if (a == u"--rasgos")
            features = true;
        else if (a == u"--tiempos")
            times = true;
        else if (a == u"--tono")
            toneOnly = true;
        else if (a == u"-h" || a == u"--help") {
            std::puts("uso: brunavelo-escucha [--detalle] [--tiempos] [--rasgos] FICHERO.wav...");
            return 0;
        } else
            files.append(a);
    }
    QTextStream out(stdout), err(stderr);
    if (files.isEmpty()) {
        err << "uso: brunavelo-escucha [--detalle] [--tiempos] [--rasgos] FICHERO.wav...\n";
        return 2;
    }
    listen::Recognizer recognizer;
    if (!recognizer.ready()) {
        err << recognizer.error() << '\n';
        return 1;
    }
    const QList<Comando> &tabla = tablacomandos();
    recognizer.setCommands(vocescomandos());
    std::unique_ptr<listen::PlainGrammar> plainGrammar;
    if (times)
        plainGrammar = std::make_unique<listen::PlainGrammar>(vocescomandos());

    if (features) {
        out << "file\tutterance\tcandidate\trival";
        for (int f = 0; f < listen::kFeatureCount; ++f)
            out << '\t' << listen::featureName(f);
        out << "\tis_voice\tscore\tcpu_ms\ttone_share\ttone_elsewhere\ttone_change\tword_share\tword_elsewhere"
               "\tword_change\ttone_hz\tword_hz\tframes\tspeech_frames\tspeech_outside\tloud_frames\tsyllables\n";
    }
    int failed = 0;
    for (const QString &path : std::as_const(files)) {
        const listen::Sound sound = listen::readWav(path);
        if (!sound.error.isEmpty()) {
            err << sound.error << '\n';
            ++failed;
            continue;
        }
        const std::vector<int16_t> pcm = listen::toDecoderPcm(sound);
        std::vector<std::vector<int16_t>> utterances;
        listen::UtteranceCutter cutter;
        cutter.onUtterance = [&](std::vector<int16_t> u) { utterances.push_back(std::move(u)); };
        cutter.feed(pcm.data(), pcm.size());
        cutter.flush();

        if (toneOnly) {
            // The tone gate's measures of each utterance alone, without deciding.
            for (size_t u = 0; u < utterances.size(); ++u) {
                const listen::ToneMeasure t = listen::toneOf(utterances[u].data(), utterances[u].size());
                out << path << '\t' << u << '\t' << t.share << '\t' << t.elsewhere << '\t' << t.change << '\t'
                    << t.peakHz << '\t' << (listen::isVoice(t) ? 1 : 0) << '\n';
            }
            continue;
        }
        listen::Decision best;
        double plainMs = 0, decideMs = 0;
        int plain = -1;
        for (size_t u = 0; u < utterances.size(); ++u) {
            const listen::Decision d = recognizer.decide(utterances[u]);
            double ms = 0;
            int plainHere = -1;
            if (times)
                plainHere = plainGrammar->decode(utterances[u].data(), utterances[u].size(), &ms);
            if (features) {
                out << path << '\t' << u << '\t'
                    << (d.candidate >= 0 ? tabla.at(d.candidate).voz : QString()) << '\t' << d.rival;
                for (double v : d.features)
                    out << '\t' << v;
                out << '\t' << (d.voice ? 1 : 0) << '\t' << d.score << '\t' << d.cpuMs << '\t' << d.tone.share << '\t'
                    << d.tone.elsewhere << '\t' << d.tone.change << '\t' << d.wordTone.share << '\t'
                    << d.wordTone.elsewhere << '\t' << d.wordTone.change << '\t' << d.tone.peakHz << '\t'
                    << d.wordTone.peakHz << '\t' << d.frames << '\t' << d.speechFrames << '\t' << d.speechOutside
                    << '\t' << d.loudFrames << '\t' << d.syllables << '\n';
                continue;
            }
            if (u == 0 || (d.command >= 0 && (best.command < 0 || d.confidence > best.confidence))
                || (best.command < 0 && d.candidate >= 0 && best.candidate < 0)) {
                best = d;
                plainMs = ms;
                decideMs = d.cpuMs;
                plain = plainHere;
            }
        }
        if (features)
            continue;
        const bool named = best.command >= 0;
        out << path << '\t' << (named ? tabla.at(best.command).nombre : QString()) << '\t'
            << (named ? tabla.at(best.command).voz : QString()) << '\t' << best.confidence;
        if (detail)
            out << '\t' << (best.candidate >= 0 ? tabla.at(best.candidate).voz : QString()) << '\t'
                << QString::number(best.score, 'f', 2) << '\t' << best.rival;
        if (times)
            out << '\t' << QString::number(decideMs, 'f', 2) << '\t' << QString::number(plainMs, 'f', 2) << '\t'
                << (plain >= 0 ? tabla.at(plain).nombre : QString());
        out << '\n';
        out.flush();
    }
    return failed ? 1 : 0;
}
