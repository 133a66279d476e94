// The settings file reader: any text loads (other bytes are refused, and then
// never saved over); every key the program reads comes out with each of its
// readers (a strict number may refuse, with its own error); the values read,
// written back and saved, read back the same.
#include "base/inifile.h"
#include "fuzz/fuzz.h"

#include <QStringList>

namespace {

struct Clave {
    const char *seccion, *clave;
};

// The program's own keys, and one that is not.
const Clave kClaves[] = {
    {"General", "Personaje"},  {"General", "FichDatos"},        {"Correo", "Automatico"},
    {"Correo", "Cada"},        {"Agenda", "Avisos"},            {"Voz", "Activavelocidad"},
    {"Voz", "Velocidad"},      {"Voz", "ActivaTono"},           {"Voz", "Tono"},
    {"Voz", "TTS"},            {"Voz", "STT"},                  {"Voz", "Modo"},
    {"Aspecto", "Tamaño"},     {"Aspecto", "Top"},              {"Aspecto", "Left"},
    {"Personal", "Nombre"},    {"Personal", "Saludo"},          {"Personal", "Sonidoini"},
    {"Personal", "Despedida"}, {"Personal", "Icontray"},        {"WWW", "Lecturautomatica"},
    {"Personal", "ModoPortapapeles"}, {"Personal", "Formatofecha"}, {"Personal", "Buenosdias"},
    {"Personal", "Cuco"},      {"Personal", "Ocultautomatico"}, {"Traductor", "Servidor"},
    {"a", "b"},
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ficherotemporal("brunavelo.ini");
    escribirfichero(path, bytesde(data, size));

    QStringList valores;
    {
        IniFile ini(path);
        if (!ini.leido()) {
            // Not text: it reads as empty, and is never saved over.
            FUZZ_CHECK(!ini.motivo().isEmpty(), "unread without a reason");
            try {
                ini.save();
                FUZZ_CHECK(false, "saved over a file it could not read");
            } catch (const FileWriteError &) {
            }
            return 0;
        }
        for (const Clave &k : kClaves) {
            const QString s = QString::fromUtf8(k.seccion), c = QString::fromUtf8(k.clave);
            const QString v = ini.readString(s, c, QStringLiteral("\x01"));
            FUZZ_CHECK(v.size() <= 2047, "a value of %lld characters", qlonglong(v.size()));
            valores << v;
            ini.readInteger(s, c, 7);
            ini.readYesNo(s, c, QStringLiteral("No"));
            try {
                ini.readStrictInteger(s, c, QStringLiteral("1"));
            } catch (const ConversionError &) {
            }
        }
        // Written back and saved: the file the program leaves behind.
        for (int i = 0; i < valores.size(); ++i)
            if (valores[i] != QStringLiteral("\x01"))
                ini.writeString(QString::fromUtf8(kClaves[i].seccion), QString::fromUtf8(kClaves[i].clave),
                                valores[i]);
        ini.save();
    }
    const IniFile otra(path);
    for (int i = 0; i < valores.size(); ++i) {
        const QString v = otra.readString(QString::fromUtf8(kClaves[i].seccion),
                                          QString::fromUtf8(kClaves[i].clave), QStringLiteral("\x01"));
        FUZZ_CHECK(v == valores[i], "[%s] %s read %s, after saving %s", kClaves[i].seccion, kClaves[i].clave,
                   muestra(valores[i]).constData(), muestra(v).constData());
    }
    return 0;
}
