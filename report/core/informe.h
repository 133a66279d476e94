// The task report without widgets: the page template and its tag expander,
// the table rows of the listed tasks, the header and footer codes of the
// printed page, and the 16-bit bitmap writer for the calendar picture.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>

// The report's page: "<#TAGCALEND>", "<#TAGDIA>" and "<#TAGLINEAS>" are filled in.
QString plantillainforme();

// Copies the template, putting what the handler returns in place of every
// tag "<#NAME ...>". What the handler returns is not looked at again.
QString expandirplantilla(const QString &plantilla,
                          const std::function<QString(const QString &tag)> &handler);

// One table row per task line: cells 0 to 4 (number, text, date, time,
// alarm mark), unescaped.
QString lineasinforme(const QVector<QStringList> &lineas);

// A printed page's header or footer, by its page-setup codes: &w title,
// &u address, &d date, &D long date, &t time, &T 24-hour time, &p page,
// &P pages, && an ampersand; &b moves on to the right part (a second &b:
// centre, then right).
struct Margenes {
    QString izquierda, centro, derecha;
};
struct DatosPagina {
    QString titulo;
    QString direccion;
    QDateTime momento;
    int pagina = 1;
    int paginas = 1;
};
Margenes expandircodigos(const QString &codigos, const DatosPagina &datos);

// A Windows bitmap of 16 bits per pixel (5-6-5 bit fields), bottom-up.
QByteArray bmp16(const QImage &image);
