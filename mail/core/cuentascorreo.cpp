#include "mail/core/cuentascorreo.h"

#include <QFileInfo>

#include <utility>

namespace {

Cuenta vacia()
{
    Cuenta c;
    c.solocifrado = true;  // a new account never logs in in clear
    return c;
}

} // namespace

CuentasCorreo::CuentasCorreo(QString dir) : dir_(std::move(dir)), filas_(4, vacia()) {}

QString CuentasCorreo::fichero() const
{
    return dir_ + QStringLiteral("cuentas.cfg");
}

QString CuentasCorreo::ficheroseguridad() const
{
    return dir_ + kFicheroSeguridad;
}

Cuenta CuentasCorreo::cuenta(int fila) const
{
    return fila >= 1 && fila <= filas() ? filas_.at(fila - 1) : vacia();
}

void CuentasCorreo::poner(int fila, const Cuenta &c)
{
    if (fila >= 1 && fila <= filas())
        filas_[fila - 1] = c;
}

void CuentasCorreo::anadir()
{
    filas_.append(vacia());
}

void CuentasCorreo::borrar(int fila)
{
    if (fila >= 1 && fila <= filas())
        filas_.removeAt(fila - 1);
}

bool CuentasCorreo::cargar(QString *aviso)
{
    if (aviso)
        aviso->clear();
    noleidas_ = true;  // until read
    QList<Cuenta> leidas;
    QString motivo;
    if (!leecuentas(fichero(), leidas, &motivo)) {
        // None yet: the rows stay as they were. One that cannot be read stays
        // as it is, and so do the rows.
        noleidas_ = !motivo.isEmpty();
        sinfichero_ = !noleidas_;
        if (noleidas_ && aviso)
            *aviso = QStringLiteral("No se pueden leer las cuentas de correo de %1: %2. El fichero no se toca: "
                                    "las cuentas que cambies no se guardarán.")
                         .arg(fichero(), motivo);
        return false;
    }
    noleidas_ = false;
    sinfichero_ = false;
    seguridadnoleida_ = !leeseguridad(ficheroseguridad(), leidas, &motivo);
    if (seguridadnoleida_) {
        // Never a quiet step down to logins in clear.
        for (Cuenta &c : leidas)
            c.solocifrado = true;
        if (aviso)
            *aviso = QStringLiteral("No se puede leer el cifrado de las cuentas de correo de %1: %2. Todas se tratan "
                                    "como \"Solo con cifrado\" y el fichero no se toca.")
                         .arg(ficheroseguridad(), motivo);
    }
    filas_ = leidas;
    filas_.append(vacia());
    return true;
}

bool CuentasCorreo::ningunacuenta() const
{
    return filas_.isEmpty() || filas_.first().descripcion.isEmpty();
}

QList<int> CuentasCorreo::clavesporguardar() const
{
    QList<int> conclave;
    if (noleidas_)
        return conclave;
    for (int r = 1; r <= filas() && r <= kMaxCuentas; ++r) {
        const Cuenta &c = filas_.at(r - 1);
        if (!c.password.isEmpty() && !c.descripcion.isEmpty())
            conclave.append(r);
    }
    return conclave;
}

QStringList CuentasCorreo::guardar(const QHash<int, bool> &endeposito)
{
    if (noleidas_)
        return {QStringLiteral("Las cuentas de correo no se guardan en %1: no se pudieron leer al empezar y se "
                               "perderían las que tiene.")
                    .arg(fichero())};
    if (ningunacuenta()) {
        // Nothing the user typed: no file is made for it (a full disk at
        // start would otherwise get an empty one), and a file that came
        // after the load is someone's accounts, not these empty rows.
        if (!QFileInfo::exists(fichero()))
            return {};
        if (sinfichero_)
            return {QStringLiteral("Las cuentas de correo no se guardan en %1: el fichero apareció después de "
                                   "leerlas y se perderían las que tiene.")
                        .arg(fichero())};
    }
    QList<Cuenta> escritas;
    for (int r = 1; r <= filas() && r <= kMaxCuentas; ++r) {
        Cuenta &fila = filas_[r - 1];
        Cuenta c = fila;
        // Where the store does not keep it, the password stays in the file, as before.
        if (const auto e = endeposito.constFind(r); e != endeposito.cend()) {
            fila.endeposito = c.endeposito = *e;
            if (*e)
                c.password.clear();
        }
        escritas.append(c);
    }
    escribecuentas(fichero(), escritas);
    sinfichero_ = false;
    const QString aviso = guardarseguridad();
    return aviso.isEmpty() ? QStringList() : QStringList{aviso};
}

QString CuentasCorreo::guardarseguridad()
{
    if (noleidas_)
        return {};  // the accounts it belongs to are not known
    if (seguridadnoleida_)
        return QStringLiteral("El cifrado de las cuentas de correo no se guarda en %1: no se pudo leer al empezar.")
            .arg(ficheroseguridad());
    if (ningunacuenta() && !QFileInfo::exists(ficheroseguridad()))
        return {};
    escribeseguridad(ficheroseguridad(), filas_.mid(0, kMaxCuentas));
    return {};
}
