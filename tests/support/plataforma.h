// Tests that run where the program runs: the Qt platform chosen as the
// program chooses it (see main.cpp), before the application exists.
#pragma once

#include "app/tapplication.h"

inline void plataformadelprograma()
{
    const QByteArray p =
        plataformaelegida(qgetenv("QT_QPA_PLATFORM"), qgetenv("WAYLAND_DISPLAY"), qgetenv("DISPLAY"));
    if (!p.isEmpty())
        qputenv("QT_QPA_PLATFORM", p);
}
