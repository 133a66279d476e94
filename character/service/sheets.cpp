// The service's own windows: the gallery of installed characters and the
// audio settings.
#include "character/service/sheets.h"

#include "character/service/listen/key.h"
#include "character/service/service.h"
#include "character/service/windows.h"

#include <QAudioDevice>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMediaDevices>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QSlider>
#include <QVBoxLayout>

QWidget *makeGallery(CharacterService *service, QPoint at)
{
    auto *w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("CharacterGallery"));
    w->setWindowTitle(QStringLiteral("Personajes instalados"));
    auto *outer = new QVBoxLayout(w);
    auto *scroll = new QScrollArea;
    auto *inner = new QWidget;
    auto *grid = new QGridLayout(inner);
    const QFileInfoList files = QDir(service->charactersDir()).entryInfoList(
        {QStringLiteral("*.acs")}, QDir::Files, QDir::Name);
    int n = 0;
    for (const QFileInfo &fi : files) {
        PuppetPtr puppet;
        QString caption;
        try {
            puppet = Puppet::load(fi.absoluteFilePath());
            caption = QStringLiteral("<b>%1</b><br><small>%2</small>")
                          .arg(fi.completeBaseName().toHtmlEscaped(), puppet->description.toHtmlEscaped());
        } catch (const AgentError &e) {
            caption = QStringLiteral("<b>%1</b><br><small>%2</small>")
                          .arg(fi.completeBaseName().toHtmlEscaped(), QString::fromUtf8(e.what()).toHtmlEscaped());
        }
        auto *cell = new QWidget;
        auto *v = new QVBoxLayout(cell);
        if (puppet)
            v->addWidget(new PuppetPreview(puppet), 0, Qt::AlignHCenter);
        auto *label = new QLabel(caption);
        label->setWordWrap(true);
        label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        label->setFixedWidth(170);
        v->addWidget(label);
        grid->addWidget(cell, n / 3, n % 3);
        ++n;
    }
    if (n == 0)
        grid->addWidget(new QLabel(QStringLiteral("No hay personajes en %1").arg(service->charactersDir())), 0, 0);
    scroll->setWidget(inner);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *close = new QDialogButtonBox;
    close->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
    QObject::connect(close, &QDialogButtonBox::rejected, w, &QWidget::close);
    outer->addWidget(close);
    w->resize(std::min(3, std::max(1, n)) * 190 + 50, n > 3 ? 520 : 300);
    w->move(at);
    return w;
}

// ================================================================ audio settings

QWidget *makeAudioSheet(CharacterService *service)
{
    auto *w = new QWidget(nullptr, Qt::Window);
    w->setAttribute(Qt::WA_DeleteOnClose);
    w->setObjectName(QStringLiteral("AudioSettings"));
    w->setWindowTitle(QStringLiteral("Audio del personaje"));
    auto *form = new QFormLayout(w);

    auto *device = new QComboBox;
    device->setObjectName(QStringLiteral("OutputDevice"));
    device->addItem(QStringLiteral("Predeterminado del sistema"), QByteArray());
    for (const QAudioDevice &d : QMediaDevices::audioOutputs()) {
        device->addItem(d.description(), d.id());
        if (d.id() == service->audioDevice())
            device->setCurrentIndex(device->count() - 1);
    }
    form->addRow(QStringLiteral("&Salida de sonido:"), device);

    auto *volume = new QSlider(Qt::Horizontal);
    volume->setObjectName(QStringLiteral("Volume"));
    volume->setRange(0, 100);
    volume->setValue(service->volume());
    auto *volumeLabel = new QLabel(QString::number(service->volume()) + QStringLiteral(" %"));
    auto *vrow = new QHBoxLayout;
    vrow->addWidget(volume);
    vrow->addWidget(volumeLabel);
    auto *volumeCaption = new QLabel(QStringLiteral("&Volumen:"));
    volumeCaption->setBuddy(volume);
    form->addRow(volumeCaption, vrow);

    auto *phrase = new QLineEdit(QStringLiteral("Hola, así sueno con estos ajustes."));
    phrase->setObjectName(QStringLiteral("TestPhrase"));
    auto *test = new QPushButton(QStringLiteral("&Probar"));
    test->setObjectName(QStringLiteral("TestButton"));
    auto *prow = new QHBoxLayout;
    prow->addWidget(phrase);
    prow->addWidget(test);
    auto *phraseCaption = new QLabel(QStringLiteral("&Frase de prueba:"));
    phraseCaption->setBuddy(phrase);
    form->addRow(phraseCaption, prow);
    if (QMediaDevices::audioOutputs().isEmpty())
        form->addRow(new QLabel(QStringLiteral("No se encuentra ningún dispositivo de sonido: "
                                               "el personaje hablará sin voz.")));

    // Listening: one utterance heard and shown.
    auto *listen = new QPushButton(QStringLiteral("Probar &reconocimiento"));
    listen->setObjectName(QStringLiteral("TestRecognition"));
    auto *heard = new QLabel;
    heard->setObjectName(QStringLiteral("RecognitionResult"));
    heard->setWordWrap(true);
    const QString trouble = service->listeningTrouble();
    if (!trouble.isEmpty())
        heard->setText(trouble + QStringLiteral(" El personaje no podrá escuchar órdenes."));
    auto *lrow = new QHBoxLayout;
    lrow->addWidget(listen);
    lrow->addWidget(heard, 1);
    auto *listenCaption = new QLabel(QStringLiteral("Escucha:"));
    form->addRow(listenCaption, lrow);
    QObject::connect(listen, &QPushButton::clicked, w, [service, heard] {
        heard->setText(QStringLiteral("Escuchando… di una orden."));
        service->testRecognition();
    });
    QObject::connect(service, &CharacterService::recognitionTested, heard, &QLabel::setText);

    // Always, or only while a key is held down.
    auto *always = new QRadioButton(QStringLiteral("Escuchar &siempre"));
    always->setObjectName(QStringLiteral("EscucharSiempre"));
    always->setAccessibleName(QStringLiteral("Escuchar siempre"));
    auto *withKey = new QRadioButton(QStringLiteral("Escuchar solo &mientras pulso"));
    withKey->setObjectName(QStringLiteral("EscucharConTecla"));
    withKey->setAccessibleName(QStringLiteral("Escuchar solo mientras pulso"));
    auto *key = new QComboBox;
    key->setObjectName(QStringLiteral("TeclaEscucha"));
    key->setAccessibleName(QStringLiteral("Tecla para escuchar"));
    for (const auto &[name, caption] : listen::ListeningKey::choices()) {
        key->addItem(caption, name);
        if (name == service->listeningKey())
            key->setCurrentIndex(key->count() - 1);
    }
    (service->listenWhileKeyHeld() ? withKey : always)->setChecked(true);
    key->setEnabled(withKey->isChecked());
    auto *keyCaption = new QLabel(QStringLiteral("&Tecla:"));
    keyCaption->setBuddy(key);
    auto *keyTrouble = new QLabel;
    keyTrouble->setObjectName(QStringLiteral("TeclaAviso"));
    keyTrouble->setWordWrap(true);
    auto showKeyTrouble = [service, keyTrouble] {
        keyTrouble->setText(service->listenWhileKeyHeld() ? service->listeningKeyTrouble() : QString());
        keyTrouble->setVisible(!keyTrouble->text().isEmpty());
    };
    showKeyTrouble();
    auto *krow = new QHBoxLayout;
    krow->addWidget(always);
    krow->addWidget(withKey);
    krow->addWidget(keyCaption);
    krow->addWidget(key);
    krow->addStretch(1);
    form->addRow(QString(), krow);
    form->addRow(QString(), keyTrouble);
    QObject::connect(withKey, &QRadioButton::toggled, w, [service, key](bool on) {
        key->setEnabled(on);
        service->setListenWhileKeyHeld(on);
    });
    QObject::connect(key, &QComboBox::currentIndexChanged, w, [service, key] {
        service->setListeningKey(key->currentData().toString());
    });
    QObject::connect(service, &CharacterService::listeningKeyChanged, keyTrouble, showKeyTrouble);

    auto *buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("&Cerrar"), QDialogButtonBox::RejectRole);
    form->addRow(buttons);
    QObject::connect(buttons, &QDialogButtonBox::rejected, w, &QWidget::close);
    QObject::connect(device, &QComboBox::currentIndexChanged, w, [service, device] {
        service->setAudioDevice(device->currentData().toByteArray());
    });
    QObject::connect(volume, &QSlider::valueChanged, w, [service, volumeLabel](int v) {
        service->setVolume(v);
        volumeLabel->setText(QString::number(v) + QStringLiteral(" %"));
    });
    QObject::connect(test, &QPushButton::clicked, w, [service, phrase] {
        service->testVoice(phrase->text());
    });
    w->resize(520, 200);
    return w;
}
