/*
 * Wraps SimpleIni behind IniFile. The constructor loads the whole file through leerfichero and
 * textofichero. Reads turn stored UTF-8 back into QString, and writes flatten line breaks before
 * storing UTF-8. save serialises everything, turns LF into CR LF and replaces the file through
 * guardarentero. A read failure is remembered in motivo_ and blocks save, so an unreadable file is
 * never overwritten with empty settings; parseInt holds the number rules shared by strictToInt,
 * tolerantToInt and readInteger.
 */
#include "base/inifile.h"
#include "base/guardar.h"

// Text reaches SimpleIni already as UTF-8: it needs no converter of its own.
#define SI_NO_CONVERSION
#define SI_IMPLEMENTATION
#include <SimpleIni.h>

#include <QStringDecoder>
#include "base/textos.h"

#include <limits>

namespace {

// Longer values are cut when read, so readString never gives more than 2047 characters.
constexpr int kMaxValue = 2047;

bool parseInt(QString text, int &out)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    bool neg = false;
    // The sign is taken before the hex prefix, so "-0x10" is -16 while "0x-10" fails the digit
    // check.
    if (text[0] == '-' || text[0] == '+') {
        neg = text[0] == '-';
        text.remove(0, 1);
    }
    int base = 10;
    if (text.startsWith("0x", Qt::CaseInsensitive)) {
        base = 16;
        text.remove(0, 2);
    } else if (text.startsWith('$')) {
        base = 16;
        text.remove(0, 1);
    }
    if (text.isEmpty())
        return false;
    for (QChar c : text) {
        // isDigit alone would accept digits of other scripts; the '9' bound keeps decimal text to
        // ASCII 0-9.
        if (base == 10 ? !c.isDigit() || c.unicode() > '9'
                       : !(QStringLiteral("0123456789abcdefABCDEF").contains(c)))
            return false;
    }
    bool ok = false;
    // toLongLong fails past qlonglong's range, which makes the whole parse fail.
    qlonglong v = text.toLongLong(&ok, base);
    if (!ok)
        return false;
    if (neg) v = -v;
    // A positive hex value of up to 32 bits is taken as the bit pattern of an int: "0xFFFFFFFF"
    // gives -1 and "$80000000" gives INT_MIN, whereas decimal 4294967295 is out of range and
    // rejected.
    if (base == 16 && !neg && v > std::numeric_limits<int>::max() && v <= 0xFFFFFFFFLL)
        v = static_cast<int>(static_cast<quint32>(v));  // hex spells the bits
    if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max())
        return false;
    out = static_cast<int>(v);
    return true;
}

// A value as it stands: QString::fromUtf8 would drop a byte order mark at its
// start, and the value saved back would be another.
QString valor(const char *v)
{
    // ConvertInitialBom keeps a leading byte order mark as U+FEFF in the text instead of dropping
    // it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringConverter::Flag::ConvertInitialBom);
    return QString(utf8(QByteArrayView(v))).left(kMaxValue);
}

} // namespace

int strictToInt(const QString &text)
{
    int v = 0;
    if (!parseInt(text, v))
        throw ConversionError(QStringLiteral("'%1' no es un número entero válido").arg(text));
    return v;
}

int tolerantToInt(const QString &text, int def)
{
    int v = 0;
    return parseInt(text, v) ? v : def;
}

struct IniFile::Impl {
    // With multikey off, setting a key again replaces its value rather than adding a second entry.
    CSimpleIniA ini{true /*utf8*/, false /*multikey*/, false /*multiline*/};
};

IniFile::IniFile(const QString &path) : path_(path), d(std::make_unique<Impl>())
{
    d->ini.SetSpaces(false);  // "Key=Value", as older versions wrote it
    const Lectura l = leerfichero(path);
    // Only the error state records motivo_; any other state, such as a missing file, leaves the
    // settings empty with no motivo.
    if (l.estado == Lectura::Error)
        motivo_ = l.motivo;
    else if (l.estado == Lectura::Leido)
        d->ini.LoadData(textofichero(l.bytes).toStdString());
}

IniFile::~IniFile() = default;

QString IniFile::readString(const QString &section, const QString &key, const QString &def) const
{
    // The nullptr default tells a missing key from an empty value, so "Key=" reads as "" rather
    // than def.
    const char *v = d->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!v)
        return def;
    return valor(v);
}

int IniFile::readInteger(const QString &section, const QString &key, int def) const
{
    const char *v = d->ini.GetValue(section.toUtf8().constData(), key.toUtf8().constData(), nullptr);
    if (!v)
        return def;
    return tolerantToInt(valor(v), def);
}

int IniFile::readStrictInteger(const QString &section, const QString &key, const QString &def) const
{
    // def is given as text, so a missing key still goes through the strict check: a def of "abc"
    // throws too.
    const QString text = readString(section, key, def);
    try {
        return strictToInt(text);
    } catch (const ConversionError &) {
        // Rethrows with key, section and path so the message says where the bad text is.
        throw ConversionError(QStringLiteral("'%1' no es un número entero válido (clave %2 de [%3] en %4)")
                                  .arg(text, key, section, path_));
    }
}

bool IniFile::readYesNo(const QString &section, const QString &key, const QString &def) const
{
    // Case matters: "si" or "SI" reads as no.
    return readString(section, key, def) == QLatin1String("Si");
}

void IniFile::writeString(const QString &section, const QString &key, const QString &value)
{
    // One value per line: a line break inside a value would make a new key.
    QString v = value;
    // "\r\n" is replaced first so a CR LF pair becomes one space, not two.
    v.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace('\r', ' ').replace('\n', ' ');
    d->ini.SetValue(section.toUtf8().constData(), key.toUtf8().constData(), v.toUtf8().constData());
}

void IniFile::writeInteger(const QString &section, const QString &key, int value)
{
    writeString(section, key, QString::number(value));
}

void IniFile::writeYesNo(const QString &section, const QString &key, bool yes)
{
    writeString(section, key, yes ? QStringLiteral("Si") : QStringLiteral("No"));
}

void IniFile::save() const
{
    if (!motivo_.isEmpty())
        throw FileWriteError(QStringLiteral("No se guarda %1: no se pudo leer (%2) y se perdería lo que tiene")
                                 .arg(path_, motivo_));
    std::string out;
    if (d->ini.Save(out, false) < 0)
        throw FileWriteError(QStringLiteral("No se pudo preparar %1").arg(path_));
    // SimpleIni ends lines with LF here; the file's lines end with CR LF.
    QByteArray bytes;
    // Reserves one extra sixteenth for the inserted CR bytes; append still grows the buffer if
    // there are more line breaks than that.
    bytes.reserve(int(out.size() + out.size() / 16));
    for (char c : out) {
        if (c == '\n')
            bytes.append('\r');
        bytes.append(c);
    }
    QString motivo;
    if (!guardarentero(path_, bytes, &motivo))
        throw FileWriteError(QStringLiteral("No se pudo escribir %1 (el anterior queda como estaba): %2")
                                 .arg(path_, motivo));
}
