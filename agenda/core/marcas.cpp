#include "agenda/core/marcas.h"

#include <QTimer>

namespace {
// A task date as marking reads it; the 4-digit year covers the "01/01/2000"
// given to undated tasks.
QDate fechamarca(const QString &texto, int anoactual)
{
    QDate d = leerfecha(texto, anoactual);
    if (!d.isValid())
        d = QDate::fromString(texto.trimmed(), QStringLiteral("dd/MM/yyyy"));
    return d;
}
} // namespace

MarcasAgenda::MarcasAgenda(TablaTareas &tareas, std::function<QDate()> hoy, QObject *parent)
    : QObject(parent), tareas_(tareas), hoy_(std::move(hoy)), ano_(hoy_().year())
{
    // Many changes in a row (a load, a sync) mark once, after them.
    connect(&tareas_, &TablaTareas::cambiada, this, [this] {
        if (pendiente_)
            return;
        pendiente_ = true;
        QTimer::singleShot(0, this, [this] {
            if (pendiente_)
                marcar();
        });
    });
}

void MarcasAgenda::mostrar(TipoMarca tipo, bool si)
{
    muestra_[int(tipo)] = si;
    emit tipos();
    marcar();
}

void MarcasAgenda::marcadia(const QString &tarea, int mes, int dia, int anocal)
{
    marcas_.append(Marca{mes, dia, tarea, QDate(anocal, mes, dia)});
}

void MarcasAgenda::marcar()
{
    marcas_.clear();
    const int Y = ano_;
    const int anoactual = hoy_().year();
    const int anocal = anocalendarios ? anocalendarios() : Y;

    for (IdTarea id : tareas_.ids()) {
        const Taviso *texto = tareas_.textos(id);
        if (!texto || texto->terminada == QLatin1String("X"))
            continue;
        if (texto->fecha.isEmpty()) {
            Taviso fechada = *texto;
            fechada.fecha = QStringLiteral("01/01/2000");
            tareas_.cambiar(id, fechada);
        }
        const Taviso t = *tareas_.textos(id);
        const QDate d = fechamarca(t.fecha, anoactual);
        // A date that cannot be read marks nothing; the lists report it.
        if (!d.isValid())
            continue;
        const int ty = d.year(), tm = d.month(), td = d.day();
        const QChar k = t.periodicidad.isEmpty() ? QLatin1Char('E') : t.periodicidad.at(0);

        if (k == QLatin1Char('A')) {
            if (muestra(TipoMarca::Anuales))
                marcadia(t.tarea, tm, td, anocal);
        } else if (k == QLatin1Char('M')) {
            if (muestra(TipoMarca::Mensuales) && ty <= Y)
                for (int m = ty < Y ? 1 : tm; m <= 12; ++m)
                    marcadia(t.tarea, m, td, anocal);
        } else if (k == QLatin1Char('S')) {
            if (muestra(TipoMarca::Semanales) && ty <= Y) {
                QDate s = d;
                if (ty < Y) {
                    s = QDate(Y, 1, 1);
                    while (s.dayOfWeek() != d.dayOfWeek())
                        s = s.addDays(1);
                }
                for (; s.year() == Y; s = s.addDays(7))
                    marcadia(t.tarea, s.month(), s.day(), anocal);
            }
        } else if (muestra(TipoMarca::Eventuales) && ty == Y) {
            marcadia(t.tarea, tm, td, anocal);
        }
    }
    // The dates given above changed the table: those marks are these.
    pendiente_ = false;
    emit marcadas();
}
