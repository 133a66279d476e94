// The house drawn from the includes: every program file's includes read from
// the source tree and each checked against the floors (base, the cores, the
// page toolkit, each folder's widgets, the shell). A page reaching another
// page, a core reaching widgets or anything reaching the shell fails here
// even when it would compile and link.
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QTest>

namespace {

// Where a file stands: its floor, its top folder, and whether every folder may
// use it (the task table and its sync, the web pane).
struct Sitio {
    int piso = 3;
    QString carpeta;
    bool compartido = false;
};

enum Piso { Base = 0, Nucleo = 1, Kit = 2, Paginas = 3, Shell = 4 };

Sitio sitio(const QString &ruta)
{
    Sitio s;
    s.carpeta = ruta.section(QLatin1Char('/'), 0, 0);
    const QString sub = ruta.section(QLatin1Char('/'), 0, 1);
    static const QStringList nucleos{"agenda/ical", "agenda/sync", "character/service",
                                     "web/pane", "web/traductor"};
    static const QStringList compartidos{"agenda/core", "agenda/sync", "web/pane"};
    if (s.carpeta == QLatin1String("base"))
        s.piso = Base;
    else if (s.carpeta == QLatin1String("kit"))
        s.piso = Kit;
    else if (s.carpeta == QLatin1String("app"))
        s.piso = Shell;
    else if (ruta.section(QLatin1Char('/'), 1, 1) == QLatin1String("core") || nucleos.contains(sub))
        s.piso = Nucleo;
    // The "Sincronizar" group is a widget kept beside the sync it configures.
    if (ruta.startsWith(QLatin1String("agenda/sync/gruposincronizar.")))
        s.piso = Paginas;
    s.compartido = s.piso == Nucleo && compartidos.contains(sub);
    return s;
}

bool permitido(const QString &desde, const QString &hacia)
{
    const Sitio a = sitio(desde), b = sitio(hacia);
    if (b.piso > a.piso)
        return false;  // an arrow running up
    if (a.carpeta == b.carpeta || a.piso == Shell || b.piso == Base || b.piso == Kit)
        return true;
    // Another folder's: its core only when shared, never its widgets.
    return b.piso == Nucleo && b.compartido;
}

const QStringList carpetas{"base", "kit", "agenda", "character", "desktop", "mail", "phrases",
                           "report", "scheduler", "utilities", "web", "app"};

} // namespace

class TstCapas : public QObject {
    Q_OBJECT
private slots:
    void regla_data();
    void regla();
    void arbol();
};

void TstCapas::regla_data()
{
    QTest::addColumn<QString>("desde");
    QTest::addColumn<QString>("hacia");
    QTest::addColumn<bool>("vale");
    QTest::newRow("una página a otra") << "phrases/palabras.cpp" << "mail/paginacorreo.h" << false;
    QTest::newRow("una sala a una página") << "desktop/escritorio.cpp" << "agenda/recordatorio.h" << false;
    QTest::newRow("el grupo de sincronizar es una página")
        << "desktop/escritoriosync.cpp" << "agenda/sync/gruposincronizar.h" << false;
    QTest::newRow("el núcleo de otra carpeta") << "character/voz.cpp" << "mail/core/pop3.h" << false;
    QTest::newRow("un núcleo a sus páginas") << "mail/core/pop3.cpp" << "mail/paginacorreo.h" << false;
    QTest::newRow("un núcleo al kit") << "agenda/core/tareas.cpp" << "kit/anfitrion.h" << false;
    QTest::newRow("la base a un núcleo") << "base/guardar.cpp" << "agenda/core/tareas.h" << false;
    QTest::newRow("una sala al shell") << "scheduler/alarmas.cpp" << "app/ubrunavelo18.h" << false;
    QTest::newRow("el kit a una página") << "kit/anfitrion.h" << "agenda/recordatorio.h" << false;
    QTest::newRow("la tabla de tareas") << "desktop/core/tareanueva.h" << "agenda/core/tablatareas.h" << true;
    QTest::newRow("el kit a la tabla") << "kit/anfitrion.h" << "agenda/core/tablatareas.h" << true;
    QTest::newRow("el panel web") << "mail/paginacorreo.cpp" << "web/pane/webpane.h" << true;
    QTest::newRow("la propia carpeta") << "mail/paginacorreo.cpp" << "mail/core/cuentas.h" << true;
    QTest::newRow("el shell a una página") << "app/ubrunavelo18.cpp" << "mail/paginacorreo.h" << true;
    QTest::newRow("una página al kit y a la base") << "agenda/sync/gruposincronizar.cpp" << "kit/controls.h" << true;
}

void TstCapas::regla()
{
    QFETCH(QString, desde);
    QFETCH(QString, hacia);
    QFETCH(bool, vale);
    QCOMPARE(permitido(desde, hacia), vale);
}

void TstCapas::arbol()
{
    const QString raiz = QStringLiteral(BRUNAVELO_FUENTES);
    static const QRegularExpression include(QStringLiteral("^\\s*#\\s*include\\s+\"([a-z]+)/([^\"]+)\""));
    QStringList mal;
    int leidos = 0;
    for (const QString &c : carpetas) {
        QDirIterator it(raiz + QLatin1Char('/') + c, {QStringLiteral("*.h"), QStringLiteral("*.cpp")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString ruta = it.next();
            const QString relativa = ruta.mid(raiz.size() + 1);
            QFile f(ruta);
            QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(ruta));
            ++leidos;
            int n = 0;
            while (!f.atEnd()) {
                const QString linea = QString::fromUtf8(f.readLine());
                ++n;
                const QRegularExpressionMatch m = include.match(linea);
                if (!m.hasMatch() || !carpetas.contains(m.captured(1)))
                    continue;
                const QString hacia = m.captured(1) + QLatin1Char('/') + m.captured(2);
                if (!permitido(relativa, hacia))
                    mal << QStringLiteral("%1:%2 → %3").arg(relativa).arg(n).arg(hacia);
            }
        }
    }
    QVERIFY2(leidos > 0, qPrintable(QStringLiteral("no source files under ") + raiz));
    QVERIFY2(mal.isEmpty(), qPrintable(mal.join(QLatin1Char('\n'))));
}

QTEST_GUILESS_MAIN(TstCapas)
#include "tst_capas.moc"
