// What the program already announced of each IMAP account: the mailbox's
// UIDVALIDITY and the highest UID it has seen, so that a restart or a new
// connection never announces a message again. Kept in "correo-anunciados.cfg"
// beside the accounts, written whole at each change. The mailbox itself is
// never written for it: a message another client read is no longer unread,
// and so never announced.
#pragma once

#include "mail/core/cuentas.h"

#include <QHash>
#include <QList>
#include <QString>

inline const QString kFicheroAnunciados = QStringLiteral("correo-anunciados.cfg");

class AnunciadosCorreo {
public:
    struct Marca {
        qint64 uidvalidity = 0;
        qint64 ultimo = 0;  // the highest UID seen
    };

    // dir: the data folder, with a trailing '/'.
    explicit AnunciadosCorreo(const QString &dir);
    QString fichero() const { return fichero_; }

    // Reads the file; a file that cannot be read is said (motivo) and never
    // written over (nothing is then kept across runs).
    bool cargar(QString *motivo = nullptr);

    // The unread messages to announce now: of noleidos (the unread UIDs
    // seen), those above the account's mark. An account seen for the first
    // time announces its unread once; a mailbox whose UIDVALIDITY changed is
    // a new mailbox: nothing of it is announced. The mark moves to what the
    // mailbox holds (uidnext - 1, or the highest UID seen).
    QList<qint64> nuevos(const Cuenta &c, qint64 uidvalidity, qint64 uidnext, const QList<qint64> &noleidos);
    Marca marca(const Cuenta &c) const { return marcas_.value(clave(c)); }
    // Writes the file whole (an error is thrown as FileWriteError), unless it could not be read.
    void guardar();
    bool cambiado() const { return cambiado_; }

private:
    static QString clave(const Cuenta &c);
    QString fichero_;
    QHash<QString, Marca> marcas_;
    bool noleido_ = false;
    bool cambiado_ = false;
};
