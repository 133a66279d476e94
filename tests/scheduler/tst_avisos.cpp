// The clock's rules without a window.
#include "scheduler/core/avisos.h"

#include <QTemporaryDir>
#include <QtTest>

// Registering Taviso with the Qt metatype system lets detallesDeLaSerie_data use it as a column
// type.
Q_DECLARE_METATYPE(Taviso)

namespace {

// A task table on a clock of its own, on a task file in a fresh folder; a
// restart is another table on the same file.
struct Agenda {
    // The folder and its task file go away with the Agenda, so every Agenda starts on a file that
    // does not exist yet.
    QTemporaryDir dir;
    // This is the table's clock: the lambda built in reiniciar reads this field, so assigning it
    // moves the table's notion of now without a tick.
    QDateTime ahora;
    std::unique_ptr<TablaTareas> t;

    // Construction runs the first reiniciar with no table to save, on a file not yet written;
    // loading must still report nothing.
    explicit Agenda(const QDateTime &inicio) : ahora(inicio) { reiniciar(); }
    QString fichero() const { return dir.filePath(QStringLiteral("brunavelo.dat")); }
    // The program ends (everything saved) and starts again.
    void reiniciar()
    {
        // Saving the old table first is what carries snoozes, finished occurrences and what has
        // already rung over to the new table.
        if (t)
            t->guardar();
        // The clock lambda captures this, so the table always reads the current ahora of this
        // Agenda.
        t = std::make_unique<TablaTareas>([this] { return ahora; });
        t->cargar(fichero());
        // The no-argument aviso() holds the load's message, which is printed when it is not empty.
        QVERIFY2(t->aviso().isEmpty(), qPrintable(t->aviso()));
    }
    // What rings at `cuando`, each ring recorded as the program does.
    QVector<avisos::Toque> tick(const QDateTime &cuando)
    {
        ahora = cuando;
        // toques lists what is due at `ahora`, and each ring is then recorded with sonado as the
        // program does; the once-only checks below depend on that record.
        const QVector<avisos::Toque> r = avisos::toques(*t, ahora);
        for (const avisos::Toque &k : r)
            avisos::sonado(*t, k);
        return r;
    }
    // This returns the id of the first task, or a default IdTarea when the table is empty.
    IdTarea primera() const { return t->ids().value(0); }
};

// This Monday is day 0 for the ticking tests; en(dia, h, m) below counts days from it.
const QDate kDia1(2026, 12, 14);  // a Monday

} // namespace

class TstAvisos : public QObject {
    Q_OBJECT
private slots:
    void campana_data();
    void campana();
    void horadetarea_data();
    void horadetarea();
    void armada();
    void posiciones();
    void dentro_data();
    void dentro();
    void aplazar_data();
    void aplazar();
    void anuncio_data();
    void anuncio();
    void recurrenteSuenaCadaDia();
    void reinicioNiDosVecesNiNinguna_data();
    void reinicioNiDosVecesNiNinguna();
    void aplazarUnaOcurrencia();
    void eventualComoSiempre();
    void aplazarNoMueveLaCita();
    void perdidoMientrasCerrado_data();
    void perdidoMientrasCerrado();
    void cuandoEmpieza_data();
    void cuandoEmpieza();
    void movidaSuenaASuHora();
    void terminarUnaOcurrencia();
    void detallesDeLaSerie_data();
    void detallesDeLaSerie();
};

// Judged by the rows, item is the chime choice: 1 hourly, 2 half-hourly, 3 quarterly, 0 never and
// -1 nothing selected. On the hour, seconds 0 and 4 ring and second 5 does not, while minutes 15,
// 30 and 45 ring at any second.
void TstAvisos::campana_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<int>("m");
    QTest::addColumn<int>("s");
    QTest::addColumn<bool>("toca");
    QTest::newRow("hourly at 0, second 0") << 1 << 0 << 0 << true;
    QTest::newRow("hourly at 0, second 4") << 1 << 0 << 4 << true;
    QTest::newRow("hour late at second 5") << 3 << 0 << 5 << false;
    QTest::newRow("hourly not at 30") << 1 << 30 << 0 << false;
    QTest::newRow("half-hourly at 30") << 2 << 30 << 0 << true;
    QTest::newRow("half-hourly not at 15") << 2 << 15 << 0 << false;
    QTest::newRow("quarterly at 15, late tick") << 3 << 15 << 40 << true;
    QTest::newRow("quarterly at 45, late tick") << 3 << 45 << 59 << true;
    QTest::newRow("quarterly at 30, late tick") << 3 << 30 << 12 << true;
    QTest::newRow("quarterly not at 10") << 3 << 10 << 0 << false;
    QTest::newRow("never") << 0 << 0 << 0 << false;
    QTest::newRow("never at 15") << 0 << 15 << 0 << false;
    QTest::newRow("no item") << -1 << 0 << 0 << false;
    QTest::newRow("no item at 30") << -1 << 30 << 0 << false;
}

void TstAvisos::campana()
{
    QFETCH(int, item);
    QFETCH(int, m);
    QFETCH(int, s);
    QFETCH(bool, toca);
    QCOMPARE(avisos::tocacampana(m, s, item), toca);
}

void TstAvisos::horadetarea_data()
{
    // A blank or empty time reads as 00:00. Digits are read up to the first other character on
    // each side of the colon, and a blank before a one-digit hour is allowed.
    QTest::addColumn<QString>("hora");
    QTest::addColumn<int>("h");
    QTest::addColumn<int>("m");
    QTest::newRow("plain") << "10:15" << 10 << 15;
    QTest::newRow("blank is midnight") << "  :  " << 0 << 0;
    QTest::newRow("empty is midnight") << "" << 0 << 0;
    QTest::newRow("one-digit hour typed with a blank") << " 9:05" << 9 << 5;
    QTest::newRow("digits stop at the first other character") << "1x:3y" << 1 << 3;
    QTest::newRow("minute read from its own places") << "23:5" << 23 << 5;
}

void TstAvisos::horadetarea()
{
    QFETCH(QString, hora);
    QFETCH(int, h);
    QFETCH(int, m);
    QCOMPARE(avisos::horaaviso(hora), h);
    QCOMPARE(avisos::minutoaviso(hora), m);
}

void TstAvisos::armada()
{
    // armadaa is true only when the given hour and minute equal the task's, the armed flag is
    // exactly "X" and the task is not done.
    Taviso t{QStringLiteral("Pan"), QStringLiteral("12/12/26"), QStringLiteral("10:15"),
             QStringLiteral("X"), QStringLiteral(" "), QStringLiteral("E")};
    QVERIFY(avisos::armadaa(tareadetextos(t, 2026), 10, 15));
    QVERIFY(!avisos::armadaa(tareadetextos(t, 2026), 10, 16));
    QVERIFY(!avisos::armadaa(tareadetextos(t, 2026), 11, 15));
    Taviso hecha = t;
    hecha.terminada = QStringLiteral("X");
    QVERIFY(!avisos::armadaa(tareadetextos(hecha, 2026), 10, 15));
    Taviso desarmada = t;
    desarmada.avisar = QStringLiteral(" ");
    QVERIFY(!avisos::armadaa(tareadetextos(desarmada, 2026), 10, 15));
    // Only exactly "X" is set.
    desarmada.avisar = QStringLiteral("x");
    QVERIFY(!avisos::armadaa(tareadetextos(desarmada, 2026), 10, 15));
}

void TstAvisos::posiciones()
{
    // The state is advanced through the reference on each call. From state 0, the first four
    // draws, alternating ranges 400 and 600, are 0, 18, 344 and 121; the window tests place their
    // first two windows at (18, 0) and (121, 344) from them.
    quint32 estado = 0;
    QCOMPARE(avisos::aleatorio(estado, 400), 0);
    QCOMPARE(avisos::aleatorio(estado, 600), 18);
    QCOMPARE(avisos::aleatorio(estado, 400), 344);
    QCOMPARE(avisos::aleatorio(estado, 600), 121);
    // Every draw stays in its range.
    for (int i = 0; i < 1000; ++i) {
        const int v = avisos::aleatorio(estado, 400);
        QVERIFY(v >= 0 && v < 400);
    }
}

void TstAvisos::dentro_data()
{
    QTest::addColumn<QRect>("ventana");
    QTest::addColumn<QRect>("pantalla");
    QTest::addColumn<QPoint>("donde");
    // On a 640 by 480 screen, a 262 by 204 window fits with its left at most 378 and its top at
    // most 276, so (121, 344) becomes (121, 276) and (590, 10) becomes (378, 10). A window larger
    // than the screen goes to the screen's top-left corner.
    const QRect p(0, 0, 640, 480);
    QTest::newRow("inside stays") << QRect(18, 0, 262, 204) << p << QPoint(18, 0);
    QTest::newRow("below the bottom") << QRect(121, 344, 262, 204) << p << QPoint(121, 276);
    QTest::newRow("past the right") << QRect(590, 10, 262, 204) << p << QPoint(378, 10);
    QTest::newRow("both") << QRect(599, 399, 262, 204) << p << QPoint(378, 276);
    QTest::newRow("screen not at the origin")
        << QRect(10, 10, 262, 204) << QRect(100, 50, 640, 480) << QPoint(100, 50);
    QTest::newRow("larger than the screen keeps its corner on it")
        << QRect(50, 50, 262, 204) << QRect(0, 0, 200, 100) << QPoint(0, 0);
}

void TstAvisos::dentro()
{
    QFETCH(QRect, ventana);
    QFETCH(QRect, pantalla);
    QFETCH(QPoint, donde);
    QCOMPARE(avisos::dentrodepantalla(ventana, pantalla), donde);
}

void TstAvisos::aplazar_data()
{
    QTest::addColumn<QDateTime>("ahora");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("fecha");
    QTest::addColumn<QString>("hora");
    // aplazar drops the seconds of now and adds n minutes. The time wraps around midnight while
    // the date stays today's, so 23:58:30 + 5 gives 00:03 on 12/12/26, and 00:02 - 5 gives 23:57.
    const QDate d(2026, 12, 12);
    QTest::newRow("5 at 10:15") << QDateTime(d, QTime(10, 15, 0)) << 5 << "12/12/26" << "10:20";
    QTest::newRow("seconds do not round up") << QDateTime(d, QTime(10, 15, 59)) << 5 << "12/12/26" << "10:20";
    QTest::newRow("0 keeps the minute") << QDateTime(d, QTime(10, 15, 0)) << 0 << "12/12/26" << "10:15";
    QTest::newRow("59") << QDateTime(d, QTime(10, 15, 0)) << 59 << "12/12/26" << "11:14";
    QTest::newRow("negative moves back") << QDateTime(d, QTime(10, 15, 0)) << -9 << "12/12/26" << "10:06";
    QTest::newRow("23:58 + 5 keeps today's date") << QDateTime(d, QTime(23, 58, 30)) << 5 << "12/12/26" << "00:03";
    QTest::newRow("00:02 - 5 keeps today's date") << QDateTime(d, QTime(0, 2)) << -5 << "12/12/26" << "23:57";
}

void TstAvisos::aplazar()
{
    QFETCH(QDateTime, ahora);
    QFETCH(int, n);
    QFETCH(QString, fecha);
    QFETCH(QString, hora);
    const avisos::Aplazamiento a = avisos::aplazar(ahora, n);
    QCOMPARE(textofecha(a.fecha), fecha);
    QCOMPARE(a.hora.toString(QStringLiteral("HH:mm")), hora);
}

void TstAvisos::anuncio_data()
{
    // textoanuncio receives the date already as text, and with `hoy` it says Hoy instead. A single
    // task's line follows the full stop with no space. Two or more lines each get "\n\r" and then
    // ",Nª, " before them and a full stop after them, in the order passed, and a final "\n\r"
    // closes the text.
    QTest::addColumn<bool>("hoy");
    QTest::addColumn<int>("n");
    QTest::addColumn<QStringList>("lineas");
    QTest::addColumn<QString>("texto");
    QTest::newRow("none today") << true << 0 << QStringList() << "No hay tareas para Hoy";
    QTest::newRow("none another day") << false << 0 << QStringList()
                                      << "No hay tareas para el viernes 12. de enero del 2001";
    QTest::newRow("one today: line joined to the full stop")
        << true << 1 << QStringList{"Llamar"} << "Tareas para Hoy, hay una tarea.Llamar";
    QTest::newRow("one another day")
        << false << 1 << QStringList{"Comprar pan a las 10:00"}
        << "Tareas para el viernes 12. de enero del 2001, hay una tarea.Comprar pan a las 10:00";
    QTest::newRow("two today, line feed first")
        << true << 2 << QStringList{"Comprar pan a las 10:00", "Llamar"}
        << "Tareas para Hoy, hay 2 tareas.\n\r,1ª, Comprar pan a las 10:00.\n\r,2ª, Llamar.\n\r";
    QTest::newRow("two another day")
        << false << 2 << QStringList{"A", "B"}
        << "Tareas para el viernes 12. de enero del 2001, hay 2 tareas.\n\r,1ª, A.\n\r,2ª, B.\n\r";
}

void TstAvisos::anuncio()
{
    QFETCH(bool, hoy);
    QFETCH(int, n);
    QFETCH(QStringList, lineas);
    QFETCH(QString, texto);
    QCOMPARE(avisos::textoanuncio(QStringLiteral("viernes 12. de enero del 2001"), hoy, n, lineas), texto);
}

void TstAvisos::recurrenteSuenaCadaDia()
{
    Agenda a(QDateTime(kDia1, QTime(8, 0)));
    a.t->anadir(Taviso{"Pastillas", textofecha(kDia1), "09:00", "X", " ", "D"});
    const IdTarea id = a.primera();
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(8, 59, 59))), QVector<avisos::Toque>{});
    // A tick at 09:00:01, a second into the minute, still rings that minute's occurrence, and the
    // ring names the occurrence's day.
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(9, 0, 1))), (QVector<avisos::Toque>{{id, kDia1}}));
    // Once a day: the rest of the minute and of the day stay quiet.
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(9, 0, 30))), QVector<avisos::Toque>{});
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(23, 59))), QVector<avisos::Toque>{});
    // The alarm stays armed, the task as it was.
    QCOMPARE(a.t->textos(id)->avisar, QStringLiteral("X"));
    QCOMPARE(a.t->textos(id)->fecha, textofecha(kDia1));
    QCOMPARE(a.tick(QDateTime(kDia1.addDays(1), QTime(9, 0))), (QVector<avisos::Toque>{{id, kDia1.addDays(1)}}));
    QCOMPARE(a.tick(QDateTime(kDia1.addDays(2), QTime(9, 0))), (QVector<avisos::Toque>{{id, kDia1.addDays(2)}}));

    // Armed within its minute, it rings in that minute, as a one-off task does.
    Agenda b(QDateTime(kDia1, QTime(9, 0, 30)));
    b.t->anadir(Taviso{"Ya", textofecha(kDia1), "09:00", "X", " ", "D"});
    QCOMPARE(b.tick(QDateTime(kDia1, QTime(9, 0, 40))), (QVector<avisos::Toque>{{b.primera(), kDia1}}));
    // Armed after it, not until the next day.
    Agenda c(QDateTime(kDia1, QTime(9, 1)));
    c.t->anadir(Taviso{"Tarde", textofecha(kDia1), "09:00", "X", " ", "D"});
    // A table started at 09:01 does not ring the 09:00 occurrence it missed.
    QCOMPARE(c.tick(QDateTime(kDia1, QTime(9, 1, 10))), QVector<avisos::Toque>{});
}

void TstAvisos::reinicioNiDosVecesNiNinguna_data()
{
    // The program rings on day 1, is ended at `fin` and started again at
    // `vuelta`: what rings then, and next day at 09:00.
    QTest::addColumn<QDateTime>("fin");
    QTest::addColumn<QDateTime>("vuelta");
    QTest::addColumn<QDate>("suena");  // invalid: nothing
    // Restarts on the day of the ring bring nothing back, because the save carried the fact that
    // day 1 has rung.
    QTest::newRow("restarted the same minute") << QDateTime(kDia1, QTime(9, 0, 10)) << QDateTime(kDia1, QTime(9, 0, 40))
                                               << QDate();
    QTest::newRow("restarted the same day") << QDateTime(kDia1, QTime(9, 5)) << QDateTime(kDia1, QTime(20, 0))
                                            << QDate();
    // Being off from day 1 at 12:00 to day 2 at 09:30 misses day 2's 09:00, which rings once on
    // return.
    QTest::newRow("off over the next ring: it rings late")
        << QDateTime(kDia1, QTime(12, 0)) << QDateTime(kDia1.addDays(1), QTime(9, 30)) << kDia1.addDays(1);
    // After four days off there is a single late ring, for the latest occurrence only.
    QTest::newRow("off for days: only the latest, not old ones")
        << QDateTime(kDia1, QTime(12, 0)) << QDateTime(kDia1.addDays(4), QTime(10, 0)) << kDia1.addDays(4);
    // Back at 23:00 on day 2, fourteen hours after the missed 09:00, nothing rings.
    QTest::newRow("too late to matter") << QDateTime(kDia1, QTime(12, 0))
                                        << QDateTime(kDia1.addDays(1), QTime(23, 0)) << QDate();
}

void TstAvisos::reinicioNiDosVecesNiNinguna()
{
    QFETCH(QDateTime, fin);
    QFETCH(QDateTime, vuelta);
    QFETCH(QDate, suena);
    Agenda a(QDateTime(kDia1, QTime(8, 0)));
    // A task before it, taken out: ids are kept, not row numbers.
    a.t->anadir(Taviso{"Otra", textofecha(kDia1), "07:00", " ", " ", "D"});
    a.t->anadir(Taviso{"Pastillas", textofecha(kDia1), "09:00", "X", " ", "D"});
    const IdTarea id = a.t->ids().value(1);
    // Removing the first task moves Pastillas from index 1 to 0, so the check after the restart
    // shows that its id, not its position, was kept.
    a.t->quitar(a.primera());
    // This first ring is recorded before the save, so every row's restart knows that day 1 has
    // rung.
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(9, 0))), (QVector<avisos::Toque>{{id, kDia1}}));
    a.ahora = fin;
    a.reiniciar();
    QCOMPARE(a.primera(), id);
    const QVector<avisos::Toque> r = a.tick(vuelta);
    QCOMPARE(r.size(), suena.isValid() ? 1 : 0);
    if (suena.isValid())
        QCOMPARE(r.first(), (avisos::Toque{id, suena}));
    // No second ring of that occurrence; the next day's rings.
    QCOMPARE(a.tick(vuelta.addSecs(60)).size(), 0);
    // The next occurrence is the day after the later of day 1 and the return day. For example,
    // back on kDia1 + 4, it is kDia1 + 5 at 09:00.
    const QDate despues = std::max(vuelta.date(), kDia1).addDays(1);
    QCOMPARE(a.tick(QDateTime(despues, QTime(9, 0))), (QVector<avisos::Toque>{{id, despues}}));
}

void TstAvisos::aplazarUnaOcurrencia()
{
    // A weekly "Yoga" at 22:51 first dated a week ago.
    const QDate lunes = kDia1.addDays(-7);
    Agenda a(QDateTime(lunes, QTime(8, 0)));
    const Taviso yoga{"Yoga", textofecha(lunes), "22:51", "X", " ", "S"};
    a.t->anadir(yoga);
    const IdTarea id = a.primera();
    // The table first sees the clock at kDia1 22:51, a week after the first date, so the
    // occurrence dated kDia1 rings.
    const QVector<avisos::Toque> r = a.tick(QDateTime(kDia1, QTime(22, 51)));
    QCOMPARE(r, (QVector<avisos::Toque>{{id, kDia1}}));
    a.ahora = QDateTime(kDia1, QTime(22, 51, 10));
    // aplazartoque from 22:51:10 by 5 minutes sets the snooze for 22:56, seconds dropped, and
    // writes nothing into the task's text fields.
    avisos::aplazartoque(*a.t, r.first(), a.ahora, 5);
    // The series stays as it was: its date, time, alarm and recurrence.
    QCOMPARE(*a.t->textos(id), yoga);
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(22, 55))), QVector<avisos::Toque>{});
    // The snooze outlives a restart, and rings the occurrence 5 minutes later, once.
    a.reiniciar();
    QCOMPARE(a.t->aviso(id).aplazada, QDateTime(kDia1, QTime(22, 56)));
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(22, 56))), (QVector<avisos::Toque>{{id, kDia1}}));
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(22, 57))), QVector<avisos::Toque>{});
    // The snooze is cleared once it has rung.
    QVERIFY(!a.t->aviso(id).aplazada.isValid());
    // Next week at its own time.
    QCOMPARE(a.tick(QDateTime(kDia1.addDays(7), QTime(22, 50))), QVector<avisos::Toque>{});
    QCOMPARE(a.tick(QDateTime(kDia1.addDays(7), QTime(22, 51))), (QVector<avisos::Toque>{{id, kDia1.addDays(7)}}));
    QCOMPARE(*a.t->textos(id), yoga);
}

void TstAvisos::eventualComoSiempre()
{
    Agenda a(QDateTime(kDia1, QTime(8, 0)));
    a.t->anadir(Taviso{"Pan", textofecha(kDia1), "10:15", "X", " ", "E"});
    const IdTarea id = a.primera();
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(10, 14, 59))), QVector<avisos::Toque>{});
    // A one-off task rings at 10:15:02, and its ring sets avisar to blank, so the tick at 10:16
    // stays quiet.
    const QVector<avisos::Toque> r = a.tick(QDateTime(kDia1, QTime(10, 15, 2)));
    QCOMPARE(r, (QVector<avisos::Toque>{{id, kDia1}}));
    // The ring disarms it (as always).
    QCOMPARE(a.t->textos(id)->avisar, QStringLiteral(" "));
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(10, 16))), QVector<avisos::Toque>{});
    // Armed for a time already past, it does not ring late.
    a.t->anadir(Taviso{"Tarde", textofecha(kDia1), "09:00", "X", " ", "E"});
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(10, 17))), QVector<avisos::Toque>{});
}

void TstAvisos::aplazarNoMueveLaCita()
{
    // "Llamar al médico" at 16:04, its alarm 3 minutes before: it rings at
    // 16:01, is snoozed a minute, and rings again at 16:02; the appointment
    // stays at 16:04 with its offset, through a restart too.
    const QDate hoy(2026, 12, 17);
    Agenda a(QDateTime(hoy, QTime(9, 0)));
    Taviso medico{"Llamar al médico", textofecha(hoy), "16:04", "X", " ", "E"};
    // antelacion counts minutes before the start: 16:04 - 3 = 16:01, the ring time.
    medico.detalles.antelacion = 3;
    a.t->anadir(medico);
    const IdTarea id = a.primera();
    const QVector<avisos::Toque> r = a.tick(QDateTime(hoy, QTime(16, 1, 3)));
    QCOMPARE(r, (QVector<avisos::Toque>{{id, hoy}}));
    a.ahora = QDateTime(hoy, QTime(16, 1, 20));
    // Snoozing 1 minute from 16:01:20 drops the seconds: 16:01 + 1 = 16:02.
    avisos::aplazartoque(*a.t, r.first(), a.ahora, 1);
    Taviso esperada = medico;
    esperada.avisar = QStringLiteral(" ");  // the ring disarmed it; the snooze rings all the same
    QCOMPARE(*a.t->textos(id), esperada);
    a.reiniciar();
    QCOMPARE(a.t->aviso(id).aplazada, QDateTime(hoy, QTime(16, 2)));
    QCOMPARE(a.tick(QDateTime(hoy, QTime(16, 1, 40))), QVector<avisos::Toque>{});
    QCOMPARE(a.tick(QDateTime(hoy, QTime(16, 2, 1))), (QVector<avisos::Toque>{{id, hoy}}));
    // Neither 16:03 nor the appointment's own 16:04 rings: the first ring disarmed the task, and
    // the snooze has been used up.
    QCOMPARE(a.tick(QDateTime(hoy, QTime(16, 3))), QVector<avisos::Toque>{});
    QCOMPARE(a.tick(QDateTime(hoy, QTime(16, 4))), QVector<avisos::Toque>{});
    QCOMPARE(*a.t->textos(id), esperada);
    QVERIFY(a.t->aviso(id).aplazada.isValid() == false);
    // Snoozed again and then done: nothing rings any more.
    avisos::aplazartoque(*a.t, {id, hoy}, QDateTime(hoy, QTime(16, 2, 5)), 5);
    avisos::terminartoque(*a.t, {id, hoy});
    QCOMPARE(a.tick(QDateTime(hoy, QTime(16, 7))), QVector<avisos::Toque>{});
    QCOMPARE(a.t->textos(id)->hora, QStringLiteral("16:04"));
}

void TstAvisos::perdidoMientrasCerrado_data()
{
    // A one-off task at 16:04 and a daily one at 16:04, armed in the
    // morning; the program ends at 12:00 and starts again at `vuelta`.
    QTest::addColumn<QDateTime>("vuelta");
    QTest::addColumn<bool>("suena");    // the one-off one rings late
    QTest::addColumn<bool>("perdido");  // it is said once instead
    QTest::addColumn<QDate>("diaria");  // the daily one's occurrence that rings late; invalid: none
    // In these rows, the one-off task rings late at 16:05 and at 03:00 the next day. At 17:00 the
    // next day, perdidos reports it once with its start time instead, and the daily task rings
    // only that day's occurrence. Before 16:04 nothing is due.
    const QDate hoy(2026, 12, 17);
    QTest::newRow("a minute late") << QDateTime(hoy, QTime(16, 5)) << true << false << hoy;
    QTest::newRow("eleven hours late") << QDateTime(hoy.addDays(1), QTime(3, 0)) << true << false << hoy;
    QTest::newRow("a day late: the series rings its latest")
        << QDateTime(hoy.addDays(1), QTime(17, 0)) << false << true << hoy.addDays(1);
    QTest::newRow("before it") << QDateTime(hoy, QTime(15, 0)) << false << false << QDate();
}

void TstAvisos::perdidoMientrasCerrado()
{
    QFETCH(QDateTime, vuelta);
    QFETCH(bool, suena);
    QFETCH(bool, perdido);
    QFETCH(QDate, diaria);
    const QDate hoy(2026, 12, 17);
    Agenda a(QDateTime(hoy, QTime(9, 0)));
    a.t->anadir(Taviso{"Llamar al médico", textofecha(hoy), "16:04", "X", " ", "E"});
    a.t->anadir(Taviso{"Pastillas", textofecha(hoy), "16:04", "X", " ", "D"});
    const IdTarea medico = a.t->idde(0), pastillas = a.t->idde(1);
    // Nothing is due at 12:00, so both tasks are still armed when the program ends.
    QCOMPARE(a.tick(QDateTime(hoy, QTime(12, 0))), QVector<avisos::Toque>{});
    a.reiniciar();
    a.ahora = vuelta;
    // perdidos lists occurrences too late to ring, each with its start; dicho records that one was
    // said, so the check after the next restart finds none.
    const QVector<avisos::Perdido> p = avisos::perdidos(*a.t, vuelta);
    QCOMPARE(p, perdido ? (QVector<avisos::Perdido>{{{medico, hoy}, QDateTime(hoy, QTime(16, 4))}})
                        : QVector<avisos::Perdido>{});
    for (const avisos::Perdido &x : p)
        avisos::dicho(*a.t, x);
    QVector<avisos::Toque> esperados;
    if (suena)
        esperados.append({medico, hoy});
    if (diaria.isValid())
        esperados.append({pastillas, diaria});
    // The expected list puts the one-off first, as it was added first.
    QCOMPARE(a.tick(vuelta), esperados);
    // Once: neither said nor rung again after another restart.
    a.reiniciar();
    QCOMPARE(avisos::perdidos(*a.t, vuelta.addSecs(60)), QVector<avisos::Perdido>{});
    QCOMPARE(a.tick(vuelta.addSecs(60)), QVector<avisos::Toque>{});
}

void TstAvisos::cuandoEmpieza_data()
{
    QTest::addColumn<QString>("hora");
    QTest::addColumn<QDate>("ocurrencia");
    QTest::addColumn<QDateTime>("ahora");
    QTest::addColumn<QString>("texto");
    // Under an hour the text says "N min", over an hour "H h M min", or "12 h" alone when the
    // minutes are zero, and days say "N días" with the date. The next day is called mañana, and a
    // task with no time on its own day gives an empty text.
    const QDate d(2026, 12, 17);
    QTest::newRow("3 minutes before") << "16:04" << d << QDateTime(d, QTime(16, 1, 5)) << "a las 16:04, dentro de 3 min";
    QTest::newRow("at its start") << "16:04" << d << QDateTime(d, QTime(16, 4, 0)) << "a las 16:04, ahora";
    QTest::newRow("late") << "16:04" << d << QDateTime(d, QTime(16, 10)) << "a las 16:04, hace 6 min";
    QTest::newRow("hours") << "18:30" << d << QDateTime(d, QTime(16, 0)) << "a las 18:30, dentro de 2 h 30 min";
    QTest::newRow("tomorrow") << "09:00" << d.addDays(1) << QDateTime(d, QTime(21, 0)) << "mañana a las 09:00, dentro de 12 h";
    QTest::newRow("days before") << "09:00" << d.addDays(3) << QDateTime(d, QTime(9, 0)) << "el 20/12/26 a las 09:00, dentro de 3 días";
    QTest::newRow("no time, its day") << "  :  " << d << QDateTime(d, QTime(0, 0)) << "";
    QTest::newRow("no time, tomorrow") << "  :  " << d.addDays(1) << QDateTime(d, QTime(12, 0)) << "mañana";
}

void TstAvisos::cuandoEmpieza()
{
    QFETCH(QString, hora);
    QFETCH(QDate, ocurrencia);
    QFETCH(QDateTime, ahora);
    QFETCH(QString, texto);
    const Taviso t{"Llamar", textofecha(ocurrencia), hora, "X", " ", "E"};
    QCOMPARE(avisos::cuandoempieza(t, ocurrencia, ahora), texto);
    // textoaviso joins the task text and the start text with ", ", or gives the task text alone
    // when the start text is empty.
    QCOMPARE(avisos::textoaviso(t, ocurrencia, ahora), texto.isEmpty() ? QStringLiteral("Llamar") : "Llamar, " + texto);
}

void TstAvisos::terminarUnaOcurrencia()
{
    // A daily task at 09:00: Monday's occurrence is finished while snoozed.
    Agenda a(QDateTime(kDia1, QTime(8, 0)));
    const Taviso pastillas{"Pastillas", textofecha(kDia1), "09:00", "X", " ", "D"};
    a.t->anadir(pastillas);
    const IdTarea id = a.primera();
    const QVector<avisos::Toque> r = a.tick(QDateTime(kDia1, QTime(9, 0)));
    QCOMPARE(r, (QVector<avisos::Toque>{{id, kDia1}}));
    // The occurrence is snoozed for 30 minutes from 09:00:10 and then finished; the 09:30 tick
    // after the restart shows the snooze is gone.
    avisos::aplazartoque(*a.t, r.first(), QDateTime(kDia1, QTime(9, 0, 10)), 30);
    avisos::terminartoque(*a.t, r.first());
    // Finishing an occurrence of a daily task leaves its text fields equal to the original,
    // terminada included.
    QCOMPARE(*a.t->textos(id), pastillas);
    // Done, and so after a restart; its snooze is over.
    a.reiniciar();
    QVERIFY(a.t->hecha(id, kDia1));
    QVERIFY(!a.t->hecha(id, kDia1.addDays(1)));
    QCOMPARE(a.t->ultimahecha(id), kDia1);
    QCOMPARE(a.tick(QDateTime(kDia1, QTime(9, 30))), QVector<avisos::Toque>{});
    // The next days ring, and their windows are answered in any order.
    for (int d : {1, 2})
        QCOMPARE(a.tick(QDateTime(kDia1.addDays(d), QTime(9, 0))), (QVector<avisos::Toque>{{id, kDia1.addDays(d)}}));
    // Finished out of order, day 2 before day 1, the stored hechas still come back in date order
    // after the restart.
    avisos::terminartoque(*a.t, {id, kDia1.addDays(2)});
    avisos::terminartoque(*a.t, {id, kDia1.addDays(1)});
    a.reiniciar();
    QCOMPARE(a.t->aviso(id).hechas, (QVector<QDate>{kDia1, kDia1.addDays(1), kDia1.addDays(2)}));
    // Only the last kMaxHechas are kept.
    for (int d = 3; d < kMaxHechas + 10; ++d)
        a.t->terminarocurrencia(id, kDia1.addDays(d));
    a.reiniciar();
    QCOMPARE(a.t->aviso(id).hechas.size(), kMaxHechas);
    QCOMPARE(a.t->ultimahecha(id), kDia1.addDays(kMaxHechas + 9));
    QVERIFY(!a.t->hecha(id, kDia1));
    QCOMPARE(*a.t->textos(id), pastillas);

    // A one-off task is done as always.
    a.t->anadir(Taviso{"Pan", textofecha(kDia1), "10:15", "X", " ", "E"});
    const IdTarea pan = a.t->idde(1);
    // For a one-off task, terminartoque sets terminada to X and adds nothing to hechas.
    avisos::terminartoque(*a.t, {pan, kDia1});
    QCOMPARE(a.t->textos(pan)->terminada, QStringLiteral("X"));
    QVERIFY(a.t->aviso(pan).hechas.isEmpty());
}

void TstAvisos::detallesDeLaSerie_data()
{
    // Every minute of ten days from kDia1 (a Monday) 00:00: when the task rings.
    QTest::addColumn<Taviso>("tarea");
    QTest::addColumn<QVector<QDateTime>>("suena");
    // This builds an armed, not-done task with periodicity `per`, whose series details are parsed
    // from the key=value text; a parse failure stops the run.
    const auto t = [](const char *per, const QString &fecha, const char *hora, const QString &detalles) {
        Taviso x{"t", fecha, QString::fromLatin1(hora), "X", " ", QString::fromLatin1(per)};
        if (!leerdetalles(detalles, x.detalles))
            qFatal("bad details in the test");
        return x;
    };
    // This gives the date-time `dia` days after kDia1, at h:m.
    const auto en = [](int dia, int h, int m) { return QDateTime(kDia1.addDays(dia), QTime(h, m)); };
    QTest::newRow("one-off, 30 minutes before") << t("E", "16/12/26", "21:00", "antelacion=30")
                                                << QVector<QDateTime>{en(2, 20, 30)};
    // No time counts as 00:00 on 16/12, and 1440 minutes before that is 15/12 at 00:00, day 1.
    QTest::newRow("one-off without a time, a day before")
        << t("E", "16/12/26", "  :  ", "antelacion=1440") << QVector<QDateTime>{en(1, 0, 0)};
    // Days 0 to 3 are Monday to Thursday. hasta includes Thursday, and excepto skips Wednesday,
    // day 2.
    QTest::newRow("daily until Thursday, not on Wednesday")
        << t("D", "14/12/26", "18:00", "hasta=2026-12-17 excepto=2026-12-16")
        << QVector<QDateTime>{en(0, 18, 0), en(1, 18, 0), en(3, 18, 0)};
    // veces=3 stops after three occurrences starting 15/12, each alarm 60 minutes before 09:00.
    QTest::newRow("daily, three times, an hour before") << t("D", "15/12/26", "09:00", "veces=3 antelacion=60")
                                                        << QVector<QDateTime>{en(1, 8, 0), en(2, 8, 0), en(3, 8, 0)};
    // Starting on 07/12, every other week gives 21/12 (day 7) inside the scan, but not 14/12 (day
    // 0).
    QTest::newRow("every other week") << t("S", "07/12/26", "10:00", "intervalo=2")
                                      << QVector<QDateTime>{en(7, 10, 0)};
    // Occurrences on days 0, 3, 6 and 9 at 07:00 ring 720 minutes earlier, at 19:00 the day
    // before. Day 0's alarm falls on 13/12, before the scan, and the rest fall on days 2, 5 and 8.
    QTest::newRow("every third day, alarm the evening before")
        << t("D", "14/12/26", "07:00", "intervalo=3 antelacion=720")
        << QVector<QDateTime>{en(2, 19, 0), en(5, 19, 0), en(8, 19, 0)};
    // A daily series dated 22/12 (day 8) rings only on days 8 and 9.
    QTest::newRow("starts later: nothing before") << t("D", "22/12/26", "09:00", "")
                                                  << QVector<QDateTime>{en(8, 9, 0), en(9, 9, 0)};
}

void TstAvisos::detallesDeLaSerie()
{
    QFETCH(Taviso, tarea);
    QFETCH(QVector<QDateTime>, suena);
    // Armed the night before the scan starts.
    Agenda a(QDateTime(kDia1.addDays(-1), QTime(23, 0)));
    a.t->anadir(tarea);
    QVector<QDateTime> sonadas;
    // There is one tick per minute for ten days; each ring records its minute and must be for the
    // only task.
    for (QDateTime m(kDia1, QTime(0, 0)); m < QDateTime(kDia1.addDays(10), QTime(0, 0)); m = m.addSecs(60))
        for (const avisos::Toque &k : a.tick(m)) {
            sonadas << m;
            QCOMPARE(k.id, a.primera());
        }
    QCOMPARE(sonadas, suena);
}

void TstAvisos::movidaSuenaASuHora()
{
    // A weekly class on Thursdays at 08:30 whose occurrence of 17/12 was
    // moved on a phone to Friday 10:00: it rings then, not on Thursday, and
    // says its own text, where and its notes.
    const QDate jueves(2026, 12, 17);
    Agenda a(QDateTime(jueves.addDays(-1), QTime(9, 0)));
    Taviso clase{"Clase", textofecha(jueves.addDays(-7)), "08:30", "X", " ", "S"};
    // The Movida moves the 17/12 occurrence to the next day at 10:00 with its own text, so neither
    // the Thursday 08:30 tick nor the Friday 09:59 tick rings.
    clase.detalles.movidas << Movida{jueves, jueves.addDays(1), QTime(10, 0), QStringLiteral("Clase de recuperación")};
    clase.detalles.lugar = QStringLiteral("Aula 2");
    clase.detalles.notas = QStringLiteral("Traer los apuntes");
    a.t->anadir(clase);
    const IdTarea id = a.primera();
    QCOMPARE(a.tick(QDateTime(jueves, QTime(8, 30))), QVector<avisos::Toque>{});
    QCOMPARE(a.tick(QDateTime(jueves.addDays(1), QTime(9, 59))), QVector<avisos::Toque>{});
    // The ring carries the new date, Friday, as the occurrence date.
    QCOMPARE(a.tick(QDateTime(jueves.addDays(1), QTime(10, 0))), (QVector<avisos::Toque>{{id, jueves.addDays(1)}}));
    // The alert text uses the moved text and time, then ", en " with lugar and a full stop, then
    // the notes on a new line.
    QCOMPARE(avisos::textoaviso(*a.t->textos(id), jueves.addDays(1), QDateTime(jueves.addDays(1), QTime(9, 55))),
             QStringLiteral("Clase de recuperación, a las 10:00, dentro de 5 min, en Aula 2.\nTraer los apuntes"));
    // The next week as the series says.
    QCOMPARE(a.tick(QDateTime(jueves.addDays(7), QTime(8, 30))), (QVector<avisos::Toque>{{id, jueves.addDays(7)}}));
}

// No QApplication is created, as these tests use no widgets.
QTEST_APPLESS_MAIN(TstAvisos)
#include "tst_avisos.moc"
