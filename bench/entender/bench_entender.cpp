// A reminder from one sentence. Prints, each beside its baseline:
//   the median time to understand one sentence (every sentence of both tables,
//   many rounds), beside reading one date of the task file, and the goal;
//   of the held-out table (written apart from the one the parser is tuned
//   on): the share understood exactly, and how many were understood wrongly
//   without asking, beside the goals (95 %, 0).
// What the held-out sentences gave that they should not is written on
// standard error.
#include "agenda/core/entender.h"
#include "agenda/core/tareas.h"
#include "tests/support/frasesentender.h"

#include <QCoreApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <clocale>
#include <cstdio>

namespace {

double mediana(QVector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.isEmpty() ? 0 : v[v.size() / 2];
}

// Nanoseconds per call of f, the median of rounds of n calls.
template <typename F>
double porllamada(int rondas, int n, F &&f)
{
    QVector<double> ns;
    for (int r = 0; r < rondas; ++r) {
        QElapsedTimer t;
        t.start();
        for (int i = 0; i < n; ++i)
            f(i);
        ns << double(t.nsecsElapsed()) / n;
    }
    return mediana(ns);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Figures with a decimal point whatever the locale.
    std::setlocale(LC_NUMERIC, "C");
    const QVector<FraseEsperada> apartadas = leerfrases(QStringLiteral(BRUNAVELO_APARTADAS));
    const QVector<FraseEsperada> todas = leerfrases(QStringLiteral(BRUNAVELO_FRASES)) + apartadas;
    if (apartadas.isEmpty() || todas.size() <= apartadas.size()) {
        std::fprintf(stderr, "cannot read the tables of sentences\n");
        return 1;
    }

    // Time: each sentence on its own, the median over all of them.
    QVector<double> tiempos;
    for (const FraseEsperada &f : todas) {
        const double ns = porllamada(9, 50, [&f](int) {
            const Entendido e = entender(f.frase, f.ahora);
            if (e.estado == Entendido::Estado::Entendida && e.texto.isNull())
                std::abort();
        });
        tiempos << ns / 1e6;
    }
    const double ms = mediana(tiempos);
    const double peor = *std::max_element(tiempos.cbegin(), tiempos.cend());
    const QString fecha = QStringLiteral("16/10/25");
    const double base = porllamada(9, 5000, [&fecha](int) {
        if (!leerfecha(fecha, 2025).isValid())
            std::abort();
    }) / 1e6;
    std::printf("entender: one sentence, median of %lld (slowest %.3f ms): %.4f ms | baseline one task-file date "
                "read: %.4f ms | ratio %.1f\n",
                qlonglong(todas.size()), peor, ms, base, base > 0 ? ms / base : 0.0);
    std::printf("entender: one sentence, median: %.4f ms | baseline goal: 1 ms | ratio %.4f\n", ms, ms / 1.0);

    // The held-out table.
    int exactas = 0, malas = 0, preguntadas = 0;
    for (const FraseEsperada &f : apartadas) {
        const Entendido e = entender(f.frase, f.ahora);
        const QString linea = lineaentendida(e);
        bool bien = false;
        if (f.pregunta) {
            bien = !e.entendida();
            if (!bien)
                ++malas;
        } else if (!e.entendida()) {
            ++preguntadas;
        } else {
            bien = linea == f.esperada;
            if (!bien)
                ++malas;
        }
        if (bien)
            ++exactas;
        else
            std::fprintf(stderr, "apartadas.tsv:%d: «%s»\n  expected: %s\n  got:      %s\n", f.linea,
                         qPrintable(f.frase), f.pregunta ? "?" : qPrintable(QString(f.esperada).replace(u'\t', u'|')),
                         e.entendida() ? qPrintable(QString(linea).replace(u'\t', u'|'))
                                       : qPrintable(QStringLiteral("? ") + e.pregunta));
    }
    const double n = apartadas.size();
    std::printf("entender: held-out sentences understood exactly (%d of %lld; %d asked where an answer was due): "
                "%.1f %% | baseline goal: 95 %% | ratio %.2f\n",
                exactas, qlonglong(apartadas.size()), preguntadas, 100.0 * exactas / n, (100.0 * exactas / n) / 95.0);
    std::printf("entender: held-out sentences understood wrongly without asking: %d | baseline goal: 0 | ratio %s\n",
                malas, malas == 0 ? "1.00" : "n/a");
    return 0;
}
