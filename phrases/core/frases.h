// The spoken phrases about the clock and the calendar, as plain texts.
// Day and month names are always Spanish, whatever the locale.
#pragma once

#include <QDate>
#include <QString>
#include <QTime>

namespace frases {

// Full lower-case Spanish names: day 1 is Monday (as QDate::dayOfWeek), month 1 January.
QString nombredia(int dayOfWeek);
QString nombremes(int month);

// The date in words by the "Formato de Fecha" item: 0 "viernes 12. de enero del 2001",
// 1 "12 de enero del 2001", 2 "viernes 12 de enero", 3 "viernes 12"; any other item
// (none selected) as 0.
QString fechaletras(const QDate &d, int formato);

// The hour chime for hour 0..23 and minute 0, 15, 30 or 45.
QString frasehora(int h, int m);

// The greeting for the time of day; empty in the last second of the day.
QString saludo(const QTime &t);

// "Son las 14:05:09 segundos".
QString frasetiempo(const QTime &t);

} // namespace frases
