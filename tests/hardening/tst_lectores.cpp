// What fuzzing the readers found, kept as ordinary cases: each row is an
// input that once broke a reader (crashed it, hung it, or changed what it
// read when saved and read again), with what it must do now.
#include "agenda/core/tareas.h"
#include "base/inifile.h"
#include "base/textos.h"
#include "mail/core/cuentas.h"

#include <QtTest>

class TstLectores : public QObject {
    Q_OBJECT
private slots:
    void texto_data();
    void texto();
    void tareasGuardadasYLeidas_data();
    void tareasGuardadasYLeidas();
    void cuentasGuardadasYLeidas_data();
    void cuentasGuardadasYLeidas();
    void ajustesGuardadosYLeidos_data();
    void ajustesGuardadosYLeidos();
};

void TstLectores::texto_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("texto");
    QTest::newRow("UTF-16 with half a character") << QByteArray("\xFF\xFE" "a\0\x2d\xde" "b\0", 8)
                                                 << QStringLiteral("a\uFFFDb");
    QTest::newRow("UTF-16 with a whole character") << QByteArray("\xFF\xFE" "\x3d\xd8\x00\xde", 6)
                                                  << QStringLiteral("\U0001F600");
    QTest::newRow("UTF-16 with a NUL") << QByteArray("\xFF\xFE" "a\0\0\0", 6) << QStringLiteral("a\uFFFD");
    QTest::newRow("UTF-16, its mark twice") << QByteArray("\xFF\xFE\xFF\xFE" "a\0", 6) << QStringLiteral("a");
    QTest::newRow("UTF-8, its mark twice") << QByteArray("\xEF\xBB\xBF\xEF\xBB\xBF" "a") << QStringLiteral("a");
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
    // The mark twice: the text began with the second, which saving wrote
    // first, where the next reading took it for the mark.
    QTest::newRow("UTF-16, its mark twice") << QByteArray::fromHex("fffefffe61000a00");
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

void TstLectores::cuentasGuardadasYLeidas_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<bool>("legible");
    // It began like UTF-16 but had an odd length: it was read as
    // Windows-1252, NULs and all, and once saved it could not be read again.
    QTest::newRow("UTF-16 mark, odd length, NULs")
        << QByteArray::fromHex("fffeffffffff6a656667 61ffffffffaaaaaaaa31 aaaaaaaa" + QByteArray(90, '0')
                               + "aa0caaffff fdffffffffff536f6c 610d0a5b0d0a")
        << false;
    QTest::newRow("UTF-16 holding a NUL")
        << QByteArray::fromHex("fffe430061007300610000000d000a00680000000d000a00") << true;
}

// Accounts read, saved and read again are the accounts read; a file that is
// not text is refused, with the reason.
void TstLectores::cuentasGuardadasYLeidas()
{
    QFETCH(QByteArray, fichero);
    QFETCH(bool, legible);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("cuentas.cfg"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(fichero);
    f.close();
    QList<Cuenta> leidas;
    QString motivo;
    QCOMPARE(leecuentas(path, leidas, &motivo), legible);
    QCOMPARE(motivo.isEmpty(), legible);
    if (!legible)
        return;
    const QString copia = dir.filePath(QStringLiteral("copia.cfg"));
    escribecuentas(copia, leidas);
    QList<Cuenta> otra;
    QVERIFY(leecuentas(copia, otra));
    QCOMPARE(otra.size(), leidas.size());
    for (qsizetype i = 0; i < otra.size(); ++i)
        QVERIFY(otra[i].descripcion == leidas[i].descripcion && otra[i].servidor == leidas[i].servidor
                && otra[i].usuario == leidas[i].usuario && otra[i].password == leidas[i].password);
}

void TstLectores::ajustesGuardadosYLeidos_data()
{
    QTest::addColumn<QByteArray>("fichero");
    QTest::addColumn<QString>("valor");
    // A mark inside the file, at the start of a value: the value was read
    // without it and with the space after it, and once saved the space went.
    QTest::newRow("mark at the start of a value")
        << QByteArray("[Voz]\r\nModo =\xEF\xBB\xBF 3 \r\n") << QStringLiteral("\uFEFF 3");
}

// A value read, written back and saved reads back the same.
void TstLectores::ajustesGuardadosYLeidos()
{
    QFETCH(QByteArray, fichero);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("brunavelo.ini"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(fichero);
    f.close();
    QString leido;
    {
        IniFile ini(path);
        QVERIFY(ini.leido());
        leido = ini.readString(QStringLiteral("Voz"), QStringLiteral("Modo"), {});
        QTEST(leido, "valor");
        ini.writeString(QStringLiteral("Voz"), QStringLiteral("Modo"), leido);
        ini.save();
    }
    QCOMPARE(IniFile(path).readString(QStringLiteral("Voz"), QStringLiteral("Modo"), {}), leido);
}

QTEST_APPLESS_MAIN(TstLectores)
#include "tst_lectores.moc"
