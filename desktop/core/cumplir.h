// What a command line asks, done in one order with the same answers and exit
// codes wherever it is done: by this program's own actions once its start-up
// is done, or by the running program's, over the session bus.
#pragma once

#include "desktop/core/orden.h"

#include <QDBusConnection>
#include <QList>
#include <QObject>
#include <QVariant>
#include <functional>

// One request of a command line: an action's id and its arguments.
struct Peticion {
    QString accion;
    QVariantList argumentos;
    bool operator==(const Peticion &) const = default;
};

// The requests of a command line, in the order they are done. A plain start
// asks for nothing (see Cumplidor::mostrarsinpeticiones).
QList<Peticion> peticiones(const Orden &orden);

// Where the requests are done.
class Cumplidor {
public:
    virtual ~Cumplidor() = default;
    // Runs the action and gives its answer; a refusal is thrown, a
    // std::exception whose text says why, in Spanish.
    virtual QVariant hacer(const Peticion &p) = 0;
    // fin hears how the next sync ends, whoever started it; an empty fin
    // stops hearing.
    virtual void oirsincronizado(std::function<void(const QString &)> fin) = 0;
    // Once a sync has started: true after its end was heard (or waited for
    // in vain); false when the program runs on and fin hears it later.
    virtual bool esperarsincronizado() = 0;
    // A refusal, told also wherever the program shows it (nowhere by default).
    virtual void rechazada(const Peticion &, const QString &) {}
    // A plain start shows the window of the program already running, and
    // leaves a program that has just started in the tray.
    virtual bool mostrarsinpeticiones() const = 0;
};

// Where the answers are written: standard output and standard error when
// left empty.
struct Salidas {
    std::function<void(const QString &)> salida;
    std::function<void(const QString &)> errores;
};

// Does what the command line asks, in order, writing the answers. The exit
// code: 0 all done, 1 a request refused or a sync that did not go well.
int cumplirorden(const Orden &orden, Cumplidor &cumplidor, Salidas salidas = {});

// The running program, asked over the session bus.
class CumplidorBus : public QObject, public Cumplidor {
    Q_OBJECT
public:
    explicit CumplidorBus(QDBusConnection bus, QObject *parent = nullptr);
    ~CumplidorBus() override;
    QVariant hacer(const Peticion &p) override;
    void oirsincronizado(std::function<void(const QString &)> fin) override;
    bool esperarsincronizado() override;
    bool mostrarsinpeticiones() const override { return true; }

    // The interface's method for an action a command line asks for; empty
    // for any other id.
    static QString metodo(const QString &accion);
    // How long esperarsincronizado waits (a first sync of a big calendar
    // takes its time).
    int esperams = 60 * 60 * 1000;

private slots:
    void oido(const QString &resumen);

private:
    QDBusConnection bus_;
    std::function<void(const QString &)> fin_;
    bool oidofin_ = false;
    bool conectado_ = false;
};
