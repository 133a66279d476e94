// The translation service's request reader, fed the bytes in pieces as a
// network would. The same bytes read at once must give the same requests,
// nothing read may exceed the limits, and what it keeps unread stays small.
#include "fuzz/fuzz.h"
#include "web/traductor/http.h"

#include <fuzzer/FuzzedDataProvider.h>

namespace {

struct Lectura {
    QList<QByteArray> peticiones;  // each request, summed up
    int error = 0;
};

QByteArray resumen(const http::Peticion &p)
{
    QByteArray r = p.metodo + ' ' + p.destino + ' ' + QByteArray::number(p.version);
    for (const auto &[n, v] : p.cabeceras)
        r += '\n' + n + ':' + v;
    return r + "\n\n" + p.cuerpo;
}

void comprueba(const http::Peticion &p, const http::Limites &l)
{
    FUZZ_CHECK(!p.metodo.isEmpty() && !p.destino.isEmpty(), "a request without method or target");
    FUZZ_CHECK(p.destino.size() <= l.linea, "target of %lld bytes", qlonglong(p.destino.size()));
    FUZZ_CHECK(p.cabeceras.size() <= l.numcabeceras, "%lld headers", qlonglong(p.cabeceras.size()));
    FUZZ_CHECK(p.cuerpo.size() <= l.cuerpo, "body of %lld bytes", qlonglong(p.cuerpo.size()));
    FUZZ_CHECK(p.version == 10 || p.version == 11, "version %d", p.version);
    for (const auto &[n, v] : p.cabeceras)
        FUZZ_CHECK(n == n.toLower() && !n.isEmpty(), "header name %s", n.constData());
    // An answer to it goes out whole.
    http::Respuesta r;
    r.cuerpo = p.cuerpo;
    const QByteArray s = http::serializa(r, p.metodo == "HEAD", !p.sigue());
    FUZZ_CHECK(s.startsWith("HTTP/1.1 200 OK\r\n"), "status line");
}

// Reads the pieces in order; after each, takes every request it completes.
Lectura lee(const QList<QByteArray> &piezas, const http::Limites &l)
{
    Lectura r;
    http::Lector lector(l);
    QByteArray entrada;
    const qsizetype guardado = std::max({l.linea, l.cabeceras, qsizetype(1024)}) + 1;
    for (const QByteArray &pieza : piezas) {
        entrada += pieza;
        for (;;) {
            const qsizetype antes = entrada.size();
            const http::Lector::Estado e = lector.lee(entrada);
            FUZZ_CHECK(entrada.size() <= antes, "the reader grew its input");
            if (e == http::Lector::Mal) {
                r.error = lector.error();
                FUZZ_CHECK(QList<int>({400, 413, 414, 431, 501, 505}).contains(r.error), "status %d", r.error);
                return r;
            }
            if (e == http::Lector::Faltan) {
                FUZZ_CHECK(entrada.size() <= guardado, "%lld bytes kept unread", qlonglong(entrada.size()));
                break;
            }
            const http::Peticion p = lector.toma();
            comprueba(p, l);
            r.peticiones.append(resumen(p));
        }
    }
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider fdp(data, size);
    // Small limits, so that the fuzzer reaches them.
    http::Limites l;
    l.linea = fdp.ConsumeIntegralInRange<int>(16, 300);
    l.cabeceras = fdp.ConsumeIntegralInRange<int>(16, 600);
    l.numcabeceras = fdp.ConsumeIntegralInRange<int>(1, 10);
    l.cuerpo = fdp.ConsumeIntegralInRange<int>(0, 2000);
    QList<QByteArray> piezas;
    QByteArray todo;
    while (fdp.remaining_bytes() > 0) {
        const size_t n = fdp.ConsumeIntegralInRange<size_t>(1, 64);
        piezas.append(QByteArray::fromStdString(fdp.ConsumeBytesAsString(n)));
        todo += piezas.last();
    }
    const Lectura apiezas = lee(piezas, l);
    const Lectura entera = lee({todo}, l);
    FUZZ_CHECK(apiezas.peticiones == entera.peticiones && apiezas.error == entera.error,
               "in pieces %lld requests, error %d; at once %lld requests, error %d",
               qlonglong(apiezas.peticiones.size()), apiezas.error, qlonglong(entera.peticiones.size()),
               entera.error);
    return 0;
}
