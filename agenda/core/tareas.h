// The task record, the date and time texts of the task file, and the
// occurrence rule. Plain QtCore: used by the agenda, the scheduler, the
// calendar marks and the report.
#pragma once

#include <QDate>
#include <QString>
#include <QVector>

struct Taviso {
    QString tarea;
    QString fecha;         // "dd/MM/yy"
    QString hora;          // "hh:mm", "  :  " for none
    QString avisar;        // "X" set, anything else clear
    QString terminada;     // "X" set, anything else clear
    QString periodicidad;  // first letter: E, D, S, M, A (others act as E)
};

// A date text of the task file ("dd/MM/yy", two-digit year within 50 years
// before and 49 after the current one); an invalid QDate when it is not one.
QDate leerfecha(const QString &texto);
// The date as the task file writes it: "dd/MM/yy".
QString textofecha(const QDate &d);

// Does the task fall on date d?
bool ocurre(const Taviso &t, const QDate &d);
