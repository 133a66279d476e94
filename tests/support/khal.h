// khal as the independent reader of calendar objects: the occurrences it
// lists of some objects, in a time zone, between two days (both included).
//
//   const QStringList l = ocurrenciaskhal({ics}, "Europe/Madrid", desde, hasta, &error);
//   // "2027-03-22 19:00|Yoga", in order
#pragma once

#include <QDate>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

// Each object a file of one calendar (a vdir, as khal keeps a calendar);
// one "yyyy-MM-dd hh:mm|title" an occurrence ("yyyy-MM-dd |title" for a
// whole day), sorted. Empty with error when khal is missing or fails.
inline QStringList ocurrenciaskhal(const QList<QByteArray> &objetos, const QString &zona, const QDate &desde,
                                   const QDate &hasta, QString *error = nullptr)
{
    auto fallo = [&](const QString &porque) {
        if (error)
            *error = porque;
        return QStringList();
    };
    const QString khal = QStandardPaths::findExecutable(QStringLiteral("khal"));
    if (khal.isEmpty())
        return fallo(QStringLiteral("khal is not installed (scripts/packages.txt)"));
    QTemporaryDir dir;
    const QString cal = dir.filePath(QStringLiteral("cal"));
    if (!dir.isValid() || !QDir().mkpath(cal))
        return fallo(QStringLiteral("no temporary folder"));
    for (qsizetype i = 0; i < objetos.size(); ++i) {
        QFile f(QStringLiteral("%1/%2.ics").arg(cal).arg(i));
        if (!f.open(QIODevice::WriteOnly) || f.write(objetos[i]) != objetos[i].size())
            return fallo(QStringLiteral("cannot write ") + f.fileName());
    }
    const QString config =
        QStringLiteral("[calendars]\n[[cal]]\npath = %1\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                       "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\nlongdatetimeformat = %Y-%m-%d %H:%M\n"
                       "default_timezone = %2\nlocal_timezone = %2\n[sqlite]\npath = %3\n")
            .arg(cal, zona, dir.filePath(QStringLiteral("khal.db")));
    QFile c(dir.filePath(QStringLiteral("config")));
    if (!c.open(QIODevice::WriteOnly) || c.write(config.toUtf8()) < 0)
        return fallo(QStringLiteral("cannot write khal's configuration"));
    c.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TZ"), zona);
    env.insert(QStringLiteral("HOME"), dir.path());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dir.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(khal, {QStringLiteral("-c"), c.fileName(), QStringLiteral("list"), QStringLiteral("--format"),
                   QStringLiteral("{start-date} {start-time}|{title}"), QStringLiteral("--day-format"), QString(),
                   desde.toString(Qt::ISODate), hasta.toString(Qt::ISODate)});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        p.kill();
        p.waitForFinished();
        return fallo(QStringLiteral("khal failed: ") + QString::fromUtf8(p.readAllStandardError()));
    }
    QStringList l;
    for (const QString &linea : QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        l << linea.trimmed();
    l.sort();
    return l;
}
