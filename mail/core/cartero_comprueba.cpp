// The mail check: one account or all, announced or quiet, on demand and by
// the periodic timer. The exchange answers through callbacks, so the window
// keeps working while a server is slow.
#include "mail/core/cartero.h"

#include "mail/core/cuentas.h"
#include "mail/core/mensaje.h"
#include "mail/core/pop3.h"

#include <memory>

// When offline, this only speaks and queues nothing. Otherwise one queued piece clears the list
// and walks the rows from 1, announced. That piece's fin becomes recorrer's end, so the queue
// moves on only after the last account.
void Cartero::comprobartodas()
{
    if (!enred()) {
        hablar(QStringLiteral("No estás conectado"));
        return;
    }
    turnocorreo([this](std::function<void()> fin) {
        emit cabecerasvaciadas();
        recorrer(1, false, {}, fin);
    });
}

void Cartero::comprobarcuenta(int fila)
{
    // Row 0 or a row without a description is ignored without a word.
    if (fila <= 0 || cuenta(fila).descripcion.isEmpty())
        return;
    if (!enred()) {
        hablar(QStringLiteral("No estás conectado"));
        return;
    }
    // The headers are added to those already listed.
    turnocorreo([this, fila](std::function<void()> fin) { resumencorreo(fila, false, [fin](int) { fin(); }); });
}

// The quiet check. hecho gets whether any account reported a count above zero. Offline,
// hecho(false) runs at once without queuing, so Timer2Timer's callback still restarts the timer.
void Cartero::compruebacorreo(std::function<void(bool)> hecho)
{
    if (!enred()) {
        if (hecho)
            hecho(false);
        return;
    }
    turnocorreo([this, hecho](std::function<void()> fin) {
        emit cabecerasvaciadas();
        auto hubo = std::make_shared<bool>(false);
        recorrer(
            1, true,
            [this, hubo](int fila, int n) {
                // For IMAP the quiet count is only the news. For POP3 it is the whole STAT count.
                if (n <= 0)
                    return;
                hablar(textoaviso(n, cuenta(fila).descripcion));
                *hubo = true;
            },
            [hecho, hubo, fin] {
                if (hecho)
                    hecho(*hubo);
                fin();
            });
    });
}

// Checks the accounts from row fila on, one after another, up to the first
// row without a description or the end of the table.
void Cartero::recorrer(int fila, bool callado, std::function<void(int, int)> cada, std::function<void()> fin)
{
    if (fila > cuentas_.filas() || cuenta(fila).descripcion.isEmpty()) {
        fin();
        return;
    }
    // The next row starts only from this callback, once the previous account has finished.
    // Accounts are therefore checked one at a time on the shared clients.
    resumencorreo(fila, callado, [=, this](int n) {
        if (cada)
            cada(fila, n);
        recorrer(fila + 1, callado, cada, fin);
    });
}

void Cartero::resumencorreo(int fila, bool callado, std::function<void(int)> hecho)
{
    // Wraps hecho so an empty callback is harmless on every path.
    auto acabar = [hecho](int n) {
        if (hecho)
            hecho(n);
    };
    emit estado(QStringLiteral("Intentando conectar"));
    // POP and IMAP are shared clients, so a connection an earlier exchange left open is cut before
    // this one starts.
    if (POP->Connected())
        POP->Abort();
    if (IMAP->Connected())
        IMAP->Abort();
    emit explicacion(QString());
    if (pendiente_.fila == fila)
        emit certificadoolvidado();  // shown again if the certificate is refused again
    const Cuenta c = cuenta(fila);
    const QString falta = faltacuenta(c);
    // An incomplete account speaks what it lacks and counts as zero. recorrer then moves on to the
    // next row.
    if (!falta.isEmpty()) {
        hablar(falta);
        acabar(0);
        return;
    }
    if (!callado)
        hablar(QStringLiteral("Mirando cuenta ") + c.descripcion);
    // preparar may wait on the secret store, so the connection, and enlinea(true), start only in
    // its callback.
    preparar(c, [=, this] {
        if (!callado) {
            if (programa.pensar)
                programa.pensar(QStringLiteral("Buscando Servidor."));
            if (programa.anima)
                programa.anima(QStringLiteral("Search"));
        }
        emit enlinea(true);
        if (c.imap)
            comprobarimap(fila, callado, c, acabar);
        else
            comprobarpop(fila, callado, c, acabar);
    });
}

void Cartero::fallocomprobacion(int fila, Pop3::Fallo tipo, const QString &motivo, const QString &servidor,
                                const QSslCertificate &rechazado)
{
    emit enlinea(false);
    // A refused certificate is passed on only for a certificate failure. Only then is the user
    // offered to trust it.
    fallocorreo(fila, motivo, servidor, tipo == Pop3::Certificado ? rechazado : QSslCertificate());
    hablar(tipo == Pop3::Certificado ? QStringLiteral("El certificado del servidor de correo no es de fiar")
                                     : QStringLiteral("Algo está mal en tu configuración"));
}

void Cartero::finconexion(bool callado)
{
    emit enlinea(false);
    emit estado(QStringLiteral("Desconectado"));
    if (!callado && programa.pensar)
        programa.pensar(QStringLiteral("Desconectando"));
}

void Cartero::comprobarpop(int fila, bool callado, const Cuenta &c, std::function<void(int)> acabar)
{
    // n and aviso are shared by the failure handler and the normal end, so both report the count
    // Stat set. The handler can also disconnect itself.
    auto n = std::make_shared<int>(0);
    auto aviso = std::make_shared<QMetaObject::Connection>();
    *aviso = connect(POP, &Pop3::fallo, this,
                     [=, this](Pop3::Fallo tipo, const QString &motivo, const QString &servidor) {
        // Disconnecting first makes this handler run at most once. A later fallo from POP then
        // never ends this account again.
        disconnect(*aviso);
        const QSslCertificate rechazado = POP->certificadoRechazado();
        POP->Abort();
        fallocomprobacion(fila, tipo, motivo, servidor, rechazado);
        acabar(*n);
    });
    // The normal end: the handler is dropped only after the server has closed the connection.
    auto desconectar = [=, this] {
        POP->Disconnect([=, this] {
            disconnect(*aviso);
            finconexion(callado);
            acabar(*n);
        });
    };
    POP->Connect([=, this] {
        emit estado(QStringLiteral("Conectado a ") + c.servidor);
        // The plain-text warning is given once per account, through its avisado flag.
        if (!POP->cifrado() && !c.avisado)
            avisarenclaro(fila);
        POP->Stat([=, this](int mensajes, qint64) {
            *n = mensajes;
            // An announced check with messages lists the headers before disconnecting. The quiet
            // check only counts.
            if (mensajes > 0) {
                emit progreso(QStringLiteral("Nº Mensajes: ") + QString::number(mensajes));
                if (!callado) {
                    hablar(textomensajes(mensajes));
                    cargacabeceras(mensajes, fila, desconectar);
                    return;
                }
            } else if (!callado) {
                hablar(textomensajes(0));
            }
            desconectar();
        });
    });
}

void Cartero::cargacabeceras(int n, int fila, std::function<void()> hecho)
{
    POP->Listado(
        n,
        [this, n, fila](int i, const QByteArray &crudo, qint64 octetos) {
            emit progreso(textoprogreso(i, n));
            const CabeceraCorreo h = leecabecera(crudo);
            emit cabecera({h.asunto, h.desde, h.fecha, octetos, QStringLiteral("n/a"), fila, i});
        },
        std::move(hecho));
}

void Cartero::comprobarimap(int fila, bool callado, const Cuenta &c, std::function<void(int)> acabar)
{
    auto n = std::make_shared<int>(0);
    auto aviso = std::make_shared<QMetaObject::Connection>();
    *aviso = connect(IMAP, &Imap::fallo, this,
                     [=, this](Pop3::Fallo tipo, const QString &motivo, const QString &servidor) {
        disconnect(*aviso);
        const QSslCertificate rechazado = IMAP->certificadoRechazado();
        IMAP->Abort();
        fallocomprobacion(fila, tipo, motivo, servidor, rechazado);
        acabar(*n);
    });
    auto desconectar = [=, this] {
        IMAP->Disconnect([=, this] {
            disconnect(*aviso);
            finconexion(callado);
            acabar(*n);
        });
    };
    IMAP->Connect([=, this] {
        emit estado(QStringLiteral("Conectado a ") + c.servidor);
        if (!IMAP->cifrado() && !c.avisado)
            avisarenclaro(fila);
        // The count first: STATUS is asked before the INBOX is opened.
        IMAP->NoLeidos([=, this](qint64 noleidos) {
            *n = int(noleidos);
            IMAP->Examinar([=, this](const Imap::Buzon &b) {
                IMAP->BuscarNoLeidos(b.existen, [=, this](const QList<qint64> &uids) {
                    // What is now said or listed is announced: never again.
                    const QList<qint64> nuevos = anunciar(c, b, uids);
                    if (callado) {
                        // The quiet check tells of the news only.
                        *n = int(nuevos.size());
                        if (*n > 0)
                            emit progreso(QStringLiteral("Nº Mensajes: ") + QString::number(noleidos));
                        desconectar();
                        return;
                    }
                    if (noleidos <= 0) {
                        hablar(textomensajes(0));
                        desconectar();
                        return;
                    }
                    emit progreso(QStringLiteral("Nº Mensajes: ") + QString::number(noleidos));
                    hablar(textomensajes(*n));
                    // Only the last Imap::kMaxListado UIDs are fetched, while n stays the full
                    // unread count for the progress numbering.
                    cabecerasimap(fila, int(noleidos), uids.mid(std::max<qsizetype>(0, uids.size() - Imap::kMaxListado)),
                                  desconectar);
                });
            });
        });
    });
}

void Cartero::cabecerasimap(int fila, int n, const QList<qint64> &uids, std::function<void()> hecho)
{
    auto k = std::make_shared<int>(0);
    // Numbers the fetched headers as the tail of the count. With n = 50 and 20 UIDs, primero is 31
    // and progress runs from 31 to 50. With more UIDs than n, primero is 1 and std::min caps the
    // number at n.
    const int primero = std::max(1, n - int(uids.size()) + 1);
    IMAP->Cabeceras(
        uids,
        [=, this](const Imap::Cabecera &h) {
            emit progreso(textoprogreso(std::min(n, primero + (*k)++), n));
            const CabeceraCorreo d = leecabecera(h.crudo);
            // The row's number is the message's sequence number in the INBOX now, and uidl is its
            // UID as text.
            emit cabecera({d.asunto, d.desde, d.fecha, h.octetos, QString::number(h.uid), fila, int(h.secuencia)});
        },
        std::move(hecho));
}
