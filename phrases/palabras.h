// The time and the date in words, spoken: what "¿Que hora es?", "¿Que día es?",
// the greeting at start-up and the spoken commands ask for. The date format
// is the "Personalizar" page's, handed in by the program.
#pragma once

#include <QDate>
#include <QObject>
#include <QString>

#include <functional>

class Acciones;
class Anfitrion;

class Palabras : public QObject {
    Q_OBJECT
public:
    // formatofecha: the "Formato de Fecha" item in force.
    Palabras(Anfitrion &anfitrion, std::function<int()> formatofecha, QObject *parent = nullptr);

    void Button2Click();  // says the time
    void Button3Click();  // says the date
    void saludar();       // good morning, afternoon or night
    // "hora" and "fecha": the time and the date said aloud.
    void registraracciones(Acciones &a);
    // The date in words with the "Formato de Fecha" chosen.
    QString fechaletras(const QDate &d) const;
    // The time in words, as the chimes and "¿Que hora es?" say it.
    QString horaletras(int h, int m) const;

private:
    Anfitrion &anfitrion_;
    std::function<int()> formatofecha_;
};
