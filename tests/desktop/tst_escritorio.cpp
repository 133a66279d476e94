// The window's desktop side: the autostart box on "Personalizar", the D-Bus
// interface on a private bus (tasks added and listed, refusals, the editor
// left as it was), and "Exportar calendario…".
#include "tests/desktop/busprivado.h"
#include "tests/support/radicale.h"
#include "tests/support/escrituras.h"
#include "tests/support/formfixture.h"
#include "tests/sync/intermediario.h"
#include "tests/support/pulsar.h"

#include "agenda/core/agenda.h"
#include "agenda/core/detalles.h"
#include "agenda/sync/ajustessync.h"
#include "agenda/sync/estadosync.h"
#include "base/inifile.h"
#include "app/tapplication.h"
#include "desktop/core/tareanueva.h"
#include "desktop/core/arranque.h"
#include "desktop/servicio.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTreeWidget>
#include <QtTest>

#include <libical/ical.h>

namespace {

QByteArray leer(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
}

// A calendar server on loopback with Ana's calendar "agenda": its address
// (empty when the server could not be started or asked).
QString calendarioana(RadicaleFixture &radicale)
{
    if (!radicale.start() || !radicale.addUser("ana", "clave"))
        return {};
    return radicale.phone("ana", "clave", {"crear", "agenda"});
}

// The window's sync settings, on that calendar.
bool ajustesana(FormFixture &f, RadicaleFixture &radicale, const QString &cal)
{
    QString error;
    return guardarajustessync(f.dataPath("sincronizar.cfg"),
                              {QStringLiteral("http://127.0.0.1:%1/").arg(radicale.port()), "ana", "clave", cal, 0},
                              error);
}

void escribir(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

QByteArray registro(const QString &tarea, const QString &fecha, const QString &hora, const QString &avisar,
                    const QString &periodicidad)
{
    return QStringList{tarea, fecha, hora, avisar, " ", periodicidad, "------------------------", ""}
        .join("\r\n")
        .toUtf8();
}

// Hears one D-Bus signal carrying a text.
class Oyente : public QObject {
    Q_OBJECT
public:
    explicit Oyente(std::function<void(const QString &)> f) : f_(std::move(f)) {}
public slots:
    void oir(const QString &s) { f_(s); }

private:
    std::function<void(const QString &)> f_;
};

} // namespace

class TestEscritorio : public QObject {
    Q_OBJECT
private slots:
    void init();
    void arranqueRefleja_data();
    void arranqueRefleja();
    void arranqueEscribeYQuita();
    void arranqueQueNoSePuedeEscribir();
    void interfazDBus();
    void tareaRechazadaNoEscribe_data();
    void tareaRechazadaNoEscribe();
    void editorSigueComoEstaba();
    void guardadoFallido();
    void tablaNoCargada();
    void exportarCalendario();
    void exportarConUidDeLaSincronizacion();
    void importarCalendario_data();
    void importarCalendario();
    void sincronizarPorDBus();
    void detallesConElTelefono();
    void ocurrenciaTerminadaConElTelefono();
    void fraseSeSincroniza();
    void sincronizarPreguntaAntesDeBorrar();

private:
    QTemporaryDir config_;
};

void TestEscritorio::init()
{
    // Never the user's autostart folder.
    QVERIFY(config_.isValid());
    qputenv("XDG_CONFIG_HOME", config_.path().toUtf8());
    QDir(config_.path() + "/autostart").removeRecursively();
    QFile::remove(config_.path() + "/autostart");
}

void TestEscritorio::arranqueRefleja_data()
{
    QTest::addColumn<QByteArray>("entrada");  // what is on disk at start; "-" none
    QTest::addColumn<bool>("marcada");
    QTest::newRow("sin entrada") << QByteArray("-") << false;
    QTest::newRow("con entrada") << entradaarranque("/usr/bin/brunavelo") << true;
    QTest::newRow("apagada por el escritorio") << entradaarranque("/usr/bin/brunavelo") + "Hidden=true\n" << false;
}

void TestEscritorio::arranqueRefleja()
{
    QFETCH(QByteArray, entrada);
    QFETCH(bool, marcada);
    const QString ruta = rutaarranque(config_.path());
    if (entrada != "-")
        escribir(ruta, entrada);
    FormFixture f;
    TForm1 *w = f.make(true);
    auto *box = w->findChild<QCheckBox *>("CheckBoxArranque");
    QVERIFY(box);
    QCOMPARE(box->text(), QStringLiteral("Arrancar al iniciar la sesión"));
    QCOMPARE(box->parentWidget(), w->controles().TabPersonalizar);
    QCOMPARE(box->isChecked(), marcada);
    // Showing it wrote nothing.
    QCOMPARE(leer(ruta), entrada == "-" ? QByteArray("<no file>") : entrada);
    QVERIFY(f.errors.isEmpty());
}

void TestEscritorio::arranqueEscribeYQuita()
{
    const QString ruta = rutaarranque(config_.path());
    FormFixture f;
    TForm1 *w = f.make(true);
    w->escritorio->programaarranque = "/opt/mis programas/brunavelo";
    w->muestra();
    w->controles().PageControl1->setCurrentWidget(w->controles().TabPersonalizar);
    QVERIFY(pulsar(w, "CheckBoxArranque"));
    QVERIFY(w->escritorio->CheckBoxArranque->isChecked());
    QVERIFY(arranqueactivo(ruta));
    QVERIFY(leer(ruta).contains("\nExec=\"/opt/mis programas/brunavelo\"\n"));

    // The choice goes to its own section of the settings file.
    w->guardaini();
    QCOMPARE(IniFile(w->fichini()).readString("Sesion", "Arrancar", "?"), QStringLiteral("Si"));

    QVERIFY(pulsar(w, "CheckBoxArranque"));
    QVERIFY(!w->escritorio->CheckBoxArranque->isChecked());
    QVERIFY(!QFile::exists(ruta));
    w->guardaini();
    QCOMPARE(IniFile(w->fichini()).readString("Sesion", "Arrancar", "?"), QStringLiteral("No"));
    QVERIFY(f.errors.isEmpty());
}

void TestEscritorio::arranqueQueNoSePuedeEscribir()
{
    // A file where the autostart folder should be: the entry cannot be made.
    escribir(config_.path() + "/autostart", "no soy una carpeta");
    FormFixture f;
    TForm1 *w = f.make(true);
    w->muestra();
    w->controles().PageControl1->setCurrentWidget(w->controles().TabPersonalizar);
    QVERIFY(pulsar(w, "CheckBoxArranque"));
    QVERIFY(!w->escritorio->CheckBoxArranque->isChecked());  // it shows what is on disk
    QCOMPARE(f.errors.size(), 1);
    QVERIFY2(f.errors.first().contains("autostart"), qPrintable(f.errors.first()));
}

void TestEscritorio::interfazDBus()
{
    BusPrivado bus;
    QVERIFY(bus.arrancar());
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"), registro("Ya estaba", FormFixture::kHoy.toString("dd/MM/yy"), "09:00", "X", "E"));
    TForm1 *w = f.make(true);
    ServicioEscritorio servicio(w->escritorio);
    QString porque;
    QVERIFY2(servicio.registrar(bus.conectar("servidor"), &porque), qPrintable(porque));
    QDBusConnection cliente = bus.conectar("cliente");
    QVERIFY(cliente.isConnected());

    // Introspectable, with the methods and their argument names.
    const QDBusMessage intro = llamarbrunavelo(cliente, "Introspect", {}, "org.freedesktop.DBus.Introspectable");
    QCOMPARE(intro.type(), QDBusMessage::ReplyMessage);
    const QString xml = intro.arguments().value(0).toString();
    for (const char *m : {"<interface name=\"org.brunavelo.Brunavelo\">", "<method name=\"Mostrar\"",
                          "<method name=\"Hablar\">", "<method name=\"NuevaTarea\">",
                          "<method name=\"TareasDelDia\">", "<method name=\"ComprobarCorreo\"",
                          "<arg name=\"fecha\" type=\"s\" direction=\"in\"/>",
                          "<arg name=\"avisar\" type=\"b\" direction=\"in\"/>"})
        QVERIFY2(xml.contains(QLatin1String(m)), m);

    // Add a task, then list its day.
    QVERIFY(pulsar(w, "Button16"));  // "Todas las tareas"
    QTest::qWait(20);
    Escrituras escrituras(f.dataPath("brunavelo.dat"));
    QVERIFY(escrituras.valido());
    const QDBusMessage r = llamarbrunavelo(cliente, "NuevaTarea", {"Recoger a Ana", "24/12/26", "18:30", true, "A"});
    QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(r.arguments().value(0).toString(), QStringLiteral("24/12/26"));
    // Written once, before the answer; nothing is left for a second save.
    QCOMPARE(escrituras.nuevas(), 1);
    QTest::qWait(50);
    QCOMPARE(escrituras.nuevas(), 0);
    const QByteArray guardado = leer(f.dataPath("brunavelo.dat"));
    QVERIFY2(guardado.contains(registro("Recoger a Ana", "24/12/26", "18:30", "X", "A")), guardado.constData());
    QVERIFY(guardado.startsWith(registro("Ya estaba", FormFixture::kHoy.toString("dd/MM/yy"), "09:00", "X", "E")));
    QCOMPARE(w->tareas().size(), 2);
    // The window shows it at once: the current list is drawn again, as "&OK" does.
    bool enrejilla = false;
    for (int i = 0; i < w->controles().Stringgrid2->rowCount(); ++i)
        enrejilla = enrejilla || (w->controles().Stringgrid2->item(i, 1) && w->controles().Stringgrid2->item(i, 1)->text() == "Recoger a Ana");
    QVERIFY(enrejilla);

    QDBusMessage dia = llamarbrunavelo(cliente, "TareasDelDia", {"24/12/26"});
    QCOMPARE(dia.type(), QDBusMessage::ReplyMessage);
    QCOMPARE(dia.arguments().value(0).toStringList(), QStringList{"Recoger a Ana a las 18:30"});
    // A yearly task falls on the same day a year later; today holds the old one.
    dia = llamarbrunavelo(cliente, "TareasDelDia", {"24/12/27"});
    QCOMPARE(dia.arguments().value(0).toStringList(), QStringList{"Recoger a Ana a las 18:30"});
    dia = llamarbrunavelo(cliente, "TareasDelDia", {""});
    QCOMPARE(dia.arguments().value(0).toStringList(), QStringList{"Ya estaba a las 09:00"});
    // The words of the command line's --tareas, read by the same rule.
    for (const char *palabra : {"hoy", " HOY ", "mañana", "pasado mañana", "ayer"}) {
        dia = llamarbrunavelo(cliente, "TareasDelDia", {QString::fromUtf8(palabra)});
        QVERIFY2(dia.type() == QDBusMessage::ReplyMessage, qPrintable(dia.errorMessage()));
        const bool hoy = QString::fromUtf8(palabra).trimmed().compare("hoy", Qt::CaseInsensitive) == 0;
        QCOMPARE(dia.arguments().value(0).toStringList(), hoy ? QStringList{"Ya estaba a las 09:00"} : QStringList());
    }
    dia = llamarbrunavelo(cliente, "TareasDelDia", {"jueves"});
    QCOMPARE(dia.type(), QDBusMessage::ErrorMessage);
    dia = llamarbrunavelo(cliente, "TareasDelDia", {"32/12/26"});
    QCOMPARE(dia.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(dia.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));

    // Speak, show, check the mail.
    f.agent.calls.clear();
    QCOMPARE(llamarbrunavelo(cliente, "Hablar", {"Hola desde un guion"}).type(), QDBusMessage::ReplyMessage);
    QVERIFY2(f.agent.calls.filter("Speak").join('|').contains("Hola desde un guion"), qPrintable(f.agent.calls.join('|')));
    w->oculta();
    QVERIFY(!w->isVisible());
    QCOMPARE(llamarbrunavelo(cliente, "Mostrar").type(), QDBusMessage::ReplyMessage);
    QVERIFY(w->isVisible());
    // With no accounts the check of every account only empties the header list.
    auto *lvHeaders = w->findChild<QTreeWidget *>(QStringLiteral("lvHeaders"));
    new QTreeWidgetItem(lvHeaders, QStringList{"viejo"});
    QCOMPARE(llamarbrunavelo(cliente, "ComprobarCorreo").type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE(lvHeaders->topLevelItemCount(), 0);

    // While the program is leaving it takes nothing more.
    w->estado().salir = true;
    const QDBusMessage tarde = llamarbrunavelo(cliente, "NuevaTarea", {"Tarde", "", "", false, ""});
    QCOMPARE(tarde.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(w->tareas().size(), 2);
    w->estado().salir = false;
}

void TestEscritorio::tareaRechazadaNoEscribe_data()
{
    QTest::addColumn<QVariantList>("args");
    QTest::newRow("fecha mal formada") << QVariantList{"Pan", "2026-12-24", "", false, "E"};
    QTest::newRow("fecha imposible") << QVariantList{"Pan", "30/02/27", "", false, "E"};
    QTest::newRow("hora mal") << QVariantList{"Pan", "24/12/26", "25:00", false, "E"};
    QTest::newRow("periodicidad mal") << QVariantList{"Pan", "24/12/26", "", false, "Z"};
    QTest::newRow("salto de línea") << QVariantList{"Pan\r\nleche", "24/12/26", "", false, "E"};
    // 17 MB over the bus: a task file that big would not be read back.
    QTest::newRow("texto de 17 MB") << QVariantList{QString(17 << 20, QChar(u'a')), "24/12/26", "", false, "E"};
}

void TestEscritorio::tareaRechazadaNoEscribe()
{
    QFETCH(QVariantList, args);
    BusPrivado bus;
    QVERIFY(bus.arrancar());
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"), registro("Ya estaba", "01/12/26", "  :  ", " ", "E"));
    TForm1 *w = f.make(true);
    ServicioEscritorio servicio(w->escritorio);
    QVERIFY(servicio.registrar(bus.conectar("servidor")));
    QDBusConnection cliente = bus.conectar("cliente");
    const QByteArray antes = leer(f.dataPath("brunavelo.dat"));
    const QDateTime cambiado = QFileInfo(f.dataPath("brunavelo.dat")).lastModified();
    QTest::qWait(20);

    const QDBusMessage r = llamarbrunavelo(cliente, "NuevaTarea", args);
    QCOMPARE(r.type(), QDBusMessage::ErrorMessage);
    QCOMPARE(r.errorName(), QStringLiteral("org.freedesktop.DBus.Error.InvalidArgs"));
    QVERIFY(!r.errorMessage().isEmpty());
    QVERIFY(r.errorMessage().size() < 500);  // the reason, not the text back
    QCOMPARE(w->tareas().size(), 1);
    QCOMPARE(leer(f.dataPath("brunavelo.dat")), antes);
    QCOMPARE(QFileInfo(f.dataPath("brunavelo.dat")).lastModified(), cambiado);  // not even rewritten
}

void TestEscritorio::editorSigueComoEstaba()
{
    // The user is typing a new task when a script adds one: both are kept.
    FormFixture f;
    TForm1 *w = f.make(true);
    w->muestra();
    QVERIFY(pulsar(w, "Button11"));  // "&Nueva Tarea"
    w->paginas().recordatorio->Edit4->setText("Lo que escribo");
    QCOMPARE(w->escritorio->tareaexterna(TareaPedida{"Del guion", "20/12/26", "", false, "S"}), QStringLiteral("20/12/26"));
    QVERIFY(!w->paginas().recordatorio->Button13->isHidden());
    QVERIFY(w->paginas().recordatorio->Edit4->isEnabled());
    QCOMPARE(w->paginas().recordatorio->Edit4->text(), QStringLiteral("Lo que escribo"));
    QVERIFY(leer(f.dataPath("brunavelo.dat")).startsWith(registro("Del guion", "20/12/26", "  :  ", " ", "S")));
    QVERIFY(pulsar(w, "Button13"));  // "&OK"
    QCOMPARE(w->tareas().size(), 2);
    QTRY_VERIFY(leer(f.dataPath("brunavelo.dat")).contains("Lo que escribo\r\n"));
    QVERIFY(leer(f.dataPath("brunavelo.dat")).contains("Del guion\r\n"));

    // The same while changing a task: the row being changed is the one "&OK" writes.
    w->paginas().recordatorio->Stringgrid2SelectCell(1, 1);
    const IdTarea id = w->paginas().recordatorio->tareaactual;
    QVERIFY(w->tareas().contiene(id));
    QVERIFY(pulsar(w, "Button12"));  // "&Modificar Tarea"
    w->paginas().recordatorio->Edit4->setText("Cambiada");
    w->paginas().recordatorio->DateTimePicker1->setDate(QDate(2027, 1, 2));
    w->paginas().recordatorio->MaskEdit1->setText("07:45");
    w->paginas().recordatorio->CheckBox1->setChecked(true);
    w->paginas().recordatorio->ComboBox4->setCurrentIndex(3);
    const QString antes = w->tareas().textos(id)->tarea;
    w->escritorio->tareaexterna(TareaPedida{"Otra del guion", "", "", false, ""});
    // The list follows the table once the event loop runs: the script's task
    // is listed then, under the open editor.
    const auto rejilla = [w] {
        QStringList l;
        for (int i = 0; i < w->controles().Stringgrid2->rowCount(); ++i)
            if (w->controles().Stringgrid2->item(i, 1))
                l << w->controles().Stringgrid2->item(i, 1)->text();
        return l;
    };
    QTRY_VERIFY2(rejilla().contains("Otra del guion"), qPrintable(rejilla().join('|')));
    // The editor's input is left alone, and the table untouched by it until "&OK".
    QCOMPARE(w->paginas().recordatorio->tareaactual, id);
    QCOMPARE(w->paginas().recordatorio->Edit4->text(), QStringLiteral("Cambiada"));
    QCOMPARE(w->paginas().recordatorio->DateTimePicker1->date(), QDate(2027, 1, 2));
    QCOMPARE(w->paginas().recordatorio->MaskEdit1->text(), QStringLiteral("07:45"));
    QVERIFY(w->paginas().recordatorio->CheckBox1->isChecked());
    QCOMPARE(w->paginas().recordatorio->ComboBox4->currentIndex(), 3);
    QVERIFY(w->paginas().recordatorio->Edit4->isEnabled() && !w->paginas().recordatorio->Button13->isHidden());
    QCOMPARE(w->tareas().textos(id)->tarea, antes);
    // The script's task is listed and saved at once.
    QStringList enrejilla;
    for (int i = 0; i < w->controles().Stringgrid2->rowCount(); ++i)
        if (w->controles().Stringgrid2->item(i, 1))
            enrejilla << w->controles().Stringgrid2->item(i, 1)->text();
    QVERIFY2(enrejilla.contains("Otra del guion"), qPrintable(enrejilla.join('|')));
    QVERIFY(leer(f.dataPath("brunavelo.dat")).contains("Otra del guion\r\n"));
    QVERIFY(pulsar(w, "Button13"));
    QCOMPARE(w->tareas().size(), 3);
    QCOMPARE(*w->tareas().textos(id), (Taviso{"Cambiada", "02/01/27", "07:45", "X", " ", "M"}));
    QVERIFY(f.errors.isEmpty());
}

void TestEscritorio::guardadoFallido()
{
    FormFixture f;
    TForm1 *w = f.make(true);
    const int antes = w->tareas().size();
    // Where the task file should be there is a folder: the save fails.
    QFile::remove(f.dataPath("brunavelo.dat"));
    QVERIFY(QDir().mkpath(f.dataPath("brunavelo.dat") + "/dentro"));
    QVERIFY_THROWS_EXCEPTION(FileWriteError, w->escritorio->tareaexterna(TareaPedida{"Pan", "", "", false, ""}));
    QCOMPARE(w->tareas().size(), antes);  // not saved, so not kept
}

void TestEscritorio::tablaNoCargada()
{
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"), registro("Mía", "01/12/26", "  :  ", " ", "E"));
    TForm1 *w = f.make(false);  // the task file was never read
    w->estado().fichdatos = f.dataPath("brunavelo.dat");
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, w->escritorio->tareaexterna(TareaPedida{"Pan", "", "", false, ""}));
    QCOMPARE(leer(f.dataPath("brunavelo.dat")), registro("Mía", "01/12/26", "  :  ", " ", "E"));
}

void TestEscritorio::exportarCalendario()
{
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"),
             registro("Cumple", "24/12/80", "  :  ", " ", "A") + registro("Fecha rota", "31/02/26", "  :  ", " ", "E")
                 + registro("Dentista", "16/12/26", "10:15", "X", "E"));
    TForm1 *w = f.make(true);
    w->muestra();
    QVERIFY(w->controles().TabRecordatorio->isAncestorOf(w->paginas().recordatorio->BtnExportar));
    QCOMPARE(w->paginas().recordatorio->BtnExportar->text(), QStringLiteral("Exportar calendario…"));
    // A new task counted by "&Nueva Tarea" and never confirmed is no task.
    QVERIFY(pulsar(w, "Button11"));
    w->paginas().recordatorio->pedirficheroics = [&] { return f.dataPath("agenda"); };
    QVERIFY(pulsar(w, "BtnExportar"));
    const QString ruta = f.dataPath("agenda.ics");  // the suffix is added
    const QByteArray texto = leer(ruta);
    icalcomponent *cal = icalparser_parse_string(texto.constData());
    QVERIFY2(cal, texto.constData());
    QCOMPARE(icalcomponent_count_components(cal, ICAL_VEVENT_COMPONENT), 2);
    icalcomponent_free(cal);
    QVERIFY(texto.contains("DTSTART;VALUE=DATE:19801224"));  // 80 read with the window's clock
    QVERIFY(texto.contains("DTSTART:20261216T101500"));
    auto *msg = w->findChild<QMessageBox *>("MensajeExportar");
    QVERIFY(msg);
    QVERIFY2(msg->text().contains("He exportado 2 tareas a " + ruta), qPrintable(msg->text()));
    // A date that is no date is left out and counted.
    QVERIFY2(msg->text().contains("1 tarea sin fecha no se ha exportado"), qPrintable(msg->text()));
    msg->close();

    // Cancelled: nothing written.
    QFile::remove(ruta);
    w->paginas().recordatorio->pedirficheroics = [] { return QString(); };
    QVERIFY(pulsar(w, "BtnExportar"));
    QVERIFY(!QFile::exists(ruta));
}

// A synced task goes out under its event's UID (the same event when the file
// is imported into that calendar), and a timed one with an end.
void TestEscritorio::exportarConUidDeLaSincronizacion()
{
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"),
             registro("Dentista", "16/12/26", "10:15", "X", "E") + registro("Nueva", "17/12/26", "  :  ", " ", "E"));
    EstadoSync st;
    st.coleccion = QStringLiteral("http://127.0.0.1:1/ana/agenda/");
    EntradaSync e;
    e.href = st.coleccion + QStringLiteral("dentista.ics");
    e.uid = "dentista@telefono";
    e.etag = "\"1\"";
    e.tarea = {QStringLiteral("Dentista"), QStringLiteral("16/12/26"), QStringLiteral("10:15"), QStringLiteral("X"),
               QStringLiteral(" "), QStringLiteral("E")};
    st.entradas << e;
    QString error;
    QVERIFY2(guardarestado(f.dataPath("sincronizacion.json"), st, error), qPrintable(error));
    TForm1 *w = f.make(true);
    w->muestra();
    w->paginas().recordatorio->pedirficheroics = [&] { return f.dataPath("agenda.ics"); };
    QVERIFY(pulsar(w, "BtnExportar"));
    const QByteArray texto = leer(f.dataPath("agenda.ics"));
    QCOMPARE(texto.count("UID:dentista@telefono"), 1);
    QCOMPARE(texto.count("UID:"), 2);
    QVERIFY2(texto.contains("DTEND:20261216T101501"), texto.constData());
    if (auto *msg = w->findChild<QMessageBox *>("MensajeExportar"))
        msg->close();
}

void TestEscritorio::importarCalendario_data()
{
    QTest::addColumn<QString>("fichero");
    QTest::addColumn<QStringList>("nuevas");  // with their details
    QTest::addColumn<QString>("mensaje");
    QTest::newRow("alarmas") << "alarmas.ics"
                             << QStringList{"Cena de Navidad|24/12/26|21:00|X|antelacion=30 duracion=150",
                                            "Cumpleaños de Eva|02/02/27|  :  |X|antelacion=900"}
                             << "He importado 2 tareas de ";
    QTest::newRow("series") << "series.ics"
                            << QStringList{"Clase de inglés|14/12/26|18:00| |hasta=2026-12-18 duracion=60",
                                           "Yoga|05/01/27|  :  | |intervalo=2 veces=10",
                                           "Pastillas|01/01/27|09:00| |excepto=2027-01-03,2027-01-05"}
                            << "He importado 3 tareas de ";
    QTest::newRow("varios días, con lo que no es evento")
        << "varios_dias.ics" << QStringList{"Viaje a Lisboa|26/12/26|  :  | |duracion=4320"}
        << "2 elementos sin fecha o que no son eventos no se han importado";
    QTest::newRow("cortado: nada") << "cortado.ics" << QStringList() << "No he importado nada de ";
    QTest::newRow("binario: nada") << "binario.ics" << QStringList() << "dañado o cortado";
}

// "Importar calendario…": the file's events join the tasks (details and
// all, on disk at once), or none does and the box says why.
void TestEscritorio::importarCalendario()
{
    QFETCH(QString, fichero);
    QFETCH(QStringList, nuevas);
    QFETCH(QString, mensaje);
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"), registro("Ya estaba", "20/12/26", "09:00", "X", "E"));
    TForm1 *w = f.make(true);
    w->muestra();
    QVERIFY(w->controles().TabRecordatorio->isAncestorOf(w->paginas().recordatorio->BtnImportar));
    QCOMPARE(w->paginas().recordatorio->BtnImportar->text(), QStringLiteral("Importar calendario…"));
    const QString ruta = QStringLiteral(BRUNAVELO_IMPORTAR "/") + fichero;
    w->paginas().recordatorio->pedirficheroimportar = [&] { return ruta; };
    QVERIFY(pulsar(w, "BtnImportar"));
    // Read off the window's thread: told when done.
    QTRY_VERIFY(w->findChild<QMessageBox *>("MensajeImportar"));
    auto *msg = w->findChild<QMessageBox *>("MensajeImportar");
    QVERIFY2(msg->text().contains(mensaje), qPrintable(msg->text()));
    msg->close();

    // What the task file (and the file beside it) holds, read afresh.
    TablaTareas leida([] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); });
    leida.cargar(f.dataPath("brunavelo.dat"));
    QStringList hay;
    for (const Taviso &t : leida.filas().mid(1)) {
        // Each keeps the UID and the whole of the event it came from.
        QCOMPARE(t.detalles.uid.isEmpty(), t.tarea == QLatin1String("Ya estaba"));
        QCOMPARE(t.detalles.evento.contains("UID:" + t.detalles.uid), !t.detalles.uid.isEmpty());
        Detalles d = t.detalles;
        d.uid.clear();
        d.evento.clear();
        hay << QStringList{t.tarea, t.fecha, t.hora, t.avisar, textodetalles(d)}.join(QLatin1Char('|'));
    }
    QCOMPARE(hay, QStringList{"Ya estaba|20/12/26|09:00|X|"} + nuevas);
    QCOMPARE(w->tareas().size(), 1 + nuevas.size());

    // The same file again: the same events, nothing new.
    if (!nuevas.isEmpty()) {
        QTRY_VERIFY(!w->findChild<QMessageBox *>("MensajeImportar"));
        QVERIFY(pulsar(w, "BtnImportar"));
        QTRY_VERIFY(w->findChild<QMessageBox *>("MensajeImportar"));
        auto *otra = w->findChild<QMessageBox *>("MensajeImportar");
        QVERIFY2(otra->text().contains(QStringLiteral("ya estaba")), qPrintable(otra->text()));
        otra->close();
        QCOMPARE(w->tareas().size(), 1 + nuevas.size());
    }

    // Cancelled: nothing read.
    w->paginas().recordatorio->pedirficheroimportar = [] { return QString(); };
    QVERIFY(pulsar(w, "BtnImportar"));
    QCOMPARE(w->tareas().size(), 1 + nuevas.size());
}

// The running program and a phone on one calendar: the phone's alarm ahead
// and its series' end arrive as the task's details; an alarm changed here
// goes to the phone's event alone, and a change on each side to other
// fields is one task.
void TestEscritorio::detallesConElTelefono()
{
    RadicaleFixture radicale;
    const QString cal = calendarioana(radicale);
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    const QStringList ordenes[] = {
        {"anadir", cal, "ingles", "Clase de inglés", "2026-12-14T18:00", "FREQ=DAILY;UNTIL=20261218T180000"},
        {"cambiar", cal, "ingles", "alarma", "30"},
        {"cambiar", cal, "ingles", "lugar", "Academia"},
    };
    for (const QStringList &o : ordenes)
        QVERIFY2(!radicale.phone("ana", "clave", o).isNull(), qPrintable(radicale.error()));
    FormFixture f;
    QVERIFY(ajustesana(f, radicale, cal));
    TForm1 *w = f.make(true);
    w->agenda->sincronizar();
    QTRY_VERIFY_WITH_TIMEOUT(!w->agenda->sincronizando(), 30000);
    QCOMPARE(w->tareas().size(), 1);
    const IdTarea id = w->tareas().idde(0);
    Taviso t = *w->tareas().textos(id);
    QCOMPARE(t.avisar, QStringLiteral("X"));
    QCOMPARE(textodetalles(t.detalles), QStringLiteral("antelacion=30 hasta=2026-12-18"));
    QCOMPARE(w->tareas().lista(Lista::Dia, QDate(2026, 12, 19)), QVector<IdTarea>());

    // An earlier alarm here; the text changed on the phone meanwhile.
    t.detalles.antelacion = 60;
    QVERIFY(w->tareas().cambiar(id, t));
    QVERIFY(!radicale.phone("ana", "clave", {"cambiar", cal, "ingles", "texto", "Clase de inglés B2"}).isNull());
    w->agenda->sincronizar();
    QTRY_VERIFY_WITH_TIMEOUT(!w->agenda->sincronizando(), 30000);
    QCOMPARE(w->tareas().size(), 1);
    QCOMPARE(w->tareas().textos(id)->tarea, QStringLiteral("Clase de inglés B2"));
    QCOMPARE(w->tareas().textos(id)->detalles.antelacion, 60);
    const QJsonObject ev = QJsonDocument::fromJson(radicale.phone("ana", "clave", {"listar", cal}).toUtf8())
                               .object()
                               .value("ingles")
                               .toObject();
    QCOMPARE(ev.value("texto").toString(), QStringLiteral("Clase de inglés B2"));
    QCOMPARE(ev.value("disparos").toArray(), QJsonArray{"-PT1H"});
    QCOMPARE(ev.value("lugar").toString(), QStringLiteral("Academia"));
    QCOMPARE(ev.value("regla").toString(), QStringLiteral("FREQ=DAILY;UNTIL=20261218T180000"));
}

// The running program finishes one occurrence of the phone's series: the
// phone's event shows that day done; the phone taking it back undoes it here.
void TestEscritorio::ocurrenciaTerminadaConElTelefono()
{
    RadicaleFixture radicale;
    const QString cal = calendarioana(radicale);
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    QVERIFY(!radicale.phone("ana", "clave", {"anadir", cal, "pastilla", "Pastilla", "2026-12-14T08:00", "FREQ=DAILY"})
                 .isNull());
    QVERIFY(!radicale.phone("ana", "clave", {"cambiar", cal, "pastilla", "alarma", "5"}).isNull());
    FormFixture f;
    QVERIFY(ajustesana(f, radicale, cal));
    TForm1 *w = f.make(true);
    w->agenda->sincronizar();
    QTRY_VERIFY_WITH_TIMEOUT(!w->agenda->sincronizando(), 30000);
    QCOMPARE(w->tareas().size(), 1);
    const IdTarea id = w->tareas().idde(0);

    w->tareas().terminarocurrencia(id, QDate(2026, 12, 15));
    w->agenda->sincronizar();
    QTRY_VERIFY_WITH_TIMEOUT(!w->agenda->sincronizando(), 30000);
    auto evento = [&] {
        return QJsonDocument::fromJson(radicale.phone("ana", "clave", {"listar", cal}).toUtf8())
            .object()
            .value("pastilla")
            .toObject();
    };
    QJsonObject ev = evento();
    QCOMPARE(ev.value("alarmas").toInt(), 1);
    const QJsonArray rep = ev.value("repeticiones").toArray();
    QCOMPARE(rep.size(), 1);
    QCOMPARE(rep.at(0).toObject().value("rid").toString(), QStringLiteral("2026-12-15T08:00:00"));
    QCOMPARE(rep.at(0).toObject().value("texto").toString(), QStringLiteral("✔ Pastilla"));
    QCOMPARE(rep.at(0).toObject().value("alarmas").toInt(), 0);
    QVERIFY(w->tareas().hecha(id, QDate(2026, 12, 15)));
    QVERIFY(w->tareas().textos(id)->detalles.terminadas.isEmpty());  // kept with the alarm's state

    QVERIFY(!radicale.phone("ana", "clave", {"sin-repeticion", cal, "pastilla", "2026-12-15T08:00"}).isNull());
    w->agenda->sincronizar();
    QTRY_VERIFY_WITH_TIMEOUT(!w->agenda->sincronizando(), 30000);
    QCOMPARE(w->tareas().size(), 1);
    QVERIFY(!w->tareas().hecha(id, QDate(2026, 12, 15)));
    QCOMPARE(evento().value("repeticiones").toArray().size(), 0);
}

// A task told in one sentence goes to the calendar as any other: its start,
// its series and end, its alarm ahead.
void TestEscritorio::fraseSeSincroniza()
{
    RadicaleFixture radicale;
    const QString cal = calendarioana(radicale);
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    FormFixture f;
    QVERIFY(ajustesana(f, radicale, cal));
    TForm1 *w = f.make(true);
    QCOMPARE(w->escritorio->tareadicha(QStringLiteral(
                 "todos los días a las 8 durante 5 días tomar la pastilla, avísame 10 minutos antes")),
             QStringLiteral("Vale: mañana a las 8:00, tomar la pastilla; cada día hasta el 20/12/26; te aviso 10 "
                            "minutos antes"));
    w->agenda->sincronizar();
    QTRY_VERIFY_WITH_TIMEOUT(!w->agenda->sincronizando(), 30000);
    const QJsonObject eventos = QJsonDocument::fromJson(radicale.phone("ana", "clave", {"listar", cal}).toUtf8()).object();
    QCOMPARE(eventos.size(), 1);
    const QJsonObject ev = eventos.begin().value().toObject();
    QCOMPARE(ev.value("texto").toString(), QStringLiteral("Tomar la pastilla"));
    QCOMPARE(ev.value("inicio").toString(), QStringLiteral("2026-12-16T08:00:00"));
    QCOMPARE(ev.value("regla").toString(), QStringLiteral("FREQ=DAILY;UNTIL=20261220T235959"));
    QCOMPARE(ev.value("disparos").toArray(), QJsonArray{"-PT10M"});
}

void TestEscritorio::sincronizarPorDBus()
{
    RadicaleFixture radicale;
    QVERIFY2(radicale.start(), qPrintable(radicale.error()));
    QVERIFY(radicale.addUser("ana", "clave"));
    const QString cal = radicale.phone("ana", "clave", {"crear", "agenda"});
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    // The program reaches the server through a go-between that can make it slow.
    Intermediario lento(radicale.port());
    std::atomic<int> espera{0};
    lento.peticion = [&](const Intermediario::Peticion &) -> std::optional<Intermediario::Respuesta> {
        QThread::msleep(espera);
        return std::nullopt;
    };
    const QString servidor = QStringLiteral("http://127.0.0.1:%1/").arg(lento.port());

    BusPrivado bus;
    QVERIFY(bus.arrancar());
    FormFixture f;
    escribir(f.dataPath("brunavelo.dat"), registro("Ya estaba", "20/12/26", "09:00", "X", "E"));
    TForm1 *w = f.make(true);
    ServicioEscritorio servicio(w->escritorio);
    QString porque;
    QVERIFY2(servicio.registrar(bus.conectar("servidor"), &porque), qPrintable(porque));
    QDBusConnection cliente = bus.conectar("cliente");
    QStringList oidos;
    Oyente oyente([&](const QString &s) { oidos << s; });
    QVERIFY(cliente.connect("org.brunavelo.Brunavelo", "/org/brunavelo/Brunavelo", "org.brunavelo.Brunavelo",
                            "Sincronizado", &oyente, SLOT(oir(QString))));

    // Nothing configured: said at once, nothing touched.
    QDBusMessage r = llamarbrunavelo(cliente, "Sincronizar");
    QCOMPARE(r.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(r.errorMessage().contains("No hay servidor"), qPrintable(r.errorMessage()));

    // The server's address only: its calendar is found and remembered.
    QString error;
    QVERIFY(guardarajustessync(f.dataPath("sincronizar.cfg"), {servidor, "ana", "clave", {}, 0}, error));
    QCOMPARE(QFile::permissions(f.dataPath("sincronizar.cfg")), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                                    | QFileDevice::ReadUser | QFileDevice::WriteUser);
    // Sincronizar answers at once; Sincronizado tells the end.
    r = llamarbrunavelo(cliente, "Sincronizar");
    QCOMPARE(r.arguments().value(0).toString(), QStringLiteral("Sincronizando…"));
    QTRY_COMPARE_WITH_TIMEOUT(oidos.size(), 1, 30000);
    QCOMPARE(oidos.value(0), QStringLiteral("Sincronizado: 1 enviadas."));
    AjustesSync a;
    QVERIFY(leerajustessync(f.dataPath("sincronizar.cfg"), a, error));
    QCOMPARE(QUrl(a.calendario).path(), QUrl(cal).path());
    QVERIFY(radicale.phone("ana", "clave", {"listar", cal}).contains("\"Ya estaba\""));

    // Written on the phone while, here, a task comes over D-Bus and another
    // is edited during a slow sync: all of it is kept, and the window
    // answered all along.
    QVERIFY(!radicale.phone("ana", "clave", {"anadir", cal, "t1", "Del teléfono", "2026-12-21T18:00"}).isNull());
    espera = 400;
    r = llamarbrunavelo(cliente, "Sincronizar");
    QCOMPARE(r.arguments().value(0).toString(), QStringLiteral("Sincronizando…"));
    QVERIFY(w->agenda->sincronizando());
    r = llamarbrunavelo(cliente, "Sincronizar");
    QCOMPARE(r.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(r.errorMessage().contains("Ya se está sincronizando"), qPrintable(r.errorMessage()));
    r = llamarbrunavelo(cliente, "NuevaTarea", {"Por D-Bus", "22/12/26", "10:00", false, "E"});
    QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
    QVERIFY(w->agenda->sincronizando());
    const IdTarea ya = w->tareas().idde(0);
    Taviso editada = *w->tareas().textos(ya);
    editada.hora = "09:30";
    QVERIFY(w->tareas().cambiar(ya, editada));
    // The user starts typing a task meanwhile: the sync's end draws the list
    // under the editor and leaves what is typed.
    w->muestra();
    QVERIFY(pulsar(w, "Button16"));  // every task listed
    QVERIFY(pulsar(w, "Button11"));  // "&Nueva Tarea"
    w->paginas().recordatorio->Edit4->setText("A medio escribir");
    QVERIFY(w->agenda->sincronizando());
    QTRY_COMPARE_WITH_TIMEOUT(oidos.size(), 2, 30000);
    espera = 0;
    QVERIFY(w->paginas().recordatorio->editando());
    QCOMPARE(w->paginas().recordatorio->Edit4->text(), QStringLiteral("A medio escribir"));
    IdTarea deltelefono = 0;
    for (IdTarea id : w->tareas().ids())
        if (w->tareas().textos(id)->tarea == QStringLiteral("Del teléfono"))
            deltelefono = id;
    QVERIFY(deltelefono);
    QTRY_VERIFY(w->paginas().recordatorio->listadas().contains(deltelefono));
    QVERIFY(pulsar(w, "Button25"));  // "&Cancel"
    QCOMPARE(oidos.value(1), QStringLiteral("Sincronizado: 1 recibidas."));
    QCOMPARE(w->tareas().size(), 3);
    QStringList textos;
    for (IdTarea id : w->tareas().ids())
        textos << w->tareas().textos(id)->tarea + " " + w->tareas().textos(id)->hora;
    textos.sort();
    QCOMPARE(textos, (QStringList{"Del teléfono 18:00", "Por D-Bus 10:00", "Ya estaba 09:30"}));
    QVERIFY(leer(f.dataPath("brunavelo.dat")).contains(registro("Del teléfono", "21/12/26", "18:00", " ", "E")));
    QVERIFY(leer(f.dataPath("brunavelo.dat")).contains(registro("Por D-Bus", "22/12/26", "10:00", " ", "E")));
    // What changed here meanwhile goes at the next sync, to the same event.
    r = llamarbrunavelo(cliente, "Sincronizar");
    QTRY_COMPARE_WITH_TIMEOUT(oidos.size(), 3, 30000);
    QCOMPARE(oidos.value(2), QStringLiteral("Sincronizado: 2 enviadas."));
    const QString tel = radicale.phone("ana", "clave", {"listar", cal});
    QVERIFY2(tel.contains("\"2026-12-20T09:30:00\"") && tel.count("Ya estaba") == 1, qPrintable(tel));

    // A server that is gone: said at the end, the table as it was.
    radicale.stop();
    r = llamarbrunavelo(cliente, "Sincronizar");
    QCOMPARE(r.type(), QDBusMessage::ReplyMessage);
    QTRY_COMPARE_WITH_TIMEOUT(oidos.size(), 4, 30000);
    QVERIFY2(oidos.value(3).contains("No se puede conectar") || oidos.value(3).contains("cortó"), qPrintable(oidos.value(3)));
    QCOMPARE(w->tareas().size(), 3);
}

void TestEscritorio::sincronizarPreguntaAntesDeBorrar()
{
    // A server whose listing suddenly holds nothing (its token refused, then
    // an empty calendar): every task would go. The window asks first, D-Bus
    // callers are refused meanwhile, and a yes deletes them.
    RadicaleFixture radicale;
    QVERIFY2(radicale.start(), qPrintable(radicale.error()));
    QVERIFY(radicale.addUser("ana", "clave"));
    const QString cal = radicale.phone("ana", "clave", {"crear", "agenda"});
    QVERIFY2(!cal.isEmpty(), qPrintable(radicale.error()));
    Intermediario m(radicale.port());
    std::atomic<bool> vacio{false};
    listadovacio(m, vacio);
    QUrl via(cal);
    via.setPort(m.port());

    BusPrivado bus;
    QVERIFY(bus.arrancar());
    FormFixture f;
    QByteArray cuatro;
    for (const char *t : {"Uno", "Dos", "Tres", "Cuatro"})
        cuatro += registro(t, "20/12/26", "09:00", " ", "E");
    escribir(f.dataPath("brunavelo.dat"), cuatro);
    QString error;
    QVERIFY(guardarajustessync(f.dataPath("sincronizar.cfg"), {via.toString(), "ana", "clave", via.toString(), 0}, error));
    TForm1 *w = f.make(true);
    ServicioEscritorio servicio(w->escritorio);
    QString porque;
    QVERIFY2(servicio.registrar(bus.conectar("servidor"), &porque), qPrintable(porque));
    QDBusConnection cliente = bus.conectar("cliente");
    QSignalSpy fin(w->agenda, &Agenda::sincronizado);
    w->muestra();
    w->controles().PageControl1->setCurrentWidget(w->controles().TabPersonalizar);
    QVERIFY(pulsar(w, "BtnSincronizar"));
    QTRY_COMPARE_WITH_TIMEOUT(fin.size(), 1, 30000);
    QCOMPARE(fin.last().first().toString(), QStringLiteral("Sincronizado: 4 enviadas."));

    vacio = true;
    QVERIFY(pulsar(w, "BtnSincronizar"));
    QTRY_COMPARE_WITH_TIMEOUT(fin.size(), 2, 30000);
    QVERIFY2(fin.last().first().toString().contains("borraría aquí 4 de tus 4 tareas"), qPrintable(fin.last().first().toString()));
    QCOMPARE(w->tareas().size(), 4);
    QMessageBox *pregunta = w->findChild<QMessageBox *>("PreguntaBorrarSync");
    QVERIFY(pregunta);
    QTRY_VERIFY(pregunta->isVisible());
    const QDBusMessage r = llamarbrunavelo(cliente, "Sincronizar");
    QCOMPARE(r.type(), QDBusMessage::ErrorMessage);
    QVERIFY2(r.errorMessage().contains("borraría"), qPrintable(r.errorMessage()));

    QTest::mouseClick(pregunta->button(QMessageBox::Yes), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(fin.size(), 3, 30000);
    QCOMPARE(fin.last().first().toString(), QStringLiteral("Sincronizado: 4 borradas aquí."));
    QCOMPARE(w->tareas().size(), 0);
}

int main(int argc, char **argv)
{
    TApplication app(argc, argv);
    app.reportar = &TForm1::reportarerror;  // as the program sets it
    TestEscritorio t;
    return QTest::qExec(&t, argc, argv);
}
#include "tst_escritorio.moc"
