// The task file reader: any bytes load; what is saved loads back the same;
// the dates, times, lists and the sort cope with whatever the file held, and
// the sort gives exactly the order of the adjacent swaps it stands for.
#include "agenda/core/detalles.h"
#include "agenda/core/tareas.h"
#include "fuzz/fuzz.h"

#include <QStringList>

#include <limits>

namespace {

// The order the sort promises, by its definition: repeated adjacent swaps.
void burbuja(QVector<Taviso> &t, int first, int last, int ano)
{
    // An unreadable date counts as after every day; one date text written
    // the same way twice is ordered by time, readable or not.
    auto dia = [ano](const Taviso &x) {
        const QDate d = leerfecha(x.fecha, ano);
        return d.isValid() ? d.toJulianDay() : std::numeric_limits<qint64>::max();
    };
    auto antes = [&dia](const Taviso &a, const Taviso &b) {
        const qint64 da = dia(a), db = dia(b);
        if (da != db)
            return da < db;
        return a.fecha == b.fecha && leerhora(a.hora) < leerhora(b.hora);
    };
    for (bool cambio = true; cambio;) {
        cambio = false;
        for (int r = first; r < last; ++r)
            if (antes(t[r + 1], t[r])) {
                std::swap(t[r], t[r + 1]);
                cambio = true;
            }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes = bytesde(data, size);
    const QVector<Taviso> leidas = leertareas(decodificar(bytes));

    // Saved and read again: the same tasks.
    const QByteArray guardado = textotareas(leidas.constData(), leidas.constData() + leidas.size());
    const QVector<Taviso> otra = leertareas(decodificar(guardado));
    FUZZ_CHECK(otra == leidas, "%lld tasks read, %lld after saving", qlonglong(leidas.size()),
               qlonglong(otra.size()));

    const int ano = 2026;
    const QDate hoy(ano, 3, 15);
    QVector<Taviso> tabla(1);
    tabla += leidas;
    const int n = int(leidas.size());
    for (const Taviso &t : leidas) {
        leerhora(t.hora);
        for (int d = -1; d <= 1; ++d)
            ocurre(t, hoy.addDays(d), ano);
    }
    for (Lista l : {Lista::Todas, Lista::Dia, Lista::Pendientes, Lista::Terminadas, Lista::Pasadas, Lista::Semana}) {
        const QVector<FilaLista> filas = filaslista(l, tabla, n, hoy, hoy);
        for (const FilaLista &f : filas) {
            FUZZ_CHECK(f.fila >= 1 && f.fila <= n, "list %d shows row %d of %d", int(l), f.fila, n);
            if (l == Lista::Semana)
                FUZZ_CHECK(lunesdesemana(f.dia) == lunesdesemana(hoy) && cubre(tabla[f.fila], f.dia, ano),
                           "the week lists row %d on a day it is not under way", f.fila);
        }
        lineadia(n > 0 ? tabla[1] : Taviso{}, l);
    }

    // The details file: whatever it holds is read whole or refused, and what
    // is read is written back the same.
    FicheroDetalles fd;
    QString error;
    if (leerdetalles(bytes, fd, error)) {
        FicheroDetalles otro;
        FUZZ_CHECK(leerdetalles(textodetalles(fd), otro, error) && otro == fd, "details not read back: %s",
                   qPrintable(error));
    }

        // The sort, against its definition where that is cheap enough.
    if (n <= 40) {
        QVector<Taviso> a = tabla, b = tabla;
        ordenartareas(a, 1, n, ano);
        burbuja(b, 1, n, ano);
        FUZZ_CHECK(a == b, "the sort of %d rows differs from the adjacent swaps", n);
    } else {
        QVector<Taviso> a = tabla;
        ordenartareas(a, 1, n, ano);
        FUZZ_CHECK(a.size() == tabla.size(), "the sort changed the row count");
    }
    return 0;
}
