/*
 * Turns a "caption|pattern|..." filter into the dialog's ";;" form and runs the file dialog, or
 * the test chooser when one is set. FileName changes only when a path comes back; a cancel leaves
 * it as it was.
 */
#include "utilities/opendialog.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>

QString TOpenDialog::filtroQt(const QString &filter)
{
    const QStringList partes = filter.split(QLatin1Char('|'));
    QStringList salida;
    // Items are read two at a time, so an odd last caption with no pattern is dropped: "A|*.a|B"
    // gives "A (*.a)".
    for (qsizetype i = 0; i + 1 < partes.size(); i += 2) {
        const QString titulo = partes[i].trimmed();
        const QString patron = partes[i + 1].trimmed();
        const QString entre = QLatin1Char('(') + patron + QLatin1Char(')');
        // The dialog takes the patterns from the last parentheses.
        salida << (titulo.endsWith(entre) ? titulo : titulo + QLatin1Char(' ') + entre);
    }
    return salida.join(QStringLiteral(";;"));
}

bool TOpenDialog::Execute(QWidget *parent)
{
    const QString filtro = filtroQt(Filter);
    QString elegido;
    if (chooser) {
        elegido = chooser(filtro);
    } else {
        // The dialog opens in the folder of the last chosen file, or in its default folder when
        // there is none.
        const QString dir = FileName.isEmpty() ? QString() : QFileInfo(FileName).absolutePath();
        elegido = QFileDialog::getOpenFileName(parent, QStringLiteral("Abrir"), dir, filtro);
    }
    if (elegido.isEmpty())
        return false;
    FileName = elegido;
    return true;
}
