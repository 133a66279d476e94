#include "mail/core/vigiaimap.h"

#include <QTimer>

#include <algorithm>
#include <memory>

VigiaImap::VigiaImap(const Cuenta &c, const QString &clave, QObject *parent)
    : QObject(parent), cuenta_(c), clave_(clave), imap_(new Imap(this)), renovar_(new QTimer(this)),
      volver_(new QTimer(this))
{
    imap_->setObjectName(QStringLiteral("IMAP"));
    imap_->Host = c.servidor;
    imap_->Username = c.usuario;
    imap_->Password = clave;
    imap_->SoloCifrado = c.solocifrado;
    imap_->Huella = c.huella;
    renovar_->setSingleShot(true);
    volver_->setSingleShot(true);
    connect(imap_, &Imap::fallo, this, &VigiaImap::caida);
    // Before the server's limit: out of IDLE, a look, and in again.
    connect(renovar_, &QTimer::timeout, this, [this] {
        // An IDLE held this long: the connection is good again, and so is the pause.
        pausa_ = 0;
        despertar();
    });
    connect(volver_, &QTimer::timeout, this, &VigiaImap::conectar);
}

VigiaImap::~VigiaImap() = default;

bool VigiaImap::mismo(const Cuenta &c, const QString &clave) const
{
    return c.servidor == cuenta_.servidor && c.usuario == cuenta_.usuario && clave == clave_
           && c.solocifrado == cuenta_.solocifrado && c.huella == cuenta_.huella;
}

void VigiaImap::ponerpausas(int pausaMs, int pausaMaxMs, int renovarMs)
{
    pausaMs_ = pausaMs;
    pausaMaxMs_ = pausaMaxMs;
    renovar_->setInterval(renovarMs);
}

bool VigiaImap::esperando() const
{
    return imap_->esperando();
}

void VigiaImap::arrancar()
{
    if (renovar_->interval() == 0)
        renovar_->setInterval(kRenovarMs);
    conectar();
}

void VigiaImap::conectar()
{
    imap_->Connect([this] {
        if (!imap_->ofrece("IDLE")) {
            // Told of nothing as it comes: the periodic check looks at it.
            sinidle_ = true;
            imap_->Disconnect();
            return;
        }
        imap_->Examinar([this](const Imap::Buzon &b) {
            buzon_ = b;
            revisar();
        });
    });
}

void VigiaImap::despertar()
{
    // Once: more news while DONE is on its way change nothing.
    if (despertando_)
        return;
    despertando_ = true;
    imap_->Despertar([this] {
        despertando_ = false;
        revisar();
    });
}

void VigiaImap::revisar()
{
    // The INBOX is examined again: UIDNEXT and UIDVALIDITY as they are now.
    imap_->Examinar([this](const Imap::Buzon &b) {
        buzon_ = b;
        imap_->BuscarNoLeidos(b.existen, [this](const QList<qint64> &noleidos) {
            const QList<qint64> nuevos = this->nuevos ? this->nuevos(buzon_, noleidos) : QList<qint64>();
            if (nuevos.isEmpty()) {
                esperar();
                return;
            }
            auto cabeceras = std::make_shared<QList<Imap::Cabecera>>();
            const QList<qint64> ultimos = nuevos.mid(std::max<qsizetype>(0, nuevos.size() - kMaxAvisados));
            imap_->Cabeceras(
                ultimos, [cabeceras](const Imap::Cabecera &c) { cabeceras->append(c); },
                [this, cabeceras, n = int(nuevos.size())] {
                    emit llegado(n, *cabeceras);
                    esperar();
                });
        });
    });
}

void VigiaImap::esperar()
{
    // A message that came while we looked was told with another command.
    if (imap_->existen() > buzon_.existen) {
        revisar();
        return;
    }
    // Out of IDLE as soon as a message comes; the look follows once the
    // server has closed it.
    imap_->Esperar([this] { despertar(); });
    renovar_->start();
}

void VigiaImap::caida(Pop3::Fallo tipo, const QString &motivo, const QString &servidor)
{
    renovar_->stop();
    despertando_ = false;
    if (tipo == Pop3::Acceso || tipo == Pop3::Certificado || tipo == Pop3::SinCifrado) {
        // Trying again would only be refused again: the user has to change something.
        emit detenida(motivo, servidor);
        return;
    }
    // Dropped, silent or busy: again after a pause that grows.
    pausa_ = pausa_ == 0 ? pausaMs_ : std::min(pausaMaxMs_, pausa_ * 2);
    volver_->start(pausa_);
    emit otravez(pausa_);
}
