// The IMAP response reader, fed whatever a server might send, in pieces of
// the size the first byte gives: it never crashes, never keeps more than its
// limits, and once broken reads nothing more. Every response it gives is
// within the nesting it allows, and reading the same bytes whole gives the
// same responses.
#include "fuzz/fuzz.h"
#include "mail/core/lectorimap.h"

namespace {

int hondura(const ValorImap &v)
{
    int h = 0;
    for (const ValorImap &x : v.lista)
        h = std::max(h, hondura(x));
    return v.tipo == ValorImap::Lista ? h + 1 : h;
}

// Small limits: the fuzzer reaches them in a few bytes.
LectorImap::Limites limites()
{
    LectorImap::Limites l;
    l.linea = 4096;
    l.literal = 8192;
    l.respuesta = 16384;
    l.literales = 16;
    l.profundidad = 8;
    l.valores = 2000;
    return l;
}

QList<QByteArray> leer(const QByteArray &bytes, int trozo, bool &roto)
{
    LectorImap lector(limites());
    QList<QByteArray> out;
    roto = false;
    for (qsizetype k = 0; k < bytes.size(); k += trozo) {
        const bool ok = lector.anadir(bytes.mid(k, trozo));
        while (lector.hay()) {
            const RespuestaImap r = lector.siguiente();
            int h = 0;
            for (const ValorImap &v : r.datos)
                h = std::max(h, hondura(v));
            FUZZ_CHECK(h <= limites().profundidad, "lists %d deep", h);
            FUZZ_CHECK(r.datos.size() <= limites().valores, "%lld values", qlonglong(r.datos.size()));
            QByteArray resumen = r.etiqueta + '|' + r.estado + '|' + r.codigo + '|' + r.texto + '|'
                                 + QByteArray::number(r.datos.size()) + '|' + QByteArray::number(h);
            out << resumen;
        }
        if (!ok) {
            roto = true;
            FUZZ_CHECK(!lector.error().isEmpty(), "broken without a reason");
            FUZZ_CHECK(!lector.anadir("* 1 EXISTS\r\n") && !lector.hay(), "read on once broken");
            break;
        }
        FUZZ_CHECK(lector.pendiente() <= limites().respuesta + limites().linea + trozo,
                   "%lld bytes kept", qlonglong(lector.pendiente()));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const int trozo = 1 + data[0] % 64;
    const QByteArray bytes = bytesde(data + 1, size - 1);
    bool rotoentrozos = false, rotoentero = false;
    const QList<QByteArray> entrozos = leer(bytes, trozo, rotoentrozos);
    const QList<QByteArray> entero = leer(bytes, int(std::max<qsizetype>(bytes.size(), 1)), rotoentero);
    FUZZ_CHECK(rotoentrozos == rotoentero, "broken %d in pieces, %d whole", rotoentrozos, rotoentero);
    if (!rotoentero)
        FUZZ_CHECK(entrozos == entero, "%lld responses in pieces, %lld whole", qlonglong(entrozos.size()),
                   qlonglong(entero.size()));
    return 0;
}
