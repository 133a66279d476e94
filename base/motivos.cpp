/*
 * Turns a failed file operation into a short Spanish reason. An errno is looked up in a fixed
 * table. An error string is read back to an errno by searching it for each table entry's system
 * wording, as Qt, the current locale and the C locale give it. Failing that, its opening is
 * matched against Qt's own failures, in English or as translated. motivofichero prefers that text
 * and falls back on the device's error kind only when the text yields the generic reason.
 */
#include "base/motivos.h"

#include <QCoreApplication>
#include <QFileDevice>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <locale.h>

namespace {

// One errno with the reason shown for it; several numbers may share a text, as ENXIO and ENODEV
// do.
struct Motivo {
    int numero;
    const char *texto;
};

// The errors a file may meet, each in the words the user reads.
constexpr Motivo kMotivos[] = {
    {ENOSPC, "no queda espacio en el disco"},
    {EDQUOT, "se ha llenado tu cuota de disco"},
    {EROFS, "el disco es de solo lectura"},
    {EACCES, "no tienes permiso"},
    {EPERM, "no está permitido"},
    {ENOENT, "no existe"},
    {ENOTDIR, "una parte de su ruta no es una carpeta"},
    {EISDIR, "es una carpeta"},
    {EEXIST, "ya existe"},
    {EFBIG, "el fichero no puede crecer más"},
    {EIO, "error de entrada/salida del disco"},
    {EMFILE, "el programa tiene demasiados ficheros abiertos"},
    {ENFILE, "el sistema tiene demasiados ficheros abiertos"},
    {ENOMEM, "no queda memoria"},
    {ENAMETOOLONG, "el nombre es demasiado largo"},
    {ELOOP, "su ruta da vueltas entre enlaces"},
    {ETXTBSY, "es un programa en uso"},
    {EBUSY, "está ocupado"},
    {EXDEV, "está en otro disco"},
    {ENXIO, "el dispositivo no existe"},
    {ENODEV, "el dispositivo no existe"},
    {EAGAIN, "no está disponible ahora"},
    {EINTR, "se ha interrumpido"},
    {EINVAL, "el sistema no acepta la operación"},
    {EBADF, "el fichero no está abierto"},
    {ESTALE, "el fichero de red ya no está"},
    {ENOTEMPTY, "la carpeta no está vacía"},
    {ETIMEDOUT, "el disco no responde a tiempo"},
    {EOVERFLOW, "es demasiado grande"},
    {ESPIPE, "no es un fichero normal"},
    {ENOLCK, "no quedan bloqueos de ficheros"},
    {EMLINK, "tiene demasiados enlaces"},
    {ECANCELED, "se ha cancelado"},
};

// The C library's words for numero in the C locale (its English), whatever
// the process's locale is.
QString eningles(int numero)
{
    // The C locale is created once, on the first call, and kept for the whole process. If creating
    // it fails, an empty string comes back, which never wins in motivotexto because its size is
    // never above the best length found.
    static const locale_t c = ::newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c ? QString::fromLocal8Bit(::strerror_l(numero, c)) : QString();
}

// Qt's own failures, which name no system error (the first words of each,
// the rest names the file).
struct TextoQt {
    // contexto is the class Qt translates the message under, so the words the running translation
    // gives can be matched as well as the English.
    const char *contexto;
    const char *ingles;
    const char *texto;
};
// Matched by the opening of the text only, and the first entry that fits wins; two contexts spell
// "Unknown error", and both give the same reason.
constexpr TextoQt kTextosQt[] = {
    {"QSaveFile", "Existing file", "no se puede escribir en él"},
    {"QSaveFile", "Filename refers to a directory", "es una carpeta"},
    {"QSaveFile", "Writing canceled by application", "se ha cancelado"},
    {"QFile", "Destination file exists", "ya existe"},
    {"QFile", "Will not rename sequential file using block copy", "no se puede mover"},
    {"QFile", "Cannot remove source file", "no se puede borrar el original"},
    {"QFile", "Cannot open", "no se puede abrir"},
    {"QFile", "Cannot create", "no se puede crear"},
    {"QFile", "Failure to write block", "no se ha podido escribir"},
    {"QIODevice", "file to open is a directory", "es una carpeta"},
    {"QIODevice", "device not open", "el fichero no está abierto"},
    {"QIODevice", "Unknown error", "error desconocido del sistema"},
    {"QFSFileEngine", "Unknown error", "error desconocido del sistema"},
};

} // namespace

// The first table entry with that number gives the text; an unknown number such as 9999 becomes
// "error 9999 del sistema".
QString motivoerrno(int numero)
{
    for (const Motivo &m : kMotivos)
        if (m.numero == numero)
            return QString::fromUtf8(m.texto);
    return QStringLiteral("error %1 del sistema").arg(numero);
}

QString motivotexto(const QString &errorstring)
{
    // Trimmed so that surrounding spaces cannot spoil the startsWith match below; blank input
    // gives an empty reason.
    const QString s = errorstring.trimmed();
    if (s.isEmpty())
        return {};
    // The system's words as Qt gives them, as the C library gives them now
    // and in English: the longest one found in the text names the error.
    int numero = 0;
    // largo keeps the longest match, so a short wording contained in a longer one cannot take
    // over: a text holding a 25-character phrase and an 8-character one inside it names the
    // former. On equal lengths the earlier table entry stays, since only a strictly longer match
    // replaces it.
    qsizetype largo = 0;
    for (const Motivo &m : kMotivos)
        for (const QString &w : {qt_error_string(m.numero), QString::fromLocal8Bit(std::strerror(m.numero)),
                                 eningles(m.numero)})
            if (w.size() > largo && s.contains(w, Qt::CaseInsensitive)) {
                numero = m.numero;
                largo = w.size();
            }
    // numero stays 0 only when no wording matched.
    if (numero)
        return motivoerrno(numero);
    for (const TextoQt &t : kTextosQt) {
        const QString ingles = QString::fromLatin1(t.ingles);
        const QString traducido = QCoreApplication::translate(t.contexto, t.ingles);
        // The English is compared case-insensitively. The translation is tried only when one
        // exists and differs from the English, and it is compared with case.
        if (s.startsWith(ingles, Qt::CaseInsensitive) || (traducido != ingles && s.startsWith(traducido)))
            return QString::fromUtf8(t.texto);
    }
    // Words the program does not know may be any language's.
    return QStringLiteral("error del sistema");
}

QString motivofichero(const QFileDevice &f)
{
    // A device with no error gives an empty reason.
    if (f.error() == QFileDevice::NoError)
        return {};
    const QString t = motivotexto(f.errorString());
    // Only when the text names nothing does the device's error kind choose the reason; kinds not
    // listed below keep the generic text.
    if (t != QLatin1String("error del sistema"))
        return t;
    switch (f.error()) {
    case QFileDevice::ReadError: return QStringLiteral("no se ha podido leer");
    case QFileDevice::WriteError: return QStringLiteral("no se ha podido escribir");
    case QFileDevice::FatalError: return QStringLiteral("error grave del sistema");
    case QFileDevice::ResourceError: return QStringLiteral("faltan recursos del sistema");
    case QFileDevice::OpenError: return QStringLiteral("no se ha podido abrir");
    case QFileDevice::AbortError: return QStringLiteral("se ha cancelado");
    case QFileDevice::TimeOutError: return QStringLiteral("se ha agotado el tiempo");
    case QFileDevice::RemoveError: return QStringLiteral("no se ha podido borrar");
    case QFileDevice::RenameError: return QStringLiteral("no se ha podido poner en su sitio");
    case QFileDevice::PositionError: return QStringLiteral("no se ha podido ir a su posición");
    case QFileDevice::ResizeError: return QStringLiteral("no se ha podido cambiar su tamaño");
    case QFileDevice::PermissionsError: return QStringLiteral("no se han podido cambiar sus permisos");
    case QFileDevice::CopyError: return QStringLiteral("no se ha podido copiar");
    default: return t;
    }
}
