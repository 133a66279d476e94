// Whether the computer is on a network, as the system reports it.
#pragma once

class QNetworkInformation;

// False only when the system says there is no network at all; true when it
// cannot tell (no backend, or not known yet).
bool hayred();
// The same answer from a given report; null stands for no backend.
bool hayredsegun(const QNetworkInformation *info);
