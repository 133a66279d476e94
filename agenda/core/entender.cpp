// The sentence is cut into words (a time "17:30", a date "3/3/26" and a
// number stay whole), written without accents or capitals to be compared;
// then, from left to right, each place is tried with the phrases that say a
// repetition, a reminder ahead, an end, a day or a time. What they take is
// not text; what is left, tidied, is the task's text. Last, the pieces found
// are put together against now, and whatever cannot be put together without
// guessing becomes a question.
#include "agenda/core/entender.h"

#include <QHash>
#include <QStringList>
#include <QVarLengthArray>

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace {

// ---------------------------------------------------------------- words

struct Ficha {
    enum Tipo { Palabra, Numero, Hora, Fecha, Signo };
    Tipo tipo = Palabra;
    QString n;          // as compared: lower case, no accents
    int ini = 0, fin = 0;  // its characters in the sentence
    int v = 0;          // Numero
    int h = 0, m = 0;   // Hora
    bool cero = false;  // Hora written with a leading zero ("07:30"): a 24-hour time
    bool punto = false; // Hora written "9.30"
    bool sufijo = false;  // Hora with its "h" written on ("9:30h", "17h30")
    int d = 0, mes = 0, ano = -1, cifrasano = 0;  // Fecha
    bool guion = false;  // Fecha "3-3": a date only after "el" (otherwise a range, a score...)
};

QChar llana(QChar c)
{
    const ushort u = c.toLower().unicode();
    switch (u) {
    case 0xE1: case 0xE0: case 0xE2: case 0xE4: case 0xE3: return QLatin1Char('a');
    case 0xE9: case 0xE8: case 0xEA: case 0xEB: return QLatin1Char('e');
    case 0xED: case 0xEC: case 0xEE: case 0xEF: return QLatin1Char('i');
    case 0xF3: case 0xF2: case 0xF4: case 0xF6: case 0xF5: return QLatin1Char('o');
    case 0xFA: case 0xF9: case 0xFB: case 0xFC: return QLatin1Char('u');
    case 0xF1: return QLatin1Char('n');
    case 0xE7: return QLatin1Char('c');
    case 0xAA: case 0xBA: return QChar(0xBA);  // ª and º alike
    default: return QChar(u);
    }
}

QString llano(QStringView s)
{
    QString r;
    r.reserve(s.size());
    for (QChar c : s)
        r += llana(c);
    return r;
}

bool cifras(QStringView s)
{
    if (s.isEmpty())
        return false;
    for (QChar c : s)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    return true;
}

int valor(QStringView s)
{
    int v = 0;
    for (QChar c : s)
        v = v * 10 + (c.unicode() - '0');
    return v;
}

// One run of letters and digits (with ":", "/", "." or "-" between digits)
// into its words.
void clasificar(const QString &frase, int ini, int fin, QVector<Ficha> &out)
{
    const QStringView s = QStringView(frase).mid(ini, fin - ini);
    Ficha f;
    f.ini = ini;
    f.fin = fin;
    if (cifras(s)) {
        if (s.size() > 6) {
            f.n = s.toString();  // a long number is no day, time or count
        } else {
            f.tipo = Ficha::Numero;
            f.v = valor(s);
            f.n = s.toString();
        }
        out.append(f);
        return;
    }
    // Leading digits.
    qsizetype k = 0;
    while (k < s.size() && s[k].isDigit() && s[k].unicode() < 128)
        ++k;
    const QStringView resto = s.mid(k);
    if (k >= 1 && k <= 2 && resto.size() >= 3 && (resto[0] == u':' || resto[0] == u'.')) {
        // "17:30", "9.30", "9:30h"
        qsizetype j = 1;
        while (j < resto.size() && resto[j].isDigit())
            ++j;
        const QStringView minutos = resto.mid(1, j - 1);
        const QString suf = llano(resto.mid(j));
        if (minutos.size() == 2 && cifras(minutos)
            && (suf.isEmpty() || suf == u"h" || suf == u"hs" || suf == u"hr" || suf == u"hrs" || suf == u"horas")) {
            f.tipo = Ficha::Hora;
            f.h = valor(s.left(k));
            f.m = valor(minutos);
            f.cero = k == 2 && s[0] == u'0';
            f.punto = resto[0] == u'.';
            f.sufijo = !suf.isEmpty();
            f.n = s.toString();
            out.append(f);
            return;
        }
    }
    if (k >= 1 && k <= 4 && !resto.isEmpty() && (resto[0] == u'/' || resto[0] == u'-')) {
        // "3/3", "3/3/26", "24-12-2025", "2025-12-24"
        const QList<QStringView> partes = s.split(resto[0]);
        bool bien = partes.size() >= 2 && partes.size() <= 3;
        for (const QStringView &p : partes)
            bien = bien && cifras(p) && p.size() <= 4;
        if (bien) {
            f.tipo = Ficha::Fecha;
            if (partes[0].size() == 4 && partes.size() == 3) {
                f.ano = valor(partes[0]);
                f.cifrasano = 4;
                f.mes = valor(partes[1]);
                f.d = valor(partes[2]);
            } else if (partes[0].size() <= 2 && partes[1].size() <= 2) {
                f.guion = resto[0] == u'-' && partes.size() == 2;
                f.d = valor(partes[0]);
                f.mes = valor(partes[1]);
                if (partes.size() == 3) {
                    f.ano = valor(partes[2]);
                    f.cifrasano = int(partes[2].size());
                }
            } else {
                f.tipo = Ficha::Palabra;
            }
            f.n = s.toString();
            if (f.tipo == Ficha::Fecha) {
                out.append(f);
                return;
            }
        }
    }
    if (k >= 1 && k <= 2 && resto.size() == 3 && (resto[0] == u'h' || resto[0] == u'H') && cifras(resto.mid(1))) {
        // "17h30"
        f.tipo = Ficha::Hora;
        f.h = valor(s.left(k));
        f.m = valor(resto.mid(1));
        f.cero = k == 2 && s[0] == u'0';
        f.sufijo = true;
        f.n = s.toString();
        out.append(f);
        return;
    }
    if (k >= 1 && k <= 2 && !resto.isEmpty() && resto[0].isLetter()) {
        const QString r = llano(resto);
        if (r == u"\u00ba" || r == u"er" || r == u"era" || r == u"o") {
            // "1º", "1er": an ordinal, compared as "1º"
            f.n = s.left(k).toString() + QChar(0xBA);
            out.append(f);
            return;
        }
        // "10h", "15min", "7pm": the number, then its word
        Ficha num;
        num.tipo = Ficha::Numero;
        num.v = valor(s.left(k));
        num.n = s.left(k).toString();
        num.ini = ini;
        num.fin = ini + int(k);
        out.append(num);
        Ficha pal;
        pal.n = r;
        pal.ini = ini + int(k);
        pal.fin = fin;
        out.append(pal);
        return;
    }
    f.n = llano(s);
    out.append(f);
}

QVector<Ficha> fichas(const QString &frase)
{
    QVector<Ficha> out;
    const int n = int(frase.size());
    int i = 0;
    while (i < n) {
        const QChar c = frase[i];
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (c.isLetterOrNumber()) {
            int j = i + 1;
            while (j < n) {
                const QChar d = frase[j];
                if (d.isLetterOrNumber()) {
                    ++j;
                    continue;
                }
                // Between digits, these stay in the word: "17:30", "3/3/26", "9.30".
                if ((d == u':' || d == u'/' || d == u'.' || d == u'-') && j + 1 < n && frase[j - 1].isDigit()
                    && frase[j + 1].isDigit()) {
                    j += 2;
                    continue;
                }
                break;
            }
            clasificar(frase, i, j, out);
            i = j;
            continue;
        }
        Ficha f;
        f.tipo = Ficha::Signo;
        f.n = QString(c);
        f.ini = i;
        f.fin = i + 1;
        out.append(f);
        ++i;
    }
    return out;
}

// ---------------------------------------------------------------- tables

const QHash<QString, int> &tablanumeros()
{
    static const QHash<QString, int> t{
        {QStringLiteral("cero"), 0},       {QStringLiteral("un"), 1},          {QStringLiteral("uno"), 1},
        {QStringLiteral("una"), 1},        {QStringLiteral("dos"), 2},         {QStringLiteral("tres"), 3},
        {QStringLiteral("cuatro"), 4},     {QStringLiteral("cinco"), 5},       {QStringLiteral("seis"), 6},
        {QStringLiteral("siete"), 7},      {QStringLiteral("ocho"), 8},        {QStringLiteral("nueve"), 9},
        {QStringLiteral("diez"), 10},      {QStringLiteral("once"), 11},       {QStringLiteral("doce"), 12},
        {QStringLiteral("trece"), 13},     {QStringLiteral("catorce"), 14},    {QStringLiteral("quince"), 15},
        {QStringLiteral("dieciseis"), 16}, {QStringLiteral("diecisiete"), 17}, {QStringLiteral("dieciocho"), 18},
        {QStringLiteral("diecinueve"), 19}, {QStringLiteral("veinte"), 20},    {QStringLiteral("veintiun"), 21},
        {QStringLiteral("veintiuno"), 21}, {QStringLiteral("veintiuna"), 21},  {QStringLiteral("veintidos"), 22},
        {QStringLiteral("veintitres"), 23}, {QStringLiteral("veinticuatro"), 24},
        {QStringLiteral("veinticinco"), 25}, {QStringLiteral("veintiseis"), 26},
        {QStringLiteral("veintisiete"), 27}, {QStringLiteral("veintiocho"), 28},
        {QStringLiteral("veintinueve"), 29}, {QStringLiteral("treinta"), 30},  {QStringLiteral("cuarenta"), 40},
        {QStringLiteral("cincuenta"), 50}, {QStringLiteral("sesenta"), 60},    {QStringLiteral("setenta"), 70},
        {QStringLiteral("ochenta"), 80},   {QStringLiteral("noventa"), 90},    {QStringLiteral("cien"), 100},
    };
    return t;
}

int diasemana(const QString &n)
{
    static const QHash<QString, int> t{
        {QStringLiteral("lunes"), 1},   {QStringLiteral("martes"), 2},  {QStringLiteral("miercoles"), 3},
        {QStringLiteral("jueves"), 4},  {QStringLiteral("viernes"), 5}, {QStringLiteral("sabado"), 6},
        {QStringLiteral("sabados"), 6}, {QStringLiteral("domingo"), 7}, {QStringLiteral("domingos"), 7},
    };
    return t.value(n, 0);
}

// Month names; with corto, the short forms too ("3 de sept").
int mesnombre(const QString &n, bool corto)
{
    static const QHash<QString, int> largos{
        {QStringLiteral("enero"), 1},      {QStringLiteral("febrero"), 2},   {QStringLiteral("marzo"), 3},
        {QStringLiteral("abril"), 4},      {QStringLiteral("mayo"), 5},      {QStringLiteral("junio"), 6},
        {QStringLiteral("julio"), 7},      {QStringLiteral("agosto"), 8},    {QStringLiteral("septiembre"), 9},
        {QStringLiteral("setiembre"), 9},  {QStringLiteral("octubre"), 10},  {QStringLiteral("noviembre"), 11},
        {QStringLiteral("diciembre"), 12},
    };
    static const QHash<QString, int> cortos{
        {QStringLiteral("ene"), 1}, {QStringLiteral("feb"), 2},  {QStringLiteral("mar"), 3},
        {QStringLiteral("abr"), 4}, {QStringLiteral("may"), 5},  {QStringLiteral("jun"), 6},
        {QStringLiteral("jul"), 7}, {QStringLiteral("ago"), 8},  {QStringLiteral("sep"), 9},
        {QStringLiteral("sept"), 9}, {QStringLiteral("oct"), 10}, {QStringLiteral("nov"), 11},
        {QStringLiteral("dic"), 12},
    };
    const int m = largos.value(n, 0);
    return m || !corto ? m : cortos.value(n, 0);
}

int ordinalnombre(const QString &n)
{
    static const QHash<QString, int> t{
        {QStringLiteral("primer"), 1},  {QStringLiteral("primero"), 1}, {QStringLiteral("primera"), 1},
        {QStringLiteral("1\u00ba"), 1}, {QStringLiteral("segundo"), 2}, {QStringLiteral("segunda"), 2},
        {QStringLiteral("2\u00ba"), 2}, {QStringLiteral("tercer"), 3},  {QStringLiteral("tercero"), 3},
        {QStringLiteral("tercera"), 3}, {QStringLiteral("3\u00ba"), 3}, {QStringLiteral("cuarto"), 4},
        {QStringLiteral("cuarta"), 4},  {QStringLiteral("4\u00ba"), 4}, {QStringLiteral("quinto"), 5},
        {QStringLiteral("quinta"), 5},  {QStringLiteral("5\u00ba"), 5}, {QStringLiteral("ultimo"), -1},
        {QStringLiteral("ultima"), -1},  {QStringLiteral("primeros"), 1}, {QStringLiteral("primeras"), 1},
        {QStringLiteral("segundos"), 2}, {QStringLiteral("segundas"), 2}, {QStringLiteral("terceros"), 3},
        {QStringLiteral("terceras"), 3}, {QStringLiteral("cuartos"), 4}, {QStringLiteral("cuartas"), 4},
        {QStringLiteral("ultimos"), -1}, {QStringLiteral("ultimas"), -1},
    };
    return t.value(n, 0);
}

const char *const kNombresDia[] = {"", "lunes", "martes", "miércoles", "jueves", "viernes", "sábado", "domingo"};
const char *const kNombresMes[] = {"",      "enero",  "febrero", "marzo",      "abril",   "mayo",     "junio",
                                   "julio", "agosto", "septiembre", "octubre", "noviembre", "diciembre"};

QString nombredia(int d) { return QString::fromUtf8(kNombresDia[std::clamp(d, 0, 7)]); }
QString nombremes(int m) { return QString::fromUtf8(kNombresMes[std::clamp(m, 0, 12)]); }

// Units of a span of time.
enum class Unidad { Ninguna, Minuto, Hora, Dia, Semana, Mes, Ano };

Unidad unidad(const QString &n)
{
    static const QHash<QString, Unidad> t{
        {QStringLiteral("minuto"), Unidad::Minuto}, {QStringLiteral("minutos"), Unidad::Minuto},
        {QStringLiteral("min"), Unidad::Minuto},    {QStringLiteral("mins"), Unidad::Minuto},
        {QStringLiteral("hora"), Unidad::Hora},     {QStringLiteral("horas"), Unidad::Hora},
        {QStringLiteral("h"), Unidad::Hora},        {QStringLiteral("hr"), Unidad::Hora},
        {QStringLiteral("hrs"), Unidad::Hora},      {QStringLiteral("hs"), Unidad::Hora},
        {QStringLiteral("dia"), Unidad::Dia},       {QStringLiteral("dias"), Unidad::Dia},
        {QStringLiteral("semana"), Unidad::Semana}, {QStringLiteral("semanas"), Unidad::Semana},
        {QStringLiteral("mes"), Unidad::Mes},       {QStringLiteral("meses"), Unidad::Mes},
        {QStringLiteral("ano"), Unidad::Ano},       {QStringLiteral("anos"), Unidad::Ano},
    };
    return t.value(n, Unidad::Ninguna);
}

// Parts of the day, and the hour each stands for when no hour is said.
enum Parte { SinParte, Manana, Mediodia, Tarde, Noche, Madrugada, PrimeraHora };
constexpr int kHoraParte[] = {-1, 9, 12, 17, 21, -1, 8};

// ---------------------------------------------------------------- pieces

// A span of time: minutes, days or months (weeks are days, years months).
struct Lapso {
    Unidad unidad = Unidad::Ninguna;
    int cantidad = 0;  // in that unit
    int minutos = 0;   // Minuto and Hora: the whole span in minutes
};

struct DiaDicho {
    int ini = 0, fin = 0;
    QDate fecha;
    bool sinano = false;      // a day and month without a year
    bool reciente = false;    // ... whose day this year passed lately (fecha is next year's)
    bool pasada = false;      // said with its year, or "ayer": before today
    int dia = 0, mes = 0;     // said
    bool diadelmes = false;   // only a day of the month ("el día 15")
    int diasemana = 0;        // a weekday said
    Parte parte = SinParte;   // "esta noche": a part of the day too
    QString pregunta;
};

struct HoraDicha {
    int ini = 0, fin = 0;
    int h = -1, m = 0;        // as said (h -1: only a part of the day)
    bool veinticuatro = false; // nothing to choose: written 13-23, 0 or with a leading zero
    Parte parte = SinParte;
    bool medianoche = false;
    int h2 = -1, m2 = 0;      // the end of "de 10 a 12"
    QString pregunta;
};

struct RepDicha {
    int ini = 0, fin = 0;
    Periodicidad p = Periodicidad::Eventual;
    int intervalo = 1;
    bool intervalodicho = false;
    quint8 dias = 0;
    int diames = 0;
    int ordinal = 0;
    bool ultimodia = false;
    int dia = 0, mes = 0;     // yearly on this day
    Parte parte = SinParte;   // "todas las noches"
    QString pregunta;
};

struct Lector {
    const QString &frase;
    const QVector<Ficha> f;
    const QDateTime ahora;
    const QDate hoy;
    QVector<bool> usado;

    QVector<DiaDicho> dias;
    QVector<HoraDicha> horas;
    QVector<std::pair<int, Parte>> partes;  // where, which
    QVector<RepDicha> reps;
    QVector<DiaDicho> hastas, desdes;
    QVector<DiaDicho> excepciones;              // "menos el 28 de octubre"
    QVector<std::pair<int, Lapso>> duraciones;  // "durante N días": where, span
    QVector<std::pair<int, int>> veces;         // where, count
    QVector<std::pair<int, int>> antes;         // where, minutes
    struct Dentro {
        int ini, fin;
        Lapso lapso;
    };
    QVector<Dentro> dentros;                    // "dentro de 20 minutos"
    QStringList dudas;                          // questions of pieces
    int finhora = -1;                           // where the last time said ends

    Lector(const QString &s, const QDateTime &a)
        : frase(s), f(fichas(s)), ahora(a), hoy(a.date()), usado(f.size(), false)
    {
    }

    int n() const { return int(f.size()); }
    bool pal(int i, const char *w) const
    {
        return i >= 0 && i < n() && f[i].tipo == Ficha::Palabra && f[i].n == QLatin1String(w);
    }
    bool signo(int i, char c) const { return i >= 0 && i < n() && f[i].tipo == Ficha::Signo && f[i].n == QLatin1Char(c); }
    // The words ws from i on: the place after them, or -1.
    int seq(int i, std::initializer_list<const char *> ws) const
    {
        for (const char *w : ws) {
            if (!pal(i, w))
                return -1;
            ++i;
        }
        return i;
    }
    // The first of several sequences that matches.
    int alguna(int i, std::initializer_list<std::initializer_list<const char *>> seqs) const
    {
        for (const auto &s : seqs)
            if (const int k = seq(i, s); k >= 0)
                return k;
        return -1;
    }
    QString original(int ini, int fin) const
    {
        if (ini >= fin)
            return {};
        return frase.mid(f[ini].ini, f[fin - 1].fin - f[ini].ini);
    }
    void usar(int ini, int fin)
    {
        for (int k = ini; k < fin; ++k)
            usado[k] = true;
    }

    // ---- numbers and spans

    // A number written in digits or words ("treinta y uno" too); the place after it.
    int numero(int i, int &v) const
    {
        if (i >= n())
            return -1;
        if (f[i].tipo == Ficha::Numero) {
            v = f[i].v;
            return i + 1;
        }
        if (f[i].tipo != Ficha::Palabra)
            return -1;
        const auto it = tablanumeros().constFind(f[i].n);
        if (it == tablanumeros().cend())
            return -1;
        v = *it;
        if (v >= 30 && v <= 90 && v % 10 == 0 && pal(i + 1, "y") && i + 2 < n()) {
            const auto u = tablanumeros().constFind(f[i + 2].n);
            if (u != tablanumeros().cend() && *u >= 1 && *u <= 9) {
                v += *u;
                return i + 3;
            }
        }
        return i + 1;
    }

    // A span: "20 minutos", "media hora", "una hora y media", "un par de días", "2 h".
    int lapso(int i, Lapso &l) const
    {
        auto minutos = [&l](int m) {
            l.unidad = Unidad::Minuto;
            l.cantidad = m;
            l.minutos = m;
        };
        if (int k = seq(i, {"media", "hora"}); k >= 0) {
            minutos(30);
            return k;
        }
        if (int k = alguna(i, {{"un", "cuarto", "de", "hora"}, {"cuarto", "de", "hora"}}); k >= 0) {
            minutos(15);
            return k;
        }
        if (int k = alguna(i, {{"una", "hora", "y", "media"}, {"hora", "y", "media"}}); k >= 0) {
            minutos(90);
            return k;
        }
        if (int k = alguna(i, {{"una", "hora", "y", "cuarto"}, {"hora", "y", "cuarto"}}); k >= 0) {
            minutos(75);
            return k;
        }
        int cantidad = 0;
        int k = seq(i, {"un", "par", "de"});
        if (k >= 0)
            cantidad = 2;
        else
            k = numero(i, cantidad);
        if (k < 0 || k >= n() || f[k].tipo != Ficha::Palabra)
            return -1;
        const Unidad u = unidad(f[k].n);
        if (u == Unidad::Ninguna || cantidad <= 0 || cantidad > 100000)
            return -1;
        ++k;
        l.unidad = u;
        l.cantidad = cantidad;
        if (u == Unidad::Minuto || u == Unidad::Hora) {
            l.minutos = u == Unidad::Hora ? cantidad * 60 : cantidad;
            if (u == Unidad::Hora) {
                if (int e = seq(k, {"y", "media"}); e >= 0) {
                    l.minutos += 30;
                    k = e;
                } else if (int e2 = seq(k, {"y", "cuarto"}); e2 >= 0) {
                    l.minutos += 15;
                    k = e2;
                } else if (pal(k, "y")) {
                    int mm = 0;
                    const int e3 = numero(k + 1, mm);
                    if (e3 >= 0 && e3 < n() && unidad(f[e3].n) == Unidad::Minuto && mm < 60) {
                        l.minutos += mm;
                        k = e3 + 1;
                    }
                }
            }
            l.unidad = Unidad::Minuto;
            l.cantidad = l.minutos;
        }
        return k;
    }

    // ---- days

    QDate siguientedia(const QDate &desde, int wd, bool incluido) const
    {
        QDate d = desde;
        while (d.dayOfWeek() != wd)
            d = d.addDays(1);
        if (!incluido && d == desde)
            d = d.addDays(7);
        return d;
    }

    // The next day numbered dia from desde on (today included), in a month that has it.
    static QDate siguientediames(const QDate &desde, int dia)
    {
        if (dia < 1 || dia > 31)
            return {};
        QDate mes(desde.year(), desde.month(), 1);
        for (int i = 0; i < 24; ++i, mes = mes.addMonths(1)) {
            const QDate d(mes.year(), mes.month(), dia);
            if (d.isValid() && d >= desde)
                return d;
        }
        return {};
    }

    // A year written with two digits, placed as the task file places them.
    int anocompleto(int a, int cifrasano) const
    {
        if (cifrasano > 2)
            return a;
        const int siglo = hoy.year() - hoy.year() % 100;
        int y = siglo + a;
        if (y > hoy.year() + 49)
            y -= 100;
        else if (y < hoy.year() - 50)
            y += 100;
        return y;
    }

    // Day and month said, with or without a year: the day, or the question.
    void diames(DiaDicho &d, int dia, int mes, int ano) const
    {
        d.dia = dia;
        d.mes = mes;
        if (ano >= 0) {
            d.fecha = QDate(ano, mes, dia);
            if (!d.fecha.isValid())
                d.pregunta = QStringLiteral("El %1 de %2 de %3 no existe. ¿Qué día es?").arg(dia).arg(nombremes(mes)).arg(ano);
            else if (d.fecha < hoy)
                d.pasada = true;
            return;
        }
        d.sinano = true;
        QDate este(hoy.year(), mes, dia);
        if (!este.isValid()) {
            d.pregunta = mes >= 1 && mes <= 12
                             ? QStringLiteral("El %1 de %2 de %3 no existe. ¿Qué día es?").arg(dia).arg(nombremes(mes)).arg(hoy.year())
                             : QStringLiteral("No entiendo la fecha. ¿Qué día es?");
            return;
        }
        if (este < hoy) {
            // Lately passed: probably a slip, so ask; long ago: next year's.
            d.reciente = este.daysTo(hoy) <= 90;
            este = QDate(hoy.year() + 1, mes, dia);
            if (!este.isValid())
                d.pregunta = QStringLiteral("El %1 de %2 de %3 no existe. ¿Qué día es?").arg(dia).arg(nombremes(mes)).arg(hoy.year() + 1);
        }
        d.fecha = este;
    }

    // After a number: "de marzo", "marzo", "de marzo de 2026", "del 27".
    int mesyano(int k, int &mes, int &ano, int &cifrasano) const
    {
        int e = k;
        if (pal(e, "de"))
            ++e;
        if (e >= n() || f[e].tipo != Ficha::Palabra)
            return -1;
        mes = mesnombre(f[e].n, e > k);
        if (!mes)
            return -1;
        ++e;
        ano = -1;
        if ((pal(e, "de") || pal(e, "del")) && e + 1 < n() && f[e + 1].tipo == Ficha::Numero
            && (f[e + 1].n.size() == 4 || f[e + 1].n.size() == 2)) {
            ano = f[e + 1].v;
            cifrasano = int(f[e + 1].n.size());
            e += 2;
        }
        return e;
    }

    // What comes after a number that makes it no day: a unit, a measure, a sign.
    bool nodia(int k) const
    {
        if (k >= n())
            return false;
        if (f[k].tipo == Ficha::Signo)
            return f[k].n == u"%" || f[k].n == u"€" || f[k].n == u"$";
        if (f[k].tipo != Ficha::Palabra)
            return false;
        if (unidad(f[k].n) != Unidad::Ninguna || pal(k, "veces") || pal(k, "vez"))
            return true;
        static const QStringList medidas{QStringLiteral("kilos"), QStringLiteral("kg"), QStringLiteral("litros"),
                                         QStringLiteral("euros"), QStringLiteral("gramos"), QStringLiteral("metros"),
                                         QStringLiteral("personas"), QStringLiteral("veces"), QStringLiteral("pastillas")};
        return medidas.contains(f[k].n);
    }

    // A feast of a fixed day at k ("Navidad", "Nochevieja", "Año Nuevo", "Reyes").
    int fiesta(int k, int &dia, int &mes) const
    {
        static const struct {
            std::initializer_list<const char *> ws;
            int dia, mes;
        } fiestas[] = {
            {{"nochebuena"}, 24, 12}, {{"navidad"}, 25, 12}, {{"nochevieja"}, 31, 12}, {{"ano", "nuevo"}, 1, 1},
            {{"reyes"}, 6, 1},        {{"san", "valentin"}, 14, 2},
        };
        for (const auto &x : fiestas)
            if (const int e = seq(k, x.ws); e >= 0) {
                dia = x.dia;
                mes = x.mes;
                return e;
            }
        return -1;
    }

    // "de la semana que viene", "de la próxima semana": the place after, or -1.
    int semanaquevienedespues(int k) const
    {
        return alguna(k, {{"de", "la", "semana", "que", "viene"},
                          {"de", "la", "proxima", "semana"},
                          {"de", "la", "semana", "proxima"},
                          {"de", "la", "semana", "siguiente"}});
    }

    // A weekday at k (and what follows it); este: "este lunes" (today counts).
    int diasemanadicho(int k, bool este, bool proximo, DiaDicho &d) const
    {
        if (k >= n() || f[k].tipo != Ficha::Palabra)
            return -1;
        const int wd = diasemana(f[k].n);
        if (!wd)
            return -1;
        int e = k + 1;
        d.diasemana = wd;
        if (int q = semanaquevienedespues(e); q >= 0) {
            d.fecha = lunesdesemana(hoy).addDays(7 + wd - 1);
            return q;
        }
        if (int q = alguna(e, {{"que", "viene"}, {"proximo"}, {"siguiente"}}); q >= 0) {
            e = q;
            proximo = true;
        }
        d.fecha = siguientedia(hoy, wd, este && !proximo);
        // "el viernes 17", "viernes, 17 de octubre"
        int g = e;
        if (signo(g, ','))
            ++g;
        if (pal(g, "dia"))
            ++g;
        int num = 0;
        if (int q = numero(g, num); q >= 0 && f[g].tipo == Ficha::Numero && num >= 1 && num <= 31 && !nodia(q)) {
            int mes = 0, ano = -1, cifrasano = 0;
            DiaDicho c;
            if (int r = mesyano(q, mes, ano, cifrasano); r >= 0) {
                diames(c, num, mes, ano >= 0 ? anocompleto(ano, cifrasano) : -1);
                e = r;
            } else {
                c.fecha = siguientediames(hoy, num);
                c.diadelmes = true;
                c.dia = num;
                e = q;
            }
            d = c;
            d.diasemana = wd;
            if (d.pregunta.isEmpty() && d.fecha.isValid() && d.fecha.dayOfWeek() != wd)
                d.pregunta = QStringLiteral("El %1 es %2, no %3. ¿Qué día es?")
                                 .arg(textodia(d.fecha, false), nombredia(d.fecha.dayOfWeek()), nombredia(wd));
        }
        return e;
    }

    QString textodia(const QDate &fecha, bool conano) const
    {
        QString t = QString::number(fecha.day());
        if (fecha.month() != hoy.month() || fecha.year() != hoy.year() || conano)
            t += QStringLiteral(" de ") + nombremes(fecha.month());
        if (fecha.year() != hoy.year() || conano)
            t += QStringLiteral(" de ") + QString::number(fecha.year());
        return t;
    }

    // A day at i: the place after it, or -1.
    int dia(int i, DiaDicho &d) const
    {
        struct Prefijo {
            std::initializer_list<const char *> ws;
            bool este;
        };
        static const Prefijo prefijos[] = {
            {{"para", "el"}, false}, {{"antes", "del"}, false}, {{"antes", "de", "el"}, false}, {{"antes", "de"}, false},
            {{"como", "tarde", "el"}, false}, {{"el"}, false}, {{"este"}, true}, {{"esta"}, true},
            {{"para"}, false}, {{}, false},
        };
        // Right after a time: "a las 5 de la tarde del viernes", "a las 3 de mañana".
        if (i == finhora && (pal(i, "del") || pal(i, "de"))) {
            d = DiaDicho();
            const int e = nucleodia(i, i + 1, true, false, d);
            if (e >= 0 && (d.diasemana || d.fecha.isValid()) && d.pregunta.isEmpty()) {
                d.ini = i;
                d.fin = e;
                return e;
            }
        }
        for (const Prefijo &p : prefijos) {
            const int k = seq(i, p.ws);
            if (k < 0 || k >= n())
                continue;
            d = DiaDicho();
            int e = nucleodia(i, k, p.ws.size() > 0, p.este, d);
            // "mañana temprano", "el lunes temprano": first thing in the morning
            if (e >= 0 && d.parte == SinParte && pal(e, "temprano")) {
                d.parte = PrimeraHora;
                ++e;
            }
            if (e >= 0) {
                d.ini = i;
                d.fin = e;
                return e;
            }
        }
        return -1;
    }

    // Where a day is read: i, where its words start; k, after their prefix
    // ("el", "este", "para"...), if any; este: the prefix was "este" or "esta".
    struct SitioDia {
        int i, k;
        bool conprefijo, elprefijo, este;
    };

    // The day said at k: the place after it, or -1. Each way of saying a
    // day below answers that, or nothing when the words are not its own.
    int nucleodia(int i, int k, bool conprefijo, bool este, DiaDicho &d) const
    {
        if (k >= n())
            return -1;
        const SitioDia s{i, k, conprefijo, conprefijo && (pal(k - 1, "el") || pal(k - 1, "del")), este};
        for (const auto paso : {&Lector::diacercano, &Lector::diadesemana, &Lector::finalesyproximos, &Lector::fiestaomes,
                                &Lector::fechaodianumerado})
            if (const std::optional<int> e = (this->*paso)(s, d))
                return *e;
        return -1;
    }

    // Today, tomorrow, yesterday; "esta noche", "este fin de semana".
    std::optional<int> diacercano(const SitioDia &s, DiaDicho &d) const
    {
        [[maybe_unused]] const auto [i, k, conprefijo, elprefijo, este] = s;
        if (pal(k, "hoy")) {
            d.fecha = hoy;
            return k + 1;
        }
        if (int e = seq(k, {"pasado", "manana"}); e >= 0) {
            d.fecha = hoy.addDays(2);
            return e;
        }
        if (pal(k, "manana") && !(conprefijo && este)) {
            // "la mañana", "de mañana": the morning, not tomorrow
            if (!conprefijo && (pal(i - 1, "la") || pal(i - 1, "de")))
                return -1;
            d.fecha = hoy.addDays(1);
            return k + 1;
        }
        if (pal(k, "ayer") || pal(k, "anteayer")) {
            d.fecha = hoy.addDays(pal(k, "ayer") ? -1 : -2);
            d.pasada = true;
            return k + 1;
        }
        if (conprefijo && este) {
            static const struct { const char *w; Parte p; } partes[] = {
                {"noche", Noche}, {"tarde", Tarde}, {"manana", Manana}, {"mediodia", Mediodia}, {"madrugada", Madrugada}};
            for (const auto &p : partes)
                if (pal(k, p.w)) {
                    d.fecha = hoy;
                    d.parte = p.p;
                    return k + 1;
                }
            if (int e = alguna(k, {{"fin", "de", "semana"}, {"finde"}}); e >= 0) {
                d.fecha = siguientedia(hoy, 6, true);
                return e;
            }
        }
        return std::nullopt;
    }

    // Weekdays: "el lunes", "este lunes", "el próximo lunes"; "el fin de semana".
    std::optional<int> diadesemana(const SitioDia &s, DiaDicho &d) const
    {
        [[maybe_unused]] const auto [i, k, conprefijo, elprefijo, este] = s;
        // Weekdays: "el lunes", "este lunes", "el próximo lunes", "el lunes que viene".
        {
            int q = k;
            bool proximo = false;
            if (pal(q, "proximo") || pal(q, "proxima") || pal(q, "siguiente")) {
                ++q;
                proximo = true;
            }
            if (q < n() && diasemana(f[q].n)) {
                // "del viernes", "los viernes": not this day
                if (!conprefijo && !proximo
                    && (pal(i - 1, "del") || pal(i - 1, "de") || pal(i - 1, "al") || pal(i - 1, "los")
                        || pal(i - 1, "cada") || pal(i - 1, "todos")))
                    return -1;
                return diasemanadicho(q, este, proximo, d);
            }
        }
        if (elprefijo || !conprefijo) {
            if (int e = alguna(k, {{"fin", "de", "semana"}, {"finde"}}); e >= 0 && elprefijo) {
                d.fecha = siguientedia(hoy, 6, true);
                return e;
            }
        }
        return std::nullopt;
    }

    // The end of the month or year; "la semana que viene (el jueves)"; "el mes que viene".
    std::optional<int> finalesyproximos(const SitioDia &s, DiaDicho &d) const
    {
        [[maybe_unused]] const auto [i, k, conprefijo, elprefijo, este] = s;
        // "fin de mes", "a finales de mes", "el último día del mes", "fin de año"
        {
            int q = k;
            if (!conprefijo && pal(q, "a"))
                ++q;
            if (int e = alguna(q, {{"fin", "de"}, {"fin", "del"}, {"final", "de"}, {"final", "del"},
                                   {"finales", "de"}, {"finales", "del"}, {"ultimo", "dia", "del"},
                                   {"ultimo", "dia", "de"}});
                e >= 0) {
                if (pal(e, "mes") || seq(e, {"este", "mes"}) >= 0) {
                    d.fecha = QDate(hoy.year(), hoy.month(), hoy.daysInMonth());
                    return pal(e, "mes") ? e + 1 : e + 2;
                }
                if (pal(e, "ano") || seq(e, {"este", "ano"}) >= 0) {
                    d.fecha = QDate(hoy.year(), 12, 31);
                    return pal(e, "ano") ? e + 1 : e + 2;
                }
            }
        }
        // "la semana que viene (el jueves)"
        {
            int q = k;
            if (pal(q, "la"))
                ++q;
            if (q > k || pal(k - 1, "la")) {
                const int e = alguna(q, {{"semana", "que", "viene"}, {"proxima", "semana"}, {"semana", "proxima"},
                                         {"semana", "siguiente"}});
                if (e >= 0) {
                    const QDate lunes = lunesdesemana(hoy).addDays(7);
                    d.fecha = lunes;
                    int g = e;
                    if (signo(g, ','))
                        ++g;
                    if (pal(g, "el"))
                        ++g;
                    if (g < n() && diasemana(f[g].n)) {
                        d.diasemana = diasemana(f[g].n);
                        d.fecha = lunes.addDays(d.diasemana - 1);
                        return g + 1;
                    }
                    return e;
                }
            }
        }
        if (elprefijo) {
            if (int e = alguna(k, {{"mes", "que", "viene"}, {"proximo", "mes"}, {"mes", "proximo"}, {"mes", "siguiente"}});
                e >= 0) {
                d.pregunta = QStringLiteral("¿Qué día del mes que viene?");
                return e;
            }
        }
        return std::nullopt;
    }

    // A feast of a fixed day; a month without its day (a question).
    std::optional<int> fiestaomes(const SitioDia &s, DiaDicho &d) const
    {
        [[maybe_unused]] const auto [i, k, conprefijo, elprefijo, este] = s;
        // Feasts of a fixed day: "en Navidad", "para Reyes", "el día de Año Nuevo"
        {
            int q = -1;
            if (conprefijo && pal(k - 1, "para"))
                q = k;
            else if (elprefijo && seq(k, {"dia", "de"}) >= 0)
                q = k + 2;
            else if (!conprefijo && pal(k, "en"))
                q = k + 1;
            int dia = 0, mes = 0;
            if (const int e = q >= 0 ? fiesta(q, dia, mes) : -1; e >= 0) {
                diames(d, dia, mes, -1);
                return e;
            }
        }
        // A month without its day: "en enero", "a finales de marzo"
        {
            const int q = alguna(k, {{"en"}, {"a", "principios", "de"}, {"a", "mediados", "de"}, {"a", "finales", "de"},
                                     {"para"}, {"en", "el", "mes", "de"}});
            if (q >= 0 && !conprefijo && q < n() && mesnombre(f[q].n, false)
                && !(q + 1 < n() && f[q + 1].tipo == Ficha::Numero)) {
                d.pregunta = QStringLiteral("¿Qué día de %1?").arg(nombremes(mesnombre(f[q].n, false)));
                return q + 1;
            }
        }
        return std::nullopt;
    }

    // A written date; "(el) (día) 3 de marzo (de 2026)", "el primero de mayo", "el 15".
    std::optional<int> fechaodianumerado(const SitioDia &s, DiaDicho &d) const
    {
        [[maybe_unused]] const auto [i, k, conprefijo, elprefijo, este] = s;
        // A written date: "3/3", "24-12-2025"
        if (f[k].tipo == Ficha::Fecha && (!f[k].guion || elprefijo)) {
            const Ficha &x = f[k];
            diames(d, x.d, x.mes, x.ano >= 0 ? anocompleto(x.ano, x.cifrasano) : -1);
            if (x.mes < 1 || x.mes > 12)
                d.pregunta = QStringLiteral("No entiendo la fecha «%1». ¿Qué día es?").arg(original(k, k + 1));
            return k + 1;
        }
        // "(el) (día) 3 de marzo (de 2026)", "el primero de mayo", "el día 15 (del mes que viene)", "el 15"
        {
            int q = k;
            const bool diadicho = pal(q, "dia");
            if (diadicho)
                ++q;
            int num = 0;
            int e = numero(q, num);
            if (e < 0 && q < n()) {
                if (ordinalnombre(f[q].n) == 1) {
                    num = 1;
                    e = q + 1;
                }
            }
            const bool cifrado = e >= 0 && (f[q].tipo == Ficha::Numero || diadicho || (conprefijo && !pal(q, "un") && !pal(q, "una")));
            // "el 32 de julio": a day no month has is asked about, not kept as text.
            if (cifrado && num > 31 && num < 100) {
                int mes = 0, ano = -1, cifrasano = 0;
                if (int r = mesyano(e, mes, ano, cifrasano); r >= 0) {
                    d.pregunta = QStringLiteral("El %1 de %2 no existe. ¿Qué día es?").arg(num).arg(nombremes(mes));
                    return r;
                }
            }
            if (e >= 0 && cifrado && num >= 1 && num <= 31 && !nodia(e)) {
                int mes = 0, ano = -1, cifrasano = 0;
                if (int r = mesyano(e, mes, ano, cifrasano); r >= 0) {
                    diames(d, num, mes, ano >= 0 ? anocompleto(ano, cifrasano) : -1);
                    return r;
                }
                if (!diadicho && !elprefijo)
                    return -1;
                d.dia = num;
                d.diadelmes = true;
                if (int r = alguna(e, {{"del", "mes", "que", "viene"}, {"del", "proximo", "mes"}, {"del", "mes", "proximo"},
                                       {"del", "mes", "siguiente"}});
                    r >= 0) {
                    const QDate m = QDate(hoy.year(), hoy.month(), 1).addMonths(1);
                    d.fecha = QDate(m.year(), m.month(), num);
                    d.diadelmes = false;
                    if (!d.fecha.isValid())
                        d.pregunta = QStringLiteral("El mes que viene no tiene día %1. ¿Qué día es?").arg(num);
                    return r;
                }
                if (int r = alguna(e, {{"de", "este", "mes"}, {"del", "mes"}}); r >= 0 && pal(r - 1, "mes")) {
                    d.fecha = QDate(hoy.year(), hoy.month(), num);
                    d.diadelmes = false;
                    if (!d.fecha.isValid())
                        d.pregunta = QStringLiteral("Este mes no tiene día %1. ¿Qué día es?").arg(num);
                    else if (d.fecha < hoy)
                        d.pasada = true;
                    return r;
                }
                d.fecha = siguientediames(hoy, num);
                return e;
            }
        }
        return std::nullopt;
    }

    // ---- times

    // The part of the day said after an hour: "de la tarde", "pm".
    int partetras(int k, Parte &p) const
    {
        static const struct { std::initializer_list<const char *> ws; Parte p; } t[] = {
            {{"de", "la", "manana"}, Manana},   {{"de", "la", "tarde"}, Tarde},  {{"de", "la", "noche"}, Noche},
            {{"de", "la", "madrugada"}, Madrugada}, {{"del", "mediodia"}, Mediodia}, {{"de", "mediodia"}, Mediodia},
            {{"del", "medio", "dia"}, Mediodia}, {{"por", "la", "manana"}, Manana}, {{"por", "la", "tarde"}, Tarde},
            {{"por", "la", "noche"}, Noche},    {{"de", "madrugada"}, Madrugada}, {{"am"}, Manana}, {{"pm"}, Tarde},
        };
        for (const auto &x : t)
            if (int e = seq(k, x.ws); e >= 0) {
                p = x.p;
                return e;
            }
        // "a.m.", "p.m."
        if ((pal(k, "a") || pal(k, "p")) && signo(k + 1, '.') && pal(k + 2, "m")) {
            p = pal(k, "a") ? Manana : Tarde;
            return signo(k + 3, '.') ? k + 4 : k + 3;
        }
        return -1;
    }

    // An hour and its minutes at k ("17:30", "cinco y media", "seis menos
    // cuarto", "diecisiete treinta"); conprefijo: after "a las", where a bare
    // number is an hour.
    int horanucleo(int k, bool conprefijo, HoraDicha &h) const
    {
        if (k >= n())
            return -1;
        int e = -1;
        if (f[k].tipo == Ficha::Hora) {
            if (f[k].punto && !conprefijo && !f[k].sufijo)
                return -1;
            h.h = f[k].h;
            h.m = f[k].m;
            h.veinticuatro = f[k].cero || f[k].h > 12 || f[k].h == 0;
            e = k + 1;
        } else {
            int v = 0;
            e = numero(k, v);
            if (e < 0 || v > 99 || (!conprefijo && f[k].tipo != Ficha::Numero))
                return -1;
            if (pal(k, "un"))
                return -1;
            h.h = v;
            h.veinticuatro = v > 12 || v == 0 || (f[k].tipo == Ficha::Numero && f[k].n.size() == 2 && f[k].n[0] == u'0');
            const bool palabra = f[k].tipo == Ficha::Palabra;
            if (int q = seq(e, {"y", "media"}); q >= 0) {
                h.m = 30;
                e = q;
            } else if (int q2 = seq(e, {"y", "cuarto"}); q2 >= 0) {
                h.m = 15;
                e = q2;
            } else if (int q3 = seq(e, {"menos", "cuarto"}); q3 >= 0) {
                h.m = -15;
                e = q3;
            } else if (int q4 = seq(e, {"en", "punto"}); q4 >= 0) {
                e = q4;
            } else if (pal(e, "y") || pal(e, "menos")) {
                int mm = 0;
                const int q5 = numero(e + 1, mm);
                if (q5 >= 0 && mm >= 1 && mm <= 59 && !(q5 < n() && (pal(q5, "veces") || unidad(f[q5].n) > Unidad::Minuto))) {
                    h.m = pal(e, "menos") ? -mm : mm;
                    e = q5;
                    if (q5 < n() && unidad(f[q5].n) == Unidad::Minuto)
                        ++e;
                }
            } else if (palabra && conprefijo) {
                // "las diecisiete treinta"
                int mm = 0;
                const int q6 = numero(e, mm);
                if (q6 >= 0 && f[e].tipo == Ficha::Palabra && mm >= 1 && mm <= 59 && !pal(e, "un") && !pal(e, "una")
                    && !(q6 < n() && (unidad(f[q6].n) != Unidad::Ninguna || pal(q6, "veces")))) {
                    h.m = mm;
                    e = q6;
                }
            }
        }
        // "h", "hrs", "horas"
        if (e < n() && (pal(e, "h") || pal(e, "hs") || pal(e, "hr") || pal(e, "hrs")
                        || ((pal(e, "horas") || pal(e, "hora")) && conprefijo)))
            ++e;
        Parte p = SinParte;
        if (int q = partetras(e, p); q >= 0) {
            h.parte = p;
            e = q;
        }
        return e;
    }

    // A time at i: the place after it, or -1.
    int hora(int i, HoraDicha &h) const
    {
        h = HoraDicha();
        h.ini = i;
        // Without an hour.
        if (int e = alguna(i, {{"a", "mediodia"}, {"al", "mediodia"}, {"a", "medio", "dia"}, {"al", "medio", "dia"},
                               {"a", "la", "hora", "de", "comer"}});
            e >= 0) {
            h.h = 12;
            h.veinticuatro = true;
            h.fin = e;
            return e;
        }
        if (int e = alguna(i, {{"a", "medianoche"}, {"a", "la", "medianoche"}, {"medianoche"}}); e >= 0) {
            h.h = 0;
            h.veinticuatro = true;
            h.medianoche = true;
            h.fin = e;
            return e;
        }
        if (int e = alguna(i, {{"a", "primera", "hora"}, {"primera", "hora"}}); e >= 0) {
            h.parte = PrimeraHora;
            if (int q = seq(e, {"de", "la", "manana"}); q >= 0)
                e = q;
            h.fin = e;
            return e;
        }
        // A range: "de 10 a 12", "entre las 10 y las 12", "desde las 10 hasta las 12".
        {
            struct Rango {
                std::initializer_list<const char *> a, b;
            };
            static const Rango rangos[] = {
                {{"de", "las"}, {"a", "las"}}, {{"de", "la"}, {"a", "las"}}, {{"de"}, {"a"}},
                {{"entre", "las"}, {"y", "las"}}, {{"entre", "la"}, {"y", "las"}},
                {{"desde", "las"}, {"hasta", "las"}}, {{"desde", "la"}, {"hasta", "las"}},
            };
            for (const Rango &r : rangos) {
                const int k = seq(i, r.a);
                if (k < 0)
                    continue;
                HoraDicha a, b;
                const int e = horanucleo(k, true, a);
                if (e < 0 || a.h < 0 || a.h > 24 || (f[k].tipo != Ficha::Numero && f[k].tipo != Ficha::Hora))
                    continue;
                const int k2 = seq(e, r.b);
                if (k2 < 0 || k2 >= n() || (f[k2].tipo != Ficha::Numero && f[k2].tipo != Ficha::Hora))
                    continue;
                const int e2 = horanucleo(k2, true, b);
                if (e2 < 0 || b.h < 0 || b.h > 24)
                    continue;
                h = a;
                h.ini = i;
                h.h2 = b.h;
                h.m2 = b.m;
                if (h.parte == SinParte)
                    h.parte = b.parte;
                h.veinticuatro = a.veinticuatro;
                h.fin = e2;
                return e2;
            }
        }
        static const std::initializer_list<const char *> prefijos[] = {
            {"a", "las"},        {"a", "la"},         {"sobre", "las"},   {"sobre", "la"},
            {"hacia", "las"},    {"hacia", "la"},     {"para", "las"},    {"para", "la"},
            {"antes", "de", "las"}, {"antes", "de", "la"}, {"como", "a", "las"}, {"alrededor", "de", "las"},
            {"a", "eso", "de", "las"}, {"de", "las"}, {"de", "la"}, {"las"},
        };
        for (const auto &p : prefijos) {
            const int k = seq(i, p);
            if (k < 0)
                continue;
            // "las" alone only before a written time
            if (p.size() == 1 && !(k < n() && f[k].tipo == Ficha::Hora))
                continue;
            const int e = horanucleo(k, true, h);
            if (e < 0)
                continue;
            h.ini = i;
            h.fin = e;
            if (h.h > 24 || (h.h == 24 && h.m != 0) || h.m > 59)
                h.pregunta = QStringLiteral("«%1» no es una hora. ¿A qué hora es?").arg(original(k, e));
            return e;
        }
        // A written time alone: "10:30", "17h30"; a number only with its "h" or
        // its part of the day: "17 h", "7 pm", "3 de la tarde".
        if (i < n() && (f[i].tipo == Ficha::Hora || f[i].tipo == Ficha::Numero)) {
            HoraDicha x;
            const int e = horanucleo(i, false, x);
            const bool sufijo = pal(i + 1, "h") || pal(i + 1, "hs") || pal(i + 1, "hr") || pal(i + 1, "hrs");
            const bool parte = pal(i + 1, "am") || pal(i + 1, "pm") || seq(i + 1, {"de", "la"}) >= 0
                               || ((pal(i + 1, "a") || pal(i + 1, "p")) && signo(i + 2, '.'));
            if (e >= 0 && (f[i].tipo == Ficha::Hora || sufijo || (parte && x.parte != SinParte))) {
                h = x;
                h.ini = i;
                h.fin = e;
                if (h.h > 24 || (h.h == 24 && h.m != 0) || h.m > 59)
                    h.pregunta = QStringLiteral("«%1» no es una hora. ¿A qué hora es?").arg(original(i, e));
                return e;
            }
        }
        return -1;
    }

    // "por la tarde", "de madrugada": where the part ends, or -1.
    int parte(int i, Parte &p) const
    {
        static const struct { std::initializer_list<const char *> ws; Parte p; } t[] = {
            {{"por", "la", "manana", "temprano"}, PrimeraHora}, {{"temprano", "por", "la", "manana"}, PrimeraHora},
            {{"por", "la", "manana"}, Manana}, {{"por", "la", "tarde"}, Tarde}, {{"por", "la", "noche"}, Noche},
            {{"a", "media", "manana"}, Manana}, {{"de", "madrugada"}, Madrugada},
        };
        for (const auto &x : t)
            if (int e = seq(i, x.ws); e >= 0) {
                p = x.p;
                return e;
            }
        return -1;
    }

    // ---- repetitions

    // A set of weekdays: "lunes, miércoles y viernes", "martes y los jueves", "lunes y cada jueves".
    int conjuntodias(int k, quint8 &dias) const
    {
        if (k >= n() || !diasemana(f[k].n))
            return -1;
        dias = quint8(1u << (diasemana(f[k].n) - 1));
        int e = k + 1;
        for (;;) {
            int q = e;
            if (signo(q, ','))
                ++q;
            if (pal(q, "y") || pal(q, "e"))
                ++q;
            if (pal(q, "los") || pal(q, "cada") || pal(q, "el"))
                ++q;
            if (q > e && q < n() && diasemana(f[q].n)) {
                dias |= quint8(1u << (diasemana(f[q].n) - 1));
                e = q + 1;
                continue;
            }
            return e;
        }
    }

    int repeticion(int i, RepDicha &r) const
    {
        r = RepDicha();
        r.ini = i;
        const int e = nucleorep(i, r);
        r.fin = e;
        return e;
    }

    // A repetition set to its period, taken up to e.
    static int fija(RepDicha &r, Periodicidad p, int e)
    {
        r.p = p;
        return e;
    }

    // The repetition said at i: the place after it, or -1. Each way of
    // saying one below answers that, or nothing when the words are not its own.
    int nucleorep(int i, RepDicha &r) const
    {
        for (const auto paso : {&Lector::repvariasveces, &Lector::repfrecuencia, &Lector::repdiaslaborables,
                                &Lector::repdiadelmes, &Lector::repordinal, &Lector::repcada})
            if (const std::optional<int> e = (this->*paso)(i, r))
                return *e;
        return -1;
    }

    // Several times a day, a week...: not a task the agenda holds (a question).
    std::optional<int> repvariasveces(int i, RepDicha &r) const
    {
        // Several times a day, a week...: not a task the agenda holds.
        {
            int v = 0;
            const int k = numero(i, v);
            const int e = k >= 0 && v >= 2 && (pal(k, "veces") || pal(k, "vez"))
                              ? alguna(k + 1, {{"al", "dia"}, {"por", "dia"}, {"a", "la", "semana"}, {"por", "semana"},
                                               {"al", "mes"}, {"por", "mes"}, {"al", "ano"}, {"por", "ano"}})
                              : -1;
            if (e >= 0) {
                r.pregunta = QStringLiteral("Todavía no sé guardar una tarea que se repite varias veces en un día, "
                                            "una semana o un mes: escribe una tarea para cada vez.");
                return e;
            }
        }
        return std::nullopt;
    }

    // "una vez al día", "una semana sí y otra no", "diariamente".
    std::optional<int> repfrecuencia(int i, RepDicha &r) const
    {
        static const struct {
            std::initializer_list<const char *> ws;
            Periodicidad p;
            int intervalo;
        } frecuencias[] = {
            {{"una", "vez", "al", "dia"}, Periodicidad::Diaria, 1},
            {{"una", "vez", "por", "dia"}, Periodicidad::Diaria, 1},
            {{"una", "vez", "a", "la", "semana"}, Periodicidad::Semanal, 1},
            {{"una", "vez", "por", "semana"}, Periodicidad::Semanal, 1},
            {{"una", "vez", "al", "mes"}, Periodicidad::Mensual, 1},
            {{"una", "vez", "por", "mes"}, Periodicidad::Mensual, 1},
            {{"una", "vez", "al", "ano"}, Periodicidad::Anual, 1},
            {{"una", "vez", "por", "ano"}, Periodicidad::Anual, 1},
            {{"una", "semana", "si", "y", "otra", "no"}, Periodicidad::Semanal, 2},
            {{"una", "semana", "si", "otra", "no"}, Periodicidad::Semanal, 2},
            {{"semana", "si", "semana", "no"}, Periodicidad::Semanal, 2},
            {{"un", "mes", "si", "y", "otro", "no"}, Periodicidad::Mensual, 2},
            {{"un", "mes", "si", "otro", "no"}, Periodicidad::Mensual, 2},
            {{"mes", "si", "mes", "no"}, Periodicidad::Mensual, 2},
            {{"diariamente"}, Periodicidad::Diaria, 1},
            {{"a", "diario"}, Periodicidad::Diaria, 1},
            {{"semanalmente"}, Periodicidad::Semanal, 1},
            {{"mensualmente"}, Periodicidad::Mensual, 1},
            {{"anualmente"}, Periodicidad::Anual, 1},
        };
        for (const auto &x : frecuencias)
            if (const int e = seq(i, x.ws); e >= 0) {
                r.intervalo = x.intervalo;
                r.intervalodicho = x.intervalo > 1;
                return fija(r, x.p, e);
            }
        return std::nullopt;
    }

    // Weekdays only, weekends, "de lunes a viernes"; parts of every day.
    std::optional<int> repdiaslaborables(int i, RepDicha &r) const
    {
        // Weekdays only, weekends.
        if (int e = alguna(i, {{"entre", "semana"}, {"todos", "los", "dias", "laborables"}, {"los", "dias", "laborables"},
                               {"todos", "los", "laborables"}, {"los", "laborables"}, {"cada", "dia", "laborable"},
                               {"todos", "los", "dias", "de", "diario"}, {"los", "dias", "de", "diario"},
                               {"todos", "los", "dias", "entre", "semana"}, {"todos", "los", "dias", "de", "semana"}});
            e >= 0) {
            r.dias = 0x1F;
            return fija(r, Periodicidad::Semanal, e);
        }
        if (int e = alguna(i, {{"los", "fines", "de", "semana"}, {"todos", "los", "fines", "de", "semana"},
                               {"cada", "fin", "de", "semana"}, {"los", "findes"}, {"todos", "los", "findes"},
                               {"cada", "finde"}});
            e >= 0) {
            r.dias = 0x60;
            return fija(r, Periodicidad::Semanal, e);
        }
        // "de lunes a viernes"
        if (pal(i, "de") && i + 3 < n() && diasemana(f[i + 1].n) && pal(i + 2, "a") && diasemana(f[i + 3].n)) {
            const int a = diasemana(f[i + 1].n), b = diasemana(f[i + 3].n);
            for (int d = a;; d = d % 7 + 1) {
                r.dias |= quint8(1u << (d - 1));
                if (d == b)
                    break;
            }
            return fija(r, Periodicidad::Semanal, i + 4);
        }
        // Parts of every day: "todas las noches", "cada mañana"
        {
            static const struct { std::initializer_list<const char *> ws; Parte p; } t[] = {
                {{"todas", "las", "mananas"}, Manana}, {{"todas", "las", "tardes"}, Tarde},
                {{"todas", "las", "noches"}, Noche},   {{"cada", "manana"}, Manana},
                {{"cada", "tarde"}, Tarde},            {{"cada", "noche"}, Noche},
            };
            for (const auto &x : t)
                if (int e = seq(i, x.ws); e >= 0) {
                    r.parte = x.p;
                    return fija(r, Periodicidad::Diaria, e);
                }
        }
        return std::nullopt;
    }

    // Monthly on a day ("el 15 de cada mes"), yearly on a date or a feast.
    std::optional<int> repdiadelmes(int i, RepDicha &r) const
    {
        // Monthly on a day: "el 15 de cada mes", "el día 10 de cada mes", "los días 25",
        // "todos los días 15", "cada día 15", "el primero de cada mes"; yearly on a
        // date: "el 3 de marzo de cada año", "todos los 3 de marzo", "cada 3 de marzo".
        {
            struct Prefijo {
                std::initializer_list<const char *> ws;
                bool plural, dia;
            };
            static const Prefijo prefijos[] = {
                {{"el", "dia"}, false, true}, {{"los", "dias"}, true, true}, {{"todos", "los", "dias"}, true, true},
                {{"cada", "dia"}, true, true}, {{"el"}, false, false},       {{"los"}, true, false},
                {{"todos", "los"}, true, false}, {{"cada"}, true, false},
            };
            for (const Prefijo &p : prefijos) {
                const int k = seq(i, p.ws);
                if (k < 0 || k >= n() || pal(k, "un") || pal(k, "una"))
                    continue;
                int num = 0;
                int e = numero(k, num);
                if (e < 0 && ordinalnombre(f[k].n) == 1 && !(k + 1 < n() && (diasemana(f[k + 1].n) || pal(k + 1, "dia")))) {
                    num = 1;
                    e = k + 1;
                }
                if (e < 0 || num < 1 || num > 31 || nodia(e))
                    continue;
                int q = alguna(e, {{"de", "cada", "mes"}, {"de", "todos", "los", "meses"}});
                if (q < 0 && p.plural)
                    q = alguna(e, {{"del", "mes"}, {"de", "mes"}});
                if (q >= 0) {
                    r.diames = num;
                    return fija(r, Periodicidad::Mensual, q);
                }
                int mes = 0, ano = -1, cifrasano = 0;
                if (int m = mesyano(e, mes, ano, cifrasano); m >= 0) {
                    if (ano >= 0)
                        continue;
                    int q2 = alguna(m, {{"de", "cada", "ano"}, {"de", "todos", "los", "anos"}});
                    if (q2 < 0 && p.plural && !p.dia)
                        q2 = m;
                    if (q2 < 0)
                        continue;
                    r.dia = num;
                    r.mes = mes;
                    return fija(r, Periodicidad::Anual, q2);
                }
                if (p.dia && p.plural) {
                    r.diames = num;
                    return fija(r, Periodicidad::Mensual, e);
                }
            }
        }
        // Yearly on a feast: "cada Navidad", "todos los años en Nochevieja" (that with "todos los años").
        if (pal(i, "cada")) {
            int dia = 0, mes = 0;
            if (const int e = fiesta(i + 1, dia, mes); e >= 0) {
                r.dia = dia;
                r.mes = mes;
                return fija(r, Periodicidad::Anual, e);
            }
        }
        return std::nullopt;
    }

    // The nth weekday of each month, its last day.
    std::optional<int> repordinal(int i, RepDicha &r) const
    {
        // The nth weekday: "el primer lunes de cada mes", "el último viernes de cada mes",
        // the last day: "el último día de cada mes".
        {
            int k = alguna(i, {{"el"}, {"cada"}, {"todos", "los"}});
            if (k >= 0 && k < n()) {
                const int ord = ordinalnombre(f[k].n);
                if (ord && k + 1 < n()) {
                    const int wd = diasemana(f[k + 1].n);
                    if (wd || pal(k + 1, "dia")) {
                        int q = alguna(k + 2, {{"de", "cada", "mes"}, {"de", "todos", "los", "meses"}});
                        if (q < 0 && !pal(i, "el"))
                            q = alguna(k + 2, {{"de", "mes"}, {"del", "mes"}});
                        if (q >= 0) {
                            if (wd) {
                                r.ordinal = ord;
                                r.dias = quint8(1u << (wd - 1));
                            } else if (ord == -1) {
                                r.ultimodia = true;
                            } else {
                                r.diames = ord;
                            }
                            return fija(r, Periodicidad::Mensual, q);
                        }
                    }
                }
            }
            if (int e = alguna(i, {{"a", "fin", "de", "cada", "mes"}, {"cada", "fin", "de", "mes"},
                                   {"todos", "los", "fines", "de", "mes"}, {"a", "final", "de", "cada", "mes"}});
                e >= 0) {
                r.ultimodia = true;
                return fija(r, Periodicidad::Mensual, e);
            }
        }
        return std::nullopt;
    }

    // "cada día", "todos los días", "cada dos semanas", "todos los lunes", "cada lunes y jueves".
    std::optional<int> repcada(int i, RepDicha &r) const
    {
        // "cada día", "todos los días", "cada dos semanas", "todos los lunes", "cada lunes y jueves".
        {
            const int k = alguna(i, {{"cada"}, {"todos", "los"}, {"todas", "las"}, {"los"}});
            if (k < 0)
                return -1;
            const bool cada = pal(i, "cada");
            int q = k;
            int v = 1;
            bool numerado = false;
            if (cada) {
                if (int e = numero(q, v); e >= 0 && !pal(q, "un") && !pal(q, "una")) {
                    numerado = true;
                    q = e;
                }
            }
            if (q < n() && diasemana(f[q].n)) {
                const int e = conjuntodias(q, r.dias);
                if (numerado) {
                    r.intervalo = v;
                    r.intervalodicho = true;
                }
                return fija(r, Periodicidad::Semanal, e);
            }
            if (pal(i, "los") && !numerado)
                return -1;
            if (q >= n() || f[q].tipo != Ficha::Palabra)
                return -1;
            const Unidad u = unidad(f[q].n);
            if (numerado) {
                if (v < 1) {
                    r.pregunta = QStringLiteral("¿Cada cuánto se repite?");
                    return q + 1;
                }
                r.intervalo = v;
                r.intervalodicho = true;
            }
            const bool plural = f[q].n.endsWith(QLatin1Char('s'));
            if (!cada && !plural)
                return -1;
            switch (u) {
            case Unidad::Dia: return fija(r, Periodicidad::Diaria, q + 1);
            case Unidad::Semana: return fija(r, Periodicidad::Semanal, q + 1);
            case Unidad::Mes: return fija(r, Periodicidad::Mensual, q + 1);
            case Unidad::Ano: return fija(r, Periodicidad::Anual, q + 1);
            case Unidad::Hora:
            case Unidad::Minuto:
                r.pregunta = QStringLiteral("Todavía no sé repetir una tarea cada pocas horas o minutos: "
                                            "escribe una tarea para cada hora.");
                return q + 1;
            default: break;
            }
            if (cada && pal(q, "quincena")) {
                r.intervalo = 15;
                r.intervalodicho = true;
                return fija(r, Periodicidad::Diaria, q + 1);
            }
            return -1;
        }
    }

    // ---- ends, starts and the alarm ahead

    int antelacion(int i, int &minutos) const
    {
        int k = i;
        if (pal(k, "y"))
            ++k;
        static const char *const verbos[] = {"avisame", "avisarme", "recuerdamelo", "recuerdame", "recordarmelo",
                                             "avisa", "aviso", "alarma", "recordatorio", "avisarmelo", "avisamelo"};
        bool verbo = false;
        for (const char *v : verbos)
            if (pal(k, v)) {
                ++k;
                verbo = true;
                break;
            }
        if (!verbo && k > i)
            return -1;
        const bool con = pal(k, "con");
        if (con)
            ++k;
        // "con antelación de 30 minutos"
        if (con && (pal(k, "antelacion") || pal(k, "adelanto")) && pal(k + 1, "de")) {
            Lapso l;
            const int e = lapso(k + 2, l);
            if (e >= 0 && (minutos = minutosde(l)) > 0)
                return e;
            return -1;
        }
        // "el día antes", "un día antes", "la víspera", "el día anterior"
        if (!con) {
            if (int e = alguna(k, {{"el", "dia", "antes"}, {"el", "dia", "anterior"}, {"la", "vispera"},
                                   {"un", "dia", "antes"}});
                e >= 0) {
                minutos = 24 * 60;
                return e;
            }
        }
        Lapso l;
        const int e = lapso(k, l);
        if (e < 0)
            return -1;
        minutos = minutosde(l);
        if (minutos <= 0)
            return -1;
        if (!con && pal(e, "antes"))
            return e + 1;
        if (con) {
            if (int q = alguna(e, {{"de", "antelacion"}, {"de", "adelanto"}, {"de", "margen"}, {"antes"}}); q >= 0)
                return q;
        }
        return -1;
    }

    static int minutosde(const Lapso &l)
    {
        switch (l.unidad) {
        case Unidad::Minuto: return l.minutos;
        case Unidad::Dia: return l.cantidad * 24 * 60;
        case Unidad::Semana: return l.cantidad * 7 * 24 * 60;
        default: return -1;
        }
    }

    // Tries every kind of phrase at i; the place after the one taken, or -1.
    // Each kind below answers the same, keeping what it read.
    int pieza(int i)
    {
        for (const auto intento : {&Lector::piezarepeticionoaviso, &Lector::piezahasta, &Lector::piezadesdeomenos,
                                   &Lector::piezaduracionoveces, &Lector::piezadentrode, &Lector::piezadiahoraoparte})
            if (const int e = (this->*intento)(i); e >= 0)
                return e;
        return -1;
    }

    // A repetition, or the alarm ahead.
    int piezarepeticionoaviso(int i)
    {
        {
            RepDicha r;
            if (int e = repeticion(i, r); e >= 0) {
                if (!r.pregunta.isEmpty())
                    dudas << r.pregunta;
                reps << r;
                return e;
            }
        }
        {
            int m = 0;
            if (int e = antelacion(i, m); e >= 0) {
                antes.append({i, m});
                return e;
            }
        }
        return -1;
    }

    // "hasta el 20 de enero", "hasta fin de año", "hasta diciembre".
    int piezahasta(int i)
    {
        // "hasta el 20 de enero", "hasta fin de año", "hasta diciembre"
        if (pal(i, "hasta")) {
            DiaDicho d;
            if (int e = dia(i + 1, d); e >= 0) {
                d.ini = i;
                hastas << d;
                return e;
            }
            // "hasta diciembre", "hasta finales de marzo": the month's last day
            int k = i + 1;
            if (int e = alguna(k, {{"finales", "de"}, {"final", "de"}, {"fin", "de"}}); e >= 0)
                k = e;
            if (k < n() && mesnombre(f[k].n, false)) {
                const int mes = mesnombre(f[k].n, false);
                QDate fin(hoy.year(), mes, QDate(hoy.year(), mes, 1).daysInMonth());
                if (fin < hoy)
                    fin = QDate(hoy.year() + 1, mes, QDate(hoy.year() + 1, mes, 1).daysInMonth());
                d.fecha = fin;
                d.ini = i;
                hastas << d;
                return k + 1;
            }
        }
        return -1;
    }

    // "desde el lunes", "a partir del 1 de noviembre"; "menos el 28 de octubre", "excepto el 1 y el 8 de diciembre".
    int piezadesdeomenos(int i)
    {
        // "desde el lunes", "a partir del 1 de noviembre"
        if (int k = alguna(i, {{"a", "partir", "del"}, {"a", "partir", "de", "el"}, {"a", "partir", "de"}, {"desde", "el"},
                               {"desde"}, {"empezando", "el"}, {"empezando"}});
            k >= 0 && k < n()) {
            DiaDicho d;
            if (int e = nucleodia(k, k, true, false, d); e >= 0) {
                d.ini = i;
                d.fin = e;
                desdes << d;
                return e;
            }
        }
        // "menos el 28 de octubre", "excepto el 1 y el 8 de diciembre"
        if (int k = alguna(i, {{"menos", "el"}, {"excepto", "el"}, {"salvo", "el"}, {"quitando", "el"}}); k >= 0 && k < n()) {
            DiaDicho d;
            int e = nucleodia(k, k, true, false, d);
            if (e >= 0) {
                d.ini = i;
                d.fin = e;
                excepciones << d;
                for (int q; (q = seq(e, {"y", "el"})) >= 0 && q < n();) {
                    DiaDicho otro;
                    const int e2 = nucleodia(q, q, true, false, otro);
                    if (e2 < 0)
                        break;
                    otro.ini = e;
                    otro.fin = e = e2;
                    excepciones << otro;
                }
                return e;
            }
        }
        return -1;
    }

    // "durante 10 días", "durante dos semanas"; "5 veces", "en total 5 veces".
    int piezaduracionoveces(int i)
    {
        // "durante 10 días", "durante dos semanas"
        if (pal(i, "durante") || (pal(i, "por") && i + 1 < n() && f[i + 1].tipo == Ficha::Numero)) {
            Lapso l;
            if (int e = lapso(i + 1, l); e >= 0 && l.unidad != Unidad::Minuto) {
                duraciones.append({i, l});
                return e;
            }
        }
        // "5 veces", "en total 5 veces"
        {
            int k = i;
            if (int q = alguna(i, {{"en", "total"}, {"un", "total", "de"}}); q >= 0)
                k = q;
            int v = 0;
            if (int e = numero(k, v); e >= 0 && pal(e, "veces") && v >= 2) {
                veces.append({i, v});
                return e + 1;
            }
        }
        return -1;
    }

    // "dentro de 20 minutos", "en una semana", "de aquí a tres días".
    int piezadentrode(int i)
    {
        // "dentro de 20 minutos", "en una semana", "de aquí a tres días"
        {
            const int k = alguna(i, {{"dentro", "de"}, {"en"}, {"de", "aqui", "a"}});
            if (k >= 0) {
                if (int e = alguna(k, {{"un", "rato"}, {"poco"}, {"nada"}, {"un", "momento"}, {"breve"}}); e >= 0) {
                    dudas << QStringLiteral("¿Cuándo, exactamente? Dime el día o la hora, o dentro de cuántos minutos.");
                    return e;
                }
                Lapso l;
                if (int e = lapso(k, l); e >= 0) {
                    if (alguna(e, {{"y", "medio"}, {"y", "media"}}) >= 0) {
                        dudas << QStringLiteral("¿Qué día y a qué hora, exactamente?");
                        return e + 2;
                    }
                    dentros.append({i, e, l});
                    return e;
                }
            }
        }
        return -1;
    }

    // A day, a time, a part of the day.
    int piezadiahoraoparte(int i)
    {
        {
            DiaDicho d;
            if (int e = dia(i, d); e >= 0) {
                dias << d;
                return e;
            }
        }
        {
            HoraDicha h;
            if (int e = hora(i, h); e >= 0) {
                if (!h.pregunta.isEmpty())
                    dudas << h.pregunta;
                horas << h;
                finhora = e;
                return e;
            }
        }
        {
            Parte p = SinParte;
            if (int e = parte(i, p); e >= 0) {
                partes.append({i, p});
                return e;
            }
        }
        return -1;
    }

    void leer()
    {
        for (int i = 0; i < n();) {
            const int e = pieza(i);
            if (e > i) {
                usar(i, e);
                i = e;
            } else {
                ++i;
            }
        }
    }

    // ---- the text

    QString texto() const;

    // A "cada" left in the text before a number, a day or a unit: a
    // repetition not understood.
    bool cadasuelto() const
    {
        for (int i = 0; i + 1 < n(); ++i)
            if (!usado[i] && !usado[i + 1] && pal(i, "cada")
                && (f[i + 1].tipo == Ficha::Numero || diasemana(f[i + 1].n) || mesnombre(f[i + 1].n, false)
                    || unidad(f[i + 1].n) != Unidad::Ninguna || ordinalnombre(f[i + 1].n)))
                return true;
        return false;
    }
};

// Words said only to ask for the reminder, dropped from the front of the text.
const std::initializer_list<const char *> kDelante[] = {
    {"que", "no", "se", "me", "olvide"}, {"no", "se", "me", "olvide"}, {"no", "te", "olvides", "de"},
    {"no", "olvides"}, {"no", "olvidar"}, {"recuerdame", "que"}, {"recuerdame", "de"}, {"recuerdame"},
    {"recuerdamelo"}, {"recordarme", "que"}, {"recordarme"}, {"recordar", "que"}, {"recordar"}, {"recuerda", "que"},
    {"recuerda"}, {"acuerdate", "de"}, {"avisame", "de", "que"}, {"avisame", "de"}, {"avisame", "para"},
    {"avisame", "que"}, {"avisame"}, {"apuntame", "que"}, {"apuntame"}, {"apunta", "que"}, {"apunta"}, {"anotame"},
    {"anota", "que"}, {"anota"}, {"recordatorio", "para"}, {"recordatorio"}, {"nueva", "tarea"}, {"tarea"},
    {"que", "tengo", "que"}, {"tengo", "que"}, {"hay", "que"}, {"he", "de"}, {"debo"}, {"que"}, {"de"}, {"para"},
    {"y"}, {"por", "favor"},
};
// ... and from its end.
const std::initializer_list<const char *> kDetras[] = {
    {"por", "favor"}, {"gracias"}, {"avisame"}, {"recuerdamelo"}, {"y"}, {"de"}, {"para"}, {"que"}, {"a"}, {"el"},
    {"la"}, {"con"}, {"en"},
};
// Little words left beside a phrase taken out ("cita para [el lunes]").
const char *const kEnlaces[] = {"de", "del", "para", "el", "la", "a", "y", "que", "en", "e", "o"};

bool signosuelto(const Ficha &x)
{
    return x.tipo == Ficha::Signo && QStringLiteral(",;:.-\u2013\u2014").contains(x.n);
}

QString Lector::texto() const
{
    QVector<int> quedan;
    for (int i = 0; i < n(); ++i)
        if (!usado[i])
            quedan << i;
    auto en = [](const Ficha &x, const char *w) { return x.tipo == Ficha::Palabra && x.n == QLatin1String(w); };
    // Little words right beside a phrase taken out.
    QVector<int> limpias;
    for (int j = 0; j < quedan.size(); ++j) {
        const int i = quedan[j];
        const bool juntoantes = i + 1 < n() && usado[i + 1];
        const bool juntodespues = i > 0 && usado[i - 1];
        bool enlace = false;
        for (const char *w : kEnlaces)
            enlace = enlace || en(f[i], w);
        if (enlace && (juntoantes || (juntodespues && (j + 1 == quedan.size() || signosuelto(f[quedan[j + 1]])))))
            continue;
        limpias << i;
    }
    quedan = limpias;
    // The fillers at the front and the end, and the loose signs, until none is left.
    for (bool cambio = true; cambio;) {
        cambio = false;
        while (!quedan.isEmpty() && signosuelto(f[quedan.first()])) {
            quedan.removeFirst();
            cambio = true;
        }
        while (!quedan.isEmpty() && signosuelto(f[quedan.last()])) {
            quedan.removeLast();
            cambio = true;
        }
        for (const auto &w : kDelante) {
            if (qsizetype(w.size()) > quedan.size())
                continue;
            bool igual = true;
            int j = 0;
            for (const char *p : w)
                igual = igual && en(f[quedan[j++]], p);
            // "que" and "de" only when a phrase was taken out after them
            if (igual && (w.size() == 1 && (en(f[quedan[0]], "que") || en(f[quedan[0]], "de")))
                && !(quedan[0] + 1 < n() && usado[quedan[0] + 1]) && quedan[0] != 0)
                igual = false;
            // "recordar a Pedro que…": Pedro is to be reminded, the verb stays
            if (igual && w.size() == 1 && (en(f[quedan[0]], "recordar") || en(f[quedan[0]], "recuerda"))
                && quedan.size() > 1 && (en(f[quedan[1]], "a") || en(f[quedan[1]], "al")))
                igual = false;
            if (igual) {
                quedan.remove(0, qsizetype(w.size()));
                cambio = true;
                break;
            }
        }
        for (const auto &w : kDetras) {
            if (qsizetype(w.size()) > quedan.size())
                continue;
            bool igual = true;
            int j = int(quedan.size() - w.size());
            for (const char *p : w)
                igual = igual && en(f[quedan[j++]], p);
            if (igual) {
                quedan.remove(quedan.size() - qsizetype(w.size()), qsizetype(w.size()));
                cambio = true;
                break;
            }
        }
    }
    // Two signs in a row where a phrase was taken out between them: one.
    QVector<int> sinrepetir;
    for (int i : quedan)
        if (!(signosuelto(f[i]) && !sinrepetir.isEmpty() && signosuelto(f[sinrepetir.last()])))
            sinrepetir << i;
    // The words as written, with the spaces written between neighbours.
    QString t;
    for (int j = 0; j < sinrepetir.size(); ++j) {
        const int i = sinrepetir[j];
        if (j > 0) {
            const int a = sinrepetir[j - 1];
            if (a + 1 == i)
                t += frase.mid(f[a].fin, f[i].ini - f[a].fin);
            else if (!(f[i].tipo == Ficha::Signo && QStringLiteral(",;:.!?)»").contains(f[i].n)))
                t += QLatin1Char(' ');
        }
        t += frase.mid(f[i].ini, f[i].fin - f[i].ini);
    }
    return t.simplified();
}

// ---------------------------------------------------------------- putting it together

int minutosdia(int h, int m) { return h * 60 + m; }

// The hours an hour said may be, in minutes after midnight: one when nothing
// is to choose; otherwise the morning's and the afternoon's.
QVarLengthArray<int, 2> candidatas(const HoraDicha &h, Parte parte)
{
    QVarLengthArray<int, 2> c;
    if (h.h < 0) {
        c.append(kHoraParte[parte] * 60);
        return c;
    }
    int hh = h.h;
    if (h.veinticuatro) {
        c.append(minutosdia(hh % 24, 0) + h.m);
        return c;
    }
    switch (parte) {
    case Manana: case PrimeraHora: c.append(minutosdia(hh, 0) + h.m); break;
    case Mediodia: c.append(minutosdia(hh == 12 ? 12 : (hh <= 4 ? hh + 12 : hh), 0) + h.m); break;
    case Tarde: c.append(minutosdia(hh == 12 ? 12 : hh + 12, 0) + h.m); break;
    case Noche: c.append(minutosdia(hh == 12 ? 0 : (hh >= 6 ? hh + 12 : hh), 0) + h.m); break;
    case Madrugada: c.append(minutosdia(hh == 12 ? 0 : hh, 0) + h.m); break;
    case SinParte:
        if (hh == 12) {
            c.append(minutosdia(12, 0) + h.m);
        } else {
            c.append(minutosdia(hh, 0) + h.m);
            c.append(minutosdia(hh + 12, 0) + h.m);
        }
        break;
    }
    return c;
}

// On a day other than today (or for every occurrence of a repetition), an
// hour without a part of the day: 1 to 6 in the afternoon, 7 to 12 as said.
int otrodia(const HoraDicha &h, Parte parte)
{
    const auto c = candidatas(h, parte);
    if (c.size() == 1)
        return c[0];
    return h.h >= 1 && h.h <= 6 ? c[1] : c[0];
}

QTime tiempo(int minutos)
{
    // "a las 12 menos cuarto" said of midnight, "a la una menos cuarto"...
    minutos = ((minutos % (24 * 60)) + 24 * 60) % (24 * 60);
    return QTime(minutos / 60, minutos % 60);
}

// The first day from desde on (and not before now, with its time) that
// the repetition falls on.
QDate primera(const Entendido &e, const QDate &desde, const QDateTime &ahora)
{
    const QDate hoy = ahora.date();
    auto vale = [&](const QDate &d) {
        if (d < hoy)
            return false;
        if (d > hoy || !e.hora.isValid())
            return true;
        return QDateTime(d, e.hora) >= ahora;
    };
    for (QDate d = desde; d.isValid() && d <= desde.addYears(2); d = d.addDays(1)) {
        bool cae = false;
        switch (e.periodicidad) {
        case Periodicidad::Semanal: cae = e.diassemana == 0 || (e.diassemana & (1u << (d.dayOfWeek() - 1))); break;
        case Periodicidad::Mensual:
            if (e.ultimodia)
                cae = d.day() == d.daysInMonth();
            else if (e.ordinal > 0)
                cae = (e.diassemana & (1u << (d.dayOfWeek() - 1))) && (d.day() - 1) / 7 + 1 == e.ordinal;
            else if (e.ordinal < 0)
                cae = (e.diassemana & (1u << (d.dayOfWeek() - 1))) && d.day() + 7 > d.daysInMonth();
            else
                cae = true;
            break;
        default: cae = true; break;
        }
        if (cae && vale(d))
            return d;
    }
    return {};
}

QString lapsoenpalabras(int minutos)
{
    auto plural = [](int n, const char *uno, const char *varios) {
        return n == 1 ? QString::fromUtf8(uno) : QStringLiteral("%1 %2").arg(n).arg(QString::fromUtf8(varios));
    };
    if (minutos % (7 * 24 * 60) == 0)
        return plural(minutos / (7 * 24 * 60), "una semana", "semanas");
    if (minutos % (24 * 60) == 0)
        return plural(minutos / (24 * 60), "un día", "días");
    if (minutos % 60 == 0)
        return plural(minutos / 60, "una hora", "horas");
    if (minutos > 60)
        return plural(minutos / 60, "una hora", "horas") + QStringLiteral(" y ") + plural(minutos % 60, "un minuto", "minutos");
    return plural(minutos, "un minuto", "minutos");
}

Entendido preguntar(const QString &p)
{
    Entendido e;
    e.estado = Entendido::Estado::Pregunta;
    e.pregunta = p;
    return e;
}

QString textodiadicho(const Lector &l, const DiaDicho &d)
{
    return l.original(d.ini, d.fin);
}

// The pieces a sentence was read into, put together against now, step by
// step. A step that cannot go on without guessing leaves its question and
// answers false.
struct Armado {
    const Lector &l;
    const QDateTime ahora;
    const QDate hoy;
    Entendido e;
    QString pregunta;

    RepDicha rep;                    // the repetitions said, as one
    std::optional<DiaDicho> dia;     // the day said (or "dentro de" days, or "desde")
    std::optional<HoraDicha> hora;   // the time said
    Parte parte = SinParte;
    int partesdichas = 0;            // how many times a part of the day was said
    bool repite = false;
    bool medianoche = false;         // "a las 12 de la noche": the start of the next day
    bool conhora = false;            // a time said, or a part of the day that gives one

    Armado(const Lector &lector, const QDateTime &a) : l(lector), ahora(a), hoy(lector.hoy)
    {
        e.estado = Entendido::Estado::Entendida;
    }
    bool preguntar(const QString &p)
    {
        pregunta = p;
        return false;
    }

    // The repetitions said, made one, or the question which to keep.
    bool juntarrepeticiones();
    // At most one day (said, or "dentro de"), one time, one start, end and
    // alarm ahead; the day is the one said, or the start.
    bool elegirdia();
    // The part of the day: said alone, with a day ("esta noche") or with a
    // repetition ("todas las noches"); and the time said.
    bool elegirparte();
    // The repetition's shape: its period, days, ordinal.
    bool formarepeticion();
    // The time, and "dentro de": a moment, or the day it falls on.
    bool momentodicho();
    // The day and time of a task that does not repeat.
    bool fechaunavez();
    // The first day and the time of a repetition.
    bool fecharepetida();
    // The end: "hasta", "durante", "N veces", within bounds.
    bool findicho();
    // The occurrences taken out: "menos el 28 de octubre", "excepto el 1 y el 8 de diciembre".
    bool diasquitados();
    // How long ("de 10 a 12"), and the alarm ahead.
    bool duracionyaviso();
    // The text: what is left of the sentence.
    bool textoarecordar();
    // Each day taken out is one of the series'; when the first is, it starts on the next.
    bool quitadosdelaserie();
    // What has passed is asked about.
    bool yapasado();
    // The day (and time) it falls on.
    bool fecha() { return repite ? fecharepetida() : fechaunavez(); }
    // Every step, in order.
    bool armar()
    {
        for (const auto paso : {&Armado::juntarrepeticiones, &Armado::elegirdia, &Armado::elegirparte,
                                &Armado::formarepeticion, &Armado::momentodicho, &Armado::fecha, &Armado::findicho,
                                &Armado::diasquitados, &Armado::duracionyaviso, &Armado::textoarecordar,
                                &Armado::quitadosdelaserie, &Armado::yapasado})
            if (!(this->*paso)())
                return false;
        return true;
    }
};

bool Armado::juntarrepeticiones()
{
    for (const RepDicha &r : std::as_const(l.reps)) {
        if (rep.p == Periodicidad::Eventual) {
            rep = r;
            continue;
        }
        // "cada dos semanas" with "los lunes", "cada mes" with "el día 15": one repetition.
        const bool combinables = r.p == rep.p && (!r.intervalodicho || !rep.intervalodicho)
                                 && (!r.dias || !rep.dias) && !(r.diames && rep.diames);
        if (!combinables)
            return preguntar(QStringLiteral("¿Cómo se repite: «%1» o «%2»?")
                                 .arg(l.original(rep.ini, rep.fin), l.original(r.ini, r.fin)));
        if (r.intervalodicho) {
            rep.intervalo = r.intervalo;
            rep.intervalodicho = true;
        }
        rep.dias |= r.dias;
        rep.diames = rep.diames ? rep.diames : r.diames;
        rep.ordinal = rep.ordinal ? rep.ordinal : r.ordinal;
        rep.ultimodia = rep.ultimodia || r.ultimodia;
        if (rep.parte == SinParte)
            rep.parte = r.parte;
        if (!rep.mes) {
            rep.mes = r.mes;
            rep.dia = r.dia;
        }
    }
    return true;
}

bool Armado::elegirdia()
{
    if (l.dias.size() + l.dentros.size() > 1) {
        QStringList dichos;
        for (const DiaDicho &d : std::as_const(l.dias))
            dichos << textodiadicho(l, d);
        for (const Lector::Dentro &d : std::as_const(l.dentros))
            dichos << l.original(d.ini, d.fin);
        return preguntar(QStringLiteral("Entiendo dos días («%1» y «%2»). ¿Cuál es? Para dos días, escribe dos tareas.")
                             .arg(dichos.value(0), dichos.value(1)));
    }
    if (l.horas.size() > 1)
        return preguntar(QStringLiteral("Entiendo dos horas («%1» y «%2»). ¿Cuál es? Para dos avisos, escribe dos tareas.")
                             .arg(l.original(l.horas[0].ini, l.horas[0].fin), l.original(l.horas[1].ini, l.horas[1].fin)));
    if (l.desdes.size() > 1 || l.hastas.size() > 1 || l.veces.size() > 1 || l.duraciones.size() > 1)
        return preguntar(QStringLiteral("No sé desde cuándo ni hasta cuándo: dímelo una sola vez."));
    if (l.antes.size() > 1)
        return preguntar(QStringLiteral("¿Cuánto antes te aviso? Dímelo una sola vez."));

    if (!l.dias.isEmpty())
        dia = l.dias.first();
    if (!l.desdes.isEmpty()) {
        if (dia)
            return preguntar(QStringLiteral("Entiendo dos días («%1» y «%2»). ¿Cuál es?")
                                 .arg(textodiadicho(l, *dia), textodiadicho(l, l.desdes.first())));
        dia = l.desdes.first();
    }
    return true;
}

bool Armado::elegirparte()
{
    for (const auto &[donde, p] : std::as_const(l.partes)) {
        parte = p;
        ++partesdichas;
    }
    if (dia && dia->parte != SinParte) {
        parte = dia->parte;
        ++partesdichas;
    }
    if (rep.parte != SinParte) {
        parte = rep.parte;
        ++partesdichas;
    }
    if (!l.horas.isEmpty())
        hora = l.horas.first();
    if (hora && hora->parte != SinParte) {
        if (partesdichas && hora->parte != parte && !(hora->parte == Manana && parte == PrimeraHora))
            return preguntar(QStringLiteral("¿A qué hora, exactamente?"));
        parte = hora->parte;
    } else if (partesdichas > 1) {
        return preguntar(QStringLiteral("¿A qué hora, exactamente?"));
    }
    if (hora && hora->h < 0) {
        // "a primera hora": a part of the day said like a time
        if (partesdichas)
            return preguntar(QStringLiteral("¿A qué hora, exactamente?"));
        parte = hora->parte;
    }
    return true;
}

bool Armado::formarepeticion()
{
    repite = rep.p != Periodicidad::Eventual || !l.duraciones.isEmpty();
    e.periodicidad = rep.p;
    e.intervalo = rep.intervalo;
    if (rep.p == Periodicidad::Semanal) {
        e.diassemana = rep.dias;
        if (!e.diassemana && dia && dia->diasemana)
            e.diassemana = quint8(1u << (dia->diasemana - 1));
    }
    if (rep.p == Periodicidad::Mensual) {
        e.ordinal = rep.ordinal;
        e.ultimodia = rep.ultimodia;
        if (rep.ordinal)
            e.diassemana = rep.dias;
    }
    if (l.duraciones.size() == 1 && rep.p == Periodicidad::Eventual) {
        // "durante 10 días" alone: every day for ten days.
        if (l.duraciones.first().second.unidad != Unidad::Dia)
            return preguntar(QStringLiteral("¿Cada cuánto se repite?"));
        e.periodicidad = Periodicidad::Diaria;
    }
    if (!l.veces.isEmpty() && e.periodicidad == Periodicidad::Eventual)
        return preguntar(QStringLiteral("¿Cada cuánto se repite?"));
    if (rep.p != Periodicidad::Eventual && rep.p != Periodicidad::Anual && rep.mes)
        return preguntar(QStringLiteral("¿Cómo se repite?"));
    return true;
}

bool Armado::momentodicho()
{
    if (hora && hora->h > 24)
        return preguntar(QStringLiteral("No entiendo la hora. ¿A qué hora es?"));
    // "a las 12 de la noche" is midnight.
    medianoche = hora && (hora->medianoche || (hora->h == 12 && parte == Noche && hora->m == 0));
    if (!hora && partesdichas && kHoraParte[parte] < 0)
        return preguntar(QStringLiteral("¿A qué hora, exactamente?"));
    conhora = !medianoche && (hora || parte != SinParte);
    // "dentro de 20 minutos" is a moment; "dentro de 3 días", a day.
    QDate diadentro;
    if (!l.dentros.isEmpty()) {
        const Lapso &lp = l.dentros.first().lapso;
        if (lp.unidad == Unidad::Minuto) {
            if (hora || partesdichas)
                return preguntar(QStringLiteral("¿A qué hora, exactamente?"));
            const QDateTime m = ahora.addSecs(qint64(lp.minutos) * 60);
            e.fecha = m.date();
            e.hora = m.time();
        }
        switch (lp.unidad) {
        case Unidad::Dia: diadentro = hoy.addDays(lp.cantidad); break;
        case Unidad::Semana: diadentro = hoy.addDays(7 * qint64(lp.cantidad)); break;
        case Unidad::Mes: diadentro = hoy.addMonths(lp.cantidad); break;
        case Unidad::Ano: diadentro = hoy.addYears(lp.cantidad); break;
        default: break;
        }
        if (diadentro.isValid())
            dia = DiaDicho{.fecha = diadentro};
    }
    return true;
}

bool Armado::fechaunavez()
{
    if (dia) {
        if (dia->pasada)
            return preguntar(QStringLiteral("%1 ya ha pasado. ¿Qué día es?")
                                 .arg(dia->fecha == hoy.addDays(-1) ? QStringLiteral("Ayer")
                                                                    : QStringLiteral("El ") + l.textodia(dia->fecha, true)));
        if (dia->reciente)
            return preguntar(QStringLiteral("El %1 de %2 de este año ya ha pasado. ¿Qué día es? Si es el del "
                                            "año que viene, escríbelo con el año.")
                                 .arg(dia->dia)
                                 .arg(nombremes(dia->mes)));
        e.fecha = dia->fecha;
    }
    if (medianoche) {
        // Midnight of the day said: the start of the next.
        e.fecha = (e.fecha.isValid() ? e.fecha : hoy).addDays(1);
        e.hora = QTime(0, 0);
    } else if (conhora) {
        const HoraDicha h = hora ? *hora : HoraDicha();
        if (e.fecha.isValid() && e.fecha != hoy) {
            e.hora = tiempo(otrodia(h, parte));
        } else {
            // Today, or no day said: the next one to come.
            const auto c = candidatas(h, parte);
            const int ya = ahora.time().hour() * 60 + ahora.time().minute();
            int mejor = -1;
            for (int m : c)
                if (m >= ya && (mejor < 0 || m < mejor))
                    mejor = m;
            if (mejor >= 0) {
                e.fecha = hoy;
                e.hora = tiempo(mejor);
            } else if (e.fecha.isValid()) {
                return preguntar(QStringLiteral("Hoy a las %1 ya ha pasado. ¿A qué hora es, o qué otro día?")
                                     .arg(tiempo(*std::min_element(c.begin(), c.end())).toString(QStringLiteral("H:mm"))));
            } else {
                e.fecha = hoy.addDays(1);
                e.hora = tiempo(*std::min_element(c.begin(), c.end()));
            }
        }
    }
    if (!e.fecha.isValid())
        e.fecha = hoy;
    return true;
}

bool Armado::fecharepetida()
{
    if (medianoche)
        e.hora = QTime(0, 0);
    else if (conhora)
        e.hora = tiempo(otrodia(hora ? *hora : HoraDicha(), parte));
    QDate desde = e.fecha.isValid() ? e.fecha : hoy;
    if (dia) {
        if (dia->pasada && !dia->sinano)
            return preguntar(QStringLiteral("El %1 ya ha pasado. ¿Desde qué día?").arg(l.textodia(dia->fecha, true)));
        desde = dia->fecha;
    }
    // On a date of the year: the next one (this year's, when its time has not passed).
    int diaano = rep.mes ? rep.dia : 0, mesano = rep.mes;
    if (e.periodicidad == Periodicidad::Anual && !rep.mes && dia && dia->sinano) {
        diaano = dia->dia;
        mesano = dia->mes;
    }
    if (e.periodicidad == Periodicidad::Anual && mesano) {
        desde = QDate(hoy.year(), mesano, diaano);
        if (desde.isValid() && desde == hoy && e.hora.isValid() && QDateTime(desde, e.hora) < ahora)
            desde = desde.addDays(-1);
        if (!desde.isValid() || desde < hoy)
            desde = QDate(hoy.year() + 1, mesano, diaano);
        if (!desde.isValid())
            return preguntar(QStringLiteral("El %1 de %2 no existe todos los años. ¿Qué día es?")
                                 .arg(diaano)
                                 .arg(nombremes(mesano)));
    }
    // On a day of the month: the next one (this month's, when its time has not passed).
    if (e.periodicidad == Periodicidad::Mensual && !e.ordinal && !e.ultimodia) {
        const int dm = rep.diames ? rep.diames : (dia && dia->diadelmes ? dia->dia : 0);
        if (dm) {
            QDate d = Lector::siguientediames(desde, dm);
            if (d.isValid() && e.hora.isValid() && d == hoy && QDateTime(d, e.hora) < ahora)
                d = Lector::siguientediames(hoy.addDays(1), dm);
            if (!d.isValid())
                return preguntar(QStringLiteral("¿Qué día del mes?"));
            desde = d;
        }
    }
    // The first occurrence not gone: a plain repetition whose time has passed today starts tomorrow.
    e.fecha = primera(e, desde, ahora);
    if (!e.fecha.isValid())
        return preguntar(QStringLiteral("¿Desde qué día se repite?"));
    return true;
}

bool Armado::findicho()
{
    if (!l.hastas.isEmpty()) {
        const DiaDicho &h = l.hastas.first();
        QDate fin = h.fecha;
        if (h.sinano && fin.isValid() && fin < e.fecha)
            fin = fin.addYears(1);
        if (h.pasada || !fin.isValid() || fin < e.fecha)
            return preguntar(QStringLiteral("Se acabaría antes de empezar. ¿Hasta cuándo se repite?"));
        if (e.periodicidad == Periodicidad::Eventual)
            return preguntar(QStringLiteral("¿Cada cuánto se repite hasta entonces?"));
        e.hasta = fin;
    }
    if (!l.duraciones.isEmpty()) {
        const Lapso &lp = l.duraciones.first().second;
        QDate fin;
        switch (lp.unidad) {
        case Unidad::Dia: fin = e.fecha.addDays(lp.cantidad); break;
        case Unidad::Semana: fin = e.fecha.addDays(7 * qint64(lp.cantidad)); break;
        case Unidad::Mes: fin = e.fecha.addMonths(lp.cantidad); break;
        case Unidad::Ano: fin = e.fecha.addYears(lp.cantidad); break;
        default: break;
        }
        if (!fin.isValid())
            return preguntar(QStringLiteral("¿Hasta cuándo se repite?"));
        fin = fin.addDays(-1);
        if (e.hasta.isValid() && e.hasta != fin)
            return preguntar(QStringLiteral("No sé hasta cuándo: dímelo una sola vez."));
        e.hasta = fin;
    }
    if (!l.veces.isEmpty())
        e.veces = l.veces.first().second;
    if (e.veces > kMaxVeces || e.intervalo > kMaxIntervalo || e.intervalo < 1)
        return preguntar(QStringLiteral("Es demasiado para una repetición. ¿Cada cuánto, y cuántas veces?"));
    return true;
}

bool Armado::diasquitados()
{
    if (!l.excepciones.isEmpty()) {
        if (e.periodicidad == Periodicidad::Eventual)
            return preguntar(QStringLiteral("¿Cada cuánto se repite?"));
        // The month said last is every one's.
        int mes = 0;
        for (const DiaDicho &x : std::as_const(l.excepciones))
            if (x.mes)
                mes = x.mes;
        for (const DiaDicho &x : std::as_const(l.excepciones)) {
            QDate f = x.fecha;
            if (x.diadelmes && mes)
                f = QDate(e.fecha.year(), mes, x.dia);
            else if (x.sinano)
                f = QDate(e.fecha.year(), x.mes, x.dia);
            if (f.isValid() && f < e.fecha && (x.sinano || x.diadelmes))
                f = f.addYears(1);
            if (!f.isValid() || f < e.fecha || x.pasada)
                return preguntar(QStringLiteral("¿Qué día no se repite?"));
            if (!e.excepciones.contains(f))
                e.excepciones << f;
        }
        std::sort(e.excepciones.begin(), e.excepciones.end());
    }
    return true;
}

bool Armado::duracionyaviso()
{
    if (hora && hora->h2 >= 0) {
        const int ini = e.hora.hour() * 60 + e.hora.minute();
        HoraDicha b;
        b.h = hora->h2;
        b.m = hora->m2;
        b.veinticuatro = b.h > 12 || b.h == 0;
        auto c = candidatas(b, parte);
        int fin = -1;
        for (int m : c)
            if (m > ini && (fin < 0 || m < fin))
                fin = m;
        if (fin < 0)
            return preguntar(QStringLiteral("¿Hasta qué hora?"));
        e.duracion = fin - ini;
    }
    if (!l.antes.isEmpty()) {
        if (!e.hora.isValid())
            return preguntar(QStringLiteral("¿A qué hora es? Para avisarte antes necesito saber la hora."));
        e.antelacion = l.antes.first().second;
        if (e.antelacion > kMaxAntelacion)
            return preguntar(QStringLiteral("Es demasiado antes. ¿Cuánto antes te aviso?"));
    }
    return true;
}

bool Armado::textoarecordar()
{
    e.texto = l.texto();
    if (e.texto.isEmpty() || !std::any_of(e.texto.cbegin(), e.texto.cend(), [](QChar c) { return c.isLetterOrNumber(); }))
        return preguntar(QStringLiteral("¿Qué tengo que recordarte?"));
    if (e.texto.at(0).isLower())
        e.texto[0] = e.texto.at(0).toUpper();
    if (l.cadasuelto())
        return preguntar(QStringLiteral("¿Cada cuánto se repite?"));
    return true;
}

bool Armado::quitadosdelaserie()
{
    if (!e.excepciones.isEmpty()) {
        Entendido entera = e;
        entera.excepciones.clear();
        const std::optional<Tarea> t = tareaentendida(entera);
        if (!t)
            return preguntar(QStringLiteral("¿Cómo se repite?"));
        const Taviso serie = textosdetarea(*t);
        for (const QDate &x : std::as_const(e.excepciones))
            if (!ocurre(serie, x, hoy.year()))
                return preguntar(QStringLiteral("El %1 no es uno de sus días. ¿Qué día no se repite?")
                                     .arg(l.textodia(x, false)));
        while (e.excepciones.contains(e.fecha)) {
            e.excepciones.removeOne(e.fecha);
            e.fecha = siguienteocurrencia(serie, e.fecha.addDays(1), hoy.year());
            if (!e.fecha.isValid())
                return preguntar(QStringLiteral("Así no queda ningún día. ¿Qué día no se repite?"));
        }
    }
    return true;
}

bool Armado::yapasado()
{
    if (e.fecha < hoy)
        return preguntar(QStringLiteral("El %1 ya ha pasado. ¿Qué día es?").arg(l.textodia(e.fecha, true)));
    if (e.fecha == hoy && e.hora.isValid() && QDateTime(e.fecha, e.hora) < ahora)
        return preguntar(QStringLiteral("Hoy a las %1 ya ha pasado. ¿A qué hora es, o qué otro día?")
                             .arg(e.hora.toString(QStringLiteral("H:mm"))));
    return true;
}

} // namespace

Entendido entender(const QString &frasedada, const QDateTime &ahoradado)
{
    if (frasedada.size() > kMaxFrase)
        return preguntar(QStringLiteral("La frase es demasiado larga: dímela en menos de %1 letras.").arg(kMaxFrase));
    const QString frase = frasedada;
    // Now, to the minute: a time said is a minute.
    const QDateTime ahora(ahoradado.date(), QTime(ahoradado.time().hour(), ahoradado.time().minute()));
    Lector l(frase, ahora);
    l.leer();

    if (!l.dudas.isEmpty())
        return preguntar(l.dudas.first());
    for (const DiaDicho &d : l.dias + l.hastas + l.desdes)
        if (!d.pregunta.isEmpty())
            return preguntar(d.pregunta);

    Armado a(l, ahora);
    if (!a.armar())
        return preguntar(a.pregunta);
    return a.e;
}

// ---------------------------------------------------------------- to the agenda

std::optional<Tarea> tareaentendida(const Entendido &e, QString *porque)
{
    auto no = [porque](const QString &t) {
        if (porque)
            *porque = t;
        return std::nullopt;
    };
    if (!e.entendida())
        return no(e.pregunta);
    Tarea t;
    t.texto = e.texto;
    t.fecha = e.fecha;
    t.hora = e.hora;
    t.avisar = e.hora.isValid();
    t.periodicidad = e.periodicidad;
    Detalles d;
    d.antelacion = std::max(0, e.antelacion);
    d.duracion = e.duracion;
    if (e.periodicidad != Periodicidad::Eventual) {
        d.intervalo = e.intervalo;
        d.hasta = e.hasta;
        d.veces = e.veces;
        d.excepciones = e.excepciones;
    }
    t.detalles = acotar(d);
    // The chosen days: several weekdays, the nth weekday or the last day of
    // the month. One weekday, or a day of the month, is the date's own.
    bool regla = true;
    if (e.periodicidad == Periodicidad::Semanal && std::popcount(unsigned(e.diassemana)) > 1)
        regla = repetirsemanal(t, e.diassemana);
    else if (e.periodicidad == Periodicidad::Mensual && e.ordinal)
        regla = repetirmensualsemana(t, e.ordinal, std::countr_zero(unsigned(e.diassemana)) + 1);
    else if (e.periodicidad == Periodicidad::Mensual && e.ultimodia)
        regla = repetirmensualdia(t, -1);
    // Its first day is the one understood: the rule starts there.
    if (!regla || t.fecha != e.fecha)
        return no(QStringLiteral("No sé guardar esa repetición. ¿Cómo se repite?"));
    return t;
}

QString repeticionentendida(const Entendido &e)
{
    const std::optional<Tarea> t = tareaentendida(e);
    if (!t || !t->repite())
        return {};
    return repeticionenpalabras(textosdetarea(*t), e.fecha.year());
}

QString lineaentendida(const Entendido &e)
{
    if (!e.entendida())
        return {};
    return QStringList{e.texto, e.fecha.toString(QStringLiteral("dd/MM/yyyy")),
                       e.hora.isValid() ? e.hora.toString(QStringLiteral("HH:mm")) : QString(),
                       e.antelacion >= 0 ? QString::number(e.antelacion) : QString(), repeticionentendida(e)}
        .join(QLatin1Char('\t'));
}

QString lecturaentendida(const Entendido &e, const QDate &hoy)
{
    if (!e.entendida())
        return e.pregunta;
    QString cuando;
    if (e.fecha == hoy)
        cuando = QStringLiteral("hoy");
    else if (e.fecha == hoy.addDays(1))
        cuando = QStringLiteral("mañana");
    else {
        cuando = nombredia(e.fecha.dayOfWeek()) + u' ' + QString::number(e.fecha.day());
        if (e.fecha.month() != hoy.month() || e.fecha.year() != hoy.year())
            cuando += QStringLiteral(" de ") + nombremes(e.fecha.month());
        if (e.fecha.year() != hoy.year())
            cuando += QStringLiteral(" de ") + QString::number(e.fecha.year());
    }
    if (e.hora.isValid())
        cuando += (e.hora.hour() == 1 ? QStringLiteral(" a la ") : QStringLiteral(" a las "))
                  + e.hora.toString(QStringLiteral("H:mm"));
    QString texto = e.texto;
    // The text as said: "dentista", not "Dentista", unless more capitals follow.
    if (texto.size() > 1 && texto.at(0).isUpper() && texto.at(1).isLower())
        texto[0] = texto.at(0).toLower();
    QString t = QStringLiteral("Vale: ") + cuando + QStringLiteral(", ") + texto;
    if (const QString r = repeticionentendida(e); !r.isEmpty())
        t += QStringLiteral("; ") + r.at(0).toLower() + r.mid(1);
    if (!e.excepciones.isEmpty()) {
        QStringList dias;
        for (const QDate &x : e.excepciones)
            dias << QStringLiteral("el %1 de %2").arg(x.day()).arg(nombremes(x.month()));
        t += QStringLiteral("; menos ") + dias.join(QStringLiteral(", "));
    }
    if (e.antelacion > 0)
        t += e.antelacion == 24 * 60 ? QStringLiteral("; te aviso el día antes")
                                     : QStringLiteral("; te aviso ") + lapsoenpalabras(e.antelacion) + QStringLiteral(" antes");
    return t;
}

TareaDicha anadirdicha(TablaTareas &tabla, const QString &frase, const QDateTime &ahora)
{
    const Entendido e = entender(frase, ahora);
    QString porque;
    const std::optional<Tarea> t = tareaentendida(e, &porque);
    if (!t)
        throw FraseNoGuardada(porque);
    if (const QString mal = textotareamal(t->texto); !mal.isEmpty())
        throw FraseNoGuardada(mal);
    // The task file keeps two-digit years: a day they would read back as another is refused.
    if (leerfecha(textofecha(t->fecha), ahora.date().year()) != t->fecha)
        throw FraseNoGuardada(QStringLiteral("El %1 cae fuera de los años que guarda la agenda.")
                                  .arg(t->fecha.toString(QStringLiteral("dd/MM/yyyy"))));
    if (!tabla.cargada())
        throw std::runtime_error(QStringLiteral("Las tareas no se han podido cargar del fichero %1: no se añade "
                                                "ninguna para no escribir encima.")
                                     .arg(tabla.fichero())
                                     .toStdString());
    TareaDicha r;
    r.tarea = *t;
    r.id = tabla.anadirconfichero(*t);
    r.lectura = lecturaentendida(e, ahora.date());
    return r;
}
