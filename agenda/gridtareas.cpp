#include "agenda/gridtareas.h"

#include "agenda/core/celdas.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/estadosync.h"
#include "kit/anfitrion.h"

#include <QHeaderView>
#include <QThread>

#include <memory>

namespace {

void celda(QTableWidget *grid, int fila, int col, const QString &texto)
{
    if (QTableWidgetItem *it = grid->item(fila, col))
        it->setText(texto);
    else
        grid->setItem(fila, col, new QTableWidgetItem(texto));
}

} // namespace

GridTareas::GridTareas(Anfitrion &programa, QWidget *parent)
    : QTableWidget(1, kColumnasGrid, parent), programa_(programa)
{
    // Its first column follows the page width (see the window's resize).
    setObjectName(QStringLiteral("Stringgrid2"));
    setAccessibleName(QStringLiteral("Tareas"));
    verticalHeader()->setVisible(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    const int widths[] = {32, 340, 54, 45, 42};
    for (int c = 0; c < 5; ++c)
        setColumnWidth(c, widths[c]);
    setColumnHidden(5, true);
    setColumnHidden(6, true);

    // Header line, row numbers in column 0, whole-line selection.
    setShowGrid(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsClickable(true);
    QHeaderView *lineas = verticalHeader();
    lineas->setVisible(true);
    lineas->setSectionsMovable(true);
    lineas->setSectionResizeMode(QHeaderView::Interactive);
    lineas->setDefaultSectionSize(20);
    lineas->setMinimumSectionSize(8);
    lineas->setFixedWidth(6);
    // The line handles are for dragging and resizing; their numbers would repeat column 0.
    lineas->setStyleSheet(QStringLiteral("QHeaderView { color: transparent; }"));
    // Widths as laid out, but a date and a time are never cut on a wider face.
    const QFontMetrics fm(font());
    setColumnWidth(2, std::max(54, fm.horizontalAdvance(QStringLiteral("00/00/00")) + 14));
    setColumnWidth(3, std::max(45, fm.horizontalAdvance(QStringLiteral("00:00")) + 14));
    // Done and recurring state in words, after the file's columns.
    setHorizontalHeaderItem(kColumnaHecha, new QTableWidgetItem(QStringLiteral("Hecha")));
    setHorizontalHeaderItem(kColumnaRepite, new QTableWidgetItem(QStringLiteral("Repite")));
    setColumnWidth(kColumnaHecha, fm.horizontalAdvance(QStringLiteral("✓ 00/00/00")) + 14);
    setColumnWidth(kColumnaRepite, fm.horizontalAdvance(QStringLiteral("Cada semana")) + 14);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    connect(this, &QTableWidget::currentCellChanged, this, [this](int fila, int col) {
        if (fila >= 0 && !dibujando_)
            emit elegida(col, fila + 1);
    });
    connect(this, &QTableWidget::cellClicked, this, [this](int fila, int col) {
        if (!dibujando_)
            emit elegida(col, fila + 1);
    });
    // Clicking a header does nothing.
}

void GridTareas::marcarrechazo(int fila)
{
    QTableWidgetItem *it = item(fila, 1);
    const Taviso *t = programa_.tareas().textos(idlinea(fila));
    if (!it || !t)
        return;
    const auto r = rechazos_.constFind(t->tarea);
    it->setToolTip(r == rechazos_.cend() ? QString()
                                         : QStringLiteral("No aceptada por el servidor de calendario: «%1»").arg(*r));
}

void GridTareas::leerrechazos()
{
    const QString path = ficheroestadosync(programa_.dirprograma());
    auto leidos = std::make_shared<QHash<QString, QString>>();
    // Its object outlives the grid if need be: a thread still running is never destroyed.
    QThread *hilo = QThread::create([path, leidos] { *leidos = rechazosdesync(path); });
    hilo->setObjectName(QStringLiteral("rechazos"));
    connect(hilo, &QThread::finished, hilo, &QObject::deleteLater);
    connect(hilo, &QThread::finished, this, [this, leidos, turno = ++leyendorechazos_] {
        if (turno != leyendorechazos_)
            return;
        rechazos_ = std::move(*leidos);
        for (int f = 0; f < rowCount(); ++f)
            marcarrechazo(f);
        emit rechazosleidos();
    });
    hilo->start();
}

void GridTareas::ponerlinea(IdTarea id, int n, const QDate &dia, const QDate &diahecha)
{
    QStringList textos = celdas(programa_.tareas(), id, dia);
    if (textos.isEmpty())
        return;
    // A line of a day's occurrence: whether that occurrence was done.
    if (diahecha.isValid())
        textos[kColumnaHecha] = celdahecha(programa_.tareas(), id, diahecha);
    // The state columns are mostly empty: an empty one gets no item (a
    // large list draws faster).
    for (int c = 0; c < kColumnasGrid; ++c)
        if (c < kColumnaHecha || !textos[c].isEmpty() || item(n - 1, c))
            celda(this, n - 1, c, textos[c]);
    // The recurrence whole, where the column is too narrow for it; and what
    // an event shown approximately holds that the agenda does not show.
    if (QTableWidgetItem *it = item(n - 1, kColumnaRepite)) {
        QString ayuda = textos[kColumnaRepite];
        if (const Taviso *t = programa_.tareas().textos(id); t && t->detalles.aproximada)
            ayuda += QStringLiteral("\n≈ Se muestra aproximada: el evento de origen tiene lo que la agenda no "
                                    "muestra (zona horaria, varios avisos…); se guarda entero.");
        it->setToolTip(ayuda);
    }
    // The line carries its task's id: selecting it loads that task; and the
    // day it is listed on.
    item(n - 1, 0)->setData(Qt::UserRole, id);
    item(n - 1, 0)->setData(Qt::UserRole + 1, dia);
    item(n - 1, 0)->setData(Qt::UserRole + 2, diahecha);
    marcarrechazo(n - 1);
}

QVector<QDate> GridTareas::diaslistados() const
{
    QVector<QDate> dias;
    for (int r = 0; r < rowCount(); ++r) {
        const QTableWidgetItem *it = item(r, 0);
        dias.append(it ? it->data(Qt::UserRole + 1).toDate() : QDate());
    }
    return dias;
}

QDate GridTareas::ocurrencia(int fila) const
{
    const QTableWidgetItem *it = item(fila, 0);
    return it ? it->data(Qt::UserRole + 2).toDate() : QDate();
}

IdTarea GridTareas::idlinea(int fila) const
{
    const QTableWidgetItem *it = item(fila, 0);
    return it ? it->data(Qt::UserRole).value<IdTarea>() : 0;
}

QVector<IdTarea> GridTareas::listadas() const
{
    QVector<IdTarea> ids;
    for (int r = 0; r < rowCount(); ++r)
        ids.append(idlinea(r));
    return ids;
}

void GridTareas::dibujar(const QVector<QPair<IdTarea, QDate>> &lineas, bool diaenfecha)
{
    const bool dibujando = dibujando_;
    dibujando_ = true;
    setUpdatesEnabled(false);
    clearContents();
    setRowCount(std::max<qsizetype>(1, lineas.size()));
    for (int n = 1; n <= lineas.size(); ++n)
        ponerlinea(lineas[n - 1].first, n, diaenfecha ? lineas[n - 1].second : QDate(), lineas[n - 1].second);
    for (int r = 0; r < rowCount(); ++r)
        setRowHeight(r, 20);
    ajustarcolumnas();
    setCurrentCell(-1, -1);
    setUpdatesEnabled(true);
    dibujando_ = dibujando;
}

void GridTareas::ponerhalladas(const QVector<IdTarea> &halladas)
{
    dibujando_ = true;
    for (int r = 0; r < rowCount(); ++r)
        for (int c = 0; c < columnCount(); ++c)
            if (QTableWidgetItem *it = item(r, c)) {
                it->setText(QString());
                it->setToolTip(QString());
                it->setData(Qt::UserRole, QVariant());
            }
    for (int n = 1; n <= halladas.size(); ++n) {
        setRowCount(n);
        ponerlinea(halladas[n - 1], n);
    }
    setCurrentCell(-1, -1);
    dibujando_ = false;
}

void GridTareas::ajustarcolumnas()
{
    // The state columns' words whole, at whatever size the font is (the
    // recurrence up to a limit: the rest is in its tool tip).
    const QFontMetrics fm(font());
    for (const int c : {kColumnaHecha, kColumnaRepite}) {
        const QTableWidgetItem *cabecera = horizontalHeaderItem(c);
        // At least a done day and a plain recurrence, whatever the list shows now.
        int ancho = std::max(cabecera ? fm.horizontalAdvance(cabecera->text()) : 0,
                             fm.horizontalAdvance(c == kColumnaHecha ? QStringLiteral("✓ 00/00/00")
                                                                     : QStringLiteral("Cada semana")));
        for (int r = 0; r < rowCount(); ++r)
            if (const QTableWidgetItem *it = item(r, c); it && !it->text().isEmpty())
                ancho = std::max(ancho, fm.horizontalAdvance(it->text()));
        ancho = std::min(ancho, fm.averageCharWidth() * 48);
        setColumnWidth(c, ancho + 2 * fm.averageCharWidth() + 8);
    }
}
