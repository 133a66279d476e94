#include "utilities/core/lineas.h"

#include <QFile>
#include <QStringDecoder>

#include <stdexcept>

QString textofichero(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString s = utf8.decode(bytes);
    if (!utf8.hasError())
        return s;
    QStringDecoder cp1252("windows-1252");
    return cp1252.decode(bytes);
}

QStringList partirlineas(const QString &texto)
{
    QStringList lineas;
    qsizetype inicio = 0;
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = texto.at(i);
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lineas << texto.mid(inicio, i - inicio);
        if (c == QLatin1Char('\r') && i + 1 < n && texto.at(i + 1) == QLatin1Char('\n'))
            ++i;
        inicio = i + 1;
    }
    if (inicio < n)
        lineas << texto.mid(inicio);
    return lineas;
}

QStringList leerlineas(const QString &fichero)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("No se puede abrir el fichero %1: %2").arg(fichero, f.errorString()).toStdString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("No se puede leer el fichero %1: %2").arg(fichero, f.errorString()).toStdString());
    // A byte order mark is not part of the first line.
    QString texto = textofichero(bytes);
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    return partirlineas(texto);
}
