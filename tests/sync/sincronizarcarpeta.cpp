// One sync of a data folder's task file with a calendar, as the program runs
// it: the tests kill it at random points.
//   sincronizarcarpeta CARPETA CALENDARIO USUARIO CLAVE
#include "agenda/sync/sincronizador.h"

#include <QCoreApplication>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList a = app.arguments();
    if (a.size() != 5) {
        std::fputs("sincronizarcarpeta CARPETA CALENDARIO USUARIO CLAVE\n", stderr);
        return 2;
    }
    const QString carpeta = a.at(1);
    ClienteCalDav cliente({QUrl(a.at(2)), a.at(3), a.at(4)});
    const auto reloj = [] { return QDateTime(QDate(2026, 12, 13), QTime(10, 0)); };
    FicheroTareas fichero(carpeta + QStringLiteral("/brunavelo.dat"), reloj);
    Sincronizador s(cliente, fichero, carpeta + QStringLiteral("/sincronizacion.json"), reloj);
    s.permitirbajas(true);
    s.simultaneas(4);
    const ResultadoSync r = s.sincronizar(QUrl(a.at(2)));
    std::fputs(qPrintable(r.resumen() + QLatin1Char('\n')), r.ok ? stdout : stderr);
    return r.ok ? 0 : 1;
}
