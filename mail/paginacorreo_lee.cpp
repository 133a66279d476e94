// Reading one message: fetched from its account's server, shown in the
// viewer (the page's own "Report" page) and read aloud.
#include "mail/paginacorreo.h"

#include "kit/anfitrion.h"

#include "mail/core/cuentas.h"
#include "mail/core/mensaje.h"
#include "mail/core/pop3.h"
#include "web/pane/webpane.h"

#include <QDesktopServices>
#include <QTimer>
#include <QTreeWidget>
#include <QLayout>

#include <memory>

WebPane *PaginaCorreo::visor()
{
    if (eb1)
        return eb1;
    // Made the first time a message is shown: the web engine is loaded then,
    // never at start.
    eb1 = createWebPane(paginavisor);
    eb1->setObjectName(QStringLiteral("eb1"));
    // Mail is untrusted: no scripts, nothing fetched from the network, and
    // a link opens in the desktop's browser, never in here.
    eb1->setScriptsEnabled(false);
    eb1->setRemoteContentEnabled(false);
    eb1->setFollowLinks(false);
    paginavisor->layout()->addWidget(eb1->widget());
    connect(eb1, &WebPane::loadFinished, this, [this](bool ok) {
        // A message that did not load is not read: the view may still hold
        // the one before.
        if (ok)
            eb1DocumentComplete();
    });
    connect(eb1, &WebPane::linkClicked, this, [](const QUrl &url) {
        const QString s = url.scheme();
        if (s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto"))
            QDesktopServices::openUrl(url);
    });
    return eb1;
}

void PaginaCorreo::eb1DocumentComplete()
{
    if (!eb1)
        return;
    // Read only while it is still the message shown.
    const int visto = mensajesvistos;
    eb1->pageText([this, visto](const QString &texto) {
        if (visto == mensajesvistos)
            anfitrion_.hablar(texto);
    });
}

void PaginaCorreo::lvHeadersDblClick()
{
    const QList<QTreeWidgetItem *> sel = lvHeaders->selectedItems();
    if (sel.isEmpty())
        return;
    if (!anfitrion_.conectado()) {
        anfitrion_.hablar(QStringLiteral("Para poder leer el mensaje, debes de estar conectado"));
        return;
    }
    anfitrion_.hablar(QStringLiteral("Intentaré leer el mensaje,"));
    const QTreeWidgetItem *it = sel.first();
    const int fila = it->text(5).toInt();
    const int numero = it->text(6).toInt();
    anfitrion_.hablar(QStringLiteral("Mensaje de : ") + it->text(1) + QStringLiteral(", Asunto:") + it->text(0)
                          + QStringLiteral("."),
                      QStringLiteral("@"));

    turnocorreo([this, fila, numero](std::function<void()> fin) {
        const Cuenta c = cuenta(fila);
        POP->Abort();
        anfitrion_.anima(QStringLiteral("Read"));
        prepararpop(c);

        auto aviso = std::make_shared<QMetaObject::Connection>();
        *aviso = connect(POP, &Pop3::fallo, this, [=, this](Pop3::Fallo, const QString &detalle) {
            disconnect(*aviso);
            POP->Abort();
            setEnabled(true);
            fin();
            // The report waits for the event loop: the connection is closed first.
            QTimer::singleShot(0, this, [this, detalle] {
                anfitrion_.avisar(QStringLiteral("No he podido leer el mensaje: ") + detalle);
            });
        });
        POP->Connect([=, this] {
            POP->Retrieve(numero, [=, this](const QByteArray &crudo) {
                const MensajeCorreo m = leemensaje(crudo);
                if (!m.conpartes) {
                    if (textoaleer)
                        textoaleer(QString());
                    ParteCorreo cuerpo;
                    cuerpo.texto = true;
                    cuerpo.html = m.cuerpohtml;
                    cuerpo.contenido = m.cuerpo;
                    ++mensajesvistos;
                    visor()->setHtml(documentovisor({cuerpo}));
                } else {
                    // The text parts go to the reading box, a paragraph each.
                    QList<ParteCorreo> textos;
                    QStringList parrafos;
                    for (const ParteCorreo &p : m.partes) {
                        if (!p.texto || p.adjunto)
                            continue;
                        textos.append(p);
                        QString t = p.contenido;
                        if (t.endsWith(QLatin1Char('\n')))
                            t.chop(1);
                        if (!t.isEmpty())
                            parrafos.append(t);
                    }
                    const QString leer = parrafos.join(QLatin1Char('\n'));
                    if (textoaleer)
                        textoaleer(leer);
                    if (!leer.isEmpty()) {
                        ++mensajesvistos;
                        visor()->setHtml(documentovisor(textos));
                    }
                }
                setEnabled(true);
                emit mostrarvisor();
                POP->Disconnect([=, this] {
                    disconnect(*aviso);
                    fin();
                });
            });
        });
    });
}
