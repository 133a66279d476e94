// The accounts file reader: any text loads (other bytes are refused with a
// reason); the accounts that are saved (up to the first without a
// description, at most ten) load back the same, and the file stays readable
// by its owner only.
#include "fuzz/fuzz.h"
#include "mail/core/cuentas.h"
#include "mail/core/pop3.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const QString path = ficherotemporal("cuentas.cfg");
    static const QString copia = ficherotemporal("cuentas2.cfg");
    escribirfichero(path, bytesde(data, size));

    QList<Cuenta> cuentas;
    QString motivo;
    if (!leecuentas(path, cuentas, &motivo)) {
        FUZZ_CHECK(!motivo.isEmpty() && cuentas.isEmpty(), "unread without a reason");
        return 0;  // not text: refused
    }
    for (const Cuenta &c : cuentas) {
        faltacuenta(c);
        const ServidorPop s = servidorpop(c.servidor);
        FUZZ_CHECK(!s.valido || (!s.host.isEmpty() && s.puerto > 0), "a valid server without host or port");
    }

    escribecuentas(copia, cuentas);
    const auto otros = QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther;
    FUZZ_CHECK(!(QFileInfo(copia).permissions() & otros), "the accounts file is open to others");
    QList<Cuenta> otra;
    FUZZ_CHECK(leecuentas(copia, otra), "the saved file could not be read");
    qsizetype guardadas = 0;
    while (guardadas < cuentas.size() && guardadas < kMaxCuentas && !cuentas[guardadas].descripcion.isEmpty())
        ++guardadas;
    FUZZ_CHECK(otra.size() == guardadas, "%lld accounts saved, %lld read back", qlonglong(guardadas),
               qlonglong(otra.size()));
    for (qsizetype i = 0; i < guardadas; ++i) {
        const Cuenta &a = cuentas[i], &b = otra[i];
        FUZZ_CHECK(a.descripcion == b.descripcion && a.servidor == b.servidor && a.usuario == b.usuario
                       && a.password == b.password,
                   "account %lld changed on saving", qlonglong(i + 1));
    }
    return 0;
}
