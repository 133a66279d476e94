// Text files as the program reads them: UTF-8 when valid, otherwise
// Windows-1252 (files made by older versions); a line ends at CR LF, LF or CR.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

QString textofichero(const QByteArray &bytes);

// The lines of a text, without their ends. A last line end opens no new line:
// "a\n\nb\n" is three lines, an empty text none, "\n" one empty line.
QStringList partirlineas(const QString &texto);
