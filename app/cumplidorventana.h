// A command line done by the program that has just started: its own named
// actions, once its start-up is done.
#pragma once

#include "desktop/core/cumplir.h"

#include <QPointer>

class TForm1;

class CumplidorVentana : public Cumplidor {
public:
    explicit CumplidorVentana(TForm1 &form) : form_(form) {}
    QVariant hacer(const Peticion &p) override;
    // The sync's end is told when it comes; the program runs on meanwhile.
    void oirsincronizado(std::function<void(const QString &)> fin) override;
    bool esperarsincronizado() override { return false; }
    // A task that could not be stored is told in the window too.
    void rechazada(const Peticion &p, const QString &mensaje) override;
    bool mostrarsinpeticiones() const override { return false; }

private:
    TForm1 &form_;
    QPointer<QObject> oyente_;
};
