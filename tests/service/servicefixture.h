// A real character service on the shipped characters, with its sound sent
// to a file in a temporary folder.
#pragma once

#include "character/service/service.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

struct ServiceFixture {
    QTemporaryDir tmp;
    CharacterService service;
    ServiceCharacter *character = nullptr;

    ServiceCharacter *load(const QString &name = QStringLiteral("Merlin"))
    {
        service.CharactersLoad(name, name + QStringLiteral(".acs"));
        character = static_cast<ServiceCharacter *>(service.CharactersItem(name));
        return character;
    }
    QString wavPath(const QString &name) const { return tmp.filePath(name); }
    // Every sound from now on goes to this file.
    QString record(const QString &name)
    {
        const QString path = wavPath(name);
        service.setAudioOutputFile(path);
        return path;
    }
    bool waitIdle(int ms = 20000)
    {
        QElapsedTimer t;
        t.start();
        while (character->busy() && t.elapsed() < ms)
            QTest::qWait(10);
        return !character->busy();
    }
};

// The recorded sound as samples.
inline QVector<short> samplesOf(const QString &wavPath)
{
    const ClipPtr clip = readWavClip(wavPath);
    QVector<short> out(clip->available());
    clip->copy(0, out.data(), out.size());
    return out;
}

inline double rmsOf(const QVector<short> &s)
{
    double sum = 0;
    for (short v : s)
        sum += double(v) * v;
    return s.isEmpty() ? 0 : std::sqrt(sum / s.size());
}
