// The mail accounts, their file "cuentas.cfg" and the texts a check speaks.
#pragma once

#include <QList>
#include <QString>

struct Cuenta {
    QString descripcion, servidor, usuario, password;
    // Kept in the security file, not in "cuentas.cfg":
    bool solocifrado = false;  // no login without encryption
    bool avisado = false;      // already told that its password travels in clear
    QByteArray huella;         // SHA-256 of a certificate trusted for it
    bool endeposito = false;   // its password is in the desktop's secret store, not in "cuentas.cfg"
    bool imap = false;         // an IMAP account (else POP3)
};

// The file holds at most this many accounts.
constexpr int kMaxCuentas = 10;

// Four lines an account; a last record cut short by the end of the file gets
// empty fields. False when the file cannot be read (cuentas untouched); then
// motivo tells why when a file is there (see leerfichero), and is empty when
// there is none.
bool leecuentas(const QString &path, QList<Cuenta> &cuentas, QString *motivo = nullptr);

// Writes the accounts up to the first without a description, at most
// kMaxCuentas, in place of the old file only once complete. The file holds
// passwords: it is readable by its owner only, also when it existed with
// wider rights. Throws FileWriteError.
void escribecuentas(const QString &path, const QList<Cuenta> &cuentas);

// "cuentas.cfg" is four lines an account, read as they are by older
// versions: the security settings go to a file of their own beside it, one
// line an account keyed by its server and user id. An account without a
// line there is one made before the file existed.
inline const QString kFicheroSeguridad = QStringLiteral("cuentas-tls.cfg");

// Sets the security settings of every account that has a line in the file
// (the others keep theirs). False when the file is there and cannot be read;
// then motivo tells why. A missing file is no error.
bool leeseguridad(const QString &path, QList<Cuenta> &cuentas, QString *motivo = nullptr);

// Writes the security settings of the accounts escribecuentas writes, the
// same way: complete or not at all, readable by its owner only. Throws
// FileWriteError.
void escribeseguridad(const QString &path, const QList<Cuenta> &cuentas);

// The secret store's name for an account's password, for the accounts file at path.
QString cuentadeposito(const QString &path, const Cuenta &c);

// The spoken text for the first missing field, in the order the check
// validates them; empty when the account is complete. Blanks and control
// characters alone count as missing; a password in the secret store is there.
QString faltacuenta(const Cuenta &c);

// "Tienes un mensaje", "Tienes N mensajes", "No tienes mensajes".
QString textomensajes(int n);
// The quiet check's announcement of one account with mail.
QString textoaviso(int n, const QString &descripcion);
// The progress label while headers are listed.
QString textoprogreso(int i, int n);
