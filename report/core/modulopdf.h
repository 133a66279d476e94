// What the PDF module offers the report window: the pages the web view
// printed, read back to be drawn on the printer with the report's header and
// footer. Qt's PDF library (and the image codecs it links) are loaded the
// first time a report is printed or saved.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QSizeF>

class QObject;

struct FuncionesPdf {
    // The document read from bytes, a child of padre; nullptr when it is not
    // a PDF with at least one page.
    QObject *(*abrir)(const QByteArray &bytes, QObject *padre);
    int (*paginas)(const QObject *documento);
    QSizeF (*tamano)(const QObject *documento, int pagina);  // in points
    QImage (*pintar)(QObject *documento, int pagina, const QSize &px);
};
