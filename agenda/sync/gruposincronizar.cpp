/*
 * Builds the "Sincronizar" settings group and carries its settings between the controls and the
 * settings file. leer fills the controls from the file, ajustes reads them back, and guardar
 * writes them, then hands a typed password to the secret store and removes it from the file once
 * stored. The calendar search runs on its own QThread and posts its result back to the window's
 * thread, where encontrados fills the combo. The timer reloj_ runs periodica every Intervalo
 * minutes, and the owner's sincronizar callback reports its end through terminada. A refused
 * certificate's fingerprint waits in ofrecida_ until the user trusts it.
 */
#include "agenda/sync/gruposincronizar.h"

#include "agenda/sync/deposito.h"
#include "kit/controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <stdexcept>

namespace {

// Each control is parented to the group, so Qt deletes it with the group. The object name lets it
// be found by name, and the accessible name stands for it where there is no visible text.
template <class W>
W *control(QWidget *parent, const char *name, const QString &nombre)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(nombre);
    return w;
}

// The buddy is handed to rotular together with the new label.
QLabel *etiqueta(QWidget *parent, const char *name, const QString &texto, QWidget *buddy)
{
    auto *l = new QLabel(texto, parent);
    l->setObjectName(QLatin1String(name));
    rotular(l, buddy);
    return l;
}

} // namespace

GrupoSincronizar::GrupoSincronizar(const QString &carpeta, QWidget *parent)
    : QGroupBox(QStringLiteral("Sincronizar"), parent), carpeta_(carpeta)
{
    setObjectName(QStringLiteral("GroupSincronizar"));
    auto *f = new QGridLayout(this);
    f->setContentsMargins(6, 2, 6, 2);
    f->setVerticalSpacing(1);  // five rows in the room of four, at the page's foot
    EditServidor = control<QLineEdit>(this, "EditServidor", QStringLiteral("Servidor"));
    EditServidor->setPlaceholderText(QStringLiteral("https://calendario.example.org/"));
    EditServidor->setMaxLength(2047);
    EditUsuario = control<QLineEdit>(this, "EditUsuario", QStringLiteral("Usuario"));
    EditUsuario->setMaxLength(2047);
    EditClave = control<QLineEdit>(this, "EditClave", QStringLiteral("Contraseña"));
    EditClave->setEchoMode(QLineEdit::Password);
    EditClave->setMaxLength(2047);
    ComboCalendario = control<QComboBox>(this, "ComboCalendario", QStringLiteral("Calendario"));
    // A calendar's name may be long (a path on the server): the box keeps its
    // width, and the other boxes theirs, whatever name it holds.
    ComboCalendario->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboCalendario->setMinimumContentsLength(14);
    BtnBuscarCalendarios = new QPushButton(QStringLiteral("&Buscar"), this);
    BtnBuscarCalendarios->setObjectName(QStringLiteral("BtnBuscarCalendarios"));
    BtnBuscarCalendarios->setToolTip(QStringLiteral("Pregunta al servidor qué calendarios tiene este usuario"));
    SpinIntervalo = control<QSpinBox>(this, "SpinIntervalo", QStringLiteral("Intervalo en minutos"));
    // The range runs from 0 to 1440 minutes, one day. At 0 the spin shows its special text, and
    // programar stops the timer.
    SpinIntervalo->setRange(0, 24 * 60);
    SpinIntervalo->setSpecialValueText(QStringLiteral("Solo al pedirlo"));
    BtnSincronizar = new QPushButton(QStringLiteral("Sincronizar &ahora"), this);
    BtnSincronizar->setObjectName(QStringLiteral("BtnSincronizar"));
    BtnConfiarCertificado = new QPushButton(QStringLiteral("Confiar en este certificado"), this);
    BtnConfiarCertificado->setObjectName(QStringLiteral("BtnConfiarCertificado"));
    // Stays hidden until ofrecerconfianza shows it for a refused certificate.
    BtnConfiarCertificado->hide();
    LabelEstado = new QLabel(this);
    LabelEstado->setObjectName(QStringLiteral("LabelEstado"));
    envolver(LabelEstado, 2);

    // The server's address on a line of its own, the whole width: an
    // address is long, and read whole at a big font too. Below it two
    // columns of label and field, then the state: it fits under the other
    // settings of a page.
    f->addWidget(etiqueta(this, "LabelServidor", QStringLiteral("&Servidor:"), EditServidor), 0, 0);
    // Spans columns 1 to 4, under both columns of fields.
    f->addWidget(EditServidor, 0, 1, 1, 4);
    f->addWidget(etiqueta(this, "LabelUsuario", QStringLiteral("&Usuario:"), EditUsuario), 1, 0);
    f->addWidget(EditUsuario, 1, 1);
    f->addWidget(etiqueta(this, "LabelClave", QStringLiteral("&Contraseña:"), EditClave), 2, 0);
    f->addWidget(EditClave, 2, 1);
    f->addWidget(etiqueta(this, "LabelCalendario", QStringLiteral("Ca&lendario:"), ComboCalendario), 1, 2);
    f->addWidget(ComboCalendario, 1, 3);
    f->addWidget(BtnBuscarCalendarios, 1, 4);
    f->addWidget(etiqueta(this, "LabelIntervalo", QStringLiteral("&Intervalo (min):"), SpinIntervalo), 2, 2);
    // Spans columns 3 and 4, so the spin is as wide as the combo and "Buscar" together.
    f->addWidget(SpinIntervalo, 2, 3, 1, 2);
    // The certificate's button, when shown, beside "Sincronizar ahora" (not
    // over the password).
    f->addWidget(BtnConfiarCertificado, 3, 0, 1, 2);
    f->addWidget(BtnSincronizar, 3, 3, 1, 2);
    f->addWidget(LabelEstado, 4, 0, 1, 5);
    // Only the two field columns take extra width; labels and buttons keep their size hints.
    f->setColumnStretch(1, 1);
    f->setColumnStretch(3, 1);

    connect(BtnBuscarCalendarios, &QPushButton::clicked, this, [this] { BtnBuscarCalendariosClick(); });
    connect(BtnSincronizar, &QPushButton::clicked, this, [this] { BtnSincronizarClick(); });
    connect(BtnConfiarCertificado, &QPushButton::clicked, this, [this] { BtnConfiarCertificadoClick(); });
    // QTimer::start restarts the count, so each change of value waits a whole new interval.
    connect(SpinIntervalo, &QSpinBox::valueChanged, this, [this] { programar(); });
    // A minutes-long interval needs no precision finer than a second.
    reloj_.setTimerType(Qt::VeryCoarseTimer);
    connect(&reloj_, &QTimer::timeout, this, [this] { periodica(); });
}

// On failure the controls keep what they held. Until a search, the combo holds only the saved
// calendar, with the same text as its data, so ajustes reads it back unchanged.
bool GrupoSincronizar::leer(QString &error)
{
    AjustesSync a;
    if (!leerajustessync(ficheroajustessync(carpeta_), a, error))
        return false;
    EditServidor->setText(a.servidor);
    EditUsuario->setText(a.usuario);
    EditClave->setText(a.clave);
    endeposito_ = a.endeposito;
    EditClave->setPlaceholderText(a.endeposito ? QStringLiteral("guardada en el depósito de contraseñas") : QString());
    ComboCalendario->clear();
    if (!a.calendario.isEmpty())
        ComboCalendario->addItem(a.calendario, a.calendario);
    // setValue emits valueChanged only when the value differs; the explicit programar below also
    // covers an unchanged value.
    SpinIntervalo->setValue(a.intervalo);
    huella_ = a.huella;
    programar();
    return true;
}

// Only the server is trimmed. An empty combo gives an empty calendar, and huella_ and endeposito_
// come from members rather than controls.
AjustesSync GrupoSincronizar::ajustes() const
{
    AjustesSync a;
    a.servidor = EditServidor->text().trimmed();
    a.usuario = EditUsuario->text();
    a.clave = EditClave->text();
    a.calendario = ComboCalendario->currentData().toString();
    a.intervalo = SpinIntervalo->value();
    a.huella = huella_;
    a.endeposito = endeposito_;
    return a;
}

bool GrupoSincronizar::guardar(QString &error)
{
    // The file at once, with a password typed in it (readable by the user
    // only): a sync started now finds it, and a program ended now keeps it.
    // Then to the desktop's secret store, never waited for here; once it
    // keeps it, out of the file and the box.
    const QString path = ficheroajustessync(carpeta_);
    const AjustesSync a = ajustes();
    if (!guardarajustessync(path, a, error, nullptr, false))
        return false;
    // With no typed password there is nothing for the store, and endeposito_ keeps its value.
    if (a.clave.isEmpty())
        return true;
    const QString clave = a.clave;
    // The callback may come later. It re-reads the file, because the settings may have been saved
    // again meanwhile.
    deposito::guardar(cuentadepositosync(path), clave, this, [this, path, clave](bool ok, const QString &porque) {
        AjustesSync f;
        QString e;
        // Only the password the store now keeps leaves the file: not one typed since.
        if (!leerajustessync(path, f, e) || f.clave != clave)
            return;
        if (ok) {
            f.clave.clear();
            f.endeposito = true;
            // The file is rewritten without the password; if that fails, the error is shown and
            // the box is left as it is.
            if (!guardarajustessync(path, f, e, nullptr, false)) {
                LabelEstado->setText(e);
                return;
            }
            endeposito_ = true;
            // A password retyped since stays in the box.
            if (EditClave->text() == clave)
                EditClave->clear();
            EditClave->setPlaceholderText(QStringLiteral("guardada en el depósito de contraseñas"));
            return;
        }
        // A function-local static is shared by every group and lasts the whole process.
        static bool dicho = false;  // once a run
        if (dicho)
            return;
        dicho = true;
        aviso_ = QStringLiteral("La contraseña queda en %1, legible solo por ti: %2.").arg(path, porque);
        // While the sync button is disabled, aviso_ waits for terminada, which appends it to the
        // result and clears it.
        if (!BtnSincronizar->isEnabled())
            return;  // said with the sync's result
        LabelEstado->setText(LabelEstado->text().isEmpty() ? aviso_ : LabelEstado->text() + QLatin1Char('\n') + aviso_);
        aviso_.clear();
    });
    return true;
}

// parada_ makes the search stop waiting; the join must finish before members go, because the
// thread's lambda uses this.
GrupoSincronizar::~GrupoSincronizar()
{
    if (buscando_) {
        parada_ = true;
        buscando_->wait();
        delete buscando_;
    }
}

void GrupoSincronizar::BtnBuscarCalendariosClick()
{
    // One search at a time; its button is disabled too.
    if (buscando_)
        return;
    // The settings are copied by value on the window's thread, so the search thread never touches
    // a widget.
    const AjustesSync a = ajustes();
    LabelEstado->setText(QStringLiteral("Buscando calendarios…"));
    BtnBuscarCalendarios->setEnabled(false);
    // The server is asked off the window's thread.
    const QString ficheroajustes = ficheroajustessync(carpeta_);
    buscando_ = QThread::create([this, a, ficheroajustes] {
        QList<CalendarioCalDav> cals;
        QString error, clave;
        QString rechazado;
        LimitesCalDav limites;
        limites.parada = &parada_;
        bool ok = clavesync(ficheroajustes, a, clave, error, &parada_);
        // A failed clavesync skips descubrircon and keeps its error.
        ok = ok && descubrircon(a, clave, limites, cals, error, &rechazado);
        if (ok)
            rechazado.clear();
        // Queued to the group's thread: the thread is joined and deleted, and buscando_ is cleared
        // before encontrados, so another search can start from there.
        QMetaObject::invokeMethod(this, [this, cals, ok, error, antes = a.calendario, rechazado] {
            buscando_->wait();
            delete buscando_;
            buscando_ = nullptr;
            encontrados(cals, ok, error, antes, rechazado);
        }, Qt::QueuedConnection);
    });
    buscando_->start();
}

void GrupoSincronizar::encontrados(const QList<CalendarioCalDav> &cals, bool ok, const QString &error,
                                   const QString &antes, const QString &rechazado)
{
    BtnBuscarCalendarios->setEnabled(true);
    if (!ok) {
        LabelEstado->setText(error);
        if (!rechazado.isEmpty())
            ofrecerconfianza(rechazado);
        return;
    }
    ComboCalendario->clear();
    for (const CalendarioCalDav &c : cals) {
        // Items carry the fully encoded URL, the same form ajustes saves, so findData below
        // matches a calendar chosen earlier.
        const QString url = c.url.toString(QUrl::FullyEncoded);
        ComboCalendario->addItem(c.nombre.isEmpty() ? url : c.nombre, url);
    }
    const int i = ComboCalendario->findData(antes);
    // The earlier choice is kept when the server still lists it; otherwise the first calendar is
    // selected.
    ComboCalendario->setCurrentIndex(i >= 0 ? i : 0);
    LabelEstado->setText(cals.size() == 1 ? QStringLiteral("1 calendario encontrado.")
                                          : QStringLiteral("%1 calendarios encontrados.").arg(cals.size()));
}

void GrupoSincronizar::BtnSincronizarClick()
{
    QString error;
    // Saved first, so the sync reads the current settings from the file.
    if (!guardar(error)) {
        LabelEstado->setText(error);
        return;
    }
    if (!sincronizar)
        return;
    try {
        // An exception means no sync started; only its message is shown, and terminada is not
        // called.
        sincronizar(false);
    } catch (const std::exception &e) {
        LabelEstado->setText(QString::fromUtf8(e.what()));
    }
}

void GrupoSincronizar::terminada(const QString &resumen, bool ok, bool periodica)
{
    // Where the password stays, said once, after the result.
    LabelEstado->setText(aviso_.isEmpty() ? resumen : resumen + QLatin1Char('\n') + aviso_);
    aviso_.clear();
    BtnSincronizar->setEnabled(true);
    // fallaba_ records whether the last counted sync failed. A periodic failure after a success
    // emits once and sets it; later periodic failures are silent. Any success clears it, and a
    // manual failure leaves it alone.
    if (periodica && !ok && !fallaba_)
        emit sinservidor(resumen);
    if (periodica || ok)
        fallaba_ = !ok;
}

void GrupoSincronizar::ofrecerconfianza(const QString &huella)
{
    // Kept apart from huella_ until the user clicks the button.
    ofrecida_ = huella;
    // As people compare it: "AB:CD:…".
    QStringList pares;
    // Two hex digits per pair; an odd trailing digit is dropped. "abcd12" becomes "AB:CD:12".
    for (int i = 0; i + 1 < huella.size(); i += 2)
        pares << huella.mid(i, 2).toUpper();
    BtnConfiarCertificado->setToolTip(QStringLiteral("Huella SHA-256 del certificado: ") + pares.join(QLatin1Char(':')));
    BtnConfiarCertificado->show();
}

void GrupoSincronizar::BtnConfiarCertificadoClick()
{
    // ajustes takes huella_, so guardar writes the new fingerprint.
    huella_ = ofrecida_;
    BtnConfiarCertificado->hide();
    QString error;
    LabelEstado->setText(guardar(error) ? QStringLiteral("Se confiará en ese certificado para este servidor.") : error);
}

void GrupoSincronizar::programar()
{
    // Minutes to milliseconds: 15 gives 900000, and 1440 gives 86400000, which fits in an int.
    if (SpinIntervalo->value() > 0)
        reloj_.start(SpinIntervalo->value() * 60 * 1000);
    else
        reloj_.stop();
}

void GrupoSincronizar::periodica()
{
    // Skipped when there is no callback or while the button is disabled.
    if (!sincronizar || !BtnSincronizar->isEnabled())
        return;
    try {
        sincronizar(true);
    } catch (const std::exception &e) {
        // A periodic start failure counts as a failed periodic sync, so sinservidor is emitted
        // only once in a row.
        terminada(QString::fromUtf8(e.what()), false, true);
    }
}
