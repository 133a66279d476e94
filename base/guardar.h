// Replacing a file without ever leaving it half written.
#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

// Writes bytes to path beside the old file and puts them in its place only
// once all of them reached the disk. On failure the old file (if any) is
// untouched, nothing is left beside it, and motivo (if given) says why.
// With permisos, the new file gets exactly these rights before a byte is
// written; without, a new file gets the usual rights and a replaced one
// keeps its own. A replaced file keeps its owner and group; when this
// process may not give them to the new one (the program run as another
// user), nothing is replaced and motivo says so. A new file takes the
// folder's owner and group (see tomardueno).
bool guardarentero(const QString &path, const QByteArray &bytes, QString *motivo = nullptr,
                   QFileDevice::Permissions permisos = {});

// Run as root in a folder of another user's (the user's data folder), gives
// the file open at fd that folder's owner and group: otherwise the user could
// no longer replace it. Nothing for any other runner, whose new files are
// theirs as usual. False when the owner could not be given.
bool tomardueno(int fd, const QString &carpeta);
