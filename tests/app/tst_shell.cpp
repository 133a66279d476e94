// Start-up, the two ways to leave, the close request, the error report and
// the tray icon, on a window with a recording character service.
#include "agenda/recordatorio.h"
#include "agenda/sync/ajustessync.h"
#include "kit/controls.h"
#include "app/tapplication.h"
#include "character/paginapersonaje.h"
#include "tests/support/pulsar.h"
#include "tests/support/formfixture.h"
#include "utilities/opendialog.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QGroupBox>
#include <QLabel>
#include <QCheckBox>
#include <QMenu>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QScrollBar>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabBar>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QRegularExpression>
#include <QToolButton>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>
#include <QtTest>

#include <cstdio>
#include <cstdlib>

namespace {
RecordingCharacter *loadCharacter(FormFixture &f, TForm1 *w, bool visible = true)
{
    f.agent.CharactersLoad(QStringLiteral("Merlin"), QStringLiteral("Merlin.acs"));
    auto *c = f.agent.character(QStringLiteral("Merlin"));
    c->visible = visible;
    w->voz->ponerpersonaje(c);
    w->voz->ponerpersonajecargado(true);
    w->voz->ponernombrepersonaje(QStringLiteral("Merlin"));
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
    void windowResizes();
    void startUpNeverWaitsForAClick();
    void terminarSavesThenSaysGoodbye();
    void sessionCommitDoesNotEnd();
    void trayActivation_data();
    void trayActivation();
    void captionsWholeAndLabelsNamed_data();
    void captionsWholeAndLabelsNamed();
    void platformChoice_data();
    void platformChoice();
    void noTrayToldOnce_data();
    void noTrayToldOnce();
    void noTrayNoticeKeepsTheSettings();
    void lateTrayHostIsWaitedFor();
    void qtWordsInSpanish();
    void fileDialogInSpanish();
    void firstStartAsksTheName_data();
    void firstStartAsksTheName();
    void nameAskedAgainUntilAnswered();
    void numbersInTheCLocale();
    void styleArrows_data();
    void styleArrows();
};

void TestShell::windowLayout()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    QVERIFY(f.errors.isEmpty());
    QCOMPARE(w->windowTitle(), QStringLiteral("Brunavelo Version 1.4H Quilmo Ardenvol"));
    QCOMPARE(w->size(), QSize(796, 537));  // the client area, as laid out
    const QStringList tabs{"Recordatorio", "Anuario", "Calendario", "Correo", "Utilidades",
                           "Personaje", "Personalizar", "WWW", "Traductor", "Report"};
    QCOMPARE(w->controles().PageControl1->count(), tabs.size());
    for (int i = 0; i < tabs.size(); ++i)
        QCOMPARE(w->controles().PageControl1->tabText(i), tabs[i]);
    QCOMPARE(w->controles().PageControl1->currentIndex(), 0);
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
    QCOMPARE(w->controles().Stringgrid2->horizontalHeaderItem(6)->text(), QStringLiteral("Periodicidad"));
    const auto *cuentas = w->findChild<QTableWidget *>(QStringLiteral("stringgrid3"));
    QCOMPARE(cuentas->horizontalHeaderItem(2)->text(), QStringLiteral("Cuenta POP"));
    for (int c : {2, 3, 4})
        QVERIFY(cuentas->isColumnHidden(c));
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
    QVERIFY(w->controles().antTaskbarIcon1->isVisible());
    QVERIFY(w->controles().Timer1->isActive());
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
    QCOMPARE(w->voz->personajecargado(), withCharacter);
    QFile::remove(f.dataPath(QStringLiteral("brunavelo.ini")));
    QTRY_COMPARE(f.errors.size(), withCharacter ? 0 : 1);  // the failed load was reported
    f.errors.clear();
    f.agent.calls.clear();
    if (withCharacter)
        loadCharacter(f, w);
    QSignalSpy ended(w, &TForm1::terminado);
    QVERIFY(pulsar(w, terminar ? "Button38" : "Button15"));
    QCOMPARE(ended.count(), 1);
    QVERIFY(w->estado().salir);
    QVERIFY(!w->controles().Timer1->isActive());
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
    w->voz->ponerpersonaje(&slow);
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
    auto *b = new QPushButton(QStringLiteral("boom"), w->controles().TabRecordatorio);
    b->setGeometry(10, 400, 80, 24);
    b->show();
    int after = 0;
    QObject::connect(b, &QPushButton::clicked, w, [] {
        throw std::runtime_error("El fichero no se puede leer");
    });
    QObject::connect(b, &QPushButton::pressed, w, [&after] { ++after; });
    w->controles().PageControl1->setCurrentIndex(0);
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(f.errors, QStringList{QStringLiteral("El fichero no se puede leer")});
    // The program runs on: the next click is handled again.
    QTest::mouseClick(b, Qt::LeftButton);
    QCOMPARE(after, 2);
    QCOMPARE(f.errors.size(), 2);
    QVERIFY(w->controles().Timer1->isActive());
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
    for (int i = 0; i < w->paginas().paginapersonaje->ComboBox1->count(); ++i)
        items << w->paginas().paginapersonaje->ComboBox1->itemText(i);
    items.sort();
    QCOMPARE(items, (QStringList{"Bruno", "Merlin"}));
    QCOMPARE(w->paginas().paginapersonaje->ComboBox1->currentText(), QStringLiteral("Merlin"));  // the saved default

    FormFixture empty;
    TForm1 *e = empty.make(true);
    QCOMPARE(e->paginas().paginapersonaje->ComboBox1->count(), 0);
    QCOMPARE(e->voz->nombrepersonaje(), QStringLiteral("Merlin"));
}

void TestShell::trayMenu()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    QStringList captions, names;
    for (QAction *a : w->controles().PopupMenu1->actions()) {
        captions << a->text();
        names << a->objectName();
    }
    QCOMPARE(captions, (QStringList{"&Mostrar", "&Leer Portapapeles", "&Programa", "&Correo", "&Tareas hoy",
                                    "&Nueva tarea rápida…", "&Hora", "&Escuchar ahora", "&Salir ya!!", "&Adios"}));
    QCOMPARE(names, (QStringList{"smMostrar1", "smPortapapels1", "smPrograma1", "smCorreo1", "smTareashoy1",
                                 "smTareaRapida1", "smHora1", "smEscuchar1", "smSalirya1", "smAdios1"}));
    QCOMPARE(w->controles().antTaskbarIcon1->toolTip(),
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
    QVERIFY(!w->controles().antTaskbarIcon1->isVisible());  // hidden until the first oculta
    QCOMPARE(w->trayImageIndex(), -1);
    w->Timer1Timer();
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
    QVERIFY(w->controles().antTaskbarIcon1->isVisible());
    w->muestra();
    QVERIFY(w->controles().antTaskbarIcon1->isVisible());  // the icon stays once shown
}

void TestShell::popupMenuDisablesMostrar()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    emit w->controles().PopupMenu1->aboutToShow();
    QVERIFY(w->controles().smMostrar1->isEnabled());  // no character: the way to get one
    auto *c = loadCharacter(f, w, true);
    emit w->controles().PopupMenu1->aboutToShow();
    QVERIFY(!w->controles().smMostrar1->isEnabled());
    c->visible = false;
    emit w->controles().PopupMenu1->aboutToShow();
    QVERIFY(w->controles().smMostrar1->isEnabled());
}

void TestShell::tabAreaResize()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->muestra();  // a hidden widget gets its resize events only when shown
    {
        // The grid's resize, as the tab area's layout gives it.
        QWidget *grid = w->controles().Stringgrid2;
        QResizeEvent ev(grid->size(), grid->size());
        QCoreApplication::sendEvent(grid, &ev);
    }
    QTableWidget *grid = w->controles().Stringgrid2;
    const int before = grid->columnWidth(1);
    QVERIFY(before <= w->controles().PageControl1->width() - 187);
    // The shown columns fit the grid: nothing hides behind a scroll bar.
    int shown = 0;
    for (int c = 0; c < grid->columnCount(); ++c)
        if (!grid->isColumnHidden(c))
            shown += grid->columnWidth(c);
    const int handles = grid->verticalHeader()->isHidden() ? 0 : grid->verticalHeader()->width();
    QVERIFY2(shown + handles <= grid->width() - 2 * grid->frameWidth(),
             qPrintable(QStringLiteral("%1 + %2 in %3").arg(shown).arg(handles).arg(grid->width())));
    w->controles().PageControl1->resize(w->controles().PageControl1->width() + 100, w->controles().PageControl1->height());
    QCOMPARE(grid->columnWidth(1), before + 100);
}

// The window grows and shrinks, its pages with it; smaller than its
// contents can be, it shows them in part, with scroll bars.
void TestShell::windowResizes()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->muestra();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    auto *vista = qobject_cast<QAbstractScrollArea *>(w->centralWidget());
    QVERIFY(vista);
    QTRY_COMPARE(w->controles().central->size(), QSize(796, 537));
    const QSize paginas = w->controles().PageControl1->size();
    const int tarea = w->controles().Stringgrid2->columnWidth(1);

    w->resize(796 + 400, 537 + 300);
    QTRY_COMPARE(w->controles().PageControl1->size(), paginas + QSize(400, 300));
    QTRY_COMPARE(w->controles().Stringgrid2->columnWidth(1), tarea + 400);
    QVERIFY(!vista->horizontalScrollBar()->isVisible() && !vista->verticalScrollBar()->isVisible());

    w->resize(500, 350);
    QTRY_COMPARE(w->size(), QSize(500, 350));
    QTRY_VERIFY(vista->horizontalScrollBar()->isVisible() && vista->verticalScrollBar()->isVisible());
    QVERIFY(w->controles().PageControl1->width() >= w->controles().PageControl1->minimumSizeHint().width());

    w->resize(796, 537);
    QTRY_COMPARE(w->controles().PageControl1->size(), paginas);
    QTRY_VERIFY(!vista->horizontalScrollBar()->isVisible() && !vista->verticalScrollBar()->isVisible());
    QCOMPARE(w->controles().Stringgrid2->columnWidth(1), tarea);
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
    QVERIFY(w->estado().arranquecompleto);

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
    w->voz->ponerpersonaje(&c);
    QFile::remove(c.ini);
    w->paginas().personalizar->Edit12->setText(QStringLiteral("Hasta luego"));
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
    QVERIFY(!w->estado().salir);
    QVERIFY(w->controles().Timer1->isActive());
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
    w->estado().bandejadbus_ = dbus;
    w->oculta();
    QVERIFY(!w->isVisible());
    emit w->controles().antTaskbarIcon1->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(w->isVisible(), shows);
}

namespace {
QString plain(QString t)
{
    return t.remove(QRegularExpression(QStringLiteral("&(?!&)")));
}

// The texts under raiz that do not fit their room, and the labels with a
// mnemonic that name no control. A text's room is its control's, less what
// the style draws beside it, and no sibling may lie over the control.
void medir(QWidget *raiz, QStringList &cut, QStringList &unnamed)
{
    QList<QWidget *> todos = raiz->findChildren<QWidget *>();
    for (QWidget *x : todos) {
        if (x->isHidden() || x->window() != raiz->window())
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
                    && l->fontMetrics().horizontalAdvance(plain(l->text()).section(QLatin1Char(' '), 0, 0)) <= r.width()
                : l->fontMetrics().horizontalAdvance(plain(l->text())) <= r.width()
                    && l->fontMetrics().height() <= r.height();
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
            if (room < 0 || b->height() < b->fontMetrics().height())
                cut << where + QStringLiteral(": ") + b->text();
        } else if (auto *g = qobject_cast<QGroupBox *>(x)) {
            if (g->fontMetrics().horizontalAdvance(plain(g->title())) + 12 > g->width())
                cut << where + QStringLiteral(": ") + g->title();
        } else if (auto *e = qobject_cast<QLineEdit *>(x)) {
            // A box keeps room for what it is for: as many figures as it
            // takes, or ten characters of a longer text.
            if (qobject_cast<QComboBox *>(e->parentWidget()) || qobject_cast<QAbstractSpinBox *>(e->parentWidget()))
                continue;
            const int letras = std::min(e->maxLength(), 10);
            if (e->width() < e->fontMetrics().horizontalAdvance(QString(letras, QLatin1Char('0'))) + 6)
                cut << where + QStringLiteral(": a box %1 px wide").arg(e->width());
        } else if (auto *t = qobject_cast<QTabBar *>(x)) {
            for (int i = 0; i < t->count(); ++i)
                if (t->tabRect(i).width() < t->fontMetrics().horizontalAdvance(plain(t->tabText(i))))
                    cut << where + QStringLiteral(": ") + t->tabText(i);
        }
        // Nothing of its own lies over a control with a text (a strip
        // behind the controls is a background, below them).
        if (!qobject_cast<QLabel *>(x) && !qobject_cast<QAbstractButton *>(x) && !qobject_cast<QLineEdit *>(x))
            continue;
        QWidget *padre = x->parentWidget();
        for (QWidget *otro : padre->findChildren<QWidget *>(Qt::FindDirectChildrenOnly)) {
            if (otro == x || otro->isHidden() || otro->isWindow() || qobject_cast<QStatusBar *>(otro))
                continue;
            if (otro->geometry().intersects(x->geometry()))
                cut << where + QStringLiteral(" under ") + otro->objectName();
        }
    }
}
} // namespace

namespace {
// The width a line edit needs to show texto whole, measured as Qt sizes one
// (its frame, its margins, the cursor).
int anchoparaver(const QLineEdit *e, const QString &texto)
{
    QStyleOptionFrame opt;
    opt.initFrom(e);
    opt.lineWidth = e->hasFrame() ? e->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &opt, e) : 0;
    opt.state |= QStyle::State_Sunken;
    const QMargins t = e->textMargins(), c = e->contentsMargins();
    const QFontMetrics fm(e->font());
    const QSize dentro(fm.horizontalAdvance(texto) + 2 * 2 + 1 + t.left() + t.right() + c.left() + c.right(), fm.height());
    return e->style()->sizeFromContents(QStyle::CT_LineEdit, &opt, dentro, e).width();
}
} // namespace

void TestShell::captionsWholeAndLabelsNamed_data()
{
    QTest::addColumn<qreal>("escala");  // of the desktop's font
    QTest::newRow("letra normal") << 1.0;
    QTest::newRow("letra 1,5 veces") << 1.5;
}

void TestShell::captionsWholeAndLabelsNamed()
{
    // Every caption is read whole, at the desktop's font and at a half
    // bigger one (the window is made at it, as the user's desktop would make
    // it), and a label whose caption carries a mnemonic names the control it
    // moves to.
    QFETCH(qreal, escala);
    const QFont antes = QApplication::font();
    QFont letra = antes;
    letra.setPointSizeF(antes.pointSizeF() * escala);
    QApplication::setFont(letra);
    auto restaurar = qScopeGuard([&] { QApplication::setFont(antes); });

    FormFixture f;
    f.conajustes();  // a restart, with the sync's settings there
    AjustesSync sync;
    sync.servidor = QStringLiteral("https://calendario.ejemplo-de-proveedor.es/remote.php/dav/");
    sync.usuario = QStringLiteral("ana.garcia");
    sync.clave = QStringLiteral("secreta");
    sync.calendario = QStringLiteral("https://calendario.ejemplo-de-proveedor.es/remote.php/dav/calendars/ana.garcia/personal/");
    sync.intervalo = 30;
    QString error;
    QVERIFY2(guardarajustessync(ficheroajustessync(f.dir.path()), sync, error), qPrintable(error));
    TForm1 *w = f.make(true);
    w->muestra();
    // The longest texts the program puts in its labels.
    QVERIFY(pulsar(w, "Button18"));  // "Tareas pendientes hasta el …"
    w->findChild<QLabel *>(QStringLiteral("Label4"))
        ->setText(QStringLiteral("El servidor correo.ejemplo-de-proveedor.es rechazó la conexión "
                                 "(puerto cerrado o servicio parado)"));
    // Every page shown once, so each lays out its controls.
    for (int i = 0; i < w->controles().PageControl1->count(); ++i) {
        w->controles().PageControl1->setCurrentIndex(i);
        QApplication::processEvents();
    }
    w->controles().PageControl1->setCurrentIndex(0);
    QApplication::processEvents();
    QStringList cut, unnamed;
    medir(w, cut, unnamed);
    // The recurrence in words, whole in its column.
    Taviso mercado{QStringLiteral("Mercado"), textofecha(w->hoy()), QStringLiteral("10:00"), QStringLiteral(" "),
                   QStringLiteral(" "), QStringLiteral("S")};
    mercado.detalles.dias = diabit(5) | diabit(6);
    mercado.detalles.intervalo = 2;
    w->tareas().anadir(mercado);
    QVERIFY(pulsar(w, "Button16"));
    {
        QTableWidget *grid = w->paginas().recordatorio->Stringgrid2;
        const int col = GridTareas::kColumnaRepite;
        const QString repite = QStringLiteral("Cada 2 semanas: los viernes y sábados");
        const QList<QTableWidgetItem *> hay = grid->findItems(repite, Qt::MatchExactly);
        QVERIFY(!hay.isEmpty() && hay.first()->column() == col);
        QVERIFY2(grid->columnWidth(col) >= QFontMetrics(grid->font()).horizontalAdvance(repite) + 6,
                 qPrintable(QStringLiteral("%1 < %2").arg(grid->columnWidth(col)).arg(QFontMetrics(grid->font()).horizontalAdvance(repite))));
    }
    // The sync's boxes, after a restart with a long calendar name.
    for (const char *caja : {"EditServidor", "EditUsuario", "EditClave"})
        QVERIFY2(w->findChild<QLineEdit *>(QLatin1String(caja))->width() >= 10 * w->fontMetrics().averageCharWidth(),
                 caja);
    // The server's address read whole: the one kept, and a typical one.
    {
        QWidget *personalizar = w->findChild<QWidget *>(QStringLiteral("TabPersonalizar"));
        QVERIFY(personalizar);
        w->controles().PageControl1->setCurrentWidget(personalizar);
        QApplication::processEvents();
        // (The translator has a box of that name too.)
        auto *grupo = personalizar->findChild<QGroupBox *>(QStringLiteral("GroupSincronizar"));
        QVERIFY(grupo);
        auto *servidor = grupo->findChild<QLineEdit *>(QStringLiteral("EditServidor"));
        QVERIFY(servidor);
        QCOMPARE(servidor->text(), sync.servidor);
        for (const QString &direccion : {sync.servidor, QStringLiteral("https://calendario.ejemplo.es/dav/usuario/calendario/")})
            QVERIFY2(servidor->width() >= anchoparaver(servidor, direccion),
                     qPrintable(QStringLiteral("%1: %2 < %3").arg(direccion).arg(servidor->width()).arg(anchoparaver(servidor, direccion))));
        w->controles().PageControl1->setCurrentIndex(0);
        QApplication::processEvents();
    }

    // The search box, whose title the window's frame writes.
    QString titulo;
    int ancho = 0, necesita = 0;
    bool expuesta = false;
    QTimer::singleShot(0, w, [&] {
        if (auto *caja = qobject_cast<QInputDialog *>(QApplication::activeModalWidget())) {
            expuesta = QTest::qWaitForWindowExposed(caja);
            titulo = caja->windowTitle();
            ancho = caja->width();
            necesita = anchotitulo(titulo, caja->font());
            medir(caja, cut, unnamed);
            caja->reject();
        }
    });
    QString buscado;
    QVERIFY(!w->paginas().recordatorio->pedirbusqueda(buscado));
    QVERIFY(expuesta);
    QCOMPARE(titulo, QStringLiteral("Que Desea Buscar?"));
    QVERIFY2(ancho >= necesita, qPrintable(QStringLiteral("%1 < %2").arg(ancho).arg(necesita)));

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
    f.conajustes();  // not the first start, whose question would be said too
    TForm1 *w = f.make(true);
    QVERIFY(f.errors.isEmpty());
    w->oculta();
    if (cargado)
        loadCharacter(f, w);
    else
        w->voz->ponerpersonajecargado(false);
    f.agent.calls.clear();
    w->paginas().personalizar->CheckBox12->setChecked(seoculta);
    w->estado().servicioenbus = bus;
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
    v->estado().ininoleido = true;  // as start-up leaves it for a file it could not read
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
    f.conajustes();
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

// Qt's own dialogs and menus speak Spanish, whatever the locale: the
// application object the program makes loads Qt's translations.
void TestShell::qtWordsInSpanish()
{
    QCOMPARE(idiomaqt(QLocale(QLocale::Spanish, QLocale::Mexico)), QLocale(QLocale::Spanish, QLocale::Mexico));
    QCOMPARE(idiomaqt(QLocale::c()).language(), QLocale::Spanish);
    QCOMPARE(idiomaqt(QLocale(QLocale::English, QLocale::UnitedStates)).language(), QLocale::Spanish);

    QMessageBox caja;
    caja.setStandardButtons(QMessageBox::Save | QMessageBox::Cancel | QMessageBox::Ok);
    QCOMPARE(caja.button(QMessageBox::Save)->text(), QStringLiteral("Guardar"));
    QCOMPARE(caja.button(QMessageBox::Cancel)->text(), QStringLiteral("Cancelar"));
    QCOMPARE(caja.button(QMessageBox::Ok)->text(), QStringLiteral("Aceptar"));

    // A text box's right-button menu.
    QLineEdit caja2;
    std::unique_ptr<QMenu> menu(caja2.createStandardContextMenu());
    QStringList acciones;
    for (QAction *a : menu->actions())
        if (!a->isSeparator())
            acciones << a->text().section(QLatin1Char('\t'), 0, 0);
    QVERIFY2(acciones.contains(QStringLiteral("&Deshacer")) && acciones.contains(QStringLiteral("&Pegar")),
             qPrintable(acciones.join(QStringLiteral(", "))));

    // The search box asks through an input box: its buttons.
    QInputDialog pregunta;
    pregunta.show();
    QStringList botones;
    for (QPushButton *b : pregunta.findChildren<QPushButton *>())
        botones << b->text().remove(QLatin1Char('&'));
    botones.sort();
    QCOMPARE(botones, (QStringList{"Aceptar", "Cancelar"}));

    // The file dialog the pages share, as Qt draws it.
    QFileDialog abrir(nullptr, QStringLiteral("Abrir"));
    abrir.setOption(QFileDialog::DontUseNativeDialog);
    for (const auto &[nombre, texto] : {std::pair{"lookInLabel", "Ver en:"}, std::pair{"fileTypeLabel", "Ficheros de tipo:"},
                                        std::pair{"fileNameLabel", "&Nombre de fichero:"}}) {
        auto *l = abrir.findChild<QLabel *>(QLatin1String(nombre));
        QVERIFY2(l, nombre);
        QCOMPARE(l->text(), QString::fromUtf8(texto));
    }
    const QString aceptar = abrir.findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Open)->text();
    QCOMPARE(aceptar, QStringLiteral("&Abrir"));
}

void TestShell::fileDialogInSpanish()
{
    // The file dialog the program opens ("Leer Fichero"), in its detailed
    // view on a folder with a folder and a file in it: every column's title
    // and the type of each entry are Spanish.
    QTemporaryDir carpeta;
    QVERIFY(QDir(carpeta.path()).mkdir(QStringLiteral("cartas")));
    QFile texto(carpeta.filePath(QStringLiteral("lista.txt")));
    QVERIFY(texto.open(QIODevice::WriteOnly));
    texto.write("pan\n");
    texto.close();
    FormFixture f;
    TForm1 *w = f.make(true);
    w->controles().OpenDialog1->FileName = texto.fileName();
    QStringList titulos;
    QString tipocarpeta;
    bool visto = false;
    QTimer mira;
    connect(&mira, &QTimer::timeout, &mira, [&] {
        auto *d = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!d)
            return;
        d->setViewMode(QFileDialog::Detail);
        auto *vista = d->findChild<QTreeView *>(QStringLiteral("treeView"));
        QAbstractItemModel *m = vista ? vista->model() : nullptr;
        if (!m)
            return;
        const QModelIndex raiz = vista->rootIndex();
        for (int r = 0; r < m->rowCount(raiz); ++r)
            if (m->index(r, 0, raiz).data().toString() == u"cartas")
                tipocarpeta = m->index(r, 2, raiz).data().toString();
        if (tipocarpeta.isEmpty())
            return;  // the folder is still being read
        for (int c = 0; c < m->columnCount(raiz); ++c)
            titulos << m->headerData(c, Qt::Horizontal).toString();
        visto = true;
        mira.stop();
        d->reject();
    });
    mira.start(20);
    QVERIFY(pulsar(w->paginas().utilidades, "Button23"));
    QVERIFY(visto);
    QCOMPARE(tipocarpeta, QStringLiteral("Carpeta"));
    QCOMPARE(titulos, (QStringList{"Nombre", "Tamaño", "Tipo", "Última modificación"}));
}

void TestShell::firstStartAsksTheName_data()
{
    QTest::addColumn<QString>("respuesta");  // empty: the box is closed without a name
    QTest::addColumn<QString>("saludo");
    QTest::newRow("con nombre") << "  Ana   María " << "Hola Ana María";
    QTest::newRow("sin contestar") << "" << "Hola";
}

void TestShell::firstStartAsksTheName()
{
    QFETCH(QString, respuesta);
    QFETCH(QString, saludo);
    FormFixture f;
    TForm1 *w = f.make(true);  // the constructor ran start-up and returned: no click awaited
    QVERIFY(w->estado().arranquecompleto);
    QVERIFY(w->estado().primerarranque);
    // Greeted by no one else's name, and asked once the event loop runs.
    QVERIFY2(!hablado(f.agent.calls).join('|').contains(QStringLiteral("Quilmo")), qPrintable(f.agent.calls.join('|')));
    QVERIFY(hablado(f.agent.calls).contains(QStringLiteral("Hola")));
    QTRY_VERIFY(w->PreguntaNombre && w->PreguntaNombre->isVisible());
    QVERIFY(!w->PreguntaNombre->isModal());
    QVERIFY(hablado(f.agent.calls).contains(QStringLiteral("¿Cómo quieres que te llame?")));
    auto *caja = w->PreguntaNombre->findChild<QLineEdit *>(QStringLiteral("EditPreguntaNombre"));
    QVERIFY(caja);
    QCOMPARE(caja->accessibleName(), QStringLiteral("Tu nombre"));
    f.agent.calls.clear();
    if (respuesta.isEmpty()) {
        w->PreguntaNombre->reject();
    } else {
        caja->setText(respuesta);
        QTest::keyClick(caja, Qt::Key_Return);
    }
    QTRY_VERIFY(!w->PreguntaNombre);
    QCOMPARE(w->paginas().personalizar->Edit9->text(), saludo);
    QCOMPARE(w->paginas().personalizar->Edit11->text(), respuesta.simplified());
    if (!respuesta.isEmpty())
        QCOMPARE(hablado(f.agent.calls), QStringList{saludo});
    // On disk at once, where the greeting and the name are kept.
    QFile ini(f.dataPath(QStringLiteral("brunavelo.ini")));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(ini.readAll());
    QVERIFY2(texto.contains(QStringLiteral("\r\nSaludo=") + saludo + QStringLiteral("\r\n")), qPrintable(texto));
    QVERIFY2(texto.contains(QStringLiteral("\r\nNombre=") + respuesta.simplified() + QStringLiteral("\r\n")),
             qPrintable(texto));

    // The next start greets with it and never asks again.
    f.form.reset();
    f.agent.calls.clear();
    w = f.make(true);
    QVERIFY(!w->estado().primerarranque);
    QVERIFY(hablado(f.agent.calls).contains(saludo));
    QTest::qWait(50);
    QVERIFY(!w->PreguntaNombre);
    QVERIFY(!hablado(f.agent.calls).contains(QStringLiteral("¿Cómo quieres que te llame?")));
}

void TestShell::nameAskedAgainUntilAnswered()
{
    // The program ends while the question waits: the next start asks again
    // (greeting no one else's name), and once answered never again.
    FormFixture f;
    TForm1 *w = f.make(true);
    QTRY_VERIFY(w->PreguntaNombre && w->PreguntaNombre->isVisible());
    f.form.reset();
    f.agent.calls.clear();
    w = f.make(true);
    QVERIFY(!w->estado().primerarranque);
    QTRY_VERIFY(w->PreguntaNombre && w->PreguntaNombre->isVisible());
    QVERIFY2(!hablado(f.agent.calls).join('|').contains(QStringLiteral("Quilmo")), qPrintable(f.agent.calls.join('|')));
    auto *caja = w->PreguntaNombre->findChild<QLineEdit *>(QStringLiteral("EditPreguntaNombre"));
    QVERIFY(caja);
    caja->setText(QStringLiteral("Ana"));
    QTest::keyClick(caja, Qt::Key_Return);
    QTRY_VERIFY(!w->PreguntaNombre);
    f.form.reset();
    f.agent.calls.clear();
    w = f.make(true);
    QVERIFY(hablado(f.agent.calls).contains(QStringLiteral("Hola Ana")));
    QTest::qWait(50);
    QVERIFY(!w->PreguntaNombre);
}

// What a library reads or writes with the C library's number functions
// (pocketsphinx, a voice's files) has a decimal point, under the user's
// locale too; the user's locale stays for what Qt shows.
void TestShell::numbersInTheCLocale()
{
    QCOMPARE(std::strtod("0.25", nullptr), 0.25);
    float f = 0;
    QCOMPARE(std::sscanf("1.5e-3", "%f", &f), 1);
    QCOMPARE(f, 1.5e-3f);
    char texto[32];
    std::snprintf(texto, sizeof texto, "%.2f", 3.25);
    QCOMPARE(QByteArray(texto), QByteArray("3.25"));
    const QByteArray usuario = qgetenv("LC_ALL");
    if (usuario.startsWith("es_ES"))
        QCOMPARE(QLocale::system().decimalPoint(), QStringLiteral(","));
}

void TestShell::styleArrows_data()
{
    QTest::addColumn<int>("sp");
    QTest::addColumn<int>("lado");
    QTest::addColumn<QString>("fichero");  // the style's own picture drawn at that size
    QTest::newRow("left 16") << int(QStyle::SP_ArrowLeft) << 16 << "left-16";
    QTest::newRow("right 32") << int(QStyle::SP_ArrowRight) << 32 << "right-32";
    QTest::newRow("up 128") << int(QStyle::SP_ArrowUp) << 128 << "up-128";
    QTest::newRow("down 24, from 32") << int(QStyle::SP_ArrowDown) << 24 << "down-32";
    QTest::newRow("left 64, from 128") << int(QStyle::SP_ArrowLeft) << 64 << "left-128";
}

// The calendars' arrows where the icon theme has none: the style's own
// pictures, each size read when first drawn; disabled ones greyed.
void TestShell::styleArrows()
{
    QFETCH(int, sp);
    QFETCH(int, lado);
    QFETCH(QString, fichero);
    const QString tema = QIcon::themeName();
    QIcon::setThemeName(QString());
    const QIcon icono = qApp->style()->standardIcon(QStyle::StandardPixmap(sp));
    QIcon::setThemeName(tema);
    const auto pixeles = [](const QImage &i) { return i.convertToFormat(QImage::Format_ARGB32_Premultiplied); };
    const QImage dibujo = pixeles(icono.pixmap(lado, lado).toImage());
    QImage esperado(QStringLiteral(":/qt-project.org/styles/commonstyle/images/%1.png").arg(fichero));
    QVERIFY(!esperado.isNull());
    esperado = pixeles(pixeles(esperado).scaled(lado, lado, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    QCOMPARE(dibujo.size(), QSize(lado, lado));
    QCOMPARE(dibujo, esperado);
    const QImage gris = pixeles(icono.pixmap(lado, lado, QIcon::Disabled).toImage());
    QCOMPARE(gris.size(), QSize(lado, lado));
    QVERIFY(gris != dibujo);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportarerror;  // as the program sets it
    TestShell t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_shell.moc"
