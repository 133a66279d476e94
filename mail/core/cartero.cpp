// The mail controller: accounts, passwords, the queue, the timers and the
// certificates. The checks are in cartero_comprueba.cpp, reading a message
// in cartero_lee.cpp.
#include "mail/core/cartero.h"

#include "agenda/sync/deposito.h"
#include "base/acciones.h"
#include "base/inifile.h"
#include "mail/core/cuentas.h"
#include "mail/core/imap.h"
#include "mail/core/pop3.h"

#include <QCryptographicHash>
#include <QTimer>

#include <memory>

Cartero::Cartero(const QString &dir, QObject *parent) : QObject(parent), cuentas_(dir), anunciados_(dir)
{
    POP = new Pop3(this);
    POP->setObjectName(QStringLiteral("POP"));
    IMAP = new Imap(this);
    IMAP->setObjectName(QStringLiteral("IMAP"));
    TimerInicio = new QTimer(this);
    TimerInicio->setObjectName(QStringLiteral("TimerInicio"));
    TimerInicio->setSingleShot(true);
    TimerInicio->setInterval(1000);
    connect(TimerInicio, &QTimer::timeout, this, [this] { TimerInicioTimer(); });
    Timer2 = new QTimer(this);
    Timer2->setObjectName(QStringLiteral("Timer2"));
    Timer2->setInterval(60000);
    connect(Timer2, &QTimer::timeout, this, [this] { Timer2Timer(); });
}

Cartero::~Cartero() = default;

void Cartero::hablar(const QString &texto, const QString &modo)
{
    if (programa.hablar)
        programa.hablar(texto, modo);
}

void Cartero::avisar(const QString &mensaje)
{
    if (programa.avisar)
        programa.avisar(mensaje);
}

bool Cartero::enred() const
{
    return !programa.conectado || programa.conectado();
}

void Cartero::registraracciones(Acciones &a)
{
    a.registrar(QStringLiteral("correo"), [this] { comprobartodas(); });
}

bool Cartero::conexionabierta() const
{
    return POP->Connected() || IMAP->Connected();
}

void Cartero::ponertiempos(int conectarMs, int respuestaMs)
{
    POP->ponertiempos(conectarMs, respuestaMs);
    IMAP->ponertiempos(conectarMs, respuestaMs);
    tiempos_.conectar = conectarMs;
    tiempos_.respuesta = respuestaMs;
}

void Cartero::ponercertificadosextra(const QList<QSslCertificate> &certificados)
{
    POP->ponercertificadosextra(certificados);
    IMAP->ponercertificadosextra(certificados);
    tiempos_.extra = certificados;
}

// ---------------------------------------------------------------- timers

void Cartero::periodico(bool encendido)
{
    automatico_ = encendido;
    if (encendido)
        Timer2->start();
    else
        Timer2->stop();
    vigilar();
}

void Cartero::cadaminutos(int minutos)
{
    Timer2->setInterval(minutos * 60000);
    Timer2->start();
}

void Cartero::arrancar()
{
    TimerInicio->start();
}

void Cartero::parar()
{
    TimerInicio->stop();
    Timer2->stop();
    automatico_ = false;
    vigilar();
}

void Cartero::Timer2Timer()
{
    Timer2->stop();
    compruebacorreo([this](bool hubo) {
        if (hubo)
            emit hubocorreo();
        if (automatico_)
            Timer2->start();
    });
}

void Cartero::TimerInicioTimer()
{
    // Only the check itself: its answer does not touch the tray icon.
    if (automatico_)
        compruebacorreo();
}

// ---------------------------------------------------------------- the queue

void Cartero::turnocorreo(std::function<void(std::function<void()>)> trabajo)
{
    cola_.append(std::move(trabajo));
    if (enmarcha_)
        return;
    enmarcha_ = true;
    // Runs the pieces in order; the next starts from the event loop, so a
    // long list of quick pieces never nests.
    auto siguiente = std::make_shared<std::function<void()>>();
    *siguiente = [this, w = std::weak_ptr<std::function<void()>>(siguiente)] {
        if (cola_.isEmpty()) {
            enmarcha_ = false;
            return;
        }
        auto trabajo = cola_.takeFirst();
        auto yo = w.lock();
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

// ---------------------------------------------------------------- accounts

bool Cartero::cargacuentas()
{
    QString aviso;
    const bool leidas = cuentas_.cargar(&aviso);
    if (leidas)
        emit cuentasleidas();
    if (!aviso.isEmpty())
        avisar(aviso);
    QString motivo;
    if (!anunciados_.cargar(&motivo))
        avisar(QStringLiteral("No se puede leer %1: %2. No se toca, y lo ya anunciado de las cuentas IMAP no se "
                              "recuerda al volver a empezar.")
                   .arg(anunciados_.fichero(), motivo));
    vigilar();
    return leidas;
}

void Cartero::leerclave(const Cuenta &c, std::function<void(bool, const QString &, const QString &)> hecho)
{
    // Answered later, from the event loop: a locked store never holds the window.
    deposito::leer(cuentadeposito(cuentas_.fichero(), c), this, std::move(hecho));
}

void Cartero::guardarclave(const Cuenta &c, const QString &clave, std::function<void(bool, const QString &)> hecho)
{
    const QString cuenta = cuentadeposito(cuentas_.fichero(), c);
    if (const auto g = guardadas_.constFind(cuenta); g != guardadas_.cend() && *g == clave) {
        // Kept already this run: the store is not asked again.
        QTimer::singleShot(0, this, [hecho] { hecho(true, QString()); });
        return;
    }
    deposito::guardar(cuenta, clave, this, [this, cuenta, clave, hecho](bool ok, const QString &error) {
        if (ok)
            guardadas_.insert(cuenta, clave);
        hecho(ok, error);
    });
}

void Cartero::salvacuentas()
{
    // The files at once, as the rows are: a password the store does not keep
    // yet goes in the file (readable by the user only), so nothing waits for
    // the store and nothing is lost if the program ends meanwhile.
    const int turno = ++salvando_;
    for (const QString &m : escribirsindeposito())
        avisar(m);
    // Then each such password to the store; once every answer is in (the
    // store answers within its bound, or it is taken as not keeping it),
    // the files again without those it keeps.
    struct Guardando {
        QString sindeposito;
        int faltan = 0;
        bool alguna = false;
    };
    auto g = std::make_shared<Guardando>();
    QList<int> filas;
    for (int fila : cuentas_.clavesporguardar()) {
        const Cuenta c = cuentas_.cuenta(fila);
        const auto k = guardadas_.constFind(cuentadeposito(cuentas_.fichero(), c));
        if (k == guardadas_.cend() || *k != c.password)
            filas << fila;
    }
    if (filas.isEmpty())
        return;
    g->faltan = int(filas.size());
    auto escribir = [this, g, turno] {
        if (--g->faltan > 0)
            return;
        // Said where the page says how mail went, not in a box, once a run.
        if (!g->sindeposito.isEmpty() && !dichosindeposito_) {
            emit estado(QStringLiteral("Las contraseñas de correo quedan en %1, legible solo por ti: %2.")
                            .arg(cuentas_.fichero(), g->sindeposito));
            dichosindeposito_ = true;
        }
        // A later save (or the one on leaving) writes the rows as they are then.
        if (!g->alguna || turno != salvando_)
            return;
        QStringList avisos;
        try {
            avisos = escribirsindeposito();
        } catch (const FileWriteError &e) {
            avisos << QString::fromUtf8(e.what());
        }
        for (const QString &m : avisos)
            avisar(m);
    };
    for (int fila : filas) {
        const Cuenta c = cuentas_.cuenta(fila);
        guardarclave(c, c.password, [g, escribir](bool ok, const QString &error) {
            g->alguna = g->alguna || ok;
            if (!ok && g->sindeposito.isEmpty())
                g->sindeposito = error;
            escribir();
        });
    }
}

void Cartero::salvacuentasahora()
{
    ++salvando_;
    for (const QString &m : escribirsindeposito())
        avisar(m);
}

QStringList Cartero::escribirsindeposito()
{
    // A password the store keeps stays out of the file; one it does not
    // keep yet goes in it and moves on a later save.
    QHash<int, bool> endeposito;
    for (int fila : cuentas_.clavesporguardar()) {
        const Cuenta c = cuentas_.cuenta(fila);
        const auto g = guardadas_.constFind(cuentadeposito(cuentas_.fichero(), c));
        endeposito.insert(fila, g != guardadas_.cend() && *g == c.password);
    }
    return cuentas_.guardar(endeposito);
}

void Cartero::salvaseguridad()
{
    const QString aviso = cuentas_.guardarseguridad();
    if (!aviso.isEmpty())
        avisar(aviso);
}

namespace {

template <class Cliente> void ponercuenta(Cliente *x, const Cuenta &c)
{
    x->Host = c.servidor;
    x->Username = c.usuario;
    x->Password = c.password;
    x->SoloCifrado = c.solocifrado;
    x->Huella = c.huella;
}

} // namespace

void Cartero::preparar(const Cuenta &c, std::function<void()> listo)
{
    if (c.imap)
        ponercuenta(IMAP, c);
    else
        ponercuenta(POP, c);
    if (!c.password.isEmpty() || !c.endeposito) {
        listo();
        return;
    }
    // A store that cannot give it leaves the login to fail as a wrong
    // password would.
    leerclave(c, [this, imap = c.imap, listo](bool ok, const QString &clave, const QString &error) {
        if (!ok)
            emit explicacion(QStringLiteral("No se pudo leer la contraseña: ") + error);
        else if (imap)
            IMAP->Password = clave;
        else
            POP->Password = clave;
        listo();
    });
}

QList<qint64> Cartero::anunciar(const Cuenta &c, const Imap::Buzon &b, const QList<qint64> &noleidos)
{
    const QList<qint64> nuevos = anunciados_.nuevos(c, b.uidvalidity, b.uidnext, noleidos);
    try {
        anunciados_.guardar();
    } catch (const FileWriteError &e) {
        // Told from the event loop, not from inside the exchange.
        const QString m = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, m] { avisar(m); });
    }
    return nuevos;
}

void Cartero::avisarenclaro(int fila)
{
    // Once an account: it keeps working as it always did.
    Cuenta c = cuentas_.cuenta(fila);
    hablar(QStringLiteral("Cuidado: la contraseña de la cuenta %1 viaja sin cifrar").arg(c.descripcion));
    c.avisado = true;
    cuentas_.poner(fila, c);
    if (cuentas_.seguridadnoleida())
        return;  // that file is left as it is
    try {
        salvaseguridad();
    } catch (const FileWriteError &e) {
        // Told from the event loop, not from inside the exchange.
        const QString m = QString::fromUtf8(e.what());
        QTimer::singleShot(0, this, [this, m] { avisar(m); });
    }
}

// ---------------------------------------------------------------- certificates

void Cartero::fallocorreo(int fila, const QString &motivo, const QString &servidor, const QSslCertificate &cert)
{
    emit estado(motivo);
    emit explicacion(servidor);
    if (cert.isNull())
        return;
    const Cuenta c = cuenta(fila);
    pendiente_ = {fila, c.servidor, c.usuario, cert.digest(QCryptographicHash::Sha256)};
    emit certificadodudoso(cert, c.descripcion);
}

void Cartero::confiar()
{
    const CertificadoPendiente p = pendiente_;
    pendiente_ = {};
    emit certificadoolvidado();
    // The row must still be the account whose certificate was shown.
    const Cuenta c = cuenta(p.fila);
    if (p.fila <= 0 || p.huella.isEmpty() || c.servidor != p.servidor || c.usuario != p.usuario)
        return;
    Cuenta confiada = c;
    confiada.huella = p.huella;
    cuentas_.poner(p.fila, confiada);
    emit estado(QStringLiteral("Certificado aceptado para la cuenta ") + c.descripcion);
    emit explicacion(QString());
    // A trust given is kept at once, not at the next "Guarda Config.".
    salvaseguridad();
    vigilar();
    const int fila = p.fila;
    turnocorreo([this, fila](std::function<void()> fin) { resumencorreo(fila, false, [fin](int) { fin(); }); });
}
