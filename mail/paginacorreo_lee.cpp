// Reading one message: the controller fetches it; the page shows it in the
// viewer (its own "Report" page), which reads it aloud.
#include "mail/paginacorreo.h"

#include "kit/anfitrion.h"
#include "mail/core/cartero.h"
#include "web/pane/webpane.h"

#include <QDesktopServices>
#include <QLayout>
#include <QTreeWidget>

WebPane *PaginaCorreo::visor()
{
    if (eb1)
        return eb1;
    // Made the first time a message is shown: the web engine is loaded then,
    // never at start.
    eb1 = createWebPane(paginavisor_);
    eb1->setObjectName(QStringLiteral("eb1"));
    // Mail is untrusted: no scripts, nothing fetched from the network, and
    // a link opens in the desktop's browser, never in here.
    eb1->setScriptsEnabled(false);
    eb1->setRemoteContentEnabled(false);
    eb1->setFollowLinks(false);
    paginavisor_->layout()->addWidget(eb1->widget());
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
    const int visto = mensajesvistos_;
    eb1->pageText([this, visto](const QString &texto) {
        if (visto == mensajesvistos_)
            anfitrion_.hablar(texto);
    });
}

void PaginaCorreo::lvHeadersDblClick()
{
    const QList<QTreeWidgetItem *> sel = lvHeaders->selectedItems();
    if (sel.isEmpty())
        return;
    const QTreeWidgetItem *it = sel.first();
    cartero_.leermensaje(it->text(5).toInt(), it->text(6).toInt(), it->text(4), it->text(1), it->text(0));
}

void PaginaCorreo::mostrarmensaje(const QString &texto, const QString &documento)
{
    emit textoaleer(texto);
    if (!documento.isEmpty()) {
        ++mensajesvistos_;
        visor()->setHtml(documento);
    }
    emit mostrarvisor();
}
