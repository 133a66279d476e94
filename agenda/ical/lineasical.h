// iCalendar text read line by line the way libical's reader reads it, without
// libical: enough to see how deep components nest before anything parses
// them (libical's reader and its other routines recurse once per level), and
// to split a calendar into its components.
#pragma once

#include <QByteArray>
#include <QString>

// The deepest nesting of components read: a calendar holds an event holding
// an alarm; real files never go beyond a few levels.
constexpr int kMaxAnidado = 20;

// One content line: a line and the folded ones after it (a line end followed
// by a blank or a tab goes on), as bytes [inicio, fin) of the text, fin past
// its last line end. cabeza: its first bytes unfolded, without CRs.
struct LineaIcal {
    qsizetype inicio = 0, fin = 0;
    QByteArray cabeza;
    // The name before ";" or ":", upper case; for BEGIN and END, the value too.
    QByteArray nombre() const;
    QByteArray valor() const;
};

class LectorIcal {
public:
    explicit LectorIcal(const QByteArray &texto) : texto_(texto) {}
    bool siguiente(LineaIcal &l);

private:
    const QByteArray &texto_;
    qsizetype i_ = 0;
};

// The values the lines named nombre (upper case: "EXDATE") hold in texto,
// a line's values parted by commas. libical's reader keeps no more than 500
// of one line, and says nothing of the rest.
qsizetype valoresical(const QByteArray &texto, const QByteArray &nombre);

// How deep components nest in texto (BEGIN and END lines, in any case,
// folded or not), counted up to limite + 1.
int anidamientoical(const QByteArray &texto, int limite = kMaxAnidado);

// False, with why (in Spanish, for the user), when texto nests its
// components deeper than kMaxAnidado: nothing may parse it.
bool anidamientoaceptable(const QByteArray &texto, QString *motivo = nullptr);
