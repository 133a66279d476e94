/*
 * Reads and writes the two account files: the four-lines-an-account file with names and passwords,
 * and the security file with one tab-separated line an account keyed by percent-encoded server and
 * user. Both writers save the same leading accounts, counted by guardables, through
 * guardarprivado, which skips a write whose bytes are already there and otherwise replaces the
 * file whole with owner-only rights. The rest builds spoken texts and finds the first field an
 * account lacks.
 */
#include "mail/core/cuentas.h"

#include "base/guardar.h"
#include "base/inifile.h"
#include "base/textos.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <sys/stat.h>

namespace {

// The security file's first line; any other first line makes leeseguridad reject the file.
constexpr char kCabeceraSeguridad[] = "brunavelo cuentas-tls 1";

// The accounts a save writes: up to the first without a description, at most kMaxCuentas.
qsizetype guardables(const QList<Cuenta> &cuentas)
{
    qsizetype n = 0;
    // With accounts "Casa", "" and "Trabajo" the count is 1: the gap ends the save.
    while (n < cuentas.size() && n < kMaxCuentas && !cuentas.at(n).descripcion.isEmpty())
        ++n;
    return n;
}

// Server and user id as one field each: no tab or line end survives in it.
QByteArray codificado(const QString &s)
{
    // "a\tb" becomes "a%09b"; leeseguridad decodes it back with fromPercentEncoding.
    return QUrl::toPercentEncoding(s);
}

// The file already holds these bytes and is its owner's alone: writing it
// again would change nothing, and on a full disk it would fail for nothing.
bool yaescrito(const QString &path, const QByteArray &out)
{
    struct stat st {};
    // A non-regular file, any group or other permission bit, or a size mismatch forces the write,
    // which also resets the rights to owner-only; only when all pass are the bytes compared.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) != 0
        || st.st_size != out.size())
        return false;
    const Lectura l = leerfichero(path);
    return l.estado == Lectura::Leido && l.bytes == out;
}

// In place of the old file only once complete, and never readable by others.
void guardarprivado(const QString &path, const QByteArray &out)
{
    if (yaescrito(path, out))
        return;
    QString motivo;
    // On failure the thrown text names the path and says the old file stays as it was.
    if (!guardarentero(path, out, &motivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileWriteError(QStringLiteral("No se pudo escribir %1 (el anterior queda como estaba): %2")
                                 .arg(path, motivo));
}

bool vacio(const QString &s)
{
    // An empty string counts as blank too.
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
    // Cleared only once the file is read, so a failed read leaves the caller's list as it was.
    cuentas.clear();
    // Six lines give two accounts, the second with a description and a server but an empty user id
    // and password.
    for (qsizetype i = 0; i < lineas.size(); i += 4) {
        auto campo = [&](qsizetype k) { return i + k < lineas.size() ? lineas.at(i + k) : QString(); };
        // Only the four fields are set here; the security fields keep their defaults until
        // leeseguridad.
        cuentas.append({campo(0), campo(1), campo(2), campo(3)});
    }
    return true;
}

void escribecuentas(const QString &path, const QList<Cuenta> &cuentas)
{
    QByteArray out;
    for (qsizetype r = 0; r < guardables(cuentas); ++r) {
        const Cuenta &c = cuentas.at(r);
        for (const QString *s : {&c.descripcion, &c.servidor, &c.usuario, &c.password}) {
            // Each field is written as UTF-8 followed by CRLF, four lines an account.
            out += s->toUtf8();
            out += "\r\n";
        }
    }
    guardarprivado(path, out);
}

bool leeseguridad(const QString &path, QList<Cuenta> &cuentas, QString *motivo)
{
    const Lectura l = leerfichero(path);
    if (motivo)
        *motivo = l.motivo;
    // No file means accounts made before it existed: every account keeps its defaults and the read
    // still succeeds.
    if (l.estado == Lectura::NoExiste)
        return true;
    if (l.estado != Lectura::Leido)
        return false;
    const QList<QByteArray> lineas = l.bytes.split('\n');
    // trimmed() lets the header end in "\r" or spaces.
    if (lineas.isEmpty() || lineas.first().trimmed() != kCabeceraSeguridad) {
        if (motivo)
            *motivo = QStringLiteral("no es un fichero de cifrado de cuentas");
        return false;
    }
    for (qsizetype k = 1; k < lineas.size(); ++k) {
        QByteArray linea = lineas.at(k);
        if (linea.endsWith('\r'))
            linea.chop(1);
        // An empty last field (no certificate trusted) is a field.
        const QList<QByteArray> f = linea.split('\t');
        // Lines with fewer than five fields are skipped without error; fields six and seven are
        // optional, and when absent the account reads as not in the store and as POP3.
        if (f.size() < 5)
            continue;
        const QString servidor = QString::fromUtf8(QByteArray::fromPercentEncoding(f[0]));
        const QString usuario = QString::fromUtf8(QByteArray::fromPercentEncoding(f[1]));
        const QByteArray huella = QByteArray::fromHex(f[4]);
        // Every account with the same server and user takes the line, and a later line for the
        // same pair overrides an earlier one.
        for (Cuenta &c : cuentas) {
            if (c.servidor != servidor || c.usuario != usuario)
                continue;
            c.solocifrado = f[2] == "Si";
            c.avisado = f[3] == "Si";
            // Only a whole SHA-256 counts: anything else trusts nothing.
            const bool hex = f[4].size() == 64 && std::all_of(f[4].cbegin(), f[4].cend(), [](char x) {
                                 return std::isxdigit(static_cast<unsigned char>(x));
                             });
            // A 63-character field, or one with a non-hex character, leaves huella empty, so no
            // certificate is trusted.
            c.huella = hex ? huella : QByteArray();
            c.endeposito = f.size() > 5 && f[5] == "Si";
            c.imap = f.size() > 6 && f[6] == "IMAP";
        }
    }
    return true;
}

void escribeseguridad(const QString &path, const QList<Cuenta> &cuentas)
{
    QByteArray out = QByteArray(kCabeceraSeguridad) + "\r\n";
    for (qsizetype r = 0; r < guardables(cuentas); ++r) {
        const Cuenta &c = cuentas.at(r);
        // The IMAP field is written only for IMAP accounts, so POP3 lines keep six fields, such as
        // "host\tuser\tSi\tNo\t<hex>\tNo".
        out += codificado(c.servidor) + '\t' + codificado(c.usuario) + '\t' + (c.solocifrado ? "Si" : "No") + '\t'
               + (c.avisado ? "Si" : "No") + '\t' + c.huella.toHex() + '\t' + (c.endeposito ? "Si" : "No")
               + (c.imap ? "\tIMAP" : "") + "\r\n";
    }
    guardarprivado(path, out);
}

QString cuentadeposito(const QString &path, const Cuenta &c)
{
    // The path is part of the name, so two accounts files keep separate secrets for the same
    // server and user.
    return QStringLiteral("correo %1 %2 %3").arg(path, c.servidor, c.usuario);
}

QString faltacuenta(const Cuenta &c)
{
    // The checks run in the order the fields appear in the file, so only the first gap is
    // reported.
    if (vacio(c.descripcion))
        return QStringLiteral("Te falta la descripcion de la cuenta");
    if (vacio(c.servidor))
        return QStringLiteral("Te falta el nombre de la cuenta POP");
    if (vacio(c.usuario))
        return QStringLiteral("Te falta el ID usuario");
    if (vacio(c.password) && !c.endeposito)
        return QStringLiteral("Te falta la contraseña");
    return {};
}

QString textomensajes(int n)
{
    // Negative counts read as no messages.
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
    return QStringLiteral("Mensaje %1 de %2").arg(i).arg(n);
}
