// A stand-in of what the program offers a page: a temporary data folder, a
// fixed clock, the real task table, and every request written down in order,
// so a page can be built and tested alone.
#pragma once

#include "agenda/core/marcas.h"
#include "agenda/core/tablatareas.h"
#include "kit/anfitrion.h"

#include "utilities/opendialog.h"

#include <QImage>
#include <QStringList>
#include <QUrl>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>

class AnfitrionFalso : public Anfitrion {
public:
    QTemporaryDir dir;
    QDateTime ahora{QDate(2026, 12, 15), QTime(10, 0)};
    bool red = true;           // what conectado() answers
    QStringList pedidos;       // "hablar texto", "avisar texto", "anima Read"...
    TOpenDialog dialogo;
    TablaTareas tabla{[this] { return ahora; }};
    MarcasAgenda marcasagenda{tabla, [this] { return ahora.date(); }};

    QDateTime reloj() const override { return ahora; }
    void hablar(const QString &texto, const QString &modo = QString()) override
    {
        pedidos << (modo.isEmpty() ? QStringLiteral("hablar ") : QStringLiteral("hablar(%1) ").arg(modo)) + texto;
    }
    void avisar(const QString &m) override { pedidos << QStringLiteral("avisar ") + m; }
    QString dirprograma() const override { return dir.path() + QLatin1Char('/'); }
    TablaTareas &tareas() override { return tabla; }
    MarcasAgenda &marcas() override { return marcasagenda; }

    void pensar(const QString &t) override { pedidos << QStringLiteral("pensar ") + t; }
    void anima(const QString &n) override { pedidos << QStringLiteral("anima ") + n; }
    TOpenDialog &dialogoabrir() override { return dialogo; }
    bool conectado() const override { return red; }
    // No character service: a page that needs one reports it.

    // What was asked to be said, in order.
    QStringList dicho() const
    {
        QStringList out;
        for (const QString &p : pedidos)
            if (p.startsWith(QLatin1String("hablar")))
                out << p.section(QLatin1Char(' '), 1);
        return out;
    }
};
