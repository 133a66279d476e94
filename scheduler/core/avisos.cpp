#include "scheduler/core/avisos.h"

#include <algorithm>

namespace avisos {

int leerentero(const QString &s)
{
    int i = 0;
    while (i < s.size() && s[i] == QLatin1Char(' '))
        ++i;
    int v = 0;
    // Two characters at most in practice; stop before overflowing anyway.
    while (i < s.size() && s[i] >= QLatin1Char('0') && s[i] <= QLatin1Char('9') && v < 100000000) {
        v = v * 10 + (s[i].unicode() - '0');
        ++i;
    }
    return v;
}

bool tocacampana(int m, int s, int item)
{
    return (m == 0 && s < 5 && item >= 1) || (m == 15 && item >= 3) || (m == 30 && item >= 2)
           || (m == 45 && item >= 3);
}

int horaaviso(const QString &hora) { return leerentero(hora.mid(0, 2)); }
int minutoaviso(const QString &hora) { return leerentero(hora.mid(3, 2)); }

bool armadaa(const Tarea &t, int h, int m)
{
    const QTime hora = t.hora.isValid() ? t.hora : QTime(0, 0);
    return !t.terminada && t.avisar && hora.hour() == h && hora.minute() == m;
}

int aleatorio(quint32 &estado, int rango)
{
    estado = estado * 134775813u + 1u;
    return int((quint64(estado) * quint64(quint32(rango))) >> 32);
}

QPoint dentrodepantalla(const QRect &ventana, const QRect &pantalla)
{
    int x = ventana.x(), y = ventana.y();
    if (x + ventana.width() > pantalla.x() + pantalla.width())
        x = pantalla.x() + pantalla.width() - ventana.width();
    if (y + ventana.height() > pantalla.y() + pantalla.height())
        y = pantalla.y() + pantalla.height() - ventana.height();
    x = std::max(x, pantalla.x());
    y = std::max(y, pantalla.y());
    return {x, y};
}

Aplazamiento aplazar(const QDateTime &ahora, int minutos)
{
    // Whole minutes added exactly: a fraction of a day could round to the minute before.
    const QDateTime luego = ahora.addSecs(qint64(minutos) * 60);
    return {ahora.date(), QTime(luego.time().hour(), luego.time().minute())};
}

QString textoanuncio(const QString &palabras, bool hoy, int n, const QStringList &lineas)
{
    if (n <= 0)
        return hoy ? QStringLiteral("No hay tareas para Hoy")
                   : QStringLiteral("No hay tareas para el ") + palabras;
    const QString cabecera =
        hoy ? QStringLiteral("Tareas para Hoy") : QStringLiteral("Tareas para el ") + palabras;
    if (n == 1)
        return cabecera + QStringLiteral(", hay una tarea.") + lineas.value(0);
    QString texto = cabecera + QStringLiteral(", hay ") + QString::number(n)
                    + QStringLiteral(" tareas.") + kSaltoanuncio;
    for (int i = 1; i <= n; ++i)
        texto += QLatin1Char(',') + QString::number(i) + QStringLiteral("ª, ") + lineas.value(i - 1)
                 + QLatin1Char('.') + kSaltoanuncio;
    return texto;
}

} // namespace avisos
