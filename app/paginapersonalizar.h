// The "Personalizar" page: the character's size and auto-hide, the start-up
// greeting, sound and farewell, the user's name, the date format, the hour
// chimes and what to do with the clipboard. Its controls are settings.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

class Anfitrion;
class IniFile;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QPushButton;
class QSlider;
class TLabel;
class TRadioGroup;

class PaginaPersonalizar : public QWidget {
    Q_OBJECT
public:
    explicit PaginaPersonalizar(Anfitrion &anfitrion, QWidget *parent = nullptr);

    QSlider *TrackBar2 = nullptr;  // size, percent
    TLabel *Label17 = nullptr;     // its caption; a double-click restores 100
    QCheckBox *CheckBox12 = nullptr;  // hide the character after start-up
    QCheckBox *CheckBox8 = nullptr;
    QCheckBox *CheckBox10 = nullptr;  // greet at start-up
    QLineEdit *Edit9 = nullptr;   // greeting
    QLineEdit *Edit10 = nullptr;  // start-up sound
    QLineEdit *Edit11 = nullptr;  // the user's name
    QLineEdit *Edit12 = nullptr;  // farewell
    QPushButton *Button14 = nullptr;     // ".wav" beside Edit10
    TRadioGroup *RadioGroup2 = nullptr;  // date format
    TRadioGroup *RadioGroup3 = nullptr;  // chimes
    TRadioGroup *RadioGroup4 = nullptr;  // clipboard
    // "Arrancar al iniciar la sesión": the session's autostart entry, which
    // the program keeps (see the desktop folder); shown here.
    QCheckBox *CheckBoxArranque = nullptr;

    // ---- settings: the [Personal] keys it shows; its size as [Aspecto] Tamaño
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;

    // ---- what the rest of the program reads of it
    QString saludo() const;
    QString sonidoinicial() const;
    QString despedida() const;
    bool saludar() const;        // "Saludar con los buenos Dias,Tardes,Noches"
    bool ocultarauto() const;    // "Ocultar Personaje Automáticamente"
    int formatofecha() const;    // the "Formato de Fecha" item
    int senaleshorarias() const; // the "Señales Horarias" item
    int modoportapapeles() const;
    // Shows the character's size; the character follows.
    void ponertamano(int porcentaje);
    // A group of settings kept elsewhere (the sync's), across the page under the others.
    void anadirabajo(QWidget *w);

    // What the slider and the box ask of the character, set by the shell when
    // it wires the pages; one left empty does nothing (a page built alone).
    std::function<void(int porcentaje)> redimensionar;  // scales it, when one is loaded
    std::function<void(bool ocultar)> ocultarpersonaje; // hides or shows it, when one is loaded

    void TrackBar2Change();
    void Label17DblClick();
    void CheckBox12Click();
    void Button14Click();

private:
    Anfitrion &anfitrion_;
    QGridLayout *abajo_ = nullptr;
};
