/*
 * Reads and writes the calendar sync settings file and runs one sync round from it. The server
 * text becomes one or two candidate URLs, trying https first and plain http only for local hosts.
 * When no calendar is set, discovery picks one and writes it back. The password comes from the
 * file, or from the secure store when the file marks it as stored there. prepararcon builds the
 * client and Sincronizador and prepares a round, and sincronizarcon then records it with
 * registrarsync.
 */
#include "agenda/sync/ajustessync.h"

#include "agenda/sync/deposito.h"
#include "base/guardar.h"
#include "base/inifile.h"

#include <QHostAddress>

namespace {

const QString kSeccion = QStringLiteral("Sincronizar");

} // namespace

QString cuentadepositosync(const QString &path) { return QStringLiteral("sincronizar ") + path; }

QByteArray huellacertificado(const QString &hex)
{
    // Only a whole SHA-256 trusts anything.
    const QByteArray h = QByteArray::fromHex(hex.toLatin1());
    // QByteArray::fromHex skips characters that are not hex, so both sizes are checked. 64 hex
    // digits give 32 bytes, while 64 characters with one non-hex digit give fewer bytes and an
    // empty result.
    return hex.size() == 64 && h.size() == 32 ? h : QByteArray();
}

QUrl direccionservidor(const QString &texto)
{
    const QString t = texto.trimmed();
    return QUrl(t.contains(QLatin1String("://")) ? t : QStringLiteral("https://") + t);
}

namespace {

// A host of the user's own machine or network: loopback, private and
// link-local addresses, a name without dots, or one under .local.
bool hostlocal(const QString &host)
{
    const QHostAddress ip(host);
    if (!ip.isNull()) {
        if (ip.isLoopback() || ip.isLinkLocal() || ip.isUniqueLocalUnicast())
            return true;
        bool ok = false;
        const quint32 v4 = ip.toIPv4Address(&ok);
        return ok && ((v4 >> 24) == 10 || (v4 >> 20) == (172u << 4 | 1) || (v4 >> 16) == (192u << 8 | 168));
    }
    return !host.contains(QLatin1Char('.')) || host.endsWith(QLatin1String(".local"));
}

} // namespace

QList<QUrl> direccionesservidor(const QString &texto)
{
    const QUrl u = direccionservidor(texto);
    if (texto.trimmed().contains(QLatin1String("://")) || !hostlocal(u.host()))
        return {u};
    QUrl llano = u;
    llano.setScheme(QStringLiteral("http"));
    return {u, llano};
}

bool descubrircon(const AjustesSync &a, const QString &clave, const LimitesCalDav &limites,
                  QList<CalendarioCalDav> &calendarios, QString &error, QString *rechazado)
{
    bool primera = true;
    QString primero, certificado;
    // Addresses are tried in order, and the first successful discovery wins.
    for (const QUrl &u : direccionesservidor(a.servidor)) {
        ClienteCalDav cliente({u, a.usuario, clave, huellacertificado(a.huella), {}}, limites);
        QString e;
        if (cliente.descubrir(calendarios, e))
            return true;
        // Only the first address's error and refused certificate are reported, so a failing http
        // fallback does not hide why https failed.
        if (primera) {
            primero = e;
            certificado = QString::fromLatin1(cliente.certificadorechazado().toHex());
        }
        primera = false;
        // A certificate refused is the user's to decide: no plain try then.
        if (!cliente.certificadorechazado().isEmpty())
            break;
    }
    error = primero;
    if (rechazado)
        *rechazado = certificado;
    return false;
}

bool leerajustessync(const QString &path, AjustesSync &a, QString &error)
{
    // Resetting first means any key missing from the file keeps its default.
    a = AjustesSync();
    const IniFile ini(path);
    if (!ini.leido()) {
        error = QStringLiteral("No se puede leer %1: %2").arg(path, ini.motivo());
        return false;
    }
    a.servidor = ini.readString(kSeccion, QStringLiteral("Servidor"), {}).trimmed();
    a.usuario = ini.readString(kSeccion, QStringLiteral("Usuario"), {});
    a.clave = ini.readString(kSeccion, QStringLiteral("Clave"), {});
    a.calendario = ini.readString(kSeccion, QStringLiteral("Calendario"), {}).trimmed();
    // Clamped to 0..1440, so 5000 reads as 1440 and -3 reads as 0.
    a.intervalo = qBound(0, ini.readInteger(kSeccion, QStringLiteral("Intervalo"), 0), 24 * 60);
    a.huella = ini.readString(kSeccion, QStringLiteral("Huella"), {}).trimmed().toLower();
    // Only the exact text "Si" marks the password as kept in the store.
    a.endeposito = ini.readString(kSeccion, QStringLiteral("Deposito"), {}) == QLatin1String("Si");
    return true;
}

bool guardarajustessync(const QString &path, const AjustesSync &dados, QString &error, QString *aviso, bool almacen)
{
    AjustesSync a = dados;
    // Without the store, a given password is written into the file and the store flag is cleared.
    // With the store, success empties the password in the file; on failure the password stays in
    // the file, and the warning is given once per process.
    if (!a.clave.isEmpty() && !almacen) {
        a.endeposito = false;
    } else if (!a.clave.isEmpty()) {
        QString porque;
        if (deposito::guardar(cuentadepositosync(path), a.clave, porque)) {
            a.clave.clear();
            a.endeposito = true;
        } else {
            a.endeposito = false;
            static bool dicho = false;
            if (aviso && !dicho)
                *aviso = QStringLiteral("La contraseña queda en %1, legible solo por ti: %2.").arg(path, porque);
            dicho = true;
        }
    }
    // The whole file is rebuilt from these values, with CRLF line ends under one section.
    QByteArray texto = "[" + kSeccion.toUtf8() + "]\r\n";
    const QList<QPair<QString, QString>> valores = {{QStringLiteral("Servidor"), a.servidor},
                                                    {QStringLiteral("Usuario"), a.usuario},
                                                    {QStringLiteral("Clave"), a.clave},
                                                    {QStringLiteral("Calendario"), a.calendario},
                                                    {QStringLiteral("Intervalo"), QString::number(a.intervalo)},
                                                    {QStringLiteral("Huella"), a.huella},
                                                    {QStringLiteral("Deposito"), a.endeposito ? QStringLiteral("Si") : QStringLiteral("No")}};
    for (const auto &[k, v] : valores) {
        // What the reader would not give back is not written.
        if (v.size() > 2047 || v.contains(QLatin1Char('\r')) || v.contains(QLatin1Char('\n')) || v != v.trimmed()) {
            error = QStringLiteral("El valor de «%1» no se puede guardar: es demasiado largo, tiene saltos de "
                                   "línea o espacios en los extremos.")
                        .arg(k);
            return false;
        }
        texto += k.toUtf8() + '=' + v.toUtf8() + "\r\n";
    }
    QString motivo;
    // The file is written readable and writable by its owner only.
    if (!guardarentero(path, texto, &motivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("No se ha podido guardar %1: %2").arg(path, motivo);
        return false;
    }
    return true;
}

bool clavesync(const QString &path, const AjustesSync &a, QString &clave, QString &error,
               const std::atomic<bool> *parada)
{
    clave = a.clave;
    // A password in the file wins. An empty password with no store flag is accepted as empty.
    if (!a.clave.isEmpty() || !a.endeposito)
        return true;
    // parada lets a stop request end the wait on the store.
    if (deposito::leer(cuentadepositosync(path), clave, error, parada))
        return true;
    error = QStringLiteral("No se puede leer la contraseña del servidor de calendario: %1.").arg(error);
    return false;
}

bool prepararcon(const AjustesSync &a, const QString &ficheroajustes, TareasLocales &locales,
                 const QString &ficheroestado, std::function<QDateTime()> reloj, RondaSync &r,
                 const std::function<void(int hechos, int total)> &progreso, const ModoSync &modo)
{
    r.res = ResultadoSync();
    // A calendar URL alone is enough; only when both fields are empty is there nothing to sync.
    if (a.servidor.isEmpty() && a.calendario.isEmpty()) {
        r.res.error = QStringLiteral("No hay servidor de calendario configurado.");
        return false;
    }
    QString clave;
    if (!clavesync(ficheroajustes, a, clave, r.res.error, modo.parada))
        return false;
    LimitesCalDav limites;
    limites.parada = modo.parada;
    QUrl calendario(a.calendario);
    if (a.calendario.isEmpty()) {
        QList<CalendarioCalDav> cals;
        if (!descubrircon(a, clave, limites, cals, r.res.error, &r.res.certificado))
            return false;
        // The chosen calendar is saved, so later rounds go straight to it without discovery.
        calendario = cals.first().url;
        AjustesSync elegido = a;
        elegido.calendario = calendario.toString(QUrl::FullyEncoded);
        // The password stays where it is: a sync never waits for the store to keep it.
        if (!guardarajustessync(ficheroajustes, elegido, r.res.error, nullptr, false))
            return false;
    }
    ClienteCalDav cliente({calendario, a.usuario, clave, huellacertificado(a.huella), {}}, limites);
    auto rechazado = [&] {
        r.res.certificado = QString::fromLatin1(cliente.certificadorechazado().toHex());
        return false;
    };
    Sincronizador s(cliente, locales, ficheroestado, std::move(reloj));
    s.permitirbajas(modo.permitirbajas);
    s.reenviar(modo.reenviar);
    s.simultaneas(modo.simultaneas);
    if (progreso)
        QObject::connect(&s, &Sincronizador::progreso, progreso);
    // When preparing fails, the refused certificate's hex, if any, goes into the result for the
    // user to decide on.
    return s.preparar(calendario, r) || rechazado();
}

ResultadoSync sincronizarcon(const AjustesSync &a, const QString &ficheroajustes, TareasLocales &locales,
                             const QString &ficheroestado, std::function<QDateTime()> reloj,
                             const std::function<void(int hechos, int total)> &progreso)
{
    RondaSync r;
    // A failed preparation still goes on to registrarsync when the round has something to record.
    if (!prepararcon(a, ficheroajustes, locales, ficheroestado, std::move(reloj), r, progreso) && !r.registrar)
        return r.res;
    return registrarsync(r, locales, ficheroestado);
}
