#include "agenda/marks/marcasvista.h"

#include "agenda/marks/calendarmarks.h"
#include "agenda/marks/yearplanner.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QVBoxLayout>

namespace {
const QColor kMarcado(0, 255, 0);  // lime green
const QString kSalto = QStringLiteral("\n\r");
const TipoMarca kTipos[4] = {TipoMarca::Eventuales, TipoMarca::Mensuales, TipoMarca::Anuales,
                             TipoMarca::Semanales};
} // namespace

void pintarmarcas(TYearPlanner &planner, const QVector<Marca> &marcas)
{
    planner.clearCells();
    for (const Marca &m : marcas) {
        TYearPlanner::Cell cell = planner.cell(m.mes, m.dia);
        cell.hint += m.tarea + kSalto;
        cell.color = kMarcado;
        cell.ownColor = true;
        planner.setCell(m.mes, m.dia, cell);
    }
}

void pintarmarcas(CalendarEvents &eventos, const QVector<Marca> &marcas)
{
    eventos.clear();
    for (const Marca &m : marcas) {
        // A day the calendars' year lacks (31 April, 29 February of a common
        // year) has no place on them.
        if (!m.encalendario.isValid())
            continue;
        const int p = eventos.indexOf(m.encalendario);
        if (p < 0)
            eventos.add(m.encalendario, m.tarea);
        else
            eventos.setHint(p, eventos.hint(p) + kSalto + m.tarea);
    }
    eventos.repaint();
}

// The "Mostrar" row across the top of a page; its boxes show or hide a kind
// of task on every view, and follow what the other page's boxes did.
QGroupBox *cajamostrar(QWidget *pagina, MarcasAgenda &marcas, const char *name,
                      const std::array<QCheckBox **, 4> &boxes, const std::array<const char *, 4> &names)
{
    auto *g = new QGroupBox(QStringLiteral("Mostrar"), pagina);
    g->setObjectName(QLatin1String(name));
    auto *lay = new QHBoxLayout(g);
    lay->setContentsMargins(10, 2, 10, 4);
    const char *captions[4] = {"Eventuales", "Mensuales", "Anuales", "Semanales"};
    for (int i = 0; i < 4; ++i) {
        auto *c = new QCheckBox(QString::fromLatin1(captions[i]), g);
        c->setObjectName(QLatin1String(names[i]));
        c->setChecked(marcas.muestra(kTipos[i]));
        lay->addWidget(c);
        *boxes[i] = c;
        const TipoMarca tipo = kTipos[i];
        QObject::connect(c, &QCheckBox::clicked, pagina, [&marcas, c, tipo] { marcas.mostrar(tipo, c->isChecked()); });
        QObject::connect(&marcas, &MarcasAgenda::tipos, c, [&marcas, c, tipo] { c->setChecked(marcas.muestra(tipo)); });
    }
    return g;
}

// The boxes above, the view below taking the rest: the page follows the
// width of the tab area when the pages are widened over the calendar column.
void colocarvista(QWidget *pagina, QGroupBox *caja, QWidget *vista)
{
    auto *lay = new QVBoxLayout(pagina);
    lay->setContentsMargins(4, 2, 4, 4);
    lay->setSpacing(4);
    caja->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    lay->addWidget(caja);
    lay->addWidget(vista, 1);
}

