// The task report's handlers on the main window.
#include "app/ubrunavelo18.h"

#include "app/core/guardar.h"
#include "report/core/informe.h"
#include "report/ureport2.h"
#include "agenda/recordatorio.h"

#include <QCalendarWidget>
#include <QDir>
#include <QPushButton>
#include <QTableWidget>

#include <stdexcept>

void TForm1::crearinforme()
{
    if (Report)
        return;
    // Owned by the main window, but a window of its own.
    Report = new TReport(this);
    Report->reloj = [this] { return reloj(); };
    Report->hide();
    connect(Report, &TReport::fallo, this, [](const QString &m) { reportError(m); });

    Button43 = new QPushButton(QStringLiteral("&Imprimir"), TabRecordatorio);
    Button43->setObjectName(QStringLiteral("Button43"));
    Button43->setToolTip(QStringLiteral("Informe de las tareas de la lista, para imprimir"));
    // At the right of the editor's first row of buttons.
    Button43->setGeometry(448, 338, 112, 26);
    Button43->show();
    connect(Button43, &QPushButton::clicked, this, [this] { Button43Click(); });
}

QString TForm1::guardacalendario()
{
    QImage img = Pcalendar1->grab().toImage();
    if (img.size() != Pcalendar1->size())
        img = img.scaled(Pcalendar1->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const QString path = QDir(dirprograma).filePath(QStringLiteral("calend.bmp"));
    QString motivo;
    if (!guardarentero(path, bmp16(img), &motivo))
        throw std::runtime_error(QStringLiteral("No se puede escribir %1: %2").arg(path, motivo).toStdString());
    return path;
}

void TForm1::Button43Click()
{
    crearinforme();
    guardacalendario();
    // The tasks of the list shown, as the table holds them now; a line
    // without a task (an empty list, a search that found nothing) stays empty.
    Report->lineas = [this] {
        QVector<QStringList> lineas;
        for (int r = 0; r < Stringgrid2->rowCount(); ++r) {
            const IdTarea id = recordatorio->idlinea(r);
            const Taviso *t = tareas().textos(id);
            lineas.append(t ? QStringList{QString::number(tareas().fila(id) + 1), t->tarea, t->fecha, t->hora,
                                          t->avisar}
                            : QStringList(5, QString()));
        }
        return lineas;
    };
    Report->dirprograma = dirprograma;
    Report->show();
    Report->reporttareas();
}
