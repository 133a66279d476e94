// Mail through GMime: a header block (a "TOP n 0" reply) and a whole message,
// its parts and the viewer's document; text in a named character set.
#include "fuzz/fuzz.h"
#include "mail/core/mensaje.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray crudo = bytesde(data, size);
    const CabeceraCorreo c = leecabecera(crudo);
    FUZZ_CHECK(c.fecha.isEmpty() || c.fecha.size() == 8, "date %s", qPrintable(c.fecha));

    const MensajeCorreo m = leemensaje(crudo);
    QList<ParteCorreo> textos;
    for (const ParteCorreo &p : m.partes) {
        FUZZ_CHECK(p.texto || p.contenido.isEmpty(), "a part that is not text has text");
        if (p.texto && !p.adjunto)
            textos.append(p);
    }
    if (!m.conpartes) {
        ParteCorreo cuerpo;
        cuerpo.texto = true;
        cuerpo.html = m.cuerpohtml;
        cuerpo.contenido = m.cuerpo;
        textos.append(cuerpo);
    }
    documentovisor(textos);

    // A character set named by the message itself.
    FuzzedDataProvider fdp(data, size);
    const std::string charset = fdp.ConsumeRandomLengthString(40);
    const std::string resto = fdp.ConsumeRemainingBytesAsString();
    textocharset(QByteArray::fromStdString(resto), QByteArray::fromStdString(charset));
    return 0;
}
