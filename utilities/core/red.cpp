#include "utilities/core/red.h"

#include <QNetworkInformation>

bool hayredsegun(const QNetworkInformation *info)
{
    // "Local" and "Site" still count: the mail server may be on the local
    // network or on this very machine.
    return !info || info->reachability() != QNetworkInformation::Reachability::Disconnected;
}

bool hayred()
{
    // Loaded on first use only: a backend talks to the system's network
    // service, which start-up does not wait for.
    static const QNetworkInformation *info =
        QNetworkInformation::loadDefaultBackend() ? QNetworkInformation::instance() : nullptr;
    return hayredsegun(info);
}
