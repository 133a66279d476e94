#include "agenda/sync/estadosync.h"

#include "app/core/guardar.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

QJsonArray campos(const Taviso &t)
{
    return {t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad};
}

bool tarea(const QJsonValue &v, Taviso &t)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 6)
        return false;
    for (const QJsonValue &c : a)
        if (!c.isString())
            return false;
    t = {a[0].toString(), a[1].toString(), a[2].toString(), a[3].toString(), a[4].toString(), a[5].toString()};
    return true;
}

} // namespace

bool cargarestado(const QString &path, EstadoSync &e, QString &error)
{
    e = EstadoSync();
    QFile f(path);
    if (!f.exists())
        return true;
    const QString malo = QStringLiteral("El fichero de sincronización %1 no se puede leer").arg(path);
    if (!f.open(QIODevice::ReadOnly)) {
        error = malo + QStringLiteral(": ") + f.errorString() + QLatin1Char('.');
        return false;
    }
    if (f.size() > kMaxEstadoSync) {
        error = malo + QStringLiteral(": es demasiado grande.");
        return false;
    }
    QJsonParseError pe;
    const QJsonDocument d = QJsonDocument::fromJson(f.readAll(), &pe);
    const QJsonObject o = d.object();
    if (pe.error != QJsonParseError::NoError || o.value(QLatin1String("formato")).toInt() != 1) {
        error = malo + QStringLiteral(": no es de este programa o está dañado.");
        return false;
    }
    e.coleccion = o.value(QLatin1String("coleccion")).toString();
    e.token = o.value(QLatin1String("token")).toString().toUtf8();
    e.sincronizable = o.value(QLatin1String("sincronizable")).toBool();
    e.conocido = o.value(QLatin1String("conocido")).toBool();
    for (const QJsonValue &v : o.value(QLatin1String("eventos")).toArray()) {
        const QJsonObject x = v.toObject();
        EntradaSync s;
        s.href = x.value(QLatin1String("href")).toString();
        s.uid = x.value(QLatin1String("uid")).toString().toUtf8();
        s.etag = x.value(QLatin1String("etag")).toString().toUtf8();
        s.ics = x.value(QLatin1String("ics")).toString().toUtf8();
        s.oculto = x.value(QLatin1String("oculto")).toBool();
        if (s.href.isEmpty() || (!s.oculto && !tarea(x.value(QLatin1String("tarea")), s.tarea))) {
            error = malo + QStringLiteral(": está dañado.");
            e = EstadoSync();
            return false;
        }
        e.entradas << s;
    }
    return true;
}

bool guardarestado(const QString &path, const EstadoSync &e, QString &error)
{
    QJsonObject o;
    o.insert(QLatin1String("formato"), 1);
    o.insert(QLatin1String("coleccion"), e.coleccion);
    o.insert(QLatin1String("token"), QString::fromUtf8(e.token));
    o.insert(QLatin1String("sincronizable"), e.sincronizable);
    o.insert(QLatin1String("conocido"), e.conocido);
    QJsonArray a;
    for (const EntradaSync &s : e.entradas) {
        QJsonObject x;
        x.insert(QLatin1String("href"), s.href);
        x.insert(QLatin1String("uid"), QString::fromUtf8(s.uid));
        x.insert(QLatin1String("etag"), QString::fromUtf8(s.etag));
        x.insert(QLatin1String("ics"), QString::fromUtf8(s.ics));
        if (s.oculto)
            x.insert(QLatin1String("oculto"), true);
        else
            x.insert(QLatin1String("tarea"), campos(s.tarea));
        a.append(x);
    }
    o.insert(QLatin1String("eventos"), a);
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Indented);
    if (bytes.size() > kMaxEstadoSync) {
        error = QStringLiteral("El estado de la sincronización no cabe en su fichero.");
        return false;
    }
    QString motivo;
    if (!guardarentero(path, bytes, &motivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("No se ha podido guardar %1: %2").arg(path, motivo);
        return false;
    }
    return true;
}
