// Reads an IMAP server's responses from the bytes as they come: lines,
// literals ({n} and n bytes), strings, lists and the words between them,
// within limits that keep a hostile server from filling memory or nesting
// without end. Nothing here blocks or waits: bytes go in, whole responses
// come out.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <deque>

// One value of a response: a word (atom or number, "\Seen", "BODY[HEADER]"),
// a string (quoted or literal), NIL, or a parenthesised list.
struct ValorImap {
    enum Tipo { Palabra, Cadena, Nada, Lista };
    Tipo tipo = Nada;
    QByteArray texto;         // of a word or a string
    QList<ValorImap> lista;   // of a list

    bool palabra(const char *p) const { return tipo == Palabra && texto.compare(p, Qt::CaseInsensitive) == 0; }
    // The number a word holds; -1 when it is none (or past 2^63).
    qint64 numero() const;
};

struct RespuestaImap {
    enum Clase { Etiquetada, SinEtiqueta, Continuacion };
    Clase clase = SinEtiqueta;
    QByteArray etiqueta;  // of a tagged response
    // A status response: "OK", "NO", "BAD", "BYE", "PREAUTH" (upper case);
    // empty for data ("* 3 EXISTS", "* 2 FETCH (...)").
    QByteArray estado;
    QByteArray codigo;  // a status response's code, without its brackets: "UIDVALIDITY 7"
    QByteArray texto;   // a status response's or a continuation's human text
    QList<ValorImap> datos;  // the values of a data response, after the "*"
};

class LectorImap {
public:
    struct Limites {
        qsizetype linea = 1 << 20;        // one line between literals
        qint64 literal = 64 << 20;        // one literal
        qint64 respuesta = 80 << 20;      // a whole response, literals and lines
        int literales = 4096;             // literals in one response
        int profundidad = 32;             // lists within lists
        int valores = 200000;             // values in one response
    };

    explicit LectorImap(Limites limites);
    LectorImap();

    // Takes the bytes that came; false once the server broke a limit or the
    // protocol (error() says which): nothing more is read then.
    bool anadir(const QByteArray &bytes);
    // The next whole response read, in order.
    bool hay() const { return !hechas_.empty(); }
    RespuestaImap siguiente();
    // Bytes waiting that are not a whole response yet.
    qint64 pendiente() const { return pendiente_; }
    bool roto() const { return !error_.isEmpty(); }
    QString error() const { return error_; }
    // A limit was passed (as opposed to a malformed response).
    bool demasiado() const { return demasiado_; }
    // Starts afresh (after TLS begins, nothing read before counts).
    void vaciar();

    // A response made of one line (no literal), as tests and the fuzzer build them.
    static bool analizar(const QList<QByteArray> &trozos, const QList<QByteArray> &literales, const Limites &l,
                         RespuestaImap &r, QString &error);

private:
    bool fallar(const QString &motivo, bool limite);
    bool cerrarrespuesta();

    Limites limites_;
    QByteArray buf_;
    // The response being read: its lines so far and the literals between them.
    QList<QByteArray> trozos_;
    QList<QByteArray> literales_;
    qint64 literalfalta_ = -1;  // bytes of a literal still to come; -1 when reading a line
    qint64 pendiente_ = 0;
    std::deque<RespuestaImap> hechas_;
    QString error_;
    bool demasiado_ = false;
};

// A string quoted as IMAP reads it ("\"" and "\\" escaped); the caller
// keeps line ends and NUL out of it.
QByteArray cadenaimap(const QByteArray &s);
