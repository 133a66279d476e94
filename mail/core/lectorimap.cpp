/*
 * Turns the bytes an IMAP server sends into whole responses. anadir appends bytes to buf_ and cuts
 * them into lines. When a line ends with a {n} marker, it copies exactly n bytes into the open
 * literal and then goes back to reading lines. Each line without a marker closes a response, which
 * analizar sorts into continuation, status or untagged data; for data it walks the lines and
 * literals in turn through a Cursor. Finished responses wait in hechas_ for hay and siguiente.
 * Every failure goes through fallar, which keeps the first reason and drops all partial state,
 * after which anadir refuses input until vaciar.
 */
#include "mail/core/lectorimap.h"

#include <algorithm>
#include <limits>

namespace {

bool esdigito(char c)
{
    return c >= '0' && c <= '9';
}

// "{123}" at the end of a line: the literal's size, -1 when none, -2 when
// the number is past any limit we could hold.
qint64 marcaliteral(const QByteArray &l)
{
    if (!l.endsWith('}'))
        return -1;
    const qsizetype abre = l.lastIndexOf('{');
    // At least one digit must sit between the braces: for "a {}" abre is 2 and the '}' is at 3, so
    // 4 > 3 returns -1, while "{5}" passes with 2 > 2 false.
    if (abre < 0 || abre + 2 > l.size() - 1)
        return -1;
    qint64 n = 0;
    for (qsizetype k = abre + 1; k < l.size() - 1; ++k) {
        if (!esdigito(l[k]))
            return -1;
        // Checked before multiplying, so n * 10 + 9 can never pass qint64's maximum; a digit run
        // that would do so returns -2 instead of wrapping.
        if (n > (std::numeric_limits<qint64>::max() - 9) / 10)
            return -2;
        n = n * 10 + (l[k] - '0');
    }
    return n;
}

// Walks the lines of a response and the literals between them.
struct Cursor {
    const QList<QByteArray> &trozos;
    const QList<QByteArray> &literales;
    const LectorImap::Limites &limites;
    // Index of the line being read; it also indexes the literal that follows that line, since
    // literal k sits between lines k and k+1.
    int i = 0;
    qsizetype pos = 0;
    // Values read so far in the whole response, lists and their members alike, checked by every
    // call to valor.
    int valores = 0;
    QString error;

    const QByteArray &trozo() const { return trozos.at(i); }
    // Only the end of the last line is the end; a finished line with more lines after it means a
    // literal marker should have been consumed there.
    bool fin() const { return i == trozos.size() - 1 && pos >= trozo().size(); }
    // '\0' stands for the end of the line, which valor treats as a missing value.
    char mira() const { return pos < trozo().size() ? trozo().at(pos) : '\0'; }
    void blancos()
    {
        while (pos < trozo().size() && trozo().at(pos) == ' ')
            ++pos;
    }
    bool fallar(const QString &m)
    {
        // Only the first reason is kept, and returning false lets callers write return
        // fallar(...).
        if (error.isEmpty())
            error = m;
        return false;
    }

    bool valor(ValorImap &v, int profundidad);
    bool lista(ValorImap &v, int profundidad);
    bool cadena(ValorImap &v);
    bool literal(ValorImap &v);
    bool palabra(ValorImap &v);
    bool resto(QList<ValorImap> &datos);
};

bool Cursor::valor(ValorImap &v, int profundidad)
{
    // Counted before dispatch, so a list counts once plus once per member: "(A B)" uses 3.
    if (++valores > limites.valores)
        return fallar(QStringLiteral("demasiados valores en una respuesta"));
    switch (mira()) {
    case '(':
        return lista(v, profundidad + 1);
    case '"':
        return cadena(v);
    case '{':
        return literal(v);
    case ')':
    case '\0':
        return fallar(QStringLiteral("falta un valor"));
    default:
        return palabra(v);
    }
}

bool Cursor::lista(ValorImap &v, int profundidad)
{
    // Top-level values start at 0, so the outermost list is depth 1; with the default limit of 32,
    // the 33rd nested '(' fails.
    if (profundidad > limites.profundidad)
        return fallar(QStringLiteral("listas anidadas demasiado hondo"));
    v.tipo = ValorImap::Lista;
    ++pos;  // "("
    for (;;) {
        blancos();
        // Reaching the end of a line here means neither ')' nor a literal marker came, since a
        // marker is read by valor and moves the cursor to the next line.
        if (pos >= trozo().size())
            return fallar(QStringLiteral("una lista sin cerrar"));
        if (mira() == ')') {
            ++pos;
            return true;
        }
        ValorImap hijo;
        // The same depth is passed down; valor adds one only when the child is itself a list.
        if (!valor(hijo, profundidad))
            return false;
        v.lista.append(std::move(hijo));
    }
}

bool Cursor::cadena(ValorImap &v)
{
    v.tipo = ValorImap::Cadena;
    ++pos;  // the opening quote
    while (pos < trozo().size()) {
        const char c = trozo().at(pos++);
        if (c == '"')
            return true;
        // A backslash keeps the next byte whatever it is, so a backslash before a quote or another
        // backslash yields that byte; one that ends the line falls through to the unclosed-string
        // failure.
        if (c == '\\') {
            if (pos >= trozo().size())
                break;
            v.texto += trozo().at(pos++);
            continue;
        }
        v.texto += c;
    }
    return fallar(QStringLiteral("una cadena sin cerrar"));
}

bool Cursor::literal(ValorImap &v)
{
    // Only at the end of its line, and the next literal is its bytes.
    if (marcaliteral(trozo().mid(pos)) < 0 || i >= literales.size() || i + 1 >= trozos.size())
        return fallar(QStringLiteral("un literal mal escrito"));
    // The marker must run from '{' to the end of the line, so "{3}x" fails; the literal is typed
    // as a string, so it reads the same as a quoted one.
    v.tipo = ValorImap::Cadena;
    // Literal i is the one announced at the end of line i; reading resumes at the start of line
    // i+1.
    v.texto = literales.at(i);
    ++i;
    pos = 0;
    return true;
}

bool Cursor::palabra(ValorImap &v)
{
    const qsizetype inicio = pos;
    // Brackets let a word hold spaces and parentheses, as in BODY[HEADER.FIELDS (FROM)]; a space,
    // a parenthesis or a quote ends the word only outside them.
    int corchetes = 0;
    while (pos < trozo().size()) {
        const char c = trozo().at(pos);
        if (c == '[') {
            if (++corchetes > limites.profundidad)
                return fallar(QStringLiteral("corchetes anidados demasiado hondo"));
        } else if (c == ']') {
            // A stray ']' is clamped at zero rather than driving the count negative, so "a]b"
            // still reads as one word.
            corchetes = std::max(0, corchetes - 1);
        } else if (corchetes == 0 && (c == ' ' || c == '(' || c == ')' || c == '"')) {
            break;
        }
        ++pos;
    }
    if (corchetes > 0)
        return fallar(QStringLiteral("un corchete sin cerrar"));
    v.texto = trozo().mid(inicio, pos - inicio);
    // NIL in any case becomes Nada with empty text.
    v.tipo = v.texto.compare("NIL", Qt::CaseInsensitive) == 0 ? ValorImap::Nada : ValorImap::Palabra;
    if (v.tipo == ValorImap::Nada)
        v.texto.clear();
    return true;
}

bool Cursor::resto(QList<ValorImap> &datos)
{
    for (;;) {
        blancos();
        if (fin())
            return true;
        // Reached when a line ends while more lines follow but no literal value took its marker,
        // as when the marker is glued to a word: "* X{3}" reads X{3} as a word.
        if (pos >= trozo().size())
            return fallar(QStringLiteral("un literal sin su marca"));
        if (mira() == ')')
            return fallar(QStringLiteral("un paréntesis de más"));
        ValorImap v;
        if (!valor(v, 0))
            return false;
        datos.append(std::move(v));
    }
}

bool esestado(const QByteArray &p)
{
    static const char *const kEstados[] = {"OK", "NO", "BAD", "BYE", "PREAUTH"};
    return std::any_of(std::begin(kEstados), std::end(kEstados),
                       [&](const char *e) { return p.compare(e, Qt::CaseInsensitive) == 0; });
}

// "[CODE args] text" after a status word.
void textoestado(const QByteArray &s, RespuestaImap &r)
{
    QByteArray t = s.trimmed();
    if (t.startsWith('[')) {
        const qsizetype cierre = t.indexOf(']');
        if (cierre > 0) {
            // For "[UIDVALIDITY 7] ok" the code is "UIDVALIDITY 7" and the text "ok"; without a
            // ']' the whole text stays text and no code is set.
            r.codigo = t.mid(1, cierre - 1);
            t = t.mid(cierre + 1).trimmed();
        }
    }
    r.texto = t;
}

} // namespace

qint64 ValorImap::numero() const
{
    // Up to 18 digits, so the value stays below 10^18 and the loop cannot overflow; any 19-digit
    // number yields -1, even one that would fit.
    if (tipo != Palabra || texto.isEmpty() || texto.size() > 18)
        return -1;
    qint64 n = 0;
    for (char c : texto) {
        if (!esdigito(c))
            return -1;
        n = n * 10 + (c - '0');
    }
    return n;
}

QByteArray cadenaimap(const QByteArray &s)
{
    QByteArray out = "\"";
    for (char c : s) {
        // Only quote and backslash are escaped, which is exactly what Cursor::cadena undoes, so
        // the bytes read back unchanged.
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + '"';
}

LectorImap::LectorImap(Limites limites) : limites_(limites) {}
LectorImap::LectorImap() : LectorImap(Limites{}) {}

bool LectorImap::analizar(const QList<QByteArray> &trozos, const QList<QByteArray> &literales, const Limites &l,
                          RespuestaImap &r, QString &error)
{
    // Expects at least one line; cerrarrespuesta always passes the line it just appended.
    const QByteArray &primera = trozos.first();
    // A continuation needs only the leading '+': "+ Ready" gives the text "Ready", and a bare "+"
    // gives empty text.
    if (primera == "+" || primera.startsWith("+ ")) {
        r.clase = RespuestaImap::Continuacion;
        r.texto = primera.mid(2);
        return true;
    }
    const qsizetype espacio = primera.indexOf(' ');
    // Covers both a line with no space and one starting with a space, which would leave an empty
    // tag.
    if (espacio <= 0) {
        error = QStringLiteral("una respuesta sin etiqueta");
        return false;
    }
    const QByteArray etiqueta = primera.left(espacio);
    r.clase = etiqueta == "*" ? RespuestaImap::SinEtiqueta : RespuestaImap::Etiquetada;
    if (r.clase == RespuestaImap::Etiquetada)
        r.etiqueta = etiqueta;
    QByteArray resto = primera.mid(espacio + 1);
    const QByteArray primerapalabra = resto.left(resto.indexOf(' ') < 0 ? resto.size() : resto.indexOf(' '));
    if (esestado(primerapalabra)) {
        // Status text may hold anything but a literal.
        if (trozos.size() > 1) {
            error = QStringLiteral("una respuesta de estado con un literal");
            return false;
        }
        r.estado = primerapalabra.toUpper();
        textoestado(resto.mid(primerapalabra.size()), r);
        return true;
    }
    // Only untagged '*' lines carry data; a tagged line must be a status.
    if (r.clase == RespuestaImap::Etiquetada) {
        error = QStringLiteral("una respuesta etiquetada sin OK, NO ni BAD");
        return false;
    }
    // The data after "* ", read as values.
    Cursor c{trozos, literales, l};
    // Parsing starts after "* ", so "* 3 EXISTS" gives the values 3 and EXISTS.
    c.pos = espacio + 1;
    if (!c.resto(r.datos)) {
        error = c.error;
        return false;
    }
    return true;
}

bool LectorImap::fallar(const QString &motivo, bool limite)
{
    // Only the first reason and its limit flag are kept, but the buffers are dropped either way so
    // nothing half read survives.
    if (error_.isEmpty()) {
        error_ = motivo;
        demasiado_ = limite;
    }
    buf_.clear();
    trozos_.clear();
    literales_.clear();
    return false;
}

void LectorImap::vaciar()
{
    buf_.clear();
    trozos_.clear();
    literales_.clear();
    literalfalta_ = -1;
    pendiente_ = 0;
    // Responses already finished but not taken are dropped too.
    hechas_.clear();
    error_.clear();
    demasiado_ = false;
}

RespuestaImap LectorImap::siguiente()
{
    // Call only when hay() is true; nothing here checks that the queue holds a response.
    RespuestaImap r = std::move(hechas_.front());
    hechas_.pop_front();
    return r;
}

bool LectorImap::cerrarrespuesta()
{
    RespuestaImap r;
    QString error;
    const bool ok = analizar(trozos_, literales_, limites_, r, error);
    // Cleared before the result is looked at, so the next response starts empty whether or not
    // this one parsed.
    trozos_.clear();
    literales_.clear();
    if (!ok)
        return fallar(QStringLiteral("El servidor contestó algo que no es IMAP (%1)").arg(error), false);
    hechas_.push_back(std::move(r));
    return true;
}

bool LectorImap::anadir(const QByteArray &bytes)
{
    // Once broken, input is refused until vaciar clears the error.
    if (roto())
        return false;
    buf_ += bytes;
    // Grows with every byte taken and is reset only when a response closes, so it covers the lines
    // and literals of the response still open.
    pendiente_ += bytes.size();
    for (;;) {
        if (literalfalta_ >= 0) {
            // Takes at most what is buffered, so a literal can fill over many calls: for {10} with
            // 4 bytes at hand, 6 stay owed and the call returns to wait.
            const qint64 toma = std::min<qint64>(literalfalta_, buf_.size());
            literales_.last() += buf_.left(toma);
            buf_.remove(0, toma);
            literalfalta_ -= toma;
            if (literalfalta_ > 0)
                return true;
            literalfalta_ = -1;
            // After its bytes, the rest of the announcing response is read as a new line.
            continue;
        }
        const qsizetype nl = buf_.indexOf('\n');
        if (nl < 0) {
            // Without a newline the buffer is still bounded, so a server that never ends a line
            // cannot grow buf_ past the limit.
            if (buf_.size() > limites_.linea)
                return fallar(QStringLiteral("El servidor envió una línea demasiado larga"), true);
            return true;
        }
        if (nl > limites_.linea)
            return fallar(QStringLiteral("El servidor envió una línea demasiado larga"), true);
        QByteArray l = buf_.left(nl);
        buf_.remove(0, nl + 1);
        // Both CRLF and a bare LF end a line.
        if (l.endsWith('\r'))
            l.chop(1);
        const qint64 n = marcaliteral(l);
        trozos_.append(std::move(l));
        // Each line counts its length plus 2 for its line end, and every literal counts its bytes;
        // the sum is rebuilt for each line.
        qint64 total = 0;
        for (const QByteArray &t : trozos_)
            total += t.size() + 2;
        for (const QByteArray &t : literales_)
            total += t.size();
        if (n == -2 || n > limites_.literal)
            return fallar(QStringLiteral("El servidor anunció un literal demasiado grande"), true);
        // The announced size is added so a literal that would push the response past the limit is
        // refused before its bytes come: with the defaults, 20 MiB of lines plus {64 MiB} gives 84
        // > 80.
        if (total + std::max<qint64>(n, 0) > limites_.respuesta)
            return fallar(QStringLiteral("La respuesta del servidor es demasiado grande"), true);
        if (n >= 0) {
            if (literales_.size() >= limites_.literales)
                return fallar(QStringLiteral("El servidor envió demasiados literales en una respuesta"), true);
            literales_.append(QByteArray());
            // What a literal claims is not reserved: only what comes is kept.
            literalfalta_ = n;
            continue;
        }
        // A line without a marker ends the response.
        if (!cerrarrespuesta())
            return false;
        // After a close, only the unread bytes belong to the next response.
        pendiente_ = buf_.size();
    }
}
