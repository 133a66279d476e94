#include "agenda/core/tareas.h"

// The occurrence rule and the date texts come with the agenda's own work.
QDate leerfecha(const QString &) { return QDate(); }
QString textofecha(const QDate &d) { return d.toString(QStringLiteral("dd/MM/yy")); }
bool ocurre(const Taviso &, const QDate &) { return false; }
