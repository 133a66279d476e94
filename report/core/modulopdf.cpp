// The PDF reader as a module: the report window loads it the first time it
// prints or saves a report.
#include "report/core/modulopdf.h"

#include <QBuffer>
#include <QPdfDocument>

namespace {

QObject *abrir(const QByteArray &bytes, QObject *padre)
{
    auto *doc = new QPdfDocument(padre);
    auto *buf = new QBuffer(doc);
    buf->setData(bytes);
    buf->open(QIODevice::ReadOnly);
    doc->load(buf);
    if (bytes.isEmpty() || doc->status() != QPdfDocument::Status::Ready || doc->pageCount() < 1) {
        delete doc;
        return nullptr;
    }
    return doc;
}

int paginas(const QObject *d)
{
    return static_cast<const QPdfDocument *>(d)->pageCount();
}

QSizeF tamano(const QObject *d, int pagina)
{
    return static_cast<const QPdfDocument *>(d)->pagePointSize(pagina);
}

QImage pintar(QObject *d, int pagina, const QSize &px)
{
    return static_cast<QPdfDocument *>(d)->render(pagina, px);
}

} // namespace

extern "C" Q_DECL_EXPORT const FuncionesPdf *brunavelo_pdf()
{
    static const FuncionesPdf f{&abrir, &paginas, &tamano, &pintar};
    return &f;
}
