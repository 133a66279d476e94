/*
 * Checks the raw strings of a task request and turns them into a Tarea, throwing TareaNoValida
 * with a Spanish message at the first value that fails. fechapedida reads the date, first as one
 * of a few spoken day words counted from hoy and otherwise through leerfecha. tareavalida calls it
 * and also requires that the date survive a round trip through textofecha and leerfecha. It parses
 * the time and periodicity itself and always returns the task as not done.
 */
#include "desktop/core/tareanueva.h"

#include <QRegularExpression>

QDate fechapedida(const QString &texto, const QDate &hoy)
{
    // simplified collapses inner runs of blanks, so "pasado   mañana" still matches the two-word
    // entry below.
    const QString t = texto.trimmed().simplified();
    if (t.isEmpty())
        return hoy;
    // The days a person names by a word; typed without the tilde too (a
    // keyboard or a script may not have it).
    static const struct { const char *palabra; int dias; } palabras[] = {
        {"hoy", 0}, {"mañana", 1}, {"manana", 1}, {"pasado mañana", 2}, {"pasado manana", 2}, {"ayer", -1},
    };
    // The whole text is compared, ignoring case: "MAÑANA" matches, while "mañana." does not and
    // goes on to leerfecha.
    for (const auto &p : palabras)
        if (t.compare(QString::fromUtf8(p.palabra), Qt::CaseInsensitive) == 0)
            return hoy.addDays(p.dias);
    // hoy's year is passed so that leerfecha can place a two-digit year.
    const QDate d = leerfecha(t, hoy.year());
    if (!d.isValid())
        throw TareaNoValida(
            QStringLiteral("Fecha no válida: «%1» (se escribe dd/mm/aa, hoy, mañana, pasado mañana o ayer)").arg(texto));
    return d;
}

Tarea tareavalida(const TareaPedida &pedida, const QDate &hoy)
{
    Tarea t;
    if (pedida.tarea.trimmed().isEmpty())
        throw TareaNoValida(QStringLiteral("La tarea no tiene texto"));
    // textotareamal answers empty when the text is acceptable; anything else is itself the message
    // thrown.
    if (const QString mal = textotareamal(pedida.tarea); !mal.isEmpty())
        throw TareaNoValida(mal);
    t.texto = pedida.tarea;

    // An empty fecha gives hoy, so a request without a date lands on today.
    const QDate d = fechapedida(pedida.fecha, hoy);
    // The file keeps two-digit years: a date they would read back as another
    // one is refused rather than moved by a century.
    if (leerfecha(textofecha(d), hoy.year()) != d)
        throw TareaNoValida(QStringLiteral("La fecha «%1» cae fuera de los años que guarda la agenda")
                                .arg(pedida.fecha));
    t.fecha = d;

    const QString h = pedida.hora.trimmed();
    // A lone ":" counts as no time, the same as empty.
    if (!h.isEmpty() && h != QLatin1String(":")) {
        static const QRegularExpression forma(QStringLiteral("^(\\d{1,2}):(\\d{2})$"));
        const QRegularExpressionMatch m = forma.match(h);
        // A failed match sets both parts to -1, so the one range check below refuses both a bad
        // shape and a bad value: "7:05" gives 7 and 5 and passes, "24:00" gives 24 and is refused.
        const int hh = m.hasMatch() ? m.captured(1).toInt() : -1;
        const int mm = m.hasMatch() ? m.captured(2).toInt() : -1;
        if (hh < 0 || hh > 23 || mm < 0 || mm > 59)
            throw TareaNoValida(QStringLiteral("Hora no válida: «%1» (se escribe hh:mm)").arg(pedida.hora));
        t.hora = QTime(hh, mm);
    }

    t.avisar = pedida.avisar;
    t.terminada = false;

    // A letter, or the name of the editor's item (which starts with it).
    const QString p = pedida.periodicidad.trimmed();
    static const QStringList nombres = {QStringLiteral("Eventual/Pendiente"), QStringLiteral("Eventual"),
                                        QStringLiteral("Pendiente"), QStringLiteral("Diaria"),
                                        QStringLiteral("Semanal"), QStringLiteral("Mensual"),
                                        QStringLiteral("Anual")};
    auto letra = [](QChar c) {
        switch (c.toUpper().unicode()) {
        case 'D': return Periodicidad::Diaria;
        case 'S': return Periodicidad::Semanal;
        case 'M': return Periodicidad::Mensual;
        case 'A': return Periodicidad::Anual;
        default: return Periodicidad::Eventual;
        }
    };
    if (p.isEmpty()) {
        t.periodicidad = Periodicidad::Eventual;
    } else if (p.size() == 1 && QStringLiteral("EDSMA").contains(p.toUpper())) {
        t.periodicidad = letra(p.at(0));
    } else {
        bool nombre = false;
        for (const QString &n : nombres)
            if (n.compare(p, Qt::CaseInsensitive) == 0) {
                // "Pendiente" starts with P and is mapped to Eventual explicitly; every other name
                // maps through its first letter, so "Eventual/Pendiente" also gives Eventual.
                t.periodicidad = n.startsWith(QLatin1Char('P')) ? Periodicidad::Eventual : letra(n.at(0));
                nombre = true;
            }
        if (!nombre)
            throw TareaNoValida(QStringLiteral("Periodicidad no válida: «%1» (E eventual, D diaria, "
                                               "S semanal, M mensual, A anual)")
                                    .arg(pedida.periodicidad));
    }
    return t;
}
