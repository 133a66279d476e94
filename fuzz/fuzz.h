// What every fuzz target shares: the input as bytes, a scratch file for the
// readers that take a path, and a check that stops the run with a reason.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

inline QByteArray bytesde(const uint8_t *data, size_t size)
{
    return QByteArray(reinterpret_cast<const char *>(data), qsizetype(size));
}

// A property that must hold: abort() makes the fuzzer keep the input.
#define FUZZ_CHECK(cond, ...)                                                        \
    do {                                                                             \
        if (!(cond)) {                                                               \
            std::fprintf(stderr, "%s:%d: %s failed: ", __FILE__, __LINE__, #cond); \
            std::fprintf(stderr, __VA_ARGS__);                                       \
            std::fputc('\n', stderr);                                                \
            std::abort();                                                            \
        }                                                                            \
    } while (0)

// A file of this process in memory-backed storage when there is some.
inline QString ficherotemporal(const char *nombre)
{
    const QString base = QDir(QStringLiteral("/dev/shm")).exists() ? QStringLiteral("/dev/shm")
                                                                     : QDir::tempPath();
    return QStringLiteral("%1/brunavelo-fuzz-%2-%3").arg(base).arg(::getpid()).arg(QLatin1String(nombre));
}

inline void escribirfichero(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::abort();
    }
}

// Shown when a check fails: what the text held, briefly.
inline QByteArray muestra(const QString &s)
{
    return s.left(80).toUtf8().toHex(' ');
}
