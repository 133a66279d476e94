// Named actions: each registered once, under a stable id, by the part of the
// program that owns it; the tray, the spoken commands, D-Bus and the command
// line all run it by that id.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantList>

#include <functional>
#include <map>
#include <stdexcept>
#include <type_traits>

// An action that cannot run: no action under that id, or the wrong number of
// arguments. The text says which, in Spanish; nothing has run.
class AccionRechazada : public std::runtime_error {
public:
    explicit AccionRechazada(const QString &message) : std::runtime_error(message.toStdString()) {}
};

class Acciones {
public:
    using Hacer = std::function<QVariant(const QVariantList &)>;

    // Registers hacer under id, taking exactly `argumentos` arguments. An id
    // is 1 to 32 ASCII lowercase letters and digits, registered once: any
    // other is a fault of the program (std::logic_error).
    void registrar(const QString &id, int argumentos, Hacer hacer);
    // An action without arguments; its result, if any, is the answer.
    template <class F>
    void registrar(const QString &id, F hacer)
    {
        registrar(id, 0, [h = std::move(hacer)](const QVariantList &) -> QVariant {
            if constexpr (std::is_void_v<std::invoke_result_t<F &>>) {
                h();
                return {};
            } else {
                return QVariant::fromValue(h());
            }
        });
    }

    bool existe(const QString &id) const;
    // The ids registered, in alphabetical order.
    QStringList ids() const;
    // Runs the action and gives its answer. AccionRechazada for an unknown
    // id (which may come from outside: it is quoted bounded and escaped) or
    // the wrong number of arguments; what the action throws comes through.
    QVariant ejecutar(const QString &id, const QVariantList &argumentos = {}) const;

    // A text from outside, fit to quote in a message: at most 40
    // characters, anything unprintable written as \u{hex}.
    static QString citar(const QString &texto);

private:
    struct Accion {
        int argumentos;
        Hacer hacer;
    };
    std::map<QString, Accion> acciones_;
};
