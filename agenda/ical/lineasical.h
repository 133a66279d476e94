// iCalendar text read line by line the way libical's reader reads it, without
// libical: enough to see how deep components nest before anything parses
// them (libical's reader and its other routines recurse once per level), and
// to split a calendar into its components. A file is read in blocks, never
// held whole.
#pragma once

#include <QByteArray>
#include <QString>

class QIODevice;

// The deepest nesting of components read: a calendar holds an event holding
// an alarm; real files never go beyond a few levels.
constexpr int kMaxAnidado = 20;

// One content line: a line and the folded ones after it (a line end followed
// by a blank or a tab goes on), as bytes [inicio, fin) of the text, fin past
// its last line end. cabeza: its first bytes unfolded, without CRs.
struct LineaIcal {
    qint64 inicio = 0, fin = 0;
    QByteArray cabeza;
    // The name before ";" or ":", upper case; for BEGIN and END, the value too.
    QByteArray nombre() const;
    QByteArray valor() const;
};

class LectorIcal {
public:
    // The text whole (shared, not copied).
    explicit LectorIcal(const QByteArray &texto) : bloque_(texto) {}
    // A file from where it stands up to byte hasta, a block at a time.
    LectorIcal(QIODevice &f, qint64 hasta);
    bool siguiente(LineaIcal &l);
    // Has a NUL byte been read from the file? Did reading it fail?
    bool nulo() const { return nulo_; }
    bool fallo() const { return fallo_; }

private:
    bool cargar();
    int mirar();

    QIODevice *f_ = nullptr;
    QByteArray bloque_;
    qsizetype k_ = 0;   // in bloque_
    qint64 base_ = 0;   // where bloque_ starts in the text
    qint64 hasta_ = 0;
    bool nulo_ = false, fallo_ = false;
};

// The values the lines named nombre (upper case: "EXDATE") hold in texto,
// a line's values parted by commas. libical's reader keeps no more than 500
// of one line, and says nothing of the rest.
qsizetype valoresical(const QByteArray &texto, const QByteArray &nombre);

// How deep components nest in what lector reads (BEGIN and END lines, in
// any case, folded or not), counted up to limite + 1.
int anidamientoical(LectorIcal &lector, int limite = kMaxAnidado);
int anidamientoical(const QByteArray &texto, int limite = kMaxAnidado);

// False, with why (in Spanish, for the user), when texto nests its
// components deeper than kMaxAnidado: nothing may parse it.
bool anidamientoaceptable(const QByteArray &texto, QString *motivo = nullptr);
// Said when a text nests too deep.
QString motivoanidado();
