// Start-up, the two ways to leave, the close request, the error report and
// the tray icon, on a window with a recording character service.
#include "app/tapplication.h"
#include "character/paginapersonaje.h"
#include "tests/support/pulsar.h"
#include "tests/support/formfixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QCheckBox>
#include <QMenu>
#include <QRadioButton>
#include <QStyle>
#include <QRegularExpression>
#include <QToolButton>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QtTest>

namespace {
RecordingCharacter *loadCharacter(FormFixture &f, TForm1 *w, bool visible = true)
{
    f.agent.CharactersLoad(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"));
    auto *c = f.agent.character(QStringLiteral("Merlin"));
    c->visible = visible;
    w->personaje = c;
    w->personajecargado = true;
    w->nombrepersonaje = QStringLiteral("Merlin");
    f.agent.calls.clear();
    return c;
}
} // namespace

class TestShell : public QObject {
    Q_OBJECT
private slots:
    void windowLayout();
    void closeRequestOnlyHides();
    void leaving_data();
    void leaving();
    void terminarWaitsForTheCharacterToHide();
    void sessionEndLeaves();
    void escapedExceptionIsReported();
    void characterList();
    void trayMenu();
    void trayBlink();
    void popupMenuDisablesMostrar();
    void tabAreaResize();
    void startUpNeverWaitsForAClick();
    void terminarSavesThenSaysGoodbye();
    void sessionCommitDoesNotEnd();
    void trayActivation_data();
    void trayActivation();
    void captionsWholeAndLabelsNamed();
    void platformChoice_data();
    void platformChoice();
    void noTrayToldOnce_data();
    void noTrayToldOnce();
    void noTrayNoticeKeepsTheSettings();
    void lateTrayHostIsWaitedFor();
};

void TestShell::windowLayout()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("Brunavelo Version 1.4H Quilmo Ardenvol"));
    QCOMPARE(w->centralWidget()->size(), QSize(796, 537));
    const QStringList tabs{"Recordatorio", "Anuario", "Calendario", "Correo", "Utilidades",
                           "Personaje", "Personalizar", "WWW", "Traductor", "Report"};
    QCOMPARE(w->PageControl1->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(w->PageControl1->tabText(i), tabs[i]);
    QCOMPARE(w->PageControl1->currentIndex(), 0);
    const QList<QPair<const char *, const char *>> buttons{
        {"Button37", "<<"}, {"Button54", "||"}, {"Button39", ">>"}, {"Button15", "Salir YA!!"},
        {"Button38", "Terminar"}, {"Button44", "Guarda Config."}, {"BtnAcerca", "Acerca de"},
        {"Button16", "Todas las tareas"}, {"Button18", "Tareas Pendientes"},
        {"Button42", "Tareas Pasadas"}, {"Button46", "Tareas Terminadas"}, {"Button28", "Hoy"},
        {"Button48", "Semana"}};
    for (const auto &b : buttons) {
        auto *p = w->findChild<QPushButton *>(QLatin1String(b.first));
        QVERIFY2(p, b.first);
        QCOMPARE(p->text(), QString::fromUtf8(b.second));
    }
    QCOMPARE(w->findChild<QPushButton *>("Button16")->toolTip(),
             QStringLiteral("Muestra todas las tareas (pendientes y no pendientes)"));
    QVERIFY(w->findChild<QWidget *>("Label1"));
    QVERIFY(w->findChild<QWidget *>("Pcalendar1"));
    QVERIFY(w->findChild<QWidget *>("Memo2"));
    QVERIFY(w->findChild<QWidget *>("Label12"));
    QCOMPARE(w->Stringgrid2->horizontalHeaderItem(6)->text(), QStringLiteral("Periodicidad"));
    QCOMPARE(w->correo->stringgrid3->horizontalHeaderItem(2)->text(), QStringLiteral("Cuenta POP"));
    for (int c : {2, 3, 4})
        QVERIFY(w->correo->stringgrid3->isColumnHidden(c));
    QVERIFY(QDir(f.dir.path()).exists());
}

void TestShell::closeRequestOnlyHides()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    QSignalSpy ended(w, &TForm1::terminado);
    w->muestra();
    QVERIFY(w->isVisible());
    QVERIFY(!w->close());  // the close box, Alt+F4, the system menu
    QVERIFY(!w->isVisible());
    QVERIFY(w->antTaskbarIcon1->isVisible());
    QVERIFY(w->Timer1->isActive());
    QCOMPARE(ended.count(), 0);
    // Minimising hides to the tray as well.
    w->muestra();
    w->showMinimized();
    QTRY_VERIFY(!w->isVisible());
    QCOMPARE(ended.count(), 0);
}

void TestShell::leaving_data()
{
    QTest::addColumn<bool>("terminar");
    QTest::addColumn<bool>("withCharacter");
    QTest::addColumn<bool>("saves");
    QTest::addColumn<QStringList>("calls");
    QTest::newRow("Terminar with a character")
        << true << true << true
        << QStringList{"StopAll ", "Play Greet", "Hide 0", "Unload Merlin"};
    QTest::newRow("Terminar without a character") << true << false << false << QStringList{};
    QTest::newRow("Salir YA with a character") << false << true << true << QStringList{"Unload Merlin"};
    QTest::newRow("Salir YA without a character") << false << false << true << QStringList{};
}

void TestShell::leaving()
{
    QFETCH(bool, terminar);
    QFETCH(bool, withCharacter);
    QFETCH(bool, saves);
    QFETCH(QStringList, calls);
    FormFixture f;
    if (!withCharacter)
        f.agent.failingLoads << QStringLiteral("Merlin");  // no character to be had
    TForm1 *w = f.make(true);
    QCOMPARE(w->personajecargado, withCharacter);
    QFile::remove(f.dataPath(QStringLiteral("brunavelo.ini")));
    QTRY_COMPARE(f.errors.size(), withCharacter ? 0 : 1);  // the failed load was reported
    f.errors.clear();
    f.agent.calls.clear();
    if (withCharacter)
        loadCharacter(f, w);
    QSignalSpy ended(w, &TForm1::terminado);
    QVERIFY(pulsar(w, terminar ? "Button38" : "Button15"));
    QCOMPARE(ended.count(), 1);
    QVERIFY(w->salir);
    QVERIFY(!w->Timer1->isActive());
    QCOMPARE(QFile::exists(f.dataPath(QStringLiteral("brunavelo.ini"))), saves);
    // Only the character calls that matter here; speech is the host's business.
    QStringList seen;
    for (const QString &c : f.agent.calls)
        if (!c.startsWith(QLatin1String("Speak")))
            seen << c;
    QCOMPARE(seen, calls);
    QVERIFY(f.errors.isEmpty());
}

void TestShell::terminarWaitsForTheCharacterToHide()
{
    // A character whose hiding animation takes a while.
    struct SlowCharacter : RecordingCharacter {
        using RecordingCharacter::RecordingCharacter;
        bool gone = false;
        void Hide(bool) override
        {
            QTimer::singleShot(300, this, [this] { visible = false; gone = true; });
        }
    };
    FormFixture f;
    TForm1 *w = f.make(true);
    loadCharacter(f, w);
    SlowCharacter slow(QStringLiteral("Merlin"), &f.agent.calls);
    slow.visible = true;
    w->personaje = &slow;
    QSignalSpy ended(w, &TForm1::terminado);
    QVERIFY(pulsar(w, "Button38"));
    QCOMPARE(ended.count(), 1);
    QVERIFY(slow.gone);  // it did not leave before the character was gone
    QCOMPARE(f.agent.calls.last(), QStringLiteral("Unload Merlin"));
}

void TestShell::sessionEndLeaves()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    QSignalSpy ended(w, &TForm1::terminado);
    w->sessionEnding();
    QCOMPARE(ended.count(), 1);
    QVERIFY(QFile::exists(f.dataPath(QStringLiteral("brunavelo.ini"))));
}

void TestShell::escapedExceptionIsReported()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    w->muestra();
    auto *b = new QPushButton(QStringLiteral("boom"), w->TabRecordatorio);
    b->setGeometry(10, 400, 80, 24);
    b->show();
    int after = 0;
    QObject::connect(b, &QPushButton::clicked, w, [] {
        throw std::runtime_error("El fichero no se puede leer");
    });
    QObject::connect(b, &QPushButton::pressed, w, [&after] { ++after; });
    w->PageControl1->setCurrentIndex(0);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(f.errors, QStringList{QStringLiteral("El fichero no se puede leer")});
    // The program runs on: the next click is handled again.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(after, 2);
    QCOMPARE(f.errors.size(), 2);
    QVERIFY(w->Timer1->isActive());
}

void TestShell::characterList()
{
    FormFixture f;
    for (const char *name : {"Merlin.acs", "Bruno.v2.acs", "notes.txt"}) {
        QFile file(f.chars.path() + '/' + QLatin1String(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    QDir(f.chars.path()).mkdir(QStringLiteral("folder.acs"));
    TForm1 *w = f.make(true);
    QStringList items;
    for (int i = 0; i < w->paginapersonaje->ComboBox1->count(); ++i)
        items << w->paginapersonaje->ComboBox1->itemText(i);
    items.sort();
    QCOMPARE(items, (QStringList{"Bruno", "Merlin"}));
    QCOMPARE(w->paginapersonaje->ComboBox1->currentText(), QStringLiteral("Merlin"));  // the saved default

    FormFixture empty;
    TForm1 *e = empty.make(true);
    QCOMPARE(e->paginapersonaje->ComboBox1->count(), 0);
    QCOMPARE(e->nombrepersonaje, QStringLiteral("Merlin"));
}

void TestShell::trayMenu()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    QStringList captions, names;
    for (QAction *a : w->PopupMenu1->actions()) {
        captions << a->text();
        names << a->objectName();
    }
    QCOMPARE(captions, (QStringList{"&Mostrar", "&Leer Portapapeles", "&Programa", "&Correo",
                                    "&Tareas hoy", "&Hora", "&Escuchar ahora", "&Salir ya!!", "&Adios"}));
    QCOMPARE(names, (QStringList{"smMostrar1", "smPortapapels1", "smPrograma1", "smCorreo1",
                                 "smTareashoy1", "smHora1", "smEscuchar1", "smSalirya1", "smAdios1"}));
    QCOMPARE(w->antTaskbarIcon1->toolTip(),
             QStringLiteral("(Pulsa el boton de la derecha, (Propiedades) o bien Doble click"));
    // "&Programa" shows the window; "&Salir ya!!" leaves.
    w->oculta();
    QVERIFY(elegir(w, "smPrograma1"));
    QVERIFY(w->isVisible());
    QSignalSpy ended(w, &TForm1::terminado);
    QVERIFY(elegir(w, "smSalirya1"));
    QCOMPARE(ended.count(), 1);
}

void TestShell::trayBlink()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    QVERIFY(!w->antTaskbarIcon1->isVisible());  // hidden until the first oculta
    QCOMPARE(w->trayImageIndex(), -1);
    w->parpadeo();
    QCOMPARE(w->trayImageIndex(), -1);  // the design picture does not blink
    w->setTrayImageIndex(1);            // new mail
    QList<int> seen;
    for (int i = 0; i < 4; ++i) {
        w->Timer1Timer();
        seen << w->trayImageIndex();
    }
    QCOMPARE(seen, (QList<int>{2, 1, 2, 1}));
    w->muestra();
    QCOMPARE(w->trayImageIndex(), 0);
    w->Timer1Timer();
    QCOMPARE(w->trayImageIndex(), 0);
    w->oculta();
    QVERIFY(w->antTaskbarIcon1->isVisible());
    w->muestra();
    QVERIFY(w->antTaskbarIcon1->isVisible());  // the icon stays once shown
}

void TestShell::popupMenuDisablesMostrar()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->PopupMenu1Popup();
    QVERIFY(w->smMostrar1->isEnabled());  // no character: the way to get one
    auto *c = loadCharacter(f, w, true);
    w->PopupMenu1Popup();
    QVERIFY(!w->smMostrar1->isEnabled());
    c->visible = false;
    w->PopupMenu1Popup();
    QVERIFY(w->smMostrar1->isEnabled());
}

void TestShell::tabAreaResize()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->muestra();  // a hidden widget gets its resize events only when shown
    w->PageControl1Resize();
    const int before = w->Stringgrid2->columnWidth(1);
    QVERIFY(before <= w->PageControl1->width() - 187);
    // The five shown columns fit the grid: nothing hides behind a scroll bar.
    int shown = 0;
    for (int c = 0; c < 5; ++c)
        shown += w->Stringgrid2->columnWidth(c);
    const int handles = w->Stringgrid2->verticalHeader()->isHidden() ? 0 : w->Stringgrid2->verticalHeader()->width();
    QVERIFY2(shown + handles <= w->Stringgrid2->width() - 2 * w->Stringgrid2->frameWidth(),
             qPrintable(QStringLiteral("%1 + %2 in %3").arg(shown).arg(handles).arg(w->Stringgrid2->width())));
    w->PageControl1->resize(w->PageControl1->width() + 100, w->PageControl1->height());
    QCOMPARE(w->Stringgrid2->columnWidth(1), before + 100);
}

void TestShell::startUpNeverWaitsForAClick()
{
    // 350 tasks in reverse order, one without a date, one dated 31/02/30.
    FormFixture f;
    QByteArray tareas;
    auto registro = [](const QString &t, const QString &fecha) {
        return QStringList{t, fecha, QStringLiteral("  :  "), QStringLiteral(" "), QStringLiteral(" "),
                           QStringLiteral("E"), QStringLiteral("------------------------"), QString()}
            .join(QStringLiteral("\r\n"))
            .toUtf8();
    };
    for (int i = 347; i >= 0; --i)
        tareas += registro(QStringLiteral("t%1").arg(i), FormFixture::kHoy.addDays(i).toString(QStringLiteral("dd/MM/yy")));
    tareas += registro(QStringLiteral("sin fecha"), QString());
    tareas += registro(QStringLiteral("imposible"), QStringLiteral("31/02/30"));
    const QString dat = f.dataPath(QStringLiteral("brunavelo.dat"));
    {
        QFile out(dat);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(tareas);
    }

    // Real message boxes: any box that opens is noted (and closed, so a
    // start-up that waits for a click cannot hang the test).
    TForm1::errorReporter = nullptr;
    bool arrancando = true;
    QStringList enArranque, despues, titulos;
    QTimer vigia;
    vigia.setInterval(5);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
            (arrancando ? enArranque : despues) << box->text();
            titulos << box->windowTitle();
            box->done(0);
        }
    });
    vigia.start();
    TForm1 *w = f.make(true);
    arrancando = false;
    QVERIFY2(enArranque.isEmpty(), qPrintable(enArranque.join('\n')));
    QVERIFY(w->arranquecompleto);

    // Sorted, and saved once the event loop runs.
    QTRY_VERIFY(!w->tareas().pendiente());
    QFile in(dat);
    QVERIFY(in.open(QIODevice::ReadOnly));
    const QStringList lineas = QString::fromUtf8(in.readAll()).split(QStringLiteral("\r\n"));
    QCOMPARE(lineas.size(), 350 * 7 + 1);
    QCOMPARE(lineas[0], QStringLiteral("t0"));
    QCOMPARE(lineas[347 * 7], QStringLiteral("t347"));

    // Then the user is told, once, and truly.
    QTRY_COMPARE(despues.size(), 1);
    QTest::qWait(50);
    QCOMPARE(despues.size(), 1);
    QVERIFY(despues[0].contains(QStringLiteral("«sin fecha»")));
    QVERIFY(despues[0].contains(QStringLiteral("01/01/2000")));
    QVERIFY(despues[0].contains(QStringLiteral("31/02/30")));
    QCOMPARE(titulos, QStringList{QStringLiteral("BRUNAVELO 1.4")});
}

void TestShell::terminarSavesThenSaysGoodbye()
{
    // The settings are on disk before the character is silenced; then the
    // goodbye in its order.
    struct Watching : RecordingCharacter {
        using RecordingCharacter::RecordingCharacter;
        QString ini;
        bool savedBeforeStop = false;
        void StopAll(const QString &t) override
        {
            savedBeforeStop = QFile::exists(ini);
            RecordingCharacter::StopAll(t);
        }
    };
    FormFixture f;
    TForm1 *w = f.make(true);
    loadCharacter(f, w);
    Watching c(QStringLiteral("Merlin"), &f.agent.calls);
    c.visible = true;
    c.ini = f.dataPath(QStringLiteral("brunavelo.ini"));
    w->personaje = &c;
    QFile::remove(c.ini);
    w->personalizar->Edit12->setText(QStringLiteral("Hasta luego"));
    QSignalSpy ended(w, &TForm1::terminado);
    QVERIFY(pulsar(w, "Button38"));
    QCOMPARE(ended.count(), 1);
    QVERIFY(c.savedBeforeStop);
    QCOMPARE(f.agent.calls, (QStringList{"StopAll ", "Speak Encantado de servirle", "Play Greet",
                                         "Speak Hasta luego", "Hide 0", "Unload Merlin"}));
}

void TestShell::sessionCommitDoesNotEnd()
{
    // Asked to commit its data, the program saves its settings and runs on:
    // the session may go on. Only its real end ends the program.
    FormFixture f;
    TForm1 *w = f.make(true);
    QSignalSpy ended(w, &TForm1::terminado);
    QFile::remove(f.dataPath(QStringLiteral("brunavelo.ini")));
    w->sessionCommit();
    QVERIFY(QFile::exists(f.dataPath(QStringLiteral("brunavelo.ini"))));
    QCOMPARE(ended.count(), 0);
    QVERIFY(!w->salir);
    QVERIFY(w->Timer1->isActive());
    w->sessionEnding();
    QCOMPARE(ended.count(), 1);
    w->sessionEnding();  // a second request while leaving changes nothing
    QCOMPARE(ended.count(), 1);
}

void TestShell::trayActivation_data()
{
    QTest::addColumn<int>("dbus");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("shows");
    QTest::newRow("double-click, embedded tray") << 0 << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("single click, embedded tray") << 0 << int(QSystemTrayIcon::Trigger) << false;
    QTest::newRow("activation, status-notifier host") << 1 << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("middle click, status-notifier host") << 1 << int(QSystemTrayIcon::MiddleClick) << false;
}

void TestShell::trayActivation()
{
    QFETCH(int, dbus);
    QFETCH(int, reason);
    QFETCH(bool, shows);
    FormFixture f;
    TForm1 *w = f.make(true);
    w->bandejadbus_ = dbus;
    w->oculta();
    QVERIFY(!w->isVisible());
    emit w->antTaskbarIcon1->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(w->isVisible(), shows);
}

void TestShell::captionsWholeAndLabelsNamed()
{
    // At the window's size every caption is read whole, and a label whose
    // caption carries a mnemonic names the control it moves to.
    FormFixture f;
    TForm1 *w = f.make(true);
    // Every page shown once, so the groups lay out their items.
    w->muestra();
    for (int i = 0; i < w->PageControl1->count(); ++i) {
        w->PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
    }
    QStringList cut, unnamed;
    auto plain = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("&(?!&)"))); };
    for (QWidget *x : w->findChildren<QWidget *>()) {
        if (x->isHidden() || x->window() != w)
            continue;
        const QString where = x->objectName().isEmpty() ? QString::fromLatin1(x->metaObject()->className())
                                                        : x->objectName();
        if (auto *l = qobject_cast<QLabel *>(x)) {
            if (l->text().isEmpty() || l->textFormat() == Qt::RichText || Qt::mightBeRichText(l->text()))
                continue;
            if (l->text().contains(QRegularExpression(QStringLiteral("&[^&]"))) && !l->buddy())
                unnamed << where + QStringLiteral(": ") + l->text();
            const QRect r = l->contentsRect();
            const bool fits = l->wordWrap()
                ? l->heightForWidth(r.width()) <= r.height()
                : l->fontMetrics().horizontalAdvance(plain(l->text())) <= r.width();
            if (!fits)
                cut << where + QStringLiteral(": ") + l->text();
        } else if (auto *b = qobject_cast<QAbstractButton *>(x)) {
            if (b->text().isEmpty() || qobject_cast<QToolButton *>(b))
                continue;
            // The text and what the style draws beside it.
            int room = b->width() - b->fontMetrics().horizontalAdvance(plain(b->text()));
            if (qobject_cast<QRadioButton *>(b))
                room -= b->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, b)
                        + b->style()->pixelMetric(QStyle::PM_RadioButtonLabelSpacing, nullptr, b);
            else if (qobject_cast<QCheckBox *>(b))
                room -= b->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, b)
                        + b->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, b);
            else
                room -= 2 * b->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, b) / 2 + 2;
            if (room < 0)
                cut << where + QStringLiteral(": ") + b->text();
        } else if (auto *g = qobject_cast<QGroupBox *>(x)) {
            if (g->fontMetrics().horizontalAdvance(plain(g->title())) + 12 > g->width())
                cut << where + QStringLiteral(": ") + g->title();
        }
    }
    QVERIFY2(cut.isEmpty(), qPrintable(QStringLiteral("cut: ") + cut.join(QStringLiteral(" | "))));
    QVERIFY2(unnamed.isEmpty(), qPrintable(QStringLiteral("no buddy: ") + unnamed.join(QStringLiteral(" | "))));
}

void TestShell::platformChoice_data()
{
    QTest::addColumn<QByteArray>("qpa");
    QTest::addColumn<QByteArray>("wayland");
    QTest::addColumn<QByteArray>("display");
    QTest::addColumn<QByteArray>("chosen");
    QTest::newRow("X11 session: Qt's own choice") << QByteArray() << QByteArray() << QByteArray(":0") << QByteArray();
    QTest::newRow("Wayland with XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray(":0")
                                           << QByteArray("xcb");
    QTest::newRow("Wayland without XWayland") << QByteArray() << QByteArray("wayland-0") << QByteArray()
                                              << QByteArray("wayland");
    QTest::newRow("the user chose Wayland") << QByteArray("wayland") << QByteArray("wayland-0") << QByteArray(":0")
                                            << QByteArray();
    QTest::newRow("the user chose offscreen") << QByteArray("offscreen") << QByteArray() << QByteArray()
                                              << QByteArray();
    QTest::newRow("no display at all") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
}

void TestShell::platformChoice()
{
    QFETCH(QByteArray, qpa);
    QFETCH(QByteArray, wayland);
    QFETCH(QByteArray, display);
    QFETCH(QByteArray, chosen);
    QCOMPARE(plataformaelegida(qpa, wayland, display), chosen);
}

void TestShell::noTrayToldOnce_data()
{
    QTest::addColumn<bool>("bus");
    QTest::addColumn<bool>("cargado");
    QTest::addColumn<bool>("seoculta");
    QTest::addColumn<bool>("conpersonaje");  // the character is a way in
    QTest::newRow("session bus and character") << true << true << false << true;
    QTest::newRow("character only") << false << true << false << true;
    QTest::newRow("session bus only") << true << false << false << false;
    QTest::newRow("no way in") << false << false << false << false;
    QTest::newRow("character that hides itself, no bus") << false << true << true << false;
}

void TestShell::noTrayToldOnce()
{
    // No tray at all: after the wait the user is told, in a box that waits
    // for nobody and aloud, the ways that really lead to the window.
    QFETCH(bool, bus);
    QFETCH(bool, cargado);
    QFETCH(bool, seoculta);
    QFETCH(bool, conpersonaje);
    FormFixture f;
    TForm1 *w = f.make(true);
    QVERIFY(f.errors.isEmpty());
    w->oculta();
    if (cargado)
        loadCharacter(f, w);
    else
        w->personajecargado = false;
    f.agent.calls.clear();
    w->personalizar->CheckBox12->setChecked(seoculta);
    w->servicioenbus = bus;
    int preguntas = 0;
    w->haybandeja = [&preguntas] { return ++preguntas, false; };
    w->vigilarbandeja(600);
    QTest::qWait(200);
    QVERIFY(!w->AvisoBandeja);  // still waiting for a late host
    QTRY_VERIFY(w->AvisoBandeja);
    QVERIFY(preguntas > 1);
    auto *box = qobject_cast<QMessageBox *>(w->AvisoBandeja.data());
    QVERIFY(box);
    QVERIFY(box->isVisible());
    QVERIFY(!box->isModal());
    QCOMPARE(box->windowTitle(), QStringLiteral("BRUNAVELO 1.4"));
    QVERIFY(!box->accessibleName().isEmpty());
    const QString texto = box->text();
    QCOMPARE(texto.contains(QStringLiteral("menú de aplicaciones")), bus);
    QCOMPARE(texto.contains(QStringLiteral("«Maximiza (Maximize)»")), conpersonaje);
    QVERIFY(!texto.contains(QStringLiteral("• o")) || bus);  // "or" only after another way
    const QStringList dicho = hablado(f.agent.calls);
    QCOMPARE(dicho.size(), cargado ? 1 : 0);
    if (cargado) {
        QVERIFY(dicho[0].contains(QStringLiteral("bandeja")));
        QCOMPARE(dicho[0].contains(QStringLiteral("menú de aplicaciones")), bus);
        QCOMPARE(dicho[0].contains(QStringLiteral("doble clic")), conpersonaje);
        QVERIFY(!dicho[0].contains(u'|'));  // one text, not alternatives
    }
    // With no way back to the window, it is left open.
    QCOMPARE(w->isVisible(), !bus && !conpersonaje);

    // Once: no second box while this run goes on...
    const int antes = preguntas;
    QTest::qWait(600);
    QCOMPARE(preguntas, antes);
    int boxes = 0;
    for (QWidget *t : QApplication::topLevelWidgets())
        boxes += t->objectName() == u"AvisoBandeja" && t->isVisible();
    QCOMPARE(boxes, 1);
    box->close();
    QTRY_VERIFY(!w->AvisoBandeja);

    // ...nor on the next start.
    TForm1 *otra = f.make(true);
    otra->haybandeja = [] { return false; };
    otra->vigilarbandeja(100);
    QTest::qWait(500);
    QVERIFY(!otra->AvisoBandeja);
    QVERIFY(!otra->isVisible());
}

void TestShell::noTrayNoticeKeepsTheSettings()
{
    // The notice is remembered in the settings file beside what is there,
    // and a later save keeps it; a file that could not be read is not touched.
    FormFixture f;
    const QString ini = f.dataPath(QStringLiteral("brunavelo.ini"));
    {
        QFile out(ini);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Personal]\r\nSaludo=Buenas, jefa\r\n");
    }
    TForm1 *w = f.make(true);
    w->haybandeja = [] { return false; };
    w->vigilarbandeja(0);
    QTRY_VERIFY(w->AvisoBandeja);
    auto leer = [&ini] {
        QFile in(ini);
        return in.open(QIODevice::ReadOnly) ? QString::fromUtf8(in.readAll()) : QString();
    };
    QVERIFY(leer().contains(QStringLiteral("Saludo=Buenas, jefa")));
    QVERIFY(leer().contains(QStringLiteral("AvisoSinBandeja=Si")));
    w->guardaini();
    QVERIFY(leer().contains(QStringLiteral("AvisoSinBandeja=Si")));

    FormFixture g;
    const QString malo = g.dataPath(QStringLiteral("brunavelo.ini"));
    TForm1 *v = g.make(false);
    v->ininoleido = true;  // as start-up leaves it for a file it could not read
    {
        QFile out(malo);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write("[Personal]\r\nSaludo=Hola\r\n");
    }
    v->haybandeja = [] { return false; };
    v->vigilarbandeja(0);
    QTRY_VERIFY(v->AvisoBandeja);  // told all the same
    QFile in(malo);
    QVERIFY(in.open(QIODevice::ReadOnly));
    QCOMPARE(in.readAll(), QByteArray("[Personal]\r\nSaludo=Hola\r\n"));
}

void TestShell::lateTrayHostIsWaitedFor()
{
    // A tray host that comes up within the wait: nobody is told anything.
    FormFixture f;
    TForm1 *w = f.make(true);
    loadCharacter(f, w);
    int preguntas = 0;
    w->haybandeja = [&preguntas] { return ++preguntas >= 3; };
    w->vigilarbandeja(2000);
    QTRY_COMPARE(preguntas, 3);
    QTest::qWait(2500);
    QCOMPARE(preguntas, 3);  // no more asking once it is there
    QVERIFY(!w->AvisoBandeja);
    QVERIFY(hablado(f.agent.calls).isEmpty());
    QFile ini(f.dataPath(QStringLiteral("brunavelo.ini")));
    if (ini.open(QIODevice::ReadOnly))
        QVERIFY(!ini.readAll().contains("AvisoSinBandeja"));
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportError;  // as the program sets it
    TestShell t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_shell.moc"
