// "Importar calendario…" given what is no calendar file, or one built to
// hurt: the window goes on (the file is read off its thread), nothing waits
// for a pipe, nothing is added, and the box says why.
#include "tests/support/formfixture.h"
#include "tests/support/pulsar.h"

#include <QMessageBox>
#include <QPushButton>
#include <QtTest>

#include <atomic>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

enum Clase { Tuberia, Carpeta, Dispositivo, Anidado, NoExiste };

// Opens the pipe for writing as soon as someone reads it, and closes it: an
// import that waited for a writer then goes on (instead of waiting forever).
class Escritor {
public:
    explicit Escritor(const QByteArray &ruta)
        : hilo_([this, ruta] {
              for (int i = 0; i < 300 && !fin_; ++i) {
                  const int fd = ::open(ruta.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                  if (fd >= 0) {
                      ::close(fd);
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(100));
              }
          })
    {
    }
    ~Escritor()
    {
        fin_ = true;
        hilo_.join();
    }

private:
    std::atomic_bool fin_{false};
    std::thread hilo_;
};

} // namespace

class TstImportarHostil : public QObject {
    Q_OBJECT
private slots:
    void noEsUnCalendario_data();
    void noEsUnCalendario();
    void leidoFueraDeLaVentana();
    void noCabe_data();
    void noCabe();
};

void TstImportarHostil::noEsUnCalendario_data()
{
    QTest::addColumn<int>("clase");
    QTest::addColumn<QString>("motivo");
    QTest::newRow("una tubería con nombre .ics") << int(Tuberia) << "no es un fichero normal";
    QTest::newRow("una carpeta con nombre .ics") << int(Carpeta) << "es una carpeta";
    QTest::newRow("un dispositivo sin fin tras un enlace .ics") << int(Dispositivo) << "no es un fichero normal";
    QTest::newRow("componentes a un millón de niveles") << int(Anidado) << "niveles";
    QTest::newRow("un fichero que no existe") << int(NoExiste) << "No he importado nada";
}

void TstImportarHostil::noEsUnCalendario()
{
    QFETCH(int, clase);
    QFETCH(QString, motivo);
    FormFixture f;
    TForm1 *w = f.make(true);
    const int antes = w->tareas().size();
    const QString ruta = f.dataPath(QStringLiteral("calendario.ics"));
    std::unique_ptr<Escritor> escritor;
    switch (Clase(clase)) {
    case Tuberia:
        QCOMPARE(::mkfifo(QFile::encodeName(ruta).constData(), 0600), 0);
        escritor = std::make_unique<Escritor>(QFile::encodeName(ruta));
        break;
    case Carpeta: QVERIFY(QDir().mkdir(ruta)); break;
    case Dispositivo: QVERIFY(QFile::link(QStringLiteral("/dev/zero"), ruta)); break;
    case Anidado: {
        // 1,000,000 components, each inside the one before: 20 MB.
        QByteArray b;
        b.reserve(21 << 20);
        b += "BEGIN:VCALENDAR\r\n";
        for (int i = 0; i < 1000000; ++i)
            b += "BEGIN:X-A\r\n";
        for (int i = 0; i < 1000000; ++i)
            b += "END:X-A\r\n";
        b += "END:VCALENDAR\r\n";
        QFile fichero(ruta);
        QVERIFY(fichero.open(QIODevice::WriteOnly));
        QCOMPARE(fichero.write(b), b.size());
        break;
    }
    case NoExiste: break;
    }
    w->paginas().recordatorio->pedirficheroimportar = [&] { return ruta; };
    QVERIFY(pulsar(w, "BtnImportar"));
    QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QMessageBox *>("MensajeImportar"), 20000);
    const QString texto = w->findChild<QMessageBox *>("MensajeImportar")->text();
    QVERIFY2(texto.startsWith(QStringLiteral("No he importado nada")), qPrintable(texto));
    QVERIFY2(texto.contains(motivo), qPrintable(texto));
    QCOMPARE(w->tareas().size(), antes);
    QVERIFY(w->paginas().recordatorio->BtnImportar->isEnabled());
}

// The click only starts the reading: the window's thread is free until it
// ends (the button waits meanwhile, so a second click starts nothing), and
// the page can go while a file is being read.
void TstImportarHostil::leidoFueraDeLaVentana()
{
    QByteArray b = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    for (int i = 0; i < 3000; ++i)
        b += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "\r\nSUMMARY:Evento " + QByteArray::number(i)
             + "\r\nDTSTART:20270101T090000\r\nEND:VEVENT\r\n";
    b += "END:VCALENDAR\r\n";
    for (const bool cerrar : {false, true}) {
        FormFixture f;
        TForm1 *w = f.make(true);
        const int antes = w->tareas().size();
        const QString ruta = f.dataPath(QStringLiteral("calendario.ics"));
        QFile fichero(ruta);
        QVERIFY(fichero.open(QIODevice::WriteOnly));
        QCOMPARE(fichero.write(b), b.size());
        fichero.close();
        PaginaRecordatorio *pagina = w->paginas().recordatorio;
        pagina->pedirficheroimportar = [&] { return ruta; };
        QVERIFY(pulsar(w, "BtnImportar"));
        QVERIFY(!w->findChild<QMessageBox *>("MensajeImportar"));
        QVERIFY(pagina->importando());
        QVERIFY(!pagina->BtnImportar->isEnabled());
        if (cerrar) {
            f.form.reset();  // the window goes while the file is being read
            continue;
        }
        QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QMessageBox *>("MensajeImportar"), 30000);
        const QString texto = w->findChild<QMessageBox *>("MensajeImportar")->text();
        QVERIFY2(texto.contains(QStringLiteral("He importado 3000 tareas")), qPrintable(texto));
        QCOMPARE(w->tareas().size(), antes + 3000);
        QVERIFY(!pagina->importando());
        QVERIFY(pagina->BtnImportar->isEnabled());
    }
}

void TstImportarHostil::noCabe_data()
{
    // Each event's description is its notes and part of the event kept
    // whole: about 35 KB of the details file, which takes 16 MB.
    QTest::addColumn<int>("eventos");
    QTest::addColumn<QString>("mensaje");
    QTest::newRow("sus detalles pasarían de 16 MB: nada") << 480 << "ocuparía unos 17 MB, y no puede pasar de 16 MB";
    QTest::newRow("justo por debajo: todo") << 440 << "He importado 440 tareas";
}

// A calendar whose tasks the details file could not take is refused while
// it is read, and says how much it would take: nothing added, the task file
// and its details file as they were, byte for byte. One just under is
// taken whole.
void TstImportarHostil::noCabe()
{
    QFETCH(int, eventos);
    QFETCH(QString, mensaje);
    FormFixture f;
    TForm1 *w = f.make(true);
    Tarea ya;
    ya.texto = QStringLiteral("Ya estaba");
    ya.fecha = QDate(2026, 12, 20);
    w->tareas().anadirconfichero(ya);
    const QString tareas = f.dataPath(QStringLiteral("brunavelo.dat"));
    const QString detalles = ficherodetalles(tareas);
    auto leer = [](const QString &ruta) {
        QFile g(ruta);
        return g.open(QIODevice::ReadOnly) ? g.readAll() : QByteArray();
    };
    const QByteArray tareasantes = leer(tareas), detallesantes = leer(detalles);
    QVERIFY(!tareasantes.isEmpty() && !detallesantes.isEmpty());

    QByteArray b = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\n";
    const QByteArray descripcion = "DESCRIPTION:" + QByteArray(15000, 'x') + "\r\n";
    for (int i = 0; i < eventos; ++i)
        b += "BEGIN:VEVENT\r\nUID:e" + QByteArray::number(i) + "\r\nSUMMARY:Evento " + QByteArray::number(i)
             + "\r\nDTSTART:20270101T090000\r\n" + descripcion + "END:VEVENT\r\n";
    b += "END:VCALENDAR\r\n";
    const QString ruta = f.dataPath(QStringLiteral("calendario.ics"));
    QFile fichero(ruta);
    QVERIFY(fichero.open(QIODevice::WriteOnly));
    QCOMPARE(fichero.write(b), b.size());
    fichero.close();
    w->paginas().recordatorio->pedirficheroimportar = [&] { return ruta; };
    QVERIFY(pulsar(w, "BtnImportar"));
    QTRY_VERIFY_WITH_TIMEOUT(w->findChild<QMessageBox *>("MensajeImportar"), 50000);
    const QString texto = w->findChild<QMessageBox *>("MensajeImportar")->text();
    QVERIFY2(texto.contains(mensaje), qPrintable(texto));
    if (texto.startsWith(QStringLiteral("No he importado nada"))) {
        QCOMPARE(w->tareas().size(), 1);
        QVERIFY(leer(tareas) == tareasantes);
        QVERIFY(leer(detalles) == detallesantes);
        return;
    }
    // All of it, each event kept whole, on disk at once.
    QCOMPARE(w->tareas().size(), 1 + eventos);
    TablaTareas leida([] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); });
    QVERIFY(leida.cargar(tareas));
    QVERIFY2(leida.aviso().isEmpty(), qPrintable(leida.aviso()));
    QCOMPARE(leida.size(), 1 + eventos);
    const Taviso &ultima = leida.filas().last();
    QCOMPARE(ultima.tarea, QStringLiteral("Evento %1").arg(eventos - 1));
    QCOMPARE(ultima.detalles.notas.size(), 15000);
    QVERIFY(ultima.detalles.evento.contains("UID:e" + QByteArray::number(eventos - 1)));
}

QTEST_MAIN(TstImportarHostil)
#include "tst_importarhostil.moc"
