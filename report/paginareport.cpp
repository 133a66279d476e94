#include "report/paginareport.h"

#include "agenda/core/celdas.h"
#include "kit/anfitrion.h"
#include "base/guardar.h"
#include "report/core/informe.h"
#include "report/ureport2.h"

#include <QBoxLayout>
#include <QDir>
#include <QImage>
#include <QPushButton>

#include <stdexcept>

PaginaReport::PaginaReport(Anfitrion &programa, QWidget *ventana)
    : QObject(ventana), programa_(programa), ventana_(ventana)
{
    setObjectName(QStringLiteral("PaginaReport"));
}

PaginaReport::~PaginaReport()
{
    // A report window of no window is this object's.
    if (Report && !Report->parent())
        delete Report;
}

void PaginaReport::crearinforme(QWidget *paginalista)
{
    if (!Report) {
        // A window of its own, kept with the page for the program's life.
        Report = new TReport(ventana_);
        Report->reloj = [this] { return programa_.reloj(); };
        Report->hide();
        connect(Report, &TReport::fallo, this, [this](const QString &m) { programa_.avisar(m); });
    }
    if (paginalista && !Button43) {
        Button43 = new QPushButton(QStringLiteral("&Imprimir"), paginalista);
        Button43->setObjectName(QStringLiteral("Button43"));
        Button43->setToolTip(QStringLiteral("Informe de las tareas de la lista, para imprimir"));
        // At the right of the editor's first row of buttons, where the page
        // keeps a place for it.
        if (auto *fila = paginalista->findChild<QBoxLayout *>(QStringLiteral("FilaImprimir")))
            fila->addWidget(Button43);
        else
            Button43->setGeometry(448, 338, 112, 26);
        Button43->show();
        connect(Button43, &QPushButton::clicked, this, [this] { Button43Click(); });
    }
}

QString PaginaReport::guardacalendario()
{
    const QImage img = calendariovisto ? calendariovisto() : QImage();
    const QString path = QDir::cleanPath(programa_.dirprograma() + QStringLiteral("calend.bmp"));
    QString motivo;
    if (!guardarentero(path, bmp16(img), &motivo))
        throw std::runtime_error(QStringLiteral("No se puede escribir %1: %2").arg(path, motivo).toStdString());
    return path;
}

void PaginaReport::Button43Click()
{
    crearinforme();
    guardacalendario();
    // The tasks of the list shown, as the table holds them now; a line
    // without a task (an empty list, a search that found nothing) stays empty.
    Report->lineas = [this] {
        QVector<QStringList> lineas;
        TablaTareas &tabla = programa_.tareas();
        const QVector<IdTarea> ids = tareaslistadas ? tareaslistadas() : QVector<IdTarea>();
        const QVector<QDate> dias = diaslistados ? diaslistados() : QVector<QDate>();
        for (qsizetype i = 0; i < ids.size(); ++i) {
            const QStringList c = celdas(tabla, ids.at(i), dias.value(i));
            lineas.append(c.isEmpty() ? QStringList(5, QString()) : c.mid(0, 5));
        }
        return lineas;
    };
    Report->dirprograma = programa_.dirprograma();
    Report->show();
    Report->reporttareas();
}
