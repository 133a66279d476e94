/*
 * Turns clock and calendar values into Spanish phrases. The day and month names come from fixed
 * tables indexed by number minus one, and any number out of range gives an empty name. fechaletras
 * joins these names by format, frasehora turns a 24-hour time into a 12-hour chime, and saludo
 * picks a greeting by time band.
 */
#include "phrases/core/frases.h"

namespace frases {

QString nombredia(int dayOfWeek)
{
    static const char *const dias[] = {"lunes", "martes", "miércoles", "jueves",
                                       "viernes", "sábado", "domingo"};
    if (dayOfWeek < 1 || dayOfWeek > 7)
        return QString();
    return QString::fromUtf8(dias[dayOfWeek - 1]);
}

QString nombremes(int month)
{
    static const char *const meses[] = {"enero", "febrero", "marzo", "abril", "mayo", "junio",
                                        "julio", "agosto", "septiembre", "octubre",
                                        "noviembre", "diciembre"};
    if (month < 1 || month > 12)
        return QString();
    return QString::fromUtf8(meses[month - 1]);
}

// An invalid date gives day of week 0 and month 0, so both names come out empty.
QString fechaletras(const QDate &d, int formato)
{
    const QString dia = nombredia(d.dayOfWeek());
    const QString num = QString::number(d.day());
    const QString mes = nombremes(d.month());
    // Four digits even for years below 1000.
    const QString anio = QStringLiteral("%1").arg(d.year(), 4, 10, QLatin1Char('0'));
    switch (formato) {
    case 1:
        // Example: 12 January 2001 gives "12 de enero del 2001".
        return num + QStringLiteral(" de ") + mes + QStringLiteral(" del ") + anio;
    case 2:
        return dia + ' ' + num + QStringLiteral(" de ") + mes;
    case 3:
        return dia + ' ' + num;
    default:
        // The spoken form has a full stop where the caption shows a comma.
        return dia + ' ' + num + QStringLiteral(". de ") + mes + QStringLiteral(" del ") + anio;
    }
}

QString frasehora(int h, int m)
{
    // Example: 14:45 gives h12 2, which the quarter-to case raises to 3: "Son las 3 menos cuarto".
    // 12:45 reaches 13 and is brought back to 1 below.
    int h12 = h > 12 ? h - 12 : h;
    QString fin;
    switch (m) {
    case 0: fin = QStringLiteral(" en punto"); break;
    case 15: fin = QStringLiteral(" y cuarto"); break;
    case 30: fin = QStringLiteral(" y media"); break;
    case 45:
        fin = QStringLiteral(" menos cuarto");
        ++h12;
        break;
    // Any other minute adds no ending: 14:10 says "Son las 2".
    default: break;
    }
    if (h12 > 12)
        h12 -= 12;
    // "la una " keeps its own space: the one-o'clock phrases have two before the ending.
    if (h12 == 1)
        return QStringLiteral("Son la una ") + fin;
    return QStringLiteral("Son las ") + QString::number(h12) + fin;
}

QString saludo(const QTime &t)
{
    // The bands are: before 5:30 dawn, before noon morning, before 18:30 afternoon, before
    // 23:59:59 night.
    if (t < QTime(5, 30))
        return QStringLiteral("Bonita madrugada");
    if (t < QTime(12, 0))
        return QStringLiteral("Buenos días");
    if (t < QTime(18, 30))
        return QStringLiteral("Buenas Tardes");
    if (t < QTime(23, 59, 59))
        return QStringLiteral("Buenas Noches");
    return QString();
}

QString frasetiempo(const QTime &t)
{
    return QStringLiteral("Son las ") + t.toString(QStringLiteral("HH:mm:ss"))
           + QStringLiteral(" segundos");
}

} // namespace frases
