// What the main window offers its pages: the program behind the Anfitrion
// interface, answered by the shell, the voice and the online test of "Utilidades".
#pragma once

#include "kit/anfitrion.h"

class TForm1;

class AnfitrionVentana : public Anfitrion {
public:
    explicit AnfitrionVentana(TForm1 &ventana) : f_(ventana) {}

    QDateTime reloj() const override;
    void hablar(const QString &texto, const QString &modo = QString()) override;
    void avisar(const QString &mensaje) override;
    QString dirprograma() const override;
    TablaTareas &tareas() override;
    MarcasAgenda &marcas() override;

    void pensar(const QString &texto) override;
    TOpenDialog &dialogoabrir() override;
    void anima(const QString &nombre) override;
    bool conectado() const override;

private:
    TForm1 &f_;
};
