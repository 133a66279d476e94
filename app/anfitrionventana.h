// What the main window offers its pages: the program behind the Anfitrion
// interface, answered by the shell and by the pages' public actions.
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
    void cantar(const QString &fichero) override;
    bool conpersonaje() const override;
    void redimensionar(int porcentaje) override;
    void ocultarpersonaje(bool ocultar) override;
    int modoportapapeles() const override;
    void traducir(const QString &texto) override;
    void conservidor(std::function<void(const QUrl &)> hecho) override;
    void decirhora() override;
    void decirfecha() override;
    TOpenDialog &dialogoabrir() override;
    void anima(const QString &nombre) override;
    bool conectado() const override;
    void textoaleer(const QString &texto) override;
    QWidget *lugarvisor() override;
    void mostrarreport() override;
    QVector<IdTarea> tareaslistadas() override;
    QVector<QDate> diaslistados() override;
    QImage calendariovisto() override;

private:
    TForm1 &f_;
};
