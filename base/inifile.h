// The settings file: the usual INI text format, read tolerantly and written
// without ever losing what was there. UTF-8 on disk; a line that is not valid
// UTF-8 (an older version's, written in Windows-1252) is read as Windows-1252.
#pragma once

#include <QString>
#include <memory>
#include <stdexcept>


// A value that should be a whole number and is not.
class ConversionError : public std::runtime_error {
public:
    explicit ConversionError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
};

// A file that could not be written.
class FileWriteError : public std::runtime_error {
public:
    explicit FileWriteError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
};

class IniFile {
public:
    // Reads the file if it exists; a missing file is an empty one. A file
    // that is there but cannot be read (see leerfichero) reads as empty too,
    // and then leido() is false and save() refuses to replace it.
    explicit IniFile(const QString &path);
    ~IniFile();
    IniFile(const IniFile &) = delete;
    IniFile &operator=(const IniFile &) = delete;

    QString path() const { return path_; }
    bool leido() const { return motivo_.isEmpty(); }
    // Why the file could not be read; empty when it was, or was not there.
    QString motivo() const { return motivo_; }

    // The value, at most 2047 characters, or def when the key is missing.
    QString readString(const QString &section, const QString &key, const QString &def) const;
    // Tolerant: a text that is not a whole number gives def; "0x"/"0X" is hex.
    int readInteger(const QString &section, const QString &key, int def) const;
    // Strict: the text (or def when missing) must be a whole number.
    int readStrictInteger(const QString &section, const QString &key, const QString &def) const;
    // Only the exact text "Si" is yes.
    bool readYesNo(const QString &section, const QString &key, const QString &def) const;

    void writeString(const QString &section, const QString &key, const QString &value);
    void writeInteger(const QString &section, const QString &key, int value);
    void writeYesNo(const QString &section, const QString &key, bool yes);

    // Writes the whole file atomically (CR LF line ends); throws FileWriteError,
    // also when the file was there and could not be read.
    void save() const;

private:
    QString path_;
    QString motivo_;
    struct Impl;
    std::unique_ptr<Impl> d;
};

// Whole-number text rules, shared with anything else that reads numbers.
// Strict: optional blanks around, optional sign, decimal digits (or "$"/"0x"
// hex); anything else throws ConversionError naming the text.
int strictToInt(const QString &text);
// Tolerant: like strict, but def instead of an error.
int tolerantToInt(const QString &text, int def);
