/*
 * Builds, reads, writes and removes the session's autostart desktop entry. rutaarranque puts the
 * entry in the folder carpetaconfig gives, and entradaarranque fills the entry's Exec key with the
 * program path. argumentoexec quotes that path as one Exec argument and then escapes it again as a
 * string value. arranqueactivo reads the entry back key by key, and escribirarranque and
 * quitararranque turn a failed write or delete into FileWriteError.
 */
#include "desktop/core/arranque.h"

#include "base/guardar.h"
#include "base/inifile.h"
#include "base/motivos.h"
#include "desktop/core/nombres.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

QString carpetaconfig()
{
    // A relative or empty XDG_CONFIG_HOME is ignored, as the XDG base directory rules require, and
    // ~/.config is used instead.
    const QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!base.isEmpty() && QDir::isAbsolutePath(base))
        return QDir::cleanPath(base);
    return QDir::homePath() + QStringLiteral("/.config");
}

QString rutaarranque(const QString &carpetaconfig)
{
    return carpetaconfig + QStringLiteral("/autostart/") + QLatin1String(kIdEscritorio)
           + QStringLiteral(".desktop");
}

QString argumentoexec(const QString &argumento)
{
    static const QString reservados = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    // An empty argument is quoted so that it still counts as one argument; it comes out as two
    // quote characters.
    bool comillas = argumento.isEmpty();
    for (QChar c : argumento)
        comillas = comillas || reservados.contains(c);
    QString a;
    for (QChar c : argumento) {
        // Percent is doubled whether quoted or not; only inside quotes are the four characters
        // below escaped with a backslash.
        if (c == QLatin1Char('%'))
            a += QStringLiteral("%%");  // a field code otherwise
        else if (comillas && (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$')
                              || c == QLatin1Char('\\')))
            a += QLatin1Char('\\') + c;
        else
            a += c;
    }
    if (comillas)
        a = QLatin1Char('"') + a + QLatin1Char('"');
    // The key's value is a string: its own escapes come on top.
    QString v;
    // Second layer of escaping. For example a\b c is quoted as "a\\b c" and then stored as "a\\\\b
    // c", each backslash doubled once more.
    for (QChar c : a) {
        switch (c.unicode()) {
        case '\\': v += QStringLiteral("\\\\"); break;
        case '\n': v += QStringLiteral("\\n"); break;
        case '\t': v += QStringLiteral("\\t"); break;
        case '\r': v += QStringLiteral("\\r"); break;
        default: v += c;
        }
    }
    return v;
}

QByteArray entradaarranque(const QString &programa)
{
    const QString texto = QStringLiteral(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=Brunavelo\n"
        "Comment=Tu asistente personal, en la bandeja al iniciar la sesión\n"
        "Exec=%1\n"
        "Icon=%2\n"
        "Terminal=false\n"
        "X-GNOME-Autostart-enabled=true\n")
        .arg(argumentoexec(programa), QLatin1String(kIdEscritorio));
    return texto.toUtf8();
}

bool arranqueactivo(const QString &ruta)
{
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool enentrada = false;
    bool activo = true;
    // Only keys inside the [Desktop Entry] group count, and any later group header ends it. A
    // missing key leaves the entry on. Values are compared exactly after trimming, so Hidden=True
    // does not switch it off.
    for (const QByteArray &linea : f.readAll().split('\n')) {
        const QByteArray l = linea.trimmed();
        if (l.startsWith('[')) {
            enentrada = l == "[Desktop Entry]";
            continue;
        }
        if (!enentrada)
            continue;
        const qsizetype igual = l.indexOf('=');
        if (igual < 0)
            continue;
        const QByteArray clave = l.left(igual).trimmed(), valor = l.mid(igual + 1).trimmed();
        if ((clave == "Hidden" && valor == "true") || (clave == "X-GNOME-Autostart-enabled" && valor == "false"))
            activo = false;
    }
    return activo;
}

void escribirarranque(const QString &ruta, const QString &programa)
{
    // The autostart folder is created first, since it may not exist yet.
    QDir().mkpath(QFileInfo(ruta).absolutePath());
    QString motivo;
    if (!guardarentero(ruta, entradaarranque(programa), &motivo))
        throw FileWriteError(QStringLiteral("No se puede escribir %1: %2").arg(ruta, motivo));
}

void quitararranque(const QString &ruta)
{
    QFile f(ruta);
    // A file that is already absent counts as removed; only a failed removal of an existing file
    // throws.
    if (f.exists() && !f.remove())
        throw FileWriteError(QStringLiteral("No se puede borrar %1: %2").arg(ruta, motivofichero(f)));
}
