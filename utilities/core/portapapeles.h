// What the clipboard commands leave alone.
#pragma once

#include <QString>

// A copied web address: the text's first seven characters are exactly
// "http://" (letter case counts; "HTTP://", " http://" and "https://" are
// read like any text).
bool esdireccionhttp(const QString &texto);
