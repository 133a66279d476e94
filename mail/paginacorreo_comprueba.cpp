// The mail check: one account or all, announced or quiet, on demand and by
// the periodic timer. The POP3 exchange answers through callbacks, so the
// window keeps working while a server is slow.
#include "mail/paginacorreo.h"

#include "kit/anfitrion.h"

#include "kit/controls.h"
#include "mail/core/cuentas.h"
#include "mail/core/mensaje.h"
#include "mail/core/pop3.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <memory>

namespace {

// Every item of the header list shows this picture.
QIcon iconocabecera()
{
    // Built on the first call and kept for the rest of the run, so every header item gets the same
    // icon.
    static const QIcon icono(QStringLiteral(":/icons/alerta1.svg"));
    return icono;
}

} // namespace

// Runs mail jobs one at a time. Each job is handed a callback to call when it ends, and only then
// does the next queued job start. A job queued while another runs waits its turn, so the checks
// queued here never overlap: if jobs A and B are queued, B starts from the event loop after A
// calls its callback.
void PaginaCorreo::turnocorreo(std::function<void(std::function<void()>)> trabajo)
{
    colacorreo_.append(std::move(trabajo));
    // A loop is already working through the queue and will reach this job; starting a second loop
    // would run two jobs together.
    if (correoenmarcha_)
        return;
    correoenmarcha_ = true;
    // Runs the pieces in order; the next starts from the event loop, so a
    // long list of quick pieces never nests.
    auto siguiente = std::make_shared<std::function<void()>>();
    *siguiente = [this, w = std::weak_ptr<std::function<void()>>(siguiente)] {
        // The flag is cleared only when the queue is found empty, so a job queued after this point
        // starts a new loop.
        if (colacorreo_.isEmpty()) {
            correoenmarcha_ = false;
            return;
        }
        auto trabajo = colacorreo_.takeFirst();
        // The lambda holds itself only weakly, so it does not keep itself alive. The strong copy
        // travels in the job's callback and in the timer, which keeps it alive until the next step
        // runs.
        auto yo = w.lock();
        // A job that calls its callback twice still starts the next job only once.
        auto hecho = std::make_shared<bool>(false);
        trabajo([this, yo, hecho] {
            if (*hecho)
                return;
            *hecho = true;
            QTimer::singleShot(0, this, [yo] { (*yo)(); });
        });
    };
    (*siguiente)();
}

// Checks the account in row fila once: connect, count, list the headers if the check is announced,
// then disconnect. hecho, if given, gets a number on every path: 0 for an incomplete account, and
// on failure the count reached so far.
void PaginaCorreo::resumencorreo(int fila, bool callado, std::function<void(int)> hecho)
{
    auto acabar = [hecho](int n) {
        if (hecho)
            hecho(n);
    };
    Label4->setText(QStringLiteral("Intentando conectar"));
    // A session left open by an earlier check is cut before a new one starts on the same POP
    // object.
    if (POP->Connected())
        POP->Abort();

    Label4->setToolTip(QString());
    // The certificate prompt belongs to one row; checking another account leaves it showing.
    if (certificadopendiente.fila == fila) {
        // Shown again if the certificate is refused again.
        LabelCertificado->hide();
        ButtonConfiar->hide();
    }
    const Cuenta c = cuenta(fila);
    // A non-empty text names what the account lacks; it is spoken, and the check ends without
    // connecting.
    const QString falta = faltacuenta(c);
    if (!falta.isEmpty()) {
        anfitrion_.hablar(falta);
        acabar(0);
        return;
    }
    if (!callado)
        anfitrion_.hablar(QStringLiteral("Mirando cuenta ") + c.descripcion);
    prepararpop(c);
    if (!callado) {
        anfitrion_.pensar(QStringLiteral("Buscando Servidor."));
        anfitrion_.anima(QStringLiteral("Search"));
    }
    // The whole page stays disabled until the failure handler or the disconnect below enables it
    // again.
    setEnabled(false);

    // Shared by the callbacks below: Stat sets it, and whichever path ends the check reports it.
    auto n = std::make_shared<int>(0);
    // The connection is kept so that each ending path can drop it; otherwise a later check's
    // failure would also run this check's handler.
    auto aviso = std::make_shared<QMetaObject::Connection>();
    *aviso = connect(POP, &Pop3::fallo, this,
                     [=, this](Pop3::Fallo tipo, const QString &motivo, const QString &servidor) {
        // One failure ends this check, so the handler removes itself before anything else.
        disconnect(*aviso);
        setEnabled(true);
        POP->Abort();
        fallocorreo(fila, motivo, servidor, tipo == Pop3::Certificado);
        anfitrion_.hablar(tipo == Pop3::Certificado
                              ? QStringLiteral("El certificado del servidor de correo no es de fiar")
                              : QStringLiteral("Algo está mal en tu configuración"));
        acabar(*n);
    });
    // The one ending after a successful connect. It runs either straight after Stat or after the
    // headers are listed.
    auto desconectar = [=, this] {
        POP->Disconnect([=, this] {
            disconnect(*aviso);
            setEnabled(true);
            Label4->setText(QStringLiteral("Desconectado"));
            if (!callado)
                anfitrion_.pensar(QStringLiteral("Desconectando"));
            acabar(*n);
        });
    };
    POP->Connect([=, this] {
        Label4->setText(QStringLiteral("Conectado a ") + c.servidor);
        // The account is warned about an unencrypted connection each time, for as long as its
        // avisado flag stays unset.
        if (!POP->cifrado() && !c.avisado)
            avisarenclaro(fila);
        POP->Stat([=, this](int mensajes, qint64) {
            *n = mensajes;
            if (mensajes > 0) {
                Label3->setText(QStringLiteral("Nº Mensajes: ") + QString::number(mensajes));
                // Only an announced check lists the headers; a quiet check only counts the
                // messages.
                if (!callado) {
                    anfitrion_.hablar(textomensajes(mensajes));
                    cargacabeceras(mensajes, fila, desconectar);
                    return;
                }
            } else if (!callado) {
                anfitrion_.hablar(textomensajes(0));
            }
            desconectar();
        });
    });
}

// Adds one header-list item for each message as Listado delivers it, and hands hecho to Listado to
// run when the listing ends. Column 5 (the account row) and column 6 (the message number) are what
// lvHeadersDblClick reads back to fetch the message; column 4 is passed along with them.
void PaginaCorreo::cargacabeceras(int n, int fila, std::function<void()> hecho)
{
    POP->Listado(
        n,
        [this, n, fila](int i, const QByteArray &crudo, qint64 octetos) {
            Label3->setText(textoprogreso(i, n));
            const CabeceraCorreo cabecera = leecabecera(crudo);
            auto *it = new QTreeWidgetItem(lvHeaders);
            it->setIcon(0, iconocabecera());
            it->setText(0, cabecera.asunto);
            it->setText(1, cabecera.desde);
            it->setText(2, cabecera.fecha);
            it->setText(3, QString::number(octetos));
            it->setText(4, QStringLiteral("n/a"));
            it->setText(5, QString::number(fila));
            it->setText(6, QString::number(i));
        },
        std::move(hecho));
}

namespace {

// Checks the accounts from row fila on, one after another, up to the first
// row without a description or the end of the table.
void recorrer(PaginaCorreo *f, int fila, bool callado, std::function<void(int, int)> cada,
              std::function<void()> fin)
{
    // Example: with accounts in rows 1 and 2 and no description in row 3, rows 1 and 2 are checked
    // and then fin runs. Each next row starts only from the previous check's callback, so the
    // accounts are never checked at the same time.
    if (fila > f->cuentas.filas() || f->cuenta(fila).descripcion.isEmpty()) {
        fin();
        return;
    }
    f->resumencorreo(fila, callado, [=](int n) {
        if (cada)
            cada(fila, n);
        recorrer(f, fila + 1, callado, cada, fin);
    });
}

} // namespace

void PaginaCorreo::Button8Click()
{
    // A check needs the host's connection; without it the user is told, and nothing is queued.
    if (!anfitrion_.conectado()) {
        anfitrion_.hablar(QStringLiteral("No estás conectado"));
        return;
    }
    turnocorreo([this](std::function<void()> fin) {
        // The list is cleared when the job's turn comes, not when the button is pressed, so the
        // headers of a check still running are not wiped halfway through.
        lvHeaders->clear();
        recorrer(this, 1, false, {}, fin);
    });
}

// hecho, if given, gets false with no check at all when there is no connection; otherwise it gets
// whether any account had messages. Each account with messages is announced on its own, and the
// rest stay silent.
void PaginaCorreo::compruebacorreo(std::function<void(bool)> hecho)
{
    if (!anfitrion_.conectado()) {
        if (hecho)
            hecho(false);
        return;
    }
    turnocorreo([this, hecho](std::function<void()> fin) {
        lvHeaders->clear();
        auto hubo = std::make_shared<bool>(false);
        recorrer(
            this, 1, true,
            [this, hubo](int fila, int n) {
                if (n <= 0)
                    return;
                anfitrion_.hablar(textoaviso(n, cuenta(fila).descripcion));
                *hubo = true;
            },
            [hecho, hubo, fin] {
                // fin is called last, so the queue moves on only after the caller has its answer.
                if (hecho)
                    hecho(*hubo);
                fin();
            });
    });
}

void PaginaCorreo::CheckBox9Click()
{
    // The controller starts or stops the periodic check from this state.
    emit periodico(CheckBox9->isChecked());
}

void PaginaCorreo::UpDown1Changing(int minutos)
{
    // With the periodic check off, a new period is not sent.
    if (CheckBox9->isChecked())
        emit periodo(minutos);
}
