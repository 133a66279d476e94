// The IMAP accounts watched in IDLE while the periodic check is on, and what
// is announced when a message comes.
#include "mail/core/cartero.h"

#include "mail/core/cuentas.h"
#include "mail/core/mensaje.h"
#include "mail/core/notificacionescorreo.h"
#include "mail/core/vigiaimap.h"

#include <QDBusConnection>

#include <memory>

// Stored only: vigiar applies them to each watcher it creates, and only when pausaMs is positive,
// so watchers already running keep their earlier pauses.
void Cartero::ponerpausas(int pausaMs, int pausaMaxMs, int renovarMs)
{
    tiempos_.pausa = pausaMs;
    tiempos_.pausamax = pausaMaxMs;
    tiempos_.renovar = renovarMs;
}

int Cartero::filade(const Cuenta &c) const
{
    // Rows are 1-based; the first IMAP row with the same server and user wins, and 0 means no such
    // row, which callers treat as gone.
    for (int r = 1; r <= cuentas_.filas(); ++r) {
        const Cuenta x = cuentas_.cuenta(r);
        if (x.servidor == c.servidor && x.usuario == c.usuario && x.imap)
            return r;
    }
    return 0;
}

void Cartero::vigilar()
{
    QList<Cuenta> quiero;
    if (automatico_)
        for (int r = 1; r <= cuentas_.filas() && !cuentas_.cuenta(r).descripcion.isEmpty(); ++r) {
            const Cuenta c = cuentas_.cuenta(r);
            if (c.imap && faltacuenta(c).isEmpty())
                quiero.append(c);
        }
    // Each with its password, wherever it is kept; the watches once all are known.
    struct Reunidas {
        QList<std::pair<Cuenta, QString>> cuentas;
        int faltan = 0;
    };
    auto r = std::make_shared<Reunidas>();
    // One more than the accounts: the extra count is spent by the final listo() below, so
    // passwords that come back synchronously cannot start the watches before the loop ends. With
    // two accounts, faltan is 3 and only the third decrement calls vigiar.
    r->faltan = int(quiero.size()) + 1;
    // Only the last call's: an older one's passwords may come later.
    auto listo = [this, r, turno = ++vigilando_] {
        if (--r->faltan == 0 && turno == vigilando_)
            vigiar(r->cuentas);
    };
    for (const Cuenta &c : quiero) {
        // A password already known, or one not kept in the store, is used as is without asking the
        // store.
        if (!c.password.isEmpty() || !c.endeposito) {
            r->cuentas.append({c, c.password});
            listo();
            continue;
        }
        leerclave(c, [r, c, listo](bool ok, const QString &clave, const QString &) {
            // An account whose password cannot be read is left out but still counted, so the
            // others are watched anyway.
            if (ok)
                r->cuentas.append({c, clave});
            listo();
        });
    }
    listo();
}

void Cartero::vigiar(const QList<std::pair<Cuenta, QString>> &cuentas)
{
    QList<VigiaImap *> quedan;
    for (const auto &[c, clave] : cuentas) {
        VigiaImap *v = nullptr;
        // A running watcher for the same account and password is kept rather than restarted; the
        // quedan check keeps two entries from claiming the same watcher.
        for (VigiaImap *x : std::as_const(vigias_))
            if (x->mismo(c, clave) && !quedan.contains(x))
                v = x;
        if (!v) {
            v = new VigiaImap(c, clave, this);
            if (tiempos_.conectar > 0)
                v->ponertiempos(tiempos_.conectar, tiempos_.respuesta);
            if (!tiempos_.extra.isEmpty())
                v->ponercertificadosextra(tiempos_.extra);
            if (tiempos_.pausa > 0)
                v->ponerpausas(tiempos_.pausa, tiempos_.pausamax, tiempos_.renovar);
            v->nuevos = [this, c = c](const Imap::Buzon &b, const QList<qint64> &noleidos) {
                return anunciar(c, b, noleidos);
            };
            connect(v, &VigiaImap::llegado, this,
                    [this, c = c](int n, const QList<Imap::Cabecera> &h) { avisarllegado(c, n, h); });
            connect(v, &VigiaImap::detenida, this, [this, c = c](const QString &motivo, const QString &servidor) {
                emit estado(QStringLiteral("%1: %2").arg(c.descripcion, motivo));
                emit explicacion(servidor);
            });
            v->arrancar();
        }
        quedan.append(v);
    }
    // Watchers no longer wanted are deleted through the event loop, and vigias_ drops them at
    // once.
    for (VigiaImap *x : std::as_const(vigias_))
        if (!quedan.contains(x))
            x->deleteLater();
    vigias_ = quedan;
}

void Cartero::avisarllegado(const Cuenta &c, int n, const QList<Imap::Cabecera> &cabeceras)
{
    hablar(textoaviso(n, c.descripcion));
    emit hubocorreo();
    // The session bus's, unless one was given (a child of ours).
    if (!notificaciones_)
        notificaciones_ = findChild<NotificacionesCorreo *>(QString(), Qt::FindDirectChildrenOnly);
    if (!notificaciones_)
        notificaciones_ = new NotificacionesCorreo(QDBusConnection::sessionBus(), this);
    for (const Imap::Cabecera &h : cabeceras) {
        // Each header gets its own llegado signal and notification; the listed entry takes numero
        // from the header's sequence number and uidl from its UID.
        const CabeceraCorreo d = leecabecera(h.crudo);
        const CabeceraListada l{d.asunto, d.desde, d.fecha, h.octetos, QString::number(h.uid), filade(c),
                                int(h.secuencia)};
        emit llegado(l);
        // The account is looked up again when the user answers: rows may have moved.
        notificaciones_->mostrar(d.desde, d.asunto, [this, c, l](bool leer) {
            const int fila = filade(c);
            if (fila <= 0)
                return;
            if (leer)
                leermensaje(fila, l.numero, l.uidl, l.desde, l.asunto);
            else
                marcarleido(fila, l.uidl);
        });
    }
}
