// Header text made readable for the speech engine.
#pragma once

#include <QString>

// Turns "=XX" escapes (an equals sign and two capital hex digits) into the
// Windows-1252 character of that byte: "Informaci=F3n" is "Información";
// anything else is copied unchanged. Whole encoded words
// ("=?charset?Q?...?=" and "=?charset?B?...?=") are decoded with their own
// character set, framing included, and the blanks between two of them dropped.
QString decodeline(const QString &texto);
