// Passwords in the desktop's secret store (the Secret Service, through
// QtKeychain). Every call is made on a thread of the store's own and waited
// for without running any event loop of the caller's, bounded in time: from
// the window's thread too, no event is handled meanwhile.
#pragma once

#include <QString>

namespace deposito {

// Keeps clave under cuenta; false with error when the store cannot (none
// runs on this desktop, it refused, or it did not answer in time).
bool guardar(const QString &cuenta, const QString &clave, QString &error);
// The password kept under cuenta; false with error when there is none or
// the store cannot be read.
bool leer(const QString &cuenta, QString &clave, QString &error);
// Forgets it (nothing kept is no error).
bool borrar(const QString &cuenta, QString &error);

} // namespace deposito
