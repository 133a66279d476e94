/*
 * Reads and writes the task file, the details file beside it and the bin, and keeps fingerprints
 * of what is on disk so that unchanged bytes are not written again. leer loads the task file and
 * tries the details file, setting a damaged one aside. It pairs entries with rows through
 * emparejar and works out the next free id. The table then calls leidas, so entradasdisco_ holds
 * the generation now on disk. escribir writes the details file first, carrying that previous
 * generation, then the task file, so a stop between the two writes still lets the next leer match
 * the rows.
 */
#include "agenda/core/almacentareas.h"

#include "agenda/core/tablatareas.h"
#include "base/guardar.h"
#include "base/inifile.h"
#include "base/textos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>
#include <stdexcept>

namespace {

// A free name for a file set aside: base, else base.2, base.3...; "" when
// all are taken (the file then stays where it is).
QString nombreaparte(const QString &base)
{
    // Tries up to 100 names: base itself, then base.2 up to base.100. A dangling symlink counts as
    // taken, because exists() follows the link and would call the name free.
    for (int i = 1; i <= 100; ++i) {
        const QString n = i == 1 ? base : base + QStringLiteral(".%1").arg(i);
        if (!QFileInfo::exists(n) && !QFileInfo(n).isSymLink())
            return n;
    }
    // All 100 are taken: the caller skips the rename and the message leaves out a new path.
    return {};
}

// What a details file that cannot be read still says of its ids: the
// "siguiente" line and each entry's leading id, as far as they read.
IdTarea siguientededanado(const QByteArray &bytes)
{
    // The starting value of 1 means a file with no readable id still yields 1, the lowest next id.
    IdTarea mayor = 1;
    qsizetype desde = 0;
    while (desde < bytes.size()) {
        qsizetype fin = bytes.indexOf('\n', desde);
        if (fin < 0)
            fin = bytes.size();
        // Only the first 40 bytes of each line are looked at, so a huge damaged line costs little.
        const qsizetype largo = std::min<qsizetype>(fin - desde, 40);
        QByteArray palabra = bytes.mid(desde, largo);
        const qsizetype blanco = palabra.indexOf(' ');
        bool esid = true;
        if (palabra.startsWith("siguiente ")) {
            palabra = palabra.mid(10);
        } else if (blanco > 0) {
            palabra.truncate(blanco);
            esid = true;
        } else {
            esid = false;
        }
        bool ok = false;
        const qint64 n = esid ? palabra.trimmed().toLongLong(&ok) : 0;
        // For "siguiente 12", mayor becomes at least 12. For an entry "15 00ab…", it becomes at
        // least 16, one past the id. The check on the original line tells the two apart, because
        // palabra has already been cut.
        if (ok && n > 0 && n <= kMaxIdTarea + 1)
            mayor = std::max(mayor, bytes.mid(desde, 10) == "siguiente " ? n : n + 1);
        desde = fin + 1;
    }
    // An entry id of kMaxIdTarea gives kMaxIdTarea+1, and the cap keeps every result at
    // kMaxIdTarea+1 at most, the largest next id leerdetalles accepts.
    return std::min(mayor, kMaxIdTarea + 1);
}

// The files beside the task file hold what it does (the bin, its texts):
// they get its rights.
QFileDevice::Permissions permisostareas(const QString &fichero)
{
    const QFileInfo f(fichero);
    // When the task file does not exist yet, empty permissions go to guardarentero.
    return f.exists() ? f.permissions() : QFileDevice::Permissions();
}

// An invalid moment is written as an empty string, and QDateTime::fromString reads that back as
// invalid.
QString momentoiso(const QDateTime &t) { return t.isValid() ? t.toString(Qt::ISODate) : QString(); }

// The one-character flags of the task format: "X" for on, a blank for off.
QString marca(bool on) { return on ? QStringLiteral("X") : QStringLiteral(" "); }

// A bin entry's task, checked as any task that comes in: what the task file
// could not hold or the program read is mended, never kept as it came.
Taviso tareadepapelera(const QJsonObject &t, int ano)
{
    Taviso r;
    r.tarea = t.value(QLatin1String("tarea")).toString();
    // A rejected text is cut to kMaxTextoTarea characters. Its control characters and line and
    // paragraph separators become blanks. It is then chopped from the end until textotareamal
    // accepts it or it is empty.
    if (!textotareamal(r.tarea).isEmpty()) {
        r.tarea.truncate(kMaxTextoTarea);
        for (QChar &c : r.tarea)
            if (c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
                c = QLatin1Char(' ');
        while (!textotareamal(r.tarea).isEmpty() && !r.tarea.isEmpty())
            r.tarea.chop(1);
    }
    r.fecha = t.value(QLatin1String("fecha")).toString();
    // The current year resolves two-digit years. A date that still cannot be read becomes empty,
    // and a bad time becomes the blank "  :  ".
    if (!leerfecha(r.fecha, ano).isValid())
        r.fecha.clear();
    r.hora = t.value(QLatin1String("hora")).toString();
    if (!leerhoratarea(r.hora).isValid())
        r.hora = QStringLiteral("  :  ");
    r.avisar = marca(marcado(t.value(QLatin1String("avisar")).toString()));
    r.terminada = marca(marcado(t.value(QLatin1String("terminada")).toString()));
    // Only the first character is parsed. The value written back is the enum's own character, so
    // whatever came in leaves as a periodicity the program writes.
    const Periodicidad per = leerperiodicidad(t.value(QLatin1String("periodicidad")).toString().left(1));
    r.periodicidad = QString(QLatin1Char(char(per)));
    // Unreadable details fall back to none, and acotar then trims what was read to the limits.
    if (!leerdetalles(t.value(QLatin1String("detalles")).toString(), r.detalles))
        r.detalles = Detalles();
    r.detalles = acotar(r.detalles);
    return r;
}

EstadoAviso avisodepapelera(const QJsonObject &t)
{
    EstadoAviso a;
    a.sonada = QDateTime::fromString(t.value(QLatin1String("sonada")).toString(), Qt::ISODate);
    a.aplazada = QDateTime::fromString(t.value(QLatin1String("aplazada")).toString(), Qt::ISODate);
    a.ocurrencia = QDate::fromString(t.value(QLatin1String("ocurrencia")).toString(), Qt::ISODate);
    // Only valid dates later than the last kept one are added. For example, 03-01, 03-01, 02-28,
    // 03-05 keeps 03-01 and 03-05, because a duplicate or an earlier date is dropped.
    for (const QJsonValue &x : t.value(QLatin1String("hechas")).toArray()) {
        const QDate f = QDate::fromString(x.toString(), Qt::ISODate);
        if (f.isValid() && (a.hechas.isEmpty() || f > a.hechas.last()))
            a.hechas.append(f);
    }
    // Past kMaxHechas, the oldest dates are removed and the latest are kept.
    if (a.hechas.size() > kMaxHechas)
        a.hechas.remove(0, a.hechas.size() - kMaxHechas);
    return a;
}

QJsonObject entradapapelera(IdTarea id, const Taviso &t, const EstadoAviso &a)
{
    QJsonObject o;
    // The id is stored as a string, and papelera reads it back with toLongLong.
    o.insert(QLatin1String("id"), QString::number(id));
    o.insert(QLatin1String("tarea"), t.tarea);
    o.insert(QLatin1String("fecha"), t.fecha);
    o.insert(QLatin1String("hora"), t.hora);
    o.insert(QLatin1String("avisar"), t.avisar);
    o.insert(QLatin1String("terminada"), t.terminada);
    o.insert(QLatin1String("periodicidad"), t.periodicidad);
    o.insert(QLatin1String("detalles"), textodetalles(t.detalles));
    o.insert(QLatin1String("sonada"), momentoiso(a.sonada));
    o.insert(QLatin1String("aplazada"), momentoiso(a.aplazada));
    o.insert(QLatin1String("ocurrencia"), a.ocurrencia.isValid() ? a.ocurrencia.toString(Qt::ISODate) : QString());
    QJsonArray hechas;
    for (const QDate &x : a.hechas)
        hechas.append(x.toString(Qt::ISODate));
    // An empty list is left out, and avisodepapelera then iterates an empty array.
    if (!hechas.isEmpty())
        o.insert(QLatin1String("hechas"), hechas);
    return o;
}

} // namespace

AlmacenTareas::AlmacenTareas(std::function<QDateTime()> reloj) : reloj_(std::move(reloj)) {}

// ---------------------------------------------------------------- reading

bool AlmacenTareas::leer(const QString &path, TareasLeidas &leidas)
{
    const Lectura l = leerfichero(path);
    if (l.estado == Lectura::Error)
        throw std::runtime_error(
            QStringLiteral("No se puede leer el fichero de tareas %1: %2").arg(path, l.motivo).toStdString());
    // Remembered before the missing-file case, so a later save writes to this path even when no
    // file existed yet.
    fichero_ = path;
    if (l.estado == Lectura::NoExiste) {
        // With no file on disk, an empty fingerprint makes the next escribir treat the task file
        // as changed and carry no previous generation.
        huelladisco_.clear();
        return false;
    }
    // leidas is reset only past this point, so a missing file leaves it as the caller gave it.
    leidas = TareasLeidas();
    leidas.textos = leertareas(decodificar(l.bytes));
    // A file in an older version's form is saved anew in the program's own.
    leidas.pendiente = textotareas(leidas.textos.constData(), leidas.textos.constData() + leidas.textos.size()) != l.bytes;
    // This fingerprint lets emparejar and escribir tell which task-file bytes the details entries
    // were written for.
    huelladisco_ = huellabytes(l.bytes);

    // The details file: its entries for this very task file, for the one
    // before it (the program stopped between the two writes), or else found
    // by each task's lines.
    FicheroDetalles fd;
    const QString rutadetalles = ficherodetalles(path);
    const Lectura ld = leerfichero(rutadetalles, kMaxDetalles);
    detallesdisco_.clear();
    QString error;
    // detallesdisco_ is set only when the file parsed, so escribir writes a missing or set-aside
    // one again.
    if (ld.estado == Lectura::Leido && leerdetalles(ld.bytes, fd, error)) {
        detallesdisco_ = ld.bytes;
    } else if (ld.estado != Lectura::NoExiste) {
        // Kept for whoever wants to look, beside any kept before; the tasks
        // load as the task file says. Its ids stay taken.
        if (ld.estado == Lectura::Leido)
            leidas.siguiente = std::max(leidas.siguiente, siguientededanado(ld.bytes));
        const QString aparte = nombreaparte(rutadetalles + QStringLiteral(".dañado"));
        // If no free name is found or the rename fails, the file stays in place and the message
        // gives no new path.
        const bool apartado = !aparte.isEmpty() && QFile::rename(rutadetalles, aparte);
        leidas.aviso = QStringLiteral("No se han podido leer los detalles de las tareas (%1): %2. Las tareas están "
                                      "todas, pero sin sus avisos previos, finales de serie, intervalos, excepciones "
                                      "ni duraciones%3.")
                           .arg(rutadetalles, ld.estado == Lectura::Error ? ld.motivo : error,
                                apartado ? QStringLiteral("; el fichero se ha guardado aparte como %1").arg(aparte)
                                         : QString());
    }
    // leerdetalles clears fd when it fails, so this holds for a missing details file and for a
    // damaged one alike.
    if (ld.estado != Lectura::Leido && fd.tareas.isEmpty() && fd.anteriores.isEmpty())
        // No details yet (an older version's files): written at the next save.
        leidas.pendiente = leidas.pendiente || !leidas.textos.isEmpty();
    emparejar(fd, leidas);

    // The next id is past every id the details file and the bin name.
    leidas.siguiente = std::max(leidas.siguiente, fd.siguiente);
    for (const auto *es : {&fd.tareas, &fd.anteriores})
        for (const EntradaDetalles &e : *es)
            leidas.siguiente = std::max(leidas.siguiente, e.id + 1);
    // papelera() reads the bin beside fichero_, which was set above. Its ids are counted, so a
    // task put back never collides with one made since the deletion.
    for (const auto &t : papelera().tareas)
        leidas.siguiente = std::max(leidas.siguiente, t.first + 1);
    return true;
}

void AlmacenTareas::emparejar(const FicheroDetalles &fd, TareasLeidas &leidas)
{
    const QVector<Taviso> &textos = leidas.textos;
    // Each row's fingerprint is computed once and compared with the entries' huella.
    QVector<quint64> huellas;
    huellas.reserve(textos.size());
    for (const Taviso &t : textos)
        huellas.append(huellaregistro(t));
    auto enorden = [&](const QVector<EntradaDetalles> &es) {
        if (es.size() != textos.size())
            return false;
        for (qsizetype i = 0; i < es.size(); ++i)
            if (es.at(i).huella != huellas.at(i))
                return false;
        return true;
    };
    QVector<const EntradaDetalles *> suyas(textos.size(), nullptr);
    // Fast path: the details were written for exactly these task-file bytes, and the entries match
    // row by row.
    if (fd.huellatareas == huelladisco_ && enorden(fd.tareas)) {
        for (qsizetype i = 0; i < textos.size(); ++i)
            suyas[i] = &fd.tareas.at(i);
    } else if (!fd.huellaanterior.isEmpty() && fd.huellaanterior == huelladisco_ && enorden(fd.anteriores)) {
        for (qsizetype i = 0; i < textos.size(); ++i)
            suyas[i] = &fd.anteriores.at(i);
    } else if (!fd.tareas.isEmpty() || !fd.anteriores.isEmpty()) {
        // The task file was changed elsewhere: each task by its lines.
        QHash<quint64, QList<const EntradaDetalles *>> libres;
        for (const auto *es : {&fd.tareas, &fd.anteriores})
            for (const EntradaDetalles &e : *es)
                libres[e.huella] << &e;
        QSet<IdTarea> tomadas;
        // Each row takes the first free entry with its fingerprint, and an id already taken is
        // skipped, so no id goes to two rows. Two identical rows with the list [4 current, 4
        // previous, 9 previous] get 4 and 9. A row with no match keeps id 0.
        for (qsizetype i = 0; i < textos.size(); ++i) {
            QList<const EntradaDetalles *> &l = libres[huellas.at(i)];
            while (!l.isEmpty() && tomadas.contains(l.first()->id))
                l.removeFirst();
            if (!l.isEmpty()) {
                suyas[i] = l.takeFirst();
                tomadas.insert(suyas[i]->id);
            }
        }
        // Only current entries that went unmatched and had details count as lost; an entry without
        // details loses nothing.
        int perdidas = 0;
        for (const EntradaDetalles &e : std::as_const(fd.tareas))
            if (!tomadas.contains(e.id) && !e.detalles.vacios())
                ++perdidas;
        if (perdidas > 0)
            leidas.aviso = QStringLiteral("El fichero de tareas %1 se cambió fuera del programa: %2 tareas cambiadas "
                                          "así han perdido sus detalles (aviso previo, final, intervalo, excepciones o "
                                          "duración).")
                               .arg(fichero_)
                               .arg(perdidas);
        // Ids and details found this way are written anew at the next save.
        leidas.pendiente = true;
    }
    // Judged by the first row alone; an empty table gives false.
    leidas.suyas = !suyas.isEmpty() && suyas.first();
    leidas.ids = QVector<IdTarea>(textos.size(), 0);
    for (qsizetype i = 0; i < textos.size(); ++i) {
        const EntradaDetalles *e = suyas.at(i);
        if (!e)
            continue;
        leidas.ids[i] = e->id;
        // The details are trimmed by acotar before use, whatever the file held.
        leidas.textos[i].detalles = acotar(e->detalles);
        if (!e->aviso.vacio())
            leidas.avisos.insert(e->id, e->aviso);
    }
}

void AlmacenTareas::leidas(const QVector<Taviso> &textos, const QVector<IdTarea> &ids,
                           const QHash<IdTarea, EstadoAviso> &avisos)
{
    // Computed from the rows as loaded, so the first save can carry them as the generation on
    // disk.
    entradasdisco_ = entradas(textos, ids, avisos);
}

// ---------------------------------------------------------------- writing

QVector<EntradaDetalles> AlmacenTareas::entradas(const QVector<Taviso> &textos, const QVector<IdTarea> &ids,
                                                 const QHash<IdTarea, EstadoAviso> &avisos)
{
    QVector<EntradaDetalles> es;
    es.reserve(textos.size());
    // Starts at row 1 because row 0 is unused, so the entry at index k describes row k+1.
    for (qsizetype r = 1; r < textos.size(); ++r) {
        EntradaDetalles e;
        e.id = ids.at(r);
        e.huella = huellaregistro(textos.at(r));
        e.detalles = textos.at(r).detalles;
        const auto a = avisos.constFind(e.id);
        // A row without an alarm state keeps a default EstadoAviso.
        if (a != avisos.cend())
            e.aviso = *a;
        es.append(std::move(e));
    }
    return es;
}

void AlmacenTareas::escribir(const QVector<Taviso> &textos, const QVector<IdTarea> &ids,
                             const QHash<IdTarea, EstadoAviso> &avisos, IdTarea siguiente,
                             const AntesDeEscribirTareas &antes)
{
    // The bytes are built from row 1 on. Their SHA-256, compared with huelladisco_, decides
    // whether the task file is written.
    const QByteArray bytes = bytesfichero(fichero_, textos.constData() + 1, textos.constData() + textos.size());
    const QByteArray huella = huellabytes(bytes);
    // antes sees the exact bytes before anything is written, so a refusal leaves both files
    // untouched.
    if (QString error; antes && !antes(bytes, error))
        throw std::runtime_error(error.toStdString());
    FicheroDetalles fd;
    fd.huellatareas = huella;
    fd.siguiente = siguiente;
    fd.tareas = entradas(textos, ids, avisos);
    // A task file deleted from disk is written again even when its bytes match the remembered
    // fingerprint.
    const bool cambiafichero = huella != huelladisco_ || !QFile::exists(fichero_);
    // Checked before any write, so a details file the reader would refuse never reaches disk.
    if (fd.tareas.size() > kMaxEntradasDetalles)
        throw FileWriteError(QStringLiteral("No se guardan las tareas en %1 (los ficheros quedan como estaban): son "
                                            "%2, y el fichero de detalles no puede llevar más de %3.")
                                 .arg(fichero_)
                                 .arg(fd.tareas.size())
                                 .arg(kMaxEntradasDetalles));
    // Until the task file below is written, the one on disk is the previous
    // one: its entries go too, when the reader takes both lists (a table of
    // tens of thousands of tasks goes without: a stop between the two writes
    // would then cost the changed tasks' details, never the file).
    if (cambiafichero && !huelladisco_.isEmpty()
        && fd.tareas.size() + entradasdisco_.size() <= kMaxEntradasDetalles) {
        // The remembered fingerprint is of the task file still on disk, so a reader that finds
        // only the new details file can still match its rows through these entries.
        fd.huellaanterior = huelladisco_;
        fd.anteriores = entradasdisco_;
    }
    QByteArray detalles = textodetalles(fd);
    // Nor when they would make the file larger than it may be.
    if (detalles.size() > kMaxDetalles && !fd.anteriores.isEmpty()) {
        fd.huellaanterior.clear();
        fd.anteriores.clear();
        detalles = textodetalles(fd);
    }
    const QString rutadetalles = ficherodetalles(fichero_);
    // One the next start would set aside loses every task's details.
    if (detalles.size() > kMaxDetalles)
        throw FileWriteError(QStringLiteral("No se guardan las tareas en %1 (los ficheros quedan como estaban): sus "
                                            "detalles ocuparían %2 MB, más de los %3 MB que se pueden leer.")
                                 .arg(fichero_)
                                 .arg(detalles.size() >> 20)
                                 .arg(kMaxDetalles >> 20));
    const bool habiadetalles = QFile::exists(rutadetalles);
    // Skipped when the bytes equal what was last read or written and the file still exists.
    if (detalles != detallesdisco_ || !habiadetalles) {
        QString motivo;
        if (!guardarentero(rutadetalles, detalles, &motivo, permisostareas(fichero_)))
            throw FileWriteError(QStringLiteral("No se pueden guardar las tareas en %1: su fichero de detalles, %2, "
                                                "no se ha podido escribir (las tareas quedan como estaban): %3")
                                     .arg(fichero_, rutadetalles, motivo));
        detallesdisco_ = detalles;
    }
    if (cambiafichero) {
        try {
            // The task file goes second. On disk, the details then always describe either this
            // file or the one before it, and emparejar accepts both.
            escribirfichero(fichero_, bytes);
        } catch (...) {
            // Nothing new is left beside a task file that stayed as it was.
            if (!habiadetalles && QFile::remove(rutadetalles))
                detallesdisco_.clear();
            throw;
        }
        // Updated only after a successful write, so a failed write leaves the next save comparing
        // against the old file.
        huelladisco_ = huella;
    }
    // The entries just saved become the previous generation for the next save, even when only the
    // details file changed.
    entradasdisco_ = fd.tareas;
}

// ---------------------------------------------------------------- the bin

QString AlmacenTareas::ficheropapelera() const
{
    // completeBaseName keeps all but the last suffix: "casa.v2.txt" gives "casa.v2.papelera" in
    // the same folder.
    const QFileInfo f(fichero_);
    return f.dir().filePath(f.completeBaseName() + QStringLiteral(".papelera"));
}

Papelera AlmacenTareas::papelera() const
{
    Papelera p;
    // Until a task file has been read or chosen, there is no bin to read.
    if (fichero_.isEmpty())
        return p;
    const Lectura l = leerfichero(ficheropapelera());
    // A missing or unreadable bin reads as empty.
    if (l.estado != Lectura::Leido)
        return p;
    // Malformed JSON gives an empty object, so cuando is invalid and the bin reads as empty.
    const QJsonObject o = QJsonDocument::fromJson(l.bytes).object();
    const QDateTime cuando = QDateTime::fromString(o.value(QLatin1String("cuando")).toString(), Qt::ISODate);
    // Past kDiasPapelera days by the program's clock, the bin reads as empty, though the file is
    // not removed here.
    if (!cuando.isValid() || cuando.addDays(kDiasPapelera) < reloj_())
        return p;
    const int ano = reloj_().date().year();
    for (const QJsonValue &v : o.value(QLatin1String("tareas")).toArray()) {
        const QJsonObject t = v.toObject();
        // An id the details file could not hold, or none: the task comes
        // back with a new one.
        bool ok = false;
        // toLongLong sets ok false on anything but a number, and the id then becomes 0.
        IdTarea id = t.value(QLatin1String("id")).toString().toLongLong(&ok);
        if (!ok || id <= 0 || id > kMaxIdTarea)
            id = 0;
        p.tareas.append({id, tareadepapelera(t, ano)});
        p.avisos.append(avisodepapelera(t));
    }
    // cuando is set only when something was read, so an invalid cuando means an empty bin.
    if (!p.tareas.isEmpty())
        p.cuando = cuando;
    return p;
}

void AlmacenTareas::guardarpapelera(const QVector<QPair<IdTarea, Taviso>> &tareas, const QVector<EstadoAviso> &avisos)
{
    QJsonArray lista;
    for (qsizetype i = 0; i < tareas.size(); ++i)
        lista.append(entradapapelera(tareas.at(i).first, tareas.at(i).second, avisos.value(i)));
    QJsonObject todo;
    // The stamp papelera later measures kDiasPapelera days from.
    todo.insert(QLatin1String("cuando"), momentoiso(reloj_()));
    todo.insert(QLatin1String("tareas"), lista);
    QString motivo;
    const QByteArray json = QJsonDocument(todo).toJson(QJsonDocument::Indented);
    // A bin the next start could not read would lose what it holds.
    if (json.size() > kMaxFichero)
        throw std::runtime_error(QStringLiteral("No se borra nada: lo borrado no cabe en %1 (más de %2 MB).")
                                     .arg(ficheropapelera())
                                     .arg(kMaxFichero >> 20)
                                     .toStdString());
    // Written only once the size check passed, so a bin the next start could read replaces the old
    // one.
    if (!guardarentero(ficheropapelera(), json, &motivo, permisostareas(fichero_)))
        throw std::runtime_error(
            QStringLiteral("No se puede guardar lo borrado en %1, así que no se ha borrado nada: %2")
                .arg(ficheropapelera(), motivo)
                .toStdString());
}

void AlmacenTareas::vaciarpapelera()
{
    // A bin that does not exist is already empty and is not an error.
    if (QFile::exists(ficheropapelera()) && !QFile::remove(ficheropapelera()))
        throw FileWriteError(QStringLiteral("Las tareas han vuelto, pero no se puede vaciar %1.").arg(ficheropapelera()));
}
