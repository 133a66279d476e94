// The character's commands: the eight spoken ones and the menu's own. Each
// has its name, caption in the character's menu, the English word the
// recogniser listens for (empty: picked from the menu only), and the id of
// the named action it runs.
#pragma once

#include <QList>
#include <QString>

struct Comando {
    QString nombre;
    QString titulo;
    QString voz;
    QString accion;
};

// In the order they are registered.
const QList<Comando> &tablacomandos();
// The row of the command named so (names are case-sensitive), or null.
const Comando *comandollamado(const QString &nombre);
// Just the voice texts, in the same order.
QStringList vocescomandos();
