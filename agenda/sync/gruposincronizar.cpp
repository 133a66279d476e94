#include "agenda/sync/gruposincronizar.h"

#include "app/controls.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include <stdexcept>

namespace {

template <class W>
W *control(QWidget *parent, const char *name, const QString &nombre)
{
    auto *w = new W(parent);
    w->setObjectName(QLatin1String(name));
    w->setAccessibleName(nombre);
    return w;
}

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
    f->setVerticalSpacing(2);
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
    SpinIntervalo->setRange(0, 24 * 60);
    SpinIntervalo->setSpecialValueText(QStringLiteral("Solo al pedirlo"));
    BtnSincronizar = new QPushButton(QStringLiteral("Sincronizar &ahora"), this);
    BtnSincronizar->setObjectName(QStringLiteral("BtnSincronizar"));
    LabelEstado = new QLabel(this);
    LabelEstado->setObjectName(QStringLiteral("LabelEstado"));
    envolver(LabelEstado, 2);

    // Two columns of label and field, the state below: it fits under the
    // other settings of a page.
    f->addWidget(etiqueta(this, "LabelServidor", QStringLiteral("&Servidor:"), EditServidor), 0, 0);
    f->addWidget(EditServidor, 0, 1);
    f->addWidget(etiqueta(this, "LabelUsuario", QStringLiteral("&Usuario:"), EditUsuario), 1, 0);
    f->addWidget(EditUsuario, 1, 1);
    f->addWidget(etiqueta(this, "LabelClave", QStringLiteral("&Contraseña:"), EditClave), 2, 0);
    f->addWidget(EditClave, 2, 1);
    f->addWidget(etiqueta(this, "LabelCalendario", QStringLiteral("Ca&lendario:"), ComboCalendario), 0, 2);
    f->addWidget(ComboCalendario, 0, 3);
    f->addWidget(BtnBuscarCalendarios, 0, 4);
    f->addWidget(etiqueta(this, "LabelIntervalo", QStringLiteral("&Intervalo (min):"), SpinIntervalo), 1, 2);
    f->addWidget(SpinIntervalo, 1, 3, 1, 2);
    f->addWidget(BtnSincronizar, 2, 3, 1, 2);
    f->addWidget(LabelEstado, 3, 0, 1, 5);
    f->setColumnStretch(1, 1);
    f->setColumnStretch(3, 1);

    connect(BtnBuscarCalendarios, &QPushButton::clicked, this, [this] { BtnBuscarCalendariosClick(); });
    connect(BtnSincronizar, &QPushButton::clicked, this, [this] { BtnSincronizarClick(); });
    connect(SpinIntervalo, &QSpinBox::valueChanged, this, [this] { programar(); });
    reloj_.setTimerType(Qt::VeryCoarseTimer);
    connect(&reloj_, &QTimer::timeout, this, [this] { periodica(); });
}

bool GrupoSincronizar::leer(QString &error)
{
    AjustesSync a;
    if (!leerajustessync(ficheroajustessync(carpeta_), a, error))
        return false;
    EditServidor->setText(a.servidor);
    EditUsuario->setText(a.usuario);
    EditClave->setText(a.clave);
    ComboCalendario->clear();
    if (!a.calendario.isEmpty())
        ComboCalendario->addItem(a.calendario, a.calendario);
    SpinIntervalo->setValue(a.intervalo);
    programar();
    return true;
}

AjustesSync GrupoSincronizar::ajustes() const
{
    AjustesSync a;
    a.servidor = EditServidor->text().trimmed();
    a.usuario = EditUsuario->text();
    a.clave = EditClave->text();
    a.calendario = ComboCalendario->currentData().toString();
    a.intervalo = SpinIntervalo->value();
    return a;
}

bool GrupoSincronizar::guardar(QString &error)
{
    return guardarajustessync(ficheroajustessync(carpeta_), ajustes(), error);
}

void GrupoSincronizar::BtnBuscarCalendariosClick()
{
    const AjustesSync a = ajustes();
    ClienteCalDav cliente({direccionservidor(a.servidor), a.usuario, a.clave});
    QList<CalendarioCalDav> cals;
    QString error;
    LabelEstado->setText(QStringLiteral("Buscando calendarios…"));
    BtnBuscarCalendarios->setEnabled(false);
    const bool ok = cliente.descubrir(cals, error);
    BtnBuscarCalendarios->setEnabled(true);
    if (!ok) {
        LabelEstado->setText(error);
        return;
    }
    const QString antes = a.calendario;
    ComboCalendario->clear();
    for (const CalendarioCalDav &c : cals) {
        const QString url = c.url.toString(QUrl::FullyEncoded);
        ComboCalendario->addItem(c.nombre.isEmpty() ? url : c.nombre, url);
    }
    const int i = ComboCalendario->findData(antes);
    ComboCalendario->setCurrentIndex(i >= 0 ? i : 0);
    LabelEstado->setText(cals.size() == 1 ? QStringLiteral("1 calendario encontrado.")
                                          : QStringLiteral("%1 calendarios encontrados.").arg(cals.size()));
}

void GrupoSincronizar::BtnSincronizarClick()
{
    QString error;
    if (!guardar(error)) {
        LabelEstado->setText(error);
        return;
    }
    if (!sincronizar)
        return;
    BtnSincronizar->setEnabled(false);
    LabelEstado->setText(QStringLiteral("Sincronizando…"));
    try {
        LabelEstado->setText(sincronizar());
        fallaba_ = false;
    } catch (const std::exception &e) {
        LabelEstado->setText(QString::fromUtf8(e.what()));
    }
    BtnSincronizar->setEnabled(true);
}

void GrupoSincronizar::programar()
{
    if (SpinIntervalo->value() > 0)
        reloj_.start(SpinIntervalo->value() * 60 * 1000);
    else
        reloj_.stop();
}

void GrupoSincronizar::periodica()
{
    if (!sincronizar || !BtnSincronizar->isEnabled())
        return;
    try {
        LabelEstado->setText(sincronizar());
        fallaba_ = false;
    } catch (const std::exception &e) {
        const QString porque = QString::fromUtf8(e.what());
        LabelEstado->setText(porque);
        if (!fallaba_)
            emit sinservidor(porque);
        fallaba_ = true;
    }
}
