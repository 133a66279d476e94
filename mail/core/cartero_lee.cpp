// Reading one message: fetched from its account's server, its text parts
// handed on for the reading box and the viewer.
#include "mail/core/cartero.h"

#include "mail/core/cuentas.h"
#include "mail/core/mensaje.h"
#include "mail/core/pop3.h"

#include <QTimer>

#include <memory>

namespace {

// The reading box's text and the viewer's document of a message: the text
// parts that are no attachment, a paragraph each; the document empty when
// no part has text (the viewer then stays as it was).
std::pair<QString, QString> textosmensaje(const MensajeCorreo &m)
{
    // A message without parts gives no reading-box text at all; its body becomes one text part,
    // HTML or not as the message says, so the viewer still gets a document.
    if (!m.conpartes) {
        ParteCorreo cuerpo;
        cuerpo.texto = true;
        cuerpo.html = m.cuerpohtml;
        cuerpo.contenido = m.cuerpo;
        return {QString(), documentovisor({cuerpo})};
    }
    QList<ParteCorreo> textos;
    QStringList parrafos;
    for (const ParteCorreo &p : m.partes) {
        // Attachments are skipped even when they are text, so a text file sent along reaches
        // neither output.
        if (!p.texto || p.adjunto)
            continue;
        textos.append(p);
        QString t = p.contenido;
        // Only one trailing line end is dropped: "Hola\n\n" becomes the paragraph "Hola\n", and a
        // part that was just "\n" adds no paragraph yet still goes to the viewer's list.
        if (t.endsWith(QLatin1Char('\n')))
            t.chop(1);
        if (!t.isEmpty())
            parrafos.append(t);
    }
    // Two parts "Hola\n" and "Adiós" give "Hola\nAdiós"; when every part is blank, both strings
    // come back empty and the viewer is left untouched.
    const QString leer = parrafos.join(QLatin1Char('\n'));
    return {leer, leer.isEmpty() ? QString() : documentovisor(textos)};
}

} // namespace

void Cartero::leermensaje(int fila, int numero, const QString &uidl, const QString &desde, const QString &asunto)
{
    // Checked before anything is spoken or handed to turnocorreo, so an offline request opens no
    // connection.
    if (!enred()) {
        hablar(QStringLiteral("Para poder leer el mensaje, debes de estar conectado"));
        return;
    }
    hablar(QStringLiteral("Intentaré leer el mensaje,"));
    hablar(QStringLiteral("Mensaje de : ") + desde + QStringLiteral(", Asunto:") + asunto + QStringLiteral("."),
           QStringLiteral("@"));
    // The IMAP path needs the UID as a number; a non-numeric uidl yields 0 here, while the POP3
    // path uses numero instead.
    const qint64 uid = uidl.toLongLong();
    turnocorreo([this, fila, numero, uid](std::function<void()> fin) {
        // Whatever either client was doing is cut short first, so the read has the connection to
        // itself.
        POP->Abort();
        IMAP->Abort();
        if (programa.anima)
            programa.anima(QStringLiteral("Read"));
        // The account's kind picks the key: IMAP fetches by uid, POP3 by the message's position
        // numero.
        if (cuenta(fila).imap)
            leerimap(fila, uid, fin);
        else
            leerpop(fila, numero, fin);
    });
}

// Shared by both read paths; each caller calls fin() before it, so the turn is handed back before
// the user hears the reason.
void Cartero::falloleer(const QString &detalle)
{
    emit enlinea(false);
    // The report waits for the event loop: the connection is closed first.
    QTimer::singleShot(0, this, [this, detalle] { avisar(QStringLiteral("No he podido leer el mensaje: ") + detalle); });
}

void Cartero::leerpop(int fila, int numero, std::function<void()> fin)
{
    preparar(cuenta(fila), [=, this] {
        // The handler's own connection is kept in a shared pointer so the handler can disconnect
        // itself; it is dropped on failure and again after a clean disconnect, so a later fallo
        // from another job never reaches this read.
        auto aviso = std::make_shared<QMetaObject::Connection>();
        *aviso = connect(POP, &Pop3::fallo, this, [=, this](Pop3::Fallo, const QString &detalle) {
            disconnect(*aviso);
            POP->Abort();
            fin();
            falloleer(detalle);
        });
        POP->Connect([=, this] {
            POP->Retrieve(numero, [=, this](const QByteArray &crudo) {
                const auto [texto, documento] = textosmensaje(leemensaje(crudo));
                emit mensaje(texto, documento);
                // The text goes out before the server is left, so the user reads it without
                // waiting for the disconnect; fin() runs only once the disconnect has finished.
                emit enlinea(false);
                POP->Disconnect([=] {
                    disconnect(*aviso);
                    fin();
                });
            });
        });
    });
}

void Cartero::leerimap(int fila, qint64 uid, std::function<void()> fin)
{
    preparar(cuenta(fila), [=, this] {
        auto aviso = std::make_shared<QMetaObject::Connection>();
        *aviso = connect(IMAP, &Imap::fallo, this, [=, this](Pop3::Fallo, const QString &detalle) {
            disconnect(*aviso);
            IMAP->Abort();
            fin();
            falloleer(detalle);
        });
        // The normal path and the vanished-message path both end here, so the turn is handed back
        // only after the server is left.
        auto cerrar = [=, this] {
            IMAP->Disconnect([=] {
                disconnect(*aviso);
                fin();
            });
        };
        // Read-only, and the body fetched with BODY.PEEK: it stays unread.
        IMAP->Connect([=, this] {
            IMAP->Examinar([=, this](const Imap::Buzon &) {
                IMAP->Mensaje(uid, [=, this](const QByteArray &crudo) {
                    // An empty fetch means the UID is no longer on the server: it is reported as a
                    // failure, yet the session still closes normally rather than being aborted.
                    if (crudo.isEmpty()) {
                        falloleer(QStringLiteral("el servidor ya no tiene ese mensaje"));
                        cerrar();
                        return;
                    }
                    const auto [texto, documento] = textosmensaje(leemensaje(crudo));
                    emit mensaje(texto, documento);
                    emit enlinea(false);
                    cerrar();
                });
            });
        });
    });
}

void Cartero::marcarleido(int fila, const QString &uidl)
{
    const qint64 uid = uidl.toLongLong();
    // Only IMAP accounts with a positive UID can be marked; POP3 accounts and non-numeric uidl
    // values return without touching the network.
    if (uid <= 0 || !cuenta(fila).imap)
        return;
    turnocorreo([this, fila, uid, uidl](std::function<void()> fin) {
        IMAP->Abort();
        preparar(cuenta(fila), [=, this] {
            auto aviso = std::make_shared<QMetaObject::Connection>();
            *aviso = connect(IMAP, &Imap::fallo, this, [=, this](Pop3::Fallo, const QString &motivo, const QString &servidor) {
                disconnect(*aviso);
                IMAP->Abort();
                emit estado(QStringLiteral("No se pudo marcar como leído: ") + motivo);
                emit explicacion(servidor);
                fin();
            });
            IMAP->Connect([=, this] {
                IMAP->Seleccionar([=, this](const Imap::Buzon &) {
                    IMAP->MarcarLeido(uid, [=, this] {
                        IMAP->Disconnect([=, this] {
                            disconnect(*aviso);
                            emit estado(QStringLiteral("Marcado como leído"));
                            // marcado is emitted only after the disconnect finishes, carrying the
                            // row and uidl as they were passed in.
                            emit marcado(fila, uidl);
                            fin();
                        });
                    });
                });
            });
        });
    });
}
