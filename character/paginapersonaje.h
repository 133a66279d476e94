// The "Personaje" page: which character to show and its animations, the
// voice it speaks with (speed, pitch, style, text-to-speech mode) and the
// recognition mode. The loaded character itself is the program's: the page
// asks for it, and for loading another, through Anfitrion.
#pragma once

#include "character/core/habla.h"
#include "character/service/agent.h"

#include <QList>
#include <QString>
#include <QWidget>

class Acciones;
class Anfitrion;
class IniFile;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QPushButton;
class QSlider;
class TRadioGroup;
class Voz;

class PaginaPersonaje : public QWidget {
    Q_OBJECT
public:
    // voz: the character it shows, loads and places.
    PaginaPersonaje(Anfitrion &anfitrion, Voz &voz, QWidget *parent = nullptr);
    // The character of a first start, shown too when the chosen one cannot be.
    static QString porOmision() { return QStringLiteral("Merlin"); }
    // "mostrarpersonaje": the character chosen loaded and shown, as Button1
    // does (in paginapersonaje_acciones.cpp).
    void registraracciones(Acciones &a);

    QComboBox *ComboBox1 = nullptr;      // the character to load
    QSlider *TrackBar3 = nullptr;        // words per minute
    QLineEdit *Edit5 = nullptr;
    QCheckBox *CheckBox3 = nullptr;      // speed tag on
    QSlider *TrackBar4 = nullptr;        // pitch
    QLineEdit *Edit8 = nullptr;
    QCheckBox *CheckBox4 = nullptr;      // pitch tag on
    TRadioGroup *RadioGroup1 = nullptr;  // "Tipo": Normal, Monotono, Susurrar
    QLineEdit *Edit6 = nullptr;          // text-to-speech mode in use
    QLineEdit *Edit7 = nullptr;          // recognition mode in use
    QListWidget *ListBox1 = nullptr;     // the character's animations
    QPushButton *Button1 = nullptr;   // "&Mostrar"
    QPushButton *Button24 = nullptr;  // "&Galeria"
    QPushButton *Button27 = nullptr;  // "&Test"
    QPlainTextEdit *Memo3 = nullptr;  // sample text for the test
    QComboBox *ComboBox2 = nullptr;   // text-to-speech modes
    QPushButton *Button49 = nullptr;  // "Busca voces"
    QPlainTextEdit *Memo4 = nullptr;  // the chosen mode's description
    QComboBox *ComboBox3 = nullptr;   // recognition: none or the one mode
    QPushButton *Button26 = nullptr;  // "&Configurar Audio"

    // The record of the voice chosen last, and those of the entries the search
    // found (entry i of ComboBox2 carries record i; the presets carry none).
    TtsModeInfo modovoz;
    QList<TtsModeInfo> modosvoz;

    // ---- settings: [General] Personaje (the box only), [Voz] all its keys
    void cargar(const IniFile &ini);
    void guardar(IniFile &ini) const;

    // The characters found in the folder, by name up to the first dot; the
    // first one is chosen.
    void listarpersonajes(const QString &carpeta);
    // The character named in the box.
    QString elegido() const;

    // The voice settings in force, read from the boxes each time one of them
    // changes rather than on every sentence.
    const AjustesVoz &ajustesvoz() const { return voz; }

    void Button1Click();   // load and show the character
    void cargaanims();     // the loaded character's animations into the list
    void ListBox1Click();
    void Button24Click();  // gallery
    void Button27Click();  // voice test
    void Button49Click();  // search the installed voices
    void ComboBox2Change();
    void ComboBox3Change();
    void Button26Click();  // the service's audio settings

private:
    // The captions, placed beside their controls.
    struct Rotulos {
        QLabel *personaje = nullptr, *prueba = nullptr, *alhablar = nullptr, *palabras = nullptr;
        QLabel *tts = nullptr, *stt = nullptr, *escucha = nullptr, *aviso = nullptr;
    };
    // The character, its animations, the test text and the voice search.
    void crearpersonaje(Rotulos &r);
    // Speed, pitch and style; the engines in use and the recognition choice.
    void crearvoz(Rotulos &r);
    void colocar(const Rotulos &r);
    void conectar();
    void cargacomandos();
    void cambiovoz();
    void leervoz();
    Agent &agente();
    Anfitrion &anfitrion_;
    Voz &voz_;
    AjustesVoz voz;
};
