// The tables of sentences and what each must give (tests/agenda/entender_frases.tsv,
// bench/entender/apartadas.tsv), read for the test and the benchmark alike.
#pragma once

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QVector>

struct FraseEsperada {
    int linea = 0;        // in the file, from 1
    QDateTime ahora;      // taken as now
    QString frase;
    bool pregunta = false;  // it must ask
    QString contiene;       // ... a question holding this (empty: any)
    QString esperada;       // otherwise: the --entender line
};

// The rows of a table; empty when it cannot be read. A "@ dd/MM/yyyy HH:mm"
// line sets now for the rows after it.
inline QVector<FraseEsperada> leerfrases(const QString &path)
{
    QVector<FraseEsperada> filas;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return filas;
    const QStringList lineas = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'));
    QDateTime ahora;
    for (int i = 0; i < lineas.size(); ++i) {
        QString l = lineas[i];
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        if (l.isEmpty() || l.startsWith(QLatin1Char('#')))
            continue;
        if (l.startsWith(QLatin1Char('@'))) {
            ahora = QDateTime::fromString(l.mid(1).trimmed(), QStringLiteral("dd/MM/yyyy HH:mm"));
            continue;
        }
        QStringList campos = l.split(QLatin1Char('\t'));
        FraseEsperada e;
        e.linea = i + 1;
        e.ahora = ahora;
        e.frase = campos.takeFirst();
        if (!campos.isEmpty() && campos.first().startsWith(QLatin1Char('?'))) {
            e.pregunta = true;
            e.contiene = campos.first().mid(1);
        } else {
            while (campos.size() < 5)
                campos << QString();
            e.esperada = campos.mid(0, 5).join(QLatin1Char('\t'));
        }
        filas << e;
    }
    return filas;
}
