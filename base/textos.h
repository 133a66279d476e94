// Text files as the program reads them: UTF-8 when valid, otherwise line by
// line, a line that is not UTF-8 as Windows-1252 (files made by older
// versions, a line typed in another editor); a line ends at CR LF, LF or CR.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The bytes of a text file as text. UTF-16 with its byte order mark (what
// some editors save as "Unicode") is read as such, a NUL in it or half a
// character as U+FFFD.
QString textofichero(const QByteArray &bytes);

// The lines of a text, without their ends. A last line end opens no new line:
// "a\n\nb\n" is three lines, an empty text none, "\n" one empty line.
QStringList partirlineas(const QString &texto);

// The largest file of the program's own (tasks, settings, accounts) it reads.
constexpr qint64 kMaxFichero = 16 << 20;

// One of the program's own text files, read whole.
struct Lectura {
    enum Estado { Leido, NoExiste, Error };
    Estado estado = NoExiste;
    QByteArray bytes;
    QString motivo;  // why it could not be read, for the user
};
// Reads path when it is a regular file of at most maximo bytes holding text
// (no NUL byte, unless it is UTF-16 that decodes). Anything else there is an
// error, and the caller must then leave the file as it is: it is not one the
// program can read, so writing over it would lose what it holds. Never
// blocks on a pipe.
Lectura leerfichero(const QString &path, qint64 maximo = kMaxFichero);
