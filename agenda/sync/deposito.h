// Passwords in the desktop's secret store (the Secret Service, through
// QtKeychain). Every job runs on a thread of the store's own. A store may
// be locked and never answer: the window's thread never waits for it (the
// calls taking a context answer there later), and every answer comes within
// plazo(), a failure when the store has not spoken by then. While a job the
// store left unanswered is still pending, later calls fail at once.
#pragma once

#include <QString>

#include <atomic>
#include <chrono>
#include <functional>

class QObject;

namespace deposito {

using Leido = std::function<void(bool ok, const QString &clave, const QString &error)>;
using Hecho = std::function<void(bool ok, const QString &error)>;

// Asynchronous: hecho runs on contexto's thread (from its event loop, never
// inside the call), once, within plazo(); never after contexto is gone.
void guardar(const QString &cuenta, const QString &clave, QObject *contexto, Hecho hecho);
void leer(const QString &cuenta, QObject *contexto, Leido hecho);
void borrar(const QString &cuenta, QObject *contexto, Hecho hecho);

// Waiting, for threads other than the window's (a sync's): the same answers.
// Keeps clave under cuenta; false with error when the store cannot (none
// runs on this desktop, it refused, or it did not answer in time).
bool guardar(const QString &cuenta, const QString &clave, QString &error);
// The password kept under cuenta; false with error when there is none or
// the store cannot be read. A parada set ends the wait at once.
bool leer(const QString &cuenta, QString &clave, QString &error, const std::atomic<bool> *parada = nullptr);
// Forgets it (nothing kept is no error).
bool borrar(const QString &cuenta, QString &error);

// How long an answer may take (the store may ask the user to unlock it).
std::chrono::milliseconds plazo();
void ponerplazo(std::chrono::milliseconds ms);

// The text of a store that did not answer in time.
QString sinrespuesta();

} // namespace deposito
