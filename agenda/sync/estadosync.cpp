#include "agenda/sync/estadosync.h"

#include "agenda/core/detalles.h"
#include "base/guardar.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// The six fields of the task file, and its details as one line when it has
// any (a state written before details were synced has six).
QJsonArray campos(const Taviso &t)
{
    QJsonArray a{t.tarea, t.fecha, t.hora, t.avisar, t.terminada, t.periodicidad};
    if (!t.detalles.vacios())
        a.append(textodetalles(t.detalles));
    return a;
}

bool tarea(const QJsonValue &v, Taviso &t)
{
    const QJsonArray a = v.toArray();
    if (a.size() != 6 && a.size() != 7)
        return false;
    for (const QJsonValue &c : a)
        if (!c.isString())
            return false;
    t = {a[0].toString(), a[1].toString(), a[2].toString(), a[3].toString(), a[4].toString(), a[5].toString()};
    return a.size() == 6 || leerdetalles(a[6].toString(), t.detalles);
}

QJsonObject objeto(const EntradaSync &s)
{
    QJsonObject x;
    x.insert(QLatin1String("href"), s.href);
    x.insert(QLatin1String("uid"), QString::fromUtf8(s.uid));
    x.insert(QLatin1String("etag"), QString::fromUtf8(s.etag));
    x.insert(QLatin1String("ics"), QString::fromUtf8(s.ics));
    if (s.oculto) {
        x.insert(QLatin1String("oculto"), true);
    } else {
        x.insert(QLatin1String("tarea"), campos(s.tarea));
        if (!s.otras.isEmpty()) {
            QJsonArray o;
            for (const Taviso &t : s.otras)
                o.append(campos(t));
            x.insert(QLatin1String("otras"), o);
        }
        if (!s.atrasadas.isEmpty()) {
            QJsonArray o;
            for (const Atrasada &a : s.atrasadas)
                o.append(QJsonArray{campos(a.aqui), campos(a.en)});
            x.insert(QLatin1String("atrasadas"), o);
        }
        if (s.faltaaqui)
            x.insert(QLatin1String("faltaaqui"), true);
        if (!s.rechazo.isEmpty()) {
            x.insert(QLatin1String("rechazo"), s.rechazo);
            x.insert(QLatin1String("rechazada"), campos(s.rechazada));
        }
    }
    return x;
}

bool entrada(const QJsonObject &x, EntradaSync &s)
{
    s = EntradaSync();
    s.href = x.value(QLatin1String("href")).toString();
    s.uid = x.value(QLatin1String("uid")).toString().toUtf8();
    s.etag = x.value(QLatin1String("etag")).toString().toUtf8();
    s.ics = x.value(QLatin1String("ics")).toString().toUtf8();
    s.oculto = x.value(QLatin1String("oculto")).toBool();
    if (s.href.isEmpty() || (!s.oculto && !tarea(x.value(QLatin1String("tarea")), s.tarea)))
        return false;
    for (const QJsonValue &v : x.value(QLatin1String("otras")).toArray()) {
        Taviso t;
        if (!tarea(v, t))
            return false;
        s.otras << t;
    }
    for (const QJsonValue &v : x.value(QLatin1String("atrasadas")).toArray()) {
        Atrasada a;
        if (!tarea(v.toArray().at(0), a.aqui) || !tarea(v.toArray().at(1), a.en))
            return false;
        s.atrasadas << a;
    }
    s.faltaaqui = x.value(QLatin1String("faltaaqui")).toBool();
    s.rechazo = x.value(QLatin1String("rechazo")).toString();
    if (!s.rechazo.isEmpty() && !tarea(x.value(QLatin1String("rechazada")), s.rechazada))
        return false;
    return true;
}

bool entradas(const QJsonValue &v, QVector<EntradaSync> &out)
{
    out.clear();
    for (const QJsonValue &x : v.toArray()) {
        EntradaSync s;
        if (!entrada(x.toObject(), s))
            return false;
        out << s;
    }
    return true;
}

QJsonArray arreglo(const QVector<EntradaSync> &es)
{
    QJsonArray a;
    for (const EntradaSync &s : es)
        a.append(objeto(s));
    return a;
}

// What a state says of its calendar beside its entries.
void ponermeta(const EstadoSync &e, QJsonObject &o)
{
    o.insert(QLatin1String("coleccion"), e.coleccion);
    o.insert(QLatin1String("token"), QString::fromUtf8(e.token));
    o.insert(QLatin1String("sincronizable"), e.sincronizable);
    o.insert(QLatin1String("conocido"), e.conocido);
    if (e.comprobado.isValid())
        o.insert(QLatin1String("comprobado"), e.comprobado.toString(Qt::ISODate));
    if (e.condetalles)
        o.insert(QLatin1String("detalles"), true);
}

void leermeta(const QJsonObject &o, EstadoSync &e)
{
    e.coleccion = o.value(QLatin1String("coleccion")).toString();
    e.token = o.value(QLatin1String("token")).toString().toUtf8();
    e.sincronizable = o.value(QLatin1String("sincronizable")).toBool();
    e.conocido = o.value(QLatin1String("conocido")).toBool();
    e.comprobado = QDate::fromString(o.value(QLatin1String("comprobado")).toString(), Qt::ISODate);
    e.condetalles = o.value(QLatin1String("detalles")).toBool();
}

// Replays the journal's lines over e: every line not of the journal e
// already holds. A line cut short (the program killed while writing it) ends
// the journal.
void releer(const QString &path, EstadoSync &e)
{
    // The syncs whose lines the journal holds (whether the state file
    // holds them already or not): those a state written whole holds.
    QVector<QByteArray> vistos;
    const QVector<QByteArray> plegados = std::exchange(e.plegados, {});
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly) || f.size() > kMaxEstadoSync)
        return;
    QHash<QString, qsizetype> donde;
    auto indexar = [&] {
        donde.clear();
        for (qsizetype i = 0; i < e.entradas.size(); ++i)
            donde.insert(e.entradas.at(i).href, i);
    };
    // An entry replaces the one with its address, or comes last.
    auto poner = [&](const EntradaSync &s) {
        const auto it = donde.constFind(s.href);
        if (it != donde.cend()) {
            e.entradas[*it] = s;
        } else {
            donde.insert(s.href, e.entradas.size());
            e.entradas << s;
        }
    };
    indexar();
    while (!f.atEnd()) {
        const QByteArray linea = f.readLine();
        if (!linea.endsWith('\n'))
            break;
        const QJsonObject o = QJsonDocument::fromJson(linea).object();
        const QByteArray d = o.value(QLatin1String("d")).toString().toLatin1();
        if (!d.isEmpty() && d != "local" && d != e.diario && !vistos.contains(d))
            vistos << d;
        if (o.isEmpty() || d == e.diario || plegados.contains(d))
            continue;
        if (o.contains(QLatin1String("fin"))) {
            // A sync that ended: what it changed, and where it left the
            // calendar's token; its task file is written.
            const QJsonObject x = o.value(QLatin1String("fin")).toObject();
            QVector<EntradaSync> es, bs;
            if (!entradas(x.value(QLatin1String("eventos")), es)
                || (x.contains(QLatin1String("borradas")) && !entradas(x.value(QLatin1String("borradas")), bs)))
                continue;
            QSet<QString> fuera;
            for (const QJsonValue &h : x.value(QLatin1String("quitar")).toArray())
                fuera.insert(h.toString());
            if (!fuera.isEmpty())
                e.entradas.removeIf([&](const EntradaSync &s) { return fuera.contains(s.href); });
            indexar();
            for (const EntradaSync &s : std::as_const(es))
                poner(s);
            if (x.contains(QLatin1String("borradas")))
                e.borradas = bs;
            leermeta(x, e);
            e.recuperar = false;
            e.huellaantes.clear();
            e.huelladespues.clear();
            e.tokenprevio.clear();
            e.pordiario = false;
            continue;
        }
        if (o.contains(QLatin1String("antes"))) {
            Taviso antes, despues;
            if (!tarea(o.value(QLatin1String("antes")), antes) || !tarea(o.value(QLatin1String("despues")), despues))
                continue;
            // Found as it was, else by its six fields: a task whose details
            // were left behind (its file changed by hand) is still that task.
            EntradaSync *halla = nullptr;
            for (bool exacta : {true, false}) {
                const auto igual = [&](const Taviso &t) { return exacta ? t == antes : igualesenfichero(t, antes); };
                for (EntradaSync &s : e.entradas)
                    if (!halla && !s.oculto
                        && (igual(s.tarea) || std::any_of(s.otras.cbegin(), s.otras.cend(), igual)
                            || std::any_of(s.atrasadas.cbegin(), s.atrasadas.cend(),
                                           [&](const Atrasada &a) { return igual(a.aqui); })))
                        halla = &s;
            }
            if (halla && halla->tarea != despues && !halla->otras.contains(despues))
                halla->otras << despues;
            continue;
        }
        if (o.contains(QLatin1String("pendiente"))) {
            const QJsonObject p = o.value(QLatin1String("pendiente")).toObject();
            e.huellaantes = QByteArray::fromHex(p.value(QLatin1String("huella")).toString().toLatin1());
            e.huelladespues = QByteArray::fromHex(p.value(QLatin1String("despues")).toString().toLatin1());
            e.tokenprevio = p.value(QLatin1String("token")).toString().toUtf8();
            e.pordiario = !e.huellaantes.isEmpty();
            continue;
        }
        if (o.contains(QLatin1String("quitar"))) {
            const QString h = o.value(QLatin1String("quitar")).toString();
            const auto it = donde.constFind(h);
            if (it != donde.cend()) {
                e.entradas.remove(*it);
                indexar();
            }
            continue;
        }
        EntradaSync s;
        if (!entrada(o.value(QLatin1String("e")).toObject(), s))
            continue;
        poner(s);
    }
    if (e.pordiario)
        e.previas = e.entradas;
    // Written whole, the state holds these syncs' lines.
    e.plegados = vistos;
}

} // namespace

namespace {

// The least room a sync needs to begin: its journal's first lines.
constexpr quint64 kMinLibre = 16 * 1024;

// What keeps bytes from being written in the folder now, as an errno (0:
// nothing seen): a read-only disk, or less room than that.
int faltadisco(const QString &carpeta, quint64 bytes)
{
    struct statvfs v {};
    if (::statvfs(QFile::encodeName(carpeta).constData(), &v) != 0)
        return 0;
    if (v.f_flag & ST_RDONLY)
        return EROFS;
    // Root may use the blocks kept back for it.
    const quint64 libres = quint64(::geteuid() == 0 ? v.f_bfree : v.f_bavail) * v.f_frsize;
    return libres < bytes ? ENOSPC : 0;
}

} // namespace

QString diariode(const QString &ficheroestado)
{
    QString base = ficheroestado;
    if (base.endsWith(QLatin1String(".json")))
        base.chop(5);
    return base + QStringLiteral(".diario");
}

// The state file as last read by this process, known by its inode, size
// and modification time: a sync with nothing new does not parse it again.
struct Identidad {
    quint64 inodo = 0, tamano = 0;
    qint64 ns = 0;
    bool operator==(const Identidad &) const = default;
};

bool identidad(const QString &path, Identidad &id)
{
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    id = {quint64(st.st_ino), quint64(st.st_size), qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
    return true;
}

struct Memoria {
    QMutex m;
    QString path;
    Identidad id;
    EstadoSync estado;
};

Memoria &memoria()
{
    static Memoria m;
    return m;
}

// A state file this process wrote is read again once (what it holds is what
// reading gives, to the letter).
void olvidar()
{
    Memoria &m = memoria();
    QMutexLocker l(&m.m);
    m.path.clear();
}

bool leerfichero(const QString &path, EstadoSync &e, QString &error)
{
    e = EstadoSync();
    QFile f(path);
    if (f.exists()) {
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
        leermeta(o, e);
        e.diario = o.value(QLatin1String("diario")).toString().toLatin1();
        for (const QJsonValue &v : o.value(QLatin1String("plegados")).toArray())
            e.plegados << v.toString().toLatin1();
        e.recuperar = o.value(QLatin1String("recuperar")).toBool();
        bool bien = entradas(o.value(QLatin1String("eventos")), e.entradas)
                    && (!o.contains(QLatin1String("borradas")) || entradas(o.value(QLatin1String("borradas")), e.borradas));
        if (o.contains(QLatin1String("pendiente"))) {
            const QJsonObject p = o.value(QLatin1String("pendiente")).toObject();
            e.huellaantes = QByteArray::fromHex(p.value(QLatin1String("huella")).toString().toLatin1());
            e.huelladespues = QByteArray::fromHex(p.value(QLatin1String("despues")).toString().toLatin1());
            e.tokenprevio = p.value(QLatin1String("token")).toString().toUtf8();
            bien = bien && !e.huellaantes.isEmpty() && entradas(p.value(QLatin1String("eventos")), e.previas);
        }
        if (!bien) {
            error = malo + QStringLiteral(": está dañado.");
            e = EstadoSync();
            return false;
        }
    }
    return true;
}

bool cargarestado(const QString &path, EstadoSync &e, QString &error)
{
    Identidad id;
    const bool hay = identidad(path, id);
    {
        Memoria &m = memoria();
        QMutexLocker l(&m.m);
        if (hay && m.path == path && m.id == id) {
            e = m.estado;
            releer(diariode(path), e);
            return true;
        }
    }
    if (!leerfichero(path, e, error))
        return false;
    if (hay) {
        Memoria &m = memoria();
        QMutexLocker l(&m.m);
        m.path = path;
        m.id = id;
        m.estado = e;
    }
    releer(diariode(path), e);
    return true;
}

bool resolverestado(EstadoSync &e, const QByteArray &huella)
{
    if (e.huellaantes.isEmpty())
        return false;
    if (e.pordiario) {
        // Only what the journal says is known: written or not, the state
        // before; the events that sync brought here (if it did) are found
        // by content once, never added twice.
        e.entradas = e.previas;
        e.token = e.tokenprevio;
        e.recuperar = e.recuperar || huella != e.huellaantes;
        e.pordiario = false;
    } else if (huella != e.huelladespues) {
        // Not written (or changed since, by something else): back to
        // before; that sync's local part is done again, and the events it
        // brought here are found by content once, never added twice.
        e.entradas = e.previas;
        e.token = e.tokenprevio;
        e.recuperar = huella != e.huellaantes;
    }
    e.huellaantes.clear();
    e.huelladespues.clear();
    e.previas.clear();
    e.tokenprevio.clear();
    return true;
}

bool abrirestado(const QString &path, const QByteArray &huella, QString &error)
{
    EstadoSync e;
    if (!cargarestado(path, e, error))
        return false;
    const bool diario = QFile::exists(diariode(path));
    if (!resolverestado(e, huella) && !diario)
        return true;
    return guardarestado(path, e, error);
}

bool guardarestado(const QString &path, const EstadoSync &e, QString &error, bool findiario)
{
    QJsonObject o;
    o.insert(QLatin1String("formato"), 1);
    ponermeta(e, o);
    if (!e.diario.isEmpty())
        o.insert(QLatin1String("diario"), QString::fromLatin1(e.diario));
    if (!e.plegados.isEmpty()) {
        QJsonArray p;
        for (const QByteArray &d : e.plegados.mid(qMax<qsizetype>(0, e.plegados.size() - kMaxPlegados)))
            p.append(QString::fromLatin1(d));
        o.insert(QLatin1String("plegados"), p);
    }
    if (e.recuperar)
        o.insert(QLatin1String("recuperar"), true);
    o.insert(QLatin1String("eventos"), arreglo(e.entradas));
    if (!e.borradas.isEmpty())
        o.insert(QLatin1String("borradas"), arreglo(e.borradas));
    if (!e.huellaantes.isEmpty()) {
        QJsonObject p;
        p.insert(QLatin1String("huella"), QString::fromLatin1(e.huellaantes.toHex()));
        p.insert(QLatin1String("despues"), QString::fromLatin1(e.huelladespues.toHex()));
        p.insert(QLatin1String("token"), QString::fromUtf8(e.tokenprevio));
        p.insert(QLatin1String("eventos"), arreglo(e.previas));
        o.insert(QLatin1String("pendiente"), p);
    }
    const QByteArray bytes = QJsonDocument(o).toJson(QJsonDocument::Compact);
    if (bytes.size() > kMaxEstadoSync) {
        error = QStringLiteral("El estado de la sincronización no cabe en su fichero.");
        return false;
    }
    QString motivo;
    if (!guardarentero(path, bytes, &motivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        // The saver gives the system's words (in English outside the
        // program); a full or read-only disk is said as the journal says it.
        if (const int n = faltadisco(QFileInfo(path).absolutePath(), quint64(bytes.size()) + kMinLibre))
            motivo = motivoescritura(n);
        error = QStringLiteral("No se ha podido guardar %1: %2.").arg(path, motivo);
        return false;
    }
    olvidar();
    // Every line of the journal is in the file now (its id says so if the
    // journal outlives this).
    if (findiario)
        QFile::remove(diariode(path));
    return true;
}

qint64 tamanodiario(const QString &ficheroestado)
{
    return QFileInfo(diariode(ficheroestado)).size();
}

bool cerrardiario(const QString &ficheroestado, qint64 bytes, QString &error)
{
    const QString path = diariode(ficheroestado);
    QFile f(path);
    if (!f.exists())
        return true;
    if (f.size() <= bytes) {
        QFile::remove(path);
        return true;
    }
    if (!f.open(QIODevice::ReadOnly)) {
        error = QStringLiteral("No se puede leer %1: %2").arg(path, f.errorString());
        return false;
    }
    f.seek(bytes);
    const QByteArray resto = f.readAll();
    f.close();
    QString motivo;
    if (!guardarentero(path, resto, &motivo, QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error = QStringLiteral("No se ha podido guardar %1: %2").arg(path, motivo);
        return false;
    }
    return true;
}

DiarioSync::DiarioSync(const QString &ficheroestado, const QByteArray &id)
    : path_(diariode(ficheroestado)), id_(id)
{
}

bool DiarioSync::poner(const EntradaSync &e, QString &error)
{
    QJsonObject o;
    o.insert(QLatin1String("d"), QString::fromLatin1(id_));
    o.insert(QLatin1String("e"), objeto(e));
    return escribir(QJsonDocument(o).toJson(QJsonDocument::Compact), error);
}

bool DiarioSync::pendiente(const QByteArray &antes, const QByteArray &despues, const QByteArray &token, QString &error)
{
    QJsonObject p;
    p.insert(QLatin1String("huella"), QString::fromLatin1(antes.toHex()));
    p.insert(QLatin1String("despues"), QString::fromLatin1(despues.toHex()));
    p.insert(QLatin1String("token"), QString::fromUtf8(token));
    QJsonObject o;
    o.insert(QLatin1String("d"), QString::fromLatin1(id_));
    o.insert(QLatin1String("pendiente"), p);
    // On the disk before the task file is: the task file written without
    // it would hold events the state does not know.
    return escribir(QJsonDocument(o).toJson(QJsonDocument::Compact), error, true);
}

bool DiarioSync::quitar(const QString &href, QString &error)
{
    QJsonObject o;
    o.insert(QLatin1String("d"), QString::fromLatin1(id_));
    o.insert(QLatin1String("quitar"), href);
    return escribir(QJsonDocument(o).toJson(QJsonDocument::Compact), error);
}

bool DiarioSync::cambiolocal(const Taviso &antes, const Taviso &despues, QString &error)
{
    QJsonObject o;
    o.insert(QLatin1String("d"), QString::fromLatin1(id_));
    o.insert(QLatin1String("antes"), campos(antes));
    o.insert(QLatin1String("despues"), campos(despues));
    return escribir(QJsonDocument(o).toJson(QJsonDocument::Compact), error);
}

bool anotarcambiolocal(const QString &ficheroestado, const Taviso &antes, const Taviso &despues, QString &error)
{
    if (antes == despues || !QFile::exists(ficheroestado))
        return true;
    return DiarioSync(ficheroestado, "local").cambiolocal(antes, despues, error);
}

QString motivoescritura(int numero)
{
    switch (numero) {
    case ENOSPC: return QStringLiteral("no queda espacio en el disco");
    case EDQUOT: return QStringLiteral("se ha llenado tu cuota de disco");
    case EFBIG: return QStringLiteral("el fichero no puede crecer más");
    case EROFS: return QStringLiteral("el disco es de solo lectura");
    case EACCES:
    case EPERM: return QStringLiteral("no tienes permiso para escribirlo");
    case EIO: return QStringLiteral("error de entrada/salida del disco");
    default: return QString::fromLocal8Bit(std::strerror(numero));
    }
}


bool carpetaescribible(const QString &carpeta, QString &motivo)
{
    // A folder not there yet is made by the first save, which says why if it cannot.
    if (::access(QFile::encodeName(carpeta).constData(), W_OK) != 0 && errno != ENOENT) {
        motivo = motivoescritura(errno);
        return false;
    }
    if (const int n = faltadisco(carpeta, kMinLibre)) {
        motivo = motivoescritura(n);
        return false;
    }
    return true;
}

bool anotarfin(const QString &ficheroestado, const EstadoSync &antes, const EstadoSync &e,
               const QSet<QString> &tocadas, QString &error)
{
    error.clear();
    const QFileInfo fe(ficheroestado);
    if (!fe.exists() || e.plegados.size() >= kMaxPlegados / 2)
        return false;
    QHash<QString, const EntradaSync *> previas;
    for (const EntradaSync &x : antes.entradas)
        previas.insert(x.href, &x);
    QJsonArray eventos;
    QSet<QString> quedan;
    for (const EntradaSync &x : e.entradas) {
        quedan.insert(x.href);
        const auto it = previas.constFind(x.href);
        if (it == previas.cend() || !(**it == x) || tocadas.contains(x.href))
            eventos.append(objeto(x));
    }
    QJsonArray quitar;
    for (const EntradaSync &x : antes.entradas)
        if (!quedan.contains(x.href))
            quitar.append(x.href);
    for (const QString &h : tocadas)
        if (!quedan.contains(h) && !previas.contains(h))
            quitar.append(h);
    QJsonObject f;
    ponermeta(e, f);
    f.insert(QLatin1String("eventos"), eventos);
    if (!quitar.isEmpty())
        f.insert(QLatin1String("quitar"), quitar);
    if (e.borradas != antes.borradas)
        f.insert(QLatin1String("borradas"), arreglo(e.borradas));
    QJsonObject o;
    o.insert(QLatin1String("d"), QString::fromLatin1(e.diario));
    o.insert(QLatin1String("fin"), f);
    const QByteArray linea = QJsonDocument(o).toJson(QJsonDocument::Compact);
    // Past an eighth of the state, replaying the journal at each sync costs
    // more than writing the state whole once (a small state is written whole).
    if (tamanodiario(ficheroestado) + linea.size() > fe.size() / 8)
        return false;
    // A new token alone (the server's echo of our own writes) loses nothing
    // if a power cut takes it: that sync's listing is asked again.
    const bool algo = !eventos.isEmpty() || !quitar.isEmpty() || f.contains(QLatin1String("borradas"));
    return DiarioSync(ficheroestado, e.diario).escribir(linea, error, algo);
}

bool DiarioSync::escribir(const QByteArray &linea, QString &error, bool adisco)
{
    // Whole lines or nothing: a line cut by a full disk is taken back, and
    // the journal stays readable to its end.
    const QByteArray nombre = QFile::encodeName(path_);
    const int fd = ::open(nombre.constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        error = QStringLiteral("No se puede escribir %1: %2.").arg(path_, motivoescritura(errno));
        return false;
    }
    struct stat antes {};
    const bool tamano = ::fstat(fd, &antes) == 0 && S_ISREG(antes.st_mode);
    // A journal begun by the program run as root in the user's folder is
    // the user's, as every file the program saves there.
    if (tamano && antes.st_size == 0)
        tomardueno(fd, QFileInfo(path_).absolutePath());
    const QByteArray todo = linea + '\n';
    qsizetype hecho = 0;
    int numero = 0;
    while (hecho < todo.size()) {
        const ssize_t n = ::write(fd, todo.constData() + hecho, size_t(todo.size() - hecho));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            numero = n < 0 ? errno : ENOSPC;
            break;
        }
        hecho += n;
    }
    // On the disk itself, with every line before it, when it stands for
    // the state written whole.
    if (!numero && adisco && ::fdatasync(fd) != 0 && errno != EINVAL)
        numero = errno;
    if (numero && tamano && ::ftruncate(fd, antes.st_size) != 0)
        qWarning("No se pudo recortar %s", nombre.constData());
    ::close(fd);
    if (numero) {
        error = QStringLiteral("No se puede escribir %1: %2.").arg(path_, motivoescritura(numero));
        return false;
    }
    return true;
}

std::function<QByteArray(const Taviso &)> uidsdesync(const QString &ficheroestado)
{
    EstadoSync e;
    QString error;
    if (!QFile::exists(ficheroestado) || !cargarestado(ficheroestado, e, error))
        return {};
    auto clave = [](const Taviso &t) {
        return QJsonDocument(campos(t)).toJson(QJsonDocument::Compact);
    };
    QHash<QByteArray, QByteArray> uids;
    for (const EntradaSync &s : std::as_const(e.entradas)) {
        if (s.oculto || s.uid.isEmpty())
            continue;
        uids.insert(clave(s.tarea), s.uid);
        for (const Taviso &o : s.otras)
            uids.insert(clave(o), s.uid);
        for (const Atrasada &a : s.atrasadas)
            uids.insert(clave(a.aqui), s.uid);
    }
    return [uids, clave](const Taviso &t) { return uids.value(clave(t)); };
}

QHash<QString, QString> rechazosdesync(const QString &ficheroestado)
{
    QHash<QString, QString> r;
    EstadoSync e;
    QString error;
    if (!QFile::exists(ficheroestado) || !cargarestado(ficheroestado, e, error))
        return r;
    for (const EntradaSync &s : std::as_const(e.entradas))
        if (!s.rechazo.isEmpty())
            r.insert(s.rechazada.tarea, s.rechazo);
    return r;
}
