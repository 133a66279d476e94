/*
 * Writes and reads the details file, a line-based text kept beside the task file. It holds a
 * header, the task file's SHA-256, the next id and a counted list of entries, then an optional
 * counted previous generation and a closing "fin". Each entry is an id, a 16-hex-digit fingerprint
 * of the task's fields and key=value words for its details and alarm state. The same words,
 * without the alarm keys, form the single-string details text used by the bin. Reading is strict:
 * any unknown word, out-of-range value or out-of-order date rejects the whole input.
 */
#include "agenda/core/detalles.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QByteArray kCabecera = "brunavelo-detalles 1";

QByteArray fecha(const QDate &d) { return d.toString(Qt::ISODate).toLatin1(); }
// Moments are kept to the minute. Seconds are lost, and leermomento reads only this form.
QByteArray momento(const QDateTime &t) { return t.toString(QStringLiteral("yyyy-MM-ddTHH:mm")).toLatin1(); }

// "yyyy-MM-dd" exactly, as written: read digit by digit (a file may hold
// thousands of dates).
bool leerfecha(const QByteArray &s, QDate &d)
{
    auto cifras = [&s](int desde, int n, int &v) {
        v = 0;
        for (int i = desde; i < desde + n; ++i) {
            if (s[i] < '0' || s[i] > '9')
                return false;
            v = v * 10 + (s[i] - '0');
        }
        return true;
    };
    int a = 0, m = 0, dia = 0;
    // The size and both dashes are checked first, so cifras never reads past the end. "2026-02-30"
    // passes the digit checks, but the invalid QDate makes the call fail.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !cifras(0, 4, a) || !cifras(5, 2, m) || !cifras(8, 2, dia)) {
        d = QDate();
        return false;
    }
    d = QDate(a, m, dia);
    return d.isValid();
}

bool leermomento(const QByteArray &s, QDateTime &t)
{
    t = QDateTime::fromString(QString::fromLatin1(s), QStringLiteral("yyyy-MM-ddTHH:mm"));
    return t.isValid();
}

bool leerentero(const QByteArray &s, qint64 minimo, qint64 maximo, qint64 &v)
{
    bool ok = false;
    v = s.toLongLong(&ok);  // C digits whatever the locale
    // The bounds are inclusive: leerentero("0", 1, 10, v) fails.
    return ok && v >= minimo && v <= maximo;
}

// The details' words, one "clave=valor" each.
void palabras(const Detalles &d, QByteArray &out)
{
    auto poner = [&](const char *clave, const QByteArray &valor) {
        if (!out.isEmpty())
            out += ' ';
        out += clave;
        out += '=';
        out += valor;
    };
    // Default values write no word (antelacion 0, intervalo 1, veces 0, and so on), so a task with
    // default details writes an empty string.
    if (d.antelacion != 0)
        poner("antelacion", QByteArray::number(d.antelacion));
    if (d.intervalo != 1)
        poner("intervalo", QByteArray::number(d.intervalo));
    if (d.hasta.isValid())
        poner("hasta", fecha(d.hasta));
    if (d.veces != 0)
        poner("veces", QByteArray::number(d.veces));
    if (!d.excepciones.isEmpty()) {
        QByteArray l;
        for (const QDate &x : d.excepciones) {
            if (!l.isEmpty())
                l += ',';
            l += fecha(x);
        }
        poner("excepto", l);
    }
    if (d.duracion != 0)
        poner("duracion", QByteArray::number(d.duracion));
    if (d.dias != 0) {
        // The weekdays' numbers, Monday 1 .. Sunday 7: "dias=56" is Friday and Saturday.
        QByteArray l;
        for (int wd = 1; wd <= 7; ++wd)
            if (d.dias & diabit(wd))
                l += char('0' + wd);
        poner("dias", l);
    }
    if (d.posicion != 0)
        poner("posicion", QByteArray::number(d.posicion));
    if (d.diames != 0)
        poner("diames", QByteArray::number(d.diames));
    // Texts percent-encoded (UTF-8; no blank, comma or line end is left),
    // the event in base64: a word each.
    for (const Movida &m : d.movidas)
        poner("movida", fecha(m.original) + ',' + fecha(m.fecha) + ','
                            + (m.hora.isValid() ? m.hora.toString(QStringLiteral("HHmm")).toLatin1() : QByteArray("-"))
                            + ',' + m.tarea.toUtf8().toPercentEncoding());
    if (!d.notas.isEmpty())
        poner("notas", d.notas.toUtf8().toPercentEncoding());
    if (!d.lugar.isEmpty())
        poner("lugar", d.lugar.toUtf8().toPercentEncoding());
    // The uid is stored as bytes and percent-encoded as they are.
    if (!d.uid.isEmpty())
        poner("uid", d.uid.toPercentEncoding());
    // Base64url without '=' padding, so the word holds no blank or comma.
    if (!d.evento.isEmpty())
        poner("evento", d.evento.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    if (d.aproximada)
        poner("aproximada", "1");
    if (!d.terminadas.isEmpty()) {
        QByteArray l;
        for (const QDate &x : d.terminadas)
            l += (l.isEmpty() ? "" : ",") + fecha(x);
        poner("terminadas", l);
    }
}

// A percent-encoded text of at most maximo characters (bytes when bytes).
bool leertexto(const QByteArray &valor, qsizetype maximo, QString *texto, QByteArray *bytes = nullptr)
{
    // Only what toPercentEncoding writes.
    for (char c : valor)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '%' || c == '-'
              || c == '.' || c == '_' || c == '~'))
            return false;
    // The characters are checked before decoding, so blanks, commas and '=' never appear inside a
    // value.
    const QByteArray b = QByteArray::fromPercentEncoding(valor);
    if (bytes) {
        *bytes = b;
        // With bytes, the limit counts bytes and an empty value is refused.
        return !b.isEmpty() && b.size() <= maximo;
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    *texto = utf8(b);
    // With text, invalid UTF-8 or more than maximo UTF-16 units fails.
    return !utf8.hasError() && texto->size() <= maximo;
}

// One "clave=valor" word into d or a; false when it is not one of ours.
bool palabra(const QByteArray &w, Detalles &d, EstadoAviso *a)
{
    const qsizetype igual = w.indexOf('=');
    // Rejects a word without '=' and one that starts with it.
    if (igual <= 0)
        return false;
    const QByteArray clave = w.left(igual), valor = w.mid(igual + 1);
    qint64 v = 0;
    if (clave == "antelacion") {
        if (!leerentero(valor, -kMaxAntelacion, kMaxAntelacion, v))
            return false;
        d.antelacion = int(v);
    } else if (clave == "intervalo") {
        if (!leerentero(valor, 1, kMaxIntervalo, v))
            return false;
        d.intervalo = int(v);
    } else if (clave == "hasta") {
        // An invalid date fails here, and the value is set in d either way.
        return leerfecha(valor, d.hasta);
    } else if (clave == "veces") {
        if (!leerentero(valor, 1, kMaxVeces, v))
            return false;
        d.veces = int(v);
    } else if (clave == "excepto") {
        // Bounded before it is split: each date is 10 characters and a comma.
        if (valor.size() > qsizetype(kMaxExcepciones) * 11)
            return false;
        const QList<QByteArray> l = valor.split(',');
        if (l.size() > kMaxExcepciones)
            return false;
        for (const QByteArray &x : l) {
            QDate f;
            if (!leerfecha(x, f))
                return false;
            d.excepciones << f;
        }
        d = acotar(d);
    } else if (clave == "duracion") {
        if (!leerentero(valor, 1, kMaxDuracion, v))
            return false;
        d.duracion = int(v);
    } else if (clave == "dias") {
        // Each weekday once, in order.
        int dias = 0, ultimo = 0;
        for (char c : valor) {
            if (c < '1' || c > '7' || c - '0' <= ultimo)
                return false;
            ultimo = c - '0';
            dias |= diabit(ultimo);
        }
        if (dias == 0)
            return false;
        d.dias = dias;
    } else if (clave == "posicion") {
        // Zero is refused though in range, because palabras writes nothing for 0 and a file never
        // holds it.
        if (!leerentero(valor, -kMaxPosicion, kMaxPosicion, v) || v == 0)
            return false;
        d.posicion = int(v);
    } else if (clave == "diames") {
        if (!leerentero(valor, -kMaxDiaMes, kMaxDiaMes, v) || v == 0)
            return false;
        d.diames = int(v);
    } else if (clave == "movida") {
        // Two dates, a time and a text percent-encoded (9 bytes a character at most).
        if (valor.size() > 10 + 1 + 10 + 1 + 4 + 1 + qsizetype(kMaxTextoTarea) * 9)
            return false;
        const QList<QByteArray> p = valor.split(',');
        Movida m;
        // At most kMaxMovidas, in strictly increasing original date, so no occurrence is moved
        // twice.
        if (d.movidas.size() >= kMaxMovidas || p.size() != 4 || !leerfecha(p.at(0), m.original)
            || !leerfecha(p.at(1), m.fecha) || (!d.movidas.isEmpty() && m.original <= d.movidas.last().original))
            return false;
        if (p.at(2) != "-") {
            m.hora = QTime::fromString(QString::fromLatin1(p.at(2)), QStringLiteral("HHmm"));
            // Exactly four digits, as palabras writes them.
            if (!m.hora.isValid() || p.at(2).size() != 4)
                return false;
        }
        // An empty text part is allowed and leaves m.tarea empty.
        if (!p.at(3).isEmpty() && !leertexto(p.at(3), kMaxTextoTarea, &m.tarea))
            return false;
        d.movidas << m;
    } else if (clave == "notas") {
        // Empty notes or place are refused, because palabras never writes them.
        return leertexto(valor, kMaxNotas, &d.notas) && !d.notas.isEmpty();
    } else if (clave == "lugar") {
        return leertexto(valor, kMaxLugar, &d.lugar) && !d.lugar.isEmpty();
    } else if (clave == "uid") {
        return leertexto(valor, kMaxUid, nullptr, &d.uid);
    } else if (clave == "evento") {
        // The encoded length is bounded before decoding: base64 takes 4 characters for each 3
        // bytes.
        if (valor.size() > (kMaxEvento / 3 + 1) * 4)
            return false;
        const auto r = QByteArray::fromBase64Encoding(
            valor, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
        if (!r || r.decoded.isEmpty() || r.decoded.size() > kMaxEvento)
            return false;
        d.evento = r.decoded;
    } else if (clave == "aproximada") {
        if (valor != "1")
            return false;
        d.aproximada = true;
    } else if (clave == "terminadas") {
        if (valor.size() > qsizetype(kMaxTerminadas) * 11)
            return false;
        const QList<QByteArray> l = valor.split(',');
        if (l.size() > kMaxTerminadas)
            return false;
        for (const QByteArray &x : l) {
            QDate f;
            if (!leerfecha(x, f) || (!d.terminadas.isEmpty() && f <= d.terminadas.last()))
                return false;
            d.terminadas << f;
        }
    } else if (a && clave == "sonada") {
        return leermomento(valor, a->sonada);
    } else if (a && clave == "aplazada") {
        return leermomento(valor, a->aplazada);
    } else if (a && clave == "ocurrencia") {
        return leerfecha(valor, a->ocurrencia);
    } else if (a && clave == "hechas") {
        if (valor.size() > qsizetype(kMaxHechas) * 11)
            return false;
        const QList<QByteArray> l = valor.split(',');
        if (l.size() > kMaxHechas)
            return false;
        for (const QByteArray &x : l) {
            QDate f;
            if (!leerfecha(x, f) || (!a->hechas.isEmpty() && f <= a->hechas.last()))
                return false;
            a->hechas << f;
        }
    } else {
        return false;
    }
    return true;
}

void entradas(const QVector<EntradaDetalles> &es, QByteArray &out)
{
    for (const EntradaDetalles &e : es) {
        out += QByteArray::number(e.id);
        out += ' ';
        // Always 16 lowercase hex digits, zero-padded, which lista requires.
        out += QByteArray::number(e.huella, 16).rightJustified(16, '0');
        QByteArray resto;
        palabras(e.detalles, resto);
        if (e.aviso.sonada.isValid())
            resto += (resto.isEmpty() ? "" : " ") + QByteArray("sonada=") + momento(e.aviso.sonada);
        if (e.aviso.aplazada.isValid()) {
            resto += (resto.isEmpty() ? "" : " ") + QByteArray("aplazada=") + momento(e.aviso.aplazada);
            // ocurrencia is written only together with aplazada, so on its own it is not kept.
            if (e.aviso.ocurrencia.isValid())
                resto += " ocurrencia=" + fecha(e.aviso.ocurrencia);
        }
        if (!e.aviso.hechas.isEmpty()) {
            QByteArray l;
            for (const QDate &x : e.aviso.hechas)
                l += (l.isEmpty() ? "" : ",") + fecha(x);
            resto += (resto.isEmpty() ? "" : " ") + QByteArray("hechas=") + l;
        }
        if (!resto.isEmpty()) {
            out += ' ';
            out += resto;
        }
        out += '\n';
    }
}

} // namespace

QString ficherodetalles(const QString &ficherotareas)
{
    const QFileInfo f(ficherotareas);
    // Beside the task file: "casa.v2.txt" gives "casa.v2.detalles".
    return f.dir().filePath(f.completeBaseName() + QStringLiteral(".detalles"));
}

quint64 huellaregistro(const Taviso &t)
{
    // FNV-1a over the fields' UTF-16 units, a unit separator between them.
    quint64 h = 14695981039346656037ull;
    auto mezclar = [&h](const QString &s) {
        for (QChar c : s) {
            h ^= c.unicode();
            h *= 1099511628211ull;
        }
        // The separator after each field keeps ("ab","c") and ("a","bc") from hashing alike.
        h ^= 0x1f;
        h *= 1099511628211ull;
    };
    for (const QString *c : {&t.tarea, &t.fecha, &t.hora, &t.avisar, &t.terminada, &t.periodicidad})
        mezclar(*c);
    return h;
}

QByteArray huellabytes(const QByteArray &bytes)
{
    // 32 bytes, the length that leerdetalles' huella check requires.
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

QByteArray textodetalles(const FicheroDetalles &f)
{
    QByteArray out;
    out.reserve(64 + 48 * (f.tareas.size() + f.anteriores.size()));
    out += kCabecera + '\n';
    out += "huella " + f.huellatareas.toHex() + '\n';
    out += "siguiente " + QByteArray::number(f.siguiente) + '\n';
    out += "tareas " + QByteArray::number(f.tareas.size()) + '\n';
    entradas(f.tareas, out);
    if (!f.huellaanterior.isEmpty()) {
        out += "anterior " + f.huellaanterior.toHex() + ' ' + QByteArray::number(f.anteriores.size()) + '\n';
        entradas(f.anteriores, out);
    }
    out += "fin\n";
    return out;
}

qsizetype bytesentrada(const EntradaDetalles &e)
{
    QByteArray linea;
    // Measures one entry by writing it, newline included.
    entradas({e}, linea);
    return linea.size();
}

bool leerdetalles(const QByteArray &bytes, FicheroDetalles &f, QString &error)
{
    f = FicheroDetalles();
    // Line by line: the whole file is never copied into a list of lines.
    const qsizetype nlineas = bytes.count('\n') + 1;
    qsizetype i = 0, desde = 0;
    auto mal = [&](const char *que) {
        error = QStringLiteral("el fichero de detalles de las tareas está dañado (%1, línea %2)")
                    .arg(QLatin1String(que))
                    .arg(i);
        f = FicheroDetalles();
        return false;
    };
    auto siguiente = [&]() -> QByteArray {
        // Once desde passes the end, it returns empty without counting another line.
        if (desde > bytes.size())
            return {};
        ++i;
        qsizetype fin = bytes.indexOf('\n', desde);
        if (fin < 0)
            fin = bytes.size();
        const QByteArray l = bytes.mid(desde, fin - desde);
        desde = fin + 1;
        return l;
    };
    auto huella = [](const QByteArray &hex, QByteArray &h) {
        h = QByteArray::fromHex(hex);
        // fromHex skips characters it cannot read, so only the exact lowercase form toHex writes
        // passes the round trip.
        return h.size() == 32 && h.toHex() == hex;
    };
    auto lista = [&](qint64 n, QVector<EntradaDetalles> &out) {
        // The cap counts both lists together, so the current and previous generations share
        // kMaxEntradasDetalles.
        if (n > nlineas || f.tareas.size() + f.anteriores.size() + n > kMaxEntradasDetalles)
            return false;
        out.reserve(n);
        for (qint64 k = 0; k < n; ++k) {
            const QList<QByteArray> w = siguiente().split(' ');
            EntradaDetalles e;
            qint64 id = 0;
            bool ok = false;
            if (w.size() < 2 || !leerentero(w.at(0), 1, kMaxIdTarea, id) || w.at(1).size() != 16)
                return false;
            e.id = id;
            e.huella = w.at(1).toULongLong(&ok, 16);
            if (!ok)
                return false;
            for (qsizetype j = 2; j < w.size(); ++j)
                if (!palabra(w.at(j), e.detalles, &e.aviso))
                    return false;
            out << e;
        }
        return true;
    };

    if (siguiente() != kCabecera)
        return mal("no empieza como tal");
    QList<QByteArray> w = siguiente().split(' ');
    if (w.size() != 2 || w.at(0) != "huella" || !huella(w.at(1), f.huellatareas))
        return mal("huella");
    w = siguiente().split(' ');
    qint64 n = 0;
    // The next id may be one past the largest id.
    if (w.size() != 2 || w.at(0) != "siguiente" || !leerentero(w.at(1), 1, kMaxIdTarea + 1, n))
        return mal("siguiente");
    f.siguiente = n;
    w = siguiente().split(' ');
    if (w.size() != 2 || w.at(0) != "tareas" || !leerentero(w.at(1), 0, nlineas, n) || !lista(n, f.tareas))
        return mal("tareas");
    w = siguiente().split(' ');
    // The anterior line is optional; without it, this line must already be fin.
    if (w.size() == 3 && w.at(0) == "anterior") {
        if (!huella(w.at(1), f.huellaanterior) || !leerentero(w.at(2), 0, nlineas, n) || !lista(n, f.anteriores))
            return mal("anterior");
        w = siguiente().split(' ');
    }
    // The last line says the file is whole.
    if (w.size() != 1 || w.at(0) != "fin" || desde != bytes.size())
        return mal("incompleto");
    return true;
}

QString textodetalles(const Detalles &d)
{
    QByteArray out;
    palabras(d, out);
    // Every word is ASCII, so Latin-1 loses nothing.
    return QString::fromLatin1(out);
}

bool leerdetalles(const QString &texto, Detalles &d)
{
    d = Detalles();
    // Empty text means default details and is valid.
    if (texto.isEmpty())
        return true;
    for (const QByteArray &w : texto.toLatin1().split(' '))
        if (!palabra(w, d, nullptr))
            return false;
    return true;
}
