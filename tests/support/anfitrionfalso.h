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
    QString textoleer;         // the last text given to the reading box
    QWidget hoja;              // stands for the page the mail viewer is laid over
    bool personaje = true;     // what conpersonaje() answers
    int portapapeles = 0;      // what modoportapapeles() answers
    QUrl servidor;             // what conservidor() answers
    TOpenDialog dialogo;
    QVector<IdTarea> listadas;   // what tareaslistadas() answers
    QImage calendario;           // what calendariovisto() answers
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
    void cantar(const QString &f) override { pedidos << QStringLiteral("cantar ") + f; }
    bool conpersonaje() const override { return personaje; }
    void redimensionar(int p) override { pedidos << QStringLiteral("redimensionar %1").arg(p); }
    void ocultarpersonaje(bool o) override { pedidos << QStringLiteral("ocultarpersonaje %1").arg(o); }
    int modoportapapeles() const override { return portapapeles; }
    void traducir(const QString &t) override { pedidos << QStringLiteral("traducir ") + t; }
    void conservidor(std::function<void(const QUrl &)> hecho) override { hecho(servidor); }
    void decirhora() override { pedidos << QStringLiteral("decirhora"); }
    void decirfecha() override { pedidos << QStringLiteral("decirfecha"); }
    TOpenDialog &dialogoabrir() override { return dialogo; }
    bool conectado() const override { return red; }
    void textoaleer(const QString &t) override
    {
        textoleer = t;
        pedidos << QStringLiteral("textoaleer");
    }
    QWidget *lugarvisor() override { return &hoja; }
    void mostrarreport() override { pedidos << QStringLiteral("mostrarreport"); }
    QVector<IdTarea> tareaslistadas() override { return listadas; }
    QImage calendariovisto() override { return calendario; }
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
