// The "Utilidades" page: reading texts, files and the clipboard aloud,
// playing a sound, the online test, the calculator, the time and the date;
// and the clipboard watcher, which reads or translates each new copy.
#pragma once

#include <QMetaObject>
#include <QWidget>
#include <functional>

class Acciones;
class Anfitrion;
class QPlainTextEdit;
class QPushButton;
class TLabel;

class PaginaUtilidades : public QWidget {
    Q_OBJECT
public:
    explicit PaginaUtilidades(Anfitrion &anfitrion, QWidget *parent = nullptr);

    QPlainTextEdit *Memo1 = nullptr;  // text to read
    QPushButton *Button5 = nullptr;   // "&Leer Texto"
    QPushButton *Button23 = nullptr;  // "Leer &Fichero"
    QPushButton *Button9 = nullptr;   // "Leer &Portapapeles"
    QPushButton *Button4 = nullptr;   // "&Cantar"
    QPushButton *Button7 = nullptr;   // online test
    QPushButton *Button22 = nullptr;  // "Tu IP"
    TLabel *Label2 = nullptr;         // "Tu IP : 0.0.0.0"
    QPushButton *Button32 = nullptr;  // "&Calculadora"
    QPushButton *Button2 = nullptr;   // "¿&Que hora es?"
    QPushButton *Button3 = nullptr;   // "¿Que día es?"

    void Button5Click();
    void Button23Click();
    void Button9Click();  // read the clipboard
    // "portapapeles": the clipboard read aloud, as Button9 does.
    void registraracciones(Acciones &a);
    void Button4Click();
    void Button7Click();
    void Button22Click();
    void Label2Click();
    void Button32Click();

    // Puts a text in the reading box, in place of what it had.
    void ponertexto(const QString &texto);

    // The clipboard watcher.
    void unirsevisor();  // start watching the clipboard
    void dejarvisor();   // stop watching it
    // The clipboard changed: read or translate its text, as the
    // "Portapapeles ¿que hacer?" setting says.
    void portapapelescambiado();

    // The online test shared with the mail and the translator: the system's
    // network state (hayred) unless a test puts its own answer here.
    std::function<bool()> hayconexion;
    bool estoyconectado() const;

    // What this page asks of the rest of the program, set by the shell when it
    // wires the pages; one left empty does nothing (a page built alone).
    std::function<void()> decirhora;                     // the time, in words
    std::function<void()> decirfecha;                    // the date, in words
    std::function<void(const QString &)> cantar;         // plays a sound file
    std::function<bool()> conpersonaje;                  // a character is loaded
    std::function<int()> modoportapapeles;               // 0 nothing, 1 read, 2 translate a copy
    std::function<void(const QString &)> traducir;       // translates as the translator's button does

private:
    Anfitrion &anfitrion_;
    QMetaObject::Connection vigiaportapapeles_;
};
