// Resident memory of this process, for the benchmarks' memory figures.
#pragma once

#include <QFile>

// One memory field of a process's status ("VmRSS", "VmHWM"), in MB.
inline double memoriaMb(const QString &status, const QByteArray &campo)
{
    QFile f(status);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (line.startsWith(campo + ':'))
            return line.mid(campo.size() + 1).trimmed().split(' ').first().toDouble() / 1024.0;
    return 0;
}

inline double rssMb()
{
    return memoriaMb(QStringLiteral("/proc/self/status"), "VmRSS");
}
