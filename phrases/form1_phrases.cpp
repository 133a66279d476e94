// The phrase handlers on the main window.
#include "app/ubrunavelo18.h"

#include "app/paginapersonalizar.h"
#include "app/controls.h"
#include "phrases/core/frases.h"

QString TForm1::fechaletras(const QDate &d) const
{
    // The format is read from the Personalizar page on every call, so a new choice applies at
    // once.
    return frases::fechaletras(d, personalizar->formatofecha());
}

void TForm1::Button2Click()
{
    Hablar(frases::frasetiempo(reloj().time()), QString());
}

void TForm1::Button3Click()
{
    Hablar(QStringLiteral("Hoy es ") + fechaletras(reloj().date()), QString());
}

void TForm1::saludar()
{
    const QString texto = frases::saludo(reloj().time());
    // An empty greeting, in the last second of the day, makes it say nothing.
    if (!texto.isEmpty())
        Hablar(texto, QString());
}
