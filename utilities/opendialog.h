// The one file-open dialog the window shares. Its filter is a list of caption
// and pattern pairs separated by "|"; it stays as the last command set it.
// Tests put a chooser in place of the real dialog.
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

class TOpenDialog : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    QString Filter = QStringLiteral("Ficheros de texto|*.txt|Todos los ficheros |*.*");
    QString FileName;
    // Stands in for the dialog: gets the filter in the dialog's own form and
    // answers the chosen path, or an empty text for a cancel.
    std::function<QString(const QString &filtro)> chooser;

    // Shows the dialog; true when a file was chosen (then in FileName).
    bool Execute(QWidget *parent);

    // "Caption|pattern|..." in the form the dialog shows: "Caption (pattern);;...".
    static QString filtroQt(const QString &filter);
};
