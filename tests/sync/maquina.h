// One program's data folder for the sync tests (a "machine": its task file
// and sync state), the tasks as comparable lines, and one sync of it with a
// calendar through the library, as the program runs it.
#pragma once

#include "agenda/core/detalles.h"
#include "agenda/core/tablatareas.h"
#include "agenda/sync/sincronizador.h"
#include "tests/support/radicale.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>

inline const QString kUsuario = QStringLiteral("ana");
inline const QString kClave = QStringLiteral("clave secreta");

inline QDateTime reloj() { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); }

inline Taviso tarea(const QString &texto, const QString &fecha, const QString &hora = QStringLiteral("  :  "),
                    const QString &avisar = QStringLiteral(" "), const QString &terminada = QStringLiteral(" "),
                    const QString &periodicidad = QStringLiteral("E"))
{
    return {texto, fecha, hora, avisar, terminada, periodicidad};
}

inline QString linea(const Taviso &t)
{
    return QStringList{t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad}.join(QLatin1Char('|'));
}

// The same with its details, as the details file writes them.
inline QString lineadetalles(const Taviso &t)
{
    return linea(t) + QLatin1Char('|') + textodetalles(t.detalles);
}

inline QStringList lineas(const QVector<Taviso> &ts)
{
    QStringList l;
    for (const Taviso &t : ts)
        l << linea(t);
    l.sort();
    return l;
}

// The tasks' texts, sorted.
inline QStringList textos(const QVector<Taviso> &ts)
{
    QStringList l;
    for (const Taviso &t : ts)
        l << t.tarea;
    l.sort();
    return l;
}

inline QByteArray bytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(no existe)");
}

// One program data folder.
struct Maquina {
    QTemporaryDir dir;
    QString datos() const { return dir.path() + QStringLiteral("/brunavelo.dat"); }
    QString estado() const { return dir.path() + QStringLiteral("/sincronizacion.json"); }
    // The tasks with their details (the file beside the task file).
    QVector<Taviso> tareas() const
    {
        TablaTareas t(reloj);
        t.cargar(datos());
        return t.filas().mid(1);
    }
    // The task file written by hand (its details file left as it is).
    void escribir(const QVector<Taviso> &t) const { guardarfichero(datos(), t.constData(), t.constData() + t.size()); }
    // Changes the first task whose text is texto, and tells the sync, as
    // the program's editor does.
    bool cambiar(const QString &texto, const std::function<void(Taviso &)> &f) const
    {
        TablaTareas tabla(reloj);
        tabla.cargar(datos());
        for (IdTarea id : tabla.ids())
            if (tabla.textos(id)->tarea == texto) {
                const Taviso antes = *tabla.textos(id);
                Taviso x = antes;
                f(x);
                tabla.cambiar(id, x);
                tabla.guardar();
                QString error;
                return anotarcambiolocal(estado(), antes, x, error);
            }
        return false;
    }
    bool quitar(const QString &texto) const
    {
        TablaTareas tabla(reloj);
        tabla.cargar(datos());
        for (IdTarea id : tabla.ids())
            if (tabla.textos(id)->tarea == texto) {
                tabla.quitar(id);
                tabla.guardar();
                return true;
            }
        return false;
    }
};

struct Opciones {
    bool token = true;
    bool permitirbajas = false;
    bool reenviar = false;
    int simultaneas = 4;  // as the program sends them
    LimitesCalDav limites;
    std::function<void(const QString &)> alpaso;
    std::function<void(int, int)> progreso;
    std::function<QDateTime()> ahora = reloj;
    // The program killed once the server's part is done (before the task
    // file and the state are written): only the journal tells what it did.
    bool matar = false;
};

inline ResultadoSync sincronizar(const Maquina &m, const QString &coleccion, const Opciones &o = {})
{
    ClienteCalDav cliente({QUrl(coleccion), kUsuario, kClave}, o.limites);
    FicheroTareas fichero(m.datos(), reloj);
    Sincronizador s(cliente, fichero, m.estado(), o.ahora);
    s.usartoken(o.token);
    s.permitirbajas(o.permitirbajas);
    s.reenviar(o.reenviar);
    s.simultaneas(o.simultaneas);
    s.alpaso = o.alpaso;
    if (o.progreso)
        QObject::connect(&s, &Sincronizador::progreso, o.progreso);
    if (o.matar) {
        RondaSync r;
        s.preparar(QUrl(coleccion), r);
        return r.res;
    }
    return s.sincronizar(QUrl(coleccion));
}

// The phone (python3-caldav) on a calendar of r, as the user kUsuario.
struct Telefono {
    ServidorCalDav &r;
    QString col;
    // Its output; a failure is warned of and gives a null string.
    QString operator()(const QStringList &args) const
    {
        const QString s = r.phone(kUsuario, kClave, args);
        if (s.isNull())
            qWarning("%s", qPrintable(r.error()));
        return s;
    }
    // UID -> its fields.
    QJsonObject listar() const { return QJsonDocument::fromJson((*this)({QStringLiteral("listar"), col}).toUtf8()).object(); }
    QStringList textos() const
    {
        QStringList l;
        const QJsonObject o = listar();
        for (auto it = o.begin(); it != o.end(); ++it)
            l << it.value().toObject().value(QLatin1String("texto")).toString();
        l.sort();
        return l;
    }
};
