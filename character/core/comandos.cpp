#include "character/core/comandos.h"

#include <QStringList>

const QList<Comando> &tablacomandos()
{
    static const QList<Comando> tabla{
        {QStringLiteral("MAXIMIZA"), QStringLiteral("Maximiza (Maximize)"), QStringLiteral("Maximize")},
        {QStringLiteral("PORTAPAPEL"), QStringLiteral("Portapapeles (Clipboard)"), QStringLiteral("Clipboard")},
        {QStringLiteral("TAREASHOY"), QStringLiteral("Tareas Hoy (Today)"), QStringLiteral("Today")},
        {QStringLiteral("HORA"), QStringLiteral("hora (Hour)"), QStringLiteral("Hour")},
        {QStringLiteral("DIA"), QStringLiteral("Dia (Day)"), QStringLiteral("Day")},
        {QStringLiteral("CORREO"), QStringLiteral("Correo(Mail)"), QStringLiteral("Mail")},
        {QStringLiteral("ADIOS"), QStringLiteral("Adios(Goodbye)"), QStringLiteral("Goodbye")},
        {QStringLiteral("SALIR"), QStringLiteral("Salir YA!!"), QString()},
    };
    return tabla;
}

QStringList vocescomandos()
{
    QStringList voces;
    for (const Comando &c : tablacomandos())
        voces.append(c.voz);
    return voces;
}
