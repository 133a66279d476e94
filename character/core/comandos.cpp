/*
 * Holds the command table in a function-local static built on first use, so every caller sees the
 * same rows. comandollamado scans it for an exact name, and vocescomandos copies its voice column
 * in table order.
 */
#include "character/core/comandos.h"

#include <QStringList>

const QList<Comando> &tablacomandos()
{
    // Nine rows. Because the table is static, the references and row pointers handed out stay
    // valid for the whole program.
    static const QList<Comando> tabla{
        {QStringLiteral("MAXIMIZA"), QStringLiteral("Maximiza (Maximize)"), QStringLiteral("Maximize"), QStringLiteral("mostrar")},
        {QStringLiteral("PORTAPAPEL"), QStringLiteral("Portapapeles (Clipboard)"), QStringLiteral("Clipboard"), QStringLiteral("portapapeles")},
        {QStringLiteral("TAREASHOY"), QStringLiteral("Tareas Hoy (Today)"), QStringLiteral("Today"), QStringLiteral("diaelegido")},
        {QStringLiteral("HORA"), QStringLiteral("hora (Hour)"), QStringLiteral("Hour"), QStringLiteral("hora")},
        {QStringLiteral("DIA"), QStringLiteral("Dia (Day)"), QStringLiteral("Day"), QStringLiteral("fecha")},
        {QStringLiteral("CORREO"), QStringLiteral("Correo(Mail)"), QStringLiteral("Mail"), QStringLiteral("correo")},
        {QStringLiteral("TAREARAPIDA"), QStringLiteral("Nueva tarea rápida…"), QString(), QStringLiteral("tarearapida")},
        {QStringLiteral("ADIOS"), QStringLiteral("Adios(Goodbye)"), QStringLiteral("Goodbye"), QStringLiteral("adios")},
        {QStringLiteral("SALIR"), QStringLiteral("Salir YA!!"), QString(), QStringLiteral("salirya")},
    };
    return tabla;
}

const Comando *comandollamado(const QString &nombre)
{
    // A linear scan where the first matching row wins.
    for (const Comando &c : tablacomandos())
        if (c.nombre == nombre)
            return &c;
    return nullptr;
}

QStringList vocescomandos()
{
    QStringList voces;
    // The two menu-only rows add empty strings, so entry i here always matches row i of the table.
    for (const Comando &c : tablacomandos())
        voces.append(c.voz);
    return voces;
}
