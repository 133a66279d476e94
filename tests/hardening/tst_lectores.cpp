// What fuzzing the readers found, kept as ordinary cases: each row is an
// input that once broke a reader (crashed it, hung it, or changed what it
// read when saved and read again), with what it must do now.
#include "agenda/core/tareas.h"
#include "app/core/textos.h"

#include <QtTest>

class TstLectores : public QObject {
    Q_OBJECT
private slots:
    void texto_data();
    void texto();
    void tareasGuardadasYLeidas_data();
    void tareasGuardadasYLeidas();
};

void TstLectores::texto_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("texto");
    QTest::newRow("UTF-16 with half a character") << QByteArray("\xFF\xFE" "a\0\x2d\xde" "b\0", 8)
                                                 << QStringLiteral("a\uFFFDb");
    QTest::newRow("UTF-16 with a whole character") << QByteArray("\xFF\xFE" "\x3d\xd8\x00\xde", 6)
                                                  << QStringLiteral("\U0001F600");
}

void TstLectores::texto()
{
    QFETCH(QByteArray, bytes);
    QTEST(textofichero(bytes), "texto");
}

void TstLectores::tareasGuardadasYLeidas_data()
{
    QTest::addColumn<QByteArray>("fichero");
    // A UTF-16 file whose text holds half a character: once read, saving
    // wrote "?" in its place, and the task read back was another.
    QTest::newRow("UTF-16, half a character")
        << QByteArray::fromHex("fffe6d70726172207061 6e0a31362f30332f32 360a30403a10300a58 2300 08ea0a2d2d2d2dde"
                               "2d2d2d2d2d2d2d32360a 30392d2d2d2d2d2d2d0a");
}

// What is read, saved and read again is what was read.
void TstLectores::tareasGuardadasYLeidas()
{
    QFETCH(QByteArray, fichero);
    const QVector<Taviso> leidas = leertareas(decodificar(fichero));
    QVERIFY(!leidas.isEmpty());
    const QByteArray guardado = textotareas(leidas.constData(), leidas.constData() + leidas.size());
    QCOMPARE(leertareas(decodificar(guardado)), leidas);
}

QTEST_APPLESS_MAIN(TstLectores)
#include "tst_lectores.moc"
