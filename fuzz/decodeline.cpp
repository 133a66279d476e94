// decodeline over any header text: escapes and encoded words in any character
// set; a text without an equals sign comes back as it was.
#include "fuzz/fuzz.h"
#include "base/decodeline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesde(data, size);
    // Headers reach it as text from the mail library: UTF-8, and Latin-1 for
    // whatever else the bytes may be.
    for (const QString &s : {QString::fromUtf8(bytes), QString::fromLatin1(bytes)}) {
        const QString r = decodeline(s);
        if (!s.contains(QLatin1Char('=')))
            FUZZ_CHECK(r == s, "a text without '=' changed: %s", muestra(s).constData());
    }
    return 0;
}
