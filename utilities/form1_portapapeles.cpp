// The clipboard watcher: each change of the clipboard's content is read aloud
// or translated, as the user chose in "Portapapeles ¿que hacer?".
#include "app/ubrunavelo18.h"

#include "app/controls.h"
#include "utilities/core/portapapeles.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>

void TForm1::unirsevisor()
{
    if (vigiaportapapeles)
        return;
    vigiaportapapeles = connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
                    [this] { portapapelescambiado(); });
}

void TForm1::dejarvisor()
{
    disconnect(vigiaportapapeles);
    vigiaportapapeles = {};
}

void TForm1::portapapelescambiado()
{
    if (!personajecargado)
        return;
    const QMimeData *datos = QApplication::clipboard()->mimeData();
    if (!datos || !datos->hasText())
        return;
    if (esdireccionhttp(QApplication::clipboard()->text()))
        return;
    // The setting of this moment; the text as the clipboard holds it now.
    if (RadioGroup4->itemIndex() == 1)
        Hablar(QApplication::clipboard()->text(), QString());
    if (RadioGroup4->itemIndex() == 2) {
        MemoOri->clear();
        MemoOri->setPlainText(QApplication::clipboard()->text());
        Botontrad->click();
    }
}
