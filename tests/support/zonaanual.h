// A time zone built to cost: partes yearly rules, each from its own day of
// 1601, shared by the hostile-calendar tests and the import benchmark.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QString>

inline QByteArray zonaanual(const QByteArray &id, int partes)
{
    QByteArray z = "BEGIN:VTIMEZONE\r\nTZID:" + id + "\r\n";
    for (int i = 0; i < partes; ++i) {
        const QDate d = QDate(1601, 1, 1).addDays(i);
        const char *tipo = i % 2 ? "DAYLIGHT" : "STANDARD";
        z += QByteArray("BEGIN:") + tipo + "\r\nDTSTART:" + d.toString(QStringLiteral("yyyyMMdd")).toLatin1()
             + "T020000\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:" + (i % 2 ? "+0200" : "+0100")
             + "\r\nRRULE:FREQ=YEARLY;BYMONTH=" + QByteArray::number(d.month()) + ";BYMONTHDAY="
             + QByteArray::number(d.day()) + "\r\nEND:" + tipo + "\r\n";
    }
    return z + "END:VTIMEZONE\r\n";
}
