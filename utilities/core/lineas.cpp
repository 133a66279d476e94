/*
 * Reads a whole file, throwing std::runtime_error with the file name and motivofichero's reason if
 * opening or reading fails, then decodes the bytes with textofichero, drops a leading byte order
 * mark and splits the text with partirlineas.
 */
#include "utilities/core/lineas.h"

#include "base/motivos.h"

#include <QFile>

#include <stdexcept>

QStringList leerlineas(const QString &fichero)
{
    QFile f(fichero);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QStringLiteral("No se puede abrir el fichero %1: %2").arg(fichero, motivofichero(f)).toStdString());
    const QByteArray bytes = f.readAll();
    if (f.error() != QFileDevice::NoError)
        throw std::runtime_error(
            QStringLiteral("No se puede leer el fichero %1: %2").arg(fichero, motivofichero(f)).toStdString());
    // A byte order mark is not part of the first line.
    QString texto = textofichero(bytes);
    if (texto.startsWith(QChar(0xFEFF)))
        texto.remove(0, 1);
    return partirlineas(texto);
}
