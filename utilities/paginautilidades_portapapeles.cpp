// The clipboard watcher: each change of the clipboard's content is read aloud
// or translated, as the user chose in "Portapapeles ¿que hacer?".
#include "utilities/paginautilidades.h"

#include "kit/anfitrion.h"
#include "utilities/core/portapapeles.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>

void PaginaUtilidades::unirsevisor()
{
    if (vigiaportapapeles_)
        return;
    vigiaportapapeles_ = connect(QApplication::clipboard(), &QClipboard::dataChanged, this,
                                 [this] { portapapelescambiado(); });
}

void PaginaUtilidades::dejarvisor()
{
    disconnect(vigiaportapapeles_);
    vigiaportapapeles_ = {};
}

void PaginaUtilidades::portapapelescambiado()
{
    if (!conpersonaje || !conpersonaje())
        return;
    const QMimeData *datos = QApplication::clipboard()->mimeData();
    if (!datos || !datos->hasText())
        return;
    if (esdireccionhttp(QApplication::clipboard()->text()))
        return;
    // The setting of this moment; the text as the clipboard holds it now.
    const int modo = modoportapapeles ? modoportapapeles() : 0;
    if (modo == 1)
        anfitrion_.hablar(QApplication::clipboard()->text());
    if (modo == 2 && traducir)
        traducir(QApplication::clipboard()->text());
}
