// The sync's settings: the server, the user and password, the calendar chosen
// and the interval. They live in "sincronizar.cfg" in the data folder, readable
// by the user only; the password in the desktop's secret store (deposito.h),
// or in the file where no store runs.
#pragma once

#include "agenda/sync/sincronizador.h"

#include <QString>

struct AjustesSync {
    QString servidor;    // where discovery starts: the server, the principal or a calendar
    QString usuario;
    QString clave;
    QString calendario;  // the chosen calendar's address; empty: the first one found
    int intervalo = 0;   // minutes between syncs; 0: only when asked
    QString huella;      // SHA-256 (hex) of a certificate trusted for this server, whatever the system says
    bool endeposito = false;  // the password is in the secret store (clave empty until asked)

    bool operator==(const AjustesSync &) const = default;
};

// The settings file's name, and the sync state's, in the data folder.
inline QString ficheroajustessync(const QString &carpeta) { return carpeta + QStringLiteral("/sincronizar.cfg"); }
inline QString ficheroestadosync(const QString &carpeta) { return carpeta + QStringLiteral("/sincronizacion.json"); }

// The address a user typed: without a scheme it is https://.
QUrl direccionservidor(const QString &texto);
// The addresses tried for it, in order: https://, and for a host typed
// without a scheme on the user's own machine or network, then http://.
QList<QUrl> direccionesservidor(const QString &texto);
// The event calendars the settings' server lists (trying each address of
// direccionesservidor). False with error (and the refused certificate's
// fingerprint in rechazado) when none answers.
bool descubrircon(const AjustesSync &a, const QString &clave, const LimitesCalDav &limites,
                  QList<CalendarioCalDav> &calendarios, QString &error, QString *rechazado = nullptr);
// The certificate fingerprint of the settings' hex; empty unless it is a whole SHA-256.
QByteArray huellacertificado(const QString &hex);

// Reads the file; a missing one gives empty settings. False with error when
// it is there and cannot be read. A password in the secret store is not
// read (see clavesync).
bool leerajustessync(const QString &path, AjustesSync &a, QString &error);
// Writes it atomically, user-only. A password given goes to the secret store
// and not into the file (also one the file held: it moves on this save);
// where no store can keep it, into the file, and aviso (when given) says so,
// once a run. False with error for a value holding a line break (it would
// not read back) or when the file cannot be written. With almacen false the
// store is not asked (the window's thread never waits for it): a password
// given stays in the file, where a.endeposito says nothing else.
bool guardarajustessync(const QString &path, const AjustesSync &a, QString &error, QString *aviso = nullptr,
                        bool almacen = true);
// The store's name for the sync password of the settings at path.
QString cuentadepositosync(const QString &path);
// The password of the settings read from path: theirs, or the secret
// store's (waited for, never on the window's thread; a parada set stops
// the wait).
bool clavesync(const QString &path, const AjustesSync &a, QString &clave, QString &error,
               const std::atomic<bool> *parada = nullptr);

// One sync of the local tasks with the calendar the settings name. When none
// is chosen, the first one the server lists is, and it is written to
// ficheroajustes (so later syncs skip the discovery). The state goes in
// ficheroestado. progreso, when given, hears the sync's progress.
ResultadoSync sincronizarcon(const AjustesSync &a, const QString &ficheroajustes, TareasLocales &locales,
                             const QString &ficheroestado, std::function<QDateTime()> reloj,
                             const std::function<void(int hechos, int total)> &progreso = {});

// How a sync is run, beyond its settings.
struct ModoSync {
    bool permitirbajas = false;  // the user said yes to deleting many tasks here
    bool reenviar = false;       // the user said no: what the server lost goes to it again
    int simultaneas = 4;         // writes sent at once
    const std::atomic<bool> *parada = nullptr;  // see LimitesCalDav
};
// The same up to the server's writes (the steps before registrarsync):
// false with r.res saying why when it stops there.
bool prepararcon(const AjustesSync &a, const QString &ficheroajustes, TareasLocales &locales,
                 const QString &ficheroestado, std::function<QDateTime()> reloj, RondaSync &r,
                 const std::function<void(int hechos, int total)> &progreso = {}, const ModoSync &modo = {});
