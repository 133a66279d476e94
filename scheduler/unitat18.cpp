/*
 * An alarm window: a fixed, always-on-top note that shows one ring's task text and offers
 * postponing by 0 to 59 minutes, finishing the task, or just closing. It is filled through
 * Set_DATOS and its public ocurrencia, placed with colocar before it is shown, and placed again by
 * enmarcar once the window manager reports the frame. Aplazar and Terminar act on the table
 * through Alarmas, which hands on the id and occurrence. Only cerrar can close it, and closing
 * deletes it, so a desktop notification tied to its destruction closes with it.
 */
#include "scheduler/unitat18.h"

#include "kit/controls.h"
#include "scheduler/alarmas.h"
#include "scheduler/core/avisos.h"

#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

TForm2::TForm2(Alarmas &alarmas, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint
                         | Qt::WindowTitleHint | Qt::MSWindowsFixedSizeDialogHint),
      alarmas_(alarmas)
{
    setObjectName(QStringLiteral("Form2"));
    // Each ring has its own window; once dismissed it is of no further use.
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(262, 204);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(248, 255, 100));
    setPalette(pal);

    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(6, 4, 250, 152);
    Label1->setWordWrap(true);
    Label1->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Label1->setAttribute(Qt::WA_TranslucentBackground);
    QFont f(QStringLiteral("Arial"));
    f.setPixelSize(16);
    Label1->setFont(f);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(0, 204 - 44, 262, 44);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setLineWidth(1);
    Panel1->setAutoFillBackground(true);
    QPalette pp = Panel1->palette();
    pp.setColor(QPalette::Window, pp.color(QPalette::ToolTipBase));
    pp.setColor(QPalette::WindowText, pp.color(QPalette::ToolTipText));
    Panel1->setPalette(pp);
    // The panel was laid out for an 8-point face: keep its captions whole.
    QFont small = Panel1->font();
    small.setPointSize(8);
    Panel1->setFont(small);

    Label2 = new QLabel(QStringLiteral("Minutos"), Panel1);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setGeometry(4, 14, 46, 16);

    MaskEdit1 = new QLineEdit(Panel1);
    MaskEdit1->setObjectName(QStringLiteral("MaskEdit1"));
    // Two places, each a digit or a sign; nothing but what was typed is kept.
    MaskEdit1->setInputMask(QStringLiteral("##;_"));
    MaskEdit1->setMaxLength(2);
    MaskEdit1->setGeometry(50, 11, 28, 22);
    UpDown1 = new TUpDown(MaskEdit1, 0, 59, Panel1);
    UpDown1->setObjectName(QStringLiteral("UpDown1"));
    Label2->setBuddy(MaskEdit1);
    UpDown1->setGeometry(78, 11, 16, 22);
    UpDown1->setWrap(true);
    // Five minutes is offered until the user changes it.
    UpDown1->setPosition(5);
    UpDown1->setFocusPolicy(Qt::StrongFocus);
    UpDown1->installEventFilter(this);

    Button2 = crear<QPushButton>(Panel1, "Button2", QStringLiteral("&Aplazar"), {97, 9, 52, 26});
    Button1 = crear<QPushButton>(Panel1, "Button1", QStringLiteral("&Terminar"), {151, 9, 54, 26});
    Button3 = crear<QPushButton>(Panel1, "Button3", QStringLiteral("&Períodica"), {207, 9, 52, 26});
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(); });
    connect(Button3, &QPushButton::clicked, this, [this] { Button3Click(); });

    FormCreate();
}

void TForm2::FormCreate()
{
    // Read once at construction, so the title keeps the moment the alarm rang, not the current
    // time.
    setWindowTitle(QStringLiteral("AVISO:") + alarmas_.reloj().time().toString(QStringLiteral("HH:mm:ss")));
}

void TForm2::Set_DATOS(IdTarea id, const QString &texto, const QString &fecha, const QString &hora)
{
    id_ = id;
    texto_ = texto;
    fecha_ = fecha;
    hora_ = hora;
    Label1->setText(texto);
}

void TForm2::colocar(const QPoint &p)
{
    deseado_ = p;
    // A point off every screen falls back to the primary screen; with no screen at all the point
    // is used unclamped.
    QScreen *screen = QGuiApplication::screenAt(p);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    QPoint donde = p;
    if (screen)
        donde = avisos::dentrodepantalla(QRect(p, frameGeometry().size()), screen->availableGeometry());
    move(donde);
}

void TForm2::enmarcar()
{
    // A window manager that decorates windows tells the frame only once the
    // window is shown (and no event says so): placed again then, title bar
    // included, on the screen.
    const QRect marco = frameGeometry();
    // While the frame still equals the client geometry, no decoration is known yet: retry every 50
    // ms up to kEsperasMarco times, after which colocar's placement stands.
    if (marco == geometry()) {
        if (++esperas_ < kEsperasMarco)
            QTimer::singleShot(50, this, &TForm2::enmarcar);
        return;
    }
    QScreen *screen = QGuiApplication::screenAt(deseado_);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    // A frame already inside the available area is left where it is; only one that sticks out is
    // moved, from the wanted point rather than the current one.
    if (screen && !screen->availableGeometry().contains(marco))
        move(avisos::dentrodepantalla(QRect(deseado_, marco.size()), screen->availableGeometry()));
}

void TForm2::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Focus starts on the arrows, so Up and Down step the minutes without a click.
    UpDown1->setFocus();
    esperas_ = 0;
    QTimer::singleShot(0, this, &TForm2::enmarcar);
}

bool TForm2::eventFilter(QObject *watched, QEvent *event)
{
    // With the focus on the arrows, the arrow keys step the minutes, wrapping.
    if (watched == UpDown1 && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down) {
            bool ok = false;
            // The typed value wins over the arrows' position; an empty edit falls back to the
            // position. Example: "59" with Up gives 60, above the maximum, so it wraps to 0.
            int v = MaskEdit1->text().trimmed().toInt(&ok);
            if (!ok)
                v = UpDown1->position();
            v += key == Qt::Key_Up ? 1 : -1;
            if (v > UpDown1->maximum())
                v = UpDown1->minimum();
            else if (v < UpDown1->minimum())
                v = UpDown1->maximum();
            UpDown1->setPosition(v);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TForm2::Button2Click()
{
    // Example: "75" reads as 75 and becomes "59", then n is 59. An empty edit fails toInt and only
    // shows the message.
    if (avisos::leerentero(MaskEdit1->text()) > 59)
        MaskEdit1->setText(QStringLiteral("59"));
    const QString texto = MaskEdit1->text();
    bool ok = false;
    const int n = texto.trimmed().toInt(&ok);
    if (!ok) {
        // Nothing has changed yet: the window stays for another try.
        alarmas_.avisar(QStringLiteral("\"%1\" no es un número de minutos válido").arg(texto));
        return;
    }
    aplazarminutos(n);
}

void TForm2::aplazarminutos(int n)
{
    // An invalid ocurrencia lets aplazartoque fall back to the task's own date.
    alarmas_.aplazar(id_, n, ocurrencia);
    cerrar();
}

void TForm2::Button1Click()
{
    alarmas_.terminartarea(id_, ocurrencia);
    cerrar();
}

void TForm2::Button3Click()
{
    // The ring already switched the alarm off; nothing else changes.
    cerrar();
}

void TForm2::cerrar()
{
    // Set before close() so closeEvent accepts this close; WA_DeleteOnClose then deletes the
    // window, and its desktop notification goes when it is destroyed.
    cerrando_ = true;
    close();
}

void TForm2::closeEvent(QCloseEvent *event)
{
    // No close box: only the three buttons dismiss the window.
    if (!cerrando_) {
        // Ignored, the window stays open and the alarm stays unanswered.
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}
