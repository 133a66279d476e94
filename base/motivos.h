// Why a file could not be read or written, in the program's language
// whatever the locale: the C library's words follow the locale (English
// under C), and Qt gives a few common ones in English under any.
#pragma once

#include <QString>

class QFileDevice;

// The reason for the system error numero (an errno), lower-case, to follow
// a colon: "no queda espacio en el disco". Never English: an error the
// program has no words for is told by its number.
QString motivoerrno(int numero);

// The reason f (a QFile, QSaveFile, QTemporaryFile) failed, as motivoerrno
// gives it: Qt's errorString() read back to the system error it came from,
// else Qt's own failure told in Spanish. Empty when f has no error.
QString motivofichero(const QFileDevice &f);

// The same for a reason already taken from a file's errorString() (or from
// the C library) in this process.
QString motivotexto(const QString &errorstring);
