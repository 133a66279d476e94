#include "mail/core/cuentas.h"

#include "app/core/inifile.h"
#include "app/core/textos.h"

#include <QSaveFile>

namespace {

bool vacio(const QString &s)
{
    for (QChar c : s)
        if (!c.isSpace() && c.category() != QChar::Other_Control)
            return false;
    return true;
}

} // namespace

bool leecuentas(const QString &path, QList<Cuenta> &cuentas, QString *motivo)
{
    const Lectura l = leerfichero(path);
    if (motivo)
        *motivo = l.motivo;
    if (l.estado != Lectura::Leido)
        return false;
    const QStringList lineas = partirlineas(textofichero(l.bytes));
    cuentas.clear();
    for (qsizetype i = 0; i < lineas.size(); i += 4) {
        auto campo = [&](qsizetype k) { return i + k < lineas.size() ? lineas.at(i + k) : QString(); };
        cuentas.append({campo(0), campo(1), campo(2), campo(3)});
    }
    return true;
}

void escribecuentas(const QString &path, const QList<Cuenta> &cuentas)
{
    QByteArray out;
    for (qsizetype r = 0; r < cuentas.size() && r < kMaxCuentas; ++r) {
        const Cuenta &c = cuentas.at(r);
        if (c.descripcion.isEmpty())
            break;
        for (const QString *s : {&c.descripcion, &c.servidor, &c.usuario, &c.password}) {
            out += s->toUtf8();
            out += "\r\n";
        }
    }
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        throw FileWriteError(QStringLiteral("No se pudo escribir %1 (el anterior queda como estaba): %2")
                                 .arg(path, f.errorString()));
    // Before a byte is written: the new file never exists with wider rights.
    // Flushed before commit(): Qt 6.4's commit() does not see a final flush
    // that fails (a full disk) and would put the cut file in the old one's place.
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner)
        || f.write(out) != out.size() || !f.flush() || !f.commit())
        throw FileWriteError(QStringLiteral("No se pudo escribir %1 (el anterior queda como estaba): %2")
                                 .arg(path, f.errorString()));
}

QString faltacuenta(const Cuenta &c)
{
    if (vacio(c.descripcion))
        return QStringLiteral("Te falta la descripcion de la cuenta");
    if (vacio(c.servidor))
        return QStringLiteral("Te falta el nombre de la cuenta POP");
    if (vacio(c.usuario))
        return QStringLiteral("Te falta el ID usuario");
    if (vacio(c.password))
        return QStringLiteral("Te falta la contraseña");
    return {};
}

QString textomensajes(int n)
{
    if (n <= 0)
        return QStringLiteral("No tienes mensajes");
    if (n == 1)
        return QStringLiteral("Tienes un mensaje");
    return QStringLiteral("Tienes %1 mensajes").arg(n);
}

QString textoaviso(int n, const QString &descripcion)
{
    return QStringLiteral("Lamento interrumpirte pero tienes %1 mensajes, \n\r de la cuenta ").arg(n)
           + descripcion;
}

QString textoprogreso(int i, int n)
{
    return QStringLiteral("Mensaje %1 of %2").arg(i).arg(n);
}
