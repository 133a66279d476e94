/*
 * Keeps, for each IMAP account, a mark made of the mailbox's UIDVALIDITY and the highest UID
 * already announced. The marks live in a hash that cargar fills from a tab-separated file behind a
 * header line, and guardar writes back whole. nuevos compares a check's unread UIDs with the
 * account's mark, returns those to announce, moves the mark and sets cambiado_. An unreadable file
 * sets noleido_, so guardar never writes over it. cargar is meant to run before nuevos, or every
 * account looks unseen.
 */
#include "mail/core/anunciados.h"

#include "base/guardar.h"
#include "base/inifile.h"
#include "base/textos.h"

#include <QUrl>

#include <algorithm>

namespace {
// After trimming, the file's first line must equal this, or the whole file is treated as not
// readable.
constexpr char kCabecera[] = "brunavelo correo-anunciados 1";
}

AnunciadosCorreo::AnunciadosCorreo(const QString &dir) : fichero_(dir + kFicheroAnunciados) {}

QString AnunciadosCorreo::clave(const Cuenta &c)
{
    // Percent-encoding turns any tab or newline in the server or user into escapes, so the key's
    // one tab and the file's line breaks stay unambiguous.
    return QString::fromLatin1(QUrl::toPercentEncoding(c.servidor) + '\t' + QUrl::toPercentEncoding(c.usuario));
}

bool AnunciadosCorreo::cargar(QString *motivo)
{
    const Lectura l = leerfichero(fichero_);
    if (motivo)
        *motivo = l.motivo;
    // Cleared first, so a failed or missing read leaves no stale marks or flag behind.
    marcas_.clear();
    noleido_ = false;
    if (l.estado == Lectura::NoExiste)
        return true;
    const QList<QByteArray> lineas = l.bytes.split('\n');
    if (l.estado != Lectura::Leido || lineas.first().trimmed() != kCabecera) {
        noleido_ = true;
        if (motivo && motivo->isEmpty())
            *motivo = QStringLiteral("no es un fichero de mensajes anunciados");
        return false;
    }
    // Each line is encoded server, encoded user, UIDVALIDITY and highest UID; trimming drops the
    // '\r' guardar writes. For example, "imap.x\tana\t7\t120" gives the key "imap.x\tana" and the
    // mark {7, 120}. Short, non-numeric, zero-UIDVALIDITY or negative lines are dropped.
    for (qsizetype k = 1; k < lineas.size(); ++k) {
        const QList<QByteArray> f = lineas[k].trimmed().split('\t');
        if (f.size() < 4)
            continue;
        bool ok1 = false, ok2 = false;
        const Marca m{f[2].toLongLong(&ok1), f[3].toLongLong(&ok2)};
        if (ok1 && ok2 && m.uidvalidity > 0 && m.ultimo >= 0)
            marcas_.insert(QString::fromLatin1(f[0] + '\t' + f[1]), m);
    }
    return true;
}

QList<qint64> AnunciadosCorreo::nuevos(const Cuenta &c, qint64 uidvalidity, qint64 uidnext,
                                       const QList<qint64> &noleidos)
{
    const QString k = clave(c);
    const auto vieja = marcas_.constFind(k);
    const qint64 mayor = noleidos.isEmpty() ? 0 : *std::max_element(noleidos.cbegin(), noleidos.cend());
    // The mark becomes what the mailbox holds now. With uidnext 126 and unread {118, 121, 125}, it
    // is max(125, 125) = 125.
    Marca nueva{uidvalidity, std::max(uidnext - 1, mayor)};
    QList<qint64> out;
    if (vieja == marcas_.cend()) {
        out = noleidos;  // never seen: its unread are news once
    } else if (vieja->uidvalidity == uidvalidity) {
        for (qint64 u : noleidos)
            if (u > vieja->ultimo)
                out.append(u);
        // The mark never moves back, even if uidnext drops.
        nueva.ultimo = std::max(nueva.ultimo, vieja->ultimo);
    }
    if (uidvalidity <= 0)
        return out;  // a server without UIDVALIDITY: nothing can be kept
    // Only a real change marks the file to be written.
    if (vieja == marcas_.cend() || vieja->uidvalidity != nueva.uidvalidity || vieja->ultimo != nueva.ultimo) {
        marcas_.insert(k, nueva);
        cambiado_ = true;
    }
    return out;
}

void AnunciadosCorreo::guardar()
{
    if (noleido_ || !cambiado_)
        return;
    QByteArray out = QByteArray(kCabecera) + "\r\n";
    QStringList claves = marcas_.keys();
    // Sorted keys keep the file's line order stable between writes.
    claves.sort();
    for (const QString &k : claves) {
        const Marca m = marcas_.value(k);
        out += k.toLatin1() + '\t' + QByteArray::number(m.uidvalidity) + '\t' + QByteArray::number(m.ultimo) + "\r\n";
    }
    QString motivo;
    // On failure cambiado_ stays true, so the next call tries again.
    if (!guardarentero(fichero_, out, &motivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        throw FileWriteError(QStringLiteral("No se pudo escribir %1 (el anterior queda como estaba): %2")
                                 .arg(fichero_, motivo));
    cambiado_ = false;
}
