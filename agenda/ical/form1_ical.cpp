// "Exportar calendario…": the task table as an .ics file for any calendar program.
#include "app/ubrunavelo18.h"

#include "app/core/guardar.h"
#include "agenda/ical/icalendario.h"
#include "app/controls.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>

#include <stdexcept>

// Builds the export button on TabRecordatorio and sets pedirficheroics to the save dialog;
// BtnExportarClick asks for its path only through that function.
void TForm1::buildExportar()
{
    BtnExportar = crear<QPushButton>(TabRecordatorio, "BtnExportar", QStringLiteral("Exportar calendario…"),
                                     {8, 402, 190, 26},
                                     QStringLiteral("Guarda las tareas como calendario (.ics) para otros programas"));
    connect(BtnExportar, &QPushButton::clicked, this, [this] { BtnExportarClick(); });
    pedirficheroics = [this] {
        return QFileDialog::getSaveFileName(this, QStringLiteral("Exportar calendario"),
                                            QDir::homePath() + QStringLiteral("/brunavelo.ics"),
                                            QStringLiteral("Calendario (*.ics)"));
    };
}

void TForm1::BtnExportarClick()
{
    // With no picker set, or a cancelled dialog, the path is empty and nothing is written.
    QString ruta = pedirficheroics ? pedirficheroics() : QString();
    if (ruta.isEmpty())
        return;
    // Only a path with no suffix gets ".ics": "agenda" becomes "agenda.ics", while "agenda.txt"
    // stays as typed.
    if (QFileInfo(ruta).suffix().isEmpty())
        ruta += QStringLiteral(".ics");

    // A task the editor began is not in the table until "&OK".
    const QVector<Taviso> &filas = tareas().filas();
    // Starts one past the table's first row, so row 0 is never exported; hoy().year() is the year
    // leerfecha reads each row's date against.
    const Calendario c = calendarioics(filas.constData() + 1, filas.constData() + filas.size(), hoy().year(), reloj());

    QString motivo;
    // A failed write throws with guardarentero's reason, so no message box is shown.
    if (!guardarentero(ruta, c.texto, &motivo))
        throw std::runtime_error(QStringLiteral("No se puede escribir %1: %2").arg(ruta, motivo).toStdString());

    QString texto = c.eventos == 1 ? QStringLiteral("He exportado 1 tarea a %1.").arg(ruta)
                                   : QStringLiteral("He exportado %1 tareas a %2.").arg(c.eventos).arg(ruta);
    // Rows whose date cannot be read are counted in sinfecha rather than exported.
    if (c.sinfecha == 1)
        texto += QStringLiteral("\n1 tarea sin fecha no se ha exportado.");
    else if (c.sinfecha > 1)
        texto += QStringLiteral("\n%1 tareas sin fecha no se han exportado.").arg(c.sinfecha);
    // Told without waiting for a click.
    auto *box = new QMessageBox(QMessageBox::Information, QStringLiteral("Exportar calendario"), texto,
                                QMessageBox::Ok, this);
    box->setObjectName(QStringLiteral("MensajeExportar"));
    // open() returns at once, so the box frees itself when closed.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}
