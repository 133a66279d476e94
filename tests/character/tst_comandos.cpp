// The spoken commands on the main window, against the recording stand-in of
// the character service: what is registered, and what each heard or picked
// command makes the program say and do.
#include "app/ubrunavelo18.h"
#include "base/acciones.h"
#include "character/core/comandos.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "character/paginapersonaje.h"
#include "phrases/core/frases.h"
#include "tests/support/formfixture.h"
#include "tests/support/pulsar.h"
#include "tests/support/recordingagent.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Expected as one Speak text, alternatives and separators included, whenever no command name
// matched, as in the "nothing matched" rows.
const QString kRetorta = QStringLiteral("No he entendido nada|¿Que dices?|A ver si hablas mejor");
// What the character is given to say after a first heard Goodbye; the rows expect it both as the
// first answer and as a repeated question once the confirmation window has passed.
const QString kPregunta = QStringLiteral("¿Quieres que me vaya?");

// Keeps, in recording order, only the agent calls that start with "Commands" (CommandsRemoveAll,
// CommandsAdd …), so other recorded calls do not disturb the comparison.
QStringList registros(const QStringList &calls)
{
    QStringList r;
    for (const QString &c : calls)
        if (c.startsWith(QStringLiteral("Commands")))
            r << c;
    return r;
}

// The text of each Speak call in recording order, with the six-character "Speak " prefix cut off
// by mid(6): "Speak Texto copiado" gives "Texto copiado".
QStringList dicho(const QStringList &calls)
{
    QStringList r;
    for (const QString &c : calls)
        if (c.startsWith(QStringLiteral("Speak ")))
            r << c.mid(6);
    return r;
}

}  // namespace

// Each slot builds its own fixture or agent, so no state carries from one row to the next.
class TstComandos : public QObject {
    Q_OBJECT
private slots:
    void registraLosOcho();
    void orden_data();
    void orden();
    void tareasHoyDelDiaElegido();
    void maximizaMuestraLaVentana();
    void adiosOidoSeConfirma_data();
    void adiosOidoSeConfirma();
    void vozSolaHaceLaAccion_data();
    void vozSolaHaceLaAccion();
};

void TstComandos::adiosOidoSeConfirma_data()
{
    QTest::addColumn<int>("despues");         // ms after the question
    QTest::addColumn<int>("dicha");           // ms after it the character had said it (-1: not told)
    QTest::addColumn<QString>("luego");       // what the user does then
    QTest::addColumn<bool>("termina");
    QTest::addColumn<QStringList>("dice");    // said after the question (before any goodbye words)

    // A heard "Goodbye" is answered by the question alone, and a second one
    // ends the program without a word of what was heard.
    QTest::newRow("Goodbye again at once") << 0 << -1 << "Goodbye" << true << QStringList{};
    // The window is inclusive: a second Goodbye exactly 5000 ms after the question still ends the
    // program, while 5001 ms on the next row only asks again.
    QTest::newRow("Goodbye again at 5 s") << 5000 << -1 << "Goodbye" << true << QStringList{};
    QTest::newRow("Goodbye again at 5.001 s asks anew") << 5001 << -1 << "Goodbye" << false
                                                      << QStringList{kPregunta};
    // The five seconds count from when the question has been said.
    QTest::newRow("Goodbye at 7 s, 4 s after the question was said") << 7000 << 3000 << "Goodbye" << true
                                                                      << QStringList{};
    // With dicha 3000 the test reports the question finished at 3000 ms and then advances the
    // remaining 8500 - 3000 = 5500 ms, past the five seconds counted from the end of the speech.
    QTest::newRow("Goodbye at 8.5 s, 5.5 s after it was said") << 8500 << 3000 << "Goodbye" << false
                                                                << QStringList{kPregunta};
    QTest::newRow("a click on the character at 3 s") << 3000 << -1 << "click" << true << QStringList{};
    QTest::newRow("a click at 6 s only stops it") << 6000 << -1 << "click" << false << QStringList{};
    QTest::newRow("a right click is no answer") << 1000 << -1 << "click derecho" << false << QStringList{};
    // At -90 the second Goodbye is only echoed back with its certainty, as in orden, and neither
    // confirms nor asks.
    QTest::newRow("an unsure Goodbye is no answer") << 1000 << -1 << "Goodbye -90" << false
                                                    << QStringList{QStringLiteral("Creo que has dicho Goodbye Certeza -90")};
    // The Hour command in between is echoed and answered with the time, and the Goodbye after it
    // asks the question afresh instead of confirming.
    QTest::newRow("another command drops the question") << 1000 << -1 << "Hour, Goodbye" << false
                                                         << QStringList{QStringLiteral("Creo que has dicho Hour Certeza 40"),
                                                                        QStringLiteral("%HORA%"), kPregunta};
    // The fixture clock is moved back one second before the click, and an answer that seems to
    // come before the question does not end the program.
    QTest::newRow("a clock set back is no answer") << -1000 << -1 << "click" << false << QStringList{};
}

void TstComandos::adiosOidoSeConfirma()
{
    // A misheard word must not end the program: a heard "Goodbye" asks, and
    // only a second one or a click on the character soon after ends it.
    QFETCH(int, despues);
    QFETCH(int, dicha);
    QFETCH(QString, luego);
    QFETCH(bool, termina);
    QFETCH(QStringList, dice);

    // The character is chosen and loaded through the character tab's Button1, the same press that
    // registers the command table in registraLosOcho.
    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    f.agent.character(QStringLiteral("Merlin"))->visible = true;
    // Counts emissions of terminado, the program's goodbye; every row expects either none or
    // exactly one.
    QSignalSpy fin(w, &TForm1::terminado);
    // Emits Command on the recording agent as if the character service had heard the name, voice
    // text and certainty.
    auto oir = [&](const QString &nombre, const QString &voz, int certeza) {
        emit f.agent.Command(AgentUserInput{nombre, voz, certeza});
    };

    // Cleared so that dicho sees only what follows the first Goodbye.
    f.agent.calls.clear();
    oir(QStringLiteral("ADIOS"), QStringLiteral("Goodbye"), 40);
    QCOMPARE(dicho(f.agent.calls), QStringList{kPregunta});
    QCOMPARE(fin.count(), 0);
    // When the row gives a speech time, the clock advances to it, the question's SpeechFinished is
    // emitted, and despues is reduced so the total time after the question stays as the row says:
    // 7000 with 3000 becomes 3000 and then 4000.
    if (dicha >= 0) {
        f.ahora = f.ahora.addMSecs(dicha);
        emit f.agent.character(QStringLiteral("Merlin"))->SpeechFinished(kPregunta);
        despues -= dicha;
    }

    // A negative despues moves the fixture clock backwards.
    f.ahora = f.ahora.addMSecs(despues);
    f.agent.calls.clear();
    if (luego == u"Goodbye") {
        oir(QStringLiteral("ADIOS"), QStringLiteral("Goodbye"), 40);
    } else if (luego == u"Goodbye -90") {
        oir(QStringLiteral("ADIOS"), QStringLiteral("Goodbye"), -90);
    } else if (luego == u"Hour, Goodbye") {
        oir(QStringLiteral("HORA"), QStringLiteral("Hour"), 40);
        oir(QStringLiteral("ADIOS"), QStringLiteral("Goodbye"), 40);
    } else {
        // Any luego that is none of the three command sequences is a click on Merlin, button 1 for
        // "click" and 2 for "click derecho".
        emit f.agent.Click(QStringLiteral("Merlin"), luego == u"click" ? 1 : 2, 0, 0, 0);
    }
    // Filled in only now, after the clock moved, so the expected hour is the one at which the Hour
    // command ran.
    dice.replaceInStrings(QStringLiteral("%HORA%"), frases::frasetiempo(f.ahora.time()));
    QCOMPARE(fin.count(), termina ? 1 : 0);
    QStringList habla = dicho(f.agent.calls);
    // The goodbye speaks its own words after the expected ones, so only the first dice.size()
    // lines are compared; with an empty dice nothing said before the goodbye is allowed.
    if (termina)
        habla = habla.mid(0, dice.size());
    QCOMPARE(habla, dice);
    if (luego == u"click" && !termina)
        QVERIFY(f.agent.calls.contains(QStringLiteral("StopAll ")));
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(u'\n')));
}

// Confidence -89 is still obeyed and brings back a hidden window, not minimized; one step lower,
// -90, leaves it hidden.
void TstComandos::maximizaMuestraLaVentana()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    w->hide();
    AgentUserInput entrada{QStringLiteral("MAXIMIZA"), QStringLiteral("Maximize"), -89};
    emit f.agent.Command(entrada);
    QVERIFY(w->isVisible());
    QVERIFY(!(w->windowState() & Qt::WindowMinimized));
    w->hide();
    entrada.Confidence = -90;
    emit f.agent.Command(entrada);
    QVERIFY(!w->isVisible());
}

// Pressing Button1 must send CommandsRemoveAll and then one CommandsAdd for each command, in table
// order.
void TstComandos::registraLosOcho()
{
    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    // Each entry is name|caption|voice|1|1; the rows with an empty voice field are the ones that
    // can only be picked from the menu.
    const QStringList esperado{
        QStringLiteral("CommandsRemoveAll"),
        QStringLiteral("CommandsAdd MAXIMIZA|Maximiza (Maximize)|Maximize|1|1"),
        QStringLiteral("CommandsAdd PORTAPAPEL|Portapapeles (Clipboard)|Clipboard|1|1"),
        QStringLiteral("CommandsAdd TAREASHOY|Tareas Hoy (Today)|Today|1|1"),
        QStringLiteral("CommandsAdd HORA|hora (Hour)|Hour|1|1"),
        QStringLiteral("CommandsAdd DIA|Dia (Day)|Day|1|1"),
        QStringLiteral("CommandsAdd CORREO|Correo(Mail)|Mail|1|1"),
        // Picked from the menu only.
        QStringLiteral("CommandsAdd TAREARAPIDA|Nueva tarea rápida…||1|1"),
        QStringLiteral("CommandsAdd ADIOS|Adios(Goodbye)|Goodbye|1|1"),
        QStringLiteral("CommandsAdd SALIR|Salir YA!!||1|1"),
    };
    // Every show registers the table afresh, once.
    for (int vez = 0; vez < 2; ++vez) {
        // Cleared before each press, so the exact comparison shows every press sends one RemoveAll
        // first and adds each command only once.
        f.agent.calls.clear();
        QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
        QCOMPARE(registros(f.agent.calls), esperado);
    }
    QVERIFY(f.errors.isEmpty());
}

void TstComandos::orden_data()
{
    QTest::addColumn<QString>("nombre");
    QTest::addColumn<QString>("voz");
    QTest::addColumn<int>("certeza");
    QTest::addColumn<QStringList>("dice");     // what the character is given to say, in order
    QTest::addColumn<bool>("termina");          // the program's goodbye ran

    // Filled in with the window's own phrases for the fixture's moment.
    const QString hora = QStringLiteral("%HORA%");
    const QString fecha = QStringLiteral("%FECHA%");
    // oido("Hour", 57) gives "Creo que has dicho Hour Certeza 57", the feedback said before a
    // heard command's own answer.
    auto oido = [](const QString &v, int c) { return QStringLiteral("Creo que has dicho %1 Certeza %2").arg(v).arg(c); };

    QTest::newRow("Hour 57") << "HORA" << "Hour" << 57 << QStringList{oido("Hour", 57), hora} << false;
    // -89 is the lowest certainty still obeyed; at -90 on the next rows the command is only
    // repeated back and not carried out.
    QTest::newRow("Day -89 still obeyed") << "DIA" << "Day" << -89 << QStringList{oido("Day", -89), fecha} << false;
    QTest::newRow("Day -90 only repeated") << "DIA" << "Day" << -90 << QStringList{oido("Day", -90)} << false;
    QTest::newRow("Today -90 only repeated") << "TAREASHOY" << "Today" << -90 << QStringList{oido("Today", -90)}
                                             << false;
    // An empty voice marks a command picked from the menu: its answer is said without the "Creo
    // que has dicho" feedback.
    QTest::newRow("Hour from the menu") << "HORA" << "" << 100 << QStringList{hora} << false;
    QTest::newRow("Clipboard") << "PORTAPAPEL" << "Clipboard" << 20
                               << QStringList{oido("Clipboard", 20), QStringLiteral("Texto copiado")} << false;
    // Mail is echoed and nothing else is said.
    QTest::newRow("Mail") << "CORREO" << "Mail" << 3 << QStringList{oido("Mail", 3)} << false;
    // An empty name gets the retort whether or not any voice text came with it.
    QTest::newRow("nothing matched") << "" << "" << -100 << QStringList{kRetorta} << false;
    QTest::newRow("nothing matched, a voice anyway") << "" << "Hour" << 50 << QStringList{kRetorta} << false;
    // A name missing from the table, or differing only in case, is echoed and nothing else
    // happens.
    QTest::newRow("a name not in the table") << "OTRA" << "Other" << 80 << QStringList{oido("Other", 80)} << false;
    QTest::newRow("names are case-sensitive") << "hora" << "Hour" << 80 << QStringList{oido("Hour", 80)} << false;
    QTest::newRow("negative hundred") << "HORA" << "Hour" << -100 << QStringList{oido("Hour", -100)} << false;
    // Heard once, it only asks, and says nothing else (the confirmation is tested below).
    QTest::newRow("Goodbye -89 asks") << "ADIOS" << "Goodbye" << -89 << QStringList{kPregunta} << false;
    // Picked from the menu, Goodbye ends the program at once, with no question.
    QTest::newRow("Goodbye from the menu") << "ADIOS" << "" << 100 << QStringList{} << true;
    QTest::newRow("Goodbye -90") << "ADIOS" << "Goodbye" << -90 << QStringList{oido("Goodbye", -90)} << false;
    QTest::newRow("Salir from the menu") << "SALIR" << "" << 100 << QStringList{} << true;
}

void TstComandos::orden()
{
    QFETCH(QString, nombre);
    QFETCH(QString, voz);
    QFETCH(int, certeza);
    QFETCH(QStringList, dice);
    QFETCH(bool, termina);

    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    f.agent.character(QStringLiteral("Merlin"))->visible = true;
    // The Clipboard row expects the character to read this text aloud.
    QApplication::clipboard()->setText(QStringLiteral("Texto copiado"));
    dice.replaceInStrings(QStringLiteral("%HORA%"), frases::frasetiempo(f.ahora.time()));
    // The date placeholder becomes "Hoy es " followed by the window's own spelled-out date for the
    // fixture's day.
    dice.replaceInStrings(QStringLiteral("%FECHA%"), QStringLiteral("Hoy es ") + w->palabras->fechaletras(f.ahora.date()));
    // Cleared after the setup press, so only what this one command makes the character say is
    // compared.
    f.agent.calls.clear();
    QSignalSpy fin(w, &TForm1::terminado);

    AgentUserInput entrada;
    entrada.Name = nombre;
    entrada.Voice = voz;
    entrada.Confidence = certeza;
    emit f.agent.Command(entrada);

    QStringList habla = dicho(f.agent.calls);
    if (termina) {
        // The goodbye's own words come after what the command said.
        QCOMPARE(fin.count(), 1);
        // Only the expected lines are kept, dropping the goodbye's own words that follow.
        habla = habla.mid(0, dice.size());
    } else {
        QCOMPARE(fin.count(), 0);
    }
    QCOMPARE(habla, dice);
    QVERIFY2(f.errors.isEmpty(), qPrintable(f.errors.join(u'\n')));
}

void TstComandos::tareasHoyDelDiaElegido()
{
    // "Today" announces the day the small calendar shows, not today, and
    // picking it from the menu does the same without the feedback.
    FormFixture f;
    TForm1 *w = f.make(false);
    w->paginas().paginapersonaje->ComboBox1->setEditText(QStringLiteral("Merlin"));
    QVERIFY(pulsar(w->controles().TabPersonaje, "Button1"));
    f.agent.character(QStringLiteral("Merlin"))->visible = true;
    // Three days after the fixture's today, so announcing the selected day can be told apart from
    // announcing today.
    const QDate otro = FormFixture::kHoy.addDays(3);
    w->controles().Pcalendar1->setSelectedDate(otro);

    f.agent.calls.clear();
    // Clicking the day directly gives the reference speech that the menu pick must repeat word for
    // word.
    emit w->controles().Pcalendar1->clicked(otro);  // a click on the day
    const QStringList directo = dicho(f.agent.calls);
    QVERIFY(!directo.isEmpty());

    f.agent.calls.clear();
    // No voice text and certainty 100: picked from the menu, so no feedback line precedes the
    // announcement.
    AgentUserInput entrada;
    entrada.Name = QStringLiteral("TAREASHOY");
    entrada.Confidence = 100;
    emit f.agent.Command(entrada);
    QCOMPARE(dicho(f.agent.calls), directo);
    // The command must not move the calendar back to today.
    QCOMPARE(w->controles().Pcalendar1->selectedDate(), otro);
}

void TstComandos::vozSolaHaceLaAccion_data()
{
    // What the user does to the character, one event a line: "NOMBRE|voz|certeza",
    // "click" (left button) or "doble" (double-click).
    QTest::addColumn<QStringList>("eventos");
    QTest::addColumn<QStringList>("hechas");  // the action ids run, in order

    // One row for every table entry: picked from the menu with empty voice and certainty 100, it
    // runs exactly that row's action id.
    for (const Comando &c : tablacomandos())
        QTest::addRow("%s from the menu", qPrintable(c.nombre)) << QStringList{c.nombre + QStringLiteral("||100")}
                                                                << QStringList{c.accion};
    QTest::newRow("Hour heard") << QStringList{"HORA|Hour|-89"} << QStringList{"hora"};
    QTest::newRow("Hour unsure") << QStringList{"HORA|Hour|-90"} << QStringList{};
    QTest::newRow("a name not in the table") << QStringList{"BORRAR|Erase|90"} << QStringList{};
    QTest::newRow("names are case-sensitive") << QStringList{"adios||100"} << QStringList{};
    QTest::newRow("nothing matched") << QStringList{"||100"} << QStringList{};
    QTest::newRow("Goodbye heard only asks") << QStringList{"ADIOS|Goodbye|40"} << QStringList{};
    // Two heard Goodbyes run "adios" once: the first only asks and the second confirms.
    QTest::newRow("Goodbye heard twice") << QStringList{"ADIOS|Goodbye|40", "ADIOS|Goodbye|40"}
                                         << QStringList{"adios"};
    QTest::newRow("Goodbye heard, then a click") << QStringList{"ADIOS|Goodbye|40", "click"} << QStringList{"adios"};
    QTest::newRow("a click alone") << QStringList{"click"} << QStringList{};
    // The Day command between them runs "fecha" and drops the question, so the last Goodbye asks
    // again and nothing more runs.
    QTest::newRow("another command between") << QStringList{"ADIOS|Goodbye|40", "DIA|Day|40", "ADIOS|Goodbye|40"}
                                             << QStringList{"fecha"};
    QTest::newRow("a double-click") << QStringList{"doble"} << QStringList{"mostrar"};
}

void TstComandos::vozSolaHaceLaAccion()
{
    // The voice alone, without the window: a command runs its row's action
    // from the registry it was given, by id, and nothing else.
    QFETCH(QStringList, eventos);
    QFETCH(QStringList, hechas);

    // The clock never advances, so a second Goodbye always falls within the five seconds.
    const QDateTime ahora(QDate(2026, 3, 3), QTime(10, 0));
    // "NOMBRE|voz|certeza" splits into three parts; "||100" gives an empty name and voice, and
    // clicks carry an empty character name.
    auto pasar = [&eventos](RecordingAgent &agente) {
        for (const QString &e : eventos) {
            if (e == u"click") {
                emit agente.Click(QString(), 1, 0, 0, 0);
            } else if (e == u"doble") {
                emit agente.DblClick(QString(), 1, 0, 0, 0);
            } else {
                const QStringList p = e.split(u'|');
                emit agente.Command(AgentUserInput{p.at(0), p.at(1), p.at(2).toInt()});
            }
        }
    };
    {
        // Before it is given a registry, nothing runs and nothing fails.
        RecordingAgent agente;
        // The clock is given as a function, so the confirmation window is measured against the
        // test's fixed time.
        Voz voz(&agente, QString(), [&ahora] { return ahora; });
        pasar(agente);
    }

    RecordingAgent agente;
    Voz voz(&agente, QString(), [&ahora] { return ahora; });
    Acciones acciones;
    QStringList hecho;
    // Every table action is registered to record its id when run, so hecho lists exactly the
    // actions Voz triggered, in order.
    for (const Comando &c : tablacomandos())
        acciones.registrar(c.accion, [&hecho, id = c.accion] { hecho << id; });
    // Registering also adds the "escuchar" and "decir" actions of its own, which the next two
    // checks require.
    voz.registraracciones(acciones);
    QVERIFY(acciones.existe(QStringLiteral("escuchar")));
    QVERIFY(acciones.existe(QStringLiteral("decir")));
    // Events are replayed on this agent only, so the first agent's Voz, already destroyed, cannot
    // add anything to hecho.
    pasar(agente);
    QCOMPARE(hecho, hechas);
}

QTEST_MAIN(TstComandos)
#include "tst_comandos.moc"
