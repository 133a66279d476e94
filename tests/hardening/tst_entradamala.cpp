// Damaged files of every kind in the place of each file the program reads:
// the task file, the settings, the mail accounts and the character. The
// program always starts (with the real character service); what it can read
// it reads, what it cannot it names in a message, and a file it could not
// read is never written over: not by saving the settings, not by drawing a
// task list, not on leaving.
#include "mail/core/cartero.h"
#include "app/ubrunavelo18.h"
#include "character/voz.h"
#include "desktop/escritorio.h"
#include "phrases/palabras.h"
#include "scheduler/alarmas.h"
#include "app/paginapersonalizar.h"
#include "mail/paginacorreo.h"
#include "character/service/service.h"
#include "tests/hardening/sinpermisos.h"
#include "tests/support/pulsar.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QStringEncoder>
#include "mail/core/cuentas.h"

#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

namespace {

enum Dano { Basura, Cortado, Enorme, Windows1252, Utf16, SoloCR, Vacio, Carpeta, SinPermiso, Tuberia };

const QDateTime kAhora(QDate(2026, 12, 15), QTime(10, 0));

// Each file as the program would find it in good order: lines end in CR LF,
// with accented letters to show the encoding is read right.
QString bueno(const QString &fichero)
{
    if (fichero == QLatin1String("brunavelo.dat"))
        return QStringLiteral("Cumpleaños de Íñigo\r\n24/06/90\r\n  :  \r\n \r\n \r\nA\r\n------------------------\r\n"
                              "Llamar al fontanero\r\n20/12/26\r\n08:30\r\nX\r\n \r\nE\r\n------------------------\r\n");
    if (fichero == QLatin1String("brunavelo.ini"))
        return QStringLiteral("[Personal]\r\nSaludo=¡Hola, Íñigo!\r\nBuenosdias=No\r\nDespedida=Hasta mañana\r\n"
                              "[Voz]\r\nModo=2\r\n");
    return QStringLiteral("Casa de Íñigo\r\npop.example.org\r\ninigo\r\nsecreto\r\n"
                          "Trabajo\r\npop3s://mail.example.com\r\ninigo.p\r\nclave\r\n");
}

// Bytes that are no text at all, the same every run.
QByteArray basura()
{
    QByteArray b(4096, '\0');
    quint32 x = 2463534242u;
    for (char &c : b) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = char(x >> 24);
    }
    b[100] = '\0';
    return b;
}

struct Programa {
    QTemporaryDir datos, personajes, sonido;
    QStringList avisos;
    std::unique_ptr<CharacterService> servicio;
    std::unique_ptr<TForm1> w;

    Programa()
    {
        const QString merlin = QCoreApplication::applicationDirPath() + QStringLiteral("/characters/Merlin.acs");
        if (!QFile::copy(merlin, ruta(QStringLiteral("Merlin.acs"))))
            qFatal("no shipped character at %s", qPrintable(merlin));
        TForm1::errorReporter = [this](const QString &m) { avisos.append(m); };
    }
    ~Programa()
    {
        w.reset();
        servicio.reset();
        TForm1::errorReporter = nullptr;
    }
    QString ruta(const QString &fichero) const
    {
        return fichero.endsWith(QLatin1String(".acs")) ? personajes.filePath(fichero) : datos.filePath(fichero);
    }
    TForm1 *arrancar()
    {
        servicio = std::make_unique<CharacterService>();
        servicio->setAudioOutputFile(sonido.filePath(QStringLiteral("voz.wav")));
        Form1Options o;
        o.dirprograma = datos.path();
        o.dirpersonajes = personajes.path() + QLatin1Char('/');
        o.agent = servicio.get();
        o.reloj = [] { return kAhora; };
        w = std::make_unique<TForm1>(o);
        // Start-up's messages come once the event loop runs.
        QTest::qWait(20);
        return w.get();
    }
    // What a user does that writes files: save the settings, draw a list, leave.
    void guardarysalir()
    {
        QVERIFY(pulsar(w.get(), "Button44"));
        QVERIFY(pulsar(w.get(), "Button16"));
        QVERIFY(pulsar(w.get(), "Button15"));
        QVERIFY(w->estado().salir);
    }
};

// What lies at a path: kind, rights and bytes, to see that nothing changed.
QByteArray estado(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return "missing";
    // A file saved anew is a new file: another inode.
    QByteArray e = QByteArray::number(st.st_mode, 8) + ' ' + QByteArray::number(qulonglong(st.st_ino)) + ' '
                   + QByteArray::number(qlonglong(st.st_size)) + ' '
                   + QByteArray::number(qlonglong(st.st_mtim.tv_sec)) + '.'
                   + QByteArray::number(qlonglong(st.st_mtim.tv_nsec));
    if (S_ISREG(st.st_mode) && (st.st_mode & 0444) && st.st_size < (1 << 20)) {
        QFile f(path);
        if (f.open(QIODevice::ReadOnly))
            e += ' ' + f.readAll().toHex();
    }
    return e;
}

} // namespace

class TstEntradaMala : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void dano_data();
    void dano();
    void unaLineaEnWindows1252_data();
    void unaLineaEnWindows1252();
    void personajeQueNoCabe();
};

void TstEntradaMala::initTestCase()
{
    // The voice is rendered to a file; no message box ever waits for a click.
    qputenv("QT_LOGGING_RULES", "qt.svg*=false");
}

void TstEntradaMala::dano_data()
{
    QTest::addColumn<QString>("fichero");
    QTest::addColumn<int>("dano");
    QTest::addColumn<bool>("legible");
    const struct { Dano dano; const char *nombre; bool nuestro, personaje; } danos[] = {
        {Basura, "binary garbage", false, false},
        {Cortado, "cut short", true, false},
        {Enorme, "huge", false, false},
        {Windows1252, "Windows-1252", true, false},
        {Utf16, "UTF-16 with its mark", true, false},
        {SoloCR, "CR line ends only", true, true},
        {Vacio, "empty", true, false},
        {Carpeta, "a folder in its place", false, false},
        {SinPermiso, "no read permission", false, false},
        {Tuberia, "a pipe in its place", false, false},
    };
    for (const char *f : {"brunavelo.dat", "brunavelo.ini", "cuentas.cfg", "Merlin.acs"}) {
        const bool esacs = QByteArray(f).endsWith(".acs");
        for (const auto &d : danos) {
            if (esacs && d.dano == Windows1252)
                continue;  // the shipped character is plain ASCII
            QTest::addRow("%s, %s", f, d.nombre) << QString::fromLatin1(f) << int(d.dano)
                                                 << (esacs ? d.personaje : d.nuestro);
        }
    }
}

void TstEntradaMala::dano()
{
    QFETCH(QString, fichero);
    QFETCH(int, dano);
    QFETCH(bool, legible);
    Programa p;
    const QString path = p.ruta(fichero);
    const bool esacs = fichero.endsWith(QLatin1String(".acs"));
    const QByteArray original = esacs ? [&] {
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }() : bueno(fichero).toUtf8();
    const QString texto = QString::fromUtf8(original);

    // The other files in good order.
    for (const QString &otro : {QStringLiteral("brunavelo.dat"), QStringLiteral("brunavelo.ini"),
                                QStringLiteral("cuentas.cfg")}) {
        QFile f(p.ruta(otro));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bueno(otro).toUtf8());
    }
    QFile::remove(path);
    auto escribir = [&](const QByteArray &b) {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(b), b.size());
    };
    switch (Dano(dano)) {
    case Basura: escribir(basura()); break;
    case Cortado: escribir(original.left(original.size() * 3 / 4)); break;
    case Enorme: {
        // Text at its start, then a hole: nothing is written to the disk.
        escribir(original);
        QFile f(path);
        QVERIFY(f.resize(qint64(100) << 20));
        break;
    }
    case Windows1252: escribir(QStringEncoder("windows-1252").encode(texto)); break;
    case Utf16: escribir(QStringEncoder(QStringEncoder::Utf16LE, QStringEncoder::Flag::WriteBom).encode(texto)); break;
    case SoloCR: escribir(QString(texto).replace(QLatin1String("\r\n"), QLatin1String("\r")).toUtf8()); break;
    case Vacio: escribir({}); break;
    case Carpeta: QVERIFY(QDir().mkpath(path)); break;
    case SinPermiso:
        escribir(original);
        QVERIFY(QFile::setPermissions(path, QFileDevice::Permissions()));
        break;
    case Tuberia: QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); break;
    }
    const QByteArray antes = estado(path);

    // Root reads files whatever their rights: the program runs here without
    // that power, as an ordinary user does.
    SinPermisos comousuario;
    TForm1 *w = p.arrancar();
    QVERIFY(w->controles().Timer1->isActive());  // up and running: the clock ticks
    const QString todos = p.avisos.join(QLatin1Char('\n'));

    if (!legible) {
        QVERIFY2(todos.contains(path), qPrintable(QStringLiteral("no message names %1; messages: %2").arg(path, todos)));
        p.guardarysalir();
        QCOMPARE(estado(path), antes);
        // The files it could read are kept saved as ever.
        if (fichero != QLatin1String("brunavelo.ini"))
            QVERIFY(QFile(p.ruta(QStringLiteral("brunavelo.ini"))).size() > bueno(QStringLiteral("brunavelo.ini")).size());
        if (fichero != QLatin1String("brunavelo.dat"))
            QCOMPARE(w->tareas().size(), 2);
        return;
    }

    // Read: what the file holds is there, and no message speaks of it.
    QVERIFY2(!todos.contains(path), qPrintable(todos));
    const bool vacio = dano == Vacio, cortado = dano == Cortado;
    if (fichero == QLatin1String("brunavelo.dat")) {
        QCOMPARE(w->tareas().size(), vacio ? 0 : 2);
        if (!vacio) {
            QStringList textos;
            for (int r = 1; r <= w->tareas().size(); ++r)
                textos << w->tareas().filas()[r].tarea;
            QVERIFY2(textos.contains(QStringLiteral("Cumpleaños de Íñigo")), qPrintable(textos.join('|')));
            if (!cortado)
                QVERIFY(textos.contains(QStringLiteral("Llamar al fontanero")));
        }
    } else if (fichero == QLatin1String("brunavelo.ini")) {
        QCOMPARE(w->paginas().personalizar->Edit9->text(), vacio ? QStringLiteral("Hola Quilmo") : QStringLiteral("¡Hola, Íñigo!"));
    } else if (fichero == QLatin1String("cuentas.cfg")) {
        QCOMPARE(w->cartero->cuenta(1).descripcion, vacio ? QString() : QStringLiteral("Casa de Íñigo"));
    } else {
        QVERIFY(w->voz->personajecargado());
        QVERIFY(w->estado().arranquecompleto);
    }
    p.guardarysalir();
    if (!esacs && !vacio && !cortado) {
        // Written back in the program's own form: UTF-8, CR LF.
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QString ahora = QString::fromUtf8(f.readAll());
        for (const QString &linea : texto.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts))
            QVERIFY2(ahora.contains(linea + QStringLiteral("\r\n")), qPrintable(linea));
    }
}

void TstEntradaMala::unaLineaEnWindows1252_data()
{
    QTest::addColumn<QString>("fichero");
    QTest::addColumn<QByteArray>("bytes");  // UTF-8 but for one byte
    QTest::addColumn<QStringList>("leido");  // what the program shows of it
    // The stray byte in the second task: the other two are UTF-8.
    const QByteArray tareas = "Cumpleaños de Íñigo\r\n24/06/90\r\n  :  \r\n \r\n \r\nA\r\n------------------------\r\n"
                              "Reuni\xF3n con Bego\r\n18/12/26\r\n09:00\r\nX\r\n \r\nE\r\n------------------------\r\n"
                              "Llamar al fontanero, ¿mañana?\r\n20/12/26\r\n08:30\r\nX\r\n \r\nE\r\n------------------------\r\n";
    QTest::newRow("tareas") << "brunavelo.dat" << tareas
                            << QStringList{"Cumpleaños de Íñigo", "Reuni\u00f3n con Bego", "Llamar al fontanero, ¿mañana?"};
    QTest::newRow("configuración")
        << "brunavelo.ini" << QByteArray("[Personal]\r\nSaludo=¡Hola, Íñigo!\r\nDespedida=Hasta ma\xF1" "ana\r\n")
        << QStringList{"¡Hola, Íñigo!", "Hasta mañana"};
    QTest::newRow("cuentas") << "cuentas.cfg"
                             << QByteArray("Casa de Íñigo\r\npop.example.org\r\ninigo\r\ncontrase\xF1" "a\r\n")
                             << QStringList{"Casa de Íñigo", "contraseña"};
}

// A file of ours with one line that is not UTF-8 (typed in another editor):
// that line is read as Windows-1252, every other line as the UTF-8 it is.
// Read whole as Windows-1252, each accent of the file became two letters,
// and the next save wrote them so for good.
void TstEntradaMala::unaLineaEnWindows1252()
{
    QFETCH(QString, fichero);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, leido);
    Programa p;
    {
        QFile f(p.ruta(fichero));
        QVERIFY(f.open(QIODevice::WriteOnly));
        QCOMPARE(f.write(bytes), bytes.size());
    }
    TForm1 *w = p.arrancar();
    QVERIFY2(p.avisos.isEmpty(), qPrintable(p.avisos.join('\n')));
    QStringList visto;
    if (fichero == QLatin1String("brunavelo.dat")) {
        for (int r = 1; r <= w->tareas().size(); ++r)
            visto << w->tareas().filas()[r].tarea;
    } else if (fichero == QLatin1String("brunavelo.ini")) {
        visto << w->paginas().personalizar->Edit9->text() << w->paginas().personalizar->despedida();
    } else {
        visto << w->cartero->cuenta(1).descripcion << w->cartero->cuenta(1).password;
    }
    QCOMPARE(visto, leido);

    p.guardarysalir();
    QFile f(p.ruta(fichero));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray ahora = f.readAll();
    // Every value in UTF-8 now, the one that was not as well.
    for (const QString &v : leido)
        QVERIFY2(ahora.contains(v.toUtf8() + "\r\n"), qPrintable(v));
    if (fichero == QLatin1String("brunavelo.dat")) {
        // The tasks nobody touched, byte for byte; the other one only in
        // the line that was not UTF-8.
        QByteArray esperado = bytes;
        esperado.replace("Reuni\xF3n", "Reunión");
        QCOMPARE(ahora, esperado);
    }
}

// The chosen character's file holds more than a character may (here 9,000
// key frames): it is refused at once with the usual message naming it, and
// the usual character greets instead; start-up goes on to its end.
void TstEntradaMala::personajeQueNoCabe()
{
    Programa p;
    QFile merlin(p.ruta(QStringLiteral("Merlin.acs")));
    QVERIFY(merlin.open(QIODevice::ReadOnly));
    QJsonObject o = QJsonDocument::fromJson(merlin.readAll()).object();
    QJsonArray pasos;
    for (int i = 0; i < 9000; ++i)
        pasos.append(QJsonObject{{"ms", 1}, {"pose", QJsonObject{{"body", QJsonObject{{"rot", i % 7}}}}}});
    QJsonArray animaciones = o.value("animations").toArray();
    animaciones.append(QJsonObject{{"name", "Largo"}, {"frames", pasos}});
    o.insert("animations", animaciones);
    const QString hostil = p.ruta(QStringLiteral("Hostil.acs"));
    QFile f(hostil);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(o).toJson(QJsonDocument::Compact));
    f.close();
    QFile ini(p.ruta(QStringLiteral("brunavelo.ini")));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\r\nPersonaje=Hostil\r\n");
    ini.close();

    TForm1 *w = p.arrancar();
    const QString todos = p.avisos.join(QLatin1Char('\n'));
    QVERIFY2(todos.contains(hostil) && todos.contains(QStringLiteral("fotogramas")), qPrintable(todos));
    QVERIFY2(todos.contains(QStringLiteral("Merlin")), qPrintable(todos));
    QVERIFY(w->voz->personajecargado());
    QCOMPARE(w->voz->nombrepersonaje(), QStringLiteral("Merlin"));
    QVERIFY(w->estado().arranquecompleto);
}

QTEST_MAIN(TstEntradaMala)
#include "tst_entradamala.moc"
