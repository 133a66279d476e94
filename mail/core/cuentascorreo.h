// The mail accounts as data: the rows of the account table, read from
// "cuentas.cfg" and its security file and written back to them. The table
// on the "Correo" page only shows and edits these rows; the checks read them.
#pragma once

#include "mail/core/cuentas.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

class CuentasCorreo {
public:
    // dir: the data folder, with a trailing '/'.
    explicit CuentasCorreo(QString dir);

    QString fichero() const;            // "cuentas.cfg"
    QString ficheroseguridad() const;   // its security file

    // Row 1 is the first account. Before any load there are four empty rows;
    // a load of N accounts leaves N and one empty row after them.
    int filas() const { return int(filas_.size()); }
    // The account of a row; beyond the rows, an empty one.
    Cuenta cuenta(int fila) const;
    // Sets a row that exists (1 to filas()).
    void poner(int fila, const Cuenta &c);
    // An empty row at the end: a new account, encryption on.
    void anadir();
    // Takes a row out (1 to filas()); the later ones move up.
    void borrar(int fila);

    // Reads both files. True when the rows now are the file's; false when
    // there is none (the rows stay as they were) or it cannot be read. aviso
    // gets what the user must be told (empty when nothing): the accounts file
    // that cannot be read is never written over, and a security file that
    // cannot be read leaves every account "Solo con cifrado" and is never
    // written over either.
    bool cargar(QString *aviso = nullptr);

    // The rows whose password a save hands to the desktop's secret store:
    // those it writes (see guardar) that have one typed in.
    QList<int> clavesporguardar() const;
    // Writes both files, each whole or not at all: the accounts up to the
    // first without a description, at most kMaxCuentas. endeposito: for each
    // row of clavesporguardar, whether the secret store now keeps its
    // password; if so the file's line for it is empty (the row keeps it for
    // this run's checks). With no account to write, no file is made, and a
    // file that appeared after the load (the rows are not its) is left as it
    // is. Returns what the user must be told of a file left as it was. A
    // file that cannot be written throws FileWriteError, the old one staying
    // whole.
    QStringList guardar(const QHash<int, bool> &endeposito = {});
    // The security file alone (a certificate trusted, the in-clear warning
    // given): the same way, and the same answer.
    QString guardarseguridad();

    // The accounts file is there and could not be read (also while a load
    // has not ended): it is then never written.
    bool noleidas() const { return noleidas_; }
    // The same for the security file.
    bool seguridadnoleida() const { return seguridadnoleida_; }

private:
    // No row a save would write (the first has no description).
    bool ningunacuenta() const;

    QString dir_;
    QList<Cuenta> filas_;
    bool noleidas_ = false;
    bool sinfichero_ = true;  // the rows are not a file's: none at the load, or no load yet
    bool seguridadnoleida_ = false;
};
