// The character host's handlers on the main window.
#include "app/ubrunavelo18.h"

#include <QLineEdit>
#include <QSlider>

// Loading, showing and speaking come with the character host's work.
void TForm1::Button1Click() {}
void TForm1::cargaanims() {}
void TForm1::Hablar(const QString &, const QString &) {}
void TForm1::cantar(const QString &) {}
void TForm1::pensar(const QString &) {}

void TForm1::anima(const QString &nombre)
{
    if (!personajecargado || !personaje)
        return;
    try {
        personaje->Play(nombre);
    } catch (...) {
        // an animation the character lacks is not worth a word
    }
}

void TForm1::TrackBar3Change() { Edit5->setText(QString::number(TrackBar3->value())); }
void TForm1::TrackBar4Change() { Edit8->setText(QString::number(TrackBar4->value())); }
