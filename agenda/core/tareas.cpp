#include "agenda/core/tareas.h"

#include "base/guardar.h"
#include "base/inifile.h"
#include "base/textos.h"

#include <QFile>
#include <QHash>
#include <QPair>

#include <algorithm>
#include <limits>
#include <stdexcept>

const QString kSeparador = QStringLiteral("------------------------");

namespace {

// Digits only, 1..maxlen of them, after trimming blanks.
bool numero(const QString &parte, int maxlen, int &valor, int &digitos)
{
    const QString s = parte.trimmed();
    if (s.isEmpty() || s.size() > maxlen)
        return false;
    valor = 0;
    for (QChar c : s) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
        valor = valor * 10 + (c.unicode() - '0');
    }
    digitos = int(s.size());
    return true;
}

} // namespace

QDate leerfecha(const QString &texto, int anoactual)
{
    const QStringList partes = texto.split(QLatin1Char('/'));
    if (partes.size() != 3)
        return {};
    int dia, mes, ano, nd, nm, na;
    if (!numero(partes[0], 2, dia, nd) || !numero(partes[1], 2, mes, nm)
        || !numero(partes[2], 4, ano, na))
        return {};
    if (na == 3)
        return {};
    if (na <= 2) {
        ano += anoactual / 100 * 100;
        if (ano < anoactual - 50)
            ano += 100;
        else if (ano > anoactual + 49)
            ano -= 100;
    }
    return QDate(ano, mes, dia);  // invalid when the day or month is out of range
}

QString textofecha(const QDate &d)
{
    return d.toString(QStringLiteral("dd/MM/yy"));
}

int leerhora(const QString &hora)
{
    const qsizetype dos = hora.indexOf(QLatin1Char(':'));
    if (dos < 0)
        return 0;
    const QString h = hora.left(dos).trimmed(), m = hora.mid(dos + 1).trimmed();
    int vh = 0, vm = 0, n;
    if (!h.isEmpty() && !numero(h, 2, vh, n))
        return 0;
    if (!m.isEmpty() && !numero(m, 2, vm, n))
        return 0;
    if (vh > 23 || vm > 59)
        return 0;
    return vh * 60 + vm;
}

QChar letraperiodicidad(const QString &periodicidad)
{
    return periodicidad.isEmpty() ? QLatin1Char('E') : periodicidad.at(0);
}

bool igualesenfichero(const Taviso &a, const Taviso &b)
{
    return a.tarea == b.tarea && a.fecha == b.fecha && a.hora == b.hora && a.avisar == b.avisar
           && a.terminada == b.terminada && a.periodicidad == b.periodicidad;
}

// ---------------------------------------------------------------- the file

QString decodificar(QByteArray bytes)
{
    // In UTF-16 a 0x1A byte is half of some character: the character ends it.
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")) {
        QString s = textofichero(bytes);
        const qsizetype fin = s.indexOf(QChar(0x1A));
        if (fin >= 0)
            s.truncate(fin);
        return s;
    }
    const qsizetype fin = bytes.indexOf('\x1a');
    if (fin >= 0)
        bytes.truncate(fin);
    return textofichero(bytes);
}

QVector<Taviso> leertareas(const QString &texto)
{
    QVector<Taviso> tareas;
    const QStringList lineas = partirlineas(texto);
    qsizetype pos = 0;
    auto linea = [&]() -> QString { return pos < lineas.size() ? lineas[pos++] : QString(); };
    while (pos < lineas.size()) {
        Taviso t;
        t.tarea = linea();
        t.fecha = linea();
        t.hora = linea();
        t.avisar = linea();
        t.terminada = linea();
        t.periodicidad = linea();
        if (t.periodicidad.isEmpty() || t.periodicidad.size() > 5)
            t.periodicidad = QStringLiteral("E");
        linea();  // the separator, whatever it holds
        tareas.append(std::move(t));
    }
    return tareas;
}

QByteArray textotareas(const Taviso *first, const Taviso *last)
{
    QString s;
    const QLatin1String fin("\r\n");
    for (const Taviso *t = first; t != last; ++t) {
        for (const QString *campo : {&t->tarea, &t->fecha, &t->hora, &t->avisar, &t->terminada,
                                     &t->periodicidad}) {
            s += *campo;
            s += fin;
        }
        s += kSeparador;
        s += fin;
    }
    return s.toUtf8();
}

QString textotareademasiado(const QString &texto)
{
    if (texto.size() <= kMaxTextoTarea)
        return {};
    return QStringLiteral("El texto de la tarea es demasiado largo: tiene %1 caracteres y caben %2")
        .arg(texto.size())
        .arg(kMaxTextoTarea);
}

QString textotareamal(const QString &texto)
{
    if (QString largo = textotareademasiado(texto); !largo.isEmpty())
        return largo;
    for (QChar c : texto)
        if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            return QStringLiteral("El texto de la tarea no puede tener saltos de línea ni caracteres de control");
    return {};
}

bool cargarfichero(const QString &path, QVector<Taviso> &tareas, bool *comoguardado)
{
    const Lectura l = leerfichero(path);
    if (l.estado == Lectura::NoExiste)
        return false;
    if (l.estado == Lectura::Error)
        throw std::runtime_error(
            QStringLiteral("No se puede leer el fichero de tareas %1: %2").arg(path, l.motivo).toStdString());
    tareas = leertareas(decodificar(l.bytes));
    if (comoguardado)
        *comoguardado = textotareas(tareas.constData(), tareas.constData() + tareas.size()) == l.bytes;
    return true;
}

QByteArray bytesfichero(const QString &path, const Taviso *first, const Taviso *last)
{
    // A field with a line end would shift every field after it; a NUL makes
    // the file one the reader refuses, a Ctrl-Z ends it there.
    for (const Taviso *t = first; t != last; ++t)
        for (const QString *campo : {&t->tarea, &t->fecha, &t->hora, &t->avisar, &t->terminada, &t->periodicidad})
            for (QChar c : *campo)
                if (c == QLatin1Char('\r') || c == QLatin1Char('\n') || c == QChar(0) || c == QChar(0x1A))
                    throw FileWriteError(QStringLiteral("No se guardan las tareas en %1 (el anterior queda como "
                                                        "estaba): la tarea %2 tiene un salto de línea o un "
                                                        "carácter de control")
                                             .arg(path)
                                             .arg(t - first + 1));
    const QByteArray bytes = textotareas(first, last);
    // A file the next start would refuse loses every task in it.
    if (bytes.size() > kMaxFichero)
        throw FileWriteError(QStringLiteral("No se guardan las tareas en %1 (el anterior queda como estaba): "
                                            "ocuparían %2 MB y el programa solo lee ficheros de hasta %3 MB")
                                 .arg(path)
                                 .arg((bytes.size() + (1 << 20) - 1) >> 20)
                                 .arg(kMaxFichero >> 20));
    return bytes;
}

void escribirfichero(const QString &path, const QByteArray &bytes)
{
    QString motivo;
    if (!guardarentero(path, bytes, &motivo))
        throw FileWriteError(
            QStringLiteral("No se puede guardar el fichero de tareas %1 (el anterior queda como estaba): %2")
                .arg(path, motivo));
}

void guardarfichero(const QString &path, const Taviso *first, const Taviso *last)
{
    escribirfichero(path, bytesfichero(path, first, last));
}

// ---------------------------------------------------------------- lists

bool enlista(Lista l, const Taviso &t, const QDate &d, int anoactual)
{
    switch (l) {
    case Lista::Todas:
        return true;
    case Lista::Dia:
        return !marcado(t.terminada) && cubre(t, d, anoactual);
    case Lista::Pendientes: {
        // A task without a readable date is pending until it gets one.
        const QDate td = leerfecha(t.fecha, anoactual);
        if (!td.isValid())
            return true;
        return td <= d && !marcado(t.terminada)
               && (t.periodicidad.isEmpty() || t.periodicidad == QLatin1String("E"));
    }
    case Lista::Terminadas:
        return marcado(t.terminada);
    case Lista::Pasadas:
        return !marcado(t.terminada) && pasada(t, d, anoactual);
    case Lista::Semana:
        return false;
    }
    return false;
}

QVector<FilaLista> filaslista(Lista l, const QVector<Taviso> &tareas, int n, const QDate &d, const QDate &hoy)
{
    QVector<FilaLista> filas;
    const int ultima = std::min<int>(n, int(tareas.size()) - 1);
    const int ano = hoy.year();
    // A day's tasks by the time they start that day (a task without a time
    // first, as the sort puts it), then in table order.
    const auto porhora = [&tareas](QVector<FilaLista>::iterator desde, QVector<FilaLista>::iterator hasta) {
        std::stable_sort(desde, hasta, [&tareas](const FilaLista &a, const FilaLista &b) {
            return leerhora(horaocurrencia(tareas[a.fila], a.dia)) < leerhora(horaocurrencia(tareas[b.fila], b.dia));
        });
    };
    if (l == Lista::Semana) {
        const QDate lunes = lunesdesemana(hoy);
        // Day by day, as a week is read.
        for (int i = 0; i < 7; ++i) {
            const qsizetype antes = filas.size();
            for (int r = 1; r <= ultima; ++r)
                if (!marcado(tareas[r].terminada) && cubre(tareas[r], lunes.addDays(i), ano))
                    filas.append({r, lunes.addDays(i)});
            porhora(filas.begin() + antes, filas.end());
        }
    } else {
        const QDate dia = l == Lista::Dia ? d : QDate();
        for (int r = 1; r <= ultima; ++r)
            if (enlista(l, tareas[r], d, ano))
                filas.append({r, dia});
        if (l == Lista::Dia)
            porhora(filas.begin(), filas.end());
    }
    return filas;
}

QString lineadia(const Taviso &t, Lista l, const QDate &dia)
{
    const QString texto = textoocurrencia(t, dia);
    if (l == Lista::Dia && marcado(t.avisar))
        return texto + QStringLiteral(" a las ") + horaocurrencia(t, dia);
    return texto;
}

QString titulolista(Lista l, const QDate &d)
{
    switch (l) {
    case Lista::Todas:
        return QStringLiteral("Todas las Tareas");
    case Lista::Dia:
        return QStringLiteral("Tareas para el ") + textofecha(d);
    case Lista::Pendientes:
        return QStringLiteral("Tareas pendientes hasta el ") + textofecha(d);
    case Lista::Terminadas:
        return QStringLiteral("Tareas Termindadas");
    case Lista::Pasadas:
        return QStringLiteral("Tareas Pasadas");
    case Lista::Semana:
        return QStringLiteral("Esta semana");
    }
    return {};
}

QDate lunesdesemana(const QDate &d)
{
    return d.addDays(1 - d.dayOfWeek());  // Qt: Monday 1 .. Sunday 7
}

QString textoplano(const QString &texto)
{
    // Plain ASCII (most texts) needs only the case folded.
    bool ascii = true;
    for (QChar c : texto)
        ascii = ascii && c.unicode() < 0x80;
    if (ascii)
        return texto.toCaseFolded();
    // Letters split from their marks, the marks dropped: "Ñ" becomes "n".
    const QString partido = texto.normalized(QString::NormalizationForm_KD);
    QString s;
    s.reserve(partido.size());
    for (QChar c : partido)
        if (c.category() != QChar::Mark_NonSpacing && c.category() != QChar::Mark_Enclosing
            && c.category() != QChar::Mark_SpacingCombining)
            s += c;
    return s.toCaseFolded();
}

bool contienetexto(const QString &texto, const QString &buscado)
{
    const QString b = textoplano(buscado);
    if (b.isEmpty())
        return false;
    return textoplano(texto).contains(b);
}

// ---------------------------------------------------------------- sort

// Adjacent swaps only ever exchange rows of different days, or rows with the
// same date text (so the same day) out of time order. Rows of one day with
// different texts never pass each other, so within a day the sequence of date
// texts is fixed, and each stretch of rows with one text (as they come in the
// table) is ordered by time on its own. The key (day, stretch, time) gives
// the same result with a stable sort.
QVector<int> ordentareas(const QVector<Taviso> &t, int first, int last, int anoactual)
{
    QVector<int> orden;
    if (last < first)
        return orden;
    struct Clave {
        qint64 dia;  // Julian day; after every date when unreadable
        int tramo;   // stretch of one date text within the day
        int minutos;
        int fila;
    };
    const qint64 sinfecha = std::numeric_limits<qint64>::max();
    QVector<Clave> claves;
    claves.reserve(last - first + 1);
    // The last date text seen on each day, and its stretch number.
    QHash<qint64, QPair<QString, int>> ultimo;
    for (int r = first; r <= last; ++r) {
        const QDate d = leerfecha(t[r].fecha, anoactual);
        const qint64 dia = d.isValid() ? d.toJulianDay() : sinfecha;
        auto it = ultimo.find(dia);
        int tramo = 0;
        if (it == ultimo.end())
            ultimo.insert(dia, {t[r].fecha, 0});
        else if (it->first == t[r].fecha)
            tramo = it->second;
        else
            *it = {t[r].fecha, tramo = it->second + 1};
        claves.append({dia, tramo, leerhora(t[r].hora), r});
    }
    std::stable_sort(claves.begin(), claves.end(), [](const Clave &a, const Clave &b) {
        if (a.dia != b.dia)
            return a.dia < b.dia;
        if (a.tramo != b.tramo)
            return a.tramo < b.tramo;
        return a.minutos < b.minutos;
    });
    orden.reserve(claves.size());
    for (const Clave &c : std::as_const(claves))
        orden.append(c.fila);
    return orden;
}

void ordenartareas(QVector<Taviso> &t, int first, int last, int anoactual)
{
    if (last <= first)
        return;
    const QVector<int> orden = ordentareas(t, first, last, anoactual);
    QVector<Taviso> ordenadas;
    ordenadas.reserve(orden.size());
    for (int r : orden)
        ordenadas.append(std::move(t[r]));
    std::move(ordenadas.begin(), ordenadas.end(), t.begin() + first);
}
