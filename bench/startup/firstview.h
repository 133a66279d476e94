// What both first-view benchmarks show: the same task rows, the same report.
#pragma once

#include "bench/memoria.h"
#include "report/core/informe.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace firstview {

inline QList<QStringList> filas()
{
    QList<QStringList> f;
    for (int i = 1; i <= 30; ++i)
        f.append({QString::number(i), QStringLiteral("Tarea número %1 del informe").arg(i),
                  QStringLiteral("09/03/04"), QStringLiteral("10:30"), QStringLiteral("X")});
    return f;
}

// The report page with its calendar picture, as the program makes it.
inline QString pagina(const QString &dir)
{
    QImage cal(209, 185, QImage::Format_RGB32);
    cal.fill(Qt::white);
    QFile bmp(QDir(dir).filePath(QStringLiteral("calend.bmp")));
    if (bmp.open(QIODevice::WriteOnly))
        bmp.write(bmp16(cal));
    bmp.close();
    QVector<QStringList> lineas;
    for (const QStringList &f : filas())
        lineas.append(f);
    return expandirplantilla(plantillainforme(), [&](const QString &tag) {
        if (tag == QLatin1String("TAGCALEND"))
            return QDir::cleanPath(bmp.fileName()).mid(1);
        if (tag == QLatin1String("TAGLINEAS"))
            return lineasinforme(lineas);
        return QString();
    });
}

} // namespace firstview
